#include "pcm_engine/convert.h"

#include <cstring>

namespace zub::pcm {
namespace {

// Writes `count` 16-bit samples twice each: sample k at output 2k and 2k + 1.
void duplicate16(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    for (std::uint32_t k = 0; k < count; ++k) {
        std::memcpy(out + 4 * k, in + 2 * k, 2);
        std::memcpy(out + 4 * k + 2, in + 2 * k, 2);
    }
}

std::uint32_t convert_int16(const ConvertJob& job) {
    if (job.format.order == ByteOrder::Big) swap_pairs_in_place(job.payload, job.payload_bytes / 2);
    const std::uint32_t count = samples_that_fit(job.samples, 2, job.mono, job.capacity);
    if (job.mono) {
        duplicate16(job.payload, job.dest, count);
    } else if (count != 0) {
        std::memcpy(job.dest, job.payload, std::size_t{count} * 2);
    }
    return count;
}

}  // namespace

void swap_pairs_in_place(std::uint8_t* bytes, std::uint32_t pair_count) {
    for (std::uint32_t k = 0; k < pair_count; ++k) {
        const std::uint8_t first = bytes[2 * k];
        bytes[2 * k] = bytes[2 * k + 1];
        bytes[2 * k + 1] = first;
    }
}

std::uint32_t convert(const ConvertJob& job) {
    switch (job.format.encoding) {
        case Encoding::Int16: return convert_int16(job);
        default: return 0;
    }
}

}  // namespace zub::pcm
