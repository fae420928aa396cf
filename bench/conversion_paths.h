// The conversion paths that the benchmarks and the instruction-count probe
// measure, and the buffers they run on. One table, so that the timed runs and
// the callgrind counts name the same paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pcm_engine/channels.h"
#include "pcm_engine/convert.h"
#include "pcm_engine/format.h"
#include "tests/support/float_units.h"
#include "wrapzubpcmcalbody.h"

namespace zub::bench {

// How libswresample would read the same samples, for the comparison rows;
// None where it has no such sample format (8-bit signed, 20- and 24-bit).
enum class SwrInput : std::uint8_t { None, U8, S16, S32, Flt, Dbl };

struct Path {
    const char* name;
    std::uint32_t codec;
    std::uint32_t bits;
    bool wide;
    bool mono;
    bool rewrites_frame;  // the conversion changes the host's frame in place
    SwrInput swr;
    bool big_endian;      // libswresample needs a separate byte-swap pass first
};

inline constexpr std::uint32_t kHdmv = ZUB_CODEC_HDMV_LPCM;

inline constexpr Path kPaths[] = {
    {"u8", ZUB_CODEC_PCM_20050300, 8, false, false, false, SwrInput::U8, false},
    {"s8", ZUB_CODEC_PCM_20050100, 8, false, false, false, SwrInput::None, false},
    {"s16le", ZUB_CODEC_PCM_20050100, 16, false, false, false, SwrInput::S16, false},
    {"s16le_mono", ZUB_CODEC_PCM_20050100, 16, false, true, false, SwrInput::None, false},
    {"s16be", ZUB_CODEC_PCM_20050200, 16, false, false, true, SwrInput::S16, true},
    {"s16be_mono", ZUB_CODEC_PCM_20050200, 16, false, true, true, SwrInput::None, false},
    {"p20", kHdmv, 20, false, false, false, SwrInput::None, false},
    {"s24le_to16", ZUB_CODEC_PCM_20050100, 24, false, false, false, SwrInput::None, false},
    {"s24le_to32", ZUB_CODEC_PCM_20050100, 24, true, false, false, SwrInput::None, false},
    {"s24be_to16", ZUB_CODEC_PCM_20050601, 24, false, false, false, SwrInput::None, false},
    {"s24be_to32", ZUB_CODEC_PCM_20050601, 24, true, false, false, SwrInput::None, false},
    {"s32le_to16", ZUB_CODEC_PCM_20050100, 32, false, false, false, SwrInput::S32, false},
    {"s32le_to32", ZUB_CODEC_PCM_20050100, 32, true, false, false, SwrInput::S32, false},
    {"s32be_to16", ZUB_CODEC_PCM_20050701, 32, false, false, true, SwrInput::S32, true},
    {"s32be_to32", ZUB_CODEC_PCM_20050701, 32, true, false, true, SwrInput::S32, true},
    {"f32le_to16", ZUB_CODEC_PCM_20050400, 32, false, false, true, SwrInput::Flt, false},
    {"f32le_to32", ZUB_CODEC_PCM_20050400, 32, true, false, true, SwrInput::Flt, false},
    {"f32be_to16", ZUB_CODEC_PCM_20050401, 32, false, false, true, SwrInput::Flt, true},
    {"f32be_to32", ZUB_CODEC_PCM_20050401, 32, true, false, true, SwrInput::Flt, true},
    {"f64le_to16", ZUB_CODEC_PCM_20050500, 64, false, false, true, SwrInput::Dbl, false},
    {"f64le_to32", ZUB_CODEC_PCM_20050500, 64, true, false, true, SwrInput::Dbl, false},
    {"f64be_to16", ZUB_CODEC_PCM_20050501, 64, false, false, true, SwrInput::Dbl, true},
    {"f64be_to32", ZUB_CODEC_PCM_20050501, 64, true, false, true, SwrInput::Dbl, true},
};

// The stereo down-mixes: converted samples of `channels` channels at a width.
struct MixPath {
    const char* name;
    std::uint32_t channels;
    std::uint32_t out_bytes;
};

inline constexpr MixPath kMixPaths[] = {
    {"mix6to2_16", 6, 2},
    {"mix6to2_32", 6, 4},
    {"mix8to2_16", 8, 2},
    {"mix8to2_32", 8, 4},
};

inline constexpr std::uint32_t kFrameSizes[] = {4096, 32768};
inline constexpr std::size_t kPage = 4096;
// Input at a page boundary, output this far into its page, so that loads and
// stores never fall on the same offsets within a page (which would make the
// out-of-place loops pay for false store-to-load aliasing).
inline constexpr std::size_t kOutputOffset = 2112;

struct PageFree {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using PageBuffer = std::unique_ptr<std::uint8_t[], PageFree>;

inline PageBuffer page_aligned(std::size_t bytes) {
    const std::size_t rounded = (bytes + kPage - 1) / kPage * kPage;
    return PageBuffer(static_cast<std::uint8_t*>(std::aligned_alloc(kPage, rounded == 0 ? kPage : rounded)));
}

inline bool is_float32(const Path& path) {
    return path.codec == ZUB_CODEC_PCM_20050400 || path.codec == ZUB_CODEC_PCM_20050401;
}
inline bool is_float64(const Path& path) {
    return path.codec == ZUB_CODEC_PCM_20050500 || path.codec == ZUB_CODEC_PCM_20050501;
}

// Frame contents: varied bytes for integer input; for float input, values
// spread over a little more than full scale, so most convert and a few saturate.
inline std::vector<std::uint8_t> frame_contents(const Path& path, std::uint32_t frame_bytes) {
    std::vector<std::uint8_t> frame(frame_bytes);
    std::uint32_t state = 0x12345678;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    for (std::uint8_t& b : frame) b = static_cast<std::uint8_t>(next() >> 24);
    if (!is_float32(path) && !is_float64(path)) return frame;
    const bool big = path.codec == ZUB_CODEC_PCM_20050401 || path.codec == ZUB_CODEC_PCM_20050501;
    const std::uint32_t unit = is_float64(path) ? 8 : 4;
    for (std::uint32_t u = 0; u < frame_bytes / unit; ++u) {
        const double x = (static_cast<double>(next()) / 4294967296.0 - 0.5) * 2.2;
        testing_support::put_float_unit(frame.data() + std::size_t{u} * unit, x, unit, big);
    }
    return frame;
}

// The buffers and the job of one path at one frame size. `pristine` holds the
// frame as the host sent it, padded with zeros to max(frame, output) bytes, so
// it also serves as the source of the memcpy reference.
struct Setup {
    PageBuffer frame;
    PageBuffer pristine;
    PageBuffer out;
    pcm::ConvertJob job;
    std::uint32_t frame_bytes;
    std::uint32_t output_bytes;
    std::uint32_t reference_bytes;  // max(frame bytes, output bytes)
};

inline Setup make_setup(const Path& path, std::uint32_t frame_bytes) {
    const pcm::FormatLookup lookup = pcm::format_of(path.codec, path.bits);
    const std::uint32_t B = pcm::output_bytes_per_sample(path.bits, path.wide);
    const std::uint32_t samples = frame_bytes * 8 / path.bits;
    const std::uint32_t output_bytes = samples * B * (path.mono ? 2 : 1);
    const std::uint32_t reference_bytes = output_bytes > frame_bytes ? output_bytes : frame_bytes;
    Setup s{page_aligned(frame_bytes),
            page_aligned(reference_bytes),
            page_aligned(kOutputOffset + reference_bytes),
            {},
            frame_bytes,
            output_bytes,
            reference_bytes};
    const std::vector<std::uint8_t> contents = frame_contents(path, frame_bytes);
    std::memcpy(s.frame.get(), contents.data(), frame_bytes);
    std::memset(s.pristine.get(), 0, reference_bytes);
    std::memcpy(s.pristine.get(), contents.data(), frame_bytes);
    std::memset(s.out.get(), 0, kOutputOffset + reference_bytes);
    s.job = {lookup.format, s.frame.get(), frame_bytes, samples, B, path.mono, s.out.get() + kOutputOffset,
             output_bytes};
    return s;
}

// Converted samples of moderate level with a varied pattern, little-endian at
// width `bytes`, for the down-mixes.
inline void fill_mix_samples(std::uint8_t* p, std::size_t frame_bytes, std::uint32_t bytes) {
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i + bytes <= frame_bytes; i += bytes) {
        state = state * 1103515245u + 12345u;
        const std::int32_t v = static_cast<std::int32_t>((state >> 8) % 60000) - 30000;
        if (bytes == 2) {
            const std::int16_t s = static_cast<std::int16_t>(v);
            std::memcpy(p + i, &s, 2);
        } else {
            const std::int32_t s = v * 65536;
            std::memcpy(p + i, &s, 4);
        }
    }
}

}  // namespace zub::bench
