// Why a measurement failed, judged once from what was heard around the
// beats, and said in words that fit it.
#include "judging/doubt.h"
#include "judging/heard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A cycle through the beat: a floor of 1 with attacks of the given heights
// at the given points.
std::vector<double> cycle_with(std::vector<std::pair<int, double>> attacks)
{
    // The cycle starts as a flat floor of 1.0 at every point, so an attack's height is what it
    // adds above that floor; the faint case adds 0.4 and so reads as 40% above the rest.
    std::vector<double> c(CYCLE_POINTS, 1.0);
    for (auto a : attacks)
        c[static_cast<size_t>((a.first + CYCLE_POINTS) % CYCLE_POINTS)] += a.second;
    return c;
}

// What was heard: sharp attacks in the music (a high onset curve against
// its median) laid out through the beat as `cycle` says.
heard_profile heard(std::vector<double> cycle, double beat_ms = 500, double sharpness = 4)
{
    // Every field the judging reads is set here, so each case differs only in its cycle, its beat
    // length and how sharp its attacks are.
    heard_profile h;
    h.beats = 400;
    // A flat lag curve, with every lag at 1.0, so no lag stands out and only the cycle decides the
    // grid.
    h.lags.assign(HEARD_LAGS, 1.0);
    h.cycle = std::move(cycle);
    h.onset_median = 1;
    // Sharpness is the ratio of the onset curve's high to its median. The default of 4 gives sharp
    // attacks, and the noise case passes 1.2 so that nothing stands out.
    h.onset_high = sharpness;
    h.beat_ms = beat_ms;
    return h;
}

} // namespace

TEST(Failure, TheStrongestGridOfTheBeatsFractions)
{
    // Each case gives a cycle and the grid expected from it. At 3.6 against 3 the beat stands out
    // by 20% but is still read as one line of four. At 6 against 3 the grid falls to a single
    // line. A `parts` of 0 means no grid gathers at all.
    struct grid_case {
        const char *what;
        std::vector<double> cycle;
        int parts;
        int phase;
        bool alike; // no line stands out
    } cases[] = {
        {"sixteenths alike", cycle_with({{0, 3}, {12, 3}, {24, 3}, {36, 3}}), 4, 0, true},
        {"sixteenths, a little late", cycle_with({{2, 3}, {14, 3}, {26, 3}, {38, 3}}), 4, 2, true},
        {"sixteenths with the beat a little stronger", cycle_with({{0, 3.6}, {12, 3}, {24, 3}, {36, 3}}), 4, 0, false},
        {"sixteenths with the beat twice as strong", cycle_with({{0, 6}, {12, 3}, {24, 3}, {36, 3}}), 1, 0, false},
        {"triplets alike", cycle_with({{0, 3}, {16, 3}, {32, 3}}), 3, 0, true},
        {"beats and off-beat hi-hats", cycle_with({{0, 6}, {24, 2}}), 1, 0, false},
        {"kicks and snares on every half beat", cycle_with({{-1, 4}, {23, 4}}), 2, -1, true},
        {"the beat alone", cycle_with({{0, 5}}), 1, 0, false},
        {"nothing gathers", std::vector<double>(CYCLE_POINTS, 1.0), 0, 0, false},
        {"peaks all through (a BPM far off)", cycle_with({{3, 5}, {11, 4.8}, {21, 5.2}, {27, 4.9}, {40, 4.7}}), 0, 0, false},
    };
    for (const grid_case &c : cases) {
        beat_grid g = strongest_grid(c.cycle);
        EXPECT_EQ(g.parts, c.parts) << c.what;
        // With no grid there is no phase or height to check.
        if (g.parts == 0)
            continue;
        EXPECT_EQ(g.phase, c.phase) << c.what;
        // A grid holds one height for each of its lines.
        EXPECT_EQ(g.heights.size(), static_cast<size_t>(g.parts)) << c.what;
        // `standing_out` is checked only where there are several lines. A single line has nothing
        // to stand out against.
        if (g.parts > 1) {
            EXPECT_EQ(g.standing_out < ALIKE, c.alike) << c.what << ": " << g.standing_out;
        }
    }
}

