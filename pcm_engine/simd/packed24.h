// 24-bit samples to 16- or 32-bit output with byte shuffles (AVX2), for the
// processors that have them (32-bit ARM: VLD3 and VST2/VST4, convert_neon.h).
// The compiler does not find this form itself: it builds each vector of
// 24-bit samples from single loads.
//
// widen24() converts the first samples of `in` (a multiple of eight, so that
// every load stays within the count * 3 input bytes) exactly as the
// Int24Little / Int24Big load policies and the Upper16 / Word32 store
// policies would, and returns how many it converted; the caller converts the
// rest. Where there is no shuffle kernel it converts none and returns 0.
// The choice of kernel is made once per process.
#pragma once

#include <cstdint>
#include <cstring>

#include "pcm_engine/simd/dispatch.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZUB_HAVE_AVX2_KERNELS 1
#else
#define ZUB_HAVE_AVX2_KERNELS 0
#endif
#if defined(__ARM_NEON) && !ZUB_HAVE_AVX2_KERNELS
#include "pcm_engine/simd/convert_neon.h"  // a NEON kernel of the same meaning
#endif

namespace zub::pcm::simd {

#if ZUB_HAVE_AVX2_KERNELS

namespace detail {

// Eight samples laid out as a 32-byte load from 4 bytes before them gives
// them: samples 0..3 at bytes 4..15 of the low lane, samples 4..7 at bytes
// 0..11 of the high lane. The masks differ per lane; they make eight words,
// or eight 16-bit samples in bytes 0..7 of each lane (0x80 clears a byte).
inline __attribute__((target("avx2"))) __m256i shuffle24(__m256i v, bool big, std::uint32_t out_bytes) {
    const char z = static_cast<char>(0x80);
    if (out_bytes == 4) {
        return big ? _mm256_shuffle_epi8(v, _mm256_setr_epi8(z, 6, 5, 4, z, 9, 8, 7, z, 12, 11, 10, z, 15, 14, 13,  //
                                                             z, 2, 1, 0, z, 5, 4, 3, z, 8, 7, 6, z, 11, 10, 9))
                   : _mm256_shuffle_epi8(v, _mm256_setr_epi8(z, 4, 5, 6, z, 7, 8, 9, z, 10, 11, 12, z, 13, 14, 15,  //
                                                             z, 0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11));
    }
    return big ? _mm256_shuffle_epi8(v, _mm256_setr_epi8(5, 4, 8, 7, 11, 10, 14, 13, z, z, z, z, z, z, z, z,  //
                                                         1, 0, 4, 3, 7, 6, 10, 9, z, z, z, z, z, z, z, z))
               : _mm256_shuffle_epi8(v, _mm256_setr_epi8(5, 6, 8, 9, 11, 12, 14, 15, z, z, z, z, z, z, z, z,  //
                                                         1, 2, 4, 5, 7, 8, 10, 11, z, z, z, z, z, z, z, z));
}

// Samples k .. k + 7 of `in` for k >= 8, shuffled: one load from 4 bytes
// before them, which reads bytes [3k - 4, 3k + 28).
inline __attribute__((target("avx2"))) __m256i eight24(const std::uint8_t* in, std::uint32_t k, bool big,
                                                     std::uint32_t out_bytes) {
    __m256i v;
    std::memcpy(&v, in + std::size_t{k} * 3 - 4, 32);
    return shuffle24(v, big, out_bytes);
}

// The first eight, which have no bytes before them: two 16-byte loads from
// [0, 28) and a lane insertion.
inline __attribute__((target("avx2"))) __m256i first_eight24(const std::uint8_t* in, bool big,
                                                           std::uint32_t out_bytes) {
    __m128i lo;
    __m128i hi;
    std::memcpy(&lo, in, 16);
    std::memcpy(&hi, in + 12, 16);
    return shuffle24(_mm256_inserti128_si256(_mm256_castsi128_si256(_mm_slli_si128(lo, 4)), hi, 1), big, out_bytes);
}

// Sixteen 16-bit samples from two shuffled eights: one unpack and one lane
// permutation put them in order for one 32-byte store.
inline __attribute__((target("avx2"))) void store_sixteen16(std::uint8_t* out, __m256i first, __m256i second) {
    const __m256i both = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(first, second), 0xD8);
    std::memcpy(out, &both, 32);
}

inline __attribute__((target("avx2"))) void store_eight(std::uint8_t* out, __m256i v, std::uint32_t out_bytes) {
    if (out_bytes == 4) {
        std::memcpy(out, &v, 32);
    } else {
        const __m128i packed = _mm256_castsi256_si128(_mm256_permute4x64_epi64(v, 0x08));
        std::memcpy(out, &packed, 16);
    }
}

template <bool Big, std::uint32_t OutBytes>
ZUB_AVX2_KERNEL std::uint32_t widen24_avx2(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    // The eight samples from k read up to byte 3k + 28, 4 bytes past their
    // own 24, so they are converted only while those bytes exist: the steps
    // end at the first k with 3k + 28 beyond the input.
    const std::uint64_t in_bytes = std::uint64_t{count} * 3;
    if (in_bytes < 28) return 0;
    const auto end = static_cast<std::uint32_t>(8 * ((in_bytes - 28) / 24 + 1));
    const __m256i head = first_eight24(in, Big, OutBytes);
    std::uint32_t k = 8;
    if (OutBytes == 2 && end >= 16) {
        store_sixteen16(out, head, eight24(in, 8, Big, OutBytes));
        for (k = 16; k + 16 <= end; k += 16) {
            store_sixteen16(out + std::size_t{k} * 2, eight24(in, k, Big, OutBytes),
                            eight24(in, k + 8, Big, OutBytes));
        }
    } else {
        store_eight(out, head, OutBytes);
    }
    for (; k < end; k += 8) store_eight(out + std::size_t{k} * OutBytes, eight24(in, k, Big, OutBytes), OutBytes);
    return k;
}

}  // namespace detail

template <bool Big, std::uint32_t OutBytes>
inline std::uint32_t widen24(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    return kHaveAvx2 ? detail::widen24_avx2<Big, OutBytes>(in, out, count) : 0;
}

#elif defined(__ARM_NEON)

template <bool Big, std::uint32_t OutBytes>
inline std::uint32_t widen24(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    return neon::widen24<Big, OutBytes>(in, out, count);
}

#else

template <bool Big, std::uint32_t OutBytes>
inline std::uint32_t widen24(const std::uint8_t*, std::uint8_t*, std::uint32_t) {
    return 0;
}

#endif

}  // namespace zub::pcm::simd
