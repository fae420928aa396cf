// Counts every heap block that the benchmark process takes, by interposing
// the C library's allocation functions (operator new goes through malloc).
// The decode benchmarks read the count before and after their timed loop and
// report the difference as the "allocations" counter, which must read 0.
#include "bench/alloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {
std::atomic<long> g_allocations{0};
}

long zub::bench::allocations_so_far() { return g_allocations.load(std::memory_order_relaxed); }

extern "C" {

void* malloc(std::size_t bytes) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(bytes);
}

void* calloc(std::size_t count, std::size_t bytes) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, bytes);
}

void* realloc(void* block, std::size_t bytes) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, bytes);
}

void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, bytes);
}

void* memalign(std::size_t alignment, std::size_t bytes) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, bytes);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t bytes) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_memalign(alignment, bytes);
    if (p == nullptr) return ENOMEM;
    *block = p;
    return 0;
}

}  // extern "C"
