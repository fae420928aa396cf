#include "pcm_engine/convert.h"

#include "pcm_engine/simd/bytes8.h"
#include "pcm_engine/simd/dispatch.h"
#include "pcm_engine/simd/floats.h"
#include "pcm_engine/simd/packed20.h"
#include "pcm_engine/simd/packed24.h"
#if defined(__ARM_NEON)
#include "pcm_engine/simd/convert_neon.h"
#endif

namespace zub::pcm {
namespace {

// ---------------------------------------------------------------- kernels
//
// The loops convert() runs. Each is the reference loop of convert.h with the
// frame and the destination declared apart (__restrict), so that the
// compiler vectorises it; formats that rewrite the frame do the rewrite and
// the output in one pass instead of two.

// Whether a load policy gives 16-bit output in 16-bit arithmetic.
template <class Load, class = void>
struct HasUpper : std::false_type {};
template <class Load>
struct HasUpper<Load, std::void_t<decltype(Load::upper(nullptr))>> : std::true_type {};

// The policy that reads the samples of a cut unit: a block's own sample
// policy, or the policy itself.
template <class Load, class = void>
struct TailOf {
    using type = Load;
};
template <class Load>
struct TailOf<Load, std::void_t<typename Load::TailLoad>> {
    using type = typename Load::TailLoad;
};

// Samples [0, count) of `in` to `out`, each written Copies times.
template <class Load, class Store, std::uint32_t Copies>
void emit_block(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::uint32_t count) {
    if constexpr (Copies == 1 && std::is_same_v<Load, typename Store::Layout>) {
        if (count != 0) std::memcpy(out, in, std::size_t{count} * Store::kBytes);
    } else if constexpr (std::is_same_v<Store, store::Upper16> && HasUpper<Load>::value) {
        // 16-bit lanes; a duplicated pair is one 32-bit store.
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint16_t half = Load::upper(in + std::size_t{k} * Load::kUnitBytes);
            if constexpr (Copies == 2) {
                store_native(out + std::size_t{k} * 4, half);
                store_native(out + std::size_t{k} * 4 + 2, half);
            } else {
                store_native(out + std::size_t{k} * 2, half);
            }
        }
    } else {
        // Whole units, then the samples of a cut unit one by one.
        constexpr std::uint32_t kPerUnit = Load::kSamplesPerUnit;
        const std::uint32_t units = count / kPerUnit;
        for (std::uint32_t g = 0; g < units; ++g) {
            const std::uint8_t* unit = in + std::size_t{g} * Load::kUnitBytes;
            for (std::uint32_t slot = 0; slot < kPerUnit; ++slot) {
                put_copies<Store, Copies>(out, std::size_t{g} * kPerUnit + slot, Load::word(unit, slot));
            }
        }
        if constexpr (kPerUnit > 1) {
            using Tail = typename TailOf<Load>::type;
            for (std::uint32_t k = units * kPerUnit; k < count; ++k) {
                const std::uint8_t* unit = in + std::size_t{k / Tail::kSamplesPerUnit} * Tail::kUnitBytes;
                put_copies<Store, Copies>(out, k, Tail::word(unit, k % Tail::kSamplesPerUnit));
            }
        }
    }
}

// Units that shrink in place (binary64 to words) are read a block at a time
// into a small buffer on the stack and written back from it: the frame is then
// never read and written through the same pointer within a loop, which the
// vectoriser would otherwise have to prove safe for a stride of 8 against 4.
inline constexpr std::uint32_t kStageSamples = 64;

// Units [first, last) of the frame rewritten in place as FrameStore samples,
// packed from the start of the frame. Sample k never lies beyond unit k, and
// a vector of units is loaded before its samples are stored.
template <class Load, class FrameStore>
void rewrite_block(std::uint8_t* frame, std::uint32_t first, std::uint32_t last) {
    if constexpr (Load::kUnitBytes != FrameStore::kBytes) {
        std::uint8_t staged[kStageSamples * FrameStore::kBytes];
        for (std::uint32_t k = first; k < last; k += kStageSamples) {
            const std::uint32_t n = last - k < kStageSamples ? last - k : kStageSamples;
            const std::uint8_t* units = frame + std::size_t{k} * Load::kUnitBytes;
            for (std::uint32_t j = 0; j < n; ++j) {
                FrameStore::put(staged + j * FrameStore::kBytes, Load::word(units + std::size_t{j} * Load::kUnitBytes, 0));
            }
            std::memcpy(frame + std::size_t{k} * FrameStore::kBytes, staged, std::size_t{n} * FrameStore::kBytes);
        }
    } else {
        for (std::uint32_t k = first; k < last; ++k) {
            const std::int32_t word = Load::word(frame + std::size_t{k} * Load::kUnitBytes, 0);
            FrameStore::put(frame + std::size_t{k} * FrameStore::kBytes, word);
        }
    }
}

// rewrite_block and emit_block in one pass over units [first, last): each
// sample goes to the frame and to the destination.
template <class Load, class FrameStore, class Store, std::uint32_t Copies>
void rewrite_emit_block(std::uint8_t* frame, std::uint8_t* __restrict out, std::uint32_t first,
                        std::uint32_t last) {
    if constexpr (std::is_same_v<FrameStore, store::Upper16> && std::is_same_v<Store, store::Upper16>) {
        // 16-bit samples in 16-bit lanes (the big-endian swap).
        for (std::uint32_t k = first; k < last; ++k) {
            const std::uint16_t half = Load::upper(frame + std::size_t{k} * Load::kUnitBytes);
            store_native(frame + std::size_t{k} * 2, half);
            if constexpr (Copies == 2) {
                store_native(out + std::size_t{k} * 4, half);
                store_native(out + std::size_t{k} * 4 + 2, half);
            } else {
                store_native(out + std::size_t{k} * 2, half);
            }
        }
    } else if constexpr (Load::kUnitBytes != FrameStore::kBytes) {
        std::int32_t staged[kStageSamples];
        for (std::uint32_t k = first; k < last; k += kStageSamples) {
            const std::uint32_t n = last - k < kStageSamples ? last - k : kStageSamples;
            const std::uint8_t* units = frame + std::size_t{k} * Load::kUnitBytes;
            for (std::uint32_t j = 0; j < n; ++j) staged[j] = Load::word(units + std::size_t{j} * Load::kUnitBytes, 0);
            std::uint8_t* samples = frame + std::size_t{k} * FrameStore::kBytes;
            for (std::uint32_t j = 0; j < n; ++j) FrameStore::put(samples + j * FrameStore::kBytes, staged[j]);
            std::uint8_t* dest = out + std::size_t{k} * Copies * Store::kBytes;
            for (std::uint32_t j = 0; j < n; ++j) put_copies<Store, Copies>(dest, j, staged[j]);
        }
    } else {
        for (std::uint32_t k = first; k < last; ++k) {
            const std::int32_t word = Load::word(frame + std::size_t{k} * Load::kUnitBytes, 0);
            FrameStore::put(frame + std::size_t{k} * FrameStore::kBytes, word);
            put_copies<Store, Copies>(out, k, word);
        }
    }
}

// Reverses the bytes of units [first, last) of the frame in place.
void reverse64_block(std::uint8_t* frame, std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t k = first; k < last; ++k) {
        std::uint8_t* unit = frame + std::size_t{k} * 8;
        store_native(unit, load_be64(unit));
    }
}

