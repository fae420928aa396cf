// Exact values of the channel treatments, called directly: the stereo down-mix
// in Q15 and Q31 for 3 to 8 channels, the fold of 7 or 8 channels to six and
// the expansion of five channels to six. Each case runs in a buffer that
// starts at an odd address and ends against a guard page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "pcm_engine/channels.h"
#include "tests/support/guard_page.h"

namespace {

using Values = std::vector<int64_t>;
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

// Builds the table once for the instantiation below. Each name becomes part of a test name, so it
// must be unique and hold only letters, digits and underscores.
std::vector<KernelCase> kernel_cases() {
    // The layout rows give each channel its own magnitude, so reading a wrong channel changes the
    // result. In dm16_5ch_layout the second group is -5000, 4000, -3000, 2000, -1000: the centre
    // -3000 * 23170 / 32768 is -2121.3 and floors to -2122, so left is -5000 - 2122 + 1000 = -6122
    // and right is 4000 - 2122 - 500 = 1378. The fold works the same way: 400 plus the floor of
    // 600 * 23170 / 32768, which is 424, gives 824.
    std::vector<KernelCase> c = {
        // ---- 16-bit down-mix: worked examples
        {"dm16_3ch_full_scale_left_clamps", Kernel::DownMix16, 3, {kMax16, 0, kMax16}, {kMax16, 23169}},
        {"dm16_6ch_x3_unused", Kernel::DownMix16, 6, {10, 20, 400, 999, -40, 60, 10, 20, 400, -999, -40, 60},
         {272, 332, 272, 332}},
        {"dm16_5ch_all_minus_one", Kernel::DownMix16, 5, repeat(-1, 5), {-3, -3}},
        {"dm16_7ch_sides_x3_x6", Kernel::DownMix16, 7, {100, 200, 0, 300, 111, 222, 400}, {250, 400}},
        {"dm16_8ch_sides_x3_x6", Kernel::DownMix16, 8, {100, 200, 0, 300, 111, 222, 400, 333}, {250, 400}},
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
         {1121, 3621, -8536, 1964}},
        {"dm16_8ch_layout", Kernel::DownMix16, 8,
         {1000, -2000, 3000, -4000, 5000, -6000, 7000, -8000, 8000, -7000, 6000, -5000, 4000, -3000, 2000, -1000},
         {1121, 3621, 9742, -1758}},

        // ---- 32-bit down-mix: 3 and 4 channels saturate like 5 to 8
        {"dm32_3ch_full_scale_saturates_not_wraps", Kernel::DownMix32, 3, {kMax32, 0, kMax32},
         {kMax32, kQ31Centre - 1}},
        {"dm32_3ch_negative_full_scale_saturates", Kernel::DownMix32, 3, {kMin32, 0, kMin32},
         {kMin32, -kQ31Centre}},
        {"dm32_5ch_left_saturates", Kernel::DownMix32, 5, {kMax32, 0, kMax32, kMax32, 0},
         {kMax32, kQ31Centre - 1}},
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
         {73642811, 237482804, -559644681, 128483326}},
        {"dm32_8ch_layout", Kernel::DownMix32, 8,
         {65536007, -131072007, 196608007, -262144007, 327680007, -393216007, 458752007, -524288007,
          524288007, -458752007, 393216007, -327680007, 262144007, -196608007, 131072007, -65536007},
         {73642811, 237482804, 638805614, -114858393}},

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
        // Even with three channels the sum leaves the range: 32767 + 23169 is 55936, which has to
        // come out as 32767.
        c.push_back({"dm16_" + n + "ch_full_scale_both_signs", Kernel::DownMix16, ch,
                     concat(repeat(kMax16, ch), repeat(kMin16, ch)), {kMax16, kMax16, kMin16, kMin16}});
        // Here the sum 2147483647 + 1520203672 does not fit in 32 bits; an addition that wrapped
        // would turn it negative instead of leaving kMax32.
        c.push_back({"dm32_" + n + "ch_full_scale_both_signs", Kernel::DownMix32, ch,
                     concat(repeat(kMax32, ch), repeat(kMin32, ch)), {kMax32, kMax32, kMin32, kMin32}});
    }
    // Starts at 5 because 3 and 4 channels have no side term and give -2, as listed in the table.
    // With a side term, -1, the centre floored to -1 and the side floored to -1 add up to -3;
    // rounding toward zero would leave -1.
    for (uint32_t ch = 5; ch <= 8; ++ch) {
        c.push_back({"dm32_" + std::to_string(ch) + "ch_all_minus_one", Kernel::DownMix32, ch, repeat(-1, ch),
                     {-3, -3}});
    }
    return c;
}

// Calls the kernel in place on `buffer`. `count` and the result are in samples, `capacity` is in
// bytes. Only five to six takes the capacity, because it is the one kernel whose output is longer
// than its input.
uint32_t run(Kernel k, uint8_t* buffer, uint32_t count, uint32_t channels, uint32_t capacity) {
    switch (k) {
        case Kernel::DownMix16: return zub::pcm::down_mix16(buffer, count, channels);
        case Kernel::DownMix32: return zub::pcm::down_mix32(buffer, count, channels);
        case Kernel::Fold: return zub::pcm::fold_to_six(buffer, count, channels);
        case Kernel::FiveToSix: return zub::pcm::five_to_six(buffer, count, capacity);
    }
    // Reached only by a value outside the enumerators, as each named kernel returns from the
    // switch.
    return 0;
}

class KernelValues : public ::testing::TestWithParam<KernelCase> {};

