/*
 * Turns a measured tempo (`tempo_result`) into words for people and into JSON: the tempo or the
 * tempo map, why either is in doubt, where the first beat and the bar fall, how it compares with a
 * chart's own timing, and the #OFFSET and #BPMS a chart could start from. An accepted tempo map
 * takes over from the one grid throughout: the one-grid doubts fall silent and the suggested #BPMS
 * becomes the map. Each `..._words` helper returns an empty string when it has nothing to say, so
 * `print_tempo` and `tempo_json` test for empty before writing a line or a key. Both of them
 * return early when no tempo was found, leaving only the reason.
 */
#include "reports/tempo_report.h"

#include <algorithm>
#include <cmath>

#include "formats/offset_text.h"
#include "number_text.h"
#include "reports/explain.h"
#include "text/number.h"

namespace {

// Always three decimals, so a BPM reads the same in every sentence and in the #BPMS text.
std::string bpm_text(double bpm) { return format_number("%.3f", bpm); }

// Two beat times are one when they are within a millisecond.
bool same_time(double a, double b) { return std::fabs(a - b) < 0.001; }

// A negative `first_attack_s` means no attack was found, and only the beat's time is given. An
// attack before the first beat, or within 1 ms of it, counts as landing on it. For example, a beat
// at 1.200 s and an attack at 1.650 s give "the last beat of the grid before the music's first
// clear attack (1.650 s)".
std::string first_beat_words(const tempo_result &t)
{
    std::string s = "first beat: " + format_number("%.3f s", t.first_beat_s);
    if (t.first_attack_s < 0)
        return s;
    if (same_time(t.first_beat_s, t.first_attack_s) || t.first_attack_s < t.first_beat_s)
        return s + ", on the music's first clear attack";
    return s + ", the last beat of the grid before the music's first clear attack (" +
           format_number("%.3f s", t.first_attack_s) + ")";
}

// The checks run in order: not guessed, then kicks and snares that do not tell beats apart (`pair`
// < 0.1), then the start of the music, then a single beat when `sureness` ≥ 0.1, and otherwise the
// pair of beats. `other` is two beats on in the bar: position 3 gives 1 and position 0 gives 2.
std::string downbeat_words(const tempo_result &t)
{
    const downbeat_guess &d = t.downbeat;
    if (!d.guessed)
        return "which beat starts the bar cannot be told (no kicks to go by)";
    // Any value from 0.3 upwards is called "fairly sure". The number is printed beside it either
    // way.
    auto sure = [](double v) {
        return std::string(v >= 0.3 ? "fairly sure" : "not sure") + ", " + format_number("%.2f", v);
    };
    const std::string lines = "; a chart's measure lines start at beat 0";
    const int other = (d.position + 2) % 4;
    if (d.pair < 0.1)
        return "which beat starts the bar is unclear (the kicks and snares fall alike on every beat)";
    if (d.from_start)
        return "the bar seems to start on beat 0, where the music starts (kicks on beats 0 and 2, "
               "snares between: from them, beat 2 is as likely)";
    if (d.sureness >= 0.1)
        return "the bar seems to start on beat " + std::to_string(d.position) +
               " (kicks and snares; " + sure(d.sureness) + "; beat " + std::to_string(other) +
               " otherwise)" + (d.position != 0 ? lines : "");
    // The pair is named lower beat first, so positions 3 and 1 both read "beat 1 or 3". Here the
    // note about measure lines is always added.
    int a = std::min(d.position, other), b = std::max(d.position, other);
    return "the bar seems to start on beat " + std::to_string(a) + " or " + std::to_string(b) +
           " (kicks on both, snares between; " + sure(d.pair) + ")" + lines;
}

} // namespace

