// Where the decoder's output goes: a WAV file written through libsndfile, or
// raw little-endian samples. A file is written under a temporary name beside
// its target and renamed over it only when the whole stream decoded, so a
// failed run never leaves a partial OUT that looks whole; "-" streams to
// standard output (a WAV file is finished in a temporary file first, because
// its header needs the final length).
#pragma once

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

struct OutputRequest {
    std::string path;             // "-" for standard output
    OutputFormat format = OutputFormat::Wav;
    uint32_t rate = 0;
    uint32_t channels = 0;        // the decoder's output channels
    uint32_t sample_bytes = 2;    // 2 or 4
    // libsndfile SF_CHANNEL_MAP_* positions for a WAV file of more than two
    // channels; empty leaves the channel mask unset.
    std::vector<int> channel_map;
};

// The 5.1 positions (front left, right, centre, LFE, back left, right): the
// channel mask 0x3F.
std::vector<int> surround_51_map();

class Output {
public:
    // Creates the temporary file (or takes standard output). Throws ToolError.
    static std::unique_ptr<Output> open(const OutputRequest& request);
    // Without commit(), the temporary file is removed.
    virtual ~Output() = default;

    // Writes decoder output. A WAV file takes whole sample frames only: a
    // trailing part of one is dropped. Returns the bytes written.
    virtual size_t write(const uint8_t* bytes, size_t length) = 0;

    // Finishes the file and puts it in place of OUT. Throws ToolError.
    virtual void commit() = 0;
};

}  // namespace zubpcm
