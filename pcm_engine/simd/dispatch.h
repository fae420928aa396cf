// Instruction-set dispatch of the kernels, resolved once.
//
// ZUB_KERNEL_CLONES marks a kernel entry point to be built twice on x86-64:
// for the baseline (SSE2) and for AVX2. The loader picks one when it binds
// the symbol (an ifunc, resolved once per process), so the per-call cost is
// the same indirect call as any other, and nothing is decided per sample.
// Every kernel that the entry point calls is inlined into it (flatten), so
// each build of it holds its own copies of the loops; the hand-written AVX2
// loops (ZUB_AVX2_KERNEL below) are the exception, called out of line.
// Elsewhere (32-bit ARM builds with NEON throughout) it marks nothing.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__gnu_linux__) && \
    !defined(ZUB_NO_KERNEL_CLONES)
#define ZUB_KERNEL_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#else
#define ZUB_KERNEL_CLONES
#endif

// A kernel entry point: one conversion path (an encoding and byte order) or
// one down-mix. On 32-bit ARM each is a function of its own, out of line,
// so that the disassembly of the built library shows each one's instructions
// (the NEON check counts them per entry point); the call costs one branch per
// frame. Elsewhere the entry points inline into convert(), whose x86-64
// clones flatten them in.
#if defined(__arm__)
#define ZUB_KERNEL_ENTRY __attribute__((noinline))
#else
#define ZUB_KERNEL_ENTRY
#endif

namespace zub::pcm::simd {

#if defined(__x86_64__) && defined(__GNUC__)
// The loop of a hand-written AVX2 kernel: built for AVX2 and kept out of
// line, so that it is laid out alike whichever entry point calls it. Inlined
// into the large conversion entry, a short loop ran up to 1.7 times slower or
// faster depending only on where it happened to fall against the lines of code.
#define ZUB_AVX2_KERNEL __attribute__((target("avx2"), noinline))

// Whether the processor runs AVX2, read once when the library is loaded; the
// hand-written AVX2 kernels are chosen by it.
inline const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace zub::pcm::simd
