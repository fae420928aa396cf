// Channel treatments on 32 KiB frames of converted samples: the 6-to-2 stereo
// down-mix at both widths and the five-to-six expansion, each through
// post_process() as the decode call runs it, beside a plain memcpy of the same
// output size as the yardstick.
//
// The treatments work in place, so each iteration runs on what the previous
// one left; the work per frame does not depend on the values. The memcpy copies
// between two buffers that sit at different offsets within their 4 KiB pages,
// as a host's input and output buffers would.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pcm_engine/channels.h"
#include "wrapzubpcmcalbody.h"

namespace {

constexpr std::size_t kFrameBytes = 32 * 1024;
constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kSourceOffset = 0x40;
constexpr std::size_t kDestOffset = 0x8A2;  // another offset, and only 2-byte aligned
// Room for the largest output: five to six grows a frame by a fifth.
constexpr std::size_t kBufferBytes = kFrameBytes * 6 / 5 + kPageBytes;

// A page-aligned block with a usable region from `offset` on.
class PageBuffer {
public:
    PageBuffer(std::size_t bytes, std::size_t offset)
        : block_(static_cast<std::uint8_t*>(std::aligned_alloc(kPageBytes, round_up(bytes + offset)))),
          data_(block_ + offset) {}
    ~PageBuffer() { std::free(block_); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    std::uint8_t* data() { return data_; }

private:
    static std::size_t round_up(std::size_t n) { return (n + kPageBytes - 1) / kPageBytes * kPageBytes; }
    std::uint8_t* block_;
    std::uint8_t* data_;
};

// Samples of moderate level with a varied pattern, little-endian at width `bytes`.
void fill_samples(std::uint8_t* p, std::size_t frame_bytes, std::uint32_t bytes) {
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i + bytes <= frame_bytes; i += bytes) {
        state = state * 1103515245u + 12345u;
        const std::int32_t v = static_cast<std::int32_t>((state >> 8) % 12000) - 6000;
        if (bytes == 2) {
            const std::int16_t s = static_cast<std::int16_t>(v);
            std::memcpy(p + i, &s, 2);
        } else {
            const std::int32_t s = v * 65536;
            std::memcpy(p + i, &s, 4);
        }
    }
}

void run_treatment(benchmark::State& state, std::uint32_t channels, std::uint32_t out_bytes,
                   std::uint32_t channel_mode) {
    PageBuffer dest(kBufferBytes, kDestOffset);
    fill_samples(dest.data(), kFrameBytes, out_bytes);
    const std::uint32_t samples = static_cast<std::uint32_t>(kFrameBytes / out_bytes);
    const zub::pcm::ChannelJob job{dest.data(), static_cast<std::uint32_t>(kBufferBytes), samples, samples,
                                   channels, out_bytes, channel_mode, out_bytes == 4};
    std::uint32_t size = 0;
    for (auto _ : state) {
        size = zub::pcm::post_process(job).size;
        benchmark::DoNotOptimize(size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrameBytes);
    state.counters["out_bytes"] = size;
}

void BM_DownMix6To2_16bit(benchmark::State& state) { run_treatment(state, 6, 2, 0); }
void BM_DownMix6To2_32bit(benchmark::State& state) { run_treatment(state, 6, 4, 0); }
void BM_FiveToSix_16bit(benchmark::State& state) { run_treatment(state, 5, 2, CHANNEL_MODE_SIX_CHANNELS); }

// The yardstick: a copy of the treatment's output size (bytes processed counts
// the 32 KiB frame, so the rates compare with the treatments').
void BM_MemcpyOutputSize(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    PageBuffer source(kBufferBytes, kSourceOffset);
    PageBuffer dest(kBufferBytes, kDestOffset);
    fill_samples(source.data(), bytes, 2);
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), bytes);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrameBytes);
    state.counters["out_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_DownMix6To2_16bit);
BENCHMARK(BM_DownMix6To2_32bit);
BENCHMARK(BM_FiveToSix_16bit);
// 6-to-2 output of a 32 KiB frame: 2730 pairs of 16-bit or 1365 of 32-bit
// samples, 10920 bytes either way; five to six: 3276 groups, 39312 bytes.
BENCHMARK(BM_MemcpyOutputSize)->Arg(10920)->Arg(39312);

}  // namespace
