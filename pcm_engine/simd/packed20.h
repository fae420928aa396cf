// Packed 20-bit samples (two in five bytes, big-endian) to 16- or 32-bit
// output with byte shuffles and per-lane shifts (AVX2, or NEON's table
// lookups on 32-bit ARM), for the processors that have them. The word loop cuts each sample out of 32-bit block words
// with shifts that the compiler vectorises poorly.
//
// widen20() converts the first samples of `in` (a multiple of eight) exactly
// as the Packed20 load policy and the Upper16 / Word32 store policies would,
// and returns how many it converted; the caller converts the rest. It reads
// only bytes that `count` samples occupy. Where there is no shuffle kernel it
// converts none and returns 0. The choice of kernel is made once per process.
#pragma once

#include <cstdint>
#include <cstring>

#include "pcm_engine/simd/dispatch.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZUB_HAVE_AVX2_PACKED20 1
#else
#define ZUB_HAVE_AVX2_PACKED20 0
#endif
#if defined(__ARM_NEON) && !ZUB_HAVE_AVX2_PACKED20
#include <arm_neon.h>
#define ZUB_HAVE_NEON_PACKED20 1
#else
#define ZUB_HAVE_NEON_PACKED20 0
#endif

namespace zub::pcm::simd {

namespace detail {

// The groups (eight samples, 20 bytes each) that may be read: those whose
// reads, `overread` bytes past their own, stay within the bytes that the
// `count` samples occupy.
inline std::uint32_t readable_groups(std::uint32_t count, std::uint32_t overread) {
    const std::uint64_t bytes = std::uint64_t{count} * 5 / 2;
    const std::uint64_t by_bytes = bytes >= overread ? (bytes - overread) / 20 : 0;
    const std::uint32_t by_samples = count / 8;
    return by_bytes < by_samples ? static_cast<std::uint32_t>(by_bytes) : by_samples;
}

}  // namespace detail

#if ZUB_HAVE_AVX2_PACKED20

namespace detail {

// The samples that `gather` picks from each 128-bit lane of `bytes` into the
// top 20 bits of each word, over bits of no meaning. The pattern takes, for
// each sample, the three bytes that hold it as a 24-bit value v (high byte
// first in memory); then v << 8 for the first of a pair (its low nibble
// belongs to the next), v << 12 for the second. The upper halves are then the
// 16-bit samples as they stand.
inline __attribute__((target("avx2"), always_inline)) __m256i lift20(__m256i bytes, __m256i gather) {
    return _mm256_sllv_epi32(_mm256_shuffle_epi8(bytes, gather), _mm256_setr_epi32(8, 12, 8, 12, 8, 12, 8, 12));
}

// Eight samples from 20 bytes at p, by lift20(): 16 bytes from p and from
// p + 10, so it reads up to 6 bytes past the 20.
inline __attribute__((target("avx2"), always_inline)) __m256i top20(const std::uint8_t* p) {
    __m128i lo;
    __m128i hi;
    std::memcpy(&lo, p, 16);
    std::memcpy(&hi, p + 10, 16);
    const char z = static_cast<char>(0x80);
    const __m256i gather = _mm256_setr_epi8(2, 1, 0, z, 4, 3, 2, z, 7, 6, 5, z, 9, 8, 7, z,  //
                                            2, 1, 0, z, 4, 3, 2, z, 7, 6, 5, z, 9, 8, 7, z);
    return lift20(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), gather);
}

// The same eight samples as full-scale words: the low 12 bits cleared.
inline __attribute__((target("avx2"), always_inline)) __m256i words20(const std::uint8_t* p) {
    return _mm256_and_si256(top20(p), _mm256_set1_epi32(static_cast<int>(0xFFFFF000u)));
}

// Sixteen samples from 40 bytes at p as 16-bit samples in order, with two
// 32-byte loads (from p and p + 10, so up to 2 bytes past the 40). The load
// from p holds samples 0-3 in its low lane and 8-11 four bytes into its high
// lane; the load from p + 10 holds 4-7 and 12-15 the same way, so one
// saturating pack of the two puts all sixteen in order.
inline __attribute__((target("avx2"), always_inline)) __m256i halves20x16(const std::uint8_t* p) {
    const char z = static_cast<char>(0x80);
    const __m256i gather = _mm256_setr_epi8(2, 1, 0, z, 4, 3, 2, z, 7, 6, 5, z, 9, 8, 7, z,  //
                                            6, 5, 4, z, 8, 7, 6, z, 11, 10, 9, z, 13, 12, 11, z);
    __m256i first;
    __m256i second;
    std::memcpy(&first, p, 32);
    std::memcpy(&second, p + 10, 32);
    const __m256i a = _mm256_srai_epi32(lift20(first, gather), 16);
    const __m256i b = _mm256_srai_epi32(lift20(second, gather), 16);
    return _mm256_packs_epi32(a, b);
}

template <std::uint32_t OutBytes>
ZUB_AVX2_KERNEL std::uint32_t widen20_avx2(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    const std::uint32_t groups = readable_groups(count, 6);
    std::uint32_t g = 0;
    if constexpr (OutBytes == 2) {
        // Two groups a step, into one 32-byte store.
        const std::uint32_t pairs = readable_groups(count, 2) / 2;
        for (; g < 2 * pairs; g += 2) {
            const __m256i halves = halves20x16(in + std::size_t{g} * 20);
            std::memcpy(out + std::size_t{g} * 16, &halves, 32);
        }
    }
    for (; g < groups; ++g) {
        if constexpr (OutBytes == 4) {
            const __m256i words = words20(in + std::size_t{g} * 20);
            std::memcpy(out + std::size_t{g} * 32, &words, 32);
        } else {
            const __m256i halves =
                _mm256_packs_epi32(_mm256_srai_epi32(top20(in + std::size_t{g} * 20), 16), _mm256_setzero_si256());
            const __m128i packed = _mm256_castsi256_si128(_mm256_permute4x64_epi64(halves, 0x08));
            std::memcpy(out + std::size_t{g} * 16, &packed, 16);
        }
    }
    return g * 8;
}

}  // namespace detail

