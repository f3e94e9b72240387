// The map's drawing rules, read back from the BMP: the grey image of the beat
// profiles, the grid and centre lines, the dashed choice lines and the trace
// of local offsets, and the vertical range.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "map.h"
#include "map_song.h"
#include "synth.h"
#include "test_song.h"

namespace {

using Rgb = std::array<int, 3>;
const Rgb DARK = {18, 18, 18};
const Rgb CHOICE_ON_DARK = {231, 155, 38}; // 255, 170, 40 at 0.9 over 18
const Rgb GRID_ON_DARK = {42, 42, 42};     // white at 0.1 over 18
const Rgb CENTRE_ON_DARK = {60, 112, 167}; // 74, 143, 217 at 0.75 over 18
const double NaN = std::nan("");

// Columns of row y whose pixel differs from the same row of column `ref`.
std::set<int> lit_columns(const Bmp &bmp, int y, const Rgb &ref)
{
    std::set<int> lit;
    for (int x = 0; x < bmp.width; x++)
        if (bmp.rgb(x, y) != ref)
            lit.insert(x);
    return lit;
}

std::set<int> range_set(int from, int to)
{
    std::set<int> s;
    for (int i = from; i <= to; i++)
        s.insert(i);
    return s;
}

TEST(MapRange, SixtyOnlyForOneChoiceWithin45Ms)
{
    EXPECT_EQ(sp_map_range(nullptr), 100);
    struct Case {
        std::vector<double> shifts;
        int range;
    } cases[] = {
        {{}, 100},      {{45.0}, 60},        {{-45.0}, 60}, {{0.0}, 60},
        {{45.5}, 100},  {{-45.5}, 100},      {{1.0, 2.0}, 100},
        {{1.0, 2.0, 3.0}, 100},
    };
    for (const Case &c : cases) {
        sp_song *song = hand_song(8);
        set_choices(song, c.shifts);
        EXPECT_EQ(sp_map_range(song), c.range) << c.shifts.size() << " choices";
        sp_free(song);
    }
}

TEST(MapBlend, RoundsTheMoveTowardTheColour)
{
    unsigned char pixel[3] = {18, 18, 200};
    blend(pixel, 255, 170, 40, 0.9);
    EXPECT_EQ(pixel[0], 231); // 213.3 + 18.5
    EXPECT_EQ(pixel[1], 155); // 136.8 + 18.5
    EXPECT_EQ(pixel[2], 56);  // -144 + 200.5
    unsigned char half[3] = {0, 255, 10};
    blend(half, 1, 0, 11, 0.5); // exact halves round up
    EXPECT_EQ(half[0], 1);
    EXPECT_EQ(half[1], 128);
    EXPECT_EQ(half[2], 11);
}

// An 8-second song mapped 16 columns wide: each column ends 0.5 s after the
// previous one, at times exact in binary. The one choice lies off the image.
class GreyImage : public testing::Test {
protected:
    void SetUp() override
    {
        song = hand_song(8);
        set_choices(song, {-100.0, -100.0});
    }
    void TearDown() override { sp_free(song); }
    // Whether every row of column x away from the lines shows `grey`.
    void expect_column(const Bmp &bmp, int x, int grey)
    {
        for (int y = 0; y < bmp.height; y++) {
            if (y > 0 && y % 15 == 0)
                continue; // grid and centre lines at H = 120, range 100
            ASSERT_EQ(bmp.rgb(x, y), (Rgb{grey, grey, grey})) << "column " << x << " row " << y;
        }
    }
    sp_song *song = nullptr;
};

TEST_F(GreyImage, ColumnsTakeTheirBeatsRepeatTheLastOneForUnderTwoSeconds)
{
    // Beat 0 falls on the end of column 3 and so belongs to column 4; beats
    // 1 and 2 on the end of column 4 belong to column 5, whose mean is 0.25.
    set_beats(song, {2.0, 2.5, 2.5}, {flat_profile(1.0f), flat_profile(0.0f), flat_profile(0.5f)});
    Bmp bmp = map_of(song, 16, 120);
    ASSERT_EQ(bmp.width, 16);
    const int expected[16] = {
        18, 18, 18, 18, // before the first beat
        255,            // beat 0 alone: every lag at full strength
        33,             // (0 + 0.5) / 2 = 0.25: 237 * 0.0625 + 18
        77, 77,         // end 1.0 and 1.5 s after beat 2: its profile alone (0.5)
        18,             // end exactly 2 s after it: dark
        18, 18, 18, 18, 18, 18, 18,
    };
    for (int x = 0; x < 16; x++)
        expect_column(bmp, x, expected[x]);
}

TEST_F(GreyImage, EachRowShowsTheLagOfItsCentre)
{
    // A spike at one lag index, in column 1; column 0 has no beat and shows
    // the same lines, so the rows that differ are the rows of that lag.
    struct Case {
        int k;
        std::set<int> rows;
    } cases[] = {
        {199, {0}}, {1, {119}}, {101, {59}}, {99, {60}}, {200, {}}, {0, {}},
    };
    for (const Case &c : cases) {
        set_beats(song, {0.75}, {spike_profile(c.k)});
        Bmp bmp = map_of(song, 16, 120);
        ASSERT_EQ(bmp.height, 120);
        std::set<int> rows;
        for (int y = 0; y < 120; y++)
            if (bmp.rgb(1, y) != bmp.rgb(0, y))
                rows.insert(y);
        EXPECT_EQ(rows, c.rows) << "lag index " << c.k;
        if (c.rows.count(0)) {
            EXPECT_EQ(bmp.rgb(1, 0), (Rgb{255, 255, 255}));
        }
    }
}

TEST(MapLines, GridAndCentreRowsAt120ForBothRanges)
{
    struct Case {
        double shift; // one choice: range 60 within 45 ms, else 100
        std::set<int> grid;
    } cases[] = {
        {-100.0, {105, 90, 75, 45, 30, 15}},
        {0.0, {90, 70, 50, 30}},
    };
    for (const Case &c : cases) {
        sp_song *song = hand_song(8);
        set_choices(song, {c.shift});
        Bmp bmp = map_of(song, 20, 120); // too narrow for choice lines
        ASSERT_EQ(bmp.height, 120);
        for (int y = 0; y < 120; y++) {
            Rgb want = y == 60 ? CENTRE_ON_DARK : c.grid.count(y) ? GRID_ON_DARK : DARK;
            for (int x = 0; x < 20; x++)
                ASSERT_EQ(bmp.rgb(x, y), want) << "shift " << c.shift << " row " << y << " column " << x;
        }
        sp_free(song);
    }
}

TEST(MapLines, ThickLinesAt300Rows)
{
    sp_song *song = hand_song(8);
    set_choices(song, {-100.0, -100.0});
    Bmp bmp = map_of(song, 20, 300);
    ASSERT_EQ(bmp.height, 300);
    // Lag -75 ms: 150 + 0.75 * 150 = 262.5, truncated; centre at 150; 3 rows.
    for (int y : {261, 262, 263, 264, 265})
        EXPECT_EQ(bmp.rgb(5, y), (y >= 262 && y <= 264) ? GRID_ON_DARK : DARK) << y;
    for (int y : {149, 150, 151, 152, 153})
        EXPECT_EQ(bmp.rgb(5, y), (y >= 150 && y <= 152) ? CENTRE_ON_DARK : DARK) << y;
    sp_free(song);
}

TEST(MapChoiceLines, DashGeometryScalesWithHeight)
{
    // One choice at +20 ms, range 60: the line starts H/2 - H/6 = H/3.
    struct Case {
        int width, height;
        std::set<int> rows;    // rows the line covers
        std::set<int> columns; // columns lit in each of them
    } cases[] = {
        // on 3, off 2, margin 7: j = 0..5
        {20, 60, {20}, {7, 8, 9, 12}},
        // on 5, off 4, margin 14: j = 0..11
        {40, 120, {40}, {14, 15, 16, 17, 18, 23, 24, 25}},
        {28, 120, {40}, {}},
        {29, 120, {40}, {14}},
        // on 13, off 10, margin 35, 3 rows: j = 0..29
        {100, 300, {100, 101, 102}, [] {
             std::set<int> s = range_set(35, 47);
             for (int x = 58; x <= 64; x++)
                 s.insert(x);
             return s;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        sp_song *song = hand_song(8);
        set_choices(song, {20.0});
        Bmp bmp = map_of(song, c.width, c.height);
        ASSERT_EQ(bmp.height, c.height);
        int first = *c.rows.begin(), last = *c.rows.rbegin();
        for (int y = first - 1; y <= last + 1; y++) {
            std::set<int> lit = lit_columns(bmp, y, DARK);
            if (c.rows.count(y)) {
                EXPECT_EQ(lit, c.columns) << "row " << y;
                for (int x : lit)
                    EXPECT_EQ(bmp.rgb(x, y), CHOICE_ON_DARK);
            } else {
                EXPECT_TRUE(lit.empty()) << "row " << y;
            }
        }
        sp_free(song);
    }
}

TEST(MapChoiceLines, PlusRangeIsTheTopRowMinusRangeIsBelowTheImage)
{
    sp_song *song = hand_song(8);
    set_choices(song, {100.0, -100.0});
    Bmp bmp = map_of(song, 40, 120);
    ASSERT_EQ(bmp.height, 120);
    EXPECT_EQ(lit_columns(bmp, 0, DARK), (std::set<int>{14, 15, 16, 17, 18, 23, 24, 25}));
    for (int y = 1; y < 120; y++)
        if (y % 15 != 0) {
            EXPECT_TRUE(lit_columns(bmp, y, DARK).empty()) << "row " << y;
        }
    sp_free(song);
}

TEST(MapChoiceLines, SmallHeightsDrawSolidLines)
{
    // At 10 rows the dash lengths round to 0; the margin is 1 column.
    sp_song *song = hand_song(8);
    set_choices(song, {0.0});
    Bmp bmp = map_of(song, 10, 10);
    ASSERT_EQ(bmp.height, 10);
    // Row 5 carries the centre line and, between the margins, the choice.
    EXPECT_EQ(lit_columns(bmp, 5, bmp.rgb(0, 5)), range_set(1, 8));
    EXPECT_EQ(bmp.rgb(9, 5), bmp.rgb(0, 5));

    // Every height up to 11 rows makes a map of the right size.
    for (int h = 1; h <= 11; h++) {
        const unsigned char *bytes = nullptr;
        EXPECT_EQ(sp_map_bmp(song, 7, h, &bytes), 54 + 24 * h) << h;
    }
    sp_free(song);
}

TEST(MapTrace, FollowsClearLocalOffsetsAndBreaksAtNaN)
{
    // 10 s over 100 columns: 10 columns a second. Offset 40 ms at range 100
    // is y = 60 - 24 = 36, the border of rows 35 and 36; the pen reaches the
    // pixel centres within 1.25 of the line.
    struct Case {
        std::vector<local_offset> list;
        std::set<int> columns; // lit in rows 35 and 36
    } cases[] = {
        {{{2, 40}, {4, 40}, {5, NaN}, {6, 40}, {7, NaN}, {8, 40}, {9, 40}},
         [] {
             std::set<int> s = range_set(19, 40);
             for (int x = 79; x <= 90; x++)
                 s.insert(x);
             return s;
         }()},
        {{{2, 40}}, {}},                       // a single record: no trace
        {{{2, 40}, {4, NaN}, {6, 40}, {8, NaN}}, {}}, // NaN at every other one
    };
    for (const Case &c : cases) {
        sp_song *song = hand_song(10);
        set_choices(song, {-100.0, -100.0});
        set_local_offsets(song, c.list);
        Bmp bmp = map_of(song, 100, 120);
        ASSERT_EQ(bmp.height, 120);
        EXPECT_EQ(lit_columns(bmp, 35, DARK), c.columns) << c.list.size();
        EXPECT_EQ(lit_columns(bmp, 36, DARK), c.columns) << c.list.size();
        EXPECT_TRUE(lit_columns(bmp, 34, DARK).empty());
        EXPECT_TRUE(lit_columns(bmp, 37, DARK).empty());
        for (int x : c.columns) {
            Rgb p = bmp.rgb(x, 35);
            EXPECT_GT(p[2], p[1]); // toward 90, 209, 255
            EXPECT_GT(p[1], p[0]);
        }
        sp_free(song);
    }
}

// A synthesized song, measured and mapped at the usual size: noise bursts
// 20 ms after the beats of 160 beats at 120 BPM, with a silent stretch in the
// middle. The map shows the attacks at the choice's row, darkness where the
// beats meet silence, and the file written holds the song's BMP.
TEST(MapEndToEnd, AMeasuredSongMapsItsAttacksAtTheChoice)
{
    synth::song_recipe recipe;
    recipe.main.kind = synth::NOISE_BURST;
    recipe.main.lag_ms = 20;
    recipe.jitter_ms = 2;
    const std::vector<double> beats = synth::beat_times(recipe); // 0.5 .. 80 s
    recipe.gap_from = beats[56];
    recipe.gap_to = beats[104];
    sp_song *song = song_from_samples(synth::render(recipe), recipe.rate);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(sp_measure(song, beats.data(), (int)beats.size(), 0.0), 0) << sp_error(song);
    ASSERT_EQ(sp_choice_count(song), 1);
    const double shift = sp_choice_shift(song, 0);
    EXPECT_NEAR(shift, 20, 3);
    ASSERT_EQ(sp_map_range(song), 60);

    std::string path = scratch_dir() + "/end-to-end-map.bmp";
    ASSERT_EQ(sp_map_bmp_file(song, 600, 120, path.c_str()), 0);
    ASSERT_NE(song->bitmap, nullptr);
    Bmp bmp = read_bmp(song->bitmap, 54 + 120 * 1800);
    ASSERT_EQ(bmp.width, 600);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}), bmp.bytes);

