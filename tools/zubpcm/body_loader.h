// The library as a host sees it: the shared object opened with dlopen(), the
// body table that getZubCAL_Wrap_Body() hands out, the exported settings
// operations, and what a decoder instance's settings make of a stream.
//
// Nothing here links the library's code; every entry point is looked up by
// name in the loaded object.
#pragma once

#include <cstdint>
#include <string>

#include "pcm_engine/codec_rules.h"
#include "wrapzubpcmcalbody.h"

namespace zubpcm {

// ---------------------------------------------------------------------------
// What the decoder's settings make of a stream (pure).
// ---------------------------------------------------------------------------

// The tool's names for the channel-mode word.
enum class ChannelMode { Stereo, Six, Multi };

// The channel-mode word for a mode: 0, CHANNEL_MODE_SIX_CHANNELS or
// CHANNEL_MODE_MULTICHANNEL.
uint32_t channel_mode_word(ChannelMode mode);
const char* channel_mode_name(ChannelMode mode);

// The decoder's output for a stream: the library's own treatment of the
// converted samples (chosen after every frame from the channel-mode word, the
// input channel count and the output width), its channels and bytes per
// sample (2, or 4 for 24-bit and wider input under --wide), by the library's
// codec rules.
struct OutputShape {
    zub::rules::Treatment treatment;
    uint32_t channels;
    uint32_t sample_bytes;
};

OutputShape output_shape(uint32_t input_channels, uint32_t bits_per_sample, bool wide,
                         ChannelMode mode);

// One line for people: "down-mix of 6 channels to stereo", "five channels to 5.1", ...
std::string describe(const OutputShape& shape, uint32_t input_channels);

// Byte counts of one frame whose payload (the frame without an HDMV header)
// holds `payload_bytes`, all in the decoder's unsigned 32-bit arithmetic.
// `hdmv`: the payload holds HDMV LPCM groups, padded for odd channel counts.
struct FrameSizes {
    uint32_t samples;    // N: single-channel samples of the payload
    uint32_t converted;  // S: N samples at the output width
    uint32_t buffer;     // output bytes the decoder writes before any cut: what a
                         // capacity must hold for the frame to come out whole
    uint32_t reported;   // the size a whole delivery into `buffer` reports (even)
};

FrameSizes frame_sizes(const OutputShape& shape, uint32_t input_channels, uint32_t bits_per_sample,
                       uint32_t payload_bytes, bool hdmv);

// ---------------------------------------------------------------------------
// The loaded library.
// ---------------------------------------------------------------------------

class BodyLibrary {
public:
    // Opens the shared object at `path` (a file name is searched for on the
    // run path) and looks up the entry points. Throws ToolError.
    explicit BodyLibrary(const std::string& path);
    ~BodyLibrary();
    BodyLibrary(const BodyLibrary&) = delete;
    BodyLibrary& operator=(const BodyLibrary&) = delete;

    // The body table for a codec type. HDMV LPCM, which the lookup refuses, is
    // served by the table of a type it accepts. Throws ToolError.
    const ZubCALWrapBody& table(uint32_t codec_type) const;

    // g_nCALLogLevel: negative silences the library's log lines.
    void set_log_level(int32_t level) const;

    int32_t set_output_mode(PCMDecoderHandle* handle, uint32_t wide, uint32_t channel_mode) const;
    int32_t skip_next_frame(PCMDecoderHandle* handle) const;

    const std::string& path() const { return path_; }

private:
    using LookupFunc = ZubCALWrapBody* (*)(uint32_t, uint32_t, uint32_t, uint32_t);
    using SetOutputModeFunc = int32_t (*)(PCMDecoderHandle*, uint32_t, uint32_t);
    using SkipNextFrameFunc = int32_t (*)(PCMDecoderHandle*);

    void* symbol(const char* name) const;

    std::string path_;
    void* object_ = nullptr;
    LookupFunc lookup_ = nullptr;
    SetOutputModeFunc set_output_mode_ = nullptr;
    SkipNextFrameFunc skip_next_frame_ = nullptr;
    int32_t* log_level_ = nullptr;
};

// ---------------------------------------------------------------------------
// One decoder instance, from Init to Deinit.
// ---------------------------------------------------------------------------

// The host's words of an Init call. For every type but HDMV LPCM, the rate,
// channels and bits go in; for HDMV LPCM, Init reads them from the first frame.
struct InitRequest {
    uint32_t codec_type = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t bits = 0;
};

// What Init reported: the words after the call.
struct InitReport {
    int32_t status = -1;
    uint32_t rate = 0;
    int32_t channels = 0;           // 2 on success
    uint32_t bits = 0;              // 16 on success
    uint32_t samples_per_channel = 0;
};

// The words of one decode call after it returned.
struct DecodeReport {
    int32_t status = 0;
    uint32_t result = 0;            // DEC_RESULT_* bits
    uint32_t size = 0;              // output bytes
    uint32_t pending = 0;           // the handle's uPendingBytes
};

class DecoderInstance {
public:
    DecoderInstance(const BodyLibrary& library, uint32_t codec_type);
    ~DecoderInstance();
    DecoderInstance(const DecoderInstance&) = delete;
    DecoderInstance& operator=(const DecoderInstance&) = delete;

    // Creates the instance from the first frame (read for HDMV LPCM only).
    InitReport init(const InitRequest& request, uint8_t* first_frame, uint32_t first_frame_bytes);
    bool live() const { return handle_ != nullptr; }

    // The instance's record, for the stream words Init stored (input
    // channels, bits per sample). Valid while live().
    const PCMDecoderHandle& handle() const { return *handle_; }

    void set_output_mode(bool wide, ChannelMode mode);
    void skip_next_frame();

    // Decodes one frame into `out`, which holds `capacity` bytes. The frame
    // may be rewritten in place.
    DecodeReport decode(uint8_t* frame, uint32_t frame_bytes, uint8_t* out, uint32_t capacity);

private:
    const BodyLibrary& library_;
    const ZubCALWrapBody& table_;
    PCMDecoderHandle* handle_ = nullptr;
};

}  // namespace zubpcm
