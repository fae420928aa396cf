// Every input format against guard pages: frames that end against an
// inaccessible page or start right after one (or start 1 to 3 bytes past an
// 8-byte boundary, as close to either as that allows), outputs of exactly
// the capacity against a page after or before them, lengths that are not
// whole samples, every capacity from 0 to the needed size + 2, mono, stereo
// and ten channels (reduced to their first pair). A read outside the frame or
// a write outside the capacity faults; the bytes delivered, the size,
// uPendingBytes and the frame afterwards are compared with a reference
// conversion written out plainly here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/decoder.h"
#include "tests/support/float_units.h"
#include "tests/support/guard_page.h"
#include "tests/support/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zub::test::Guard;
using zub::test::GuardedBuffer;
using zub::test::output_of_capacity;
using zub::testing_support::put_float_unit;

constexpr uint32_t kHdmv = 0x20210100;
constexpr uint32_t kPendingBefore = 77;

using zub::rules::Sample;

struct SweepFormat {
    std::string name;
    uint32_t codec;
    uint32_t bits;
    bool wide;
    Sample sample;
};

void PrintTo(const SweepFormat& f, std::ostream* os) { *os << f.name; }

// Every format of the catalogue (codec_rules.h) at each output width it has
// (32-bit words from 24 bits up), and HDMV LPCM at each width it reads.
std::vector<SweepFormat> sweep_formats() {
    std::vector<SweepFormat> formats;
    const auto add = [&formats](const std::string& name, uint32_t codec, uint32_t bits) {
        const Sample sample = zub::rules::sample_of(codec, bits);
        if (bits < 24) {
            formats.push_back({name, codec, bits, false, sample});
            return;
        }
        formats.push_back({name + "_w16", codec, bits, false, sample});
        formats.push_back({name + "_w32", codec, bits, true, sample});
    };
    for (const zub::rules::SampleFormatName& f : zub::rules::kSampleFormats) add(f.name, f.codec, f.bits);
    for (uint32_t bits : {8u, 16u, 20u, 24u, 32u}) add("hdmv" + std::to_string(bits), kHdmv, bits);
    return formats;
}

// ---------------------------------------------------------------- the reference

// Bytes of one input sample (HDMV LPCM's 20-bit ones: their 24-bit containers).
uint32_t unit_of(Sample sample) {
    switch (sample) {
        case Sample::U8:
        case Sample::S8: return 1;
        case Sample::S16Le:
        case Sample::S16Be: return 2;
        case Sample::S24Le:
        case Sample::S24Be: return 3;
        case Sample::F64Le:
        case Sample::F64Be: return 8;
        default: return 4;
    }
}

bool big_endian(Sample sample) {
    return sample == Sample::S16Be || sample == Sample::S24Be || sample == Sample::S32Be ||
           sample == Sample::F32Be || sample == Sample::F64Be;
}

bool wide_input(Sample sample) {
    return sample == Sample::S32Le || sample == Sample::S32Be || sample == Sample::F32Le || sample == Sample::F32Be ||
           sample == Sample::F64Le || sample == Sample::F64Be;
}

// Rounds toward minus infinity, as dropping the low bits of a two's complement word does; plain
// C++ division rounds toward zero. For -1 / 65536 the quotient is 0 with a negative remainder, so
// the result is -1. The divisor must be positive.
int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Reads the low bits as two's complement: for width 8, 0x81 is 129, at least 128, so 129 - 256 =
// -127. No bits may be set above the width; callers use widths 8 to 32.
int64_t signed_of(uint64_t bits, int width) {
    const uint64_t top = uint64_t{1} << (width - 1);
    return bits >= top ? static_cast<int64_t>(bits) - static_cast<int64_t>(top << 1)
                       : static_cast<int64_t>(bits);
}

uint64_t read(const Bytes& b, std::size_t at, int count, bool big) {
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) {
        // Widened to 64 bits before the shift, which reaches 56 for an 8-byte unit. Bytes 12 34
        // give 0x1234 big-endian and 0x3412 little-endian.
        const uint64_t byte = b[at + i];
        v |= byte << (8 * (big ? count - 1 - i : i));
    }
    return v;
}

