/*
 * What the library's source files share: the song record, the sample buffer,
 * the measurement records and every internal function. Nothing here is
 * exported; the tests reach it through the static `syncprobe_internal`
 * target.
 */
#ifndef SYNCPROBE_INTERNAL_H
#define SYNCPROBE_INTERNAL_H

#include <stdio.h>

#include "syncprobe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- measurement records ---------------------------------------------- */

/* One candidate lag of the smoothed mean profile. */
typedef struct peak {
    double lag_ms; /* whole ms, -97 .. 97 */
    double height; /* smoothed profile there minus its median, > 0 */
} peak;

/* Where the attacks of one group of eight beats sit. */
typedef struct local_offset {
    double time;      /* s: mean of the group's first and eighth beat */
    double offset_ms; /* ms, positive when later; NaN: no clear peak */
} local_offset;

/* One proposed offset. */
typedef struct choice {
    double offset;         /* s: the chart offset proposed */
    double shift_ms;       /* ms: (current_offset - offset) * 1000 */
    double strength;       /* 0 .. 1 */
    double spread_low_ms;  /* ms: 10th percentile of the deviations */
    double spread_high_ms; /* ms: 90th percentile of the deviations */
    int kept_count;        /* consistent local offsets the fix used */
} choice;

/* ---- the song record --------------------------------------------------- */

struct sp_song {
    const char *error;       /* fixed text or the WAV message buffer; never owned */
    float *samples;          /* owned; mono, full scale +-1 */
    int sample_count;
    int sample_rate;         /* Hz */
    float *onsets;           /* owned; the onset curve */
    int onset_count;
    double onset_start;      /* s: time of onsets[0] */
    double onset_step;       /* s: time between two onset values */
    double current_offset;   /* s: offset given to the last sp_measure */
    choice choices[3];
    int choice_count;        /* 0 .. 3 */
    double *beats;           /* owned; accepted beat times, s */
    int beat_count;
    float *profiles;         /* owned; 201 floats per accepted beat */
    local_offset *local_offset_list; /* owned */
    int local_offset_count;
    unsigned char *bitmap;   /* owned; the last BMP file built */
};

/* ---- texts shared by several files --------------------------------------- */

extern const char SP_OUT_OF_MEMORY[];   /* "out of memory" */
extern const char SP_NOT_RECOGNISED[];  /* "not an MP3, OGG or WAV file" */

/* ---- platform: files by UTF-8 path --------------------------------------- */

/* Opens a file named by a UTF-8 path with a stdio mode; null on failure. */
FILE *open_utf8(const char *path, const char *mode);

/* ---- decoding ------------------------------------------------------------ */

/* Growable array of mono samples that every decoder appends to. */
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

/* Decoders: append mono samples to `buffer`, write the rate through `rate`,
 * return null on success or an error text. */
const char *sp_decode_mp3(const unsigned char *data, int length,
                          sample_buffer *buffer, int *rate);
const char *sp_decode_wav(const unsigned char *data, int length,
                          sample_buffer *buffer, int *rate);
const char *sp_decode_ogg(const unsigned char *data, int length,
                          sample_buffer *buffer, int *rate);

/* The MS ADPCM branch of sp_decode_wav: `fmt` is the format chunk body (at
 * least 16 bytes; channel count 1 or 2 already checked), `data` the data
 * chunk body, both cut to the input. Appends mono samples; null on success
 * or an error text. */
const char *sp_decode_adpcm(const unsigned char *fmt, int fmt_length,
                            const unsigned char *data, int data_length,
                            sample_buffer *buffer);

/* "no audio in the WAV file": shared by the PCM and ADPCM paths. */
extern const char SP_NO_WAV_AUDIO[];

/* MPEG audio header parser: 1 when a valid Layer III header starts at `pos`,
 * writing its frame length, version field (0, 2, 3) and mono flag. */
int frame_at(const unsigned char *data, int length, int pos,
             int *frame_length, int *version, int *mono);

/* ---- onset analysis ------------------------------------------------------ */

/* Computes the song's onset curve; 1 on success, 0 when out of memory. */
int sharp_onsets(sp_song *song);

/* sharp_onsets with the vector code of a given level: 0 plain x86-64 (or
 * any other processor), 1 AVX2, 2 AVX-512; a level the processor lacks must
 * not be asked for. onset_best_level tells the highest one it offers. The
 * results are the same at every level. */
int sharp_onsets_at_level(sp_song *song, int level);
int onset_best_level(void);

/* The onset curve at time t (s), linearly interpolated; 0 outside it. */
double at(const sp_song *song, double t);

/* ---- measurement ---------------------------------------------------------- */

/* Lags of a beat profile: index k stands for k - 100 ms. */
#define PROFILE_LAGS 201

int cmp_double(const void *a, const void *b);
int cmp_peak(const void *a, const void *b);
int cmp_choice(const void *a, const void *b);

/* Local offsets of the groups of eight beats; returns the group count. */
int local_offsets(const sp_song *song, const double *beats, int count,
                  local_offset *out);

/* The offset fix at a shift (ms); 1 when a fix was found. `list`/`list_count`
 * may be null; when given they receive the local offsets. */
int fix_near(const sp_song *song, const double *beats, int count,
             double shift_ms, choice *out, local_offset *list,
             int *list_count);

/* fix_near, repeated once where it landed when that moved 2 ms or more. */
int settled_fix_near(const sp_song *song, const double *beats, int count,
                     double shift_ms, choice *out);

/* Beat acceptance: each time moved by shift_ms; a time past the song's end
 * ends the list, a negative or NaN one is skipped. Writes the accepted times
 * to `out` (room for `count`) and returns their number. */
int accept_beats(const sp_song *song, const double *beats, int count,
                 double shift_ms, double *out);

/* The smoothed mean profile (three-point mean, ends repeated), its median and
 * its candidate peaks (at most 195, sorted highest first; returns the count). */
void smooth_profile(const double *mean, double *smoothed);
double profile_median(const double *smoothed);
int candidate_peaks(const double *smoothed, double median, peak *out);

/* Second half of sp_measure: the choices from the smoothed profile, its
 * median and the sorted peaks. 0 when a choice was stored, -1 with the
 * song's error set otherwise. */
int make_choices(sp_song *song, const double *beats, int count,
                 const double *smoothed, double median, const peak *peaks,
                 int peak_count);

/* Height of the smoothed profile `smoothed` (201 values) above `median` at a
 * shift in ms; 0 or more. */
double height_at(const double *smoothed, double median, double shift_ms);

/* ---- map ------------------------------------------------------------------- */

/* Moves one RGB pixel toward a colour at opacity alpha. */
void blend(unsigned char *pixel, double red, double green, double blue,
           double alpha);

/* Draws the map of the song's last measurement as a zero-initialised RGB
 * raster, width x height pixels, rows top down, 3 bytes per pixel; the caller
 * releases it with free. Null when the raster cannot be allocated. Expects a
 * measured song and a positive size that the caller has checked. */
unsigned char *draw_map(const sp_song *song, int width, int height);

#ifdef __cplusplus
}
#endif

#endif /* SYNCPROBE_INTERNAL_H */
