/*
 * Turns song_result records into what the user reads: a block per song or table rows on a stream,
 * pack and run summaries, and a JSON document. tally_song reduces each song to counts. summarise
 * groups those tallies by pack folder and sums each group through sum_up and cluster_pack, and
 * both the printers and the JSON read the summaries. unit_findings gathers the notes beyond the
 * choices; findings gives their long texts and findings_brief their short ones. Texts taken from
 * files go through one_line when printed, and put_text keeps non-UTF-8 bytes beside the JSON
 * value.
 */
#include "reports/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "judging/judge.h"

#include "reports/explain.h"
#include "reports/tempo_report.h"
#include "utf8.h"
#include "text/text.h"

namespace {

// These are the JSON names of the apply states. A value outside the enum falls back to "none".
const char *apply_state_name(apply_state a)
{
    switch (a) {
    case apply_state::none: return "none";
    case apply_state::unchanged: return "unchanged";
    case apply_state::would_apply: return "would_apply";
    case apply_state::applied: return "applied";
    case apply_state::refused: return "refused";
    }
    return "none";
}

} // namespace

// No "-0.0": a value that rounds to zero is shown as +0.0.
static double tidy(double v) { return std::fabs(v) < 0.05 ? 0.0 : v; }

// Because of tidy, -0.04 prints as "+0.0 ms", not "-0.0 ms".
std::string shift_text(double v) { return format_number("%+.1f ms", tidy(v)); }

std::string spread_text(const choice_result &c)
{
    // The low end is printed without a unit and the high end with one, for example "-3.2 .. +4.1
    // ms".
    return format_number("%+.1f", tidy(c.spread_low_ms)) + " .. " + shift_text(c.spread_high_ms);
}

std::string unit_name(const song_result &s, const unit_result &u)
{
    // Difficulty files measured together are named by their difficulties. Otherwise the timing's
    // label, if it has one, follows in brackets.
    if (!s.together.empty())
        return s.path + " (" + difficulties_words(u.unit) + ")";
    return u.unit.label.empty() ? s.path : s.path + " [" + u.unit.label + "]";
}

std::string fit(const std::string &s, size_t width)
{
    // A text that is too wide keeps its last width - 3 columns after "...". For example, a
    // 30-column path fitted to 20 shows "..." and its last 17 columns.
    if (display_width(s) <= width)
        return pad_to(s, width);
    // Keep the end: the song folder and file name tell songs apart.
    return pad_to("..." + last_columns(s, width - 3), width);
}

namespace {

// The part of a path before its last separator: "" when it has none, the
// root itself for a file at the root. On the bytes, so that a name that is
// not UTF-8 (which std::filesystem refuses on Windows) still has its folder.
std::string folder_of(const std::string &path)
{
#ifdef _WIN32
    // Windows paths may use either separator, so both count there.
    size_t at = path.find_last_of("/\\");
#else
    size_t at = path.rfind('/');
#endif
    if (at == std::string::npos)
        return "";
    // A file at the root, such as "/song.sm", gives "/" rather than "".
    return path.substr(0, at == 0 ? 1 : at);
}

// The pack a song belongs to, as the summary names it: the folder whose
// Pack.ini sets its target. Song folders given without their parents all
// name the folder above them ("." for "Song/song.sm", ".." for "song.sm").
std::string pack_name(const std::string &path)
{
    // Traced through: "Packs/P/Song/song.sm" gives song "Packs/P/Song" and pack "Packs/P".
    // "Song/song.sm" gives pack ".". "song.sm" and "./song.sm" give "..".
    std::string song = folder_of(path);
    if (song.empty() || song == ".")
        return "..";
    std::string pack = folder_of(song);
    return pack.empty() ? "." : pack;
}

pack_summary sum_up(const std::vector<const song_tally *> &songs, const thresholds &th)
{
    pack_summary sum;
    std::vector<chart_shift> charts;
    for (const song_tally *song : songs) {
        const song_tally &s = *song;
        ++sum.songs;
        // An unreadable song counts once as failed and adds no timings.
        if (s.unreadable) {
            ++sum.failed;
            continue;
        }
        if (s.with_findings)
            ++sum.with_findings;
        for (const timing_tally &u : s.timings) {
            ++sum.timings;
            std::string target = describe_target(u.target);
            // Each target is kept once per description, in the order it is first met.
            if (std::none_of(sum.targets.begin(), sum.targets.end(),
                             [&](const sync_target &t) { return describe_target(t) == target; }))
                sum.targets.push_back(u.target);
            // Only measured timings add shifts. An unmeasured timing counts as failed, so failed
            // adds up unreadable songs and failed timings.
            if (!u.measured) {
                ++sum.failed;
            } else {
                ++sum.measured;
                sum.shifts.push_back(u.shift_ms);
                // cluster_pack gets the library shift (the attacks against the beats) together
                // with the target. It counts conventions on the first and takes the median on
                // their difference.
                charts.push_back({u.name, u.library_shift_ms, u.target.ms});
                if (u.needs_change)
                    ++sum.need_change;
                else
                    ++sum.in_sync;
            }
            // Apply states are counted whether or not the timing was measured.
            if (u.state == apply_state::applied)
                ++sum.applied;
            if (u.state == apply_state::would_apply)
                ++sum.would_apply;
            if (u.state == apply_state::refused)
                ++sum.refused;
        }
    }
    sum.clusters = cluster_pack(charts, th.tolerance_ms);
    // The run's median comes from the clusters, and is NaN when nothing was measured.
    sum.median_shift_ms = sum.clusters.median_ms;
    return sum;
}

} // namespace

