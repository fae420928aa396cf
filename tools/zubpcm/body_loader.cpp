#include "body_loader.h"

#include <dlfcn.h>

#include <cstdio>

#include "errors.h"

namespace zubpcm {

uint32_t channel_mode_word(ChannelMode mode) {
    switch (mode) {
        case ChannelMode::Stereo: return 0;
        case ChannelMode::Six: return CHANNEL_MODE_SIX_CHANNELS;
        case ChannelMode::Multi: return CHANNEL_MODE_MULTICHANNEL;
    }
    // Reached only by a value outside the enumerators, which counts as stereo; channel_mode_name()
    // falls back the same way.
    return 0;
}

const char* channel_mode_name(ChannelMode mode) {
    switch (mode) {
        case ChannelMode::Stereo: return "stereo";
        case ChannelMode::Six: return "six";
        case ChannelMode::Multi: return "multi";
    }
    return "stereo";
}

OutputShape output_shape(uint32_t input_channels, uint32_t bits_per_sample, bool wide,
                         ChannelMode mode) {
    const uint32_t sample_bytes = zub::rules::output_bytes_per_sample(bits_per_sample, wide);
    const zub::rules::Treatment treatment = zub::rules::route(channel_mode_word(mode), input_channels, sample_bytes);
    return {treatment, zub::rules::output_channels(treatment, input_channels), sample_bytes};
}

std::string describe(const OutputShape& shape, uint32_t input_channels) {
    const std::string in = std::to_string(input_channels);
    using zub::rules::Treatment;
    switch (shape.treatment) {
        case Treatment::Mono: return "mono duplicated to stereo";
        case Treatment::Stereo: return "stereo";
        case Treatment::DownMix16:
        case Treatment::DownMix32: return "down-mix of " + in + " channels to stereo";
        case Treatment::FirstPair: return "first two of " + in + " channels";
        case Treatment::PassThrough: return in + " channels passed through";
        case Treatment::FiveToSix: return "five channels to 5.1 (silent LFE)";
        case Treatment::FoldToSix: return in + " channels folded to 5.1";
    }
    return "";
}

FrameSizes frame_sizes(const OutputShape& shape, uint32_t input_channels, uint32_t bits_per_sample,
                       uint32_t payload_bytes, bool hdmv) {
    FrameSizes sizes{};
    if (bits_per_sample == 0 || input_channels == 0) return sizes;
    // HDMV LPCM carries 20-bit samples in 24-bit containers, and a group of
    // an odd channel count carries a padding sample.
    sizes.samples = payload_bytes * 8u / zub::rules::container_bits(hdmv ? zub::rules::kHdmvLpcm : 0, bits_per_sample);
    const zub::rules::HdmvGroups* groups = hdmv ? zub::rules::hdmv_groups(input_channels, bits_per_sample) : nullptr;
    if (groups != nullptr) sizes.samples = zub::rules::hdmv_audio_samples(*groups, sizes.samples);
    sizes.converted = sizes.samples * shape.sample_bytes;
    // The converter writes first (mono as pairs), then the treatment regroups
    // in place (five to six grows the data).
    const uint32_t written = zub::rules::converted_samples(sizes.samples, input_channels);
    const uint32_t delivered = zub::rules::delivered_samples(shape.treatment, sizes.samples, input_channels);
    sizes.buffer = (written > delivered ? written : delivered) * shape.sample_bytes;
    sizes.reported = zub::rules::even_size_within(delivered * shape.sample_bytes, sizes.buffer);
    return sizes;
}

BodyLibrary::BodyLibrary(const std::string& path) : path_(path) {
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of decoding. RTLD_LOCAL
    // keeps the library's names out of the global scope, so they are reached through dlsym().
    object_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (object_ == nullptr) {
        // Read once and kept: dlerror() clears its message, so a second call would return null.
        const char* why = dlerror();
        throw ToolError(kExitBadInput, "cannot load the library " + path + ": " + (why ? why : "unknown error"));
    }
    lookup_ = reinterpret_cast<LookupFunc>(symbol("getZubCAL_Wrap_Body"));
    set_output_mode_ = reinterpret_cast<SetOutputModeFunc>(symbol("zubCALBody_Audio_PCM_SetOutputMode"));
    skip_next_frame_ = reinterpret_cast<SkipNextFrameFunc>(symbol("zubCALBody_Audio_PCM_SkipNextFrame"));
    // This is a variable, not a function: the pointer leads to the library's own global, and
    // set_log_level() writes straight into it.
    log_level_ = static_cast<int32_t*>(symbol("g_nCALLogLevel"));
}

BodyLibrary::~BodyLibrary() {
    // After this the looked-up functions, the log level and any table handed out are gone, so
    // decoder instances must be destroyed earlier.
    if (object_ != nullptr) dlclose(object_);
}

void* BodyLibrary::symbol(const char* name) const {
    dlerror();
    void* address = dlsym(object_, name);
    // A null address counts as missing for functions and for the variable alike, so callers get a
    // usable pointer or an exception.
    if (address == nullptr) {
        throw ToolError(kExitBadInput, "the library " + path_ + " does not export " + name);
    }
    return address;
}

const ZubCALWrapBody& BodyLibrary::table(uint32_t codec_type) const {
    // Any accepted type's table serves HDMV LPCM: Init and Dec read the
    // codec type from their own arguments and the handle.
    const uint32_t lookup_type = codec_type == ZUB_CODEC_HDMV_LPCM ? ZUB_CODEC_PCM_20050200 : codec_type;
    const ZubCALWrapBody* body = lookup_(lookup_type, ZUB_BODY_MODE1, ZUB_BODY_MODE2, ZUB_BODY_MODE3);
    // Init, Dec and Deinit are checked here once, which lets DecoderInstance call them without
    // further tests.
    if (body == nullptr || body->pfnInit == nullptr || body->pfnDec == nullptr || body->pfnDeinit == nullptr) {
        char hex[16];
        // Names the type that was looked up; for HDMV LPCM that is the substitute, not the type
        // the caller passed.
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(lookup_type));
        throw ToolError(kExitBadInput, "the library " + path_ + " has no body for codec type " + hex);
    }
    return *body;
}

