// Many instances at once: threads that each create their own decoders and
// decode different formats must get exactly the single-threaded outputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "tests/support/decoder.h"
#include "tests/support/log_capture.h"

namespace {

struct Stream {
    uint32_t codec;
    uint32_t bits;
    uint32_t channels;
    uint32_t wide;
    uint32_t channel_mode;
};

// An entry's index is also its seed, so the main thread and the workers rebuild the same frames
// from the index alone.
constexpr Stream kStreams[] = {
    {0x20050100, 16, 2, 0, 0},  {0x20050200, 16, 1, 0, 0},  {0x20050300, 8, 2, 0, 0},
    {0x20050100, 24, 6, 1, 0},  {0x20050601, 24, 2, 0, 0},  {0x20050700, 32, 8, 1, 0},
    {0x20050401, 32, 2, 1, 0},  {0x20050501, 64, 5, 0, CHANNEL_MODE_SIX_CHANNELS},
    {0x20050100, 16, 7, 0, CHANNEL_MODE_SIX_CHANNELS}, {0x20050100, 16, 10, 0, 0},
};

// Holds 24 calls back to back: results gets three words per call, 72 in all, and bytes gets each
// call's output followed by its frame.
struct Decoded {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> results;
};

std::vector<uint8_t> frame_bytes(uint32_t seed, std::size_t length) {
    std::vector<uint8_t> frame(length);
    // The + 1 gives seed 0 the state 1; a zero state would stay zero through the shifts and xors
    // below.
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : frame) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return frame;
}

Decoded decode_stream(const Stream& s, uint32_t seed) {
    zub::test::Decoder decoder(s.codec, s.channels, s.bits);
    Decoded out;
    if (decoder.handle() == nullptr) return out;
    zubCALBody_Audio_PCM_SetOutputMode(decoder.handle(), s.wide, s.channel_mode);
    std::vector<uint8_t> dest(8192);
    for (uint32_t f = 0; f < 24; ++f) {
        std::vector<uint8_t> frame = frame_bytes(seed + f, 960 + 40 * (f % 5));
        // Frames 3, 10 and 17 get 500 bytes of room instead of 8192, so the runs also compare
        // calls with little output space.
        const uint32_t capacity = f % 7 == 3 ? 500 : static_cast<uint32_t>(dest.size());
        const auto call = zub::test::decode(decoder.handle(), frame.data(), static_cast<uint32_t>(frame.size()),
                                            dest.data(), capacity);
        out.results.push_back(call.result);
        out.results.push_back(call.size);
        out.results.push_back(decoder->uPendingBytes);
        // dest is reused, so bytes past call.size may be left from an earlier frame and are not
        // recorded.
        out.bytes.insert(out.bytes.end(), dest.begin(), dest.begin() + call.size);
        out.bytes.insert(out.bytes.end(), frame.begin(), frame.end());  // the in-place rewrites
    }
    return out;
}

TEST(ManyInstances, ThreadsDecodingAtOnceGetTheSingleThreadedOutputs) {
    zub::test::ScopedLogLevel quiet(-1);
    constexpr std::size_t kStreamCount = sizeof kStreams / sizeof kStreams[0];
    std::vector<Decoded> expected;
    for (std::size_t i = 0; i < kStreamCount; ++i) expected.push_back(decode_stream(kStreams[i], uint32_t(i)));

    constexpr int kThreads = 8;
    // One slot per thread, sized before any thread starts: each worker grows only its own inner
    // vector, so no lock is needed.
    std::vector<std::vector<Decoded>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the thread runs; got is shared by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([t, &got] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t k = 0; k < kStreamCount; ++k) {
                    const std::size_t i = (k + static_cast<std::size_t>(t)) % kStreamCount;  // different formats at once
                    got[t].push_back(decode_stream(kStreams[i], uint32_t(i)));
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(got[t].size(), 3 * kStreamCount);
        for (std::size_t n = 0; n < got[t].size(); ++n) {
            // Undoes the worker's rotation: for thread 7, entry 25 is 25 % 10 = 5, then (5 + 7) %
            // 10 = stream 2.
            const std::size_t i = (n % kStreamCount + static_cast<std::size_t>(t)) % kStreamCount;
            EXPECT_EQ(got[t][n].results, expected[i].results) << "thread " << t << ", stream " << i;
            EXPECT_EQ(got[t][n].bytes, expected[i].bytes) << "thread " << t << ", stream " << i;
        }
    }
}

}  // namespace
