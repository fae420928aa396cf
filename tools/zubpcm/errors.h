// How zubpcm reports a failure: one line on standard error and an exit
// status, 1 for bad input (or a library that refuses it), 2 for bad usage.
#pragma once

#include <stdexcept>
#include <string>

namespace zubpcm {

enum ExitStatus : int {
    kExitOk = 0,
    kExitBadInput = 1,
    kExitBadUsage = 2,
};

class ToolError : public std::runtime_error {
public:
    ToolError(int exit_status, const std::string& message)
        : std::runtime_error(message), exit_status_(exit_status) {}
    int exit_status() const { return exit_status_; }

private:
    int exit_status_;
};

// "PATH: what is wrong", the way every message names the file it is about.
inline ToolError bad_input(const std::string& path, const std::string& what) {
    return ToolError(kExitBadInput, (path == "-" ? std::string("standard input") : path) + ": " + what);
}

inline ToolError bad_usage(const std::string& what) { return ToolError(kExitBadUsage, what); }

}  // namespace zubpcm