// Lays the input out in the buffer, runs the kernel over it in place, then checks the sample
// count, the values, the bytes behind the result and the byte in front.
TEST_P(KernelValues, WritesExactlyTheExpectedSamplesAndKeepsTheRest) {
    const KernelCase& c = GetParam();
    // Stops on a row with a missing or extra sample, which would otherwise show up as a puzzling
    // mismatch of values.
    ASSERT_EQ(c.in.size() % c.channels, 0u) << "cases hold whole groups";
    const uint32_t B = sample_bytes(c.kernel);
    // Room for whichever is longer, input or result, and no more. The 15 samples of the longest
    // five to six row need 18 slots, while a down-mix of 16 samples needs only the 16 it reads.
    const std::size_t samples = std::max(c.in.size(), c.out.size());
    // One spare byte in front puts the samples at an odd address.
    GuardedBuffer buffer(samples * B + 1, 0x5C);
    uint8_t* const base = buffer.data() + 1;
    for (std::size_t i = 0; i < c.in.size(); ++i) put(base + i * B, c.in[i], B);
    // Taken after the input is stored, so the later comparison expects the old input samples
    // behind a shorter result, not the fill byte.
    const std::vector<uint8_t> before(base, base + samples * B);

    const uint32_t written = run(c.kernel, base, static_cast<uint32_t>(c.in.size()), c.channels,
                                 static_cast<uint32_t>(samples * B));

    // The result counts samples, not bytes. A wrong count ends the case here, before values are
    // compared.
    ASSERT_EQ(written, c.out.size());
    Values got;
    for (std::size_t i = 0; i < c.out.size(); ++i) got.push_back(get(base + i * B, B));
    EXPECT_EQ(got, c.out);
    // After a down-mix of two 8-channel groups this covers samples 4 to 15, which must still hold
    // the input. For five to six the result fills the buffer and both ranges are empty.
    EXPECT_EQ(std::vector<uint8_t>(base + c.out.size() * B, base + samples * B),
              std::vector<uint8_t>(before.begin() + c.out.size() * B, before.end()))
        << "bytes behind the result keep what they held";
    // The spare byte still holds its fill value unless the kernel wrote in front of its first
    // sample.
    EXPECT_EQ(buffer.data()[0], 0x5C);
}

INSTANTIATE_TEST_SUITE_P(Tables, KernelValues, ::testing::ValuesIn(kernel_cases()),
                         [](const auto& info) { return info.param.name; });

// Counts outside a kernel's range, and sample counts short of one group, write nothing.
TEST(KernelLimits, NoWholeGroupOrForeignChannelCountWritesNothing) {
    struct Limit {
        Kernel kernel;
        uint32_t channels;
        uint32_t count;
    };
    // The first six rows hold whole groups for their channel count, such as 8 samples of 2
    // channels, so only the count itself can be the reason for writing nothing. The last four are
    // one sample short of a single group.
    const Limit limits[] = {
        {Kernel::DownMix16, 2, 8}, {Kernel::DownMix16, 9, 18}, {Kernel::DownMix32, 1, 8},
        {Kernel::DownMix32, 9, 18}, {Kernel::Fold, 6, 12}, {Kernel::Fold, 9, 18},
        {Kernel::DownMix16, 6, 5}, {Kernel::DownMix32, 3, 2}, {Kernel::Fold, 8, 7},
        {Kernel::FiveToSix, 5, 4},
    };
    for (const Limit& l : limits) {
        SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(l.kernel)) + ", " +
                     std::to_string(l.channels) + " ch, " + std::to_string(l.count) + " samples");
        const uint32_t B = sample_bytes(l.kernel);
        // Sized to exactly the samples announced, so a kernel that went on to the missing sample
        // of a short group would run into the guard page.
        GuardedBuffer buffer(l.count * B, 0x3E);
        EXPECT_EQ(run(l.kernel, buffer.data(), l.count, l.channels, l.count * B), 0u);
        EXPECT_EQ(buffer.bytes(), std::vector<uint8_t>(l.count * B, 0x3E));
    }
}

// Five to six writes only the whole six-sample groups that fit the capacity,
// and never past it, even when the samples it holds are more.
TEST(KernelLimits, FiveToSixStopsAtTheLastWholeGroupThatFits) {
    const Values in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // The range starts at 30 because the 15 input samples already take 30 bytes. Capacities 30 to
    // 35 hold two output groups of 12 bytes and 36 holds three; at 35 a third group would end one
    // byte past the buffer.
    for (uint32_t capacity = 30; capacity <= 36; ++capacity) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        GuardedBuffer buffer(capacity, 0x3E);
        for (std::size_t i = 0; i < in.size(); ++i) put(buffer.data() + 2 * i, in[i], 2);
        const uint32_t groups = capacity / 12;
        ASSERT_EQ(zub::pcm::five_to_six(buffer.data(), 15, capacity), 6 * groups);
        // The expansion overlaps its own input: the first output group ends in slot 5, where input
        // value 6 starts the second group. A plain forward pass would overwrite that 6 with 5
        // before reading it, and slot 6 would then not match.
        const Values expected = {1, 2, 3, 0, 4, 5, 6, 7, 8, 0, 9, 10, 11, 12, 13, 0, 14, 15};
        // Compares only the slots reported as written: the first 12 entries for two groups, all 18
        // for three.
        for (uint32_t i = 0; i < 6 * groups; ++i) EXPECT_EQ(get(buffer.data() + 2 * i, 2), expected[i]) << i;
    }
}

}  // namespace
