// The paths that arm_counts.py counts, each with a plain loop of the same
// conversion: the baseline that the library's kernels are measured against.
// The loops are written from the decoder's documented behaviour, not from the
// library's code, and built at -O2 without vectorisation (see arm_counts.py).
#pragma once

#include <cstdint>

namespace zub::arm_counts {

// Does the decode call's work in one pass over a payload of `len` bytes:
// where the decode call rewrites the host's frame (16- and 32-bit byte swaps,
// 32- and 64-bit input), it writes the rewritten bytes back too. Writes the
// output to `out` and returns its bytes, the size the decode call reports.
using PlainLoop = std::uint32_t (*)(std::uint8_t* payload, std::uint32_t len, std::uint8_t* out);

struct Path {
    const char* name;
    std::uint32_t codec;
    std::uint32_t bits;
    std::uint32_t channels;
    std::uint32_t wide;          // bWideOutput
    std::uint32_t channel_mode;  // uChannelMode
    PlainLoop plain;
    std::uint32_t frame_bytes = 0;  // the frame size hosts pass for this path, or 0: the run's
};

extern const Path kPaths[];
extern const std::uint32_t kPathCount;

}  // namespace zub::arm_counts