song_tally tally_song(const song_result &s, const thresholds &th)
{
    song_tally t;
    t.path = s.path;
    // The unchanged mark is taken before the early return, so every tally carries it.
    // unchanged_since_last_run is false for a song with an error.
    t.unchanged = unchanged_since_last_run(s);
    // song_failure_words is the one test for an unreadable song, so this tally and the table row
    // agree on it.
    if (!song_failure_words(s).empty()) {
        t.unreadable = true;
        return t;
    }
    for (const unit_result &u : s.units) {
        // findings_brief builds every unit's findings, including those of unmeasured units.
        t.with_findings = t.with_findings || !findings_brief(u).empty();
        timing_tally k;
        k.target = u.target;
        k.measured = u.measurement.measured;
        if (k.measured) {
            // Reading choices[0], the strongest choice, requires a measured timing to carry at
            // least one choice.
            k.shift_ms = u.judgement.choices[0].shift_ms;
            k.library_shift_ms = u.judgement.choices[0].library_shift_ms;
            k.name = unit_name(s, u);
            k.needs_change = needs_change(u, th);
        }
        // The apply state is copied for measured and unmeasured timings alike.
        k.state = u.decision.state;
        t.timings.push_back(k);
    }
    return t;
}

summary summarise(const std::vector<song_tally> &songs, const thresholds &th)
{
    std::vector<const song_tally *> all;
    // by_pack is a std::map and sorts its keys, so this vector keeps the packs in the order they
    // first appear in the run.
    std::vector<std::string> packs; // in the order of the run
    std::map<std::string, std::vector<const song_tally *>> by_pack;
    for (const song_tally &s : songs) {
        all.push_back(&s);
        std::string pack = pack_name(s.path);
        if (!by_pack.count(pack))
            packs.push_back(pack);
        by_pack[pack].push_back(&s);
    }
    summary sum;
    // The whole run fills the summary's pack_summary base, and each pack below gets its own
    // figures.
    static_cast<pack_summary &>(sum) = sum_up(all, th);
    // With a single pack the run's figures already say everything, so packs stays empty and the
    // printers and the JSON show one block.
    if (packs.size() > 1)
        for (const std::string &pack : packs) {
            sum.packs.push_back(sum_up(by_pack[pack], th));
            sum.packs.back().pack = pack;
        }
    for (const song_tally &s : songs)
        if (s.unchanged)
            ++sum.unchanged;
    return sum;
}

summary summarise(const std::vector<song_result> &songs, const thresholds &th)
{
    std::vector<song_tally> tallies;
    for (const song_result &s : songs)
        tallies.push_back(tally_song(s, th));
    return summarise(tallies, th);
}

std::string song_failure_words(const song_result &s)
{
    if (!s.error.empty())
        return "cannot be read: " + s.error;
    // A file whose tempo was asked for but not found, and which gave no timings, fails with the
    // tempo's doubt words. If it has any unit, it is reported normally.
    if (s.tempo_asked && !s.tempo.found && s.units.empty())
        return tempo_doubt_words(s.tempo);
    return "";
}

bool unchanged_since_last_run(const song_result &s)
{
    // The guard on an empty list is needed because all_of is true for none. A song with no units
    // is therefore never unchanged.
    return s.error.empty() && !s.units.empty() &&
           std::all_of(s.units.begin(), s.units.end(),
                       [](const unit_result &u) { return u.measurement.cached; });
}

std::string advice(const unit_result &u, const thresholds &th)
{
    // There is nothing to advise without a measured choice.
    if (!u.measurement.measured || u.judgement.choices.empty())
        return "";
    const choice_result &c = u.judgement.choices[0];
    // `a` is the distance from where the target wants the attacks. `raw` is where they sit against
    // the chart's own beats, which is what the text tells the author.
    double a = std::fabs(c.shift_ms);
    double raw = c.library_shift_ms;
    std::string attacks = format_number("%.1f", std::fabs(raw)) + " ms " + (raw >= 0 ? "after" : "before") +
                          " the chart's beats";
    // With a target other than the beats themselves, say where it wants them.
    std::string wants;
    if (u.target.ms != 0)
        wants = "; the " + target_name(u.target) + " target wants them " +
                format_number("%.1f ms", std::fabs(u.target.ms)) + (u.target.ms > 0 ? " after" : " before");
    std::string text;
    // Off-beat doubt changes only the in-sync case: the off-beat fix is offered in place of
    // "nothing to change".
    if (a <= th.tolerance_ms && u.judgement.doubt.kind == doubt_kind::off_beats) {
        // In sync by the shift, which is where beats on the off-beats look right.
        text = "The music's attacks nearest the chart's beats sit " + attacks + wants +
               ",\nbut stronger ones sit half a beat later: " +
               off_beat_fix_words(u.unit, u.judgement.off_beat.offset_text) + ".";
    } else if (a <= th.tolerance_ms) {
        text = "In sync: the music's attacks sit " + attacks + wants + ",\nwithin the " +
               format_number("%g", th.tolerance_ms) + " ms tolerance; nothing to change.";
    } else {
        // A positive shift means the attacks come late, so the beats must move later by the same
        // amount.
        bool later = c.shift_ms > 0;
        text = "The music's attacks come " + attacks + wants + ",\nso the beats should come " +
               format_number("%.1f", a) + " ms " + (later ? "later" : "earlier") + ": " +
               one_line(fix_advice_words(u.unit, c.offset_text)) + ".";
    }
    // Any doubt adds its warning, whichever branch wrote the text.
    if (u.judgement.doubt.kind != doubt_kind::none)
        text += "\nBe careful, this result is uncertain: " + doubt_text(u.judgement.doubt) +
                ". Look at the map.";
    return text;
}

