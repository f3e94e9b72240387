/*
 * The error text that every stage may return: decoding, the onset curve and
 * the measurement all report a failed allocation with it.
 */
#ifndef SYNCPROBE_ERROR_TEXTS_H
#define SYNCPROBE_ERROR_TEXTS_H

#ifdef __cplusplus
extern "C" {
#endif

extern const char SP_OUT_OF_MEMORY[];  /* "out of memory" */

#ifdef __cplusplus
}
#endif

#endif /* SYNCPROBE_ERROR_TEXTS_H */