// ---------------------------------------------------------------- paths

// Packed formats go through whole 32-bit words: four 24-bit samples in three,
// eight 20-bit samples in five.
using Int24LittleBlock = load::PackedBlock<ByteOrder::Little, 24, 4, load::Int24Little>;
using Int24BigBlock = load::PackedBlock<ByteOrder::Big, 24, 4, load::Int24Big>;
using Packed20Block = load::PackedBlock<ByteOrder::Big, 20, 8, load::Packed20>;

// The width and the duplication, chosen once per call from the job.
template <template <class, std::uint32_t> class Kernel>
std::uint32_t by_output(const ConvertJob& job) {
    const std::uint32_t count = samples_that_fit(job.samples, job.out_bytes, job.mono, job.capacity);
    if (job.out_bytes == store::Word32::kBytes) {
        if (job.mono) return Kernel<store::Word32, 2>::run(job, count);
        return Kernel<store::Word32, 1>::run(job, count);
    }
    if (job.mono) return Kernel<store::Upper16, 2>::run(job, count);
    return Kernel<store::Upper16, 1>::run(job, count);
}

// Formats read where they lie.
template <class Load>
struct Emit {
    template <class Store, std::uint32_t Copies>
    struct Kernel {
        static std::uint32_t run(const ConvertJob& job, std::uint32_t count) {
            emit_block<Load, Store, Copies>(job.payload, job.dest, count);
            return count;
        }
    };
};

