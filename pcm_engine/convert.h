// Samples as numbers: the numeric rules of the conversion, and the load and
// store policies that the portable loops (kernels/portable.h) are composed of.
//
// A load policy reads sample k of the input and gives it as a full-scale word
// (a signed 32-bit value, 0x7FFFFFFF for +1, 0x80000000 for -1); a store
// policy writes a full-scale word at the output width. An n-bit integer
// sample sits in the top n bits of its word, so the 16-bit output of any
// input is the word's upper half, and the 32-bit output is the word itself.
//
// Formats that rewrite the host's frame (16-bit big-endian, every 32/64-bit
// format but little-endian integers) turn it into little-endian samples of the
// rewritten layout in place as they convert: 16-bit samples, or full-scale
// words packed from the frame's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "pcm_engine/fixed_point.h"

namespace zub::pcm {

// ------------------------------------------------------------ numeric rules

// A full-scale word spans fx::kSample32Min (-1) to fx::kSample32Max (+1).
// The scale from a float sample (1.0 is full scale) to a word: 2^31.
inline constexpr double kFloatScale = 2147483648.0;

// The 32 bits as a two's-complement word, without an implementation-defined
// narrowing conversion.
inline std::int32_t to_word(std::uint32_t bits) {
    std::int32_t word;
    std::memcpy(&word, &bits, sizeof word);
    return word;
}

inline std::uint32_t word_bits(std::int32_t word) {
    std::uint32_t bits;
    std::memcpy(&bits, &word, sizeof bits);
    return bits;
}

// An n-bit two's-complement sample (in the low n bits of `bits`) as a
// full-scale word: the sample in the top n bits, zeros below.
inline std::int32_t word_from_top_bits(std::uint32_t bits, unsigned width) {
    return to_word(bits << (32 - width));
}

// The upper 16 bits of a word, as the bits of a signed 16-bit sample: the
// floor of word / 2^16, no rounding.
inline std::uint16_t upper_half(std::int32_t word) {
    return static_cast<std::uint16_t>(word_bits(word) >> 16);
}

// A float sample as a full-scale word: x * 2^31 truncated toward zero; NaN
// gives 0, and everything at or beyond full scale (infinities included)
// saturates. The product is formed in binary64, the sample's own precision
// for binary64 input. For binary32 input it is exact, as the binary32 product
// is too except where that overflows to infinity, which saturates just like
// the exact value; so both give the same word. The product is clamped to the word's
// range before the one conversion, so no value outside it is ever converted
// to an integer type; clamping before truncating gives the same word as
// truncating before saturating. Plain selects, no branches, so a loop of them
// can be vectorised.
template <typename Real>
inline std::int32_t word_from_real(Real x) {
    static_assert(std::is_floating_point_v<Real>);
    double p = static_cast<double>(x) * kFloatScale;
    p = p == p ? p : 0.0;  // NaN
    p = p < static_cast<double>(fx::kSample32Max) ? p : static_cast<double>(fx::kSample32Max);
    p = p > static_cast<double>(fx::kSample32Min) ? p : static_cast<double>(fx::kSample32Min);
    return static_cast<std::int32_t>(p);
}

// The same word for a binary32 sample, computed in binary32 so that a vector
// of them is one multiply and one conversion wide. x * 2^31 is exact in
// binary32 (or overflows to infinity, which saturates like the exact value).
// The product is clamped into [-2^31, 2^31) before the conversion, so no value
// outside the word's range is converted; products at or beyond +2^31 are then
// replaced by the upper bound and NaN by 0, as selects.
inline std::int32_t word_from_binary32(float x) {
    constexpr float kScale = 2147483648.0f;
    const float p = x * kScale;
    float in_range = p > -kScale ? p : -kScale;  // NaN lands here too, replaced below
    in_range = in_range < kScale ? in_range : 0.0f;
    std::int32_t word = static_cast<std::int32_t>(in_range);
    word = p >= kScale ? static_cast<std::int32_t>(fx::kSample32Max) : word;
    return p == p ? word : 0;
}

// ------------------------------------------------------------ byte access
//
// Loads go through memcpy into a fixed-width value and a byte swap builtin,
// which the compiler maps to plain (vector) loads and byte shuffles; the
// frame may start at any address.

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the targets are little-endian");

template <typename T>
inline T load_native(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
template <typename T>
inline void store_native(std::uint8_t* p, T value) {
    std::memcpy(p, &value, sizeof value);
}

inline std::uint32_t load_le16(const std::uint8_t* p) { return load_native<std::uint16_t>(p); }
inline std::uint32_t load_be16(const std::uint8_t* p) { return __builtin_bswap16(load_native<std::uint16_t>(p)); }
inline std::uint32_t load_le24(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}
inline std::uint32_t load_be24(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]};
}
inline std::uint32_t load_le32(const std::uint8_t* p) { return load_native<std::uint32_t>(p); }
inline std::uint32_t load_be32(const std::uint8_t* p) { return __builtin_bswap32(load_native<std::uint32_t>(p)); }
inline std::uint64_t load_le64(const std::uint8_t* p) { return load_native<std::uint64_t>(p); }
inline std::uint64_t load_be64(const std::uint8_t* p) { return __builtin_bswap64(load_native<std::uint64_t>(p)); }

