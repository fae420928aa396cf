// The decode call: its outcome rows, the 16-bit converter (byte order, mono
// duplication, capacity), the channel reduction and the size rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pcm_engine/decode.h"
#include "tests/support/decoder.h"
#include "tests/support/guard_page.h"
#include "tests/support/log_capture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using zub::test::capacity_line;
using zub::test::decode;
using zub::test::Decoder;
using zub::test::LogCapture;
using Bytes = std::vector<uint8_t>;

// Frames of this codec carry four bytes ahead of the samples; the rows below show them kept in the
// frame and left out of the output.
constexpr uint32_t kHdmv = 0x20210100;
constexpr uint8_t kFill = 0xCC;  // what the output buffer holds before the call


// ---------------------------------------------------------------- outcome rows

TEST(DecodeOutcome, GarbageInTheResultWordIsClearedAndEightBytesGiveSixOrFour) {
    Decoder d(0x20050100, 2, 16);
    Bytes in = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes out(100, kFill);
    // The last argument presets the result word with every bit set, so the exact match below shows
    // that the call clears it before adding its flags.
    const auto call = decode(d.handle(), in.data(), 8, out.data(), 100, 0xFFFFFFFF);
    EXPECT_EQ(call.status, 0);
    EXPECT_EQ(call.result, DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED);
    EXPECT_EQ(call.size, 8u);
}

// The skip is taken ahead of the work buffer check, so it succeeds with a null buffer too. It
// writes no output, leaves the size at the given capacity and clears the request, which makes it
// last for one call.
TEST(DecodeOutcome, SkipRequestOnlyReportsTheSkipEvenWithoutWorkBuffer) {
    Decoder d(0x20050100, 2, 16);
    void* const work = d->pWorkBuffer;
    for (bool with_buffer : {true, false}) {
        d->pWorkBuffer = with_buffer ? work : nullptr;
        ASSERT_EQ(zubCALBody_Audio_PCM_SkipNextFrame(d.handle()), 0);
        Bytes in = {1, 2, 3, 4};
        Bytes out(16, kFill);
        const auto call = decode(d.handle(), in.data(), 4, out.data(), 16);
        EXPECT_EQ(call.status, 0);
        EXPECT_EQ(call.result, DEC_RESULT_SKIPPED);
        EXPECT_EQ(call.size, 16u);
        EXPECT_EQ(out, Bytes(16, kFill));
        EXPECT_EQ(d->bSkipDecodeOnce, 0u);
    }
    // The buffer has to be back before this decode: without one the call would return 1 instead of
    // converting.
    d->pWorkBuffer = work;
    Bytes in = {1, 2, 3, 4};
    Bytes out(16, kFill);
    EXPECT_EQ(decode(d.handle(), in.data(), 4, out.data(), 16).result, 0x6u);  // the next call decodes
}

TEST(DecodeOutcome, MissingWorkBufferReturnsOneAndTouchesNothing) {
    Decoder d(0x20050100, 2, 16);
    void* const work = d->pWorkBuffer;
    d->pWorkBuffer = nullptr;
    // A marker value: a call that gives up early must leave the pending count from an earlier
    // frame alone.
    d->uPendingBytes = 9;
    Bytes in = {1, 2, 3, 4};
    Bytes out(16, kFill);
    const auto call = decode(d.handle(), in.data(), 4, out.data(), 16);
    d->pWorkBuffer = work;
    EXPECT_EQ(call.status, 1);
    EXPECT_EQ(call.result, 0u);
    EXPECT_EQ(call.size, 16u);
    EXPECT_EQ(out, Bytes(16, kFill));
    EXPECT_EQ(d->uPendingBytes, 9u);
}

