// The conversion kernels by themselves: every load policy's exact values at
// the extremes, the float rules (scaling, truncation, saturation, NaN), the
// store policies' upper-half rule, and whole-range sweeps through convert().
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "pcm_engine/convert.h"
#include "pcm_engine/format.h"
#include "pcm_engine/kernels/table.h"
#include "tests/support/float_units.h"

namespace {

using namespace zub::pcm;
using Bytes = std::vector<uint8_t>;
using zub::testing_support::float_unit_bytes;

// Supplies the readable suffix of each parameterized test; GoogleTest needs these names to be
// unique within a suite and made of letters, digits and underscores.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// ---------------------------------------------------------------- integer loads

using WordFn = int32_t (*)(const uint8_t*, uint32_t);

// slot picks the sample inside a unit that holds more than one: the packed 20-bit rows use 0 and 1
// on the same five bytes, the other rows pass 0.
struct IntLoadCase {
    const char* name;
    WordFn word;
    Bytes unit;
    uint32_t slot;
    uint32_t expected;  // the word's bits
};

void PrintTo(const IntLoadCase& c, std::ostream* os) { *os << c.name; }

class IntegerLoad : public testing::TestWithParam<IntLoadCase> {};

TEST_P(IntegerLoad, GivesTheFullScaleWord) {
    const IntLoadCase& c = GetParam();
    // The unit at an odd address: loads must not depend on alignment.
    Bytes storage(c.unit.size() + 1);
    std::memcpy(storage.data() + 1, c.unit.data(), c.unit.size());
    EXPECT_EQ(word_bits(c.word(storage.data() + 1, c.slot)), c.expected);
}

// Samples sit at the top of the 32-bit word with zeros below. Unsigned 8-bit input is centred
// first: 0x7F - 0x80 = -1, which gives 0xFF000000. Two 20-bit samples share five bytes and split
// the third one: 12 34 56 78 9A holds 0x12345 and 0x6789A, giving 0x12345000 and 0x6789A000. The
// noise rows set every bit of the neighbouring sample to show that none leaks in, and the order
// rows use different bytes so that a wrong byte order can't pass.
INSTANTIATE_TEST_SUITE_P(
    Tables, IntegerLoad,
    testing::Values(
        IntLoadCase{"u8_00", load::Unsigned8::word, {0x00}, 0, 0x80000000},
        IntLoadCase{"u8_7F", load::Unsigned8::word, {0x7F}, 0, 0xFF000000},
        IntLoadCase{"u8_80", load::Unsigned8::word, {0x80}, 0, 0x00000000},
        IntLoadCase{"u8_FF", load::Unsigned8::word, {0xFF}, 0, 0x7F000000},
        IntLoadCase{"s8_00", load::Signed8::word, {0x00}, 0, 0x00000000},
        IntLoadCase{"s8_7F", load::Signed8::word, {0x7F}, 0, 0x7F000000},
        IntLoadCase{"s8_80", load::Signed8::word, {0x80}, 0, 0x80000000},
        IntLoadCase{"s8_FF", load::Signed8::word, {0xFF}, 0, 0xFF000000},
        IntLoadCase{"s16le_max", load::Int16Little::word, {0xFF, 0x7F}, 0, 0x7FFF0000},
        IntLoadCase{"s16le_min", load::Int16Little::word, {0x00, 0x80}, 0, 0x80000000},
        IntLoadCase{"s16le_order", load::Int16Little::word, {0x01, 0x02}, 0, 0x02010000},
        IntLoadCase{"s16be_max", load::Int16Big::word, {0x7F, 0xFF}, 0, 0x7FFF0000},
        IntLoadCase{"s16be_min", load::Int16Big::word, {0x80, 0x00}, 0, 0x80000000},
        IntLoadCase{"s16be_order", load::Int16Big::word, {0x01, 0x02}, 0, 0x01020000},
        IntLoadCase{"p20_pair_a", load::Packed20::word, {0x12, 0x34, 0x56, 0x78, 0x9A}, 0, 0x12345000},
        IntLoadCase{"p20_pair_b", load::Packed20::word, {0x12, 0x34, 0x56, 0x78, 0x9A}, 1, 0x6789A000},
        IntLoadCase{"p20_a_max", load::Packed20::word, {0x7F, 0xFF, 0xF0, 0x00, 0x00}, 0, 0x7FFFF000},
        IntLoadCase{"p20_a_min_b_noise", load::Packed20::word, {0x80, 0x00, 0x0F, 0xFF, 0xFF}, 0, 0x80000000},
        IntLoadCase{"p20_b_max", load::Packed20::word, {0x00, 0x00, 0x07, 0xFF, 0xFF}, 1, 0x7FFFF000},
        IntLoadCase{"p20_b_min_a_noise", load::Packed20::word, {0xFF, 0xFF, 0xF8, 0x00, 0x00}, 1, 0x80000000},
        IntLoadCase{"s24le_max", load::Int24Little::word, {0xFF, 0xFF, 0x7F}, 0, 0x7FFFFF00},
        IntLoadCase{"s24le_min", load::Int24Little::word, {0x00, 0x00, 0x80}, 0, 0x80000000},
        IntLoadCase{"s24le_order", load::Int24Little::word, {0x11, 0x22, 0x33}, 0, 0x33221100},
        IntLoadCase{"s24be_max", load::Int24Big::word, {0x7F, 0xFF, 0xFF}, 0, 0x7FFFFF00},
        IntLoadCase{"s24be_min", load::Int24Big::word, {0x80, 0x00, 0x00}, 0, 0x80000000},
        IntLoadCase{"s24be_order", load::Int24Big::word, {0x11, 0x22, 0x33}, 0, 0x11223300},
        IntLoadCase{"s32le_max", load::Int32Little::word, {0xFF, 0xFF, 0xFF, 0x7F}, 0, 0x7FFFFFFF},
        IntLoadCase{"s32le_min", load::Int32Little::word, {0x00, 0x00, 0x00, 0x80}, 0, 0x80000000},
        IntLoadCase{"s32le_order", load::Int32Little::word, {0x78, 0x56, 0x34, 0x12}, 0, 0x12345678},
        IntLoadCase{"s32be_max", load::Int32Big::word, {0x7F, 0xFF, 0xFF, 0xFF}, 0, 0x7FFFFFFF},
        IntLoadCase{"s32be_min", load::Int32Big::word, {0x80, 0x00, 0x00, 0x00}, 0, 0x80000000},
        IntLoadCase{"s32be_order", load::Int32Big::word, {0x12, 0x34, 0x56, 0x78}, 0, 0x12345678}),
    case_name<IntLoadCase>);

// ---------------------------------------------------------------- float rules

enum class Precision { Both, Binary32, Binary64 };

// One table serves both widths, so a row marked Both needs a value whose word stays the same after
// the conversion to float.
struct RealCase {
    const char* name;
    double value;       // for binary32 cases: converted to float, exactly unless it saturates anyway
    int64_t word;
    Precision precision;
};


void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

class FloatToWord : public testing::TestWithParam<RealCase> {};

// A row is checked from the plain value and from its little-endian and big-endian bytes, so a
// failure in the byte rows alone points at the load policy and not at the scaling.
TEST_P(FloatToWord, EveryEncodingAndByteOrderGivesTheWord) {
    const RealCase& c = GetParam();
    const int32_t expected = static_cast<int32_t>(c.word);
    if (c.precision != Precision::Binary64) {
        // The cast rounds to the nearest float, which is why 0.9999999995 is a Binary64 row: as a
        // float it becomes 1.0 and would saturate to kMax instead of giving kMax - 1.
        const float x = static_cast<float>(c.value);
        EXPECT_EQ(word_from_real(x), expected) << "binary32";
        EXPECT_EQ(load::Float32Little::word(float_unit_bytes(x, 4, false).data(), 0), expected);
        EXPECT_EQ(load::Float32Big::word(float_unit_bytes(x, 4, true).data(), 0), expected);
    }
    if (c.precision != Precision::Binary32) {
        EXPECT_EQ(word_from_real(c.value), expected) << "binary64";
        EXPECT_EQ(load::Float64Little::word(float_unit_bytes(c.value, 8, false).data(), 0), expected);
        EXPECT_EQ(load::Float64Big::word(float_unit_bytes(c.value, 8, true).data(), 0), expected);
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kMax = 2147483647;
constexpr int64_t kMin = -2147483648LL;
// One step of the result word, because full scale 1.0 corresponds to 2^31 steps.
const double kLsb = std::ldexp(1.0, -31);

// Values are scaled by 2^31, cut toward zero and clamped. 1 - 2^-24 gives 2^31 - 128, which is
// kMax - 127. -1 + 2^-53 lands just above kMin and is cut to kMin + 1, and minus half a step
// becomes 0 where a floor would give -1. 2^97 times 2^31 is 2^128, past the largest binary32, so a
// product that overflows must still clamp. 2^70 doesn't fit a 64-bit integer, so clamping can't
// wait until after an integer conversion. NaN has no place in that range and gives 0.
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

TEST(FloatToWord, NanPayloadsOfEveryKindGiveZero) {
    // An all-ones exponent with a non-zero fraction is a NaN. The list has quiet ones of both
    // signs, signaling ones of both signs and one with every fraction bit set; they are built from
    // bits because ordinary float operations may turn a signaling NaN into a quiet one.
    for (uint32_t bits : {0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xFF800001u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(bits);
        EXPECT_EQ(word_from_real(float_from_bits(bits)), 0);
    }
    for (uint64_t bits : {0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF0000000000001ull,
                          0xFFFFFFFFFFFFFFFFull}) {
        SCOPED_TRACE(bits);
        EXPECT_EQ(word_from_real(double_from_bits(bits)), 0);
    }
}

// ---------------------------------------------------------------- stores

TEST(StorePolicy, UpperHalfIsTheFloorOfTheWordOverTwoToTheSixteen) {
    // Rows on both sides of zero separate a floor from other roundings: 0xFFFFFFFF is -1 and must
    // give 0xFFFF, also -1, where rounding toward zero would give 0. 0x7FFFFFFF must give 0x7FFF,
    // since rounding to nearest would go past the 16-bit maximum.
    struct Case {
        uint32_t word;
        uint16_t half;
    };
    for (const Case& c : {Case{0x7FFFFFFF, 0x7FFF}, Case{0x80000000, 0x8000}, Case{0x12345678, 0x1234},
                          Case{0xEDCBA988, 0xEDCB}, Case{0xFFFFFFFF, 0xFFFF}, Case{0x00000001, 0x0000},
                          Case{0x0000FFFF, 0x0000}, Case{0xFFFF0000, 0xFFFF}}) {
        SCOPED_TRACE(c.word);
        Bytes out(2);
        store::Upper16::put(out.data(), to_word(c.word));
        EXPECT_THAT(out, testing::ElementsAre(c.half & 0xFF, c.half >> 8));
    }
}

TEST(StorePolicy, WordIsWrittenLittleEndianAtAnyAddress) {
    // One guard byte before and one after the four written bytes catch a store that strays to
    // either side.
    Bytes out(6, 0xEE);
    store::Word32::put(out.data() + 1, to_word(0x80FF0102));
    EXPECT_THAT(out, testing::ElementsAre(0xEE, 0x02, 0x01, 0xFF, 0x80, 0xEE));
}

// Each 24-bit sample becomes a four-byte little-endian word written twice, so 11 22 33 gives 00 33
// 22 11 two times. The 16 bytes start at offset 1, which leaves a fill byte in front and nine
// behind to show stray writes. The returned 2 counts the input samples, not the four words
// written.
TEST(PortableKernel, TwoCopiesDuplicateEverySampleIntoAPair) {
    Bytes in = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    Bytes out(26, 0xEE);
    EXPECT_EQ(zub::pcm::kernels::portable::int24_big({in.data(), out.data() + 1, 0, 2, 4, 2}), 2u);
    EXPECT_THAT(out, testing::ElementsAre(0xEE, 0x00, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11,  //
                                          0x00, 0x66, 0x55, 0x44, 0x00, 0x66, 0x55, 0x44,        //
                                          0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE));
}

// ---------------------------------------------------------------- sweeps

// Converts a whole frame with the kernel that the format table picks.
Bytes convert_all(uint32_t codec, uint32_t bits, uint32_t out_bytes, Bytes& payload) {
    const FormatLookup lookup = format_of(codec, bits);
    // EXPECT is used since the ASSERT macros return without a value and so don't compile in a
    // function that returns Bytes.
    EXPECT_EQ(lookup.status, FormatStatus::Ok);
    // Whole samples in the payload: 196608 bytes at 24 bits give 196608 * 8 / 24 = 65536.
    const uint32_t samples = static_cast<uint32_t>(payload.size() * 8 / bits);
    Bytes out(std::size_t{samples} * out_bytes);
    const uint32_t written =
        convert({lookup.format, payload.data(), static_cast<uint32_t>(payload.size()), samples, out_bytes,
                 false, out.data(), static_cast<uint32_t>(out.size())});
    EXPECT_EQ(written, samples);
    return out;
}

int32_t sample16(const Bytes& out, std::size_t k) {
    const int32_t v = out[2 * k] | out[2 * k + 1] << 8;
    // Restores the sign by hand: bytes 00 80 form 0x8000, and 0x8000 - 0x10000 = -32768.
    return v >= 0x8000 ? v - 0x10000 : v;
}

uint32_t sample32(const Bytes& out, std::size_t k) {
    // Each byte is widened to uint32_t before the shift; as a promoted int, a byte of 0x80 or more
    // shifted by 24 would reach the sign bit.
    return uint32_t{out[4 * k]} | uint32_t{out[4 * k + 1]} << 8 | uint32_t{out[4 * k + 2]} << 16 |
           uint32_t{out[4 * k + 3]} << 24;
}

TEST(Sweep, EveryEightBitValueUnderBothSignednessRules) {
    struct Rule {
        uint32_t codec;
        bool offset_binary;
    };
    for (const Rule& rule : {Rule{0x20050300, true}, Rule{0x20050100, false}, Rule{0x20210100, false},
                             Rule{0x20050401, false}}) {
        SCOPED_TRACE(rule.codec);
        Bytes payload(256);
        for (int v = 0; v < 256; ++v) payload[v] = static_cast<uint8_t>(v);
        const Bytes out = convert_all(rule.codec, 8, 2, payload);
        for (int v = 0; v < 256; ++v) {
            // Byte 0xFF is 127 as offset binary and -1 as two's complement; times 256 that is
            // 32512 or -256.
            const int value = rule.offset_binary ? v - 128 : (v < 128 ? v : v - 256);
            ASSERT_EQ(sample16(out, v), value * 256) << v;
        }
    }
}

TEST(Sweep, EverySixteenBitUpperHalfThroughTheTwentyFourBitPaths) {
    for (uint32_t codec : {0x20050100u, 0x20050601u, 0x20210100u}) {
        const bool big = codec != 0x20050100u;
        Bytes payload;
        for (uint32_t h = 0; h < 0x10000; ++h) {
            const uint8_t hi = static_cast<uint8_t>(h >> 8), mid = static_cast<uint8_t>(h);
            // 37 is odd, so the low byte takes all 256 values over the sweep, and a low byte that
            // spills into the upper 16 bits is noticed.
            const uint8_t lo = static_cast<uint8_t>(h * 37 + 11);
            const Bytes unit = big ? Bytes{hi, mid, lo} : Bytes{lo, mid, hi};
            payload.insert(payload.end(), unit.begin(), unit.end());
        }
        SCOPED_TRACE(codec);
        Bytes copy = payload;
        const Bytes out16 = convert_all(codec, 24, 2, copy);
        const Bytes out32 = convert_all(codec, 24, 4, copy);
        EXPECT_EQ(copy, payload);  // 24-bit input is read, never written
        for (uint32_t h = 0; h < 0x10000; ++h) {
            const uint32_t lo = (h * 37 + 11) & 0xFF;
            // The mask drops the sign extension: for h = 0x8000 sample16 returns -32768, and its
            // low 16 bits are 0x8000 again.
            ASSERT_EQ(static_cast<uint32_t>(sample16(out16, h)) & 0xFFFF, h);
            // For h = 1 the low byte is 48 (0x30), so the word is 0x00013000 with its lowest byte
            // zero.
            ASSERT_EQ(sample32(out32, h), h << 16 | lo << 8);
        }
    }
}

TEST(Sweep, EverySixteenBitUpperHalfThroughTheThirtyTwoBitPaths) {
    for (uint32_t codec : {0x20050100u, 0x20050701u}) {
        for (uint32_t out_bytes : {2u, 4u}) {
            const bool big = codec == 0x20050701u;
            // Built anew for each output width, because the conversion rewrites the payload; a
            // second run on rewritten big-endian samples would read them in the wrong order.
            Bytes payload;
            for (uint32_t h = 0; h < 0x10000; ++h) {
                // The mask keeps the lower half from carrying into h: h = 1 gives 40503 + 7 =
                // 40510 (0x9E3E) and the word 0x00019E3E.
                const uint32_t word = h << 16 | ((h * 40503 + 7) & 0xFFFF);
                for (int i = 0; i < 4; ++i) {
                    payload.push_back(static_cast<uint8_t>(word >> (big ? 24 - 8 * i : 8 * i)));
                }
            }
            SCOPED_TRACE(std::to_string(codec) + " B=" + std::to_string(out_bytes));
            const Bytes out = convert_all(codec, 32, out_bytes, payload);
            for (uint32_t h = 0; h < 0x10000; ++h) {
                const uint32_t word = h << 16 | ((h * 40503 + 7) & 0xFFFF);
                if (out_bytes == 2) {
                    // Only the upper half survives in 16-bit output, whatever the lower half
                    // holds, so nothing is rounded up.
                    ASSERT_EQ(static_cast<uint32_t>(sample16(out, h)) & 0xFFFF, h);
                } else {
                    ASSERT_EQ(sample32(out, h), word);
                }
                // Checked for both output widths: even when 16-bit samples are produced, the frame
                // is turned into full 32-bit words.
                ASSERT_EQ(sample32(payload, h), word);  // the frame now holds little-endian words
            }
        }
    }
}

}  // namespace
