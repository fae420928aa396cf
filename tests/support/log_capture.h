// Captures what the library prints: the log lines that the host liblog
// writes to standard error, and plain standard output.
#pragma once

#include <string>
#include <vector>

namespace zub::test {

struct LogLine {
    std::string tag;
    int priority;       // 2 (verbose) to 7 (fatal); 4 is info
    std::string text;   // the message exactly as the library passed it
};

// Redirects one file descriptor into a temporary file until finish().
class FdCapture {
public:
    explicit FdCapture(int fd);
    ~FdCapture();
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;

    // Restores the descriptor and returns everything written to it.
    std::string finish();

private:
    int fd_;
    int saved_ = -1;
    int file_ = -1;
    bool finished_ = false;
};

// Captures the log lines printed while it lives.
class LogCapture {
public:
    LogCapture() : capture_(2) {}
    // Restores standard error and returns the lines.
    std::vector<LogLine> finish();
    // The texts of finish()'s lines, for the common check.
    std::vector<std::string> texts();

private:
    FdCapture capture_;
};

// Sets g_nCALLogLevel while it lives and restores the earlier value.
class ScopedLogLevel {
public:
    explicit ScopedLogLevel(int level);
    ~ScopedLogLevel();
    ScopedLogLevel(const ScopedLogLevel&) = delete;
    ScopedLogLevel& operator=(const ScopedLogLevel&) = delete;

private:
    int saved_;
};

// Splits host-liblog output ("tag P MM-DD hh:mm:ss  pid  tid message\n") into lines.
std::vector<LogLine> parse_log(const std::string& raw);

}  // namespace zub::test
