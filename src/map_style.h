/*
 * The look of the map: the colours of its lines and the lags of its grid.
 * The library draws the raster with them, and the program's labelled map
 * (pictures/) reads them from here to name the same colours in its legend
 * and to number the same grid lines on its axis.
 */
#ifndef SYNCPROBE_MAP_STYLE_H
#define SYNCPROBE_MAP_STYLE_H

struct map_colour {
    unsigned char red, green, blue;
};

/* The centre line: the beats as the chart has them. */
constexpr map_colour MAP_CENTRE_COLOUR = {74, 143, 217};
/* The dashed line of each choice. */
constexpr map_colour MAP_CHOICE_COLOUR = {255, 170, 40};
/* The trace through where each section of the song sits. */
constexpr map_colour MAP_TRACE_COLOUR = {90, 209, 255};

/* The lags (ms) from the centre to either edge: the narrow range when the
 * one choice lies close to the beats, the wide one otherwise. */
constexpr int MAP_NARROW_RANGE = 60;
constexpr int MAP_WIDE_RANGE = 100;

/* The faint grid lines of a range, as lags (ms) in the order drawn. */
struct map_grid {
    const int *lags;
    int count;
};

inline map_grid map_grid_of(int range)
{
    static const int wide[] = {-75, -50, -25, 25, 50, 75};
    static const int narrow[] = {-30, -10, 10, 30};
    if (range == MAP_NARROW_RANGE)
        return {narrow, (int)(sizeof narrow / sizeof *narrow)};
    return {wide, (int)(sizeof wide / sizeof *wide)};
}

#endif /* SYNCPROBE_MAP_STYLE_H */
