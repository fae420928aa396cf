// Channel post-processing as the host sees it: the routing table through
// route() and the decode call, incomplete and cut groups of every treatment
// at both output widths against guard pages (after or before the frame and
// the output), and the capacity message and pending bytes of five to six.
// Expected outputs come from a plain model of the treatments below, written
// from their rules with divisions and explicit clamps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pcm_engine/codec_rules.h"
#include "tests/support/decoder.h"
#include "tests/support/guard_page.h"
#include "tests/support/log_capture.h"

namespace {

using ::testing::ElementsAre;
using zub::rules::Treatment;
using zub::test::Guard;
using zub::test::capacity_line;
using zub::test::Decoder;
using zub::test::GuardedBuffer;
using zub::test::LogCapture;
using Bytes = std::vector<uint8_t>;
using Values = std::vector<int64_t>;

constexpr uint32_t kLe16 = 0x20050100;  // 16-bit little-endian input
constexpr uint32_t kBe16 = 0x20050200;  // 16-bit big-endian input
constexpr uint32_t kLe32 = 0x20050700;  // 32-bit integer little-endian input
constexpr uint32_t kBe32 = 0x20050701;  // 32-bit integer big-endian input
constexpr uint32_t kSentinelPending = 0xABCD;


std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// A decoder whose Init line stays out of the test output.
std::unique_ptr<Decoder> quiet_decoder(uint32_t codec, uint32_t ch, uint32_t bits) {
    zub::test::ScopedLogLevel quiet(-1);
    return std::make_unique<Decoder>(codec, ch, bits);
}

// ------------------------------------------------------------------ the model

int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// One down-mixed pair from the group at x (7 and 8 channels in WAV order:
// the surround terms from the side pair).
void model_mix(const int64_t* x, uint32_t ch, uint32_t B, Values& out) {
    const bool w16 = B == 2;
    auto centre = [&](int64_t v) { return w16 ? floor_div(v * 23170, 32768) : floor_div(v * 0x5A9C7799, 1LL << 31); };
    auto side = [&](int64_t v) { return w16 ? floor_div(v, 2) : floor_div(v * 0x3FFFFFFF, 1LL << 31); };
    int64_t l = 0;
    int64_t r = 0;
    switch (ch) {
        case 3: l = x[0] + centre(x[2]); r = x[1] + centre(x[2]); break;
        case 4: l = x[0] + centre(x[2]); r = x[1] + centre(x[3]); break;
        case 5: l = x[0] + centre(x[2]) + side(x[3]); r = x[1] + centre(x[2]) + side(x[4]); break;
        case 6: l = x[0] + centre(x[2]) + side(x[4]); r = x[1] + centre(x[2]) + side(x[5]); break;
        case 7: l = x[0] + centre(x[2]) + side(x[5]); r = x[1] + centre(x[2]) + side(x[6]); break;
        default: l = x[0] + centre(x[2]) + side(x[6]); r = x[1] + centre(x[2]) + side(x[7]); break;
    }
    const int64_t lo = w16 ? -32768 : -(1LL << 31);
    const int64_t hi = w16 ? 32767 : (1LL << 31) - 1;
    out.push_back(clamp(l, lo, hi));
    out.push_back(clamp(r, lo, hi));
}

void model_fold(const int64_t* x, uint32_t ch, Values& out) {
    auto centre = [](int64_t v) { return floor_div(v * 23170, 32768); };
    auto sym = [](int64_t v) { return clamp(v, -32767, 32767); };
    out.push_back(x[0]);
    out.push_back(x[1]);
    out.push_back(sym(x[2]));
    if (ch == 8) {
        out.push_back(sym(x[3]));
        out.push_back(sym(x[4] + centre(x[6])));
        out.push_back(sym(x[5] + centre(x[7])));
    } else {
        out.push_back(sym(x[2]));
        out.push_back(sym(x[3] + centre(x[5])));
        out.push_back(sym(x[4] + centre(x[6])));
    }
}

// The output samples that treatment `t` delivers from the samples `x` that the
// converter wrote (mono: each once), for a capacity of M bytes.
Values model(Treatment t, const Values& x, uint32_t ch, uint32_t B, uint32_t M) {
    Values out;
    const std::size_t groups = ch == 0 ? 0 : x.size() / ch;
    switch (t) {
        case Treatment::Mono:
            for (int64_t v : x) out.insert(out.end(), {v, v});
            break;
        case Treatment::Stereo: out = x; break;
        case Treatment::PassThrough:
            if (ch == 1) {  // the duplicated pairs, whole
                for (int64_t v : x) out.insert(out.end(), {v, v});
            } else {
                out = x;
            }
            break;
        case Treatment::DownMix16:
        case Treatment::DownMix32:
            for (std::size_t g = 0; g < groups; ++g) model_mix(&x[g * ch], ch, B, out);
            break;
        case Treatment::FirstPair:
            for (std::size_t g = 0; g < groups; ++g) out.insert(out.end(), {x[g * ch], x[g * ch + 1]});
            break;
        case Treatment::FiveToSix:
            for (std::size_t g = 0; g < groups && (g + 1) * 12 <= M; ++g) {
                const int64_t* s = &x[g * 5];
                out.insert(out.end(), {s[0], s[1], s[2], 0, s[3], s[4]});
            }
            break;
        case Treatment::FoldToSix:
            for (std::size_t g = 0; g < groups; ++g) model_fold(&x[g * ch], ch, out);
            break;
    }
    return out;
}

Bytes pack(const Values& v, uint32_t B) {
    Bytes out(v.size() * B);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const uint64_t bits = static_cast<uint64_t>(v[i]);
        for (uint32_t b = 0; b < B; ++b) out[i * B + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    return out;
}

// Samples spread over the whole range, extremes included, so that sums clamp.
Values pattern(uint32_t n, uint32_t B, uint32_t seed) {
    Values v(n);
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint32_t i = 0; i < n; ++i) {
        state = state * 1103515245u + 12345u;
        const int64_t full = B == 2 ? static_cast<int16_t>(state >> 16) : static_cast<int32_t>(state);
        switch (i % 7) {
            case 3: v[i] = B == 2 ? 32767 : 2147483647; break;
            case 5: v[i] = B == 2 ? -32768 : -2147483647 - 1; break;
            default: v[i] = full; break;
        }
    }
    return v;
}

// ------------------------------------------------------------------ routing table

struct RoutingRow {
    const char* name;
    uint32_t first_ch;
    uint32_t last_ch;
    // 16-bit output, by column: word 0, six-channel bit only, multichannel
    // bit only, both, non-zero with neither.
    Treatment column[5];
    Treatment wide;  // 32-bit output, every word
};

// Words for each column; the further bits change nothing but make the word non-zero.
const std::vector<uint32_t> kColumnWords[5] = {
    {0x0},
    {0x2, 0x3, 0x102},
    {0x20, 0x21, 0x80000020},
    {0x22, 0x2A, 0xFFFFFFFF},
    {0x1, 0x40, 0xFFFFFFDD},
};

constexpr Treatment kMono = Treatment::Mono;
constexpr Treatment kStereo = Treatment::Stereo;
constexpr Treatment kMix16 = Treatment::DownMix16;
constexpr Treatment kMix32 = Treatment::DownMix32;
constexpr Treatment kPair = Treatment::FirstPair;
constexpr Treatment kPass = Treatment::PassThrough;
constexpr Treatment kFive = Treatment::FiveToSix;
constexpr Treatment kFold = Treatment::FoldToSix;

const RoutingRow kRoutingRows[] = {
    {"ch1", 1, 1, {kMono, kMono, kMono, kMono, kPass}, kMono},
    {"ch2", 2, 2, {kStereo, kStereo, kStereo, kStereo, kPass}, kStereo},
    {"ch3_4", 3, 4, {kMix16, kMix16, kPass, kMix16, kPass}, kMix32},
    {"ch5", 5, 5, {kMix16, kFive, kFive, kFive, kFive}, kMix32},
    {"ch6", 6, 6, {kMix16, kPass, kPass, kPass, kPass}, kMix32},
    {"ch7_8", 7, 8, {kMix16, kFold, kPass, kFold, kPass}, kMix32},
    {"ch9_12", 9, 12, {kPair, kPass, kPass, kPass, kPass}, kPair},
};

void PrintTo(const RoutingRow& r, std::ostream* os) { *os << r.name; }

struct RoutePoint {
    uint32_t word;
    uint32_t ch;
    uint32_t B;
    Treatment expected;
};

std::vector<RoutePoint> expand(const RoutingRow& row) {
    std::vector<RoutePoint> points;
    for (uint32_t ch = row.first_ch; ch <= row.last_ch; ++ch) {
        for (int col = 0; col < 5; ++col) {
            for (uint32_t word : kColumnWords[col]) {
                points.push_back({word, ch, 2, row.column[col]});
                points.push_back({word, ch, 4, row.wide});
            }
        }
    }
    return points;
}

std::string describe(const RoutePoint& p) {
    return "word " + hex(p.word) + ", " + std::to_string(p.ch) + " ch, " + std::to_string(8 * p.B) + "-bit";
}

class Routing : public ::testing::TestWithParam<RoutingRow> {};

TEST_P(Routing, RouteChoosesTheTreatmentOfTheTable) {
    for (const RoutePoint& p : expand(GetParam())) {
        SCOPED_TRACE(describe(p));
        EXPECT_EQ(zub::rules::route(p.word, p.ch, p.B), p.expected);
    }
}

// Three whole groups through the decode call: the output is the one of the
// table's treatment. 16-bit output comes from 16-bit input, 32-bit output
// from 32-bit integer input under bWideOutput (the word passes unchanged).
TEST_P(Routing, DecodeDeliversTheOutputOfTheTablesTreatment) {
    for (const RoutePoint& p : expand(GetParam())) {
        SCOPED_TRACE(describe(p));
        const auto owner = quiet_decoder(p.B == 2 ? kLe16 : kLe32, p.ch, 8 * p.B);
        Decoder& d = *owner;
        ASSERT_NE(d.handle(), nullptr);
        d->uChannelMode = p.word;
        d->bWideOutput = p.B == 4 ? 1 : 0;
        const Values in = pattern(3 * p.ch, p.B, p.ch);
        Bytes frame = pack(in, p.B);
        const uint32_t capacity = static_cast<uint32_t>(2 * frame.size() + 16);
        Bytes out(capacity, 0xEE);
        const auto call = zub::test::decode(d.handle(), frame.data(), static_cast<uint32_t>(frame.size()),
                                            out.data(), capacity);
        const Bytes expected = pack(model(p.expected, in, p.ch, p.B, capacity), p.B);
        ASSERT_EQ(call.result, DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED);
        EXPECT_EQ(call.size, expected.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + std::min<std::size_t>(call.size, out.size())), expected);
        EXPECT_EQ(d->uPendingBytes, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Routing, ::testing::ValuesIn(kRoutingRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ guarded sweeps

struct SweepCase {
    const char* name;
    uint32_t word;
    uint32_t ch;
    Treatment treatment;  // what the routing table above gives
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

// Every treatment, with 16-bit output.
const SweepCase kSweep16[] = {
    {"mono", 0x0, 1, kMono},
    {"stereo", 0x0, 2, kStereo},
    {"downmix_3", 0x0, 3, kMix16},
    {"downmix_4", 0x0, 4, kMix16},
    {"downmix_5", 0x0, 5, kMix16},
    {"downmix_6", 0x0, 6, kMix16},
    {"downmix_7", 0x0, 7, kMix16},
    {"downmix_8", 0x0, 8, kMix16},
    {"first_pair_9", 0x0, 9, kPair},
    {"first_pair_12", 0x0, 12, kPair},
    {"pass_mono", 0x40, 1, kPass},
    {"pass_3", 0x20, 3, kPass},
    {"pass_6", 0x2, 6, kPass},
    {"pass_7", 0x20, 7, kPass},
    {"pass_10", 0x22, 10, kPass},
    {"five_to_six_six_bit", 0x2, 5, kFive},
    {"five_to_six_multi_bit", 0x20, 5, kFive},
    {"fold_7", 0x2, 7, kFold},
    {"fold_8", 0x22, 8, kFold},
};

// Frame lengths in samples: none, less than a group, whole groups, and
// whole groups followed by an incomplete one.
std::vector<uint32_t> frame_sample_counts(uint32_t ch) {
    std::vector<uint32_t> counts = {0, 1, ch, 2 * ch, 2 * ch + 1, 3 * ch + ch - 1};
    if (ch > 1) counts.push_back(ch - 1);
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

// The samples the converter writes for a capacity of M bytes.
uint32_t converted(uint32_t N, uint32_t ch, uint32_t B, uint32_t M) {
    const uint32_t fit = ch == 1 ? M / (2 * B) : M / B;
    return std::min(N, fit);
}

// The most bytes any stage writes when nothing is cut.
uint32_t needed_bytes(Treatment t, uint32_t N, uint32_t ch, uint32_t B) {
    const uint32_t converter = N * B * (ch == 1 ? 2 : 1);
    return t == Treatment::FiveToSix ? std::max(converter, 12 * (N / 5)) : converter;
}

// Capacities up to what the treatment needs at output width B (16-bit: every
// one; 32-bit: every count of whole samples that fit), 16-bit output from
// 16-bit input and 32-bit output from 32-bit integer input under
// bWideOutput, of either byte order. The frame of little-endian input is never
// touched; that of big-endian input holds every whole sample reversed after
// the call, also where the treatment reads its samples from it. The frame
// and the output lie against guard pages, the frame's after it and the
// output's before it at even capacities, the other way round at odd ones.
void sweep_every_capacity(const SweepCase& c, uint32_t B) {
    const Treatment t = c.treatment;
    ASSERT_EQ(zub::rules::route(c.word, c.ch, B), t);
    const int tag = B == 2 ? 952 : 570;
    for (uint32_t codec : B == 2 ? std::vector<uint32_t>{kLe16, kBe16} : std::vector<uint32_t>{kLe32, kBe32}) {
        const bool big = codec == kBe16 || codec == kBe32;
        for (uint32_t N : frame_sample_counts(c.ch)) {
            for (uint32_t odd_byte : {0u, 1u}) {
                const Values in = pattern(N, B, N + c.ch);
                Bytes bytes = pack(in, B);
                if (odd_byte != 0) bytes.push_back(0x77);
                const Bytes little_frame = bytes;
                if (big) {
                    for (std::size_t i = 0; i + B <= bytes.size(); i += B) {
                        std::reverse(bytes.begin() + i, bytes.begin() + i + B);
                    }
                }
                const uint32_t length = static_cast<uint32_t>(bytes.size());
                SCOPED_TRACE(hex(codec));
                const auto owner = quiet_decoder(codec, c.ch, 8 * B);
                Decoder& d = *owner;
                ASSERT_NE(d.handle(), nullptr);
                d->uChannelMode = c.word;
                d->bWideOutput = B == 4 ? 1 : 0;
                const uint32_t needed = needed_bytes(t, N, c.ch, B);
                for (uint32_t M = 0; M <= needed + 2; ++M) {
                    // 32-bit samples: each count of whole samples that fit
                    // once, at a capacity of each remainder in turn, and the
                    // last capacities all.
                    if (B == 4 && M + 3 < needed && M % 4 != M / 4 % 4) continue;
                    const Guard frame_guard = M % 2 == 0 ? Guard::After : Guard::Before;
                    SCOPED_TRACE(std::to_string(N) + " samples + " + std::to_string(odd_byte) + " byte, capacity " +
                                 std::to_string(M) + ", frame with its " + zub::test::guard_name(frame_guard));
                    GuardedBuffer frame(bytes, frame_guard);
                    GuardedBuffer out(M, 0xEE, frame_guard == Guard::After ? Guard::Before : Guard::After);
                    d->uPendingBytes = kSentinelPending;
                    LogCapture log;
                    const auto call = zub::test::decode(d.handle(), frame.data(), length, out.data(), M);
                    const std::vector<std::string> lines = log.texts();

                    const uint32_t written = converted(N, c.ch, B, M);
                    const Bytes expected = pack(model(t, Values(in.begin(), in.begin() + written), c.ch, B, M), B);
                    ASSERT_EQ(call.status, 0);
                    EXPECT_EQ(call.size % 2, 0u);
                    EXPECT_LE(call.size, M);
                    ASSERT_EQ(call.size, expected.size());
                    EXPECT_EQ(Bytes(out.data(), out.data() + call.size), expected);
                    EXPECT_EQ(frame.bytes(), little_frame);
                    if (N == 0) {
                        EXPECT_EQ(call.result, DEC_RESULT_INPUT_CONSUMED);
                        EXPECT_TRUE(lines.empty());
                        EXPECT_EQ(d->uPendingBytes, kSentinelPending);
                        continue;
                    }
                    EXPECT_EQ(call.result, DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED);
                    // Five to six reports the frame's whole groups that did not
                    // reach the output; any other cut is the converter's.
                    const uint32_t six_groups = static_cast<uint32_t>(expected.size() / 12);
                    const bool six_cut = t == Treatment::FiveToSix && six_groups < N / 5;
                    if (six_cut) {
                        EXPECT_THAT(lines, ElementsAre(capacity_line(tag, M, B * N)));
                        EXPECT_EQ(d->uPendingBytes, (N - 5 * six_groups) * B);
                    } else if (written < N) {
                        EXPECT_THAT(lines, ElementsAre(capacity_line(tag, M, B * N)));
                        EXPECT_EQ(d->uPendingBytes, (N - written) * B);
                    } else {
                        EXPECT_TRUE(lines.empty());
                        EXPECT_EQ(d->uPendingBytes, 0u);
                    }
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

class GuardedSweep16 : public ::testing::TestWithParam<SweepCase> {};

TEST_P(GuardedSweep16, EveryCapacityDeliversTheModelsWholeGroupsInsideTheBuffers) {
    sweep_every_capacity(GetParam(), 2);
}

INSTANTIATE_TEST_SUITE_P(Treatments, GuardedSweep16, ::testing::ValuesIn(kSweep16),
                         [](const auto& info) { return std::string(info.param.name); });

// 32-bit output: every word goes to the down-mix path.
const SweepCase kSweep32[] = {
    {"mono", 0x0, 1, kMono},          {"stereo", 0x0, 2, kStereo},       {"downmix_3", 0x0, 3, kMix32},
    {"downmix_4", 0x0, 4, kMix32},     {"downmix_5", 0x0, 5, kMix32},     {"downmix_6", 0x0, 6, kMix32},
    {"downmix_7", 0x0, 7, kMix32},     {"downmix_8", 0x0, 8, kMix32},     {"first_pair_9", 0x0, 9, kPair},
    {"first_pair_12", 0x0, 12, kPair}, {"six_bit_5", 0x2, 5, kMix32},     {"six_bit_7", 0x2, 7, kMix32},
    {"multi_bit_3", 0x20, 3, kMix32},  {"other_bits_6", 0x40, 6, kMix32},
};

class GuardedSweep32 : public ::testing::TestWithParam<SweepCase> {};

TEST_P(GuardedSweep32, EveryCapacityDeliversTheModelsWholeGroupsInsideTheBuffers) {
    sweep_every_capacity(GetParam(), 4);
}

INSTANTIATE_TEST_SUITE_P(Treatments, GuardedSweep32, ::testing::ValuesIn(kSweep32),
                         [](const auto& info) { return std::string(info.param.name); });

// A channel count of 0 (never accepted by Init, but the word is writable)
// keeps the converted samples and their size on every path, at both widths.
TEST(ChannelCountZero, KeepsTheConvertedSamplesWithinTheCapacity) {
    for (uint32_t word : {0x0u, 0x2u, 0x20u, 0x22u, 0x40u}) {
        for (uint32_t B : {2u, 4u}) {
            SCOPED_TRACE("word " + hex(word) + ", " + std::to_string(8 * B) + "-bit");
            const auto owner = quiet_decoder(B == 2 ? kLe16 : kLe32, 2, 8 * B);
            Decoder& d = *owner;
            ASSERT_NE(d.handle(), nullptr);
            d->uNumOfChannels = 0;
            d->uChannelMode = word;
            d->bWideOutput = B == 4 ? 1 : 0;
            d->uPendingBytes = kSentinelPending;
            const Values in = pattern(12, B, 5);
            GuardedBuffer frame(pack(in, B));
            GuardedBuffer out(6 * B, 0x5D);
            LogCapture log;
            const auto call = zub::test::decode(d.handle(), frame.data(), 12 * B, out.data(), 6 * B);
            EXPECT_THAT(log.texts(), ElementsAre(capacity_line(B == 2 ? 952 : 570, 6 * B, 12 * B)));
            EXPECT_EQ(call.result, DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED);
            EXPECT_EQ(call.size, 6 * B);
            EXPECT_EQ(out.bytes(), pack(Values(in.begin(), in.begin() + 6), B));
            EXPECT_EQ(d->uPendingBytes, 6 * B);
        }
    }
}

// ------------------------------------------------------------------ five to six cuts

struct FiveToSixCut {
    const char* name;
    uint32_t samples;        // N
    uint32_t capacity;       // M
    uint32_t size;           // the reported size
    bool logged;             // the capacity message, once
    uint32_t pending;        // uPendingBytes afterwards
};

void PrintTo(const FiveToSixCut& c, std::ostream* os) { *os << c.name; }

class FiveToSixCuts : public ::testing::TestWithParam<FiveToSixCut> {};

TEST_P(FiveToSixCuts, ReportWhatWasWrittenLogOnceAndCountTheRest) {
    const FiveToSixCut& c = GetParam();
    const auto owner = quiet_decoder(kLe16, 5, 16);
    Decoder& d = *owner;
    ASSERT_NE(d.handle(), nullptr);
    d->uChannelMode = CHANNEL_MODE_SIX_CHANNELS;
    Values in(c.samples);
    for (uint32_t i = 0; i < c.samples; ++i) in[i] = static_cast<int64_t>(i) + 1;
    // The frame against the guard page after it and the output against the
    // one before it, then the other way round.
    for (Guard frame_guard : zub::test::kBothGuards) {
        SCOPED_TRACE(std::string("frame with its ") + zub::test::guard_name(frame_guard));
        d->uPendingBytes = kSentinelPending;
        GuardedBuffer frame(pack(in, 2), frame_guard);
        GuardedBuffer out(c.capacity, 0xEE, frame_guard == Guard::After ? Guard::Before : Guard::After);
        LogCapture log;
        const auto call = zub::test::decode(d.handle(), frame.data(), 2 * c.samples, out.data(), c.capacity);
        const std::vector<std::string> lines = log.texts();
        EXPECT_EQ(call.size, c.size);
        EXPECT_EQ(Bytes(out.data(), out.data() + call.size),
                  pack(model(Treatment::FiveToSix, in, 5, 2, c.capacity), 2));
        if (c.logged) {
            EXPECT_THAT(lines, ElementsAre(capacity_line(952, c.capacity, 2 * c.samples)));
        } else {
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_EQ(d->uPendingBytes, c.pending);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FiveToSixCuts,
    ::testing::Values(
        FiveToSixCut{"everything_fits", 20, 48, 48, false, 0},
        FiveToSixCut{"converter_fits_expansion_does_not", 20, 40, 36, true, 10},
        FiveToSixCut{"converter_and_expansion_both_cut", 20, 30, 24, true, 20},
        FiveToSixCut{"no_group_fits", 20, 11, 0, true, 40},
        FiveToSixCut{"incomplete_group_dropped_silently", 22, 48, 48, false, 0},
        FiveToSixCut{"incomplete_group_and_a_cut_group", 22, 44, 36, true, 14},
        FiveToSixCut{"converter_cut_inside_the_incomplete_group", 22, 42, 36, true, 14},
        FiveToSixCut{"converter_cut_only_the_incomplete_group", 9, 14, 12, true, 4},
        FiveToSixCut{"twenty_thousand_groups_no_block_limit", 100000, 240000, 240000, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Five to six writes only the whole six-sample groups that fit the capacity,
// and never past it, even when the samples it holds are more.
TEST(FiveToSixCapacity, StopsAtTheLastWholeGroupThatFits) {
    const auto owner = quiet_decoder(kLe16, 5, 16);
    Decoder& d = *owner;
    ASSERT_NE(d.handle(), nullptr);
    d->uChannelMode = CHANNEL_MODE_MULTICHANNEL;
    const Values in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const Values expanded = {1, 2, 3, 0, 4, 5, 6, 7, 8, 0, 9, 10, 11, 12, 13, 0, 14, 15};
    for (uint32_t capacity = 30; capacity <= 36; ++capacity) {
        for (Guard guard : zub::test::kBothGuards) {
            SCOPED_TRACE("capacity " + std::to_string(capacity) + ", output with its " + zub::test::guard_name(guard));
            GuardedBuffer frame(pack(in, 2));
            GuardedBuffer out(capacity, 0x3E, guard);
            zub::test::ScopedLogLevel quiet(-1);
            const auto call = zub::test::decode(d.handle(), frame.data(), 30, out.data(), capacity);
            const uint32_t groups = capacity / 12;
            ASSERT_EQ(call.size, 12 * groups);
            EXPECT_EQ(Bytes(out.data(), out.data() + call.size),
                      pack(Values(expanded.begin(), expanded.begin() + 6 * groups), 2));
            EXPECT_EQ(d->uPendingBytes, groups == 3 ? 0u : 10u);
        }
    }
}

}  // namespace
