// The portable kernels: one plain loop per path, written from the load and
// store policies of convert.h and the fixed-point rules of fixed_point.h.
// They are the reference that the hand-written kernels are tested against,
// and the fallback that finishes every pass those leave.
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "pcm_engine/convert.h"
#include "pcm_engine/fixed_point.h"
#include "pcm_engine/kernels/table.h"

namespace zub::pcm::kernels::portable {
namespace {

// ---------------------------------------------------------------- conversions

// Samples [first, last): each read through Load, stored back into the frame
// through FrameStore (none for void) and to `out` through Store (none for
// void), Copies times. The output is declared apart from the frame, so that
// the compiler may vectorise the loop; a sample's frame slot never lies
// beyond its own unit, and the unit is read before the slot is written.
template <class Load, class FrameStore, class Store, std::uint32_t Copies>
void samples(std::uint8_t* frame, std::uint8_t* __restrict out, std::uint32_t first, std::uint32_t last) {
    if constexpr (std::is_void_v<FrameStore> && !std::is_void_v<Store>) {
        if constexpr (Copies == 1 && std::is_same_v<Load, typename Store::Layout>) {
            // The output is the frame's own layout: one block copy.
            std::memcpy(out + std::size_t{first} * Store::kBytes, frame + std::size_t{first} * Store::kBytes,
                        std::size_t{last - first} * Store::kBytes);
            return;
        }
    }
    if constexpr (std::is_same_v<Store, store::Upper16> &&
                  (std::is_void_v<FrameStore> || std::is_same_v<FrameStore, store::Upper16>)) {
        // 16-bit output where the frame keeps no word: 16-bit lanes (the
        // loops of full words run 3 to 5 times slower on x86-64's SSE2).
        for (std::uint32_t k = first; k < last; ++k) {
            const std::uint8_t* unit = frame + std::size_t{k / Load::kSamplesPerUnit} * Load::kUnitBytes;
            const std::uint16_t half = Load::upper(unit, k % Load::kSamplesPerUnit);
            if constexpr (!std::is_void_v<FrameStore>) store_native(frame + std::size_t{k} * 2, half);
            for (std::uint32_t c = 0; c < Copies; ++c) store_native(out + (std::size_t{k} * Copies + c) * 2, half);
        }
        return;
    }
    for (std::uint32_t k = first; k < last; ++k) {
        const std::uint8_t* unit = frame + std::size_t{k / Load::kSamplesPerUnit} * Load::kUnitBytes;
        const std::int32_t word = Load::word(unit, k % Load::kSamplesPerUnit);
        if constexpr (!std::is_void_v<FrameStore>) FrameStore::put(frame + std::size_t{k} * FrameStore::kBytes, word);
        if constexpr (!std::is_void_v<Store>) put_copies<Store, Copies>(out, k, word);
    }
}

// The pass at its output width and copies.
template <class Load, class FrameStore = void>
std::uint32_t pass(const Pass& p) {
    if (p.first >= p.last) return p.first;
    if (p.out_bytes == store::Word32::kBytes) {
        if (p.copies == 2) {
            samples<Load, FrameStore, store::Word32, 2>(p.frame, p.out, p.first, p.last);
        } else {
            samples<Load, FrameStore, store::Word32, 1>(p.frame, p.out, p.first, p.last);
        }
    } else if (p.out_bytes == store::Upper16::kBytes) {
        if (p.copies == 2) {
            samples<Load, FrameStore, store::Upper16, 2>(p.frame, p.out, p.first, p.last);
        } else {
            samples<Load, FrameStore, store::Upper16, 1>(p.frame, p.out, p.first, p.last);
        }
    } else if constexpr (!std::is_void_v<FrameStore>) {
        samples<Load, FrameStore, void, 1>(p.frame, nullptr, p.first, p.last);
    }
    return p.last;
}

}  // namespace

std::uint32_t unsigned8(const Pass& p) { return pass<load::Unsigned8>(p); }
std::uint32_t signed8(const Pass& p) { return pass<load::Signed8>(p); }
std::uint32_t int16_little(const Pass& p) { return pass<load::Int16Little>(p); }
std::uint32_t int16_big(const Pass& p) { return pass<load::Int16Big, store::Upper16>(p); }
std::uint32_t packed20(const Pass& p) { return pass<load::Packed20>(p); }
std::uint32_t int24_little(const Pass& p) { return pass<load::Int24Little>(p); }
std::uint32_t int24_big(const Pass& p) { return pass<load::Int24Big>(p); }
std::uint32_t int32_little(const Pass& p) { return pass<load::Int32Little>(p); }
std::uint32_t int32_big(const Pass& p) { return pass<load::Int32Big, store::Word32>(p); }
std::uint32_t float32_little(const Pass& p) { return pass<load::Float32Little, store::Word32>(p); }
std::uint32_t float32_big(const Pass& p) { return pass<load::Float32Big, store::Word32>(p); }
std::uint32_t float64_little(const Pass& p) { return pass<load::Float64Little, store::Word32>(p); }
std::uint32_t float64_big(const Pass& p) { return pass<load::Float64Big, store::Word32>(p); }

namespace {
inline void reverse_units64(std::uint8_t* frame, std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t k = first; k < last; ++k) {
        std::uint8_t* unit = frame + std::size_t{k} * 8;
        store_native(unit, load_be64(unit));
    }
}
}  // namespace

