// sp_push_many: the same buffer as sp_push value by value, in growth and in
// failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "failing_alloc.h"
#include "sample_buffer.h"

namespace {

std::vector<float> ramp(int n, float from)
{
    std::vector<float> v(n);
    for (int i = 0; i < n; i++)
        v[i] = from + (float)i;
    return v;
}

TEST(PushMany, GrowsAsPushingOneByOne)
{
    // Across the first block (2^20 values) and the first doubling.
    const std::vector<float> values = ramp((1 << 20) + 5000, 1.0f);
    sample_buffer one = {nullptr, 0, 0}, many = {nullptr, 0, 0};
    for (float v : values)
        ASSERT_EQ(sp_push(&one, v), 1);
    ASSERT_EQ(sp_push_many(&many, values.data(), 3), 1);
    ASSERT_EQ(sp_push_many(&many, values.data() + 3, 0), 1);
    ASSERT_EQ(sp_push_many(&many, values.data() + 3, (int)values.size() - 3), 1);
    EXPECT_EQ(many.count, one.count);
    EXPECT_EQ(many.capacity, one.capacity);
    ASSERT_EQ(many.count, (int)values.size());
    for (int i = 0; i < many.count; i++)
        ASSERT_EQ(many.data[i], values[i]) << i;
    free(one.data);
    free(many.data);
}

TEST(PushMany, AFailedGrowthKeepsWhatFitted)
{
    const int first = 1 << 20;
    const std::vector<float> values = ramp(first + 100, 0.5f);
    sample_buffer buffer = {nullptr, 0, 0};
    ASSERT_EQ(sp_push_many(&buffer, values.data(), first - 10), 1);
    float *block = buffer.data;
    {
        failing_alloc::Scope fail(0, true);
        EXPECT_EQ(sp_push_many(&buffer, values.data() + first - 10, 110), 0);
    }
    // The ten that fitted are in; the block and its capacity are unchanged.
    EXPECT_EQ(buffer.count, first);
    EXPECT_EQ(buffer.capacity, first);
    EXPECT_EQ(buffer.data, block);
    for (int i = 0; i < first; i++)
        ASSERT_EQ(buffer.data[i], values[i]) << i;
    free(buffer.data);

    // No block at all yet: nothing is appended.
    sample_buffer empty = {nullptr, 0, 0};
    {
        failing_alloc::Scope fail(0, true);
        EXPECT_EQ(sp_push_many(&empty, values.data(), 5), 0);
    }
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.data, nullptr);
}

} // namespace
