// The codec rules as data (pcm_engine/codec_rules.h): the sample format each
// codec type reads at each width, written out here per codec type and not
// from the rows; the format catalogue against the same table; the units,
// the HDMV LPCM groups, and the size rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "pcm_engine/codec_rules.h"

namespace {

using zub::rules::Sample;
using zub::rules::Treatment;

constexpr std::uint32_t kWidths[6] = {8, 16, 20, 24, 32, 64};

struct Expected {
    std::uint32_t codec;
    Sample at[6];  // at 8, 16, 20, 24, 32 and 64 bits
};

// 8 bits signed but for 0x20050300 (offset binary); 16 bits little-endian
// but for 0x20050200, 0x20050801 and HDMV LPCM; 20 bits in HDMV LPCM alone,
// in 24-bit big-endian containers; 24 bits little-endian but for 0x20050601 and HDMV LPCM; 32 bits integer
// little-endian but for the float types, 0x20050701 (big-endian) and the
// binary64 types (none); 64 bits for the binary64 types alone.
constexpr Sample kDefaults[6] = {Sample::S8, Sample::S16Le, Sample::None, Sample::S24Le, Sample::S32Le, Sample::None};
const Expected kExpected[] = {
    {0x20050100, {Sample::S8, Sample::S16Le, Sample::None, Sample::S24Le, Sample::S32Le, Sample::None}},
    {0x20050200, {Sample::S8, Sample::S16Be, Sample::None, Sample::S24Le, Sample::S32Le, Sample::None}},
    {0x20050300, {Sample::U8, Sample::S16Le, Sample::None, Sample::S24Le, Sample::S32Le, Sample::None}},
    {0x20050400, {Sample::S8, Sample::S16Le, Sample::None, Sample::S24Le, Sample::F32Le, Sample::None}},
    {0x20050401, {Sample::S8, Sample::S16Le, Sample::None, Sample::S24Le, Sample::F32Be, Sample::None}},
    {0x20050500, {Sample::S8, Sample::S16Le, Sample::None, Sample::S24Le, Sample::None, Sample::F64Le}},
    {0x20050501, {Sample::S8, Sample::S16Le, Sample::None, Sample::S24Le, Sample::None, Sample::F64Be}},
    {0x20050600, {Sample::S8, Sample::S16Le, Sample::None, Sample::S24Le, Sample::S32Le, Sample::None}},
    {0x20050601, {Sample::S8, Sample::S16Le, Sample::None, Sample::S24Be, Sample::S32Le, Sample::None}},
    {0x20050700, {Sample::S8, Sample::S16Le, Sample::None, Sample::S24Le, Sample::S32Le, Sample::None}},
    {0x20050701, {Sample::S8, Sample::S16Le, Sample::None, Sample::S24Le, Sample::S32Be, Sample::None}},
    {0x20050800, {Sample::S8, Sample::S16Le, Sample::None, Sample::S24Le, Sample::S32Le, Sample::None}},
    {0x20050801, {Sample::S8, Sample::S16Be, Sample::None, Sample::S24Le, Sample::S32Le, Sample::None}},
    {ZUB_CODEC_HDMV_LPCM, {Sample::S8, Sample::S16Be, Sample::S24Be, Sample::S24Be, Sample::S32Le, Sample::None}},
};

const Sample* expected_formats(std::uint32_t codec) {
    for (const Expected& e : kExpected) {
        if (e.codec == codec) return e.at;
    }
    return kDefaults;
}

int width_index(std::uint32_t bits) {
    for (int w = 0; w < 6; ++w) {
        if (kWidths[w] == bits) return w;
    }
    return -1;
}

void expect_formats(std::uint32_t codec, const Sample (&at)[6]) {
    for (int w = 0; w < 6; ++w) {
        EXPECT_EQ(zub::rules::sample_of(codec, kWidths[w]), at[w]) << std::hex << codec << std::dec << " at "
                                                                   << kWidths[w];
        // 20 bits without a format are refused by the decode call itself.
        EXPECT_EQ(zub::rules::refused_20_bit(codec, kWidths[w]), kWidths[w] == 20 && at[w] == Sample::None)
            << std::hex << codec << std::dec << " at " << kWidths[w];
        // What the decode call reads of the format word besides the sample.
        const zub::rules::Format format = zub::rules::format_of(codec, kWidths[w]);
        if (at[w] == Sample::None) continue;
        EXPECT_EQ(format.container_bits, zub::rules::container_bits(codec, kWidths[w])) << std::hex << codec;
        EXPECT_EQ(format.header_bytes, codec == ZUB_CODEC_HDMV_LPCM ? 4u : 0u) << std::hex << codec;
        EXPECT_EQ(format.widens, kWidths[w] >= 24) << std::hex << codec << std::dec << " at " << kWidths[w];
    }
    for (std::uint32_t bits : {0u, 1u, 7u, 9u, 12u, 15u, 17u, 19u, 21u, 31u, 33u, 48u, 63u, 65u, 128u, 0xFFFFFFFFu}) {
        EXPECT_EQ(zub::rules::sample_of(codec, bits), Sample::None) << std::hex << codec << std::dec << " at " << bits;
        EXPECT_FALSE(zub::rules::refused_20_bit(codec, bits));
    }
}

TEST(CodecFormats, EveryCodecTypeReadsItsFormatAtEveryWidth) {
    for (const Expected& e : kExpected) expect_formats(e.codec, e.at);
    // Every row of the rules has its expectation here, and every accepted
    // codec type a row.
    for (const zub::rules::CodecFormats& row : zub::rules::kCodecFormats) {
        EXPECT_NE(expected_formats(row.codec), kDefaults) << std::hex << row.codec;
    }
    for (std::uint32_t codec : zub::rules::kAcceptedCodecs) {
        EXPECT_NE(expected_formats(codec), kDefaults) << std::hex << codec;
    }
}

TEST(CodecFormats, UnlistedCodecTypesReadTheDefaults) {
    // Among them the neighbours of the listed types (0x20050201 and 0x20050301
    // share the format table's rows with no listed type).
    for (std::uint32_t codec : {0u, 1u, 0x20050000u, 0x20050101u, 0x20050201u, 0x20050301u, 0x20050102u,
                                0x20050180u, 0x20050802u, 0x20050900u, 0x20040100u, 0x30050100u, 0x20210000u,
                                0x20210101u, 0x12345678u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(codec);
        EXPECT_FALSE(zub::rules::is_accepted_codec(codec));
        expect_formats(codec, kDefaults);
    }
}

TEST(CodecFormats, TheLookupAcceptsThePlainTypesAndNotHdmv) {
    for (const Expected& e : kExpected) {
        EXPECT_EQ(zub::rules::is_accepted_codec(e.codec), e.codec != ZUB_CODEC_HDMV_LPCM) << std::hex << e.codec;
        EXPECT_EQ(zub::rules::header_bytes(e.codec), e.codec == ZUB_CODEC_HDMV_LPCM ? 4u : 0u);
    }
}

// ---------------------------------------------------------------- the catalogue

// Every name reads as it says: its codec type and width give its format by
// the table above, and the name is found again.
TEST(FormatCatalogue, EveryNameReadsTheFormatItNames) {
    std::set<std::string> names;
    for (const zub::rules::SampleFormatName& f : zub::rules::kSampleFormats) {
        SCOPED_TRACE(f.name);
        const int w = width_index(f.bits);
        ASSERT_GE(w, 0);
        EXPECT_EQ(expected_formats(f.codec)[w], f.sample);
        EXPECT_NE(f.sample, Sample::None);
        EXPECT_TRUE(zub::rules::is_accepted_codec(f.codec));
        EXPECT_TRUE(names.insert(f.name).second) << "named twice";
        EXPECT_EQ(zub::rules::find_sample_format(f.name), &f);
        EXPECT_NE(std::strlen(f.description), 0u);
    }
}

// Every format that a codec type of the lookup reads has exactly one name.
TEST(FormatCatalogue, EveryFormatOfTheAcceptedTypesHasOneName) {
    for (std::uint32_t codec : zub::rules::kAcceptedCodecs) {
        for (std::uint32_t bits : kWidths) {
            const Sample sample = zub::rules::sample_of(codec, bits);
            if (sample == Sample::None) continue;
            int named = 0;
            for (const zub::rules::SampleFormatName& f : zub::rules::kSampleFormats) named += f.sample == sample;
            EXPECT_EQ(named, 1) << std::hex << codec << std::dec << " at " << bits;
        }
    }
}

TEST(FormatCatalogue, OtherNamesAreNotFound) {
    for (const char* name : {"", "s16", "s16lex", "S16LE", "u16", "s20be", "f32", "f64le "}) {
        EXPECT_EQ(zub::rules::find_sample_format(name), nullptr) << '"' << name << '"';
    }
}

TEST(SampleUnits, EachFormatsUnitHasItsBytes) {
    struct Unit {
        Sample sample;
        std::uint32_t bytes;
    };
    for (const Unit& u : {Unit{Sample::U8, 1}, Unit{Sample::S8, 1}, Unit{Sample::S16Le, 2}, Unit{Sample::S16Be, 2},
                          Unit{Sample::S24Le, 3}, Unit{Sample::S24Be, 3},
                          Unit{Sample::S32Le, 4}, Unit{Sample::S32Be, 4}, Unit{Sample::F32Le, 4},
                          Unit{Sample::F32Be, 4}, Unit{Sample::F64Le, 8}, Unit{Sample::F64Be, 8}}) {
        EXPECT_EQ(zub::rules::unit_bytes(u.sample), u.bytes) << static_cast<int>(u.sample);
    }
}

// The sample count divides by the container's bits: 24 for the 20-bit
// samples of HDMV LPCM (3 bytes each, as its format's unit), the width itself
// for every other codec type and width.
TEST(SampleUnits, TwentyBitHdmvSamplesTakeTwentyFourBitContainers) {
    std::set<std::uint32_t> codecs = {0u, 0x12345678u, 0x20210101u};
    for (const Expected& e : kExpected) codecs.insert(e.codec);
    for (std::uint32_t codec : codecs) {
        for (std::uint32_t bits : {0u, 8u, 12u, 16u, 19u, 20u, 21u, 24u, 32u, 64u}) {
            const bool container = codec == ZUB_CODEC_HDMV_LPCM && bits == 20;
            EXPECT_EQ(zub::rules::container_bits(codec, bits), container ? 24u : bits)
                << std::hex << codec << std::dec << " at " << bits;
        }
    }
    EXPECT_EQ(zub::rules::unit_bytes(zub::rules::sample_of(ZUB_CODEC_HDMV_LPCM, 20)) * 8, 24u);
}

// ---------------------------------------------------------------- HDMV LPCM groups

// Odd channel counts carry a padding sample; 5.1, 7.0 and 7.1 are taken
// into WAV order (5.1: L R C LFE Ls Rs from L R C Ls Rs LFE; 7.0: FL FR FC
// BL BR SL SR from L R C Ls Rls Rrs Rs; 7.1: FL FR FC LFE BL BR SL SR from
// L R C Ls Rls Rrs Rs LFE); every other count, and the widths the header
// cannot give, are read as they lie.
TEST(HdmvGroups, OddCountsArePaddedAndSixToEightAreReordered) {
    struct Layout {
        std::uint32_t channels;
        std::uint32_t slots;
        std::uint8_t source[8];
    };
    const Layout layouts[] = {{1, 2, {0}}, {3, 4, {0, 1, 2}}, {5, 6, {0, 1, 2, 3, 4}}, {6, 6, {0, 1, 2, 5, 3, 4}},
                              {7, 8, {0, 1, 2, 4, 5, 3, 6}}, {8, 8, {0, 1, 2, 7, 4, 5, 3, 6}}};
    for (std::uint32_t bits : {16u, 20u, 24u}) {
        for (std::uint32_t channels = 0; channels <= 10; ++channels) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(bits) + " bits");
            const zub::rules::HdmvGroups* groups = zub::rules::hdmv_groups(channels, bits);
            const Layout* expected = nullptr;
            for (const Layout& l : layouts) {
                if (l.channels == channels) expected = &l;
            }
            if (expected == nullptr) {
                EXPECT_EQ(groups, nullptr);
                continue;
            }
            ASSERT_NE(groups, nullptr);
            EXPECT_EQ(groups->channels, channels);
            EXPECT_EQ(groups->slots, expected->slots);
            for (std::uint32_t c = 0; c < channels; ++c) EXPECT_EQ(groups->source[c], expected->source[c]) << c;
        }
    }
    for (std::uint32_t bits : {8u, 32u, 64u}) {
        for (std::uint32_t channels : {1u, 3u, 5u, 6u, 7u, 8u}) {
            EXPECT_EQ(zub::rules::hdmv_groups(channels, bits), nullptr);
        }
    }
}

