// The vector down-mix kernels against the plain loops: down_mix16() and
// down_mix32() must return the same count and leave the same bytes as
// down_mix16_reference() and down_mix32_reference(), everywhere in the
// buffer, for every channel count the mix takes, on random and extreme data,
// at group counts around the kernels' block sizes and at every alignment; and
// fold_to_six() and five_to_six() the same as their reference loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "pcm_engine/channels.h"
#include "pcm_engine/kernels/table.h"
#include "tests/support/guard_page.h"

namespace {

using zub::pcm::down_mix16;
using zub::pcm::down_mix16_reference;
using zub::pcm::down_mix32;
using zub::pcm::down_mix32_reference;
using zub::pcm::five_to_six;
using zub::pcm::five_to_six_reference;
using zub::pcm::fold_to_six;
using zub::pcm::fold_to_six_reference;
using Bytes = std::vector<std::uint8_t>;

using MixFn = std::uint32_t (*)(std::uint8_t*, std::uint32_t, std::uint32_t);

struct WidthCase {
    const char* name;
    std::uint32_t bytes;
    MixFn mix;
    MixFn reference;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

constexpr WidthCase kWidths[] = {
    {"q15", 2, down_mix16, down_mix16_reference},
    {"q31", 4, down_mix32, down_mix32_reference},
};

enum class Data { Random, Extremes, FullScale };

// Random bytes, or samples drawn from the values at the edges of the sums
// (full scale both ways, just inside, -1, 0, 1, the odd values whose floors
// differ), or all at one full-scale sign so that every sum saturates.
Bytes samples(Data data, std::uint32_t count, std::uint32_t width, std::mt19937& rng) {
    Bytes out(std::size_t{count} * width);
    if (data == Data::Random) {
        for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
        return out;
    }
    const std::int64_t max = width == 2 ? 32767 : 2147483647;
    const std::int64_t min = -max - 1;
    const std::int64_t edges[] = {max, min, max - 1, min + 1, -1, 0, 1, -3, 3, max / 2, min / 2, max / 3 * 2};
    const bool positive = rng() % 2 == 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int64_t v = data == Data::FullScale ? (positive ? max : min) : edges[rng() % (sizeof edges / sizeof edges[0])];
        for (std::uint32_t b = 0; b < width; ++b) {
            out[std::size_t{i} * width + b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * b));
        }
    }
    return out;
}

// Runs the kernel and the reference on copies of the same buffer, the
// samples `offset` bytes in, and expects the same count and the same bytes.
// `per_group` is the samples each whole group leaves: 2 for the mixes, 6 for the fold.
void expect_same(const WidthCase& width, const Bytes& input, std::uint32_t count, std::uint32_t channels,
                 std::uint32_t offset, std::uint32_t per_group = 2) {
    Bytes fast(offset + input.size() + 8, 0xA5);
    if (!input.empty()) std::memcpy(fast.data() + offset, input.data(), input.size());
    Bytes slow = fast;
    const std::uint32_t got = width.mix(fast.data() + offset, count, channels);
    const std::uint32_t want = width.reference(slow.data() + offset, count, channels);
    ASSERT_EQ(got, want);
    ASSERT_EQ(got, per_group * (count / channels));
    for (std::size_t i = 0; i < fast.size(); ++i) {
        ASSERT_EQ(fast[i], slow[i]) << "byte " << i << " (sample " << (i - offset) / width.bytes << ")";
    }
}

