// Every kernel of the kernel table, its shipping column (the hand-written
// kernel of this build, then the portable loop for what it leaves) against
// the portable loop alone: each conversion of each sample format to each
// output, the 8-byte reversal, the HDMV LPCM group rows, the channel
// treatments in place and from an input apart from the output, and the fused
// forms. Random and edge data, spans around the kernels' block sizes and
// from a later first unit, both buffers against a guard page after or
// before them at several alignments; the output, the input (the frame that
// some kernels rewrite) and the bytes around both must be the portable
// loop's, and the portable loop itself writes nothing before its span.
// Then a million samples through every kernel that has a hand-written form,
// and each hand-written kernel with both buffers at every start within 32
// bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pcm_engine/codec_rules.h"
#include "pcm_engine/kernels/table.h"
#include "tests/support/float_units.h"
#include "tests/support/guard_page.h"

namespace {

namespace k = zub::pcm::kernels;
using k::Isa;
using k::Out;
using zub::rules::Sample;
using zub::rules::Treatment;
using zub::test::Guard;
using zub::test::GuardedArea;
using Bytes = std::vector<std::uint8_t>;

// What a kernel's input holds.
enum class Input : std::uint8_t {
    Frame,      // units of a sample format (conversions, HDMV LPCM groups)
    Samples,    // little-endian output samples of `sample_bytes` (treatments, fused forms)
};

// One kernel of the table and the layout of its spans.
struct Subject {
    std::string name;
    const k::Kernel* kernel;
    Input input;
    Sample sample = Sample::None;   // Input::Frame: the format of the units
    std::uint32_t sample_bytes = 2;  // the samples' width otherwise
    std::uint32_t channels = 0;      // the span's channel count
    std::uint32_t in_unit = 0;       // input bytes of one unit
    std::uint32_t out_unit = 0;      // output bytes of one unit; 0: the kernel writes no output
    bool in_place = false;           // this run's form: the output is the input
    bool apart_form = true;          // the forms the kernel runs in
    bool in_place_form = false;
    bool back_to_front = false;
    bool rewrites_input = false;     // the kernel may store into its input (in place: always)
    std::uint32_t samples_per_unit = 1;  // the samples (or slots) of one unit

