/*
 * The growable array of mono samples that every decoder appends to, and the
 * two ways of appending. The song record takes over its block after a decode.
 */
#ifndef SYNCPROBE_SAMPLE_BUFFER_H
#define SYNCPROBE_SAMPLE_BUFFER_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sample_buffer {
    float *data;  /* null until the first value */
    int count;
    int capacity;
} sample_buffer;

/* Appends one value; 1 on success, 0 when the block cannot grow (the buffer
 * is then unchanged). */
int sp_push(sample_buffer *buffer, float value);

/* Gives an empty buffer room for `count` values at once, where a decoder
 * knows or can bound its output from the input's headers, so that the block
 * is not grown by doubling on the way. A hint only: counts up to sp_push's
 * first block, a buffer that has a block, or a block that cannot be had
 * change nothing, and sp_push grows and fails as it always does. */
void sp_reserve(sample_buffer *buffer, int count);

/* Appends `count` values: the same as sp_push for each in turn (the same
 * growth, and on failure the values before the one that did not fit stay),
 * but without a call per value. 1 on success, 0 when the block cannot grow. */
int sp_push_many(sample_buffer *buffer, const float *values, int count);

#ifdef __cplusplus
}
#endif

#endif /* SYNCPROBE_SAMPLE_BUFFER_H */