// Everything the tool noticed about a measured (or failed) timing beyond
// the choices: a cut file, a chart in progress or one longer than its music,
// the MP3 timeline, and how the sections disagree.
std::vector<finding> unit_findings(const unit_result &u)
{
    const measurement_result &m = u.measurement;
    std::vector<finding> out;
    // Each finding carries a long text and a brief. An empty brief keeps a finding out of the
    // table note.
    if (decoded_short(m.duration, m.expected_duration))
        out.push_back({finding_kind::damaged,
                       "Heard: " + decoded_short_text(m.duration, m.expected_duration) + ".",
                       "damaged: only " + format_number("%.1f s", m.duration) + " of " +
                           format_number("%.1f s", m.expected_duration) + " decoded"});
    // whole_song selects the notes-end finding. Only otherwise is the chart checked against the
    // music's length, with a one-second margin and a known duration.
    if (m.whole_song)
        out.push_back({finding_kind::notes_end,
                       notes_end_text(m.notes_end, m.notes_end_beat, m.duration),
                       "notes end at " + clock_text(m.notes_end) + " of " + clock_text(m.duration)});
    else if (m.chart_end > m.duration + 1 && m.duration > 0)
        out.push_back({finding_kind::chart_longer,
                       "The chart runs " + format_number("%.1f s", m.chart_end - m.duration) +
                           " longer than its music (" + format_number("%.1f s", m.duration) + ").",
                       "the chart runs " + format_number("%.1f s", m.chart_end - m.duration) +
                           " past its music"});
    // The MP3 text needs the first choice's shift, which exists only for a measured timing.
    if (m.mp3 && m.measured)
        out.push_back({finding_kind::mp3_timeline,
                       mp3_timeline_text(m.timeline, u.judgement.choices[0].shift_ms), ""});
    if (!u.twin_note.empty())
        out.push_back({finding_kind::twin, u.twin_note, "the .sm beside it is out of step"});
    // Every stretch with a pattern gets its sentence, and none of them adds a brief.
    for (const segment_diagnosis &s : m.stretches.segments) {
        std::string t = stretch_text(s, m.stretches.segments.size() == 1);
        if (!t.empty())
            // A table row has it already: the doubt and the failure reason
            // carry the pattern.
            out.push_back({finding_kind::stretches, t, ""});
    }
    return out;
}

std::vector<std::string> findings(const unit_result &u)
{
    std::vector<std::string> out;
    for (const finding &f : unit_findings(u))
        out.push_back(f.text);
    return out;
}

std::string findings_brief(const unit_result &u)
{
    std::string out;
    for (const finding &f : unit_findings(u))
        if (!f.brief.empty())
            out += (out.empty() ? "" : "; ") + f.brief;
    return out;
}

static void print_lines(std::ostream &out, const std::string &text)
{
    // Each line is indented by two spaces. An empty text prints nothing, and a final line end adds
    // no empty line.
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        out << "  " << text.substr(at, nl - at) << "\n";
        at = nl + 1;
    }
}

namespace {

// Where the map went, or why it was not written.
void print_map_line(std::ostream &out, const unit_result &u)
{
    // The lag range printed is symmetric: minus and plus map_range ms. The path line and the error
    // line can both appear.
    if (!u.map.path.empty())
        out << "  map:    " << one_line(u.map.path) << " (lags -" << u.measurement.map_range << " .. +"
            << u.measurement.map_range << " ms)\n";
    if (!u.map.error.empty())
        out << "  map not written: " << one_line(u.map.error) << "\n";
}

} // namespace

