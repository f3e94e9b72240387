#include "apply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "judging/judge.h"
#include "judging/result.h"
#include "scratch.h"
#include "text/paths.h"
#include "text/text.h"

namespace fs = std::filesystem;

namespace {

// A measured unit whose strongest choice proposes `offset`.
unit_result measured(const chart_file &sf, size_t unit, double offset, double strength = 1.0)
{
    const timing_unit &t = sf.units[unit];
    unit_result u;
    u.unit = t;
    u.measurement.measured = true;
    choice_result c;
    c.offset = offset;
    c.offset_text = format_offset_like(t.offset_text, offset);
    c.shift_ms = (t.t.offset - offset) * 1000;
    c.strength = strength;
    c.spread_low_ms = -1;
    c.spread_high_ms = 1;
    u.judgement.choices.push_back(c);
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
        {"+.010", 0.0195, "+.0195"},       // a plus sign and no leading zero
        {"+0.010", 0.0195, "+0.0195"},     // an explicit plus sign
        {"+0.010", -0.0195, "-0.0195"},
        {"0.01", 0.5, "0.500"},            // at least three decimals (milliseconds)
        {"0.010", -0.00001, "0.000"},      // never "-0.000"
        {"1e-3", 0.0125, "0.0125"},
        // More decimals than a measurement knows are noise: six at most.
        {"0.0000000", -0.0215, "-0.021500"},
        {"-0.01234567890123456789012345678901234567890123456789012345678901234", -0.50123456789,
         "-0.501235"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_offset_like(c.like, c.value), c.expected) << c.like << " " << c.value;
    // However many digits the value takes, none is lost.
    EXPECT_EQ(format_offset_like("0.000", 1e100), format_number("%.3f", 1e100));
}

TEST(Apply, OnlyTheOffsetBytesChangeAndABackupIsKept)
{
    std::string dir = fresh_dir("bytes");
    std::string path = dir + "/song.sm";
    // CRLF lines, a BOM, comments and odd spacing must all survive.
    std::string before = "\xEF\xBB\xBF#TITLE:Caf\xC3\xA9;\r\n// keep me\r\n#OFFSET:  -0.012 // x\r\n;"
                         "\r\n#BPMS:0.000=150.000;\r\n#NOTES:a:b:c:1:r:\r\n0000\r\n;\r\n";
    write_bytes(path, before);
    chmod(path.c_str(), 0640);
    chart_file sf;
    read_chart(path, before, sf);
    song_result s;
    s.path = path;
    s.units.push_back(measured(sf, 0, -0.0215));
    apply_song(s, sf, thresholds{}, apply_options{});

    ASSERT_EQ(s.units[0].decision.state, apply_state::applied) << decision_note(s.units[0].decision);
    std::string after = read_bytes(path);
    size_t at = before.find("-0.012");
    EXPECT_EQ(after, before.substr(0, at) + "-0.0215" + before.substr(at + 6));
    EXPECT_EQ(s.units[0].decision.backup, path + ".bak");
    EXPECT_EQ(read_bytes(path + ".bak"), before);
#ifndef _WIN32 // Windows has no modes; ReplaceFileW keeps its ACLs
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
    // No temporary file is left beside it.
    int files = 0;
    for (const auto &e : fs::directory_iterator(dir)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2);

    // A second run keeps the first backup and makes a new one.
    chart_file again;
    read_chart(path, after, again);
    song_result s2;
    s2.path = path;
    s2.units.push_back(measured(again, 0, -0.03));
    apply_song(s2, again, thresholds{}, apply_options{});
    EXPECT_EQ(s2.units[0].decision.backup, path + ".bak.1");
    EXPECT_EQ(read_bytes(path + ".bak"), before);
    EXPECT_EQ(read_bytes(path + ".bak.1"), after);
}

TEST(Apply, SplitTimingChangesEachChartsOwnOffset)
{
    std::string dir = fresh_dir("ssc");
    std::string path = dir + "/song.ssc";
    // Easy plays with the song's timing; Hard has an #OFFSET of its own;
    // Edit has its own #BPMS but reads the song's #OFFSET.
    std::string before = "#MUSIC:a.ogg;#OFFSET:0.100;#BPMS:0=120;\n"
                         "#NOTEDATA:;#DIFFICULTY:Easy;#NOTES:0000;\n"
                         "#NOTEDATA:;#DIFFICULTY:Hard;#OFFSET:0.200000;#BPMS:0=60;#NOTES:0000;\n"
                         "#NOTEDATA:;#DIFFICULTY:Edit;#BPMS:0=90;#NOTES:0000;\n";
    chart_file sf;
    read_chart(path, before, sf);
    ASSERT_EQ(sf.units.size(), 3u);
    auto with = [&](std::string bytes, const char *what, const char *text) {
        size_t at = bytes.find(what);
        return bytes.replace(at, std::strlen(what), text);
    };
    std::string hard = with(before, "0.200000", "0.250000");
    const char *edit_at = "#NOTEDATA:;#DIFFICULTY:Edit";
    struct {
        double song, edit; // what the song's timing and the Edit chart want
        bool split;
        apply_state song_state, edit_state;
        std::string after;
    } cases[] = {
        // They disagree: the song's #OFFSET would move Edit wrongly.
        {0.09, 0.05, false, apply_state::refused, apply_state::refused, hard},
        // Within the tolerance of each other: one value serves both.
        {0.09, 0.0915, false, apply_state::applied, apply_state::applied,
         with(hard, "0.100", "0.090")},
        // Apart by more than the tolerance, if by less than twice it.
        {0.09, 0.0945, false, apply_state::refused, apply_state::refused, hard},
        // Song in sync, Edit not: still the song's value moves both.
        {0.099, 0.05, false, apply_state::unchanged, apply_state::refused, hard},
        // Split: each its own value; Edit gets an #OFFSET of its own.
        {0.09, 0.05, true, apply_state::applied, apply_state::applied,
         with(with(hard, "0.100", "0.090"), edit_at, "#NOTEDATA:;\n#OFFSET:0.050;#DIFFICULTY:Edit")},
        // Split, Edit in sync: it keeps the old value as its own.
        {0.09, 0.099, true, apply_state::applied, apply_state::unchanged,
         with(with(hard, "0.100", "0.090"), edit_at, "#NOTEDATA:;\n#OFFSET:0.100;#DIFFICULTY:Edit")},
        // Split, song in sync: only Edit changes.
        {0.1, 0.05, true, apply_state::unchanged, apply_state::applied,
         with(hard, edit_at, "#NOTEDATA:;\n#OFFSET:0.050;#DIFFICULTY:Edit")},
    };
    for (const auto &c : cases) {
        write_bytes(path, before);
        song_result s;
        s.path = path;
        s.units.push_back(measured(sf, 0, c.song));
        s.units.push_back(measured(sf, 1, 0.25));
        s.units.push_back(measured(sf, 2, c.edit));
        apply_options opt;
        opt.backup = false;
        opt.split_offsets = c.split;
        apply_song(s, sf, thresholds{}, opt);
        std::string what = std::to_string(c.song) + " " + std::to_string(c.edit) +
                           (c.split ? " split" : "");
        EXPECT_EQ(s.units[0].decision.state, c.song_state) << what << ": " << decision_note(s.units[0].decision);
        EXPECT_EQ(s.units[1].decision.state, apply_state::applied) << what;
        EXPECT_EQ(s.units[2].decision.state, c.edit_state) << what << ": " << decision_note(s.units[2].decision);
        EXPECT_EQ(read_bytes(path), c.after) << what;
        EXPECT_FALSE(fs::exists(path + ".bak"));
        if (c.edit_state == apply_state::refused) {
            // The refusal names the charts that disagree.
            EXPECT_NE(decision_note(s.units[2].decision).find("want different values"), std::string::npos)
                << decision_note(s.units[2].decision);
            EXPECT_NE(decision_note(s.units[2].decision).find("Edit wants " + format_offset_like("0.100", c.edit)),
                      std::string::npos)
                << decision_note(s.units[2].decision);
            EXPECT_NE(decision_note(s.units[2].decision).find("--split-offsets"), std::string::npos);
            // ... from a record that names them: the song's timing and Edit.
            const offset_decision &d = s.units[2].decision;
            EXPECT_EQ(d.why, refusal::charts_disagree);
            EXPECT_EQ(d.current, "0.100");
            ASSERT_EQ(d.wanted.size(), 2u) << what;
            EXPECT_NE(d.wanted[0].label, d.wanted[1].label);
            const wanted_offset &edit = d.wanted[0].label == "Edit" ? d.wanted[0] : d.wanted[1];
            EXPECT_EQ(edit.text, format_offset_like("0.100", c.edit));
        }
    }
}

TEST(Apply, AChartThatCouldNotBeMeasuredIsNotMovedUnseen)
{
    std::string dir = fresh_dir("blind");
    std::string path = dir + "/song.ssc";
    // Edit reads the song's #OFFSET through timing of its own that cannot
    // be read: nobody knows what it wants.
    std::string before = "#MUSIC:a.ogg;#OFFSET:0.100;#BPMS:0=120;\n"
                         "#NOTEDATA:;#DIFFICULTY:Easy;#NOTES:0000;\n"
                         "#NOTEDATA:;#DIFFICULTY:Edit;#BPMS:0=fast;#NOTES:0000;\n";
    chart_file sf;
    read_chart(path, before, sf);
    ASSERT_EQ(sf.units.size(), 2u);
    ASSERT_FALSE(sf.units[1].error.empty());
    std::string song_moved = before;
    song_moved.replace(song_moved.find("0.100"), 5, "0.090");
    std::string edit_kept = song_moved;
    edit_kept.replace(edit_kept.find("#NOTEDATA:;#DIFFICULTY:Edit"), 27,
                      "#NOTEDATA:;\n#OFFSET:0.100;#DIFFICULTY:Edit");
    struct {
        bool force, split;
        bool uncertain; // the song timing's own result is in doubt
        apply_state song_state;
        std::string after;
    } cases[] = {
        {false, false, false, apply_state::refused, before},
        {true, false, false, apply_state::applied, song_moved},  // the user said so
        {false, true, false, apply_state::applied, edit_kept},   // Edit keeps the old value as its own
        // The song's #OFFSET stays: Edit goes on reading it, no #OFFSET of its own.
        {false, true, true, apply_state::refused, before},
    };
    for (const auto &c : cases) {
        write_bytes(path, before);
        song_result s;
        s.path = path;
        s.units.push_back(measured(sf, 0, 0.09));
        if (c.uncertain)
            s.units[0].judgement.doubt = {doubt_kind::weak, 0.4, 0.5, 0, 0, {}, ""};
        unit_result edit;
        edit.unit = sf.units[1];
        edit.measurement.error = sf.units[1].error;
        s.units.push_back(edit);
        apply_options opt;
        opt.backup = false;
        opt.force = c.force;
        opt.split_offsets = c.split;
        apply_song(s, sf, thresholds{}, opt);
        EXPECT_EQ(s.units[0].decision.state, c.song_state) << decision_note(s.units[0].decision);
        EXPECT_EQ(read_bytes(path), c.after) << c.force << c.split;
        if (c.song_state == apply_state::refused && !c.uncertain) {
            EXPECT_NE(decision_note(s.units[0].decision).find("also read by Edit, which could not be measured"),
                      std::string::npos)
                << decision_note(s.units[0].decision);
        }
    }
}

TEST(Apply, WeakOrAmbiguousResultsAreRefusedUnlessForced)
{
    std::string dir = fresh_dir("refuse");
    std::string path = dir + "/song.sm";
    std::string before = "#MUSIC:a.ogg;#OFFSET:0.000;#BPMS:0=120;";
    write_bytes(path, before);
    chart_file sf;
    read_chart(path, before, sf);
    thresholds th;

    unit_result weak = measured(sf, 0, -0.02, 0.3);
    unit_result rival = measured(sf, 0, -0.02);
    rival.judgement.choices.push_back(rival.judgement.choices[0]);
    rival.judgement.choices[1].shift_ms = 45;
    rival.judgement.choices[1].strength = 0.95;
    unit_result wide = measured(sf, 0, -0.02);
    wide.judgement.choices[0].spread_low_ms = -12;
    wide.judgement.choices[0].spread_high_ms = 9;
    unit_result failed;
    failed.measurement.error = "too few clear attacks on the beats to go by: check the BPM first";
    unit_result in_sync = measured(sf, 0, -0.002);
    struct {
        unit_result u;
        doubt_kind kind;
        const char *doubt_starts;
    } cases[] = {{weak, doubt_kind::weak, "weak"},
                 {rival, doubt_kind::ambiguous, "ambiguous"},
                 {wide, doubt_kind::wide_spread, "wide spread"}};
    for (auto &c : cases) {
        c.u.judgement.doubt = doubt_about(c.u, th);
        std::string words = doubt_text(c.u.judgement.doubt);
        EXPECT_EQ(c.u.judgement.doubt.kind, c.kind) << words;
        EXPECT_EQ(words.rfind(c.doubt_starts, 0), 0u) << words;
        song_result s;
        s.path = path;
        s.units = {c.u, failed, in_sync};
        apply_song(s, sf, th, apply_options{});
        EXPECT_EQ(s.units[0].decision.state, apply_state::refused) << c.doubt_starts;
        EXPECT_EQ(s.units[1].decision.state, apply_state::none); // not measured: its error says why
        EXPECT_EQ(s.units[2].decision.state, apply_state::unchanged);
        EXPECT_EQ(read_bytes(path), before);
    }

    // Thresholds are the user's to move.
    thresholds loose;
    loose.max_spread_ms = 25;
    EXPECT_EQ(doubt_about(wide, loose).kind, doubt_kind::none);
    EXPECT_EQ(doubt_about(measured(sf, 0, -0.02), th).kind, doubt_kind::none);
    EXPECT_EQ(doubt_text(doubt_about(wide, loose)), "");

    song_result forced;
    forced.path = path;
    forced.units = {cases[1].u};
    apply_options force;
    force.force = true;
    apply_song(forced, sf, th, force);
    EXPECT_EQ(forced.units[0].decision.state, apply_state::applied);
    EXPECT_NE(read_bytes(path), before);
}

TEST(Apply, DryRunAndChangedFilesWriteNothing)
{
    std::string dir = fresh_dir("dry");
    std::string path = dir + "/song.sm";
    std::string before = "#MUSIC:a.ogg;#OFFSET:0.000;#BPMS:0=120;";
    write_bytes(path, before);
    chart_file sf;
    read_chart(path, before, sf);

    song_result s;
    s.path = path;
    s.units.push_back(measured(sf, 0, -0.02));
    apply_options dry;
    dry.dry_run = true;
    apply_song(s, sf, thresholds{}, dry);
    EXPECT_EQ(s.units[0].decision.state, apply_state::would_apply);
    EXPECT_EQ(decision_note(s.units[0].decision), "#OFFSET 0.000 -> -0.020");
    EXPECT_EQ(read_bytes(path), before);

    // With no tolerance a shift too small to show in the file's digits
    // still leaves the file alone: no write, no backup of the same text.
    thresholds exact;
    exact.tolerance_ms = 0;
    song_result same;
    same.path = path;
    same.units.push_back(measured(sf, 0, 0.00004));
    ASSERT_TRUE(needs_change(same.units[0], exact));
    apply_song(same, sf, exact, apply_options{});
    EXPECT_EQ(same.units[0].decision.state, apply_state::unchanged) << decision_note(same.units[0].decision);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_FALSE(fs::exists(path + ".bak"));

    // Someone saved the file after it was read: refuse rather than lose that.
    write_bytes(path, before + "\n");
    song_result late;
    late.path = path;
    late.units.push_back(measured(sf, 0, -0.02));
    apply_song(late, sf, thresholds{}, apply_options{});
    EXPECT_EQ(late.units[0].decision.state, apply_state::refused);
    EXPECT_NE(decision_note(late.units[0].decision).find("changed while syncprobe ran"), std::string::npos);
    EXPECT_EQ(read_bytes(path), before + "\n");
    EXPECT_FALSE(fs::exists(path + ".bak"));
}

TEST(Apply, TheSmBesideAnSscFollowsWhenItsTimingAgrees)
{
    struct {
        const char *sm;    // the .sm twin as found
        const char *after; // the .sm afterwards
        const char *note;  // what the song's note says about it
    } cases[] = {
        {"#OFFSET:0.1;\r\n#BPMS:0.000=120.000;", "#OFFSET:0.090;\r\n#BPMS:0.000=120.000;",
         "SONG.SM kept in step"},
        {"#OFFSET:0.1;#BPMS:0=121;", "#OFFSET:0.1;#BPMS:0=121;", "SONG.SM left stale"},
        // Out of step already (a write that failed): it follows all the same.
        {"#OFFSET:0.12;#BPMS:0=120;", "#OFFSET:0.090;#BPMS:0=120;", "SONG.SM brought back in step"},
    };
    for (const auto &c : cases) {
        std::string dir = fresh_dir("twin");
        std::string path = dir + "/song.ssc";
        std::string before = "#MUSIC:a.ogg;#OFFSET:0.100;#BPMS:0=120;\n"
                             "#NOTEDATA:;#DIFFICULTY:Easy;#NOTES:0000;\n";
        write_bytes(path, before);
        write_bytes(dir + "/SONG.SM", c.sm);
        chart_file sf;
        read_chart(path, before, sf);
        song_result s;
        s.path = path;
        s.units.push_back(measured(sf, 0, 0.09));
        apply_options opt;
        opt.backup = false;
        apply_song(s, sf, thresholds{}, opt);
        EXPECT_EQ(s.units[0].decision.state, apply_state::applied) << c.sm;
        EXPECT_NE(decision_note(s.units[0].decision).find(c.note), std::string::npos)
            << c.sm << ": " << decision_note(s.units[0].decision);
        EXPECT_EQ(read_bytes(dir + "/SONG.SM"), c.after) << c.sm;
        EXPECT_NE(read_bytes(path).find("#OFFSET:0.090;"), std::string::npos);
    }
}

TEST(Apply, TheSmBesideAnSscIsNeverLeftOutOfStepSilently)
{
    const std::string ssc = "#MUSIC:a.ogg;#OFFSET:0.090;#BPMS:0=120;\n"
                            "#NOTEDATA:;#DIFFICULTY:Easy;#NOTES:0000;\n";
    struct {
        const char *name;
        const char *sm;   // the twin as found
        double wants;     // what the song timing wants
        bool dry_run;
        bool linked;      // the twin has a second name, so it cannot be replaced
        apply_state state;
        const char *sm_after;
        const char *note; // a part of the apply note
    } cases[] = {
        {"in sync, twin out of step", "#OFFSET:0.1;#BPMS:0=120;", 0.0905, false, false,
         apply_state::unchanged, "#OFFSET:0.090;#BPMS:0=120;", "SONG.SM brought back in step"},
        {"in sync, dry run", "#OFFSET:0.1;#BPMS:0=120;", 0.0905, true, false,
         apply_state::unchanged, "#OFFSET:0.1;#BPMS:0=120;", "SONG.SM would be brought back in step"},
        {"in sync, twin in step", "#OFFSET:0.09;#BPMS:0=120;", 0.0905, false, false,
         apply_state::unchanged, "#OFFSET:0.09;#BPMS:0=120;", ""},
        {"in sync, twin its own", "#OFFSET:0.1;#BPMS:0=121;", 0.0905, false, false,
         apply_state::unchanged, "#OFFSET:0.1;#BPMS:0=121;", ""},
        {"written, twin cannot be", "#OFFSET:0.09;#BPMS:0=120;", 0.08, false, true,
         apply_state::refused, "#OFFSET:0.09;#BPMS:0=120;",
         "SONG.SM (the .sm beside it): it has 2 hard links"},
        {"in sync, twin out of step and cannot be written", "#OFFSET:0.1;#BPMS:0=120;", 0.0905,
         false, true, apply_state::refused, "#OFFSET:0.1;#BPMS:0=120;",
         "SONG.SM (the .sm beside it) is out of step with the .ssc and cannot be brought back"},
    };
    for (const auto &c : cases) {
        std::string dir = fresh_dir("twin-step");
        std::string path = dir + "/song.ssc";
        write_bytes(path, ssc);
        write_bytes(dir + "/SONG.SM", c.sm);
        if (c.linked)
            fs::create_hard_link(dir + "/SONG.SM", dir + "/other-name.sm");
        // What a run stopped while writing the twin left behind.
        std::string stale = dir + "/.SONG.SM.syncprobe-999999999-0.tmp";
        write_bytes(stale, "half");
        chart_file sf;
        read_chart(path, ssc, sf);
        song_result s;
        s.path = path;
        s.units.push_back(measured(sf, 0, c.wants));
        check_twin(s, sf);
        bool out_of_step = std::string(c.sm) == "#OFFSET:0.1;#BPMS:0=120;";
        // Every run says so, with or without --apply.
        EXPECT_EQ(s.units[0].twin_note,
                  out_of_step ? utf8_of(fs_path(dir) / "SONG.SM") +
                                    ", the .sm beside this .ssc, is out of step with it: "
                                      "its #OFFSET is 0.1, the .ssc's 0.090; --apply brings it back "
                                      "in step."
                              : "")
            << c.name;
        apply_options opt;
        opt.backup = false;
        opt.dry_run = c.dry_run;
        apply_song(s, sf, thresholds{}, opt);
        EXPECT_EQ(s.units[0].decision.state, c.state) << c.name << ": " << decision_note(s.units[0].decision);
        EXPECT_NE(decision_note(s.units[0].decision).find(c.note), std::string::npos)
            << c.name << ": " << decision_note(s.units[0].decision);
        EXPECT_EQ(read_bytes(dir + "/SONG.SM"), c.sm_after) << c.name;
        EXPECT_EQ(fs::exists(stale), c.dry_run) << c.name;
        // What --apply did about it is in its note; the finding is left for
        // the runs that do nothing about it.
        EXPECT_EQ(s.units[0].twin_note, "") << c.name;
    }
}

TEST(Apply, ThresholdsHoldAtTheirBoundaries)
{
    std::string before = "#MUSIC:a.ogg;#OFFSET:0.000;#BPMS:0=120;";
    chart_file sf;
    read_chart("song.sm", before, sf);
    thresholds th; // 3 ms, strength 0.5, rival 0.9, spread 15 ms
    struct {
        double strength, rival, low, high, shift;
        const char *doubt; // start of the doubt, "" for none
        bool change;
    } cases[] = {
        {0.5, 0, -1, 1, 10, "", true},                // strength exactly at the limit
        {0.4999, 0, -1, 1, 10, "weak", true},
        {1.0, 0.8999, -1, 1, 10, "", true},           // a rival just below 0.9
        {1.0, 0.9, -1, 1, 10, "ambiguous", true},     // a rival exactly at 0.9
        {1.0, 0, -7.5, 7.5, 10, "", true},            // a spread of exactly 15 ms
        {1.0, 0, -7.5, 7.6, 10, "wide spread", true},
        {1.0, 0, -1, 1, 3.0, "", false},              // a shift of exactly the tolerance
        {1.0, 0, -1, 1, -3.0, "", false},
        {1.0, 0, -1, 1, 3.001, "", true},
    };
    for (const auto &c : cases) {
        unit_result u = measured(sf, 0, -c.shift / 1000, c.strength);
        u.judgement.choices[0].shift_ms = c.shift;
        u.judgement.choices[0].spread_low_ms = c.low;
        u.judgement.choices[0].spread_high_ms = c.high;
        if (c.rival > 0) {
            u.judgement.choices.push_back(u.judgement.choices[0]);
            u.judgement.choices[1].strength = c.rival * c.strength;
        }
        doubt_about_result judged = doubt_about(u, th);
        std::string doubt = doubt_text(judged);
        EXPECT_EQ(doubt.substr(0, std::strlen(c.doubt)), c.doubt) << c.strength << " " << c.rival;
        EXPECT_EQ(doubt.empty(), *c.doubt == 0) << doubt;
        EXPECT_EQ(judged.kind == doubt_kind::none, *c.doubt == 0) << doubt;
        EXPECT_EQ(needs_change(u, th), c.change) << c.shift;
    }
}
