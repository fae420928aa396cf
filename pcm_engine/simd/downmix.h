// Stereo down-mix of 6 and 8 channels with AVX2 (for the processors that
// have it) or NEON (32-bit ARM, every count from 3 to 8). The plain loops of
// channels.cpp read one group at a stride of 3 to 8 samples and do not
// vectorise well; these kernels load a block of whole groups, regroup the
// samples with shuffles, de-interleaving loads or table lookups, and mix
// several outputs per vector.
//
// down_mix16_blocks() / down_mix32_blocks() mix the first whole blocks of
// `groups` groups in place (group k from sample k * channels, its output pair
// at sample 2k), with the same floors and saturation as the plain loops
// (fixed_point.h), and return how many groups they mixed; the caller mixes
// the rest with the plain loop. Other channel counts, or no vector unit, mix none.
// fold16_blocks() does the same for the fold of 7 or 8 channels to six (NEON),
// five_to_six_blocks() for the expansion of five to six, back to front.
//
// In place: a block of G groups reads bytes [G*ch*w*b, G*ch*w*(b+1)) and
// writes its 2G outputs (6G for the fold) at [2G*w*b, 2G*w*(b+1)). Every load
// of a block is done before its one store, so the store may cover the block's
// own input. It cannot reach a later block's input, since 2 < ch (6 < ch) puts
// its end at or before G*ch*w*(b+1); and it can only cover earlier blocks'
// inputs, which are consumed. Each block reads exactly its own groups' bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "pcm_engine/fixed_point.h"
#include "pcm_engine/simd/dispatch.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZUB_HAVE_AVX2_DOWNMIX 1
#else
#define ZUB_HAVE_AVX2_DOWNMIX 0
#endif
#if defined(__ARM_NEON) && !ZUB_HAVE_AVX2_DOWNMIX
#include <arm_neon.h>
#define ZUB_HAVE_NEON_DOWNMIX 1
#else
#define ZUB_HAVE_NEON_DOWNMIX 0
#endif

namespace zub::pcm::simd {

#if ZUB_HAVE_AVX2_DOWNMIX
// The block loop is built for AVX2, so that the AVX2 block kernels inline into it.
#define ZUB_MIX_BLOCKS_TARGET __attribute__((target("avx2")))
#else
#define ZUB_MIX_BLOCKS_TARGET
#endif

namespace detail {

// The first groups / Groups blocks of `Groups` groups each, in place, front to
// back: block b from byte b * InBytes, its outputs at byte b * OutBytes.
// Returns the groups mixed.
template <std::uint32_t Groups, std::uint32_t InBytes, std::uint32_t OutBytes,
          void (*Mix)(const std::uint8_t*, std::uint8_t*)>
ZUB_MIX_BLOCKS_TARGET std::uint32_t mix_blocks(std::uint8_t* samples, std::uint32_t groups) {
    const std::uint32_t blocks = groups / Groups;
    // A pointer walk: the compilers then fold the steps into the loads and stores.
    const std::uint8_t* const end = samples + std::size_t{blocks} * InBytes;
    std::uint8_t* out = samples;
    for (const std::uint8_t* in = samples; in != end; in += InBytes, out += OutBytes) Mix(in, out);
    return blocks * Groups;
}

}  // namespace detail

#undef ZUB_MIX_BLOCKS_TARGET

#if ZUB_HAVE_AVX2_DOWNMIX

namespace detail {

#define ZUB_AVX2 inline __attribute__((target("avx2"), always_inline))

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
// gives the pairs (x0 x1), (x2 x3) and (x6 x7) in group order.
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
    const __m256i left = _mm256_add_epi32(_mm256_add_epi32(low16(front), c), half_high16(centre));
    const __m256i right = _mm256_add_epi32(_mm256_add_epi32(high16(front), c), half_low16(back));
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
// unpacks and 128-bit permutations give (x0 x1), (x2 x3) and (x6 x7) in
// group order.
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
    store256(out, saturated_sum32(front, centre32(centre), sides32(high_to_low(centre), back)));
}

#undef ZUB_AVX2

}  // namespace detail

