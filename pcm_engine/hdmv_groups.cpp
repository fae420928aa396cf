#include "pcm_engine/hdmv_groups.h"

#include <cstddef>

#include "pcm_engine/kernels/table.h"

namespace zub::pcm {
namespace {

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
template <class Load, class Store, std::uint32_t Copies>
void emit_groups(const std::uint8_t* payload, std::uint8_t* __restrict dest, const HdmvGroups& groups,
                 std::uint32_t whole, std::uint32_t count) {
    const std::uint32_t channels = groups.channels;
    const std::uint32_t in_count = count / channels;
    const std::uint32_t full = in_count < whole ? in_count : whole;
    for (std::uint32_t g = 0; g < full; ++g) {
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

template <class Load>
std::uint32_t emit(const ConvertJob& job, const HdmvGroups& groups) {
    const std::uint32_t count = samples_that_fit(job.samples, job.out_bytes, job.mono, job.capacity);
    const std::uint32_t whole = job.samples / groups.channels;
    if (job.out_bytes == store::Word32::kBytes) {
        if (job.mono) {
            emit_groups<Load, store::Word32, 2>(job.payload, job.dest, groups, whole, count);
        } else {
            emit_groups<Load, store::Word32, 1>(job.payload, job.dest, groups, whole, count);
        }
    } else if (job.mono) {
        emit_groups<Load, store::Upper16, 2>(job.payload, job.dest, groups, whole, count);
    } else {
        emit_groups<Load, store::Upper16, 1>(job.payload, job.dest, groups, whole, count);
    }
    return count;
}

}  // namespace

std::uint32_t convert_hdmv_groups(const ConvertJob& job, const HdmvGroups& groups, KernelSet set) {
    const bool big = job.format.order == ByteOrder::Big;
    switch (job.format.encoding) {
        case Encoding::Int16:
            if (!big) return emit<load::Int16Little>(job, groups);
            // Every whole pair swapped in place, as the frame the host keeps
            // holds it; the samples are then read from it as little-endian ones.
            kernels::run(kernels::kConvertRows[static_cast<std::size_t>(ConvertPath::Int16Big)], kernels::isa_of(set),
                         {job.payload, nullptr, 0, job.payload_bytes / 2, 0, 1});
            return emit<load::Int16Little>(job, groups);
        case Encoding::Packed20: return emit<load::Packed20>(job, groups);
        case Encoding::Int24: return big ? emit<load::Int24Big>(job, groups) : emit<load::Int24Little>(job, groups);
        default: return 0;
    }
}

}  // namespace zub::pcm
