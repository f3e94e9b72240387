// The growable mono sample array that every decoder appends to.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "sample_buffer.h"

namespace {
// First block: 2^20 values (4 MiB, about 24 s at 44.1 kHz), then doubling,
// never beyond 2^30 values.
const int FIRST_CAPACITY = 1 << 20;
const int MAX_CAPACITY = 1 << 30;

// The block is filled from start to end right away: in pages of 2 MiB,
// where the system offers them, that takes some five hundred times fewer
// page faults. Only the whole large pages inside the block are marked; a
// hint that is not taken changes nothing.
void prefer_large_pages(float *data, int capacity)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t large = (uintptr_t)1 << 21;
    const uintptr_t from = ((uintptr_t)data + large - 1) & ~(large - 1);
    const uintptr_t to = ((uintptr_t)data + (size_t)capacity * sizeof(float)) & ~(large - 1);
    if (to > from)
        madvise((void *)from, to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)capacity;
#endif
}

} // namespace

int sp_push(sample_buffer *buffer, float value)
{
    if (buffer->count == buffer->capacity) {
        if (buffer->count >= MAX_CAPACITY)
            return 0;
        // (A reserved block need not be a power of two: twice its size is
        // then held to the limit.)
        int capacity = buffer->count == 0 ? FIRST_CAPACITY
                       : buffer->count > MAX_CAPACITY / 2 ? MAX_CAPACITY : buffer->count * 2;
        // Where size_t is 32 bits, 2^30 floats do not fit in it; a wrapped
        // size would shrink the block under the values already stored.
        if ((size_t)capacity > SIZE_MAX / sizeof(float))
            return 0;
        float *data = (float *)realloc(buffer->data, (size_t)capacity * sizeof(float));
        if (!data)
            return 0;
        buffer->data = data;
        buffer->capacity = capacity;
        prefer_large_pages(data, capacity);
    }
    buffer->data[buffer->count++] = value;
    return 1;
}

void sp_reserve(sample_buffer *buffer, int count)
{
    if (buffer->capacity != 0 || count <= FIRST_CAPACITY)
        return;  // sp_push's first block serves, or the buffer has one
    if (count > MAX_CAPACITY)
        count = MAX_CAPACITY;
    if ((size_t)count > SIZE_MAX / sizeof(float))
        return;
    float *data = (float *)malloc((size_t)count * sizeof(float));
    if (!data)
        return;  // growth goes the usual way, and fails where it always did
    prefer_large_pages(data, count);
    buffer->data = data;
    buffer->capacity = count;
}

int sp_push_many(sample_buffer *buffer, const float *values, int count)
{
    while (count > 0) {
        if (buffer->count == buffer->capacity) {
            // sp_push grows the block as it always does, or fails.
            if (!sp_push(buffer, *values))
                return 0;
            values++;
            count--;
            continue;
        }
        const int room = buffer->capacity - buffer->count;
        const int n = count < room ? count : room;
        memcpy(buffer->data + buffer->count, values, (size_t)n * sizeof(float));
        buffer->count += n;
        values += n;
        count -= n;
    }
    return 1;
}
