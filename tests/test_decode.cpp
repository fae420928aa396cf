// The decode call: its outcome rows and refusals, and one table of frames of
// every input format (8-bit signed and offset binary, 16-bit of both byte
// orders, HDMV LPCM's 20-bit samples in 24-bit containers, 24- and 32-bit
// integers and binary32/binary64 floats of both orders, at 16- and 32-bit
// output), each run by expect_frame_case(): the bytes reported and what lies
// behind them, the size, the result word, the capacity message, uPendingBytes
// and the host's frame after the call; then worked examples of the 7- and
// 8-channel down-mixes and of 20-bit input at every capacity.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pcm_engine/codec_rules.h"
#include "tests/support/decoder.h"
#include "tests/support/float_units.h"
#include "tests/support/frame_case.h"
#include "tests/support/guard_page.h"
#include "tests/support/log_capture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zub::test::Bytes;
using zub::test::capacity_line;
using zub::test::case_name;
using zub::test::decode;
using zub::test::Decoder;
using zub::test::FrameCase;
using zub::test::kEmpty;
using zub::test::kPendingBefore;
using zub::test::kReady;
using zub::test::LogCapture;
using zub::test::Tail;
using zub::testing_support::float_unit_bytes;

// A short name for the one codec type in these tables whose frames start with a header and whose
// mono samples are padded.
constexpr uint32_t kHdmv = ZUB_CODEC_HDMV_LPCM;
constexpr uint8_t kFill = 0xCC;  // what the output buffer holds before the call

// An instance (tests/support/decoder.h) whose uPendingBytes holds kPendingBefore.
std::unique_ptr<Decoder> make_decoder(uint32_t codec, uint32_t channels, uint32_t bits, bool wide) {
    auto d = zub::test::make_decoder(codec, channels, bits, wide);
    // The handle is null if the instance could not be set up; the tests check it themselves after
    // this helper returns. Presetting uPendingBytes to a known value shows later whether a call
    // wrote it.
    if (d->handle() != nullptr) d->handle()->uPendingBytes = kPendingBefore;
    return d;
}

// ---------------------------------------------------------------- outcome rows

TEST(DecodeOutcome, GarbageInTheResultWordIsClearedAndEightBytesGiveSixOrFour) {
    // Runs a plain stereo frame with room to spare, so the result and size words carry the
    // ordinary successful outcome.
    Decoder d(0x20050100, 2, 16);
    Bytes in = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes out(100, kFill);
    // The last argument is what the result word holds before the call. With each bit set, an
    // implementation that merely ORs its flags in would fail the exact comparison below.
    const auto call = decode(d.handle(), in.data(), 8, out.data(), 100, 0xFFFFFFFF);
    EXPECT_EQ(call.status, 0);
    EXPECT_EQ(call.result, DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED);
    // The size word goes in as the capacity, 100, and comes out as the bytes written, 8.
    EXPECT_EQ(call.size, 8u);
}

// Checks that a skip request is handled ahead of the work buffer check: with the buffer missing,
// the call still returns 0 and reports the skip, where a normal decode returns 1.
TEST(DecodeOutcome, SkipRequestOnlyReportsTheSkipEvenWithoutWorkBuffer) {
    Decoder d(0x20050100, 2, 16);
    // Kept so that the pointer can be put back before the closing decode, which needs it.
    void* const work = d->pWorkBuffer;
    for (bool with_buffer : {true, false}) {
        d->pWorkBuffer = with_buffer ? work : nullptr;
        // Requested again in each pass, because a request covers a single call.
        ASSERT_EQ(zubCALBody_Audio_PCM_SkipNextFrame(d.handle()), 0);
        Bytes in = {1, 2, 3, 4};
        Bytes out(16, kFill);
        const auto call = decode(d.handle(), in.data(), 4, out.data(), 16);
        EXPECT_EQ(call.status, 0);
        EXPECT_EQ(call.result, DEC_RESULT_SKIPPED);
        // A skipped call leaves the size word at the capacity it was given and does not set it to
        // 0, so a caller must look at the result word before trusting the size.
        EXPECT_EQ(call.size, 16u);
        EXPECT_EQ(out, Bytes(16, kFill));
        // The request is cleared by the call that honours it; otherwise the decoder would go on
        // skipping.
        EXPECT_EQ(d->bSkipDecodeOnce, 0u);
    }
    d->pWorkBuffer = work;
    Bytes in = {1, 2, 3, 4};
    Bytes out(16, kFill);
    // 0x6 is output ready together with input consumed, the same outcome as an ordinary frame.
    EXPECT_EQ(decode(d.handle(), in.data(), 4, out.data(), 16).result, 0x6u);  // the next call decodes
}

TEST(DecodeOutcome, MissingWorkBufferReturnsOneAndTouchesNothing) {
    Decoder d(0x20050100, 2, 16);
    void* const work = d->pWorkBuffer;
    d->pWorkBuffer = nullptr;
    // An arbitrary value other than 0, so that clearing the field would be noticed.
    d->uPendingBytes = 9;
    Bytes in = {1, 2, 3, 4};
    Bytes out(16, kFill);
    const auto call = decode(d.handle(), in.data(), 4, out.data(), 16);
    // Put back before the checks, so the instance has its own buffer again by the time it is
    // destroyed.
    d->pWorkBuffer = work;
    EXPECT_EQ(call.status, 1);
    EXPECT_EQ(call.result, 0u);
    // The refusal leaves the capacity in the size word, unlike a consumed frame without output,
    // which sets it to 0.
    EXPECT_EQ(call.size, 16u);
    EXPECT_EQ(out, Bytes(16, kFill));
    EXPECT_EQ(d->uPendingBytes, 9u);
}

// The header must not be subtracted from a shorter length: with unsigned arithmetic 3 - 4 would
// become a huge payload. The frame is reported as consumed, with no output and no failure flag.
TEST(DecodeOutcome, HdmvFrameShorterThanItsHeaderIsConsumedWithoutOutput) {
    Decoder d(kHdmv, 2, 16, {0, 0, 0x31, 0x40, 0, 0});
    ASSERT_NE(d.handle(), nullptr);
    // The guarded buffer holds just the three bytes given, so a read of the missing fourth header
    // byte goes beyond its contents.
    zub::test::GuardedBuffer frame(Bytes{0xA0, 0xA1, 0xA2});
    Bytes out(8, kFill);
    for (uint32_t length : {0u, 3u}) {
        // Shifts the start so that the frame ends where the buffer ends for both lengths; at
        // length 0 the pointer is already one past the last byte.
        const auto call = decode(d.handle(), frame.data() + 3 - length, length, out.data(), 8);
        EXPECT_EQ(call.status, 0);
        EXPECT_EQ(call.result, DEC_RESULT_INPUT_CONSUMED);
        EXPECT_EQ(call.size, 0u);
    }
    // A null frame pointer gives the same outcome even though the stated length, 12, would cover
    // the header and a payload.
    const auto call = decode(d.handle(), nullptr, 12, out.data(), 8);
    EXPECT_EQ(call.result, DEC_RESULT_INPUT_CONSUMED);
    EXPECT_EQ(out, Bytes(8, kFill));
}