// Overwrites in place, so the target must already have room. Negative samples arrive cast to
// unsigned and are stored as two's complement.
void write_le(Bytes& b, std::size_t at, uint64_t v, int count) {
    for (int i = 0; i < count; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

int64_t word_of_real(long double x) {
    // NaN has to be handled first: it fails both range checks below, and converting it to an
    // integer is undefined.
    if (std::isnan(x)) return 0;
    const long double t = std::trunc(x * 2147483648.0L);
    // The limits are tested before the cast, since a value out of range, such as infinity, cannot
    // be converted. 1.0 scales to 2147483648 and is held at 2147483647, while -1.0 fits exactly.
    if (t >= 2147483647.0L) return 2147483647;
    if (t <= -2147483648.0L) return -2147483648LL;
    return static_cast<int64_t>(t);
}

// Sample k of the payload as a full-scale word: the sample in the top bits
// for integers, x * 2^31 truncated and saturated for floats.
int64_t full_scale(const SweepFormat& f, const Bytes& payload, uint32_t k) {
    const bool big = big_endian(f.sample);
    switch (f.sample) {
        case Sample::U8: return (int64_t{payload[k]} - 128) * 256 * 65536;
        case Sample::S8: return signed_of(payload[k], 8) * 256 * 65536;
        case Sample::S16Le:
        case Sample::S16Be: return signed_of(read(payload, 2 * k, 2, big), 16) * 65536;
        case Sample::S24Le:
        case Sample::S24Be: return signed_of(read(payload, 3 * k, 3, big), 24) * 256;
        case Sample::S32Le:
        case Sample::S32Be: return signed_of(read(payload, 4 * k, 4, big), 32);
        case Sample::F32Le:
        case Sample::F32Be: {
            const uint32_t bits = static_cast<uint32_t>(read(payload, 4 * k, 4, big));
            float x;
            std::memcpy(&x, &bits, 4);
            return word_of_real(x);
        }
        case Sample::F64Le:
        case Sample::F64Be: {
            const uint64_t bits = read(payload, 8 * k, 8, big);
            double x;
            std::memcpy(&x, &bits, 8);
            return word_of_real(x);
        }
        case Sample::None: break;
    }
    return 0;
}

struct Expected {
    // One entry per sample, before mono doubling and before ten channels are reduced to a pair.
    std::vector<int64_t> samples;  // N values at the output width
    Bytes payload_after;
};

Expected reference(const SweepFormat& f, uint32_t channels, const Bytes& payload) {
    const uint32_t L = static_cast<uint32_t>(payload.size());
    const uint32_t slots = L / unit_of(f.sample);
    // HDMV LPCM pads a group of an odd channel count with one sample, which is
    // not output.
    const bool padded = f.codec == kHdmv && channels % 2 == 1 && f.bits >= 16 && f.bits <= 24;
    Expected e{{}, payload};
    for (uint32_t k = 0; k < slots; ++k) {
        if (padded && k % (channels + 1) == channels) continue;
        const int64_t word = full_scale(f, payload, k);
        e.samples.push_back(f.wide ? word : floor_div(word, 65536));
    }
    // The host's frame afterwards: 16-bit big-endian samples swapped; every
    // 32/64-bit unit but a little-endian integer reversed to little-endian,
    // then overwritten from the start by the units' words.
    const uint32_t unit = unit_of(f.sample);
    const uint32_t units = L / unit;
    const bool wide = wide_input(f.sample);
    if (big_endian(f.sample) && (f.sample == Sample::S16Be || wide)) {
        for (uint32_t u = 0; u < units; ++u)
            write_le(e.payload_after, u * unit, read(payload, u * unit, unit, true), unit);
    }
    if (wide) {
        for (uint32_t u = 0; u < units; ++u)
            write_le(e.payload_after, 4 * u, static_cast<uint64_t>(full_scale(f, payload, u)), 4);
    }
    return e;
}

// The samples that reach the output when the converter wrote the first `fit`:
// all of them for one or two channels, else the first pair of each whole group.
std::vector<int64_t> delivered_samples(const std::vector<int64_t>& samples, uint32_t fit, uint32_t channels) {
    if (channels <= 2) return std::vector<int64_t>(samples.begin(), samples.begin() + fit);
    std::vector<int64_t> pairs;
    // A group cut by capacity or by the end of the frame yields nothing: with ten channels and 25
    // samples fitted, two groups count and four samples are delivered.
    for (uint32_t g = 0; (g + 1) * channels <= fit; ++g) {
        pairs.push_back(samples[g * channels]);
        pairs.push_back(samples[g * channels + 1]);
    }
    return pairs;
}

Bytes output_bytes(const std::vector<int64_t>& samples, uint32_t B, bool mono) {
    Bytes out;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // Mono repeats each sample right after itself, filling both sides of a stereo pair.
        for (int copy = 0; copy < (mono ? 2 : 1); ++copy) {
            for (uint32_t i = 0; i < B; ++i)
                out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(samples[k]) >> (8 * i)));
        }
    }
    return out;
}