    // The input bytes of units [0, last).
    std::size_t in_bytes(std::uint32_t last) const { return std::size_t{last} * in_unit; }
    std::size_t out_bytes(std::uint32_t last) const { return std::size_t{last} * out_unit; }
    // In place, the buffer holds both.
    std::size_t buffer_bytes(std::uint32_t last) const { return std::max(in_bytes(last), out_bytes(last)); }
};

void PrintTo(const Subject& s, std::ostream* os) { *os << s.name; }

std::uint32_t out_sample_bytes(Out o) {
    switch (o) {
        case Out::To16: return 2;
        case Out::To16Twice: return 4;
        case Out::To32: return 4;
        case Out::To32Twice: return 8;
        case Out::FrameOnly: break;
    }
    return 0;
}

// The formats whose conversions store back into the frame.
// Every kernel that exists, in the order of the table. Built from the rows
// alone (constant data), so that gtest may list the subjects before main().
std::vector<Subject> subjects() {
    std::vector<Subject> all;
    for (unsigned i = 0; i < k::kConversionCount; ++i) {
        const k::ConversionRow& row = k::kConversions[i];
        for (Out o : {Out::To16, Out::To16Twice, Out::To32, Out::To32Twice, Out::FrameOnly}) {
            const k::Kernel& kernel = row.at(o);
            if (kernel.portable == nullptr) continue;
            Subject s{kernel.name, &kernel, Input::Frame};
            s.sample = row.sample;
            s.in_unit = zub::rules::unit_bytes(row.sample);
            s.out_unit = out_sample_bytes(o);
            s.rewrites_input = zub::rules::rewrites_frame(row.sample);
            all.push_back(s);
        }
    }
    {
        Subject s{"reverse64", &k::kReverse64, Input::Frame};
        s.sample = Sample::F64Be;
        s.in_unit = 8;
        s.rewrites_input = true;
        all.push_back(s);
    }
    for (unsigned i = 0; i < k::kHdmvRowCount; ++i) {
        const k::HdmvRow& row = k::kHdmvRows[i];
        const zub::rules::HdmvGroups* groups = zub::rules::hdmv_groups(row.channels, 16);
        Subject s{row.groups.name, &row.groups, Input::Frame};
        s.sample = row.sample;
        s.in_unit = groups->slots * zub::rules::unit_bytes(row.sample);
        s.out_unit = row.channels * (row.channels == 1 ? 2 : 1) * row.out_bytes;
        s.rewrites_input = row.sample == Sample::S16Be;
        s.samples_per_unit = groups->slots;
        all.push_back(s);
    }
    for (unsigned i = 0; i < k::kTreatmentCount; ++i) {
        const k::TreatmentRow& row = k::kTreatments[i];
        const std::vector<std::uint32_t> counts =
            row.channels != 0 ? std::vector<std::uint32_t>{row.channels} : std::vector<std::uint32_t>{9, 12};
        for (std::uint32_t channels : counts) {
            Subject s{row.kernel.name, &row.kernel, Input::Samples};
            if (row.channels == 0) s.name += "_ch" + std::to_string(channels);
            s.sample_bytes = row.out_bytes;
            s.channels = channels;
            s.in_unit = channels * row.out_bytes;
            s.out_unit = zub::rules::output_channels(row.treatment, channels) * row.out_bytes;
            // Five to six grows its data, in place only.
            s.back_to_front = row.treatment == Treatment::FiveToSix;
            s.apart_form = !s.back_to_front;
            s.in_place_form = true;
            s.samples_per_unit = channels;
            all.push_back(s);
        }
    }
    for (unsigned i = 0; i < k::kFusedCount; ++i) {
        const k::FusedRow& row = k::kFusedRows[i];
        const std::uint32_t width = row.form == k::Fused::DownMix32Hdmv ? 4 : 2;
        Subject s{row.kernel.name, &row.kernel, Input::Samples};
        s.sample_bytes = width;
        s.channels = row.channels;
        s.in_unit = row.channels * width;
        s.out_unit = 2 * width;
        s.in_place_form = true;
        s.samples_per_unit = row.channels;
        all.push_back(s);
    }
    return all;
}

// ---------------------------------------------------------------- data

enum class Data : std::uint8_t { Random, Edges, FullScale };

const char* data_name(Data d) { return d == Data::Random ? "random" : d == Data::Edges ? "edges" : "full scale"; }

bool is_float(Sample s) { return s == Sample::F32Le || s == Sample::F32Be || s == Sample::F64Le || s == Sample::F64Be; }
bool is_big(Sample s) { return s == Sample::F32Be || s == Sample::F64Be; }

// Input bytes for a subject. Frames: random bytes; edges are bytes at the
// signs' and ranges' ends (integers) or, for floats, the values at the edges
// of the rules (full scale, just inside and beyond it, subnormals,
// infinities, NaNs) among random ones; full scale, ±1, ±2 and infinities.
// Samples: random, the values at the edges of the sums (full scale both ways,
// just inside, -1, 0, 1, the odd values whose floors differ), or all at one
// full-scale sign so that every sum saturates.
Bytes input_for(const Subject& s, Data data, std::size_t bytes, std::mt19937& rng) {
    Bytes out(bytes);
    for (std::size_t i = 0; i < bytes; i += 4) {
        const std::uint32_t r = static_cast<std::uint32_t>(rng());
        std::memcpy(out.data() + i, &r, std::min<std::size_t>(4, bytes - i));
    }
    if (data == Data::Random) return out;
    if (s.input == Input::Frame) {
        if (is_float(s.sample)) {
            const std::uint32_t unit = zub::rules::unit_bytes(s.sample);
            static const double kEdges[] = {1.0,  -1.0,  0.5,   -0.5,   0.9999999995, -0.9999999995, 1.0000001,
                                            -1.0000001, 2.0, -2.0, 1e10, -1e10, 1e-40, -1e-300,
                                            4.656612873077393e-10, -6.984919309616089e-10, 0.0, -0.0};
            static const double kFull[] = {1.0, -1.0, 2.0, -2.0, std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity(),
                                           std::numeric_limits<double>::quiet_NaN()};
            // A pool of encoded units, each unit of the input one of them
            // (edges: or its random bits, one in eight).
            constexpr std::size_t kPool = 256;
            Bytes pool(kPool * unit);
            std::uniform_real_distribution<double> level(-1.2, 1.2);
            for (std::size_t i = 0; i < kPool; ++i) {
                const std::uint32_t pick = rng() % 4;
                double x = data == Data::FullScale ? kFull[rng() % 7] : pick == 1 ? kEdges[rng() % 18] : level(rng);
                if (data == Data::Edges && pick == 2) {
                    x = std::numeric_limits<double>::infinity() * (rng() % 2 ? 1 : -1);
                }
                zub::testing_support::put_float_unit(pool.data() + i * unit, x, unit, is_big(s.sample));
            }
            for (std::size_t u = 0; u + unit <= bytes; u += unit) {
                const std::uint32_t r = static_cast<std::uint32_t>(rng());
                if (data == Data::Edges && r % 8 == 0) continue;  // raw bits: NaNs, infinities, huge and tiny values
                std::memcpy(out.data() + u, pool.data() + (r >> 8) % kPool * unit, unit);
            }
            return out;
        }
        static const std::uint8_t kBytes[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
        const bool positive = rng() % 2 == 0;
        for (std::uint8_t& b : out) {
            b = data == Data::FullScale ? (positive ? 0x7F : 0x80) : kBytes[rng() % (sizeof kBytes)];
        }
        return out;
    }
    const std::uint32_t width = s.sample_bytes;
    const std::int64_t max = width == 2 ? 32767 : 2147483647;
    const std::int64_t min = -max - 1;
    const std::int64_t edges[] = {max, min, max - 1, min + 1, -1, 0, 1, -3, 3, max / 2, min / 2, max / 3 * 2};
    const bool positive = rng() % 2 == 0;
    for (std::size_t i = 0; i + width <= bytes; i += width) {
        const std::int64_t v = data == Data::FullScale ? (positive ? max : min) : edges[rng() % 12];
        for (std::uint32_t b = 0; b < width; ++b) {
            out[i + b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * b));
        }
    }
    return out;
}

// ---------------------------------------------------------------- one span, both columns

// Where the shipping column's buffers lie: against the guard page after or
// before each, `gap` bytes off it.
struct Placement {
    Guard in;
    std::size_t in_gap;
    Guard out;
    std::size_t out_gap;
};
constexpr Placement kPlacements[] = {
    {Guard::After, 0, Guard::After, 0},  {Guard::Before, 0, Guard::Before, 0}, {Guard::After, 0, Guard::Before, 0},
    {Guard::Before, 0, Guard::After, 0}, {Guard::After, 1, Guard::Before, 3},  {Guard::Before, 2, Guard::After, 1},
    {Guard::After, 3, Guard::After, 2},  {Guard::Before, 5, Guard::Before, 7},
};

constexpr std::uint8_t kInFill = 0xA7;
constexpr std::uint8_t kOutFill = 0x5A;

void run_span(const Subject& s, Isa isa, std::uint8_t* in, std::uint8_t* out, std::uint32_t first,
              std::uint32_t last) {
    const k::Span span{in, s.in_place ? in : out, first, last, s.channels};
    if (s.back_to_front) {
        k::run_back_to_front(*s.kernel, isa, span);
    } else {
        k::run(*s.kernel, isa, span);
    }
}

// Units [first, last) of `input` through both columns; false after the first
// difference (reported).
bool expect_same(const Subject& s, const Bytes& input, std::uint32_t first, std::uint32_t last,
                 const Placement& where, GuardedArea& in_area, GuardedArea& out_area) {
    const std::size_t in_size = s.in_place ? s.buffer_bytes(last) : s.in_bytes(last);
    const std::size_t out_size = s.in_place ? 0 : s.out_bytes(last);

    Bytes original(in_size, kInFill);
    std::copy(input.begin(), input.end(), original.begin());
    Bytes in_portable = original;
    Bytes out_portable(out_size, kOutFill);
    run_span(s, Isa::Portable, in_portable.data(), out_size != 0 ? out_portable.data() : nullptr, first, last);

    std::uint8_t* in = in_area.place(original.data(), in_size, where.in, where.in_gap, kInFill);
    std::uint8_t* out = out_size != 0 ? out_area.place(nullptr, out_size, where.out, where.out_gap, kOutFill) : nullptr;
    run_span(s, k::kShippingIsa, in, out, first, last);

    EXPECT_EQ(in_area.bytes(), in_portable) << "the input";
    EXPECT_TRUE(in_area.surroundings_hold_fill()) << "around the input";
    if (out_size != 0) {
        EXPECT_EQ(out_area.bytes(), out_portable) << "the output";
        EXPECT_TRUE(out_area.surroundings_hold_fill()) << "around the output";
        // The portable loop writes its span's units only.
        const std::size_t before = s.out_bytes(first);
        EXPECT_EQ(Bytes(out_portable.begin(), out_portable.begin() + before), Bytes(before, kOutFill))
            << "output before the span";
    }
    if (!s.rewrites_input) {
        EXPECT_TRUE(std::equal(input.begin(), input.end(), in_portable.begin())) << "an input that is only read";
    }
    return !::testing::Test::HasFailure();
}

// Spans around every block size (the hand-written kernels take blocks of 2
// to 32 units), from unit 0 and from a later one, each with every data class
// and both buffers touching their guard pages in each of the four ways and
// once off them; then, where the build has a hand-written kernel for the
// row, a million random samples (or groups of about as many) with an odd
// tail.
void expect_the_portable_bytes(const Subject& s) {
    std::mt19937 rng(static_cast<std::uint32_t>(std::hash<std::string>{}(s.name)));
    GuardedArea in_area;
    GuardedArea out_area;
    const std::uint32_t lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129};
    const std::uint32_t later = 3;
    std::uint32_t turn = 0;
    for (std::uint32_t last : lengths) {
        for (std::uint32_t first : {0u, later}) {
            if (first > last) continue;
            // Each span with both buffers touching their guard pages in all
            // four ways, and once at gaps off them.
            const Placement* const placements[3][2] = {{&kPlacements[0], &kPlacements[1]},
                                                       {&kPlacements[2], &kPlacements[3]},
                                                       {&kPlacements[4 + turn++ % 4], nullptr}};
            int row = 0;
            for (Data data : {Data::Random, Data::Edges, Data::FullScale}) {
                const Bytes input = input_for(s, data, s.in_bytes(last), rng);
                for (const Placement* where : placements[row]) {
                    if (where == nullptr) continue;
                    SCOPED_TRACE("units [" + std::to_string(first) + ", " + std::to_string(last) + "), " +
                                 data_name(data) + " data, input with its " + zub::test::guard_name(where->in) +
                                 " +" + std::to_string(where->in_gap) + ", output with its " +
                                 zub::test::guard_name(where->out) + " +" + std::to_string(where->out_gap));
                    if (!expect_same(s, input, first, last, *where, in_area, out_area)) return;
                }
                ++row;
            }
        }
    }
    if (s.kernel->hand == nullptr || k::kShippingIsa == Isa::Portable) return;
    const std::uint32_t last = (1u << 20) / s.samples_per_unit + 1;
    // Floats as values around full scale among the edges of the rules (their
    // random bits are mostly tiny or huge).
    const Data data = s.input == Input::Frame && is_float(s.sample) ? Data::Edges : Data::Random;
    const Bytes input = input_for(s, data, s.in_bytes(last), rng);
    const Placement& where = kPlacements[rng() % 8];
    SCOPED_TRACE(std::to_string(last) + " units of " + data_name(data) + " data, input with its " +
                 zub::test::guard_name(where.in));
    expect_same(s, input, 0, last, where, in_area, out_area);
}

