// The work of one kernel call, and the kernel's type. Every kernel, portable
// or hand-written, conversion or channel treatment, has the same shape.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zub::pcm::kernels {

// Units [first, last) read from `in` and written to `out` from the unit's own
// place: samples for a conversion (`in` is the frame, which the paths that
// rewrite it store back into; `out` may be null for the rewrite alone),
// groups of samples for a channel treatment (`in` is `out` for a treatment in
// place, or the frame, apart from `out`). `channels` is the group size, for
// the loops that take any.
struct Span {
    std::uint8_t* in;
    std::uint8_t* out;
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t channels = 0;
};

// How a kernel takes its span: by value on 32-bit ARM, where its five words
// travel in r0-r3 and one stack word (some 7 instructions a call fewer on
// the Clang build); by reference elsewhere, since x86-64 copies a struct of
// more than 16 bytes through the stack for every call (some 10 ns a 4 KiB
// call more, measured).
#if defined(__arm__)
using SpanArg = Span;
#else
using SpanArg = const Span&;
#endif

// Runs from `first` and returns the unit it stopped at: a portable loop runs
// to `last`; a hand-written one stops after its last whole block. Back to
// front (five to six), a hand-written kernel takes the last whole blocks and
// returns the first unit it did, and a portable loop runs down to `first`.
using Loop = std::uint32_t (*)(SpanArg);

// A hand-written kernel's loop of whole blocks over the units of a span from
// its first: InBytes read and OutBytes written a unit (a sample, or a group),
// the loop given the pointers to the first unit and the count, returning the
// units it did.
template <std::uint32_t InBytes, std::uint32_t OutBytes, auto Blocks>
std::uint32_t from_first(SpanArg s) {
    return s.first + Blocks(s.in + std::size_t{s.first} * InBytes, s.out + std::size_t{s.first} * OutBytes,
                            s.last - s.first);
}

}  // namespace zub::pcm::kernels
