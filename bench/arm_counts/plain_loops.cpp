// Plain loops of every counted path: one readable loop per conversion, a
// sample reader composed with a writer, and the path table at the end.
#include "plain_loops.h"

#include <cstdint>
#include <type_traits>

#include "wrapzubpcmcalbody.h"

namespace zub::arm_counts {
namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

constexpr u32 kHdmv = ZUB_CODEC_HDMV_LPCM;
constexpr u32 kSixChannels = 0x2;  // CHANNEL_MODE_SIX_CHANNELS
constexpr u32 kMultichannel = 0x20;  // CHANNEL_MODE_MULTICHANNEL

// Unaligned loads and stores of the little-endian target. __builtin_memcpy
// stays inline under -fno-builtin, which keeps Clang from turning the copy
// loops into memcpy calls.
u32 le16(const u8* p) {
    std::uint16_t v;
    __builtin_memcpy(&v, p, 2);
    return v;
}
u32 le32(const u8* p) {
    u32 v;
    __builtin_memcpy(&v, p, 4);
    return v;
}
u32 be16(const u8* p) { return __builtin_bswap16(static_cast<std::uint16_t>(le16(p))); }
u32 be32(const u8* p) { return __builtin_bswap32(le32(p)); }
u32 le24(const u8* p) { return u32{p[2]} << 16 | le16(p); }
u32 be24(const u8* p) { return be16(p) << 8 | p[2]; }
void put16(u8* p, std::int32_t v) {
    const auto h = static_cast<std::uint16_t>(v);
    __builtin_memcpy(p, &h, 2);
}
void put32(u8* p, u32 v) { __builtin_memcpy(p, &v, 4); }
std::int32_t word(u32 bits) { return static_cast<std::int32_t>(bits); }

// Float to full-scale word: NaN to 0, saturate, truncate toward zero.
template <class F>
std::int32_t word_of(F x) {
    const F p = x * F(2147483648.0);
    if (!(p == p)) return 0;
    if (p >= F(2147483648.0)) return INT32_MAX;
    if (p <= F(-2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(p);
}

// Readers: sample i of a payload of n samples as a full-scale word, with the
// rewrite of the frame that the decode call makes for that input.
struct U8 {
    static constexpr u32 kBytes = 1;
    static std::int32_t read(u8* f, u32 i, u32) { return word((u32{f[i]} - 128) << 24); }
};
struct S8 {
    static constexpr u32 kBytes = 1;
    static std::int32_t read(u8* f, u32 i, u32) { return word(u32{f[i]} << 24); }
};
struct S16Le {
    static constexpr u32 kBytes = 2;
    static std::int32_t read(u8* f, u32 i, u32) { return word(le16(f + 2 * i) << 16); }
};
struct S16Be {  // swapped in place
    static constexpr u32 kBytes = 2;
    static std::int32_t read(u8* f, u32 i, u32) {
        u8* p = f + 2 * i;
        const u32 v = be16(p);
        put16(p, static_cast<std::int32_t>(v));
        return word(v << 16);
    }
};
struct S24Le {
    static constexpr u32 kBytes = 3;
    static std::int32_t read(u8* f, u32 i, u32) { return word(le24(f + 3 * i) << 8); }
};
struct S24Be {
    static constexpr u32 kBytes = 3;
    static std::int32_t read(u8* f, u32 i, u32) { return word(be24(f + 3 * i) << 8); }
};
struct S32Le {
    static constexpr u32 kBytes = 4;
    static std::int32_t read(u8* f, u32 i, u32) { return word(le32(f + 4 * i)); }
};
struct S32Be {  // reversed in place
    static constexpr u32 kBytes = 4;
    static std::int32_t read(u8* f, u32 i, u32) {
        const u32 v = be32(f + 4 * i);
        put32(f + 4 * i, v);
        return word(v);
    }
};
template <bool Big>
struct F32 {  // the word replaces the unit
    static constexpr u32 kBytes = 4;
    static std::int32_t read(u8* f, u32 i, u32) {
        const u32 bits = Big ? be32(f + 4 * i) : le32(f + 4 * i);
        float x;
        __builtin_memcpy(&x, &bits, 4);
        const std::int32_t w = word_of(x);
        put32(f + 4 * i, static_cast<u32>(w));
        return w;
    }
};
template <bool Big>
struct F64 {  // words packed into the front half; big-endian units behind them stay reversed
    static constexpr u32 kBytes = 8;
    static std::int32_t read(u8* f, u32 i, u32 n) {
        u8* p = f + 8 * i;
        const std::uint64_t hi = Big ? be32(p) : le32(p + 4);
        const std::uint64_t lo = Big ? be32(p + 4) : le32(p);
        const std::uint64_t bits = hi << 32 | lo;
        if (Big && 2 * i + 1 >= n) {
            put32(p, static_cast<u32>(lo));
            put32(p + 4, static_cast<u32>(hi));
        }
        double x;
        __builtin_memcpy(&x, &bits, 8);
        const std::int32_t w = word_of(x);
        put32(f + 4 * i, static_cast<u32>(w));
        return w;
    }
};

// One output sample at `o`, which moves past it: the word, or its upper half.
template <bool Wide>
void emit(u8*& o, std::int32_t w) {
    if (Wide) {
        put32(o, static_cast<u32>(w));
        o += 4;
    } else {
        put16(o, w >> 16);
        o += 2;
    }
}

template <class R, bool Wide, bool Mono>
u32 convert(u8* f, u32 len, u8* out) {
    const u32 n = len / R::kBytes;
    u8* o = out;
    for (u32 i = 0; i < n; ++i) {
        const std::int32_t w = R::read(f, i, n);
        for (int copy = 0; copy < (Mono ? 2 : 1); ++copy) emit<Wide>(o, w);
    }
    return static_cast<u32>(o - out);
}

std::int32_t clamp(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return static_cast<std::int32_t>(v < lo ? lo : v > hi ? hi : v);
}

constexpr std::int32_t kCentre16 = 23170;             // Q15, about 0.7071
constexpr std::int64_t kCentre32 = 0x5A9C7799;        // Q31, about 0.7079
constexpr std::int64_t kSide32 = 0x3FFFFFFF;          // Q31, one half less 2^-31
std::int32_t q15(std::int32_t v) { return (v * kCentre16) >> 15; }
std::int32_t q31(std::int32_t v, std::int64_t g) { return static_cast<std::int32_t>((v * g) >> 31); }

// The side channels that the down-mix adds at half level, by channel count:
// the side pair of WAV order (for five channels the back pair), or as HDMV
// LPCM carries them, Ls and Rs (5.1 as L R C Ls Rs LFE, 7.0 and 7.1 as
// L R C Ls Rls Rrs Rs ...).
constexpr u32 side_left(u32 ch, bool hdmv) {
    return hdmv ? 3 : ch == 5 ? 3 : ch == 6 ? 4 : ch == 7 ? 5 : 6;
}
constexpr u32 side_right(u32 ch, bool hdmv) {
    return hdmv ? (ch >= 7 ? 6 : 4) : ch == 5 ? 4 : ch == 6 ? 5 : ch == 7 ? 6 : 7;
}

// Q15 on 16-bit samples, or Q31 on 32-bit words (Wide); every sum clamped,
// also for 3 and 4 channels at Q31, which the decoder saturates, not wraps.
template <class R, u32 Ch, bool Wide, bool Hdmv = false, u32 Slots = Ch>
u32 mix(u8* f, u32 len, u8* out) {
    using Acc = std::conditional_t<Wide, std::int64_t, std::int32_t>;
    const auto centre = [](std::int32_t v) -> Acc { return Wide ? q31(v, kCentre32) : q15(v); };
    const auto side = [](std::int32_t v) -> Acc { return Wide ? q31(v, kSide32) : v >> 1; };
    constexpr Acc kLow = Wide ? INT32_MIN : -32768;
    constexpr Acc kHigh = Wide ? INT32_MAX : 32767;
    const u32 groups = len / (R::kBytes * Slots);
    const u32 n = groups * Slots;
    for (u32 g = 0; g < groups; ++g) {
        std::int32_t x[Slots];
        for (u32 c = 0; c < Slots; ++c) x[c] = Wide ? R::read(f, g * Slots + c, n) : R::read(f, g * Slots + c, n) >> 16;
        Acc left = Acc{x[0]} + centre(x[2]);
        Acc right = Acc{x[1]} + centre(x[Ch == 4 ? 3 : 2]);
        if (Ch > 4) {
            left += side(x[side_left(Ch, Hdmv)]);
            right += side(x[side_right(Ch, Hdmv)]);
        }
        if (Wide) {
            put32(out + 8 * g, static_cast<u32>(clamp(left, kLow, kHigh)));
            put32(out + 8 * g + 4, static_cast<u32>(clamp(right, kLow, kHigh)));
        } else {
            put16(out + 4 * g, clamp(left, kLow, kHigh));
            put16(out + 4 * g + 2, clamp(right, kLow, kHigh));
        }
    }
    return groups * (Wide ? 8 : 4);
}

// Five channels to 5.1: x0 x1 x2, a silent slot, x3 x4 (HDMV LPCM groups
// of five carry a padding sample after x4: Slots 6).
template <class R = S16Le, u32 Slots = 5>
u32 five_to_six(u8* f, u32 len, u8* out) {
    const u32 groups = len / (R::kBytes * Slots);
    for (u32 g = 0; g < groups; ++g) {
        std::int32_t x[Slots];
        for (u32 c = 0; c < Slots; ++c) x[c] = R::read(f, g * Slots + c, 0) >> 16;
        u8* o = out + 12 * g;
        for (u32 c = 0; c < 3; ++c) put16(o + 2 * c, x[c]);
        put16(o + 6, 0);
        put16(o + 8, x[3]);
        put16(o + 10, x[4]);
    }
    return groups * 12;
}

// HDMV LPCM groups of an odd channel count: Ch samples and a padding sample,
// which is read (and, for 16-bit samples, swapped in place) but not written;
// one channel is written twice, as stereo pairs; 7.0 comes out in WAV order,
// from the group's slots 0 1 2 4 5 3 6.
template <class R, u32 Ch, bool Wide>
u32 padded(u8* f, u32 len, u8* out) {
    constexpr u32 kCopies = Ch == 1 ? 2 : 1;
    constexpr u32 kSeven[7] = {0, 1, 2, 4, 5, 3, 6};
    const u32 groups = len / (R::kBytes * (Ch + 1));
    u8* o = out;
    for (u32 g = 0; g < groups; ++g) {
        std::int32_t w[Ch + 1];
        for (u32 c = 0; c <= Ch; ++c) w[c] = R::read(f, g * (Ch + 1) + c, 0);
        for (u32 c = 0; c < Ch; ++c) {
            for (u32 copy = 0; copy < kCopies; ++copy) emit<Wide>(o, w[Ch == 7 ? kSeven[c] : c]);
        }
    }
    return static_cast<u32>(o - out);
}

// HDMV LPCM 5.1 in the six-channel mode: L R C Ls Rs LFE reordered to L R C LFE Ls Rs.
template <class R>
u32 hdmv_six(u8* f, u32 len, u8* out) {
    const u32 groups = len / (R::kBytes * 6);
    const u32 n = groups * 6;
    for (u32 g = 0; g < groups; ++g) {
        std::int32_t x[6];
        for (u32 c = 0; c < 6; ++c) x[c] = R::read(f, g * 6 + c, n) >> 16;
        const u32 order[6] = {0, 1, 2, 5, 3, 4};
        for (u32 c = 0; c < 6; ++c) put16(out + 12 * g + 2 * c, x[order[c]]);
    }
    return groups * 12;
}

// Seven or eight channels to 5.1: the back pair added at the centre gain.
template <u32 Ch>
u32 fold_to_six(u8* f, u32 len, u8* out) {
    const u32 groups = len / (2 * Ch);
    for (u32 g = 0; g < groups; ++g) {
        std::int32_t x[Ch];
        for (u32 c = 0; c < Ch; ++c) x[c] = S16Le::read(f, g * Ch + c, 0) >> 16;
        const std::int32_t front = Ch == 8 ? 4 : 3;
        const std::int32_t back = Ch == 8 ? 6 : 5;
        u8* o = out + 12 * g;
        put16(o, x[0]);
        put16(o + 2, x[1]);
        put16(o + 4, x[2] == -32768 ? -32767 : x[2]);
        put16(o + 6, x[Ch == 8 ? 3 : 2] == -32768 ? -32767 : x[Ch == 8 ? 3 : 2]);
        put16(o + 8, clamp(x[front] + q15(x[back]), -32767, 32767));
        put16(o + 10, clamp(x[front + 1] + q15(x[back + 1]), -32767, 32767));
    }
    return groups * 12;
}

}  // namespace

// name, codec type, bits, channels, wide output, channel mode, plain loop
const Path kPaths[] = {
    {"s16le", ZUB_CODEC_PCM_20050100, 16, 2, 0, 0, convert<S16Le, false, false>},
    {"s16le_mono", ZUB_CODEC_PCM_20050100, 16, 1, 0, 0, convert<S16Le, false, true>},
    {"s16be", ZUB_CODEC_PCM_20050200, 16, 2, 0, 0, convert<S16Be, false, false>},
    {"s16be_mono", ZUB_CODEC_PCM_20050200, 16, 1, 0, 0, convert<S16Be, false, true>},
    {"hdmv_s16", kHdmv, 16, 2, 0, 0, convert<S16Be, false, false>},
    {"u8", ZUB_CODEC_PCM_20050300, 8, 2, 0, 0, convert<U8, false, false>},
    {"u8_mono", ZUB_CODEC_PCM_20050300, 8, 1, 0, 0, convert<U8, false, true>},
    {"s8", ZUB_CODEC_PCM_20050100, 8, 2, 0, 0, convert<S8, false, false>},
    {"hdmv_s20", kHdmv, 20, 2, 0, 0, convert<S24Be, false, false>},  // 24-bit containers
    {"s24le_to16", ZUB_CODEC_PCM_20050100, 24, 2, 0, 0, convert<S24Le, false, false>},
    {"s24le_to32", ZUB_CODEC_PCM_20050100, 24, 2, 1, 0, convert<S24Le, true, false>},
    {"s24be_to16", ZUB_CODEC_PCM_20050601, 24, 2, 0, 0, convert<S24Be, false, false>},
    {"s24be_to32", ZUB_CODEC_PCM_20050601, 24, 2, 1, 0, convert<S24Be, true, false>},
    {"hdmv_s24_to16", kHdmv, 24, 2, 0, 0, convert<S24Be, false, false>},
    {"hdmv_s24_to32", kHdmv, 24, 2, 1, 0, convert<S24Be, true, false>},
    {"s32le_to16", ZUB_CODEC_PCM_20050700, 32, 2, 0, 0, convert<S32Le, false, false>},
    {"s32le_to32", ZUB_CODEC_PCM_20050700, 32, 2, 1, 0, convert<S32Le, true, false>},
    {"s32be_to16", ZUB_CODEC_PCM_20050701, 32, 2, 0, 0, convert<S32Be, false, false>},
    {"s32be_to32", ZUB_CODEC_PCM_20050701, 32, 2, 1, 0, convert<S32Be, true, false>},
    {"f32le_to16", ZUB_CODEC_PCM_20050400, 32, 2, 0, 0, convert<F32<false>, false, false>},
    {"f32le_to32", ZUB_CODEC_PCM_20050400, 32, 2, 1, 0, convert<F32<false>, true, false>},
    {"f32be_to16", ZUB_CODEC_PCM_20050401, 32, 2, 0, 0, convert<F32<true>, false, false>},
    {"f32be_to32", ZUB_CODEC_PCM_20050401, 32, 2, 1, 0, convert<F32<true>, true, false>},
    {"f64le_to16", ZUB_CODEC_PCM_20050500, 64, 2, 0, 0, convert<F64<false>, false, false>},
    {"f64le_to32", ZUB_CODEC_PCM_20050500, 64, 2, 1, 0, convert<F64<false>, true, false>},
    {"f64be_to16", ZUB_CODEC_PCM_20050501, 64, 2, 0, 0, convert<F64<true>, false, false>},
    {"f64be_to32", ZUB_CODEC_PCM_20050501, 64, 2, 1, 0, convert<F64<true>, true, false>},
    {"mix3_s16", ZUB_CODEC_PCM_20050100, 16, 3, 0, 0, mix<S16Le, 3, false>},
    {"mix4_s16", ZUB_CODEC_PCM_20050100, 16, 4, 0, 0, mix<S16Le, 4, false>},
    {"mix5_s16", ZUB_CODEC_PCM_20050100, 16, 5, 0, 0, mix<S16Le, 5, false>},
    {"mix6_s16", ZUB_CODEC_PCM_20050100, 16, 6, 0, 0, mix<S16Le, 6, false>},
    {"mix7_s16", ZUB_CODEC_PCM_20050100, 16, 7, 0, 0, mix<S16Le, 7, false>},
    {"mix8_s16", ZUB_CODEC_PCM_20050100, 16, 8, 0, 0, mix<S16Le, 8, false>},
    {"mix6_s24_to16", ZUB_CODEC_PCM_20050100, 24, 6, 0, 0, mix<S24Le, 6, false>},
    {"mix3_s32", ZUB_CODEC_PCM_20050700, 32, 3, 1, 0, mix<S32Le, 3, true>},
    {"mix4_s32", ZUB_CODEC_PCM_20050700, 32, 4, 1, 0, mix<S32Le, 4, true>},
    {"mix5_s32", ZUB_CODEC_PCM_20050700, 32, 5, 1, 0, mix<S32Le, 5, true>},
    {"mix6_s32", ZUB_CODEC_PCM_20050700, 32, 6, 1, 0, mix<S32Le, 6, true>},
    {"mix7_s32", ZUB_CODEC_PCM_20050700, 32, 7, 1, 0, mix<S32Le, 7, true>},
    {"mix8_s32", ZUB_CODEC_PCM_20050700, 32, 8, 1, 0, mix<S32Le, 8, true>},
    {"mix6_s24_to32", ZUB_CODEC_PCM_20050100, 24, 6, 1, 0, mix<S24Le, 6, true>},
    {"be_mix3_s16", ZUB_CODEC_PCM_20050200, 16, 3, 0, 0, mix<S16Be, 3, false>},
    {"be_mix4_s16", ZUB_CODEC_PCM_20050200, 16, 4, 0, 0, mix<S16Be, 4, false>},
    {"be_mix5_s16", ZUB_CODEC_PCM_20050200, 16, 5, 0, 0, mix<S16Be, 5, false>},
    {"be_mix6_s16", ZUB_CODEC_PCM_20050200, 16, 6, 0, 0, mix<S16Be, 6, false>},
    {"be_mix7_s16", ZUB_CODEC_PCM_20050200, 16, 7, 0, 0, mix<S16Be, 7, false>},
    {"be_mix8_s16", ZUB_CODEC_PCM_20050200, 16, 8, 0, 0, mix<S16Be, 8, false>},
    {"hdmv_mix6_s16", kHdmv, 16, 6, 0, 0, mix<S16Be, 6, false, true>},
    {"hdmv_mix8_s16", kHdmv, 16, 8, 0, 0, mix<S16Be, 8, false, true>},
    {"hdmv_mix6_s24_to16", kHdmv, 24, 6, 0, 0, mix<S24Be, 6, false, true>},
    {"hdmv_mix6_s24_to32", kHdmv, 24, 6, 1, 0, mix<S24Be, 6, true, true>},
    {"six_from5", ZUB_CODEC_PCM_20050100, 16, 5, 0, kSixChannels, five_to_six<>},
    {"six_as6", ZUB_CODEC_PCM_20050100, 16, 6, 0, kSixChannels, convert<S16Le, false, false>},
    {"six_from7", ZUB_CODEC_PCM_20050100, 16, 7, 0, kSixChannels, fold_to_six<7>},
    {"six_from8", ZUB_CODEC_PCM_20050100, 16, 8, 0, kSixChannels, fold_to_six<8>},
    {"hdmv_six_s16", kHdmv, 16, 6, 0, kSixChannels, hdmv_six<S16Be>},
    {"hdmv_six_s24", kHdmv, 24, 6, 0, kSixChannels, hdmv_six<S24Be>},
    // HDMV LPCM groups with a padding sample: mono duplicated; 3 and 7
    // channels passed through (the multichannel mode), 5 grown to 5.1 (that
    // mode gives five 16-bit channels no other treatment); the stereo
    // down-mixes of the default mode.
    {"hdmv_s16_mono", kHdmv, 16, 1, 0, 0, padded<S16Be, 1, false>},
    {"hdmv_s16_ch3", kHdmv, 16, 3, 0, kMultichannel, padded<S16Be, 3, false>},
    {"hdmv_s16_ch7", kHdmv, 16, 7, 0, kMultichannel, padded<S16Be, 7, false>},
    {"hdmv_six_from5", kHdmv, 16, 5, 0, kMultichannel, five_to_six<S16Be, 6>},
    {"hdmv_s24_mono_to16", kHdmv, 24, 1, 0, 0, padded<S24Be, 1, false>},
    {"hdmv_s24_mono_to32", kHdmv, 24, 1, 1, 0, padded<S24Be, 1, true>},
    {"hdmv_s24_ch3_to16", kHdmv, 24, 3, 0, kMultichannel, padded<S24Be, 3, false>},
    {"hdmv_s24_ch7_to16", kHdmv, 24, 7, 0, kMultichannel, padded<S24Be, 7, false>},
    {"hdmv_six_from5_s24", kHdmv, 24, 5, 0, kMultichannel, five_to_six<S24Be, 6>},
    {"hdmv_mix3_s16", kHdmv, 16, 3, 0, 0, mix<S16Be, 3, false, true, 4>},
    {"hdmv_mix5_s16", kHdmv, 16, 5, 0, 0, mix<S16Be, 5, false, true, 6>},
    {"hdmv_mix7_s16", kHdmv, 16, 7, 0, 0, mix<S16Be, 7, false, true, 8>},
    {"hdmv_mix5_s24_to16", kHdmv, 24, 5, 0, 0, mix<S24Be, 5, false, true, 6>},
    {"hdmv_mix5_s24_to32", kHdmv, 24, 5, 1, 0, mix<S24Be, 5, true, true, 6>},
    // The frames hosts pass: a Blu-ray HDMV packet of 5 ms (960 payload bytes
    // of 16-bit stereo, 2880 of 16-bit 5.1), and the 4 KiB a WAV host reads.
    {"host_hdmv_s16_960", kHdmv, 16, 2, 0, 0, convert<S16Be, false, false>, 4 + 960},
    {"host_hdmv_mix6_s16_2880", kHdmv, 16, 6, 0, 0, mix<S16Be, 6, false, true>, 4 + 2880},
    {"host_hdmv_six_s16_2880", kHdmv, 16, 6, 0, kSixChannels, hdmv_six<S16Be>, 4 + 2880},
    {"host_s16le_4k", ZUB_CODEC_PCM_20050100, 16, 2, 0, 0, convert<S16Le, false, false>, 4096},
    {"host_s24le_to16_4k", ZUB_CODEC_PCM_20050100, 24, 2, 0, 0, convert<S24Le, false, false>, 4096},
    {"host_f32le_to16_4k", ZUB_CODEC_PCM_20050400, 32, 2, 0, 0, convert<F32<false>, false, false>, 4096},
};
const std::uint32_t kPathCount = sizeof kPaths / sizeof kPaths[0];

}  // namespace zub::arm_counts
