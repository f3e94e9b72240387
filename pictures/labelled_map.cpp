/*
 * Frames a map raster, decoded from a BMP, in a labelled picture encoded as PNG. A title and a
 * chart line sit above, the lag axis on the left, beat marks above the raster and the time axis
 * below it, with choice numbers and an optional profile panel on the right; below come an optional
 * stretch strip, wrapped diagnosis lines and a flowing legend. lay_out_frame fixes every position
 * once from the raster size and the labels. labelled_map_frame reports only the resulting size and
 * raster position, while labelled_map_png draws with the same layout, so the two agree for the
 * same inputs.
 */
#include "labelled_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "font_text.h"
#include "map_style.h"
#include "number_text.h"
#include "raster.h"

namespace {

const double TEXT_PX = 12;    // labels, legend, axes
const double TITLE_PX = 15;
const int PAD = 10;           // around the whole picture
const int TICK = 4;           // length of the axis ticks
const int MIN_INNER = 460;    // narrower rasters get a frame this wide for the text
const int AFTER_MIN_PX = 3;   // the strip after the last beat is marked from this width
const int PROFILE_W = 90;     // the panel of what was heard at each lag, all beats together
const int PROFILE_GAP = 8;

// Which way the lag axis runs, above and below it.
const char *const UP = "\xe2\x86\x91 later";
const char *const DOWN = "\xe2\x86\x93 earlier";

const rgb BACKGROUND{30, 31, 34};
const rgb INK{232, 234, 237};
const rgb DIM{150, 156, 163};
const rgb EDGE{80, 84, 90};
// The raster's own colours, as the library draws them.
constexpr rgb of(map_colour c) { return {c.red, c.green, c.blue}; }
const rgb BLUE = of(MAP_CENTRE_COLOUR);
const rgb ORANGE = of(MAP_CHOICE_COLOUR);
const rgb TRACE = of(MAP_TRACE_COLOUR);
// The frame's own marks.
const rgb JUMP{240, 90, 80};
const rgb TARGET{90, 200, 120};
const rgb CELL{52, 56, 62};
const rgb EMPTY_CELL{38, 39, 42};

// The faint lines the library draws, plus the centre: nearest the centre
// first (later above earlier), as the numbers get their room in this order.
std::vector<int> lag_ticks(int range)
{
    map_grid grid = map_grid_of(range);
    // Lags 50 and -50 with the centre sort as 0, +50, -50: the smaller magnitude comes first, and
    // on a tie the positive lag comes first.
    std::vector<int> ticks(grid.lags, grid.lags + grid.count);
    ticks.push_back(0);
    std::sort(ticks.begin(), ticks.end(), [](int a, int b) {
        return std::abs(a) != std::abs(b) ? std::abs(a) < std::abs(b) : a > b;
    });
    return ticks;
}

std::string lag_text(int lag)
{
    // The centre shows as a bare 0; every other lag is signed and carries its unit.
    return lag == 0 ? "0" : format_number("%+.0f ms", lag);
}

// Words broken into lines no wider than `width`.
std::vector<std::string> wrap(const std::string &text, double px, int width)
{
    // Only spaces and newlines separate words, so runs of them collapse and a newline does not
    // force a break. A word always joins an empty line, so a word wider than width sits alone and
    // fit_text cuts it with an ellipsis.
    std::vector<std::string> lines;
    std::string line, word;
    auto flush_word = [&]() {
        if (word.empty())
            return;
        std::string joined = line.empty() ? word : line + " " + word;
        if (line.empty() || text_width(joined, px) <= width) {
            line = joined;
        } else {
            lines.push_back(fit_text(line, px, width));
            line = word;
        }
        word.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '\n')
            flush_word();
        else
            word += c;
    }
    flush_word();
    if (!line.empty())
        lines.push_back(fit_text(line, px, width));
    return lines;
}

enum class swatch { line, dashes, trace, target, after, profile };

struct legend_item {
    swatch kind;
    rgb colour;
    std::string text;
    int x = 0, row = 0; // placed by the layout
};

