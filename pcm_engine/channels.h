// Channel post-processing: one routing step chooses a treatment from the
// channel mode, the channel count and the output width; each treatment works
// in place on the converted samples at the start of the destination.
#pragma once

#include <cstdint>

namespace zub::pcm {

struct ChannelJob {
    std::uint8_t* samples;        // the converted samples, interleaved by input channel
    std::uint32_t capacity;       // M: nothing is written at or beyond it
    std::uint32_t written;        // samples the converter wrote (mono: counted once)
    std::uint32_t frame_samples;  // N, the samples of the whole frame
    std::uint32_t channels;       // ch, at least 1
    std::uint32_t out_bytes;      // B: 2 or 4
    std::uint32_t channel_mode;   // CHANNEL_MODE_* bits
    bool wide_output;             // bWideOutput
};

struct ChannelResult {
    std::uint32_t size;          // the reported size, before the even rounding
    // Set when the treatment itself delivered fewer whole groups than the
    // frame holds; `undelivered` then counts the frame's samples not delivered.
    bool cut = false;
    std::uint32_t undelivered = 0;
};

enum class Treatment : std::uint8_t {
    Mono,            // duplicated by the converter; the size doubles
    Stereo,          // as converted
    DownMix16,       // 3 to 8 channels to stereo, Q15
    DownMix32,       // 3 to 8 channels to stereo, Q31
    FirstPair,       // 9 or more channels: each group reduced to its first two samples
};

// The routing step: which treatment a frame gets.
Treatment route(std::uint32_t channel_mode, std::uint32_t channels, std::uint32_t out_bytes,
                bool wide_output);

// Runs the routed treatment.
ChannelResult post_process(const ChannelJob& job);

// Reduces each whole group of `channels` samples to its first two samples,
// written as stereo pairs from the start; returns the number of groups.
std::uint32_t keep_first_pair(std::uint8_t* samples, std::uint32_t sample_count,
                              std::uint32_t channels, std::uint32_t out_bytes);

}  // namespace zub::pcm
