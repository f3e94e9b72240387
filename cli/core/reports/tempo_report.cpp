#include "reports/tempo_report.h"

#include <algorithm>
#include <cmath>

#include "formats/offset_text.h"
#include "number_text.h"
#include "reports/explain.h"

namespace {

std::string bpm_text(double bpm) { return format_number("%.3f", bpm); }

// Two beat times are one when they are within a millisecond.
bool same_time(double a, double b) { return std::fabs(a - b) < 0.001; }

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

std::string downbeat_words(const tempo_result &t)
{
    const downbeat_guess &d = t.downbeat;
    if (!d.guessed)
        return "which beat starts the bar cannot be told (no kicks to go by)";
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
    int a = std::min(d.position, other), b = std::max(d.position, other);
    return "the bar seems to start on beat " + std::to_string(a) + " or " + std::to_string(b) +
           " (kicks on both, snares between; " + sure(d.pair) + ")" + lines;
}

} // namespace

std::string tempo_bpms_text(const tempo_result &t) { return "0.000=" + bpm_text(t.chart_bpm); }

std::string tempo_offset_text(const tempo_result &t)
{
    return format_offset_like("0.000", t.chart_offset);
}

std::string tempo_doubt_words(const tempo_result &t)
{
    std::string grid = "on the best grid (" + bpm_text(t.bpm) + " BPM) ";
    switch (t.doubt) {
    case tempo_doubt::none:
        return "";
    case tempo_doubt::no_period:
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
    }
    return "";
}

std::string tempo_against_chart(const tempo_result &t, const timing &chart)
{
    if (!t.found || chart.bpms.empty())
        return "";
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
    if (std::fabs(t.bpm - says) <= std::max(0.0005, t.bpm_precision))
        return "the music's tempo is the chart's: " + bpm_text(says) + " BPM";
    std::string s = "the music is at " + bpm_text(t.bpm) + " BPM; the chart says " + bpm_text(says);
    for (const tempo_alternative &a : t.alternatives)
        if (std::fabs(a.bpm - says) <= 0.005 * says)
            return s + " (the music's " + relation_name(a.relation) + " tempo, " + bpm_text(a.bpm) +
                   (a.fits ? ", fits too" : ", does not fit") + ")";
    return s;
}

std::string new_chart_words(const new_chart_result &n)
{
    if (n.path.empty())
        return "";
    if (n.written)
        return "new chart: " + n.path + " (no notes yet; open it in an editor)";
    return "new chart not written: " + n.path + ": " + n.error;
}

void print_tempo(std::ostream &out, const tempo_result &t, const timing *chart)
{
    if (!t.found) {
        out << "  " << tempo_doubt_words(t) << "\n";
        return;
    }
    out << "  tempo:  " << bpm_text(t.bpm) << " BPM (good to ±" << format_number("%.3f", t.bpm_precision)
        << "), ";
    if (t.steady)
        out << "picked because " << tempo_rule_words(t.rule) << "\n";
    else
        out << "not steady\n  " << tempo_doubt_words(t) << "\n";
    if (!t.alternatives.empty()) {
        out << "  also:  ";
        for (size_t i = 0; i < t.alternatives.size(); ++i) {
            const tempo_alternative &a = t.alternatives[i];
            out << (i ? ", " : " ") << relation_name(a.relation) << " " << bpm_text(a.bpm) << " ("
                << format_number("%.2f", a.strength) << (a.fits ? "" : ", does not fit") << ")";
        }
        out << "\n";
    }
    out << "  " << first_beat_words(t) << "\n";
    out << "  " << downbeat_words(t) << "\n";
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

nlohmann::json tempo_json(const tempo_result &t, const timing *chart)
{
    nlohmann::json j;
    j["found"] = t.found;
    j["steady"] = t.steady;
    if (!t.steady)
        j["reason"] = tempo_doubt_words(t);
    if (!t.found)
        return j;
    j["bpm"] = std::round(t.bpm * 1000) / 1000;
    j["bpm_precision"] = t.bpm_precision;
    j["first_beat_s"] = t.first_beat_s;
    j["offset"] = t.offset;
    j["offset_text"] = tempo_offset_text(t);
    j["bpms"] = tempo_bpms_text(t);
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
    if (chart)
        j["against_chart"] = tempo_against_chart(t, *chart);
    return j;
}