void BodyLibrary::set_log_level(int32_t level) const { *log_level_ = level; }

int32_t BodyLibrary::set_output_mode(PCMDecoderHandle* handle, uint32_t wide, uint32_t channel_mode) const {
    return set_output_mode_(handle, wide, channel_mode);
}

int32_t BodyLibrary::skip_next_frame(PCMDecoderHandle* handle) const { return skip_next_frame_(handle); }

DecoderInstance::DecoderInstance(const BodyLibrary& library, uint32_t codec_type)
    : library_(library), table_(library.table(codec_type)) {}

DecoderInstance::~DecoderInstance() {
    // A failed init leaves the handle null, and then there is nothing to hand to Deinit.
    if (handle_ != nullptr) table_.pfnDeinit(handle_);
}

InitReport DecoderInstance::init(const InitRequest& request, uint8_t* first_frame, uint32_t first_frame_bytes) {
    InitReport report;
    // Init takes these words by pointer and reports through the same ones, so the request is
    // copied in first and the caller's copy stays unchanged.
    report.rate = request.rate;
    report.channels = static_cast<int32_t>(request.channels);
    report.bits = request.bits;
    PCMDecoderHandle* handle = nullptr;
    report.status = table_.pfnInit(request.codec_type, 0, 0, first_frame, static_cast<int32_t>(first_frame_bytes),
                                   &report.rate, &report.channels, &report.bits, &report.samples_per_channel, 0,
                                   &handle);
    // The handle is kept on status 0 only, so live() stays false after a failure. One init per
    // instance: the destructor passes Deinit just the handle stored last.
    if (report.status == 0) handle_ = handle;
    return report;
}

void DecoderInstance::set_output_mode(bool wide, ChannelMode mode) {
    library_.set_output_mode(handle_, wide ? 1u : 0u, channel_mode_word(mode));
}

void DecoderInstance::skip_next_frame() { library_.skip_next_frame(handle_); }

DecodeReport DecoderInstance::decode(uint8_t* frame, uint32_t frame_bytes, uint8_t* out, uint32_t capacity) {
    DecodeReport report;
    // The size word works both ways: the capacity goes in, the bytes produced come out.
    report.size = capacity;
    report.status = table_.pfnDec(frame, frame_bytes, out, &report.size, 0, 0, 0, &report.result, handle_);
    // Dec has no argument for the pending bytes, so they are taken from the handle once the call
    // has updated it.
    report.pending = handle_->uPendingBytes;
    return report;
}

}  // namespace zubpcm
