#include "pcm_engine/channels.h"

#include <cstring>

namespace zub::pcm {

Treatment route(std::uint32_t /*channel_mode*/, std::uint32_t channels, std::uint32_t out_bytes,
                bool /*wide_output*/) {
    if (channels <= 1) return Treatment::Mono;
    if (channels == 2) return Treatment::Stereo;
    if (channels <= 8) return out_bytes == 4 ? Treatment::DownMix32 : Treatment::DownMix16;
    return Treatment::FirstPair;
}

std::uint32_t keep_first_pair(std::uint8_t* samples, std::uint32_t sample_count,
                              std::uint32_t channels, std::uint32_t out_bytes) {
    const std::uint32_t groups = sample_count / channels;
    const std::size_t pair_bytes = std::size_t{2} * out_bytes;
    const std::size_t group_bytes = std::size_t{channels} * out_bytes;
    // Group k's pair lands at 2k, at or before the group's own start, so the
    // forward walk never overwrites a sample it has yet to read.
    for (std::uint32_t k = 1; k < groups; ++k) {
        std::memmove(samples + k * pair_bytes, samples + k * group_bytes, pair_bytes);
    }
    return groups;
}

ChannelResult post_process(const ChannelJob& job) {
    const std::uint32_t B = job.out_bytes;
    switch (route(job.channel_mode, job.channels, B, job.wide_output)) {
        case Treatment::Mono:
            return {2 * job.written * B};
        case Treatment::Stereo:
            return {job.written * B};
        case Treatment::DownMix16:
        case Treatment::DownMix32:
        case Treatment::FirstPair: {
            const std::uint32_t groups = keep_first_pair(job.samples, job.written, job.channels, B);
            return {2 * groups * B};
        }
    }
    return {0};
}

}  // namespace zub::pcm