namespace {

// The text of a chart's #BPMS value: `beat=bpm` pairs joined by commas, each with three decimals,
// for example "0.000=120.000,64.000=140.000". An empty list gives an empty string.
std::string map_text(const std::vector<timing_entry> &bpms)
{
    std::string s;
    for (const timing_entry &e : bpms)
        s += (s.empty() ? "" : ",") + format_number("%.3f", e.beat) + "=" + bpm_text(e.value);
    return s;
}

// The BPM a map plays at `beat`.
double bpm_at(const std::vector<timing_entry> &bpms, double beat)
{
    // `bpms` must not be empty. The value of the last entry at or before `beat` is taken, so
    // entries must be in beat order. A beat before the first entry takes the first entry's value.
    // With {0=120, 64=140}, beat 32 gives 120 and beat 64 gives 140.
    double bpm = bpms.front().value;
    for (const timing_entry &e : bpms)
        if (e.beat <= beat)
            bpm = e.value;
    return bpm;
}

// Where a change falls in the bars counted from beat 0.
std::string bar_words(double beat)
{
    // The beat is rounded first, so 65.6 counts as 66, which is 2 into its bar and reads "mid-bar,
    // 2 beats into a bar". A change at a multiple of 4 lies on a bar line.
    long into = std::lround(beat) % 4;
    if (into == 0)
        return "on a bar line";
    return "mid-bar, " + std::to_string(into) + (into == 1 ? " beat" : " beats") + " into a bar";
}

std::string stretch_words(const tempo_map &m, int i)
{
    // An index outside the map, such as -1, names the stretch by `at_s` alone, since there is no
    // entry to take a beat from.
    if (i < 0 || static_cast<size_t>(i) >= m.bpms.size())
        return "the stretch from " + clock_text(m.at_s);
    return "the stretch from beat " + format_number("%.0f", m.bpms[static_cast<size_t>(i)].beat) + " (" +
           clock_text(m.change_s[static_cast<size_t>(i)]) + ")";
}

} // namespace

std::string tempo_bpms_text(const tempo_result &t)
{
    // With no accepted map, the chart gets a single tempo from beat 0. This matches
    // `tempo_timing`.
    if (t.changes.accepted)
        return map_text(t.changes.bpms);
    return "0.000=" + bpm_text(t.chart_bpm);
}

bool tempo_known(const tempo_result &t) { return t.found && (t.steady || t.changes.accepted); }

// The same choice as `tempo_bpms_text`, but as a `timing` value. The offset is always
// `chart_offset`, whether or not a map was accepted.
timing tempo_timing(const tempo_result &t)
{
    timing out;
    out.offset = t.chart_offset;
    if (t.changes.accepted)
        out.bpms = t.changes.bpms;
    else
        out.bpms.push_back({0, t.chart_bpm});
    return out;
}

std::string tempo_map_doubt_words(const tempo_result &t)
{
    const tempo_map &m = t.changes;
    // Only a map that was tried and then refused gets a reason. An untried or accepted map gives
    // an empty string.
    if (!m.tried || m.accepted)
        return "";
    const std::string best = "the best map of its tempo steps (#BPMS:" + map_text(m.bpms) + ")";
    // A tempo that wanders has no steps to map: the best map is the one
    // tempo, and how far it is from the attacks is its sections' spread.
    const std::string wanders = "no tempo map: the tempo wanders (a drift, rubato or a live take): ";
    const std::string best_tempo = "the best map is one tempo of " + bpm_text(t.bpm) +
                                   " BPM, on which the sections spread over " +
                                   format_number("%.1f ms", t.spread_ms);
    // Each refusal names where the map failed. `stretch` picks the stretch through
    // `stretch_words`, and `apart_ms`, `spread_ms` and `covered` supply the measured numbers.
    switch (m.doubt) {
    case map_doubt::none:
        return "";
    case map_doubt::one:
        return "no steps to split it at: its tempo reads alike all through (within " +
               format_number("%.1f", LOCAL_TEMPO_TOLERANCE * 100) + " %)";
    case map_doubt::wanders:
        return wanders + "it holds still for " + std::to_string(MIN_STRETCH_BEATS / 2) +
               " beats or more over only " + format_number("%.0f", m.covered * 100) +
               " % of the song; " + best_tempo + "; its map is for a person to make";
    case map_doubt::moves:
        return wanders + stretch_words(m, m.stretch) +
               ", where it seemed to hold still, fits no one grid when measured; " + best_tempo +
               "; its map is for a person to make";
    case map_doubt::apart:
        return "no tempo map: the beats of " + stretch_words(m, m.stretch) +
               " never meet those of the stretch before (" + format_number("%.1f ms", m.apart_ms) +
               " apart at best): that change is not on a beat";
    case map_doubt::too_short:
        return "no tempo map: " + stretch_words(m, m.stretch) + " holds fewer than " +
               std::to_string(MIN_STRETCH_BEATS) + " beats, too few to measure";
    case map_doubt::unmeasured:
        return "no tempo map: " + stretch_words(m, m.stretch) + " has no attacks to measure";
    case map_doubt::wide:
        return "no tempo map: on " + best + " the sections spread over " +
               format_number("%.1f ms", m.spread_ms) + ", more than --max-spread allows";
    case map_doubt::disagree:
        return "no tempo map: on " + best + " the attacks of " + stretch_words(m, m.stretch) +
               " sit " + format_number("%+.1f ms", m.apart_ms) + " from the rest";
    case map_doubt::inside:
        return "no tempo map: on " + best + " the sections of " + stretch_words(m, m.stretch) +
               " jump or scatter";
    }
    // Reached only for a value outside the listed cases.
    return "";
}

