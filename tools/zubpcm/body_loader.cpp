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

namespace {

// The decoder's routing, first matching rule first: plain down-mix; the
// six-channel mode down-mixes up to four channels and the multichannel mode
// up to two; 32-bit output is always down-mixed; five channels always grow to
// six; without the six-channel bit everything else passes; seven and eight
// fold to six.
Treatment route(uint32_t word, uint32_t channels, uint32_t sample_bytes) {
    const bool six = (word & CHANNEL_MODE_SIX_CHANNELS) != 0;
    const bool multi = (word & CHANNEL_MODE_MULTICHANNEL) != 0;
    if (word == 0) return Treatment::DownMix;
    if (six && channels <= 4) return Treatment::DownMix;
    if (multi && channels <= 2) return Treatment::DownMix;
    if (sample_bytes == 4) return Treatment::DownMix;
    if (channels == 5) return Treatment::FiveToSix;
    if (!six) return Treatment::PassThrough;
    if (channels == 7 || channels == 8) return Treatment::FoldToSix;
    return Treatment::PassThrough;
}

}  // namespace

OutputShape output_shape(uint32_t input_channels, uint32_t bits_per_sample, bool wide,
                         ChannelMode mode) {
    const uint32_t sample_bytes = bits_per_sample >= 24 && wide ? 4 : 2;
    const Treatment treatment = route(channel_mode_word(mode), input_channels, sample_bytes);
    uint32_t channels = 2;
    switch (treatment) {
        case Treatment::DownMix: channels = 2; break;
        case Treatment::PassThrough: channels = input_channels; break;
        case Treatment::FiveToSix:
        case Treatment::FoldToSix: channels = 6; break;
    }
    return {treatment, channels, sample_bytes};
}

std::string describe(const OutputShape& shape, uint32_t input_channels) {
    const std::string in = std::to_string(input_channels);
    switch (shape.treatment) {
        case Treatment::DownMix:
            if (input_channels == 1) return "mono duplicated to stereo";
            if (input_channels == 2) return "stereo";
            if (input_channels <= 8) return "down-mix of " + in + " channels to stereo";
            return "first two of " + in + " channels";
        case Treatment::PassThrough: return in + " channels passed through";
        case Treatment::FiveToSix: return "five channels to 5.1 (silent LFE)";
        case Treatment::FoldToSix: return in + " channels folded to 5.1";
    }
    return "";
}

// An HDMV LPCM group of an odd channel count (1, 3, 5 or 7) carries one
// padding sample after its last channel, which is no sample of the frame.
uint32_t hdmv_audio_samples(uint32_t samples, uint32_t channels) {
    if (channels % 2 == 0 || channels > 7) return samples;
    const uint32_t rest = samples % (channels + 1);
    return samples / (channels + 1) * channels + (rest < channels ? rest : channels);
}

FrameSizes frame_sizes(const OutputShape& shape, uint32_t input_channels, uint32_t bits_per_sample,
                       uint32_t payload_bytes, bool hdmv) {
    FrameSizes sizes{};
    if (bits_per_sample == 0 || input_channels == 0) return sizes;
    sizes.samples = payload_bytes * 8u / bits_per_sample;
    if (hdmv) sizes.samples = hdmv_audio_samples(sizes.samples, input_channels);
    sizes.converted = sizes.samples * shape.sample_bytes;
    const uint32_t s = sizes.converted;
    sizes.buffer = s;
    switch (shape.treatment) {
        case Treatment::DownMix:
            if (input_channels == 1) sizes.buffer = 2 * s;  // every sample written twice
            sizes.reported = 2 * s / input_channels;
            break;
        case Treatment::PassThrough: sizes.reported = s; break;
        case Treatment::FiveToSix: {
            const uint32_t groups = (sizes.samples + 4) / 5;
            if (6 * groups * shape.sample_bytes > sizes.buffer) sizes.buffer = 6 * groups * shape.sample_bytes;
            sizes.reported = 6 * s / 5;
            break;
        }
        case Treatment::FoldToSix: sizes.reported = 6 * s / input_channels; break;
    }
    if (sizes.reported % 2 != 0) ++sizes.reported;
    return sizes;
}

BodyLibrary::BodyLibrary(const std::string& path) : path_(path) {
    object_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (object_ == nullptr) {
        const char* why = dlerror();
        throw ToolError(kExitBadInput, "cannot load the library " + path + ": " + (why ? why : "unknown error"));
    }
    lookup_ = reinterpret_cast<LookupFunc>(symbol("getZubCAL_Wrap_Body"));
    set_output_mode_ = reinterpret_cast<SetOutputModeFunc>(symbol("zubCALBody_Audio_PCM_SetOutputMode"));
    skip_next_frame_ = reinterpret_cast<SkipNextFrameFunc>(symbol("zubCALBody_Audio_PCM_SkipNextFrame"));
    log_level_ = static_cast<int32_t*>(symbol("g_nCALLogLevel"));
}

BodyLibrary::~BodyLibrary() {
    if (object_ != nullptr) dlclose(object_);
}

void* BodyLibrary::symbol(const char* name) const {
    dlerror();
    void* address = dlsym(object_, name);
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
    if (body == nullptr || body->pfnInit == nullptr || body->pfnDec == nullptr || body->pfnDeinit == nullptr) {
        char hex[16];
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
    if (handle_ != nullptr) table_.pfnDeinit(handle_);
}

InitReport DecoderInstance::init(const InitRequest& request, uint8_t* first_frame, uint32_t first_frame_bytes) {
    InitReport report;
    report.rate = request.rate;
    report.channels = static_cast<int32_t>(request.channels);
    report.bits = request.bits;
    PCMDecoderHandle* handle = nullptr;
    report.status = table_.pfnInit(request.codec_type, 0, 0, first_frame, static_cast<int32_t>(first_frame_bytes),
                                   &report.rate, &report.channels, &report.bits, &report.samples_per_channel, 0,
                                   &handle);
    if (report.status == 0) handle_ = handle;
    return report;
}

void DecoderInstance::set_output_mode(bool wide, ChannelMode mode) {
    library_.set_output_mode(handle_, wide ? 1u : 0u, channel_mode_word(mode));
}

void DecoderInstance::skip_next_frame() { library_.skip_next_frame(handle_); }

DecodeReport DecoderInstance::decode(uint8_t* frame, uint32_t frame_bytes, uint8_t* out, uint32_t capacity) {
    DecodeReport report;
    report.size = capacity;
    report.status = table_.pfnDec(frame, frame_bytes, out, &report.size, 0, 0, 0, &report.result, handle_);
    report.pending = handle_->uPendingBytes;
    return report;
}

}  // namespace zubpcm
