// Hand-written NEON kernels of the conversion paths on 32-bit ARM, each with
// the meaning of the AVX2 kernel of its path (floats.h, packed24.h), which
// chooses it where the build has NEON.
//
// Float samples to full-scale words. The float rule (NaN to 0,
// x * 2^31 truncated toward zero, saturated to the word's range) is exactly
// what the fixed-point form of VCVT does with 31 fraction bits: it takes the
// exact product, rounds toward zero whatever the rounding mode, saturates, and
// gives 0 for NaN. So one conversion per vector (binary32) or per sample
// (binary64) replaces the multiply, the compares and the selects.
//  - binary32: NEON's vcvtq_n_s32_f32(x, 31). NEON flushes subnormal inputs to
//    zero, which changes no result: a subnormal times 2^31 is below 2^-95, and
//    its word is 0 either way.
//  - binary64: ARMv7 NEON has no double-precision lanes, so the conversion is
//    the VFP instruction on each D register (there is no intrinsic for it),
//    with the loads, byte reversal, narrowing and stores in NEON.
//
// rewrite32<Big, OutBytes>() and rewrite64<Big, OutBytes>() have the meaning
// of those in floats.h: samples [first, last) of the frame to words in place
// (binary64 words packed from the start of the frame), each word also to
// `out` as a 16-bit (OutBytes 2) or 32-bit sample (OutBytes 4), or not at all
// (OutBytes 0); whole blocks from `first`, returning where they stopped.
// Each block's loads come before its stores, front to back, as floats.h says.
//
// 24-bit samples: widen24<Big, OutBytes>() has the meaning of packed24.h's.
// VLD3 splits sixteen samples into their three bytes, and VST2 or VST4
// interleaves the bytes that the output keeps (and a zero low byte).
//
// Big-endian 32-bit words: swap32<OutBytes>() rewrites units [first, last) of
// the frame in place as native words and also writes each word to `out` as a
// 16-bit (its upper half) or 32-bit sample, or not at all (OutBytes 0); whole
// blocks of sixteen from `first`, returning where it stopped.
#pragma once

#include <arm_neon.h>

#include <cstdint>