TEST(DecodeOutcome, WidthWithoutConverterIsRefusedForEveryChannelCount) {
    // None of these widths has a converter; they include neighbours of 8, 16 and 64 so that a
    // range check in place of an exact match would fail.
    for (uint32_t bits : {12u, 9u, 17u, 40u, 63u, 65u}) {
        for (uint32_t channels : {1u, 2u, 6u, 10u}) {
            Decoder d(0x20050100, channels, bits);
            ASSERT_NE(d.handle(), nullptr);
            d->uPendingBytes = 5;
            Bytes in(24, 0x11);
            Bytes out(64, kFill);
            LogCapture log;
            const auto call = decode(d.handle(), in.data(), 24, out.data(), 64);
            EXPECT_TRUE(log.finish().empty());
            EXPECT_EQ(call.status, 0);
            EXPECT_EQ(call.result, DEC_RESULT_FAILED | DEC_RESULT_INPUT_CONSUMED) << bits;
            EXPECT_EQ(call.size, 0u);
            EXPECT_EQ(out, Bytes(64, kFill));
            EXPECT_EQ(in, Bytes(24, 0x11));
            EXPECT_EQ(d->uPendingBytes, 5u);
        }
    }
}

// This differs from a width without a converter: the status is -1, the result word stays 0 and the
// size keeps the given capacity, so the size says nothing about output here.
TEST(DecodeOutcome, TwentyBitInputOutsideHdmvReturnsMinusOne) {
    Decoder d(0x20050100, 2, 20);
    Bytes in(10, 0x12);
    Bytes out(16, kFill);
    const auto call = decode(d.handle(), in.data(), 10, out.data(), 16);
    EXPECT_EQ(call.status, -1);
    EXPECT_EQ(call.result, 0u);
    EXPECT_EQ(call.size, 16u);
    EXPECT_EQ(out, Bytes(16, kFill));
}

TEST(DecodeOutcome, PayloadWithoutWholeSampleIsConsumedWithoutOutput) {
    for (uint32_t codec : {0x20050100u, 0x20050200u}) {
        for (uint32_t length : {0u, 1u}) {
            Decoder d(codec, 2, 16);
            d->uPendingBytes = 3;
            Bytes in = {0x42};
            Bytes out(8, kFill);
            LogCapture log;
            const auto call = decode(d.handle(), in.data(), length, out.data(), 8);
            EXPECT_TRUE(log.finish().empty());
            EXPECT_EQ(call.result, DEC_RESULT_INPUT_CONSUMED);
            EXPECT_EQ(call.size, 0u);
            EXPECT_EQ(in[0], 0x42);  // a lone byte is not swapped
            EXPECT_EQ(out, Bytes(8, kFill));
            EXPECT_EQ(d->uPendingBytes, 3u);
        }
    }
}

TEST(DecodeOutcome, HdmvFrameShorterThanItsHeaderIsConsumedWithoutOutput) {
    Decoder d(kHdmv, 2, 16, {0, 0, 0x31, 0x40, 0, 0});
    ASSERT_NE(d.handle(), nullptr);
    zub::test::GuardedBuffer frame(Bytes{0xA0, 0xA1, 0xA2});
    Bytes out(8, kFill);
    for (uint32_t length : {0u, 3u}) {
        // Offsetting by 3 - length makes the frame end at the buffer's last byte for both lengths,
        // so reading a four-byte header would run past the buffer.
        const auto call = decode(d.handle(), frame.data() + 3 - length, length, out.data(), 8);
        EXPECT_EQ(call.status, 0);
        EXPECT_EQ(call.result, DEC_RESULT_INPUT_CONSUMED);
        EXPECT_EQ(call.size, 0u);
    }
    // A null frame is treated like an empty one even though its length, 12, would hold a header
    // and eight sample bytes.
    const auto call = decode(d.handle(), nullptr, 12, out.data(), 8);
    EXPECT_EQ(call.result, DEC_RESULT_INPUT_CONSUMED);
    EXPECT_EQ(out, Bytes(8, kFill));
}

