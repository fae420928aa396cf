// The portable kernels: one plain loop per path, written from the load and
// store policies of convert.h and the fixed-point rules of fixed_point.h.
// They are the reference that the hand-written kernels are tested against,
// and the fallback that finishes every span those leave. The kernel table
// (table.cpp) names each instantiation it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "pcm_engine/codec_rules.h"
#include "pcm_engine/convert.h"
#include "pcm_engine/fixed_point.h"
#include "pcm_engine/kernels/span.h"

namespace zub::pcm::kernels::portable {

// A span's units, held apart from the span itself: every loop below stores
// through byte pointers, which could otherwise be the span's own words.
struct Range {
    std::uint32_t first;
    std::uint32_t last;
    explicit Range(SpanArg s) : first(s.first), last(s.last) {}
};

// ---------------------------------------------------------------- conversions

// Samples [first, last) of the frame `in`: each read through Load, stored
// back into the frame through FrameStore (none for void) and to `out`
// through Store (none for void), Copies times. The output is declared apart
// from the frame, so that the compiler may vectorise the loop; a sample's
// frame slot never lies beyond its own unit, and the unit is read before the
// slot is written.
template <class Load, class FrameStore, class Store, std::uint32_t Copies>
std::uint32_t convert(SpanArg span) {
    std::uint8_t* const frame = span.in;
    std::uint8_t* __restrict const out = span.out;
    const Range s{span};
    if constexpr (std::is_void_v<FrameStore> && !std::is_void_v<Store>) {
        if constexpr (Copies == 1 && std::is_same_v<Load, typename Store::Layout>) {
            // The output is the frame's own layout: one block copy.
            std::memcpy(out + std::size_t{s.first} * Store::kBytes, frame + std::size_t{s.first} * Store::kBytes,
                        std::size_t{s.last - s.first} * Store::kBytes);
            return s.last;
        }
    }
    if constexpr (std::is_same_v<Store, store::Upper16> &&
                  (std::is_void_v<FrameStore> || std::is_same_v<FrameStore, store::Upper16>)) {
        // 16-bit output where the frame keeps no word: 16-bit lanes (the
        // loops of full words ran 2 to 4 times slower on x86-64, built for
        // AVX2 too).
        for (std::uint32_t k = s.first; k < s.last; ++k) {
            const std::uint8_t* unit = frame + std::size_t{k / Load::kSamplesPerUnit} * Load::kUnitBytes;
            const std::uint16_t half = Load::upper(unit, k % Load::kSamplesPerUnit);
            if constexpr (!std::is_void_v<FrameStore>) store_native(frame + std::size_t{k} * 2, half);
            for (std::uint32_t c = 0; c < Copies; ++c) store_native(out + (std::size_t{k} * Copies + c) * 2, half);
        }
        return s.last;
    }
    for (std::uint32_t k = s.first; k < s.last; ++k) {
        const std::uint8_t* unit = frame + std::size_t{k / Load::kSamplesPerUnit} * Load::kUnitBytes;
        const std::int32_t word = Load::word(unit, k % Load::kSamplesPerUnit);
        if constexpr (!std::is_void_v<FrameStore>) FrameStore::put(frame + std::size_t{k} * FrameStore::kBytes, word);
        if constexpr (!std::is_void_v<Store>) put_copies<Store, Copies>(out, k, word);
    }
    return s.last;
}

// Reverses the bytes of 8-byte units [first, last) of the frame in place (the
// big-endian binary64 units that the words leave in the frame).
inline std::uint32_t reverse64(SpanArg span) {
    std::uint8_t* const frame = span.in;
    const Range s{span};
    for (std::uint32_t k = s.first; k < s.last; ++k) {
        std::uint8_t* unit = frame + std::size_t{k} * 8;
        store_native(unit, load_be64(unit));
    }
    return s.last;
}

// ---------------------------------------------------------------- HDMV LPCM groups

// Slot `slot` of the payload as a full-scale word.
template <class Load>
std::int32_t slot_word(const std::uint8_t* payload, std::uint32_t slot) {
    const std::uint8_t* unit = payload + std::size_t{slot / Load::kSamplesPerUnit} * Load::kUnitBytes;
    return Load::word(unit, slot % Load::kSamplesPerUnit);
}

// Whole groups [first, last) of an HDMV LPCM payload `in`, `Groups.slots`
// slots each, to their `Groups.channels` audio samples at `out` in the
// order of Groups.source (one channel written twice, as stereo pairs).
// SwapBack: 16-bit big-endian samples, every slot of the group stored back
// swapped into the frame, the padding too.
template <class Load, class Store, const rules::HdmvGroups& Groups, bool SwapBack = false>
std::uint32_t hdmv_groups(SpanArg span) {
    std::uint8_t* const in = span.in;
    std::uint8_t* __restrict const out = span.out;
    const Range s{span};
    constexpr std::uint32_t kChannels = Groups.channels;
    constexpr std::uint32_t kCopies = kChannels == 1 ? 2 : 1;
    for (std::uint32_t k = s.first; k < s.last; ++k) {
        std::int32_t word[rules::kHdmvMaxGroupSlots];
        for (std::uint32_t slot = 0; slot < Groups.slots; ++slot) {
            word[slot] = slot_word<Load>(in, k * Groups.slots + slot);
            if constexpr (SwapBack) store::Upper16::put(in + (std::size_t{k} * Groups.slots + slot) * 2, word[slot]);
        }
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            put_copies<Store, kCopies>(out, std::size_t{k} * kChannels + c, word[Groups.source[c]]);
        }
    }
    return s.last;
}