// Everything's place, worked out once for the size and for the drawing.
struct layout {
    int W = 0, H = 0;           // the raster
    int left = 0, right = 0;    // margins beside the raster
    int inner = 0;              // width of the text column (at least the raster's)
    int width = 0, height = 0;  // the picture
    int title_y = 0, line2_y = 0;
    int beats_y = 0;            // top of the beat marks' row
    int raster_x = 0, raster_y = 0;
    int times_y = 0;            // top of the time axis labels
    int strip_y = -1;           // top of the stretch strip, -1: none
    int strip_h = 0;
    std::vector<std::string> diagnosis; // wrapped
    int diagnosis_y = 0;
    std::vector<legend_item> legend;
    int legend_y = 0;
    std::string line2;
    int after_x = -1;           // where the columns after the last beat begin, -1: none
    int profile_x = -1;         // left edge of the profile panel, -1: none
};

layout lay_out_frame(int W, int H, const map_labels &l)
{
    layout o;
    o.W = W;
    o.H = H;
    int label_w = 0;
    // The left margin holds the widest of the lag labels, the "stretches" label and the two
    // direction words, plus the tick and a 4 px gap; the right margin holds one choice digit.
    for (int lag : lag_ticks(l.range_ms))
        label_w = std::max(label_w, text_width(lag_text(lag), TEXT_PX));
    for (const char *t : {"stretches", UP, DOWN})
        label_w = std::max(label_w, text_width(t, TEXT_PX));
    o.left = PAD + label_w + TICK + 4;
    o.right = 6 + text_width("3", TEXT_PX) + PAD;
    if (!l.profile.empty()) {
        // The panel starts after the choice numbers' room (right without its PAD) and is measured
        // from the raster's own width, so it stays beside the raster even when the text column is
        // wider.
        o.profile_x = o.left + W + o.right - PAD + PROFILE_GAP;
        o.right += PROFILE_GAP + PROFILE_W;
    }
    // A raster narrower than MIN_INNER still gets a frame wide enough for the text. The raster
    // keeps its left margin and the extra width stays blank.
    o.inner = std::max(W, MIN_INNER);
    o.width = o.left + o.inner + o.right;
    int lh = line_height(TEXT_PX);
    int text_w = o.width - 2 * PAD;

    int y = PAD;
    o.title_y = y;
    y += line_height(TITLE_PX);
    o.line2_y = y;
    std::vector<std::string> parts;
    if (!l.chart.empty())
        parts.push_back("chart: " + l.chart);
    if (!l.bpm.empty())
        parts.push_back(l.bpm + " BPM");
    if (!l.offset.empty())
        parts.push_back(l.offset_name + " " + l.offset);
    if (!l.target.empty())
        parts.push_back("target: " + l.target);
    for (size_t i = 0; i < parts.size(); ++i)
        o.line2 += (i ? "   \xc2\xb7   " : "") + parts[i];
    o.line2 = fit_text(o.line2, TEXT_PX, text_w);
    // From here y runs down the picture, each section adding its height and a small gap; the strip
    // and the diagnosis take no room when their labels are empty.
    y += lh + 6;
    o.beats_y = y;
    y += lh + TICK;
    o.raster_x = o.left;
    o.raster_y = y;
    y += H + TICK;
    o.times_y = y;
    y += lh;
    if (!l.stretches.empty()) {
        y += 8;
        o.strip_y = y;
        o.strip_h = lh + 6;
        y += o.strip_h;
    }
    if (!l.diagnosis.empty()) {
        y += 4;
        o.diagnosis_y = y;
        for (const std::string &d : l.diagnosis)
            for (const std::string &line : wrap(d, TEXT_PX, text_w))
                o.diagnosis.push_back(line);
        y += lh * static_cast<int>(o.diagnosis.size());
    }
    y += 10;
    o.legend_y = y;
    o.legend.push_back({swatch::line, BLUE, "the chart's beats now" +
                                                (l.offset.empty() ? "" : " (" + l.offset_name + " " + l.offset + ")")});
    for (size_t i = 0; i < l.choices.size() && i < 3; ++i)
        o.legend.push_back({swatch::dashes, ORANGE, std::to_string(i + 1) + ": " + l.choices[i].text});
    if (l.trace)
        o.legend.push_back({swatch::trace, TRACE, "where each 8-beat section sits"});
    if (o.profile_x >= 0)
        o.legend.push_back({swatch::profile, DIM, "right: the attacks at each lag, all beats together"});
    // Zero, NaN and out-of-range targets get no entry, which matches draw_target, since it draws
    // nothing for them.
    if (l.target_ms != 0 && std::fabs(l.target_ms) <= l.range_ms)
        o.legend.push_back({swatch::target, TARGET,
                            "where the target wants the attacks (" + format_number("%+g ms", l.target_ms) + ")"});
    // The raster repeats the last beat's attacks up to the end of the music
    // (or for two seconds): a strip worth naming when it is a few columns wide.
    if (l.last_beat_s >= 0 && l.duration_s > 0 && l.last_beat_s < l.duration_s) {
        // For example, with left 60, a raster 500 wide and the last beat at 90 s of 100 s, x is
        // 510; that leaves 50 columns, so the strip is bracketed and named.
        int x = o.left + static_cast<int>(std::lround(l.last_beat_s / l.duration_s * W));
        if (o.left + W - x >= AFTER_MIN_PX) {
            o.after_x = x;
            o.legend.push_back({swatch::after, DIM, "after the last beat: its attacks repeated"});
        }
    }
    int x = 0, row = 0;
    const int SWATCH = 22;
    // Items flow left to right 18 px apart and start a new row when one would pass text_w. A row's
    // first item is never moved, because fit_text has already cut each text to fit a whole row.
    for (legend_item &it : o.legend) {
        it.text = fit_text(it.text, TEXT_PX, text_w - SWATCH - 6);
        int w = SWATCH + 6 + text_width(it.text, TEXT_PX);
        if (x > 0 && x + w > text_w) {
            x = 0;
            ++row;
        }
        it.x = x;
        it.row = row;
        x += w + 18;
    }
    // row is the index of the last row, so the legend takes row + 1 lines.
    y += lh * (row + 1);
    o.height = y + PAD;
    return o;
}

