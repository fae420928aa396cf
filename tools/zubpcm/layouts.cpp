#include "layouts.h"

#include <sndfile.h>

#include <cstdio>
#include <string>

namespace zubpcm {
namespace {

// The WAV channel-mask bits (WAVEFORMATEXTENSIBLE's dwChannelMask).
enum : uint32_t {
    FL = 1u << 0, FR = 1u << 1, FC = 1u << 2, LFE = 1u << 3, BL = 1u << 4, BR = 1u << 5,
    FLC = 1u << 6, FRC = 1u << 7, BC = 1u << 8, SL = 1u << 9, SR = 1u << 10, TC = 1u << 11,
    TFL = 1u << 12, TFC = 1u << 13, TFR = 1u << 14, TBL = 1u << 15, TBC = 1u << 16, TBR = 1u << 17,
};

constexpr const char* kBitNames[] = {"FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC", "BC",
                                     "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};

struct SndfilePosition {
    int position;
    uint32_t bit;
};

// libsndfile's names for each bit; the first of a bit's names is the one written.
constexpr SndfilePosition kSndfilePositions[] = {
    {SF_CHANNEL_MAP_LEFT, FL},          {SF_CHANNEL_MAP_FRONT_LEFT, FL},
    {SF_CHANNEL_MAP_RIGHT, FR},         {SF_CHANNEL_MAP_FRONT_RIGHT, FR},
    {SF_CHANNEL_MAP_CENTER, FC},        {SF_CHANNEL_MAP_FRONT_CENTER, FC},
    {SF_CHANNEL_MAP_MONO, FC},          {SF_CHANNEL_MAP_LFE, LFE},
    {SF_CHANNEL_MAP_REAR_LEFT, BL},     {SF_CHANNEL_MAP_REAR_RIGHT, BR},
    {SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, FLC}, {SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, FRC},
    {SF_CHANNEL_MAP_REAR_CENTER, BC},   {SF_CHANNEL_MAP_SIDE_LEFT, SL},
    {SF_CHANNEL_MAP_SIDE_RIGHT, SR},    {SF_CHANNEL_MAP_TOP_CENTER, TC},
    {SF_CHANNEL_MAP_TOP_FRONT_LEFT, TFL}, {SF_CHANNEL_MAP_TOP_FRONT_CENTER, TFC},
    {SF_CHANNEL_MAP_TOP_FRONT_RIGHT, TFR}, {SF_CHANNEL_MAP_TOP_REAR_LEFT, TBL},
    {SF_CHANNEL_MAP_TOP_REAR_CENTER, TBC}, {SF_CHANNEL_MAP_TOP_REAR_RIGHT, TBR},
};

// HDMV LPCM's channel order in the stream for each channel assignment code,
// as ffmpeg's pcm_bluray names it: the surround pair of 2/2, 3/2 and
// 3/2+LFE is a side pair (quad(side), 5.0(side), 5.1(side)), the single
// surround of 2/1 and 3/1 a back centre, and 7.0 and 7.1 carry their side
// pair around the back pair (L R C Ls Lrs Rrs Rs, then LFE).
Positions hdmv_stream_positions(uint8_t channel_code) {
    switch (channel_code) {
        case 1: return {FC};
        case 3: return {FL, FR};
        case 4: return {FL, FR, FC};
        case 5: return {FL, FR, BC};
        case 6: return {FL, FR, FC, BC};
        case 7: return {FL, FR, SL, SR};
        case 8: return {FL, FR, FC, SL, SR};
        case 9: return {FL, FR, FC, SL, SR, LFE};
        case 10: return {FL, FR, FC, SL, BL, BR, SR};
        case 11: return {FL, FR, FC, SL, BL, BR, SR, LFE};
        default: return {};
    }
}

// The same channels as the library hands them on: each from the stream slot
// that the library's group table names (5.1, 7.0 and 7.1 brought into the
// WAV order; the table is the same at 16, 20 and 24 bits).
Positions hdmv_positions(uint8_t channel_code) {
    const Positions stream = hdmv_stream_positions(channel_code);
    const zub::rules::HdmvGroups* groups = zub::rules::hdmv_groups(static_cast<uint32_t>(stream.size()), 16);
    if (groups == nullptr) return stream;
    Positions out;
    for (uint32_t i = 0; i < groups->channels; ++i) out.push_back(stream[groups->source[i]]);
    return out;
}

// The WAV default order for a channel count, as the library's treatments
// read channels they know nothing else about.
Positions default_positions(uint32_t channels) {
    switch (channels) {
        case 1: return {FC};
        case 2: return {FL, FR};
        case 3: return {FL, FR, FC};
        case 4: return {FL, FR, BL, BR};
        case 5: return {FL, FR, FC, BL, BR};
        case 6: return {FL, FR, FC, LFE, BL, BR};
        case 7: return {FL, FR, FC, BL, BR, SL, SR};
        case 8: return {FL, FR, FC, LFE, BL, BR, SL, SR};
        default: return Positions(channels, 0);
    }
}

Positions bits_of(uint64_t mask) {
    Positions out;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if ((mask >> bit & 1) != 0) out.push_back(1u << bit);
    }
    return out;
}

}  // namespace

Positions input_positions(const StreamInfo& info, uint32_t channels) {
    if (info.first_header) {
        Positions hdmv = hdmv_positions(info.first_header->channel_code);
        if (hdmv.size() == channels) return hdmv;
        return Positions(channels, 0);
    }
    if (info.channel_map.size() == channels) {
        Positions out;
        for (const int position : info.channel_map) out.push_back(mask_of_sndfile_map({position}));
        return out;
    }
    if (info.layout_mask != 0) {
        Positions out = bits_of(info.layout_mask);
        if (out.size() == channels) return out;
        return Positions(channels, 0);
    }
    return default_positions(channels);
}

Positions output_positions(zub::rules::Treatment treatment, const Positions& in, uint32_t out_channels) {
    using zub::rules::Treatment;
    switch (treatment) {
        case Treatment::Mono:
        case Treatment::Stereo:
        case Treatment::DownMix16:
        case Treatment::DownMix32:
        case Treatment::FirstPair:
            return {FL, FR};
        case Treatment::PassThrough:
            return in.size() == out_channels ? in : Positions(out_channels, 0);
        case Treatment::FiveToSix:
            // The five channels keep their places; a silent LFE goes between the front and the back.
            if (in.size() == 5) return {in[0], in[1], in[2], LFE, in[3], in[4]};
            break;
        case Treatment::FoldToSix:
            // The fold reads 7.0 or 7.1 in WAV order and gives 5.1; any other order folds the wrong channels.
            if (in == Positions{FL, FR, FC, BL, BR, SL, SR} || in == Positions{FL, FR, FC, LFE, BL, BR, SL, SR}) {
                return {FL, FR, FC, LFE, BL, BR};
            }
            break;
    }
    return Positions(out_channels, 0);
}

uint32_t wav_mask(const Positions& positions) {
    uint32_t mask = 0;
    for (const uint32_t position : positions) {
        // Unknown, repeated, or out of the mask's order: no mask says it.
        if (position == 0 || (position & (position - 1)) != 0 || position <= mask) return 0;
        mask |= position;
    }
    return mask;
}

std::string describe_mask(uint32_t mask) {
    if (mask == 0) return "0 (unspecified)";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(mask));
    std::string text = std::string(hex) + " (";
    bool first = true;
    for (uint32_t bit = 0; bit < sizeof kBitNames / sizeof kBitNames[0]; ++bit) {
        if ((mask >> bit & 1) == 0) continue;
        text += (first ? "" : " ") + std::string(kBitNames[bit]);
        first = false;
    }
    return text + ")";
}

std::vector<int> sndfile_map(uint32_t mask) {
    std::vector<int> map;
    for (const uint32_t bit : bits_of(mask)) {
        for (const SndfilePosition& entry : kSndfilePositions) {
            if (entry.bit == bit) {
                map.push_back(entry.position);
                break;
            }
        }
    }
    return map;
}

uint32_t mask_of_sndfile_map(const std::vector<int>& map) {
    uint32_t mask = 0;
    for (const int position : map) {
        uint32_t bit = 0;
        for (const SndfilePosition& entry : kSndfilePositions) {
            if (entry.position == position) bit = entry.bit;
        }
        if (bit == 0) return 0;
        mask |= bit;
    }
    return mask;
}

}  // namespace zubpcm
