// The decode call for every input format but 16-bit: 8-bit signed and offset
// binary, packed 20-bit pairs, 24- and 32-bit integers and binary32/binary64
// floats of both byte orders, at 16- and 32-bit output. Each case checks the
// bytes written (and nothing after them), the size, the result word, the
// capacity message, uPendingBytes and the host's frame after the call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/decoder.h"
#include "tests/support/float_units.h"
#include "tests/support/guard_page.h"
#include "tests/support/log_capture.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using zub::test::capacity_line;
using zub::test::decode;
using zub::test::Decoder;
using zub::test::GuardedBuffer;
using zub::test::LogCapture;
using zub::testing_support::float_unit_bytes;
using Bytes = std::vector<uint8_t>;

// Codec value whose frames carry four header bytes ahead of the payload. The tests compare against
// it to decide whether kHeader goes in front, both when building the frame and when checking it
// afterwards.
constexpr uint32_t kHdmv = 0x20210100;
constexpr uint8_t kFill = 0xCC;          // what the output buffer holds before the call
constexpr uint32_t kPendingBefore = 77;  // uPendingBytes before the call
const Bytes kHeader = {0xA0, 0xA1, 0xA2, 0xA3};


// An instance (tests/support/decoder.h) whose uPendingBytes holds kPendingBefore.
std::unique_ptr<Decoder> make_decoder(uint32_t codec, uint32_t channels, uint32_t bits, bool wide) {
    // The qualified call reaches the support function of the same name; this wrapper only adds the
    // starting value of uPendingBytes.
    auto d = zub::test::make_decoder(codec, channels, bits, wide);
    // The handle may be null if creation failed, so it is checked here and the caller's ASSERT_NE
    // can report the failure instead of a crash. A start value other than 0 lets a test tell "left
    // alone" (77) from "cleared" (0).
    if (d->handle() != nullptr) d->handle()->uPendingBytes = kPendingBefore;
    return d;
}

// ---------------------------------------------------------------- frames by format

struct FormatCase {
    // Doubles as the gtest parameter name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    const char* name;
    uint32_t codec;
    uint32_t bits;
    uint32_t channels;
    // True asks for 32-bit output, false for 16-bit. Packed 20-bit input yields 16-bit samples
    // either way, which wide_switch_is_ignored pins down.
    bool wide;
    Bytes payload;                      // behind the header for HDMV LPCM
    // The size told to the decoder. The real buffer is eight bytes longer, so a small overrun
    // lands in memory the test can inspect.
    uint32_t capacity;
    Bytes output;                       // the bytes written; the size reported
    // Expected result flags. A cut frame still reports kReady, even at capacity 0, because its
    // input is consumed whole; kEmpty is for a frame too short for one sample.
    uint32_t result;
    // Counts the bytes of samples that did not fit, at the output width and without the mono
    // doubling. A value of 0 means the decoder cleared the field, which differs from nullopt,
    // where 77 must survive.
    std::optional<uint32_t> pending;    // nullopt: unchanged
    // The exact messages in order; an empty list demands that nothing is logged.
    std::vector<std::string> log;
    std::optional<Bytes> payload_after; // nullopt: the payload is left as it was
};

// gtest finds this by argument-dependent lookup and prints the case name on failure rather than a
// raw dump of the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class DecodeFormat : public testing::TestWithParam<FormatCase> {};

// Builds the frame, decodes once and compares everything the call could have touched: log, result,
// output buffer, pending counter and input frame.
TEST_P(DecodeFormat, WritesTheExpectedBytesAndNothingElse) {
    const FormatCase& c = GetParam();
    const auto d = make_decoder(c.codec, c.channels, c.bits, c.wide);
    ASSERT_NE(d->handle(), nullptr);
    Bytes frame = c.codec == kHdmv ? kHeader : Bytes{};
    frame.insert(frame.end(), c.payload.begin(), c.payload.end());
    // The decoder gets this copy, placed so that it ends at an inaccessible page. It may rewrite
    // the copy, while the case's own payload stays intact for the comparison below.
    GuardedBuffer guarded(frame);
    Bytes out(c.capacity + 8, kFill);

    // Created after the decoder and before the call, so the captured texts are those of the decode
    // call alone.
    LogCapture log;
    const auto call = decode(d->handle(), guarded.data(), static_cast<uint32_t>(frame.size()), out.data(),
                             c.capacity);
    EXPECT_THAT(log.texts(), ElementsAreArray(c.log));
    // Running out of output space is not an error: the status is 0 for cut and empty frames as
    // well.
    EXPECT_EQ(call.status, 0);
    EXPECT_EQ(call.result, c.result);
    EXPECT_EQ(call.size, c.output.size());
    Bytes expected = c.output;
    // Padding the expected bytes with the fill value lets one comparison cover both the output and
    // the untouched rest. For cut_at_odd_5 the buffer has 13 bytes: 4 hold samples and the other
    // 9, including the fifth byte within capacity, must still be 0xCC.
    expected.resize(out.size(), kFill);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(d->handle()->uPendingBytes, c.pending.value_or(kPendingBefore));

    // The header is rebuilt from kHeader because conversion in place must start behind it and
    // leave it unchanged.
    Bytes frame_after = c.codec == kHdmv ? kHeader : Bytes{};
    const Bytes& payload_after = c.payload_after ? *c.payload_after : c.payload;
    frame_after.insert(frame_after.end(), payload_after.begin(), payload_after.end());
    EXPECT_EQ(guarded.bytes(), frame_after);
}