inline std::uint32_t down_mix16_blocks(std::uint8_t* samples, std::uint32_t groups, std::uint32_t channels) {
    if (!kHaveAvx2) return 0;
    if (channels == 6) return detail::mix_blocks<8, 96, 32, detail::mix6_16>(samples, groups);
    if (channels == 8) return detail::mix_blocks<8, 128, 32, detail::mix8_16>(samples, groups);
    return 0;
}

inline std::uint32_t down_mix32_blocks(std::uint8_t* samples, std::uint32_t groups, std::uint32_t channels) {
    if (!kHaveAvx2) return 0;
    if (channels == 6) return detail::mix_blocks<4, 96, 32, detail::mix6_32>(samples, groups);
    if (channels == 8) return detail::mix_blocks<4, 128, 32, detail::mix8_32>(samples, groups);
    return 0;
}

// The fold to six and the five-to-six expansion have no AVX2 kernels.
inline std::uint32_t fold16_blocks(std::uint8_t*, std::uint32_t, std::uint32_t) { return 0; }
inline std::uint32_t five_to_six_blocked(std::uint32_t) { return 0; }
inline void five_to_six_blocks(std::uint8_t*, std::uint32_t) {}

#elif ZUB_HAVE_NEON_DOWNMIX

namespace detail {

// 16-bit samples, four groups a block, mixed in output order: the lanes of
// `front`, `centre` and `side` hold, per group, the left then the right
// output's term. The centre term is fx::mul_q15(): VQDMULH gives
// (2 * x * g) >> 16, the same floor, and saturates only for g = -2^15. The
// side term is fx::half(). The three-term sums are taken in 32 bits and
// narrowed with saturation (fx::saturate16).
// (The gain as a vector: the by-scalar form wants it in d0-d7, which costs
// GCC a register copy per block.)
inline int16x8_t centre16(int16x8_t x) { return vqdmulhq_s16(x, vdupq_n_s16(fx::kCentreGainQ15)); }
inline int16x8_t half16(int16x8_t x) { return vshrq_n_s16(x, fx::kHalfShift); }
inline int16x4_t sum16(int16x4_t front, int16x4_t centre, int16x4_t side) {
    return vqmovn_s32(vaddw_s16(vaddl_s16(front, centre), side));
}
inline void store_mixed16(std::uint8_t* out, int16x8_t front, int16x8_t centre, int16x8_t side) {
    const int16x8_t mixed = vcombine_s16(sum16(vget_low_s16(front), vget_low_s16(centre), vget_low_s16(side)),
                                         sum16(vget_high_s16(front), vget_high_s16(centre), vget_high_s16(side)));
    vst1q_u8(out, vreinterpretq_u8_s16(mixed));
}
inline int16x8_t as16(int32x4_t v) { return vreinterpretq_s16_s32(v); }

// The structure loads and stores take element pointers to the bytes
// themselves: VLDn and VSTn without an alignment hint take any address. (A
// local array filled by memcpy costs more: GCC copies it word by word.)
// The de-interleaving load gives the pairs (x0 x1), (x2 x3), ... of four
// groups, one register per kind; the low sample of (x2 x3) goes to both halves.
inline void mix6_16(const std::uint8_t* in, std::uint8_t* out) {
    const int32x4x3_t v = vld3q_s32(reinterpret_cast<const std::int32_t*>(in));
    const int32x4_t c = vreinterpretq_s32_s16(centre16(as16(v.val[1])));
    store_mixed16(out, as16(v.val[0]), as16(vsliq_n_s32(c, c, 16)), half16(as16(v.val[2])));
}

// The side pair (x3 x6): the high sample of (x2 x3) shifted down, the low one
// of (x6 x7) inserted above it.
inline void mix8_16(const std::uint8_t* in, std::uint8_t* out) {
    const int32x4x4_t v = vld4q_s32(reinterpret_cast<const std::int32_t*>(in));
    const int32x4_t c = vreinterpretq_s32_s16(centre16(as16(v.val[1])));
    const uint32x4_t sides = vsliq_n_u32(vshrq_n_u32(vreinterpretq_u32_s32(v.val[1]), 16),
                                         vreinterpretq_u32_s32(v.val[3]), 16);
    store_mixed16(out, as16(v.val[0]), as16(vsliq_n_s32(c, c, 16)), half16(vreinterpretq_s16_u32(sides)));
}

// Five and seven channels (groups of 10 or 14 bytes), four groups a block:
// two 32-byte windows, the block's first bytes and its last, each holding two
// whole groups, and table lookups that pick the terms of two groups each.
// VLD4.8 loads a window in one instruction, byte p into register p % 4 at
// lane p / 4; the tables index it so.
constexpr std::uint8_t window_index(unsigned p) { return static_cast<std::uint8_t>((p % 4) * 8 + p / 4); }

// Samples `lo` and `hi` of the two groups that start `at` bytes into the
// window, as (lo hi) pairs.
template <unsigned GroupBytes, unsigned At, unsigned Lo, unsigned Hi>
inline int16x4_t pick_pairs(uint8x8x4_t window) {
    alignas(8) static constexpr std::uint8_t kIndex[8] = {
        window_index(At + 2 * Lo),  window_index(At + 2 * Lo + 1),  window_index(At + 2 * Hi),
        window_index(At + 2 * Hi + 1),  window_index(At + GroupBytes + 2 * Lo),
        window_index(At + GroupBytes + 2 * Lo + 1), window_index(At + GroupBytes + 2 * Hi),
        window_index(At + GroupBytes + 2 * Hi + 1)};
    return vreinterpret_s16_u8(vtbl4_u8(window, vld1_u8(kIndex)));
}

// left = x0 + centre(x2) + half(x3), right = x1 + centre(x2) + half(x[Channels - 1]).
template <std::uint32_t Channels>
inline void mix57_16(const std::uint8_t* in, std::uint8_t* out) {
    constexpr unsigned G = 2 * Channels;
    constexpr unsigned Last = 4 * G - 32;  // the second window; groups 2 and 3 start at 32 - 2G in it
    constexpr unsigned Right = Channels - 1;
    const uint8x8x4_t first = vld4_u8(in);
    const uint8x8x4_t last = vld4_u8(in + Last);
    const int16x8_t front =
        vcombine_s16(pick_pairs<G, 0, 0, 1>(first), pick_pairs<G, 32 - 2 * G, 0, 1>(last));
    const int16x8_t centre =
        vcombine_s16(pick_pairs<G, 0, 2, 2>(first), pick_pairs<G, 32 - 2 * G, 2, 2>(last));
    const int16x8_t side =
        vcombine_s16(pick_pairs<G, 0, 3, Right>(first), pick_pairs<G, 32 - 2 * G, 3, Right>(last));
    store_mixed16(out, front, centre16(centre), half16(side));
}

// The fold of 7 or 8 channels to six, four groups a block, in output order:
// the pairs (x0 x1), (s2 s3), (s4 s5) of each group. Slots 2 to 5 are clamped
// to the symmetric range; a saturating addition and then the clamp give
// fx::saturate16_symmetric() of the exact sum.
inline int16x8_t symmetric16(int16x8_t x) { return vmaxq_s16(x, vdupq_n_s16(fx::kSample16SymmetricMin)); }
inline int16x8_t fold_sum16(int16x8_t x, int16x8_t centre) { return symmetric16(vqaddq_s16(x, centre16(centre))); }
inline void store_folded16(std::uint8_t* out, int16x8_t front, int16x8_t middle, int16x8_t back) {
    const int32x4x3_t pairs = {
        {vreinterpretq_s32_s16(front), vreinterpretq_s32_s16(symmetric16(middle)), vreinterpretq_s32_s16(back)}};
    vst3q_s32(reinterpret_cast<std::int32_t*>(out), pairs);
}

// Eight channels: (x0 x1), (x2 x3), then (x4 x5) + centre(x6 x7).
inline void fold8_16(const std::uint8_t* in, std::uint8_t* out) {
    const int32x4x4_t v = vld4q_s32(reinterpret_cast<const std::int32_t*>(in));
    store_folded16(out, as16(v.val[0]), as16(v.val[1]), fold_sum16(as16(v.val[2]), as16(v.val[3])));
}

// Seven channels, from the two windows of mix57_16<7>: (x0 x1), (x2 x2),
// then (x3 x4) + centre(x5 x6).
template <unsigned Lo, unsigned Hi>
inline int16x8_t pick7(uint8x8x4_t first, uint8x8x4_t last) {
    return vcombine_s16(pick_pairs<14, 0, Lo, Hi>(first), pick_pairs<14, 4, Lo, Hi>(last));
}
inline void fold7_16(const std::uint8_t* in, std::uint8_t* out) {
    const uint8x8x4_t first = vld4_u8(in);
    const uint8x8x4_t last = vld4_u8(in + 24);
    store_folded16(out, pick7<0, 1>(first, last), pick7<2, 2>(first, last),
                   fold_sum16(pick7<3, 4>(first, last), pick7<5, 6>(first, last)));
}

// Five channels to six, four groups a block: the windows of mix57_16<5>,
// (x0 x1), (x2 0), (x3 x4) stored as pairs like the fold's.
template <unsigned Lo, unsigned Hi>
inline int32x4_t pick5(uint8x8x4_t first, uint8x8x4_t last) {
    return vreinterpretq_s32_s16(vcombine_s16(pick_pairs<10, 0, Lo, Hi>(first), pick_pairs<10, 12, Lo, Hi>(last)));
}
inline void expand5_16(const std::uint8_t* in, std::uint8_t* out) {
    const uint8x8x4_t first = vld4_u8(in);
    const uint8x8x4_t last = vld4_u8(in + 8);
    const int32x4x3_t pairs = {{pick5<0, 1>(first, last), vandq_s32(pick5<2, 2>(first, last), vdupq_n_s32(0xFFFF)),
                                pick5<3, 4>(first, last)}};
    vst3q_s32(reinterpret_cast<std::int32_t*>(out), pairs);
}

// Three and four channels, whose de-interleaving loads give every channel a
// register of its own. 16-bit samples, eight groups a block: the front
// sample plus the centre term, one saturating addition (fx::saturate16).
inline int16x8_t front_plus_centre16(int16x8_t front, int16x8_t centre) {
    return vqaddq_s16(front, centre16(centre));
}

// left = x0 + centre(x2), right = x1 + centre(x2) for three channels, x1 + centre(x3) for four.
template <std::uint32_t Channels>
inline void mix34_16(const std::uint8_t* in, std::uint8_t* out) {
    const auto* samples = reinterpret_cast<const std::int16_t*>(in);
    int16x8x2_t pairs;
    if constexpr (Channels == 3) {
        const int16x8x3_t v = vld3q_s16(samples);
        pairs.val[0] = front_plus_centre16(v.val[0], v.val[2]);
        pairs.val[1] = front_plus_centre16(v.val[1], v.val[2]);
    } else {
        const int16x8x4_t v = vld4q_s16(samples);
        pairs.val[0] = front_plus_centre16(v.val[0], v.val[2]);
        pairs.val[1] = front_plus_centre16(v.val[1], v.val[3]);
    }
    vst2q_s16(reinterpret_cast<std::int16_t*>(out), pairs);
}

// A term x * gain in Q31: the 64-bit product shifted right arithmetically by 31.
inline int64x2_t q31_term(int32x2_t x, std::int64_t gain) {
    return vshrq_n_s64(vmull_s32(x, vdup_n_s32(static_cast<std::int32_t>(gain))), fx::kQ31Shift);
}

// 32-bit samples, two groups (a, b) a block. The terms are taken as the
// plain loop takes them: 64-bit products shifted right arithmetically by 31
// (the floored Q31 gains), sums in 64 bits, then narrowed with saturation,
// which is fx::saturate32.
inline int32x2_t sum32(int32x2_t front, int32x2_t centre, int32x2_t side) {
    const int64x2_t c = q31_term(centre, fx::kCentreGainQ31);
    const int64x2_t s = q31_term(side, fx::kSideGainQ31);
    return vqmovn_s64(vaddq_s64(vaddq_s64(vmovl_s32(front), c), s));
}
// Left and right of the two groups, interleaved into output pairs.
inline void store_pairs32(std::uint8_t* out, int32x2_t left, int32x2_t right) {
    const int32x2x2_t pairs = vzip_s32(left, right);
    const int32x4_t both = vcombine_s32(pairs.val[0], pairs.val[1]);
    std::memcpy(out, &both, sizeof both);
}

// The de-interleaving load of 12 words gives (a0 a3 b0 b3), (a1 a4 b1 b4),
// (a2 a5 b2 b5); unzipping those gives each kind as (a b).
inline void mix6_32(const std::uint8_t* in, std::uint8_t* out) {
    const int32x4x3_t v = vld3q_s32(reinterpret_cast<const std::int32_t*>(in));
    const int32x4x2_t front = vuzpq_s32(v.val[0], v.val[1]);  // (a0 b0 a1 b1), (a3 b3 a4 b4)
    const int32x4x2_t rest = vuzpq_s32(v.val[2], v.val[2]);   // (a2 b2 a2 b2), (a5 b5 a5 b5)
    const int32x2_t centre = vget_low_s32(rest.val[0]);
    store_pairs32(out, sum32(vget_low_s32(front.val[0]), centre, vget_high_s32(front.val[1])),
                  sum32(vget_high_s32(front.val[0]), centre, vget_low_s32(rest.val[1])));
}

// Of 16 words: (a0 a4 b0 b4), (a1 a5 b1 b5), (a2 a6 b2 b6), (a3 a7 b3 b7).
inline void mix8_32(const std::uint8_t* in, std::uint8_t* out) {
    const int32x4x4_t v = vld4q_s32(reinterpret_cast<const std::int32_t*>(in));
    const int32x4x2_t front = vuzpq_s32(v.val[0], v.val[1]);  // (a0 b0 a1 b1), (a4 b4 a5 b5)
    const int32x4x2_t back = vuzpq_s32(v.val[2], v.val[3]);   // (a2 b2 a3 b3), (a6 b6 a7 b7)
    const int32x2_t centre = vget_low_s32(back.val[0]);
    store_pairs32(out, sum32(vget_low_s32(front.val[0]), centre, vget_high_s32(back.val[0])),
                  sum32(vget_high_s32(front.val[0]), centre, vget_low_s32(back.val[1])));
}

// Five and seven channels: loads of four words from each group's start, and
// of the two words that end each group, transposed into (a b) pairs.
template <std::uint32_t Channels>
inline void mix57_32(const std::uint8_t* in, std::uint8_t* out) {
    constexpr unsigned G = 4 * Channels;
    const int32x4x2_t heads = vtrnq_s32(vreinterpretq_s32_u8(vld1q_u8(in)),
                                        vreinterpretq_s32_u8(vld1q_u8(in + G)));  // (a0 b0 a2 b2), (a1 b1 a3 b3)
    const int32x2x2_t tails = vtrn_s32(vreinterpret_s32_u8(vld1_u8(in + G - 8)),
                                       vreinterpret_s32_u8(vld1_u8(in + 2 * G - 8)));  // ..., (a_last b_last)
    const int32x2_t centre = vget_high_s32(heads.val[0]);
    store_pairs32(out, sum32(vget_low_s32(heads.val[0]), centre, vget_high_s32(heads.val[1])),
                  sum32(vget_low_s32(heads.val[1]), centre, tails.val[1]));
}

// 32-bit samples of three and four channels, four groups a block: the
// floored Q31 centre term in 64 bits, the front sample added, the sum
// narrowed with saturation (the 3- and 4-channel sums saturate like the
// others, fx::saturate32).
inline int32x2_t front_plus_centre32(int32x2_t front, int32x2_t centre) {
    return vqmovn_s64(vaddw_s32(q31_term(centre, fx::kCentreGainQ31), front));
}
inline int32x4_t front_plus_centre32(int32x4_t front, int32x4_t centre) {
    return vcombine_s32(front_plus_centre32(vget_low_s32(front), vget_low_s32(centre)),
                        front_plus_centre32(vget_high_s32(front), vget_high_s32(centre)));
}

template <std::uint32_t Channels>
inline void mix34_32(const std::uint8_t* in, std::uint8_t* out) {
    const auto* samples = reinterpret_cast<const std::int32_t*>(in);
    int32x4x2_t pairs;
    if constexpr (Channels == 3) {
        const int32x4x3_t v = vld3q_s32(samples);
        pairs.val[0] = front_plus_centre32(v.val[0], v.val[2]);
        pairs.val[1] = front_plus_centre32(v.val[1], v.val[2]);
    } else {
        const int32x4x4_t v = vld4q_s32(samples);
        pairs.val[0] = front_plus_centre32(v.val[0], v.val[2]);
        pairs.val[1] = front_plus_centre32(v.val[1], v.val[3]);
    }
    vst2q_s32(reinterpret_cast<std::int32_t*>(out), pairs);
}

}  // namespace detail

