/*
 * The steps of sp_measure before the choices: the smoothed mean profile of
 * the accepted beats, its median and its candidate peaks.
 */
#ifndef SYNCPROBE_MEASURE_H
#define SYNCPROBE_MEASURE_H

#include "choices.h"

#ifdef __cplusplus
extern "C" {
#endif

/* qsort comparison of peaks, highest first. */
int cmp_peak(const void *a, const void *b);

/* The smoothed mean profile (three-point mean, ends repeated), its median and
 * its candidate peaks (at most 195, sorted highest first; returns the count). */
void smooth_profile(const double *mean, double *smoothed);
double profile_median(const double *smoothed);
int candidate_peaks(const double *smoothed, double median, peak *out);

#ifdef __cplusplus
}
#endif

#endif /* SYNCPROBE_MEASURE_H */