class KernelTable : public testing::TestWithParam<Subject> {};

// Each form the kernel runs in: apart from its output, and in place.
TEST_P(KernelTable, ShippingColumnLeavesThePortableBytes) {
    for (bool in_place : {false, true}) {
        Subject s = GetParam();
        if (!(in_place ? s.in_place_form : s.apart_form)) continue;
        SCOPED_TRACE(in_place ? "in place" : "apart");
        s.in_place = in_place;
        s.rewrites_input = s.rewrites_input || in_place;
        expect_the_portable_bytes(s);
        if (HasFailure()) return;
    }
}

// The gap off a buffer's guard page that starts the buffer `at` bytes past a
// multiple of 32 (the guard pages lie at page boundaries).
std::size_t gap_for(Guard guard, std::size_t size, std::uint32_t at) {
    return guard == Guard::Before ? at : (32 - (size + at) % 32) % 32;
}

// Both buffers at every start within 32 bytes, the widest alignment a NEON
// access can ask for (odd starts among them), each against either guard
// page, in each form the kernel runs in: a hand-written kernel's loads and
// stores take any address (one with an alignment hint faults, under qemu-arm
// as on a device), and its bytes stay the portable loop's. Spans of three
// steps of the widest kernels (32 units) and a tail.
TEST_P(KernelTable, HandWrittenKernelTakesBuffersAtAnyAddress) {
    if (GetParam().kernel->hand == nullptr || k::kShippingIsa == Isa::Portable) return;
    constexpr std::uint32_t kLast = 3 * 32 + 5;
    for (bool in_place : {false, true}) {
        Subject s = GetParam();
        if (!(in_place ? s.in_place_form : s.apart_form)) continue;
        s.in_place = in_place;
        s.rewrites_input = s.rewrites_input || in_place;
        std::mt19937 rng(static_cast<std::uint32_t>(std::hash<std::string>{}(s.name)) + 1);
        const Bytes input = input_for(s, Data::Random, s.in_bytes(kLast), rng);
        const std::size_t in_size = in_place ? s.buffer_bytes(kLast) : s.in_bytes(kLast);
        const std::size_t out_size = in_place ? 0 : s.out_bytes(kLast);
        GuardedArea in_area;
        GuardedArea out_area;
        for (std::uint32_t at = 0; at < 32; ++at) {
            const std::uint32_t out_at = (13 * at + 7) % 32;  // every output start too, in another order
            const Guard in_guard = at % 2 == 0 ? Guard::Before : Guard::After;
            const Guard out_guard = at % 4 < 2 ? Guard::After : Guard::Before;
            const Placement where{in_guard, gap_for(in_guard, in_size, at), out_guard,
                                  gap_for(out_guard, out_size, out_at)};
            SCOPED_TRACE(std::string(in_place ? "in place" : "apart") + ", input " + std::to_string(at) +
                         " bytes past a multiple of 32 with its " + zub::test::guard_name(in_guard) + ", output " +
                         std::to_string(out_at) + " with its " + zub::test::guard_name(out_guard));
            if (!expect_same(s, input, 0, kLast, where, in_area, out_area)) return;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(in_area.data()) % 32, at);
            if (out_size != 0) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(out_area.data()) % 32, out_at);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, KernelTable, testing::ValuesIn(subjects()),
                         [](const testing::TestParamInfo<Subject>& info) { return info.param.name; });

