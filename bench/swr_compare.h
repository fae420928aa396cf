// libswresample as the comparison for the benchmarks: the conversion (or the
// channel mix) that a user would otherwise ask it for, on the same samples.
// Built only when CMake found libswresample through pkg-config
// (ZUB_HAVE_SWR); without it every comparison row skips with a message.
#pragma once

#include <cstdint>
#include <cstring>

#if ZUB_HAVE_SWR
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}
#endif

#include "bench/conversion_paths.h"

namespace zub::bench {

inline constexpr const char* kNoSwrMessage = "libswresample not found at configure time: no comparison";

// Reverses the bytes of every `unit`-byte unit in place: the pass that a
// libswresample user needs first for big-endian input.
inline void swap_units(std::uint8_t* p, std::size_t bytes, std::uint32_t unit) {
    if (unit == 2) {
        for (std::size_t i = 0; i + 2 <= bytes; i += 2) {
            std::uint16_t v;
            std::memcpy(&v, p + i, 2);
            v = __builtin_bswap16(v);
            std::memcpy(p + i, &v, 2);
        }
    } else if (unit == 4) {
        for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
            std::uint32_t v;
            std::memcpy(&v, p + i, 4);
            v = __builtin_bswap32(v);
            std::memcpy(p + i, &v, 4);
        }
    } else {
        for (std::size_t i = 0; i + 8 <= bytes; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, p + i, 8);
            v = __builtin_bswap64(v);
            std::memcpy(p + i, &v, 8);
        }
    }
}

#if ZUB_HAVE_SWR

class Swr {
public:
    // Interleaved `in_channels` of `in` to stereo (or the same channels) of
    // `out`, at one rate. `matrix` (out x in, row-major) or null for a plain
    // format conversion.
    Swr(AVSampleFormat in, AVSampleFormat out, int in_channels, int out_channels, const double* matrix) {
        AVChannelLayout in_layout;
        AVChannelLayout out_layout;
        av_channel_layout_default(&in_layout, in_channels);
        av_channel_layout_default(&out_layout, out_channels);
        if (swr_alloc_set_opts2(&ctx_, &out_layout, out, 48000, &in_layout, in, 48000, 0, nullptr) < 0) return;
        if (matrix != nullptr && swr_set_matrix(ctx_, matrix, in_channels) < 0) return;
        ok_ = swr_init(ctx_) >= 0;
    }
    ~Swr() { swr_free(&ctx_); }
    Swr(const Swr&) = delete;
    Swr& operator=(const Swr&) = delete;

    bool ok() const { return ok_; }
    int run(const std::uint8_t* in, int in_frames, std::uint8_t* out, int out_frames) {
        const std::uint8_t* ins[1] = {in};
        std::uint8_t* outs[1] = {out};
        return swr_convert(ctx_, outs, out_frames, ins, in_frames);
    }

private:
    SwrContext* ctx_ = nullptr;
    bool ok_ = false;
};

inline AVSampleFormat swr_format(SwrInput input) {
    switch (input) {
        case SwrInput::U8: return AV_SAMPLE_FMT_U8;
        case SwrInput::S16: return AV_SAMPLE_FMT_S16;
        case SwrInput::S32: return AV_SAMPLE_FMT_S32;
        case SwrInput::Flt: return AV_SAMPLE_FMT_FLT;
        case SwrInput::Dbl: return AV_SAMPLE_FMT_DBL;
        case SwrInput::None: break;
    }
    return AV_SAMPLE_FMT_NONE;
}

#endif  // ZUB_HAVE_SWR

}  // namespace zub::bench
