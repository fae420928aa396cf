// The decode call, as typed C++: one frame in, output samples, the result
// bits and the reported size out.
#pragma once

#include <cstdint>

#include "pcm_engine/codec_rules.h"
#include "pcm_engine/kernel_set.h"
#include "wrapzubpcmcalbody.h"

namespace zub::pcm {

// Logged whenever fewer samples reach the output than the frame holds, with
// the input width's number, the capacity and the converted size.
inline constexpr const char* kCapacityMessage = "[zubCalBody_PCM %d] Out of MaxPCMSize !!! %d, %d \n";

struct DecodeOutcome {
    std::int32_t status;        // 0, 1 (no work buffer) or -1 (20-bit outside HDMV LPCM)
    std::uint32_t result;       // DEC_RESULT_* bits
    bool size_changed;          // false: the size word keeps the capacity
    std::uint32_t size;         // the size word on return, when size_changed
};

struct Frame {
    std::uint8_t* bytes;        // may be rewritten in place
    std::uint32_t length;
};

struct Output {
    std::uint8_t* bytes;
    std::uint32_t capacity;     // M
};

// Decodes one frame for the instance. Writes the handle's bSkipDecodeOnce and
// uPendingBytes, the frame (in-place rewrites) and at most M bytes of output.
// Kernels picks the conversion and down-mix loops (kernel_set.h); the library
// runs the shipping ones.
template <KernelSet Kernels = KernelSet::Shipping>
DecodeOutcome decode(PCMDecoderHandle& handle, Frame frame, Output output);
extern template DecodeOutcome decode<KernelSet::Shipping>(PCMDecoderHandle&, Frame, Output);
extern template DecodeOutcome decode<KernelSet::Portable>(PCMDecoderHandle&, Frame, Output);

// The final size rule (codec_rules.h).
using rules::even_size_within;

}  // namespace zub::pcm