void print_song(std::ostream &out, const song_result &s, const thresholds &th)
{
    // Names and values from files stay within their line: a line feed in a
    // folder name cannot fake a line of output.
    out << one_line(s.path);
    if (!s.title.empty())
        out << "  (\"" << one_line(s.title) << "\")";
    out << "\n";
    // An unreadable file gets a single line and nothing else.
    if (!s.error.empty()) {
        out << "  cannot be read: " << one_line(s.error) << "\n";
        return;
    }
    if (s.tempo_asked)
        print_tempo(out, s.tempo, s.simfile && !s.units.empty() ? &s.units[0].unit.t : nullptr);
    if (!s.new_chart.path.empty())
        out << "  " << one_line(new_chart_words(s.new_chart)) << "\n";
    // The count check protects the indexing below: charts holds this file's chart first, then one
    // chart per path in together.
    if (!s.together.empty() && !s.units.empty() && s.units[0].unit.charts.size() == s.together.size() + 1) {
        // One measurement for the song's difficulty files, each named.
        const std::vector<std::string> &charts = s.units[0].unit.charts;
        out << "  " << charts.size() << " difficulties, measured together: " << one_line(charts[0])
            << " (this file)";
        for (size_t i = 0; i < s.together.size(); ++i)
            out << "; " << one_line(charts[i + 1]) << " (" << one_line(s.together[i]) << ")";
        out << "\n";
    }
    for (const unit_result &u : s.units) {
        // A single unlabelled timing needs no heading.
        if (s.units.size() > 1 || !u.unit.label.empty()) {
            if (u.unit.label.empty())
                out << "  Song timing";
            else
                out << "  Chart " << one_line(u.unit.label) << " (timing of its own)";
            if (u.unit.label.empty() && !u.unit.charts.empty()) {
                out << ", used by";
                for (size_t i = 0; i < u.unit.charts.size(); ++i)
                    out << (i ? ", " : " ") << one_line(u.unit.charts[i]);
            }
            out << "\n";
        }
        if (!u.unit.music.empty())
            out << "  music:  " << one_line(u.unit.music) << (u.measurement.duration > 0 ? format_number(" (%.1f s)", u.measurement.duration) : "")
                << "\n";
        if (!u.unit.music_note.empty())
            out << "  note:   " << one_line(u.unit.music_note) << "\n";
        // An unmeasured timing still shows its findings, map line and listen text, but no choices
        // or advice.
        if (!u.measurement.measured) {
            out << "  not measured: " << one_line(u.measurement.error) << "\n";
            for (const std::string &f : findings(u))
                print_lines(out, f);
            print_map_line(out, u);
            print_lines(out, listen_text(u.listen));
            continue;
        }
        out << "  " << one_line(offset_now_words(u.unit)) << "; " << u.measurement.beat_count << " beats measured.\n";
        out << "  target: " << one_line(describe_target(u.target)) << "\n";
        out << "     new #OFFSET   shift        strength   spread (10% .. 90%)\n";
        // Choices are numbered from 1, strongest first; advice reads choice 1.
        for (size_t i = 0; i < u.judgement.choices.size(); ++i) {
            const choice_result &c = u.judgement.choices[i];
            out << "  " << i + 1 << "  " << pad_to(one_line(c.offset_text), 12) << "  "
                << pad_to(shift_text(c.shift_ms), 11) << "  "
                << pad_to(format_number("%.2f", c.strength), 9) << "  " << spread_text(c) << "\n";
        }
        print_lines(out, advice(u, th));
        for (const std::string &f : findings(u))
            print_lines(out, f);
        print_map_line(out, u);
        if (u.decision.state != apply_state::none)
            out << "  --apply: " << one_line(apply_text(u.decision)) << "\n";
        print_lines(out, listen_text(u.listen));
    }
}

offset_columns offset_columns_for(const std::vector<chart_format> &formats)
{
    offset_columns c;
    // offset_column_words names the column from the formats. Only the word "offset" brings a unit
    // into the cells.
    c.now = offset_column_words(formats);
    c.suggested = "new " + c.now;
    c.with_unit = c.now == "offset";
    // Room for the words, and for a number with its unit ("-0.2986 s").
    size_t least = c.with_unit ? 11 : 9;
    c.now_width = std::max(least, c.now.size());
    c.suggested_width = std::max(least + 2, c.suggested.size());
    return c;
}

void print_table_header(std::ostream &out, size_t w, const offset_columns &c)
{
    // The header's fixed gaps match the row widths: shift takes 10 columns plus 2, strength 8 plus
    // 2, and spread 16 plus 2.
    out << fit("song", w) << "  " << pad_to(c.now, c.now_width) << "  shift       "
        << pad_to(c.suggested, c.suggested_width) << "  strength  spread            note\n";
}

void print_table_rows(std::ostream &out, const song_result &s, const thresholds &th, size_t w,
                      const offset_columns &cols)
{
    // A song that failed as a whole takes one row with the reason.
    const std::string failure = song_failure_words(s);
    if (!failure.empty()) {
        out << fit(one_line(s.path), w) << "  " << one_line(failure) << "\n";
        return;
    }
    for (const unit_result &u : s.units) {
        // Difficulty files measured together: the first names the row, the
        // note names them all (the column is as wide as the paths).
        std::string name = fit(one_line(s.together.empty() ? unit_name(s, u) : s.path), w);
        std::string found = findings_brief(u);
        if (!s.together.empty())
            found = difficulties_words(u.unit) + (found.empty() ? "" : "; " + found);
        if (!u.measurement.measured) {
            out << name << "  failed: "
                << one_line(u.measurement.error + (found.empty() ? "" : "; " + found)) << "\n";
            continue;
        }
        const choice_result &c = u.judgement.choices[0];
        // The note collects, in order: the verdict, any doubt, the number of choices, the brief
        // findings and the apply outcome.
        std::string note = needs_change(u, th) ? "needs a change" : "in sync";
        if (u.judgement.doubt.kind != doubt_kind::none)
            note += "; uncertain: " + doubt_text(u.judgement.doubt);
        if (u.judgement.choices.size() > 1)
            note += "; " + std::to_string(u.judgement.choices.size()) + " choices";
        if (!found.empty())
            note += "; " + found;
        if (u.decision.state != apply_state::none)
            note += "; " + apply_text(u.decision);
        out << name << "  "
            << pad_to(one_line(offset_cell_text(u.unit.format, u.unit.offset_text, cols.with_unit)),
                      cols.now_width)
            << "  " << pad_to(shift_text(c.shift_ms), 10) << "  "
            << pad_to(one_line(offset_cell_text(u.unit.format, c.offset_text, cols.with_unit)),
                      cols.suggested_width)
            << "  "
            << pad_to(format_number("%.2f", c.strength), 8) << "  " << pad_to(spread_text(c), 16) << "  "
            << one_line(note) << "\n";
    }
}

