// Frames and output buffers that end against a guard page: every capacity from
// 0 to the needed size + 2, so a read past the frame or a write at or beyond
// the capacity faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/decoder.h"
#include "tests/support/guard_page.h"
#include "tests/support/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zub::test::GuardedBuffer;

struct SweepCase {
    uint32_t codec;
    uint32_t channels;
    uint32_t frame_bytes;
};

std::string describe(const SweepCase& c) {
    return "codec " + std::to_string(c.codec) + ", " + std::to_string(c.channels) + " ch, " +
           std::to_string(c.frame_bytes) + " bytes";
}

// What a correct 16-bit decode of `payload` delivers without capacity limits.
Bytes reference_output(const Bytes& payload, bool big_endian, uint32_t channels) {
    Bytes samples;
    for (std::size_t i = 0; i + 1 < payload.size(); i += 2) {
        samples.push_back(big_endian ? payload[i + 1] : payload[i]);
        samples.push_back(big_endian ? payload[i] : payload[i + 1]);
    }
    Bytes out;
    const std::size_t count = samples.size() / 2;
    if (channels == 1) {
        for (std::size_t k = 0; k < count; ++k) {
            for (int twice = 0; twice < 2; ++twice) out.insert(out.end(), &samples[2 * k], &samples[2 * k] + 2);
        }
    } else if (channels == 2) {
        out = samples;
    } else {
        for (std::size_t g = 0; g + channels <= count; g += channels) {
            out.insert(out.end(), &samples[2 * g], &samples[2 * g] + 4);
        }
    }
    return out;
}

TEST(GuardedDecode16, EveryCapacityStaysInsideBothBuffers) {
    zub::test::ScopedLogLevel quiet(-1);
    std::vector<SweepCase> cases;
    for (uint32_t codec : {0x20050100u, 0x20050200u, 0x20210100u}) {
        for (uint32_t channels : {1u, 2u, 10u}) {
            // HDMV mono is padded: test_decode_hdmv.cpp sweeps it.
            if (codec == 0x20210100u && channels == 1) continue;
            for (uint32_t frame_bytes : {0u, 1u, 2u, 7u, 40u, 41u, 63u}) {
                cases.push_back({codec, channels, frame_bytes});
            }
        }
    }
    for (const SweepCase& c : cases) {
        const bool hdmv = c.codec == 0x20210100u;
        const uint32_t header = hdmv ? 4 : 0;
        const uint32_t length = c.frame_bytes + header;
        Bytes pattern(length);
        for (uint32_t i = 0; i < length; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 3);
        const Bytes payload(pattern.begin() + header, pattern.end());
        const Bytes full = reference_output(payload, c.codec != 0x20050100u, c.channels);
        // The converter writes mono as pairs and keeps other channels as they are
        // until the reduction, so the buffer it needs can exceed the reported size.
        const uint32_t needed = static_cast<uint32_t>((payload.size() / 2) * 2 * (c.channels == 1 ? 2 : 1));

        Bytes first(8, 0);
        if (hdmv) first = {0, 0, static_cast<uint8_t>(c.channels == 1 ? 0x11 : 0x31), 0x40, 0, 0, 0, 0};
        zub::test::Decoder d(hdmv ? 0x20210100u : c.codec, hdmv && c.channels == 10 ? 2 : c.channels, 16, first);
        ASSERT_NE(d.handle(), nullptr);
        if (hdmv) d->uNumOfChannels = c.channels;

        for (uint32_t capacity = 0; capacity <= needed + 2; ++capacity) {
            GuardedBuffer frame(pattern);
            GuardedBuffer out(capacity, 0xEE);
            const auto call = zub::test::decode(d.handle(), frame.data(), length, out.data(), capacity);
            SCOPED_TRACE(describe(c) + ", capacity " + std::to_string(capacity));
            ASSERT_EQ(call.status, 0);
            EXPECT_EQ(call.size % 2, 0u);
            EXPECT_LE(call.size, capacity);
            // The reported bytes are the start of the uncut output.
            ASSERT_LE(call.size, full.size());
            EXPECT_EQ(Bytes(out.data(), out.data() + call.size), Bytes(full.begin(), full.begin() + call.size));
            if (capacity >= needed) {
                EXPECT_EQ(call.size, full.size());
            }
        }
    }
}

}  // namespace