// The handle and the result word are treated differently: without a handle the call returns 1 and
// writes nothing, whereas a null result pointer just means that the flags are not reported.
TEST(DecodeOutcome, NullHandleReturnsOneAndNullResultWordIsSkipped) {
    Bytes in = {1, 2, 3, 4};
    Bytes out(8, kFill);
    uint32_t size = 8;
    uint32_t result = 0xABCD;
    EXPECT_EQ(zubCALBody_Audio_PCM_Dec(in.data(), 4, out.data(), &size, 0, 0, 0, &result, nullptr), 1);
    EXPECT_EQ(result, 0xABCDu);
    EXPECT_EQ(size, 8u);

    Decoder d(0x20050200, 2, 16);
    // The size variable still holds 8 from the refused call, and serves as the capacity here.
    EXPECT_EQ(zubCALBody_Audio_PCM_Dec(in.data(), 4, out.data(), &size, 0, 0, 0, nullptr, d.handle()), 0);
    EXPECT_EQ(size, 4u);
    // The codec type is big-endian at 16 bits, so the swapped pairs show that a real conversion
    // took place.
    EXPECT_THAT(Bytes(out.begin(), out.begin() + 4), ElementsAre(2, 1, 4, 3));
}

// ---------------------------------------------------------------- refusals

// A width without converter: every width but 8, 16, 20, 24, 32 and 64 bits,
// and a 32- or 64-bit width that is not the codec type's own unit. The frame
// is consumed and failed, untouched, at every channel count and either
// output switch.
TEST(DecodeRefusal, WidthWithoutConverterFailsTheFrameAndTouchesNothing) {
    // A codec type and a width that has no converter for it.
    struct Refused {
        uint32_t codec;
        uint32_t bits;
    };
    // The first six rows are widths no type supports; the others are supported widths paired with
    // the wrong type, such as 64 bits for a binary32 type or 32 bits for a binary64 one. 12 bits
    // is refused for HDMV LPCM too.
    const Refused refused[] = {{0x20050100, 9},  {0x20050100, 12}, {0x20050100, 17}, {0x20050100, 40},
                               {0x20050100, 63}, {0x20050100, 65}, {0x20050100, 64}, {0x20050400, 64},
                               {0x20050401, 64}, {0x20050701, 64}, {kHdmv, 64},      {kHdmv, 12},
                               {0x20050500, 32}, {0x20050501, 32}};
    for (const Refused& r : refused) {
        for (uint32_t channels : {1u, 2u, 6u, 10u}) {
            for (bool wide : {false, true}) {
                SCOPED_TRACE(std::to_string(r.codec) + " bits " + std::to_string(r.bits) + " ch " +
                             std::to_string(channels) + (wide ? " wide" : ""));
                const auto d = make_decoder(r.codec, channels, r.bits, wide);
                // Creating the instance succeeds even with such a width; the refusal comes from
                // the decode call.
                ASSERT_NE(d->handle(), nullptr);
                Bytes frame(32);
                // A rising pattern in which no two neighbours are equal, so a byte swap of the
                // frame would not go unnoticed.
                for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(0x3F + i);
                const Bytes before = frame;
                Bytes out(64, kFill);
                // Must exist before the decode call in order to see its messages; this refusal is
                // expected to log nothing.
                LogCapture log;
                const auto call = decode(d->handle(), frame.data(), 32, out.data(), 64);
                EXPECT_THAT(log.texts(), IsEmpty());
                EXPECT_EQ(call.status, 0);
                // Failed and consumed together: the host can drop this frame and go on with the
                // next one.
                EXPECT_EQ(call.result, DEC_RESULT_FAILED | DEC_RESULT_INPUT_CONSUMED);
                EXPECT_EQ(call.size, 0u);
                EXPECT_EQ(out, Bytes(64, kFill));
                EXPECT_EQ(frame, before);
                // The pending count is not reset on this path, so a value left by an earlier frame
                // stays.
                EXPECT_EQ(d->handle()->uPendingBytes, kPendingBefore);
            }
        }
    }
}

// 20-bit input outside HDMV LPCM: -1, the result word cleared, the size word
// and everything else left as they were, for every other codec type.
TEST(DecodeRefusal, TwentyBitOutsideHdmvReturnsMinusOneForEveryOtherType) {
    // Ten bytes that would convert as 20-bit HDMV LPCM, so the refusal depends on the codec type
    // and not on the data.
    const Bytes k20 = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x13, 0x57};
    // The last entry is a type none of the other tables uses; it is refused in the same way as the
    // known ones.
    for (uint32_t codec : {0x20050100u, 0x20050200u, 0x20050300u, 0x20050601u, 0x20050501u, 0x12345678u}) {
        for (uint32_t channels : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(codec) + " ch " + std::to_string(channels));
            const auto d = make_decoder(codec, channels, 20, false);
            ASSERT_NE(d->handle(), nullptr);
            Bytes frame(k20);
            Bytes out(16, kFill);
            const auto call = decode(d->handle(), frame.data(), 10, out.data(), 16, 0xFFFFFFFF);
            // Different from the widths without a converter: there the status is 0 with a failure
            // flag and a size of 0, here the status itself is -1 and the input is not reported as
            // consumed.
            EXPECT_EQ(call.status, -1);
            EXPECT_EQ(call.result, 0u);
            EXPECT_EQ(call.size, 16u);
            EXPECT_EQ(out, Bytes(16, kFill));
            EXPECT_EQ(frame, k20);
            EXPECT_EQ(d->handle()->uPendingBytes, kPendingBefore);
        }
    }
}

// A payload without one whole sample (none at all, or the bytes of less than
// one) is consumed without output, silently, for every width and channel
// count: the size is 0, the bytes are neither read into the output nor
// rewritten (a lone byte of big-endian 16-bit input is not swapped), and
// uPendingBytes stays.
TEST(DecodeRefusal, PayloadWithoutAWholeSampleIsConsumedWithoutOutput) {
    struct Width {
        uint32_t codec;
        uint32_t bits;
    };
    for (const Width& w : {Width{0x20050100, 8}, Width{0x20050100, 16}, Width{0x20050200, 16}, Width{kHdmv, 16},
                           Width{kHdmv, 20}, Width{0x20050100, 24}, Width{0x20050601, 24}, Width{0x20050100, 32},
                           Width{0x20050701, 32}, Width{0x20050401, 32}, Width{0x20050500, 64},
                           Width{0x20050501, 64}}) {
        // The payload starts after the 4 header bytes, and the length passed to the call must
        // include them.
        const uint32_t header = w.codec == kHdmv ? 4 : 0;
        // (bits - 1) / 8 is the largest number of bytes that is still less than one sample: 1 for
        // 16 bits, 2 for 20 and 24, 3 for 32 and 7 for 64. For 8 bits it is 0, so both passes are
        // empty there. Widths of 20 bits fit the formula because their samples take 3 bytes.
        for (uint32_t payload : {0u, (w.bits - 1) / 8}) {
            for (uint32_t channels : {1u, 2u, 6u, 10u}) {
                SCOPED_TRACE(std::to_string(w.codec) + ", " + std::to_string(w.bits) + " bits, " +
                             std::to_string(payload) + " bytes, " + std::to_string(channels) + " ch");
                const auto d = make_decoder(w.codec, channels, w.bits, true);
                ASSERT_NE(d->handle(), nullptr);
                Bytes frame = w.codec == kHdmv ? zub::test::kHdmvHeader : Bytes{};
                for (uint32_t i = 0; i < payload; ++i) frame.push_back(static_cast<uint8_t>(0x42 + i));
                const Bytes before = frame;
                // The decoder reads from a guarded copy that ends with the partial sample, so
                // rounding the sample count up would read past the end.
                zub::test::GuardedBuffer source(frame);
                Bytes out(8, kFill);
                LogCapture log;
                const auto call = decode(d->handle(), source.data(), header + payload, out.data(), 8);
                EXPECT_THAT(log.texts(), IsEmpty());
                EXPECT_EQ(call.status, 0);
                EXPECT_EQ(call.result, DEC_RESULT_INPUT_CONSUMED);
                EXPECT_EQ(call.size, 0u);
                EXPECT_EQ(out, Bytes(8, kFill));
                // The comparison covers the header as well as the partial sample.
                EXPECT_EQ(source.bytes(), before);
                EXPECT_EQ(d->handle()->uPendingBytes, kPendingBefore);
            }
        }
    }
}

