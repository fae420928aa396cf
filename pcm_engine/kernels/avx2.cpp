// The hand-written AVX2 kernels of x86-64, where the library never ships but
// the host tool runs: one per row of the kernel table (table.cpp) where it
// beats the portable loop built for AVX2 by 1.5 times or more at 32 KiB on
// the host bench (README, "Benchmarks"); the table runs them where the
// processor has AVX2. Each converts or regroups the whole blocks of its span
// and leaves the rest to the row's portable loop, whose bytes it gives
// exactly.
//
// Each kernel's loop is built for AVX2 and kept out of line (ZUB_AVX2_LOOP),
// so that it is laid out alike wherever it is called from: inlined into a
// larger function, a short loop ran up to 1.7 times slower or faster
// depending only on where it fell against the lines of code.
//
// Float samples to full-scale words: one multiply by 2^31, one truncating
// conversion, and fix-ups of the lanes that the conversion cannot give (it
// returns 0x80000000 for every value outside the word's range and for NaN):
//  - binary32: at or above +2^31 (+1.0 and beyond, +infinity) the mask of
//    those lanes flips 0x80000000 into 0x7FFFFFFF; NaN lanes are cleared;
//  - binary64: NaN lanes are cleared to +0.0 and the product is capped at
//    0x7FFFFFFF before the conversion (exact in binary64).
// At or below -2^31 the conversion's 0x80000000 is already the rule's word.
//
// In place: a block's loads come before its stores, and its stores end at or
// before the end of its own input (binary64 words are packed from the frame's
// start; a down-mix block of G groups writes its 2G outputs within its own
// G * ch input samples), so they only overwrite input already read.
#include "pcm_engine/kernels/span.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pcm_engine/fixed_point.h"

#define ZUB_AVX2_LOOP __attribute__((target("avx2"), noinline))
#define ZUB_AVX2 inline __attribute__((target("avx2"), always_inline))

