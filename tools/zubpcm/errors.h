// How zubpcm names IN and OUT in its messages, and how it reports a failure:
// one line on standard error and an exit status, 1 for bad input (or a
// library that refuses it), 2 for bad usage.
#pragma once

#include <stdexcept>
#include <string>

namespace zubpcm {

// "-" names standard input as IN and standard output as OUT.
inline bool is_stdio(const std::string& path) { return path == "-"; }

// How messages name IN and OUT.
inline std::string input_name(const std::string& path) { return is_stdio(path) ? "standard input" : path; }
inline std::string output_name(const std::string& path) { return is_stdio(path) ? "standard output" : path; }

enum ExitStatus : int {
    kExitOk = 0,
    kExitBadInput = 1,
    kExitBadUsage = 2,
};

class ToolError : public std::runtime_error {
public:
    // `file` is the file the message is about ("" for none; "-" is standard
    // input, an output error names standard output itself); `what` the
    // problem without the file's name.
    ToolError(int exit_status, const std::string& file, const std::string& what)
        : std::runtime_error(file.empty() ? what : input_name(file) + ": " + what),
          exit_status_(exit_status), file_(file), problem_(what) {}
    ToolError(int exit_status, const std::string& message) : ToolError(exit_status, "", message) {}
    int exit_status() const { return exit_status_; }
    const std::string& file() const { return file_; }
    const std::string& problem() const { return problem_; }

private:
    int exit_status_;
    std::string file_;
    std::string problem_;
};

// "PATH: what is wrong", the way every message names the file it is about.
inline ToolError bad_input(const std::string& path, const std::string& what) {
    return ToolError(kExitBadInput, path, what);
}

inline ToolError bad_usage(const std::string& what) { return ToolError(kExitBadUsage, what); }

}  // namespace zubpcm