// ---------------------------------------------------------------- frames by format

class DecodeFrame : public testing::TestWithParam<FrameCase> {};

// The table row holds the input and everything expected of the call, so a new frame needs no code,
// just another row in one of the tables below.
TEST_P(DecodeFrame, LeavesWhatTheCaseSays) { zub::test::expect_frame_case(GetParam()); }

const Bytes k8 = {1, 2, 3, 4, 5, 6, 7, 8};
// k8 with the two bytes of each sample exchanged. For big-endian 16-bit input it is both the
// output and the frame after the call, because the swap is done in the host's frame.
const Bytes k8Swapped = {2, 1, 4, 3, 6, 5, 8, 7};

// 16-bit little-endian samples of the values first to last.
Bytes numbered16(uint8_t first, uint8_t last) {
    // The loop counter is an int so that a last value of 255 would end the loop and not wrap to 0.
    // Each value takes two bytes, the upper one zero.
    Bytes b;
    for (int v = first; v <= last; ++v) b.insert(b.end(), {static_cast<uint8_t>(v), 0});
    return b;
}

// Rows with a cut state how pending bytes are counted: in converted samples, before mono is
// duplicated. In mono_cut_inside_capacity the 4 samples need 8 bytes by that count; a capacity of
// 10 holds two duplicated pairs of 4 bytes, leaving 2 samples, or 4 bytes, pending. In
// ten_channels_two_groups the 20 samples are converted first and the pairs 1, 2 and 11, 12 then
// moved to the front, so samples 5 to 20 still lie behind the 8 reported bytes.
INSTANTIATE_TEST_SUITE_P(
    SixteenBit, DecodeFrame,
    testing::Values(
        FrameCase{"stereo_le", 0x20050100, 16, 2, false, 0, k8, 100, k8},
        FrameCase{"stereo_be_20050200", 0x20050200, 16, 2, false, 0, k8, 100, k8Swapped, kReady, 0, {}, k8Swapped},
        FrameCase{"stereo_be_20050801", 0x20050801, 16, 2, false, 0, k8, 100, k8Swapped, kReady, 0, {}, k8Swapped},
        // The header is skipped and left as it was.
        FrameCase{"stereo_hdmv_header_kept", kHdmv, 16, 2, false, 0, k8, 100, k8Swapped, kReady, 0, {}, k8Swapped},
        FrameCase{"other_types_stay_little_endian", 0x20050601, 16, 2, false, 0, k8, 100, k8},
        FrameCase{"wide_switch_is_ignored", 0x20050100, 16, 2, true, 0, k8, 16, k8},
        FrameCase{"mono_duplicated", 0x20050100, 16, 1, false, 0, k8, 100,
                  {1, 2, 1, 2, 3, 4, 3, 4, 5, 6, 5, 6, 7, 8, 7, 8}},
        // Each HDMV mono sample is followed by a padding sample, swapped but not output.
        FrameCase{"mono_hdmv", kHdmv, 16, 1, false, 0, {1, 2, 3, 4}, 100, {2, 1, 2, 1}, kReady, 0, {},
                  Bytes{2, 1, 4, 3}},
        FrameCase{"exact_capacity", 0x20050100, 16, 2, false, 0, k8, 8, k8},
        FrameCase{"cut_at_4", 0x20050100, 16, 2, false, 0, k8, 4, {1, 2, 3, 4}, kReady, 4, {capacity_line(952, 4, 8)}},
        FrameCase{"cut_at_0", 0x20050100, 16, 2, false, 0, k8, 0, {}, kReady, 8, {capacity_line(952, 0, 8)}},
        FrameCase{"odd_capacity_cuts_whole_samples", 0x20050100, 16, 2, false, 0, k8, 5, {1, 2, 3, 4}, kReady, 4,
                  {capacity_line(952, 5, 8)}},
        FrameCase{"cut_be_frame_still_swapped_whole", 0x20050200, 16, 2, false, 0, k8, 2, {2, 1}, kReady, 6,
                  {capacity_line(952, 2, 8)}, k8Swapped},
        FrameCase{"three_bytes_one_sample", 0x20050200, 16, 2, false, 0, {1, 2, 3}, 100, {2, 1}, kReady, 0, {},
                  Bytes{2, 1, 3}},
        FrameCase{"mono_cut_inside_capacity", 0x20050100, 16, 1, false, 0, k8, 10, {1, 2, 1, 2, 3, 4, 3, 4}, kReady,
                  4, {capacity_line(952, 10, 8)}},
        FrameCase{"mono_cut_below_one_pair", 0x20050100, 16, 1, false, 0, k8, 3, {}, kReady, 8,
                  {capacity_line(952, 3, 8)}},
        // 9 or more channels: each group's first pair, in place, the rest of
        // the converted samples left behind them.
        FrameCase{"ten_channels_two_groups", 0x20050100, 16, 10, false, 0, numbered16(1, 20), 100,
                  {1, 0, 2, 0, 11, 0, 12, 0}, kReady, 0, {}, std::nullopt, Tail::Exact, numbered16(5, 20)},
        FrameCase{"nine_channels_fifty_four_bytes_give_three_pairs", 0x20050100, 16, 9, false, 0,
                  numbered16(0, 26), 64, {0, 0, 1, 0, 9, 0, 10, 0, 18, 0, 19, 0}, kReady, 0, {}, std::nullopt,
                  Tail::InPlace},
        // The incomplete group is dropped.
        FrameCase{"twelve_channels_without_a_whole_group_report_nothing", 0x20050100, 16, 12, false, 0,
                  Bytes(18, 0x33), 32, {}, kReady, 0, {}, std::nullopt, Tail::InPlace}),
    case_name<testing::TestParamInfo<FrameCase>>);

// ---------------------------------------------------------------- other widths

const Bytes k8Bit = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFF};
// Three 3-byte containers and one byte over. The first container, 12 34 56, gives the 16-bit
// sample 0x1234, stored as 34 12; the low bits from its third byte are dropped.
const Bytes k20Bit = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x13, 0x57};
// Four 3-byte samples made of twelve different bytes, so an output byte tells exactly which input
// byte it came from.
const Bytes k24Bit = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};

