#include "pcm_engine/hdmv_groups.h"

#include <cstddef>

#include "pcm_engine/kernels/table.h"

namespace zub::pcm {
namespace {

// The whole groups of `count` samples that the frame's `whole` groups hold.
std::uint32_t whole_groups(const HdmvGroups& groups, std::uint32_t whole, std::uint32_t count) {
    const std::uint32_t in_count = count / groups.channels;
    return in_count < whole ? in_count : whole;
}

// Slot `slot` of the payload as a full-scale word.
template <class Load>
std::int32_t slot_word(const std::uint8_t* payload, std::uint32_t slot) {
    const std::uint8_t* unit = payload + std::size_t{slot / Load::kSamplesPerUnit} * Load::kUnitBytes;
    return Load::word(unit, slot % Load::kSamplesPerUnit);
}

// The first `count` audio samples: the whole groups through the source
// table, then the rest (fewer samples than a group), through the table too
// when the frame holds their whole group (a cut at the capacity), else as
// they lie (the frame's trailing group). Every slot read is one of the
// frame's: the table maps a whole group onto itself, and the trailing group
// gives only the samples it holds.
// Groups before `done_groups` are already in the destination.
template <class Load, class Store, std::uint32_t Copies>
void emit_groups(const std::uint8_t* payload, std::uint8_t* __restrict dest, const HdmvGroups& groups,
                 std::uint32_t whole, std::uint32_t count, std::uint32_t done_groups) {
    const std::uint32_t channels = groups.channels;
    const std::uint32_t full = whole_groups(groups, whole, count);
    for (std::uint32_t g = done_groups; g < full; ++g) {
        const std::uint32_t first = g * groups.slots;
        for (std::uint32_t c = 0; c < channels; ++c) {
            put_copies<Store, Copies>(dest, std::size_t{g} * channels + c,
                                      slot_word<Load>(payload, first + groups.source[c]));
        }
    }
    const std::uint32_t done = full * channels;
    const std::uint32_t first = full * groups.slots;
    const bool mapped = full < whole;
    for (std::uint32_t c = 0; c < count - done; ++c) {
        put_copies<Store, Copies>(dest, done + c, slot_word<Load>(payload, first + (mapped ? groups.source[c] : c)));
    }
}

// 5.1 to 16-bit samples: the first `count` samples' whole groups converted
// as they lie by the path's own kernels and reordered by the kernels of the
// reordering, or for big-endian 16-bit samples swapped back into the frame as
// they are reordered. Returns the groups done: none for other groups or widths.
std::uint32_t six_channel_groups(const ConvertJob& job, const HdmvGroups& groups, std::uint32_t count,
                                 kernels::Isa isa) {
    if (&groups != &rules::kHdmvSix || job.out_bytes != store::Upper16::kBytes || job.mono) return 0;
    const std::uint32_t full = whole_groups(groups, job.samples / groups.channels, count);
    if (job.format.path == ConvertPath::Int16Big) {
        kernels::run(kernels::GroupPath::ReorderHdmv6Swapped, isa, job.payload, job.dest, full, 6);
    } else {
        kernels::run(job.format.path, isa, {job.payload, job.dest, 0, 6 * full, job.out_bytes, 1});
        kernels::run(kernels::GroupPath::ReorderHdmv6, isa, job.dest, job.dest, full, 6);
    }
    return full;
}

// Groups of 1, 3, 5 or 7 channels (their padding after the last) of 16- or
// 24-bit samples: the first `count` samples' whole groups through the
// kernels of the unpadding, big-endian 16-bit samples swapped back into the
// frame as they are read. Returns the groups done: none for other widths.
std::uint32_t padded_groups(const ConvertJob& job, const HdmvGroups& groups, std::uint32_t count, kernels::Isa isa) {
    kernels::GroupPath path;
    std::uint32_t sample_bytes;
    switch (job.format.path) {
        case ConvertPath::Int16Big:
            path = kernels::GroupPath::UnpadHdmv16Swapped;
            sample_bytes = 2;
            break;
        case ConvertPath::Int24Big:
            path = job.out_bytes == store::Word32::kBytes ? kernels::GroupPath::UnpadHdmv24To32
                                                          : kernels::GroupPath::UnpadHdmv24To16;
            sample_bytes = 3;
            break;
        default: return 0;
    }
    // The groups that the frame holds with their padding: a trailing group
    // without it may hold all its channels, and its samples are left to emit().
    const std::uint32_t padded = job.payload_bytes / (sample_bytes * groups.slots);
    const std::uint32_t full = whole_groups(groups, padded, count);
    kernels::run(path, isa, job.payload, job.dest, full, groups.channels);
    return full;
}

// The first `count` audio samples, from group `done` on.
template <class Load>
std::uint32_t emit(const ConvertJob& job, const HdmvGroups& groups, std::uint32_t count, std::uint32_t done) {
    const std::uint32_t whole = job.samples / groups.channels;
    if (job.out_bytes == store::Word32::kBytes) {
        if (job.mono) {
            emit_groups<Load, store::Word32, 2>(job.payload, job.dest, groups, whole, count, done);
        } else {
            emit_groups<Load, store::Word32, 1>(job.payload, job.dest, groups, whole, count, done);
        }
    } else if (job.mono) {
        emit_groups<Load, store::Upper16, 2>(job.payload, job.dest, groups, whole, count, done);
    } else {
        emit_groups<Load, store::Upper16, 1>(job.payload, job.dest, groups, whole, count, done);
    }
    return count;
}

}  // namespace

std::uint32_t convert_hdmv_groups(const ConvertJob& job, const HdmvGroups& groups, KernelSet set) {
    const kernels::Isa isa = kernels::isa_of(set);
    const std::uint32_t count = samples_that_fit(job.samples, job.out_bytes, job.mono, job.capacity);
    const std::uint32_t done = groups.slots == groups.channels ? six_channel_groups(job, groups, count, isa)
                                                               : padded_groups(job, groups, count, isa);
    switch (job.format.path) {
        case ConvertPath::Int16Little: return emit<load::Int16Little>(job, groups, count, done);
        case ConvertPath::Int16Big:
            // Every whole pair swapped in place, as the frame the host keeps
            // holds it (those of the groups done already are); the samples
            // are then read from it as little-endian ones.
            swap_pairs_from(job, groups.slots * done, set);
            return emit<load::Int16Little>(job, groups, count, done);
        case ConvertPath::Packed20: return emit<load::Packed20>(job, groups, count, done);
        case ConvertPath::Int24Little: return emit<load::Int24Little>(job, groups, count, done);
        case ConvertPath::Int24Big: return emit<load::Int24Big>(job, groups, count, done);
        default: return 0;
    }
}

std::optional<PaddedForDownMix> hdmv_padded_for_down_mix(const ConvertJob& job, const HdmvGroups& groups,
                                                         KernelSet set) {
    const bool big16 = job.format.path == ConvertPath::Int16Big;
    if ((!big16 && job.format.path != ConvertPath::Int24Big) || job.out_bytes != store::Upper16::kBytes ||
        (&groups != &rules::kHdmvFive && &groups != &rules::kHdmvSeven)) {
        return std::nullopt;
    }
    const std::uint32_t count = samples_that_fit(job.samples, job.out_bytes, false, job.capacity);
    const std::uint32_t mixed = count / groups.channels;
    const std::uint32_t slots = groups.slots * mixed;
    if (mixed > job.payload_bytes / ((big16 ? 2 : 3) * groups.slots)) return std::nullopt;
    if (big16) {
        swap_pairs_from(job, slots, set);
        return PaddedForDownMix{count, true};
    }
    if (slots > job.capacity / store::Upper16::kBytes) return std::nullopt;
    kernels::run(ConvertPath::Int24Big, kernels::isa_of(set), {job.payload, job.dest, 0, slots, store::Upper16::kBytes, 1});
    return PaddedForDownMix{count, false};
}

}  // namespace zub::pcm
