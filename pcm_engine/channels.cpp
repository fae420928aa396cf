/*
 * Regroups converted PCM samples from one channel layout to another, once the routing step has
 * chosen a treatment. regroup() settles where the samples are read from, how many slots a group
 * has and which kernel path fits, then passes whole groups to mix_or_fold(), expand_five() or
 * keep_first_pair() and turns the sample count they return into bytes. The functions outside the
 * anonymous namespace that take no job run the same helpers in place on one buffer. No state is
 * kept between calls.
 */
#include "pcm_engine/channels.h"

#include <cstddef>
#include <cstring>

#include "pcm_engine/kernels/table.h"

namespace zub::pcm {
namespace {

using kernels::GroupPath;
using kernels::Isa;

// The treatments that mix or fold whole groups of `channels` samples from
// `in` to `out`, for the channel counts they take; others write nothing.
std::uint32_t mix_or_fold(GroupPath path, Isa isa, std::uint8_t* in, std::uint8_t* out,
                          std::uint32_t sample_count, std::uint32_t channels, std::uint32_t out_per_group) {
    // The HDMV paths accept six slots only, so regroup() must pass padded five-channel groups as
    // 6, not 5.
    const bool takes = path == GroupPath::FoldToSix ? channels == 7 || channels == 8
                       : path == GroupPath::DownMix16Hdmv6 || path == GroupPath::DownMix16Hdmv6Swapped ||
                               path == GroupPath::DownMix32Hdmv6
                           ? channels == 6
                           : channels >= 3 && channels <= 8;
    if (!takes) return 0;
    // The check above keeps the divisor at 3 or more. 20 samples of 6 channels make 3 groups: the
    // last 2 samples are dropped and a stereo mix returns 6.
    const std::uint32_t groups = sample_count / channels;
    kernels::run(path, isa, in, out, groups, channels);
    return out_per_group * groups;
}
std::uint32_t mix_or_fold(GroupPath path, Isa isa, std::uint8_t* samples, std::uint32_t sample_count,
                          std::uint32_t channels, std::uint32_t out_per_group) {
    return mix_or_fold(path, isa, samples, samples, sample_count, channels, out_per_group);
}

// The whole groups of five that fit in `capacity` bytes, expanded to groups
// of six in place.
constexpr std::uint32_t kFiveToSixGroupBytes = 6 * sizeof(std::int16_t);
std::uint32_t expand_five(Isa isa, std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t capacity) {
    const std::uint32_t whole = sample_count / 5;
    // Samples are 2 bytes here, so an output group takes 12: a capacity of 100 holds 8 groups, and
    // 50 input samples (10 groups) then return 48, not 60.
    const std::uint32_t fit = capacity / kFiveToSixGroupBytes;
    const std::uint32_t groups = whole < fit ? whole : fit;
    // Group k is read at sample 5k and written at 6k. Going forward, group 0 would fill samples 0
    // to 5 and destroy sample 5, the first of group 1.
    kernels::run_back_to_front(GroupPath::FiveToSix, isa, samples, groups, 5);
    return 6 * groups;
}

}  // namespace

std::uint32_t down_mix16(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t channels) {
    return mix_or_fold(GroupPath::DownMix16, kernels::kShippingIsa, samples, sample_count, channels, 2);
}
std::uint32_t down_mix32(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t channels) {
    return mix_or_fold(GroupPath::DownMix32, kernels::kShippingIsa, samples, sample_count, channels, 2);
}
// Shares the channel check and group count with down_mix16(), so the two can differ only through
// the kernels.
std::uint32_t down_mix16_reference(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t channels) {
    return mix_or_fold(GroupPath::DownMix16, Isa::Portable, samples, sample_count, channels, 2);
}
std::uint32_t down_mix32_reference(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t channels) {
    return mix_or_fold(GroupPath::DownMix32, Isa::Portable, samples, sample_count, channels, 2);
}
std::uint32_t fold_to_six(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t channels) {
    return mix_or_fold(GroupPath::FoldToSix, kernels::kShippingIsa, samples, sample_count, channels, 6);
}
std::uint32_t fold_to_six_reference(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t channels) {
    return mix_or_fold(GroupPath::FoldToSix, Isa::Portable, samples, sample_count, channels, 6);
}
std::uint32_t five_to_six(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t capacity) {
    return expand_five(kernels::kShippingIsa, samples, sample_count, capacity);
}
std::uint32_t five_to_six_reference(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t capacity) {
    return expand_five(Isa::Portable, samples, sample_count, capacity);
}

std::uint32_t keep_first_pair(std::uint8_t* samples, std::uint32_t sample_count,
                              std::uint32_t channels, std::uint32_t out_bytes) {
    // There is no pair to keep below two channels; this also keeps zero out of the division.
    if (channels < 2) return 0;
    const std::uint32_t groups = sample_count / channels;
    const std::size_t pair_bytes = std::size_t{2} * out_bytes;
    const std::size_t group_bytes = std::size_t{channels} * out_bytes;
    // Group k's pair lands at 2k, at or before the group's own start, so the
    // forward walk never overwrites a sample it has yet to read.
    for (std::uint32_t k = 1; k < groups; ++k) {
        // Group 0 is already in place. With 3 channels, group 1 moves from sample 3 to sample 2,
        // so the ranges overlap and memcpy would not do.
        std::memmove(samples + k * pair_bytes, samples + k * group_bytes, pair_bytes);
    }
    return 2 * groups;
}

// Expects a treatment that moves samples; one that leaves them would get a size of 0 here.
// job.channels must not be 0, as it is used as a divisor.
template <KernelSet Kernels>
ChannelResult regroup(const ChannelJob& job, Treatment treatment) {
    const Isa isa = kernels::isa_of(Kernels);
    const std::uint32_t B = job.out_bytes;
    const std::uint32_t n = job.written;
    std::uint8_t* const s = job.samples;
    const Source& source = job.source;
    // Only the down-mixes and the fold read from here; FirstPair and FiveToSix work on the
    // destination whatever the source says.
    std::uint8_t* const in = source.frame != nullptr ? source.frame : s;
    switch (treatment) {
        case Treatment::DownMix16: {
            // Five channels and their padding lie as HDMV 5.1 does, whose mix
            // reads no sixth sample; seven and theirs mix as eight, whose mix
            // reads no eighth.
            const std::uint32_t slots = source.padded ? job.channels + 1 : job.channels;
            // n leaves out the padding, while the kernel steps over it. Dividing first drops a
            // partial group: 23 samples of 5 channels are 4 groups, so the count is 24 slots.
            const std::uint32_t count = source.padded ? n / job.channels * slots : n;
            const bool hdmv_order = source.padded ? slots == 6 : source.hdmv_six;
            const GroupPath path = hdmv_order ? (source.swapped ? GroupPath::DownMix16Hdmv6Swapped
                                                                : GroupPath::DownMix16Hdmv6)
                                              : (source.swapped ? GroupPath::DownMix16Swapped
                                                                : GroupPath::DownMix16);
            return {mix_or_fold(path, isa, in, s, count, slots, 2) * B};
        }
        case Treatment::DownMix32: {
            const GroupPath path = source.hdmv_six ? GroupPath::DownMix32Hdmv6 : GroupPath::DownMix32;
            return {mix_or_fold(path, isa, in, s, n, job.channels, 2) * B};
        }
        case Treatment::FirstPair: return {keep_first_pair(s, n, job.channels, B) * B};
        case Treatment::FoldToSix: return {mix_or_fold(GroupPath::FoldToSix, isa, in, s, n, job.channels, 6) * B};
        case Treatment::FiveToSix: {
            const std::uint32_t groups = expand_five(isa, s, n, job.capacity) / 6;
            // With 50 frame samples and room for 100 bytes, 8 of 10 groups fit: the size is 96 and
            // 50 - 40 = 10 samples are undelivered.
            ChannelResult result{6 * groups * B};
            // Fewer than floor(N / 5) groups leave 5 or more samples undelivered.
            if (groups < job.frame_samples / 5) result.undelivered = job.frame_samples - 5 * groups;
            return result;
        }
        default: break;  // post_process() keeps the treatments that leave the samples
    }
    return {0};
}

// The template body is visible only here, so another KernelSet needs its own instantiation line to
// link.
template ChannelResult regroup<KernelSet::Shipping>(const ChannelJob&, Treatment);
template ChannelResult regroup<KernelSet::Portable>(const ChannelJob&, Treatment);

}  // namespace zub::pcm
