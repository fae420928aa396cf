// Every conversion path at 4 KiB and 32 KiB input frames, measured in one run
// on the same buffers. Rows of one path and frame size share a suffix
// "<path>/<frame bytes>":
//   convert/  the engine's decode call on a stereo (or mono) stream: the
//             conversion, which the treatment of two channels leaves as it is
//   portable/ the same through the portable loops alone, which the
//             hand-written kernels must beat to stay
//   memcpy/   the reference: a copy of max(input bytes, output bytes)
//   swr/      libswresample converting the same samples (big-endian input:
//             a byte-swap pass, then libswresample on the little-endian data)
//   decode/   the whole decode call through zubCALBody_Audio_PCM_Dec, stereo,
//             as a host makes it; its "allocations" counter counts heap
//             blocks taken while timed
//   refresh/  the frame refresh alone (paths that rewrite the frame)
//   pass/     the least memory work of a path that rewrites its frame
//             (memory_pass.h): the frame read and written back in place, the
//             output bytes written
//
// Paths that rewrite the host's frame would otherwise convert their own
// output from the second iteration on (and binary32 words read back as floats
// are mostly subnormal, which is slow). Each iteration of such a path first
// refreshes the frame from a pristine copy, inside the timed region; the
// memcpy, swr and decode rows make the same refresh, so every row of the path
// carries the same extra cost, and the refresh row lets the table take it out.
//
// bench/bench_table.py runs this program and prints the ratios beside the goals.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bench/alloc_counter.h"
#include "bench/conversion_paths.h"
#include "bench/memory_pass.h"
#include "bench/swr_compare.h"
#include "wrapzubpcmcalbody.h"

namespace {

using namespace zub::bench;

void refresh(Setup& s, const Path& path) {
    if (path.rewrites_frame()) std::memcpy(s.frame.get(), s.pristine.get(), s.header + s.frame_bytes);
}

void set_rates(benchmark::State& state, const Setup& s) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.output_bytes);
}

void run_convert(benchmark::State& state, const Path& path, std::uint32_t frame_bytes, zub::pcm::kernels::Isa isa) {
    Setup s = make_setup(path, frame_bytes);
    for (auto _ : state) {
        refresh(s, path);
        benchmark::DoNotOptimize(s.decode(isa));
        benchmark::ClobberMemory();
    }
    set_rates(state, s);
}

void run_memcpy(benchmark::State& state, const Path& path, std::uint32_t frame_bytes) {
    Setup s = make_setup(path, frame_bytes);
    for (auto _ : state) {
        refresh(s, path);
        std::memcpy(s.dest(), s.pristine.get() + s.header, s.reference_bytes);
        benchmark::DoNotOptimize(s.dest());
        benchmark::ClobberMemory();
    }
    set_rates(state, s);
}

void run_refresh(benchmark::State& state, const Path& path, std::uint32_t frame_bytes) {
    Setup s = make_setup(path, frame_bytes);
    for (auto _ : state) {
        refresh(s, path);
        benchmark::DoNotOptimize(s.frame.get());
        benchmark::ClobberMemory();
    }
    set_rates(state, s);
}

void run_pass(benchmark::State& state, const Path& path, std::uint32_t frame_bytes) {
    Setup s = make_setup(path, frame_bytes);
    const std::uint32_t units = s.frame_bytes / 4;
    const std::uint32_t out_per_unit = s.output_bytes / units;
    std::uint32_t key = 0;
    benchmark::DoNotOptimize(key);
    for (auto _ : state) {
        refresh(s, path);
        if (!memory_pass(s.frame.get() + s.header, s.dest(), units, out_per_unit, key)) {
            state.SkipWithError("the pass is built for AVX2, which this processor lacks");
            break;
        }
        benchmark::DoNotOptimize(s.dest());
        benchmark::ClobberMemory();
    }
    set_rates(state, s);
}

