// The decoder instance's lifecycle as typed code: Init's steps from the host's
// words to a new handle, and the release of a handle.
#pragma once

#include <cstdint>
#include <optional>

#include "wrapzubpcmcalbody.h"

namespace zub::body {

// What Init reads: the codec type, the first frame and the host's words.
struct InitRequest {
    std::uint32_t codec;
    const std::uint8_t* frame;
    std::int32_t frame_length;
    std::uint32_t sampling_rate;   // the rate word on entry (not read for HDMV LPCM)
    std::int32_t channels;         // the channel word on entry (not read for HDMV LPCM)
    std::uint32_t bits_per_sample; // the bits word on entry (not read for HDMV LPCM)
};

// What Init writes back: each host word it changed, and the handle on success.
struct InitOutcome {
    std::int32_t status = -1;
    std::optional<std::uint32_t> sampling_rate;
    std::optional<std::int32_t> channels;
    std::optional<std::uint32_t> bits_per_sample;
    std::optional<std::uint32_t> samples_per_channel;
    // Written through ppHandle when set: the new handle, or null after an
    // allocation failure.
    std::optional<PCMDecoderHandle*> handle;
};

InitOutcome create_instance(const InitRequest& request);

// Releases the work buffer, then the handle record. Returns false for null.
bool destroy_instance(PCMDecoderHandle* handle);

}  // namespace zub::body
