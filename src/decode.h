/*
 * Decoding: the front ends that turn a music file's bytes into mono samples
 * (MP3, WAV with its MS ADPCM branch, Ogg Vorbis) and the texts they share.
 * They know nothing of the song record; the song's decode entry points hand
 * them a sample buffer and the place for the rate.
 */
#ifndef SYNCPROBE_DECODE_H
#define SYNCPROBE_DECODE_H

#include "sample_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char SP_NOT_RECOGNISED[];  /* "not an MP3, OGG or WAV file" */
extern const char SP_NO_WAV_AUDIO[];    /* "no audio in the WAV file": PCM and ADPCM */

/* Decoders: append mono samples to `buffer`, write the rate through `rate`,
 * return null on success or an error text. The WAV reader formats the texts
 * that carry a number into `message` (room for `message_size` bytes, which
 * the caller owns) and then returns `message` itself. */
const char *sp_decode_mp3(const unsigned char *data, int length,
                          sample_buffer *buffer, int *rate);
const char *sp_decode_wav(const unsigned char *data, int length,
                          sample_buffer *buffer, int *rate, char *message,
                          int message_size);
const char *sp_decode_ogg(const unsigned char *data, int length,
                          sample_buffer *buffer, int *rate);

/* The MS ADPCM branch of sp_decode_wav: `fmt` is the format chunk body (at
 * least 16 bytes; channel count 1 or 2 already checked), `data` the data
 * chunk body, both cut to the input. Appends mono samples; null on success
 * or an error text. */
const char *sp_decode_adpcm(const unsigned char *fmt, int fmt_length,
                            const unsigned char *data, int data_length,
                            sample_buffer *buffer);

/* MPEG audio header parser: 1 when a valid Layer III header starts at `pos`,
 * writing its frame length, version field (0, 2, 3) and mono flag. */
int frame_at(const unsigned char *data, int length, int pos,
             int *frame_length, int *version, int *mono);

#ifdef __cplusplus
}
#endif

#endif /* SYNCPROBE_DECODE_H */
