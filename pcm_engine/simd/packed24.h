// 24-bit samples to 16- or 32-bit output with byte shuffles (AVX2), for the
// processors that have them. The compiler does not find this form itself: it
// builds each vector of 24-bit samples from single loads.
//
// widen24() converts the first samples of `in` (a multiple of eight, so that
// every 16-byte load stays within the count * 3 input bytes) exactly as the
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

namespace zub::pcm::simd {

#if ZUB_HAVE_AVX2_KERNELS

namespace detail {

// Per 128-bit lane: four samples in bytes 0..11 to four words, or to four
// 16-bit samples in bytes 0..7 (0x80 clears a byte).
#define ZUB_LANE(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)
inline __attribute__((target("avx2"))) __m256i shuffle24(__m256i v, bool big, std::uint32_t out_bytes) {
    const char z = static_cast<char>(0x80);
    if (out_bytes == 4) {
        return big ? _mm256_shuffle_epi8(v, ZUB_LANE(z, 2, 1, 0, z, 5, 4, 3, z, 8, 7, 6, z, 11, 10, 9))
                   : _mm256_shuffle_epi8(v, ZUB_LANE(z, 0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11));
    }
    return big ? _mm256_shuffle_epi8(v, ZUB_LANE(1, 0, 4, 3, 7, 6, 10, 9, z, z, z, z, z, z, z, z))
               : _mm256_shuffle_epi8(v, ZUB_LANE(1, 2, 4, 5, 7, 8, 10, 11, z, z, z, z, z, z, z, z));
}
#undef ZUB_LANE

inline __attribute__((target("avx2"))) std::uint32_t widen24_avx2(const std::uint8_t* in, std::uint8_t* out,
                                                                  std::uint32_t count, bool big,
                                                                  std::uint32_t out_bytes) {
    // Eight samples a step: 16 bytes from 24k and from 24k + 12, so a step
    // reads up to 4 bytes past its own 24; it runs only while they exist.
    const std::uint64_t in_bytes = std::uint64_t{count} * 3;
    std::uint32_t k = 0;
    for (; std::uint64_t{k} * 3 + 28 <= in_bytes; k += 8) {
        const std::uint8_t* p = in + std::size_t{k} * 3;
        __m128i lo;
        __m128i hi;
        std::memcpy(&lo, p, 16);
        std::memcpy(&hi, p + 12, 16);
        const __m256i v = shuffle24(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), big, out_bytes);
        if (out_bytes == 4) {
            std::memcpy(out + std::size_t{k} * 4, &v, 32);
        } else {
            const __m128i packed = _mm256_castsi256_si128(_mm256_permute4x64_epi64(v, 0x08));
            std::memcpy(out + std::size_t{k} * 2, &packed, 16);
        }
    }
    return k;
}

}  // namespace detail

inline std::uint32_t widen24(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count, bool big,
                             std::uint32_t out_bytes) {
    return kHaveAvx2 ? detail::widen24_avx2(in, out, count, big, out_bytes) : 0;
}

#else

inline std::uint32_t widen24(const std::uint8_t*, std::uint8_t*, std::uint32_t, bool, std::uint32_t) { return 0; }

#endif

}  // namespace zub::pcm::simd