// ---------------------------------------------------------------- frame contents

// Integer formats get varied bytes; float formats get mostly values within
// full scale, with the extremes mixed in, and varied bytes after the last unit.
Bytes payload_for(const SweepFormat& f, uint32_t length) {
    Bytes p(length);
    for (uint32_t i = 0; i < length; ++i) p[i] = static_cast<uint8_t>(i * 73 + 41 + f.bits);
    const bool f32 = f.sample == Sample::F32Le || f.sample == Sample::F32Be;
    if (!f32 && f.sample != Sample::F64Le && f.sample != Sample::F64Be) return p;
    static const double values[] = {0.3,
                                    -0.7,
                                    1.0,
                                    -1.0,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    1.5 / 2147483648.0,
                                    -2.5,
                                    0.99999,
                                    -0.123456789,
                                    std::numeric_limits<double>::infinity()};
    const uint32_t unit = f32 ? 4 : 8;
    for (uint32_t u = 0; u < length / unit; ++u) {
        put_float_unit(&p[u * unit], values[u % (sizeof values / sizeof values[0])], unit, big_endian(f.sample));
    }
    return p;
}

// Lengths around whole units; with more than two channels also frames of
// whole groups, and of whole groups followed by an incomplete one.
std::vector<uint32_t> lengths_for(uint32_t unit, uint32_t channels) {
    std::vector<uint32_t> lengths;
    // With one-byte units several candidates coincide: the list is 0, 1, 0, 1, 2, 2, 3, 4, 5. The
    // loop below drops the repeats so no length is swept twice.
    std::vector<uint32_t> candidates = {0u, 1u, unit - 1, unit, unit + 1, 3 * unit - 1, 3 * unit, 3 * unit + 1, 3 * unit + 2};
    if (channels > 2) candidates.insert(candidates.end(), {20 * unit, 20 * unit + 1, 32 * unit - 1});
    for (uint32_t length : candidates) {
        bool seen = false;
        for (uint32_t l : lengths) seen = seen || l == length;
        if (!seen) lengths.push_back(length);
    }
    return lengths;
}

// ---------------------------------------------------------------- the sweep

constexpr uint8_t kOutFill = 0xEE;
// Marks the bytes between the end of a misaligned frame and the guard page, where a stray write
// would not fault.
constexpr uint8_t kSlackFill = 0x5A;

// Where the frame and the output lie: against the guard page after or before
// them; the frame touching it (misalignment -1) or starting that many bytes
// past an 8-byte boundary, as close to it as that start allows.
struct Placement {
    Guard frame;
    int misalignment;
    Guard output;
};
constexpr Placement kPlacements[] = {
    {Guard::After, -1, Guard::After}, {Guard::Before, -1, Guard::Before}, {Guard::After, 1, Guard::Before},
    {Guard::Before, 1, Guard::After}, {Guard::After, 2, Guard::After},    {Guard::Before, 3, Guard::Before},
};

class GuardedFormatSweep : public testing::TestWithParam<SweepFormat> {};