std::string first_beat_doubt_words(const tempo_result &t)
{
    // A tempo map's beat 0 is the map's, not the one grid's.
    if (!t.found || t.changes.accepted)
        return "";
    // With one grid, the question is whether the first beat lies half a beat away. The wording
    // comes from `half_beat_doubt_words`.
    return half_beat_doubt_words(t.half_beat);
}

namespace {

// Why a related tempo does not fit, from what it was measured as.
std::string misfit_words(const tempo_pick_doubt &d)
{
    // Each reason quotes the one measurement that ruled the related tempo out. `on_attacks` and
    // `carrying` are fractions, shown here as whole percents.
    switch (d.why) {
    case misfit::none:
        return "";
    case misfit::few_attacks:
        return "only " + format_number("%.0f %%", 100 * d.on_attacks) + " of its beats carry an attack";
    case misfit::unmeasured:
        return "its beats could not be measured";
    case misfit::wide:
        return "its sections spread over " + format_number("%.1f ms", d.spread_ms) +
               ", more than --max-spread allows";
    case misfit::jump:
        return "its sections jump by " + format_number("%+.1f ms", d.stretches.jump_ms) + " at " +
               clock_text(d.stretches.jump_at_s);
    case misfit::scatter:
        return "its sections disagree by " + format_number("%.1f ms", d.stretches.scatter_ms) +
               " rms, without a pattern";
    }
    return "";
}

} // namespace

std::string pick_doubt_words(const tempo_result &t)
{
    const tempo_pick_doubt &d = t.pick_doubt;
    // A tempo map is checked stretch by stretch, not against one grid.
    if (!t.found || !d.doubtful || t.changes.accepted)
        return "";
    // The sentence puts the related tempo's pull (`strength`) beside the share of its beats that
    // carry an attack, then gives the reason it was turned down.
    return "the tempo is in doubt: " + std::string(relation_name(d.relation)) + " " + bpm_text(d.bpm) +
           " BPM carries " + format_number("%.2f", d.strength) +
           " times the kicks and snares on its beats, and only " +
           format_number("%.0f %%", 100 * d.carrying) +
           " of these beats carry an attack like its beats (the others fall between them); it does "
           "not fit, as " + misfit_words(d) + ": listen to both";
}

std::string tempo_offset_text(const tempo_result &t)
{
    // The offset the chart should use, written through `format_offset_like` with "0.000" as its
    // pattern.
    return format_offset_like("0.000", t.chart_offset);
}

namespace {

// Where the grid stops holding at one end of the song, and which way the
// tempo goes there.
std::string edge_words(const tempo_result &t)
{
    // The same `turn` reads the other way round at the two ends. A tempo that slows at the end is,
    // at the start, a song that speeds up into its tempo.
    const tempo_edge &e = t.edge;
    const bool end = e.side == edge_side::end;
    std::string turn;
    switch (e.turn) {
    case edge_turn::slower: turn = end ? "the tempo slows there" : "the song speeds up into its tempo there"; break;
    case edge_turn::faster: turn = end ? "the tempo hurries there" : "the song slows into its tempo there"; break;
    case edge_turn::unclear: turn = "the tempo changes there"; break;
    }
    // At the end, the stretch is given by the time it starts from; at the start, by the time it
    // runs to. The steady tempo is then quoted for the beats on the other side of it.
    return "no steady tempo: the " + std::string(end ? "last " : "first ") + std::to_string(e.beats) +
           " beats (" + (end ? "from " + clock_text(e.first_s) : "to " + clock_text(e.last_s)) +
           ") carry no attack on the grid: " + turn + "; the beats " + (end ? "before" : "after") +
           " them hold " + bpm_text(t.bpm) + " BPM";
}

} // namespace

