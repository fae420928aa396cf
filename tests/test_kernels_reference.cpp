// The vector kernels against the plain reference loops: convert() and
// convert_reference() must leave the same output bytes, the same frame bytes
// and the same untouched bytes around both, on random and extreme data, at
// every length class, alignment and capacity; and the vector forms of the
// numeric rules must give the reference's word for every input class.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "pcm_engine/convert.h"
#include "pcm_engine/format.h"
#include "pcm_engine/kernels/table.h"
#include "tests/support/float_units.h"
#include "tests/support/guard_page.h"

namespace {

using namespace zub::pcm;
using Bytes = std::vector<std::uint8_t>;

struct PathCase {
    const char* name;
    std::uint32_t codec;
    std::uint32_t bits;
};

// Every encoding and byte order of format.h.
constexpr PathCase kPaths[] = {
    {"u8", 0x20050300, 8},         {"s8", 0x20050100, 8},         {"s16le", 0x20050100, 16},
    {"s16be", 0x20050200, 16},     {"p20", ZUB_CODEC_HDMV_LPCM, 20},   {"s24le", 0x20050100, 24},
    {"s24be", 0x20050601, 24},     {"s32le", 0x20050100, 32},     {"s32be", 0x20050701, 32},
    {"f32le", 0x20050400, 32},     {"f32be", 0x20050401, 32},     {"f64le", 0x20050500, 64},
    {"f64be", 0x20050501, 64},
    // The width disagrees with the codec type's unit: N counts by the width.
    {"f64le_at32", 0x20050500, 32}, {"s32le_at64", 0x20050100, 64}, {"f32be_at64", 0x20050401, 64},
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// The output width of a run: 32-bit words when `wide`, else 16-bit samples.
// The decoder asks for words only from input of 24 bits or more, but every
// path's kernels take both widths, and both are checked.
constexpr std::uint32_t out_bytes(bool wide) { return wide ? 4 : 2; }

std::string path_name(const testing::TestParamInfo<PathCase>& info) { return info.param.name; }

// Random payload bytes; for float paths a share of them are replaced by the
// values at the edges of the rules (full scale, just inside and beyond it,
// subnormals, infinities, NaNs), in the path's byte order.
Bytes payload(const PathCase& path, std::uint32_t bytes, std::mt19937& rng) {
    Bytes p(bytes);
    for (std::uint8_t& b : p) b = static_cast<std::uint8_t>(rng());
    const Format format = format_of(path.codec, path.bits).format;
    const bool f32 = format.encoding == Encoding::Float32;
    const bool f64 = format.encoding == Encoding::Float64;
    if (!f32 && !f64) return p;
    const std::uint32_t unit = f64 ? 8 : 4;
    static const double kEdges[] = {1.0, -1.0, 0.5, -0.5, 0.9999999995, -0.9999999995, 1.0000001, -1.0000001,
                                    2.0, -2.0, 1e10, -1e10, 1e-40, -1e-300, 4.656612873077393e-10,
                                    -6.984919309616089e-10, 0.0, -0.0};
    std::uniform_real_distribution<double> level(-1.2, 1.2);
    for (std::uint32_t u = 0; u + unit <= bytes; u += unit) {
        const std::uint32_t pick = rng() % 8;
        if (pick == 0) continue;  // raw bits: NaNs, infinities, huge and tiny values
        double x = pick == 1 ? kEdges[rng() % (sizeof kEdges / sizeof kEdges[0])] : level(rng);
        if (pick == 2) x = std::numeric_limits<double>::infinity() * (rng() % 2 ? 1 : -1);
        zub::testing_support::put_float_unit(p.data() + u, x, unit, format.order == ByteOrder::Big);
    }
    return p;
}

// One conversion run by both, on copies of the same frame and output
// buffers, each at its own misalignment, with guard bytes on both sides.
struct Outcome {
    Bytes frame;
    Bytes out;
    std::uint32_t written;
};

constexpr std::size_t kGuard = 40;
constexpr std::uint8_t kFill = 0xC3;

Outcome convert_with(std::uint32_t (*fn)(const ConvertJob&), const PathCase& path, const Bytes& data, std::uint32_t capacity,
        bool wide, bool mono, std::size_t frame_shift, std::size_t out_shift) {
    const Format format = format_of(path.codec, path.bits).format;
    const std::uint32_t L = static_cast<std::uint32_t>(data.size());
    const std::uint32_t N = L * 8 / path.bits;
    const std::uint32_t B = out_bytes(wide);
    Outcome r{Bytes(kGuard + frame_shift + L + kGuard, kFill), Bytes(kGuard + out_shift + capacity + kGuard, kFill), 0};
    if (L != 0) std::memcpy(r.frame.data() + kGuard + frame_shift, data.data(), L);
    r.written = fn({format, r.frame.data() + kGuard + frame_shift, L, N, B, mono,
                    r.out.data() + kGuard + out_shift, capacity});
    // Compare the buffers from the frame's and the output's first byte, so
    // that runs at different misalignments line up.
    r.frame.erase(r.frame.begin() + kGuard, r.frame.begin() + kGuard + frame_shift);
    r.out.erase(r.out.begin() + kGuard, r.out.begin() + kGuard + out_shift);
    return r;
}

class KernelsMatchReference : public testing::TestWithParam<PathCase> {};

// Lengths around every vector width and block (0 to 70 bytes, then frames of
// a few KiB with odd tails), each output width, mono and stereo, capacities
// that cut the frame anywhere, and buffers at every offset modulo 8.
TEST_P(KernelsMatchReference, SameOutputFrameAndGuardsOnRandomAndEdgeData) {
    const PathCase& path = GetParam();
    std::mt19937 rng(0xC0FFEE ^ path.codec ^ path.bits);
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t L = 0; L <= 70; ++L) lengths.push_back(L);
    for (std::uint32_t L : {1000u, 4096u, 4099u, 4101u, 8191u, 32768u}) lengths.push_back(L);
    int runs = 0;
    for (std::uint32_t L : lengths) {
        const Bytes data = payload(path, L, rng);
        for (bool wide : {false, true}) {
            for (bool mono : {false, true}) {
                const std::uint32_t N = L * 8 / path.bits;
                const std::uint32_t full = N * out_bytes(wide) * (mono ? 2 : 1);
                for (std::uint32_t capacity : {full, full / 2 + 1, full > 6 ? full - 6 : 0u, 3u}) {
                    const std::size_t frame_shift = rng() % 8;
                    const std::size_t out_shift = rng() % 8;
                    SCOPED_TRACE(testing::Message() << "L " << L << " wide " << wide << " mono " << mono
                                                    << " capacity " << capacity << " frame +" << frame_shift
                                                    << " out +" << out_shift);
                    const Outcome expected = convert_with(convert_reference, path, data, capacity, wide, mono, 0, 0);
                    const Outcome actual = convert_with(convert, path, data, capacity, wide, mono, frame_shift, out_shift);
                    ASSERT_EQ(actual.written, expected.written);
                    ASSERT_EQ(actual.out, expected.out);
                    ASSERT_EQ(actual.frame, expected.frame);
                    ++runs;
                }
            }
        }
    }
    EXPECT_GT(runs, 1000);
}

// A million samples per path in whole frames, as the host sends them.
TEST_P(KernelsMatchReference, AMillionRandomSamplesInWholeFrames) {
    const PathCase& path = GetParam();
    std::mt19937 rng(0x5EED ^ path.codec);
    constexpr std::uint32_t kFrameBytes = 32768 + 12;  // a tail that no vector width divides
    const std::uint32_t samples_per_frame = kFrameBytes * 8 / path.bits;
    const std::uint32_t frames = 1000000 / samples_per_frame + 1;
    for (std::uint32_t f = 0; f < frames; ++f) {
        const Bytes data = payload(path, kFrameBytes, rng);
        const bool wide = f % 2 == 1;
        const std::uint32_t capacity = samples_per_frame * out_bytes(wide);
        const Outcome expected = convert_with(convert_reference, path, data, capacity, wide, false, 0, 0);
        const Outcome actual = convert_with(convert, path, data, capacity, wide, false, f % 8, (f * 3) % 8);
        ASSERT_EQ(actual.out, expected.out) << "frame " << f;
        ASSERT_EQ(actual.frame, expected.frame) << "frame " << f;
    }
}

// The vector kernels read whole vectors, some a few bytes past their block:
// with the frame ending against an inaccessible page and the output ending
// against another, every length up to a few blocks of the widest kernel must
// convert without touching either page, and give the reference's bytes.
TEST_P(KernelsMatchReference, FrameAndOutputEndingAtAGuardPage) {
    const PathCase& path = GetParam();
    std::mt19937 rng(0x6A4D ^ path.codec ^ path.bits);
    for (std::uint32_t L = 0; L <= 200; ++L) {
        const Bytes data = payload(path, L, rng);
        for (bool wide : {false, true}) {
            for (bool mono : {false, true}) {
                SCOPED_TRACE(testing::Message() << "L " << L << " wide " << wide << " mono " << mono);
                const Format format = format_of(path.codec, path.bits).format;
                const std::uint32_t N = L * 8 / path.bits;
                const std::uint32_t B = out_bytes(wide);
                const std::uint32_t capacity = N * B * (mono ? 2 : 1);
                Bytes expected_frame = data;
                Bytes expected_out(capacity, kFill);
                const std::uint32_t expected = convert_reference(
                    {format, expected_frame.data(), L, N, B, mono, expected_out.data(), capacity});
                zub::test::GuardedBuffer frame(data);
                zub::test::GuardedBuffer out(capacity, kFill);
                ASSERT_EQ(convert({format, frame.data(), L, N, B, mono, out.data(), capacity}), expected);
                ASSERT_EQ(out.bytes(), expected_out);
                ASSERT_EQ(frame.bytes(), expected_frame);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, KernelsMatchReference, testing::ValuesIn(kPaths), path_name);

// ---------------------------------------------------------------- numeric rules

// The binary32 form of the float rule against the binary64 reference form:
// both signs of every exponent with edge and random mantissas, the special
// values, and a million random bit patterns.
TEST(Binary32Word, MatchesTheBinary64RuleForEveryInputClass) {
    const auto check = [](std::uint32_t bits) {
        const float x = float_from_bits(bits);
        ASSERT_EQ(word_from_binary32(x), word_from_real(x)) << std::hex << "bits 0x" << bits;
    };
    std::mt19937 rng(31);
    for (std::uint32_t sign = 0; sign < 2; ++sign) {
        for (std::uint32_t exponent = 0; exponent < 256; ++exponent) {
            const std::uint32_t base = sign << 31 | exponent << 23;
            for (std::uint32_t mantissa : {0u, 1u, 2u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu}) check(base | mantissa);
            for (int i = 0; i < 512; ++i) check(base | (rng() & 0x7FFFFFu));
        }
    }
    for (int i = 0; i < 1000000; ++i) check(rng());
}

// One NaN among binary32 samples at and beyond full scale, at each position
// of two blocks of the widest kernel (32 samples), in both byte orders and to
// both widths: the vector kernels look for NaN once per block, and the lanes
// around it must keep their words.
TEST(Binary32Kernels, ANanAtEveryPositionOfABlockLeavesTheOtherSamplesAlone) {
    static const double kAround[] = {1.0, -1.0, 2.0, -2.0, 0.999, -0.5, 1e10, -1e-40};
    constexpr std::uint32_t kSamples = 64;
    for (const PathCase& path : {PathCase{"f32le", 0x20050400, 32}, PathCase{"f32be", 0x20050401, 32}}) {
        const bool big = format_of(path.codec, path.bits).format.order == ByteOrder::Big;
        for (std::uint32_t at = 0; at < kSamples; ++at) {
            Bytes data(kSamples * 4);
            for (std::uint32_t k = 0; k < kSamples; ++k) {
                const double x = k == at ? std::numeric_limits<double>::quiet_NaN() : kAround[(k + at) % 8];
                zub::testing_support::put_float_unit(data.data() + 4 * k, x, 4, big);
            }
            for (bool wide : {false, true}) {
                SCOPED_TRACE(testing::Message() << path.name << " NaN at " << at << " wide " << wide);
                const std::uint32_t capacity = kSamples * (wide ? 4 : 2);
                const Outcome expected = convert_with(convert_reference, path, data, capacity, wide, false, 0, 0);
                const Outcome actual = convert_with(convert, path, data, capacity, wide, false, 0, 0);
                ASSERT_EQ(actual.out, expected.out);
                ASSERT_EQ(actual.frame, expected.frame);
            }
        }
    }
}

#if defined(__ARM_NEON)
// The NEON float kernels (one fixed-point VCVT per vector or sample) against
// the rule, for both signs of every exponent with edge and random mantissas:
// NaNs, infinities, values beyond full scale, and the subnormals, which NEON
// flushes to zero for binary32 and whose word is 0 by the rule as well. Each
// class goes through the kernel as a whole block, read in both byte orders,
// to both output widths; the rewritten frame must hold the rule's words.
template <std::uint32_t UnitBytes, bool Big, std::uint32_t OutBytes>
void expect_neon_words(const std::vector<std::uint64_t>& bits) {
    constexpr std::uint32_t kBlock = UnitBytes == 4 ? 8 : 4;
    ASSERT_EQ(bits.size() % kBlock, 0u);
    for (std::size_t first = 0; first < bits.size(); first += kBlock) {
        Bytes frame(kBlock * UnitBytes);
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            for (std::uint32_t b = 0; b < UnitBytes; ++b) {
                const std::uint32_t shift = 8 * (Big ? UnitBytes - 1 - b : b);
                frame[i * UnitBytes + b] = static_cast<std::uint8_t>(bits[first + i] >> shift);
            }
        }
        Bytes out(kBlock * OutBytes, kFill);
        const kernels::Pass pass{frame.data(), out.data(), 0, kBlock, OutBytes, 1};
        const std::uint32_t done = UnitBytes == 4 ? (Big ? kernels::neon::float32_big(pass) : kernels::neon::float32_little(pass))
                                                  : (Big ? kernels::neon::float64_big(pass) : kernels::neon::float64_little(pass));
        ASSERT_EQ(done, kBlock);
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            const std::uint64_t u = bits[first + i];
            const std::int32_t expected = UnitBytes == 4 ? word_from_real(float_from_bits(static_cast<std::uint32_t>(u)))
                                                         : word_from_real(double_from_bits(u));
            ASSERT_EQ(static_cast<std::int32_t>(load_le32(frame.data() + 4 * i)), expected) << std::hex << "bits 0x" << u;
            const std::int32_t got = OutBytes == 4 ? static_cast<std::int32_t>(load_le32(out.data() + 4 * i))
                                                   : static_cast<std::int16_t>(load_le16(out.data() + 2 * i));
            ASSERT_EQ(got, OutBytes == 4 ? expected : expected >> 16) << std::hex << "bits 0x" << u;
        }
    }
}

template <std::uint32_t UnitBytes>
void expect_neon_words_in_every_form(const std::vector<std::uint64_t>& bits) {
    expect_neon_words<UnitBytes, false, 2>(bits);
    expect_neon_words<UnitBytes, false, 4>(bits);
    expect_neon_words<UnitBytes, true, 2>(bits);
    expect_neon_words<UnitBytes, true, 4>(bits);
}

TEST(NeonFloatWords, Binary32MatchesTheRuleForEveryInputClassSubnormalsIncluded) {
    std::mt19937 rng(32);
    std::vector<std::uint64_t> bits;
    for (std::uint32_t sign = 0; sign < 2; ++sign) {
        for (std::uint32_t exponent = 0; exponent < 256; ++exponent) {
            const std::uint32_t base = sign << 31 | exponent << 23;
            for (std::uint32_t mantissa : {0u, 1u, 2u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu}) bits.push_back(base | mantissa);
            for (int i = 0; i < 58; ++i) bits.push_back(base | (rng() & 0x7FFFFFu));
        }
    }
    for (int i = 0; i < 1 << 18; ++i) bits.push_back(rng());
    expect_neon_words_in_every_form<4>(bits);
}

TEST(NeonFloatWords, Binary64MatchesTheRuleForEveryInputClassSubnormalsIncluded) {
    std::mt19937_64 rng(64);
    std::vector<std::uint64_t> bits;
    for (std::uint64_t sign = 0; sign < 2; ++sign) {
        for (std::uint64_t exponent = 0; exponent < 2048; ++exponent) {
            const std::uint64_t base = sign << 63 | exponent << 52;
            constexpr std::uint64_t kMantissa = (std::uint64_t{1} << 52) - 1;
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

// The 16-bit reads of every load policy against the upper half of its word:
// units of one repeated byte (0x00, 0x7F, 0x80, 0xFF and every other), then
// a million random units.
template <class Load>
void expect_upper_matches_word(const char* what) {
    SCOPED_TRACE(what);
    std::mt19937 rng(16);
    std::uint8_t unit[Load::kUnitBytes];
    for (std::uint32_t round = 0; round < 256 + 1000000; ++round) {
        for (std::uint8_t& b : unit) b = static_cast<std::uint8_t>(round < 256 ? round : rng());
        for (std::uint32_t slot = 0; slot < Load::kSamplesPerUnit; ++slot) {
            ASSERT_EQ(Load::upper(unit, slot), upper_half(Load::word(unit, slot))) << "round " << round << " slot " << slot;
        }
    }
}

TEST(UpperHalf, EveryLoadPolicyReadsTheUpperHalfOfItsWord) {
    expect_upper_matches_word<load::Unsigned8>("u8");
    expect_upper_matches_word<load::Signed8>("s8");
    expect_upper_matches_word<load::Int16Little>("s16le");
    expect_upper_matches_word<load::Int16Big>("s16be");
    expect_upper_matches_word<load::Packed20>("p20");
    expect_upper_matches_word<load::Int24Little>("s24le");
    expect_upper_matches_word<load::Int24Big>("s24be");
    expect_upper_matches_word<load::Int32Little>("s32le");
    expect_upper_matches_word<load::Int32Big>("s32be");
    expect_upper_matches_word<load::Float32Little>("f32le");
    expect_upper_matches_word<load::Float32Big>("f32be");
    expect_upper_matches_word<load::Float64Little>("f64le");
    expect_upper_matches_word<load::Float64Big>("f64be");
}

}  // namespace
