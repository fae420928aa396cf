// HDMV LPCM groups as Blu-ray streams carry them: a group of 1, 3, 5 or 7
// channels holds a padding sample after its last channel; 5.1, 7.0 and 7.1
// come in orders of their own (L R C Ls Rs LFE, L R C Ls Rls Rrs Rs,
// L R C Ls Rls Rrs Rs LFE) and are delivered in WAV order; 20-bit samples
// come in 24-bit containers. The padding bytes here are never zero, so a pad
// taken for audio shows; the frames and output buffers lie against guard
// pages, after them or before them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pcm_engine/codec_rules.h"
#include "tests/support/decoder.h"
#include "tests/support/frame_case.h"
#include "tests/support/guard_page.h"
#include "tests/support/log_capture.h"

namespace {

using zub::rules::Treatment;
using zub::test::Bytes;
using zub::test::capacity_line;
using zub::test::decode;
using zub::test::Decoder;
using zub::test::FrameCase;
using zub::test::Guard;
using zub::test::GuardedBuffer;
using zub::test::kPendingBefore;
using zub::test::kReady;
using zub::test::output_of_capacity;
using zub::test::Tail;

constexpr uint32_t kHdmv = ZUB_CODEC_HDMV_LPCM;
constexpr uint32_t kMulti = CHANNEL_MODE_MULTICHANNEL;
const Bytes kHeader = zub::test::kHdmvHeader;

// An instance made by Init from a real header, as a host makes it.
std::unique_ptr<Decoder> make_decoder(uint32_t channels, uint32_t bits, bool wide, uint32_t mode) {
    auto d = zub::test::make_decoder(kHdmv, channels, bits, wide, mode);
    if (d->handle() != nullptr) d->handle()->uPendingBytes = kPendingBefore;
    return d;
}

// ---------------------------------------------------------------- the decode call, byte for byte

class HdmvDecode : public testing::TestWithParam<FrameCase> {};

TEST_P(HdmvDecode, LeavesWhatTheCaseSays) { zub::test::expect_frame_case(GetParam()); }

// A case of HDMV LPCM input. A treatment in place (the down-mixes and the
// fold) may leave converted samples behind the reported size; every other
// leaves the buffer as it was behind them.
FrameCase hdmv(const char* name, uint32_t channels, uint32_t bits, bool wide, uint32_t mode, Bytes payload,
               uint32_t capacity, Bytes output, uint32_t pending, std::vector<std::string> log,
               std::optional<Bytes> payload_after) {
    const Treatment t = zub::rules::route(mode, channels, wide && bits >= 24 ? 4 : 2);
    const bool in_place = t == Treatment::DownMix16 || t == Treatment::DownMix32 || t == Treatment::FoldToSix;
    return {name,   kHdmv,   bits,           channels,
            wide,   mode,    std::move(payload), capacity,
            std::move(output), kReady, pending, std::move(log),
            std::move(payload_after), in_place ? Tail::InPlace : Tail::Untouched};
}

// 16-bit samples are big-endian in the payload (the pads are EE EE), little-endian out.
INSTANTIATE_TEST_SUITE_P(
    Padding, HdmvDecode,
    testing::Values(
        hdmv("mono16_pads_dropped", 1, 16, false, 0, {0x01, 0x02, 0xEE, 0xEE, 0x03, 0x04, 0xEE, 0xEE}, 100,
                 {0x02, 0x01, 0x02, 0x01, 0x04, 0x03, 0x04, 0x03}, 0, {},
                 Bytes{0x02, 0x01, 0xEE, 0xEE, 0x04, 0x03, 0xEE, 0xEE}),
        hdmv("mono16_trailing_sample_without_pad", 1, 16, false, 0, {0x01, 0x02, 0xEE, 0xEF, 0x03, 0x04, 0x05},
                 100, {0x02, 0x01, 0x02, 0x01, 0x04, 0x03, 0x04, 0x03}, 0, {},
                 Bytes{0x02, 0x01, 0xEF, 0xEE, 0x04, 0x03, 0x05}),
        hdmv("mono24_wide", 1, 24, true, 0, {0x11, 0x22, 0x33, 0xEE, 0xEE, 0xEE, 0x44, 0x55, 0x66}, 100,
                 {0x00, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44, 0x00, 0x66, 0x55, 0x44}, 0,
                 {}, {}),
        // 20-bit samples in 24-bit containers: 0x12345, pad 0xEEEEE, 0xABCDE, pad
        // 0xEEEEE, each over a low nibble that is not zero.
        hdmv("mono20", 1, 20, false, 0, {0x12, 0x34, 0x5F, 0xEE, 0xEE, 0xEF, 0xAB, 0xCD, 0xEF, 0xEE, 0xEE, 0xEF},
                 100, {0x34, 0x12, 0x34, 0x12, 0xCD, 0xAB, 0xCD, 0xAB}, 0, {}, {}),
        // Three channels passed through: a whole group and a trailing group of two.
        hdmv("three16_trailing_group_of_two", 3, 16, false, kMulti,
                 {0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0xEE, 0xEE, 0x04, 0x04, 0x05, 0x05}, 100,
                 {0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04, 0x04, 0x05, 0x05}, 0, {},
                 Bytes{0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0xEE, 0xEE, 0x04, 0x04, 0x05, 0x05}),
        // A trailing group with all three channels and no pad is whole for the down-mix.
        hdmv("three16_down_mix", 3, 16, false, 0,
                 {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x7E, 0xEE, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00}, 100,
                 {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04}, 0, {},
                 Bytes{0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0xEE, 0x7E, 0x00, 0x03, 0x00, 0x04, 0x00, 0x00}),
        hdmv("five24_to_six", 5, 24, false, kMulti,
                 {0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x03, 0x03, 0x03, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x7E, 0xEE,
                  0xEE},
                 100, {0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x00, 0x00, 0x04, 0x04, 0x05, 0x05}, 0, {}, {}),
        // Seven channels (L R C Ls Rls Rrs Rs, then the pad) passed through in
        // WAV order, FL FR FC BL BR SL SR: 20-bit samples 0x0100n over a low
        // nibble of noise, and 24-bit ones.
        hdmv("seven20_pass_through", 7, 20, false, kMulti,
                 {0x01, 0x00, 0x1A, 0x02, 0x00, 0x2B, 0x03, 0x00, 0x3C, 0x04, 0x00, 0x4D, 0x05, 0x00, 0x5E, 0x06, 0x00,
                  0x6F, 0x07, 0x00, 0x7A, 0x7E, 0xEE, 0xEE},
                 100, {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x05, 0x00, 0x06, 0x00, 0x04, 0x00, 0x07}, 0, {}, {}),
        hdmv("seven24_pass_through", 7, 24, false, kMulti,
                 {0x01, 0x01, 0x00, 0x02, 0x02, 0x00, 0x03, 0x03, 0x00, 0x04, 0x04, 0x00, 0x05, 0x05, 0x00, 0x06, 0x06,
                  0x00, 0x07, 0x07, 0x00, 0x7E, 0xEE, 0xEE},
                 100, {0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x05, 0x05, 0x06, 0x06, 0x04, 0x04, 0x07, 0x07}, 0, {}, {})),
    [](const auto& info) { return std::string(info.param.name); });

// Capacity cuts count audio samples only: S = N * B, uPendingBytes the undelivered ones.
INSTANTIATE_TEST_SUITE_P(
    Cuts, HdmvDecode,
    testing::Values(
        // Mono: N = 2, S = 4; one duplicated pair fits in 5 bytes.
        hdmv("mono16_cut", 1, 16, false, 0, {0x01, 0x02, 0xEE, 0xEE, 0x03, 0x04, 0xEE, 0xEE}, 5,
                 {0x02, 0x01, 0x02, 0x01}, 2, {capacity_line(952, 5, 4)},
                 Bytes{0x02, 0x01, 0xEE, 0xEE, 0x04, 0x03, 0xEE, 0xEE}),
        // Three channels: N = 5, S = 10; four samples fit, the pad is not among them.
        hdmv("three16_cut_after_the_pad", 3, 16, false, kMulti,
                 {0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0xEE, 0xEE, 0x04, 0x04, 0x05, 0x05}, 8,
                 {0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04, 0x04}, 2, {capacity_line(952, 8, 10)},
                 Bytes{0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0xEE, 0xEE, 0x04, 0x04, 0x05, 0x05})),
    [](const auto& info) { return std::string(info.param.name); });

// The order of the channels: 5.1, 7.0 and 7.1 are taken into WAV order in
// whole groups (5.1: L R C LFE Ls Rs from L R C Ls Rs LFE; 7.0: FL FR FC BL BR
// SL SR from L R C Ls Rls Rrs Rs; 7.1: FL FR FC LFE BL BR SL SR from
// L R C Ls Rls Rrs Rs LFE); a trailing incomplete group and every other count
// keep the stream's order; a group cut at the capacity gives its first
// channels in WAV order. Sample values name their stream slot (0xEE: the pad).
Bytes slots16(std::initializer_list<uint8_t> values) {
    Bytes b;
    for (uint8_t v : values) b.insert(b.end(), {0x00, v});
    return b;
}
Bytes out16(std::initializer_list<uint8_t> values) {
    Bytes b;
    for (uint8_t v : values) b.insert(b.end(), {v, 0x00});
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Order, HdmvDecode,
    testing::Values(
        hdmv("six_reordered_trailing_kept", 6, 16, false, kMulti,
                 slots16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), 100, out16({1, 2, 3, 6, 4, 5, 7, 8, 9, 10, 11}), 0, {},
                 Bytes(out16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}))),
        hdmv("six_cut_inside_a_whole_group", 6, 16, false, kMulti,
                 slots16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 20, out16({1, 2, 3, 6, 4, 5, 7, 8, 9, 12}), 4, {capacity_line(952, 20, 24)},
                 Bytes(out16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))),
        hdmv("six24_reordered", 6, 24, false, kMulti,
                 {0x01, 0x01, 0x00, 0x02, 0x02, 0x00, 0x03, 0x03, 0x00, 0x04, 0x04, 0x00, 0x05, 0x05, 0x00, 0x06, 0x06,
                  0x00},
                 100, {0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x06, 0x06, 0x04, 0x04, 0x05, 0x05}, 0, {}, {}),
        // 20-bit 5.1: the upper 16 bits of each container, in WAV order.
        hdmv("six20_reordered", 6, 20, false, kMulti,
                 {0x01, 0x11, 0x1F, 0x02, 0x22, 0x2F, 0x03, 0x33, 0x3F, 0x04, 0x44, 0x4F, 0x05, 0x55, 0x5F, 0x06, 0x66,
                  0x6F},
                 100, {0x11, 0x01, 0x22, 0x02, 0x33, 0x03, 0x66, 0x06, 0x44, 0x04, 0x55, 0x05}, 0, {}, {}),
        hdmv("seven_reordered_trailing_kept", 7, 16, false, kMulti,
                 slots16({1, 2, 3, 4, 5, 6, 7, 0xEE, 9, 10, 11, 12, 13, 14}), 100,
                 out16({1, 2, 3, 5, 6, 4, 7, 9, 10, 11, 12, 13, 14}), 0, {},
                 Bytes(out16({1, 2, 3, 4, 5, 6, 7, 0xEE, 9, 10, 11, 12, 13, 14}))),
        // A trailing group that lacks only its padding sample holds all seven
        // channels: it is a whole group, in WAV order like the others.
        hdmv("seven_without_its_pad_is_whole", 7, 16, false, kMulti,
                 slots16({1, 2, 3, 4, 5, 6, 7, 0xEE, 9, 10, 11, 12, 13, 14, 15}), 100,
                 out16({1, 2, 3, 5, 6, 4, 7, 9, 10, 11, 13, 14, 12, 15}), 0, {},
                 Bytes(out16({1, 2, 3, 4, 5, 6, 7, 0xEE, 9, 10, 11, 12, 13, 14, 15}))),
        hdmv("seven_cut_inside_a_whole_group", 7, 16, false, kMulti,
                 slots16({1, 2, 3, 4, 5, 6, 7, 0xEE, 9, 10, 11, 12, 13, 14, 15, 0xEE}), 24,
                 out16({1, 2, 3, 5, 6, 4, 7, 9, 10, 11, 13, 14}), 4, {capacity_line(952, 24, 28)},
                 Bytes(out16({1, 2, 3, 4, 5, 6, 7, 0xEE, 9, 10, 11, 12, 13, 14, 15, 0xEE}))),
        hdmv("eight_reordered", 8, 16, false, kMulti, slots16({1, 2, 3, 4, 5, 6, 7, 8}), 100,
                 out16({1, 2, 3, 8, 5, 6, 4, 7}), 0, {}, Bytes(out16({1, 2, 3, 4, 5, 6, 7, 8}))),
        hdmv("eight_reordered_trailing_kept", 8, 16, false, kMulti,
                 slots16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), 100,
                 out16({1, 2, 3, 8, 5, 6, 4, 7, 9, 10, 11, 12, 13, 14, 15}), 0, {},
                 Bytes(out16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}))),
        hdmv("eight_cut_inside_a_whole_group", 8, 16, false, kMulti,
                 slots16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), 26,
                 out16({1, 2, 3, 8, 5, 6, 4, 7, 9, 10, 11, 16, 13}), 6, {capacity_line(952, 26, 32)},
                 Bytes(out16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}))),
        hdmv("eight20_reordered", 8, 20, false, kMulti,
                 {0x01, 0x11, 0x1F, 0x02, 0x22, 0x2F, 0x03, 0x33, 0x3F, 0x04, 0x44, 0x4F, 0x05, 0x55, 0x5F, 0x06, 0x66,
                  0x6F, 0x07, 0x77, 0x7F, 0x08, 0x88, 0x8F},
                 100,
                 {0x11, 0x01, 0x22, 0x02, 0x33, 0x03, 0x88, 0x08, 0x55, 0x05, 0x66, 0x06, 0x44, 0x04, 0x77, 0x07},
                 0, {}, {}),
        hdmv("eight24_reordered", 8, 24, false, kMulti,
                 {0x01, 0x01, 0x00, 0x02, 0x02, 0x00, 0x03, 0x03, 0x00, 0x04, 0x04, 0x00, 0x05, 0x05, 0x00, 0x06, 0x06,
                  0x00, 0x07, 0x07, 0x00, 0x08, 0x08, 0x00},
                 100,
                 {0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x08, 0x08, 0x05, 0x05, 0x06, 0x06, 0x04, 0x04, 0x07, 0x07},
                 0, {}, {}),
        // The stereo down-mix of 5.1: L + C * 0.7071 + Ls / 2, R + C * 0.7071 + Rs / 2, LFE left out.
        // L 1000, R 2000, C 0, Ls 400, Rs 800, LFE 30000 (stream order).
        hdmv("six_down_mix_takes_the_surrounds", 6, 16, false, 0,
                 {0x03, 0xE8, 0x07, 0xD0, 0x00, 0x00, 0x01, 0x90, 0x03, 0x20, 0x75, 0x30}, 100,
                 {0xB0, 0x04, 0x60, 0x09}, 0, {},
                 Bytes{0xE8, 0x03, 0xD0, 0x07, 0x00, 0x00, 0x90, 0x01, 0x20, 0x03, 0x30, 0x75}),
        hdmv("six_wide_down_mix", 6, 24, true, 0,
                 {0x03, 0xE8, 0x00, 0x07, 0xD0, 0x00, 0x00, 0x00, 0x00, 0x01, 0x90, 0x00, 0x03, 0x20, 0x00, 0x75, 0x30,
                  0x00},
                 100, {0xFF, 0xFF, 0xAF, 0x04, 0xFF, 0xFF, 0x5F, 0x09}, 0, {}, {}),
        // The same 5.1 in 20-bit containers, their low bytes not zero.
        hdmv("six20_down_mix", 6, 20, false, 0,
                 {0x03, 0xE8, 0xAF, 0x07, 0xD0, 0xAF, 0x00, 0x00, 0xAF, 0x01, 0x90, 0xAF, 0x03, 0x20, 0xAF, 0x75, 0x30,
                  0xAF},
                 100, {0xB0, 0x04, 0x60, 0x09}, 0, {}, {}),
        hdmv("stereo_kept", 2, 16, false, kMulti, slots16({1, 2, 3, 4}), 100, out16({1, 2, 3, 4}), 0, {},
                 Bytes(out16({1, 2, 3, 4}))),
        hdmv("four_kept", 4, 16, false, kMulti, slots16({1, 2, 3, 4, 5, 6, 7, 8}), 100,
                 out16({1, 2, 3, 4, 5, 6, 7, 8}), 0, {}, Bytes(out16({1, 2, 3, 4, 5, 6, 7, 8})))),
    [](const auto& info) { return std::string(info.param.name); });

