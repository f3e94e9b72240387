// The labelled map: the library's raster framed pixel for pixel, whatever
// its size and labels, and titles the font cannot show replaced.
#include "labelled_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "number_text.h"
#include "reports/map_labels_from.h"
#include "png_pixels.h"

namespace {

// A 24-bit bottom-up BMP of pseudo-random pixels, rows padded to four bytes.
std::string make_bmp(int w, int h, uint32_t seed)
{
    // Each row holds three bytes per pixel rounded up to a multiple of four: for w = 37, 111 + 3 =
    // 114, masked down to 112, so each row has one padding byte.
    int stride = (3 * w + 3) & ~3;
    // The 54 bytes ahead of the pixel rows are a 14-byte file header and a 40-byte info header.
    // The zero fill leaves the padding bytes and every header field not set below at zero.
    std::string b(54 + static_cast<size_t>(stride) * h, '\0');
    // Writes v little-endian, lowest byte first, as BMP header fields are stored.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>(v >> (8 * i) & 255);
    };
    b[0] = 'B';
    b[1] = 'M';
    // Total file size, then at 10 the offset where the pixels start, right after the two headers.
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    // A positive height marks the rows as stored bottom-up, which bmp_pixel relies on.
    put32(22, static_cast<uint32_t>(h));
    // One plane and 24 bits per pixel; the refusal test changes byte 28 to make the file something
    // else.
    b[26] = 1;
    b[28] = 24;
    // Only the 3 * w pixel bytes of each row are filled, so padding stays zero. The same seed
    // always yields the same image, so each case can be checked against its own BMP.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) {
            // The seed advances one step per byte, and its top eight bits become that byte.
            seed = seed * 1664525u + 1013904223u;
            b[54 + static_cast<size_t>(y) * stride + x] = static_cast<char>(seed >> 24);
        }
    return b;
}

// The BMP's pixel at (x, y) counted from the top, as RGB.
rgb_pixel bmp_pixel(const std::string &b, int w, int h, int x, int y)
{
    // Same stride as make_bmp. Here y counts from the top, so the row stored for it is h - 1 - y.
    int stride = (3 * w + 3) & ~3;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(b.data()) + 54 +
                             static_cast<size_t>(h - 1 - y) * stride + 3 * x;
    // Each pixel is stored blue, green, red, so red is p[2].
    return {p[2], p[1], p[0]};
}

// Labels with every field filled, so that drawing them is exercised at every frame size; range
// only sets range_ms.
map_labels full_labels(int range)
{
    map_labels l;
    l.title = "A title long enough to be cut where the frame ends, and then some more words";
    l.chart = "dance-single Hard";
    l.bpm = "120 - 180";
    l.offset = "-0.275";
    l.target = "ITG (attacks 9 ms after the beats), from --bias";
    l.range_ms = range;
    l.duration_s = 95;
    // Fifty beat marks, every fourth beat from 0 to 196, at 0.3 s plus half a second per beat.
    for (int b = 0; b < 200; b += 4)
        l.beats.push_back({static_cast<double>(b), 0.3 + b * 0.5});
    // The lags include -70 and 300, beyond both ranges the cases use.
    l.choices = {{23.6, "#OFFSET -0.2986 (+23.6 ms, strength 0.99)"}, {-70, "second"}, {300, "off the map"}};
    // Five stretches of 19 s each cover 0 to 95 s, the labels' duration; the last value is false
    // only for the third.
    for (int i = 0; i < 5; ++i)
        l.stretches.push_back({i * 19.0, (i + 1) * 19.0, 5.0 * i, i != 2});
    l.jump_at_s = 57;
    l.diagnosis = {"From 0:57 (beat 113) on, the attacks sit 40 ms later: a tempo change or a missing stop there."};
    return l;
}

} // namespace

