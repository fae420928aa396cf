// The kernel table: the only thing that picks a kernel.
//
// Every path (one conversion of a sample format to an output width, one
// conversion of HDMV LPCM groups, one channel treatment of a channel count,
// or one of the few fused forms) has one row (table.cpp): its portable loop
// (portable.h), the reference and the fallback, and this build's
// hand-written kernel, or none: the NEON kernel on 32-bit ARM (neon.cpp);
// on x86-64 a hand-written AVX2 kernel where one earns its place (avx2.cpp),
// else the same portable loop built for AVX2. A hand-written kernel takes the
// whole blocks it has; the portable loop takes the rest. Which column runs
// is chosen once: on 32-bit ARM when the library is compiled, on x86-64 when
// it is loaded (AVX2 where the processor has it).
#pragma once

#include <cstdint>

#include "pcm_engine/codec_rules.h"
#include "pcm_engine/kernels/span.h"

namespace zub::pcm::kernels {

enum class Isa : std::uint8_t { Portable, Neon, Avx2 };

// The instruction set whose kernels the library runs: on 32-bit ARM the
// build's (NEON), on x86-64 read once when the library is loaded (table.cpp).
#if defined(__ARM_NEON)
inline constexpr Isa kShippingIsa = Isa::Neon;
#elif defined(__x86_64__) && defined(__GNUC__)
extern const Isa kShippingIsa;
#else
inline constexpr Isa kShippingIsa = Isa::Portable;
#endif

struct Kernel {
    const char* name;
    Loop portable;
    Loop hand;  // null: the portable loop alone
};

// A front-to-back kernel over the span: the hand-written kernel's whole
// blocks (unless `isa` is Isa::Portable), then the portable loop for the rest.
// Always inlined: GCC otherwise calls a copy of it from the decode call's
// larger body, the span copied through the stack (some 10 ns a call on
// x86-64).
[[gnu::always_inline]] inline void run(const Kernel& kernel, Isa isa, Span span) {
    if (span.first >= span.last) return;
    if (isa != Isa::Portable && kernel.hand != nullptr) span.first = kernel.hand(span);
    if (span.first < span.last) kernel.portable(span);
}

// A back-to-front kernel (five to six, in place): the hand-written kernel's
// last whole blocks, then the portable loop for the units before them.
[[gnu::always_inline]] inline void run_back_to_front(const Kernel& kernel, Isa isa, Span span) {
    if (span.first >= span.last) return;
    if (isa != Isa::Portable && kernel.hand != nullptr) span.last = kernel.hand(span);
    if (span.first < span.last) kernel.portable(span);
}

// ---------------------------------------------------------------- rows

// What a conversion writes: output samples of 16 or 32 bits, once each or
// twice (mono to stereo pairs), or only the frame's rewrite.
enum class Out : std::uint8_t { To16, To16Twice, To32, To32Twice, FrameOnly };

// The output for 2 or 4 bytes a sample, once or twice: (4 bytes) * 2 + twice.
constexpr Out output_of(std::uint32_t out_bytes, bool twice) {
    return static_cast<Out>((out_bytes & 4) >> 1 | (twice ? 1 : 0));
}
static_assert(output_of(2, false) == Out::To16 && output_of(2, true) == Out::To16Twice &&
              output_of(4, false) == Out::To32 && output_of(4, true) == Out::To32Twice);

// The conversions of one sample format, by output (kernels with a null
// portable loop do not exist: 32-bit output of narrow samples, the rewrite
// of formats that only read the frame).
struct ConversionRow {
    rules::Sample sample;
    Kernel by_output[5];  // in the order of Out: To16, To16Twice, To32, To32Twice, FrameOnly

    const Kernel& at(Out output) const { return by_output[static_cast<unsigned>(output)]; }
};
extern const ConversionRow kConversions[];  // indexed by rules::Sample
extern const unsigned kConversionCount;

inline const Kernel& conversion(rules::Sample sample, Out output) {
    return kConversions[static_cast<unsigned>(sample)].at(output);
}

// Reverses 8-byte units in place (big-endian binary64, the units the words
// leave in the frame).
extern const Kernel kReverse64;

// The samples of HDMV LPCM groups that the group kernels leave: those of a
// group cut at the capacity, or of the frame's trailing incomplete group
// (portable.h, hdmv_rest()).
using HdmvRest = void (*)(const std::uint8_t* payload, std::uint8_t* out, const rules::HdmvGroups& groups,
                          std::uint32_t first, std::uint32_t last, bool mapped);

// The conversion of HDMV LPCM groups with padding (1, 3, 5, 7 channels) or
// in their own order (6): whole groups to the channels' samples in the order
// the treatments read. 16-bit samples are stored back swapped into the frame,
// padding included.
struct HdmvRow {
    rules::Sample sample;
    std::uint32_t out_bytes;
    std::uint32_t channels;
    Kernel groups;
    HdmvRest rest;  // reads the frame as the group kernels leave it
};
extern const HdmvRow kHdmvRows[];
extern const unsigned kHdmvRowCount;

// The row for these groups, or null (no such conversion).
const HdmvRow* hdmv_row(rules::Sample sample, std::uint32_t out_bytes, std::uint32_t channels);

// The channel treatments that move samples, by channel count: the stereo
// down-mixes of 3 to 8 channels (16- and 32-bit), the fold of 7 or 8 to six,
// five to six (back to front) and the first pair of 9 or more (any count;
// the span says it).
struct TreatmentRow {
    rules::Treatment treatment;
    std::uint32_t channels;  // 0: any
    std::uint32_t out_bytes;
    Kernel kernel;
};
extern const TreatmentRow kTreatments[];
extern const unsigned kTreatmentCount;

// The row, or null where the treatment does not take this channel count.
const TreatmentRow* treatment_row(rules::Treatment treatment, std::uint32_t channels, std::uint32_t out_bytes);

// Fused forms: a channel treatment that reads samples as a plain conversion
// lays them out, where the separate stages cost more (table.cpp says what
// they buy): the down-mixes of HDMV LPCM 5.1 and 7.1 (6 and 8 slots; 5.0 and
// 7.0 with their padding take the same) in HDMV LPCM's own order, 16-bit and
// 32-bit, after a conversion (or the 16-bit swap of the frame) that keeps
// the order.
enum class Fused : std::uint8_t { DownMix16Hdmv, DownMix32Hdmv };
struct FusedRow {
    Fused form;
    std::uint32_t channels;  // the slots of a group
    Kernel kernel;
};
extern const FusedRow kFusedRows[];
extern const unsigned kFusedCount;

// The row, or null.
const FusedRow* fused_row(Fused form, std::uint32_t channels);

}  // namespace zub::pcm::kernels
