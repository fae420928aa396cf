// The conversion and channel kernels by instruction set, as data.
//
// Every path (one conversion of an encoding and byte order, or one channel
// treatment) has one row below: its portable kernel, the plain loop that is
// the reference and the fallback (portable.cpp), and the hand-written kernel
// of each instruction set that has one (neon.cpp, avx2.cpp), or none. A
// hand-written kernel runs first and takes the whole blocks it has; the
// portable kernel then takes what it left. Which column runs is chosen once:
// on 32-bit ARM when the library is compiled (NEON), on x86-64 when it is
// loaded (AVX2 where the processor has it), elsewhere the portable kernels
// alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcm_engine/format.h"
#include "pcm_engine/kernel_set.h"

namespace zub::pcm::kernels {

// One pass of a conversion over samples [first, last) of the frame. Sample k
// is read from its unit in the frame and written `copies` times from output
// index k * copies, out_bytes each (none for out_bytes 0). The paths that
// rewrite the frame also store sample k back into it, in the rewritten
// layout (slot k of the rewritten width from the frame's start), after
// reading its unit. Passes of the paths that only read the frame start at 0.
struct Pass {
    std::uint8_t* frame;
    std::uint8_t* out;
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t out_bytes;  // 2, 4, or 0 (the frame's rewrite alone)
    std::uint32_t copies;     // 1, or 2 (mono: left = right)
};

// Runs the pass from `first` and returns the sample it stopped at: the
// portable kernels run it to `last`; a hand-written one stops after its last
// whole block, or at once where it has no block for the pass's width or copies.
using ConvertKernel = std::uint32_t (*)(const Pass&);

// Groups [first, groups) of `channels` samples each, read from `in` and
// written to `out` from its start (output group k after group k - 1); returns
// the group it stopped at, as above. `in` is `out` itself (in place) or lies
// apart from it. The kernels of big-endian 16-bit samples read them from the
// host's frame and also store every sample of their groups back into it
// swapped, as the frame must hold them; those never run in place. The
// five-to-six expansion grows its data and runs in place only, back to front:
// its hand-written kernel takes the last whole blocks and returns the first
// group it expanded, and the portable one then expands groups [first, groups)
// before them.
using GroupKernel = std::uint32_t (*)(std::uint8_t* in, std::uint8_t* out, std::uint32_t first,
                                      std::uint32_t groups, std::uint32_t channels);

enum class Isa : std::uint8_t { Portable, Neon, Avx2 };

// The kernels that the portable loops and NEON both have: every path.
#define ZUB_EVERY_CONVERT_KERNEL(X)                                                                 \
    X(unsigned8) X(signed8) X(int16_little) X(int16_big) X(packed20) X(int24_little) X(int24_big) \
    X(int32_little) X(int32_big) X(float32_little) X(float32_big) X(float64_little) X(float64_big)
#define ZUB_EVERY_GROUP_KERNEL(X)                                                                 \
    X(down_mix16) X(down_mix32) X(fold_to_six) X(five_to_six) X(down_mix16_swapped) X(down_mix16_hdmv6) \
    X(down_mix16_hdmv6_swapped) X(down_mix32_hdmv6) X(reorder_hdmv6) X(reorder_hdmv6_swapped)         \
    X(unpad_hdmv16_swapped) X(unpad_hdmv24_to16) X(unpad_hdmv24_to32)
#define ZUB_DECLARE_CONVERT_KERNEL(name) std::uint32_t name(const Pass&);
#define ZUB_DECLARE_GROUP_KERNEL(name)                                                              \
    std::uint32_t name(std::uint8_t* in, std::uint8_t* out, std::uint32_t first, std::uint32_t groups, \
                       std::uint32_t channels);

namespace portable {
ZUB_EVERY_CONVERT_KERNEL(ZUB_DECLARE_CONVERT_KERNEL)
ZUB_EVERY_GROUP_KERNEL(ZUB_DECLARE_GROUP_KERNEL)
// Reverses the bytes of 8-byte units [first, last) of the frame in place (the
// big-endian binary64 units that the words leave in the frame).
void reverse64(std::uint8_t* frame, std::uint32_t first, std::uint32_t last);
}  // namespace portable

#if defined(__ARM_NEON)
namespace neon {
ZUB_EVERY_CONVERT_KERNEL(ZUB_DECLARE_CONVERT_KERNEL)
ZUB_EVERY_GROUP_KERNEL(ZUB_DECLARE_GROUP_KERNEL)
}  // namespace neon
#define ZUB_NEON(kernel) &neon::kernel
#else
#define ZUB_NEON(kernel) nullptr
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define ZUB_HAVE_AVX2_KERNELS 1
namespace avx2 {
ZUB_DECLARE_CONVERT_KERNEL(unsigned8)
ZUB_DECLARE_CONVERT_KERNEL(signed8)
ZUB_DECLARE_CONVERT_KERNEL(packed20)
ZUB_DECLARE_CONVERT_KERNEL(int24_little)
ZUB_DECLARE_CONVERT_KERNEL(int24_big)
ZUB_DECLARE_CONVERT_KERNEL(float32_little)
ZUB_DECLARE_CONVERT_KERNEL(float32_big)
ZUB_DECLARE_CONVERT_KERNEL(float64_little)
ZUB_DECLARE_CONVERT_KERNEL(float64_big)
ZUB_DECLARE_GROUP_KERNEL(down_mix16)
ZUB_DECLARE_GROUP_KERNEL(down_mix32)
}  // namespace avx2
// The portable loops built for AVX2 (portable.cpp), in the AVX2 column of
// the paths whose hand-written kernel would be no faster than they are.
namespace portable_avx2 {
ZUB_DECLARE_CONVERT_KERNEL(int16_little)
ZUB_DECLARE_CONVERT_KERNEL(int16_big)
ZUB_DECLARE_CONVERT_KERNEL(int32_little)
ZUB_DECLARE_CONVERT_KERNEL(int32_big)
void reverse64(std::uint8_t* frame, std::uint32_t first, std::uint32_t last);
}  // namespace portable_avx2
#define ZUB_AVX2(kernel) &avx2::kernel
#define ZUB_AVX2_BUILT(kernel) &portable_avx2::kernel
#else
#define ZUB_HAVE_AVX2_KERNELS 0
#define ZUB_AVX2(kernel) nullptr
#define ZUB_AVX2_BUILT(kernel) nullptr
#endif

template <class Kernel>
struct Row {
    const char* name;
    Kernel portable;
    Kernel neon;
    Kernel avx2;
};

// The conversion paths, in the order of ConvertPath (format.h).
inline constexpr Row<ConvertKernel> kConvertRows[] = {
    // path            portable                      NEON                       AVX2
    {"unsigned8",      &portable::unsigned8,         ZUB_NEON(unsigned8),       ZUB_AVX2(unsigned8)},
    {"signed8",        &portable::signed8,           ZUB_NEON(signed8),         ZUB_AVX2(signed8)},
    {"int16_little",   &portable::int16_little,      ZUB_NEON(int16_little),    ZUB_AVX2_BUILT(int16_little)},
    {"int16_big",      &portable::int16_big,         ZUB_NEON(int16_big),       ZUB_AVX2_BUILT(int16_big)},
    {"packed20",       &portable::packed20,          ZUB_NEON(packed20),        ZUB_AVX2(packed20)},
    {"int24_little",   &portable::int24_little,      ZUB_NEON(int24_little),    ZUB_AVX2(int24_little)},
    {"int24_big",      &portable::int24_big,         ZUB_NEON(int24_big),       ZUB_AVX2(int24_big)},
    {"int32_little",   &portable::int32_little,      ZUB_NEON(int32_little),    ZUB_AVX2_BUILT(int32_little)},
    {"int32_big",      &portable::int32_big,         ZUB_NEON(int32_big),       ZUB_AVX2_BUILT(int32_big)},
    {"float32_little", &portable::float32_little,    ZUB_NEON(float32_little),  ZUB_AVX2(float32_little)},
    {"float32_big",    &portable::float32_big,       ZUB_NEON(float32_big),     ZUB_AVX2(float32_big)},
    {"float64_little", &portable::float64_little,    ZUB_NEON(float64_little),  ZUB_AVX2(float64_little)},
    {"float64_big",    &portable::float64_big,       ZUB_NEON(float64_big),     ZUB_AVX2(float64_big)},
};

// The channel treatments that move samples, in the order of GroupPath below.
// The stereo down-mix of 16-bit samples has four forms: of little-endian
// samples (in place, or from a frame that needs no conversion); of big-endian
// ones read from the frame (swapped); and of both for six channels in the
// order HDMV LPCM carries them (L R C Ls Rs LFE), so that 5.1 is mixed
// without being reordered first. The reordering itself, for the treatments
// that keep six channels, takes 16-bit groups to L R C LFE Ls Rs, of
// little-endian samples or of big-endian ones from the frame. The HDMV
// groups of 1, 3, 5 and 7 channels carry a padding sample after their last
// channel: the unpadding takes whole groups of channels + 1 big-endian
// samples from the frame to their channels' samples (one channel written
// twice, as stereo pairs), 16-bit ones also stored back swapped into the
// frame, padding included; 24-bit ones to 16- or 32-bit output.
enum class GroupPath : std::uint8_t {
    DownMix16,
    DownMix32,
    FoldToSix,
    FiveToSix,
    DownMix16Swapped,
    DownMix16Hdmv6,
    DownMix16Hdmv6Swapped,
    DownMix32Hdmv6,
    ReorderHdmv6,
    ReorderHdmv6Swapped,
    UnpadHdmv16Swapped,
    UnpadHdmv24To16,
    UnpadHdmv24To32,
};
inline constexpr Row<GroupKernel> kGroupRows[] = {
    // path                      portable                            NEON                              AVX2
    {"down_mix16",               &portable::down_mix16,              ZUB_NEON(down_mix16),             ZUB_AVX2(down_mix16)},
    {"down_mix32",               &portable::down_mix32,              ZUB_NEON(down_mix32),             ZUB_AVX2(down_mix32)},
    {"fold_to_six",              &portable::fold_to_six,             ZUB_NEON(fold_to_six),            nullptr},
    {"five_to_six",              &portable::five_to_six,             ZUB_NEON(five_to_six),            nullptr},
    {"down_mix16_swapped",       &portable::down_mix16_swapped,      ZUB_NEON(down_mix16_swapped),     nullptr},
    {"down_mix16_hdmv6",         &portable::down_mix16_hdmv6,        ZUB_NEON(down_mix16_hdmv6),       nullptr},
    {"down_mix16_hdmv6_swapped", &portable::down_mix16_hdmv6_swapped, ZUB_NEON(down_mix16_hdmv6_swapped), nullptr},
    {"down_mix32_hdmv6",         &portable::down_mix32_hdmv6,        ZUB_NEON(down_mix32_hdmv6),       nullptr},
    {"reorder_hdmv6",            &portable::reorder_hdmv6,           ZUB_NEON(reorder_hdmv6),          nullptr},
    {"reorder_hdmv6_swapped",    &portable::reorder_hdmv6_swapped,   ZUB_NEON(reorder_hdmv6_swapped),  nullptr},
    {"unpad_hdmv16_swapped",     &portable::unpad_hdmv16_swapped,    ZUB_NEON(unpad_hdmv16_swapped),   nullptr},
    {"unpad_hdmv24_to16",        &portable::unpad_hdmv24_to16,       ZUB_NEON(unpad_hdmv24_to16),      nullptr},
    {"unpad_hdmv24_to32",        &portable::unpad_hdmv24_to32,       ZUB_NEON(unpad_hdmv24_to32),      nullptr},
};
static_assert(sizeof kConvertRows / sizeof kConvertRows[0] == static_cast<std::size_t>(ConvertPath::Float64Big) + 1,
              "one kernel row per conversion path");
static_assert(sizeof kGroupRows / sizeof kGroupRows[0] == static_cast<std::size_t>(GroupPath::UnpadHdmv24To32) + 1,
              "one kernel row per channel treatment");

inline const Row<ConvertKernel>& row_of(ConvertPath path) { return kConvertRows[static_cast<std::size_t>(path)]; }
inline const Row<GroupKernel>& row_of(GroupPath path) { return kGroupRows[static_cast<std::size_t>(path)]; }

#undef ZUB_NEON
#undef ZUB_AVX2
#undef ZUB_AVX2_BUILT
#undef ZUB_EVERY_CONVERT_KERNEL
#undef ZUB_EVERY_GROUP_KERNEL
#undef ZUB_DECLARE_CONVERT_KERNEL
#undef ZUB_DECLARE_GROUP_KERNEL

// The instruction set whose kernels the library runs.
#if defined(__ARM_NEON)
inline constexpr Isa kShippingIsa = Isa::Neon;
#elif ZUB_HAVE_AVX2_KERNELS
// Read once, when the library is loaded.
inline const Isa kShippingIsa = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? Isa::Avx2 : Isa::Portable;
}();
#else
inline constexpr Isa kShippingIsa = Isa::Portable;
#endif

