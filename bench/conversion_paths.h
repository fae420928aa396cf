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

#include "pcm_engine/codec_rules.h"
#include "pcm_engine/decode.h"
#include "pcm_engine/kernels/table.h"
#include "tests/support/float_units.h"
#include "wrapzubpcmcalbody.h"

namespace zub::bench {

// How libswresample would read the same samples, for the comparison rows;
// None where it has no such sample format (8-bit signed, 20- and 24-bit).
enum class SwrInput : std::uint8_t { None, U8, S16, S32, Flt, Dbl };

struct Path {
    const char* name;
    const char* format;   // a name of the format catalogue (rules::kSampleFormats), or "hdmv_s20"
    bool wide;
    bool mono;
    SwrInput swr;

    // 20-bit samples come only in HDMV LPCM frames (in 24-bit containers).
    bool hdmv() const { return std::strcmp(format, "hdmv_s20") == 0; }
    std::uint32_t codec() const { return hdmv() ? ZUB_CODEC_HDMV_LPCM : rules::find_sample_format(format)->codec; }
    std::uint32_t bits() const { return hdmv() ? 20 : rules::find_sample_format(format)->bits; }
    rules::Sample sample() const { return rules::sample_of(codec(), bits()); }
    // The conversion changes the host's frame in place.
    bool rewrites_frame() const {
        return pcm::kernels::conversion(sample(), pcm::kernels::Out::FrameOnly).portable != nullptr;
    }
    // libswresample needs a separate byte-swap pass first.
    bool big_endian() const { return swr != SwrInput::None && std::strcmp(format + std::strlen(format) - 2, "be") == 0; }
};

inline constexpr std::uint32_t kHdmv = ZUB_CODEC_HDMV_LPCM;

inline constexpr Path kPaths[] = {
    {"u8", "u8", false, false, SwrInput::U8},
    {"s8", "s8", false, false, SwrInput::None},
    {"s16le", "s16le", false, false, SwrInput::S16},
    {"s16le_mono", "s16le", false, true, SwrInput::None},
    {"s16be", "s16be", false, false, SwrInput::S16},
    {"s16be_mono", "s16be", false, true, SwrInput::None},
    {"hdmv_s20", "hdmv_s20", false, false, SwrInput::None},
    {"s24le_to16", "s24le", false, false, SwrInput::None},
    {"s24le_to32", "s24le", true, false, SwrInput::None},
    {"s24be_to16", "s24be", false, false, SwrInput::None},
    {"s24be_to32", "s24be", true, false, SwrInput::None},
    {"s32le_to16", "s32le", false, false, SwrInput::S32},
    {"s32le_to32", "s32le", true, false, SwrInput::S32},
    {"s32be_to16", "s32be", false, false, SwrInput::S32},
    {"s32be_to32", "s32be", true, false, SwrInput::S32},
    {"f32le_to16", "f32le", false, false, SwrInput::Flt},
    {"f32le_to32", "f32le", true, false, SwrInput::Flt},
    {"f32be_to16", "f32be", false, false, SwrInput::Flt},
    {"f32be_to32", "f32be", true, false, SwrInput::Flt},
    {"f64le_to16", "f64le", false, false, SwrInput::Dbl},
    {"f64le_to32", "f64le", true, false, SwrInput::Dbl},
    {"f64be_to16", "f64be", false, false, SwrInput::Dbl},
    {"f64be_to32", "f64be", true, false, SwrInput::Dbl},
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
    return path.sample() == rules::Sample::F32Le || path.sample() == rules::Sample::F32Be;
}
inline bool is_float64(const Path& path) {
    return path.sample() == rules::Sample::F64Le || path.sample() == rules::Sample::F64Be;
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
    const bool big = path.sample() == rules::Sample::F32Be || path.sample() == rules::Sample::F64Be;
    const std::uint32_t unit = is_float64(path) ? 8 : 4;
    for (std::uint32_t u = 0; u < frame_bytes / unit; ++u) {
        const double x = (static_cast<double>(next()) / 4294967296.0 - 0.5) * 2.2;
        testing_support::put_float_unit(frame.data() + std::size_t{u} * unit, x, unit, big);
    }
    return frame;
}

// The buffers and the decode job of one path at one frame size: one stereo
// (or mono) stream, the output capacity the frame needs. `frame` holds the
// HDMV LPCM header, where the path has one, in front of the frame's bytes;
// `pristine` holds the frame as the host sent it, padded with zeros to
// max(frame, output) bytes, so it also serves as the source of the memcpy
// reference.
struct Setup {
    PageBuffer frame;
    PageBuffer pristine;
    PageBuffer out;
    pcm::DecodeJob job;
    std::uint32_t header;           // bytes in front of the frame's samples
    std::uint32_t frame_bytes;      // the samples' bytes
    std::uint32_t output_bytes;
    std::uint32_t reference_bytes;  // max(frame bytes, output bytes)