template <std::uint32_t OutBytes>
inline std::uint32_t widen20(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    return kHaveAvx2 ? detail::widen20_avx2<OutBytes>(in, out, count) : 0;
}

#elif ZUB_HAVE_NEON_PACKED20

namespace detail {

// Eight samples from the 20 bytes at p (a group of four pairs) as the top 20
// bits of eight words, in two vectors of four, over bits of no meaning: the
// table lookups take, for each sample, the three bytes that hold it as a
// 24-bit value v (high byte first in memory; index 24 is outside the table
// and gives the zero top byte), then v << 8 for the first of a pair, v << 12
// for the second, as the AVX2 kernel does. The group is copied to a local
// array first, so nothing beyond its 20 bytes is read.
inline void top20_neon(const std::uint8_t* p, uint32x4_t& low, uint32x4_t& high) {
    std::uint8_t local[24] = {};
    std::memcpy(local, p, 20);
    uint8x8x3_t table;
    table.val[0] = vld1_u8(local);
    table.val[1] = vld1_u8(local + 8);
    table.val[2] = vld1_u8(local + 16);
    static constexpr std::uint8_t kGather[32] = {2,  1,  0,  24, 4,  3,  2,  24, 7,  6,  5,  24, 9,  8,  7,  24,
                                                 12, 11, 10, 24, 14, 13, 12, 24, 17, 16, 15, 24, 19, 18, 17, 24};
    const uint8x16_t first = vcombine_u8(vtbl3_u8(table, vld1_u8(kGather)), vtbl3_u8(table, vld1_u8(kGather + 8)));
    const uint8x16_t second =
        vcombine_u8(vtbl3_u8(table, vld1_u8(kGather + 16)), vtbl3_u8(table, vld1_u8(kGather + 24)));
    static constexpr std::int32_t kShifts[4] = {8, 12, 8, 12};
    const int32x4_t shifts = vld1q_s32(kShifts);
    low = vshlq_u32(vreinterpretq_u32_u8(first), shifts);
    high = vshlq_u32(vreinterpretq_u32_u8(second), shifts);
}

// Byte p of 24 bytes as VLD3.8 lays them out: register p % 3, lane p / 3.
constexpr std::uint8_t third(unsigned p) { return static_cast<std::uint8_t>((p % 3) * 8 + p / 3); }

// Eight 16-bit samples from the 24 bytes at p (a group and 4 bytes past it).
// A pair b0..b4 gives b0:b1 and b2:b3:b4 >> 4; the lookups take (b1 b0) and
// (b3 b2) as 16-bit lanes, the second shifted up by 4, and b4 alone, whose
// top nibble a shifting addition puts below it. (Index 24 gives zero.)
inline uint16x8_t halves20_neon(const std::uint8_t* p) {
    static constexpr std::uint8_t kWords[16] = {
        third(1),  third(0),  third(3),  third(2),  third(6),  third(5),  third(8),  third(7),
        third(11), third(10), third(13), third(12), third(16), third(15), third(18), third(17)};
    static constexpr std::uint8_t kNibbles[16] = {24, 24, third(4),  24, 24, 24, third(9),  24,
                                                  24, 24, third(14), 24, 24, 24, third(19), 24};
    static constexpr std::int16_t kShifts[8] = {0, 4, 0, 4, 0, 4, 0, 4};
    const uint8x8x3_t table = vld3_u8(p);
    const uint8x16_t words = vcombine_u8(vtbl3_u8(table, vld1_u8(kWords)), vtbl3_u8(table, vld1_u8(kWords + 8)));
    const uint8x16_t nibbles =
        vcombine_u8(vtbl3_u8(table, vld1_u8(kNibbles)), vtbl3_u8(table, vld1_u8(kNibbles + 8)));
    return vsraq_n_u16(vshlq_u16(vreinterpretq_u16_u8(words), vld1q_s16(kShifts)), vreinterpretq_u16_u8(nibbles), 4);
}

template <std::uint32_t OutBytes>
inline std::uint32_t widen20_neon(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    const std::uint32_t groups = count / 8;
    std::uint32_t g = 0;
    if constexpr (OutBytes == 2) {
        // The groups whose 24-byte reads stay inside the samples' bytes (a
        // pointer walk: both compilers then fold the steps into the accesses).
        g = readable_groups(count, 4);
        const std::uint8_t* const end = in + std::size_t{g} * 20;
        std::uint8_t* o = out;
        for (const std::uint8_t* p = in; p != end; p += 20, o += 16) {
            vst1q_u8(o, vreinterpretq_u8_u16(halves20_neon(p)));
        }
    }
    for (; g < groups; ++g) {
        uint32x4_t low;
        uint32x4_t high;
        top20_neon(in + std::size_t{g} * 20, low, high);
        if constexpr (OutBytes == 4) {
            // Full-scale words: the low 12 bits cleared.
            const uint32x4_t mask = vdupq_n_u32(0xFFFFF000u);
            const uint32x4_t words[2] = {vandq_u32(low, mask), vandq_u32(high, mask)};
            std::memcpy(out + std::size_t{g} * 32, words, 32);
        } else {
            // 16-bit samples: the upper halves as they stand.
            const uint16x8_t halves = vcombine_u16(vshrn_n_u32(low, 16), vshrn_n_u32(high, 16));
            std::memcpy(out + std::size_t{g} * 16, &halves, 16);
        }
    }
    return groups * 8;
}

}  // namespace detail

template <std::uint32_t OutBytes>
inline std::uint32_t widen20(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    return detail::widen20_neon<OutBytes>(in, out, count);
}

#else

template <std::uint32_t OutBytes>
inline std::uint32_t widen20(const std::uint8_t*, std::uint8_t*, std::uint32_t) {
    return 0;
}

#endif

}  // namespace zub::pcm::simd
