// Unsigned 32-bit arithmetic that is meant to wrap modulo 2^32: the sample
// counts and sizes of a frame, the millisecond tick, the sleep's microseconds.
// Written through these helpers so that a build checking unsigned overflow
// (-fsanitize=unsigned-integer-overflow) flags every other wrap as a fault.
#pragma once

#include <cstdint>

#if defined(__clang__)
#define ZUB_MODULAR __attribute__((no_sanitize("unsigned-integer-overflow")))
#else
#define ZUB_MODULAR
#endif

namespace zub {

ZUB_MODULAR constexpr std::uint32_t modular_mul(std::uint32_t a, std::uint32_t b) { return a * b; }
ZUB_MODULAR constexpr std::uint32_t modular_add(std::uint32_t a, std::uint32_t b) { return a + b; }
ZUB_MODULAR constexpr std::uint32_t modular_sub(std::uint32_t a, std::uint32_t b) { return a - b; }

}  // namespace zub
