/*
 * Swaps a descriptor for a temporary file, reads back what was written there, and splits it into
 * log records. LogCapture hands the text from FdCapture to parse_log(). A capture gives its text
 * once: a later finish() returns nothing, so call either finish() or texts() on a LogCapture, not
 * both.
 */
#include "tests/support/log_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <stdexcept>

#include "wrapzubpcmcalbody.h"

namespace zub::test {

FdCapture::FdCapture(int fd) : fd_(fd) {
    // Sends text still buffered from before to the old destination, so it does not show up in the
    // capture.
    std::fflush(stdout);
    std::fflush(stderr);
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : P_tmpdir) + "/zub-capture-XXXXXX";
    file_ = mkstemp(path.data());
    if (file_ < 0) throw std::runtime_error("mkstemp failed");
    // The open descriptor keeps the file usable, and no name stays behind even if the test
    // crashes.
    unlink(path.c_str());
    saved_ = dup(fd_);
    dup2(file_, fd_);
}

FdCapture::~FdCapture() {
    if (!finished_) finish();
}

std::string FdCapture::finish() {
    if (finished_) return {};
    finished_ = true;
    // Buffered output must reach the temporary file before the descriptor is switched back.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_, fd_);
    close(saved_);
    std::string content;
    // The duplicated descriptor shares its offset with file_, so the writes have left it at the
    // end.
    lseek(file_, 0, SEEK_SET);
    char chunk[4096];
    ssize_t got;
    while ((got = read(file_, chunk, sizeof chunk)) > 0) content.append(chunk, static_cast<std::size_t>(got));
    close(file_);
    return content;
}

std::vector<LogLine> LogCapture::finish() { return parse_log(capture_.finish()); }

std::vector<std::string> LogCapture::texts() {
    std::vector<std::string> result;
    for (const LogLine& line : finish()) result.push_back(line.text);
    return result;
}

ScopedLogLevel::ScopedLogLevel(int level) : saved_(g_nCALLogLevel) { g_nCALLogLevel = level; }

ScopedLogLevel::~ScopedLogLevel() { g_nCALLogLevel = saved_; }

std::vector<LogLine> parse_log(const std::string& raw) {
    static const std::regex header(R"(^(\S+) ([VDIWEF]) \d\d-\d\d \d\d:\d\d:\d\d +\d+ +\d+ )");
    static const std::string letters = "VDIWEF";
    std::vector<LogLine> lines;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        std::size_t end = raw.find('\n', pos);
        end = end == std::string::npos ? raw.size() : end + 1;
        const std::string physical = raw.substr(pos, end - pos);
        std::smatch match;
        if (std::regex_search(physical, match, header)) {
            // 'I' is at index 2, which gives 4. The pattern admits only these letters, so find()
            // succeeds.
            const int priority = 2 + static_cast<int>(letters.find(match[2].str()[0]));
            lines.push_back({match[1].str(), priority, physical.substr(match.length(0))});
        } else if (!lines.empty()) {
            // A line without a header continues the message before it; text ahead of the first
            // header is dropped.
            lines.back().text += physical;
        }
        pos = end;
    }
    // liblog ends every record with a line break of its own.
    for (LogLine& line : lines) {
        // Removes one break only, so a message that ends in its own newline keeps it.
        if (!line.text.empty() && line.text.back() == '\n') line.text.pop_back();
    }
    return lines;
}

}  // namespace zub::test