// Formats read where they lie, with a hand-written kernel (simd/) that
// converts whole blocks from the start of one-copy output where the
// processor has one, and the plain loop for what it leaves: a few samples at
// the end, or all of them. Vector::run<OutBytes>() returns the samples it
// converted, a whole number of Load's units; Vector::kHas<OutBytes> says
// whether it has a kernel for that output width.
template <class Load, class Vector>
struct EmitVector {
    template <class Store, std::uint32_t Copies>
    struct Kernel {
        static std::uint32_t run(const ConvertJob& job, std::uint32_t count) {
            std::uint32_t done = 0;
            if constexpr (Copies == 1 && Vector::template kHas<Store::kBytes>) {
                done = Vector::template run<Store::kBytes>(job.payload, job.dest, count);
            }
            const std::size_t in = std::size_t{done} / Load::kSamplesPerUnit * Load::kUnitBytes;
            emit_block<Load, Store, Copies>(job.payload + in, job.dest + std::size_t{done} * Store::kBytes,
                                            count - done);
            return count;
        }
    };
};

// 8-bit samples: byte interleaves, for 16-bit output only (the decoder gives
// 8-bit input no other; a 32-bit store takes the plain loop).
template <bool Offset>
struct Widen8 {
    template <std::uint32_t OutBytes>
    static constexpr bool kHas = OutBytes == 2;
    template <std::uint32_t OutBytes>
    static std::uint32_t run(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
        static_assert(OutBytes == 2, "no 32-bit vector kernel for 8-bit input");
        return simd::widen8<Offset>(in, out, count);
    }
};

// 24-bit samples: byte shuffles.
template <ByteOrder Order>
struct Widen24 {
    template <std::uint32_t OutBytes>
    static constexpr bool kHas = true;
    template <std::uint32_t OutBytes>
    static std::uint32_t run(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
        return simd::widen24<Order == ByteOrder::Big, OutBytes>(in, out, count);
    }
};

// Packed 20-bit samples: shuffles and shifts, whole blocks of eight.
struct Widen20 {
    template <std::uint32_t OutBytes>
    static constexpr bool kHas = true;
    template <std::uint32_t OutBytes>
    static std::uint32_t run(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
        return simd::widen20<OutBytes>(in, out, count);
    }
};

// Samples [from, count) of a rewritten frame, when the width counts more
// samples than the frame has whole units: they are read from the frame as the
// rewrite left it.
template <class Store, std::uint32_t Copies, class FrameStore = store::Word32>
void emit_tail(const ConvertJob& job, std::uint32_t from, std::uint32_t count) {
    if (from >= count) return;
    emit_block<typename FrameStore::Layout, Store, Copies>(job.payload + std::size_t{from} * FrameStore::kBytes,
                                                          job.dest + std::size_t{from} * Copies * Store::kBytes,
                                                          count - from);
}