// Draws `text` centred on x, kept inside [lo, hi].
void centred(raster &r, int x, int top, const std::string &text, int lo, int hi, rgb c)
{
    int w = text_width(text, TEXT_PX);
    // hi - w is applied before lo, so text wider than hi - lo starts at lo and runs past hi.
    int left = std::max(lo, std::min(x - w / 2, hi - w));
    draw_text(r, left, top + ascent(TEXT_PX), text, TEXT_PX, c);
}

int row_of_lag(const layout &o, double lag, int range)
{
    // Uses the raster's mapping (+range at the top), rounded to the nearest row and offset to the
    // raster's place in the frame.
    return o.raster_y + static_cast<int>(std::lround(o.H * 0.5 - lag / range * o.H * 0.5));
}

void draw_lag_axis(raster &r, const layout &o, const map_labels &l)
{
    int lh = line_height(TEXT_PX);
    std::vector<int> kept;
    // Ticks arrive nearest the centre first, so the centre and its neighbours keep their numbers,
    // and a later label closer than a line height to a kept one is dropped.
    for (int lag : lag_ticks(l.range_ms)) {
        // Every faint line gets its tick; its number where there is room.
        int y = row_of_lag(o, lag, l.range_ms);
        r.fill(o.raster_x - TICK - 1, y, TICK, 1, DIM);
        bool room = true;
        for (int k : kept)
            if (std::abs(k - y) < lh)
                room = false;
        if (!room)
            continue;
        kept.push_back(y);
        std::string t = lag_text(lag);
        // Putting the baseline at y plus half the ascent centres the digits on the tick.
        draw_text(r, o.raster_x - TICK - 4 - text_width(t, TEXT_PX), y + ascent(TEXT_PX) / 2 - 1, t,
                  TEXT_PX, lag == 0 ? BLUE : DIM);
    }
    // Which way is which, above and below the axis.
    std::string up = UP, down = DOWN;
    draw_text(r, o.raster_x - TICK - 4 - text_width(up, TEXT_PX), o.beats_y + ascent(TEXT_PX), up,
              TEXT_PX, DIM);
    draw_text(r, o.raster_x - TICK - 4 - text_width(down, TEXT_PX), o.times_y + ascent(TEXT_PX),
              down, TEXT_PX, DIM);
}

int column_of_time(const layout &o, double t, double duration)
{
    return o.raster_x + static_cast<int>(std::lround(t / duration * o.W));
}