TEST(DecodeOutcome, NullHandleReturnsOneAndNullResultWordIsSkipped) {
    Bytes in = {1, 2, 3, 4};
    Bytes out(8, kFill);
    // size works both ways: it brings in the capacity and takes back the bytes written, so the
    // second call below starts from the 8 that the failed call left in place.
    uint32_t size = 8;
    uint32_t result = 0xABCD;
    EXPECT_EQ(zubCALBody_Audio_PCM_Dec(in.data(), 4, out.data(), &size, 0, 0, 0, &result, nullptr), 1);
    EXPECT_EQ(result, 0xABCDu);
    EXPECT_EQ(size, 8u);

    Decoder d(0x20050200, 2, 16);
    EXPECT_EQ(zubCALBody_Audio_PCM_Dec(in.data(), 4, out.data(), &size, 0, 0, 0, nullptr, d.handle()), 0);
    EXPECT_EQ(size, 4u);
    EXPECT_THAT(Bytes(out.begin(), out.begin() + 4), ElementsAre(2, 1, 4, 3));
}

// ---------------------------------------------------------------- 16-bit conversion

struct Convert16Case {
    const char* name;
    uint32_t codec;
    uint32_t channels;
    Bytes frame;
    uint32_t capacity;
    Bytes output;        // the bytes written, from the start of the buffer
    // The size the call reports, which can be smaller than output: with ten channels 40 bytes are
    // written first and the reduction then reports 8.
    uint32_t size;
    Bytes frame_after;   // the host's frame after the call
    std::vector<std::string> log;
    // Counted in input bytes, not output bytes: a mono frame of 8 with room for 10 converts two
    // samples, 4 bytes, and leaves 4 pending.
    uint32_t pending;    // uPendingBytes after the call (0xFFFF: unchanged from 0xFFFF)
};

void PrintTo(const Convert16Case& c, std::ostream* os) { *os << c.name; }

class Convert16 : public ::testing::TestWithParam<Convert16Case> {};

TEST_P(Convert16, WritesTheExpectedBytesAndNothingElse) {
    const Convert16Case& c = GetParam();
    Bytes first_frame(8, 0);
    if (c.codec == kHdmv) first_frame = {0, 0, static_cast<uint8_t>(c.channels == 1 ? 0x11 : 0x31), 0x40, 0, 0, 0, 0};
    Decoder d(c.codec, c.channels, 16, first_frame);
    ASSERT_NE(d.handle(), nullptr);
    d->uPendingBytes = 0xFFFF;
    Bytes frame = c.frame;
    // The 8 extra bytes lie past the capacity that the call is told, so a short overrun changes
    // fill bytes and shows up in the comparison.
    Bytes out(c.capacity + 8, kFill);
    LogCapture log;
    const auto call = decode(d.handle(), frame.data(), static_cast<uint32_t>(frame.size()), out.data(),
                             c.capacity);
    EXPECT_THAT(log.texts(), ElementsAreArray(c.log));
    EXPECT_EQ(call.status, 0);
    EXPECT_EQ(call.result, DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED);
    EXPECT_EQ(call.size, c.size);
    Bytes expected = c.output;
    expected.resize(out.size(), kFill);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(frame, c.frame_after);
    EXPECT_EQ(d->uPendingBytes, c.pending);
}

// Four 16-bit samples made of eight different bytes, so any swap, shift or repeat is visible.
const Bytes k8 = {1, 2, 3, 4, 5, 6, 7, 8};
const Bytes k8Swapped = {2, 1, 4, 3, 6, 5, 8, 7};