// The rows hold what they say: one conversion row per format in the order of
// rules::Sample, every HDMV row for a layout of padded or reordered groups,
// and the names unique.
TEST(KernelTableRows, EveryRowIsFoundWhereTheDecodeCallLooksForIt) {
    ASSERT_EQ(k::kConversionCount, static_cast<unsigned>(Sample::F64Be) + 1);
    for (unsigned i = 0; i < k::kConversionCount; ++i) {
        const k::ConversionRow& row = k::kConversions[i];
        EXPECT_EQ(static_cast<unsigned>(row.sample), i);
        // The decode call runs the frame's rewrite for the formats that the
        // rules say rewrite it, and only for them.
        EXPECT_EQ(zub::rules::rewrites_frame(row.sample), row.at(Out::FrameOnly).portable != nullptr) << i;
    }
    for (unsigned i = 0; i < k::kHdmvRowCount; ++i) {
        const k::HdmvRow& row = k::kHdmvRows[i];
        EXPECT_EQ(k::hdmv_row(row.sample, row.out_bytes, row.channels), &row) << row.groups.name;
        EXPECT_NE(zub::rules::hdmv_groups(row.channels, 16), nullptr) << row.groups.name;
        EXPECT_NE(row.rest, nullptr) << row.groups.name;
    }
    for (unsigned i = 0; i < k::kFusedCount; ++i) {
        EXPECT_EQ(k::fused_row(k::kFusedRows[i].form, k::kFusedRows[i].channels), &k::kFusedRows[i]);
    }
    std::vector<std::string> names;
    for (const Subject& s : subjects()) {
        EXPECT_EQ(std::count(names.begin(), names.end(), s.name), 0) << s.name;
        names.push_back(s.name);
    }
}

