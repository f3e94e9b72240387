/*
 * The map of a measurement as an RGB raster, which the BMP step turns into a
 * file.
 */
#ifndef SYNCPROBE_MAP_H
#define SYNCPROBE_MAP_H

#include "song.h"

#ifdef __cplusplus
extern "C" {
#endif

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

#endif /* SYNCPROBE_MAP_H */
