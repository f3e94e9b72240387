// The words made from --apply's decisions: each refusal and each kind of
// write says what happened in the words the program has always used.
#include "judging/decision.h"

#include <gtest/gtest.h>

namespace {

// Every refusal carries a current offset of 0.100, so notes that quote the current value have one.
offset_decision refused(refusal why)
{
    offset_decision d;
    d.state = apply_state::refused;
    d.why = why;
    d.current = "0.100";
    return d;
}

// Gives each write from 0.100 to 0.090, so only state and place change the note.
offset_decision written(apply_state state, offset_place place)
{
    offset_decision d;
    d.state = state;
    d.current = "0.100";
    d.new_offset = "0.090";
    d.place = place;
    return d;
}

// Strength 0.31 against a limit of 0.5; the notes print them as "0.31, below 0.50".
doubt_about_result weak()
{
    doubt_about_result d;
    d.kind = doubt_kind::weak;
    d.value = 0.31;
    d.limit = 0.5;
    return d;
}

} // namespace

TEST(Decision, EachDecisionHasItsNote)
{
    offset_decision not_plain = refused(refusal::not_plain_number);
    not_plain.value_written = "0.1 0.2";
    offset_decision uncertain = refused(refusal::uncertain);
    uncertain.doubt = weak();
    offset_decision disagree = refused(refusal::charts_disagree);
    // An empty chart label is printed as "song timing" in the note.
    disagree.wanted = {{"", "0.090"}, {"Edit", "0.050"}};
    offset_decision off_beats = refused(refusal::off_beats);
    off_beats.doubt.kind = doubt_kind::off_beats;
    off_beats.doubt.offset_text = "-0.300";
    offset_decision reader_uncertain = refused(refusal::reader_uncertain);
    reader_uncertain.reader = "Edit";
    reader_uncertain.doubt = weak();
    offset_decision reader_unmeasured = refused(refusal::reader_unmeasured);
    reader_unmeasured.reader = "Hard";
    offset_decision cannot_write = refused(refusal::cannot_write);
    cannot_write.file = "Pack/a/song.sm";
    cannot_write.write_error = "Permission denied";
    offset_decision kept = written(apply_state::applied, offset_place::own);
    // The note shows the second field as the file kept in step and the fourth as its backup.
    kept.twin = {twin_state::followed, "Pack/a/song.sm", "song.sm", "Pack/a/song.sm.bak", ""};
    offset_decision stale = written(apply_state::applied, offset_place::own);
    // differs leaves the other file stale and says its #BPMS differ; no backup is named.
    stale.twin = {twin_state::differs, "Pack/a/song.sm", "song.sm", "", ""};

    const struct {
        offset_decision d;
        const char *note;
    } cases[] = {
        {offset_decision{}, ""},
        {written(apply_state::unchanged, offset_place::own), ""},
        {written(apply_state::applied, offset_place::own), "#OFFSET 0.100 -> 0.090"},
        {written(apply_state::would_apply, offset_place::song),
         "#OFFSET 0.100 -> 0.090 (the song's, which this chart reads)"},
        {written(apply_state::applied, offset_place::split_own),
         "#OFFSET 0.100 -> 0.090 (an #OFFSET of its own)"},
        {kept, "#OFFSET 0.100 -> 0.090; Pack/a/song.sm kept in step (backup Pack/a/song.sm.bak)"},
        {stale,
         "#OFFSET 0.100 -> 0.090; Pack/a/song.sm left stale: its #BPMS differ from the .ssc's"},
        {refused(refusal::no_offset_tag), "there is no #OFFSET tag to change"},
        {not_plain, "the #OFFSET value \"0.1 0.2\" is not one plain number"},
        {uncertain,
         "weak: the best choice has strength 0.31, below 0.50 (--force writes it anyway)"},
        // In sync by its shift: --force has nothing to write.
        {off_beats,
         "the chart's beats may be on the off-beats: the attacks half a beat later are stronger; "
         "#OFFSET -0.300 would put the beats on them"},
        {disagree,
         "the song's #OFFSET 0.100 is read by charts that want different values (song timing "
         "wants 0.090, Edit wants 0.050); --split-offsets gives each chart an #OFFSET of its own"},
        {reader_uncertain,
         "the song's #OFFSET is also read by Edit, whose result is uncertain: weak: the best "
         "choice has strength 0.31, below 0.50 (--force writes it anyway)"},
        {reader_unmeasured,
         "the song's #OFFSET is also read by Hard, which could not be measured (--force writes "
         "it anyway)"},
        {refused(refusal::no_place_for_own),
         "its #NOTEDATA tag has no ';' to put an #OFFSET of its own after"},
        {cannot_write, "cannot write Pack/a/song.sm: Permission denied"},
    };
    // A default decision and an unchanged write both give an empty note.
    for (const auto &c : cases)
        EXPECT_EQ(decision_note(c.d), c.note);
}

