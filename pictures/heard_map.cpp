/*
 * Renders the beats-against-lags map as a 24-bit BMP. draw_grey first averages each column's beat
 * rows into grey pixels. Faint grid rows and the centre row are then blended over them, and a
 * dashed row marks each choice lag inside the range. Line thickness, dash lengths and the dashes'
 * side margin all scale with height / 120, and the finished raster goes to bmp_from_raster.
 */
#include "heard_map.h"

#include <cmath>
#include <cstdint>

#include "map_style.h"
#include "raster.h"

namespace {

// A column without beats of its own repeats the beat before it for this
// long (s), as the library's map does, so that a wide map shows no stripes.
const double REPEAT_SPAN = 2.0;
// The largest picture drawn: the library's own limit on a BMP's size.
const int64_t MOST_BYTES = 0x7fffffff - 54;

rgb of(map_colour c) { return {c.red, c.green, c.blue}; }

void draw_grey(raster &r, const heard_rows &rows, double duration, int range)
{
    const int lags = rows.lags, half = lags / 2;
    std::vector<float> sum(static_cast<size_t>(lags));
    // Column x covers music up to (x + 1) / width * duration. b only moves forward, so rows.times
    // must increase, and every row before the first column's end, negative times included, falls
    // into column 0.
    size_t b = 0;
    for (int x = 0; x < r.width; ++x) {
        double end = (static_cast<double>(x + 1) / r.width) * duration;
        std::fill(sum.begin(), sum.end(), 0.0f);
        int n = 0;
        for (; b < rows.times.size() && rows.times[b] < end; ++b, ++n)
            for (int k = 0; k < lags; ++k)
                sum[static_cast<size_t>(k)] += rows.values[b * static_cast<size_t>(lags) + static_cast<size_t>(k)];
        if (n == 0 && b > 0 && end - rows.times[b - 1] < REPEAT_SPAN) {
            for (int k = 0; k < lags; ++k)
                sum[static_cast<size_t>(k)] = rows.values[(b - 1) * static_cast<size_t>(lags) + static_cast<size_t>(k)];
            n = 1;
        }
        for (int y = 0; y < r.height; ++y) {
            // Row to lag index, with +range at the top. With height 200, range 100 and 201 lags, y
            // = 100 gives lround(99.5) = 100, so k = 100 (lag 0), and y = 0 gives k = 200 (lag
            // +100). Squaring the average in 237 v² + 18 keeps weak values near the background
            // grey 18 and reaches 255 at 1.
            long k = std::lround((1.0 - (y + 0.5) / r.height) * (2.0 * range)) + half - range;
            unsigned char grey = 18;
            if (n > 0 && k >= 0 && k < lags) {
                float v = sum[static_cast<size_t>(k)] / static_cast<float>(n);
                grey = static_cast<unsigned char>(std::lround(237.0 * v * v + 18.0));
            }
            r.fill(x, y, 1, 1, {grey, grey, grey});
        }
    }
}

int row_of(double lag, int range, int height)
{
    // Lag +range lands on row 0 and -range on row height, and the cast truncates toward zero; for
    // example lag 50 of range 100 on height 200 gives row 50.
    return static_cast<int>(height * 0.5 - (lag / range) * height * 0.5);
}

void blend_rows(raster &r, int y0, int thickness, rgb c, double alpha)
{
    for (int y = y0; y < y0 + thickness; ++y)
        for (int x = 0; x < r.width; ++x)
            r.blend(x, y, c, alpha);
}

} // namespace

std::string heard_map_bmp(const heard_rows &rows, double duration_s, int range,
                          const std::vector<double> &choice_lags, int width, int height)
{
    // Rejects a row buffer that does not hold lags values for each beat time, so the indexing in
    // draw_grey stays inside it.
    if (width <= 0 || height <= 0 || range <= 0 || !(duration_s > 0) ||
        rows.values.size() != rows.times.size() * static_cast<size_t>(rows.lags))
        return "";
    // BMP rows are padded to a multiple of 4 bytes, so width 5 needs 15 bytes, stored as 16.
    // Dividing MOST_BYTES by height, instead of multiplying stride by height, keeps the size check
    // from overflowing.
    const int64_t stride = (3 * static_cast<int64_t>(width) + 3) & ~static_cast<int64_t>(3);
    if (stride > MOST_BYTES / height)
        return "";
    raster r(width, height, {18, 18, 18});
    draw_grey(r, rows, duration_s, range);
    const double o = height / 120.0;
    const int thickness = o < 1 ? 1 : static_cast<int>(std::lround(o));
    map_grid grid = map_grid_of(range);
    for (int i = 0; i < grid.count; ++i)
        blend_rows(r, row_of(grid.lags[i], range, height), thickness, {255, 255, 255}, 0.1);
    blend_rows(r, row_of(0, range, height), thickness, of(MAP_CENTRE_COLOUR), 0.75);
    // At height 240, o is 2, which gives thickness 2, dashes of 10 on and 8 off, and a 28 px
    // margin. Below height 12 both lengths round to 0, and the test in the loop then draws a solid
    // line instead of taking a modulo by zero.
    const int dash_on = static_cast<int>(std::lround(5 * o)), dash_off = static_cast<int>(std::lround(4 * o));
    const int margin = static_cast<int>(std::lround(14 * o));
    for (double lag : choice_lags) {
        // The negated comparison also skips NaN lags.
        if (!(std::fabs(lag) <= range))
            continue;
        int y0 = row_of(lag, range, height);
        for (int y = y0; y < y0 + thickness; ++y)
            for (int j = 0; j < width - 2 * margin; ++j)
                if (dash_on + dash_off == 0 || j % (dash_on + dash_off) < dash_on)
                    r.blend(margin + j, y, of(MAP_CHOICE_COLOUR), 0.9);
    }
    return bmp_from_raster(r);
}