// A trailing incomplete group gives the audio samples it holds, its padding none.
TEST(HdmvGroups, AudioSamplesLeaveThePaddingOut) {
    struct Count {
        std::uint32_t channels;
        std::uint32_t slots;
        std::uint32_t samples;
    };
    for (const Count& c : {Count{1, 0, 0}, Count{1, 1, 1}, Count{1, 2, 1}, Count{1, 3, 2}, Count{1, 4, 2},
                           Count{3, 3, 3}, Count{3, 4, 3}, Count{3, 6, 5}, Count{3, 8, 6}, Count{5, 11, 10},
                           Count{5, 12, 10}, Count{6, 11, 11}, Count{7, 7, 7}, Count{7, 8, 7}, Count{7, 15, 14},
                           Count{8, 7, 7}, Count{8, 15, 15}}) {
        const zub::rules::HdmvGroups* groups = zub::rules::hdmv_groups(c.channels, 16);
        ASSERT_NE(groups, nullptr);
        EXPECT_EQ(zub::rules::hdmv_audio_samples(*groups, c.slots), c.samples)
            << c.channels << " channels, " << c.slots << " slots";
    }
}

// ---------------------------------------------------------------- size rules

TEST(SizeRules, OutputBytesPerSampleAreWordsFrom24BitsUnderTheWideSwitch) {
    for (std::uint32_t bits : {8u, 16u, 20u, 23u, 24u, 32u, 64u}) {
        EXPECT_EQ(zub::rules::output_bytes_per_sample(bits, false), 2u) << bits;
        EXPECT_EQ(zub::rules::output_bytes_per_sample(bits, true), bits >= 24 ? 4u : 2u) << bits;
    }
}