namespace {

// "3 songs (4 timings): 3 measured, 1 failed"
std::string counts_text(const pack_summary &p)
{
    // The timings count is shown only when it differs from the songs count.
    return std::to_string(p.songs) + (p.songs == 1 ? " song" : " songs") +
           (p.timings != p.songs ? " (" + std::to_string(p.timings) + " timings)" : "") + ": " +
           std::to_string(p.measured) + " measured, " + std::to_string(p.failed) + " failed";
}

// "2 need a change of more than 3 ms; 1 are in sync"
std::string changes_text(const pack_summary &p, const thresholds &th)
{
    return std::to_string(p.need_change) + " need a change of more than " +
           format_number("%g", th.tolerance_ms) + " ms; " + std::to_string(p.in_sync) + " are in sync";
}

} // namespace

void print_pack_summary(std::ostream &out, const pack_summary &sum, const thresholds &th)
{
    out << counts_text(sum) << ".\n";
    for (const sync_target &t : sum.targets)
        out << "Target: " << one_line(describe_target(t)) << "\n";
    // with_findings counts songs, not timings.
    if (sum.with_findings > 0)
        out << sum.with_findings << (sum.with_findings == 1 ? " song has" : " songs have")
            << " findings (a damaged music file, a chart in progress, ...): see their rows.\n";
    if (sum.measured > 0) {
        out << changes_text(sum, th) << ".\n";
        const pack_clusters &c = sum.clusters;
        out << "Against the beats: " << c.near_null << " null-synced (attacks within "
            << format_number("%g", th.tolerance_ms) << " ms of the beats), " << c.near_itg
            << " ITG-synced (within " << format_number("%g", th.tolerance_ms) << " ms of +9 ms), "
            << c.elsewhere << " elsewhere.\n";
        // Outliers are listed only when there is a majority. At most ten are named, then a count
        // of the rest.
        if (c.majority && !c.outliers.empty()) {
            const size_t shown = 10;
            const char *majority = convention_name(*c.majority);
            out << "Mostly " << majority << "-synced; not " << majority << ":";
            for (size_t i = 0; i < c.outliers.size() && i < shown; ++i)
                out << (i ? ", " : " ") << one_line(c.outliers[i]);
            if (c.outliers.size() > shown)
                out << " and " << c.outliers.size() - shown << " more";
            out << ".\n";
        }
        double m = sum.median_shift_ms;
        // null_target holds only when the pack has exactly one target and it is null. The wording
        // of the bias and the ITG hint both depend on it.
        bool null_target = sum.targets.size() == 1 && sum.targets[0].kind == target_kind::null;
        out << "Median shift: " << shift_text(m);
        // Fewer than three charts can never agree under cluster_pack's rule, so the median is
        // printed without a verdict.
        if (!c.agree)
            out << (c.charts < 3 ? ".\n" : ": the charts' shifts do not agree, so no pack-wide bias.\n");
        else if (std::fabs(m) > th.tolerance_ms)
            out << ": the shifts agree, and the pack as a whole puts its beats "
                << format_number("%.1f", std::fabs(m)) << " ms " << (m > 0 ? "ahead of" : "behind")
                << (null_target ? " the music" : " where the target wants them") << ".\n";
        else
            out << ": the shifts agree; no bias across the pack.\n";
        // A pack measured against null whose majority sits at +9 ms is pointed to the ITG bias.
        if (c.majority == target_kind::itg && null_target)
            out << "This pack looks ITG-synced: --bias itg (or SyncOffset=ITG in its Pack.ini) "
                   "measures it against that.\n";
    }
}

void print_run_summary(std::ostream &out, const summary &sum, const thresholds &th, bool applying)
{
    // unchanged counts songs whose timings all came from the cache.
    if (sum.unchanged > 0)
        out << sum.songs << (sum.songs == 1 ? " song: " : " songs: ") << sum.unchanged
            << " unchanged since the last run, " << sum.songs - sum.unchanged << " measured.\n";
    if (!sum.packs.empty()) {
        out << "The whole run, " << sum.packs.size() << " packs: " << counts_text(sum);
        if (sum.measured > 0)
            out << "; " << changes_text(sum, th);
        out << ".\n";
    }
    // dry_run decides whether the would-be writes or the actual writes are reported.
    if (applying)
        out << "--apply: "
            << (sum.dry_run ? std::to_string(sum.would_apply) + " would be written (dry run)"
                            : std::to_string(sum.applied) + " written")
            << ", " << sum.refused << " refused.\n";
}

void print_summary(std::ostream &out, const summary &sum, const thresholds &th, bool applying)
{
    // A single pack prints one block. Otherwise each pack prints its own block, and
    // print_run_summary then adds the run's totals.
    if (sum.packs.empty()) {
        out << "\n";
        print_pack_summary(out, sum, th);
    } else {
        for (const pack_summary &p : sum.packs) {
            out << "\nPack " << one_line(p.pack) << "\n";
            print_pack_summary(out, p, th);
        }
        out << "\n";
    }
    print_run_summary(out, sum, th, applying);
}

