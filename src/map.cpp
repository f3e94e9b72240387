// The map of a measurement: the attack strength around the beats over the
// length of the song as a grey image, with faint grid lines, a blue centre
// line, an orange dashed line per choice and a light blue trace through the
// local offsets, drawn into an RGB raster that the BMP step turns into a file.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "map.h"
#include "map_style.h"

namespace {

// Longest time after a beat that a column without beats of its own still
// shows that beat's profile (s).
const double REPEAT_SPAN = 2.0;

// The raster being drawn and the sizes that scale with its height.
struct canvas {
    unsigned char *pixels; // RGB, rows top down, width * 3 bytes each
    int width;
    int height;
    int range;             // ms shown from the centre to either edge
    int64_t thickness;     // of grid, centre and choice lines, in rows
    int64_t dash_on;       // dash and gap lengths of the choice lines
    int64_t dash_off;
    int64_t margin;        // columns left free at both ends of a choice line
    double radius;         // of the trace's pen
};

unsigned char *pixel_at(const canvas *c, int64_t x, int64_t y)
{
    return c->pixels + ((size_t)y * (size_t)c->width + (size_t)x) * 3;
}

// The integer part of a row coordinate, truncated toward zero. A coordinate
// beyond `far` on either side, or not a number, comes back as a row so far
// outside that no line of the map starting there reaches the image; that keeps
// the conversion defined whatever a song's numbers are.
int64_t row_start(double y, int64_t far)
{
    if (y != y || y > (double)far)
        return far;
    if (y < -(double)far)
        return -far;
    return (int64_t)y;
}

// Blends rows y0 .. y0 + thickness - 1 that lie inside the image over their
// whole width.
void blend_rows(const canvas *c, int64_t y0, double red, double green,
                double blue, double alpha)
{
    for (int64_t y = y0; y < y0 + c->thickness; y++) {
        if (y < 0 || y >= c->height)
            continue;
        for (int64_t x = 0; x < c->width; x++)
            blend(pixel_at(c, x, y), red, green, blue, alpha);
    }
}

// The grey image: column by column, the mean of the profiles of the beats
// that fall in it, read at the lag each row stands for.
void draw_grey(const canvas *c, const sp_song *song, double duration)
{
    float sum[PROFILE_LAGS];
    unsigned char grey[PROFILE_LAGS];
    int b = 0; // one cursor through the beats for the whole image
    for (int64_t x = 0; x < c->width; x++) {
        double end = ((double)(x + 1) / c->width) * duration;
        memset(sum, 0, sizeof sum);
        int n = 0;
        while (b < song->beat_count && song->beats[b] < end) {
            const float *profile = song->profiles + (size_t)b * PROFILE_LAGS;
            for (int k = 0; k < PROFILE_LAGS; k++)
                sum[k] += profile[k];
            n++;
            b++;
        }
        // A column narrower than the gap between beats repeats the beat
        // before it, so that a wide map shows no stripes; past a couple of
        // seconds without beats (a break in the chart) it stays dark.
        if (n == 0 && b > 0 && end - song->beats[b - 1] < REPEAT_SPAN) {
            memcpy(sum, song->profiles + (size_t)(b - 1) * PROFILE_LAGS,
                   sizeof sum);
            n = 1;
        }
        for (int k = 0; k < PROFILE_LAGS; k++) {
            if (n > 0) {
                float v = sum[k] / (float)n;
                grey[k] = (unsigned char)lround(237.0 * v * v + 18.0);
            } else {
                grey[k] = 18;
            }
        }
        for (int64_t y = 0; y < c->height; y++) {
            int64_t k = lround((1.0 - (y + 0.5) / c->height) * (2.0 * c->range)) +
                     100 - c->range;
            unsigned char *p = pixel_at(c, x, y);
            p[0] = p[1] = p[2] = grey[k];
        }
    }
}

void draw_grid(const canvas *c)
{
    map_grid grid = map_grid_of(c->range);
    double half = c->height * 0.5;
    int64_t far = (int64_t)c->height + c->thickness + 1;
    for (int i = 0; i < grid.count; i++) {
        double y = half - ((double)grid.lags[i] / c->range) * half;
        blend_rows(c, row_start(y, far), 255, 255, 255, 0.1);
    }
}

void draw_centre(const canvas *c)
{
    int64_t far = (int64_t)c->height + c->thickness + 1;
    const map_colour &blue = MAP_CENTRE_COLOUR;
    blend_rows(c, row_start(c->height * 0.5, far), blue.red, blue.green, blue.blue,
               0.75);
}

void draw_choices(const canvas *c, const sp_song *song)
{
    if (!((int64_t)c->width - c->margin > c->margin))
        return;
    int64_t period = c->dash_on + c->dash_off;
    const map_colour &orange = MAP_CHOICE_COLOUR;
    double half = c->height * 0.5;
    int64_t far = (int64_t)c->height + c->thickness + 1;
    for (int i = 0; i < song->choice_count && i < 3; i++) {
        double yd = half - (song->choices[i].shift_ms / c->range) * half;
        int64_t y0 = row_start(yd, far);
        for (int64_t y = y0; y < y0 + c->thickness; y++) {
            if (y < 0 || y >= c->height)
                continue;
            for (int64_t j = 0; j < (int64_t)c->width - 2 * c->margin; j++) {
                // Below 12 rows both dash lengths round to 0 and the dashes
                // have no period. From 12 to 14 rows the gap already rounds
                // to 0 and the line comes out solid, so it stays solid below
                // that too: the choice remains visible on the smallest maps.
                if (period == 0 || j % period < c->dash_on)
                    blend(pixel_at(c, c->margin + j, y), orange.red,
                          orange.green, orange.blue, 0.9);
            }
        }
    }
}

// Pixels whose centre lies within the pen around one point of the trace.
void stamp(const canvas *c, double cx, double cy)
{
    const map_colour &trace = MAP_TRACE_COLOUR;
    double rho = c->radius;
    double top = floor(cy - rho), bottom = ceil(cy + rho);
    double left = floor(cx - rho), right = ceil(cx + rho);
    // Clip in floating point, so that only rows and columns of the image are
    // ever converted to integers.
    if (!(bottom >= 0 && top <= c->height - 1 && right >= 0 &&
          left <= c->width - 1))
        return;
    int64_t y_from = top < 0 ? 0 : (int64_t)top;
    int64_t y_to = bottom > c->height - 1 ? c->height - 1 : (int64_t)bottom;
    int64_t x_from = left < 0 ? 0 : (int64_t)left;
    int64_t x_to = right > c->width - 1 ? c->width - 1 : (int64_t)right;
    for (int64_t y = y_from; y <= y_to; y++)
        for (int64_t x = x_from; x <= x_to; x++)
            if (hypot(x + 0.5 - cx, y + 0.5 - cy) <= rho + 0.5)
                blend(pixel_at(c, x, y), trace.red, trace.green, trace.blue,
                      0.9);
}

// The trace through consecutive clear local offsets; a group without a clear
// peak breaks it.
void draw_trace(const canvas *c, const sp_song *song, double duration)
{
    if (song->local_offset_count < 2)
        return;
    double half = c->height * 0.5;
    for (int i = 1; i < song->local_offset_count; i++) {
        const local_offset *a = &song->local_offset_list[i - 1];
        const local_offset *z = &song->local_offset_list[i];
        if (isnan(a->offset_ms) || isnan(z->offset_ms))
            continue;
        double x0 = (a->time / duration) * c->width;
        double y0 = half - (a->offset_ms / c->range) * half;
        double x1 = (z->time / duration) * c->width;
        double y1 = half - (z->offset_ms / c->range) * half;
        double dx = x1 - x0, dy = y1 - y0;
        double len = hypot(dx, dy);
        // Points of a measurement lie within the image's reach. A song
        // without a duration gives no finite point, and a segment whose
        // sample count does not fit an int is no measurement's either: both
        // are skipped rather than converted out of range.
        if (!(2.0 * len < 2147483647.0))
            continue;
        int64_t steps = (int64_t)(2.0 * len);
        for (int64_t s = 0; s <= steps + 1; s++)
            stamp(c, s * dx / (steps + 1) + x0, s * dy / (steps + 1) + y0);
    }
}

} // namespace