    std::uint8_t* dest() const { return out.get() + kOutputOffset; }
    pcm::Frame whole_frame() const { return {frame.get(), header + frame_bytes}; }
    // The decode call through the engine, with the shipping kernels or the portable loops alone.
    std::uint32_t decode(pcm::kernels::Isa isa = pcm::kernels::kShippingIsa) const {
        return pcm::decode(job, whole_frame(), {dest(), output_bytes}, isa).size;
    }
};

inline Setup make_setup(const Path& path, std::uint32_t frame_bytes) {
    const std::uint32_t header = rules::header_bytes(path.codec());
    const std::uint32_t B = rules::output_bytes_per_sample(path.bits(), path.wide);
    const std::uint32_t samples = frame_bytes * 8 / rules::container_bits(path.codec(), path.bits());
    const std::uint32_t output_bytes = samples * B * (path.mono ? 2 : 1);
    const std::uint32_t reference_bytes = output_bytes > frame_bytes ? output_bytes : frame_bytes;
    Setup s{page_aligned(header + frame_bytes),
            page_aligned(header + reference_bytes),
            page_aligned(kOutputOffset + reference_bytes),
            {path.codec(), path.mono ? 1u : 2u, path.bits(), 0, path.wide, false, true},
            header,
            frame_bytes,
            output_bytes,
            reference_bytes};
    const std::vector<std::uint8_t> contents = frame_contents(path, frame_bytes);
    std::memset(s.pristine.get(), 0, header + reference_bytes);
    std::memcpy(s.pristine.get() + header, contents.data(), frame_bytes);
    std::memcpy(s.frame.get(), s.pristine.get(), header + frame_bytes);
    std::memset(s.out.get(), 0, kOutputOffset + reference_bytes);
    return s;
}

// A frame of converted samples of `channels` channels at 16 or 32 bits
// (little-endian, which the treatments read from the frame as they lie) and
// the decode job of one stream of them with a channel mode.
struct MixSetup {
    PageBuffer frame;
    PageBuffer out;
    pcm::DecodeJob job;
    std::uint32_t frame_bytes;
    std::uint32_t capacity;

    std::uint32_t decode(pcm::kernels::Isa isa = pcm::kernels::kShippingIsa) const {
        return pcm::decode(job, {frame.get(), frame_bytes}, {out.get() + kOutputOffset, capacity}, isa).size;
    }
};

inline void fill_mix_samples(std::uint8_t* p, std::size_t frame_bytes, std::uint32_t bytes);

inline MixSetup make_mix_setup(std::uint32_t channels, std::uint32_t out_bytes, std::uint32_t frame_bytes,
                               std::uint32_t channel_mode = 0) {
    // Room for the largest output: five to six grows a frame by a fifth.
    const std::uint32_t capacity = frame_bytes * 6 / 5 + 64;
    const rules::SampleFormatName& format = *rules::find_sample_format(out_bytes == 4 ? "s32le" : "s16le");
    MixSetup s{page_aligned(frame_bytes),
               page_aligned(kOutputOffset + capacity),
               {format.codec, channels, format.bits, channel_mode, out_bytes == 4, false, true},
               frame_bytes,
               capacity};
    fill_mix_samples(s.frame.get(), frame_bytes, out_bytes);
    std::memset(s.out.get(), 0, kOutputOffset + capacity);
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
