/*
 * Files by UTF-8 path on every platform: the music file is read and the map
 * written through it.
 */
#ifndef SYNCPROBE_OPEN_UTF8_H
#define SYNCPROBE_OPEN_UTF8_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a file named by a UTF-8 path with a stdio mode; null on failure. */
FILE *open_utf8(const char *path, const char *mode);

#ifdef __cplusplus
}
#endif

#endif /* SYNCPROBE_OPEN_UTF8_H */