int sp_map_range(const sp_song *song)
{
    // One choice close to the beats: a finer vertical scale shows it better.
    if (song && song->choice_count == 1 && fabs(song->choices[0].shift_ms) <= 45)
        return MAP_NARROW_RANGE;
    return MAP_WIDE_RANGE;
}

void blend(unsigned char *pixel, double red, double green, double blue,
           double alpha)
{
    const double target[3] = {red, green, blue};
    for (int i = 0; i < 3; i++)
        pixel[i] = (unsigned char)floor((target[i] - pixel[i]) * alpha +
                                        pixel[i] + 0.5);
}

unsigned char *draw_map(const sp_song *song, int width, int height)
{
    if (width <= 0 || height <= 0)
        return NULL;
    // 3 * width * height stays below 2^64 for any two positive ints.
    uint64_t bytes = 3u * (uint64_t)width * (uint64_t)height;
    if (bytes > SIZE_MAX)
        return NULL;
    canvas c;
    c.pixels = (unsigned char *)calloc((size_t)bytes, 1);
    if (!c.pixels)
        return NULL;
    c.width = width;
    c.height = height;
    c.range = sp_map_range(song);
    double o = height / 120.0;
    c.thickness = o < 1 ? 1 : lround(o);
    c.dash_on = lround(5 * o);
    c.dash_off = lround(4 * o);
    c.margin = lround(14 * o);
    c.radius = 0.75 * o;

    double duration = (double)song->sample_count / song->sample_rate;
    draw_grey(&c, song, duration);
    draw_grid(&c);
    draw_centre(&c);
    draw_choices(&c, song);
    draw_trace(&c, song, duration);
    return c.pixels;
}