namespace zub::pcm::kernels::avx2 {
namespace {

// ---------------------------------------------------------------- 24 bits

// Eight samples laid out as a 32-byte load from 4 bytes before them gives
// them: samples 0..3 at bytes 4..15 of the low lane, samples 4..7 at bytes
// 0..11 of the high lane. The masks differ per lane; they make eight words,
// or eight 16-bit samples in bytes 0..7 of each lane (0x80 clears a byte).
ZUB_AVX2 __m256i shuffle24(__m256i v, bool big, std::uint32_t out_bytes) {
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
ZUB_AVX2 __m256i eight24(const std::uint8_t* in, std::uint32_t k, bool big,
                                                     std::uint32_t out_bytes) {
    __m256i v;
    std::memcpy(&v, in + std::size_t{k} * 3 - 4, 32);
    return shuffle24(v, big, out_bytes);
}

// The first eight, which have no bytes before them: two 16-byte loads from
// [0, 28) and a lane insertion.
ZUB_AVX2 __m256i first_eight24(const std::uint8_t* in, bool big,
                                                           std::uint32_t out_bytes) {
    __m128i lo;
    __m128i hi;
    std::memcpy(&lo, in, 16);
    std::memcpy(&hi, in + 12, 16);
    return shuffle24(_mm256_inserti128_si256(_mm256_castsi128_si256(_mm_slli_si128(lo, 4)), hi, 1), big, out_bytes);
}

// Sixteen 16-bit samples from two shuffled eights: one unpack and one lane
// permutation put them in order for one 32-byte store.
ZUB_AVX2 void store_sixteen16(std::uint8_t* out, __m256i first, __m256i second) {
    const __m256i both = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(first, second), 0xD8);
    std::memcpy(out, &both, 32);
}

ZUB_AVX2 void store_eight(std::uint8_t* out, __m256i v, std::uint32_t out_bytes) {
    if (out_bytes == 4) {
        std::memcpy(out, &v, 32);
    } else {
        const __m128i packed = _mm256_castsi256_si128(_mm256_permute4x64_epi64(v, 0x08));
        std::memcpy(out, &packed, 16);
    }
}

template <bool Big, std::uint32_t OutBytes>
ZUB_AVX2_LOOP std::uint32_t widen24_avx2(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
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

// ---------------------------------------------------------------- floats

// The words of binary32 products p = x * 2^31 that are not NaN: the
// conversion, its 0x80000000 flipped at or above +2^31.
ZUB_AVX2 __m256i saturated_words32(__m256 p) {
    const __m256i high = _mm256_castps_si256(_mm256_cmp_ps(p, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ));
    return _mm256_xor_si256(_mm256_cvttps_epi32(p), high);
}
ZUB_AVX2 __m256i nan_cleared(__m256i words, __m256 p) {
    return _mm256_and_si256(words, _mm256_castps_si256(_mm256_cmp_ps(p, p, _CMP_ORD_Q)));
}
ZUB_AVX2 __m256 products32(__m256 x) { return _mm256_mul_ps(x, _mm256_set1_ps(2147483648.0f)); }

ZUB_AVX2 __m256i words_of_binary32(__m256 x) {
    const __m256 p = products32(x);
    return nan_cleared(saturated_words32(p), p);
}

ZUB_AVX2 __m128i words_of_binary64(__m256d x) {
    const __m256d p = _mm256_mul_pd(x, _mm256_set1_pd(2147483648.0));
    const __m256d number = _mm256_and_pd(p, _mm256_cmp_pd(p, p, _CMP_ORD_Q));
    return _mm256_cvttpd_epi32(_mm256_min_pd(number, _mm256_set1_pd(2147483647.0)));
}

// The words of the 32 bytes of units at `unit`: eight binary32 (a vector of
// words) or four binary64 (a half vector), read big-endian when Big.
template <std::uint32_t UnitBytes, bool Big>
ZUB_AVX2 __m256i bits_at(const std::uint8_t* unit) {
    __m256i bits;
    std::memcpy(&bits, unit, 32);
    if constexpr (Big && UnitBytes == 4) {
        bits = _mm256_shuffle_epi8(bits, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                                                          3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    } else if constexpr (Big) {
        bits = _mm256_shuffle_epi8(bits, _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                                                          7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
    }
    return bits;
}
template <std::uint32_t UnitBytes, bool Big>
ZUB_AVX2 auto words_at(const std::uint8_t* unit) {
    if constexpr (UnitBytes == 4) {
        return words_of_binary32(_mm256_castsi256_ps(bits_at<4, Big>(unit)));
    } else {
        return words_of_binary64(_mm256_castsi256_pd(bits_at<8, Big>(unit)));
    }
}

// Blocks of eight while they last (16-bit output packs two blocks' upper
// halves into one store), then at most one block of four. Both blocks of
// eight are read before either is stored.
template <bool Big, std::uint32_t OutBytes>
ZUB_AVX2_LOOP std::uint32_t rewrite64_avx2(std::uint8_t* frame, std::uint8_t* __restrict out,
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

// Blocks of 32 samples while they last, then blocks of eight. A block of 32
// looks for NaN once, with one unordered comparison per two vectors, and
// clears NaN lanes only when it has one: the common case then takes 14
// vector operations per sixteen samples to 16-bit output instead of 16,
// and its loop is bound by them. Against blocks of sixteen with NaN lanes
// cleared in every block, 32 KiB frames took 7% (16-bit) and 13% (32-bit)
// less time here, 4 KiB frames 3-4%. 16-bit output: the upper halves of two
// vectors, one pack and one lane permutation per sixteen samples.
template <bool Big, std::uint32_t OutBytes>
ZUB_AVX2_LOOP std::uint32_t rewrite32_avx2(std::uint8_t* frame, std::uint8_t* __restrict out,
                                                            std::uint32_t first, std::uint32_t last) {
    const std::uint32_t blocks = (last - first) / 32;
    std::uint8_t* unit = frame + std::size_t{first} * 4;
    std::uint8_t* const end = unit + std::size_t{blocks} * 128;
    std::uint8_t* dest = out + std::size_t{first} * OutBytes;
    for (; unit != end; unit += 128, dest += 32 * OutBytes) {
        const __m256 pa = products32(_mm256_castsi256_ps(bits_at<4, Big>(unit)));
        const __m256 pb = products32(_mm256_castsi256_ps(bits_at<4, Big>(unit + 32)));
        const __m256 pc = products32(_mm256_castsi256_ps(bits_at<4, Big>(unit + 64)));
        const __m256 pd = products32(_mm256_castsi256_ps(bits_at<4, Big>(unit + 96)));
        __m256i a = saturated_words32(pa);
        __m256i b = saturated_words32(pb);
        __m256i c = saturated_words32(pc);
        __m256i d = saturated_words32(pd);
        const __m256 nan = _mm256_or_ps(_mm256_cmp_ps(pa, pb, _CMP_UNORD_Q), _mm256_cmp_ps(pc, pd, _CMP_UNORD_Q));
        if (__builtin_expect(_mm256_movemask_ps(nan) != 0, 0)) {
            a = nan_cleared(a, pa);
            b = nan_cleared(b, pb);
            c = nan_cleared(c, pc);
            d = nan_cleared(d, pd);
        }
        std::memcpy(unit, &a, 32);
        std::memcpy(unit + 32, &b, 32);
        std::memcpy(unit + 64, &c, 32);
        std::memcpy(unit + 96, &d, 32);
        if constexpr (OutBytes == 4) {
            std::memcpy(dest, &a, 32);
            std::memcpy(dest + 32, &b, 32);
            std::memcpy(dest + 64, &c, 32);
            std::memcpy(dest + 96, &d, 32);
        } else if constexpr (OutBytes == 2) {
            const __m256i ab = _mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16));
            const __m256i cd = _mm256_packs_epi32(_mm256_srai_epi32(c, 16), _mm256_srai_epi32(d, 16));
            const __m256i first16 = _mm256_permute4x64_epi64(ab, 0xD8);
            const __m256i second16 = _mm256_permute4x64_epi64(cd, 0xD8);
            std::memcpy(dest, &first16, 32);
            std::memcpy(dest + 32, &second16, 32);
        }
    }
    std::uint32_t k = first + blocks * 32;
    for (; last - k >= 8; k += 8, unit += 32, dest += 8 * OutBytes) {
        const __m256i words = words_at<4, Big>(unit);
        std::memcpy(unit, &words, 32);
        if constexpr (OutBytes == 4) {
            std::memcpy(dest, &words, 32);
        } else if constexpr (OutBytes == 2) {
            const __m256i halves = _mm256_packs_epi32(_mm256_srai_epi32(words, 16), _mm256_setzero_si256());
            const __m128i packed = _mm256_castsi256_si128(_mm256_permute4x64_epi64(halves, 0x08));
            std::memcpy(dest, &packed, 16);
        }
    }
    return k;
}

// ---------------------------------------------------------------- channels

// Blocks of `Groups` groups each, in place or apart, front to back: block b
// from byte b * InBytes, its outputs at byte b * OutBytes. Returns the groups
// mixed: all of them, or the whole blocks where the groups after those cannot
// be taken as below.
template <std::uint32_t Groups, std::uint32_t InBytes, std::uint32_t OutBytes,
          void (*Mix)(const std::uint8_t*, std::uint8_t*)>
ZUB_AVX2_LOOP std::uint32_t mix_blocks(std::uint8_t* in, std::uint8_t* out, std::uint32_t groups) {
    const std::uint32_t blocks = groups / Groups;
    const std::uint32_t whole = blocks * Groups;
    std::uint8_t* const first_in = in;
    std::uint8_t* const first_out = out;
    // A pointer walk: the compilers then fold the steps into the loads and stores.
    const std::uint8_t* const end = in + std::size_t{blocks} * InBytes;
    for (; in != end; in += InBytes, out += OutBytes) Mix(in, out);
    // The groups after the whole blocks: one more block, ending at the last
    // group, over groups already mixed (their outputs come out the same),
    // where its input lies beyond every output written so far. It saves the
    // portable loop's call and its scalar work for up to seven groups a frame.
    if (blocks == 0 || whole == groups) return whole;
    const std::size_t last = groups - Groups;
    const bool unread_beyond = first_in != first_out || last * (InBytes / Groups) >= whole * std::size_t{OutBytes / Groups};
    if (!unread_beyond) return whole;
    Mix(first_in + last * (InBytes / Groups), first_out + last * (OutBytes / Groups));
    return groups;
}

ZUB_AVX2 __m256i load256(const std::uint8_t* p) {
    __m256i v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
ZUB_AVX2 __m256i load2x128(const std::uint8_t* lo, const std::uint8_t* hi) {
    __m128i a;
    __m128i b;
    std::memcpy(&a, lo, sizeof a);
    std::memcpy(&b, hi, sizeof b);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}
ZUB_AVX2 void store256(std::uint8_t* p, __m256i v) { std::memcpy(p, &v, sizeof v); }

// ---- 16-bit samples. Each 32-bit lane holds a pair of samples (lo, hi);
// the mix runs on 32-bit sums, one group per lane.

// fx::mul_q15(lo, kCentreGainQ15) of each lane's low sample: lo * g + hi * 0.
ZUB_AVX2 __m256i centre16(__m256i pairs) {
    return _mm256_srai_epi32(_mm256_madd_epi16(pairs, _mm256_set1_epi32(fx::kCentreGainQ15)), fx::kQ15Shift);
}
ZUB_AVX2 __m256i low16(__m256i pairs) { return _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16); }
ZUB_AVX2 __m256i high16(__m256i pairs) { return _mm256_srai_epi32(pairs, 16); }
// fx::half() of the low or high sample; the low bits below the high sample
// add less than a half, so the floor is the same.
ZUB_AVX2 __m256i half_low16(__m256i pairs) {
    return _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16 + fx::kHalfShift);
}
ZUB_AVX2 __m256i half_high16(__m256i pairs) { return _mm256_srai_epi32(pairs, 16 + fx::kHalfShift); }

// Left and right sums of eight groups (lane order: groups 0-3, then 4-7)
// saturated to 16 bits (fx::saturate16) and interleaved into output pairs.
ZUB_AVX2 void store_pairs16(std::uint8_t* out, __m256i left, __m256i right) {
    const __m256i packed = _mm256_packs_epi32(left, right);  // per half: L0..L3 R0..R3
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    store256(out, _mm256_shuffle_epi8(packed, order));
}

// Six channels, eight groups (96 bytes) a block: the lanes of sample pairs
// (x0 x1), (x2 x3), (x4 x5) lie at a stride of three; two blends gather each
// kind from the three vectors and one permutation puts it in group order.
ZUB_AVX2 void mix6_16(const std::uint8_t* in, std::uint8_t* out) {
    const __m256i r0 = load256(in);
    const __m256i r1 = load256(in + 32);
    const __m256i r2 = load256(in + 64);
    const __m256i front = _mm256_permutevar8x32_epi32(
        _mm256_blend_epi32(_mm256_blend_epi32(r0, r1, 0x92), r2, 0x24), _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
    const __m256i centre = _mm256_permutevar8x32_epi32(
        _mm256_blend_epi32(_mm256_blend_epi32(r0, r1, 0x24), r2, 0x49), _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
    const __m256i sides = _mm256_permutevar8x32_epi32(
        _mm256_blend_epi32(_mm256_blend_epi32(r0, r1, 0x49), r2, 0x92), _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
    const __m256i c = centre16(centre);
    const __m256i left = _mm256_add_epi32(_mm256_add_epi32(low16(front), c), half_low16(sides));
    const __m256i right = _mm256_add_epi32(_mm256_add_epi32(high16(front), c), half_high16(sides));
    store_pairs16(out, left, right);
}

// Eight channels, eight groups (128 bytes) a block: one group per 128-bit
// half (groups j and j + 4 in vector j), so a 4 x 4 transpose of the lanes
// gives the pairs (x0 x1), (x2 x3) and the sides (x6 x7) in group order.
ZUB_AVX2 void mix8_16(const std::uint8_t* in, std::uint8_t* out) {
    const __m256i r0 = load2x128(in, in + 64);
    const __m256i r1 = load2x128(in + 16, in + 80);
    const __m256i r2 = load2x128(in + 32, in + 96);
    const __m256i r3 = load2x128(in + 48, in + 112);
    const __m256i t0 = _mm256_unpacklo_epi32(r0, r1);
    const __m256i t1 = _mm256_unpacklo_epi32(r2, r3);
    const __m256i front = _mm256_unpacklo_epi64(t0, t1);   // (x0 x1)
    const __m256i centre = _mm256_unpackhi_epi64(t0, t1);  // (x2 x3)
    const __m256i back =  // (x6 x7)
        _mm256_unpackhi_epi64(_mm256_unpackhi_epi32(r0, r1), _mm256_unpackhi_epi32(r2, r3));
    const __m256i c = centre16(centre);
    const __m256i left = _mm256_add_epi32(_mm256_add_epi32(low16(front), c), half_low16(back));
    const __m256i right = _mm256_add_epi32(_mm256_add_epi32(high16(front), c), half_high16(back));
    store_pairs16(out, left, right);
}

// ---- 32-bit samples. Each 64-bit lane holds a pair (lo, hi) of samples;
// the products are taken in 64 bits, the sums in 32 bits with their wraps
// tracked. No step shifts: most of these processors run vector shifts on a
// single port, which would bound the whole kernel.

// (v * g) >> 31 of the low sample of each pair, in the high word of the
// lane: the floored result fits in 32 bits, so it is bits 31 to 62 of the
// 64-bit product, which the doubled product holds in its high word. A gain
// below 2^30 is doubled before the multiplication; the centre gain is not
// (twice it needs 33 bits), and its product is doubled after it (p + p).
ZUB_AVX2 __m256i product_in_high(__m256i pairs, std::int64_t gain) {
    static_assert(fx::kQ31Shift == 31, "the doubling moves bits 31..62 into the high word");
    if (gain < (std::int64_t{1} << 30)) return _mm256_mul_epi32(pairs, _mm256_set1_epi64x(2 * gain));
    const __m256i product = _mm256_mul_epi32(pairs, _mm256_set1_epi64x(gain));
    return _mm256_add_epi64(product, product);
}
// The high sample of each pair in both words (the multiplication reads the low one).
ZUB_AVX2 __m256i high_to_low(__m256i pairs) { return _mm256_shuffle_epi32(pairs, 0xF5); }

// The centre term of the low sample, in both words of the lane.
ZUB_AVX2 __m256i centre32(__m256i pairs) {
    return _mm256_shuffle_epi32(product_in_high(pairs, fx::kCentreGainQ31), 0xF5);
}
// The side terms: of `left_src`'s low sample in the low word, of `right_src`'s
// low sample in the high word.
ZUB_AVX2 __m256i sides32(__m256i left_src, __m256i right_src) {
    return _mm256_blend_epi32(_mm256_shuffle_epi32(product_in_high(left_src, fx::kSideGainQ31), 0xF5),
                              product_in_high(right_src, fx::kSideGainQ31), 0xAA);
}

// fx::saturate32(x + c + s) per word. |c| < 0.71 * 2^31 and |s| <= 2^30, so
// the exact sum E is the wrapped sum W plus k * 2^32 for k = -1, 0 or +1,
// where k is the sum of the wraps of the two additions. Two wraps cancel
// out (two wraps of one direction would need |E| >= 1.5 * 2^32); exactly one
// wrap means E lies beyond the range on the side of the addend that wrapped
// (it shares its sign with the other operand of that addition).
ZUB_AVX2 __m256i saturated_sum32(__m256i x, __m256i c, __m256i s) {
    const __m256i partial = _mm256_add_epi32(x, c);
    const __m256i sum = _mm256_add_epi32(partial, s);
    // Sign bit set: that addition wrapped. a + b wrapped exactly when the
    // result is below a for b >= 0, or not below it for b < 0.
    const __m256i first = _mm256_xor_si256(_mm256_cmpgt_epi32(x, partial), c);
    const __m256i second = _mm256_xor_si256(_mm256_cmpgt_epi32(partial, sum), s);
    const __m256i outside = _mm256_xor_si256(first, second);
    // INT32_MAX where the wrapped addend is positive, INT32_MIN where negative
    // (blends choose by the sign bit of each word).
    const __m256 addend = _mm256_blendv_ps(_mm256_castsi256_ps(s), _mm256_castsi256_ps(c), _mm256_castsi256_ps(first));
    const __m256 bound = _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_set1_epi32(INT32_MAX)),
                                          _mm256_castsi256_ps(_mm256_set1_epi32(INT32_MIN)), addend);
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(sum), bound, _mm256_castsi256_ps(outside)));
}

// Two words of `a` then two of `b` in each 128-bit half, as `Order` picks them.
template <int Order>
ZUB_AVX2 __m256i pick_words(__m256i a, __m256i b) {
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), Order));
}