// The input byte becomes the upper byte of a 16-bit sample, with 0 below it. Offset binary flips
// its top bit: 0x00 becomes 0x8000 and 0x80 becomes 0. In mono_cut_keeps_whole_pairs a capacity of
// 10 holds two pairs of 4 bytes; the remaining 4 of 6 samples are 8 pending bytes out of the 12
// needed before duplication.
INSTANTIATE_TEST_SUITE_P(
    EightBit, DecodeFrame,
    testing::Values(
        FrameCase{"signed_stereo", 0x20050100, 8, 2, false, 0, k8Bit, 100,
                   {0x00, 0x00, 0x00, 0x01, 0x00, 0x7F, 0x00, 0x80, 0x00, 0x81, 0x00, 0xFF}, kReady, 0, {}, {}},
        FrameCase{"offset_binary_stereo", 0x20050300, 8, 2, false, 0, k8Bit, 100,
                   {0x00, 0x80, 0x00, 0x81, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x7F}, kReady, 0, {}, {}},
        FrameCase{"signed_mono_twice", 0x20050100, 8, 1, false, 0, k8Bit, 100,
                   {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x7F, 0x00, 0x7F,
                    0x00, 0x80, 0x00, 0x80, 0x00, 0x81, 0x00, 0x81, 0x00, 0xFF, 0x00, 0xFF},
                   kReady, 0, {}, {}},
        FrameCase{"hdmv_skips_header_and_is_signed", kHdmv, 8, 2, false, 0, {0x80, 0x7F}, 100,
                   {0x00, 0x80, 0x00, 0x7F}, kReady, 0, {}, {}},
        FrameCase{"exact_capacity", 0x20050100, 8, 2, false, 0, k8Bit, 12,
                   {0x00, 0x00, 0x00, 0x01, 0x00, 0x7F, 0x00, 0x80, 0x00, 0x81, 0x00, 0xFF}, kReady, 0, {}, {}},
        FrameCase{"cut_at_4", 0x20050100, 8, 2, false, 0, k8Bit, 4, {0x00, 0x00, 0x00, 0x01}, kReady, 8,
                   {capacity_line(1021, 4, 12)}, {}},
        FrameCase{"cut_at_odd_5", 0x20050100, 8, 2, false, 0, k8Bit, 5, {0x00, 0x00, 0x00, 0x01}, kReady, 8,
                   {capacity_line(1021, 5, 12)}, {}},
        FrameCase{"cut_at_0", 0x20050100, 8, 2, false, 0, k8Bit, 0, {}, kReady, 12, {capacity_line(1021, 0, 12)},
                   {}},
        FrameCase{"mono_cut_keeps_whole_pairs", 0x20050300, 8, 1, false, 0, k8Bit, 10,
                   {0x00, 0x80, 0x00, 0x80, 0x00, 0x81, 0x00, 0x81}, kReady, 8, {capacity_line(1021, 10, 12)},
                   {}},
        FrameCase{"empty_payload", 0x20050100, 8, 2, false, 0, {}, 100, {}, kEmpty, {}, {}, {}}),
    case_name<testing::TestParamInfo<FrameCase>>);

// 20-bit samples come in 24-bit big-endian containers, the value in the upper
// 20 bits: 3 bytes a sample, N = (L * 8) / 24, the upper 16 bits out.
INSTANTIATE_TEST_SUITE_P(
    TwentyBit, DecodeFrame,
    testing::Values(
        // The last byte is no whole sample and is ignored.
        FrameCase{"three_containers_stereo", kHdmv, 20, 2, false, 0, k20Bit, 100,
                   {0x34, 0x12, 0x9A, 0x78, 0xF0, 0xDE}, kReady, 0, {}, {}},
        // Mono: every second container is padding; the third, a trailing
        // group without its pad, is audio.
        FrameCase{"mono_pads_dropped", kHdmv, 20, 1, false, 0, k20Bit, 100,
                   {0x34, 0x12, 0x34, 0x12, 0xF0, 0xDE, 0xF0, 0xDE}, kReady, 0, {}, {}},
        FrameCase{"five_bytes_hold_one_sample", kHdmv, 20, 2, false, 0, Bytes(k20Bit.begin(), k20Bit.begin() + 5),
                   100, {0x34, 0x12}, kReady, 0, {}, {}},
        FrameCase{"eight_bytes_hold_two_samples", kHdmv, 20, 2, false, 0, Bytes(k20Bit.begin(), k20Bit.begin() + 8),
                   100, {0x34, 0x12, 0x9A, 0x78}, kReady, 0, {}, {}},
        FrameCase{"nine_bytes_hold_three_samples", kHdmv, 20, 2, false, 0,
                   Bytes(k20Bit.begin(), k20Bit.begin() + 9), 100, {0x34, 0x12, 0x9A, 0x78, 0xF0, 0xDE}, kReady,
                   0, {}, {}},
        FrameCase{"wide_switch_is_ignored", kHdmv, 20, 2, true, 0, Bytes(k20Bit.begin(), k20Bit.begin() + 6), 100,
                   {0x34, 0x12, 0x9A, 0x78}, kReady, 0, {}, {}},
        // Full scale both ways, then the lowest bits dropped without rounding:
        // 0x000F0 gives 0, 0xFFFF0 (-1 in 20 bits) gives -1.
        FrameCase{"extremes_truncate", kHdmv, 20, 2, false, 0,
                   {0x7F, 0xFF, 0xF0, 0x80, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xFF, 0xFF, 0xF0}, 100,
                   {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF}, kReady, 0, {}, {}},
        FrameCase{"cut_at_4", kHdmv, 20, 2, false, 0, k20Bit, 4, {0x34, 0x12, 0x9A, 0x78}, kReady, 2,
                   {capacity_line(873, 4, 6)}, {}},
        FrameCase{"two_bytes_no_sample", kHdmv, 20, 2, false, 0, {0x12, 0x34}, 100, {}, kEmpty, {}, {}, {}}),
    case_name<testing::TestParamInfo<FrameCase>>);

