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

/* Appends `count` values: the same as sp_push for each in turn (the same
 * growth, and on failure the values before the one that did not fit stay),
 * but without a call per value. 1 on success, 0 when the block cannot grow. */
int sp_push_many(sample_buffer *buffer, const float *values, int count);

#ifdef __cplusplus
}
#endif

#endif /* SYNCPROBE_SAMPLE_BUFFER_H */