// Six channels, four groups (96 bytes) a block. Each 128-bit half mixes two
// groups, a and b (0 and 1 in the low half, 2 and 3 in the high one), whose
// twelve samples three blends of overlapping loads lay out as rows:
//   m0 = x0a x1a x2a x3a,  m1 = x4a x5a x0b x1b,  m2 = x2b x3b x4b x5b.
// A blend gives the front pairs; a word pick and shuffles put the centre and
// side samples in the low words that the multiplication reads, and a last
// pick takes the side terms from the products' high words in output order.
ZUB_AVX2 void mix6_32(const std::uint8_t* in, std::uint8_t* out) {
    const __m256i middle = load256(in + 32);
    const __m256i m0 = _mm256_blend_epi32(load256(in), middle, 0xF0);
    const __m256i m1 = _mm256_blend_epi32(load256(in + 16), load256(in + 48), 0xF0);
    const __m256i m2 = _mm256_blend_epi32(middle, load256(in + 64), 0xF0);
    const __m256i front = _mm256_blend_epi32(m0, m1, 0xCC);    // x0a x1a x0b x1b
    const __m256i centre = pick_words<0x0A>(m0, m2);            // x2a x2a x2b x2b
    const __m256i sides_a = _mm256_shuffle_epi32(m1, 0x50);     // x4a x4a x5a x5a
    const __m256i sides_b = _mm256_shuffle_epi32(m2, 0xFA);     // x4b x4b x5b x5b
    const __m256i sides = pick_words<0xDD>(product_in_high(sides_a, fx::kSideGainQ31),
                                           product_in_high(sides_b, fx::kSideGainQ31));
    store256(out, saturated_sum32(front, centre32(centre), sides));
}

