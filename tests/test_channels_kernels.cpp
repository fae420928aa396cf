// Exact values of the channel treatments, through their rows of the kernel
// table: the stereo down-mix in Q15 and Q31 for 3 to 8 channels, the fold of
// 7 or 8 channels to six and the expansion of five channels to six. Each
// case runs in both columns (the shipping kernels and the portable loops),
// in place at an odd address one byte off a guard page after or before the
// samples, and, but for five to six, from an input apart from the output,
// each touching a guard page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "pcm_engine/codec_rules.h"
#include "pcm_engine/kernels/table.h"
#include "tests/support/guard_page.h"

namespace {

using Values = std::vector<int64_t>;
using zub::pcm::kernels::Isa;
using zub::rules::Treatment;
using zub::test::Guard;
using zub::test::GuardedBuffer;

// Held as int64_t like the entries of Values, so a table row can mix these limits, plain literals
// and expressions such as kQ31Centre - 1 in braces without a narrowing conversion.
constexpr int64_t kMax16 = 32767;
constexpr int64_t kMin16 = -32768;
constexpr int64_t kMax32 = 2147483647;
// Written as a difference so that each literal and the result fit in int.
constexpr int64_t kMin32 = -2147483647 - 1;
// Centre gain of the 32-bit down-mix as a fraction of 2^31, about 0.7079. A centre sample of
// kMax32 scales to just under this number and floors to kQ31Centre - 1, while kMin32 is exactly
// -2^31 and gives -kQ31Centre with no rounding.
constexpr int64_t kQ31Centre = 0x5A9C7799;

// Selects the function that run() calls and, through sample_bytes(), the sample width that put()
// and get() use. A new kernel needs an entry in both.
enum class Kernel { DownMix16, DownMix32, Fold, FiveToSix };

// One row of the value table. `in` and `out` may differ in length: a down-mix leaves two samples
// per group, the fold six, and five to six turns 5 samples into 6, so the test sizes its buffer by
// the longer of the two.
struct KernelCase {
    std::string name;
    Kernel kernel;
    // For FiveToSix this serves only the whole-group check, since run() does not pass it on; it
    // still has to be 5.
    uint32_t channels;
    Values in;   // whole groups of `channels` samples
    Values out;  // what the kernel leaves at the start of the buffer
};

// GoogleTest finds this overload by the argument's type and prints the row's name in place of its
// default rendering of the struct.
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

uint32_t sample_bytes(Kernel k) { return k == Kernel::DownMix32 ? 4 : 2; }

// Stores one sample in the machine's byte order. memcpy makes no demand on the alignment of p,
// which a write through an int16_t or int32_t pointer would. The value must already lie in the
// range of the chosen width, because the cast does not clamp.
void put(uint8_t* p, int64_t v, uint32_t bytes) {
    if (bytes == 2) {
        const int16_t s = static_cast<int16_t>(v);
        std::memcpy(p, &s, 2);
    } else {
        const int32_t s = static_cast<int32_t>(v);
        std::memcpy(p, &s, 4);
    }
}

// Counterpart of put(). Returning the signed type widens with the sign, so stored bytes FF FF come
// back as -1 and compare directly with the entries of Values.
int64_t get(const uint8_t* p, uint32_t bytes) {
    if (bytes == 2) {
        int16_t s;
        std::memcpy(&s, p, 2);
        return s;
    }
    int32_t s;
    std::memcpy(&s, p, 4);
    return s;
}

// The parentheses matter: Values{n, v} would be a list of the two numbers n and v, not n copies of
// v.
Values repeat(int64_t v, uint32_t n) { return Values(n, v); }

Values concat(Values a, const Values& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<KernelCase> kernel_cases() {
    std::vector<KernelCase> c = {
        // ---- 16-bit down-mix: worked examples
        {"dm16_3ch_full_scale_left_clamps", Kernel::DownMix16, 3, {kMax16, 0, kMax16}, {kMax16, 23169}},
        {"dm16_6ch_x3_unused", Kernel::DownMix16, 6, {10, 20, 400, 999, -40, 60, 10, 20, 400, -999, -40, 60},
         {272, 332, 272, 332}},
        {"dm16_5ch_all_minus_one", Kernel::DownMix16, 5, repeat(-1, 5), {-3, -3}},
        // 7 and 8 channels take their surround terms from the side pair (x5 x6, x6 x7)
        {"dm16_7ch_sides_x5_x6", Kernel::DownMix16, 7, {100, 200, 0, 300, 111, 222, 400}, {211, 400}},
        {"dm16_8ch_sides_x6_x7", Kernel::DownMix16, 8, {100, 200, 0, 300, 111, 222, 400, 333}, {300, 366}},
        {"dm16_7ch_x3_x4_unused", Kernel::DownMix16, 7,
         {100, 200, 0, 300, 111, 222, 400, 100, 200, 0, kMin16, kMax16, 222, 400}, {211, 400, 211, 400}},
        {"dm16_8ch_x3_to_x5_unused", Kernel::DownMix16, 8,
         {100, 200, 0, 300, 111, 222, 400, 333, 100, 200, 0, kMax16, kMin16, kMax16, 400, 333},
         {300, 366, 300, 366}},
        // the floor of a negative odd product, and of a negative odd half
        {"dm16_3ch_negative_odd_product_floors", Kernel::DownMix16, 3, {0, 0, -3}, {-3, -3}},
        {"dm16_5ch_negative_odd_half_floors", Kernel::DownMix16, 5, {0, 0, 0, -3, -3}, {-2, -2}},
        // every sample in place: two groups, the second the first reversed and negated
        {"dm16_3ch_layout", Kernel::DownMix16, 3, {1000, -2000, 3000, -3000, 2000, -1000},
         {3121, 121, -3708, 1292}},
        {"dm16_4ch_layout_right_centre_is_x3", Kernel::DownMix16, 4,
         {1000, -2000, 3000, -4000, 4000, -3000, 2000, -1000}, {3121, -4829, 5414, -3708}},
        {"dm16_5ch_layout", Kernel::DownMix16, 5,
         {1000, -2000, 3000, -4000, 5000, -5000, 4000, -3000, 2000, -1000}, {1121, 2621, -6122, 1378}},
        {"dm16_6ch_layout", Kernel::DownMix16, 6,
         {1000, -2000, 3000, -4000, 5000, -6000, 6000, -5000, 4000, -3000, 2000, -1000},
         {5621, -2879, 9828, -2672}},
        {"dm16_7ch_layout", Kernel::DownMix16, 7,
         {1000, -2000, 3000, -4000, 5000, -6000, 7000, -7000, 6000, -5000, 4000, -3000, 2000, -1000},
         {121, 3621, -9536, 1964}},
        {"dm16_8ch_layout", Kernel::DownMix16, 8,
         {1000, -2000, 3000, -4000, 5000, -6000, 7000, -8000, 8000, -7000, 6000, -5000, 4000, -3000, 2000, -1000},
         {6621, -3879, 13242, -3258}},

        // ---- 32-bit down-mix: 3 and 4 channels saturate like 5 to 8
        {"dm32_3ch_full_scale_saturates_not_wraps", Kernel::DownMix32, 3, {kMax32, 0, kMax32},
         {kMax32, kQ31Centre - 1}},
        {"dm32_3ch_negative_full_scale_saturates", Kernel::DownMix32, 3, {kMin32, 0, kMin32},
         {kMin32, -kQ31Centre}},
        {"dm32_5ch_left_saturates", Kernel::DownMix32, 5, {kMax32, 0, kMax32, kMax32, 0},
         {kMax32, kQ31Centre - 1}},
        // the 16-bit examples of 7 and 8 channels as Q31 words (v << 16): the
        // side gain a hair below one half floors each half to one less
        {"dm32_7ch_sides_x5_x6", Kernel::DownMix32, 7,
         {100 << 16, 200 << 16, 0, 300 << 16, 111 << 16, 222 << 16, 400 << 16}, {13828095, 26214399}},
        {"dm32_8ch_sides_x6_x7", Kernel::DownMix32, 8,
         {100 << 16, 200 << 16, 0, 300 << 16, 111 << 16, 222 << 16, 400 << 16, 333 << 16}, {19660799, 24018943}},
        {"dm32_8ch_x3_to_x5_unused", Kernel::DownMix32, 8,
         {100 << 16, 200 << 16, 0, kMax32, kMin32, kMax32, 400 << 16, 333 << 16}, {19660799, 24018943}},
        {"dm32_3ch_all_minus_one", Kernel::DownMix32, 3, repeat(-1, 3), {-2, -2}},
        {"dm32_4ch_all_minus_one", Kernel::DownMix32, 4, repeat(-1, 4), {-2, -2}},
        {"dm32_negative_odd_product_floors", Kernel::DownMix32, 3, {0, 0, -3}, {-3, -3}},
        {"dm32_negative_odd_side_product_floors", Kernel::DownMix32, 5, {0, 0, 0, -3, -3}, {-2, -2}},
        // side gain one half less 2^-31: full scale halves to 2^30 - 2, not 2^30 - 1
        {"dm32_5ch_side_gain_below_one_half", Kernel::DownMix32, 5, {0, 0, 0, kMax32, kMin32},
         {1073741822, -1073741823}},
        {"dm32_3ch_layout", Kernel::DownMix32, 3,
         {65536007, -131072007, 196608007, -196608007, 131072007, -65536007},
         {204714815, 8106801, -243000947, 84679067}},
        {"dm32_4ch_layout_right_centre_is_x3", Kernel::DownMix32, 4,
         {65536007, -131072007, 196608007, -262144007, 262144007, -196608007, 131072007, -65536007},
         {204714815, -316643750, 354929880, -243000947}},
        {"dm32_5ch_layout", Kernel::DownMix32, 5,
         {65536007, -131072007, 196608007, -262144007, 327680007, -327680007, 262144007, -196608007,
          131072007, -65536007},
         {73642811, 171946804, -401322813, 90197194}},
        {"dm32_6ch_layout", Kernel::DownMix32, 6,
         {65536007, -131072007, 196608007, -262144007, 327680007, -393216007, 393216007, -327680007,
          262144007, -196608007, 131072007, -65536007},
         {368554818, -188501203, 644323752, -174876269}},
        {"dm32_7ch_layout", Kernel::DownMix32, 7,
         {65536007, -131072007, 196608007, -262144007, 327680007, -393216007, 458752007, -458752007,
          393216007, -327680007, 262144007, -196608007, 131072007, -65536007},
         {8106811, 237482804, -625180681, 128483326}},
        {"dm32_8ch_layout", Kernel::DownMix32, 8,
         {65536007, -131072007, 196608007, -262144007, 327680007, -393216007, 458752007, -524288007,
          524288007, -458752007, 393216007, -327680007, 262144007, -196608007, 131072007, -65536007},
         {434090818, -254037203, 868181621, -213162400}},

        // ---- fold of 7 or 8 channels to six
        {"fold7_two_groups_slot3_repeats_x2", Kernel::Fold, 7, concat({100, 200, 300, 400, 500, 600, 700},
                                                                      {100, 200, 300, 400, 500, 600, 700}),
         {100, 200, 300, 300, 824, 994, 100, 200, 300, 300, 824, 994}},
        {"fold8_symmetric_clamp_slots_2_to_5", Kernel::Fold, 8,
         {kMin16, kMax16, kMin16, kMin16, kMax16, kMin16, kMax16, kMin16},
         {kMin16, kMax16, -32767, -32767, kMax16, -32767}},
        {"fold8_all_max", Kernel::Fold, 8, repeat(kMax16, 8), repeat(kMax16, 6)},
        {"fold8_all_min", Kernel::Fold, 8, repeat(kMin16, 8), {kMin16, kMin16, -32767, -32767, -32767, -32767}},
        {"fold7_all_max", Kernel::Fold, 7, repeat(kMax16, 7), repeat(kMax16, 6)},
        {"fold7_all_min", Kernel::Fold, 7, repeat(kMin16, 7), {kMin16, kMin16, -32767, -32767, -32767, -32767}},
        {"fold8_sums_clamp_both_ways", Kernel::Fold, 8,
         {0, 0, 0, 0, 30000, -30000, 30000, -30000}, {0, 0, 0, 0, kMax16, -32767}},
        {"fold8_negative_odd_product_floors", Kernel::Fold, 8, {0, 0, 0, 0, 0, 0, -3, -3}, {0, 0, 0, 0, -3, -3}},
        {"fold7_layout", Kernel::Fold, 7,
         {1000, -2000, 3000, -4000, 5000, -6000, 7000, -7000, 6000, -5000, 4000, -3000, 2000, -1000},
         {1000, -2000, 3000, 3000, -8243, 9949, -7000, 6000, -5000, -5000, 5414, -3708}},
        {"fold8_layout", Kernel::Fold, 8,
         {1000, -2000, 3000, -4000, 5000, -6000, 7000, -8000, 8000, -7000, 6000, -5000, 4000, -3000, 2000, -1000},
         {1000, -2000, 3000, -4000, 9949, -11657, 8000, -7000, 6000, -5000, 5414, -3708}},

        // ---- five to six
        {"five_to_six_silent_slot_3", Kernel::FiveToSix, 5, {10, 20, 30, 40, 50}, {10, 20, 30, 0, 40, 50}},
        {"five_to_six_bit_exact_over_groups", Kernel::FiveToSix, 5,
         {kMin16, kMax16, -1, 1, 0x1234, 5, 6, 7, 8, 9, -11, -12, -13, -14, -15},
         {kMin16, kMax16, -1, 0, 1, 0x1234, 5, 6, 7, 0, 8, 9, -11, -12, -13, 0, -14, -15}},
    };
    // Full scale of both signs on every channel: the first group all maximum,
    // the second all minimum.
    for (uint32_t ch = 3; ch <= 8; ++ch) {
        const std::string n = std::to_string(ch);
        c.push_back({"dm16_" + n + "ch_full_scale_both_signs", Kernel::DownMix16, ch,
                     concat(repeat(kMax16, ch), repeat(kMin16, ch)), {kMax16, kMax16, kMin16, kMin16}});
        c.push_back({"dm32_" + n + "ch_full_scale_both_signs", Kernel::DownMix32, ch,
                     concat(repeat(kMax32, ch), repeat(kMin32, ch)), {kMax32, kMax32, kMin32, kMin32}});
    }
    for (uint32_t ch = 5; ch <= 8; ++ch) {
        c.push_back({"dm32_" + std::to_string(ch) + "ch_all_minus_one", Kernel::DownMix32, ch, repeat(-1, ch),
                     {-3, -3}});
    }
    return c;
}

Treatment treatment_of(Kernel k) {
    switch (k) {
        case Kernel::DownMix16: return Treatment::DownMix16;
        case Kernel::DownMix32: return Treatment::DownMix32;
        case Kernel::Fold: return Treatment::FoldToSix;
        case Kernel::FiveToSix: return Treatment::FiveToSix;
    }
    return Treatment::DownMix16;
}

// Runs the case's groups through the row's kernel, from `in` to `out` (the
// same buffer in place), and returns the samples it leaves at `out`.
uint32_t run(Kernel k, Isa isa, uint8_t* in, uint8_t* out, uint32_t samples, uint32_t channels) {
    const zub::pcm::kernels::TreatmentRow* row =
        zub::pcm::kernels::treatment_row(treatment_of(k), channels, sample_bytes(k));
    EXPECT_NE(row, nullptr);
    if (row == nullptr) return 0;
    const uint32_t groups = samples / channels;
    if (k == Kernel::FiveToSix) {
        zub::pcm::kernels::run_back_to_front(row->kernel, isa, {in, out, 0, groups, channels});
    } else {
        zub::pcm::kernels::run(row->kernel, isa, {in, out, 0, groups, channels});
    }
    return groups * zub::rules::output_channels(treatment_of(k), channels);
}

class KernelValues : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelValues, WritesExactlyTheExpectedSamplesAndKeepsTheRest) {
    const KernelCase& c = GetParam();
    ASSERT_EQ(c.in.size() % c.channels, 0u) << "cases hold whole groups";
    const uint32_t B = sample_bytes(c.kernel);
    const std::size_t samples = std::max(c.in.size(), c.out.size());
    for (Isa isa : {zub::pcm::kernels::kShippingIsa, Isa::Portable}) {
        for (Guard guard : zub::test::kBothGuards) {
            SCOPED_TRACE(std::string(isa == Isa::Portable ? "portable, " : "shipping, ") +
                         zub::test::guard_name(guard));
            // In place, at an odd address: one spare byte between the samples
            // and the guard page.
            GuardedBuffer buffer(samples * B + 1, 0x5C, guard);
            uint8_t* const base = buffer.data() + (guard == Guard::After ? 0 : 1);
            uint8_t* const spare = guard == Guard::After ? buffer.data() + samples * B : buffer.data();
            for (std::size_t i = 0; i < c.in.size(); ++i) put(base + i * B, c.in[i], B);
            const std::vector<uint8_t> before(base, base + samples * B);

            const uint32_t written = run(c.kernel, isa, base, base, static_cast<uint32_t>(c.in.size()), c.channels);

            ASSERT_EQ(written, c.out.size());
            Values got;
            for (std::size_t i = 0; i < c.out.size(); ++i) got.push_back(get(base + i * B, B));
            EXPECT_EQ(got, c.out);
            EXPECT_EQ(std::vector<uint8_t>(base + c.out.size() * B, base + samples * B),
                      std::vector<uint8_t>(before.begin() + c.out.size() * B, before.end()))
                << "bytes behind the result keep what they held";
            EXPECT_EQ(*spare, 0x5C);
            if (c.kernel == Kernel::FiveToSix) continue;

            // From an input apart from the output: the input stays as it was,
            // the output holds the result and nothing else.
            // Both buffers touch their guard pages, a spare byte on their other side.
            const Guard out_guard = guard == Guard::After ? Guard::Before : Guard::After;
            GuardedBuffer in(c.in.size() * B + 1, 0x5C, guard);
            GuardedBuffer out(c.out.size() * B + 1, 0x6D, out_guard);
            uint8_t* const in_base = in.data() + (guard == Guard::After ? 1 : 0);
            uint8_t* const out_base = out.data() + (out_guard == Guard::After ? 1 : 0);
            for (std::size_t i = 0; i < c.in.size(); ++i) put(in_base + i * B, c.in[i], B);
            const std::vector<uint8_t> input = in.bytes();
            ASSERT_EQ(run(c.kernel, isa, in_base, out_base, static_cast<uint32_t>(c.in.size()), c.channels),
                      c.out.size());
            Values apart;
            for (std::size_t i = 0; i < c.out.size(); ++i) apart.push_back(get(out_base + i * B, B));
            EXPECT_EQ(apart, c.out);
            EXPECT_EQ(in.bytes(), input);
            EXPECT_EQ(out_guard == Guard::After ? out.data()[0] : out.data()[c.out.size() * B], 0x6D);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, KernelValues, ::testing::ValuesIn(kernel_cases()),
                         [](const auto& info) { return info.param.name; });

// The table has a row for each channel count a treatment takes, of its
// width, and none for the others, which the routing never gives it.
TEST(KernelRows, EachTreatmentTakesItsChannelCountsOnly) {
    using zub::pcm::kernels::treatment_row;
    for (uint32_t channels = 0; channels <= 12; ++channels) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const bool mixed = channels >= 3 && channels <= 8;
        EXPECT_EQ(treatment_row(Treatment::DownMix16, channels, 2) != nullptr, mixed);
        EXPECT_EQ(treatment_row(Treatment::DownMix32, channels, 4) != nullptr, mixed);
        EXPECT_EQ(treatment_row(Treatment::DownMix16, channels, 4), nullptr);
        EXPECT_EQ(treatment_row(Treatment::DownMix32, channels, 2), nullptr);
        EXPECT_EQ(treatment_row(Treatment::FoldToSix, channels, 2) != nullptr, channels == 7 || channels == 8);
        EXPECT_EQ(treatment_row(Treatment::FoldToSix, channels, 4), nullptr);
        EXPECT_EQ(treatment_row(Treatment::FiveToSix, channels, 2) != nullptr, channels == 5);
        EXPECT_EQ(treatment_row(Treatment::FiveToSix, channels, 4), nullptr);
        // The first pair takes any count, at either width.
        EXPECT_NE(treatment_row(Treatment::FirstPair, channels, 2), nullptr);
        EXPECT_NE(treatment_row(Treatment::FirstPair, channels, 4), nullptr);
        // The treatments that leave the samples as converted have no kernel.
        for (Treatment t : {Treatment::Mono, Treatment::Stereo, Treatment::PassThrough}) {
            EXPECT_EQ(treatment_row(t, channels, 2), nullptr);
            EXPECT_EQ(treatment_row(t, channels, 4), nullptr);
        }
    }
}

// A span of no group writes nothing, in either direction and column.
TEST(KernelRows, NoWholeGroupWritesNothing) {
    for (const zub::pcm::kernels::TreatmentRow& row : std::vector<zub::pcm::kernels::TreatmentRow>(
             zub::pcm::kernels::kTreatments, zub::pcm::kernels::kTreatments + zub::pcm::kernels::kTreatmentCount)) {
        for (Isa isa : {zub::pcm::kernels::kShippingIsa, Isa::Portable}) {
            SCOPED_TRACE(row.kernel.name);
            GuardedBuffer buffer(64, 0x3E);
            const uint32_t channels = row.channels != 0 ? row.channels : 9;
            if (row.treatment == Treatment::FiveToSix) {
                zub::pcm::kernels::run_back_to_front(row.kernel, isa, {buffer.data(), buffer.data(), 0, 0, channels});
            } else {
                zub::pcm::kernels::run(row.kernel, isa, {buffer.data(), buffer.data(), 0, 0, channels});
            }
            EXPECT_EQ(buffer.bytes(), std::vector<uint8_t>(64, 0x3E));
        }
    }
}

}  // namespace