inline Isa isa_of(KernelSet set) { return set == KernelSet::Shipping ? kShippingIsa : Isa::Portable; }

// The row's hand-written kernel for the instruction set, or null.
template <class Kernel>
constexpr Kernel hand_written(const Row<Kernel>& row, Isa isa) {
    return isa == Isa::Neon ? row.neon : isa == Isa::Avx2 ? row.avx2 : nullptr;
}

// A conversion pass through a row: the hand-written kernel's whole blocks,
// then the portable kernel for the rest.
inline void run(const Row<ConvertKernel>& row, Isa isa, Pass pass) {
    if (pass.first >= pass.last) return;
    if (const ConvertKernel hand = hand_written(row, isa)) pass.first = hand(pass);
    if (pass.first < pass.last) row.portable(pass);
}

inline void run(ConvertPath path, Isa isa, Pass pass) { run(row_of(path), isa, pass); }

// Reverses the bytes of 8-byte units [first, last) of the frame in place.
inline void reverse64(Isa isa, std::uint8_t* frame, std::uint32_t first, std::uint32_t last) {
#if ZUB_HAVE_AVX2_KERNELS
    if (isa == Isa::Avx2) return portable_avx2::reverse64(frame, first, last);
#endif
    (void)isa;
    portable::reverse64(frame, first, last);
}