// At 16 bits of output the lowest of the three bytes is dropped, and at 32 bits a zero byte is
// added below it. The byte order depends on type and width together: 0x20050200 is big-endian at
// 16 bits but little-endian here. In mono_cut_to_32 a duplicated sample takes 8 bytes, so a
// capacity of 12 holds one; the other three are 3 * 4 = 12 pending bytes. Capacity 7 likewise
// holds one word and never part of a second.
INSTANTIATE_TEST_SUITE_P(
    TwentyFourBit, DecodeFrame,
    testing::Values(
        FrameCase{"le_to_16", 0x20050100, 24, 2, false, 0, k24Bit, 100,
                   {0x22, 0x33, 0x55, 0x66, 0x88, 0x99, 0xBB, 0xCC}, kReady, 0, {}, {}},
        FrameCase{"le_to_32", 0x20050100, 24, 2, true, 0, k24Bit, 100,
                   {0x00, 0x11, 0x22, 0x33, 0x00, 0x44, 0x55, 0x66, 0x00, 0x77, 0x88, 0x99, 0x00, 0xAA, 0xBB, 0xCC},
                   kReady, 0, {}, {}},
        FrameCase{"be_to_16", 0x20050601, 24, 2, false, 0, k24Bit, 100,
                   {0x22, 0x11, 0x55, 0x44, 0x88, 0x77, 0xBB, 0xAA}, kReady, 0, {}, {}},
        FrameCase{"be_to_32", 0x20050601, 24, 2, true, 0, k24Bit, 100,
                   {0x00, 0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44, 0x00, 0x99, 0x88, 0x77, 0x00, 0xCC, 0xBB, 0xAA},
                   kReady, 0, {}, {}},
        FrameCase{"hdmv_to_16", kHdmv, 24, 2, false, 0, k24Bit, 100,
                   {0x22, 0x11, 0x55, 0x44, 0x88, 0x77, 0xBB, 0xAA}, kReady, 0, {}, {}},
        FrameCase{"hdmv_to_32", kHdmv, 24, 2, true, 0, k24Bit, 100,
                   {0x00, 0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44, 0x00, 0x99, 0x88, 0x77, 0x00, 0xCC, 0xBB, 0xAA},
                   kReady, 0, {}, {}},
        FrameCase{"big_endian_16_bit_type_reads_24_little", 0x20050200, 24, 2, false, 0, {0x11, 0x22, 0x33}, 100,
                   {0x22, 0x33}, kReady, 0, {}, {}},
        FrameCase{"mono_to_32", 0x20050100, 24, 1, true, 0, Bytes(k24Bit.begin(), k24Bit.begin() + 6), 100,
                   {0x00, 0x11, 0x22, 0x33, 0x00, 0x11, 0x22, 0x33, 0x00, 0x44, 0x55, 0x66, 0x00, 0x44, 0x55, 0x66},
                   kReady, 0, {}, {}},
        FrameCase{"extremes_to_32", 0x20050100, 24, 2, true, 0, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}, 100,
                   {0x00, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80}, kReady, 0, {}, {}},
        FrameCase{"four_bytes_one_sample", 0x20050100, 24, 2, false, 0, {0x11, 0x22, 0x33, 0x44}, 100,
                   {0x22, 0x33}, kReady, 0, {}, {}},
        FrameCase{"two_bytes_no_sample", 0x20050100, 24, 2, false, 0, {0x11, 0x22}, 100, {}, kEmpty, {}, {}, {}},
        FrameCase{"cut_at_4_to_16", 0x20050100, 24, 2, false, 0, k24Bit, 4, {0x22, 0x33, 0x55, 0x66}, kReady, 4,
                   {capacity_line(806, 4, 8)}, {}},
        FrameCase{"cut_at_4_to_32", 0x20050100, 24, 2, true, 0, k24Bit, 4, {0x00, 0x11, 0x22, 0x33}, kReady, 12,
                   {capacity_line(806, 4, 16)}, {}},
        FrameCase{"cut_at_7_to_32_keeps_whole_words", 0x20050100, 24, 2, true, 0, k24Bit, 7,
                   {0x00, 0x11, 0x22, 0x33}, kReady, 12, {capacity_line(806, 7, 16)}, {}},
        FrameCase{"mono_cut_to_32", 0x20050100, 24, 1, true, 0, k24Bit, 12,
                   {0x00, 0x11, 0x22, 0x33, 0x00, 0x11, 0x22, 0x33}, kReady, 12, {capacity_line(806, 12, 16)},
                   {}}),
    case_name<testing::TestParamInfo<FrameCase>>);

// 0x12345678, 0xEDCBA988, 0x7FFFFFFF and 0x80000000, in either byte order.
const Bytes kWords = {0x78, 0x56, 0x34, 0x12, 0x88, 0xA9, 0xCB, 0xED,
                      0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80};
// The same four words with the most significant byte first. Decoding it must turn the frame itself
// into kWords, which several rows below check.
const Bytes kWordsBig = {0x12, 0x34, 0x56, 0x78, 0xED, 0xCB, 0xA9, 0x88,
                         0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00};
// The upper halves of the four words, low byte first. 0xEDCBA988 gives 0xEDCB: the lower half is
// dropped without rounding.
const Bytes kHalves = {0x34, 0x12, 0xCB, 0xED, 0xFF, 0x7F, 0x00, 0x80};

// For the big-endian type the frame is rewritten in little-endian order over its whole samples,
// however small the output: with capacity 0 nothing is delivered, 16 bytes are pending, and the
// frame is still reversed in full. Trailing bytes that form no sample keep their order. In
// cut_frame_still_reversed_whole a capacity of 5 holds two 16-bit samples, so 2 * 2 = 4 bytes of
// the 8 needed are pending.
INSTANTIATE_TEST_SUITE_P(
    ThirtyTwoBit, DecodeFrame,
    testing::Values(
        FrameCase{"le_to_32_is_the_input", 0x20050100, 32, 2, true, 0, kWords, 100, kWords, kReady, 0, {}, {}},
        FrameCase{"le_to_16_upper_halves", 0x20050700, 32, 2, false, 0, kWords, 100, kHalves, kReady, 0, {}, {}},
        FrameCase{"be_to_32_and_frame_reversed", 0x20050701, 32, 2, true, 0, kWordsBig, 100, kWords, kReady, 0, {},
                   kWords},
        FrameCase{"be_to_16", 0x20050701, 32, 2, false, 0, kWordsBig, 100, kHalves, kReady, 0, {}, kWords},
        FrameCase{"hdmv_reads_little_endian", kHdmv, 32, 2, false, 0, kWords, 100, kHalves, kReady, 0, {}, {}},
        FrameCase{"mono_to_16_twice", 0x20050100, 32, 1, false, 0, kWords, 100,
                   {0x34, 0x12, 0x34, 0x12, 0xCB, 0xED, 0xCB, 0xED, 0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x80},
                   kReady, 0, {}, {}},
        FrameCase{"minus_one_and_plus_one_to_16", 0x20050100, 32, 2, false, 0,
                   {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}, 100, {0xFF, 0xFF, 0x00, 0x00}, kReady, 0, {},
                   {}},
        FrameCase{"three_bytes_untouched", 0x20050701, 32, 2, false, 0, {0x12, 0x34, 0x56}, 100, {}, kEmpty, {}, {},
                   {}},
        FrameCase{"trailing_bytes_not_reversed", 0x20050701, 32, 2, true, 0,
                   {0x12, 0x34, 0x56, 0x78, 0xAA, 0xBB, 0xCC}, 100, {0x78, 0x56, 0x34, 0x12}, kReady, 0, {},
                   Bytes{0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB, 0xCC}},
        FrameCase{"cut_frame_still_reversed_whole", 0x20050701, 32, 2, false, 0, kWordsBig, 5,
                   {0x34, 0x12, 0xCB, 0xED}, kReady, 4, {capacity_line(570, 5, 8)}, kWords},
        FrameCase{"cut_at_0_frame_still_reversed_whole", 0x20050701, 32, 2, true, 0, kWordsBig, 0, {}, kReady, 16,
                   {capacity_line(570, 0, 16)}, kWords},
        FrameCase{"mono_cut_to_32", 0x20050100, 32, 1, true, 0, kWords, 15,
                   {0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12}, kReady, 12, {capacity_line(570, 15, 16)}, {}}),
    case_name<testing::TestParamInfo<FrameCase>>);

