// Every conversion path of convert() at 4 KiB and 32 KiB input frames, each
// beside a memcpy of the same output size in the same run. The pairs share a
// name: "convert/<path>/<frame bytes>" and "memcpy/<path>/<frame bytes>".
// Both report bytes_per_second over the output bytes, so the ratio of the two
// rows is the cost of the conversion over a plain copy.
//
// Paths that rewrite the host's frame (16-bit and 32-bit big-endian, every
// float path) would otherwise convert their own output from the second
// iteration on. Each iteration of such a path first refreshes the frame from
// a pristine copy, inside the timed region, and its memcpy reference makes
// the same refresh, so the pair still differs by the conversion alone.
//
// The input frame starts on a page boundary and the output 2112 bytes into its
// page, so loads and stores do not fall on the same offsets within a page.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pcm_engine/convert.h"
#include "pcm_engine/format.h"

namespace {

using zub::pcm::ConvertJob;
using zub::pcm::FormatLookup;

struct Path {
    const char* name;
    std::uint32_t codec;
    std::uint32_t bits;
    bool wide;
    bool mono;
    bool rewrites_frame;
};

constexpr std::uint32_t kHdmv = 0x20210100;

constexpr Path kPaths[] = {
    {"u8", 0x20050300, 8, false, false, false},          {"s8", 0x20050100, 8, false, false, false},
    {"s16le", 0x20050100, 16, false, false, false},      {"s16le_mono", 0x20050100, 16, false, true, false},
    {"s16be", 0x20050200, 16, false, false, true},       {"p20", kHdmv, 20, false, false, false},
    {"s24le_to16", 0x20050100, 24, false, false, false}, {"s24le_to32", 0x20050100, 24, true, false, false},
    {"s24be_to16", 0x20050601, 24, false, false, false}, {"s24be_to32", 0x20050601, 24, true, false, false},
    {"s32le_to16", 0x20050100, 32, false, false, false}, {"s32le_to32", 0x20050100, 32, true, false, false},
    {"s32be_to16", 0x20050701, 32, false, false, true},  {"s32be_to32", 0x20050701, 32, true, false, true},
    {"f32le_to16", 0x20050400, 32, false, false, true},  {"f32le_to32", 0x20050400, 32, true, false, true},
    {"f32be_to16", 0x20050401, 32, false, false, true},  {"f32be_to32", 0x20050401, 32, true, false, true},
    {"f64le_to16", 0x20050500, 64, false, false, true},  {"f64le_to32", 0x20050500, 64, true, false, true},
    {"f64be_to16", 0x20050501, 64, false, false, true},  {"f64be_to32", 0x20050501, 64, true, false, true},
};

constexpr std::uint32_t kFrameSizes[] = {4096, 32768};
constexpr std::size_t kPage = 4096;
constexpr std::size_t kOutputOffset = 2112;

struct PageFree {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using PageBuffer = std::unique_ptr<std::uint8_t[], PageFree>;

PageBuffer page_aligned(std::size_t bytes) {
    const std::size_t rounded = (bytes + kPage - 1) / kPage * kPage;
    return PageBuffer(static_cast<std::uint8_t*>(std::aligned_alloc(kPage, rounded)));
}

// Frame contents: varied bytes for integer input; for float input, values
// spread over a little more than full scale, so most convert and a few saturate.
std::vector<std::uint8_t> frame_contents(const Path& path, std::uint32_t frame_bytes) {
    std::vector<std::uint8_t> frame(frame_bytes);
    std::uint32_t state = 0x12345678;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    for (std::uint8_t& b : frame) b = static_cast<std::uint8_t>(next() >> 24);
    const bool float32 = path.codec == 0x20050400 || path.codec == 0x20050401;
    const bool float64 = path.codec == 0x20050500 || path.codec == 0x20050501;
    if (!float32 && !float64) return frame;
    const bool big = path.codec == 0x20050401 || path.codec == 0x20050501;
    const std::uint32_t unit = float64 ? 8 : 4;
    for (std::uint32_t u = 0; u < frame_bytes / unit; ++u) {
        const double x = (static_cast<double>(next()) / 4294967296.0 - 0.5) * 2.2;
        std::uint64_t bits;
        if (float32) {
            const float f = static_cast<float>(x);
            std::uint32_t b32;
            std::memcpy(&b32, &f, 4);
            bits = b32;
        } else {
            std::memcpy(&bits, &x, 8);
        }
        for (std::uint32_t i = 0; i < unit; ++i) {
            frame[u * unit + i] = static_cast<std::uint8_t>(bits >> (8 * (big ? unit - 1 - i : i)));
        }
    }
    return frame;
}

// The buffers and the job of one path at one frame size.
struct Setup {
    PageBuffer frame;
    PageBuffer pristine;
    PageBuffer out;
    ConvertJob job;
    std::uint32_t frame_bytes;
    std::uint32_t output_bytes;
};

Setup make_setup(const Path& path, std::uint32_t frame_bytes) {
    const FormatLookup lookup = zub::pcm::format_of(path.codec, path.bits);
    const std::uint32_t B = zub::pcm::output_bytes_per_sample(path.bits, path.wide);
    const std::uint32_t samples = frame_bytes * 8 / path.bits;
    const std::uint32_t output_bytes = samples * B * (path.mono ? 2 : 1);
    // The pristine copy also serves as the memcpy reference's source, so it
    // spans the output size too (zeros past the frame).
    const std::uint32_t pristine_bytes = output_bytes > frame_bytes ? output_bytes : frame_bytes;
    Setup s{page_aligned(frame_bytes),
            page_aligned(pristine_bytes),
            page_aligned(kOutputOffset + output_bytes),
            {},
            frame_bytes,
            output_bytes};
    const std::vector<std::uint8_t> contents = frame_contents(path, frame_bytes);
    std::memcpy(s.frame.get(), contents.data(), frame_bytes);
    std::memset(s.pristine.get(), 0, pristine_bytes);
    std::memcpy(s.pristine.get(), contents.data(), frame_bytes);
    std::memset(s.out.get(), 0, kOutputOffset + output_bytes);
    s.job = {lookup.format, s.frame.get(), frame_bytes, samples, B, path.mono, s.out.get() + kOutputOffset,
             output_bytes};
    return s;
}

void run_convert(benchmark::State& state, const Path& path, std::uint32_t frame_bytes) {
    Setup s = make_setup(path, frame_bytes);
    for (auto _ : state) {
        if (path.rewrites_frame) std::memcpy(s.frame.get(), s.pristine.get(), s.frame_bytes);
        benchmark::DoNotOptimize(zub::pcm::convert(s.job));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.output_bytes);
}

void run_memcpy(benchmark::State& state, const Path& path, std::uint32_t frame_bytes) {
    Setup s = make_setup(path, frame_bytes);
    for (auto _ : state) {
        if (path.rewrites_frame) std::memcpy(s.frame.get(), s.pristine.get(), s.frame_bytes);
        std::memcpy(s.job.dest, s.pristine.get(), s.output_bytes);
        benchmark::DoNotOptimize(s.job.dest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.output_bytes);
}

const bool kRegistered = [] {
    for (const Path& path : kPaths) {
        for (std::uint32_t frame_bytes : kFrameSizes) {
            const std::string suffix = std::string(path.name) + "/" + std::to_string(frame_bytes);
            benchmark::RegisterBenchmark(("convert/" + suffix).c_str(), run_convert, path, frame_bytes);
            benchmark::RegisterBenchmark(("memcpy/" + suffix).c_str(), run_memcpy, path, frame_bytes);
        }
    }
    return true;
}();

}  // namespace
