// The hand-written NEON kernels of 32-bit ARM, one per row of the kernel
// table (table.cpp) that has a NEON kernel, grouped by path. Each converts or
// regroups the whole blocks of its span with intrinsics from arm_neon.h and
// leaves the rest to the row's portable loop, whose bytes it gives exactly.
// They are written for Clang, which builds the library that ships; GCC builds
// them too, with a few more instructions.
//
// Structure loads and stores (VLDn, VSTn) take element pointers to the bytes
// themselves: without an alignment hint they take any address.
//
// Float samples to full-scale words. The float rule (NaN to 0, x * 2^31
// truncated toward zero, saturated to the word's range) is exactly what the
// fixed-point form of VCVT does with 31 fraction bits: it takes the exact
// product, rounds toward zero whatever the rounding mode, saturates, and gives
// 0 for NaN. So one conversion per vector (binary32) or per sample (binary64)
// replaces the multiply, the compares and the selects.
//  - binary32: vcvtq_n_s32_f32(x, 31). NEON flushes subnormal inputs to zero,
//    which changes no result: a subnormal times 2^31 is below 2^-95, and its
//    word is 0 either way.
//  - binary64: ARMv7 NEON has no double-precision lanes, so the conversion is
//    the VFP instruction on each D register (there is no intrinsic for it),
//    with the loads, byte reversal, narrowing and stores in NEON.
//
// In place: a block's loads come before its stores, and a block's stores
// end at or before the end of its own input, so they only overwrite input
// already read (binary64 words are packed from the frame's start: the block
// from unit k writes bytes [4k, 4k + 4n) of the units [8k, 8k + 8n) it read;
// a down-mix block of G groups writes its 2G outputs (6G for the fold) within
// its own G * ch input samples).
#include "pcm_engine/kernels/span.h"

#if defined(__ARM_NEON)

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "pcm_engine/fixed_point.h"

