// The codec table's lookup: every listed codec type finds its own row, and
// every other codec type, however close to a listed one, takes the defaults.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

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


// What the decode call must find at each width, written out per codec type
// from the format descriptions (not from the rows): the encoding and byte
// order, the capacity message's number, or the refusal.
struct Expected {
    FormatStatus status;
    Encoding encoding;
    ByteOrder order;
};

constexpr Expected ok(Encoding e, ByteOrder o) { return {FormatStatus::Ok, e, o}; }
constexpr Expected kNoConverter{FormatStatus::NoConverter, Encoding::Signed8, ByteOrder::Little};
constexpr Expected kRefused20{FormatStatus::Refused20Bit, Encoding::Signed8, ByteOrder::Little};
constexpr ByteOrder kLe = ByteOrder::Little;
constexpr ByteOrder kBe = ByteOrder::Big;

struct CodecFormats {
    std::uint32_t codec;
    Expected at[6];  // 8, 16, 20, 24, 32, 64 bits
};

constexpr Expected kDefaults[6] = {ok(Encoding::Signed8, kLe),  ok(Encoding::Int16, kLe), kRefused20,
                                   ok(Encoding::Int24, kLe),    ok(Encoding::Int32, kLe), kNoConverter};

const CodecFormats kExpectedFormats[] = {
    {ZUB_CODEC_HDMV_LPCM,
     {ok(Encoding::Signed8, kLe), ok(Encoding::Int16, kBe), ok(Encoding::Packed20, kBe), ok(Encoding::Int24, kBe),
      ok(Encoding::Int32, kLe), kNoConverter}},
    {0x20050200, {ok(Encoding::Signed8, kLe), ok(Encoding::Int16, kBe), kRefused20, ok(Encoding::Int24, kLe),
                  ok(Encoding::Int32, kLe), kNoConverter}},
    {0x20050801, {ok(Encoding::Signed8, kLe), ok(Encoding::Int16, kBe), kRefused20, ok(Encoding::Int24, kLe),
                  ok(Encoding::Int32, kLe), kNoConverter}},
    {0x20050300, {ok(Encoding::Unsigned8, kLe), ok(Encoding::Int16, kLe), kRefused20, ok(Encoding::Int24, kLe),
                  ok(Encoding::Int32, kLe), kNoConverter}},
    {0x20050601, {ok(Encoding::Signed8, kLe), ok(Encoding::Int16, kLe), kRefused20, ok(Encoding::Int24, kBe),
                  ok(Encoding::Int32, kLe), kNoConverter}},
    {0x20050400, {ok(Encoding::Signed8, kLe), ok(Encoding::Int16, kLe), kRefused20, ok(Encoding::Int24, kLe),
                  ok(Encoding::Float32, kLe), kNoConverter}},
    {0x20050401, {ok(Encoding::Signed8, kLe), ok(Encoding::Int16, kLe), kRefused20, ok(Encoding::Int24, kLe),
                  ok(Encoding::Float32, kBe), kNoConverter}},
    {0x20050500, {ok(Encoding::Signed8, kLe), ok(Encoding::Int16, kLe), kRefused20, ok(Encoding::Int24, kLe),
                  kNoConverter, ok(Encoding::Float64, kLe)}},
    {0x20050501, {ok(Encoding::Signed8, kLe), ok(Encoding::Int16, kLe), kRefused20, ok(Encoding::Int24, kLe),
                  kNoConverter, ok(Encoding::Float64, kBe)}},
    {0x20050701, {ok(Encoding::Signed8, kLe), ok(Encoding::Int16, kLe), kRefused20, ok(Encoding::Int24, kLe),
                  ok(Encoding::Int32, kBe), kNoConverter}},
};

constexpr std::uint32_t kExpectedWidths[6] = {8, 16, 20, 24, 32, 64};
constexpr std::uint16_t kMessageNumbers[6] = {1021, 952, 873, 806, 570, 570};

void expect_formats(std::uint32_t codec, const Expected (&at)[6]) {
    for (int w = 0; w < 6; ++w) {
        const FormatLookup& found = format_of(codec, kExpectedWidths[w]);
        ASSERT_EQ(found.status, at[w].status) << std::hex << codec << std::dec << " at " << kExpectedWidths[w];
        if (found.status != FormatStatus::Ok) continue;
        ASSERT_EQ(found.format.encoding, at[w].encoding) << std::hex << codec << std::dec << " at " << kExpectedWidths[w];
        ASSERT_EQ(found.format.order, at[w].order) << std::hex << codec << std::dec << " at " << kExpectedWidths[w];
        ASSERT_EQ(found.format.message_tag, kMessageNumbers[w]) << std::hex << codec << std::dec << " at "
                                                                << kExpectedWidths[w];
    }
    for (std::uint32_t bits : {0u, 1u, 48u, 65u, 128u, 0xFFFFFFFFu}) {
        ASSERT_EQ(format_of(codec, bits).status, FormatStatus::NoConverter) << std::hex << codec << std::dec
                                                                            << " at " << bits;
    }
}

// The decode call's table gives every codec type with formats of its own
// those formats, and every type one or two bits away from one of them (which
// may share its index slot) the defaults.
TEST(CodecTable, EveryCodecAndItsNeighboursFindTheirFormatsAtEveryWidth) {
    ASSERT_EQ(std::size(kExpectedFormats), static_cast<std::size_t>(kRowCount));
    auto has_own_formats = [](std::uint32_t codec) {
        for (const CodecFormats& c : kExpectedFormats) {
            if (c.codec == codec) return true;
        }
        return false;
    };
    for (const CodecFormats& c : kExpectedFormats) {
        expect_formats(c.codec, c.at);
        for (int i = 0; i < 32; ++i) {
            for (int j = i; j < 32; ++j) {
                const std::uint32_t codec = c.codec ^ (1u << i) ^ (j == i ? 0 : 1u << j);
                if (!has_own_formats(codec)) expect_formats(codec, kDefaults);
            }
        }
    }
    for (std::uint32_t codec : {0u, 0x20050100u, 0x20050600u, 0x20050700u, 0x20050800u, 0xFFFFFFFFu}) {
        expect_formats(codec, kDefaults);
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
