// HDMV LPCM sample groups as Blu-ray streams carry them. A group of an odd
// channel count (1, 3, 5 or 7) holds one more sample, a padding sample after
// the last channel, so that every group is an even number of samples; six
// channels come in the order L R C Ls Rs LFE, where the channel treatments
// read L R C LFE Ls Rs. Every other channel count is read as it lies.
//
// The payload is a sequence of slots of the frame's width (pairs of 20-bit
// slots packed as usual); N counts the audio samples only. A trailing
// incomplete group gives the audio samples it holds, in their places; its
// padding, if present, is dropped.
#pragma once

#include <cstdint>

#include "pcm_engine/convert.h"

namespace zub::pcm {

inline constexpr std::uint32_t kHdmvMaxGroupSlots = 8;

struct HdmvGroups {
    std::uint32_t channels;  // audio samples of a group
    std::uint32_t slots;     // slots of a group in the payload: channels, plus one for the padding
    // The slot of each output channel of a whole group.
    std::uint8_t source[kHdmvMaxGroupSlots];
};

inline constexpr HdmvGroups kHdmvMono{1, 2, {0}};
inline constexpr HdmvGroups kHdmvThree{3, 4, {0, 1, 2}};
inline constexpr HdmvGroups kHdmvFive{5, 6, {0, 1, 2, 3, 4}};
inline constexpr HdmvGroups kHdmvSix{6, 6, {0, 1, 2, 5, 3, 4}};  // L R C LFE Ls Rs from L R C Ls Rs LFE
inline constexpr HdmvGroups kHdmvSeven{7, 8, {0, 1, 2, 3, 4, 5, 6}};

// The groups of an HDMV LPCM frame with this channel count and width, or null
// when its samples are read as they lie (even counts but six, counts the
// header cannot give, and widths other than the header's 16, 20 and 24 bits).
constexpr const HdmvGroups* hdmv_groups(std::uint32_t channels, std::uint32_t bits_per_sample) {
    if (bits_per_sample != 16 && bits_per_sample != 20 && bits_per_sample != 24) return nullptr;
    switch (channels) {
        case 1: return &kHdmvMono;
        case 3: return &kHdmvThree;
        case 5: return &kHdmvFive;
        case 6: return &kHdmvSix;
        case 7: return &kHdmvSeven;
        default: return nullptr;
    }
}

// The audio samples among the payload's first `slots` slots.
constexpr std::uint32_t hdmv_audio_samples(const HdmvGroups& groups, std::uint32_t slots) {
    const std::uint32_t rest = slots % groups.slots;
    return slots / groups.slots * groups.channels + (rest < groups.channels ? rest : groups.channels);
}

// convert() for an HDMV LPCM frame of these groups (job.samples: its audio
// samples, job.format: 16-bit, packed 20-bit or 24-bit): the first
// samples_that_fit() audio samples to the start of `dest`, the six channels
// of each whole group in the treatments' order, and the count written. A
// 16-bit big-endian payload is byte-swapped in place over every whole pair,
// padding included, as convert() does it. Allocates nothing, logs nothing.
std::uint32_t convert_hdmv_groups(const ConvertJob& job, const HdmvGroups& groups);

}  // namespace zub::pcm
