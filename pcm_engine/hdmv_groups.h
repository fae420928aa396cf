// The conversion of HDMV LPCM sample groups as Blu-ray streams carry them
// (padding after odd channel counts, six channels reordered; the groups are
// described in codec_rules.h).
//
// The payload is a sequence of slots of the frame's width (pairs of 20-bit
// slots packed as usual); N counts the audio samples only. A trailing
// incomplete group gives the audio samples it holds, in their places; its
// padding, if present, is dropped.
#pragma once

#include <cstdint>
#include <optional>

#include "pcm_engine/codec_rules.h"
#include "pcm_engine/convert.h"

namespace zub::pcm {

// The groups themselves (padding, the 5.1 order) are codec rules.
using rules::hdmv_audio_samples;
using rules::hdmv_groups;
using rules::HdmvGroups;

// convert() for an HDMV LPCM frame of these groups (job.samples: its audio
// samples, job.format: 16-bit, packed 20-bit or 24-bit): the first
// samples_that_fit() audio samples to the start of `dest`, the six channels
// of each whole group in the treatments' order, and the count written. A
// 16-bit big-endian payload is byte-swapped in place over every whole pair,
// padding included, as convert() does it, through the kernel set's swap.
// Allocates nothing, logs nothing.
std::uint32_t convert_hdmv_groups(const ConvertJob& job, const HdmvGroups& groups,
                                  KernelSet kernels = KernelSet::Shipping);

// For the 16-bit stereo down-mix of groups of five or seven channels, which
// reads them with their padding: 16-bit samples from the frame, swapping
// each group back into it as it reads it (every other whole pair of the
// frame is swapped here); 24-bit ones converted, padding included, to the
// start of `dest`, where the groups fit there so. The audio samples
// convert_hdmv_groups() would write, and whether the down-mix reads the
// frame. Nothing (and nothing done) for other groups or widths, when the
// groups mixed would take in a trailing group that lacks its padding, or
// when the converted padding would not fit: the conversion then drops the
// padding first.
struct PaddedForDownMix {
    std::uint32_t written;
    bool from_frame;
};
std::optional<PaddedForDownMix> hdmv_padded_for_down_mix(const ConvertJob& job, const HdmvGroups& groups,
                                                         KernelSet kernels = KernelSet::Shipping);

}  // namespace zub::pcm
