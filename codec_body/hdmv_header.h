// The HDMV (Blu-ray) LPCM frame header that Init reads from the first frame,
// field by field through the code tables of codec_rules.h.
#pragma once

#include <cstdint>

#include "pcm_engine/codec_rules.h"

namespace zub::body {

enum class HdmvField : std::uint8_t { None, Channels, SamplingRate, Bits };

// What the header says, field by field in the order Init stores them. Each
// word holds what Init writes to the host's word even on failure: a refused
// sampling frequency code is itself the rate word, a refused bits code gives 0.
struct HdmvHeader {
    std::uint32_t channels;
    std::uint32_t sampling_rate;
    std::uint32_t bits_per_sample;
    HdmvField refused;  // the first field that fails Init, or None
};

constexpr HdmvHeader parse_hdmv_header(std::uint8_t byte2, std::uint8_t byte3) {
    HdmvHeader header{rules::kHdmvChannels[rules::hdmv_channel_code(byte2)], 0, 0, HdmvField::None};
    if (header.channels == 0) {
        header.refused = HdmvField::Channels;
        return header;
    }
    const std::uint32_t rate_code = rules::hdmv_rate_code(byte2);
    const std::uint32_t rate = rules::kHdmvRates[rate_code];
    header.sampling_rate = rate != 0 ? rate : rate_code;
    if (rate == 0) {
        header.refused = HdmvField::SamplingRate;
        return header;
    }
    header.bits_per_sample = rules::kHdmvBits[rules::hdmv_bits_code(byte3)];
    if (header.bits_per_sample == 0) header.refused = HdmvField::Bits;
    return header;
}

}  // namespace zub::body
