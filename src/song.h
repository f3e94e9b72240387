/*
 * The song record, which holds everything the library knows about one song:
 * its samples, its onset curve and the records of its last measurement (the
 * choices, the accepted beats with their profiles, the local offsets) and
 * the last map built. Nothing here is exported; the tests reach it through
 * the static `syncprobe_internal` target.
 */
#ifndef SYNCPROBE_SONG_H
#define SYNCPROBE_SONG_H

#include "syncprobe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lags of a beat profile: index k stands for k - 100 ms. */
#define PROFILE_LAGS 201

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

struct sp_song {
    const char *error;       /* fixed text or `message`; never owned */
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
    float *profiles;         /* owned; PROFILE_LAGS floats per accepted beat */
    local_offset *local_offset_list; /* owned */
    int local_offset_count;
    unsigned char *bitmap;   /* owned; the last BMP file built */
    char message[96];        /* the decode's error text when it carries a number */
};

#ifdef __cplusplus
}
#endif

#endif /* SYNCPROBE_SONG_H */