void draw_time_axis(raster &r, const layout &o, const map_labels &l)
{
    if (!(l.duration_s > 0))
        return;
    static const double steps[] = {1, 2, 5, 10, 15, 20, 30, 60, 120, 300, 600, 1200, 1800, 3600};
    // Takes the smallest step whose labels are at least "00:00" plus 16 px apart. With 200 s on
    // 500 px and a need of 50 px, steps 1 to 15 give 2.5 to 37.5 px, so 20 s (50 px) is chosen.
    // Music too long for every step falls back to an hour.
    int need = text_width("00:00", TEXT_PX) + 16;
    double step = 3600;
    for (double s : steps)
        if (s / l.duration_s * o.W >= need) {
            step = s;
            break;
        }
    int lo = o.raster_x - 2, hi = o.raster_x + o.W + 2;
    // The 1e-9 lets the last tick land on the end when the duration is a multiple of the step.
    for (double t = 0; t <= l.duration_s + 1e-9; t += step) {
        int x = column_of_time(o, t, l.duration_s);
        r.fill(x, o.raster_y + o.H, 1, TICK, DIM);
        centred(r, x, o.times_y, clock_text(t), lo, hi, DIM);
    }
}

void draw_beat_marks(raster &r, const layout &o, const map_labels &l)
{
    if (!(l.duration_s > 0) || l.beats.empty())
        return;
    // The smallest step of beats whose labels do not run into each other.
    for (long step = 4; step <= (1L << 20); step *= 2) {
        std::vector<std::pair<int, std::string>> marks;
        int last_right = -1000000;
        bool fits = true;
        for (const map_beat &b : l.beats) {
            double whole = std::round(b.beat);
            if (std::fabs(b.beat - whole) > 1e-6 || std::fmod(whole, static_cast<double>(step)) != 0 ||
                whole <= 0 || b.time_s < 0 || b.time_s > l.duration_s)
                continue;
            std::string t = "beat " + format_number("%.0f", whole);
            int x = column_of_time(o, b.time_s, l.duration_s);
            int w = text_width(t, TEXT_PX);
            if (x - w / 2 < last_right + 10) {
                fits = false;
                break;
            }
            last_right = x + w / 2;
            marks.push_back({x, t});
        }
        if (!fits)
            continue;
        for (const auto &m : marks) {
            r.fill(m.first, o.raster_y - TICK, 1, TICK, DIM);
            centred(r, m.first, o.beats_y, m.second, o.raster_x - 2, o.raster_x + o.W + 2, DIM);
        }
        return;
    }
}

// A small green arrow just left of the raster at the lag the target wants.
void draw_target(raster &r, const layout &o, const map_labels &l)
{
    if (l.target_ms == 0 || !(std::fabs(l.target_ms) <= l.range_ms))
        return;
    int y = row_of_lag(o, l.target_ms, l.range_ms);
    // Five columns of 9, 7, 5, 3 and 1 px, centred on the row, form a triangle that ends 3 px left
    // of the raster.
    for (int k = 0; k < 5; ++k)
        r.fill(o.raster_x - 7 + k, y - 4 + k, 1, 9 - 2 * k, TARGET);
}

void draw_choice_numbers(raster &r, const layout &o, const map_labels &l)
{
    int lh = line_height(TEXT_PX);
    std::vector<int> kept;
    // Stronger choices come first, so when two numbers would sit closer than lh - 2 px, the weaker
    // choice loses its number but keeps its dashes in the raster.
    for (size_t i = 0; i < l.choices.size() && i < 3; ++i) {
        double lag = l.choices[i].lag_ms;
        if (!(std::fabs(lag) <= l.range_ms))
            continue;
        int y = row_of_lag(o, lag, l.range_ms);
        bool room = true;
        for (int k : kept)
            if (std::abs(k - y) < lh - 2)
                room = false;
        if (!room)
            continue;
        kept.push_back(y);
        draw_text(r, o.raster_x + o.W + 5, y + ascent(TEXT_PX) / 2 - 1, std::to_string(i + 1),
                  TEXT_PX, ORANGE);
    }
}

