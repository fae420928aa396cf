// The stereo down-mixes (6 and 8 channels to 2, 16- and 32-bit) at 4 KiB and
// 32 KiB frames of converted samples, through post_process() as the decode
// call runs them. Rows of one mix share the suffix "<mix>/<frame bytes>":
//   mix/     post_process(), in place at the start of the output buffer
//   portable/ the same through the portable kernels alone
//   memcpy/  the reference: a copy of the frame (the larger side of a mix)
//   swr/     libswresample with the same matrix, frame to another buffer
// plus the five-to-six expansion and the eight-to-six fold against a copy of
// their output size.
//
// The treatments work in place, so each iteration runs on what the previous
// one left; the work per frame does not depend on the values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bench/conversion_paths.h"
#include "bench/swr_compare.h"
#include "pcm_engine/channels.h"
#include "wrapzubpcmcalbody.h"

namespace {

using namespace zub::bench;

// Room for the largest output: five to six grows a frame by a fifth.
std::size_t buffer_bytes(std::uint32_t frame_bytes) { return kOutputOffset + frame_bytes * 6 / 5 + 64; }

zub::pcm::ChannelJob job_for(std::uint8_t* samples, std::uint32_t frame_bytes, std::uint32_t channels,
                             std::uint32_t out_bytes, std::uint32_t mode) {
    const std::uint32_t n = frame_bytes / out_bytes;
    return {samples, frame_bytes * 6 / 5 + 64, n, n, channels, out_bytes, mode};
}

template <zub::pcm::KernelSet Set>
void run_mix(benchmark::State& state, const MixPath& mix, std::uint32_t frame_bytes) {
    PageBuffer buffer = page_aligned(buffer_bytes(frame_bytes));
    std::uint8_t* samples = buffer.get() + kOutputOffset;
    fill_mix_samples(samples, frame_bytes, mix.out_bytes);
    const zub::pcm::ChannelJob job = job_for(samples, frame_bytes, mix.channels, mix.out_bytes, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zub::pcm::post_process<Set>(job.samples, job.capacity, job.written,
                                                             job.frame_samples, job.channels, job.out_bytes,
                                                             job.channel_mode)
                                     .size);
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

void run_treatment(benchmark::State& state, std::uint32_t channels, std::uint32_t mode) {
    constexpr std::uint32_t kFrame = 32768;
    PageBuffer buffer = page_aligned(buffer_bytes(kFrame));
    std::uint8_t* samples = buffer.get() + kOutputOffset;
    fill_mix_samples(samples, kFrame, 2);
    const zub::pcm::ChannelJob job = job_for(samples, kFrame, channels, 2, mode);
    std::uint32_t size = 0;
    for (auto _ : state) {
        size = zub::pcm::post_process(job).size;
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
            benchmark::RegisterBenchmark(("mix/" + suffix).c_str(), run_mix<zub::pcm::KernelSet::Shipping>, mix,
                                         frame_bytes);
            benchmark::RegisterBenchmark(("portable/" + suffix).c_str(), run_mix<zub::pcm::KernelSet::Portable>, mix,
                                         frame_bytes);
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