// Both flags appear together whenever the frame held at least one whole sample, whether or not all
// the output fitted.
constexpr uint32_t kReady = DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED;
// No output flag, yet the input counts as consumed, so the host does not have to offer the short
// frame again.
constexpr uint32_t kEmpty = DEC_RESULT_INPUT_CONSUMED;
// Values on both sides of zero and of the sign change, so that signed and offset binary readings
// give different results for every byte.
const Bytes k8Bit = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFF};
// Two five-byte groups of two samples, most significant bits first: 0x12345 and 0x6789A, then
// 0xBCDEF and 0x01357. The third byte of a group is split between its two samples.
const Bytes k20Bit = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x13, 0x57};
// Four samples whose twelve bytes all differ, so that a swapped, skipped or repeated byte shows up
// in the output.
const Bytes k24Bit = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};

// An 8-bit sample becomes the high byte of a 16-bit one: 0x7F gives 00 7F. Offset binary first
// subtracts 128, so 0x00 gives 00 80. Capacity is rounded down to whole samples: 5 bytes hold two
// of the six, leaving 12 - 4 = 8 pending. Mono writes each sample twice and never splits a pair:
// 10 bytes hold two pairs, 8 bytes. Its pending count and the needed size in the message ignore
// the doubling, hence (6 - 2) * 2 = 8 pending and 12 needed instead of 24.
INSTANTIATE_TEST_SUITE_P(
    EightBit, DecodeFormat,
    testing::Values(
        FormatCase{"signed_stereo", 0x20050100, 8, 2, false, k8Bit, 100,
                   {0x00, 0x00, 0x00, 0x01, 0x00, 0x7F, 0x00, 0x80, 0x00, 0x81, 0x00, 0xFF}, kReady, 0, {}, {}},
        FormatCase{"offset_binary_stereo", 0x20050300, 8, 2, false, k8Bit, 100,
                   {0x00, 0x80, 0x00, 0x81, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x7F}, kReady, 0, {}, {}},
        FormatCase{"signed_mono_twice", 0x20050100, 8, 1, false, k8Bit, 100,
                   {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x7F, 0x00, 0x7F,
                    0x00, 0x80, 0x00, 0x80, 0x00, 0x81, 0x00, 0x81, 0x00, 0xFF, 0x00, 0xFF},
                   kReady, 0, {}, {}},
        FormatCase{"hdmv_skips_header_and_is_signed", kHdmv, 8, 2, false, {0x80, 0x7F}, 100,
                   {0x00, 0x80, 0x00, 0x7F}, kReady, 0, {}, {}},
        FormatCase{"exact_capacity", 0x20050100, 8, 2, false, k8Bit, 12,
                   {0x00, 0x00, 0x00, 0x01, 0x00, 0x7F, 0x00, 0x80, 0x00, 0x81, 0x00, 0xFF}, kReady, 0, {}, {}},
        FormatCase{"cut_at_4", 0x20050100, 8, 2, false, k8Bit, 4, {0x00, 0x00, 0x00, 0x01}, kReady, 8,
                   {capacity_line(1021, 4, 12)}, {}},
        FormatCase{"cut_at_odd_5", 0x20050100, 8, 2, false, k8Bit, 5, {0x00, 0x00, 0x00, 0x01}, kReady, 8,
                   {capacity_line(1021, 5, 12)}, {}},
        FormatCase{"cut_at_0", 0x20050100, 8, 2, false, k8Bit, 0, {}, kReady, 12, {capacity_line(1021, 0, 12)},
                   {}},
        FormatCase{"mono_cut_keeps_whole_pairs", 0x20050300, 8, 1, false, k8Bit, 10,
                   {0x00, 0x80, 0x00, 0x80, 0x00, 0x81, 0x00, 0x81}, kReady, 8, {capacity_line(1021, 10, 12)},
                   {}},
        FormatCase{"empty_payload", 0x20050100, 8, 2, false, {}, 100, {}, kEmpty, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The output keeps the top 16 of 20 bits, so 0x12345 becomes 0x1234. Samples are counted by bits,
// not by whole groups: 7 bytes are 56 bits and hold two samples, 8 bytes are 64 bits and hold
// three, the third taken from an incomplete group. In mono the second sample of a group is dropped
// and the first written twice, so 0x12345 and 0xBCDEF survive.
INSTANTIATE_TEST_SUITE_P(
    TwentyBit, DecodeFormat,
    testing::Values(
        FormatCase{"two_pairs_stereo", kHdmv, 20, 2, false, k20Bit, 100,
                   {0x34, 0x12, 0x89, 0x67, 0xDE, 0xBC, 0x35, 0x01}, kReady, 0, {}, {}},
        // Mono: every second sample is padding.
        FormatCase{"two_pairs_mono", kHdmv, 20, 1, false, k20Bit, 100,
                   {0x34, 0x12, 0x34, 0x12, 0xDE, 0xBC, 0xDE, 0xBC}, kReady, 0, {}, {}},
        FormatCase{"seven_bytes_hold_two_samples", kHdmv, 20, 2, false, Bytes(k20Bit.begin(), k20Bit.begin() + 7),
                   100, {0x34, 0x12, 0x89, 0x67}, kReady, 0, {}, {}},
        FormatCase{"eight_bytes_hold_three_samples", kHdmv, 20, 2, false,
                   Bytes(k20Bit.begin(), k20Bit.begin() + 8), 100, {0x34, 0x12, 0x89, 0x67, 0xDE, 0xBC}, kReady,
                   0, {}, {}},
        FormatCase{"wide_switch_is_ignored", kHdmv, 20, 2, true, Bytes(k20Bit.begin(), k20Bit.begin() + 5), 100,
                   {0x34, 0x12, 0x89, 0x67}, kReady, 0, {}, {}},
        FormatCase{"extremes", kHdmv, 20, 2, false, {0x7F, 0xFF, 0xF8, 0x00, 0x00}, 100,
                   {0xFF, 0x7F, 0x00, 0x80}, kReady, 0, {}, {}},
        FormatCase{"cut_at_4", kHdmv, 20, 2, false, k20Bit, 4, {0x34, 0x12, 0x89, 0x67}, kReady, 4,
                   {capacity_line(873, 4, 8)}, {}},
        FormatCase{"two_bytes_no_sample", kHdmv, 20, 2, false, {0x12, 0x34}, 100, {}, kEmpty, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// 16-bit output drops the lowest byte and 32-bit output adds a zero byte below. Little-endian 11
// 22 33 is 0x332211, giving 22 33 or 00 11 22 33; read big-endian it gives 22 11 or 00 33 22 11.
// Codec 0x20050200 reads 24-bit samples little-endian, unlike its 16-bit ones. Leftover bytes
// short of three are ignored. With 32-bit output a capacity of 7 holds one word and leaves 16 - 4
// = 12 pending; mono at 12 holds one 8-byte pair and also leaves 12.
INSTANTIATE_TEST_SUITE_P(
    TwentyFourBit, DecodeFormat,
    testing::Values(
        FormatCase{"le_to_16", 0x20050100, 24, 2, false, k24Bit, 100,
                   {0x22, 0x33, 0x55, 0x66, 0x88, 0x99, 0xBB, 0xCC}, kReady, 0, {}, {}},
        FormatCase{"le_to_32", 0x20050100, 24, 2, true, k24Bit, 100,
                   {0x00, 0x11, 0x22, 0x33, 0x00, 0x44, 0x55, 0x66, 0x00, 0x77, 0x88, 0x99, 0x00, 0xAA, 0xBB, 0xCC},
                   kReady, 0, {}, {}},
        FormatCase{"be_to_16", 0x20050601, 24, 2, false, k24Bit, 100,
                   {0x22, 0x11, 0x55, 0x44, 0x88, 0x77, 0xBB, 0xAA}, kReady, 0, {}, {}},
        FormatCase{"be_to_32", 0x20050601, 24, 2, true, k24Bit, 100,
                   {0x00, 0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44, 0x00, 0x99, 0x88, 0x77, 0x00, 0xCC, 0xBB, 0xAA},
                   kReady, 0, {}, {}},
        FormatCase{"hdmv_to_16", kHdmv, 24, 2, false, k24Bit, 100,
                   {0x22, 0x11, 0x55, 0x44, 0x88, 0x77, 0xBB, 0xAA}, kReady, 0, {}, {}},
        FormatCase{"hdmv_to_32", kHdmv, 24, 2, true, k24Bit, 100,
                   {0x00, 0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44, 0x00, 0x99, 0x88, 0x77, 0x00, 0xCC, 0xBB, 0xAA},
                   kReady, 0, {}, {}},
        FormatCase{"big_endian_16_bit_type_reads_24_little", 0x20050200, 24, 2, false, {0x11, 0x22, 0x33}, 100,
                   {0x22, 0x33}, kReady, 0, {}, {}},
        FormatCase{"mono_to_32", 0x20050100, 24, 1, true, Bytes(k24Bit.begin(), k24Bit.begin() + 6), 100,
                   {0x00, 0x11, 0x22, 0x33, 0x00, 0x11, 0x22, 0x33, 0x00, 0x44, 0x55, 0x66, 0x00, 0x44, 0x55, 0x66},
                   kReady, 0, {}, {}},
        FormatCase{"extremes_to_32", 0x20050100, 24, 2, true, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}, 100,
                   {0x00, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80}, kReady, 0, {}, {}},
        FormatCase{"four_bytes_one_sample", 0x20050100, 24, 2, false, {0x11, 0x22, 0x33, 0x44}, 100,
                   {0x22, 0x33}, kReady, 0, {}, {}},
        FormatCase{"two_bytes_no_sample", 0x20050100, 24, 2, false, {0x11, 0x22}, 100, {}, kEmpty, {}, {}, {}},
        FormatCase{"cut_at_4_to_16", 0x20050100, 24, 2, false, k24Bit, 4, {0x22, 0x33, 0x55, 0x66}, kReady, 4,
                   {capacity_line(806, 4, 8)}, {}},
        FormatCase{"cut_at_4_to_32", 0x20050100, 24, 2, true, k24Bit, 4, {0x00, 0x11, 0x22, 0x33}, kReady, 12,
                   {capacity_line(806, 4, 16)}, {}},
        FormatCase{"cut_at_7_to_32_keeps_whole_words", 0x20050100, 24, 2, true, k24Bit, 7,
                   {0x00, 0x11, 0x22, 0x33}, kReady, 12, {capacity_line(806, 7, 16)}, {}},
        FormatCase{"mono_cut_to_32", 0x20050100, 24, 1, true, k24Bit, 12,
                   {0x00, 0x11, 0x22, 0x33, 0x00, 0x11, 0x22, 0x33}, kReady, 12, {capacity_line(806, 12, 16)},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

// 0x12345678, 0xEDCBA988, 0x7FFFFFFF and 0x80000000, in either byte order.
const Bytes kWords = {0x78, 0x56, 0x34, 0x12, 0x88, 0xA9, 0xCB, 0xED,
                      0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80};
// The words of kWords with each unit reversed. As input it must produce kWords twice: as 32-bit
// output and as the content of the frame after the call.
const Bytes kWordsBig = {0x12, 0x34, 0x56, 0x78, 0xED, 0xCB, 0xA9, 0x88,
                         0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00};
// The upper half of each word in kWords, little-endian. The low bits are cut off without rounding:
// 0xEDCBA988 becomes 0xEDCB and 0x7FFFFFFF becomes 0x7FFF.
const Bytes kHalves = {0x34, 0x12, 0xCB, 0xED, 0xFF, 0x7F, 0x00, 0x80};

// Big-endian units are reversed inside the host's frame before output is written, so the whole
// frame changes even when capacity is 5 or 0; bytes after the last whole unit, and frames shorter
// than a unit, stay as they were. HDMV is read little-endian at this width, in contrast to 24
// bits. Narrowing keeps the upper half, so -1 stays 0xFFFF while +1 becomes 0. Mono at capacity 15
// fits one 8-byte pair, and the pending count is three samples of 4 bytes, 12.
INSTANTIATE_TEST_SUITE_P(
    ThirtyTwoBit, DecodeFormat,
    testing::Values(
        FormatCase{"le_to_32_is_the_input", 0x20050100, 32, 2, true, kWords, 100, kWords, kReady, 0, {}, {}},
        FormatCase{"le_to_16_upper_halves", 0x20050700, 32, 2, false, kWords, 100, kHalves, kReady, 0, {}, {}},
        FormatCase{"be_to_32_and_frame_reversed", 0x20050701, 32, 2, true, kWordsBig, 100, kWords, kReady, 0, {},
                   kWords},
        FormatCase{"be_to_16", 0x20050701, 32, 2, false, kWordsBig, 100, kHalves, kReady, 0, {}, kWords},
        FormatCase{"hdmv_reads_little_endian", kHdmv, 32, 2, false, kWords, 100, kHalves, kReady, 0, {}, {}},
        FormatCase{"mono_to_16_twice", 0x20050100, 32, 1, false, kWords, 100,
                   {0x34, 0x12, 0x34, 0x12, 0xCB, 0xED, 0xCB, 0xED, 0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x80},
                   kReady, 0, {}, {}},
        FormatCase{"minus_one_and_plus_one_to_16", 0x20050100, 32, 2, false,
                   {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}, 100, {0xFF, 0xFF, 0x00, 0x00}, kReady, 0, {},
                   {}},
        FormatCase{"three_bytes_untouched", 0x20050701, 32, 2, false, {0x12, 0x34, 0x56}, 100, {}, kEmpty, {}, {},
                   {}},
        FormatCase{"trailing_bytes_not_reversed", 0x20050701, 32, 2, true,
                   {0x12, 0x34, 0x56, 0x78, 0xAA, 0xBB, 0xCC}, 100, {0x78, 0x56, 0x34, 0x12}, kReady, 0, {},
                   Bytes{0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB, 0xCC}},
        FormatCase{"cut_frame_still_reversed_whole", 0x20050701, 32, 2, false, kWordsBig, 5,
                   {0x34, 0x12, 0xCB, 0xED}, kReady, 4, {capacity_line(570, 5, 8)}, kWords},
        FormatCase{"cut_at_0_frame_still_reversed_whole", 0x20050701, 32, 2, true, kWordsBig, 0, {}, kReady, 16,
                   {capacity_line(570, 0, 16)}, kWords},
        FormatCase{"mono_cut_to_32", 0x20050100, 32, 1, true, kWords, 15,
                   {0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12}, kReady, 12, {capacity_line(570, 15, 16)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Shifts out the low byte first: le_bytes(0x3F800000, 4) is 00 00 80 3F. The count may not exceed
// 8, since a shift by 64 or more is undefined.
Bytes le_bytes(uint64_t bits, int count) {
    Bytes b;
    for (int i = 0; i < count; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return b;
}
// Reverses the little-endian bytes, so the count has the same limit of 8.
Bytes be_bytes(uint64_t bits, int count) {
    Bytes b = le_bytes(bits, count);
    return Bytes(b.rbegin(), b.rend());
}
// The bytes from the given index to the end; the index must not exceed the size. The binary64
// cases use it for the half of a unit that its 4-byte word leaves behind.
Bytes slice(const Bytes& b, std::size_t from) { return Bytes(b.begin() + from, b.end()); }
// Joins parts in order, so a case can list its units, its expected words and its trailing bytes
// separately.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// binary32 +1.0, -0.5 and binary64 +1.0, -0.5, as their bits.
constexpr uint32_t kF32One = 0x3F800000, kF32MinusHalf = 0xBF000000;
constexpr uint64_t kF64One = 0x3FF0000000000000, kF64MinusHalf = 0xBFE0000000000000;
// The 32-bit words for +1.0 and -0.5. Scaling +1.0 by 2^31 gives 0x80000000, one more than a
// signed word can hold, so it saturates to 0x7FFFFFFF; -0.5 fits exactly as 0xC0000000.
const Bytes kOneMinusHalfWords = {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0xC0};

// Floats are converted to 32-bit words inside the frame, packed from its start. A binary64 unit
// shrinks from 8 to 4 bytes: 3F F0 and six zeros is reversed to end in F0 3F, then its first four
// bytes become FF FF FF 7F. With four such units the words cover the first two, and the last two
// remain as little-endian doubles. Capacity affects the output but not the frame: f32be_cut at 3
// bytes writes one 16-bit sample, leaves 2 pending, and still converts both units. Trailing bytes
// are not changed.
INSTANTIATE_TEST_SUITE_P(
    Float, DecodeFormat,
    testing::Values(
        FormatCase{"f32le_to_32_frame_holds_words", 0x20050400, 32, 2, true,
                   cat({le_bytes(kF32One, 4), le_bytes(kF32MinusHalf, 4)}), 100, kOneMinusHalfWords, kReady, 0, {},
                   kOneMinusHalfWords},
        FormatCase{"f32be_to_16", 0x20050401, 32, 2, false, cat({be_bytes(kF32One, 4), be_bytes(kF32MinusHalf, 4)}),
                   100, {0xFF, 0x7F, 0x00, 0xC0}, kReady, 0, {}, kOneMinusHalfWords},
        FormatCase{"f32_ten_bytes_two_samples_tail_unchanged", 0x20050400, 32, 2, true,
                   cat({le_bytes(kF32One, 4), le_bytes(kF32MinusHalf, 4), {0x3F, 0x80}}), 100, kOneMinusHalfWords,
                   kReady, 0, {}, cat({kOneMinusHalfWords, {0x3F, 0x80}})},
        FormatCase{"f32be_three_bytes_untouched", 0x20050401, 32, 2, false, {0x3F, 0x80, 0x00}, 100, {}, kEmpty, {},
                   {}, {}},
        FormatCase{"f32be_cut_frame_converted_whole", 0x20050401, 32, 2, false,
                   cat({be_bytes(kF32One, 4), be_bytes(kF32MinusHalf, 4)}), 3, {0xFF, 0x7F}, kReady, 2,
                   {capacity_line(570, 3, 4)}, kOneMinusHalfWords},
        FormatCase{"f64be_one_saturates", 0x20050501, 64, 2, true, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, 100,
                   {0xFF, 0xFF, 0xFF, 0x7F}, kReady, 0, {}, Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0xF0, 0x3F}},
        FormatCase{"f64le_twelve_bytes_one_sample", 0x20050500, 64, 2, false,
                   cat({le_bytes(kF64MinusHalf, 8), {1, 2, 3, 4}}), 100, {0x00, 0xC0}, kReady, 0, {},
                   cat({{0x00, 0x00, 0x00, 0xC0}, slice(le_bytes(kF64MinusHalf, 8), 4), {1, 2, 3, 4}})},
        FormatCase{"f64be_words_in_first_half_rest_little_endian", 0x20050501, 64, 2, true,
                   cat({be_bytes(kF64One, 8), be_bytes(kF64MinusHalf, 8), be_bytes(kF64MinusHalf, 8),
                        be_bytes(kF64One, 8)}),
                   100, cat({kOneMinusHalfWords, {0x00, 0x00, 0x00, 0xC0, 0xFF, 0xFF, 0xFF, 0x7F}}), kReady, 0, {},
                   cat({kOneMinusHalfWords, {0x00, 0x00, 0x00, 0xC0, 0xFF, 0xFF, 0xFF, 0x7F},
                        le_bytes(kF64MinusHalf, 8), le_bytes(kF64One, 8)})},
        FormatCase{"f64le_cut_frame_packed_whole", 0x20050500, 64, 1, false,
                   cat({le_bytes(kF64One, 8), le_bytes(kF64MinusHalf, 8)}), 7, {0xFF, 0x7F, 0xFF, 0x7F}, kReady, 2,
                   {capacity_line(570, 7, 4)}, cat({kOneMinusHalfWords, le_bytes(kF64MinusHalf, 8)})}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- float values

// The same values in every float encoding, byte order and output width.
struct FloatFrameCase {
    const char* name;
    uint32_t codec;
    uint32_t bits;
    // Byte order used to build the input units. The decoder learns the order from the codec alone,
    // so the two must agree in each row.
    bool big;
    bool wide;
};

// A real number and the word it must become: the value times 2^31, truncated toward zero and
// saturated to the signed 32-bit range.
struct FloatValue {
    double value;
    uint32_t word;
};

// The value of one step of a 32-bit word, used to place inputs between two neighbouring words.
const double kLsb = std::ldexp(1.0, -31);
// Both rows at 1.5 steps fix the rounding: +1.5 gives 1 and -1.5 gives -1 (0xFFFFFFFF), where
// rounding down would give -2. Full scale, larger values and infinities saturate, and NaN becomes
// 0. The smallest float denormal is far below one step and must give 0 in both encodings.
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

void PrintTo(const FloatFrameCase& c, std::ostream* os) { *os << c.name; }

class FloatFrame : public testing::TestWithParam<FloatFrameCase> {};

// Puts all the values in one frame and builds three byte strings beside it: the units
// little-endian, the words, and the output. The first two are then merged into the expected frame.
TEST_P(FloatFrame, EveryValueBecomesItsWordInTheFrameAndTheOutput) {
    const FloatFrameCase& c = GetParam();
    const int unit = c.bits / 8;
    Bytes frame, little, words, output;
    for (const FloatValue& v : kFloatValues) {
        const Bytes le = float_unit_bytes(v.value, unit, false);
        little.insert(little.end(), le.begin(), le.end());
        const Bytes in = float_unit_bytes(v.value, unit, c.big);
        frame.insert(frame.end(), in.begin(), in.end());
        const Bytes word = le_bytes(v.word, 4);
        words.insert(words.end(), word.begin(), word.end());
        // 16-bit output is the upper half of the little-endian word, hence the start at its third
        // byte: FF FF FF 7F gives FF 7F.
        output.insert(output.end(), c.wide ? word.begin() : word.begin() + 2, word.end());
    }
    // The words fill the start of the frame; the rest keeps its units little-endian.
    Bytes frame_after = little;
    // A word takes four bytes per value, so for binary32 it replaces the whole frame and for
    // binary64 the first half: 60 of 120 bytes for the 15 values.
    std::copy(words.begin(), words.end(), frame_after.begin());

    // With two channels and 15 values the last pair is incomplete; its single sample is still
    // expected in the output.
    const auto d = make_decoder(c.codec, 2, c.bits, c.wide);
    ASSERT_NE(d->handle(), nullptr);
    // Exactly as large as the expected output, so nothing is cut and no bytes are left pending.
    Bytes out(output.size(), kFill);
    const auto call = decode(d->handle(), frame.data(), static_cast<uint32_t>(frame.size()), out.data(),
                             static_cast<uint32_t>(out.size()));
    EXPECT_EQ(call.result, DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED);
    EXPECT_EQ(out, output);
    EXPECT_EQ(call.size, output.size());
    EXPECT_EQ(frame, frame_after);
}

INSTANTIATE_TEST_SUITE_P(Encodings, FloatFrame,
                         testing::Values(FloatFrameCase{"f32le_to_16", 0x20050400, 32, false, false},
                                         FloatFrameCase{"f32le_to_32", 0x20050400, 32, false, true},
                                         FloatFrameCase{"f32be_to_16", 0x20050401, 32, true, false},
                                         FloatFrameCase{"f32be_to_32", 0x20050401, 32, true, true},
                                         FloatFrameCase{"f64le_to_16", 0x20050500, 64, false, false},
                                         FloatFrameCase{"f64le_to_32", 0x20050500, 64, false, true},
                                         FloatFrameCase{"f64be_to_16", 0x20050501, 64, true, false},
                                         FloatFrameCase{"f64be_to_32", 0x20050501, 64, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- refusals

TEST(DecodeFormatRefusal, WideWidthThatDisagreesWithTheCodecUnitIsRefusedUntouched) {
    // A codec paired with a width it does not accept: 64 bits for integer and binary32 codecs, 32
    // bits for binary64 ones.
    struct Mismatch {
        uint32_t codec;
        uint32_t bits;
    };
    for (const Mismatch& m : {Mismatch{0x20050100, 64}, Mismatch{0x20050400, 64}, Mismatch{0x20050401, 64},
                              Mismatch{0x20050701, 64}, Mismatch{kHdmv, 64}, Mismatch{0x20050500, 32},
                              Mismatch{0x20050501, 32}}) {
        for (uint32_t channels : {1u, 2u}) {
            for (bool wide : {false, true}) {
                SCOPED_TRACE(std::to_string(m.codec) + " bits " + std::to_string(m.bits) + " ch " +
                             std::to_string(channels) + (wide ? " wide" : ""));
                const auto d = make_decoder(m.codec, channels, m.bits, wide);
                // Creation accepts the mismatched pair; the refusal comes from the decode call.
                ASSERT_NE(d->handle(), nullptr);
                // 32 bytes are whole units at either width, eight of 4 or four of 8, so the length
                // cannot be the cause of the refusal.
                Bytes frame(32);
                // The bytes rise from 0x3F to 0x5E without repeating, so any reversal or
                // conversion in place would change the frame.
                for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(0x3F + i);
                const Bytes before = frame;
                Bytes out(64, kFill);
                LogCapture log;
                const auto call = decode(d->handle(), frame.data(), 32, out.data(), 64);
                EXPECT_THAT(log.texts(), IsEmpty());
                EXPECT_EQ(call.status, 0);
                // The status stays 0 and the failure is carried by the result flags. The input
                // still counts as consumed, so a host that follows them moves on to the next
                // frame.
                EXPECT_EQ(call.result, DEC_RESULT_FAILED | DEC_RESULT_INPUT_CONSUMED);
                EXPECT_EQ(call.size, 0u);
                EXPECT_EQ(out, Bytes(64, kFill));
                EXPECT_EQ(frame, before);
                // A refused frame must not disturb the count left by an earlier one.
                EXPECT_EQ(d->handle()->uPendingBytes, kPendingBefore);
            }
        }
    }
}

// Unlike a mismatched 32- or 64-bit width, this refusal is reported through the status: -1, with
// result 0 and the size equal to the capacity of 16 passed in, not 0.
TEST(DecodeFormatRefusal, TwentyBitOutsideHdmvReturnsMinusOneForEveryOtherType) {
    // Integer and float codecs of both byte orders, plus 0x12345678, which no other test here uses
    // as a codec.
    for (uint32_t codec : {0x20050100u, 0x20050200u, 0x20050300u, 0x20050601u, 0x20050501u, 0x12345678u}) {
        SCOPED_TRACE(codec);
        const auto d = make_decoder(codec, 2, 20, false);
        ASSERT_NE(d->handle(), nullptr);
        Bytes frame(k20Bit);
        Bytes out(16, kFill);
        const auto call = decode(d->handle(), frame.data(), 10, out.data(), 16, 0xFFFFFFFF);
        EXPECT_EQ(call.status, -1);
        EXPECT_EQ(call.result, 0u);
        EXPECT_EQ(call.size, 16u);
        EXPECT_EQ(out, Bytes(16, kFill));
        EXPECT_EQ(frame, k20Bit);
        EXPECT_EQ(d->handle()->uPendingBytes, kPendingBefore);
    }
}

TEST(DecodeFormatRefusal, EmptyPayloadIsConsumedWithoutOutputForEveryWidthAndChannelCount) {
    for (uint32_t bits : {8u, 20u, 24u, 32u, 64u}) {
        for (uint32_t channels : {1u, 2u, 6u, 10u}) {
            // Picks a codec that accepts the width, so that the missing payload is the sole reason
            // for producing nothing.
            const uint32_t codec = bits == 20 ? kHdmv : bits == 64 ? 0x20050500u : 0x20050100u;
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " ch");
            const auto d = make_decoder(codec, channels, bits, true);
            ASSERT_NE(d->handle(), nullptr);
            // An HDMV frame is its header alone. Other frames get one byte that is not counted in
            // the length passed below, so the decoder receives a usable pointer with length 0.
            Bytes frame = codec == kHdmv ? kHeader : Bytes{0x42};
            Bytes out(8, kFill);
            LogCapture log;
            const auto call = decode(d->handle(), frame.data(), codec == kHdmv ? 4 : 0, out.data(), 8);
            EXPECT_THAT(log.texts(), IsEmpty());
            EXPECT_EQ(call.status, 0);
            EXPECT_EQ(call.result, DEC_RESULT_INPUT_CONSUMED);
            EXPECT_EQ(call.size, 0u);
            EXPECT_EQ(out, Bytes(8, kFill));
            // An empty frame leaves the count at 77; it does not reset it to 0 as a fully
            // delivered frame does.
            EXPECT_EQ(d->handle()->uPendingBytes, kPendingBefore);
        }
    }
}

// ---------------------------------------------------------------- pending bytes

TEST(DecodeFormatPending, ACompleteFrameAfterACutClearsThePendingBytes) {
    const auto d = make_decoder(0x20050401, 2, 32, true);
    ASSERT_NE(d->handle(), nullptr);
    // The first call is cut on purpose, so the log level is set for this scope to keep its
    // capacity message out of the way.
    zub::test::ScopedLogLevel quiet(-1);
    Bytes frame = cat({be_bytes(kF32One, 4), be_bytes(kF32MinusHalf, 4), be_bytes(kF32One, 4)});
    Bytes out(12, kFill);
    // Three samples need 12 bytes. Capacity 5 holds one 4-byte word, which leaves 12 - 4 = 8
    // pending.
    EXPECT_EQ(decode(d->handle(), frame.data(), 12, out.data(), 5).size, 4u);
    EXPECT_EQ(d->handle()->uPendingBytes, 8u);
    // The first call replaced the big-endian floats with words inside the frame. Decoding that
    // again would read the words as floats, so the input has to be rebuilt.
    frame = cat({be_bytes(kF32One, 4), be_bytes(kF32MinusHalf, 4), be_bytes(kF32One, 4)});
    EXPECT_EQ(decode(d->handle(), frame.data(), 12, out.data(), 12).size, 12u);
    // The count describes the latest frame with samples: the 8 bytes from before are neither added
    // nor kept.
    EXPECT_EQ(d->handle()->uPendingBytes, 0u);
}

}  // namespace
