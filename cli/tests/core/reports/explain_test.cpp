/*
 * Checks the report wording. It covers when a decoded file counts as short, the sentence for a
 * stretch whose attacks drift or jump, and which stretch the pattern sentence names. The stretch
 * sentence offers a suggested BPM only when that BPM was checked and agreed. A report with no
 * diagnosed stretch gives a null pattern and empty text.
 */
#include "reports/explain.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Explain, AFileShortByALittleIsNoDamage)
{
    // Half a second and one per cent.
    EXPECT_FALSE(decoded_short(179.6, 180));
    // 0.35 s short of 10.2 s is not short, even though it is 3.4%.
    EXPECT_FALSE(decoded_short(9.85, 10.2));
    // 0.6 s short of 10 s, or 6%, is short.
    EXPECT_TRUE(decoded_short(9.4, 10.0));
}

TEST(Explain, TheDiagnosisInWords)
{
    segment_diagnosis s;
    s.bpm = 140;
    s.diagnosis.kind = drift_kind::drift;
    s.diagnosis.slope_ms_per_min = 5.1;
    // 140 minus 139.988 gives the "0.012 too high". The positive slope is written with its sign:
    // "+5.1".
    s.suggested_bpm = 139.988;
    s.bpm_precision = 0.004;
    s.bpm_checked = true;
    s.bpm_agrees = true;
    s.checked_spread_ms = 2.5;
    std::string t = stretch_text(s, true);
    EXPECT_NE(t.find("The attacks drift by +5.1 ms per minute: the BPM looks 0.012 too high; try "
                     "#BPMS:0.000=139.988"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("good to about ±0.004 BPM"), std::string::npos) << t;
    // When the check disagrees, the spread is given to one decimal and no BPM is suggested.
    s.bpm_agrees = false;
    s.checked_spread_ms = 22;
    EXPECT_NE(stretch_text(s, true).find("still disagree (22.0 ms)"), std::string::npos);
    EXPECT_EQ(stretch_text(s, true).find("try"), std::string::npos);

    segment_diagnosis j;
    j.diagnosis.kind = drift_kind::jump;
    j.diagnosis.jump_ms = 40;
    // 92.4 s is written "1:32". In the pattern test, 64.6 s comes out as "1:05", so times round to
    // the nearest second. A positive jump reads as "later" and a "missing stop"; a negative one
    // reads as "earlier" and "a stop too many".
    j.diagnosis.jump_at_s = 92.4;
    j.diagnosis.jump_beat = 214;
    EXPECT_EQ(stretch_text(j, true),
              "From 1:32 (beat 214) on, the attacks sit 40 ms later: a tempo change or a missing "
              "stop there.");
    // A default diagnosis says nothing.
    EXPECT_EQ(stretch_text(segment_diagnosis{}, true), "");
}

TEST(Explain, ThePatternOfTheFirstDiagnosedStretchInFewWordsAndInFull)
{
    // The doubt's few words and the finding's sentence name the same
    // pattern, of the first stretch that shows one.
    struct pattern_case {
        drift_kind kind;
        const char *words;
        const char *sentence_starts;
    } cases[] = {
        {drift_kind::drift, "the attacks drift by -3.2 ms per minute",
         "The attacks drift by -3.2 ms per minute (the stretch at 150 BPM from beat 64): "},
        {drift_kind::jump, "the attacks jump by -25 ms at beat 96.5",
         "From 1:05 (beat 96.5) on, the attacks sit 25 ms earlier (the stretch at 150 BPM from "
         "beat 64): a tempo change or a stop too many there."},
        {drift_kind::scatter, "the sections scatter without a pattern",
         "The sections scatter without a pattern (the stretch at 150 BPM from beat 64) (8.5 ms rms)"},
    };
    for (const pattern_case &c : cases) {
        stretch_report r;
        r.segments.resize(3);
        // A default-built segment has no pattern, so the search must pass over it.
        r.segments[0].bpm = 120; // steady: no pattern
        segment_diagnosis &s = r.segments[1];
        s.bpm = 150;
        s.first_beat = 64;
        s.suggested_bpm = 150.02;
        s.diagnosis.kind = c.kind;
        s.diagnosis.slope_ms_per_min = -3.2;
        s.diagnosis.jump_ms = -25;
        s.diagnosis.jump_at_s = 64.6;
        s.diagnosis.jump_beat = 96.5;
        s.diagnosis.scatter_ms = 8.5;
        r.segments[2] = s; // a later one is not the one named
        // A later stretch with its own scatter of 30 ms. The expected words still give 8.5 ms, so
        // only the first stretch with a pattern is named.
        r.segments[2].diagnosis.kind = drift_kind::scatter;
        r.segments[2].diagnosis.scatter_ms = 30;
        EXPECT_EQ(first_pattern(r), &r.segments[1]);
        EXPECT_EQ(pattern_words(r), c.words);
        EXPECT_EQ(pattern_sentence(r).rfind(c.sentence_starts, 0), 0u) << pattern_sentence(r);
    }
    stretch_report steady;
    steady.segments.resize(2);
    // With only default segments there is no pattern: a null pointer and empty words.
    EXPECT_EQ(first_pattern(steady), nullptr);
    EXPECT_EQ(pattern_words(steady), "");
    EXPECT_EQ(pattern_sentence(steady), "");
}