TEST(Decision, DoubtsSayWhatTheirFiguresMean)
{
    // A 5.14 ms per minute drift prints with a sign and one decimal, as +5.1.
    doubt_about_result drifting = weak();
    drifting.pattern.kind = drift_kind::drift;
    drifting.pattern.slope_ms_per_min = 5.14;
    doubt_about_result ambiguous;
    ambiguous.kind = doubt_kind::ambiguous;
    // value 95 is printed as a percentage; the shifts print signed with one decimal, so 12.34
    // becomes +12.3.
    ambiguous.value = 95;
    ambiguous.best_shift_ms = 12.34;
    ambiguous.rival_shift_ms = -45;
    doubt_about_result wide;
    wide.kind = doubt_kind::wide_spread;
    wide.value = 21.04;
    wide.limit = 15;
    // The spread 21.04 prints as 21.0 and the limit 15 without decimals, while the jump of -12.2
    // ms prints rounded to -12.
    wide.pattern.kind = drift_kind::jump;
    wide.pattern.jump_ms = -12.2;
    wide.pattern.jump_beat = 64;
    const struct {
        doubt_about_result d;
        const char *text;
    } cases[] = {
        {doubt_about_result{}, ""},
        {weak(), "weak: the best choice has strength 0.31, below 0.50"},
        {drifting,
         "weak: the best choice has strength 0.31, below 0.50; the attacks drift by +5.1 ms per "
         "minute"},
        {ambiguous, "ambiguous: choice 2 (-45.0 ms) is 95% as strong as choice 1 (+12.3 ms)"},
        {wide,
         "wide spread: the sections disagree by 21.0 ms (more than 15 ms); the attacks jump by "
         "-12 ms at beat 64"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(doubt_text(c.d), c.text);
}

TEST(Decision, BeatsOnTheOffBeatsAreSaidInEachFormatsWords)
{
    const struct {
        chart_format format;
        const char *offset_text, *where;
    } cases[] = {
        {chart_format::stepmania_sm, "-0.300", "#OFFSET -0.300"},
        {chart_format::stepmania_ssc, "-0.300", "#OFFSET -0.300"},
        {chart_format::osu, "764", "the first red line at 764 ms"},
        {chart_format::quaver, "764.5", "the first timing point at 764.5 ms"},
        {chart_format::ultrastar, "1250", "#GAP 1250"},
    };
    // Only the place named changes between formats: .sm and .ssc share the #OFFSET wording, and
    // osu, quaver and ultrastar name their own offset with the text as given.
    for (const auto &c : cases) {
        doubt_about_result d;
        d.kind = doubt_kind::off_beats;
        d.offset_text = c.offset_text;
        d.format = c.format;
        EXPECT_EQ(doubt_text(d), std::string("the chart's beats may be on the off-beats: the "
                                             "attacks half a beat later are stronger; ") +
                                     c.where + " would put the beats on them");
    }
}