// Eight channels, four groups (128 bytes, one vector each) a block: 64-bit
// unpacks and 128-bit permutations give (x0 x1), (x2 x3) and the sides
// (x6 x7) in group order.
ZUB_AVX2 void mix8_32(const std::uint8_t* in, std::uint8_t* out) {
    const __m256i r0 = load256(in);
    const __m256i r1 = load256(in + 32);
    const __m256i r2 = load256(in + 64);
    const __m256i r3 = load256(in + 96);
    const __m256i even01 = _mm256_unpacklo_epi64(r0, r1);  // (x0 x1) | (x4 x5) of groups 0, 1
    const __m256i even23 = _mm256_unpacklo_epi64(r2, r3);
    const __m256i odd01 = _mm256_unpackhi_epi64(r0, r1);  // (x2 x3) | (x6 x7) of groups 0, 1
    const __m256i odd23 = _mm256_unpackhi_epi64(r2, r3);
    const __m256i front = _mm256_permute2x128_si256(even01, even23, 0x20);
    const __m256i centre = _mm256_permute2x128_si256(odd01, odd23, 0x20);
    const __m256i back = _mm256_permute2x128_si256(odd01, odd23, 0x31);
    store256(out, saturated_sum32(front, centre32(centre), sides32(back, high_to_low(back))));
}

}  // namespace