// Audio samples [first, last) of the groups, where the group row left off:
// the samples of a group cut at the capacity (through the group's order,
// `mapped`) or of the frame's trailing incomplete group (as they lie, its
// padding dropped). Reads only slots that the samples name; writes nothing
// into the frame.
template <class Load, class Store>
void hdmv_rest(const std::uint8_t* payload, std::uint8_t* out, const rules::HdmvGroups& groups, std::uint32_t first,
               std::uint32_t last, bool mapped) {
    for (std::uint32_t k = first; k < last; ++k) {
        const std::uint32_t g = k / groups.channels;
        const std::uint32_t c = k % groups.channels;
        const std::int32_t word = slot_word<Load>(payload, g * groups.slots + (mapped ? groups.source[c] : c));
        if (groups.channels == 1) {
            put_copies<Store, 2>(out, k, word);
        } else {
            put_copies<Store, 1>(out, k, word);
        }
    }
}

// ---------------------------------------------------------------- channels

// Output samples are little-endian; the targets are too, so a native load or
// store through memcpy is the sample's byte layout.
template <typename T>
T sample_at(const std::uint8_t* base, std::size_t index) {
    T value;
    std::memcpy(&value, base + index * sizeof(T), sizeof(T));
    return value;
}
template <typename T>
void put_sample(std::uint8_t* base, std::size_t index, T value) {
    std::memcpy(base + index * sizeof(T), &value, sizeof(T));
}

// A mix of one width: its samples, the type its sums are taken in, its
// centre and side weights and how a sum is brought back into a sample.
struct MixQ15 {
    using Sample = std::int16_t;
    using Wide = std::int32_t;
    static Wide centre(Wide v) { return fx::mul_q15(v, fx::kCentreGainQ15); }
    static Wide side(Wide v) { return fx::half(v); }
    static Sample narrow(Wide v) { return fx::saturate16(v); }
};
struct MixQ31 {
    using Sample = std::int32_t;
    using Wide = std::int64_t;
    static Wide centre(Wide v) { return fx::mul_q31(v, fx::kCentreGainQ31); }
    static Wide side(Wide v) { return fx::mul_q31(v, fx::kSideGainQ31); }
    static Sample narrow(Wide v) { return fx::saturate32(v); }
};

// Where the stereo down-mix takes its terms within a group:
// left = x0 + centre(x2) + side(x[left_side]),
// right = x1 + centre(x[right_centre]) + side(x[right_side]); 0 means no side term.
struct DownMixLayout {
    unsigned right_centre;
    unsigned left_side;
    unsigned right_side;
};

// The channel order of a group: WAV order (FL FR FC LFE ... SL SR), or HDMV
// LPCM's own, which the fused forms mix as the frame holds it: 5.1 as
// L R C Ls Rs LFE (and five channels with their padding), 7.1 as
// L R C Ls Rls Rrs Rs LFE (and 7.0 with its padding).
enum class Order : std::uint8_t { Wav, Hdmv51, Hdmv71 };

// The surround terms: the side pair of WAV order (for 5.0 and quad-like
// five channels the back pair, x3 x4), or HDMV LPCM's Ls and Rs.
constexpr DownMixLayout down_mix_layout(unsigned channels, Order order = Order::Wav) {
    if (order == Order::Hdmv51) return {2, 3, 4};
    if (order == Order::Hdmv71) return {2, 3, 6};
    switch (channels) {
        case 3: return {2, 0, 0};
        case 4: return {3, 0, 0};
        case 5: return {2, 3, 4};
        case 6: return {2, 4, 5};
        case 7: return {2, 5, 6};
        default: return {2, 6, 7};  // 8
    }
}

