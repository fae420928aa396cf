// Where the decoder's output goes: a WAV file written through libsndfile, or
// raw little-endian samples, to a file, standard output, a device, a FIFO or
// a socket, or nowhere (--null).
//
// Output never destroys data. Where OUT really is gets settled before
// anything is opened for writing (find_output_target): a symbolic link is
// followed to the file it names, OUT may not be the input, and an existing
// file is replaced only when the user said so. A file is written under a
// temporary name in its own directory and put in place only when the whole
// stream decoded (renamed over it, or, for a file with other hard links,
// copied into it), so a failed run never leaves a partial OUT that looks
// whole. A character device, FIFO or socket is opened and written as it
// is, never renamed over; a WAV file for one (or for standard output) is
// finished in a temporary file first, because its header needs the final
// length.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zubpcm {

enum class OutputFormat { Wav, RawS16le, RawS32le };

// "wav", "s16le", "s32le".
const char* output_format_name(OutputFormat format);
std::vector<std::string> output_format_names();
OutputFormat output_format_from_name(const std::string& name);

// What OUT is, once symbolic links are followed.
enum class TargetKind {
    Null,            // --null: nothing is written
    StandardOutput,  // "-"
    NewFile,         // no file there yet
    ExistingFile,    // a regular file, replaced (-y)
    Stream,          // a character device or a FIFO, written in place
    Socket,          // a Unix stream socket, connected to and written
};

struct OutputTarget {
    TargetKind kind = TargetKind::Null;
    std::string shown;     // OUT as given, for messages
    std::string resolved;  // the file written: OUT with its links followed
    mode_t mode = 0;       // an existing file's permission bits, kept
    uid_t owner = 0;       // an existing file's owner and group, kept
    gid_t group = 0;
    nlink_t links = 0;     // an existing file's hard links
};

// Settles where OUT ("-" for standard output, "" for --null) is. Throws
// ToolError (exit 1) when OUT is the input (same device and inode: the file,
// a link to it, or standard output redirected onto standard input), a
// directory or a block device, or an existing file without `overwrite`.
OutputTarget find_output_target(const std::string& out, const std::string& in, bool overwrite);

struct OutputRequest {
    OutputTarget target;
    OutputFormat format = OutputFormat::Wav;
    uint32_t rate = 0;
    uint32_t channels = 0;        // the decoder's output channels
    uint32_t sample_bytes = 2;    // 2 or 4
    // The WAV channel mask for more than two channels; 0: unspecified.
    uint32_t channel_mask = 0;
};

// While on, the first SIGINT or SIGTERM sets g_stop_requested (input_file.h)
// instead of ending the tool, so that the output is finished with what was
// decoded; a second one ends it, removing the temporary file.
void allow_graceful_stop(bool on);

class Output {
public:
    // Creates the temporary file, or opens the device, FIFO or socket.
    // Throws ToolError.
    static std::unique_ptr<Output> open(const OutputRequest& request);
    // Without commit(), the temporary file is removed.
    virtual ~Output() = default;

    // Writes decoder output. A WAV file (and the null sink) takes whole
    // sample frames only: a trailing part of one is dropped. Returns the
    // bytes written.
    virtual size_t write(const uint8_t* bytes, size_t length) = 0;

    // Finishes the file and puts it in place of OUT. Throws ToolError.
    virtual void commit() = 0;
};

}  // namespace zubpcm