// The lowest count bytes of the value, least significant first. The count may be at most 8, since
// a shift by 64 or more is undefined.
Bytes le_bytes(uint64_t bits, int count) {
    Bytes b;
    for (int i = 0; i < count; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return b;
}
// Reverses the little-endian form, so a count below 8 still takes the low bytes of the value and
// not the high ones.
Bytes be_bytes(uint64_t bits, int count) {
    Bytes b = le_bytes(bits, count);
    return Bytes(b.rbegin(), b.rend());
}
// The bytes from the given position to the end; the position must not exceed the size. The Float
// table uses it for the half of a binary64 unit that the word does not overwrite.
Bytes slice(const Bytes& b, std::size_t from) { return Bytes(b.begin() + from, b.end()); }
// Joins byte strings in the order given, which lets a row spell out its frame unit by unit.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// binary32 +1.0, -0.5 and binary64 +1.0, -0.5, as their bits.
constexpr uint32_t kF32One = 0x3F800000, kF32MinusHalf = 0xBF000000;
constexpr uint64_t kF64One = 0x3FF0000000000000, kF64MinusHalf = 0xBFE0000000000000;
// The words for +1.0 and -0.5, little-endian: +1.0 saturates to 0x7FFFFFFF, and -0.5 * 2^31 is
// exactly 0xC0000000.
const Bytes kOneMinusHalfWords = {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0xC0};

// A float frame is converted in place, so afterwards it starts with the 32-bit words. For binary32
// they replace the units one for one. For binary64 they fill the first half, and what they do not
// reach keeps its units in little-endian order: the single big-endian 1.0 ends as FF FF FF 7F 00
// 00 F0 3F, the word followed by the upper half of the swapped unit. A small capacity does not
// shorten this: f64le_cut_frame_packed_whole packs both words while delivering one.
INSTANTIATE_TEST_SUITE_P(
    Float, DecodeFrame,
    testing::Values(
        FrameCase{"f32le_to_32_frame_holds_words", 0x20050400, 32, 2, true, 0,
                   cat({le_bytes(kF32One, 4), le_bytes(kF32MinusHalf, 4)}), 100, kOneMinusHalfWords, kReady, 0, {},
                   kOneMinusHalfWords},
        FrameCase{"f32be_to_16", 0x20050401, 32, 2, false, 0, cat({be_bytes(kF32One, 4), be_bytes(kF32MinusHalf, 4)}),
                   100, {0xFF, 0x7F, 0x00, 0xC0}, kReady, 0, {}, kOneMinusHalfWords},
        FrameCase{"f32_ten_bytes_two_samples_tail_unchanged", 0x20050400, 32, 2, true, 0,
                   cat({le_bytes(kF32One, 4), le_bytes(kF32MinusHalf, 4), {0x3F, 0x80}}), 100, kOneMinusHalfWords,
                   kReady, 0, {}, cat({kOneMinusHalfWords, {0x3F, 0x80}})},
        FrameCase{"f32be_three_bytes_untouched", 0x20050401, 32, 2, false, 0, {0x3F, 0x80, 0x00}, 100, {}, kEmpty, {},
                   {}, {}},
        FrameCase{"f32be_cut_frame_converted_whole", 0x20050401, 32, 2, false, 0,
                   cat({be_bytes(kF32One, 4), be_bytes(kF32MinusHalf, 4)}), 3, {0xFF, 0x7F}, kReady, 2,
                   {capacity_line(570, 3, 4)}, kOneMinusHalfWords},
        FrameCase{"f64be_one_saturates", 0x20050501, 64, 2, true, 0, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, 100,
                   {0xFF, 0xFF, 0xFF, 0x7F}, kReady, 0, {}, Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0xF0, 0x3F}},
        FrameCase{"f64le_twelve_bytes_one_sample", 0x20050500, 64, 2, false, 0,
                   cat({le_bytes(kF64MinusHalf, 8), {1, 2, 3, 4}}), 100, {0x00, 0xC0}, kReady, 0, {},
                   cat({{0x00, 0x00, 0x00, 0xC0}, slice(le_bytes(kF64MinusHalf, 8), 4), {1, 2, 3, 4}})},
        FrameCase{"f64be_words_in_first_half_rest_little_endian", 0x20050501, 64, 2, true, 0,
                   cat({be_bytes(kF64One, 8), be_bytes(kF64MinusHalf, 8), be_bytes(kF64MinusHalf, 8),
                        be_bytes(kF64One, 8)}),
                   100, cat({kOneMinusHalfWords, {0x00, 0x00, 0x00, 0xC0, 0xFF, 0xFF, 0xFF, 0x7F}}), kReady, 0, {},
                   cat({kOneMinusHalfWords, {0x00, 0x00, 0x00, 0xC0, 0xFF, 0xFF, 0xFF, 0x7F},
                        le_bytes(kF64MinusHalf, 8), le_bytes(kF64One, 8)})},
        FrameCase{"f64le_cut_frame_packed_whole", 0x20050500, 64, 1, false, 0,
                   cat({le_bytes(kF64One, 8), le_bytes(kF64MinusHalf, 8)}), 7, {0xFF, 0x7F, 0xFF, 0x7F}, kReady, 2,
                   {capacity_line(570, 7, 4)}, cat({kOneMinusHalfWords, le_bytes(kF64MinusHalf, 8)})}),
    case_name<testing::TestParamInfo<FrameCase>>);


// ---------------------------------------------------------------- worked examples at every capacity

// A frame of worked examples and everything it delivers when nothing is cut.
// At a capacity of M bytes the converter writes min(N, M / B) samples; the
// treatment delivers the output groups whose input samples were all written
// (a trailing incomplete group never), and the call reports the rest pending
// with the capacity message.
struct Example {
    // Becomes the test's name, so letters, digits and underscores are the characters to use.
    const char* name;
    uint32_t codec;
    uint32_t bits;
    uint32_t channels;
    bool wide;
    Bytes payload;
    // Counts converted samples, without HDMV padding: the payload of hdmv_seven_mixes_ls_and_rs
    // holds 15 values, but its eighth, 0x7EEE, is padding, so this is 14.
    uint32_t samples;         // N
    uint32_t group;           // input samples of one output group (1: as converted)
    Bytes output;             // the whole output
    int tag;                  // the capacity message's number
    // The payload as the call leaves it, given where the input is big-endian 16-bit and is swapped
    // in place. It does not depend on the capacity, as the whole frame is swapped even when the
    // output is cut.
    std::optional<Bytes> payload_after = std::nullopt;
};

// Lets googletest print a failing example by its name instead of by its raw bytes.
void PrintTo(const Example& e, std::ostream* os) { *os << e.name; }

// Carries one example as the parameter; the loop over capacities is inside the test, so one
// example counts as one test.
class ExampleCuts : public testing::TestWithParam<Example> {};

