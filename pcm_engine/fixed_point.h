// Fixed-point conventions of the channel mixes, named once: the gains, the
// shifts that apply them, and the saturating clamps that bring a sum back
// into a sample.
//
// 16-bit samples are mixed with Q15 gains: the product of a sample and a gain
// is taken in 32 bits (|sample| <= 2^15 and gain < 2^15, so it fits) and
// shifted right by 15. 32-bit samples are mixed with Q31 gains: the product is
// taken in 64 bits (it fits in 63) and shifted right by 31.
//
// Every shift here is an arithmetic shift, so a gain rounds toward minus
// infinity: (-1 * g) >> 15 is -1, and -1 >> 1 is -1. Right-shifting a negative
// signed value is implementation-defined before C++20; GCC and Clang (the only
// compilers this library is built with) shift arithmetically, and the
// static_asserts below stop a build where that does not hold.
#pragma once

#include <cstdint>

namespace zub::pcm::fx {

static_assert((-1 >> 1) == -1, "signed right shift must be arithmetic");
static_assert((std::int64_t{-3} >> 1) == -2, "signed right shift must be arithmetic");

inline constexpr int kQ15Shift = 15;
inline constexpr int kQ31Shift = 31;
// The 16-bit side gain, one half, is a shift by this much.
inline constexpr int kHalfShift = 1;

// Centre gain for 16-bit samples, Q15: 23170 / 2^15, about 0.70709.
inline constexpr std::int32_t kCentreGainQ15 = 23170;
// Centre gain for 32-bit samples, Q31: 0x5A9C7799 / 2^31, about 0.7079.
inline constexpr std::int64_t kCentreGainQ31 = 0x5A9C7799;
// Side gain for 32-bit samples, Q31: 0x3FFFFFFF / 2^31, one half less 2^-31.
inline constexpr std::int64_t kSideGainQ31 = 0x3FFFFFFF;

inline constexpr std::int32_t kSample16Max = 32767;
inline constexpr std::int32_t kSample16Min = -32768;
// Lower bound of the six-channel fold: -32768 has no positive mirror, so the
// fold keeps its results symmetric around zero.
inline constexpr std::int32_t kSample16SymmetricMin = -32767;
inline constexpr std::int64_t kSample32Max = INT32_MAX;
inline constexpr std::int64_t kSample32Min = INT32_MIN;

// A 16-bit sample (held in 32 bits) times a Q15 gain, floored.
constexpr std::int32_t mul_q15(std::int32_t sample, std::int32_t gain) {
    return (sample * gain) >> kQ15Shift;
}

// Half of a 16-bit sample, floored.
constexpr std::int32_t half(std::int32_t sample) { return sample >> kHalfShift; }

// A 32-bit sample (held in 64 bits) times a Q31 gain, floored; always fits 32 bits.
constexpr std::int64_t mul_q31(std::int64_t sample, std::int64_t gain) {
    return (sample * gain) >> kQ31Shift;
}

// A 32-bit sum clamped to the 16-bit sample range, -32768 ... 32767.
constexpr std::int16_t saturate16(std::int32_t sum) {
    const std::int32_t low = sum < kSample16Min ? kSample16Min : sum;
    return static_cast<std::int16_t>(low > kSample16Max ? kSample16Max : low);
}

// A 32-bit sum clamped to -32767 ... 32767 (the fold's symmetric range).
constexpr std::int16_t saturate16_symmetric(std::int32_t sum) {
    const std::int32_t low = sum < kSample16SymmetricMin ? kSample16SymmetricMin : sum;
    return static_cast<std::int16_t>(low > kSample16Max ? kSample16Max : low);
}

// A 64-bit sum clamped to the 32-bit sample range, -2^31 ... 2^31 - 1.
constexpr std::int32_t saturate32(std::int64_t sum) {
    const std::int64_t low = sum < kSample32Min ? kSample32Min : sum;
    return static_cast<std::int32_t>(low > kSample32Max ? kSample32Max : low);
}

}  // namespace zub::pcm::fx