void print_legend(std::ostream &out, bool table, bool with_map, bool command_line)
{
    if (command_line)
        out << "\nHow to read this:\n";
    // The legend's text follows the table's columns. The choices paragraph is left out of the
    // table form, and the map paragraph is shown only when a map was asked for.
    out << "  shift     how far the music's attacks sit after where the target wants them (null:\n"
           "            on the chart's beats; ITG: 9 ms after). The new #OFFSET moves them there.\n"
           "  strength  how clearly the attacks gather at that shift; the clearest place scores 1.00.\n"
           "  spread    where most 8-beat sections of the song sit around that shift (10th to 90th\n"
           "            percentile). When they disagree, syncprobe measures the song stretch by\n"
           "            stretch and says whether the attacks drift (a BPM slightly off), jump\n"
           "            (a tempo change or a missing stop) or scatter (a loose recording).\n";
    if (!table)
        out << "  Choices 2 and 3, when shown, are other places where attacks gather (off-beat hits,\n"
               "  echoes); choice 1 is the strongest.\n";
    if (with_map)
        out << "  map       time runs left to right; up is later, down earlier (lag of the attacks);\n"
               "            bright means strong attacks. Blue line: the beats as the chart has them;\n"
               "            orange dashes: the choices; light-blue trace: where each section sits.\n";
    if (command_line)
        out << "  Use -q to leave this out, --json for scripts, --help for everything.\n";
}