std::string tempo_doubt_words(const tempo_result &t)
{
    // Once a map is accepted, the one grid's numbers are gone from the
    // record (its tempo and spread are the map's): the map is the reason.
    if (t.changes.accepted)
        return "no one tempo holds, this map does (the whole song on it spreads " +
               format_number("%.1f ms", t.changes.spread_ms) + ")";
    // Said before each one-grid doubt, so that the numbers that follow are read as measured on
    // that grid.
    std::string grid = "on the best grid (" + bpm_text(t.bpm) + " BPM) ";
    switch (t.doubt) {
    case tempo_doubt::none:
        return "";
    case tempo_doubt::no_period:
        // The 40 to 300 BPM range is stated here as text only.
        return "no tempo: the attacks do not repeat at any tempo from 40 to 300 BPM";
    case tempo_doubt::no_fit:
        return "no tempo: no grid at the periods the attacks repeat at fits them";
    case tempo_doubt::jump:
        return "no steady tempo: " + grid + "the attacks jump by " +
               format_number("%+.0f ms", t.sections.jump_ms) + " at " + clock_text(t.sections.jump_at_s) +
               ": the tempo changes there";
    case tempo_doubt::scatter:
        return "no steady tempo: " + grid + pattern_words(t.sections) + " (" +
               format_number("%.1f ms", t.sections.scatter_ms) +
               " rms): a live take or a loose tempo; its map is for a person to make";
    case tempo_doubt::wide:
        return "no steady tempo: " + grid + "the sections spread over " +
               format_number("%.1f ms", t.spread_ms) + ", more than --max-spread allows";
    case tempo_doubt::edge:
        return edge_words(t);
    }
    return "";
}

// Empty when no tempo was found or the chart has no BPMs. With an accepted map, both maps are
// checked at every beat where either one changes, and chart beats below 0 are checked at 0. The
// first beat where they differ by more than 0.0005 BPM is reported. For example, music {0=120,
// 64=140} against a chart {0=120} checks beats 0, 0 and 64, and reports "from beat 64.000 the
// music is at 140.000 BPM, the chart says 120.000".
std::string tempo_against_chart(const tempo_result &t, const timing &chart)
{
    if (!t.found || chart.bpms.empty())
        return "";
    if (t.changes.accepted) {
        const std::vector<timing_entry> &music = t.changes.bpms;
        std::vector<double> beats;
        for (const timing_entry &e : music)
            beats.push_back(e.beat);
        for (const timing_entry &e : chart.bpms)
            beats.push_back(std::max(0.0, e.beat));
        std::sort(beats.begin(), beats.end());
        for (double b : beats) {
            double heard = bpm_at(music, b), says = bpm_at(chart.bpms, b);
            if (std::fabs(heard - says) > 0.0005)
                return "the music changes tempo (#BPMS:" + map_text(music) + "); from beat " +
                       format_number("%.3f", b) + " the music is at " + bpm_text(heard) +
                       " BPM, the chart says " + bpm_text(says);
        }
        return "the music's tempo map is the chart's: #BPMS:" + map_text(music);
    }
    // A chart with several BPMs against a one-grid result is not compared beat by beat. Only its
    // range is quoted beside the music's tempo or its absence.
    if (chart.bpms.size() > 1) {
        double low = chart.bpms[0].value, high = low;
        for (const timing_entry &b : chart.bpms) {
            low = std::min(low, b.value);
            high = std::max(high, b.value);
        }
        return "the chart has " + std::to_string(chart.bpms.size()) + " BPMs (" + bpm_text(low) +
               " to " + bpm_text(high) + "); " +
               (t.steady ? "the music holds one tempo, " + bpm_text(t.bpm) + " BPM"
                         : "the music has no steady tempo");
    }
    const double says = chart.bpms[0].value;
    // The allowance is the measured precision, or 0.0005 when that is smaller. At 128.002 BPM with
    // ±0.01, a chart saying 128 counts as the same tempo.
    if (std::fabs(t.bpm - says) <= std::max(0.0005, t.bpm_precision))
        return "the music's tempo is the chart's: " + bpm_text(says) + " BPM";
    std::string s = "the music is at " + bpm_text(t.bpm) + " BPM; the chart says " + bpm_text(says);
    // A chart tempo within 0.5 % of a related tempo, that is ±0.64 BPM at 128, is named as that
    // relation. Only the first alternative that matches is reported.
    for (const tempo_alternative &a : t.alternatives)
        if (std::fabs(a.bpm - says) <= 0.005 * says)
            return s + " (the music's " + relation_name(a.relation) + " tempo, " + bpm_text(a.bpm) +
                   (a.fits ? ", fits too" : ", does not fit") + ")";
    return s;
}

