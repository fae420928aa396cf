/*
 * Routes the library's allocations through malloc, calloc and free while counting them in
 * file-wide atomics, which constructing a CountingHeap sets back to zero.
 */
#include "tests/support/counting_heap.h"

#include <atomic>
#include <cstdlib>

#include "services/memory.h"

namespace zub::test {
namespace {

std::atomic<int> g_live{0};
std::atomic<int> g_allocations{0};
std::atomic<int> g_fail_at{0};

bool should_fail() {
    // Refused requests are numbered too. Numbering starts at 1, so a g_fail_at of 0 matches no
    // request.
    const int number = ++g_allocations;
    return number == g_fail_at.load();
}

void* counting_allocate(std::size_t bytes) {
    if (should_fail()) return nullptr;
    void* block = std::malloc(bytes);
    if (block != nullptr) ++g_live;
    return block;
}

void* counting_allocate_zeroed(std::size_t count, std::size_t bytes) {
    if (should_fail()) return nullptr;
    void* block = std::calloc(count, bytes);
    if (block != nullptr) ++g_live;
    return block;
}

void counting_release(void* block) {
    --g_live;
    std::free(block);
}

constexpr memory::Heap kCountingHeap{counting_allocate, counting_allocate_zeroed, counting_release};

}  // namespace

CountingHeap::CountingHeap() {
    g_live = 0;
    g_allocations = 0;
    g_fail_at = 0;
    memory::set_heap_for_testing(&kCountingHeap);
}

CountingHeap::~CountingHeap() { memory::set_heap_for_testing(nullptr); }

// Turns the relative n into an absolute request number: after 5 requests, n = 2 stores 7, so the
// next one goes through and the one after it fails, once.
void CountingHeap::fail_allocation(int n) { g_fail_at = n == 0 ? 0 : g_allocations.load() + n; }

int CountingHeap::live_blocks() const { return g_live.load(); }

int CountingHeap::allocations() const { return g_allocations.load(); }

}  // namespace zub::test