// The samples each treatment leaves of a whole frame: the converted samples
// (mono: as pairs), 2 a whole group on the down-mix path, 6 for the six-channel
// treatments; an incomplete last group dropped.
TEST(SizeRules, DeliveredSamplesOfEveryTreatment) {
    struct Delivery {
        Treatment treatment;
        std::uint32_t samples;
        std::uint32_t channels;
        std::uint32_t delivered;
    };
    for (const Delivery& d : {Delivery{Treatment::Mono, 5, 1, 10}, Delivery{Treatment::Stereo, 7, 2, 7},
                              Delivery{Treatment::Stereo, 7, 0, 7}, Delivery{Treatment::PassThrough, 5, 1, 10},
                              Delivery{Treatment::PassThrough, 14, 7, 14}, Delivery{Treatment::DownMix16, 60, 6, 20},
                              Delivery{Treatment::DownMix16, 5, 5, 2}, Delivery{Treatment::DownMix32, 3, 3, 2},
                              Delivery{Treatment::DownMix16, 13, 3, 8}, Delivery{Treatment::FirstPair, 27, 9, 6},
                              Delivery{Treatment::FirstPair, 9, 12, 0}, Delivery{Treatment::FiveToSix, 50, 5, 60},
                              Delivery{Treatment::FiveToSix, 54, 5, 60}, Delivery{Treatment::FoldToSix, 80, 8, 60},
                              Delivery{Treatment::FoldToSix, 70, 7, 60}, Delivery{Treatment::DownMix16, 0, 6, 0}}) {
        EXPECT_EQ(zub::rules::delivered_samples(d.treatment, d.samples, d.channels), d.delivered)
            << static_cast<int>(d.treatment) << ", " << d.samples << " samples of " << d.channels << " channels";
    }
    EXPECT_EQ(zub::rules::converted_samples(0x80000001u, 1), 2u);  // unsigned 32-bit, as the decoder counts
}

