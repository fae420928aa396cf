// The allocation wrappers and the plain aliases.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/counting_heap.h"
#include "tests/support/log_capture.h"
#include "wrapzubpcmcalbody.h"

namespace {

using zub::test::CountingHeap;
using zub::test::FdCapture;

TEST(MemAlloc, ZeroBytesGiveNullWithoutAskingTheHeapOrPrinting) {
    CountingHeap heap;
    FdCapture out(1);
    // Both outputs are watched, the log printer and descriptor 1, because zubCAL_MemCalloc() does
    // print to standard output for a zero size.
    zub::test::LogCapture log;
    EXPECT_EQ(zubCAL_MemAlloc(0), nullptr);
    EXPECT_EQ(heap.allocations(), 0);
    EXPECT_TRUE(log.finish().empty());
    EXPECT_EQ(out.finish(), "");
}

TEST(MemAlloc, BlockComesFromTheHeapAndGoesBackThroughMemFree) {
    CountingHeap heap;
    void* block = zubCAL_MemAlloc(24);
    ASSERT_NE(block, nullptr);
    // Writes all 24 bytes, so a block shorter than requested would show up under a memory checker.
    std::memset(block, 0x5A, 24);
    EXPECT_EQ(heap.live_blocks(), 1);
    zubCAL_MemFree(block);
    EXPECT_EQ(heap.live_blocks(), 0);
}

TEST(MemAlloc, FailedAllocationGivesNull) {
    CountingHeap heap;
    // Set before the call, so the null result comes from a refused request and not from the
    // zero-size shortcut, which 16 bytes do not take.
    heap.fail_allocation(1);
    EXPECT_EQ(zubCAL_MemAlloc(16), nullptr);
    EXPECT_EQ(heap.live_blocks(), 0);
}

TEST(MemCalloc, ZeroCountOrSizeWritesTheLineToStandardOutput) {
    struct Case {
        uint32_t count, size;
    };
    // Either factor alone being zero is enough, and two zeros still give one line, not two.
    for (const Case c : {Case{0, 8}, Case{4, 0}, Case{0, 0}}) {
        // Fresh captures in each round keep one case's line out of the next case's text.
        FdCapture out(1);
        zub::test::LogCapture log;
        EXPECT_EQ(zubCAL_MemCalloc(c.count, c.size), nullptr);
        EXPECT_TRUE(log.finish().empty());
        EXPECT_EQ(out.finish(), "MemCalloc size is zero\n") << c.count << " x " << c.size;
    }
}

TEST(MemCalloc, GivesZeroedBlockOfCountTimesSize) {
    auto* block = static_cast<unsigned char*>(zubCAL_MemCalloc(4, 8));
    ASSERT_NE(block, nullptr);
    // 4 x 8 = 32 bytes; each one is checked, so a block cleared for only one element would fail.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(block[i], 0) << i;
    zubCAL_MemFree(block);
}

TEST(MemFree, NullIsIgnored) {
    CountingHeap heap;
    // The count must stay at zero: a null that was counted as a freed block would shift it.
    zubCAL_MemFree(nullptr);
    EXPECT_EQ(heap.live_blocks(), 0);
}

TEST(PlainAliases, PassStraightToTheCLibrary) {
    void* block = zub_malloc(10);
    ASSERT_NE(block, nullptr);
    zub_free(block);
    auto* zeroed = static_cast<unsigned char*>(zub_calloc(3, 5));
    ASSERT_NE(zeroed, nullptr);
    // 3 x 5 = 15 bytes, all cleared by the plain alias as well.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(zeroed[i], 0);
    // Either free function gives back a block of either allocator.
    zubCAL_MemFree(zeroed);
    // The crossing in the other direction: the wrapper allocates and the plain alias frees. This
    // holds only while the wrapper returns the very pointer the C library gave it.
    auto* wrapped = static_cast<unsigned char*>(zubCAL_MemAlloc(8));
    ASSERT_NE(wrapped, nullptr);
    std::memset(wrapped, 0xA5, 8);  // all 8 bytes are the caller's (a sanitizer build checks)
    EXPECT_EQ(wrapped[7], 0xA5);
    zub_free(wrapped);
}

}  // namespace
