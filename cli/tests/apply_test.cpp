/*
 * Tests the step that writes a measured offset back into a simfile. Each test writes a simfile
 * into its own scratch directory and parses it with interpret_simfile. It then builds a
 * song_result by hand, with one unit_result per timing unit, and passes both to apply_song with
 * thresholds and apply_options. The outcome is read from each unit's apply state, its note and its
 * backup path, and from the file's bytes on disk. format_offset_like, offset_number_span and
 * doubt_about are also tested directly, since they decide what text is written, where it goes, and
 * whether a result is trusted.
 */
#include "apply.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "result.h"
#include "scratch.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string &path)
{
    // Reading in binary keeps CRLF line ends, the BOM and UTF-8 bytes as they are, so
    // byte-for-byte comparisons hold.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A measured unit whose strongest choice proposes `offset`.
unit_result measured(const simfile &sf, size_t unit, double offset, double strength = 1.0)
{
    // The unit's label, current offset, offset text and tag are copied from the parsed simfile, so
    // apply_song can find that unit's #OFFSET.
    const timing_unit &t = sf.units[unit];
    unit_result u;
    u.unit.label = t.label;
    u.unit.t.offset = t.t.offset;
    u.unit.offset_text = t.offset_text;
    u.unit.offset_tag = t.offset_tag;
    u.measured = true;
    choice_result c;
    c.offset = offset;
    c.offset_text = format_offset_like(t.offset_text, offset);
    // The shift is the old offset minus the new, in milliseconds. For example, from -0.012 to
    // -0.0215 it is 9.5 ms.
    c.shift_ms = (t.t.offset - offset) * 1000;
    c.strength = strength;
    // A spread of ±1 ms is narrow. With default thresholds and strength 1, doubt_about reports
    // nothing, as the check of measured(sf, 0, -0.02) further down shows.
    c.spread_low_ms = -1;
    c.spread_high_ms = 1;
    u.choices.push_back(c);
    return u;
}

std::string fresh_dir(const std::string &name)
{
    std::string dir = scratch_path("apply/" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

} // namespace

TEST(Apply, NumbersAreWrittenInTheFilesOwnStyle)
{
    struct {
        const char *like;
        double value;
        const char *expected;
    } cases[] = {
        {"-0.012", -0.0215, "-0.0215"},    // a tenth of a millisecond is kept
        {"-0.012", -0.021, "-0.021"},      // no trailing zeros beyond the file's decimals
        {"0.000000", -0.0215, "-0.021500"}, // SM5 writes six decimals
        {"0", 0.0095, "0.0095"},
        {"0", 1.0, "1"},
        {"-.012", -0.0215, "-.0215"},      // no leading zero
        {"+0.010", 0.0195, "+0.0195"},     // an explicit plus sign
        {"+0.010", -0.0195, "-0.0195"},
        {"0.01", 0.5, "0.500"},            // at least three decimals (milliseconds)
        {"0.010", -0.00001, "0.000"},      // never "-0.000"
        {"1e-3", 0.0125, "0.0125"},
    };
    // The new value is written with the sign style, leading-zero style and decimal count of the
    // text it replaces. There are at least three decimals, and more only when the value needs
    // them: for example, "0.01" with 0.5 gives "0.500".
    for (const auto &c : cases)
        EXPECT_EQ(format_offset_like(c.like, c.value), c.expected) << c.like << " " << c.value;
}

TEST(Apply, NumberSpanSkipsSpacesAndComments)
{
    struct {
        const char *text;
        const char *number; // null: not one plain number
    } cases[] = {
        {"#OFFSET:-0.012;", "-0.012"},
        {"#OFFSET:  \r\n 0.5 // old value 0.4\n;", "0.5"},
        {"#OFFSET:// note\n0.25;", "0.25"},
        {"#OFFSET:;", nullptr},
        {"#OFFSET:0.1 0.2;", nullptr},
        {"#OFFSET:0.1:0.2;", nullptr},
        {"#OFFSET:abc;", nullptr},
    };
    // Each case holds exactly one tag. offset_number_span must give the byte range of its single
    // number, skipping whitespace and // comments. It must fail on an empty value, on two numbers,
    // on colon-separated parts and on non-numbers.
    for (const auto &c : cases) {
        std::string text = c.text;
        std::vector<msd_tag> tags = parse_msd(text);
        ASSERT_EQ(tags.size(), 1u);
        size_t b = 0, e = 0;
        // b and e are byte offsets into the whole text, not into the tag's value, so the substring
        // is taken from text.
        bool ok = offset_number_span(text, tags[0], b, e);
        EXPECT_EQ(ok, c.number != nullptr) << c.text;
        if (ok && c.number) {
            EXPECT_EQ(text.substr(b, e - b), c.number) << c.text;
        }
    }
}

TEST(Apply, OnlyTheOffsetBytesChangeAndABackupIsKept)
{
    std::string dir = fresh_dir("bytes");
    std::string path = dir + "/song.sm";
    // CRLF lines, a BOM, comments and odd spacing must all survive.
    std::string before = "\xEF\xBB\xBF#TITLE:Caf\xC3\xA9;\r\n// keep me\r\n#OFFSET:  -0.012 // x\r\n;"
                         "\r\n#BPMS:0.000=150.000;\r\n#NOTES:a:b:c:1:r:\r\n0000\r\n;\r\n";
    write(path, before);
    // Giving the file unusual permissions lets the test check that the rewritten file keeps them.
    chmod(path.c_str(), 0640);
    simfile sf;
    interpret_simfile(path, before, sf);
    song_result s;
    s.path = path;
    s.units.push_back(measured(sf, 0, -0.0215));
    apply_song(s, sf, thresholds{}, apply_options{});

    ASSERT_EQ(s.units[0].apply, apply_state::applied) << s.units[0].apply_note;
    std::string after = slurp(path);
    size_t at = before.find("-0.012");
    // Only the six bytes of "-0.012" may change. The BOM, CRLF line ends, comments and spacing
    // around them must come through untouched.
    EXPECT_EQ(after, before.substr(0, at) + "-0.0215" + before.substr(at + 6));
    EXPECT_EQ(s.units[0].backup, path + ".bak");
    EXPECT_EQ(slurp(path + ".bak"), before);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left beside it.
    int files = 0;
    for (const auto &e : fs::directory_iterator(dir)) {
        (void)e;
        ++files;
    }
    // Exactly two files must remain: song.sm and song.sm.bak.
    EXPECT_EQ(files, 2);

    // A second run keeps the first backup and makes a new one.
    simfile again;
    interpret_simfile(path, after, again);
    song_result s2;
    s2.path = path;
    s2.units.push_back(measured(again, 0, -0.03));
    apply_song(s2, again, thresholds{}, apply_options{});
    // The existing .bak is never overwritten. The next backup takes the next free name, .bak.1,
    // and holds the file as it was before this second write.
    EXPECT_EQ(s2.units[0].backup, path + ".bak.1");
    EXPECT_EQ(slurp(path + ".bak"), before);
    EXPECT_EQ(slurp(path + ".bak.1"), after);
}

TEST(Apply, SplitTimingChangesEachChartsOwnOffset)
{
    std::string dir = fresh_dir("ssc");
    std::string path = dir + "/song.ssc";
    // Unit 0's new offset goes into the song-level 0.100. Unit 1's goes into the Hard chart's own
    // 0.200000, keeping its six decimals: 0.25 is written as "0.250000". Unit 2 has no #OFFSET of
    // its own.
    std::string before = "#MUSIC:a.ogg;#OFFSET:0.100;#BPMS:0=120;\n"
                         "#NOTEDATA:;#DIFFICULTY:Easy;#NOTES:0000;\n"
                         "#NOTEDATA:;#DIFFICULTY:Hard;#OFFSET:0.200000;#BPMS:0=60;#NOTES:0000;\n"
                         "#NOTEDATA:;#DIFFICULTY:Edit;#BPMS:0=90;#NOTES:0000;\n";
    write(path, before);
    simfile sf;
    interpret_simfile(path, before, sf);
    ASSERT_EQ(sf.units.size(), 3u);
    song_result s;
    s.path = path;
    s.units.push_back(measured(sf, 0, 0.09));
    s.units.push_back(measured(sf, 1, 0.25));
    s.units.push_back(measured(sf, 2, 0.05));
    apply_options no_backup;
    no_backup.backup = false;
    apply_song(s, sf, thresholds{}, no_backup);

    EXPECT_EQ(s.units[0].apply, apply_state::applied);
    EXPECT_EQ(s.units[1].apply, apply_state::applied);
    // The Edit chart takes #OFFSET from the song: changing that would move
    // the Easy chart too.
    EXPECT_EQ(s.units[2].apply, apply_state::refused);
    EXPECT_NE(s.units[2].apply_note.find("#OFFSET of its own"), std::string::npos);
    std::string expected = before;
    // Both numbers are replaced in the expected text, and everything else must match byte for
    // byte.
    expected.replace(expected.find("0.200000"), 8, "0.250000");
    expected.replace(expected.find("0.100"), 5, "0.090");
    EXPECT_EQ(slurp(path), expected);
    // With backup turned off, no .bak file may appear.
    EXPECT_FALSE(fs::exists(path + ".bak"));
}

TEST(Apply, WeakOrAmbiguousResultsAreRefusedUnlessForced)
{
    std::string dir = fresh_dir("refuse");
    std::string path = dir + "/song.sm";
    std::string before = "#MUSIC:a.ogg;#OFFSET:0.000;#BPMS:0=120;";
    write(path, before);
    simfile sf;
    interpret_simfile(path, before, sf);
    thresholds th;

    // There are three kinds of doubt. A strength of 0.3 is weak. A second choice of strength 0.95
    // sitting 45 ms away makes the result ambiguous. A spread from -12 to +9 ms is too wide.
    unit_result weak = measured(sf, 0, -0.02, 0.3);
    unit_result rival = measured(sf, 0, -0.02);
    rival.choices.push_back(rival.choices[0]);
    rival.choices[1].shift_ms = 45;
    rival.choices[1].strength = 0.95;
    unit_result wide = measured(sf, 0, -0.02);
    wide.choices[0].spread_low_ms = -12;
    wide.choices[0].spread_high_ms = 9;
    unit_result failed;
    failed.error = "too few clear attacks on the beats to go by: check the BPM first";
    // An offset of -0.002 against the file's 0.000 is a 2 ms shift, which is expected to count as
    // already in sync and leave the unit unchanged.
    unit_result in_sync = measured(sf, 0, -0.002);
    struct {
        unit_result u;
        const char *doubt_starts;
    } cases[] = {{weak, "weak"}, {rival, "ambiguous"}, {wide, "wide spread"}};
    for (auto &c : cases) {
        // Each case's doubt text must start with its own word.
        c.u.doubt = doubt_about(c.u, th);
        EXPECT_EQ(c.u.doubt.rfind(c.doubt_starts, 0), 0u) << c.u.doubt;
        song_result s;
        s.path = path;
        // Three units share one song. Only the doubtful one is refused, the failed one gets no
        // apply state, and the file must stay exactly as it was.
        s.units = {c.u, failed, in_sync};
        apply_song(s, sf, th, apply_options{});
        EXPECT_EQ(s.units[0].apply, apply_state::refused) << c.doubt_starts;
        EXPECT_EQ(s.units[1].apply, apply_state::none); // not measured: its error says why
        EXPECT_EQ(s.units[2].apply, apply_state::unchanged);
        EXPECT_EQ(slurp(path), before);
    }

    // Thresholds are the user's to move.
    thresholds loose;
    // Raising the maximum spread to 25 ms clears the wide result's doubt.
    loose.max_spread_ms = 25;
    EXPECT_EQ(doubt_about(wide, loose), "");
    EXPECT_EQ(doubt_about(measured(sf, 0, -0.02), th), "");

    song_result forced;
    forced.path = path;
    forced.units = {cases[1].u};
    apply_options force;
    // force overrides the ambiguity doubt, so the offset is written.
    force.force = true;
    apply_song(forced, sf, th, force);
    EXPECT_EQ(forced.units[0].apply, apply_state::applied);
    EXPECT_NE(slurp(path), before);
}

TEST(Apply, DryRunAndChangedFilesWriteNothing)
{
    std::string dir = fresh_dir("dry");
    std::string path = dir + "/song.sm";
    std::string before = "#MUSIC:a.ogg;#OFFSET:0.000;#BPMS:0=120;";
    write(path, before);
    simfile sf;
    interpret_simfile(path, before, sf);

    song_result s;
    s.path = path;
    s.units.push_back(measured(sf, 0, -0.02));
    apply_options dry;
    dry.dry_run = true;
    // A dry run reports what it would do, as "old -> new" in the file's style, and writes nothing.
    apply_song(s, sf, thresholds{}, dry);
    EXPECT_EQ(s.units[0].apply, apply_state::would_apply);
    EXPECT_EQ(s.units[0].apply_note, "#OFFSET 0.000 -> -0.020");
    EXPECT_EQ(slurp(path), before);

    // Someone saved the file after it was read: refuse rather than lose that.
    write(path, before + "\n");
    song_result late;
    late.path = path;
    late.units.push_back(measured(sf, 0, -0.02));
    apply_song(late, sf, thresholds{}, apply_options{});
    EXPECT_EQ(late.units[0].apply, apply_state::refused);
    EXPECT_NE(late.units[0].apply_note.find("changed while syncprobe ran"), std::string::npos);
    EXPECT_EQ(slurp(path), before + "\n");
    EXPECT_FALSE(fs::exists(path + ".bak"));
}
