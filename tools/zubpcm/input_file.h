// The descriptor an input is read from: a file, standard input, a FIFO or a
// device. Streams are read as they arrive; a format that must seek copies a
// stream into TMPDIR first, up to a limit.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace zubpcm {

// Set by the first interrupt (SIGINT, SIGTERM) while a decode runs: reading
// stops there and the output is finished with what was decoded.
extern volatile std::sig_atomic_t g_stop_requested;

// TMPDIR for messages: "TMPDIR (/tmp)".
std::string tmpdir_name();

class InputFile {
public:
    // Opens `path` ("-": standard input). Throws ToolError.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile& operator=(InputFile&&) = delete;

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    // The size of a regular file; 0 for a stream.
    uint64_t size() const { return size_; }
    bool seekable() const { return seekable_; }

    // Reads until `length` bytes arrived, the input ended or an interrupt
    // asked to stop; returns the count. Bytes given back with unread() come
    // first. Throws ToolError on a read error.
    size_t read_fully(uint8_t* into, size_t length);
    // Reads what is there, at most `length` bytes; 0 at the end.
    size_t read_some(uint8_t* into, size_t length);
    // Bytes already read that the next reads hand out again, in order.
    void unread(const std::vector<uint8_t>& bytes);
    // Skips `length` bytes (a seek on a file); returns the count skipped.
    uint64_t skip(uint64_t length);

    // Copies a stream into a temporary file in TMPDIR, removed as soon as it
    // is made, and reads that instead, for a format that must seek. At most
    // `limit` bytes: past it, a ToolError naming the limit. `why` says what
    // needs the seek, for that message.
    void spool(uint64_t limit, const std::string& why);

private:
    void close();

    std::string path_;
    int fd_ = -1;
    bool owned_ = false;
    bool seekable_ = false;
    uint64_t size_ = 0;
    std::vector<uint8_t> unread_;
    size_t unread_at_ = 0;
};

// The default --spool-limit: 2 GiB, or the free space of TMPDIR if less.
uint64_t default_spool_limit();

}  // namespace zubpcm
