// The decode call's body and its stages, as inline code: decode.cpp makes
// them the engine's decode(), and the library's C entry point inlines them.
// A frame travels through three stages: the conversion writes the converted
// samples in the order the treatments read, the channel treatment regroups
// them in place, and the result is sized and reported (decode.h).
#pragma once

#include "pcm_engine/codec_rules.h"
#include "pcm_engine/decode.h"
#include "services/log.h"
#include "services/modular.h"

namespace zub::pcm {
// Internal to each file that includes this one: the compiler then sees the
// stages' only caller, and inlines and specialises them (some 25 instructions
// a call fewer on the ARM build than with shared inline functions).
namespace stages {
namespace {

using kernels::Isa;
using kernels::Kernel;
using kernels::Out;
using kernels::Span;
using rules::Sample;
using rules::Treatment;

constexpr std::uint32_t min(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

// The number that the capacity message carries for an input width.
constexpr int message_tag(std::uint32_t bits_per_sample) {
    switch (bits_per_sample) {
        case 8: return 1021;
        case 16: return 952;
        case 20: return 873;
        case 24: return 806;
        default: return 570;
    }
}

// x / bits for the widths of the sample containers, 8, 16, 24, 32 and 64:
// a shift, and for 24 a division by a constant (no call of a division
// routine: 32-bit ARM has no divide instruction). `bits` is never 0: every
// format has a container.
constexpr std::uint32_t whole_samples(std::uint32_t x, std::uint32_t bits) {
    if (bits == 24) return x / 24;
    return x >> (31 - __builtin_clz(bits));
}

// What the two stages of one call work on.
struct Stream {
    Sample sample;
    std::uint8_t* payload;           // the frame behind its header; rewritten in place by some formats
    std::uint32_t payload_bytes;     // L
    std::uint32_t slots;             // the payload's whole samples, padding included: (L * 8) / bits
    std::uint32_t samples;           // N, its audio samples
    std::uint32_t channels;          // ch
    std::uint32_t out_bytes;         // B: 2 or 4
    const rules::HdmvGroups* groups;  // HDMV LPCM groups, or null
    Treatment treatment;
    std::uint8_t* dest;
    std::uint32_t capacity;          // M (0 without a destination)
    std::uint32_t fit;               // the samples that fit in M (one channel: pairs, counted once)
    Isa isa;

    bool mono() const { return channels == 1; }
    Out output() const { return kernels::output_of(out_bytes, mono()); }
};

// ---------------------------------------------------------------- conversion

// Samples [0, fit) to the start of the destination. A format that rewrites
// the frame rewrites every whole unit of it, whatever the capacity; a
// trailing partial unit is neither read nor changed.
// Inlined, with treat(), into the decode call: the stream stays in registers
// (some 65 instructions fewer a call on the ARM build).
[[gnu::always_inline]] inline void convert(const Stream& s, std::uint32_t fit) {
    const Kernel& out = kernels::conversion(s.sample, s.output());
    if (!rules::rewrites_frame(s.sample)) {
        kernels::run(out, s.isa, {s.payload, s.dest, 0, fit});
        return;
    }
    const Kernel& frame_only = kernels::conversion(s.sample, Out::FrameOnly);
    const std::uint32_t units = rules::divide(s.payload_bytes, rules::unit_bytes(s.sample));
    if (s.sample != Sample::F64Be) {
        kernels::run(out, s.isa, {s.payload, s.dest, 0, fit});
        kernels::run(frame_only, s.isa, {s.payload, nullptr, fit, units});
        return;
    }
    // Big-endian binary64: the words fill the first half of the frame; the
    // units that reach into the second half keep their bytes there reversed.
    // Those are reversed first and read little-endian; the units below them,
    // which the words overwrite whole, are read big-endian.
    const std::uint32_t covered = units / 2;  // units 8k + 7 < 4 * units
    kernels::run(kernels::kReverse64, s.isa, {s.payload, nullptr, covered, units});
    const std::uint32_t split = min(fit, covered);
    const Out output = s.output();
    kernels::run(kernels::conversion(Sample::F64Be, output), s.isa, {s.payload, s.dest, 0, split});
    kernels::run(kernels::conversion(Sample::F64Le, output), s.isa, {s.payload, s.dest, split, fit});
    kernels::run(kernels::conversion(Sample::F64Be, Out::FrameOnly), s.isa, {s.payload, nullptr, split, covered});
    kernels::run(kernels::conversion(Sample::F64Le, Out::FrameOnly), s.isa,
                 {s.payload, nullptr, fit > covered ? fit : covered, units});
}

// The 16-bit byte swap of the frame from pair `first` on (big-endian 16-bit
// samples whose earlier pairs a kernel has swapped already).
void swap_pairs_from(const Stream& s, std::uint32_t first) {
    kernels::run(kernels::conversion(Sample::S16Be, Out::FrameOnly), s.isa,
                 {s.payload, nullptr, first, s.payload_bytes / 2});
}

// HDMV LPCM groups (padding after 1, 3, 5 or 7 channels; 5.1 in its own
// order): the audio samples [0, fit) in the treatments' order. The groups
// that the payload holds with every slot go through the row's kernels; the
// rest (a group cut at the capacity, the frame's trailing incomplete group)
// through its plain loop. 16-bit samples are swapped back into the frame
// over every whole pair, padding included.
void convert_groups(const Stream& s, const kernels::HdmvRow& row) {
    const rules::HdmvGroups& groups = *s.groups;
    const std::uint32_t full = min(rules::divide(s.fit, groups.channels), rules::divide(s.slots, groups.slots));
    kernels::run(row.groups, s.isa, {s.payload, s.dest, 0, full});
    if (s.sample == Sample::S16Be) swap_pairs_from(s, full * groups.slots);
    const std::uint32_t done = full * groups.channels;
    if (done < s.fit) row.rest(s.payload, s.dest, groups, done, s.fit, full < rules::divide(s.samples, groups.channels));
}

// ---------------------------------------------------------------- treatment

// What the channel treatment delivered.
struct Delivery {
    std::uint32_t size;         // the reported size, before the even rounding
    std::uint32_t undelivered;  // the frame's samples a cut of its own left out (five to six), or 0
};

// The treatment of `written` converted samples that lie at `in` (the
// destination, or the frame where the conversion would only have copied
// them) into the destination. A fused form passes its own kernel, which
// takes the groups as it finds them (with their padding, or big-endian).
[[gnu::always_inline]] inline Delivery treat(const Stream& s, std::uint8_t* in, std::uint32_t written, const Kernel* fused = nullptr) {
    const std::uint32_t B = s.out_bytes;
    const Treatment t = s.treatment;
    if (rules::leaves_samples(t)) return {modular_mul(rules::delivered_samples(t, written, s.channels), B), 0};
    const std::uint32_t groups = rules::divide(written, s.channels);
    if (fused != nullptr) {
        kernels::run(*fused, s.isa, {in, s.dest, 0, groups});
        return {2 * groups * B, 0};
    }
    const kernels::TreatmentRow* row = kernels::treatment_row(t, s.channels, B);
    if (row == nullptr) return {0, 0};
    if (t == Treatment::FiveToSix) {
        // The whole groups of five that fit in the capacity as groups of six.
        const std::uint32_t expanded = min(groups, s.capacity / (6 * 2));
        kernels::run_back_to_front(row->kernel, s.isa, {s.dest, s.dest, 0, expanded});
        // Fewer than floor(N / 5) groups leave 5 or more samples undelivered.
        return {6 * expanded * B, expanded < s.samples / 5 ? s.samples - 5 * expanded : 0};
    }
    kernels::run(row->kernel, s.isa, {in, s.dest, 0, groups, s.channels});
    return {rules::output_channels(t, s.channels) * groups * B, 0};
}

// ---------------------------------------------------------------- the stages

// Converts and treats the frame: the separate stages, or where the kernel
// table has a fused form for the layout, that form. The routing gives the
// down-mixes 3 to 8 channels only, for which every fused row below exists.
Delivery convert_and_treat(const Stream& s) {
    const bool down_mix16 = s.treatment == Treatment::DownMix16;
    const bool down_mix = down_mix16 || s.treatment == Treatment::DownMix32;
    const rules::HdmvGroups* groups = s.groups;
    const std::uint32_t fit = s.fit;

    if ((groups == &rules::kHdmvSix || groups == &rules::kHdmvEight) && down_mix) {
        // HDMV 5.1 and 7.1, mixed in their own order: 16-bit samples from the
        // frame once it is swapped (as the format rewrites it anyway), wider
        // ones after a conversion that keeps the order.
        const std::uint32_t slots = groups->slots;
        const kernels::Fused form = down_mix16 ? kernels::Fused::DownMix16Hdmv : kernels::Fused::DownMix32Hdmv;
        const Kernel& mix = kernels::fused_row(form, slots)->kernel;
        if (s.sample == Sample::S16Be && down_mix16) {
            swap_pairs_from(s, 0);
            return treat(s, s.payload, fit, &mix);
        }
        convert(s, fit);
        return treat(s, s.dest, fit, &mix);
    }

    if (groups != nullptr) {
        // Five or seven channels and their padding mix as HDMV 5.1 and 7.1
        // do, whose mixes read no sixth and no eighth sample: from the frame
        // swapped, or converted with the padding where that fits.
        const bool padded_mix = down_mix16 && (groups == &rules::kHdmvFive || groups == &rules::kHdmvSeven) &&
                                (s.sample == Sample::S16Be || s.sample == Sample::S24Be);
        const std::uint32_t mixed = rules::divide(fit, groups->channels);
        const std::uint32_t slots = groups->slots;
        if (padded_mix && mixed <= rules::divide(s.slots, slots)) {
            if (s.sample == Sample::S16Be) {
                swap_pairs_from(s, 0);
                return treat(s, s.payload, fit, &kernels::fused_row(kernels::Fused::DownMix16Hdmv, slots)->kernel);
            }
            if (mixed * slots <= s.capacity / 2) {
                kernels::run(kernels::conversion(Sample::S24Be, Out::To16), s.isa, {s.payload, s.dest, 0, mixed * slots});
                return treat(s, s.dest, fit, &kernels::fused_row(kernels::Fused::DownMix16Hdmv, slots)->kernel);
            }
        }
        if (const kernels::HdmvRow* row = kernels::hdmv_row(s.sample, s.out_bytes, groups->channels)) {
            convert_groups(s, *row);
            return treat(s, s.dest, fit);
        }
    }

    // Little-endian samples of the output width are the converted samples
    // already, and big-endian 16-bit ones once the frame is swapped (every
    // whole pair, as the format rewrites it anyway): a treatment that reads
    // each once and writes fewer reads them from the frame, without a copy to
    // the destination first.
    const bool twice = s.mono();
    if (!twice && s.out_bytes == 2 && s.sample == Sample::S16Be && down_mix16) {
        swap_pairs_from(s, 0);
        return treat(s, s.payload, fit);
    }
    const bool as_converted = !twice && (s.out_bytes == 2 ? s.sample == Sample::S16Le : s.sample == Sample::S32Le);
    if (as_converted && (down_mix || s.treatment == Treatment::FoldToSix)) return treat(s, s.payload, fit);
    convert(s, fit);
    return treat(s, s.dest, fit);
}

// ---------------------------------------------------------------- outcomes

constexpr DecodeOutcome sized(std::uint32_t result, std::uint32_t size) { return {0, result, size, 0}; }

constexpr DecodeOutcome delivered(std::uint32_t size, std::uint32_t pending_bytes) {
    return {0, DEC_RESULT_OUTPUT_READY | DEC_RESULT_INPUT_CONSUMED, size, pending_bytes};
}

}  // namespace
}  // namespace stages

// decode() itself (decode.h says what it does), inline: the library's C entry
// point inlines it, so that the job is read from the handle and the outcome
// written back from registers (some 30 instructions a call fewer on the ARM
// build); decode.cpp makes the same body the function that the tests and the
// benchmarks call.
[[gnu::always_inline]] inline DecodeOutcome decode_inline(const DecodeJob& in, Frame frame, Output output, kernels::Isa isa) {
    using namespace stages;
    // The size word keeps the capacity where the call ends before the conversion.
    if (in.skip_requested != 0) return {0, DEC_RESULT_SKIPPED, output.capacity, 0};
    if (!in.has_work_buffer) return {1, 0, output.capacity, 0};

    const std::uint32_t bits = in.bits_per_sample;
    const rules::Format format = rules::format_of(in.codec, bits);
    const Sample sample = format.sample;
    if (sample == Sample::None) {
        if (rules::refused_20_bit(in.codec, bits)) return {-1, 0, output.capacity, 0};
        return sized(DEC_RESULT_FAILED | DEC_RESULT_INPUT_CONSUMED, 0);
    }
    const std::uint32_t B = format.widens && in.wide_output != 0 ? 4 : 2;  // rules::output_bytes_per_sample()

    // The payload; a frame too short for its header (or none at all) is empty.
    const std::uint32_t header = format.header_bytes;
    if (frame.bytes == nullptr || frame.length < header) return sized(DEC_RESULT_INPUT_CONSUMED, 0);
    std::uint8_t* const payload = frame.bytes + header;
    const std::uint32_t L = frame.length - header;

    // N = (L * 8) / bits, L * 8 taken modulo 2^32, with the bits of the
    // sample's container (24 for HDMV LPCM's 20-bit samples); HDMV LPCM
    // groups with a padding sample count their audio samples only.
    const std::uint32_t slots = whole_samples(modular_mul(L, 8), format.container_bits);
    const std::uint32_t M = output.bytes == nullptr ? 0 : output.capacity;
    const bool mono = in.channels == 1;
    const Treatment treatment = rules::route(in.channel_mode, in.channels, B);
    const rules::HdmvGroups* const groups = header != 0 ? rules::hdmv_groups(in.channels, bits) : nullptr;
    const std::uint32_t N = groups != nullptr ? rules::hdmv_audio_samples(*groups, slots) : slots;
    const std::uint32_t fit = min(N, M >> ((B == 4 ? 2 : 1) + (mono ? 1 : 0)));  // M / B, or M / 2B for pairs
    const Stream stream{sample, payload, L, slots, N, in.channels, B, groups, treatment, output.bytes, M, fit, isa};

    // Most frames are plain PCM whose converted samples are the output: the
    // conversion alone, ahead of the choice among the other stages.
    Delivery delivery;
    if (groups == nullptr && rules::leaves_samples(treatment)) {
        convert(stream, fit);
        delivery = treat(stream, stream.dest, fit);
    } else {
        delivery = convert_and_treat(stream);
    }

    const std::uint32_t S = modular_mul(N, B);
    if (S == 0) return sized(DEC_RESULT_INPUT_CONSUMED, 0);
    std::uint32_t pending_bytes = 0;
    if (fit < N || delivery.undelivered != 0) {
        zub::log::debug(kCapacityMessage, message_tag(bits), static_cast<int>(M), static_cast<int>(S));
        pending_bytes = modular_mul(delivery.undelivered != 0 ? delivery.undelivered : N - fit, B);
    }
    return delivered(rules::even_size_within(delivery.size, M), pending_bytes);
}

}  // namespace zub::pcm