// One NaN among binary32 samples at and beyond full scale, at each position
// of two blocks of the widest kernel (32 samples), in both byte orders, to
// both widths and in the frame's rewrite alone: the hand-written kernels look
// for NaN once per block, and the lanes around it must keep their words.
TEST(Binary32Kernels, ANanAtEveryPositionOfABlockLeavesTheOtherSamplesAlone) {
    static const double kAround[] = {1.0, -1.0, 2.0, -2.0, 0.999, -0.5, 1e10, -1e-40};
    constexpr std::uint32_t kSamples = 64;
    for (Sample sample : {Sample::F32Le, Sample::F32Be}) {
        for (Out o : {Out::To16, Out::To32, Out::FrameOnly}) {
            const k::Kernel& kernel = k::conversion(sample, o);
            for (std::uint32_t at = 0; at < kSamples; ++at) {
                SCOPED_TRACE(std::string(kernel.name) + ", NaN at " + std::to_string(at));
                Bytes frame(kSamples * 4);
                for (std::uint32_t i = 0; i < kSamples; ++i) {
                    const double x = i == at ? std::numeric_limits<double>::quiet_NaN() : kAround[(i + at) % 8];
                    zub::testing_support::put_float_unit(frame.data() + 4 * i, x, 4, sample == Sample::F32Be);
                }
                Bytes frame_portable = frame;
                Bytes out(kSamples * out_sample_bytes(o), kOutFill);
                Bytes out_portable = out;
                std::uint8_t* const dest = o == Out::FrameOnly ? nullptr : out.data();
                std::uint8_t* const dest_portable = o == Out::FrameOnly ? nullptr : out_portable.data();
                k::run(kernel, k::kShippingIsa, {frame.data(), dest, 0, kSamples});
                k::run(kernel, Isa::Portable, {frame_portable.data(), dest_portable, 0, kSamples});
                ASSERT_EQ(frame, frame_portable);
                ASSERT_EQ(out, out_portable);
                // The NaN's word is 0, in the frame and the output.
                ASSERT_EQ(std::vector<std::uint8_t>(frame.begin() + 4 * at, frame.begin() + 4 * at + 4),
                          std::vector<std::uint8_t>(4, 0));
            }
        }
    }
}

}  // namespace
