// The library's heap: zubCAL_MemAlloc / zubCAL_MemCalloc / zubCAL_MemFree
// and the engine's own allocations all go through here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zub::memory {

// Where blocks come from. The C library's heap unless a test installs its own
// (to count blocks or to make a chosen allocation fail).
struct Heap {
    void* (*allocate)(std::size_t bytes);
    void* (*allocate_zeroed)(std::size_t count, std::size_t bytes);
    void (*release)(void* block);
};

// Installs `heap` (nullptr: the C library's heap again). Not exported.
void set_heap_for_testing(const Heap* heap);

// zubCAL_MemAlloc: null for 0 bytes without asking the heap.
void* allocate(std::uint32_t bytes);
// zubCAL_MemFree: null is ignored.
void release(void* block);

}  // namespace zub::memory
