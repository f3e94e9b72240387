// The tempo's words: the #BPMS and #OFFSET texts, the comparison with a
// chart, why a song has no steady tempo, and the --json object.
#include "reports/tempo_report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Builds a found, steady tempo_result with every field the report reads, so each case changes only
// what it probes. The offset is minus the first beat (0.613 s gives -0.613). Of the alternatives,
// x2 and /2 fit and x3/2 does not, and the JSON case below relies on that order.
tempo_result steady(double bpm, double first_beat_s)
{
    tempo_result t;
    t.found = true;
    t.steady = true;
    t.bpm = bpm;
    t.bpm_precision = 0.0005;
    t.first_beat_s = first_beat_s;
    t.offset = -first_beat_s;
    t.chart_bpm = chart_bpm_of(bpm);
    t.chart_offset = chart_offset_of(t.offset);
    t.first_attack_s = first_beat_s;
    t.rule = tempo_rule::between_beats;
    // The last member of each alternative is the one --json calls "fits"; /2 being true is what
    // lets the 280 BPM case name the /2 tempo as fitting.
    t.alternatives = {{bpm * 2, tempo_relation::twice, 0.55, true},
                      {bpm / 2, tempo_relation::half, 1.2, true},
                      {bpm * 1.5, tempo_relation::three_halves, 0.3, false}};
    return t;
}

// One chart BPM per value, placed 64 beats apart from beat 0, so {140} gives the single entry
// 0=140 and {120, 180, 150} gives three changes.
timing chart_at(std::vector<double> bpms)
{
    timing c;
    for (size_t i = 0; i < bpms.size(); ++i)
        c.bpms.push_back({i * 64.0, bpms[i]});
    return c;
}

TEST(TempoReport, BpmsAndOffsetAsAChartWritesThem)
{
    struct {
        double bpm, first;
        const char *bpms, *offset;
    } cases[] = {
        {137.25, 0.613, "0.000=137.250", "-0.613"},
        {96.875, 1.04173, "0.000=96.875", "-1.0417"},
        {140.002, -0.12987, "0.000=140.002", "0.1299"},
    };
    for (const auto &c : cases) {
        tempo_result t = steady(c.bpm, c.first);
        EXPECT_EQ(tempo_bpms_text(t), c.bpms);
        EXPECT_EQ(tempo_offset_text(t), c.offset);
    }
}

// A tempo that rounds to the chart's (140.0004 against 140) counts as the chart's. A chart with
// several BPMs is given as a count and its lowest to highest, not in map order (120, 180, 150
// reads "120.000 to 180.000").
TEST(TempoReport, TheMusicAgainstTheChartsBpms)
{
    struct {
        double music;
        std::vector<double> chart;
        const char *says;
    } cases[] = {
        {147.0, {140}, "the music is at 147.000 BPM; the chart says 140.000"},
        {140.0004, {140}, "the music's tempo is the chart's: 140.000 BPM"},
        {280.0, {140}, "the music is at 280.000 BPM; the chart says 140.000 (the music's /2 tempo, 140.000, fits too)"},
        {150.0, {120, 180, 150}, "the chart has 3 BPMs (120.000 to 180.000); the music holds one tempo, 150.000 BPM"},
    };
    // The first beat, 0.5 s, plays no part in this comparison.
    for (const auto &c : cases)
        EXPECT_EQ(tempo_against_chart(steady(c.music, 0.5), chart_at(c.chart)), c.says);
}