std::string new_chart_words(const new_chart_result &n)
{
    // An empty path means no new chart was asked for, so nothing is said.
    if (n.path.empty())
        return "";
    if (n.written)
        return "new chart: " + n.path + " (no notes yet; open it in an editor)";
    return "new chart not written: " + n.path + ": " + n.error;
}

// Lines are written in a fixed order: the tempo or map, then related tempos, the pick doubt, the
// first beat and its doubt, the bar, and last the chart comparison or a starting #OFFSET and
// #BPMS. When no tempo was found, only the reason is written.
void print_tempo(std::ostream &out, const tempo_result &t, const timing *chart)
{
    if (!t.found) {
        out << "  " << tempo_doubt_words(t) << "\n";
        return;
    }
    if (t.changes.accepted) {
        const tempo_map &m = t.changes;
        // An accepted map is taken to have at least one entry, and a `change_s` time for each
        // entry.
        double low = m.bpms[0].value, high = low;
        for (const timing_entry &e : m.bpms) {
            low = std::min(low, e.value);
            high = std::max(high, e.value);
        }
        out << "  tempo:  " << m.bpms.size() << " tempos, " << bpm_text(low) << " to " << bpm_text(high)
            << " BPM (each good to ±" << format_number("%.3f", t.bpm_precision)
            << "): " << tempo_doubt_words(t) << "\n";
        for (size_t i = 0; i < m.bpms.size(); ++i)
            out << "    from beat " << format_number("%.0f", m.bpms[i].beat) << " ("
                << format_number("%.3f s", m.change_s[i]) << "):  " << bpm_text(m.bpms[i].value) << " BPM"
                << (i ? ", " + bar_words(m.bpms[i].beat) : "") << "\n";
    } else {
        // A grid the attacks do not hold has no precision worth saying.
        if (t.steady)
            out << "  tempo:  " << bpm_text(t.bpm) << " BPM (good to ±" << format_number("%.3f", t.bpm_precision)
                << "), picked because " << tempo_rule_words(t.rule) << "\n";
        else
            out << "  tempo:  " << bpm_text(t.bpm) << " BPM at best, not steady\n  " << tempo_doubt_words(t)
                << "\n";
        // Map doubts appear only under a one-grid tempo, because an accepted map has no refusal to
        // explain.
        if (!tempo_map_doubt_words(t).empty())
            out << "  " << tempo_map_doubt_words(t) << "\n";
    }
    if (!t.alternatives.empty()) {
        out << "  also:  ";
        for (size_t i = 0; i < t.alternatives.size(); ++i) {
            const tempo_alternative &a = t.alternatives[i];
            out << (i ? ", " : " ") << relation_name(a.relation) << " " << bpm_text(a.bpm) << " ("
                << format_number("%.2f", a.strength) << (a.fits ? "" : ", does not fit") << ")";
        }
        out << "\n";
    }
    if (!pick_doubt_words(t).empty())
        out << "  " << pick_doubt_words(t) << "\n";
    out << "  " << first_beat_words(t) << "\n";
    if (!first_beat_doubt_words(t).empty())
        out << "  " << first_beat_doubt_words(t) << "\n";
    // The downbeat guess belongs to the one grid, so it is left out once a map is accepted.
    if (t.changes.accepted)
        out << "  which beat starts the bar is not guessed across tempo changes; a chart's measure lines start at beat 0\n";
    else
        out << "  " << downbeat_words(t) << "\n";
    // With no chart, the output is a place to start. With a chart, the comparison comes first, and
    // the map is shown only as a suggestion.
    if (!chart) {
        out << "  to start a chart:  #OFFSET:" << tempo_offset_text(t) << ";  #BPMS:" << tempo_bpms_text(t)
            << ";\n";
        return;
    }
    out << "  " << tempo_against_chart(t, *chart) << "\n";
    out << "  the map from the music:  #OFFSET:" << tempo_offset_text(t) << ";  #BPMS:"
        << tempo_bpms_text(t) << ";\n";
    out << "  (only suggested: --apply writes #OFFSET alone, never #BPMS; notes are placed in beats,\n"
           "  and a new BPM would move every one of them)\n";
}

