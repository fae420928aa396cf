// The least memory work of a conversion that rewrites its frame: every
// 4-byte unit of the frame read and written back in place, and the output
// bytes written. The benchmark's pass rows time it as the floor that such a
// conversion is measured against.
#pragma once

#include <cstdint>

namespace zub::bench {

// Units [0, units) of `frame` are read and written back (xor `key`, which the
// caller keeps out of the compiler's sight so that the stores stay); unit k
// gives out_per_unit bytes (1, 2, 4 or 8) at out + k * out_per_unit: its top
// byte, its upper half, itself, or itself twice. Built with -O3 and, on
// x86-64, for AVX2, the instruction set of the hand-written kernels; it
// returns false (and does nothing) on a processor without AVX2.
bool memory_pass(std::uint8_t* frame, std::uint8_t* out, std::uint32_t units, std::uint32_t out_per_unit,
                 std::uint32_t key);

}  // namespace zub::bench
