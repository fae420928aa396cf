// Where each channel's speaker is, from the input to the WAV output: the
// channel mask a WAV file carries must say where the channels really are.
//
// A position is one WAV channel-mask bit (the bits libavutil's native
// layouts use too); 0 is a channel of unknown place. A WAV mask can only
// describe channels that are all known, all different and in the order of
// their bits; anything else gets mask 0 (unspecified).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "body_loader.h"
#include "inputs.h"

namespace zubpcm {

using Positions = std::vector<uint32_t>;

// The positions of the channels the decoder's treatments read, in their
// order: the file's channel map, the container's layout, HDMV LPCM's order
// for its channel assignment (5.1, 7.0 and 7.1 as the library puts them, in
// WAV order), or, where nothing says, the WAV default for the count (what
// the library's down-mix and fold assume).
Positions input_positions(const StreamInfo& info, uint32_t channels);

// What the decoder's channel treatment makes of them.
Positions output_positions(zub::rules::Treatment treatment, const Positions& in, uint32_t out_channels);

// The WAV channel mask of positions, or 0 when no mask can describe them.
uint32_t wav_mask(const Positions& positions);

// "0x3F (FL FR FC LFE BL BR)", "0 (unspecified)".
std::string describe_mask(uint32_t mask);

// libsndfile's SF_CHANNEL_MAP_* positions of a mask's bits, in bit order.
std::vector<int> sndfile_map(uint32_t mask);

// The mask of a libsndfile channel map, or 0 when it does not make one.
uint32_t mask_of_sndfile_map(const std::vector<int>& map);

}  // namespace zubpcm