// How a format that rewrites its frame passes over units [first, last):
// rewrite_emit() rewrites them and outputs their samples in one pass,
// rewrite() only rewrites them. Unit is the load policy of a unit, Frame the
// store policy of the rewritten samples.
template <class Load, class FrameStore>
struct PlainPasses {
    using Unit = Load;
    using Frame = FrameStore;
    template <class Store, std::uint32_t Copies>
    static void rewrite_emit(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
        rewrite_emit_block<Load, FrameStore, Store, Copies>(frame, out, first, last);
    }
    static void rewrite(std::uint8_t* frame, std::uint32_t first, std::uint32_t last) {
        rewrite_block<Load, FrameStore>(frame, first, last);
    }
};

// Big-endian words: the NEON kernel takes the whole blocks of a pass where the
// build has one (elsewhere the compiler vectorises the plain loop), the plain
// loop the rest. Mono goes through the plain loop only.
template <std::uint32_t OutBytes>
std::uint32_t swap32_blocks(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
#if defined(__ARM_NEON)
    return simd::neon::swap32<OutBytes>(frame, out, first, last);
#else
    (void)frame, (void)out, (void)last;
    return first;
#endif
}
struct Int32BigPasses {
    using Unit = load::Int32Big;
    using Frame = store::Word32;
    template <class Store, std::uint32_t Copies>
    static void rewrite_emit(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
        std::uint32_t done = first;
        if constexpr (Copies == 1) done = swap32_blocks<Store::kBytes>(frame, out, first, last);
        rewrite_emit_block<Unit, Frame, Store, Copies>(frame, out, done, last);
    }
    static void rewrite(std::uint8_t* frame, std::uint32_t first, std::uint32_t last) {
        rewrite_block<Unit, Frame>(frame, swap32_blocks<0>(frame, nullptr, first, last), last);
    }
};

// The vector kernels of float units (floats.h): whole blocks of a pass.
template <std::uint32_t UnitBytes, bool Big, std::uint32_t OutBytes>
std::uint32_t float_blocks(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
    if constexpr (UnitBytes == 4) return simd::rewrite32<Big, OutBytes>(frame, out, first, last);
    return simd::rewrite64<Big, OutBytes>(frame, out, first, last);
}

// rewrite_emit_block and rewrite_block of float units [first, last): the
// vector kernel takes the whole blocks where the processor has one, the plain
// loop the rest. Mono goes through the plain loop only.
template <class Load, ByteOrder Order, class Store, std::uint32_t Copies>
void float_rewrite_emit(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
    std::uint32_t done = first;
    if constexpr (Copies == 1) {
        done = float_blocks<Load::kUnitBytes, Order == ByteOrder::Big, Store::kBytes>(frame, out, first, last);
    }
    rewrite_emit_block<Load, store::Word32, Store, Copies>(frame, out, done, last);
}
template <class Load, ByteOrder Order>
void float_rewrite(std::uint8_t* frame, std::uint32_t first, std::uint32_t last) {
    const std::uint32_t done = float_blocks<Load::kUnitBytes, Order == ByteOrder::Big, 0>(frame, nullptr, first, last);
    rewrite_block<Load, store::Word32>(frame, done, last);
}

// Float units to words: through the float kernels.
template <ByteOrder Order, class Load>
struct FloatPasses {
    using Unit = Load;
    using Frame = store::Word32;
    template <class Store, std::uint32_t Copies>
    static void rewrite_emit(std::uint8_t* frame, std::uint8_t* out, std::uint32_t first, std::uint32_t last) {
        float_rewrite_emit<Load, Order, Store, Copies>(frame, out, first, last);
    }
    static void rewrite(std::uint8_t* frame, std::uint32_t first, std::uint32_t last) {
        float_rewrite<Load, Order>(frame, first, last);
    }
};

