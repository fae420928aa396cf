// Where frames come from: sound files read through libsndfile in their own
// sample encoding, raw sample streams named the way ffmpeg and sox name them,
// and HDMV LPCM frame streams. Each input hands out one frame at a time, the
// way a host's demuxer hands frames to the codec body.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pcm_engine/codec_rules.h"

namespace zubpcm {

// ---------------------------------------------------------------------------
// Sample formats (pure).
// ---------------------------------------------------------------------------

// One raw sample format ("s24le", as ffmpeg's -f and sox's -e/-b/-L name
// it) and the codec type and width (bits per sample given to Init) that the
// library reads it under: the library's own format catalogue.
using SampleFormat = zub::rules::SampleFormatName;

// Bytes per sample in the stream.
constexpr uint32_t sample_bytes(const SampleFormat& format) { return format.bits / 8; }

// The name of an HDMV LPCM frame stream for -f.
inline constexpr const char* kHdmvFormatName = "hdmv";

// The format of a name, or nullptr for an unknown one (and for "hdmv").
const SampleFormat* find_sample_format(const std::string& name);

// Every name -f accepts, the raw formats first and "hdmv" last.
std::vector<std::string> input_format_names();

// ---------------------------------------------------------------------------
// HDMV LPCM frame header (pure).
// ---------------------------------------------------------------------------

inline constexpr uint32_t kHdmvHeaderBytes = zub::rules::kHdmvHeaderBytes;

// The fields of one 4-byte header: a big-endian payload length, then the
// channel assignment and sampling frequency codes, then the bits code.
// A count of 0 marks a reserved code.
struct HdmvHeader {
    uint32_t payload_bytes;
    uint8_t channel_code;    // byte 2, bits 7-4
    uint8_t frequency_code;  // byte 2, bits 3-0
    uint8_t bits_code;       // byte 3, bits 7-6
    uint32_t channels;       // 0: reserved channel assignment
    uint32_t rate;           // Hz; 0: reserved sampling frequency
    uint32_t bits;           // 0: reserved bits code
};

HdmvHeader parse_hdmv_header(const uint8_t* bytes);

// What is wrong with a header for decoding, or "" when nothing is.
std::string hdmv_header_problem(const HdmvHeader& header);

// ---------------------------------------------------------------------------
// Inputs.
// ---------------------------------------------------------------------------

// What an input knows about its stream before the first frame is decoded.
struct StreamInfo {
    std::string path;
    std::string container;       // "WAV (Microsoft)", "raw", "HDMV LPCM", ...
    std::string format;          // a sample format name, or "hdmv"
    uint32_t codec_type = 0;
    uint32_t rate = 0;           // HDMV: from the first frame's header
    uint32_t channels = 0;
    uint32_t bits = 0;
    uint32_t block_align = 0;    // bytes of one sample frame; 0 for HDMV
    uint32_t frame_bytes = 0;    // bytes per frame handed out; 0 for HDMV (each header's)
    uint64_t total_bytes = 0;    // of the whole input, 0 when unknown
    uint64_t total_sample_frames = 0;  // 0 when unknown
    // What the header (or container) says the stream holds; 0 when it says nothing.
    uint64_t announced_sample_frames = 0;
    std::vector<int> channel_map;  // the file's libsndfile channel map, if any
    std::optional<HdmvHeader> first_header;
    // A container read through libavformat: the stream decoded, its codec
    // and channel layout as the container names them.
    int stream_index = -1;       // -1: not a container
    uint32_t stream_count = 0;
    std::string codec_name;      // "pcm_bluray", "pcm_s24be", ...
    std::string layout_name;     // "5.1(side)", or "" when the container gives none
    uint64_t layout_mask = 0;    // the layout's speaker bits (WAV mask order), 0 when none
    // Sample frames by which an announced length may exceed the true one
    // (a container duration kept in milliseconds).
    uint64_t announced_slack = 0;
};

struct InputRequest {
    std::string path;                    // "-" for standard input
    std::string format;                  // "" for a sound file
    std::optional<uint32_t> rate;        // raw formats only
    std::optional<uint32_t> channels;    // raw formats only
    std::optional<uint32_t> frame_bytes; // sound files and raw formats
    bool demux = false;                  // read through libavformat even if libsndfile could
    std::optional<uint32_t> stream;      // the container's stream to decode
    uint64_t spool_limit = ~uint64_t{0}; // the most bytes of a stream copied to TMPDIR
};

// Sample frames per decode call unless --frame-bytes says otherwise: a
// typical host frame.
inline constexpr uint32_t kDefaultSampleFramesPerFrame = 1024;
// The largest frame the tool hands over, in bytes.
inline constexpr uint32_t kMaxFrameBytes = 16u << 20;

class Input {
public:
    virtual ~Input() = default;
    const StreamInfo& info() const { return info_; }

    // Reads the next frame into `frame`; false at the end of the input.
    // Throws ToolError for a damaged stream.
    virtual bool next_frame(std::vector<uint8_t>& frame) = 0;

    // Bytes read so far, for progress.
    uint64_t bytes_read() const { return bytes_read_; }
    // Bytes at the end that made no whole sample frame and were not decoded.
    uint64_t ignored_trailing_bytes() const { return ignored_trailing_bytes_; }
    // For -ss and -t: an input of fixed-size frames starts its next frame
    // `frames` sample frames on and returns how many it passed; one of whole
    // packets returns 0, and the caller leaves out what lies outside the range.
    virtual uint64_t skip_sample_frames(uint64_t /*frames*/) { return 0; }
    // Ends the input after `frames` more sample frames, where it can.
    virtual void limit_sample_frames(uint64_t /*frames*/) {}

protected:
    StreamInfo info_;
    uint64_t bytes_read_ = 0;
    uint64_t ignored_trailing_bytes_ = 0;
};

// The sample frames a sound file's header announces (the data chunk's
// length, AIFF's frame count, AU's data size), or 0 where the header gives
// none. It is read from the header itself because libsndfile shortens the
// length it reports to the bytes the file holds; an unknown length (a
// streamed WAV's 0 or 0xFFFFFFFF, CAF's -1) counts as none. Every step of the
// walk over the chunks is checked: a size that overflows or does not move on
// is a ToolError naming the chunk.
uint64_t header_announced_sample_frames(const std::string& path, int fd, uint32_t block_align);

// Opens the input a request names. Throws ToolError: bad usage for options
// that do not fit the input, bad input for files that cannot be decoded.
std::unique_ptr<Input> open_input(const InputRequest& request);

}  // namespace zubpcm
