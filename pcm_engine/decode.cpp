/*
 * Compiles the always-inlined decode body once as an ordinary function that callers can link to.
 */
#include "pcm_engine/decode.h"

#include "pcm_engine/decode_inline.h"

namespace zub::pcm {

DecodeOutcome decode(const DecodeJob& job, Frame frame, Output output, kernels::Isa isa) {
    return decode_inline(job, frame, output, isa);
}

}  // namespace zub::pcm
