/*
 * Checks the text, table, HTML page and JSON reports made from hand-built song results, along with
 * the text helpers they rest on. The unit helper builds one measured timing with a single choice
 * whose new offset follows from its shift. song_in places such a timing in a pack folder and
 * judges it against a chosen sync target. Each test fills song_result values and passes them, with
 * default thresholds, to summarise. It then hands songs, thresholds and summary together to
 * print_summary, print_table_rows, print_song, report_page or to_json, and checks the words or
 * JSON that come out.
 */
#include "reports/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "judging/bias.h"
#include "judging/judge.h"
#include "reports/report_page.h"
#include "text/text.h"

namespace {

// One measured timing with one choice at full strength. The new offset is the current one less the
// shift in seconds: unit(-0.012, ..., 9.5, ...) gives -0.012 - 0.0095 = -0.0215, matching the text
// the test passes.
unit_result unit(double current, const char *text, double shift_ms, const char *new_text)
{
    unit_result u;
    u.measurement.measured = true;
    u.unit.t.offset = current;
    u.unit.offset_text = text;
    choice_result c;
    c.shift_ms = shift_ms;
    c.offset = current - shift_ms / 1000;
    c.offset_text = new_text;
    c.library_shift_ms = shift_ms; // the default target: the beats themselves
    c.library_offset = c.offset;
    // Strength 1 is what shows as 1.00 in the table rows.
    c.strength = 1;
    u.judgement.choices.push_back(c);
    return u;
}

} // namespace

TEST(Report, AdviceSaysWhichWayTheBeatsMove)
{
    thresholds th;
    // A positive shift means the attacks come after the beats, so the beats must move later and
    // #OFFSET falls. A negative shift raises it, here from 0.1 to 0.120.
    std::string later = advice(unit(-0.012, "-0.012", 9.5, "-0.0215"), th);
    EXPECT_NE(later.find("attacks come 9.5 ms after the chart's beats"), std::string::npos) << later;
    EXPECT_NE(later.find("should come 9.5 ms later: set #OFFSET to -0.0215 (now -0.012)"),
              std::string::npos)
        << later;
    std::string earlier = advice(unit(0.1, "0.100", -20, "0.120"), th);
    EXPECT_NE(earlier.find("20.0 ms before the chart's beats"), std::string::npos) << earlier;
    EXPECT_NE(earlier.find("should come 20.0 ms earlier: set #OFFSET to 0.120"), std::string::npos);
    // -2.5 ms is within the default 3 ms, so the advice reads In sync and names nothing to set.
    std::string in_sync = advice(unit(0, "0", -2.5, "0.0025"), th);
    EXPECT_EQ(in_sync.rfind("In sync", 0), 0u) << in_sync;
    EXPECT_EQ(in_sync.find("set #OFFSET"), std::string::npos);
}

