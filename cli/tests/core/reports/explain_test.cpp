#include "reports/explain.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Explain, AFailureSaysWhatTheEvidencePointsTo)
{
    struct reason_case {
        int beats;
        double decoded, expected;
        const char *pattern;
        const char *starts;
        double loudest = 0.5;
    } cases[] = {
        {400, 40, 180, "", "too little audio: only 40.0 s of the 180.0 s"},
        {12, 6, NAN, "", "too few beats: only 12 of the chart's beats"},
        {400, 179.8, 180, "The attacks drift", "the sections disagree: The attacks drift"},
        {400, 180, NAN, "", "no clear attacks near the chart's beats"},
        {400, 180, NAN, "", "no attacks at all: the music is silent", 0.0005},
    };
    for (const reason_case &c : cases) {
        failure_evidence e;
        e.beats = c.beats;
        e.decoded_s = c.decoded;
        e.expected_s = c.expected;
        e.pattern = c.pattern;
        e.loudest = c.loudest;
        EXPECT_EQ(failure_reason(e).rfind(c.starts, 0), 0u) << failure_reason(e);
    }
    // Short by a little is no damage: half a second and one per cent.
    EXPECT_FALSE(decoded_short(179.6, 180));
    EXPECT_FALSE(decoded_short(9.85, 10.2));
    EXPECT_TRUE(decoded_short(9.4, 10.0));
}

TEST(Explain, TheDiagnosisInWords)
{
    segment_diagnosis s;
    s.bpm = 140;
    s.diagnosis.kind = drift_kind::drift;
    s.diagnosis.slope_ms_per_min = 5.1;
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
    s.bpm_agrees = false;
    s.checked_spread_ms = 22;
    EXPECT_NE(stretch_text(s, true).find("still disagree (22.0 ms)"), std::string::npos);
    EXPECT_EQ(stretch_text(s, true).find("try"), std::string::npos);

    segment_diagnosis j;
    j.diagnosis.kind = drift_kind::jump;
    j.diagnosis.jump_ms = 40;
    j.diagnosis.jump_at_s = 92.4;
    j.diagnosis.jump_beat = 214;
    EXPECT_EQ(stretch_text(j, true),
              "From 1:32 (beat 214) on, the attacks sit 40 ms later: a tempo change or a missing "
              "stop there.");
    EXPECT_EQ(stretch_text(segment_diagnosis{}, true), "");
}