// Groups [first, last) of Channels samples to stereo pairs, front to back:
// in place, each output pair lies at or before its own group's start, so it
// only covers samples already read.
template <unsigned Channels, typename M, Order Layout = Order::Wav>
std::uint32_t down_mix(SpanArg span) {
    std::uint8_t* const samples = span.in;
    std::uint8_t* const out = span.out;
    const Range s{span};
    using Sample = typename M::Sample;
    using Wide = typename M::Wide;
    constexpr DownMixLayout layout = down_mix_layout(Channels, Layout);
    for (std::uint32_t k = s.first; k < s.last; ++k) {
        const std::size_t in = std::size_t{k} * Channels;
        const auto x = [&](unsigned c) { return Wide{sample_at<Sample>(samples, in + c)}; };
        const Wide centre = M::centre(x(2));
        Wide left = x(0) + centre;
        Wide right = x(1) + (layout.right_centre == 2 ? centre : M::centre(x(layout.right_centre)));
        if constexpr (layout.left_side != 0) left += M::side(x(layout.left_side));
        if constexpr (layout.right_side != 0) right += M::side(x(layout.right_side));
        put_sample(out, 2 * std::size_t{k}, M::narrow(left));
        put_sample(out, 2 * std::size_t{k} + 1, M::narrow(right));
    }
    return s.last;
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

// Groups [first, last) of 7 or 8 channels folded to six, front to back as in
// down_mix(). Slots 0 and 1 are copied as they are, slots 2 to 5 clamped to
// the symmetric range.
template <unsigned Channels>
std::uint32_t fold_to_six(SpanArg span) {
    std::uint8_t* const samples = span.in;
    std::uint8_t* const out6 = span.out;
    const Range s{span};
    constexpr FoldLayout layout = fold_layout(Channels);
    for (std::uint32_t k = s.first; k < s.last; ++k) {
        const std::size_t in = std::size_t{k} * Channels;
        const auto x = [&](unsigned c) { return std::int32_t{sample_at<std::int16_t>(samples, in + c)}; };
        const std::int32_t slots[6] = {x(0), x(1), x(2), x(layout.slot3),
                                       x(layout.slot4) + MixQ15::centre(x(layout.slot4_centre)),
                                       x(layout.slot5) + MixQ15::centre(x(layout.slot5_centre))};
        const std::size_t out = 6 * std::size_t{k};
        put_sample(out6, out, static_cast<std::int16_t>(slots[0]));
        put_sample(out6, out + 1, static_cast<std::int16_t>(slots[1]));
        for (unsigned slot = 2; slot < 6; ++slot) put_sample(out6, out + slot, fx::saturate16_symmetric(slots[slot]));
    }
    return s.last;
}

// Groups [first, last) of five 16-bit samples to six, in place (`out` is
// `in`), back to front: output group k (from sample 6k) starts at or after
// input group k (from 5k), so it only covers samples already moved.
inline std::uint32_t five_to_six(SpanArg span) {
    std::uint8_t* const samples = span.out;
    const Range s{span};
    for (std::uint32_t remaining = s.last; remaining > s.first; --remaining) {
        const std::uint32_t k = remaining - 1;
        std::int16_t x[5];
        for (unsigned c = 0; c < 5; ++c) x[c] = sample_at<std::int16_t>(samples, 5 * std::size_t{k} + c);
        const std::int16_t group[6] = {x[0], x[1], x[2], 0, x[3], x[4]};
        for (unsigned c = 0; c < 6; ++c) put_sample(samples, 6 * std::size_t{k} + c, group[c]);
    }
    return s.first;
}

// Groups [first, last) of `s.channels` samples (9 or more), each reduced to
// its first two, in place: group k's pair lands at 2k, at or before the
// group's own start, so the forward walk never overwrites a sample it has
// yet to read.
template <std::uint32_t SampleBytes>
std::uint32_t first_pair(SpanArg span) {
    std::uint8_t* const in = span.in;
    std::uint8_t* const out = span.out;
    const Range s{span};
    constexpr std::size_t kPairBytes = 2 * SampleBytes;
    const std::size_t group_bytes = std::size_t{span.channels} * SampleBytes;
    for (std::uint32_t k = s.first; k < s.last; ++k) {
        std::memmove(out + k * kPairBytes, in + k * group_bytes, kPairBytes);
    }
    return s.last;
}

}  // namespace zub::pcm::kernels::portable
