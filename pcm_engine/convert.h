// Input converters: from the payload of one frame to output samples at the
// start of the destination, never writing at or beyond its capacity.
#pragma once

#include <cstdint>

#include "pcm_engine/format.h"

namespace zub::pcm {

struct ConvertJob {
    Format format;
    std::uint8_t* payload;            // the frame behind its header; converters may rewrite it
    std::uint32_t payload_bytes;      // L
    std::uint32_t samples;            // N = (L * 8) / bits per sample
    std::uint32_t out_bytes;          // B: 2 or 4
    bool mono;                        // write every sample twice (left = right)
    std::uint8_t* dest;
    std::uint32_t capacity;           // M
};

// How many of the N samples fit: floor(M / B), or for mono floor(M / 2B)
// duplicated pairs.
constexpr std::uint32_t samples_that_fit(std::uint32_t samples, std::uint32_t out_bytes,
                                         bool mono, std::uint32_t capacity) {
    const std::uint32_t per_sample = mono ? 2 * out_bytes : out_bytes;
    const std::uint32_t fit = capacity / per_sample;
    return samples < fit ? samples : fit;
}

// Whether convert() has a kernel for the encoding yet.
constexpr bool has_converter(Encoding encoding) { return encoding == Encoding::Int16; }

// Converts the samples that fit and returns how many were written. Rewrites
// of the payload that the format asks for (byte swaps, float to word) cover
// the whole payload, whatever the capacity.
std::uint32_t convert(const ConvertJob& job);

// Swaps the two bytes of every whole pair, in place; a trailing odd byte stays.
void swap_pairs_in_place(std::uint8_t* bytes, std::uint32_t pair_count);

}  // namespace zub::pcm