// Room is used in whole samples: capacity 5 takes two samples, 4 bytes, and a mono sample needs 4
// bytes because it is written twice, so capacity 3 takes none. Big-endian frames are swapped in
// place to the end even when little is output. With ten channels the whole frame is converted
// first, then the first two samples of each group are moved to the front: 1, 2, 11, 12 make 8
// bytes, and what follows keeps the earlier conversion.
INSTANTIATE_TEST_SUITE_P(
    Frames, Convert16,
    ::testing::Values(
        Convert16Case{"stereo_le", 0x20050100, 2, k8, 100, k8, 8, k8, {}, 0},
        Convert16Case{"stereo_be_20050200", 0x20050200, 2, k8, 100, k8Swapped, 8, k8Swapped, {}, 0},
        Convert16Case{"stereo_be_20050801", 0x20050801, 2, k8, 100, k8Swapped, 8, k8Swapped, {}, 0},
        Convert16Case{"stereo_hdmv_header_kept", kHdmv, 2, {0xA0, 0xA1, 0xA2, 0xA3, 1, 2, 3, 4, 5, 6, 7, 8},
                      100, k8Swapped, 8, {0xA0, 0xA1, 0xA2, 0xA3, 2, 1, 4, 3, 6, 5, 8, 7}, {}, 0},
        Convert16Case{"other_types_stay_little_endian", 0x20050601, 2, k8, 100, k8, 8, k8, {}, 0},
        Convert16Case{"mono_duplicated", 0x20050100, 1, k8, 100,
                      {1, 2, 1, 2, 3, 4, 3, 4, 5, 6, 5, 6, 7, 8, 7, 8}, 16, k8, {}, 0},
        // Each HDMV mono sample is followed by a padding sample, swapped but not output.
        Convert16Case{"mono_hdmv", kHdmv, 1, {0xA0, 0xA1, 0xA2, 0xA3, 1, 2, 3, 4}, 100,
                      {2, 1, 2, 1}, 4, {0xA0, 0xA1, 0xA2, 0xA3, 2, 1, 4, 3}, {}, 0},
        Convert16Case{"exact_capacity", 0x20050100, 2, k8, 8, k8, 8, k8, {}, 0},
        Convert16Case{"cut_at_4", 0x20050100, 2, k8, 4, {1, 2, 3, 4}, 4, k8, {capacity_line(952, 4, 8)}, 4},
        Convert16Case{"cut_at_0", 0x20050100, 2, k8, 0, {}, 0, k8, {capacity_line(952, 0, 8)}, 8},
        Convert16Case{"odd_capacity_cuts_whole_samples", 0x20050100, 2, k8, 5, {1, 2, 3, 4}, 4, k8,
                      {capacity_line(952, 5, 8)}, 4},
        Convert16Case{"cut_be_frame_still_swapped_whole", 0x20050200, 2, k8, 2, {2, 1}, 2, k8Swapped,
                      {capacity_line(952, 2, 8)}, 6},
        Convert16Case{"three_bytes_one_sample", 0x20050200, 2, {1, 2, 3}, 100, {2, 1}, 2, {2, 1, 3}, {}, 0},
        Convert16Case{"mono_cut_inside_capacity", 0x20050100, 1, k8, 10, {1, 2, 1, 2, 3, 4, 3, 4}, 8, k8,
                      {capacity_line(952, 10, 8)}, 4},
        Convert16Case{"mono_cut_below_one_pair", 0x20050100, 1, k8, 3, {}, 0, k8,
                      {capacity_line(952, 3, 8)}, 8},
        Convert16Case{"ten_channels_two_groups", 0x20050100, 10,
                      Bytes{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0,
                            11, 0, 12, 0, 13, 0, 14, 0, 15, 0, 16, 0, 17, 0, 18, 0, 19, 0, 20, 0},
                      100,
                      Bytes{1, 0, 2, 0, 11, 0, 12, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0,
                            11, 0, 12, 0, 13, 0, 14, 0, 15, 0, 16, 0, 17, 0, 18, 0, 19, 0, 20, 0},
                      8,
                      Bytes{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0,
                            11, 0, 12, 0, 13, 0, 14, 0, 15, 0, 16, 0, 17, 0, 18, 0, 19, 0, 20, 0},
                      {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// 18 bytes are nine samples, fewer than the twelve of one group, so the reduction has nothing to
// keep; the flags still report output and consumed input.
TEST(Convert16, TwelveChannelsWithoutAWholeGroupReportNothing) {
    Decoder d(0x20050100, 12, 16);
    Bytes in(18, 0x33);
    Bytes out(32, kFill);
    const auto call = decode(d.handle(), in.data(), 18, out.data(), 32);
    EXPECT_EQ(call.result, 0x6u);
    EXPECT_EQ(call.size, 0u);  // the incomplete group is dropped
}

TEST(Convert16, NineChannelsFiftyFourBytesGiveThreePairs) {
    Decoder d(0x20050100, 9, 16);
    Bytes in(54);
    // The low byte of each little-endian sample is its own number, 0 to 26, so the output names
    // the samples kept: 0 and 1, 9 and 10, 18 and 19.
    for (std::size_t i = 0; i < in.size(); i += 2) in[i] = static_cast<uint8_t>(i / 2);
    Bytes out(64, kFill);
    const auto call = decode(d.handle(), in.data(), 54, out.data(), 64);
    EXPECT_EQ(call.size, 12u);
    EXPECT_THAT(Bytes(out.begin(), out.begin() + 12), ElementsAre(0, 0, 1, 0, 9, 0, 10, 0, 18, 0, 19, 0));
}

TEST(Convert16, WholeRangeOfBigEndianValuesSwapsExactly) {
    Decoder d(0x20050200, 2, 16);
    Bytes in(65536 * 2);
    for (uint32_t v = 0; v < 65536; ++v) {
        // High byte first: 0x1234 goes in as 12 34 and must come out as 34 12, which reads back
        // little-endian as the same value.
        in[2 * v] = static_cast<uint8_t>(v >> 8);
        in[2 * v + 1] = static_cast<uint8_t>(v);
    }
    Bytes out(in.size());
    const auto call = decode(d.handle(), in.data(), static_cast<uint32_t>(in.size()), out.data(),
                             static_cast<uint32_t>(out.size()));
    ASSERT_EQ(call.size, out.size());
    for (uint32_t v = 0; v < 65536; ++v) {
        const uint32_t got = out[2 * v] | (out[2 * v + 1] << 8);
        ASSERT_EQ(got, v);
    }
}

TEST(Convert16, CapacityMessageIsSilentWhileTheLogLevelIsNegative) {
    zub::test::ScopedLogLevel quiet(-1);
    Decoder d(0x20050100, 2, 16);
    Bytes in = k8;
    Bytes out(4, kFill);
    LogCapture log;
    const auto call = decode(d.handle(), in.data(), 8, out.data(), 4);
    EXPECT_TRUE(log.finish().empty());
    // The level mutes the message alone; the output is still cut to the capacity.
    EXPECT_EQ(call.size, 4u);
}

TEST(Convert16, OutputWidthFollowsBitsAndTheWideSwitch) {
    // 16-bit input ignores bWideOutput.
    Decoder d(0x20050100, 2, 16);
    // Widened to 32 bits the four samples would take 16 bytes, which the buffer has, so a size of
    // 8 shows that the switch has no effect here.
    d->bWideOutput = 1;
    Bytes in = k8;
    Bytes out(16, kFill);
    const auto call = decode(d.handle(), in.data(), 8, out.data(), 16);
    EXPECT_EQ(call.size, 8u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), k8);
}

// An odd size goes up to the next even one if the limit allows and down otherwise: 3 within 4
// gives 4, 3 within 3 gives 2. The result is even and within the limit in each row, and 0 stays 0
// without wrapping.
TEST(EvenSize, OddSizeIsRaisedOnlyWhenItStillFits) {
    EXPECT_EQ(zub::pcm::even_size_within(4, 4), 4u);
    EXPECT_EQ(zub::pcm::even_size_within(3, 4), 4u);
    EXPECT_EQ(zub::pcm::even_size_within(3, 3), 2u);
    EXPECT_EQ(zub::pcm::even_size_within(1, 1), 0u);
    EXPECT_EQ(zub::pcm::even_size_within(0, 0), 0u);
}

}  // namespace
