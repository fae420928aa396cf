#include "pcm_engine/channels.h"

#include <cstddef>
#include <cstring>

#include "pcm_engine/fixed_point.h"
#include "pcm_engine/simd/downmix.h"
#include "wrapzubpcmcalbody.h"

namespace zub::pcm {
namespace {

// Output samples are little-endian; the targets are too, so a native load or
// store through memcpy is the sample's byte layout.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "samples are stored in native order");

// Loads and stores one sample of type T at a sample index.
template <typename T>
struct SampleIo {
    static T load(const std::uint8_t* base, std::size_t index) {
        T value;
        std::memcpy(&value, base + index * sizeof(T), sizeof(T));
        return value;
    }
    static void store(std::uint8_t* base, std::size_t index, T value) {
        std::memcpy(base + index * sizeof(T), &value, sizeof(T));
    }
};

// Load policies: one sample, widened to the type its sums are taken in.
struct Load16 {
    using Wide = std::int32_t;
    static Wide at(const std::uint8_t* base, std::size_t index) {
        return SampleIo<std::int16_t>::load(base, index);
    }
};
struct Load32 {
    using Wide = std::int64_t;
    static Wide at(const std::uint8_t* base, std::size_t index) {
        return SampleIo<std::int32_t>::load(base, index);
    }
};

// Store policies: a wide value brought into a sample and stored.
struct StoreSaturated16 {
    static void at(std::uint8_t* base, std::size_t index, std::int32_t value) {
        SampleIo<std::int16_t>::store(base, index, fx::saturate16(value));
    }
};
struct StoreSymmetric16 {
    static void at(std::uint8_t* base, std::size_t index, std::int32_t value) {
        SampleIo<std::int16_t>::store(base, index, fx::saturate16_symmetric(value));
    }
};
// For values that were loaded as 16-bit samples and are stored unchanged.
struct StoreExact16 {
    static void at(std::uint8_t* base, std::size_t index, std::int32_t value) {
        SampleIo<std::int16_t>::store(base, index, static_cast<std::int16_t>(value));
    }
};
struct StoreSaturated32 {
    static void at(std::uint8_t* base, std::size_t index, std::int64_t value) {
        SampleIo<std::int32_t>::store(base, index, fx::saturate32(value));
    }
};

// Gain policies: the centre and side weights of one width.
struct GainsQ15 {
    static std::int32_t centre(std::int32_t v) { return fx::mul_q15(v, fx::kCentreGainQ15); }
    static std::int32_t side(std::int32_t v) { return fx::half(v); }
};
struct GainsQ31 {
    static std::int64_t centre(std::int64_t v) { return fx::mul_q31(v, fx::kCentreGainQ31); }
    static std::int64_t side(std::int64_t v) { return fx::mul_q31(v, fx::kSideGainQ31); }
};

// A mix of one width: how its samples are loaded, weighted and stored.
template <typename LoadPolicy, typename GainPolicy, typename StorePolicy>
struct Mix {
    using Load = LoadPolicy;
    using Gains = GainPolicy;
    using Store = StorePolicy;
};
using MixQ15 = Mix<Load16, GainsQ15, StoreSaturated16>;
using MixQ31 = Mix<Load32, GainsQ31, StoreSaturated32>;

// Where the stereo down-mix takes its terms within a group:
// left = x0 + centre(x2) + side(x[left_side]),
// right = x1 + centre(x[right_centre]) + side(x[right_side]); 0 means no side term.
struct DownMixLayout {
    unsigned right_centre;
    unsigned left_side;
    unsigned right_side;
};

constexpr DownMixLayout down_mix_layout(unsigned channels) {
    switch (channels) {
        case 3: return {2, 0, 0};
        case 4: return {3, 0, 0};
        case 5: return {2, 3, 4};
        case 6: return {2, 4, 5};
        default: return {2, 3, 6};  // 7 and 8
    }
}

// Groups [first, groups) of the plain loop; the groups before `first` are
// already mixed (each output pair lies before its successors' inputs, so the
// walk may resume anywhere).
template <unsigned Channels, typename M>
std::uint32_t down_mix_groups(std::uint8_t* samples, std::uint32_t groups, std::uint32_t first = 0) {
    using Load = typename M::Load;
    using Gains = typename M::Gains;
    using Wide = typename Load::Wide;
    constexpr DownMixLayout layout = down_mix_layout(Channels);
    for (std::uint32_t k = first; k < groups; ++k) {
        const std::size_t in = std::size_t{k} * Channels;
        const Wide centre = Gains::centre(Load::at(samples, in + 2));
        Wide left = Load::at(samples, in) + centre;
        Wide right = Load::at(samples, in + 1);
        if constexpr (layout.right_centre == 2) {
            right += centre;
        } else {
            right += Gains::centre(Load::at(samples, in + layout.right_centre));
        }
        if constexpr (layout.left_side != 0) left += Gains::side(Load::at(samples, in + layout.left_side));
        if constexpr (layout.right_side != 0) right += Gains::side(Load::at(samples, in + layout.right_side));
        M::Store::at(samples, 2 * std::size_t{k}, left);
        M::Store::at(samples, 2 * std::size_t{k} + 1, right);
    }
    return 2 * groups;
}

// The plain loop for a channel count, from group `first` (groups before it
// were mixed by a vector kernel).
template <typename M>
std::uint32_t down_mix(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t channels,
                       std::uint32_t first = 0) {
    switch (channels) {
        case 3: return down_mix_groups<3, M>(samples, sample_count / 3, first);
        case 4: return down_mix_groups<4, M>(samples, sample_count / 4, first);
        case 5: return down_mix_groups<5, M>(samples, sample_count / 5, first);
        case 6: return down_mix_groups<6, M>(samples, sample_count / 6, first);
        case 7: return down_mix_groups<7, M>(samples, sample_count / 7, first);
        case 8: return down_mix_groups<8, M>(samples, sample_count / 8, first);
        default: return 0;
    }
}

// Where the fold takes slots 3 to 5 within a group:
// slot 3 = x[slot3], slot 4 = x[slot4] + centre(x[slot4_centre]), slot 5 likewise.
struct FoldLayout {
    unsigned slot3;
    unsigned slot4;
    unsigned slot4_centre;
    unsigned slot5;
    unsigned slot5_centre;
};

constexpr FoldLayout fold_layout(unsigned channels) {
    return channels == 8 ? FoldLayout{3, 4, 6, 5, 7} : FoldLayout{2, 3, 5, 4, 6};
}

// Groups [first, groups); as in down_mix_groups(), the walk may resume anywhere.
template <unsigned Channels>
std::uint32_t fold_groups(std::uint8_t* samples, std::uint32_t groups, std::uint32_t first = 0) {
    constexpr FoldLayout layout = fold_layout(Channels);
    for (std::uint32_t k = first; k < groups; ++k) {
        const std::size_t in = std::size_t{k} * Channels;
        const std::int32_t x0 = Load16::at(samples, in);
        const std::int32_t x1 = Load16::at(samples, in + 1);
        const std::int32_t x2 = Load16::at(samples, in + 2);
        const std::int32_t s3 = Load16::at(samples, in + layout.slot3);
        const std::int32_t s4 = Load16::at(samples, in + layout.slot4) +
                                GainsQ15::centre(Load16::at(samples, in + layout.slot4_centre));
        const std::int32_t s5 = Load16::at(samples, in + layout.slot5) +
                                GainsQ15::centre(Load16::at(samples, in + layout.slot5_centre));
        const std::size_t out = 6 * std::size_t{k};
        StoreExact16::at(samples, out, x0);
        StoreExact16::at(samples, out + 1, x1);
        StoreSymmetric16::at(samples, out + 2, x2);
        StoreSymmetric16::at(samples, out + 3, s3);
        StoreSymmetric16::at(samples, out + 4, s4);
        StoreSymmetric16::at(samples, out + 5, s5);
    }
    return 6 * groups;
}

constexpr std::uint32_t kFiveToSixGroupBytes = 6 * sizeof(std::int16_t);

}  // namespace

// The vector kernel takes the whole blocks it has (none for the channel
// counts it lacks); the plain loop mixes what it leaves.
ZUB_KERNEL_ENTRY std::uint32_t down_mix16(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t channels) {
    if (channels == 0) return 0;
    const std::uint32_t done = simd::down_mix16_blocks(samples, sample_count / channels, channels);
    return down_mix<MixQ15>(samples, sample_count, channels, done);
}

ZUB_KERNEL_ENTRY std::uint32_t down_mix32(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t channels) {
    if (channels == 0) return 0;
    const std::uint32_t done = simd::down_mix32_blocks(samples, sample_count / channels, channels);
    return down_mix<MixQ31>(samples, sample_count, channels, done);
}

std::uint32_t down_mix16_reference(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t channels) {
    return down_mix<MixQ15>(samples, sample_count, channels);
}

std::uint32_t down_mix32_reference(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t channels) {
    return down_mix<MixQ31>(samples, sample_count, channels);
}

std::uint32_t keep_first_pair(std::uint8_t* samples, std::uint32_t sample_count,
                              std::uint32_t channels, std::uint32_t out_bytes) {
    if (channels < 2) return 0;
    const std::uint32_t groups = sample_count / channels;
    const std::size_t pair_bytes = std::size_t{2} * out_bytes;
    const std::size_t group_bytes = std::size_t{channels} * out_bytes;
    // Group k's pair lands at 2k, at or before the group's own start, so the
    // forward walk never overwrites a sample it has yet to read.
    for (std::uint32_t k = 1; k < groups; ++k) {
        std::memmove(samples + k * pair_bytes, samples + k * group_bytes, pair_bytes);
    }
    return 2 * groups;
}

namespace {

// The whole groups of five that fit in `capacity` bytes as groups of six.
std::uint32_t five_to_six_groups(std::uint32_t sample_count, std::uint32_t capacity) {
    const std::uint32_t whole = sample_count / 5;
    const std::uint32_t fit = capacity / kFiveToSixGroupBytes;
    return whole < fit ? whole : fit;
}

// Groups [first, groups), back to front: output group k (from 6k) starts at
// or after input group k (from 5k), so it only covers samples already moved.
void expand_groups(std::uint8_t* samples, std::uint32_t first, std::uint32_t groups) {
    using Io = SampleIo<std::int16_t>;
    for (std::uint32_t remaining = groups; remaining > first; --remaining) {
        const std::uint32_t k = remaining - 1;
        const std::size_t in = 5 * std::size_t{k};
        const std::int16_t x0 = Io::load(samples, in);
        const std::int16_t x1 = Io::load(samples, in + 1);
        const std::int16_t x2 = Io::load(samples, in + 2);
        const std::int16_t x3 = Io::load(samples, in + 3);
        const std::int16_t x4 = Io::load(samples, in + 4);
        const std::size_t out = 6 * std::size_t{k};
        Io::store(samples, out, x0);
        Io::store(samples, out + 1, x1);
        Io::store(samples, out + 2, x2);
        Io::store(samples, out + 3, 0);
        Io::store(samples, out + 4, x3);
        Io::store(samples, out + 5, x4);
    }
}

}  // namespace

// The plain loop takes the last groups, the vector kernel then those before them.
ZUB_KERNEL_ENTRY std::uint32_t five_to_six(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t capacity) {
    const std::uint32_t groups = five_to_six_groups(sample_count, capacity);
    const std::uint32_t blocked = simd::five_to_six_blocked(groups);
    expand_groups(samples, blocked, groups);
    simd::five_to_six_blocks(samples, blocked);
    return 6 * groups;
}

std::uint32_t five_to_six_reference(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t capacity) {
    const std::uint32_t groups = five_to_six_groups(sample_count, capacity);
    expand_groups(samples, 0, groups);
    return 6 * groups;
}

std::uint32_t fold_to_six_reference(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t channels) {
    switch (channels) {
        case 7: return fold_groups<7>(samples, sample_count / 7);
        case 8: return fold_groups<8>(samples, sample_count / 8);
        default: return 0;
    }
}

ZUB_KERNEL_ENTRY std::uint32_t fold_to_six(std::uint8_t* samples, std::uint32_t sample_count, std::uint32_t channels) {
    if (channels != 7 && channels != 8) return 0;
    const std::uint32_t groups = sample_count / channels;
    const std::uint32_t done = simd::fold16_blocks(samples, groups, channels);
    return channels == 7 ? fold_groups<7>(samples, groups, done) : fold_groups<8>(samples, groups, done);
}

template <KernelSet Kernels>
ChannelResult regroup(const ChannelJob& job, Treatment treatment) {
    const std::uint32_t B = job.out_bytes;
    const std::uint32_t n = job.written;
    std::uint8_t* const s = job.samples;
    constexpr bool shipping = Kernels == KernelSet::Shipping;
    switch (treatment) {
        case Treatment::DownMix16:
            return {(shipping ? down_mix16(s, n, job.channels) : down_mix16_reference(s, n, job.channels)) * B};
        case Treatment::DownMix32:
            return {(shipping ? down_mix32(s, n, job.channels) : down_mix32_reference(s, n, job.channels)) * B};
        case Treatment::FirstPair: return {keep_first_pair(s, n, job.channels, B) * B};
        case Treatment::FoldToSix:
            return {(shipping ? fold_to_six(s, n, job.channels) : fold_to_six_reference(s, n, job.channels)) * B};
        case Treatment::FiveToSix: {
            const std::uint32_t groups =
                (shipping ? five_to_six(s, n, job.capacity) : five_to_six_reference(s, n, job.capacity)) / 6;
            ChannelResult result{6 * groups * B};
            // Fewer than floor(N / 5) groups leave 5 or more samples undelivered.
            if (groups < job.frame_samples / 5) result.undelivered = job.frame_samples - 5 * groups;
            return result;
        }
        default: break;  // post_process() keeps the treatments that leave the samples
    }
    return {0};
}

template ChannelResult regroup<KernelSet::Shipping>(const ChannelJob&, Treatment);
template ChannelResult regroup<KernelSet::Portable>(const ChannelJob&, Treatment);

}  // namespace zub::pcm
