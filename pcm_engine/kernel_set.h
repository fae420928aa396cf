// Which kernels the engine runs (kernels/table.h). The library always runs
// the shipping ones: the build's or the processor's hand-written kernels,
// with the portable loops for what they leave. The portable kernels alone
// (the plain loops that the hand-written ones are tested against) are there
// for the tests and the fuzz targets, which decode the same input through
// both and compare.
#pragma once

#include <cstdint>

namespace zub::pcm {

enum class KernelSet : std::uint8_t {
    Shipping,  // convert(), down_mix16(), down_mix32(), ...
    Portable,  // convert_reference(), down_mix16_reference(), down_mix32_reference(), ...
};

}  // namespace zub::pcm