void reverse64(std::uint8_t* frame, std::uint32_t first, std::uint32_t last) { reverse_units64(frame, first, last); }

// ---------------------------------------------------------------- channels

namespace {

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

// The HDMV LPCM order of six channels (L R C Ls Rs LFE) mixes like five.
enum class Order : std::uint8_t { Standard, Hdmv6 };

constexpr DownMixLayout down_mix_layout(unsigned channels, Order order = Order::Standard) {
    if (order == Order::Hdmv6) return {2, 3, 4};
    switch (channels) {
        case 3: return {2, 0, 0};
        case 4: return {3, 0, 0};
        case 5: return {2, 3, 4};
        case 6: return {2, 4, 5};
        default: return {2, 3, 6};  // 7 and 8
    }
}

// Groups [first, groups), front to back: in place, each output pair lies at
// or before its own group's start, so it only covers samples already read.
// Swapped: the samples are big-endian 16-bit ones, each stored back swapped
// into `in_samples` (the frame) as its group is read.
template <unsigned Channels, typename M, Order Layout = Order::Standard, bool Swapped = false>
std::uint32_t mix_groups(std::uint8_t* in_samples, std::uint8_t* out, std::uint32_t first, std::uint32_t groups) {
    using Sample = typename M::Sample;
    using Wide = typename M::Wide;
    constexpr DownMixLayout layout = down_mix_layout(Channels, Layout);
    for (std::uint32_t k = first; k < groups; ++k) {
        const std::size_t in = std::size_t{k} * Channels;
        if constexpr (Swapped) {
            static_assert(sizeof(Sample) == 2, "only 16-bit samples come big-endian");
            for (unsigned c = 0; c < Channels; ++c) {
                put_sample(in_samples, in + c, static_cast<Sample>(__builtin_bswap16(sample_at<std::uint16_t>(in_samples, in + c))));
            }
        }
        const auto x = [&](unsigned c) { return Wide{sample_at<Sample>(in_samples, in + c)}; };
        const Wide centre = M::centre(x(2));
        Wide left = x(0) + centre;
        Wide right = x(1) + (layout.right_centre == 2 ? centre : M::centre(x(layout.right_centre)));
        if constexpr (layout.left_side != 0) left += M::side(x(layout.left_side));
        if constexpr (layout.right_side != 0) right += M::side(x(layout.right_side));
        put_sample(out, 2 * std::size_t{k}, M::narrow(left));
        put_sample(out, 2 * std::size_t{k} + 1, M::narrow(right));
    }
    return groups;
}

template <typename M, bool Swapped = false>
std::uint32_t mix(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups,
                  std::uint32_t channels) {
    constexpr Order kStandard = Order::Standard;
    switch (channels) {
        case 3: return mix_groups<3, M, kStandard, Swapped>(in, out, first, groups);
        case 4: return mix_groups<4, M, kStandard, Swapped>(in, out, first, groups);
        case 5: return mix_groups<5, M, kStandard, Swapped>(in, out, first, groups);
        case 6: return mix_groups<6, M, kStandard, Swapped>(in, out, first, groups);
        case 7: return mix_groups<7, M, kStandard, Swapped>(in, out, first, groups);
        case 8: return mix_groups<8, M, kStandard, Swapped>(in, out, first, groups);
        default: return first;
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

// Groups [first, groups), front to back as in mix_groups(). Slots 0 and 1
// are copied as they are, slots 2 to 5 clamped to the symmetric range.
template <unsigned Channels>
std::uint32_t fold_groups(std::uint8_t* in_samples, std::uint8_t* s, std::uint32_t first, std::uint32_t groups) {
    constexpr FoldLayout layout = fold_layout(Channels);
    for (std::uint32_t k = first; k < groups; ++k) {
        const std::size_t in = std::size_t{k} * Channels;
        const auto x = [&](unsigned c) { return std::int32_t{sample_at<std::int16_t>(in_samples, in + c)}; };
        const std::int32_t slots[6] = {x(0), x(1), x(2), x(layout.slot3),
                                       x(layout.slot4) + MixQ15::centre(x(layout.slot4_centre)),
                                       x(layout.slot5) + MixQ15::centre(x(layout.slot5_centre))};
        const std::size_t out = 6 * std::size_t{k};
        put_sample(s, out, static_cast<std::int16_t>(slots[0]));
        put_sample(s, out + 1, static_cast<std::int16_t>(slots[1]));
        for (unsigned slot = 2; slot < 6; ++slot) put_sample(s, out + slot, fx::saturate16_symmetric(slots[slot]));
    }
    return groups;
}

}  // namespace

std::uint32_t down_mix16(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups,
                         std::uint32_t channels) {
    return mix<MixQ15>(in, out, first, groups, channels);
}

std::uint32_t down_mix32(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups,
                         std::uint32_t channels) {
    return mix<MixQ31>(in, out, first, groups, channels);
}

std::uint32_t down_mix16_swapped(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups,
                                 std::uint32_t channels) {
    return mix<MixQ15, true>(in, out, first, groups, channels);
}

std::uint32_t down_mix16_hdmv6(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups,
                               std::uint32_t) {
    return mix_groups<6, MixQ15, Order::Hdmv6>(in, out, first, groups);
}

std::uint32_t down_mix16_hdmv6_swapped(std::uint8_t* in, std::uint8_t* out, std::uint32_t first,
                                       std::uint32_t groups, std::uint32_t) {
    return mix_groups<6, MixQ15, Order::Hdmv6, true>(in, out, first, groups);
}

std::uint32_t down_mix32_hdmv6(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups,
                               std::uint32_t) {
    return mix_groups<6, MixQ31, Order::Hdmv6>(in, out, first, groups);
}

// Groups [first, groups) of six 16-bit samples from the HDMV order L R C Ls
// Rs LFE to L R C LFE Ls Rs; in place or apart, each group read whole before
// it is written. Swapped: big-endian samples, stored back swapped into `in`.
template <bool Swapped>
std::uint32_t reorder_six(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups) {
    constexpr unsigned kSource[6] = {0, 1, 2, 5, 3, 4};
    for (std::uint32_t k = first; k < groups; ++k) {
        std::uint16_t x[6];
        for (unsigned c = 0; c < 6; ++c) {
            x[c] = sample_at<std::uint16_t>(in, 6 * std::size_t{k} + c);
            if constexpr (Swapped) {
                x[c] = __builtin_bswap16(x[c]);
                put_sample(in, 6 * std::size_t{k} + c, x[c]);
            }
        }
        for (unsigned c = 0; c < 6; ++c) put_sample(out, 6 * std::size_t{k} + c, x[kSource[c]]);
    }
    return groups;
}

std::uint32_t reorder_hdmv6(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups,
                            std::uint32_t) {
    return reorder_six<false>(in, out, first, groups);
}

std::uint32_t reorder_hdmv6_swapped(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups,
                                    std::uint32_t) {
    return reorder_six<true>(in, out, first, groups);
}

// Groups [first, groups) of Channels samples and a padding sample, read from
// `in` through Load, the audio samples written to `out` through Store (one
// channel twice, as stereo pairs). Swapped: 16-bit big-endian samples, every
// sample of the group stored back swapped into `in`, the padding too.
template <class Load, class Store, unsigned Channels, bool Swapped = false>
std::uint32_t unpad_groups(std::uint8_t* in, std::uint8_t* __restrict out, std::uint32_t first, std::uint32_t groups) {
    constexpr unsigned kSlots = Channels + 1;
    constexpr std::uint32_t kCopies = Channels == 1 ? 2 : 1;
    for (std::uint32_t k = first; k < groups; ++k) {
        for (unsigned c = 0; c < kSlots; ++c) {
            std::uint8_t* unit = in + (std::size_t{k} * kSlots + c) * Load::kUnitBytes;
            const std::int32_t word = Load::word(unit, 0);
            if constexpr (Swapped) store::Upper16::put(unit, word);
            if (c < Channels) put_copies<Store, kCopies>(out, std::size_t{k} * Channels + c, word);
        }
    }
    return groups;
}

template <class Load, class Store, bool Swapped = false>
std::uint32_t unpad(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups,
                    std::uint32_t channels) {
    switch (channels) {
        case 1: return unpad_groups<Load, Store, 1, Swapped>(in, out, first, groups);
        case 3: return unpad_groups<Load, Store, 3, Swapped>(in, out, first, groups);
        case 5: return unpad_groups<Load, Store, 5, Swapped>(in, out, first, groups);
        case 7: return unpad_groups<Load, Store, 7, Swapped>(in, out, first, groups);
        default: return first;
    }
}

std::uint32_t unpad_hdmv16_swapped(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups,
                                   std::uint32_t channels) {
    return unpad<load::Int16Big, store::Upper16, true>(in, out, first, groups, channels);
}

std::uint32_t unpad_hdmv24_to16(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups,
                                std::uint32_t channels) {
    return unpad<load::Int24Big, store::Upper16>(in, out, first, groups, channels);
}

std::uint32_t unpad_hdmv24_to32(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups,
                                std::uint32_t channels) {
    return unpad<load::Int24Big, store::Word32>(in, out, first, groups, channels);
}

std::uint32_t fold_to_six(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups,
                          std::uint32_t channels) {
    switch (channels) {
        case 7: return fold_groups<7>(in, out, first, groups);
        case 8: return fold_groups<8>(in, out, first, groups);
        default: return first;
    }
}

// Groups [first, groups) of five to six, in place (`in` is `s`), back to
// front: output group k (from sample 6k) starts at or after input group k
// (from 5k), so it only covers samples already moved.
std::uint32_t five_to_six(std::uint8_t*, std::uint8_t* s, std::uint32_t first, std::uint32_t groups,
                          std::uint32_t) {
    for (std::uint32_t remaining = groups; remaining > first; --remaining) {
        const std::uint32_t k = remaining - 1;
        const std::size_t in = 5 * std::size_t{k};
        std::int16_t x[5];
        for (unsigned c = 0; c < 5; ++c) x[c] = sample_at<std::int16_t>(s, in + c);
        const std::int16_t out[6] = {x[0], x[1], x[2], 0, x[3], x[4]};
        for (unsigned c = 0; c < 6; ++c) put_sample(s, 6 * std::size_t{k} + c, out[c]);
    }
    return first;
}

}  // namespace zub::pcm::kernels::portable

#if ZUB_HAVE_AVX2_KERNELS
// The same loops built for AVX2, for the paths that have no hand-written
// AVX2 kernel: x86-64's SSE2 baseline has no byte shuffle, so its byte
// reversals and narrowings ran 2 to 6 times slower (s32be to 16-bit output:
// 8.4 against 1.6 times a memcpy of the frame). Every call is inlined
// (flatten), so that no loop runs in the baseline code of another function.
namespace zub::pcm::kernels::portable_avx2 {

#define ZUB_BUILT_FOR_AVX2 __attribute__((target("avx2"), flatten))

ZUB_BUILT_FOR_AVX2 std::uint32_t int16_little(const Pass& p) { return portable::pass<load::Int16Little>(p); }
ZUB_BUILT_FOR_AVX2 std::uint32_t int16_big(const Pass& p) { return portable::pass<load::Int16Big, store::Upper16>(p); }
ZUB_BUILT_FOR_AVX2 std::uint32_t int32_little(const Pass& p) { return portable::pass<load::Int32Little>(p); }
ZUB_BUILT_FOR_AVX2 std::uint32_t int32_big(const Pass& p) { return portable::pass<load::Int32Big, store::Word32>(p); }
ZUB_BUILT_FOR_AVX2 void reverse64(std::uint8_t* frame, std::uint32_t first, std::uint32_t last) {
    portable::reverse_units64(frame, first, last);
}

#undef ZUB_BUILT_FOR_AVX2

}  // namespace zub::pcm::kernels::portable_avx2
#endif