// Derives a FrameCase for each capacity and hands it to expect_frame_case(). With seven 16-bit
// channels, 17 samples and a capacity of 20, 10 samples fit, which is one whole group: 4 bytes are
// delivered and (17 - 10) * 2 = 14 are pending.
TEST_P(ExampleCuts, EveryCapacityDeliversTheWholeGroupsThatFit) {
    const Example& e = GetParam();
    const uint32_t B = zub::rules::output_bytes_per_sample(e.bits, e.wide);
    // The space the converted samples need before any down-mix, which is more than the final
    // output for the mixed examples. The capacity message and the pending count are based on this
    // figure.
    const uint32_t needed = e.samples * B;
    // A mixed group always yields one stereo pair, whatever its number of input channels.
    const uint32_t out_group = e.group == 1 ? B : 2 * B;  // a group's output bytes
    // Starts at 0 and goes 2 bytes past the full need, so that odd capacities, the exact fit and a
    // little spare room are all covered.
    for (uint32_t capacity = 0; capacity <= needed + 2; ++capacity) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        const uint32_t fit = std::min(e.samples, capacity / B);
        // The first term rounds down to complete groups, so a group with some channels missing is
        // not delivered. The second keeps the slice below from running past the expected output.
        const uint32_t groups = std::min<uint32_t>(fit / e.group, static_cast<uint32_t>(e.output.size()) / out_group);
        FrameCase c{e.name, e.codec, e.bits, e.channels, e.wide, 0, e.payload, capacity,
                    Bytes(e.output.begin(), e.output.begin() + groups * out_group)};
        // Pending bytes count the samples that were not converted. Samples that were converted but
        // belong to an incomplete group are not included, so pending plus delivered bytes need not
        // add up to the full need.
        c.pending = fit < e.samples ? (e.samples - fit) * B : 0;
        if (fit < e.samples) c.log = {capacity_line(e.tag, capacity, needed)};
        c.payload_after = e.payload_after;
        // A down-mix works inside the output buffer, so converted samples remain behind the
        // reported bytes; without one, the bytes there must still be the filler.
        c.tail = e.group == 1 ? Tail::Untouched : Tail::InPlace;
        zub::test::expect_frame_case(c);
        // Ends the loop at the first capacity that fails; the later ones would mostly repeat the
        // same message.
        if (HasFailure()) return;
    }
}

// 16-bit little-endian bytes of the values.
Bytes le16(std::initializer_list<int> values) {
    // Negative values are stored in two's complement: -100 is 0xFF9C and gives 9C FF.
    Bytes b;
    for (int v : values) b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    return b;
}
// The counterpart with the upper byte first, used for the HDMV payloads; le16() of the same values
// then describes the frame after the swap.
Bytes be16(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    return b;
}
// 32-bit little-endian words of the values times 2^16.
Bytes le32_q16(std::initializer_list<int> values) {
    // The multiplication is done in int, so the values must stay within the 16-bit signed range.
    // The conversion to unsigned keeps the bit pattern: -100 becomes 0xFF9C0000.
    Bytes b;
    for (int v : values) {
        const Bytes w = le_bytes(static_cast<uint32_t>(v * 65536), 4);
        b.insert(b.end(), w.begin(), w.end());
    }
    return b;
}
// Writes full words, for results that are no multiple of 2^16. In the 32-bit examples the positive
// mixes lie one step below the round figure, 13828095 where 211 * 65536 is 13828096, while the
// negated group gives exactly -13828096.
Bytes le32(std::initializer_list<int64_t> words) {
    Bytes b;
    for (int64_t v : words) {
        // The 64-bit parameter allows signed and large unsigned words alike; the cast reduces it
        // modulo 2^32, which is the two's complement pattern for a negative word.
        const Bytes w = le_bytes(static_cast<uint32_t>(v), 4);
        b.insert(b.end(), w.begin(), w.end());
    }
    return b;
}