namespace zub::pcm::kernels::neon {
namespace {

// Byte p of a 32-byte window as VLD4.8 loads it (one instruction, byte p into
// register p % 4 at lane p / 4), as a VTBL index into those four registers:
// the 5- and 7-channel kernels pick bytes so.
constexpr std::uint8_t window_index(unsigned p) { return static_cast<std::uint8_t>((p % 4) * 8 + p / 4); }

// ---------------------------------------------------------------- pinned registers

// Clang 14 gives each structure store (VSTn) a register tuple of its own: a
// loop-invariant register (a zero plane) joins one tuple of a loop body and
// is copied into each other one, and a VLD3 of Q registers lands in the low
// three of its tuple, never in the three above a fourth. These forms name
// the registers: one instruction pattern each, its registers fixed (q8 up:
// the caller-saved ones), `out` and `in` advanced past the bytes they store
// and load. The zero plane is an input and an output, so that it stays in q8
// across a loop instead of being made anew before each store.

// Sixteen 16-bit samples from their high bytes over a zero low byte: one
// VST2.8 of q8 (zero) and q9, whichever store of a loop body it is.
void store_over_zero(std::uint8_t*& out, uint8x16_t& zero, uint8x16_t high) {
    register uint8x16_t low asm("q8") = zero;
    register uint8x16_t top asm("q9") = high;
    asm volatile("vst2.8 {d16-d19}, [%0]!" : "+r"(out), "+w"(low) : "w"(top) : "memory");
    zero = low;
}

// Sixteen 24-bit little-endian samples to 16-bit ones: two VLD3.8 into
// q8-q10 and one VST2.8 of the middle and high planes (q9, q10), two blocks
// a loop body with no copy of the planes.
void halves_of_s24le(const std::uint8_t*& in, std::uint8_t*& out) {
    asm volatile(
        "vld3.8 {d16, d18, d20}, [%0]!\n\t"
        "vld3.8 {d17, d19, d21}, [%0]!\n\t"
        "vst2.8 {d18-d21}, [%1]!"
        : "+r"(in), "+r"(out)
        :
        : "d16", "d17", "d18", "d19", "d20", "d21", "memory");
}

// Sixteen 24-bit little-endian samples to their words: two VLD3.8 straight
// into q9-q11, above the zero plane in q8, and two VST4.8 of q8-q11 (the
// intrinsics copy all three planes).
void words_of_s24le(const std::uint8_t*& in, std::uint8_t*& out, uint8x16_t& zero) {
    register uint8x16_t low asm("q8") = zero;
    asm volatile(
        "vld3.8 {d18, d20, d22}, [%0]!\n\t"
        "vld3.8 {d19, d21, d23}, [%0]!\n\t"
        "vst4.8 {d16, d18, d20, d22}, [%1]!\n\t"
        "vst4.8 {d17, d19, d21, d23}, [%1]!"
        : "+r"(in), "+r"(out), "+w"(low)
        :
        : "d18", "d19", "d20", "d21", "d22", "d23", "memory");
    zero = low;
}

// Twelve 32-bit lanes de-interleaved by VLD3.32 (its two D-register forms)
// into q8-q10, `in` advanced past them: Clang copies the registers of a
// second VLD3 of Q registers in a loop body around the arithmetic after it.
int32x4x3_t load3_32(const std::uint8_t*& in) {
    register int32x4_t a asm("q8");
    register int32x4_t b asm("q9");
    register int32x4_t c asm("q10");
    asm("vld3.32 {d16, d18, d20}, [%3]!\n\t"
        "vld3.32 {d17, d19, d21}, [%3]!"
        : "=w"(a), "=w"(b), "=w"(c), "+r"(in)
        :
        : "memory");
    return {{a, b, c}};
}

// ---------------------------------------------------------------- 8 and 16 bits

// Sixteen 8-bit samples a block, two blocks a step, each the high byte of its
// 16-bit sample (offset binary with its top bit flipped first) over a zero
// low byte.
template <bool Offset, std::uint32_t Copies>
std::uint32_t widen8_blocks(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    const std::uint32_t blocks = count / 16;
    uint8x16_t zero = vdupq_n_u8(0);
    const std::uint8_t* const end = in + std::size_t{blocks} * 16;
#pragma GCC unroll 2
    for (; in != end; in += 16) {
        uint8x16_t high = vld1q_u8(in);
        if constexpr (Offset) high = veorq_u8(high, vdupq_n_u8(0x80));
        if constexpr (Copies == 2) {
            const uint8x16x4_t pairs = {{zero, high, zero, high}};
            vst4q_u8(out, pairs);
            out += 64;
        } else {
            store_over_zero(out, zero, high);
        }
    }
    return blocks * 16;
}

// Eight 16-bit samples a block, two blocks a step, each written twice (mono
// to stereo pairs).
std::uint32_t duplicate16_blocks(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    const std::uint32_t blocks = count / 8;
    const std::uint8_t* const end = in + std::size_t{blocks} * 16;
#pragma GCC unroll 2
    for (; in != end; in += 16, out += 32) {
        const uint16x8_t v = vld1q_u16(reinterpret_cast<const std::uint16_t*>(in));
        const uint16x8x2_t pairs = {{v, v}};
        vst2q_u16(reinterpret_cast<std::uint16_t*>(out), pairs);
    }
    return blocks * 8;
}

// Bytes copied as they lie, 32 a block, two blocks a step, then 16 where
// they are whole: VLD2.8 and VST2.8 take any alignment and give the bytes
// back in their order, one load and one store a block (the libc copy costs
// some 40 instructions on a 64-byte frame, this some 10).
std::uint32_t copy_bytes_blocks(const std::uint8_t* in, std::uint8_t* out, std::uint32_t bytes) {
    const std::uint8_t* const end = in + (bytes & ~31u);
#pragma GCC unroll 2
    for (; in != end; in += 32, out += 32) vst2q_u8(out, vld2q_u8(in));
    if ((bytes & 16) == 0) return bytes & ~31u;
    vst1q_u8(out, vld1q_u8(in));
    return bytes & ~15u;
}

// Samples of UnitBytes copied as they lie, in whole blocks of 16 bytes.
template <std::uint32_t UnitBytes>
std::uint32_t copy_blocks(SpanArg s) {
    const std::size_t at = std::size_t{s.first} * UnitBytes;
    return s.first + copy_bytes_blocks(s.in + at, s.out + at, (s.last - s.first) * UnitBytes) / UnitBytes;
}

// Big-endian 16-bit samples, sixteen a block, two blocks a step: swapped in
// place, and written Copies times (0: not at all). VLD2.8 splits 32 bytes
// into their high and low bytes; VST2.8 of them the other way round writes
// the 32 swapped bytes (no VREV16, and one load and one store of 32 bytes
// each).
template <std::uint32_t Copies>
std::uint32_t swap16_blocks(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
    const std::uint32_t blocks = (last - first) / 16;
    std::uint8_t* unit = frame + std::size_t{first} * 2;
    std::uint8_t* dest = out + std::size_t{first} * 2 * Copies;
    std::uint8_t* const end = unit + std::size_t{blocks} * 32;
#pragma GCC unroll 2
    for (; unit != end; unit += 32, dest += 32 * Copies) {
        const uint8x16x2_t bytes = vld2q_u8(unit);
        const uint8x16x2_t swapped = {{bytes.val[1], bytes.val[0]}};
        vst2q_u8(unit, swapped);
        if constexpr (Copies == 2) {
            const uint8x16x4_t pairs = {{bytes.val[1], bytes.val[0], bytes.val[1], bytes.val[0]}};
            vst4q_u8(dest, pairs);
        } else if constexpr (Copies == 1) {
            vst2q_u8(dest, swapped);
        }
    }
    // Eight more where they are whole: the portable loop then swaps at most
    // seven (some 30 instructions fewer on a short frame).
    if ((last - first) % 16 >= 8) {
        const uint8x8x2_t bytes = vld2_u8(unit);
        const uint8x8x2_t swapped = {{bytes.val[1], bytes.val[0]}};
        vst2_u8(unit, swapped);
        if constexpr (Copies == 2) {
            const uint8x8x4_t pairs = {{bytes.val[1], bytes.val[0], bytes.val[1], bytes.val[0]}};
            vst4_u8(dest, pairs);
        } else if constexpr (Copies == 1) {
            vst2_u8(dest, swapped);
        }
        return first + blocks * 16 + 8;
    }
    return first + blocks * 16;
}

// Little-endian words to their upper halves, sixteen a block: VLD2 of 16-bit
// lanes gives the lower halves in val[0] and the upper ones in val[1].
std::uint32_t upper_halves_blocks(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    const std::uint32_t blocks = count / 8;
    for (std::uint32_t b = blocks; b != 0; --b, in += 32, out += 16) {
        const uint16x8x2_t halves = vld2q_u16(reinterpret_cast<const std::uint16_t*>(in));
        vst1q_u16(reinterpret_cast<std::uint16_t*>(out), halves.val[1]);
    }
    return blocks * 8;
}

// ---------------------------------------------------------------- 24 and 32 bits, floats

// The two bytes of each 16-bit lane swapped.
uint16x8_t swap16(uint16x8_t v) { return vreinterpretq_u16_u8(vrev16q_u8(vreinterpretq_u8_u16(v))); }

template <bool Big>
int32x4x2_t words_of_binary32(const std::uint8_t* unit) {
    uint32x4x2_t bits = vld2q_u32(reinterpret_cast<const std::uint32_t*>(unit));
    int32x4x2_t words;
    for (int i = 0; i < 2; ++i) {
        uint8x16_t bytes = vreinterpretq_u8_u32(bits.val[i]);
        if constexpr (Big) bytes = vrev32q_u8(bytes);
        words.val[i] = vcvtq_n_s32_f32(vreinterpretq_f32_u8(bytes), 31);
    }
    return words;
}

void store_pairs(std::uint8_t* p, int32x4x2_t words) { vst2q_s32(reinterpret_cast<std::int32_t*>(p), words); }

// The words of four binary64 units, little-endian in two registers: the
// conversion leaves each word in the low half of its D register; one unzip
// gathers the four low halves.
int32x4_t words_of_doubles(uint8x16_t front, uint8x16_t back) {
    int32x4_t low = vreinterpretq_s32_u8(front);
    int32x4_t high = vreinterpretq_s32_u8(back);
    asm("vcvt.s32.f64 %e0, %e0, #31\n\tvcvt.s32.f64 %f0, %f0, #31" : "+w"(low));
    asm("vcvt.s32.f64 %e0, %e0, #31\n\tvcvt.s32.f64 %f0, %f0, #31" : "+w"(high));
    return vuzpq_s32(low, high).val[0];
}

// The words of four binary64 units at `unit`, read big-endian when Big.
template <bool Big>
int32x4_t words_of_binary64(const std::uint8_t* unit) {
    uint8x16_t front = vld1q_u8(unit);
    uint8x16_t back = vld1q_u8(unit + 16);
    if constexpr (Big) {
        front = vrev64q_u8(front);
        back = vrev64q_u8(back);
    }
    return words_of_doubles(front, back);
}

void store(std::uint8_t* p, int32x4_t words) { vst1q_u8(p, vreinterpretq_u8_s32(words)); }

// Blocks of eight units, two a step: VLD2.32 moves 32 bytes, the words of the
// even units apart from those of the odd ones, and VST2.32 writes them back
// interleaved, to the frame and as 32-bit output. For 16-bit output one
// VTRN.16 of the even and odd words makes their lower halves and their upper
// halves, each in unit order: VST2.16 of both writes the frame's words, VST1
// of the upper ones the output (no copy of the words for the frame's store).
template <bool Big, std::uint32_t OutBytes>
std::uint32_t rewrite32(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
    if (first >= last) return first;
    const std::uint32_t blocks = (last - first) / 8;
    std::uint8_t* unit = frame + std::size_t{first} * 4;
    std::uint8_t* dest = out + std::size_t{first} * OutBytes;
    std::uint8_t* const end = unit + std::size_t{blocks} * 32;
#pragma GCC unroll 2
    for (; unit != end; unit += 32, dest += 8 * OutBytes) {
        const int32x4x2_t words = words_of_binary32<Big>(unit);
        if constexpr (OutBytes == 2) {
            const int16x8x2_t halves = vtrnq_s16(vreinterpretq_s16_s32(words.val[0]), vreinterpretq_s16_s32(words.val[1]));
            vst2q_s16(reinterpret_cast<std::int16_t*>(unit), halves);
            vst1q_u8(dest, vreinterpretq_u8_s16(halves.val[1]));
        } else {
            store_pairs(unit, words);
            if constexpr (OutBytes == 4) store_pairs(dest, words);
        }
    }
    return first + blocks * 8;
}

// Blocks of eight units, two a step: 64 bytes read, then their 32 bytes of
// words written. For 16-bit output one VUZP.16 of the two halves' words makes
// their lower halves and their upper halves, each in unit order: VST2.16 of
// both writes the frame's words, VST1 of the upper ones the output. Then
// four units more where they are left (a frame split at its middle leaves
// spans of four).
template <bool Big, std::uint32_t OutBytes>
std::uint32_t rewrite64(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
    if (first >= last) return first;
    const std::uint32_t blocks = (last - first) / 8;
    const std::uint8_t* units = frame + std::size_t{first} * 8;
    std::uint8_t* words = frame + std::size_t{first} * 4;
    std::uint8_t* dest = out + std::size_t{first} * OutBytes;
#pragma GCC unroll 2
    for (std::uint32_t b = blocks; b != 0; --b, units += 64, words += 32, dest += 8 * OutBytes) {
        const int32x4_t front = words_of_binary64<Big>(units);
        const int32x4_t back = words_of_binary64<Big>(units + 32);
        if constexpr (OutBytes == 2) {
            const int16x8x2_t halves = vuzpq_s16(vreinterpretq_s16_s32(front), vreinterpretq_s16_s32(back));
            vst2q_s16(reinterpret_cast<std::int16_t*>(words), halves);
            vst1q_u8(dest, vreinterpretq_u8_s16(halves.val[1]));
        } else {
            store(words, front);
            store(words + 16, back);
            if constexpr (OutBytes == 4) {
                store(dest, front);
                store(dest + 16, back);
            }
        }
    }
    if ((last - first) % 8 < 4) return first + blocks * 8;
    const int32x4_t four = words_of_binary64<Big>(units);
    store(words, four);
    if constexpr (OutBytes == 4) store(dest, four);
    if constexpr (OutBytes == 2) vst1_u8(dest, vreinterpret_u8_s16(vshrn_n_s32(four, 16)));
    return first + blocks * 8 + 4;
}

// Binary64 units reversed in place, four a block, four blocks a step:
// VLD2.32 splits four units into their first and second halves, VREV32
// reverses each half into a register of its own, and VST2.32 writes them
// back the other way round (32 bytes a load and a store).
std::uint32_t reverse64_blocks(std::uint8_t* frame, std::uint32_t first, std::uint32_t last) {
    const std::uint32_t blocks = (last - first) / 4;
    std::uint8_t* unit = frame + std::size_t{first} * 8;
    std::uint8_t* const end = unit + std::size_t{blocks} * 32;
#pragma GCC unroll 4
    for (; unit != end; unit += 32) {
        const uint32x4x2_t halves = vld2q_u32(reinterpret_cast<const std::uint32_t*>(unit));
        const uint32x4x2_t reversed = {{vreinterpretq_u32_u8(vrev32q_u8(vreinterpretq_u8_u32(halves.val[1]))),
                                        vreinterpretq_u32_u8(vrev32q_u8(vreinterpretq_u8_u32(halves.val[0])))}};
        vst2q_u32(reinterpret_cast<std::uint32_t*>(unit), reversed);
    }
    return first + blocks * 4;
}

// Blocks of sixteen samples, 48 bytes each: exactly the bytes of the samples
// (the big-endian ones, and HDMV LPCM groups converted as they lie).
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

// Little-endian ones through the pinned forms, two blocks a step (one
// subtract and branch for both, and no copies of the planes), then the last
// whole block alone.
std::uint32_t halves_of_s24le_blocks(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    const std::uint32_t blocks = count / 16;
    for (std::uint32_t b = blocks / 2; b != 0; --b) {
        halves_of_s24le(in, out);
        halves_of_s24le(in, out);
    }
    if (blocks % 2 != 0) halves_of_s24le(in, out);
    return blocks * 16;
}
std::uint32_t words_of_s24le_blocks(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    const std::uint32_t blocks = count / 16;
    uint8x16_t zero = vdupq_n_u8(0);
    for (std::uint32_t b = blocks / 2; b != 0; --b) {
        words_of_s24le(in, out, zero);
        words_of_s24le(in, out, zero);
    }
    if (blocks % 2 != 0) words_of_s24le(in, out, zero);
    return blocks * 16;
}

// VLD4 splits sixteen units into their bytes; VST4 writes them back in the
// other order, to the frame and as 32-bit output.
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
    }
    return first + blocks * 16;
}

