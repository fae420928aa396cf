#include "pcm_engine/convert.h"

namespace zub::pcm {
namespace {

// Writes the samples of `in` that fit to the destination, at the job's width,
// mono as duplicated pairs. The width and the duplication are chosen here,
// once per call; the loop itself has no branch on them.
template <class Load>
std::uint32_t emit(const ConvertJob& job, const std::uint8_t* in) {
    const std::uint32_t count = samples_that_fit(job.samples, job.out_bytes, job.mono, job.capacity);
    if (job.out_bytes == store::Word32::kBytes) {
        if (job.mono) {
            transcode<Load, store::Word32, 2>(in, job.dest, count);
        } else {
            transcode<Load, store::Word32, 1>(in, job.dest, count);
        }
    } else if (job.mono) {
        transcode<Load, store::Upper16, 2>(in, job.dest, count);
    } else {
        transcode<Load, store::Upper16, 1>(in, job.dest, count);
    }
    return count;
}

// Rewrites every whole unit of the payload in place as a little-endian sample
// of Store's layout, packed from the start (binary64 units shrink to words).
template <class Load, class Store>
void rewrite_in_place(const ConvertJob& job) {
    static_assert(!std::is_same_v<Load, typename Store::Layout>, "nothing to rewrite");
    static_assert(Store::kBytes <= Load::kUnitBytes && Load::kSamplesPerUnit == 1,
                  "a rewritten sample must not outgrow its unit");
    transcode<Load, Store, 1>(job.payload, job.payload, job.payload_bytes / Load::kUnitBytes);
}

// Reverses the bytes of every whole unit of the payload, in place.
template <std::uint32_t UnitBytes>
void reverse_units_in_place(const ConvertJob& job) {
    const std::uint32_t units = job.payload_bytes / UnitBytes;
    for (std::uint32_t i = 0; i < units; ++i) {
        std::uint8_t* const unit = job.payload + std::size_t{i} * UnitBytes;
        for (std::uint32_t b = 0; b < UnitBytes / 2; ++b) {
            const std::uint8_t first = unit[b];
            unit[b] = unit[UnitBytes - 1 - b];
            unit[UnitBytes - 1 - b] = first;
        }
    }
}

// The frame becomes full-scale words, then goes out like 32-bit little-endian input.
template <class Load>
std::uint32_t emit_wide(const ConvertJob& job) {
    rewrite_in_place<Load, store::Word32>(job);
    return emit<load::Int32Little>(job, job.payload);
}

// Big-endian binary64 is reversed unit by unit first: the words fill only the
// first half of the frame, and the second half keeps its units little-endian.
std::uint32_t emit_float64_big(const ConvertJob& job) {
    reverse_units_in_place<load::Float64Big::kUnitBytes>(job);
    return emit_wide<load::Float64Little>(job);
}

}  // namespace

std::uint32_t convert(const ConvertJob& job) {
    const bool big = job.format.order == ByteOrder::Big;
    switch (job.format.encoding) {
        case Encoding::Unsigned8: return emit<load::Unsigned8>(job, job.payload);
        case Encoding::Signed8: return emit<load::Signed8>(job, job.payload);
        case Encoding::Int16:
            if (big) rewrite_in_place<load::Int16Big, store::Upper16>(job);
            return emit<load::Int16Little>(job, job.payload);
        case Encoding::Packed20: return emit<load::Packed20>(job, job.payload);
        case Encoding::Int24:
            return big ? emit<load::Int24Big>(job, job.payload) : emit<load::Int24Little>(job, job.payload);
        case Encoding::Int32:
            return big ? emit_wide<load::Int32Big>(job) : emit<load::Int32Little>(job, job.payload);
        case Encoding::Float32:
            // A binary32 unit is overwritten whole by its word, so reading it
            // big-endian in the same pass leaves what a reversal would have.
            return big ? emit_wide<load::Float32Big>(job) : emit_wide<load::Float32Little>(job);
        case Encoding::Float64: return big ? emit_float64_big(job) : emit_wide<load::Float64Little>(job);
    }
    return 0;
}

}  // namespace zub::pcm