// The stereo down-mix of 7 and 8 channels in WAV order takes its surround
// terms from the side pair (7: x5 x6; 8: x6 x7): (100, 200, 0, 300, 111, 222,
// 400) gives left 211, right 400, and with an eighth sample 333 left 300,
// right 366; the negated group floors its halves. HDMV LPCM 7.0 and 7.1 mix
// the stream's Ls and Rs (slots 3 and 6) as before: 250 and 400. 20-bit HDMV
// samples in 3-byte containers: the upper 16 bits, the last byte no sample.
INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleCuts,
    testing::Values(
        Example{"seven_channels_take_the_side_pair", 0x20050100, 16, 7, false,
                le16({100, 200, 0, 300, 111, 222, 400, -100, -200, 0, -300, -111, -222, -400, 1, 2, 3}), 17, 7,
                le16({211, 400, -211, -400}), 952},
        Example{"eight_channels_take_the_side_pair", 0x20050100, 16, 8, false,
                le16({100, 200, 0, 300, 111, 222, 400, 333, -100, -200, 0, -300, -111, -222, -400, -333, 1, 2, 3, 4,
                      5}),
                21, 8, le16({300, 366, -300, -367}), 952},
        Example{"seven_channels_q31", 0x20050700, 32, 7, true,
                le32_q16({100, 200, 0, 300, 111, 222, 400, -100, -200, 0, -300, -111, -222, -400}), 14, 7,
                le32({13828095, 26214399, -13828096, -26214400}), 570},
        Example{"eight_channels_q31", 0x20050700, 32, 8, true,
                le32_q16({100, 200, 0, 300, 111, 222, 400, 333, 1, 2, 3}), 11, 8, le32({19660799, 24018943}), 570},
        Example{"hdmv_seven_mixes_ls_and_rs", kHdmv, 16, 7, false,
                be16({100, 200, 0, 300, 111, 222, 400, 0x7EEE, -100, -200, 0, -300, -111, -222, -400}), 14, 7,
                le16({250, 400, -250, -400}), 952,
                le16({100, 200, 0, 300, 111, 222, 400, 0x7EEE, -100, -200, 0, -300, -111, -222, -400})},
        Example{"hdmv_eight_mixes_ls_and_rs", kHdmv, 16, 8, false,
                be16({100, 200, 0, 300, 111, 222, 400, 333, 1, 2, 3, 4, 5}), 13, 8, le16({250, 400}), 952,
                le16({100, 200, 0, 300, 111, 222, 400, 333, 1, 2, 3, 4, 5})},
        Example{"hdmv_twenty_bit_stereo", kHdmv, 20, 2, false, k20Bit, 3, 1, {0x34, 0x12, 0x9A, 0x78, 0xF0, 0xDE},
                873}),
    [](const testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- sweeps and switches

TEST(Decode16, WholeRangeOfBigEndianValuesSwapsExactly) {
    // One frame holds each 16-bit value once, so the vector code and the sample order are
    // exercised over a long run as well as the values.
    Decoder d(0x20050200, 2, 16);
    Bytes in(65536 * 2);
    for (uint32_t v = 0; v < 65536; ++v) {
        in[2 * v] = static_cast<uint8_t>(v >> 8);
        in[2 * v + 1] = static_cast<uint8_t>(v);
    }
    Bytes out(in.size());
    const auto call = decode(d.handle(), in.data(), static_cast<uint32_t>(in.size()), out.data(),
                             static_cast<uint32_t>(out.size()));
    // Checked fatally first: with a shorter output the loop below would compare bytes that the
    // call never wrote.
    ASSERT_EQ(call.size, out.size());
    for (uint32_t v = 0; v < 65536; ++v) {
        const uint32_t got = out[2 * v] | (out[2 * v + 1] << 8);
        ASSERT_EQ(got, v);
    }
}

TEST(Decode16, CapacityMessageIsSilentWhileTheLogLevelIsNegative) {
    // Lowers the level for the length of this scope, so it must be set up before the decode call
    // and stay alive across it.
    zub::test::ScopedLogLevel quiet(-1);
    Decoder d(0x20050100, 2, 16);
    // A copy, because the decoder takes a writable frame and k8 is shared by the tables.
    Bytes in = k8;
    Bytes out(4, kFill);
    LogCapture log;
    const auto call = decode(d.handle(), in.data(), 8, out.data(), 4);
    EXPECT_TRUE(log.finish().empty());
    // The level affects the message alone: the output is still cut to the 4 bytes that fit.
    EXPECT_EQ(call.size, 4u);
}

// ---------------------------------------------------------------- float values

// The same values in every float encoding, byte order and output width: a
// float format of the catalogue (codec_rules.h) and the output switch.
struct FloatFrameCase {
    // The name used for the lookup in the catalogue and also the first part of the test's name.
    const char* format;
    bool wide;
};

// A value and the bits of the word it must become, the same for binary32 and binary64 and for
// either byte order.
struct FloatValue {
    double value;
    uint32_t word;
};

// 2^-31, one step of the 32-bit word.
const double kLsb = std::ldexp(1.0, -31);
// The values are chosen so that rounding them to binary32 does not change the word, which lets one
// list serve both encodings. 1.5 steps truncate to 1 and -1.5 steps to -1, or 0xFFFFFFFF. Where a
// saturated, infinite or NaN value stands between ordinary ones, a vector kernel has to treat its
// lanes independently.
const std::vector<FloatValue> kFloatValues = {
    {1.0, 0x7FFFFFFF},
    {-1.0, 0x80000000},
    {0.5, 0x40000000},
    {-0.5, 0xC0000000},
    {2.0, 0x7FFFFFFF},
    {-2.0, 0x80000000},
    {1.0e10, 0x7FFFFFFF},
    {std::numeric_limits<double>::infinity(), 0x7FFFFFFF},
    {-std::numeric_limits<double>::infinity(), 0x80000000},
    {std::numeric_limits<double>::quiet_NaN(), 0},
    {1.5 * kLsb, 1},
    {-1.5 * kLsb, 0xFFFFFFFF},
    {0.0, 0},
    {-0.0, 0},
    {static_cast<double>(std::numeric_limits<float>::denorm_min()), 0},
};

// The output width is added because each format appears twice in the list, and names within a
// suite must differ.
std::string float_case_name(const testing::TestParamInfo<FloatFrameCase>& info) {
    return std::string(info.param.format) + (info.param.wide ? "_to_32" : "_to_16");
}

class FloatFrame : public testing::TestWithParam<FloatFrameCase> {};

// Builds the input, the expected output and the expected frame side by side from kFloatValues,
// then decodes once and compares whole buffers.
TEST_P(FloatFrame, EveryValueBecomesItsWordInTheFrameAndTheOutput) {
    const FloatFrameCase& c = GetParam();
    const zub::rules::SampleFormatName* format = zub::rules::find_sample_format(c.format);
    // The lookup gives null for a name that is not in the catalogue; stopping here keeps the lines
    // below from reading through it.
    ASSERT_NE(format, nullptr);
    const bool big = format->sample == zub::rules::Sample::F32Be || format->sample == zub::rules::Sample::F64Be;
    const int unit = static_cast<int>(zub::rules::unit_bytes(format->sample));
    Bytes frame, little, words, output;
    for (const FloatValue& v : kFloatValues) {
        // The little-endian form is kept for either input order, because it is what the units not
        // covered by words must look like after the call.
        const Bytes le = float_unit_bytes(v.value, unit, false);
        little.insert(little.end(), le.begin(), le.end());
        const Bytes in = float_unit_bytes(v.value, unit, big);
        frame.insert(frame.end(), in.begin(), in.end());
        const Bytes word = le_bytes(v.word, 4);
        words.insert(words.end(), word.begin(), word.end());
        // Narrow output takes the last two bytes of the little-endian word, its upper half. For
        // -1.5 steps the word is 0xFFFFFFFF and the 16-bit sample is therefore -1, not 0.
        output.insert(output.end(), c.wide ? word.begin() : word.begin() + 2, word.end());
    }
    // The words fill the start of the frame; the rest keeps its units little-endian.
    Bytes frame_after = little;
    // For binary32 the words are as long as the frame and replace it entirely. For binary64 the 15
    // words take 60 of the 120 bytes, so they end in the middle of the eighth unit, whose upper
    // half stays.
    std::copy(words.begin(), words.end(), frame_after.begin());

    const auto d = make_decoder(format->codec, 2, format->bits, c.wide);
    ASSERT_NE(d->handle(), nullptr);
    // Exactly as large as the expected output, so nothing is cut and any filler left in it would
    // show as a difference.
    Bytes out(output.size(), kFill);
    const auto call = decode(d->handle(), frame.data(), static_cast<uint32_t>(frame.size()), out.data(),
                             static_cast<uint32_t>(out.size()));
    EXPECT_EQ(call.result, DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED);
    EXPECT_EQ(out, output);
    EXPECT_EQ(call.size, output.size());
    // Compared last, over the full length, since the conversion may not leave even the unused part
    // of a big-endian binary64 frame in its old order.
    EXPECT_EQ(frame, frame_after);
}

// Four encodings times two output widths.
INSTANTIATE_TEST_SUITE_P(Encodings, FloatFrame,
                         testing::Values(FloatFrameCase{"f32le", false}, FloatFrameCase{"f32le", true},
                                         FloatFrameCase{"f32be", false}, FloatFrameCase{"f32be", true},
                                         FloatFrameCase{"f64le", false}, FloatFrameCase{"f64le", true},
                                         FloatFrameCase{"f64be", false}, FloatFrameCase{"f64be", true}),
                         float_case_name);

// ---------------------------------------------------------------- pending bytes

TEST(DecodePending, ACompleteFrameAfterACutClearsThePendingBytes) {
    // Stereo with 32-bit output, so each sample is 4 bytes in the frame and 4 in the output.
    const auto d = make_decoder(0x20050401, 2, 32, true);
    ASSERT_NE(d->handle(), nullptr);
    // Keeps the capacity message that the first call causes out of the test's output.
    zub::test::ScopedLogLevel quiet(-1);
    Bytes frame = cat({be_bytes(kF32One, 4), be_bytes(kF32MinusHalf, 4), be_bytes(kF32One, 4)});
    Bytes out(12, kFill);
    // A capacity of 5 holds one 4-byte word of the three, so 4 bytes are delivered and 2 * 4 = 8
    // are pending.
    EXPECT_EQ(decode(d->handle(), frame.data(), 12, out.data(), 5).size, 4u);
    EXPECT_EQ(d->handle()->uPendingBytes, 8u);
    // The first call turned the whole frame into little-endian words, even the samples it did not
    // deliver. Decoding that again as floats would give other values, so the frame is built anew.
    frame = cat({be_bytes(kF32One, 4), be_bytes(kF32MinusHalf, 4), be_bytes(kF32One, 4)});
    EXPECT_EQ(decode(d->handle(), frame.data(), 12, out.data(), 12).size, 12u);
    // A frame that fits sets the count to 0. It does not keep the 8 of the call before, nor does
    // it deliver those bytes afterwards: the second output is the 12 bytes of its own frame.
    EXPECT_EQ(d->handle()->uPendingBytes, 0u);
}

}  // namespace