// 16-bit output, eight units a block, two a step: VLD2.16 splits the units
// into their first halves (the output's bytes, swapped) and their second
// ones; VREV16 swaps each into a register of its own, so that VST2.16 of
// (second, first) writes the frame's words and VST1 of the first the output
// with no copy (VST4.8 of the byte planes reversed needs three).
std::uint32_t swap32_to16(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
    if (first >= last) return first;
    const std::uint32_t blocks = (last - first) / 8;
    std::uint8_t* unit = frame + std::size_t{first} * 4;
    std::uint8_t* dest = out + std::size_t{first} * 2;
    std::uint8_t* const end = unit + std::size_t{blocks} * 32;
#pragma GCC unroll 2
    for (; unit != end; unit += 32, dest += 16) {
        const uint16x8x2_t halves = vld2q_u16(reinterpret_cast<const std::uint16_t*>(unit));
        const uint16x8x2_t words = {{swap16(halves.val[1]), swap16(halves.val[0])}};
        vst2q_u16(reinterpret_cast<std::uint16_t*>(unit), words);
        vst1q_u16(reinterpret_cast<std::uint16_t*>(dest), words.val[1]);
    }
    return first + blocks * 8;
}

// ---------------------------------------------------------------- channels

// The first blocks of `Groups` groups each, front to back: block b from byte
// b * InBytes of `in`, its outputs at byte b * OutBytes of `out`. A block
// that reads `Overread` bytes past its own runs only where those bytes are
// samples of the groups. Returns the groups mixed.
template <std::uint32_t Groups, std::uint32_t InBytes, std::uint32_t OutBytes, auto Mix,
          std::uint32_t Overread = 0>
std::uint32_t mix_blocks(std::uint8_t* in, std::uint8_t* out, std::uint32_t groups) {
    const std::uint64_t bytes = std::uint64_t{groups} * (InBytes / Groups);
    const std::uint32_t blocks =
        Overread == 0 ? groups / Groups : bytes < Overread ? 0 : static_cast<std::uint32_t>((bytes - Overread) / InBytes);
    // A pointer walk: the compilers then fold the steps into the loads and stores.
    const std::uint8_t* const end = in + std::size_t{blocks} * InBytes;
    for (; in != end; in += InBytes, out += OutBytes) Mix(in, out);
    return blocks * Groups;
}

// The blocks of mix_blocks() two a step (one subtract and branch for both),
// then the last whole block alone.
template <std::uint32_t Groups, std::uint32_t InBytes, std::uint32_t OutBytes, auto Mix>
std::uint32_t mix_block_pairs(std::uint8_t* in, std::uint8_t* out, std::uint32_t groups) {
    const std::uint32_t blocks = groups / Groups;
    const std::uint8_t* const end = in + std::size_t{blocks / 2} * 2 * InBytes;
    for (; in != end; in += 2 * InBytes, out += 2 * OutBytes) {
        Mix(in, out);
        Mix(in + InBytes, out + OutBytes);
    }
    if (blocks % 2 != 0) Mix(in, out);
    return blocks * Groups;
}

// Big-endian 16-bit samples of a structure load: swapped in the registers and
// stored back swapped into the frame they came from, which must hold them so.
int32x4_t swap16(int32x4_t v) { return vreinterpretq_s32_u8(vrev16q_u8(vreinterpretq_u8_s32(v))); }
void store_back(std::uint8_t* in, int32x4x3_t v) { vst3q_s32(reinterpret_cast<std::int32_t*>(in), v); }
void store_back(std::uint8_t* in, int32x4x4_t v) { vst4q_s32(reinterpret_cast<std::int32_t*>(in), v); }
template <class Vectors>
Vectors swapped_back(std::uint8_t* in, Vectors v) {
    // Written out: Clang keeps a loop over the registers as a loop through the stack.
    v.val[0] = swap16(v.val[0]);
    v.val[1] = swap16(v.val[1]);
    v.val[2] = swap16(v.val[2]);
    if constexpr (sizeof v.val / sizeof v.val[0] == 4) v.val[3] = swap16(v.val[3]);
    store_back(in, v);
    return v;
}

// 16-bit samples, four groups a block, mixed in output order: the lanes of
// `front`, `centre` and `side` hold, per group, the left then the right
// output's term. The centre term is fx::mul_q15(): VQDMULH gives
// (2 * x * g) >> 16, the same floor, and saturates only for g = -2^15. The
// side term is fx::half(). The three-term sums are taken in 32 bits and
// narrowed with saturation (fx::saturate16).
int16x8_t centre16(int16x8_t x) { return vqdmulhq_s16(x, vdupq_n_s16(fx::kCentreGainQ15)); }
int16x8_t half16(int16x8_t x) { return vshrq_n_s16(x, fx::kHalfShift); }
int16x4_t sum16(int16x4_t front, int16x4_t centre, int16x4_t side) {
    return vqmovn_s32(vaddw_s16(vaddl_s16(front, centre), side));
}
void store_mixed16(std::uint8_t* out, int16x8_t front, int16x8_t centre, int16x8_t side) {
    const int16x8_t mixed = vcombine_s16(sum16(vget_low_s16(front), vget_low_s16(centre), vget_low_s16(side)),
                                         sum16(vget_high_s16(front), vget_high_s16(centre), vget_high_s16(side)));
    vst1q_u8(out, vreinterpretq_u8_s16(mixed));
}
int16x8_t as16(int32x4_t v) { return vreinterpretq_s16_s32(v); }

// left = x0 + centre(x2) + half(x3), right = x1 + centre(x2) + half(xk), each
// group's sums taken apart, from 32-bit lanes of the pairs (x0 x1) in
// `front`, (x2 x3) in `middle` and a pair whose low sample is xk in `back`:
// VQDMULH by the gain pair (centre, 2^14) turns (x2 x3) into (centre(x2),
// half(x3)), since (2 * x * 2^14) >> 16 is x >> 1; `back` halved gives
// half(xk) below, put in place of half(x3) for the right side (after the
// products: VSLI overwrites its first operand, so inserting into a sample
// register would cost a copy of it). Pairwise widening additions sum each
// pair in 32 bits, the front samples are added sign-extended, and the
// saturating narrowings and one interleaving store give the output pairs.
void mix_pairs16(std::uint8_t* out, int32x4_t front, int32x4_t middle, int32x4_t back) {
    static_assert(fx::kHalfShift == 1, "VQDMULH by 2^14 halves");
    constexpr std::int32_t kGains = (std::int32_t{1} << 14) << 16 | fx::kCentreGainQ15;
    const int16x8_t left_terms = vqdmulhq_s16(as16(middle), vreinterpretq_s16_s32(vdupq_n_s32(kGains)));
    const int16x8_t back_halves = vqdmulhq_s16(as16(back), vdupq_n_s16(1 << 14));
    const int16x8_t right_terms = vreinterpretq_s16_u32(
        vsliq_n_u32(vreinterpretq_u32_s16(left_terms), vreinterpretq_u32_s16(back_halves), 16));
    const int32x4_t left = vsraq_n_s32(vpaddlq_s16(left_terms), vshlq_n_s32(front, 16), 16);
    const int32x4_t right = vsraq_n_s32(vpaddlq_s16(right_terms), front, 16);
    const int16x4x2_t pairs = {{vqmovn_s32(left), vqmovn_s32(right)}};
    vst2_s16(reinterpret_cast<std::int16_t*>(out), pairs);
}