    // Columns 4 to 13 show the first beats, left of the choice line's margin
    // and of the trace, which starts at the first group's centre (2.25 s):
    // brightest at the row of the choice's lag. Not always full white: a
    // jittered attack's own peak lag can be one the rows skip.
    const int choice_row = (int)(60 - shift / 60 * 60);
    for (int x = 4; x <= 13; x++) {
        int brightest = 0;
        for (int y = 1; y < 120; y++)
            if (bmp.rgb(x, y)[0] > bmp.rgb(x, brightest)[0])
                brightest = y;
        EXPECT_NEAR(brightest, choice_row, 2) << "column " << x;
        EXPECT_GE(bmp.rgb(x, brightest)[0], 100) << "column " << x;
    }
    // The choice line starts at the margin: 255, 170, 40 at 0.9 over grey.
    const Rgb dash = bmp.rgb(14, choice_row);
    EXPECT_GE(dash[0], 229);
    EXPECT_LE(dash[2], 62);
    // Well inside the gap (about 40 s) a column shows only the lines: the
    // same as column 0, before the first beat, but for the choice's row.
    const int gap_column = (int)(40.0 / sp_duration(song) * 600);
    for (int y = 0; y < 120; y++) {
        if (y != choice_row) {
            EXPECT_EQ(bmp.rgb(gap_column, y), bmp.rgb(0, y)) << "row " << y;
        }
    }
    sp_free(song);
}

} // namespace
