// The numeric rules and the conversions by themselves: every load policy's
// exact values at the extremes, the float rules (scaling, truncation,
// saturation, NaN) and their binary32 form, the store policies' upper-half
// rule, the 16-bit reads of every load policy, and whole-range sweeps through
// the decode call with each column of the kernel table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "pcm_engine/codec_rules.h"
#include "pcm_engine/convert.h"
#include "pcm_engine/decode.h"
#include "pcm_engine/kernels/table.h"
#include "tests/support/float_units.h"

namespace {

using namespace zub::pcm;
using kernels::Isa;
using Bytes = std::vector<uint8_t>;
using zub::testing_support::float_unit_bytes;

// googletest appends the returned string to the test's name, so each table's names must be unique
// and use letters, digits and underscores alone. That is why a value such as 0.9999999995 is
// spelled binary64_0_9999999995 in the table below.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// ---------------------------------------------------------------- integer loads

using WordFn = int32_t (*)(const uint8_t*, uint32_t);

// One row of the integer table: a load policy's word function, the bytes of one unit in memory
// order, and the word it must return. The function pointer lets policies that are separate types
// share one table.
struct IntLoadCase {
    const char* name;
    WordFn word;
    Bytes unit;
    // Which sample of the unit to read; the rows of this table pass 0.
    uint32_t slot;
    uint32_t expected;  // the word's bits
};

// googletest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// IntLoadCase. Without it a failing row would be printed as a dump of the struct's bytes.
void PrintTo(const IntLoadCase& c, std::ostream* os) { *os << c.name; }

class IntegerLoad : public testing::TestWithParam<IntLoadCase> {};

// Calls the policy's word function directly, without the decode call or the kernel table, so a
// failure here points at the load rule itself and not at the code built on it.
TEST_P(IntegerLoad, GivesTheFullScaleWord) {
    const IntLoadCase& c = GetParam();
    // The unit at an odd address: loads must not depend on alignment.
    Bytes storage(c.unit.size() + 1);
    // The vector's own storage is aligned for larger types, so one byte past its start is an odd
    // address; the spare byte allocated above makes room for that shift.
    std::memcpy(storage.data() + 1, c.unit.data(), c.unit.size());
    // The comparison is made on the unsigned bits, which lets the table write negative words as
    // plain hex, for example 0x80000000 for the most negative one.
    EXPECT_EQ(word_bits(c.word(storage.data() + 1, c.slot)), c.expected);
}

// Each format has its extremes, and the wider ones an "order" row whose bytes all differ, so that
// a swapped byte shows. A sample sits at the top of the word with zeros below: s24le {11, 22, 33}
// gives 0x33221100. Offset binary moves the zero point to 0x80, so u8 0x7F is -1 and gives
// 0xFF000000, while s8 0x7F gives 0x7F000000.
INSTANTIATE_TEST_SUITE_P(
    Tables, IntegerLoad,
    testing::Values(
        IntLoadCase{"u8_00", load::U8::word, {0x00}, 0, 0x80000000},
        IntLoadCase{"u8_7F", load::U8::word, {0x7F}, 0, 0xFF000000},
        IntLoadCase{"u8_80", load::U8::word, {0x80}, 0, 0x00000000},
        IntLoadCase{"u8_FF", load::U8::word, {0xFF}, 0, 0x7F000000},
        IntLoadCase{"s8_00", load::S8::word, {0x00}, 0, 0x00000000},
        IntLoadCase{"s8_7F", load::S8::word, {0x7F}, 0, 0x7F000000},
        IntLoadCase{"s8_80", load::S8::word, {0x80}, 0, 0x80000000},
        IntLoadCase{"s8_FF", load::S8::word, {0xFF}, 0, 0xFF000000},
        IntLoadCase{"s16le_max", load::S16Le::word, {0xFF, 0x7F}, 0, 0x7FFF0000},
        IntLoadCase{"s16le_min", load::S16Le::word, {0x00, 0x80}, 0, 0x80000000},
        IntLoadCase{"s16le_order", load::S16Le::word, {0x01, 0x02}, 0, 0x02010000},
        IntLoadCase{"s16be_max", load::S16Be::word, {0x7F, 0xFF}, 0, 0x7FFF0000},
        IntLoadCase{"s16be_min", load::S16Be::word, {0x80, 0x00}, 0, 0x80000000},
        IntLoadCase{"s16be_order", load::S16Be::word, {0x01, 0x02}, 0, 0x01020000},
        IntLoadCase{"s24le_max", load::S24Le::word, {0xFF, 0xFF, 0x7F}, 0, 0x7FFFFF00},
        IntLoadCase{"s24le_min", load::S24Le::word, {0x00, 0x00, 0x80}, 0, 0x80000000},
        IntLoadCase{"s24le_order", load::S24Le::word, {0x11, 0x22, 0x33}, 0, 0x33221100},
        IntLoadCase{"s24be_max", load::S24Be::word, {0x7F, 0xFF, 0xFF}, 0, 0x7FFFFF00},
        IntLoadCase{"s24be_min", load::S24Be::word, {0x80, 0x00, 0x00}, 0, 0x80000000},
        IntLoadCase{"s24be_order", load::S24Be::word, {0x11, 0x22, 0x33}, 0, 0x11223300},
        IntLoadCase{"s32le_max", load::S32Le::word, {0xFF, 0xFF, 0xFF, 0x7F}, 0, 0x7FFFFFFF},
        IntLoadCase{"s32le_min", load::S32Le::word, {0x00, 0x00, 0x00, 0x80}, 0, 0x80000000},
        IntLoadCase{"s32le_order", load::S32Le::word, {0x78, 0x56, 0x34, 0x12}, 0, 0x12345678},
        IntLoadCase{"s32be_max", load::S32Be::word, {0x7F, 0xFF, 0xFF, 0xFF}, 0, 0x7FFFFFFF},
        IntLoadCase{"s32be_min", load::S32Be::word, {0x80, 0x00, 0x00, 0x00}, 0, 0x80000000},
        IntLoadCase{"s32be_order", load::S32Be::word, {0x12, 0x34, 0x56, 0x78}, 0, 0x12345678}),
    case_name<IntLoadCase>);

// ---------------------------------------------------------------- float rules

enum class Precision { Both, Binary32, Binary64 };

// One row of the float table: a value, the full-scale word it must become, and the encodings the
// row applies to.
struct RealCase {
    const char* name;
    double value;       // for binary32 cases: converted to float, exactly unless it saturates anyway
    // Held in 64 bits so that expressions around the limits, such as kMax - 127 or kMin + 1,
    // cannot overflow while the table is built; the test narrows it to 32 bits, so it must lie
    // within that range.
    int64_t word;
    // A row may say Both only if rounding the value to binary32 leaves the expected word the same.
    // The value 1 - 2^-53 must not: as a float it becomes 1.0.
    Precision precision;
};


void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

// Shares its suite name with the plain TEST of the NaN payloads' subject only in wording; this
// fixture carries the table rows as parameters.
class FloatToWord : public testing::TestWithParam<RealCase> {};

// Sends one value through the rule as a function and through the load policies of both byte
// orders. If the function agrees and a load does not, the fault lies in how the bytes are
// assembled.
TEST_P(FloatToWord, EveryEncodingAndByteOrderGivesTheWord) {
    const RealCase& c = GetParam();
    const int32_t expected = static_cast<int32_t>(c.word);
    // Rows for binary64 alone are left out here because the cast would change them: 0.9999999995
    // rounds to 1.0f, which saturates to kMax, where the row expects kMax - 1.
    if (c.precision != Precision::Binary64) {
        const float x = static_cast<float>(c.value);
        EXPECT_EQ(word_from_real(x), expected) << "binary32";
        // The same float goes through a second implementation that must give identical words; the
        // Binary32Word test further down compares the two over far more inputs.
        EXPECT_EQ(word_from_binary32(x), expected) << "binary32 in binary32";
        // The temporary byte vector lives until the end of the full expression, so its data()
        // pointer is valid for the whole load call.
        EXPECT_EQ(load::F32Le::word(float_unit_bytes(x, 4, false).data(), 0), expected);
        EXPECT_EQ(load::F32Be::word(float_unit_bytes(x, 4, true).data(), 0), expected);
    }
    if (c.precision != Precision::Binary32) {
        EXPECT_EQ(word_from_real(c.value), expected) << "binary64";
        EXPECT_EQ(load::F64Le::word(float_unit_bytes(c.value, 8, false).data(), 0), expected);
        EXPECT_EQ(load::F64Be::word(float_unit_bytes(c.value, 8, true).data(), 0), expected);
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kMax = 2147483647;
// The LL suffix belongs to the literal before the minus sign is applied, so the value is formed in
// 64 bits and never passes through a 32-bit int.
constexpr int64_t kMin = -2147483648LL;
// The weight of the word's lowest bit: a word w stands for w * 2^-31. It is const and not
// constexpr because std::ldexp is not portably usable in constant expressions.
const double kLsb = std::ldexp(1.0, -31);

// The expected words follow from value * 2^31, cut toward zero and clamped. The largest binary32
// below one is 1 - 2^-24, giving 2^31 - 128, which is kMax - 127. 0.9999999995 gives about
// 2147483646.93, hence kMax - 1. -1 + 2^-53 lies just inside the lower limit and truncates to kMin
// + 1. 2^97 times 2^31 is 2^128, beyond the binary32 range, so the product turns infinite and must
// still saturate.
INSTANTIATE_TEST_SUITE_P(
    Tables, FloatToWord,
    testing::Values(
        RealCase{"plus_one_saturates", 1.0, kMax, Precision::Both},
        RealCase{"minus_one_is_exact", -1.0, kMin, Precision::Both},
        RealCase{"half", 0.5, 1 << 30, Precision::Both},
        RealCase{"minus_half", -0.5, -(1 << 30), Precision::Both},
        RealCase{"plus_zero", 0.0, 0, Precision::Both},
        RealCase{"minus_zero", -0.0, 0, Precision::Both},
        RealCase{"one_lsb", kLsb, 1, Precision::Both},
        RealCase{"minus_one_lsb", -kLsb, -1, Precision::Both},
        RealCase{"lsb_and_a_half_truncates", 1.5 * kLsb, 1, Precision::Both},
        RealCase{"minus_lsb_and_a_half_truncates", -1.5 * kLsb, -1, Precision::Both},
        RealCase{"half_lsb_is_zero", 0.5 * kLsb, 0, Precision::Both},
        RealCase{"minus_half_lsb_is_zero_not_minus_one", -0.5 * kLsb, 0, Precision::Both},
        RealCase{"largest_binary32_below_one", 1.0 - std::ldexp(1.0, -24), kMax - 127, Precision::Both},
        RealCase{"binary64_0_9999999995_truncates", 0.9999999995, kMax - 1, Precision::Binary64},
        RealCase{"largest_binary64_below_one", 1.0 - std::ldexp(1.0, -53), kMax, Precision::Binary64},
        RealCase{"largest_binary64_above_minus_one", -1.0 + std::ldexp(1.0, -53), kMin + 1, Precision::Binary64},
        RealCase{"half_plus_half_lsb_truncates", 0.5 + 0.5 * kLsb, 1 << 30, Precision::Binary64},
        RealCase{"minus_half_minus_half_lsb_truncates", -0.5 - 0.5 * kLsb, -(1 << 30), Precision::Binary64},
        RealCase{"just_past_plus_one_binary32", 1.0 + std::ldexp(1.0, -23), kMax, Precision::Binary32},
        RealCase{"just_past_minus_one_binary32", -1.0 - std::ldexp(1.0, -23), kMin, Precision::Binary32},
        RealCase{"just_past_plus_one_binary64", 1.0 + std::ldexp(1.0, -52), kMax, Precision::Binary64},
        RealCase{"just_past_minus_one_binary64", -1.0 - std::ldexp(1.0, -52), kMin, Precision::Binary64},
        RealCase{"plus_two", 2.0, kMax, Precision::Both},
        RealCase{"minus_two", -2.0, kMin, Precision::Both},
        RealCase{"ten_billion", 1.0e10, kMax, Precision::Both},
        RealCase{"binary32_product_overflows", std::ldexp(1.0, 97), kMax, Precision::Binary32},
        RealCase{"binary32_product_overflows_negative", -std::ldexp(1.0, 97), kMin, Precision::Binary32},
        RealCase{"beyond_64_bit_integers", std::ldexp(1.0, 70), kMax, Precision::Both},
        RealCase{"beyond_64_bit_integers_negative", -std::ldexp(1.0, 70), kMin, Precision::Both},
        RealCase{"binary32_max", std::numeric_limits<float>::max(), kMax, Precision::Binary32},
        RealCase{"binary64_max", std::numeric_limits<double>::max(), kMax, Precision::Binary64},
        RealCase{"binary64_lowest", std::numeric_limits<double>::lowest(), kMin, Precision::Binary64},
        RealCase{"plus_infinity", kInf, kMax, Precision::Both},
        RealCase{"minus_infinity", -kInf, kMin, Precision::Both},
        RealCase{"nan", kNaN, 0, Precision::Both},
        RealCase{"negative_nan", -kNaN, 0, Precision::Both},
        RealCase{"binary32_subnormal", std::numeric_limits<float>::denorm_min(), 0, Precision::Both},
        RealCase{"binary32_negative_subnormal", -std::numeric_limits<float>::denorm_min(), 0, Precision::Both},
        RealCase{"binary32_largest_subnormal",
                 std::numeric_limits<float>::min() - std::numeric_limits<float>::denorm_min(), 0,
                 Precision::Binary32},
        RealCase{"binary64_subnormal", std::numeric_limits<double>::denorm_min(), 0, Precision::Binary64},
        RealCase{"binary64_negative_subnormal", -std::numeric_limits<double>::denorm_min(), 0,
                 Precision::Binary64}),
    case_name<RealCase>);

// Works on bit patterns because the table cannot carry them: its rows pass through a double, and a
// conversion between float formats does not keep a signalling NaN signalling.
TEST(FloatToWord, NanPayloadsOfEveryKindGiveZero) {
    // Quiet NaNs of both signs, signalling NaNs of both signs with the smallest payload, and one
    // with every mantissa bit set. The sign must not pick a saturation side: the word is 0 for
    // each.
    for (uint32_t bits : {0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xFF800001u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(bits);
        EXPECT_EQ(word_from_real(float_from_bits(bits)), 0);
        EXPECT_EQ(word_from_binary32(float_from_bits(bits)), 0);
    }
    // The binary64 counterparts, with the all-ones pattern as the last one. There is no
    // word_from_binary32 check here, since these bits have no binary32 form.
    for (uint64_t bits : {0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF0000000000001ull,
                          0xFFFFFFFFFFFFFFFFull}) {
        SCOPED_TRACE(bits);
        EXPECT_EQ(word_from_real(double_from_bits(bits)), 0);
    }
}

// ---------------------------------------------------------------- stores

TEST(StorePolicy, UpperHalfIsTheFloorOfTheWordOverTwoToTheSixteen) {
    // A word's bits and the bits of the 16-bit sample expected from it.
    struct Case {
        uint32_t word;
        uint16_t half;
    };
    // The negative rows tell floor from truncation toward zero. 0xEDCBA988 is -0x12345678, or
    // about -4660.3 * 2^16, and must give -4661 = 0xEDCB; 0xFFFFFFFF is -1 and must stay -1, where
    // truncation would give 0. 0x0000FFFF shows that a large lower half is not rounded up.
    for (const Case& c : {Case{0x7FFFFFFF, 0x7FFF}, Case{0x80000000, 0x8000}, Case{0x12345678, 0x1234},
                          Case{0xEDCBA988, 0xEDCB}, Case{0xFFFFFFFF, 0xFFFF}, Case{0x00000001, 0x0000},
                          Case{0x0000FFFF, 0x0000}, Case{0xFFFF0000, 0xFFFF}}) {
        SCOPED_TRACE(c.word);
        Bytes out(2);
        store::Upper16::put(out.data(), to_word(c.word));
        // The low byte is expected first, whatever the byte order of the machine running the test.
        EXPECT_THAT(out, testing::ElementsAre(c.half & 0xFF, c.half >> 8));
    }
}

TEST(StorePolicy, WordIsWrittenLittleEndianAtAnyAddress) {
    // The filler on both sides of the four written bytes shows a store that starts early or runs
    // over.
    Bytes out(6, 0xEE);
    // The four bytes of 0x80FF0102 are all different, so any wrong order is visible, and the top
    // bit is set to cover a negative word.
    store::Word32::put(out.data() + 1, to_word(0x80FF0102));
    EXPECT_THAT(out, testing::ElementsAre(0xEE, 0x02, 0x01, 0xFF, 0x80, 0xEE));
}

// A mono sample written twice as 32-bit words, at an odd address (a merged
// pair of word stores would fault there on 32-bit ARM), by both columns.
TEST(ConversionKernel, TwoCopiesDuplicateEverySampleIntoAPair) {
    // The expected bytes are the same for both columns of the table, so a hand-written kernel
    // cannot differ from the portable loop unnoticed.
    for (Isa isa : {kernels::kShippingIsa, Isa::Portable}) {
        Bytes in = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
        // One guard byte, then 2 samples * 2 copies * 4 bytes = 16 bytes of output, then 9 guard
        // bytes that a store wider than the remaining output would overwrite.
        Bytes out(26, 0xEE);
        kernels::run(kernels::conversion(zub::rules::Sample::S24Be, kernels::Out::To32Twice), isa,
                     {in.data(), out.data() + 1, 0, 2});
        // The big-endian unit 11 22 33 is the word 0x11223300, stored low byte first as 00 33 22
        // 11, and written twice before the next sample begins.
        EXPECT_THAT(out, testing::ElementsAre(0xEE, 0x00, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11,  //
                                              0x00, 0x66, 0x55, 0x44, 0x00, 0x66, 0x55, 0x44,        //
                                              0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE));
        // A 24-bit source must come back unchanged; the conversion may not use the input as
        // scratch space.
        EXPECT_THAT(in, testing::ElementsAre(0x11, 0x22, 0x33, 0x44, 0x55, 0x66));
    }
}

// ---------------------------------------------------------------- sweeps

// Decodes a whole stereo frame of the codec type and width at the output
// width through the column `isa`; the payload is rewritten as the frame is.
Bytes decode_all(uint32_t codec, uint32_t bits, uint32_t out_bytes, Bytes& payload, Isa isa) {
    // Codec types with a header need its bytes in front of the payload; for the others this is 0
    // and the frame is the payload alone.
    const uint32_t header = zub::rules::header_bytes(codec);
    Bytes frame(header + payload.size(), 0xA0);
    std::copy(payload.begin(), payload.end(), frame.begin() + header);
    const uint32_t samples = static_cast<uint32_t>(payload.size() * 8 / bits);
    // The output has room for exactly the converted samples, so nothing is cut and the reported
    // size can be compared with the buffer's. The product is formed in size_t to keep it from
    // wrapping at 32 bits.
    Bytes out(std::size_t{samples} * out_bytes);
    // Two channels keep the converted samples as they are, with no duplication or mixing, so
    // output sample k comes from input unit k.
    const DecodeJob job{codec, 2, bits, 0, out_bytes == 4, false, true};
    const DecodeOutcome outcome = decode(job, {frame.data(), static_cast<uint32_t>(frame.size())},
                                         {out.data(), static_cast<uint32_t>(out.size())}, isa);
    // EXPECT is used and not ASSERT because the fatal macros return without a value, which a
    // function returning Bytes does not allow.
    EXPECT_EQ(outcome.result, DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED);
    EXPECT_EQ(outcome.size, out.size());
    // Hands the frame's contents after the call back to the caller, who can then check whether the
    // input was rewritten. A caller that needs the original bytes again must keep its own copy.
    payload.assign(frame.begin() + header, frame.end());
    return out;
}

// The sweeps run each input through both columns against the same expected values, so the columns
// are also compared with each other.
const Isa kBothColumns[] = {kernels::kShippingIsa, Isa::Portable};

// Joins two little-endian bytes and extends the sign by hand: bytes 00 80 give 0x8000, which
// becomes -32768. k counts samples, not bytes.
int32_t sample16(const Bytes& out, std::size_t k) {
    const int32_t v = out[2 * k] | out[2 * k + 1] << 8;
    return v >= 0x8000 ? v - 0x10000 : v;
}

// Each byte is widened to an unsigned type before the shift; as a plain int, a byte of 0x80 or
// more shifted by 24 would reach the sign bit.
uint32_t sample32(const Bytes& out, std::size_t k) {
    return uint32_t{out[4 * k]} | uint32_t{out[4 * k + 1]} << 8 | uint32_t{out[4 * k + 2]} << 16 |
           uint32_t{out[4 * k + 3]} << 24;
}

// Covers the complete 8-bit input range, in one frame of 256 samples, for one offset-binary type
// and three signed ones.
TEST(Sweep, EveryEightBitValueUnderBothSignednessRules) {
    struct Rule {
        uint32_t codec;
        bool offset_binary;
    };
    // The types that name other formats at larger widths still read 8-bit input as signed:
    // 0x20050401 holds big-endian floats at 32 bits, yet is expected to behave like 0x20050100
    // here.
    for (const Rule& rule : {Rule{0x20050300, true}, Rule{0x20050100, false}, Rule{0x20210100, false},
                             Rule{0x20050401, false}}) {
        for (Isa isa : kBothColumns) {
            SCOPED_TRACE(std::to_string(rule.codec) + (isa == Isa::Portable ? ", portable" : ", shipping"));
            // Built anew for each column because decode_all() overwrites the vector with the frame
            // as the call left it.
            Bytes payload(256);
            for (int v = 0; v < 256; ++v) payload[v] = static_cast<uint8_t>(v);
            const Bytes out = decode_all(rule.codec, 8, 2, payload, isa);
            for (int v = 0; v < 256; ++v) {
                // For byte 0x00 this is -128 under offset binary and 0 under the signed rule; for
                // 0xFF it is 127 and -1. The sample lands in the upper byte of the output, hence
                // the factor 256.
                const int value = rule.offset_binary ? v - 128 : (v < 128 ? v : v - 256);
                ASSERT_EQ(sample16(out, v), value * 256) << v;
            }
        }
    }
}

// Each 24-bit sample has a different upper half h, so 16-bit output must reproduce the index
// itself, and 32-bit output the index with the third byte below it.
TEST(Sweep, EverySixteenBitUpperHalfThroughTheTwentyFourBitPaths) {
    for (uint32_t codec : {0x20050100u, 0x20050601u, 0x20210100u}) {
        const bool big = codec != 0x20050100u;
        Bytes payload;
        for (uint32_t h = 0; h < 0x10000; ++h) {
            const uint8_t hi = static_cast<uint8_t>(h >> 8), mid = static_cast<uint8_t>(h);
            // A low byte that varies with h, so that a byte taken from a neighbouring sample shows
            // up. For h = 1 it is 48 = 0x30, and the 32-bit word must be 0x00013000.
            const uint8_t lo = static_cast<uint8_t>(h * 37 + 11);
            const Bytes unit = big ? Bytes{hi, mid, lo} : Bytes{lo, mid, hi};
            payload.insert(payload.end(), unit.begin(), unit.end());
        }
        for (Isa isa : kBothColumns) {
            SCOPED_TRACE(std::to_string(codec) + (isa == Isa::Portable ? ", portable" : ", shipping"));
            // One copy serves both decodes in turn. The second relies on the first having left the
            // bytes alone, which the comparison with payload then confirms.
            Bytes copy = payload;
            const Bytes out16 = decode_all(codec, 24, 2, copy, isa);
            const Bytes out32 = decode_all(codec, 24, 4, copy, isa);
            EXPECT_EQ(copy, payload);  // 24-bit input is read, never written
            for (uint32_t h = 0; h < 0x10000; ++h) {
                const uint32_t lo = (h * 37 + 11) & 0xFF;
                // sample16() extends the sign, so the mask brings the upper half back to the
                // unsigned range of h.
                ASSERT_EQ(static_cast<uint32_t>(sample16(out16, h)) & 0xFFFF, h);
                ASSERT_EQ(sample32(out32, h), h << 16 | lo << 8);
            }
        }
    }
}

// Unlike the 24-bit sweep, the check here includes the frame itself, which after the call must
// hold each word in little-endian order even when the output is 16 bits wide.
TEST(Sweep, EverySixteenBitUpperHalfThroughTheThirtyTwoBitPaths) {
    for (uint32_t codec : {0x20050100u, 0x20050701u}) {
        for (uint32_t out_bytes : {2u, 4u}) {
            for (Isa isa : kBothColumns) {
                const bool big = codec == 0x20050701u;
                // Filled inside the innermost loop because big-endian input is rewritten by the
                // decode; a frame kept from the previous pass would already be swapped.
                Bytes payload;
                for (uint32_t h = 0; h < 0x10000; ++h) {
                    // The product stays below 2^32 for h up to 0xFFFF, and the odd multiplier
                    // makes the lower halves run through all 16-bit values, each once, in
                    // scattered order.
                    const uint32_t word = h << 16 | ((h * 40503 + 7) & 0xFFFF);
                    for (int i = 0; i < 4; ++i) {
                        // Byte i comes from shift 24, 16, 8, 0 for big-endian input and from 0, 8,
                        // 16, 24 for little-endian.
                        payload.push_back(static_cast<uint8_t>(word >> (big ? 24 - 8 * i : 8 * i)));
                    }
                }
                SCOPED_TRACE(std::to_string(codec) + " B=" + std::to_string(out_bytes) +
                             (isa == Isa::Portable ? ", portable" : ", shipping"));
                const Bytes out = decode_all(codec, 32, out_bytes, payload, isa);
                for (uint32_t h = 0; h < 0x10000; ++h) {
                    const uint32_t word = h << 16 | ((h * 40503 + 7) & 0xFFFF);
                    if (out_bytes == 2) {
                        ASSERT_EQ(static_cast<uint32_t>(sample16(out, h)) & 0xFFFF, h);
                    } else {
                        ASSERT_EQ(sample32(out, h), word);
                    }
                    ASSERT_EQ(sample32(payload, h), word);  // the frame now holds little-endian words
                }
            }
        }
    }
}

// ---------------------------------------------------------------- the binary32 form

// The binary32 form of the float rule against the binary64 form: both signs
// of every exponent with edge and random mantissas, the special values, and
// a million random bit patterns.
TEST(Binary32Word, MatchesTheBinary64RuleForEveryInputClass) {
    // An ASSERT inside the lambda leaves only the lambda, so the loops go on after a mismatch and
    // report each failing pattern with its bits in hex.
    const auto check = [](std::uint32_t bits) {
        const float x = float_from_bits(bits);
        ASSERT_EQ(word_from_binary32(x), word_from_real(x)) << std::hex << "bits 0x" << bits;
    };
    // The fixed seed makes the sequence the same on each run, so a reported pattern can be
    // reproduced.
    std::mt19937 rng(31);
    for (std::uint32_t sign = 0; sign < 2; ++sign) {
        for (std::uint32_t exponent = 0; exponent < 256; ++exponent) {
            // Exponent 0 yields zeros and subnormals, 255 yields infinities and NaNs, and the
            // values between are the normal numbers, so the two loops reach each class in both
            // signs.
            const std::uint32_t base = sign << 31 | exponent << 23;
            for (std::uint32_t mantissa : {0u, 1u, 2u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu}) check(base | mantissa);
            for (int i = 0; i < 512; ++i) check(base | (rng() & 0x7FFFFFu));
        }
    }
    for (int i = 0; i < 1000000; ++i) check(rng());
}

#if defined(__ARM_NEON)
// The NEON float kernels of the table (one fixed-point VCVT per vector or
// sample) against the rule, for both signs of every exponent with edge and
// random mantissas: NaNs, infinities, values beyond full scale, and the
// subnormals, which NEON flushes to zero for binary32 and whose word is 0 by
// the rule as well. Every class goes through the hand-written kernel itself,
// in whole blocks, read in both byte orders, to both output widths; the
// rewritten frame must hold the rule's words.
template <std::uint32_t UnitBytes, bool Big, kernels::Out Output>
void expect_neon_words(const std::vector<std::uint64_t>& bits) {
    using zub::rules::Sample;
    // Picks the input format from the template arguments, so the kernel looked up, the byte order
    // written below and the rule used for the expected word cannot drift apart.
    constexpr Sample kSample =
        UnitBytes == 4 ? (Big ? Sample::F32Be : Sample::F32Le) : (Big ? Sample::F64Be : Sample::F64Le);
    constexpr std::uint32_t kOutBytes = Output == kernels::Out::To32 ? 4 : 2;
    const kernels::Kernel& kernel = kernels::conversion(kSample, Output);
    // A null entry means the table has no hand-written kernel for this conversion; the test then
    // fails at once instead of calling through the null pointer.
    ASSERT_NE(kernel.hand, nullptr) << kernel.name;
    // The hand-written blocks are of 8 binary32 or 4 binary64 units; these
    // spans are whole blocks of both.
    constexpr std::uint32_t kSpan = 64;
    ASSERT_EQ(bits.size() % kSpan, 0u);
    for (std::size_t first = 0; first < bits.size(); first += kSpan) {
        Bytes frame(kSpan * UnitBytes);
        for (std::uint32_t i = 0; i < kSpan; ++i) {
            for (std::uint32_t b = 0; b < UnitBytes; ++b) {
                // Writes the unit's bytes in the order under test: the first byte of a big-endian
                // binary64 unit comes from shift 56, that of a little-endian one from shift 0.
                const std::uint32_t shift = 8 * (Big ? UnitBytes - 1 - b : b);
                frame[i * UnitBytes + b] = static_cast<std::uint8_t>(bits[first + i] >> shift);
            }
        }
        Bytes out(kSpan * kOutBytes, 0xC3);
        // The kernel returns how many samples it has converted. It must take the whole span, since
        // a smaller count would mean that part of the input never went through the vector code.
        ASSERT_EQ(kernel.hand({frame.data(), out.data(), 0, kSpan}), kSpan) << kernel.name;
        for (std::uint32_t i = 0; i < kSpan; ++i) {
            const std::uint64_t u = bits[first + i];
            const std::int32_t expected = UnitBytes == 4 ? word_from_real(float_from_bits(static_cast<std::uint32_t>(u)))
                                                         : word_from_real(double_from_bits(u));
            // The words are packed at 4 bytes each from the start of the frame, also for binary64,
            // where sample i is read at 8 * i but its word is stored at 4 * i. The frame is
            // therefore checked after the call and not against its input layout.
            ASSERT_EQ(static_cast<std::int32_t>(load_le32(frame.data() + 4 * i)), expected) << std::hex << "bits 0x" << u;
            const std::int32_t got = kOutBytes == 4 ? static_cast<std::int32_t>(load_le32(out.data() + 4 * i))
                                                    : static_cast<std::int16_t>(load_le16(out.data() + 2 * i));
            // The 16-bit output is the word's upper half with its sign, so the expected word is
            // shifted right by 16; a word of -1 gives -1.
            ASSERT_EQ(got, kOutBytes == 4 ? expected : expected >> 16) << std::hex << "bits 0x" << u;
        }
    }
}

// Runs one set of bit patterns through both byte orders and both output widths. The number of
// patterns must be a multiple of the span length used above.
template <std::uint32_t UnitBytes>
void expect_neon_words_in_every_form(const std::vector<std::uint64_t>& bits) {
    expect_neon_words<UnitBytes, false, kernels::Out::To16>(bits);
    expect_neon_words<UnitBytes, false, kernels::Out::To32>(bits);
    expect_neon_words<UnitBytes, true, kernels::Out::To16>(bits);
    expect_neon_words<UnitBytes, true, kernels::Out::To32>(bits);
}

TEST(NeonFloatWords, Binary32MatchesTheRuleForEveryInputClassSubnormalsIncluded) {
    std::mt19937 rng(32);
    std::vector<std::uint64_t> bits;
    for (std::uint32_t sign = 0; sign < 2; ++sign) {
        for (std::uint32_t exponent = 0; exponent < 256; ++exponent) {
            const std::uint32_t base = sign << 31 | exponent << 23;
            for (std::uint32_t mantissa : {0u, 1u, 2u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu}) bits.push_back(base | mantissa);
            // 58 random mantissas and the 6 edge ones make 64 patterns for each sign and exponent,
            // one whole span.
            for (int i = 0; i < 58; ++i) bits.push_back(base | (rng() & 0x7FFFFFu));
        }
    }
    // 2^18 is a multiple of 64, so the total still divides into whole spans.
    for (int i = 0; i < 1 << 18; ++i) bits.push_back(rng());
    expect_neon_words_in_every_form<4>(bits);
}

TEST(NeonFloatWords, Binary64MatchesTheRuleForEveryInputClassSubnormalsIncluded) {
    std::mt19937_64 rng(64);
    std::vector<std::uint64_t> bits;
    // The loop variables are 64 bits wide because they are shifted by 63 and 52.
    for (std::uint64_t sign = 0; sign < 2; ++sign) {
        for (std::uint64_t exponent = 0; exponent < 2048; ++exponent) {
            const std::uint64_t base = sign << 63 | exponent << 52;
            constexpr std::uint64_t kMantissa = (std::uint64_t{1} << 52) - 1;
            // Eight mantissas for each of 2 * 2048 sign and exponent pairs make 32768 patterns, or
            // 512 whole spans.
            for (std::uint64_t mantissa : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 51, kMantissa - 1,
                                           kMantissa, std::uint64_t{0x5555555555555}, rng() & kMantissa,
                                           rng() & kMantissa}) {
                bits.push_back(base | mantissa);
            }
        }
    }
    for (int i = 0; i < 1 << 16; ++i) bits.push_back(rng());
    expect_neon_words_in_every_form<8>(bits);
}
#endif

// ---------------------------------------------------------------- 16-bit reads

// The 16-bit reads of every load policy (the portable loops of 16-bit output
// run on them) against the upper half of its word: units of one repeated
// byte (0x00, 0x7F, 0x80, 0xFF and every other), then a million random units.
template <class Load>
void expect_upper_matches_word(const char* what) {
    // Names the load policy in the failure message, as the round and slot alone would not tell the
    // instantiations apart.
    SCOPED_TRACE(what);
    std::mt19937 rng(16);
    std::uint8_t unit[Load::kUnitBytes];
    for (std::uint32_t round = 0; round < 256 + 1000000; ++round) {
        // In the first 256 rounds the whole unit is one repeated byte, the round number; after
        // that each byte is drawn separately. For the float policies the repeated bytes include
        // NaNs (0xFF) and large finite values (0x7F) that saturate.
        for (std::uint8_t& b : unit) b = static_cast<std::uint8_t>(round < 256 ? round : rng());
        for (std::uint32_t slot = 0; slot < Load::kSamplesPerUnit; ++slot) {
            // The shortcut must agree with the long way, loading the full word and taking its
            // upper half. If they differed, 16-bit output would depend on which of the two a loop
            // uses.
            ASSERT_EQ(Load::upper(unit, slot), upper_half(Load::word(unit, slot))) << "round " << round << " slot " << slot;
        }
    }
}

// The policies are listed by hand, so a new load policy is covered here once it gets its own line.
TEST(UpperHalf, EveryLoadPolicyReadsTheUpperHalfOfItsWord) {
    expect_upper_matches_word<load::U8>("u8");
    expect_upper_matches_word<load::S8>("s8");
    expect_upper_matches_word<load::S16Le>("s16le");
    expect_upper_matches_word<load::S16Be>("s16be");
    expect_upper_matches_word<load::S24Le>("s24le");
    expect_upper_matches_word<load::S24Be>("s24be");
    expect_upper_matches_word<load::S32Le>("s32le");
    expect_upper_matches_word<load::S32Be>("s32be");
    expect_upper_matches_word<load::F32Le>("f32le");
    expect_upper_matches_word<load::F32Be>("f32be");
    expect_upper_matches_word<load::F64Le>("f64le");
    expect_upper_matches_word<load::F64Be>("f64be");
}

}  // namespace