TEST(Failure, TheReasonSaysWhatWasSeen)
{
    // A single attack on the beat, in the cases where the failure is decided before the cycle
    // matters: a cut file, few beats, silence and drift.
    std::vector<double> beat_alone = cycle_with({{0, 5}});
    struct reason_case {
        const char *what;
        int beats;
        // Decoded and expected lengths in seconds; NAN where the expected length is not known. The
        // drift case decodes 179.8 of 180 s and is still not judged too little audio.
        double decoded, expected;
        const char *pattern;
        heard_profile h;
        failure_kind kind;
        const char *starts;
        // Loud enough by default; the silence case overrides it with 0.0005.
        double loudest = 0.5;
    } cases[] = {
        {"cut file", 400, 40, 180, "", heard(beat_alone), failure_kind::too_little_audio,
         "too little audio: only 40.0 s of the 180.0 s"},
        {"few beats", 12, 6, NAN, "", heard(beat_alone), failure_kind::too_few_beats,
         "too few beats: only 12 of the chart's beats"},
        {"silence", 400, 180, NAN, "", heard(beat_alone), failure_kind::silent,
         "no attacks at all: the music is silent", 0.0005},
        {"noise", 400, 180, NAN, "", heard(std::vector<double>(CYCLE_POINTS, 1.0), 500, 1.2), failure_kind::no_attacks,
         "no attacks at all: nothing in the music stands out as a sharp sound"},
        {"blast beats", 400, 180, NAN, "The attacks scatter",
         heard(cycle_with({{0, 3}, {12, 3}, {24, 3}, {36, 3}})), failure_kind::every_subdivision,
         "attacks on every sixteenth, none standing out: nothing tells the beats from the attacks "
         "between them"},
        {"blast beats with kicks a little louder", 400, 180, NAN, "",
         heard(cycle_with({{0, 3.6}, {12, 3}, {24, 3}, {36, 3}})), failure_kind::every_subdivision,
         "attacks on every sixteenth, the strongest standing out by only 20%: too little to tell the "
         "beats from the attacks between them"},
        {"triplets", 400, 180, NAN, "", heard(cycle_with({{0, 3}, {16, 3}, {32, 3}})),
         failure_kind::every_subdivision, "attacks on every third of a beat, none standing out"},
        {"#OFFSET far off", 400, 180, NAN, "", heard(cycle_with({{19, 5}})),
         failure_kind::far_from_beats,
         "the attacks gather 198 ms after the chart's beats, beyond the 100 ms measured: check #OFFSET"},
        {"#OFFSET far off the other way", 400, 180, NAN, "", heard(cycle_with({{-10, 5}})),
         failure_kind::far_from_beats, "the attacks gather 104 ms before the chart's beats"},
        {"drift", 400, 179.8, 180, "The attacks drift", heard(beat_alone),
         failure_kind::sections_disagree, "the sections disagree: The attacks drift"},
        {"faint", 400, 180, NAN, "", heard(cycle_with({{0, 0.4}})), failure_kind::faint,
         "the attacks on the chart's beats are too faint against the rest of the music (40% above "
         "it) to measure"},
        {"BPM far off", 400, 180, NAN, "", heard(cycle_with({{3, 5}, {11, 4.8}, {21, 5.2}, {27, 4.9}, {40, 4.7}})),
         failure_kind::nowhere_steady, "attacks, but at no steady place in the chart's beat"},
    };
    for (const reason_case &c : cases) {
        failure_evidence e;
        e.beats = c.beats;
        e.decoded_s = c.decoded;
        e.expected_s = c.expected;
        e.pattern = c.pattern;
        e.loudest = c.loudest;
        e.heard = c.h;
        // `judge_failure` picks one kind from the evidence. The cases show a lack of audio, beats
        // or sound coming before any reading of the cycle.
        failure_about_result f = judge_failure(e);
        EXPECT_EQ(f.kind, c.kind) << c.what;
        // Written for a StepMania simfile, so a far offset names #OFFSET.
        const std::string text = failure_text(f, chart_format::stepmania_sm);
        // `rfind` from position 0 can match only at the start, so this checks only that the text
        // begins with the expected words.
        EXPECT_EQ(text.rfind(c.starts, 0), 0u) << c.what << ": " << text;
    }
}

// Faint attacks are said against the rest of the music; where the beats
// carry less than the rest, there is no "-100% above it".
TEST(Failure, FaintAttacksSayHowMuchTheyStandOut)
{
    // `contrast` is the beats' level against the rest. 1.4 reads as "40% above it". At 1.0 and at
    // 0.0 the text falls back to "no stronger than it", which keeps 0.0 from coming out as "-100%
    // above it".
    const struct {
        double contrast;
        const char *words;
    } cases[] = {{1.4, "(40% above it)"}, {1.0, "(no stronger than it)"}, {0.0, "(no stronger than it)"}};
    for (const auto &c : cases) {
        failure_about_result f;
        f.kind = failure_kind::faint;
        f.contrast = c.contrast;
        EXPECT_EQ(failure_text(f, chart_format::stepmania_sm),
                  std::string("the attacks on the chart's beats are too faint against the rest of the music ") +
                      c.words + " to measure")
            << c.contrast;
    }
}

TEST(Failure, AttacksFarFromTheBeatsNameTheOffsetInTheChartsOwnWords)
{
    failure_about_result f;
    f.kind = failure_kind::far_from_beats;
    // A negative `far_ms` reads as "before" the beats: -140 gives "140 ms before".
    f.far_ms = -140;
    const struct {
        chart_format format;
        const char *check;
    } cases[] = {
        {chart_format::stepmania_sm, "#OFFSET"},
        {chart_format::stepmania_ssc, "#OFFSET"},
        {chart_format::osu, "the first red line"},
        {chart_format::quaver, "the first timing point"},
        {chart_format::ultrastar, "#GAP"},
        {chart_format::guitar, "song.ini's delay"},
    };
    // Only the name of the offset changes with the format; the distance and the 100 ms measured
    // stay the same.
    for (const auto &c : cases)
        EXPECT_EQ(failure_text(f, c.format),
                  "the attacks gather 140 ms before the chart's beats, beyond the 100 ms measured: check " +
                      std::string(c.check));
}

TEST(Failure, AnAnswerFoundOnTheSubdivisionSaysHowLittleTheBeatsStandOut)
{
    doubt_about_result d;
    d.kind = doubt_kind::on_subdivision;
    // By the expected text, the 4 reads as sixteenths, 1.12 as standing out by 12% and 0.95 as 95%
    // of the sections.
    d.subdivision = {true, 4, 1.12, 0.95};
    EXPECT_EQ(doubt_text(d), "measured on the subdivision: the attacks fall on every sixteenth, and "
                             "those taken as the beats stand out by only 12% (the strongest in 95% of "
                             "the 8-beat sections); listen before you trust it");
}