TEST(LabelledMap, TheRasterIsTheLibrarysPixelsWhateverItsSize)
{
    // The sizes include a 1 x 1 map, an odd width whose rows need padding, a large 1203 x 301, and
    // 600 x 120 both with and without labels.
    struct size_case {
        int w, h, range;
        bool labelled;
    } cases[] = {{600, 120, 60, true}, {37, 11, 100, true}, {1, 1, 100, false},
                 {1203, 301, 100, true}, {600, 120, 100, false}};
    for (const size_case &c : cases) {
        // The seed comes from the size, so each case gets different pixels.
        std::string bmp = make_bmp(c.w, c.h, static_cast<uint32_t>(c.w * 7 + c.h));
        map_labels l = c.labelled ? full_labels(c.range) : map_labels();
        std::string png, error;
        ASSERT_TRUE(labelled_map_png(reinterpret_cast<const unsigned char *>(bmp.data()),
                                     static_cast<int>(bmp.size()), l, png, error))
            << error;
        png_pixels img = decode_png(png);
        // labelled_map_frame gives the layout of the PNG, so the decoded size must match it. The
        // raster must also sit inside it, with at least one pixel of frame above it and to its
        // left.
        map_frame f = labelled_map_frame(c.w, c.h, l);
        ASSERT_EQ(img.width, f.width) << c.w << "x" << c.h;
        ASSERT_EQ(img.height, f.height) << c.w << "x" << c.h;
        ASSERT_GE(f.raster_x, 1);
        ASSERT_GE(f.raster_y, 1);
        ASSERT_LE(f.raster_x + c.w, f.width);
        ASSERT_LE(f.raster_y + c.h, f.height);
        // Every raster pixel is compared, counting misses rather than stopping at the first, so a
        // failure reports how many differ.
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                wrong += !(img.at(f.raster_x + x, f.raster_y + y) == bmp_pixel(bmp, c.w, c.h, x, y));
        EXPECT_EQ(wrong, 0) << c.w << "x" << c.h;
        if (!c.labelled)
            continue;
        // The title is drawn above it: bright pixels on the dark frame.
        int lit = 0;
        // Only the rows above the raster are scanned; more than 50 pixels with red above 150 count
        // as drawn text.
        for (int y = 0; y < f.raster_y; ++y)
            for (int x = 0; x < f.width; ++x)
                lit += img.at(x, y).r > 150;
        EXPECT_GT(lit, 50) << c.w << "x" << c.h;
    }
}

TEST(LabelledMap, RefusesWhatIsNotA24BitBmp)
{
    // Each bad input is a valid 8 x 4 BMP with one thing changed, so the refusal comes from that
    // change alone.
    std::string good = make_bmp(8, 4, 1), png, error;
    // One byte short of the pixel data the header promises.
    std::string truncated = good.substr(0, good.size() - 1);
    std::string wide = good;
    // Bits per pixel set to 32.
    wide[28] = 32;
    std::string huge = good;
    // Byte 21 is the high byte of the little-endian width at 18, so the width grows far beyond the
    // 8 pixels whose bytes exist.
    huge[21] = 0x7f; // width beyond the bytes there are
    // The empty string and a bare signature are both shorter than the headers.
    for (const std::string &bad : {std::string(), std::string("BM"), truncated, wide, huge}) {
        // error is cleared for each input so each message is checked afresh; every failure must
        // give the same message.
        error.clear();
        EXPECT_FALSE(labelled_map_png(reinterpret_cast<const unsigned char *>(bad.data()),
                                      static_cast<int>(bad.size()), map_labels(), png, error));
        EXPECT_EQ(error, "the map is not a 24-bit BMP");
    }
}

TEST(LabelledMap, TitlesTheFontCannotShowFallBack)
{
    struct title_case {
        const char *title, *translit, *shown;
    } cases[] = {
        {"Caf\xc3\xa9 \xe2\x80\x94 Ren\xc3\xa9", "", "Caf\xc3\xa9 \xe2\x80\x94 Ren\xc3\xa9"},
        {"\xe6\x9d\xb1\xe6\x96\xb9", "Touhou", "Touhou"},            // CJK: not in the font
        {"\x93\x8c\x95\xfb", "Touhou", "Touhou"},                    // Shift-JIS bytes
        {"\xe6\x9d\xb1\xe6\x96\xb9", "\xe6\x9d\xb1", "song.sm"},     // no usable fallback
        {"", "", "song.sm"},
        {"\xc0\xaf overlong", "", "song.sm"},
    };
    // Every case shares one path, so where neither the title nor the transliteration can be shown,
    // the expected fallback is that path's file name, song.sm.
    for (const title_case &c : cases)
        EXPECT_EQ(shown_title(c.title, c.translit, "Pack/Song/song.sm"), c.shown) << c.title;
}