TEST_P(GuardedFormatSweep, EveryLengthPlacementAndCapacityStaysInsideBothBuffers) {
    zub::test::ScopedLogLevel quiet(-1);
    const SweepFormat& f = GetParam();
    const uint32_t header = f.codec == kHdmv ? 4 : 0;
    const uint32_t B = f.wide ? 4 : 2;
    for (uint32_t channels : {1u, 2u, 10u}) {
        const bool mono = channels == 1;
        const auto d = zub::test::make_decoder(f.codec, channels, f.bits, f.wide);
        ASSERT_NE(d->handle(), nullptr);
        for (uint32_t length : lengths_for(unit_of(f.sample), channels)) {
            const Bytes payload = payload_for(f, length);
            Bytes frame(header, 0xA0);
            frame.insert(frame.end(), payload.begin(), payload.end());
            const Expected expected = reference(f, channels, payload);
            const uint32_t N = static_cast<uint32_t>(expected.samples.size());
            Bytes frame_after(header, 0xA0);
            frame_after.insert(frame_after.end(), expected.payload_after.begin(),
                               expected.payload_after.end());
            const uint32_t needed = N * B * (mono ? 2 : 1);

            for (const Placement& placement : kPlacements) {
                GuardedBuffer source =
                    placement.misalignment < 0
                        ? GuardedBuffer(frame, placement.frame)
                        : GuardedBuffer(frame, 8, static_cast<std::size_t>(placement.misalignment), kSlackFill,
                                        placement.frame);
                for (uint32_t capacity = 0; capacity <= needed + 2; ++capacity) {
                    SCOPED_TRACE(f.name + ", " + std::to_string(channels) + " ch, " + std::to_string(length) +
                                 " bytes, frame with its " + zub::test::guard_name(placement.frame) + " +" +
                                 std::to_string(placement.misalignment) + ", output with its " +
                                 zub::test::guard_name(placement.output) + ", capacity " + std::to_string(capacity));
                    if (!frame.empty()) std::memcpy(source.data(), frame.data(), frame.size());
                    GuardedBuffer& out = output_of_capacity(capacity, placement.output);
                    std::memset(out.data(), kOutFill, capacity);
                    d->handle()->uPendingBytes = kPendingBefore;

                    const auto call =
                        zub::test::decode(d->handle(), source.data(), static_cast<uint32_t>(frame.size()),
                                          out.data(), capacity);
                    ASSERT_EQ(call.status, 0);
                    const uint32_t fit = std::min(N, capacity / (B * (mono ? 2 : 1)));
                    const Bytes delivered = output_bytes(delivered_samples(expected.samples, fit, channels), B, mono);
                    if (N == 0) {
                        EXPECT_EQ(call.result, DEC_RESULT_INPUT_CONSUMED);
                        EXPECT_EQ(d->handle()->uPendingBytes, kPendingBefore);
                    } else {
                        EXPECT_EQ(call.result, DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED);
                        EXPECT_EQ(d->handle()->uPendingBytes, (N - fit) * B);
                    }
                    ASSERT_EQ(call.size, delivered.size());
                    EXPECT_EQ(call.size % 2, 0u);
                    EXPECT_LE(call.size, capacity);
                    EXPECT_EQ(Bytes(out.data(), out.data() + call.size), delivered);
                    EXPECT_EQ(source.bytes(), frame_after);
                    EXPECT_EQ(source.slack_bytes(), Bytes(source.slack(), kSlackFill));
                    if (testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, GuardedFormatSweep, testing::ValuesIn(sweep_formats()),
                         [](const testing::TestParamInfo<SweepFormat>& info) { return info.param.name; });

TEST(GuardedPlacement, StartsWhereAskedAndTouchesTheGuardWhenTheLengthAllows) {
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    for (std::size_t length : {0u, 5u, 8u, 13u}) {
        for (std::size_t misalignment = 0; misalignment < 8; ++misalignment) {
            const GuardedBuffer after(Bytes(length, 1), 8, misalignment, 0x5A, Guard::After);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(after.data()) % 8, misalignment);
            EXPECT_EQ(after.slack(), (8 - (length + misalignment) % 8) % 8);
            EXPECT_EQ((reinterpret_cast<std::uintptr_t>(after.data()) + length + after.slack()) % page, 0u);
            EXPECT_EQ(after.bytes(), Bytes(length, 1));
            EXPECT_EQ(after.slack_bytes(), Bytes(after.slack(), 0x5A));

            const GuardedBuffer before(Bytes(length, 1), 8, misalignment, 0x5A, Guard::Before);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(before.data()) % page, misalignment);
            EXPECT_EQ(before.slack(), misalignment);
            EXPECT_EQ(before.bytes(), Bytes(length, 1));
            EXPECT_EQ(before.slack_bytes(), Bytes(misalignment, 0x5A));
        }
    }
}

// A byte read just outside a buffer, on the side of its guard page, faults.
TEST(GuardedPlacementDeathTest, TheByteBeyondTheGuardedEndFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const GuardedBuffer after(Bytes(16, 1), Guard::After);
    const GuardedBuffer before(Bytes(16, 1), Guard::Before);
    const volatile uint8_t* past_end = after.data() + 16;
    const volatile uint8_t* before_start = before.data() - 1;
    EXPECT_DEATH_IF_SUPPORTED((void)*past_end, "");
    EXPECT_DEATH_IF_SUPPORTED((void)*before_start, "");
}

}  // namespace