// 16-bit big-endian bytes of the values, as a payload holds them.
Bytes be16(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    return b;
}
// 16-bit little-endian bytes of the values, as the output holds them.
Bytes le16(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    return b;
}

// 7.0 and 7.1 through each treatment. The stereo down-mix mixes the stream's
// Ls and Rs, as before the groups were taken into WAV order: the stream
// (100, 200, 0, 300, 111, 222, 400) and 7.1's LFE 333 give left 250, right
// 400 (as plain PCM in WAV order the same values give 211/400 and 300/366).
// The fold of L 1000, R 2000, C 3000, Ls 400, Rls 500, Rrs 600, Rs 800 (7.1:
// LFE 30000) gives FL FR FC LFE(7.0: FC again) BL+f(SL) BR+f(SR).
INSTANTIATE_TEST_SUITE_P(
    SevenEight, HdmvDecode,
    testing::Values(
        hdmv("seven_down_mix_takes_ls_and_rs", 7, 16, false, 0, be16({100, 200, 0, 300, 111, 222, 400, 0x7EEE}),
                 100, le16({250, 400}), 0, {}, le16({100, 200, 0, 300, 111, 222, 400, 0x7EEE})),
        hdmv("eight_down_mix_takes_ls_and_rs", 8, 16, false, 0, be16({100, 200, 0, 300, 111, 222, 400, 333}), 100,
                 le16({250, 400}), 0, {}, le16({100, 200, 0, 300, 111, 222, 400, 333})),
        // A trailing group of 7.0 that lacks only its pad is mixed as whole groups are.
        hdmv("seven_down_mix_group_without_its_pad", 7, 16, false, 0,
                 be16({100, 200, 0, 300, 111, 222, 400, 0x7EEE, 100, 200, 0, 300, 111, 222, 400}), 100,
                 le16({250, 400, 250, 400}), 0, {},
                 le16({100, 200, 0, 300, 111, 222, 400, 0x7EEE, 100, 200, 0, 300, 111, 222, 400})),
        hdmv("eight20_down_mix", 8, 20, false, 0,
                 {0x00, 0x64, 0x0A, 0x00, 0xC8, 0x0B, 0x00, 0x00, 0x0C, 0x01, 0x2C, 0x0D, 0x00, 0x6F, 0x0E, 0x00, 0xDE,
                  0x0F, 0x01, 0x90, 0x0A, 0x01, 0x4D, 0x0B},
                 100, le16({250, 400}), 0, {}, {}),
        // 24-bit samples v << 8 to 32-bit words: d(v) = (v * 0x3FFFFFFF) >> 31.
        hdmv("seven24_wide_down_mix", 7, 24, true, 0,
                 {0x00, 0x64, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x00, 0x6F, 0x00, 0x00, 0xDE,
                  0x00, 0x01, 0x90, 0x00, 0x7E, 0xEE, 0xEE},
                 100, {0xFF, 0xFF, 0xF9, 0x00, 0xFF, 0xFF, 0x8F, 0x01}, 0, {}, {}),
        hdmv("eight24_wide_down_mix", 8, 24, true, 0,
                 {0x00, 0x64, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x00, 0x6F, 0x00, 0x00, 0xDE,
                  0x00, 0x01, 0x90, 0x00, 0x01, 0x4D, 0x00},
                 100, {0xFF, 0xFF, 0xF9, 0x00, 0xFF, 0xFF, 0x8F, 0x01}, 0, {}, {}),
        hdmv("seven_fold", 7, 16, false, CHANNEL_MODE_SIX_CHANNELS,
                 be16({1000, 2000, 3000, 400, 500, 600, 800, 0x7EEE}), 100, le16({1000, 2000, 3000, 3000, 782, 1165}),
                 0, {}, le16({1000, 2000, 3000, 400, 500, 600, 800, 0x7EEE})),
        hdmv("eight_fold", 8, 16, false, CHANNEL_MODE_SIX_CHANNELS,
                 be16({1000, 2000, 3000, 400, 500, 600, 800, 30000}), 100,
                 le16({1000, 2000, 3000, 30000, 782, 1165}), 0, {},
                 le16({1000, 2000, 3000, 400, 500, 600, 800, 30000})),
        hdmv("eight24_fold", 8, 24, false, CHANNEL_MODE_SIX_CHANNELS,
                 {0x03, 0xE8, 0x11, 0x07, 0xD0, 0x22, 0x0B, 0xB8, 0x33, 0x01, 0x90, 0x44, 0x01, 0xF4, 0x55, 0x02, 0x58,
                  0x66, 0x03, 0x20, 0x77, 0x75, 0x30, 0x88},
                 100, le16({1000, 2000, 3000, 30000, 782, 1165}), 0, {}, {}),
        // Both mode bits: the fold, as with the six-channel bit alone.
        hdmv("eight_fold_both_bits", 8, 16, false, CHANNEL_MODE_SIX_CHANNELS | kMulti,
                 be16({1000, 2000, 3000, 400, 500, 600, 800, 30000}), 100,
                 le16({1000, 2000, 3000, 30000, 782, 1165}), 0, {},
                 le16({1000, 2000, 3000, 400, 500, 600, 800, 30000}))),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- Init's samples word

struct SamplesCase {
    const char* name;
    uint8_t byte2;  // channel code << 4 | frequency code
    uint8_t byte3;  // bits code << 6
    int32_t frame_length;
    uint32_t samples;
};

void PrintTo(const SamplesCase& c, std::ostream* os) { *os << c.name; }

class HdmvInitSamples : public testing::TestWithParam<SamplesCase> {};

TEST_P(HdmvInitSamples, CountTheSamplesPerChannelTheFrameHolds) {
    const SamplesCase& c = GetParam();
    zub::test::InitCall call;
    call.codec = kHdmv;
    call.frame = Bytes(static_cast<std::size_t>(c.frame_length), 0x5A);
    call.frame[2] = c.byte2;
    call.frame[3] = c.byte3;
    zub::test::ScopedLogLevel quiet(-1);
    call.run();
    ASSERT_EQ(call.status, 0);
    EXPECT_EQ(call.samples, c.samples);
    EXPECT_EQ(call.handle->uSamplesPerChannel, c.samples);
    zubCALBody_Audio_PCM_Deinit(call.handle);
}

// The packet sizes of ffmpeg's pcm_bluray encoder: 240 sample frames per
// packet at 16 bits, 360 at 24 (four header bytes in the length). A 20-bit
// track is laid out as a 24-bit one, 3 bytes a sample.
INSTANTIATE_TEST_SUITE_P(
    Streams, HdmvInitSamples,
    testing::Values(SamplesCase{"mono16", 0x11, 0x40, 964, 240}, SamplesCase{"mono24", 0x11, 0xC0, 2164, 360},
                    SamplesCase{"three16", 0x41, 0x40, 1924, 240}, SamplesCase{"two_one24", 0x51, 0xC0, 4324, 360},
                    SamplesCase{"five16", 0x81, 0x40, 2884, 240}, SamplesCase{"six16", 0x91, 0x40, 2884, 240},
                    SamplesCase{"seven16", 0xA1, 0x40, 3844, 240}, SamplesCase{"seven24", 0xA1, 0xC0, 8644, 360},
                    SamplesCase{"eight16", 0xB1, 0x40, 3844, 240}, SamplesCase{"stereo16", 0x31, 0x40, 964, 240},
                    SamplesCase{"mono20", 0x11, 0x80, 2164, 360}, SamplesCase{"stereo20", 0x31, 0x80, 2164, 360},
                    SamplesCase{"six20", 0x91, 0x80, 6484, 360}, SamplesCase{"eight20", 0xB1, 0x80, 8644, 360},
                    // 1000 bytes hold 333 containers (as packed pairs they would be 400): 166 groups of two.
                    SamplesCase{"mono20_part_container", 0x11, 0x80, 1004, 166},
                    // Incomplete groups do not count: two 20-bit samples of a 3.0 group of
                    // four, and 11 samples of 5.0 groups of six.
                    SamplesCase{"three20_part_group", 0x41, 0x80, 11, 0},
                    SamplesCase{"five16_part_group", 0x81, 0x40, 4 + 2 * 11, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- every capacity against guard pages

// Bytes of one slot of an HDMV LPCM payload: 16-bit samples, or the 24-bit
// containers of 20- and 24-bit ones.
uint32_t slot_bytes(uint32_t bits) { return bits == 16 ? 2 : 3; }

// Slot k of an HDMV LPCM payload, big-endian, as the bits of its sample (20-bit
// samples: their containers, the value in the upper 20 bits).
uint32_t slot_bits(const Bytes& p, uint32_t bits, uint32_t k) {
    if (bits == 16) return uint32_t{p[2 * k]} << 8 | p[2 * k + 1];
    return uint32_t{p[3 * k]} << 16 | uint32_t{p[3 * k + 1]} << 8 | p[3 * k + 2];
}

// Slot k of the payload at the output width: 16-bit output the upper 16 bits
// of the sample (or container), 32-bit output the sample at the top of the word.
int64_t slot_value(const Bytes& p, uint32_t bits, uint32_t k, bool wide) {
    const uint32_t width = bits == 16 ? 16 : 24;
    const int64_t sample = static_cast<int32_t>(slot_bits(p, bits, k) << (32 - width)) >> (32 - width);
    const int64_t word = sample * (int64_t{1} << (32 - width));
    return wide ? word : (word >> 16);
}

// The slots of a group: the channels, and a padding slot for an odd count.
uint32_t group_slots(uint32_t channels) { return channels % 2 == 1 ? channels + 1 : channels; }

// The stream slot of output channel c of a group of which `audio` channels lie
// in the payload. A group with all its channels (7.0: with or without its
// padding sample) is taken into WAV order, written out here: 5.1 from
// L R C Ls Rs LFE, 7.0 from L R C Ls Rls Rrs Rs, 7.1 from
// L R C Ls Rls Rrs Rs LFE. A trailing group with fewer keeps its places, and
// every other count lies as it is.
uint32_t source_slot(uint32_t channels, uint32_t audio, uint32_t c) {
    static const uint32_t six[6] = {0, 1, 2, 5, 3, 4};
    static const uint32_t seven[7] = {0, 1, 2, 4, 5, 3, 6};
    static const uint32_t eight[8] = {0, 1, 2, 7, 4, 5, 3, 6};
    if (audio < channels) return c;
    switch (channels) {
        case 6: return six[c];
        case 7: return seven[c];
        case 8: return eight[c];
        default: return c;
    }
}

// The audio samples of a payload in the order the channel treatments read them.
std::vector<int64_t> audio_samples(const Bytes& p, uint32_t channels, uint32_t bits, bool wide) {
    const uint32_t slots = static_cast<uint32_t>(p.size()) / slot_bytes(bits);
    const uint32_t group = group_slots(channels);
    std::vector<int64_t> out;
    for (uint32_t first = 0; first < slots; first += group) {
        const uint32_t audio = std::min(std::min(group, slots - first), channels);
        for (uint32_t c = 0; c < audio; ++c) {
            out.push_back(slot_value(p, bits, first + source_slot(channels, audio, c), wide));
        }
    }
    return out;
}

void put(Bytes& out, int64_t v, uint32_t B) {
    for (uint32_t i = 0; i < B; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

struct SweepCase {
    const char* name;
    uint32_t channels;
    uint32_t bits;
    bool wide;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

class HdmvGuardedSweep : public testing::TestWithParam<SweepCase> {};

// Every payload length of up to three groups and a few bytes, and lengths
// around the vector kernels' blocks of groups (8 and 16, a group or a few
// bytes more or less).
std::vector<uint32_t> sweep_lengths(uint32_t group_bytes) {
    std::vector<uint32_t> lengths;
    for (uint32_t length = 0; length <= 3 * group_bytes + 3; ++length) lengths.push_back(length);
    for (uint32_t groups : {7u, 8u, 9u, 16u, 17u}) {
        for (uint32_t extra : {0u, 1u, group_bytes / 2 + 1}) lengths.push_back(groups * group_bytes + extra);
        lengths.push_back(groups * group_bytes - 1);
    }
    return lengths;
}

// Mono through its duplication, stereo, three, six, seven and eight channels
// passed through, five grown to six: the bytes delivered, the size,
// uPendingBytes and the frame afterwards.
TEST_P(HdmvGuardedSweep, EveryCapacityDeliversTheStartOfTheWholeOutput) {
    zub::test::ScopedLogLevel quiet(-1);
    const SweepCase& c = GetParam();
    // 32-bit words from 24-bit samples under the wide switch; 20-bit ones stay 16-bit.
    const bool words = c.wide && c.bits >= 24;
    const uint32_t B = words ? 4 : 2;
    const auto d = make_decoder(c.channels, c.bits, c.wide, kMulti);
    ASSERT_NE(d->handle(), nullptr);
    const uint32_t group_bytes = group_slots(c.channels) * slot_bytes(c.bits);
    for (uint32_t length : sweep_lengths(group_bytes)) {
        Bytes payload(length);
        for (uint32_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(i * 73 + 41 + c.channels);
        Bytes frame = kHeader;
        frame.insert(frame.end(), payload.begin(), payload.end());
        Bytes frame_after = frame;
        if (c.bits == 16) {
            for (uint32_t i = 4; i + 1 < frame_after.size(); i += 2) std::swap(frame_after[i], frame_after[i + 1]);
        }
        const std::vector<int64_t> samples = audio_samples(payload, c.channels, c.bits, words);
        const uint32_t N = static_cast<uint32_t>(samples.size());
        const uint32_t per_sample = c.channels == 1 ? 2 * B : B;
        const uint32_t needed = N * per_sample + (c.channels == 5 ? (N / 5) * B : 0);

        GuardedBuffer sources[2] = {GuardedBuffer(frame, Guard::After), GuardedBuffer(frame, Guard::Before)};
        for (uint32_t capacity = 0; capacity <= needed + 2; ++capacity) {
            // The frame against the page after it and the output against the
            // page before it at even capacities, the other way round at odd ones.
            GuardedBuffer& source = sources[capacity % 2];
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length) + " bytes, capacity " +
                         std::to_string(capacity) + ", frame with its " + zub::test::guard_name(source.guard()));
            std::copy(frame.begin(), frame.end(), source.data());
            GuardedBuffer& out = output_of_capacity(capacity, capacity % 2 == 0 ? Guard::Before : Guard::After);
            d->handle()->uPendingBytes = kPendingBefore;
            const auto call = decode(d->handle(), source.data(), static_cast<uint32_t>(frame.size()), out.data(),
                                     capacity);
            ASSERT_EQ(call.status, 0);
            EXPECT_EQ(source.bytes(), frame_after);
            if (N == 0) {
                EXPECT_EQ(call.result, DEC_RESULT_INPUT_CONSUMED);
                EXPECT_EQ(call.size, 0u);
                continue;
            }
            EXPECT_EQ(call.result, kReady);
            const uint32_t fit = std::min(N, capacity / per_sample);
            Bytes want;
            uint32_t undelivered = N - fit;
            if (c.channels == 5) {
                const uint32_t groups = std::min(fit / 5, capacity / 12);
                for (uint32_t g = 0; g < groups; ++g) {
                    for (uint32_t s : {0u, 1u, 2u, 5u, 3u, 4u}) put(want, s == 5 ? 0 : samples[5 * g + s], B);
                }
                if (groups < N / 5) undelivered = N - 5 * groups;
            } else {
                for (uint32_t k = 0; k < fit; ++k) {
                    put(want, samples[k], B);
                    if (c.channels == 1) put(want, samples[k], B);
                }
            }
            ASSERT_EQ(call.size, want.size());
            EXPECT_EQ(Bytes(out.data(), out.data() + call.size), want);
            EXPECT_EQ(d->handle()->uPendingBytes, undelivered * B);
            if (testing::Test::HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HdmvGuardedSweep,
    testing::Values(SweepCase{"mono16", 1, 16, false}, SweepCase{"mono20", 1, 20, false},
                    SweepCase{"mono24", 1, 24, false}, SweepCase{"mono24_wide", 1, 24, true},
                    SweepCase{"stereo20", 2, 20, false}, SweepCase{"stereo20_wide_switch", 2, 20, true},
                    SweepCase{"three16", 3, 16, false}, SweepCase{"three20", 3, 20, false},
                    SweepCase{"three24", 3, 24, false}, SweepCase{"five16", 5, 16, false},
                    SweepCase{"five20", 5, 20, false}, SweepCase{"five24", 5, 24, false},
                    SweepCase{"six16", 6, 16, false}, SweepCase{"six20", 6, 20, false},
                    SweepCase{"six24", 6, 24, false}, SweepCase{"seven16", 7, 16, false},
                    SweepCase{"seven20", 7, 20, false}, SweepCase{"seven24", 7, 24, false},
                    SweepCase{"eight16", 8, 16, false}, SweepCase{"eight20", 8, 20, false},
                    SweepCase{"eight24", 8, 24, false}),
    [](const auto& info) { return std::string(info.param.name); });


// ---------------------------------------------------------------- against plain PCM

// The samples of an HDMV LPCM payload as plain big-endian PCM carries them:
// padding dropped (1, 3, 5, 7 channels), 5.1, 7.0 and 7.1 in WAV order
// (source_slot()), a trailing incomplete group as it lies; 16-bit samples as
// 16-bit ones, 20-bit containers and 24-bit samples as 24-bit ones (whose
// upper 16 bits, and whose word, they share).
Bytes as_plain(const Bytes& payload, uint32_t channels, uint32_t bits) {
    const uint32_t group = group_slots(channels);
    const uint32_t slots = static_cast<uint32_t>(payload.size()) / slot_bytes(bits);
    Bytes audio;
    for (uint32_t first = 0; first < slots; first += group) {
        const uint32_t present = std::min(std::min(group, slots - first), channels);
        for (uint32_t c = 0; c < present; ++c) {
            const uint32_t v = slot_bits(payload, bits, first + source_slot(channels, present, c));
            if (bits == 16) {
                audio.insert(audio.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
            } else {
                audio.insert(audio.end(),
                             {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
            }
        }
    }
    return audio;
}

// HDMV LPCM groups deliver what their audio samples as plain big-endian PCM
// in WAV order (codec types 0x20050200 for 16 bits, 0x20050601 for 20 and 24) deliver under
// the same channel mode: the bytes, the size and uPendingBytes, at every
// capacity, for payloads around the kernels' blocks, with and without a
// trailing group (whole but for its padding, or cut short); the HDMV frame
// afterwards holds every whole pair swapped (16-bit) or is left as it was.
// Frames and outputs lie against guard pages.
void expect_the_plain_outcome(uint32_t channels, uint32_t bits, bool wide, uint32_t mode) {
    zub::test::ScopedLogLevel quiet(-1);
    const uint32_t plain_bits = bits == 16 ? 16 : 24;
    const uint32_t B = wide && bits >= 24 ? 4 : 2;
    const auto hdmv = make_decoder(channels, bits, wide, mode);
    // 20-bit samples give 16-bit output whatever the wide switch says.
    const auto plain =
        zub::test::make_decoder(bits == 16 ? 0x20050200u : 0x20050601u, channels, plain_bits, B == 4, mode);
    ASSERT_NE(hdmv->handle(), nullptr);
    ASSERT_NE(plain->handle(), nullptr);
    const uint32_t unit = slot_bytes(bits);
    const uint32_t group_bytes = group_slots(channels) * unit;
    for (uint32_t groups : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 17u}) {
        for (uint32_t extra : {0u, 1u, unit, unit * (channels - 1), unit * channels, unit * channels + 1}) {
            const uint32_t length = groups * group_bytes + extra;
            SCOPED_TRACE(std::to_string(bits) + "-bit, " + std::to_string(channels) + " channels" +
                         (B == 4 ? " to 32-bit" : "") + ", mode " + std::to_string(mode) + ", " +
                         std::to_string(length) + " bytes");
            Bytes payload(length);
            for (uint32_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(i * 151 + 7 + channels);
            const Bytes audio = as_plain(payload, channels, bits);
            Bytes frame = kHeader;
            frame.insert(frame.end(), payload.begin(), payload.end());
            Bytes frame_after = frame;
            for (uint32_t i = 4; bits == 16 && i + 1 < frame_after.size(); i += 2) {
                std::swap(frame_after[i], frame_after[i + 1]);
            }
            const uint32_t needed = static_cast<uint32_t>(audio.size() / (plain_bits / 8) * B * 2);
            GuardedBuffer hdmv_frames[2] = {GuardedBuffer(frame, Guard::After), GuardedBuffer(frame, Guard::Before)};
            GuardedBuffer plain_frame(audio);
            for (uint32_t capacity = 0; capacity <= needed + 2; capacity += capacity < 48 ? 1 : 7) {
                // Guard pages after the frame and before the output at
                // even capacities, the other way round at odd ones.
                GuardedBuffer& hdmv_frame = hdmv_frames[capacity % 2];
                SCOPED_TRACE("capacity " + std::to_string(capacity) + ", frame with its " +
                             zub::test::guard_name(hdmv_frame.guard()));
                std::copy(frame.begin(), frame.end(), hdmv_frame.data());
                std::copy(audio.begin(), audio.end(), plain_frame.data());
                hdmv->handle()->uPendingBytes = kPendingBefore;
                plain->handle()->uPendingBytes = kPendingBefore;
                GuardedBuffer& out = output_of_capacity(capacity, capacity % 2 == 0 ? Guard::Before : Guard::After);
                const auto got = decode(hdmv->handle(), hdmv_frame.data(), static_cast<uint32_t>(frame.size()),
                                        out.data(), capacity);
                const Bytes got_bytes(out.data(), out.data() + std::min(got.size, capacity));
                const auto want = decode(plain->handle(), plain_frame.data(), static_cast<uint32_t>(audio.size()),
                                         out.data(), capacity);
                ASSERT_EQ(got.status, want.status);
                ASSERT_EQ(got.result, want.result);
                ASSERT_EQ(got.size, want.size);
                ASSERT_EQ(got_bytes, Bytes(out.data(), out.data() + std::min(want.size, capacity)));
                ASSERT_EQ(hdmv->handle()->uPendingBytes, plain->handle()->uPendingBytes);
                ASSERT_EQ(hdmv_frame.bytes(), frame_after);
            }
        }
    }
}

struct PlainCase {
    uint32_t channels;
    uint32_t bits;
    bool wide;
};

// The stereo down-mixes of padded groups (five and seven channels are read
// with their padding: 16-bit ones from the frame, 24-bit ones converted with
// it where that fits) and of 5.1 and 7.1 in their own order, to both output
// widths (20-bit samples: 16 bits whatever the switch says).
TEST(HdmvAsPlain, DownMixesDeliverWhatTheAudioSamplesDeliverAsPlainPcm) {
    for (const PlainCase& c : {PlainCase{3, 16, false}, PlainCase{5, 16, false}, PlainCase{6, 16, false},
                               PlainCase{7, 16, false}, PlainCase{8, 16, false}, PlainCase{3, 20, false},
                               PlainCase{5, 20, false}, PlainCase{6, 20, false}, PlainCase{7, 20, false},
                               PlainCase{8, 20, false}, PlainCase{8, 20, true}, PlainCase{3, 24, false},
                               PlainCase{5, 24, false}, PlainCase{6, 24, false}, PlainCase{7, 24, false},
                               PlainCase{8, 24, false}, PlainCase{3, 24, true}, PlainCase{5, 24, true},
                               PlainCase{6, 24, true}, PlainCase{7, 24, true}, PlainCase{8, 24, true}}) {
        expect_the_plain_outcome(c.channels, c.bits, c.wide, 0);
        if (HasFailure()) return;
    }
}

// The fold of 7.0 with its padding and of 7.1 to six, in WAV order.
TEST(HdmvAsPlain, FoldDeliversWhatTheAudioSamplesDeliverAsPlainPcm) {
    for (uint32_t channels : {7u, 8u}) {
        for (uint32_t bits : {16u, 20u, 24u}) {
            expect_the_plain_outcome(channels, bits, false, CHANNEL_MODE_SIX_CHANNELS);
            if (HasFailure()) return;
        }
    }
}

// ---------------------------------------------------------------- the down-mix in the stream's order

// Q15 and Q31 gains and floors as the down-mix rules state them.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

// The stereo down-mix of HDMV LPCM 7.0 and 7.1 mixes the stream's Ls (slot 3)
// and Rs (slot 6), the samples it mixed before the groups were taken into WAV
// order: left L + c(C) + h(Ls), right R + c(C) + h(Rs), clamped (16-bit) or
// saturated (32-bit), for every group that holds all its channels (7.0: with
// or without its padding sample), written out here from the stream's slots.
TEST(HdmvDownMix, SevenAndEightChannelsMixTheStreamsLsAndRs) {
    zub::test::ScopedLogLevel quiet(-1);
    for (const PlainCase& c : {PlainCase{7, 16, false}, PlainCase{8, 16, false}, PlainCase{7, 20, false},
                               PlainCase{8, 20, false}, PlainCase{7, 24, false}, PlainCase{8, 24, false},
                               PlainCase{7, 24, true}, PlainCase{8, 24, true}}) {
        const bool words = c.wide && c.bits >= 24;
        const uint32_t B = words ? 4 : 2;
        const auto d = make_decoder(c.channels, c.bits, c.wide, 0);
        ASSERT_NE(d->handle(), nullptr);
        const uint32_t unit = slot_bytes(c.bits);
        for (uint32_t groups : {1u, 2u, 9u, 17u}) {
            for (uint32_t extra : {0u, unit * 6, unit * 7, unit * 7 + 1}) {
                const uint32_t length = groups * 8 * unit + extra;
                SCOPED_TRACE(std::to_string(c.bits) + "-bit, " + std::to_string(c.channels) + " channels" +
                             (B == 4 ? " to 32-bit" : "") + ", " + std::to_string(length) + " bytes");
                Bytes payload(length);
                for (uint32_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(i * 89 + 3 * c.channels);
                const uint32_t slots = length / unit;
                Bytes want;
                for (uint32_t first = 0; first + c.channels <= slots; first += 8) {
                    const auto x = [&](uint32_t slot) { return slot_value(payload, c.bits, first + slot, words); };
                    const int64_t centre = words ? floor_div(x(2) * 0x5A9C7799, int64_t{1} << 31)
                                                 : floor_div(x(2) * 23170, 32768);
                    const auto side = [&](int64_t v) {
                        return words ? floor_div(v * 0x3FFFFFFF, int64_t{1} << 31) : floor_div(v, 2);
                    };
                    const int64_t hi = words ? 2147483647 : 32767;
                    for (int64_t v : {x(0) + centre + side(x(3)), x(1) + centre + side(x(6))}) {
                        put(want, std::min(std::max(v, -hi - 1), hi), B);
                    }
                }
                Bytes frame = kHeader;
                frame.insert(frame.end(), payload.begin(), payload.end());
                GuardedBuffer source(frame, Guard::After);
                const uint32_t capacity = (slots + 2) * B;
                GuardedBuffer& out = output_of_capacity(capacity, Guard::Before);
                const auto call =
                    decode(d->handle(), source.data(), static_cast<uint32_t>(frame.size()), out.data(), capacity);
                ASSERT_EQ(call.result, kReady);
                ASSERT_EQ(call.size, want.size());
                EXPECT_EQ(Bytes(out.data(), out.data() + call.size), want);
                if (HasFailure()) return;
            }
        }
    }
}

}  // namespace