TEST(LabelledMap, LabelsComeFromTheJudgedResult)
{
    song_result s;
    s.path = "Pack/Song/song.ssc";
    s.title = "Song";
    unit_result u;
    u.unit.label = "dance-single Hard";
    u.unit.offset_text = "-0.500";
    u.unit.t.offset = -0.5;
    // Three BPM segments that return to 120; the label shows the span from 120 to 180.5.
    u.unit.t.bpms = {{0, 120}, {64, 180.5}, {128, 120}};
    u.unit.last_beat = std::numeric_limits<double>::infinity(); // the song's timing
    u.measurement.duration = 60;
    u.measurement.last_beat_time = 59.5;
    u.measurement.map_range = 100;
    u.target.ms = 9;
    choice_result c;
    // The library drew its line at +20 ms; against the 9 ms target the shift is 11 ms.
    c.library_shift_ms = 20;
    c.shift_ms = 11;
    c.offset_text = "-0.5110";
    c.strength = 0.87;
    u.judgement.choices = {c};
    segment_diagnosis seg;
    // The fourth value of each stretch becomes shift_ms, and the middle stretch is unmeasured.
    seg.stretches = {{0, 20, 0, -2, 0.9, true}, {20, 40, 40, 0, 0, false}, {40, 60, 80, 38, 0.9, true}};
    seg.diagnosis.kind = drift_kind::jump;
    seg.diagnosis.jump_at_s = 40;
    seg.diagnosis.jump_beat = 80;
    seg.diagnosis.jump_ms = 40;
    u.measurement.stretches.examined = true;
    u.measurement.stretches.segments = {seg};

    map_labels l = map_labels_from(s, u);
    EXPECT_EQ(l.title, "Song");
    EXPECT_EQ(l.chart, "dance-single Hard");
    EXPECT_EQ(l.bpm, "120 - 180.5");
    EXPECT_EQ(l.offset, "-0.500");
    EXPECT_EQ(l.range_ms, 100);
    EXPECT_EQ(l.target_ms, 9);
    ASSERT_EQ(l.choices.size(), 1u);
    EXPECT_EQ(l.choices[0].lag_ms, 20) << "drawn where the library drew its line";
    // The shift counts from the target's +9 ms, not from the blue line.
    EXPECT_EQ(l.choices[0].text, "#OFFSET -0.5110 (+11.0 ms from the target at +9 ms, strength 0.87)");
    // last_beat_s is taken from the measurement's last_beat_time, not from the chart's timing.
    EXPECT_EQ(l.last_beat_s, 59.5);
    ASSERT_EQ(l.stretches.size(), 3u);
    EXPECT_FALSE(l.stretches[1].measured);
    EXPECT_EQ(l.stretches[2].shift_ms, 38);
    EXPECT_EQ(l.jump_at_s, 40);
    ASSERT_EQ(l.diagnosis.size(), 1u);
    EXPECT_NE(l.diagnosis[0].find("the attacks sit 40 ms later"), std::string::npos) << l.diagnosis[0];
    // Beat marks every measure, heard when the chart's timing says (180.5 BPM from beat 64).
    // 0 .. 64 take 32 s, 64 .. 128 another 21.3 s, then 120 BPM: beat 140 is the last
    // measure heard within 60 s.
    ASSERT_EQ(l.beats.size(), 36u);
    EXPECT_EQ(l.beats.back().beat, 140);
    EXPECT_EQ(l.beats[0].beat, 0);
    // An offset of -0.5 puts beat 0 half a second into the music.
    EXPECT_NEAR(l.beats[0].time_s, 0.5, 1e-9);
    EXPECT_EQ(l.beats[17].beat, 68);
    EXPECT_NEAR(l.beats[17].time_s, 0.5 + 32 + 4 * 60 / 180.5, 1e-9);

    // The marks are beats the measurement took: none from the end of the
    // chart's last measure on, unless it was measured over the whole song.
    u.unit.last_beat = 100;
    l = map_labels_from(s, u);
    ASSERT_EQ(l.beats.size(), 25u);
    // Beat 100 itself is left out, so the beats from 0 to 96 in steps of four give 25 marks.
    EXPECT_EQ(l.beats.back().beat, 96);
    u.measurement.whole_song = true;
    // whole_song brings back all 36 marks, even with last_beat still at 100.
    EXPECT_EQ(map_labels_from(s, u).beats.size(), 36u);
}

TEST(NumberText, TheClockRoundsToTheSecond)
{
    // The time axis and the jump's sentence read times alike.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {{0, "0:00"},   {9.4, "0:09"},      {59.5, "1:00"},    {92.4, "1:32"},
                 {-3, "0:00"},  {3599.6, "60:00"},  {36000, "600:00"}};
    // 59.5 rounds up to 1:00, a negative time reads 0:00, and minutes never carry into hours:
    // 3599.6 s is 60:00 and 36000 s is 600:00.
    for (const auto &c : cases)
        EXPECT_EQ(clock_text(c.seconds), c.text) << c.seconds;
}