namespace {

using nlohmann::json;

// These are the digits used to write a byte as two lowercase hex digits.
const char HEX[] = "0123456789abcdef";

// Every byte from 0x80 up written as \xNN (and a backslash as \\).
std::string escaped_bytes(const std::string &text)
{
    std::string raw;
    for (unsigned char c : text) {
        // Only bytes from 0x80 up and the backslash change, so the escaping can be undone. For
        // example, a Latin-1 é (0xe9) becomes \xe9.
        if (c >= 0x80)
            raw += std::string("\\x") + HEX[c >> 4] + HEX[c & 15];
        else if (c == '\\')
            raw += "\\\\";
        else
            raw += static_cast<char>(c);
    }
    return raw;
}

bool is_utf8(const std::string &text)
{
    // utf8_characters reports validity through the pointer, and its own result is not used here.
    bool valid = false;
    utf8_characters(text, &valid);
    return valid;
}

// A text taken from a file or a path. One that is not UTF-8 is shown with
// its stray bytes replaced (when the document is written), and also given
// byte for byte as "KEY_bytes", so that a script can still find the file.
void put_text(json &j, const std::string &key, const std::string &text)
{
    j[key] = text;
    // Only texts that fail the check get the _bytes key, so a script can test for its presence.
    if (!is_utf8(text))
        j[key + "_bytes"] = escaped_bytes(text);
}

// The same, null when empty.
void put_text_or_null(json &j, const std::string &key, const std::string &text)
{
    if (text.empty())
        j[key] = nullptr;
    else
        put_text(j, key, text);
}

// A list of such texts: when any is not UTF-8, the whole list byte for
// byte beside it, in the same order.
void put_texts(json &j, const std::string &key, const std::vector<std::string> &texts)
{
    j[key] = texts;
    // It is all or nothing: a single non-UTF-8 text writes the whole list byte for byte, so
    // indexes stay aligned.
    if (std::all_of(texts.begin(), texts.end(), is_utf8))
        return;
    json raw = json::array();
    for (const std::string &t : texts)
        raw.push_back(escaped_bytes(t));
    j[key + "_bytes"] = raw;
}

// JSON has no NaN or infinity, so those values become null.
json number_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

const char *source_name(bias_source s)
{
    switch (s) {
    case bias_source::flag: return "flag";
    case bias_source::pack_ini: return "pack_ini";
    case bias_source::none: return "default";
    }
    return "default";
}

json target_json(const sync_target &t)
{
    json j = {{"name", target_name(t)}, {"bias_ms", t.ms}, {"source", source_name(t.source)}};
    put_text_or_null(j, "pack_ini", t.where);
    return j;
}

json mp3_json(const unit_result &u)
{
    if (!u.measurement.mp3)
        return nullptr;
    const mp3_timeline &t = u.measurement.timeline;
    // This converts sample counts to ms at the file's rate.
    auto ms_of = [&](long n) { return 1000.0 * n / t.rate; };
    json j = {{"timeline", "game"},
              {"tag", mp3_tag_name(t.tag)},
              {"rate", t.rate},
              {"frame_samples", t.frame_samples},
              {"frames", t.frames >= 0 ? json(t.frames) : json(nullptr)}};
    put_text_or_null(j, "encoder", t.encoder);
    if (t.lame) {
        j["encoder_delay_samples"] = t.delay;
        j["encoder_delay_ms"] = ms_of(t.delay);
        j["padding_samples"] = t.padding;
        j["padding_ms"] = ms_of(t.padding);
        j["gapless_start_ms"] = ms_of(gapless_start_samples(t));
        // The gapless shift needs the first choice's shift, so an unmeasured timing gets null.
        j["gapless_shift_ms"] = u.measurement.measured ? number_or_null(gapless_shift_ms(
                                                 t, u.judgement.choices[0].shift_ms))
                                           : json(nullptr);
    } else {
        // Without LAME data the same keys appear as null, so the object keeps one shape.
        for (const char *k : {"encoder_delay_samples", "encoder_delay_ms", "padding_samples",
                              "padding_ms", "gapless_start_ms", "gapless_shift_ms"})
            j[k] = nullptr;
    }
    return j;
}

json stretches_json(const stretch_report &r)
{
    json segments = json::array();
    for (const segment_diagnosis &s : r.segments) {
        json parts = json::array();
        for (const stretch_shift &x : s.stretches)
            parts.push_back({{"start_s", x.start_s},
                             {"end_s", x.end_s},
                             {"first_beat", x.first_beat},
                             {"measured", x.measured},
                             {"shift_ms", x.measured ? json(x.shift_ms) : json(nullptr)},
                             {"strength", x.measured ? json(x.strength) : json(nullptr)}});
        const drift_diagnosis &d = s.diagnosis;
        // text is the sentence stretch_text gives, with the same `only` rule the printed findings
        // use.
        json jd = {{"kind", drift_kind_name(d.kind)},
                   {"stretches", d.stretches},
                   {"residual_ms", d.residual_ms},
                   {"scatter_ms", d.scatter_ms},
                   {"text", stretch_text(s, r.segments.size() == 1)}};
        // The drift and jump fields are added only for their own kind.
        if (d.kind == drift_kind::drift) {
            jd["slope_ms_per_min"] = d.slope_ms_per_min;
            jd["slope_error_ms_per_min"] = d.slope_error_ms_per_min;
            jd["suggested_bpm"] = s.suggested_bpm;
            jd["bpm_precision"] = s.bpm_precision;
            jd["bpm_checked"] = s.bpm_checked;
            jd["bpm_agrees"] = s.bpm_agrees;
            jd["checked_spread_ms"] = number_or_null(s.checked_spread_ms);
        }
        if (d.kind == drift_kind::jump) {
            jd["jump_ms"] = d.jump_ms;
            jd["jump_at_s"] = d.jump_at_s;
            jd["jump_beat"] = d.jump_beat;
        }
        segments.push_back({{"first_beat", s.first_beat},
                            {"last_beat", number_or_null(s.last_beat)},
                            {"bpm", s.bpm},
                            {"stretches", parts},
                            {"diagnosis", jd}});
    }
    return {{"examined", r.examined}, {"segments", segments}};
}

// The figures of a pack, or of the whole run.
json pack_json(const pack_summary &p, bool applying)
{
    const pack_clusters &c = p.clusters;
    json targets = json::array();
    for (const sync_target &t : p.targets)
        targets.push_back(describe_target(t));
    json js = {{"songs", p.songs},
               {"timings", p.timings},
               {"measured", p.measured},
               {"failed", p.failed},
               {"need_change", p.need_change},
               {"in_sync", p.in_sync},
               {"with_findings", p.with_findings},
               {"median_shift_ms", number_or_null(p.median_shift_ms)},
               {"targets", targets},
               {"clusters",
                {{"near_null", c.near_null},
                 {"near_itg", c.near_itg},
                 {"elsewhere", c.elsewhere},
                 {"majority", c.majority ? json(convention_name(*c.majority)) : json(nullptr)},
                 {"outliers", c.outliers},
                 {"agree", c.agree}}}};
    // The apply counts are written only when applying.
    if (applying) {
        js["applied"] = p.applied;
        js["would_apply"] = p.would_apply;
        js["refused"] = p.refused;
    }
    return js;
}

json thresholds_json(const thresholds &th)
{
    return {{"tolerance_ms", th.tolerance_ms},
            {"min_strength", th.min_strength},
            {"rival", th.rival},
            {"max_spread_ms", th.max_spread_ms}};
}

json choices_json(const std::vector<choice_result> &choices)
{
    json cs = json::array();
    for (const choice_result &c : choices)
        cs.push_back({{"offset", c.offset},
                      {"offset_text", c.offset_text},
                      {"shift_ms", c.shift_ms},
                      {"library_offset", c.library_offset},
                      {"library_shift_ms", c.library_shift_ms},
                      {"strength", c.strength},
                      {"spread_low_ms", c.spread_low_ms},
                      {"spread_high_ms", c.spread_high_ms}});
    return cs;
}

// The timing as the simfile gives it.
void put_unit(json &j, const timing_unit &t)
{
    put_text(j, "label", t.label);
    put_texts(j, "charts", t.charts);
    put_text(j, "music", t.music);
    if (!t.stems.empty())
        put_texts(j, "stems", t.stems);
    if (!t.music_note.empty())
        put_text(j, "music_note", t.music_note);
    j["current_offset"] = t.t.offset;
    put_text(j, "offset_text", t.offset_text);
}

void put_measurement(json &j, const unit_result &u)
{
    const measurement_result &m = u.measurement;
    j["duration_s"] = m.duration;
    j["beat_count"] = m.beat_count;
    j["measured"] = m.measured;
    j["cached"] = m.cached;
    put_text_or_null(j, "error", m.error);
    j["library_error"] = m.library_error.empty() ? json(nullptr) : json(m.library_error);
    j["mp3"] = mp3_json(u);
    j["expected_duration_s"] = number_or_null(m.expected_duration);
    j["decoded_short"] = decoded_short(m.duration, m.expected_duration);
    j["whole_song"] = m.whole_song;
    // A value of zero or below means unknown and is written as null.
    j["chart_end_s"] = m.chart_end > 0 ? json(m.chart_end) : json(nullptr);
    j["notes_end_s"] = m.notes_end > 0 ? json(m.notes_end) : json(nullptr);
    j["stretches"] = stretches_json(m.stretches);
    j["findings"] = findings(u);
    j["findings_brief"] = findings_brief(u);
    if (m.measured)
        j["map_range_ms"] = m.map_range;
}

void put_judgement(json &j, const unit_result &u, const thresholds &th)
{
    j["choices"] = choices_json(u.judgement.choices);
    // The choices are always written, but the judgement fields only for a measured timing.
    if (!u.measurement.measured)
        return;
    j["needs_change"] = needs_change(u, th);
    const doubt_about_result &d = u.judgement.doubt;
    j["doubt"] = d.kind == doubt_kind::none ? json(nullptr) : json(doubt_text(d));
}

// The check of the off-beats as measured, with the #OFFSET judging turned
// to the target when the attacks there are stronger.
json off_beat_json(const unit_result &u)
{
    const off_beat_check &c = u.measurement.off_beat;
    const off_beat_move &move = u.judgement.off_beat;
    // The turned #OFFSET is given only when the off-beats are stronger.
    return {{"checked", c.checked},
            {"stronger", c.stronger},
            {"offset", c.stronger ? json(move.offset) : json(nullptr)},
            {"offset_text", c.stronger ? json(move.offset_text) : json(nullptr)}};
}

void put_map(json &j, const map_result &m)
{
    if (!m.path.empty())
        put_text(j, "map", m.path);
    if (!m.error.empty())
        put_text(j, "map_error", m.error);
}

void put_decision(json &j, const offset_decision &d)
{
    if (d.state == apply_state::none)
        return;
    json a = {{"state", apply_state_name(d.state)}};
    put_text(a, "note", decision_note(d));
    put_text_or_null(a, "backup", d.backup);
    if (!d.together.empty()) {
        // Every file's backup, the song's first: "" where none was made.
        std::vector<std::string> backups{d.backup};
        backups.insert(backups.end(), d.together_backups.begin(), d.together_backups.end());
        // The resize pads missing backups with "" and cuts any extra, so entry i matches files[i]
        // in song_json.
        backups.resize(d.together.size() + 1);
        put_texts(a, "backups", backups);
    }
    j["apply"] = a;
}

json timing_json(const unit_result &u, const thresholds &th)
{
    json j;
    put_unit(j, u.unit);
    j["target"] = target_json(u.target);
    put_measurement(j, u);
    put_judgement(j, u, th);
    j["off_beat"] = off_beat_json(u);
    put_map(j, u.map);
    put_decision(j, u.decision);
    if (u.listen.asked)
        j["listen"] = listen_json(u.listen);
    return j;
}

json song_json(const song_result &s, const thresholds &th)
{
    json j;
    put_text(j, "path", s.path);
    // files lists the song's path first, then the difficulty files measured with it, in the same
    // order as the apply backups.
    std::vector<std::string> files{s.path};
    files.insert(files.end(), s.together.begin(), s.together.end());
    put_texts(j, "files", files);
    j["kind"] = s.simfile ? "simfile" : "music";
    if (!s.title.empty())
        put_text(j, "title", s.title);
    put_text_or_null(j, "error", s.error);
    if (s.tempo_asked)
        j["tempo"] = tempo_json(s.tempo, s.simfile && !s.units.empty() ? &s.units[0].unit.t : nullptr);
    if (!s.new_chart.path.empty()) {
        json n;
        put_text(n, "path", s.new_chart.path);
        n["written"] = s.new_chart.written;
        put_text_or_null(n, "error", s.new_chart.error);
        j["new_chart"] = n;
    }
    json timings = json::array();
    for (const unit_result &u : s.units) {
        timings.push_back(timing_json(u, th));
        // format is a simfile's chart format, and null for a music file.
        timings.back()["format"] = s.simfile ? json(chart_format_key(u.unit.format)) : json(nullptr);
    }
    j["timings"] = timings;
    return j;
}

} // namespace