TEST(SizeRules, OutputChannelsOfEveryTreatment) {
    EXPECT_EQ(zub::rules::output_channels(Treatment::PassThrough, 9), 9u);
    EXPECT_EQ(zub::rules::output_channels(Treatment::FiveToSix, 5), 6u);
    EXPECT_EQ(zub::rules::output_channels(Treatment::FoldToSix, 7), 6u);
    for (Treatment t : {Treatment::Mono, Treatment::Stereo, Treatment::DownMix16, Treatment::DownMix32,
                        Treatment::FirstPair}) {
        EXPECT_EQ(zub::rules::output_channels(t, 8), 2u) << static_cast<int>(t);
    }
}

TEST(SizeRules, OddSizeIsRaisedOnlyWhenItStillFits) {
    EXPECT_EQ(zub::rules::even_size_within(4, 4), 4u);
    EXPECT_EQ(zub::rules::even_size_within(3, 4), 4u);
    EXPECT_EQ(zub::rules::even_size_within(3, 3), 2u);
    EXPECT_EQ(zub::rules::even_size_within(1, 1), 0u);
    EXPECT_EQ(zub::rules::even_size_within(0, 0), 0u);
}

TEST(SizeRules, SmallCountsDivideAsTheDivisionDoes) {
    // The counts 1 to 8 take a constant division each; 9 and more the plain one.
    const std::uint32_t words[] = {0, 1, 5, 6, 7, 8, 23, 24, 4095, 32768, 0x7FFFFFFF, 0xFFFFFFF8, 0xFFFFFFFF};
    for (std::uint32_t n = 1; n <= 12; ++n) {
        for (std::uint32_t x : words) EXPECT_EQ(zub::rules::divide(x, n), x / n) << x << " / " << n;
    }
}

}  // namespace