// Formats that rewrite every whole unit of the frame and output the samples
// that fit: the units that fit in one pass, then the rest of the rewrite.
template <class Passes>
struct RewriteEmit {
    template <class Store, std::uint32_t Copies>
    struct Kernel {
        static std::uint32_t run(const ConvertJob& job, std::uint32_t count) {
            const std::uint32_t units = job.payload_bytes / Passes::Unit::kUnitBytes;
            // N may exceed the units when the width disagrees with the codec
            // type (64 bits for a 4-byte unit): only whole units are output.
            const std::uint32_t out = count < units ? count : units;
            Passes::template rewrite_emit<Store, Copies>(job.payload, job.dest, 0, out);
            Passes::rewrite(job.payload, out, units);
            emit_tail<Store, Copies, typename Passes::Frame>(job, out, count);
            return count;
        }
    };
};

// Big-endian binary64. The words fill the first half of the frame; the units
// that reach into the second half keep their bytes there reversed. Those
// units are reversed first and read little-endian; the units below them,
// which the words overwrite whole, are read big-endian in the same pass.
struct Float64BigKernel {
    template <class Store, std::uint32_t Copies>
    struct Kernel {
        static std::uint32_t run(const ConvertJob& job, std::uint32_t count) {
            const std::uint32_t units = job.payload_bytes / 8;
            const std::uint32_t covered = units / 2;  // units 8k + 7 < 4 * units
            reverse64_block(job.payload, covered, units);
            const std::uint32_t out = count < units ? count : units;
            const auto split = [](std::uint32_t k, std::uint32_t at) { return k < at ? k : at; };
            using Big = load::Float64Big;
            using Little = load::Float64Little;
            float_rewrite_emit<Big, ByteOrder::Big, Store, Copies>(job.payload, job.dest, 0, split(out, covered));
            float_rewrite_emit<Little, ByteOrder::Little, Store, Copies>(job.payload, job.dest, split(out, covered),
                                                                         out);
            float_rewrite<Big, ByteOrder::Big>(job.payload, split(out, covered), covered);
            float_rewrite<Little, ByteOrder::Little>(job.payload, out > covered ? out : covered, units);
            emit_tail<Store, Copies>(job, out, count);
            return count;
        }
    };
};

}  // namespace

// The conversion paths, one entry point per encoding and byte order. The
// names are what the ARM build's NEON check looks for.
namespace path {

ZUB_KERNEL_ENTRY std::uint32_t unsigned8(const ConvertJob& job) {
    return by_output<EmitVector<load::Unsigned8, Widen8<true>>::Kernel>(job);
}
ZUB_KERNEL_ENTRY std::uint32_t signed8(const ConvertJob& job) {
    return by_output<EmitVector<load::Signed8, Widen8<false>>::Kernel>(job);
}
ZUB_KERNEL_ENTRY std::uint32_t int16_little(const ConvertJob& job) {
    return by_output<Emit<load::Int16Little>::Kernel>(job);
}
ZUB_KERNEL_ENTRY std::uint32_t int16_big(const ConvertJob& job) {
    return by_output<RewriteEmit<PlainPasses<load::Int16Big, store::Upper16>>::Kernel>(job);
}
ZUB_KERNEL_ENTRY std::uint32_t packed20(const ConvertJob& job) {
    return by_output<EmitVector<Packed20Block, Widen20>::Kernel>(job);
}
ZUB_KERNEL_ENTRY std::uint32_t int24_little(const ConvertJob& job) {
    return by_output<EmitVector<Int24LittleBlock, Widen24<ByteOrder::Little>>::Kernel>(job);
}
ZUB_KERNEL_ENTRY std::uint32_t int24_big(const ConvertJob& job) {
    return by_output<EmitVector<Int24BigBlock, Widen24<ByteOrder::Big>>::Kernel>(job);
}
ZUB_KERNEL_ENTRY std::uint32_t int32_little(const ConvertJob& job) {
    return by_output<Emit<load::Int32Little>::Kernel>(job);
}
ZUB_KERNEL_ENTRY std::uint32_t int32_big(const ConvertJob& job) {
    return by_output<RewriteEmit<Int32BigPasses>::Kernel>(job);
}
ZUB_KERNEL_ENTRY std::uint32_t float32_little(const ConvertJob& job) {
    return by_output<RewriteEmit<FloatPasses<ByteOrder::Little, load::Float32Little>>::Kernel>(job);
}
ZUB_KERNEL_ENTRY std::uint32_t float32_big(const ConvertJob& job) {
    return by_output<RewriteEmit<FloatPasses<ByteOrder::Big, load::Float32Big>>::Kernel>(job);
}
ZUB_KERNEL_ENTRY std::uint32_t float64_little(const ConvertJob& job) {
    return by_output<RewriteEmit<FloatPasses<ByteOrder::Little, load::Float64Little>>::Kernel>(job);
}
ZUB_KERNEL_ENTRY std::uint32_t float64_big(const ConvertJob& job) { return by_output<Float64BigKernel::Kernel>(job); }

}  // namespace path

