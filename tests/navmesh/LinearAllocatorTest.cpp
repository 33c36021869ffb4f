/*
 * Follows one buffer through filling, refusal and reset, then an allocator that starts with none.
 */
#include <gtest/gtest.h>

#include "navmesh/LinearAllocator.h"

using kiln::LinearAllocator;

TEST(LinearAllocator, servesUntilFullAndRecyclesAtReset)
{
    LinearAllocator allocator(100);
    unsigned char* first = static_cast<unsigned char*>(allocator.alloc(60));
    ASSERT_NE(first, nullptr);
    // 60 + 50 exceeds 100. The refusal must use up nothing, or the 40 below would not fit.
    EXPECT_EQ(allocator.alloc(50), nullptr);
    // No alignment: the next block starts right after the first.
    EXPECT_EQ(allocator.alloc(40), first + 60);
    allocator.reset();
    EXPECT_EQ(allocator.alloc(100), first);
    EXPECT_EQ(allocator.getHigh(), 100);
    EXPECT_EQ(allocator.alloc(1), nullptr);
}

TEST(LinearAllocator, withoutBufferRefusesEverything)
{
    LinearAllocator allocator(0);
    EXPECT_EQ(allocator.alloc(1), nullptr);
    // An empty allocator becomes usable once resized.
    allocator.resize(8);
    EXPECT_NE(allocator.alloc(8), nullptr);
}
