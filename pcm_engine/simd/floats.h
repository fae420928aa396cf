// Float samples to full-scale words with AVX2, for the processors that have
// it (32-bit ARM with NEON has kernels of the same meaning in convert_neon.h):
// one multiply by 2^31, one truncating conversion, and fix-ups of the lanes
// that the conversion cannot give (it returns 0x80000000 for every value
// outside the word's range and for NaN):
//  - binary32: at or above +2^31 (+1.0 and beyond, +infinity) the mask of
//    those lanes flips 0x80000000 into 0x7FFFFFFF; NaN lanes are cleared;
//  - binary64: NaN lanes are cleared to +0.0 and the product is capped at
//    0x7FFFFFFF before the conversion (exact in binary64).
// At or below -2^31 the conversion's 0x80000000 is already the rule's word.
// These are the words of word_from_binary32() and word_from_real().
//
// rewrite32<Big, OutBytes>() turns samples [first, last) of the frame (4-byte
// units, read little- or big-endian) into words in place and writes each word
// to `out` at the same index as a 16-bit sample (its upper half, OutBytes 2)
// or a 32-bit word (OutBytes 4); OutBytes 0 writes only the frame. It
// converts whole blocks of eight from `first` and returns the index it
// stopped at; the caller converts the rest. Where there
// is no such kernel it converts none and returns `first`.
//
// rewrite64<Big, OutBytes>() does the same for 8-byte units, whose words are
// packed from the start of the frame (word k at byte 4k). Front to back in
// blocks of n = 4 or 8 units, the block's loads before its stores, is safe in
// place: the stores of the block from unit k cover bytes [4k, 4k + 4n), which
// end at or before the end of the block's own units [8k, 8k + 8n), so they
// only overwrite units already read.
#pragma once

#include <cstdint>
#include <cstring>

#include "pcm_engine/simd/dispatch.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZUB_HAVE_AVX2_FLOATS 1
#else
#define ZUB_HAVE_AVX2_FLOATS 0
#endif
#if defined(__ARM_NEON) && !ZUB_HAVE_AVX2_FLOATS
#include "pcm_engine/simd/convert_neon.h"  // NEON kernels of the same meaning
#define ZUB_HAVE_NEON_FLOATS 1
#else
#define ZUB_HAVE_NEON_FLOATS 0
#endif