ZUB_KERNEL_CLONES std::uint32_t convert(const ConvertJob& job) {
    const bool big = job.format.order == ByteOrder::Big;
    switch (job.format.encoding) {
        case Encoding::Unsigned8: return path::unsigned8(job);
        case Encoding::Signed8: return path::signed8(job);
        case Encoding::Int16: return big ? path::int16_big(job) : path::int16_little(job);
        case Encoding::Packed20: return path::packed20(job);
        case Encoding::Int24: return big ? path::int24_big(job) : path::int24_little(job);
        case Encoding::Int32: return big ? path::int32_big(job) : path::int32_little(job);
        case Encoding::Float32: return big ? path::float32_big(job) : path::float32_little(job);
        case Encoding::Float64: return big ? path::float64_big(job) : path::float64_little(job);
    }
    return 0;
}

// ---------------------------------------------------------------- reference

namespace {

// Writes the samples of `in` that fit to the destination, at the job's width,
// mono as duplicated pairs.
template <class Load>
std::uint32_t reference_emit(const ConvertJob& job, const std::uint8_t* in) {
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
void reference_rewrite(const ConvertJob& job) {
    static_assert(!std::is_same_v<Load, typename Store::Layout>, "nothing to rewrite");
    static_assert(Store::kBytes <= Load::kUnitBytes && Load::kSamplesPerUnit == 1,
                  "a rewritten sample must not outgrow its unit");
    transcode<Load, Store, 1>(job.payload, job.payload, job.payload_bytes / Load::kUnitBytes);
}

// Reverses the bytes of every whole unit of the payload, in place.
template <std::uint32_t UnitBytes>
void reference_reverse_units(const ConvertJob& job) {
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
std::uint32_t reference_emit_wide(const ConvertJob& job) {
    reference_rewrite<Load, store::Word32>(job);
    return reference_emit<load::Int32Little>(job, job.payload);
}

}  // namespace

std::uint32_t convert_reference(const ConvertJob& job) {
    const bool big = job.format.order == ByteOrder::Big;
    switch (job.format.encoding) {
        case Encoding::Unsigned8: return reference_emit<load::Unsigned8>(job, job.payload);
        case Encoding::Signed8: return reference_emit<load::Signed8>(job, job.payload);
        case Encoding::Int16:
            if (big) reference_rewrite<load::Int16Big, store::Upper16>(job);
            return reference_emit<load::Int16Little>(job, job.payload);
        case Encoding::Packed20: return reference_emit<load::Packed20>(job, job.payload);
        case Encoding::Int24:
            return big ? reference_emit<load::Int24Big>(job, job.payload)
                       : reference_emit<load::Int24Little>(job, job.payload);
        case Encoding::Int32:
            return big ? reference_emit_wide<load::Int32Big>(job) : reference_emit<load::Int32Little>(job, job.payload);
        case Encoding::Float32:
            return big ? reference_emit_wide<load::Float32Big>(job) : reference_emit_wide<load::Float32Little>(job);
        case Encoding::Float64:
            if (big) reference_reverse_units<8>(job);
            return reference_emit_wide<load::Float64Little>(job);
    }
    return 0;
}

}  // namespace zub::pcm
