// The codec table's lookup: every listed codec type finds its own row, and
// every other codec type, however close to a listed one, takes the defaults.
#include <gtest/gtest.h>

#include <cstdint>

#include "pcm_engine/format.h"

namespace {

using namespace zub::pcm;

bool same_row(const CodecRow& a, const CodecRow& b) {
    return a.codec == b.codec && a.eight_bit == b.eight_bit && a.sixteen_bit == b.sixteen_bit &&
           a.packed_20_bit == b.packed_20_bit && a.twenty_four_bit == b.twenty_four_bit && a.wide == b.wide &&
           a.wide_order == b.wide_order;
}

bool listed(std::uint32_t codec) {
    for (const CodecRow& row : kCodecRows) {
        if (row.codec == codec) return true;
    }
    return false;
}

TEST(CodecTable, EveryListedCodecFindsItsOwnRow) {
    for (const CodecRow& row : kCodecRows) {
        EXPECT_TRUE(same_row(codec_row(row.codec), row)) << std::hex << row.codec;
    }
}

// The index keys on a few bits of the codec type; a type that shares a slot
// with a listed one but differs anywhere else must not be taken for it.
TEST(CodecTable, CodecsOneOrTwoBitsAwayFromARowTakeTheDefaults) {
    for (const CodecRow& row : kCodecRows) {
        for (int i = 0; i < 32; ++i) {
            for (int j = i; j < 32; ++j) {
                const std::uint32_t codec = row.codec ^ (1u << i) ^ (j == i ? 0 : 1u << j);
                if (listed(codec)) continue;
                ASSERT_TRUE(same_row(codec_row(codec), kDefaultRow)) << std::hex << codec;
            }
        }
    }
}

bool same_lookup(const FormatLookup& a, const FormatLookup& b) {
    if (a.status != b.status) return false;
    return a.status != FormatStatus::Ok || (a.format.encoding == b.format.encoding &&
                                            a.format.order == b.format.order &&
                                            a.format.message_tag == b.format.message_tag);
}

// The decode call's table gives, for every listed codec type and every type
// one or two bits away from one, at every width, the format of its row.
TEST(CodecTable, TheFormatTableAgreesWithTheRows) {
    const std::uint32_t widths[] = {0, 1, 8, 16, 20, 24, 32, 48, 64, 65, 128, 0xFFFFFFFFu};
    for (const CodecRow& row : kCodecRows) {
        for (int i = -1; i < 32; ++i) {
            for (int j = i; j < 32; ++j) {
                const std::uint32_t flip = (i < 0 ? 0 : 1u << i) ^ (j == i ? 0 : 1u << j);
                const std::uint32_t codec = row.codec ^ flip;
                for (std::uint32_t bits : widths) {
                    ASSERT_TRUE(same_lookup(format_of(codec, bits), format_for(codec_row(codec), bits)))
                        << std::hex << codec << std::dec << " at " << bits << " bits";
                }
            }
        }
    }
}

TEST(CodecTable, UnlistedCodecsReadTheDefaultFormats) {
    for (std::uint32_t codec : {0u, 0x20050100u, 0x20050600u, 0xFFFFFFFFu, 0x20210101u}) {
        SCOPED_TRACE(codec);
        EXPECT_EQ(format_of(codec, 8).format.encoding, Encoding::Signed8);
        EXPECT_EQ(format_of(codec, 16).format.order, ByteOrder::Little);
        EXPECT_EQ(format_of(codec, 20).status, FormatStatus::Refused20Bit);
        EXPECT_EQ(format_of(codec, 24).format.order, ByteOrder::Little);
        EXPECT_EQ(format_of(codec, 32).format.encoding, Encoding::Int32);
        EXPECT_EQ(format_of(codec, 64).status, FormatStatus::NoConverter);
    }
}

}  // namespace

namespace {

// The sample count that a decode call takes for every width is the plain
// quotient, for any 32-bit L * 8: the edges of the range, the multiples of
// the width and their neighbours, and a pseudo-random sweep.
TEST(SampleCount, EqualsThePlainQuotientForEveryWidth) {
    for (std::uint32_t bits : kWidths) {
        SCOPED_TRACE(bits);
        const SampleCount count = sample_count_of(bits);
        const auto check = [&](std::uint32_t x) { ASSERT_EQ(divide(count, x), x / bits) << x; };
        for (std::uint32_t x : {0u, 1u, 7u, 8u, bits - 1, bits, bits + 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF8u,
                                0xFFFFFFFFu}) {
            check(x);
        }
        for (std::uint64_t m = bits; m <= 0xFFFFFFFFu; m = m * 3 + bits) {
            check(static_cast<std::uint32_t>(m - 1));
            check(static_cast<std::uint32_t>(m));
        }
        std::uint32_t state = 0x9E3779B9u;
        for (int i = 0; i < 1 << 20; ++i) {
            state = state * 1664525u + 1013904223u;
            check(state);
        }
    }
}

TEST(FormatTable, EveryWidthWithoutAConverterIsRefused) {
    for (std::uint32_t bits : {0u, 1u, 7u, 9u, 12u, 15u, 17u, 31u, 33u, 48u, 63u, 65u, 128u, 0xFFFFFFFFu}) {
        EXPECT_EQ(format_of(0x20050100, bits).status, FormatStatus::NoConverter) << bits;
        EXPECT_EQ(format_of(ZUB_CODEC_HDMV_LPCM, bits).status, FormatStatus::NoConverter) << bits;
    }
    EXPECT_EQ(format_of(ZUB_CODEC_HDMV_LPCM, 20).status, FormatStatus::Ok);
    EXPECT_EQ(format_of(0x20050500, 32).status, FormatStatus::NoConverter);  // binary64 units
    EXPECT_EQ(format_of(0x20050400, 64).status, FormatStatus::NoConverter);  // binary32 units
}

}  // namespace