namespace zub::pcm::simd::neon {

// The words of eight binary32 units at `unit`, read big-endian when Big, as
// VLD2 leaves them: the even units in val[0], the odd ones in val[1]. VLD2
// and VST2 of 32-bit elements need no alignment beyond the byte.
template <bool Big>
inline int32x4x2_t words_of_binary32(const std::uint8_t* unit) {
    uint32x4x2_t bits = vld2q_u32(reinterpret_cast<const std::uint32_t*>(unit));
    int32x4x2_t words;
    for (int i = 0; i < 2; ++i) {
        uint8x16_t bytes = vreinterpretq_u8_u32(bits.val[i]);
        if constexpr (Big) bytes = vrev32q_u8(bytes);
        words.val[i] = vcvtq_n_s32_f32(vreinterpretq_f32_u8(bytes), 31);
    }
    return words;
}

inline void store_pairs(std::uint8_t* p, int32x4x2_t words) { vst2q_s32(reinterpret_cast<std::int32_t*>(p), words); }

// The words of four binary64 units at `unit`, read big-endian when Big. The
// conversion leaves each word in the low half of its D register; one
// unzip gathers the four low halves.
template <bool Big>
inline int32x4_t words_of_binary64(const std::uint8_t* unit) {
    uint8x16_t front = vld1q_u8(unit);
    uint8x16_t back = vld1q_u8(unit + 16);
    if constexpr (Big) {
        front = vrev64q_u8(front);
        back = vrev64q_u8(back);
    }
    // On 32-bit lanes, which GCC keeps in place across the asm (on bytes it copies them).
    int32x4_t low = vreinterpretq_s32_u8(front);
    int32x4_t high = vreinterpretq_s32_u8(back);
    asm("vcvt.s32.f64 %e0, %e0, #31\n\tvcvt.s32.f64 %f0, %f0, #31" : "+w"(low));
    asm("vcvt.s32.f64 %e0, %e0, #31\n\tvcvt.s32.f64 %f0, %f0, #31" : "+w"(high));
    return vuzpq_s32(low, high).val[0];
}

inline void store(std::uint8_t* p, int32x4_t words) { vst1q_u8(p, vreinterpretq_u8_s32(words)); }

// Four words to `out` at the output width.
template <std::uint32_t OutBytes>
inline void emit4(std::uint8_t* out, int32x4_t words) {
    if constexpr (OutBytes == 4) store(out, words);
    if constexpr (OutBytes == 2) vst1_u8(out, vreinterpret_u8_s16(vshrn_n_s32(words, 16)));
}

// Blocks of eight: the frame's words and 32-bit output re-interleaved by
// VST2, 16-bit output by VST2 of the upper halves. The last four or fewer
// units are left to the caller.
template <bool Big, std::uint32_t OutBytes>
std::uint32_t rewrite32(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
    if (first >= last) return first;
    const std::uint32_t blocks = (last - first) / 8;
    std::uint8_t* unit = frame + std::size_t{first} * 4;
    std::uint8_t* dest = out + std::size_t{first} * OutBytes;
    for (std::uint32_t b = blocks; b != 0; --b, unit += 32, dest += 8 * OutBytes) {
        const int32x4x2_t words = words_of_binary32<Big>(unit);
        store_pairs(unit, words);
        if constexpr (OutBytes == 4) store_pairs(dest, words);
        if constexpr (OutBytes == 2) {
            const int16x4x2_t halves = {{vshrn_n_s32(words.val[0], 16), vshrn_n_s32(words.val[1], 16)}};
            vst2_s16(reinterpret_cast<std::int16_t*>(dest), halves);
        }
    }
    return first + blocks * 8;
}

// Blocks of four units: 32 bytes read, then their 16 bytes of words written.
template <bool Big, std::uint32_t OutBytes>
std::uint32_t rewrite64(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
    if (first >= last) return first;
    const std::uint32_t blocks = (last - first) / 4;
    const std::uint8_t* units = frame + std::size_t{first} * 8;
    std::uint8_t* words = frame + std::size_t{first} * 4;
    std::uint8_t* dest = out + std::size_t{first} * OutBytes;
    for (std::uint32_t b = blocks; b != 0; --b, units += 32, words += 16, dest += 4 * OutBytes) {
        const int32x4_t block = words_of_binary64<Big>(units);
        store(words, block);
        emit4<OutBytes>(dest, block);
    }
    return first + blocks * 4;
}

// Blocks of sixteen samples, 48 bytes each: exactly the bytes of the samples.
template <bool Big, std::uint32_t OutBytes>
std::uint32_t widen24(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    const std::uint32_t blocks = count / 16;
    for (std::uint32_t b = blocks; b != 0; --b, in += 48, out += 16 * OutBytes) {
        const uint8x16x3_t bytes = vld3q_u8(in);
        const uint8x16_t high = bytes.val[Big ? 0 : 2];
        const uint8x16_t middle = bytes.val[1];
        if constexpr (OutBytes == 2) {
            const uint8x16x2_t halves = {{middle, high}};
            vst2q_u8(out, halves);
        } else {
            const uint8x16x4_t words = {{vdupq_n_u8(0), bytes.val[Big ? 2 : 0], middle, high}};
            vst4q_u8(out, words);
        }
    }
    return blocks * 16;
}

// VLD4 splits sixteen units into their bytes; VST4 writes them back in the
// other order, VST2 the two high bytes of each.
template <std::uint32_t OutBytes>
std::uint32_t swap32(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
    if (first >= last) return first;
    const std::uint32_t blocks = (last - first) / 16;
    std::uint8_t* unit = frame + std::size_t{first} * 4;
    std::uint8_t* dest = out + std::size_t{first} * OutBytes;
    for (std::uint32_t b = blocks; b != 0; --b, unit += 64, dest += 16 * OutBytes) {
        const uint8x16x4_t big = vld4q_u8(unit);
        const uint8x16x4_t words = {{big.val[3], big.val[2], big.val[1], big.val[0]}};
        vst4q_u8(unit, words);
        if constexpr (OutBytes == 4) vst4q_u8(dest, words);
        if constexpr (OutBytes == 2) {
            const uint8x16x2_t halves = {{big.val[1], big.val[0]}};
            vst2q_u8(dest, halves);
        }
    }
    return first + blocks * 16;
}

}  // namespace zub::pcm::simd::neon
