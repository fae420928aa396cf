#include "pcm_engine/convert.h"

#include "pcm_engine/kernels/table.h"

namespace zub::pcm {
namespace {

using kernels::Isa;
using kernels::Pass;
using kernels::run;

// How a path treats the frame, and the width of the samples it leaves there.
struct Rewrite {
    std::uint32_t unit_bytes;    // 0: the path only reads the frame
    ConvertPath rewritten;       // the path that reads the rewritten frame
};

constexpr Rewrite rewrite_of(ConvertPath path) {
    switch (path) {
        case ConvertPath::Int16Big: return {2, ConvertPath::Int16Little};
        case ConvertPath::Int32Big:
        case ConvertPath::Float32Little:
        case ConvertPath::Float32Big: return {4, ConvertPath::Int32Little};
        case ConvertPath::Float64Little:
        case ConvertPath::Float64Big: return {8, ConvertPath::Int32Little};
        default: return {0, path};
    }
}

// A path that rewrites every whole unit of the frame and outputs the `count`
// samples that fit: the units that fit in one pass, then the rest of the
// rewrite, then (when the width counts more samples than the frame has whole
// units: 64 bits for a 4-byte unit) the samples beyond them, read from the
// frame as the rewrite left it.
void rewrite_and_emit(const ConvertJob& job, ConvertPath path, Isa isa, std::uint32_t count, std::uint32_t copies) {
    const Rewrite rewrite = rewrite_of(path);
    const std::uint32_t units = job.payload_bytes / rewrite.unit_bytes;
    const std::uint32_t out = count < units ? count : units;
    if (path == ConvertPath::Float64Big) {
        // The words fill the first half of the frame; the units that reach
        // into the second half keep their bytes there reversed. Those are
        // reversed first and read little-endian; the units below them, which
        // the words overwrite whole, are read big-endian in the same pass.
        const std::uint32_t covered = units / 2;  // units 8k + 7 < 4 * units
        kernels::reverse64(isa, job.payload, covered, units);
        const std::uint32_t split = out < covered ? out : covered;
        run(ConvertPath::Float64Big, isa, {job.payload, job.dest, 0, split, job.out_bytes, copies});
        run(ConvertPath::Float64Little, isa, {job.payload, job.dest, split, out, job.out_bytes, copies});
        run(ConvertPath::Float64Big, isa, {job.payload, nullptr, split, covered, 0, 1});
        run(ConvertPath::Float64Little, isa, {job.payload, nullptr, out > covered ? out : covered, units, 0, 1});
    } else {
        run(path, isa, {job.payload, job.dest, 0, out, job.out_bytes, copies});
        run(path, isa, {job.payload, nullptr, out, units, 0, 1});
    }
    if (out < count) run(rewrite.rewritten, isa, {job.payload, job.dest, out, count, job.out_bytes, copies});
}

}  // namespace

std::uint32_t convert(const ConvertJob& job, KernelSet set) {
    const Isa isa = kernels::isa_of(set);
    const std::uint32_t count = samples_that_fit(job.samples, job.out_bytes, job.mono, job.capacity);
    const std::uint32_t copies = job.mono ? 2 : 1;
    const ConvertPath path = job.format.path;
    if (rewrite_of(path).unit_bytes == 0) {
        run(path, isa, {job.payload, job.dest, 0, count, job.out_bytes, copies});
    } else {
        rewrite_and_emit(job, path, isa, count, copies);
    }
    return count;
}

void swap_pairs_from(const ConvertJob& job, std::uint32_t first, KernelSet set) {
    run(ConvertPath::Int16Big, kernels::isa_of(set), {job.payload, nullptr, first, job.payload_bytes / 2, 0, 1});
}

}  // namespace zub::pcm