// Groups [0, groups) through a row of a front-to-back treatment.
inline void run(const Row<GroupKernel>& row, Isa isa, std::uint8_t* in, std::uint8_t* out,
                std::uint32_t groups, std::uint32_t channels) {
    std::uint32_t first = 0;
    if (const GroupKernel hand = hand_written(row, isa)) first = hand(in, out, 0, groups, channels);
    if (first < groups) row.portable(in, out, first, groups, channels);
}
inline void run(GroupPath path, Isa isa, std::uint8_t* in, std::uint8_t* out, std::uint32_t groups,
                std::uint32_t channels) {
    run(row_of(path), isa, in, out, groups, channels);
}

// Groups [0, groups) in place through a row of a treatment that grows its
// data (five to six): the hand-written kernel's last whole blocks, then the
// portable kernel for the groups before them.
inline void run_back_to_front(GroupPath path, Isa isa, std::uint8_t* samples, std::uint32_t groups,
                              std::uint32_t channels) {
    const Row<GroupKernel>& row = row_of(path);
    const GroupKernel hand = hand_written(row, isa);
    const std::uint32_t before = hand != nullptr ? hand(samples, samples, 0, groups, channels) : groups;
    row.portable(samples, samples, 0, before, channels);
}

}  // namespace zub::pcm::kernels