namespace zub::pcm::simd {

#if ZUB_HAVE_AVX2_FLOATS

namespace detail {

inline __attribute__((target("avx2"), always_inline)) __m256i words_of_binary32(__m256 x) {
    const __m256 scale = _mm256_set1_ps(2147483648.0f);
    const __m256 p = _mm256_mul_ps(x, scale);
    const __m256i word = _mm256_cvttps_epi32(p);
    const __m256i high = _mm256_castps_si256(_mm256_cmp_ps(p, scale, _CMP_GE_OQ));
    const __m256i ordered = _mm256_castps_si256(_mm256_cmp_ps(p, p, _CMP_ORD_Q));
    return _mm256_and_si256(_mm256_xor_si256(word, high), ordered);
}

inline __attribute__((target("avx2"), always_inline)) __m128i words_of_binary64(__m256d x) {
    const __m256d p = _mm256_mul_pd(x, _mm256_set1_pd(2147483648.0));
    const __m256d number = _mm256_and_pd(p, _mm256_cmp_pd(p, p, _CMP_ORD_Q));
    return _mm256_cvttpd_epi32(_mm256_min_pd(number, _mm256_set1_pd(2147483647.0)));
}

// The words of the 32 bytes of units at `unit`: eight binary32 (a vector of
// words) or four binary64 (a half vector), read big-endian when Big.
template <std::uint32_t UnitBytes, bool Big>
inline __attribute__((target("avx2"), always_inline)) auto words_at(const std::uint8_t* unit) {
    __m256i bits;
    std::memcpy(&bits, unit, 32);
    if constexpr (Big && UnitBytes == 4) {
        bits = _mm256_shuffle_epi8(bits, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                                                          3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    } else if constexpr (Big) {
        bits = _mm256_shuffle_epi8(bits, _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                                                          7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
    }
    if constexpr (UnitBytes == 4) {
        return words_of_binary32(_mm256_castsi256_ps(bits));
    } else {
        return words_of_binary64(_mm256_castsi256_pd(bits));
    }
}

// Blocks of eight while they last (16-bit output packs two blocks' upper
// halves into one store), then at most one block of four. Both blocks of
// eight are read before either is stored.
template <bool Big, std::uint32_t OutBytes>
ZUB_AVX2_KERNEL std::uint32_t rewrite64_avx2(std::uint8_t* frame, std::uint8_t* __restrict out,
                                                            std::uint32_t first, std::uint32_t last) {
    std::uint32_t k = first;
    for (; last - k >= 8; k += 8) {
        const __m128i low = words_at<8, Big>(frame + std::size_t{k} * 8);
        const __m128i high = words_at<8, Big>(frame + std::size_t{k} * 8 + 32);
        std::memcpy(frame + std::size_t{k} * 4, &low, 16);
        std::memcpy(frame + std::size_t{k} * 4 + 16, &high, 16);
        if constexpr (OutBytes == 4) {
            std::memcpy(out + std::size_t{k} * 4, &low, 16);
            std::memcpy(out + std::size_t{k} * 4 + 16, &high, 16);
        } else if constexpr (OutBytes == 2) {
            const __m128i halves = _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16));
            std::memcpy(out + std::size_t{k} * 2, &halves, 16);
        }
    }
    if (last - k >= 4) {
        const __m128i words = words_at<8, Big>(frame + std::size_t{k} * 8);
        std::memcpy(frame + std::size_t{k} * 4, &words, 16);
        if constexpr (OutBytes == 4) {
            std::memcpy(out + std::size_t{k} * 4, &words, 16);
        } else if constexpr (OutBytes == 2) {
            const __m128i halves = _mm_packs_epi32(_mm_srai_epi32(words, 16), _mm_setzero_si128());
            std::memcpy(out + std::size_t{k} * 2, &halves, 8);
        }
        k += 4;
    }
    return k;
}

// Blocks of sixteen while they last, so that 16-bit output packs two blocks'
// upper halves into one store (one pack and one lane permutation for sixteen
// samples), then at most one block of eight.
template <bool Big, std::uint32_t OutBytes>
ZUB_AVX2_KERNEL std::uint32_t rewrite32_avx2(std::uint8_t* frame, std::uint8_t* __restrict out,
                                                            std::uint32_t first, std::uint32_t last) {
    std::uint32_t k = first;
    for (; last - k >= 16; k += 16) {
        std::uint8_t* unit = frame + std::size_t{k} * 4;
        const __m256i low = words_at<4, Big>(unit);
        const __m256i high = words_at<4, Big>(unit + 32);
        std::memcpy(unit, &low, 32);
        std::memcpy(unit + 32, &high, 32);
        if constexpr (OutBytes == 4) {
            std::memcpy(out + std::size_t{k} * 4, &low, 32);
            std::memcpy(out + std::size_t{k} * 4 + 32, &high, 32);
        } else if constexpr (OutBytes == 2) {
            const __m256i halves = _mm256_packs_epi32(_mm256_srai_epi32(low, 16), _mm256_srai_epi32(high, 16));
            const __m256i ordered = _mm256_permute4x64_epi64(halves, 0xD8);
            std::memcpy(out + std::size_t{k} * 2, &ordered, 32);
        }
    }
    if (last - k >= 8) {
        std::uint8_t* unit = frame + std::size_t{k} * 4;
        const __m256i words = words_at<4, Big>(unit);
        std::memcpy(unit, &words, 32);
        if constexpr (OutBytes == 4) {
            std::memcpy(out + std::size_t{k} * 4, &words, 32);
        } else if constexpr (OutBytes == 2) {
            const __m256i halves = _mm256_packs_epi32(_mm256_srai_epi32(words, 16), _mm256_setzero_si256());
            const __m128i packed = _mm256_castsi256_si128(_mm256_permute4x64_epi64(halves, 0x08));
            std::memcpy(out + std::size_t{k} * 2, &packed, 16);
        }
        k += 8;
    }
    return k;
}

}  // namespace detail

template <bool Big, std::uint32_t OutBytes>
inline std::uint32_t rewrite32(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
    if (!kHaveAvx2 || first >= last) return first;
    return detail::rewrite32_avx2<Big, OutBytes>(frame, out, first, last);
}

template <bool Big, std::uint32_t OutBytes>
inline std::uint32_t rewrite64(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
    if (!kHaveAvx2 || first >= last) return first;
    return detail::rewrite64_avx2<Big, OutBytes>(frame, out, first, last);
}

#elif ZUB_HAVE_NEON_FLOATS

template <bool Big, std::uint32_t OutBytes>
inline std::uint32_t rewrite32(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
    return neon::rewrite32<Big, OutBytes>(frame, out, first, last);
}

template <bool Big, std::uint32_t OutBytes>
inline std::uint32_t rewrite64(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
    return neon::rewrite64<Big, OutBytes>(frame, out, first, last);
}

#else

template <bool Big, std::uint32_t OutBytes>
inline std::uint32_t rewrite64(std::uint8_t*, std::uint8_t*, std::uint32_t first, std::uint32_t) {
    return first;
}

template <bool Big, std::uint32_t OutBytes>
inline std::uint32_t rewrite32(std::uint8_t*, std::uint8_t*, std::uint32_t first, std::uint32_t) {
    return first;
}

#endif

}  // namespace zub::pcm::simd