// Every field a doubt could quote is set the same in each case, so the doubt alone chooses the
// text. The jump reads +40 ms at 61 s as "1:01" on the 128 BPM grid, and the spread reads 22 ms as
// "22.0 ms".
TEST(TempoReport, SaysWhyThereIsNoSteadyTempo)
{
    struct {
        tempo_doubt doubt;
        const char *has;
    } cases[] = {
        {tempo_doubt::none, ""},
        {tempo_doubt::no_period, "no tempo: the attacks do not repeat at any tempo from 40 to 300 BPM"},
        {tempo_doubt::no_fit, "no tempo: no grid"},
        {tempo_doubt::jump, "no steady tempo: on the best grid (128.000 BPM) the attacks jump by +40 ms at 1:01"},
        {tempo_doubt::scatter, "a live take or a loose tempo"},
        {tempo_doubt::wide, "the sections spread over 22.0 ms, more than --max-spread allows"},
    };
    for (const auto &c : cases) {
        tempo_result t = steady(128, 0.2);
        // Only the case without a doubt stays steady, and that drives the JSON and printed checks
        // below.
        t.steady = c.doubt == tempo_doubt::none;
        t.doubt = c.doubt;
        t.spread_ms = 22;
        // The sections' kind follows the doubt only for a jump; every other case leaves it as
        // scatter.
        t.sections.kind = c.doubt == tempo_doubt::jump ? drift_kind::jump : drift_kind::scatter;
        t.sections.jump_ms = 40;
        t.sections.jump_at_s = 61;
        t.sections.scatter_ms = 9.5;
        std::string words = tempo_doubt_words(t);
        // An empty expectation must match exactly, while the other texts need only appear, since
        // the words can say more around them.
        if (*c.has == 0)
            EXPECT_EQ(words, "");
        else
            EXPECT_NE(words.find(c.has), std::string::npos) << words;
        nlohmann::json j = tempo_json(t, nullptr);
        EXPECT_EQ(j["steady"].get<bool>(), t.steady);
        // The reason key is written exactly when the tempo is not steady.
        EXPECT_EQ(j.contains("reason"), !t.steady);
        std::ostringstream out;
        print_tempo(out, t, nullptr);
        // rfind with position 0 is a starts-with check: the report opens with the best grid's BPM
        // marked not steady, repeats the doubt words, and leaves out any "good to" precision.
        if (!t.steady) {
            EXPECT_NE(out.str().find(words), std::string::npos) << out.str();
            // A grid the attacks do not hold claims no precision.
            EXPECT_EQ(out.str().rfind("  tempo:  128.000 BPM at best, not steady\n", 0), 0u) << out.str();
            EXPECT_EQ(out.str().find("good to"), std::string::npos) << out.str();
        } else {
            // A steady tempo states how far its BPM can be trusted.
            EXPECT_NE(out.str().find("good to"), std::string::npos) << out.str();
        }
    }
}

// A tempo that holds but for a run of beats at one end says where, and
// which way the tempo goes there when the attacks tell.
TEST(TempoReport, ATempoThatTurnsAtOneEndSaysWhereAndWhichWay)
{
    // The turn reads differently at each end: at the end, slower means the tempo slows; at the
    // start, a slower lead-in is said as the song speeding up into its tempo, and a faster one as
    // slowing into it.
    struct {
        edge_side side;
        edge_turn turn;
        const char *says;
    } cases[] = {
        {edge_side::end, edge_turn::slower,
         "no steady tempo: the last 17 beats (from 2:20) carry no attack on the grid: the tempo slows "
         "there; the beats before them hold 118.200 BPM"},
        {edge_side::end, edge_turn::faster,
         "no steady tempo: the last 17 beats (from 2:20) carry no attack on the grid: the tempo hurries "
         "there; the beats before them hold 118.200 BPM"},
        {edge_side::end, edge_turn::unclear,
         "no steady tempo: the last 17 beats (from 2:20) carry no attack on the grid: the tempo changes "
         "there; the beats before them hold 118.200 BPM"},
        {edge_side::start, edge_turn::slower,
         "no steady tempo: the first 17 beats (to 0:09) carry no attack on the grid: the song speeds up "
         "into its tempo there; the beats after them hold 118.200 BPM"},
        {edge_side::start, edge_turn::faster,
         "no steady tempo: the first 17 beats (to 0:09) carry no attack on the grid: the song slows "
         "into its tempo there; the beats after them hold 118.200 BPM"},
    };
    for (const auto &c : cases) {
        tempo_result t = steady(118.2, 0.947);
        t.steady = false;
        t.doubt = tempo_doubt::edge;
        t.edge.found = true;
        t.edge.side = c.side;
        t.edge.turn = c.turn;
        t.edge.beats = 17;
        // The end case quotes where the run starts (140.033 s as "from 2:20"); the start case
        // quotes where it ends (9.069 s as "to 0:09").
        t.edge.first_s = c.side == edge_side::end ? 140.033 : 0.947;
        t.edge.last_s = c.side == edge_side::end ? 148.155 : 9.069;
        EXPECT_EQ(tempo_doubt_words(t), c.says);
        EXPECT_EQ(tempo_json(t, nullptr)["reason"].get<std::string>(), c.says);
        std::ostringstream out;
        print_tempo(out, t, nullptr);
        // The same sentence is the JSON reason and the report's second line, right after the
        // header.
        EXPECT_EQ(out.str().rfind(std::string("  tempo:  118.200 BPM at best, not steady\n  ") + c.says + "\n", 0), 0u)
            << out.str();
    }
}