// Group counts around the block sizes (4 and 8 groups), a frame's worth, and
// an incomplete last group; each of `channel_counts`, the first `offsets`
// alignments and every data class.
void block_edges(const WidthCase& width, std::initializer_list<std::uint32_t> channel_counts, std::uint32_t offsets,
                 std::uint32_t per_group, std::mt19937& rng) {
    const std::uint32_t group_counts[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 341, 1365};
    for (std::uint32_t channels : channel_counts) {
        for (std::uint32_t groups : group_counts) {
            for (std::uint32_t partial : {0u, channels - 1}) {
                for (Data data : {Data::Random, Data::Extremes, Data::FullScale}) {
                    for (std::uint32_t offset = 0; offset < offsets; ++offset) {
                        SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(groups) +
                                     " groups + " + std::to_string(partial) + ", data " +
                                     std::to_string(static_cast<int>(data)) + ", offset " + std::to_string(offset));
                        const std::uint32_t count = groups * channels + partial;
                        expect_same(width, samples(data, count, width.bytes, rng), count, channels, offset, per_group);
                    }
                }
            }
        }
    }
}

class DownMixReference : public testing::TestWithParam<WidthCase> {};

TEST_P(DownMixReference, SameBytesAsThePlainLoop) {
    std::mt19937 rng(20261223);
    block_edges(GetParam(), {3, 4, 5, 6, 7, 8}, 4, 2, rng);
}