inline std::uint32_t down_mix16_blocks(std::uint8_t* samples, std::uint32_t groups, std::uint32_t channels) {
    if (channels == 3) return detail::mix_blocks<8, 48, 32, detail::mix34_16<3>>(samples, groups);
    if (channels == 4) return detail::mix_blocks<8, 64, 32, detail::mix34_16<4>>(samples, groups);
    if (channels == 5) return detail::mix_blocks<4, 40, 16, detail::mix57_16<5>>(samples, groups);
    if (channels == 6) return detail::mix_blocks<4, 48, 16, detail::mix6_16>(samples, groups);
    if (channels == 7) return detail::mix_blocks<4, 56, 16, detail::mix57_16<7>>(samples, groups);
    if (channels == 8) return detail::mix_blocks<4, 64, 16, detail::mix8_16>(samples, groups);
    return 0;
}

inline std::uint32_t down_mix32_blocks(std::uint8_t* samples, std::uint32_t groups, std::uint32_t channels) {
    if (channels == 3) return detail::mix_blocks<4, 48, 32, detail::mix34_32<3>>(samples, groups);
    if (channels == 4) return detail::mix_blocks<4, 64, 32, detail::mix34_32<4>>(samples, groups);
    if (channels == 5) return detail::mix_blocks<2, 40, 16, detail::mix57_32<5>>(samples, groups);
    if (channels == 6) return detail::mix_blocks<2, 48, 16, detail::mix6_32>(samples, groups);
    if (channels == 7) return detail::mix_blocks<2, 56, 16, detail::mix57_32<7>>(samples, groups);
    if (channels == 8) return detail::mix_blocks<2, 64, 16, detail::mix8_32>(samples, groups);
    return 0;
}