// Beat 0 half a beat off is said where the first beat is, in the text and
// in --json; a tempo map's beat 0 is the map's, and a sure one says nothing.
TEST(TempoReport, AFirstBeatInDoubtSaysSoAndWhy)
{
    // "0.447 s" is other_first_beat_s (0.4465) to three decimals, and "80 %" is the share 0.8 that
    // --json carries.
    const std::string why = "the first beat is in doubt: the beats may be those half a beat away "
                            "(beat 0 at 0.447 s), which carry 80 % of the kick and snare attack of these";
    // Halves close in strength (0.8 against 1.0) are said. A half that is much weaker (0.1) is
    // not. An accepted tempo map silences the doubt even when the halves are close.
    struct {
        const char *name;
        double half_away;
        bool map;
        bool said;
    } cases[] = {
        {"close halves", 0.8, false, true},
        {"one half carries the kicks", 0.1, false, false},
        {"a tempo map", 0.8, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tempo_result t = steady(204.8, 0.3);
        // With 0.8 against 1.0 the share that --json reports is 0.8, as the said case checks.
        t.half_beat = choose_half_beat(1.0, c.half_away);
        t.half_beat.other_first_beat_s = 0.4465;
        t.changes.accepted = c.map;
        if (c.map)
            t.changes.bpms = {{0, 204.8}, {64, 180}};
        // Change times are set in every case, so whether the map is accepted, not the times alone,
        // decides the silence.
        t.changes.change_s = {0.3, 19.05};
        std::ostringstream out;
        print_tempo(out, t, nullptr);
        nlohmann::json j = tempo_json(t, nullptr);
        if (c.said) {
            EXPECT_EQ(first_beat_doubt_words(t), why);
            // Right below the first beat it is about.
            EXPECT_NE(out.str().find(", on the music's first clear attack\n  " + why + "\n"),
                      std::string::npos)
                << out.str();
            // The JSON object holds the same sentence, the other beat 0 unrounded, and the share.
            EXPECT_EQ(j["first_beat_doubt"]["reason"].get<std::string>(), why);
            EXPECT_EQ(j["first_beat_doubt"]["other_first_beat_s"].get<double>(), 0.4465);
            EXPECT_DOUBLE_EQ(j["first_beat_doubt"]["share"].get<double>(), 0.8);
        } else {
            EXPECT_EQ(first_beat_doubt_words(t), "");
            EXPECT_EQ(out.str().find("in doubt"), std::string::npos) << out.str();
            // When nothing is in doubt the key is left out entirely, not written empty.
            EXPECT_FALSE(j.contains("first_beat_doubt"));
        }
    }
}

// Every field the clauses quote is set in each case, so the misfit alone picks the clause. The
// scatter is 1.59 ms, shown as "1.6 ms rms". The jump is +5.2 ms at 26.4 s, shown as "0:26". The
// spread is 17.5 ms. on_attacks 0.55 is shown as "55 %".
TEST(TempoReport, ATempoInDoubtSaysSoAndWhy)
{
    // "1.38 times" is the strength and "50 %" is carrying 0.5; the text leaves off at "as " so
    // each case's clause completes it.
    const std::string doubt = "the tempo is in doubt: x3/2 72.354 BPM carries 1.38 times the kicks "
                              "and snares on its beats, and only 50 % of these beats carry an attack "
                              "like its beats (the others fall between them); it does not fit, as ";
    struct {
        const char *name;
        misfit why;
        bool map;
        const char *because; // "" when nothing is said
    } cases[] = {
        {"scatter", misfit::scatter, false, "its sections disagree by 1.6 ms rms, without a pattern"},
        {"a jump", misfit::jump, false, "its sections jump by +5.2 ms at 0:26"},
        {"wide", misfit::wide, false, "its sections spread over 17.5 ms, more than --max-spread allows"},
        {"few attacks", misfit::few_attacks, false, "only 55 % of its beats carry an attack"},
        {"unmeasured", misfit::unmeasured, false, "its beats could not be measured"},
        {"a tempo map", misfit::scatter, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tempo_result t = steady(48.236, 1.0855);
        tempo_pick_doubt &d = t.pick_doubt;
        d.doubtful = true;
        d.relation = tempo_relation::three_halves;
        d.bpm = 72.354;
        d.strength = 1.38;
        d.carrying = 0.5;
        d.why = c.why;
        d.on_attacks = 0.55;
        d.spread_ms = 17.5;
        d.stretches.scatter_ms = 1.59;
        d.stretches.jump_ms = 5.2;
        d.stretches.jump_at_s = 26.4;
        // An accepted map silences the pick doubt even though doubtful stays set.
        t.changes.accepted = c.map;
        if (c.map) {
            t.changes.bpms = {{0, 48.236}, {64, 60}};
            t.changes.change_s = {1.0855, 80.7};
        }
        std::ostringstream out;
        print_tempo(out, t, nullptr);
        nlohmann::json j = tempo_json(t, nullptr);
        if (*c.because) {
            // The full sentence is the fixed lead, then the misfit's clause, then ": listen to
            // both".
            const std::string why = doubt + c.because + ": listen to both";
            EXPECT_EQ(pick_doubt_words(t), why);
            // Right below the related tempos it is about.
            EXPECT_NE(out.str().find(", does not fit)\n  " + why + "\n  first beat:"), std::string::npos)
                << out.str();
            EXPECT_EQ(j["pick_doubt"]["reason"].get<std::string>(), why);
            // The relation is written in JSON as the same "x3/2" label the sentence uses.
            EXPECT_EQ(j["pick_doubt"]["relation"].get<std::string>(), "x3/2");
            EXPECT_EQ(j["pick_doubt"]["bpm"].get<double>(), 72.354);
            EXPECT_EQ(j["pick_doubt"]["strength"].get<double>(), 1.38);
        } else {
            EXPECT_EQ(pick_doubt_words(t), "");
            EXPECT_EQ(out.str().find("tempo is in doubt"), std::string::npos) << out.str();
            EXPECT_FALSE(j.contains("pick_doubt"));
        }
    }
    // Not in doubt: nothing said.
    tempo_result t = steady(72.354, 0.667);
    // steady() leaves pick_doubt at its default, which says nothing and adds no key.
    EXPECT_EQ(pick_doubt_words(t), "");
    EXPECT_FALSE(tempo_json(t, nullptr).contains("pick_doubt"));
}

// With an accepted map the reason no longer gives the one grid's doubt; it gives the map's spread,
// 0.353 ms rounded to one decimal as "0.4 ms".
TEST(TempoReport, ATempoMapIsWhyNoOneTempoHolds)
{
    // As the program leaves it once a map is accepted: the one grid's
    // doubt stays, while the spread and the first tempo are the map's.
    tempo_result t = steady(120.5, 4.38);
    t.steady = false;
    t.doubt = tempo_doubt::wide;
    t.changes.accepted = true;
    t.changes.bpms = {{0, 120.5}, {122, 126.25}, {250, 132.8}};
    t.changes.change_s = {4.38, 65.127, 125.959};
    t.changes.spread_ms = t.spread_ms = 0.353;
    const std::string why = "no one tempo holds, this map does (the whole song on it spreads 0.4 ms)";
    EXPECT_EQ(tempo_json(t, nullptr)["reason"].get<std::string>(), why);
    std::ostringstream out;
    print_tempo(out, t, nullptr);
    // The printed line gives each map BPM's precision before the reason.
    EXPECT_NE(out.str().find("(each good to ±0.001): " + why + "\n"), std::string::npos) << out.str();
}

// These are the keys and formats that --json promises. The x2 alternative is 137.25 × 2 = 274.5,
// and against_chart appears only when a chart is passed.
TEST(TempoReport, TheJsonObjectCarriesWhatScriptsRead)
{
    tempo_result t = steady(137.25, 0.613);
    nlohmann::json j = tempo_json(t, nullptr);
    EXPECT_EQ(j["bpm"].get<double>(), 137.25);
    EXPECT_EQ(j["bpm_precision"].get<double>(), 0.0005);
    EXPECT_EQ(j["first_beat_s"].get<double>(), 0.613);
    EXPECT_EQ(j["offset"].get<double>(), -0.613);
    EXPECT_EQ(j["bpms"].get<std::string>(), "0.000=137.250");
    ASSERT_EQ(j["alternatives"].size(), 3u);
    EXPECT_EQ(j["alternatives"][0]["relation"].get<std::string>(), "x2");
    EXPECT_EQ(j["alternatives"][0]["bpm"].get<double>(), 274.5);
    EXPECT_EQ(j["alternatives"][2]["fits"].get<bool>(), false);
    // Without a chart there is nothing to compare, so the key is absent.
    EXPECT_FALSE(j.contains("against_chart"));
    timing chart = chart_at({140});
    EXPECT_EQ(tempo_json(t, &chart)["against_chart"].get<std::string>(),
              "the music is at 137.250 BPM; the chart says 140.000");
    std::ostringstream out;
    print_tempo(out, t, &chart);
    // Given a chart, the report prints "never #BPMS" and leaves out "to start a chart".
    EXPECT_NE(out.str().find("never #BPMS"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("to start a chart"), std::string::npos) << out.str();
}

} // namespace
