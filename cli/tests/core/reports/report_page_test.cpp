// The report page's HTML: text from simfiles stays text, maps are embedded,
// failures and refusals are marked.
#include "reports/report_page.h"

#include <gtest/gtest.h>

#include "raster.h"
#include "utf8.h"

namespace {

unit_result measured(double shift_ms, const std::string &map_png)
{
    unit_result u;
    u.measurement.measured = true;
    u.unit.offset_text = "-0.500";
    u.unit.music = "Pack/a/song.ogg";
    choice_result c;
    c.shift_ms = c.library_shift_ms = shift_ms;
    c.offset_text = "-0.5200";
    c.strength = 0.9;
    u.judgement.choices.push_back(c);
    u.map.png = map_png;
    return u;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(ReportPage, TextFromFilesIsEscapedAndMapsAreEmbedded)
{
    thresholds th;
    std::vector<song_result> songs(4);
    songs[0].path = "Pack/<script>alert(1)</script>/song.sm";
    songs[0].title = "<b>Bold</b> & \"quoted\" 'too'";
    songs[0].units = {measured(20, "abc")};
    songs[1].path = "Pack/sjis/song.sm";
    songs[1].title = "\x93\x8c\x95\xfb\x1b[2J"; // Shift-JIS and a terminal escape
    songs[1].title_translit = "Touhou";
    songs[1].units = {measured(-1, "ab"), unit_result()};
    songs[1].units[1].measurement.error = "no clear attacks near the chart's <beats>";
    songs[1].units[1].unit.label = "dance-single \"Hard\"";
    songs[2].path = "Pack/refused/song.sm";
    songs[2].units = {measured(30, "a")};
    offset_decision &refused = songs[2].units[0].decision;
    refused.state = apply_state::refused;
    refused.why = refusal::reader_unmeasured;
    refused.reader = "Edit";
    songs[3].path = "Pack/gone/song.sm";
    songs[3].error = "cannot open the simfile: No such file or directory";
    std::string page = report_page(songs, th, summarise(songs, th), true);

    bool valid = false;
    utf8_characters(page, &valid);
    EXPECT_TRUE(valid) << "the page is UTF-8 whatever the simfiles are";
    EXPECT_EQ(page.find("<b>Bold"), std::string::npos);
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.find("\x1b"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;Bold&lt;/b&gt; &amp; &quot;quoted&quot; &#39;too&#39;"), std::string::npos);
    EXPECT_NE(page.find("Pack/&lt;script&gt;alert(1)&lt;/script&gt;/song.sm"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"title\">Touhou</span>"), std::string::npos)
        << "a title that is not UTF-8 falls back";
    EXPECT_NE(page.find("data-label=\"dance-single &quot;Hard&quot;\""), std::string::npos);
    EXPECT_NE(page.find("the chart&#39;s &lt;beats&gt;"), std::string::npos);
    // One script, the page's own; nothing fetched from elsewhere.
    EXPECT_EQ(count(page, "<script"), 1u);
    EXPECT_EQ(page.find("src=\"http"), std::string::npos);
    // Each map as a data URI, base64 with its padding.
    for (const char *uri : {"base64,YWJj\"", "base64,YWI=\"", "base64,YQ==\""})
        EXPECT_NE(page.find(uri), std::string::npos) << uri;
    // Five timings' rows, two of them failures and one refused.
    EXPECT_EQ(count(page, "<tbody class="), 5u);
    EXPECT_EQ(count(page, "<tbody class=\"failed\""), 2u);
    EXPECT_EQ(count(page, "<tbody class=\"refused\""), 1u);
    EXPECT_NE(page.find("not written: the song&#39;s #OFFSET is also read by Edit, which could not "
                        "be measured (--force writes it anyway)"),
              std::string::npos);
}

TEST(ReportPage, EachPackGetsItsOwnPartAndHistogram)
{
    thresholds th;
    std::vector<song_result> songs(3);
    songs[0].path = "Songs/A & B/one/song.sm";
    songs[0].units = {measured(20, "")};
    songs[1].path = "Songs/A & B/two/song.sm";
    songs[1].units = {measured(-20, "")};
    songs[2].path = "Songs/C/three/song.sm";
    songs[2].units = {measured(1, "")};
    std::string page = report_page(songs, th, summarise(songs, th), false);
    EXPECT_EQ(count(page, "<figure>"), 2u);
    size_t a = page.find("<h2>Pack Songs/A &amp; B</h2>"), c = page.find("<h2>Pack Songs/C</h2>");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    // Pack A's histogram holds its two charts, pack C's its one.
    std::string part_a = page.substr(a, c - a), part_c = page.substr(c);
    EXPECT_EQ(count(part_a, "<title>1 chart: "), 2u);
    EXPECT_EQ(count(part_c.substr(0, part_c.find("</section>")), "<title>1 chart: "), 1u);
    EXPECT_NE(page.find("<p>The whole run, 2 packs: 3 songs: 3 measured, 0 failed;"), std::string::npos);

    // One pack: no parts, one histogram.
    songs.pop_back();
    std::string one = report_page(songs, th, summarise(songs, th), false);
    EXPECT_EQ(count(one, "<figure>"), 1u);
    EXPECT_EQ(count(one, "<h2>"), 0u);
}

namespace {

// A PNG of w x h, as small as it gets.
std::string png_of(int w, int h, unsigned char shade)
{
    std::string png, error;
    EXPECT_TRUE(png_from_raster(raster(w, h, rgb{shade, shade, shade}), png, error)) << error;
    return png;
}

// The page made in its three parts, with its maps beside it.
std::string page_beside(const std::vector<song_result> &songs, const thresholds &th,
                        std::vector<map_file> &maps)
{
    offset_columns columns;
    std::string page = report_page_top(th, summarise(songs, th), false, columns, map_place::beside);
    int order = 0;
    for (const song_result &s : songs)
        page += report_rows(s, th, false, order, columns, map_place::beside, &maps);
    return page + report_page_end();
}

} // namespace

TEST(ReportPage, MapFilesAreNamedByTheirKey)
{
    const std::string key = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(map_file_name(key), "maps/" + key + ".png");
    EXPECT_TRUE(is_map_file_name(map_file_name(key).substr(5)));
    // Only the names made so are taken for maps (and removed when stale),
    // with those that earlier versions made: a row's number and a hash.
    struct {
        const char *name;
        bool map;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef.png", true},
        {"00001-0123456789abcdef.png", true},
        {"123456-0123456789abcdef.png", true},
        {"0123456789abcdef0123456789abcdef.png.tmp", false},
        {"0123456789abcdef0123456789abcde.png", false},
        {"0123456789abcdef0123456789abcdef0.png", false},
        {"0123456789ABCDEF0123456789abcdef.png", false},
        {"0123456789abcdef0123456789abcdeg.png", false},
        {"00001-0123456789abcdef.png.tmp", false},
        {"0001-0123456789abcdef.png", false},
        {"00001-0123456789ABCDEF.png", false},
        {"00001-0123456789abcde.png", false},
        {"00001_0123456789abcdef.png", false},
        {"0000x-0123456789abcdef.png", false},
        {"00001-0123456789abcdeg.png", false},
        {"song.png", false},
        {".png", false},
        {"notes.txt", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_map_file_name(c.name), c.map) << c.name;
}

TEST(ReportPage, MapsBesideThePageAreLoadedLazilyWithTheirSizeKnown)
{
    thresholds th;
    std::vector<song_result> songs(3);
    songs[0].path = "Pack/東方/song.sm";
    songs[0].title = "東方 \"<odd>\"";
    songs[0].units = {measured(20, png_of(30, 8, 0)), measured(5, png_of(30, 8, 90))};
    songs[0].units[1].unit.label = "Hard";
    songs[1].path = "Pack/gone/song.sm";
    songs[1].error = "cannot open the simfile: No such file or directory";
    songs[2].path = "Other/東方/song.sm";
    songs[2].title = songs[0].title;
    songs[2].units = {measured(-3, png_of(12, 5, 40))};
    // Each map named by its key, with its size; the third was in the
    // folder already and not drawn again: nothing to write, the same row.
    const char *keys[] = {"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210",
                          "00000000000000000000000000000001"};
    unit_result *units[] = {&songs[0].units[0], &songs[0].units[1], &songs[2].units[0]};
    const int widths[] = {30, 30, 12}, heights[] = {8, 8, 5};
    for (size_t i = 0; i < 3; ++i) {
        units[i]->map.key = keys[i];
        units[i]->map.width = widths[i];
        units[i]->map.height = heights[i];
    }
    std::string not_drawn;
    songs[2].units[0].map.png.swap(not_drawn);

    std::vector<map_file> maps;
    std::string page = page_beside(songs, th, maps);
    // The failed song holds a row of its own and no map.
    ASSERT_EQ(maps.size(), 3u);
    const char *sizes[] = {"width=\"30\" height=\"8\"", "width=\"30\" height=\"8\"",
                           "width=\"12\" height=\"5\""};
    for (size_t i = 0; i < maps.size(); ++i) {
        EXPECT_EQ(maps[i].png, &units[i]->map.png);
        EXPECT_EQ(maps[i].name, std::string("maps/") + keys[i] + ".png");
        EXPECT_NE(page.find(std::string("<img loading=\"lazy\" decoding=\"async\" ") + sizes[i] +
                            " alt=\"map of "),
                  std::string::npos)
            << i;
        EXPECT_EQ(count(page, "src=\"" + maps[i].name + "\""), 1u) << maps[i].name;
    }
    EXPECT_EQ(count(page, "<img "), 3u);
    // No picture inside the page, and none allowed from anywhere but its
    // own place.
    EXPECT_EQ(page.find("data:"), std::string::npos);
    EXPECT_NE(page.find("content=\"default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; "
                        "script-src 'unsafe-inline'\""),
              std::string::npos);
    // The table is laid out from its columns: one width per column.
    EXPECT_NE(page.find("table-layout:fixed"), std::string::npos);
    EXPECT_EQ(count(page, "<col "), 9u);
    EXPECT_EQ(count(page, "<col>"), 1u);
    EXPECT_EQ(count(page, "<th>"), 10u);

    // The page with its maps inside is the one it always was: the same rows
    // but for the pictures, and no fixed layout.
    songs[2].units[0].map.png.swap(not_drawn);
    std::string inside = report_page(songs, th, summarise(songs, th), false);
    EXPECT_EQ(inside.find("loading=\"lazy\""), std::string::npos);
    EXPECT_EQ(inside.find("table-layout"), std::string::npos);
    EXPECT_EQ(inside.find("<colgroup>"), std::string::npos);
    EXPECT_NE(inside.find("img-src data:;"), std::string::npos);
    EXPECT_EQ(count(inside, "src=\"data:image/png;base64,"), 3u);
}
