// The stereo down-mixes (6 and 8 channels to 2, 16- and 32-bit) at 4 KiB and
// 32 KiB frames of little-endian samples of the output width, through the
// engine's decode call, which mixes them as they lie in the frame. Rows of
// one mix share the suffix "<mix>/<frame bytes>":
//   mix/     the decode call
//   portable/ the same through the portable loops alone
//   memcpy/  the reference: a copy of the frame (the larger side of a mix)
//   swr/     libswresample with the same matrix, frame to another buffer
// plus the five-to-six expansion and the eight-to-six fold against a copy of
// their output size.
//
// The frame is only read: every iteration mixes the same samples.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bench/conversion_paths.h"
#include "bench/swr_compare.h"
#include "wrapzubpcmcalbody.h"

namespace {

using namespace zub::bench;

void run_mix(benchmark::State& state, const MixPath& mix, std::uint32_t frame_bytes, zub::pcm::kernels::Isa isa) {
    const MixSetup s = make_mix_setup(mix.channels, mix.out_bytes, frame_bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.decode(isa));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frame_bytes);
}

void run_copy(benchmark::State& state, std::uint32_t copy_bytes, std::uint32_t frame_bytes) {
    PageBuffer source = page_aligned(copy_bytes);
    PageBuffer dest = page_aligned(kOutputOffset + copy_bytes);
    fill_mix_samples(source.get(), copy_bytes, 2);
    for (auto _ : state) {
        std::memcpy(dest.get() + kOutputOffset, source.get(), copy_bytes);
        benchmark::DoNotOptimize(dest.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frame_bytes);
}

void run_memcpy(benchmark::State& state, const MixPath&, std::uint32_t frame_bytes) {
    run_copy(state, frame_bytes, frame_bytes);
}

#if ZUB_HAVE_SWR
// The matrix of our down-mix, out x in: left = x0 + C x2 + x[left side] / 2,
// right = x1 + C x2 + x[right side] / 2.
void mix_matrix(const MixPath& mix, double* matrix) {
    const unsigned left_side = mix.channels == 6 ? 4 : 3;
    const unsigned right_side = mix.channels == 6 ? 5 : 6;
    for (unsigned i = 0; i < 2 * mix.channels; ++i) matrix[i] = 0.0;
    double* left = matrix;
    double* right = matrix + mix.channels;
    left[0] = 1.0;
    right[1] = 1.0;
    left[2] = right[2] = 0.70709;
    left[left_side] = 0.5;
    right[right_side] = 0.5;
}
#endif

void run_swr(benchmark::State& state, const MixPath& mix, std::uint32_t frame_bytes) {
#if ZUB_HAVE_SWR
    PageBuffer source = page_aligned(frame_bytes);
    PageBuffer dest = page_aligned(kOutputOffset + frame_bytes);
    fill_mix_samples(source.get(), frame_bytes, mix.out_bytes);
    double matrix[16];
    mix_matrix(mix, matrix);
    const AVSampleFormat format = mix.out_bytes == 4 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
    Swr swr(format, format, static_cast<int>(mix.channels), 2, matrix);
    if (!swr.ok()) {
        state.SkipWithError("libswresample refused the matrix");
        return;
    }
    const int frames = static_cast<int>(frame_bytes / mix.out_bytes / mix.channels);
    for (auto _ : state) {
        benchmark::DoNotOptimize(swr.run(source.get(), frames, dest.get() + kOutputOffset, frames));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frame_bytes);
#else
    (void)mix;
    (void)frame_bytes;
    state.SkipWithError(kNoSwrMessage);
#endif
}

// The treatments of the six-channel mode on 32 KiB of 16-bit samples: five
// to six expands the frame in the output, after the copy that a conversion
// of little-endian samples is.
void run_treatment(benchmark::State& state, std::uint32_t channels, std::uint32_t mode) {
    constexpr std::uint32_t kFrame = 32768;
    const MixSetup s = make_mix_setup(channels, 2, kFrame, mode);
    std::uint32_t size = 0;
    for (auto _ : state) {
        size = s.decode();
        benchmark::DoNotOptimize(size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrame);
    state.counters["out_bytes"] = size;
}

const bool kRegistered = [] {
    for (const MixPath& mix : kMixPaths) {
        for (std::uint32_t frame_bytes : kFrameSizes) {
            const std::string suffix = std::string(mix.name) + "/" + std::to_string(frame_bytes);
            benchmark::RegisterBenchmark(("mix/" + suffix).c_str(), run_mix, mix, frame_bytes,
                                         zub::pcm::kernels::kShippingIsa);
            benchmark::RegisterBenchmark(("portable/" + suffix).c_str(), run_mix, mix, frame_bytes,
                                         zub::pcm::kernels::Isa::Portable);
            benchmark::RegisterBenchmark(("memcpy/" + suffix).c_str(), run_memcpy, mix, frame_bytes);
            benchmark::RegisterBenchmark(("swr/" + suffix).c_str(), run_swr, mix, frame_bytes);
        }
    }
    // 32 KiB of 16-bit samples: five to six makes 3276 groups (39312 bytes),
    // the eight-to-six fold 2048 groups (24576 bytes).
    benchmark::RegisterBenchmark("treatment/five_to_six/32768", run_treatment, 5, CHANNEL_MODE_SIX_CHANNELS);
    benchmark::RegisterBenchmark("memcpy/five_to_six/32768", run_copy, 39312, 32768);
    benchmark::RegisterBenchmark("treatment/fold8to6/32768", run_treatment, 8, CHANNEL_MODE_SIX_CHANNELS);
    benchmark::RegisterBenchmark("memcpy/fold8to6/32768", run_copy, 32768, 32768);
    return true;
}();

}  // namespace