// A million random samples per channel count the vector kernels take.
TEST_P(DownMixReference, RandomSweep) {
    const WidthCase& width = GetParam();
    std::mt19937 rng(7);
    for (std::uint32_t channels : {3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const std::uint32_t count = (1u << 20) / channels * channels + 1;
        expect_same(width, samples(Data::Random, count, width.bytes, rng), count, channels, 1);
    }
}

// Counts the mix does not take write nothing, as in the plain loop.
TEST_P(DownMixReference, OtherChannelCountsWriteNothing) {
    const WidthCase& width = GetParam();
    std::mt19937 rng(3);
    for (std::uint32_t channels : {0u, 1u, 2u, 9u}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const Bytes input = samples(Data::Random, 72, width.bytes, rng);
        Bytes buffer = input;
        EXPECT_EQ(width.mix(buffer.data(), 72, channels), 0u);
        EXPECT_EQ(buffer, input);
    }
}

std::string width_name(const testing::TestParamInfo<WidthCase>& info) { return info.param.name; }

constexpr WidthCase kFold = {"fold", 2, fold_to_six, fold_to_six_reference};

// The fold of 7 and 8 channels to six (16-bit samples), as the down-mixes are
// tested above, then a random sweep.
TEST(FoldReference, SameBytesAsThePlainLoop) {
    std::mt19937 rng(20261225);
    block_edges(kFold, {7, 8}, 2, 6, rng);
    for (std::uint32_t channels : {7u, 8u}) {
        const std::uint32_t count = (1u << 20) / channels * channels + 1;
        expect_same(kFold, samples(Data::Random, count, 2, rng), count, channels, 1, 6);
    }
}

// Some vector kernels read a few bytes past their block, where the bytes are
// still samples of the groups: with the samples ending against an
// inaccessible page, every group count up to a few blocks must mix or fold
// without touching it and leave the plain loop's bytes.
TEST(GroupKernels, SamplesEndingAtAGuardPage) {
    std::mt19937 rng(4096);
    for (const WidthCase& width : {kWidths[0], kWidths[1], kFold}) {
        const bool fold = width.mix == kFold.mix;
        const std::vector<std::uint32_t> channel_counts = fold ? std::vector<std::uint32_t>{7, 8}
                                                               : std::vector<std::uint32_t>{3, 4, 5, 6, 7, 8};
        for (std::uint32_t channels : channel_counts) {
            for (std::uint32_t groups = 1; groups <= 20; ++groups) {
                SCOPED_TRACE(std::string(width.name) + ", " + std::to_string(channels) + " channels, " +
                             std::to_string(groups) + " groups");
                const std::uint32_t count = groups * channels;
                const Bytes input = samples(Data::Random, count, width.bytes, rng);
                zub::test::GuardedBuffer fast(input);
                Bytes slow = input;
                ASSERT_EQ(width.mix(fast.data(), count, channels), width.reference(slow.data(), count, channels));
                ASSERT_EQ(fast.bytes(), slow);
            }
        }
    }
}

// The expansion of five channels to six, which runs back to front: group
// counts around its block, capacities that cut the groups anywhere (the
// groups that fit), and the bytes beyond the capacity kept.
TEST(FiveToSixReference, SameBytesAsThePlainLoop) {
    std::mt19937 rng(56);
    for (std::uint32_t groups : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 33u, 1365u}) {
        for (std::uint32_t partial : {0u, 4u}) {
            const std::uint32_t count = groups * 5 + partial;
            const std::uint32_t full = groups * 12;
            for (std::uint32_t capacity : {full, full + 11, full > 13 ? full - 13 : 0u, full / 2, 2 * count}) {
                for (std::uint32_t offset = 0; offset < 2; ++offset) {
                    SCOPED_TRACE(std::to_string(groups) + " groups + " + std::to_string(partial) + ", capacity " +
                                 std::to_string(capacity) + ", offset " + std::to_string(offset));
                    const Bytes input = samples(Data::Random, count, 2, rng);
                    Bytes fast(offset + std::max<std::size_t>(input.size(), capacity) + 8, 0xA5);
                    if (!input.empty()) std::memcpy(fast.data() + offset, input.data(), input.size());
                    Bytes slow = fast;
                    const std::uint32_t got = five_to_six(fast.data() + offset, count, capacity);
                    ASSERT_EQ(got, five_to_six_reference(slow.data() + offset, count, capacity));
                    ASSERT_EQ(fast, slow);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, DownMixReference, testing::ValuesIn(kWidths), width_name);

// The down-mix forms that read big-endian 16-bit samples from a frame apart
// from the output (storing them back swapped), or six channels in the HDMV
// order, the reordering of HDMV 5.1, and the unpadding of the HDMV groups of
// odd channel counts: the shipping kernels against the portable ones alone,
// the output and the frame byte for byte, at group counts around the blocks,
// every alignment of both buffers and every data class, then a million
// samples.
struct FormCase {
    const char* name;
    zub::pcm::kernels::GroupPath path;
    std::uint32_t bytes;
    bool apart;  // the frame lies apart from the output
    std::initializer_list<std::uint32_t> channel_counts;
    std::uint32_t out_per_group = 2;  // 0: the group's channels (mono: a pair)
    bool padded = false;              // a group holds a padding sample after its channels
    std::uint32_t out_bytes = 0;      // an output sample's bytes; 0: `bytes`

    std::uint32_t in_slots(std::uint32_t channels) const { return padded ? channels + 1 : channels; }
    std::uint32_t out_samples(std::uint32_t channels) const {
        return out_per_group != 0 ? out_per_group : channels == 1 ? 2 : channels;
    }
    std::uint32_t out_width() const { return out_bytes != 0 ? out_bytes : bytes; }
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

using zub::pcm::kernels::GroupPath;
const FormCase kForms[] = {
    {"swapped", GroupPath::DownMix16Swapped, 2, true, {3, 4, 5, 6, 7, 8}},
    {"hdmv6", GroupPath::DownMix16Hdmv6, 2, false, {6}},
    {"hdmv6_swapped", GroupPath::DownMix16Hdmv6Swapped, 2, true, {6}},
    {"hdmv6_q31", GroupPath::DownMix32Hdmv6, 4, false, {6}},
    {"reorder_hdmv6", GroupPath::ReorderHdmv6, 2, true, {6}, 6},
    {"reorder_hdmv6_in_place", GroupPath::ReorderHdmv6, 2, false, {6}, 6},
    {"reorder_hdmv6_swapped", GroupPath::ReorderHdmv6Swapped, 2, true, {6}, 6},
    {"unpad_hdmv16_swapped", GroupPath::UnpadHdmv16Swapped, 2, true, {1, 3, 5, 7}, 0, true},
    {"unpad_hdmv24_to16", GroupPath::UnpadHdmv24To16, 3, true, {1, 3, 5, 7}, 0, true, 2},
    {"unpad_hdmv24_to32", GroupPath::UnpadHdmv24To32, 3, true, {1, 3, 5, 7}, 0, true, 4},
};

void expect_same_form(const FormCase& form, const Bytes& input, std::uint32_t channels, std::uint32_t offset) {
    namespace k = zub::pcm::kernels;
    const auto& row = k::row_of(form.path);
    const std::uint32_t groups = static_cast<std::uint32_t>(input.size() / form.bytes / form.in_slots(channels));
    Bytes frame(offset + input.size() + 8, 0xA5);
    if (!input.empty()) std::memcpy(frame.data() + offset, input.data(), input.size());
    Bytes out(offset + std::size_t{groups} * form.out_samples(channels) * form.out_width() + 8, 0x5A);
    Bytes frame_slow = frame;
    Bytes out_slow = out;
    std::uint8_t* const fast_out = form.apart ? out.data() + offset : frame.data() + offset;
    std::uint8_t* const slow_out = form.apart ? out_slow.data() + offset : frame_slow.data() + offset;
    k::run(row, k::kShippingIsa, frame.data() + offset, fast_out, groups, channels);
    k::run(row, k::Isa::Portable, frame_slow.data() + offset, slow_out, groups, channels);
    ASSERT_EQ(frame, frame_slow);
    ASSERT_EQ(out, out_slow);
}

class DownMixForms : public testing::TestWithParam<FormCase> {};

TEST_P(DownMixForms, ShippingKernelsGiveThePortableBytes) {
    const FormCase& form = GetParam();
    std::mt19937 rng(1225);
    for (std::uint32_t channels : form.channel_counts) {
        for (std::uint32_t groups : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 17u, 33u, 341u}) {
            for (Data data : {Data::Random, Data::Extremes, Data::FullScale}) {
                for (std::uint32_t offset = 0; offset < 4; ++offset) {
                    SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(groups) + " groups, data " +
                                 std::to_string(static_cast<int>(data)) + ", offset " + std::to_string(offset));
                    const std::uint32_t count = groups * form.in_slots(channels);
                    expect_same_form(form, samples(data, count, form.bytes, rng), channels, offset);
                }
            }
        }
        SCOPED_TRACE(std::to_string(channels) + " channels, a million samples");
        const std::uint32_t slots = form.in_slots(channels);
        expect_same_form(form, samples(Data::Random, (1u << 20) / slots * slots, form.bytes, rng), channels, 1);
    }
}

// The unpadding kernels with the frame and the output each ending against an
// inaccessible page, at every group count up to a few blocks: the NEON
// kernels of five and seven 16-bit channels write past a group's output
// into the next group's, so their last block must stop a group short of
// the end, and the bytes must still be the portable kernels'.
TEST(UnpadKernels, FrameAndOutputEndingAtGuardPages) {
    namespace k = zub::pcm::kernels;
    std::mt19937 rng(4097);
    for (const FormCase& form : kForms) {
      if (!form.padded) continue;
      SCOPED_TRACE(form.name);
      for (std::uint32_t channels : form.channel_counts) {
        for (std::uint32_t groups = 0; groups <= 40; ++groups) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(groups) + " groups");
            const Bytes input = samples(Data::Random, groups * form.in_slots(channels), form.bytes, rng);
            const std::size_t out_size = std::size_t{groups} * form.out_samples(channels) * form.out_width();
            zub::test::GuardedBuffer frame(input);
            zub::test::GuardedBuffer out(out_size);
            Bytes frame_slow = input;
            Bytes out_slow(out_size, 0xA5);
            k::run(k::row_of(form.path), k::kShippingIsa, frame.data(), out.data(), groups, channels);
            k::run(k::row_of(form.path), k::Isa::Portable, frame_slow.data(), out_slow.data(), groups, channels);
            ASSERT_EQ(frame.bytes(), frame_slow);
            ASSERT_EQ(out.bytes(), out_slow);
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, DownMixForms, testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