inline float float_from_bits(std::uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
inline double double_from_bits(std::uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// ------------------------------------------------------------ load policies
//
// Each policy has kUnitBytes (bytes of one input sample), kSamplesPerUnit (1),
// word(unit, slot): the full-scale word of
// sample `slot` of the unit, and upper(unit, slot): its 16-bit output,
// upper_half(word(unit, slot)), read as 16 bits where the sample allows it,
// so that loops of 16-bit output run on 16-bit lanes. A sample reads only
// bytes of its own unit that lie before the end of the sample, so a cut final
// unit is never overrun.

namespace load {

// Named after the sample formats of codec_rules.h.

template <std::uint32_t Bytes>
struct Single {
    static constexpr std::uint32_t kUnitBytes = Bytes;
    static constexpr std::uint32_t kSamplesPerUnit = 1;
};

// Offset binary: 128 is silence. v - 128 as a signed byte is v with its top bit flipped.
struct U8 : Single<1> {
    static std::int32_t word(const std::uint8_t* u, std::uint32_t) {
        return word_from_top_bits(std::uint32_t{u[0]} ^ 0x80u, 8);
    }
    static std::uint16_t upper(const std::uint8_t* u, std::uint32_t) {
        return static_cast<std::uint16_t>((u[0] ^ 0x80u) << 8);
    }
};
struct S8 : Single<1> {
    static std::int32_t word(const std::uint8_t* u, std::uint32_t) { return word_from_top_bits(u[0], 8); }
    static std::uint16_t upper(const std::uint8_t* u, std::uint32_t) { return static_cast<std::uint16_t>(u[0] << 8); }
};
struct S16Le : Single<2> {
    static std::int32_t word(const std::uint8_t* u, std::uint32_t) {
        return word_from_top_bits(load_le16(u), 16);
    }
    static std::uint16_t upper(const std::uint8_t* u, std::uint32_t) { return load_native<std::uint16_t>(u); }
};
struct S16Be : Single<2> {
    static std::int32_t word(const std::uint8_t* u, std::uint32_t) {
        return word_from_top_bits(load_be16(u), 16);
    }
    static std::uint16_t upper(const std::uint8_t* u, std::uint32_t) { return __builtin_bswap16(load_native<std::uint16_t>(u)); }
};
struct S24Le : Single<3> {
    static std::int32_t word(const std::uint8_t* u, std::uint32_t) {
        return word_from_top_bits(load_le24(u), 24);
    }
    static std::uint16_t upper(const std::uint8_t* u, std::uint32_t) { return load_native<std::uint16_t>(u + 1); }
};
struct S24Be : Single<3> {
    static std::int32_t word(const std::uint8_t* u, std::uint32_t) {
        return word_from_top_bits(load_be24(u), 24);
    }
    static std::uint16_t upper(const std::uint8_t* u, std::uint32_t) { return __builtin_bswap16(load_native<std::uint16_t>(u)); }
};
struct S32Le : Single<4> {
    static std::int32_t word(const std::uint8_t* u, std::uint32_t) { return to_word(load_le32(u)); }
    static std::uint16_t upper(const std::uint8_t* u, std::uint32_t) { return load_native<std::uint16_t>(u + 2); }
};
struct S32Be : Single<4> {
    static std::int32_t word(const std::uint8_t* u, std::uint32_t) { return to_word(load_be32(u)); }
    static std::uint16_t upper(const std::uint8_t* u, std::uint32_t) { return __builtin_bswap16(load_native<std::uint16_t>(u)); }
};
struct F32Le : Single<4> {
    static std::int32_t word(const std::uint8_t* u, std::uint32_t) {
        return word_from_binary32(float_from_bits(load_le32(u)));
    }
    static std::uint16_t upper(const std::uint8_t* u, std::uint32_t slot) { return upper_half(word(u, slot)); }
};
struct F32Be : Single<4> {
    static std::int32_t word(const std::uint8_t* u, std::uint32_t) {
        return word_from_binary32(float_from_bits(load_be32(u)));
    }
    static std::uint16_t upper(const std::uint8_t* u, std::uint32_t slot) { return upper_half(word(u, slot)); }
};
struct F64Le : Single<8> {
    static std::int32_t word(const std::uint8_t* u, std::uint32_t) {
        return word_from_real(double_from_bits(load_le64(u)));
    }
    static std::uint16_t upper(const std::uint8_t* u, std::uint32_t slot) { return upper_half(word(u, slot)); }
};
struct F64Be : Single<8> {
    static std::int32_t word(const std::uint8_t* u, std::uint32_t) {
        return word_from_real(double_from_bits(load_be64(u)));
    }
    static std::uint16_t upper(const std::uint8_t* u, std::uint32_t slot) { return upper_half(word(u, slot)); }
};

}  // namespace load

// ------------------------------------------------------------ store policies
//
// Each policy has kBytes and put(at, word), which writes the word at the
// output width, little-endian. Layout names the load policy that reads the
// stored bytes back unchanged.

namespace store {

// A signed 16-bit sample: the upper half of the word.
struct Upper16 {
    static constexpr std::uint32_t kBytes = 2;
    using Layout = load::S16Le;
    static void put(std::uint8_t* at, std::int32_t word) { store_native(at, upper_half(word)); }
};

// The full-scale word itself.
struct Word32 {
    static constexpr std::uint32_t kBytes = 4;
    using Layout = load::S32Le;
    static void put(std::uint8_t* at, std::int32_t word) { store_native(at, word_bits(word)); }
};

}  // namespace store

// Sample k of the output, written Copies times from index k * Copies. A
// duplicated word pair is one 64-bit store: two adjacent 32-bit stores would
// be merged by GCC into an ARM STRD, which faults on an address that is not a
// multiple of 4.
template <class Store, std::uint32_t Copies>
void put_copies(std::uint8_t* __restrict out, std::size_t k, std::int32_t word) {
    if constexpr (Copies == 2 && std::is_same_v<Store, store::Word32>) {
        store_native(out + k * 8, std::uint64_t{word_bits(word)} * 0x100000001u);
    } else {
        for (std::uint32_t c = 0; c < Copies; ++c) Store::put(out + (k * Copies + c) * Store::kBytes, word);
    }
}

}  // namespace zub::pcm