// ---------------------------------------------------------------- entry points

std::uint32_t s24le_to16(SpanArg s) { return from_first<3, 2, widen24_avx2<false, 2>>(s); }
std::uint32_t s24le_to32(SpanArg s) { return from_first<3, 4, widen24_avx2<false, 4>>(s); }
std::uint32_t s24be_to16(SpanArg s) { return from_first<3, 2, widen24_avx2<true, 2>>(s); }
std::uint32_t s24be_to32(SpanArg s) { return from_first<3, 4, widen24_avx2<true, 4>>(s); }

std::uint32_t f32le_to16(SpanArg s) { return rewrite32_avx2<false, 2>(s.in, s.out, s.first, s.last); }
std::uint32_t f32le_to32(SpanArg s) { return rewrite32_avx2<false, 4>(s.in, s.out, s.first, s.last); }
std::uint32_t f32le_frame(SpanArg s) { return rewrite32_avx2<false, 0>(s.in, s.out, s.first, s.last); }
std::uint32_t f32be_to16(SpanArg s) { return rewrite32_avx2<true, 2>(s.in, s.out, s.first, s.last); }
std::uint32_t f32be_to32(SpanArg s) { return rewrite32_avx2<true, 4>(s.in, s.out, s.first, s.last); }
std::uint32_t f32be_frame(SpanArg s) { return rewrite32_avx2<true, 0>(s.in, s.out, s.first, s.last); }
std::uint32_t f64le_to16(SpanArg s) { return rewrite64_avx2<false, 2>(s.in, s.out, s.first, s.last); }
std::uint32_t f64le_to32(SpanArg s) { return rewrite64_avx2<false, 4>(s.in, s.out, s.first, s.last); }
std::uint32_t f64le_frame(SpanArg s) { return rewrite64_avx2<false, 0>(s.in, s.out, s.first, s.last); }
std::uint32_t f64be_to16(SpanArg s) { return rewrite64_avx2<true, 2>(s.in, s.out, s.first, s.last); }
std::uint32_t f64be_to32(SpanArg s) { return rewrite64_avx2<true, 4>(s.in, s.out, s.first, s.last); }
std::uint32_t f64be_frame(SpanArg s) { return rewrite64_avx2<true, 0>(s.in, s.out, s.first, s.last); }

std::uint32_t down_mix16_ch6(SpanArg s) { return from_first<12, 4, mix_blocks<8, 96, 32, mix6_16>>(s); }
std::uint32_t down_mix16_ch8(SpanArg s) { return from_first<16, 4, mix_blocks<8, 128, 32, mix8_16>>(s); }
std::uint32_t down_mix32_ch6(SpanArg s) { return from_first<24, 8, mix_blocks<4, 96, 32, mix6_32>>(s); }
std::uint32_t down_mix32_ch8(SpanArg s) { return from_first<32, 8, mix_blocks<4, 128, 32, mix8_32>>(s); }

}  // namespace zub::pcm::kernels::avx2

#undef ZUB_AVX2
#undef ZUB_AVX2_LOOP

#endif  // x86-64
