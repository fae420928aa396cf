// 8-bit samples to 16-bit output with AVX2, for the processors that have it.
// A 16-bit sample is the 8-bit one in its high byte (offset binary with its
// top bit flipped first), so a block of 32 is one lane permutation and two
// byte interleaves with zero; the compiler's own form widens through three
// lane-crossing steps and two shifts.
//
// widen8<Offset>() converts the first whole blocks of 32 of `count` samples
// and returns how many it converted; the caller converts the rest. Where
// there is no such kernel it converts none and returns 0.
#pragma once

#include <cstdint>
#include <cstring>

#include "pcm_engine/simd/dispatch.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZUB_HAVE_AVX2_BYTES 1
#else
#define ZUB_HAVE_AVX2_BYTES 0
#endif

namespace zub::pcm::simd {

#if ZUB_HAVE_AVX2_BYTES

namespace detail {

template <bool Offset>
ZUB_AVX2_KERNEL std::uint32_t widen8_avx2(const std::uint8_t* __restrict in,
                                                         std::uint8_t* __restrict out, std::uint32_t count) {
    const __m256i zero = _mm256_setzero_si256();
    std::uint32_t k = 0;
    for (; count - k >= 32; k += 32) {
        // The load stays an instruction of its own (the flip takes it, or
        // lddqu, which is never folded): as the lane permutation's memory
        // operand it ran at half the speed here.
        __m256i bytes;
        if constexpr (Offset) {
            std::memcpy(&bytes, in + k, 32);
            bytes = _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(0x80)));
        } else {
            bytes = _mm256_lddqu_si256(reinterpret_cast<const __m256i*>(in + k));
        }
        // Lanes (bytes 0..7, 16..23) and (8..15, 24..31): each interleave then
        // gives sixteen samples in order.
        bytes = _mm256_permute4x64_epi64(bytes, 0xD8);
        const __m256i first = _mm256_unpacklo_epi8(zero, bytes);
        const __m256i second = _mm256_unpackhi_epi8(zero, bytes);
        std::memcpy(out + std::size_t{k} * 2, &first, 32);
        std::memcpy(out + std::size_t{k} * 2 + 32, &second, 32);
    }
    return k;
}

}  // namespace detail

template <bool Offset>
inline std::uint32_t widen8(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    return kHaveAvx2 ? detail::widen8_avx2<Offset>(in, out, count) : 0;
}

#else

template <bool Offset>
inline std::uint32_t widen8(const std::uint8_t*, std::uint8_t*, std::uint32_t) {
    return 0;
}

#endif

}  // namespace zub::pcm::simd
