// A heap for tests: counts the blocks that the library takes and gives back
// through its allocation wrappers, and can make a chosen allocation fail.
#pragma once

namespace zub::test {

// Installed while it lives; only one at a time.
class CountingHeap {
public:
    CountingHeap();
    ~CountingHeap();
    CountingHeap(const CountingHeap&) = delete;
    CountingHeap& operator=(const CountingHeap&) = delete;

    // Makes the n-th allocation from now fail (1 = the next one); 0 for none.
    void fail_allocation(int n);
    int live_blocks() const;
    int allocations() const;
};

}  // namespace zub::test