void draw_strip(raster &r, const layout &o, const map_labels &l)
{
    if (o.strip_y < 0 || !(l.duration_s > 0))
        return;
    // This baseline centres a line of text within the strip's height.
    int base = o.strip_y + (o.strip_h + ascent(TEXT_PX)) / 2 - 1;
    draw_text(r, o.raster_x - TICK - 4 - text_width("stretches", TEXT_PX), base, "stretches", TEXT_PX, DIM);
    for (const map_stretch &s : l.stretches) {
        // Each stretch is clipped to the music, and cells under 2 px wide are skipped. Starting
        // the fill at x0 + 1 leaves a 1 px gap between neighbours. The text falls back from the
        // shift with its unit, to the bare number, to nothing as the cell narrows, and an
        // unmeasured stretch shows a dash.
        int x0 = column_of_time(o, std::max(0.0, s.start_s), l.duration_s);
        int x1 = column_of_time(o, std::min(l.duration_s, s.end_s), l.duration_s);
        if (x1 - x0 < 2)
            continue;
        r.fill(x0 + 1, o.strip_y, x1 - x0 - 1, o.strip_h, s.measured ? CELL : EMPTY_CELL);
        std::string t = s.measured ? format_number("%+.0f ms", s.shift_ms) : "\xe2\x80\x93";
        if (text_width(t, TEXT_PX) > x1 - x0 - 4)
            t = s.measured ? format_number("%+.0f", s.shift_ms) : "";
        if (!t.empty() && text_width(t, TEXT_PX) <= x1 - x0 - 4)
            draw_text(r, (x0 + x1 - text_width(t, TEXT_PX)) / 2 + 1, base, t, TEXT_PX, s.measured ? INK : DIM);
    }
    // The jump is drawn only when there is a strip, because of the early return above. It is a 3
    // px red bar reaching 3 px past the strip, plus a triangle widening from 1 to 9 px down toward
    // the raster's top edge.
    if (l.jump_at_s >= 0 && l.jump_at_s <= l.duration_s) {
        int x = column_of_time(o, l.jump_at_s, l.duration_s);
        r.fill(x - 1, o.strip_y - 3, 3, o.strip_h + 6, JUMP);
        // A mark at the same time along the top of the raster, outside it.
        for (int k = 0; k < TICK + 1; ++k)
            r.fill(x - k, o.raster_y - 2 - TICK + k - 1, 2 * k + 1, 1, JUMP);
    }
}

// What was heard at each lag, all beats together, beside the raster on the
// same lag axis: the further right, the stronger the attacks there.
void draw_profile(raster &r, const layout &o, const map_labels &l)
{
    if (o.profile_x < 0 || l.profile.empty())
        return;
    const int n = static_cast<int>(l.profile.size()), half = n / 2;
    // Maps a raster row to a profile index with the same formula as the grey raster, so the bars
    // line up with its lags; rows past either end of the profile read 0.
    auto value = [&](int y) {
        long k = std::lround((1.0 - (y + 0.5) / o.H) * (2.0 * l.range_ms)) + half - l.range_ms;
        return k >= 0 && k < n ? l.profile[static_cast<size_t>(k)] : 0.0;
    };
    // Values are normalised over the visible rows only: the weakest lag shown draws 1 px and the
    // strongest PROFILE_W - 1 px, and a flat profile gives 1 px everywhere.
    double lo = 0, hi = 0;
    for (int y = 0; y < o.H; ++y) {
        lo = y == 0 ? value(y) : std::min(lo, value(y));
        hi = y == 0 ? value(y) : std::max(hi, value(y));
    }
    r.fill(o.profile_x - 1, o.raster_y - 1, PROFILE_W + 2, o.H + 2, EDGE);
    r.fill(o.profile_x, o.raster_y, PROFILE_W, o.H, {18, 18, 18});
    for (int lag : lag_ticks(l.range_ms))
        r.fill(o.profile_x, row_of_lag(o, lag, l.range_ms), PROFILE_W, 1, lag == 0 ? BLUE : CELL);
    for (int y = 0; y < o.H; ++y) {
        double v = hi > lo ? (value(y) - lo) / (hi - lo) : 0;
        r.fill(o.profile_x, o.raster_y + y, static_cast<int>(std::lround(v * (PROFILE_W - 2))) + 1, 1, INK);
    }
    centred(r, o.profile_x + PROFILE_W / 2, o.beats_y, "all beats", o.profile_x, o.profile_x + PROFILE_W, DIM);
}