TEST(Report, SummaryCountsTimingsAndTakesTheMedianShift)
{
    thresholds th;
    std::vector<song_result> songs(3);
    // Song 0 has two timings, song 1 has one measured and one failed, and song 2 could not be
    // read. Song 2 counts as a song and as a failure but adds no timing, which gives 4 timings and
    // 2 failures.
    songs[0].units = {unit(0, "0", 9, "-0.009"), unit(0, "0", 1, "-0.001")};
    songs[1].units = {unit(0, "0", 11, "-0.011"), unit_result{}};
    songs[1].units[1].measurement.error = "no beat";
    songs[2].error = "no such file";
    summary sum = summarise(songs, th);
    EXPECT_EQ(sum.songs, 3);
    EXPECT_EQ(sum.timings, 4);
    EXPECT_EQ(sum.measured, 3);
    EXPECT_EQ(sum.failed, 2);
    // Of the measured shifts 1, 9 and 11 ms, two exceed 3 ms, and the median of the three is 9.
    EXPECT_EQ(sum.need_change, 2);
    EXPECT_EQ(sum.in_sync, 1);
    EXPECT_DOUBLE_EQ(sum.median_shift_ms, 9);
    // Adding 20 makes 1, 9, 11 and 20, and the middle two average to 10.
    songs[0].units.push_back(unit(0, "0", 20, "-0.020"));
    EXPECT_DOUBLE_EQ(summarise(songs, th).median_shift_ms, 10); // even count: the middle two

    std::ostringstream out;
    print_summary(out, sum, th, false);
    EXPECT_NE(out.str().find("3 songs (4 timings): 3 measured, 2 failed."), std::string::npos)
        << out.str();
    // +1, +9 and +11 ms do not agree: no pack-wide bias is claimed.
    EXPECT_NE(out.str().find("do not agree, so no pack-wide bias"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("ahead of the music"), std::string::npos) << out.str();

    // 9, 8.5 and 10 ms lie close together with a median of 9.0, near the 9 ms by which ITG puts
    // attacks after the beats. All three therefore count as ITG-synced, and the pack is called so.
    songs[0].units = {unit(0, "0", 9, "-0.009"), unit(0, "0", 8.5, "-0.0085")};
    songs[1].units = {unit(0, "0", 10, "-0.010")};
    std::ostringstream agreed;
    print_summary(agreed, summarise(songs, th), th, false);
    EXPECT_NE(agreed.str().find("the pack as a whole puts its beats 9.0 ms ahead of the music"),
              std::string::npos)
        << agreed.str();
    EXPECT_NE(agreed.str().find("3 ITG-synced"), std::string::npos) << agreed.str();
    EXPECT_NE(agreed.str().find("This pack looks ITG-synced: --bias itg"), std::string::npos);
}

// A music file alone whose tempo was not found has nothing measured: it is
// a failure of the song, counted, given a row and said why, as a song that
// cannot be read is; the page shows it too.
TEST(Report, AMusicFileWithoutATempoIsAFailedSong)
{
    thresholds th;
    // One file with a steady tempo found and a measured timing, and one whose tempo search found
    // no fitting grid and so has no timings at all.
    std::vector<song_result> songs(2);
    songs[0].path = "drums.ogg";
    songs[0].tempo_asked = true;
    songs[0].tempo.found = true;
    songs[0].tempo.steady = true;
    songs[0].tempo.bpm = 140.002;
    songs[0].units = {unit(0, "0", 1, "-0.001")};
    songs[1].path = "noise.wav";
    songs[1].tempo_asked = true;
    songs[1].tempo.doubt = tempo_doubt::no_fit;
    summary sum = summarise(songs, th);
    EXPECT_EQ(sum.songs, 2);
    EXPECT_EQ(sum.measured, 1);
    // The tempo failure counts as a failed song, although the song has no timing that failed.
    EXPECT_EQ(sum.failed, 1);

    // Offset columns for .sm files only, with the name column 10 wide.
    offset_columns cols = offset_columns_for({chart_format::stepmania_sm});
    std::ostringstream rows;
    print_table_rows(rows, songs[1], th, 10, cols);
    EXPECT_EQ(rows.str(), "noise.wav   no tempo: no grid at the periods the attacks repeat at fits them\n");

    std::string page = report_page(songs, th, sum, false);
    // The tempo found is said on its song's row, line by line.
    EXPECT_NE(page.find("<div class=\"tempo\">tempo:  140.002 BPM"), std::string::npos) << page;
    EXPECT_NE(page.find("<tbody class=\"failed\""), std::string::npos);
    EXPECT_NE(page.find("no tempo: no grid at the periods the attacks repeat at fits them"), std::string::npos);
}

namespace {

// A song of the pack folder `pack` whose attacks sit `library_ms` after its
// beats, judged against `target` as judging does.
song_result song_in(const std::string &pack, const std::string &song, double library_ms,
                    const sync_target &target)
{
    song_result s;
    s.path = pack + "/" + song + "/song.sm";
    // The choice's shift is taken against the target, library_ms less target.ms, while
    // library_shift_ms keeps the distance from the beats: 9 ms against an ITG target gives a shift
    // of 0.
    unit_result u = unit(0, "0", library_ms - target.ms, "0");
    u.judgement.choices[0].library_shift_ms = library_ms;
    u.target = target;
    s.units.push_back(u);
    return s;
}

sync_target itg_from(const std::string &pack_ini)
{
    sync_target t;
    // The target is read from a Pack.ini line and then given its path, which the summary prints
    // after the word from.
    EXPECT_TRUE(pack_ini_target("SyncOffset=ITG", t));
    t.where = pack_ini;
    return t;
}

} // namespace

TEST(Report, EachPackIsSummedUpAgainstItsOwnTarget)
{
    // Every chart's attacks sit 9 ms after its beats: the ITG pack is in
    // sync, the null pack 9 ms off. Nothing is 4.5 ms off.
    thresholds th;
    // Six songs in two pack folders, all at +9 ms from their beats; only their targets differ.
    std::vector<song_result> songs;
    for (const char *song : {"a", "b", "c"})
        songs.push_back(song_in("Songs/ITG", song, 9, itg_from("Songs/ITG/Pack.ini")));
    for (const char *song : {"d", "e", "f"})
        songs.push_back(song_in("Songs/Null", song, 9, sync_target{}));
    summary sum = summarise(songs, th);
    ASSERT_EQ(sum.packs.size(), 2u);
    EXPECT_EQ(sum.packs[0].pack, "Songs/ITG");
    // Against ITG's target every shift is 0, and against the null target every shift is 9. Each
    // pack's median is taken against its own targets, so neither shows the mixed 4.5.
    EXPECT_DOUBLE_EQ(sum.packs[0].median_shift_ms, 0);
    EXPECT_EQ(sum.packs[0].in_sync, 3);
    EXPECT_EQ(sum.packs[1].pack, "Songs/Null");
    EXPECT_DOUBLE_EQ(sum.packs[1].median_shift_ms, 9);
    EXPECT_EQ(sum.packs[1].need_change, 3);
    EXPECT_EQ(sum.songs, 6);

    std::ostringstream out;
    print_summary(out, sum, th, false);
    std::string text = out.str();
    EXPECT_EQ(text.find("4.5 ms"), std::string::npos) << text;
    for (const char *line : {
             "\nPack Songs/ITG\n3 songs: 3 measured, 0 failed.\n"
             "Target: ITG (attacks 9 ms after the beats), from Songs/ITG/Pack.ini\n"
             "0 need a change of more than 3 ms; 3 are in sync.\n",
             "Median shift: +0.0 ms: the shifts agree; no bias across the pack.\n",
             "\nPack Songs/Null\n3 songs: 3 measured, 0 failed.\n"
             "Target: null (attacks on the beats), the default\n"
             "3 need a change of more than 3 ms; 0 are in sync.\n",
             "Median shift: +9.0 ms: the shifts agree, and the pack as a whole puts its beats 9.0 ms "
             "ahead of the music.\nThis pack looks ITG-synced",
             "\nThe whole run, 2 packs: 6 songs: 6 measured, 0 failed; 3 need a change of more "
             "than 3 ms; 3 are in sync.\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    // The ITG pack is printed first, matching its place first in sum.packs.
    EXPECT_LT(text.find("Pack Songs/ITG"), text.find("Pack Songs/Null"));

    nlohmann::json doc = nlohmann::json::parse(to_json(songs, th, sum, false));
    const nlohmann::json &packs = doc["summary"]["packs"];
    ASSERT_EQ(packs.size(), 2u);
    EXPECT_EQ(packs[0]["pack"], "Songs/ITG");
    EXPECT_EQ(packs[0]["median_shift_ms"], 0.0);
    EXPECT_EQ(packs[0]["targets"].size(), 1u);
    EXPECT_EQ(packs[1]["pack"], "Songs/Null");
    EXPECT_EQ(packs[1]["median_shift_ms"], 9.0);
    // The clusters put the null pack's charts, 9 ms after their beats, near ITG, even though that
    // pack's median against the null target is 9.
    EXPECT_EQ(packs[1]["clusters"]["majority"], "ITG");
    EXPECT_EQ(packs[1]["need_change"], 3);

    // One pack: the summary as it always was, with no pack heading.
    songs.resize(3);
    std::ostringstream one;
    print_summary(one, summarise(songs, th), th, false);
    EXPECT_EQ(one.str().find("Pack "), std::string::npos) << one.str();
    EXPECT_EQ(one.str().find("whole run"), std::string::npos) << one.str();
    // With one pack, the JSON summary has no packs key at all.
    EXPECT_FALSE(nlohmann::json::parse(to_json(songs, th, summarise(songs, th), false))["summary"]
                     .contains("packs"));
}

TEST(Report, ShiftsAgreeOnlyAgainstTheTargetsTheMedianIsTakenAgainst)
{
    // One pack, two targets (the flag given for some songs only cannot do
    // this, but a summary must not depend on it): against the beats all sit
    // at +9 ms, against their targets half at 0 and half at +9.
    thresholds th;
    // Mixed targets within one pack: against their targets the shifts are 0, 0, 9 and 9, so they
    // do not gather and no bias is claimed.
    std::vector<song_result> songs;
    for (const char *song : {"a", "b"})
        songs.push_back(song_in("Songs/Mixed", song, 9, itg_from("Songs/Mixed/Pack.ini")));
    for (const char *song : {"c", "d"})
        songs.push_back(song_in("Songs/Mixed", song, 9, sync_target{}));
    std::ostringstream out;
    print_summary(out, summarise(songs, th), th, false);
    EXPECT_NE(out.str().find("do not agree, so no pack-wide bias"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("the shifts agree"), std::string::npos) << out.str();
}

TEST(Report, JsonIsOneDocumentWithNullsForMissingValues)
{
    thresholds th;
    // A single failed timing: with nothing measured, the JSON median is null rather than a number,
    // and the error text is kept as given.
    std::vector<song_result> songs(1);
    songs[0].path = "a.sm";
    songs[0].units = {unit_result{}};
    songs[0].units[0].measurement.error = "too few clear attacks on the beats to go by: check the BPM first";
    summary sum = summarise(songs, th);
    nlohmann::json doc = nlohmann::json::parse(to_json(songs, th, sum, true));
    EXPECT_TRUE(doc["summary"]["median_shift_ms"].is_null());
    EXPECT_EQ(doc["summary"]["failed"], 1);
    EXPECT_EQ(doc["summary"]["refused"], 0);
    EXPECT_EQ(doc["songs"][0]["timings"][0]["error"], songs[0].units[0].measurement.error);
    // 15 ms is the default spread limit, the same one doubt_text quotes further down.
    EXPECT_EQ(doc["thresholds"]["max_spread_ms"], 15);
}

TEST(Text, ControlCharactersAreShownNotObeyed)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain \xe6\x9b\xb2 title", "plain \xe6\x9b\xb2 title"}, // UTF-8 stays
        // Shift-JIS (or any other bytes that are not UTF-8) cannot be shown in
        // UTF-8 output: each stray byte is U+FFFD, as --json has it.
        {"\x83\x5c\x83\x93\x83\x4f", "\xef\xbf\xbd\\\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdO"},
        {"caf\xe9 \xe6\x9b", "caf\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd"},
        {"two\nlines", "two\nlines"},
        {"\x1b[2Jred", "\\x1b[2Jred"},
        {"tab\there\r", "tab\\x09here\\x0d"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b" "31m", "csi\\u009b31m"},
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
        // Marks that would turn the rest of the line right to left.
        {"abc\xe2\x80\xaeos.sm", "abc\\u202eos.sm"},
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(visible(c.in), c.out) << c.in;
}

TEST(Report, RowsKeepEveryColumnHoweverLongTheFilesNumber)
{
    thresholds th;
    // A #OFFSET of 424 characters, as a file may hold.
    std::string offset = "-0." + std::string(420, '0') + "1";
    song_result s;
    s.path = "a.sm";
    s.units = {unit(0, offset.c_str(), 9.5, "-0.0095")};
    s.units[0].judgement.choices[0].spread_low_ms = -1.2;
    s.units[0].judgement.choices[0].spread_high_ms = 2.4;
    std::ostringstream table;
    print_table_rows(table, s, th, 10);
    std::string row = table.str();
    // Exactly one newline: the long text widens its column instead of wrapping or dropping the
    // rest.
    EXPECT_EQ(std::count(row.begin(), row.end(), '\n'), 1) << row;
    for (const char *column : {"+9.5 ms", "-0.0095", "1.00", "-1.2 .. +2.4 ms", "needs a change"})
        EXPECT_NE(row.find(column), std::string::npos) << column << " in " << row;

    // A choice written with many digits keeps the columns after it.
    s.units[0].judgement.choices[0].offset_text = "-0." + std::string(300, '0') + "95";
    std::ostringstream one;
    print_song(one, s, th);
    // Only the line holding the long choice is checked, from the choice up to its newline.
    size_t at = one.str().find(s.units[0].judgement.choices[0].offset_text);
    ASSERT_NE(at, std::string::npos) << one.str();
    std::string line = one.str().substr(at, one.str().find('\n', at) - at);
    for (const char *column : {"+9.5 ms", "1.00", "-1.2 .. +2.4 ms"})
        EXPECT_NE(line.find(column), std::string::npos) << column << " in " << line;

    // The doubt is whole however wide the numbers in it.
    s.units[0].judgement.choices[0].spread_low_ms = -1e250;
    s.units[0].judgement.choices[0].spread_high_ms = 1e250;
    std::string doubt = doubt_text(doubt_about(s.units[0], th));
    EXPECT_EQ(doubt.rfind("wide spread: the sections disagree by ", 0), 0u) << doubt;
    EXPECT_GT(doubt.size(), 250u) << doubt;
    std::string end = ".0 ms (more than 15 ms)";
    ASSERT_GT(doubt.size(), end.size());
    EXPECT_EQ(doubt.substr(doubt.size() - end.size()), end) << doubt;
}

TEST(Report, TableColumnsLineUpOnTheScreen)
{
    auto repeat = [](const std::string &text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += text;
        return out;
    };
    // Padded to 36 columns: wide characters take two, combining marks none.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"\xe3\x83\x91\xe3\x83\x83\xe3\x82\xaf \xc3\x89t\xc3\xa9\\Caf\xc3\xa9 M\xc3\xbcller\\caf\xc3\xa9.sm",
         "\xe3\x83\x91\xe3\x83\x83\xe3\x82\xaf \xc3\x89t\xc3\xa9\\Caf\xc3\xa9 M\xc3\xbcller\\caf\xc3\xa9.sm" +
             std::string(6, ' ')}, // 30 columns
        {"Pakku  Ete\\Cafe Muller\\cafe.sm", "Pakku  Ete\\Cafe Muller\\cafe.sm" + std::string(6, ' ')},
        {"Cafe\xcc\x81\\song.sm", "Cafe\xcc\x81\\song.sm" + std::string(24, ' ')}, // e + acute
        // Too long: the end is kept, whole characters only (each two columns).
        {"Pack\\" + repeat("\xe6\x9b\xb2", 20), "..." + repeat("\xe6\x9b\xb2", 16) + " "},
    };
    // Padding counts screen columns, not bytes: the first two names both take 30 columns and get 6
    // spaces. The over-long one is 45 columns; three dots plus 16 two-column characters make 35,
    // and one space fills 36, since a 17th character would make 37.
    for (const auto &c : cases)
        EXPECT_EQ(fit(c.name, 36), c.shown) << c.name;

    // The table's columns after the name start at one screen column.
    thresholds th;
    std::string rows[2];
    for (int i = 0; i < 2; ++i) {
        song_result s;
        s.path = cases[i].name;
        s.units = {unit(0, "0", 9.5, "-0.0095")};
        std::ostringstream out;
        print_table_rows(out, s, th, 36);
        rows[i] = out.str();
    }
    // Both names fill the same 36 columns, so once each name's own bytes are cut off, the rest of
    // the two rows must be equal.
    EXPECT_EQ(rows[0].substr(cases[0].name.size()), rows[1].substr(cases[1].name.size()));
}

TEST(Report, NamesFromFilesCannotFakeALine)
{
    thresholds th;
    song_result s;
    // The path holds a newline followed by text that looks like an --apply line; the title holds a
    // direction mark, and the label and music name hold newlines.
    s.path = "Pack/x\n  --apply: written: #OFFSET 0 -> 1\n/song.sm";
    s.title = "\xe2\x80\xae" "evil";
    s.units = {unit(0, "0", 9.5, "-0.0095")};
    s.units[0].unit.label = "Edit\nfake";
    s.units[0].unit.music = "m\nusic.ogg";
    std::ostringstream one, table;
    print_song(one, s, th);
    print_table_rows(table, s, th, 30);
    for (const std::string &out : {one.str(), table.str()}) {
        EXPECT_EQ(out.find("\n  --apply"), std::string::npos) << out;
        EXPECT_EQ(out.find("\nfake"), std::string::npos) << out;
        EXPECT_EQ(out.find("\xe2\x80\xae"), std::string::npos) << out;
    }
    // In the song view the newline shows as \x0a, on the same line as the path.
    EXPECT_NE(one.str().find("Pack/x\\x0a  --apply: written"), std::string::npos) << one.str();
    EXPECT_NE(one.str().find("\\u202eevil"), std::string::npos) << one.str();
    std::string rows = table.str();
    // The table stays one row whatever the names hold.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1) << rows;
}

TEST(Text, NumbersOfAnyLengthAreFormattedWhole)
{
    EXPECT_EQ(format_number("%+.1f ms", 23.64), "+23.6 ms");
    // Longer than any fixed buffer a caller would pick.
    std::string huge = format_number("%.3f", 1e100);
    EXPECT_EQ(huge.size(), 105u);
    EXPECT_EQ(huge.substr(0, 2), "10");
    EXPECT_EQ(huge.substr(huge.size() - 4), ".000");
}

TEST(Text, Base64AsTheRfcGivesIt)
{
    const char *cases[][2] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
                              {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
    // The padding follows from the input length: one leftover byte ends in two = signs, two
    // leftover bytes in one, and a full group of three in none.
    for (const auto &c : cases)
        EXPECT_EQ(base64(c[0]), c[1]) << c[0];
}

TEST(Report, JsonOfTextsThatAreNotUtf8)
{
    thresholds th;
    std::vector<song_result> songs(2);
    songs[0].path = "Pack/\x83h\x83\x89\x83\x80/song.sm"; // Shift-JIS
    songs[0].title = "Caf\xe9";                              // Latin-1
    songs[1].path = "Pack/Plain/song.sm";
    songs[1].title = "Caf\xc3\xa9"; // UTF-8 already
    // A text that is not UTF-8 gets each stray byte replaced by U+FFFD. Its bytes are also given
    // escaped under a key ending in _bytes, while texts already in UTF-8 get no such key.
    nlohmann::json doc = nlohmann::json::parse(to_json(songs, th, summarise(songs, th), false));
    const nlohmann::json &bad = doc["songs"][0];
    EXPECT_EQ(bad["title"], "Caf\xef\xbf\xbd");
    EXPECT_EQ(bad["title_bytes"], "Caf\\xe9");
    EXPECT_EQ(bad["path"].get<std::string>().rfind("Pack/\xef\xbf\xbd", 0), 0u);
    EXPECT_EQ(bad["path_bytes"], "Pack/\\x83h\\x83\\x89\\x83\\x80/song.sm");
    const nlohmann::json &good = doc["songs"][1];
    EXPECT_EQ(good["title"], "Caf\xc3\xa9");
    EXPECT_FALSE(good.contains("title_bytes"));
    EXPECT_FALSE(good.contains("path_bytes"));
}

TEST(Report, EveryTextFromAFileKeepsItsBytesWhenItIsNotUtf8)
{
    thresholds th;
    const std::string latin1 = "Caf\xe9", escaped = "Caf\\xe9", utf8 = "Caf\xc3\xa9";
    // Each text a timing takes from a simfile or a path, and where it shows.
    const struct {
        const char *key;
        void (*set)(unit_result &, const std::string &);
    } fields[] = {
        {"label", [](unit_result &u, const std::string &t) { u.unit.label = t; }},
        {"music", [](unit_result &u, const std::string &t) { u.unit.music = t; }},
        {"music_note", [](unit_result &u, const std::string &t) { u.unit.music_note = t; }},
        {"offset_text", [](unit_result &u, const std::string &t) { u.unit.offset_text = t; }},
        {"error", [](unit_result &u, const std::string &t) { u.measurement.error = t; }},
        {"map", [](unit_result &u, const std::string &t) { u.map.path = t; }},
        {"map_error", [](unit_result &u, const std::string &t) { u.map.error = t; }},
    };
    // Each listed field gets a Latin-1 text in one song and the UTF-8 text in another, so both the
    // _bytes key and its absence are checked for every field.
    for (const auto &f : fields) {
        std::vector<song_result> songs(2);
        songs[0].path = "Pack/a/song.ssc";
        songs[0].units.resize(1);
        f.set(songs[0].units[0], latin1);
        songs[1].path = "Pack/b/song.ssc";
        songs[1].units.resize(1);
        f.set(songs[1].units[0], utf8);
        nlohmann::json doc = nlohmann::json::parse(to_json(songs, th, summarise(songs, th), false));
        const nlohmann::json &bad = doc["songs"][0]["timings"][0];
        EXPECT_EQ(bad[f.key], "Caf\xef\xbf\xbd") << f.key;
        EXPECT_EQ(bad.value(std::string(f.key) + "_bytes", ""), escaped) << f.key;
        EXPECT_FALSE(doc["songs"][1]["timings"][0].contains(std::string(f.key) + "_bytes")) << f.key;
    }

    // A chart name among those that play with the song's timing: the list
    // is given byte for byte beside it, in the same order.
    std::vector<song_result> songs(1);
    songs[0].path = "Pack/a/song.sm";
    songs[0].units.resize(1);
    // One Latin-1 name in the charts list: charts_bytes holds the whole list in the same order,
    // escaped only where needed.
    songs[0].units[0].unit.charts = {"Hard", latin1};
    nlohmann::json doc = nlohmann::json::parse(to_json(songs, th, summarise(songs, th), false));
    const nlohmann::json &u = doc["songs"][0]["timings"][0];
    EXPECT_EQ(u["charts"], nlohmann::json({"Hard", "Caf\xef\xbf\xbd"}));
    EXPECT_EQ(u.value("charts_bytes", nlohmann::json()), nlohmann::json({"Hard", escaped}));
}
