#include <gtest/gtest.h>

#include "judging/judge.h"

// Beats on the off-beats: the value that would put them on the attacks is
// written as the chart's own format writes its offset (ms for the games that
// keep times in ms, seconds for simfiles), as the choices are.
TEST(Judge, TheOffBeatValueIsWrittenInTheChartsOwnUnit)
{
    struct example {
        chart_format format;
        const char *offset_text;
        const char *want;
    };
    // The library's offset -0.2986 s: beat 0 sounds at 298.6 ms.
    const example examples[] = {
        {chart_format::stepmania_sm, "-0.300", "-0.2986"},
        {chart_format::osu, "300", "299"},
        {chart_format::quaver, "300", "299"},
        {chart_format::ultrastar, "300", "299"},
        {chart_format::guitar, "0", "299"},
    };
    for (const example &e : examples) {
        SCOPED_TRACE(e.offset_text);
        song_result s;
        unit_result u;
        u.unit.format = e.format;
        u.unit.offset_text = e.offset_text;
        u.measurement.measured = true;
        library_choice best;
        best.library_offset = -0.2986;
        best.strength = 1;
        u.measurement.choices.push_back(best);
        u.measurement.off_beat.checked = true;
        u.measurement.off_beat.stronger = true;
        u.measurement.off_beat.library_offset = -0.2986;
        s.units.push_back(u);
        judge_song(s, thresholds{});
        const unit_result &j = s.units[0];
        EXPECT_EQ(j.judgement.off_beat.offset_text, e.want);
        // The same value the strongest choice would write for that offset.
        EXPECT_EQ(j.judgement.off_beat.offset_text, j.judgement.choices[0].offset_text);
    }
}