void draw_legend(raster &r, const layout &o)
{
    int lh = line_height(TEXT_PX);
    for (const legend_item &it : o.legend) {
        // Items are placed from PAD; their text begins 28 px in, which is the 22 px swatch plus
        // the 6 px gap lay_out_frame reserved.
        int x = PAD + it.x, top = o.legend_y + it.row * lh;
        int mid = top + lh / 2;
        switch (it.kind) {
        case swatch::line:
            r.fill(x, mid - 1, 22, 2, it.colour);
            break;
        case swatch::dashes:
            r.fill(x, mid - 1, 6, 2, it.colour);
            r.fill(x + 9, mid - 1, 6, 2, it.colour);
            r.fill(x + 18, mid - 1, 4, 2, it.colour);
            break;
        case swatch::target:
            for (int k = 0; k < 5; ++k)
                r.fill(x + 8 + k, mid - 4 + k, 1, 9 - 2 * k, it.colour);
            break;
        case swatch::after:
            r.fill(x + 4, mid - 3, 1, 6, it.colour);
            r.fill(x + 4, mid - 3, 14, 1, it.colour);
            r.fill(x + 17, mid - 3, 1, 6, it.colour);
            break;
        case swatch::profile:
            for (int i = 0; i < 5; ++i) {
                static const int bars[] = {5, 9, 20, 9, 5};
                r.fill(x + 1, mid - 5 + 2 * i, bars[i], 1, it.colour);
            }
            break;
        case swatch::trace:
            for (int i = 0; i < 22; ++i)
                r.fill(x + i, mid - 1 + static_cast<int>(std::lround(2.5 * std::sin(i * 0.45))), 1, 2,
                       it.colour);
            break;
        }
        draw_text(r, x + 28, top + ascent(TEXT_PX), it.text, TEXT_PX, INK);
    }
}

} // namespace

map_frame labelled_map_frame(int width, int height, const map_labels &labels)
{
    // Gives the picture's size and where the raster will land, without decoding a BMP or drawing
    // anything.
    layout o = lay_out_frame(width, height, labels);
    map_frame f;
    f.width = o.width;
    f.height = o.height;
    f.raster_x = o.raster_x;
    f.raster_y = o.raster_y;
    return f;
}

bool labelled_map_png(const unsigned char *bmp, int bmp_size, const map_labels &labels,
                      std::string &png, std::string &error)
{
    raster map;
    // Fails with raster_from_bmp's error when the bytes are not a readable BMP; otherwise the
    // layout is sized from the decoded raster.
    if (!raster_from_bmp(bmp, bmp_size, map, error))
        return false;
    layout o = lay_out_frame(map.width, map.height, labels);
    raster r(o.width, o.height, BACKGROUND);
    // A thin edge around the raster, outside its pixels.
    r.fill(o.raster_x - 1, o.raster_y - 1, o.W + 2, o.H + 2, EDGE);
    r.paste(map, o.raster_x, o.raster_y);

    int text_w = o.width - 2 * PAD;
    draw_text(r, PAD, o.title_y + ascent(TITLE_PX), fit_text(labels.title, TITLE_PX, text_w),
              TITLE_PX, INK);
    draw_text(r, PAD, o.line2_y + ascent(TEXT_PX), o.line2, TEXT_PX, DIM);
    draw_lag_axis(r, o, labels);
    draw_time_axis(r, o, labels);
    draw_beat_marks(r, o, labels);
    draw_choice_numbers(r, o, labels);
    draw_target(r, o, labels);
    draw_strip(r, o, labels);
    draw_profile(r, o, labels);
    if (o.after_x >= 0) {
        // A bracket over the strip, just above the raster.
        int y = o.raster_y - 4, right = o.raster_x + o.W - 1;
        r.fill(o.after_x, y, right - o.after_x + 1, 1, DIM);
        r.fill(o.after_x, y, 1, 3, DIM);
        r.fill(right, y, 1, 3, DIM);
    }
    // The diagnosis turns red, the jump mark's colour, when a jump time is given.
    for (size_t i = 0; i < o.diagnosis.size(); ++i)
        draw_text(r, PAD, o.diagnosis_y + static_cast<int>(i) * line_height(TEXT_PX) + ascent(TEXT_PX),
                  o.diagnosis[i], TEXT_PX, labels.jump_at_s >= 0 ? JUMP : INK);
    draw_legend(r, o);
    return png_from_raster(r, png, error);
}

bool font_shows(const std::string &text)
{
    // Returns false for malformed UTF-8, or for any character from 0x20 up that the font lacks.
    bool valid = false;
    std::vector<unsigned> chars = utf8_characters(text, &valid);
    return valid && font_has_all(chars);
}