nlohmann::json summary_json(const summary &sum, bool applying)
{
    // The run's figures sit at the top level. Each pack is listed under "packs" only when there is
    // more than one pack.
    json js = pack_json(sum, applying);
    js["unchanged"] = sum.unchanged;
    if (applying)
        js["dry_run"] = sum.dry_run;
    if (!sum.packs.empty()) {
        js["packs"] = json::array();
        for (const pack_summary &p : sum.packs) {
            json jp = pack_json(p, applying);
            put_text(jp, "pack", p.pack);
            js["packs"].push_back(jp);
        }
    }
    return js;
}

nlohmann::json report_json(const std::vector<song_result> &songs, const thresholds &th,
                           const summary &sum, bool applying)
{
    json doc;
    doc["thresholds"] = thresholds_json(th);
    json list = json::array();
    for (const song_result &s : songs)
        list.push_back(song_json(s, th));
    doc["songs"] = list;
    doc["summary"] = summary_json(sum, applying);
    return doc;
}

std::string to_json(const std::vector<song_result> &songs, const thresholds &th,
                    const summary &sum, bool applying)
{
    // Titles and paths of old packs are often Shift-JIS or Latin-1: their
    // stray bytes are shown replaced (U+FFFD); put_text kept the bytes.
    return report_json(songs, th, sum, applying).dump(2, ' ', false, json::error_handler_t::replace) +
           "\n";
}
