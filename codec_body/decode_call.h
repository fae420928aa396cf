// The decode call on a host's instance: the handle's words read into the
// engine's job, and the outcome's words written back to the handle. The C
// face alone reads and writes the handle; the engine works on plain values.
#pragma once

#include "pcm_engine/decode_inline.h"
#include "wrapzubpcmcalbody.h"

namespace zub::body {

inline pcm::DecodeJob decode_job(const PCMDecoderHandle& handle) {
    return {handle.uCodecType,   handle.uNumOfChannels, handle.uBitsPerSample, handle.uChannelMode,
            handle.bWideOutput,  handle.bSkipDecodeOnce, handle.pWorkBuffer != nullptr};
}

// Decodes one frame for the instance: clears the skip request, which the
// call only answers, and stores the pending bytes of a delivery. `isa` as
// for pcm::decode(), whose body is inlined here.
[[gnu::always_inline]] inline pcm::DecodeOutcome decode_instance(PCMDecoderHandle& handle, pcm::Frame frame, pcm::Output output,
                                          pcm::kernels::Isa isa = pcm::kernels::kShippingIsa) {
    const pcm::DecodeOutcome outcome = pcm::decode_inline(decode_job(handle), frame, output, isa);
    if (outcome.result == DEC_RESULT_SKIPPED) handle.bSkipDecodeOnce = 0;
    if ((outcome.result & DEC_RESULT_OUTPUT_READY) != 0) handle.uPendingBytes = outcome.pending_bytes;
    return outcome;
}

}  // namespace zub::body
