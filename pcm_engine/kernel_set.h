// Which conversion and down-mix kernels the engine runs. The library always
// runs the shipping ones; the portable ones (the plain per-sample loops that
// the shipping kernels are tested against) are there for the tests and the
// fuzz targets, which decode the same input through both and compare. The
// choice is a template argument, so the shipping path carries no test.
#pragma once

#include <cstdint>

namespace zub::pcm {

enum class KernelSet : std::uint8_t {
    Shipping,  // convert(), down_mix16(), down_mix32(): vector loops and hand-written kernels
    Portable,  // convert_reference(), down_mix16_reference(), down_mix32_reference()
};

}  // namespace zub::pcm