void run_swr(benchmark::State& state, const Path& path, std::uint32_t frame_bytes) {
#if ZUB_HAVE_SWR
    Setup s = make_setup(path, frame_bytes);
    const AVSampleFormat out_format = path.wide ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
    Swr swr(swr_format(path.swr), out_format, 2, 2, nullptr);
    if (!swr.ok()) {
        state.SkipWithError("libswresample refused the conversion");
        return;
    }
    const std::uint32_t unit = path.bits() / 8;
    const int frames = static_cast<int>(s.frame_bytes / unit / 2);
    for (auto _ : state) {
        refresh(s, path);
        if (path.big_endian()) swap_units(s.frame.get(), s.frame_bytes, unit);
        benchmark::DoNotOptimize(swr.run(s.frame.get(), frames, s.dest(), frames));
        benchmark::ClobberMemory();
    }
    set_rates(state, s);
#else
    (void)path;
    (void)frame_bytes;
    state.SkipWithError(kNoSwrMessage);
#endif
}

// The decode call as a host makes it: an instance from Init, then one Dec
// call per frame with the output capacity the frame needs.
void run_decode(benchmark::State& state, const Path& path, std::uint32_t frame_bytes) {
    Setup s = make_setup(path, frame_bytes);
    std::uint32_t rate = 48000;
    std::int32_t channels = path.mono ? 1 : 2;
    std::uint32_t bits = path.bits();
    std::uint32_t samples_per_channel = 0;
    PCMDecoderHandle* handle = nullptr;
    if (zubCALBody_Audio_PCM_Init(path.codec(), 0, 0, s.frame.get(), static_cast<std::int32_t>(frame_bytes), &rate,
                                  &channels, &bits, &samples_per_channel, 0, &handle) != 0) {
        state.SkipWithError("Init refused the path");
        return;
    }
    handle->uNumOfChannels = path.mono ? 1 : 2;
    handle->uBitsPerSample = path.bits();
    handle->bWideOutput = path.wide ? 1 : 0;
    handle->uChannelMode = 0;
    std::uint32_t result = 0;
    std::uint32_t size = 0;
    const long allocations_before = allocations_so_far();
    for (auto _ : state) {
        refresh(s, path);
        size = s.output_bytes;
        benchmark::DoNotOptimize(zubCALBody_Audio_PCM_Dec(s.frame.get(), frame_bytes, s.dest(), &size, 0, 0, 0,
                                                          &result, handle));
        benchmark::ClobberMemory();
    }
    const long allocations = allocations_so_far() - allocations_before;
    zubCALBody_Audio_PCM_Deinit(handle);
    if (size != s.output_bytes) state.SkipWithError("the decode call did not deliver the whole frame");
    state.counters["allocations"] = static_cast<double>(allocations);
    set_rates(state, s);
}

const bool kRegistered = [] {
    for (const Path& path : kPaths) {
        for (std::uint32_t frame_bytes : kFrameSizes) {
            const std::string suffix = std::string(path.name) + "/" + std::to_string(frame_bytes);
            benchmark::RegisterBenchmark(("convert/" + suffix).c_str(), run_convert, path, frame_bytes,
                                         zub::pcm::kernels::kShippingIsa);
            benchmark::RegisterBenchmark(("portable/" + suffix).c_str(), run_convert, path, frame_bytes,
                                         zub::pcm::kernels::Isa::Portable);
            benchmark::RegisterBenchmark(("memcpy/" + suffix).c_str(), run_memcpy, path, frame_bytes);
            if (path.rewrites_frame()) {
                benchmark::RegisterBenchmark(("refresh/" + suffix).c_str(), run_refresh, path, frame_bytes);
                benchmark::RegisterBenchmark(("pass/" + suffix).c_str(), run_pass, path, frame_bytes);
            }
            if (path.swr != SwrInput::None) {
                benchmark::RegisterBenchmark(("swr/" + suffix).c_str(), run_swr, path, frame_bytes);
            }
            // HDMV frames carry a header that Init reads; the 20-bit path is
            // the only one that needs it and has no decode row.
            if (!path.hdmv()) {
                benchmark::RegisterBenchmark(("decode/" + suffix).c_str(), run_decode, path, frame_bytes);
            }
        }
    }
    return true;
}();

}  // namespace
