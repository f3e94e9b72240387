// The growable mono sample array that every decoder appends to.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "sample_buffer.h"

namespace {
// First block: 2^20 values (4 MiB, about 24 s at 44.1 kHz), then doubling,
// never beyond 2^30 values.
const int FIRST_CAPACITY = 1 << 20;
const int MAX_CAPACITY = 1 << 30;
} // namespace

int sp_push(sample_buffer *buffer, float value)
{
    if (buffer->count == buffer->capacity) {
        if (buffer->count >= MAX_CAPACITY)
            return 0;
        int capacity = buffer->count == 0 ? FIRST_CAPACITY : buffer->count * 2;
        // Where size_t is 32 bits, 2^30 floats do not fit in it; a wrapped
        // size would shrink the block under the values already stored.
        if ((size_t)capacity > SIZE_MAX / sizeof(float))
            return 0;
        float *data = (float *)realloc(buffer->data, (size_t)capacity * sizeof(float));
        if (!data)
            return 0;
        buffer->data = data;
        buffer->capacity = capacity;
    }
    buffer->data[buffer->count++] = value;
    return 1;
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