// The de-interleaving load gives the pairs (x0 x1), (x2 x3), ... of four
// groups, one register per kind; the low sample of (x2 x3) goes to both halves.
// The sides are (x4 x5); in the HDMV order L R C Ls Rs LFE they are x3 and
// x4, and the sums are taken as for eight channels.
void mix_wav6_16(std::uint8_t* out, int32x4x3_t v) {
    const int32x4_t c = vreinterpretq_s32_s16(centre16(as16(v.val[1])));
    store_mixed16(out, as16(v.val[0]), as16(vsliq_n_s32(c, c, 16)), half16(as16(v.val[2])));
}
template <bool Hdmv = false>
void mix6_16(std::uint8_t* in, std::uint8_t* out) {
    const int32x4x3_t v = vld3q_s32(reinterpret_cast<const std::int32_t*>(in));
    if constexpr (Hdmv) {
        mix_pairs16(out, v.val[0], v.val[1], v.val[2]);
    } else {
        mix_wav6_16(out, v);
    }
}

// Six channels in WAV order through the pinned load, two blocks a step (one
// subtract and branch for both), then the last whole block alone.
std::uint32_t mix6_16_blocks(std::uint8_t* in, std::uint8_t* out, std::uint32_t groups) {
    const std::uint32_t blocks = groups / 4;
    const std::uint8_t* read = in;
    for (std::uint32_t b = blocks / 2; b != 0; --b, out += 32) {
        mix_wav6_16(out, load3_32(read));
        mix_wav6_16(out + 16, load3_32(read));
    }
    if (blocks % 2 != 0) mix_wav6_16(out, load3_32(read));
    return blocks * 4;
}

// Eight channels in WAV order: the sides are (x6 x7), as six channels' (x4 x5).
void mix8_16(std::uint8_t* in, std::uint8_t* out) {
    const int32x4x4_t v = vld4q_s32(reinterpret_cast<const std::int32_t*>(in));
    const int32x4_t c = vreinterpretq_s32_s16(centre16(as16(v.val[1])));
    store_mixed16(out, as16(v.val[0]), as16(vsliq_n_s32(c, c, 16)), half16(as16(v.val[3])));
}

// HDMV 7.1 in its own order (L R C Ls Rls Rrs Rs LFE, and 7.0 with its
// padding): the sides are x3, the high sample of (x2 x3), and x6, the low
// sample of (x6 x7).
void mix71_16(std::uint8_t* in, std::uint8_t* out) {
    const int32x4x4_t v = vld4q_s32(reinterpret_cast<const std::int32_t*>(in));
    mix_pairs16(out, v.val[0], v.val[1], v.val[3]);
}

// Five and seven channels (groups of 10 or 14 bytes), four groups a block:
// two 32-byte windows, the block's first bytes and its last, and table
// lookups that pick the terms of two whole groups from each.

// Samples `lo` and `hi` of the two groups that start `A` and `B` bytes into
// the window, as (lo hi) pairs.
template <unsigned A, unsigned B, unsigned Lo, unsigned Hi>
int16x4_t pick_groups(uint8x8x4_t window) {
    alignas(8) static constexpr std::uint8_t kIndex[8] = {
        window_index(A + 2 * Lo), window_index(A + 2 * Lo + 1), window_index(A + 2 * Hi), window_index(A + 2 * Hi + 1),
        window_index(B + 2 * Lo), window_index(B + 2 * Lo + 1), window_index(B + 2 * Hi), window_index(B + 2 * Hi + 1)};
    return vreinterpret_s16_u8(vtbl4_u8(window, vld1_u8(kIndex)));
}
// The same for two adjacent groups from `At`.
template <unsigned GroupBytes, unsigned At, unsigned Lo, unsigned Hi>
int16x4_t pick_pairs(uint8x8x4_t window) {
    return pick_groups<At, At + GroupBytes, Lo, Hi>(window);
}

// left = x0 + centre(x2) + half(x[Channels - 2]), right = x1 + centre(x2) +
// half(x[Channels - 1]): the back pair of 5.0, the side pair of 7.0.
// Seven channels: groups 0 and 1 from the first window, 2 and 3 from the
// second, the output pairs in order. Five: the windows at bytes 0 and 8 hold
// groups 0 to 2 and 1 to 3, so the first gives groups 0 and 2 and the second
// 1 and 3, and one VST2 of 32-bit lanes puts the output pairs in order.
template <std::uint32_t Channels>
void mix57_16(std::uint8_t* in, std::uint8_t* out) {
    constexpr unsigned G = 2 * Channels;
    constexpr unsigned Last = 4 * G - 32;  // the second window
    constexpr unsigned Left = Channels - 2;
    constexpr unsigned Right = Channels - 1;
    const uint8x8x4_t first = vld4_u8(in);
    const uint8x8x4_t last = vld4_u8(in + Last);
    if constexpr (Channels == 5) {
        constexpr unsigned One = G - Last, Three = 3 * G - Last;  // groups 1 and 3 in the second window
        const int16x8_t front =
            vcombine_s16(pick_groups<0, 2 * G, 0, 1>(first), pick_groups<One, Three, 0, 1>(last));
        const int16x8_t centre =
            vcombine_s16(pick_groups<0, 2 * G, 2, 2>(first), pick_groups<One, Three, 2, 2>(last));
        const int16x8_t side =
            vcombine_s16(pick_groups<0, 2 * G, Left, Right>(first), pick_groups<One, Three, Left, Right>(last));
        const int16x8_t c = centre16(centre);
        const int16x8_t s = half16(side);
        const int32x2x2_t pairs = {
            {vreinterpret_s32_s16(sum16(vget_low_s16(front), vget_low_s16(c), vget_low_s16(s))),
             vreinterpret_s32_s16(sum16(vget_high_s16(front), vget_high_s16(c), vget_high_s16(s)))}};
        vst2_s32(reinterpret_cast<std::int32_t*>(out), pairs);
    } else {
        constexpr unsigned Two = 32 - 2 * G;  // groups 2 and 3 in the second window
        const int16x8_t front =
            vcombine_s16(pick_groups<0, G, 0, 1>(first), pick_groups<Two, Two + G, 0, 1>(last));
        const int16x8_t centre =
            vcombine_s16(pick_groups<0, G, 2, 2>(first), pick_groups<Two, Two + G, 2, 2>(last));
        const int16x8_t side =
            vcombine_s16(pick_groups<0, G, Left, Right>(first), pick_groups<Two, Two + G, Left, Right>(last));
        store_mixed16(out, front, centre16(centre), half16(side));
    }
}

// HDMV 7.1 reordered, four groups a block: of the pairs (x0 x1), (x2 x3),
// (x4 x5), (x6 x7) the output pairs are (x0 x1), (x2 x7), (x4 x5) and
// (x3 x6): the 16-bit transposition of (x2 x3) with (x6 x7) reversed.
template <bool Swapped = false>
void reorder8_16(std::uint8_t* in, std::uint8_t* out) {
    int32x4x4_t v = vld4q_s32(reinterpret_cast<const std::int32_t*>(in));
    if constexpr (Swapped) v = swapped_back(in, v);
    const uint16x8x2_t moved =
        vtrnq_u16(vreinterpretq_u16_s32(v.val[1]), vrev32q_u16(vreinterpretq_u16_s32(v.val[3])));
    const int32x4x4_t pairs = {
        {v.val[0], vreinterpretq_s32_u16(moved.val[0]), v.val[2], vreinterpretq_s32_u16(moved.val[1])}};
    vst4q_s32(reinterpret_cast<std::int32_t*>(out), pairs);
}

// HDMV 5.1 reordered, four groups a block: of the pairs (x0 x1), (x2 x3),
// (x4 x5) the output pairs are (x0 x1), (x2 x5) and (x3 x4): the 16-bit
// transposition of (x2 x3) with (x4 x5) reversed, (x5 x4).
template <bool Swapped = false>
void reorder6_16(std::uint8_t* in, std::uint8_t* out) {
    int32x4x3_t v = vld3q_s32(reinterpret_cast<const std::int32_t*>(in));
    if constexpr (Swapped) v = swapped_back(in, v);
    const uint16x8x2_t moved =
        vtrnq_u16(vreinterpretq_u16_s32(v.val[1]), vrev32q_u16(vreinterpretq_u16_s32(v.val[2])));
    const int32x4x3_t pairs = {{v.val[0], vreinterpretq_s32_u16(moved.val[0]), vreinterpretq_s32_u16(moved.val[1])}};
    vst3q_s32(reinterpret_cast<std::int32_t*>(out), pairs);
}

// The fold of 7 or 8 channels to six, four groups a block, in output order:
// the pairs (x0 x1), (s2 s3), (s4 s5) of each group. Slots 2 to 5 are clamped
// to the symmetric range; a saturating addition and then the clamp give
// fx::saturate16_symmetric() of the exact sum.
int16x8_t symmetric16(int16x8_t x) { return vmaxq_s16(x, vdupq_n_s16(fx::kSample16SymmetricMin)); }
int16x8_t fold_sum16(int16x8_t x, int16x8_t centre) { return symmetric16(vqaddq_s16(x, centre16(centre))); }
void store_folded16(std::uint8_t* out, int16x8_t front, int16x8_t middle, int16x8_t back) {
    const int32x4x3_t pairs = {
        {vreinterpretq_s32_s16(front), vreinterpretq_s32_s16(symmetric16(middle)), vreinterpretq_s32_s16(back)}};
    vst3q_s32(reinterpret_cast<std::int32_t*>(out), pairs);
}