inline std::uint32_t fold16_blocks(std::uint8_t* samples, std::uint32_t groups, std::uint32_t channels) {
    if (channels == 7) return detail::mix_blocks<4, 56, 48, detail::fold7_16>(samples, groups);
    if (channels == 8) return detail::mix_blocks<4, 64, 48, detail::fold8_16>(samples, groups);
    return 0;
}

// The expansion of five channels to six runs back to front, so the caller
// first expands the groups from five_to_six_blocked(groups) on, then calls
// five_to_six_blocks() for those before them (whole blocks). Output block b
// covers only the inputs of blocks b and b + 1, the latter already moved.
inline std::uint32_t five_to_six_blocked(std::uint32_t groups) { return groups / 4 * 4; }
inline void five_to_six_blocks(std::uint8_t* samples, std::uint32_t blocked) {
    for (std::uint32_t b = blocked / 4; b > 0; --b) {
        detail::expand5_16(samples + std::size_t{b - 1} * 40, samples + std::size_t{b - 1} * 48);
    }
}

#else

inline std::uint32_t down_mix16_blocks(std::uint8_t*, std::uint32_t, std::uint32_t) { return 0; }
inline std::uint32_t down_mix32_blocks(std::uint8_t*, std::uint32_t, std::uint32_t) { return 0; }
inline std::uint32_t fold16_blocks(std::uint8_t*, std::uint32_t, std::uint32_t) { return 0; }
inline std::uint32_t five_to_six_blocked(std::uint32_t) { return 0; }
inline void five_to_six_blocks(std::uint8_t*, std::uint32_t) {}

#endif

}  // namespace zub::pcm::simd
