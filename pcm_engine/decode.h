// The decode call, as typed C++ on plain values: the instance's settings and
// one frame in; output samples, the result bits, the reported size and the
// instance's new pending bytes out. The engine never sees the host's handle:
// the C face reads its words into the job and writes the outcome back.
//
// A frame travels through three stages (decode_inline.h): the conversion writes
// the converted samples in the order the treatments read (the HDMV LPCM
// padding dropped, HDMV 5.1 in the treatments' order), at most what fits in
// the capacity; the channel treatment (codec_rules.h routes it) regroups
// them in place; the result is sized and reported. The kernels of both
// stages come from one table (kernels/table.h).
#pragma once

#include <cstdint>

#include "pcm_engine/kernels/table.h"
#include "wrapzubpcmcalbody.h"

namespace zub::pcm {

// Logged whenever fewer samples reach the output than the frame holds, with
// the input width's number, the capacity and the converted size.
inline constexpr const char* kCapacityMessage = "[zubCalBody_PCM %d] Out of MaxPCMSize !!! %d, %d \n";

// What a decode call knows of its instance.
struct DecodeJob {
    std::uint32_t codec;
    std::uint32_t channels;
    std::uint32_t bits_per_sample;
    std::uint32_t channel_mode;    // CHANNEL_MODE_* bits
    std::uint32_t wide_output;     // non-zero: 32-bit output for inputs of 24 bits or more
    std::uint32_t skip_requested;  // non-zero: the call only answers the skip request
    bool has_work_buffer;
};

struct DecodeOutcome {
    std::int32_t status;          // 0, 1 (no work buffer) or -1 (20-bit outside HDMV LPCM)
    std::uint32_t result;         // DEC_RESULT_* bits
    std::uint32_t size;           // the size word on return (the capacity where the call leaves it so)
    std::uint32_t pending_bytes;  // output bytes not delivered, when the result has DEC_RESULT_OUTPUT_READY
};

struct Frame {
    std::uint8_t* bytes;        // may be rewritten in place
    std::uint32_t length;
};

struct Output {
    std::uint8_t* bytes;
    std::uint32_t capacity;     // M
};

// Decodes one frame for the job. Writes the frame (in-place rewrites) and at
// most M bytes of output, nothing else. `isa` picks the kernel table's
// column: the library runs the shipping one; the tests and the fuzz targets
// also run the portable loops alone, and compare.
DecodeOutcome decode(const DecodeJob& job, Frame frame, Output output,
                     kernels::Isa isa = kernels::kShippingIsa);

}  // namespace zub::pcm
