// Writes a value as one float unit of a frame, as a sender would: binary32
// (4 bytes) or binary64 (8 bytes), in either byte order. Shared by the tests
// and the benchmarks, which build float frames from values.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace zub::testing_support {

inline void put_float_unit(std::uint8_t* at, double value, std::uint32_t unit_bytes, bool big_endian) {
    std::uint64_t bits;
    if (unit_bytes == 4) {
        const float f = static_cast<float>(value);
        std::uint32_t b32;
        std::memcpy(&b32, &f, 4);
        bits = b32;
    } else {
        std::memcpy(&bits, &value, 8);
    }
    for (std::uint32_t i = 0; i < unit_bytes; ++i) {
        at[i] = static_cast<std::uint8_t>(bits >> (8 * (big_endian ? unit_bytes - 1 - i : i)));
    }
}

// The same unit as bytes of its own.
inline std::vector<std::uint8_t> float_unit_bytes(double value, std::uint32_t unit_bytes, bool big_endian) {
    std::vector<std::uint8_t> bytes(unit_bytes);
    put_float_unit(bytes.data(), value, unit_bytes, big_endian);
    return bytes;
}

}  // namespace zub::testing_support
