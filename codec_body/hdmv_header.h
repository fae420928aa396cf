// The HDMV (Blu-ray) LPCM frame header that Init reads from the first frame:
// byte 2 holds the channel assignment (high nibble) and the sampling
// frequency (low nibble), byte 3 the bits-per-sample code (top two bits).
#pragma once

#include <cstdint>

namespace zub::body {

// Channel count by channel assignment code; 0 marks a code that Init refuses.
inline constexpr std::uint8_t kHdmvChannels[16] = {0, 1, 0, 2, 3, 3, 4, 4,
                                                   5, 6, 7, 8, 0, 0, 0, 0};
// Bits per sample by bits code; code 0 is refused.
inline constexpr std::uint8_t kHdmvBits[4] = {0, 16, 20, 24};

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

constexpr std::uint32_t hdmv_sampling_rate(std::uint32_t code) {
    switch (code) {
        case 1: return 48000;
        case 4: return 96000;
        case 5: return 192000;
        default: return 0;
    }
}

constexpr HdmvHeader parse_hdmv_header(std::uint8_t byte2, std::uint8_t byte3) {
    HdmvHeader header{kHdmvChannels[byte2 >> 4], 0, 0, HdmvField::None};
    if (header.channels == 0) {
        header.refused = HdmvField::Channels;
        return header;
    }
    const std::uint32_t rate_code = byte2 & 0xFu;
    const std::uint32_t rate = hdmv_sampling_rate(rate_code);
    header.sampling_rate = rate != 0 ? rate : rate_code;
    if (rate == 0) {
        header.refused = HdmvField::SamplingRate;
        return header;
    }
    header.bits_per_sample = kHdmvBits[byte3 >> 6];
    if (header.bits_per_sample == 0) header.refused = HdmvField::Bits;
    return header;
}

}  // namespace zub::body
