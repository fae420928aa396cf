/*
 * Sends the zubCAL allocation calls through one replaceable table of heap functions, while the
 * zub_ calls go straight to the C library. Zero sizes and null blocks are settled before the table
 * is asked.
 */
#include "services/memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "wrapzubpcmcalbody.h"

namespace zub::memory {
namespace {

constexpr Heap kCHeap{std::malloc, std::calloc, std::free};
// Holds the caller's pointer, not a copy, so an installed Heap must stay alive while it is in
// place.
std::atomic<const Heap*> g_heap{&kCHeap};

const Heap& heap() { return *g_heap.load(std::memory_order_acquire); }

}  // namespace

void set_heap_for_testing(const Heap* replacement) {
    g_heap.store(replacement ? replacement : &kCHeap, std::memory_order_release);
}

void* allocate(std::uint32_t bytes) { return bytes == 0 ? nullptr : heap().allocate(bytes); }

void release(void* block) {
    if (block != nullptr) heap().release(block);
}

}  // namespace zub::memory

extern "C" {

ZUB_API void* zubCAL_MemAlloc(uint32_t uSize) { return zub::memory::allocate(uSize); }

ZUB_API void* zubCAL_MemCalloc(uint32_t uCount, uint32_t uSize) {
    if (uCount == 0 || uSize == 0) {
        std::puts("MemCalloc size is zero");
        return nullptr;
    }
    // Count and size stay separate: multiplied here in 32 bits, 65536 * 65536 would wrap to 0.
    return zub::memory::heap().allocate_zeroed(uCount, uSize);
}

ZUB_API void zubCAL_MemFree(void* pBlock) { zub::memory::release(pBlock); }

ZUB_API void* zub_malloc(size_t uSize) { return std::malloc(uSize); }
ZUB_API void* zub_calloc(size_t uCount, size_t uSize) { return std::calloc(uCount, uSize); }
ZUB_API void zub_free(void* pBlock) { std::free(pBlock); }

}  // extern "C"