// Eight channels: (x0 x1), (x2 x3), then (x4 x5) + centre(x6 x7).
void fold8_16(const std::uint8_t* in, std::uint8_t* out) {
    const int32x4x4_t v = vld4q_s32(reinterpret_cast<const std::int32_t*>(in));
    store_folded16(out, as16(v.val[0]), as16(v.val[1]), fold_sum16(as16(v.val[2]), as16(v.val[3])));
}

// Seven channels: (x0 x1), (x2 x2), then (x3 x4) + centre(x5 x6), from two
// windows at the starts of groups 0 and 2, which read 4 bytes past the
// block: both windows take the same lookups, so that four index vectors stay
// in registers instead of eight.
template <unsigned Lo, unsigned Hi>
int16x8_t pick7(uint8x8x4_t first, uint8x8x4_t last) {
    return vcombine_s16(pick_pairs<14, 0, Lo, Hi>(first), pick_pairs<14, 0, Lo, Hi>(last));
}
void fold7_16(const std::uint8_t* in, std::uint8_t* out) {
    const uint8x8x4_t first = vld4_u8(in);
    const uint8x8x4_t last = vld4_u8(in + 28);
    store_folded16(out, pick7<0, 1>(first, last), pick7<2, 2>(first, last),
                   fold_sum16(pick7<3, 4>(first, last), pick7<5, 6>(first, last)));
}

// Five channels to six, four groups a block: the windows of mix57_16<5>,
// (x0 x1), (x2 0), (x3 x4) stored as pairs like the fold's.
template <unsigned Lo, unsigned Hi>
int32x4_t pick5(uint8x8x4_t first, uint8x8x4_t last) {
    return vreinterpretq_s32_s16(vcombine_s16(pick_pairs<10, 0, Lo, Hi>(first), pick_pairs<10, 12, Lo, Hi>(last)));
}
void expand5_16(const std::uint8_t* in, std::uint8_t* out) {
    const uint8x8x4_t first = vld4_u8(in);
    const uint8x8x4_t last = vld4_u8(in + 8);
    const int32x4x3_t pairs = {{pick5<0, 1>(first, last), vandq_s32(pick5<2, 2>(first, last), vdupq_n_s32(0xFFFF)),
                                pick5<3, 4>(first, last)}};
    vst3q_s32(reinterpret_cast<std::int32_t*>(out), pairs);
}

// Three and four channels, whose de-interleaving loads give every channel a
// register of its own. 16-bit samples, eight groups a block: the front
// sample plus the centre term, one saturating addition (fx::saturate16).
int16x8_t front_plus_centre16(int16x8_t front, int16x8_t centre) {
    return vqaddq_s16(front, centre16(centre));
}

