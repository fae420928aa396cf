// Whole decode calls through the shipping column of the kernel table against
// the same calls through the portable loops alone: every format of the
// catalogue at each output width and HDMV LPCM at each width it reads, every
// channel count that has a treatment of its own, with each channel mode that
// gives it another, frames around the kernels' block sizes with incomplete
// groups and trailing bytes, capacities that cut them anywhere, and whole
// frames of 32 KiB; the outcome, every byte of the output buffer and the
// frame afterwards must be the same. The frame and the output lie against
// guard pages, after or before them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pcm_engine/codec_rules.h"
#include "pcm_engine/decode.h"
#include "tests/support/float_units.h"
#include "tests/support/guard_page.h"
#include "tests/support/log_capture.h"

namespace {

using zub::pcm::DecodeJob;
using zub::pcm::DecodeOutcome;
using zub::pcm::kernels::Isa;
using zub::rules::Sample;
using zub::test::Guard;
using zub::test::GuardedArea;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kHdmv = ZUB_CODEC_HDMV_LPCM;

struct Format {
    std::string name;
    std::uint32_t codec;
    std::uint32_t bits;
    bool wide;
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

// The catalogue's formats at each output width (32-bit words from 24 bits
// up), and HDMV LPCM at each width it reads.
std::vector<Format> formats() {
    std::vector<Format> all;
    const auto add = [&all](const std::string& name, std::uint32_t codec, std::uint32_t bits) {
        all.push_back({bits >= 24 ? name + "_w16" : name, codec, bits, false});
        if (bits >= 24) all.push_back({name + "_w32", codec, bits, true});
    };
    for (const zub::rules::SampleFormatName& f : zub::rules::kSampleFormats) add(f.name, f.codec, f.bits);
    for (std::uint32_t bits : {8u, 16u, 20u, 24u, 32u}) add("hdmv" + std::to_string(bits), kHdmv, bits);
    return all;
}

bool is_float(Sample s) { return s == Sample::F32Le || s == Sample::F32Be || s == Sample::F64Le || s == Sample::F64Be; }

// Random bytes; for floats mostly values within and around full scale (the
// values of random bits are mostly tiny or huge), with NaNs and infinities.
Bytes payload_for(const Format& f, std::size_t bytes, std::mt19937& rng) {
    Bytes p(bytes);
    for (std::uint8_t& b : p) b = static_cast<std::uint8_t>(rng());
    const Sample sample = zub::rules::sample_of(f.codec, f.bits);
    if (!is_float(sample)) return p;
    const std::uint32_t unit = zub::rules::unit_bytes(sample);
    const bool big = sample == Sample::F32Be || sample == Sample::F64Be;
    std::uniform_real_distribution<double> level(-1.5, 1.5);
    for (std::size_t u = 0; u + unit <= bytes; u += unit) {
        const std::uint32_t pick = rng() % 16;
        if (pick == 0) continue;
        const double x = pick == 1 ? std::numeric_limits<double>::infinity() * (rng() % 2 ? 1 : -1)
                         : pick == 2 ? std::numeric_limits<double>::quiet_NaN()
                                     : level(rng);
        zub::testing_support::put_float_unit(p.data() + u, x, unit, big);
    }
    return p;
}

constexpr std::uint8_t kOutFill = 0xE5;

struct Run {
    DecodeOutcome outcome;
    Bytes frame;
    Bytes out;
};

Run run(const DecodeJob& job, const Bytes& frame, std::uint32_t capacity, Isa isa, Guard frame_guard,
        GuardedArea& frame_area, GuardedArea& out_area) {
    std::uint8_t* f = frame_area.place(frame.data(), frame.size(), frame_guard, 0, 0x3C);
    std::uint8_t* o = out_area.place(nullptr, capacity, frame_guard == Guard::After ? Guard::Before : Guard::After, 0,
                                     kOutFill);
    const DecodeOutcome outcome =
        zub::pcm::decode(job, {f, static_cast<std::uint32_t>(frame.size())}, {o, capacity}, isa);
    EXPECT_TRUE(frame_area.surroundings_hold_fill()) << "around the frame";
    EXPECT_TRUE(out_area.surroundings_hold_fill()) << "around the output";
    return {outcome, frame_area.bytes(), out_area.bytes()};
}

// One call through both columns; false after the first difference.
bool expect_same(const DecodeJob& job, const Bytes& frame, std::uint32_t capacity, Guard frame_guard,
                 GuardedArea& frame_area, GuardedArea& out_area) {
    const Run portable = run(job, frame, capacity, Isa::Portable, frame_guard, frame_area, out_area);
    const Run shipping = run(job, frame, capacity, zub::pcm::kernels::kShippingIsa, frame_guard, frame_area, out_area);
    EXPECT_EQ(shipping.outcome.status, portable.outcome.status);
    EXPECT_EQ(shipping.outcome.result, portable.outcome.result);
    EXPECT_EQ(shipping.outcome.size, portable.outcome.size);
    EXPECT_EQ(shipping.outcome.pending_bytes, portable.outcome.pending_bytes);
    EXPECT_EQ(shipping.out, portable.out) << "the output buffer";
    EXPECT_EQ(shipping.frame, portable.frame) << "the frame";
    return !::testing::Test::HasFailure();
}

// The channel modes that route this channel count to treatments of their own
// (0, CHANNEL_MODE_SIX_CHANNELS, CHANNEL_MODE_MULTICHANNEL): one mode each.
std::vector<std::uint32_t> modes_of_their_own(std::uint32_t channels, std::uint32_t out_bytes) {
    std::vector<std::uint32_t> modes;
    std::vector<zub::rules::Treatment> seen;
    for (std::uint32_t mode : {0u, static_cast<std::uint32_t>(CHANNEL_MODE_SIX_CHANNELS),
                               static_cast<std::uint32_t>(CHANNEL_MODE_MULTICHANNEL)}) {
        const zub::rules::Treatment t = zub::rules::route(mode, channels, out_bytes);
        if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
        seen.push_back(t);
        modes.push_back(mode);
    }
    return modes;
}

class DecodeColumns : public testing::TestWithParam<Format> {};

TEST_P(DecodeColumns, ShippingKernelsDeliverThePortableOutcome) {
    zub::test::ScopedLogLevel quiet(-1);
    const Format& f = GetParam();
    const std::uint32_t header = zub::rules::header_bytes(f.codec);
    const std::uint32_t B = zub::rules::output_bytes_per_sample(f.bits, f.wide);
    std::mt19937 rng(f.codec ^ f.bits * 977 ^ (f.wide ? 0x1000 : 0));
    GuardedArea frame_area;
    GuardedArea out_area;
    for (std::uint32_t channels : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 10u}) {
        // A group's slots (an HDMV LPCM padding sample included) and bits, in
        // the containers the samples come in (24 bits for HDMV LPCM's 20-bit ones).
        const zub::rules::HdmvGroups* groups = header != 0 ? zub::rules::hdmv_groups(channels, f.bits) : nullptr;
        const std::uint32_t slots = groups != nullptr ? groups->slots : channels;
        const std::uint32_t sample_bits = zub::rules::container_bits(f.codec, f.bits);
        const std::uint32_t group_bits = slots * sample_bits;
        for (std::uint32_t mode : modes_of_their_own(channels, B)) {
            const DecodeJob job{f.codec, channels, f.bits, mode, f.wide, false, true};
            for (std::uint32_t whole : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 16u, 17u, 33u}) {
                // Whole groups, then none, part of one, or a group and a byte.
                for (std::uint32_t extra_bits : {0u, sample_bits, group_bits - sample_bits, group_bits + 8}) {
                    const std::uint32_t payload = (whole * group_bits + extra_bits) / 8;
                    Bytes frame(header, 0xA0);
                    const Bytes p = payload_for(f, payload, rng);
                    frame.insert(frame.end(), p.begin(), p.end());
                    const std::uint32_t full = (payload * 8 / sample_bits) * B * (channels == 1 ? 2 : 1) * 6 / 5 + 2;
                    for (std::uint32_t capacity : {full, full / 2 + 1, full / 3, 3u, 0u}) {
                        const Guard frame_guard = (whole + capacity) % 2 == 0 ? Guard::After : Guard::Before;
                        SCOPED_TRACE(std::to_string(channels) + " channels, mode " + std::to_string(mode) + ", " +
                                     std::to_string(payload) + " payload bytes, capacity " + std::to_string(capacity) +
                                     ", frame with its " + zub::test::guard_name(frame_guard));
                        if (!expect_same(job, frame, capacity, frame_guard, frame_area, out_area)) return;
                    }
                }
            }
        }
    }
    // Frames of 32 KiB and a tail that no block size divides, as hosts send
    // them, stereo, 5.1 and 7.1, at full capacity and cut.
    constexpr std::uint32_t kPayload = 32768 + 12;
    for (std::uint32_t channels : {2u, 6u, 8u}) {
        for (std::uint32_t mode : {0u, static_cast<std::uint32_t>(CHANNEL_MODE_MULTICHANNEL)}) {
            const DecodeJob job{f.codec, channels, f.bits, mode, f.wide, false, true};
            Bytes frame(header, 0xA0);
            const Bytes p = payload_for(f, kPayload, rng);
            frame.insert(frame.end(), p.begin(), p.end());
            const std::uint32_t full = kPayload * 8 / zub::rules::container_bits(f.codec, f.bits) * B;
            for (std::uint32_t capacity : {full, full / 3 + 1}) {
                for (Guard frame_guard : zub::test::kBothGuards) {
                    SCOPED_TRACE(std::to_string(channels) + " channels, mode " + std::to_string(mode) +
                                 ", capacity " + std::to_string(capacity) + ", frame with its " +
                                 zub::test::guard_name(frame_guard));
                    if (!expect_same(job, frame, capacity, frame_guard, frame_area, out_area)) return;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, DecodeColumns, testing::ValuesIn(formats()),
                         [](const testing::TestParamInfo<Format>& info) { return info.param.name; });

}  // namespace