// A "reason" key is present whenever the tempo is not steady. With an accepted map, that reason is
// the map sentence. When no tempo was found, only "found", "steady" and "reason" are written.
nlohmann::json tempo_json(const tempo_result &t, const timing *chart)
{
    nlohmann::json j;
    j["found"] = t.found;
    j["steady"] = t.steady;
    if (!t.steady)
        j["reason"] = tempo_doubt_words(t);
    if (!t.found)
        return j;
    // Rounded to three decimals, as in the text, so 127.99951 is stored as 128.
    j["bpm"] = std::round(t.bpm * 1000) / 1000;
    j["bpm_precision"] = t.bpm_precision;
    j["first_beat_s"] = t.first_beat_s;
    j["offset"] = t.offset;
    j["offset_text"] = tempo_offset_text(t);
    j["bpms"] = tempo_bpms_text(t);
    if (!first_beat_doubt_words(t).empty())
        j["first_beat_doubt"] = {{"reason", first_beat_doubt_words(t)},
                                 {"other_first_beat_s", t.half_beat.other_first_beat_s},
                                 {"share", t.half_beat.between / t.half_beat.beats}};
    if (!pick_doubt_words(t).empty())
        j["pick_doubt"] = {{"reason", pick_doubt_words(t)},
                           {"relation", relation_name(t.pick_doubt.relation)},
                           {"bpm", std::round(t.pick_doubt.bpm * 1000) / 1000},
                           {"strength", t.pick_doubt.strength}};
    // JSON null stands for "no attack found", in place of the negative time used inside the code.
    j["first_attack_s"] = t.first_attack_s < 0 ? nlohmann::json() : nlohmann::json(t.first_attack_s);
    j["rule"] = tempo_rule_words(t.rule);
    j["strength"] = t.strength;
    j["spread_ms"] = t.spread_ms;
    nlohmann::json alts = nlohmann::json::array();
    for (const tempo_alternative &a : t.alternatives)
        alts.push_back({{"bpm", std::round(a.bpm * 1000) / 1000},
                        {"relation", relation_name(a.relation)},
                        {"strength", a.strength},
                        {"fits", a.fits}});
    j["alternatives"] = alts;
    nlohmann::json down;
    down["guessed"] = t.downbeat.guessed;
    if (t.downbeat.guessed) {
        down["beat"] = t.downbeat.position;
        down["sureness"] = t.downbeat.sureness;
        down["or_beat"] = (t.downbeat.position + 2) % 4; // the other beat of the kicks' pair
        down["pair_sureness"] = t.downbeat.pair;
        down["from_start"] = t.downbeat.from_start;
    }
    j["downbeat"] = down;
    j["sections"] = drift_kind_name(t.sections.kind);
    // Written only when a map was tried, whether it was accepted or not. Each stretch gives its
    // beat, BPM and time. A precision is added only for stretches that have one in `m.precision`.
    if (t.changes.tried) {
        const tempo_map &m = t.changes;
        nlohmann::json changes;
        changes["accepted"] = m.accepted;
        if (!m.accepted)
            changes["reason"] = tempo_map_doubt_words(t);
        nlohmann::json list = nlohmann::json::array();
        for (size_t i = 0; i < m.bpms.size(); ++i) {
            nlohmann::json e = {{"beat", m.bpms[i].beat}, {"bpm", m.bpms[i].value}, {"time_s", m.change_s[i]}};
            if (i < m.precision.size())
                e["bpm_precision"] = m.precision[i];
            list.push_back(e);
        }
        changes["stretches"] = list;
        // The #BPMS text is left out for an empty map, rather than written as an empty string.
        if (!m.bpms.empty())
            changes["bpms"] = map_text(m.bpms);
        changes["spread_ms"] = m.spread_ms;
        j["changes"] = changes;
    }
    if (chart)
        j["against_chart"] = tempo_against_chart(t, *chart);
    return j;
}