// left = x0 + centre(x2), right = x1 + centre(x2) for three channels, x1 + centre(x3) for four.
template <std::uint32_t Channels>
void mix34_16(std::uint8_t* in, std::uint8_t* out) {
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
int64x2_t q31_product(int32x2_t x, std::int64_t gain) {
    return vmull_s32(x, vdup_n_s32(static_cast<std::int32_t>(gain)));
}
int64x2_t q31_term(int32x2_t x, std::int64_t gain) { return vshrq_n_s64(q31_product(x, gain), fx::kQ31Shift); }

// 32-bit samples, two groups (a, b) a block. The terms are taken as the
// plain loop takes them: 64-bit products shifted right arithmetically by 31
// (the floored Q31 gains), sums in 64 bits, then narrowed with saturation,
// which is fx::saturate32. Each term is shifted and added in one VSRA.
int32x2_t sum32(int32x2_t front, int32x2_t centre, int32x2_t side) {
    const int64x2_t with_centre = vsraq_n_s64(vmovl_s32(front), q31_product(centre, fx::kCentreGainQ31), fx::kQ31Shift);
    return vqmovn_s64(vsraq_n_s64(with_centre, q31_product(side, fx::kSideGainQ31), fx::kQ31Shift));
}
// Left and right of the two groups, interleaved into output pairs.
void store_pairs32(std::uint8_t* out, int32x2_t left, int32x2_t right) {
    const int32x2x2_t pairs = {{left, right}};
    vst2_s32(reinterpret_cast<std::int32_t*>(out), pairs);
}

// The two samples of each group that share a 64-bit lane of a
// de-interleaving load of 32-bit samples (a_i a_j b_i b_j): (a_i b_i) by
// narrowing, (a_j b_j) by a narrowing shift, neither of which overwrites
// its source as the unzip did.
int32x2_t low_words(int32x4_t v) { return vmovn_s64(vreinterpretq_s64_s32(v)); }
int32x2_t high_words(int32x4_t v) { return vshrn_n_s64(vreinterpretq_s64_s32(v), 32); }

// The de-interleaving load of 12 words gives (a0 a3 b0 b3), (a1 a4 b1 b4),
// (a2 a5 b2 b5). The sides are x4 and x5, or x3 and x4 in the HDMV order
// L R C Ls Rs LFE.
template <bool Hdmv = false>
void mix6_32(const std::uint8_t* in, std::uint8_t* out) {
    const int32x4x3_t v = vld3q_s32(reinterpret_cast<const std::int32_t*>(in));
    const int32x2_t centre = low_words(v.val[2]);
    const int32x2_t left_side = Hdmv ? high_words(v.val[0]) : high_words(v.val[1]);
    const int32x2_t right_side = Hdmv ? high_words(v.val[1]) : high_words(v.val[2]);
    store_pairs32(out, sum32(low_words(v.val[0]), centre, left_side), sum32(low_words(v.val[1]), centre, right_side));
}

// Of 16 words: (a0 a4 b0 b4), (a1 a5 b1 b5), (a2 a6 b2 b6), (a3 a7 b3 b7).
// WAV order: the sides are x6 and x7; HDMV 7.1's own: x3 and x6.
template <bool Hdmv = false>
void mix8_32(const std::uint8_t* in, std::uint8_t* out) {
    const int32x4x4_t v = vld4q_s32(reinterpret_cast<const std::int32_t*>(in));
    const int32x2_t centre = low_words(v.val[2]);
    const int32x2_t left_side = Hdmv ? low_words(v.val[3]) : high_words(v.val[2]);
    const int32x2_t right_side = Hdmv ? high_words(v.val[2]) : high_words(v.val[3]);
    store_pairs32(out, sum32(low_words(v.val[0]), centre, left_side), sum32(low_words(v.val[1]), centre, right_side));
}

// Five and seven channels: loads of four words from each group's start, and
// of the two words that end each group (the sides: the back pair of 5.0,
// the side pair of 7.0), transposed into (a b) pairs.
template <std::uint32_t Channels>
void mix57_32(const std::uint8_t* in, std::uint8_t* out) {
    constexpr unsigned G = 4 * Channels;
    const int32x4_t a = vreinterpretq_s32_u8(vld1q_u8(in));
    const int32x4_t b = vreinterpretq_s32_u8(vld1q_u8(in + G));
    const int32x2x2_t tails = vtrn_s32(vreinterpret_s32_u8(vld1_u8(in + G - 8)),
                                       vreinterpret_s32_u8(vld1_u8(in + 2 * G - 8)));  // ..., (a_last b_last)
    if constexpr (Channels == 5) {
        const int32x4x2_t heads = vtrnq_s32(a, b);  // (a0 b0 a2 b2), (a1 b1 a3 b3)
        const int32x2_t centre = vget_high_s32(heads.val[0]);
        store_pairs32(out, sum32(vget_low_s32(heads.val[0]), centre, vget_high_s32(heads.val[1])),
                      sum32(vget_low_s32(heads.val[1]), centre, tails.val[1]));
    } else {
        const int32x2x2_t fronts = vtrn_s32(vget_low_s32(a), vget_low_s32(b));           // (a0 b0), (a1 b1)
        const int32x2_t centre = vtrn_s32(vget_high_s32(a), vget_high_s32(b)).val[0];  // (a2 b2)
        store_pairs32(out, sum32(fronts.val[0], centre, tails.val[0]), sum32(fronts.val[1], centre, tails.val[1]));
    }
}

// 32-bit samples of three and four channels, four groups a block: the
// floored Q31 centre term in 64 bits, the front sample added, the sum
// narrowed with saturation (the 3- and 4-channel sums saturate like the
// others, fx::saturate32).
int32x2_t front_plus_centre32(int32x2_t front, int32x2_t centre) {
    return vqmovn_s64(vaddw_s32(q31_term(centre, fx::kCentreGainQ31), front));
}
int32x4_t front_plus_centre32(int32x4_t front, int32x4_t centre) {
    return vcombine_s32(front_plus_centre32(vget_low_s32(front), vget_low_s32(centre)),
                        front_plus_centre32(vget_high_s32(front), vget_high_s32(centre)));
}

template <std::uint32_t Channels>
void mix34_32(const std::uint8_t* in, std::uint8_t* out) {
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

// ---------------------------------------------------------------- HDMV padded groups

// Groups of 1, 3, 5 or 7 channels and a padding sample, eight groups a
// block, so that a block is whole loads of sixteen samples.

// 16-bit output. A loader puts sixteen samples of the block, padding
// included, into two Q registers as little-endian 16-bit samples in order:
//  - big-endian 16-bit ones: VLD2.8 splits the high bytes from the low ones,
//    VST2.8 stores them back into the frame the other way round (swapped),
//    VZIP puts them together;
//  - 24-bit big-endian ones: VLD3.8 splits their bytes, VZIP puts the middle
//    and high ones together.
struct Load16Swapped {
    static constexpr unsigned kBytes = 32;
    template <unsigned L>
    static void load(std::uint8_t* in, uint8x16_t* q) {
        const uint8x16x2_t bytes = vld2q_u8(in + 32 * L);
        const uint8x16x2_t swapped = {{bytes.val[1], bytes.val[0]}};
        vst2q_u8(in + 32 * L, swapped);
        const uint8x16x2_t samples = vzipq_u8(bytes.val[1], bytes.val[0]);
        q[2 * L] = samples.val[0];
        q[2 * L + 1] = samples.val[1];
    }
};
struct Load24To16 {
    static constexpr unsigned kBytes = 48;
    template <unsigned L>
    static void load(std::uint8_t* in, uint8x16_t* q) {
        const uint8x16x3_t bytes = vld3q_u8(in + 48 * L);
        const uint8x16x2_t samples = vzipq_u8(bytes.val[1], bytes.val[0]);
        q[2 * L] = samples.val[0];
        q[2 * L + 1] = samples.val[1];
    }
};

// Three channels: VLD4 of big-endian 16-bit samples gives each slot a
// register, VST3 writes the three channels' registers. The loader's 24-bit
// samples are unzipped twice into the same four registers.
void unpad16_three(std::uint8_t* in, std::uint8_t* out) {
    uint16x8x4_t v = vld4q_u16(reinterpret_cast<const std::uint16_t*>(in));
    // Written out: Clang keeps a loop over the registers as a loop through the stack.
    v.val[0] = vreinterpretq_u16_u8(vrev16q_u8(vreinterpretq_u8_u16(v.val[0])));
    v.val[1] = vreinterpretq_u16_u8(vrev16q_u8(vreinterpretq_u8_u16(v.val[1])));
    v.val[2] = vreinterpretq_u16_u8(vrev16q_u8(vreinterpretq_u8_u16(v.val[2])));
    v.val[3] = vreinterpretq_u16_u8(vrev16q_u8(vreinterpretq_u8_u16(v.val[3])));
    vst4q_u16(reinterpret_cast<std::uint16_t*>(in), v);
    const uint16x8x3_t samples = {{v.val[0], v.val[1], v.val[2]}};
    vst3q_u16(reinterpret_cast<std::uint16_t*>(out), samples);
}
void unpad24_three_to16(std::uint8_t* in, std::uint8_t* out) {
    const uint8x16x3_t front = vld3q_u8(in);
    const uint8x16x3_t back = vld3q_u8(in + 48);
    // Each byte plane of groups 0 to 7 unzipped twice: (x0 x2) and (x1 pad)
    // interleaved, then x0 and x1 in one register, x2 and the padding in the
    // other; the middle and high bytes zipped into 16-bit samples.
    const uint8x16x2_t middle = vuzpq_u8(front.val[1], back.val[1]);
    const uint8x16x2_t high = vuzpq_u8(front.val[0], back.val[0]);
    const uint8x16x2_t middle_by_channel = vuzpq_u8(middle.val[0], middle.val[1]);
    const uint8x16x2_t high_by_channel = vuzpq_u8(high.val[0], high.val[1]);
    const uint8x16x2_t x01 = vzipq_u8(middle_by_channel.val[0], high_by_channel.val[0]);
    const uint8x16x2_t x2 = vzipq_u8(middle_by_channel.val[1], high_by_channel.val[1]);
    const uint16x8x3_t samples = {
        {vreinterpretq_u16_u8(x01.val[0]), vreinterpretq_u16_u8(x01.val[1]), vreinterpretq_u16_u8(x2.val[0])}};
    vst3q_u16(reinterpret_cast<std::uint16_t*>(out), samples);
}

// Five and seven channels: each group goes out as one 16-byte store of the
// register that starts with it, at its output place. The bytes it writes past the group's own
// output (its padding and what follows) lie within the next group's output,
// which the next store writes over; so a block runs only where a group
// follows it.
template <unsigned Channels, class Loader>
struct UnpadOverlapping {
    static constexpr unsigned kGroupBytes = 2 * (Channels + 1);
    static constexpr unsigned kOutBytes = 2 * Channels;
    static constexpr unsigned kLoads = (Channels + 1) / 2;
    static_assert(16 - kOutBytes <= kOutBytes, "a store writes past its group only into the next one");

    // The 16 bytes from byte `At` of the block's samples, for a group there.
    template <unsigned At>
    static uint8x16_t from(const uint8x16_t* q) {
        constexpr unsigned kReg = At / 16;
        constexpr unsigned kShift = At % 16;
        if constexpr (kShift == 0) {
            return q[kReg];
        } else if constexpr (kReg + 1 < 2 * kLoads) {
            return vextq_u8(q[kReg], q[kReg + 1], kShift);
        } else {
            static_assert(kShift + kGroupBytes <= 16, "the last group lies in the last register");
            return vextq_u8(q[kReg], q[kReg], kShift);
        }
    }
    template <unsigned G>
    static void store(std::uint8_t* out, const uint8x16_t* q) {
        vst1q_u8(out + kOutBytes * G, from<kGroupBytes * G>(q));
    }
    template <unsigned... Ls, unsigned... Gs>
    static void block(std::uint8_t* in, std::uint8_t* out, std::integer_sequence<unsigned, Ls...>,
                      std::integer_sequence<unsigned, Gs...>) {
        uint8x16_t q[2 * kLoads];
        (Loader::template load<Ls>(in, q), ...);
        (store<Gs>(out, q), ...);
    }
    static void run(std::uint8_t* in, std::uint8_t* out) {
        block(in, out, std::make_integer_sequence<unsigned, kLoads>{}, std::make_integer_sequence<unsigned, 8>{});
    }
    // The whole blocks with a group after them.
    static std::uint32_t blocks(std::uint8_t* in, std::uint8_t* out, std::uint32_t groups) {
        return groups == 0 ? 0 : mix_blocks<8, kLoads * Loader::kBytes, 8 * kOutBytes, run>(in, out, groups - 1);
    }
};

// HDMV 7.0 and its padding to WAV order (slots 0 1 2 4 5 3 6), two groups
// a step: the loader splits their sixteen slots into a plane of high bytes
// and one of low bytes, and four lookups into both planes give the 28
// output bytes in order, stored with 4 bytes more, within the next group's
// output, which the next step writes over; so a step runs only where a
// group follows it.
//  - big-endian 16-bit slots: VLD2.8 splits the high bytes from the low
//    ones, VST2.8 stores them back into the frame the other way round;
//  - 24-bit big-endian slots: VLD3.8, the high and middle bytes.
struct Planes16Swapped {
    static constexpr unsigned kBytes = 32;
    static uint8x16x2_t load(std::uint8_t* in) {
        const uint8x16x2_t bytes = vld2q_u8(in);
        const uint8x16x2_t swapped = {{bytes.val[1], bytes.val[0]}};
        vst2q_u8(in, swapped);
        return bytes;  // (high, low)
    }
};
struct Planes24To16 {
    static constexpr unsigned kBytes = 48;
    static uint8x16x2_t load(std::uint8_t* in) {
        const uint8x16x3_t bytes = vld3q_u8(in);
        return {{bytes.val[0], bytes.val[1]}};  // (high, middle)
    }
};
template <class Planes>
struct Unpad7 {
    // Output byte 2j is the low byte of slot kSlot[j], 2j + 1 its high byte;
    // the table is the planes as the loader gives them, high bytes first.
    static constexpr std::uint8_t kSlot[16] = {0, 1, 2, 4, 5, 3, 6, 8, 9, 10, 12, 13, 11, 14, 15, 15};
    struct Lookups {
        std::uint8_t index[4][8];
    };
    static constexpr Lookups lookups() {
        Lookups t{};
        for (unsigned b = 0; b < 32; ++b) {
            t.index[b / 8][b % 8] = static_cast<std::uint8_t>(kSlot[b / 2] + (b % 2 == 0 ? 16 : 0));
        }
        return t;
    }
    alignas(8) static constexpr Lookups kLookups = lookups();
    static void run(std::uint8_t* in, std::uint8_t* out) {
        const uint8x16x2_t planes = Planes::load(in);
        const uint8x8x4_t table = {{vget_low_u8(planes.val[0]), vget_high_u8(planes.val[0]),
                                    vget_low_u8(planes.val[1]), vget_high_u8(planes.val[1])}};
        vst1q_u8(out, vcombine_u8(vtbl4_u8(table, vld1_u8(kLookups.index[0])), vtbl4_u8(table, vld1_u8(kLookups.index[1]))));
        vst1q_u8(out + 16,
                 vcombine_u8(vtbl4_u8(table, vld1_u8(kLookups.index[2])), vtbl4_u8(table, vld1_u8(kLookups.index[3]))));
    }
    static std::uint32_t blocks(std::uint8_t* in, std::uint8_t* out, std::uint32_t groups) {
        return groups == 0 ? 0 : mix_blocks<2, Planes::kBytes, 28, run>(in, out, groups - 1);
    }
};

// Mono, eight groups a block, each sample written twice. Big-endian 16-bit
// samples: VLD2 gives the samples and the padding apart, VST2 writes each
// sample twice. 24-bit ones: each (sample, padding) pair of the loader's
// 32-bit lanes becomes (sample, sample) by one shift-left-and-insert.
void unpad16_mono(std::uint8_t* in, std::uint8_t* out) {
    uint16x8x2_t v = vld2q_u16(reinterpret_cast<const std::uint16_t*>(in));
    v.val[0] = vreinterpretq_u16_u8(vrev16q_u8(vreinterpretq_u8_u16(v.val[0])));
    v.val[1] = vreinterpretq_u16_u8(vrev16q_u8(vreinterpretq_u8_u16(v.val[1])));
    vst2q_u16(reinterpret_cast<std::uint16_t*>(in), v);
    const uint16x8x2_t pairs = {{v.val[0], v.val[0]}};
    vst2q_u16(reinterpret_cast<std::uint16_t*>(out), pairs);
}
void unpad24_mono_to16(std::uint8_t* in, std::uint8_t* out) {
    uint8x16_t q[2];
    Load24To16::load<0>(in, q);
    const uint32x4_t front = vreinterpretq_u32_u8(q[0]);
    const uint32x4_t back = vreinterpretq_u32_u8(q[1]);
    vst1q_u8(out, vreinterpretq_u8_u32(vsliq_n_u32(front, front, 16)));
    vst1q_u8(out + 16, vreinterpretq_u8_u32(vsliq_n_u32(back, back, 16)));
}

// 24-bit samples to 32-bit output: VLD3 takes them apart into byte planes,
// one byte of every sample a plane, Channels + 1 D registers of it a block.
// Each D register of output bytes is one VTBL of two adjacent plane
// registers, the same lookup on every plane, and VST4 puts the planes
// together as words (0, low, middle, high).
template <unsigned Channels>
struct Unpad24To32 {
    static constexpr unsigned kIn = Channels + 1;                   // plane registers of a block
    static constexpr unsigned kOut = Channels == 1 ? 2 : Channels;  // output registers of a plane, and samples of a group
    // The plane lane of output sample o of the block: a mono sample twice.
    // 7.0 in WAV order: slots 0 1 2 4 5 3 6 of the group.
    static constexpr unsigned slot(unsigned c) {
        constexpr unsigned kSeven[7] = {0, 1, 2, 4, 5, 3, 6};
        return Channels == 7 ? kSeven[c] : c;
    }
    static constexpr unsigned lane(unsigned o) { return o / kOut * kIn + (Channels == 1 ? 0 : slot(o % Channels)); }
    // The first of the two plane registers that output register k reads:
    // the one of its lowest lane.
    static constexpr unsigned window(unsigned k) {
        unsigned lowest = lane(8 * k);
        for (unsigned i = 1; i < 8; ++i) lowest = lane(8 * k + i) < lowest ? lane(8 * k + i) : lowest;
        return lowest / 8 < kIn - 2 ? lowest / 8 : kIn - 2;
    }
    struct Lookups {
        std::uint8_t index[kOut][8];
    };
    static constexpr Lookups lookups() {
        Lookups t{};
        for (unsigned k = 0; k < kOut; ++k) {
            for (unsigned i = 0; i < 8; ++i) t.index[k][i] = static_cast<std::uint8_t>(lane(8 * k + i) - 8 * window(k));
        }
        return t;
    }
    alignas(8) static constexpr Lookups kLookups = lookups();
    static constexpr bool fits() {
        for (unsigned k = 0; k < kOut; ++k) {
            for (unsigned i = 0; i < 8; ++i) {
                if (lane(8 * k + i) < 8 * window(k) || lane(8 * k + i) >= 8 * window(k) + 16) return false;
            }
        }
        return true;
    }
    static_assert(fits(), "every output register lies within two plane registers");

    using Plane = uint8x8_t[kIn];

    // Output register K of a plane.
    template <unsigned K>
    static uint8x8_t pick(const Plane& plane) {
        const uint8x8x2_t window_regs = {{plane[window(K)], plane[window(K) + 1]}};
        return vtbl2_u8(window_regs, vld1_u8(kLookups.index[K]));
    }
    // One byte of sixteen samples into a plane, from lane 16 * load.
    static void split(Plane& plane, unsigned load, uint8x16_t bytes) {
        plane[2 * load] = vget_low_u8(bytes);
        plane[2 * load + 1] = vget_high_u8(bytes);
    }
    template <unsigned L>
    static void load(const std::uint8_t* in, Plane& high, Plane& middle, Plane& low) {
        const uint8x16x3_t bytes = vld3q_u8(in + 48 * L);
        split(high, L, bytes.val[0]);
        split(middle, L, bytes.val[1]);
        split(low, L, bytes.val[2]);
    }
    template <unsigned K>
    static void store(std::uint8_t* out, const Plane& high, const Plane& middle, const Plane& low) {
        const uint8x8x4_t words = {{vdup_n_u8(0), pick<K>(low), pick<K>(middle), pick<K>(high)}};
        vst4_u8(out + 32 * K, words);
    }
    template <unsigned... Ls, unsigned... Ks>
    static void block(std::uint8_t* in, std::uint8_t* out, std::integer_sequence<unsigned, Ls...>,
                      std::integer_sequence<unsigned, Ks...>) {
        Plane high, middle, low;
        (load<Ls>(in, high, middle, low), ...);
        (store<Ks>(out, high, middle, low), ...);
    }
    static void run(std::uint8_t* in, std::uint8_t* out) {
        block(in, out, std::make_integer_sequence<unsigned, kIn / 2>{}, std::make_integer_sequence<unsigned, kOut>{});
    }
    static std::uint32_t blocks(std::uint8_t* in, std::uint8_t* out, std::uint32_t groups) {
        return mix_blocks<8, 8 * 3 * kIn, 8 * 4 * kOut, run>(in, out, groups);
    }
};

// HDMV 5.1 of 24-bit samples to 16-bit output, eight groups a block:
// converted as they lie (three blocks of widen24), then reordered in place
// (two of reorder6_16).
void six24_to16(std::uint8_t* in, std::uint8_t* out) {
    widen24<true, 2>(in, out, 48);
    reorder6_16<false>(out, out);
    reorder6_16<false>(out + 48, out + 48);
}

// HDMV 7.1 of 24-bit samples, four groups a block: converted as they lie
// (two blocks of widen24), then reordered in place (one of reorder8_16).
void eight24_to16(std::uint8_t* in, std::uint8_t* out) {
    widen24<true, 2>(in, out, 32);
    reorder8_16<false>(out, out);
}

}  // namespace

// ---------------------------------------------------------------- entry points

// 8 and 16 bits
std::uint32_t u8_to16(SpanArg s) { return from_first<1, 2, widen8_blocks<true, 1>>(s); }
std::uint32_t u8_to16_twice(SpanArg s) { return from_first<1, 4, widen8_blocks<true, 2>>(s); }
std::uint32_t s8_to16(SpanArg s) { return from_first<1, 2, widen8_blocks<false, 1>>(s); }
std::uint32_t s8_to16_twice(SpanArg s) { return from_first<1, 4, widen8_blocks<false, 2>>(s); }
std::uint32_t s16le_to16(SpanArg s) { return copy_blocks<2>(s); }
std::uint32_t s16le_to16_twice(SpanArg s) { return from_first<2, 4, duplicate16_blocks>(s); }
std::uint32_t s16be_to16(SpanArg s) { return swap16_blocks<1>(s.in, s.out, s.first, s.last); }
std::uint32_t s16be_to16_twice(SpanArg s) { return swap16_blocks<2>(s.in, s.out, s.first, s.last); }
std::uint32_t s16be_frame(SpanArg s) { return swap16_blocks<0>(s.in, s.out, s.first, s.last); }

// 24 and 32 bits
std::uint32_t s24le_to16(SpanArg s) { return from_first<3, 2, halves_of_s24le_blocks>(s); }
std::uint32_t s32le_to32(SpanArg s) { return copy_blocks<4>(s); }
std::uint32_t s24le_to32(SpanArg s) { return from_first<3, 4, words_of_s24le_blocks>(s); }
std::uint32_t s24be_to16(SpanArg s) { return from_first<3, 2, widen24<true, 2>>(s); }
std::uint32_t s24be_to32(SpanArg s) { return from_first<3, 4, widen24<true, 4>>(s); }
std::uint32_t s32le_to16(SpanArg s) { return from_first<4, 2, upper_halves_blocks>(s); }
std::uint32_t s32be_to16(SpanArg s) { return swap32_to16(s.in, s.out, s.first, s.last); }
std::uint32_t s32be_to32(SpanArg s) { return swap32<4>(s.in, s.out, s.first, s.last); }
std::uint32_t s32be_frame(SpanArg s) { return swap32<0>(s.in, s.out, s.first, s.last); }

// Floats
std::uint32_t f32le_to16(SpanArg s) { return rewrite32<false, 2>(s.in, s.out, s.first, s.last); }
std::uint32_t f32le_to32(SpanArg s) { return rewrite32<false, 4>(s.in, s.out, s.first, s.last); }
std::uint32_t f32le_frame(SpanArg s) { return rewrite32<false, 0>(s.in, s.out, s.first, s.last); }
std::uint32_t f32be_to16(SpanArg s) { return rewrite32<true, 2>(s.in, s.out, s.first, s.last); }
std::uint32_t f32be_to32(SpanArg s) { return rewrite32<true, 4>(s.in, s.out, s.first, s.last); }
std::uint32_t f32be_frame(SpanArg s) { return rewrite32<true, 0>(s.in, s.out, s.first, s.last); }
std::uint32_t f64le_to16(SpanArg s) { return rewrite64<false, 2>(s.in, s.out, s.first, s.last); }
std::uint32_t f64le_to32(SpanArg s) { return rewrite64<false, 4>(s.in, s.out, s.first, s.last); }
std::uint32_t f64le_frame(SpanArg s) { return rewrite64<false, 0>(s.in, s.out, s.first, s.last); }
std::uint32_t f64be_to16(SpanArg s) { return rewrite64<true, 2>(s.in, s.out, s.first, s.last); }
std::uint32_t f64be_to32(SpanArg s) { return rewrite64<true, 4>(s.in, s.out, s.first, s.last); }
std::uint32_t f64be_frame(SpanArg s) { return rewrite64<true, 0>(s.in, s.out, s.first, s.last); }
std::uint32_t reverse64(SpanArg s) { return reverse64_blocks(s.in, s.first, s.last); }

// HDMV LPCM groups, in groups
std::uint32_t hdmv_s16_mono(SpanArg s) { return from_first<4, 4, mix_block_pairs<8, 32, 32, unpad16_mono>>(s); }
std::uint32_t hdmv_s16_ch3(SpanArg s) { return from_first<8, 6, mix_blocks<8, 64, 48, unpad16_three>>(s); }
std::uint32_t hdmv_s16_ch5(SpanArg s) { return from_first<12, 10, UnpadOverlapping<5, Load16Swapped>::blocks>(s); }
std::uint32_t hdmv_s16_six(SpanArg s) { return from_first<12, 12, mix_blocks<4, 48, 48, reorder6_16<true>>>(s); }
std::uint32_t hdmv_s16_ch7(SpanArg s) { return from_first<16, 14, Unpad7<Planes16Swapped>::blocks>(s); }
std::uint32_t hdmv_s16_ch8(SpanArg s) { return from_first<16, 16, mix_blocks<4, 64, 64, reorder8_16<true>>>(s); }
std::uint32_t hdmv_s24_mono_to16(SpanArg s) { return from_first<6, 4, mix_blocks<8, 48, 32, unpad24_mono_to16>>(s); }
std::uint32_t hdmv_s24_ch3_to16(SpanArg s) { return from_first<12, 6, mix_blocks<8, 96, 48, unpad24_three_to16>>(s); }
std::uint32_t hdmv_s24_ch5_to16(SpanArg s) { return from_first<18, 10, UnpadOverlapping<5, Load24To16>::blocks>(s); }
std::uint32_t hdmv_s24_six_to16(SpanArg s) { return from_first<18, 12, mix_blocks<8, 144, 96, six24_to16>>(s); }
std::uint32_t hdmv_s24_ch7_to16(SpanArg s) { return from_first<24, 14, Unpad7<Planes24To16>::blocks>(s); }
std::uint32_t hdmv_s24_ch8_to16(SpanArg s) { return from_first<24, 16, mix_blocks<4, 96, 64, eight24_to16>>(s); }
std::uint32_t hdmv_s24_mono_to32(SpanArg s) { return from_first<6, 8, Unpad24To32<1>::blocks>(s); }
std::uint32_t hdmv_s24_ch3_to32(SpanArg s) { return from_first<12, 12, Unpad24To32<3>::blocks>(s); }
std::uint32_t hdmv_s24_ch5_to32(SpanArg s) { return from_first<18, 20, Unpad24To32<5>::blocks>(s); }
std::uint32_t hdmv_s24_ch7_to32(SpanArg s) { return from_first<24, 28, Unpad24To32<7>::blocks>(s); }

// Channel treatments, in groups
std::uint32_t down_mix16_ch3(SpanArg s) { return from_first<6, 4, mix_blocks<8, 48, 32, mix34_16<3>>>(s); }
std::uint32_t down_mix16_ch4(SpanArg s) { return from_first<8, 4, mix_blocks<8, 64, 32, mix34_16<4>>>(s); }
std::uint32_t down_mix16_ch5(SpanArg s) { return from_first<10, 4, mix_blocks<4, 40, 16, mix57_16<5>>>(s); }
std::uint32_t down_mix16_ch6(SpanArg s) { return from_first<12, 4, mix6_16_blocks>(s); }
std::uint32_t down_mix16_ch7(SpanArg s) { return from_first<14, 4, mix_blocks<4, 56, 16, mix57_16<7>>>(s); }
std::uint32_t down_mix16_ch8(SpanArg s) { return from_first<16, 4, mix_blocks<4, 64, 16, mix8_16>>(s); }
std::uint32_t down_mix32_ch3(SpanArg s) { return from_first<12, 8, mix_blocks<4, 48, 32, mix34_32<3>>>(s); }
std::uint32_t down_mix32_ch4(SpanArg s) { return from_first<16, 8, mix_blocks<4, 64, 32, mix34_32<4>>>(s); }
std::uint32_t down_mix32_ch5(SpanArg s) { return from_first<20, 8, mix_blocks<2, 40, 16, mix57_32<5>>>(s); }
std::uint32_t down_mix32_ch6(SpanArg s) { return from_first<24, 8, mix_blocks<2, 48, 16, mix6_32<>>>(s); }
std::uint32_t down_mix32_ch7(SpanArg s) { return from_first<28, 8, mix_blocks<2, 56, 16, mix57_32<7>>>(s); }
std::uint32_t down_mix32_ch8(SpanArg s) { return from_first<32, 8, mix_blocks<2, 64, 16, mix8_32<>>>(s); }
std::uint32_t fold_to_six_ch7(SpanArg s) { return from_first<14, 12, mix_blocks<4, 56, 48, fold7_16, 4>>(s); }
std::uint32_t fold_to_six_ch8(SpanArg s) { return from_first<16, 12, mix_blocks<4, 64, 48, fold8_16>>(s); }

// The last whole blocks of four groups of the span, in place (`in` is
// `out`), back to front: output block b covers only the inputs of blocks b
// and b + 1, the latter already moved, and none before them. Returns the
// first group it expanded.
std::uint32_t five_to_six(SpanArg s) {
    std::uint8_t* const samples = s.out;
    const std::uint32_t last = s.last;
    const std::uint32_t start = s.first + (last - s.first) % 4;
    for (std::uint32_t k = last; k > start; k -= 4) {
        expand5_16(samples + std::size_t{k - 4} * 10, samples + std::size_t{k - 4} * 12);
    }
    return start;
}

// Fused forms, in groups. The 16-bit ones two blocks a step: 0.03 instructions
// an output byte fewer on Clang (HDMV 7.1: 1.50 -> 1.47).
std::uint32_t down_mix16_hdmv51(SpanArg s) { return from_first<12, 4, mix_block_pairs<4, 48, 16, mix6_16<true>>>(s); }
std::uint32_t down_mix16_hdmv71(SpanArg s) { return from_first<16, 4, mix_block_pairs<4, 64, 16, mix71_16>>(s); }
std::uint32_t down_mix32_hdmv51(SpanArg s) { return from_first<24, 8, mix_blocks<2, 48, 16, mix6_32<true>>>(s); }
std::uint32_t down_mix32_hdmv71(SpanArg s) { return from_first<32, 8, mix_blocks<2, 64, 16, mix8_32<true>>>(s); }

}  // namespace zub::pcm::kernels::neon

#endif  // __ARM_NEON
