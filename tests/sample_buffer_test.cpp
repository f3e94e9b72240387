// The growable sample array: its first block, doubling, the growth that
// fails without touching what was stored, and room reserved up front.
#include <gtest/gtest.h>

#include <cstdlib>

#include "failing_alloc.h"
#include "sample_buffer.h"

namespace {

const int FIRST = 1 << 20;

TEST(SampleBuffer, FirstBlockHolds2To20ValuesThenDoubles)
{
    sample_buffer buffer = {nullptr, 0, 0};
    ASSERT_EQ(sp_push(&buffer, 0.25f), 1);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.count, 1);
    EXPECT_EQ(buffer.capacity, FIRST);
    EXPECT_EQ(buffer.data[0], 0.25f);

    int refused = 0;
    for (int i = 1; i < FIRST; i++)
        refused += sp_push(&buffer, (float)i) != 1;
    ASSERT_EQ(refused, 0);
    EXPECT_EQ(buffer.capacity, FIRST);

    ASSERT_EQ(sp_push(&buffer, -1.0f), 1);
    EXPECT_EQ(buffer.count, FIRST + 1);
    EXPECT_EQ(buffer.capacity, 2 * FIRST);
    // The values moved with the block.
    int wrong = buffer.data[0] != 0.25f;
    for (int i = 1; i < FIRST; i++)
        wrong += buffer.data[i] != (float)i;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(buffer.data[FIRST], -1.0f);
    free(buffer.data);
}

TEST(SampleBuffer, AFailedGrowthLeavesTheBufferAsItWas)
{
    // The very first block.
    sample_buffer empty = {nullptr, 0, 0};
    {
        failing_alloc::Scope fail(0);
        EXPECT_EQ(sp_push(&empty, 1.0f), 0);
    }
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.capacity, 0);

    // A full block that cannot double.
    float *block = static_cast<float *>(malloc(FIRST * sizeof(float)));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < FIRST; i++)
        block[i] = (float)(i % 1000);
    sample_buffer full = {block, FIRST, FIRST};
    {
        failing_alloc::Scope fail(0);
        EXPECT_EQ(sp_push(&full, 7.0f), 0);
        EXPECT_EQ(failing_alloc::attempts(), 1);
    }
    EXPECT_EQ(full.data, block);
    EXPECT_EQ(full.count, FIRST);
    EXPECT_EQ(full.capacity, FIRST);
    EXPECT_EQ(full.data[FIRST - 1], (float)((FIRST - 1) % 1000));

    // Once memory is back, it grows as usual.
    ASSERT_EQ(sp_push(&full, 7.0f), 1);
    EXPECT_EQ(full.capacity, 2 * FIRST);
    EXPECT_EQ(full.data[FIRST], 7.0f);
    EXPECT_EQ(full.data[FIRST - 1], (float)((FIRST - 1) % 1000));
    free(full.data);
}

TEST(SampleBuffer, NeverGrowsBeyond2To30Values)
{
    // Only the bookkeeping says 2^30: the block is never touched when the
    // growth is refused, as it must be, without asking for memory.
    float *block = static_cast<float *>(malloc(sizeof(float)));
    ASSERT_NE(block, nullptr);
    sample_buffer full = {block, 1 << 30, 1 << 30};
    failing_alloc::Scope guard(-1);
    failing_alloc::fail_larger_than(size_t(1) << 32);  // a broken growth fails, not the machine
    EXPECT_EQ(sp_push(&full, 1.0f), 0);
    EXPECT_EQ(failing_alloc::attempts(), 0);
    EXPECT_EQ(full.data, block);
    EXPECT_EQ(full.count, 1 << 30);
    EXPECT_EQ(full.capacity, 1 << 30);
    free(block);
}

TEST(SampleBuffer, RoomReservedUpFront)
{
    // A count the first block holds anyway: nothing is allocated.
    sample_buffer small = {nullptr, 0, 0};
    {
        failing_alloc::Scope count(-1);
        sp_reserve(&small, FIRST);
        EXPECT_EQ(failing_alloc::attempts(), 0);
    }
    EXPECT_EQ(small.data, nullptr);
    EXPECT_EQ(small.capacity, 0);

    // More: one block of exactly that size, filled without growing; the
    // value after it doubles the count.
    const int wanted = FIRST + 12345;
    sample_buffer big = {nullptr, 0, 0};
    sp_reserve(&big, wanted);
    ASSERT_NE(big.data, nullptr);
    EXPECT_EQ(big.count, 0);
    EXPECT_EQ(big.capacity, wanted);
    {
        failing_alloc::Scope count(-1);
        int refused = 0;
        for (int i = 0; i < wanted; i++)
            refused += sp_push(&big, (float)(i % 777)) != 1;
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(failing_alloc::attempts(), 0);
    }
    ASSERT_EQ(sp_push(&big, 2.0f), 1);
    EXPECT_EQ(big.capacity, 2 * wanted);
    EXPECT_EQ(big.data[wanted - 1], (float)((wanted - 1) % 777));
    EXPECT_EQ(big.data[wanted], 2.0f);

    // A buffer that has a block keeps it.
    float *const block = big.data;
    sp_reserve(&big, 8 * wanted);
    EXPECT_EQ(big.data, block);
    EXPECT_EQ(big.capacity, 2 * wanted);
    free(big.data);

    // A block that cannot be had: the buffer stays empty, and the first
    // value still gets sp_push's first block.
    sample_buffer refused = {nullptr, 0, 0};
    {
        failing_alloc::Scope fail(0);
        sp_reserve(&refused, wanted);
        EXPECT_EQ(failing_alloc::attempts(), 1);
    }
    EXPECT_EQ(refused.data, nullptr);
    EXPECT_EQ(refused.capacity, 0);
    ASSERT_EQ(sp_push(&refused, 1.0f), 1);
    EXPECT_EQ(refused.capacity, FIRST);
    free(refused.data);
}

} // namespace
