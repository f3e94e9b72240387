// Printing what was measured: a detailed text for one song, a table with a
// closing summary for many, or one JSON document.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "reports/pack_clusters.h"
#include "judging/result.h"

// What a set of songs shows together: one pack, or the whole run.
struct pack_summary {
    std::string pack;     // the pack folder (the song folders' parent); "" for the whole run
    int songs = 0;        // simfiles or music files looked at
    int timings = 0;      // measurements tried (split-timing charts count apart)
    int measured = 0;
    int failed = 0;       // timings not measured, and songs that cannot be read
    int need_change = 0;  // measured with a shift beyond the tolerance
    int in_sync = 0;
    int applied = 0;      // written by --apply
    int would_apply = 0;  // --dry-run: what --apply would write
    int refused = 0;
    int with_findings = 0;      // songs with a finding (a damaged file, a chart in progress, ...)
    double median_shift_ms = 0; // of the strongest choices, against their targets; NaN when none
    pack_clusters clusters;     // the library's shifts against the two conventions
    std::vector<sync_target> targets; // each target used (with where it came from), once
    std::vector<double> shifts;       // the strongest choices' shifts against their targets
};

// The whole run, and each of its packs apart when it holds more than one:
// each pack is summed up against its own target.
struct summary : pack_summary {
    bool dry_run = false; // nothing was written
    int unchanged = 0;    // songs whose every timing came from the cache of an earlier run
    std::vector<pack_summary> packs; // empty when the run holds one pack
};

summary summarise(const std::vector<song_result> &songs, const thresholds &th);

// What one song adds to a summary, and nothing else: small enough to hand
// from where the song was measured to where the run is summed up (the
// browser page measures songs in several workers and sums them up in one).
// summarise(songs) is summarise(tallies) of each song's tally.
struct timing_tally {
    sync_target target;
    bool measured = false;
    double shift_ms = 0;         // the strongest choice's, against the target
    double library_shift_ms = 0; // the same as the library reads it
    std::string name;            // as the summary names the chart
    bool needs_change = false;
    apply_state state = apply_state::none;
};
struct song_tally {
    std::string path;
    bool unreadable = false;     // the song's own error: no timing counted
    bool with_findings = false;
    bool unchanged = false;      // every timing came from the cache of an earlier run
    std::vector<timing_tally> timings;
};
song_tally tally_song(const song_result &s, const thresholds &th);
summary summarise(const std::vector<song_tally> &songs, const thresholds &th);
// Whether every timing of the song came from the cache of an earlier run.
bool unchanged_since_last_run(const song_result &s);
// Why the song as a whole has nothing measured, "" when it has timings: it
// cannot be read ("cannot be read: ..."), or it is a music file whose tempo
// was not found ("no tempo: ...").
std::string song_failure_words(const song_result &s);

// The sentence that says what a measurement means for the chart author.
std::string advice(const unit_result &u, const thresholds &th);

// What else the tool found about a timing, one finding per entry: its kind,
// its text in full (lines split by "\n"), and a few words for a table row:
// "" for the MP3 timeline, which says how the song was measured rather than
// what is wrong with it, and for the stretches' diagnosis, which the row's
// doubt or failure reason carries already.
enum class finding_kind { damaged, notes_end, chart_longer, mp3_timeline, twin, stretches };
struct finding {
    finding_kind kind;
    std::string text;
    std::string brief;
};
std::vector<finding> unit_findings(const unit_result &u);

// The texts of unit_findings, in full.
std::vector<std::string> findings(const unit_result &u);

// The few words of every finding that has them, "; " between them: what a
// table row shows. "" when there is none.
std::string findings_brief(const unit_result &u);

// One song in full: its timings, the choices and the advice.
void print_song(std::ostream &out, const song_result &s, const thresholds &th);

// The table's columns of offsets: their words and how wide they are, from
// the formats of the charts in it (offset_column_words). In a table of
// mixed formats each cell carries its unit.
struct offset_columns {
    std::string now = "#OFFSET";
    std::string suggested = "new #OFFSET";
    size_t now_width = 9, suggested_width = 11;
    bool with_unit = false;
};
offset_columns offset_columns_for(const std::vector<chart_format> &formats);

// Table: one line per timing (the header once, before the first line).
void print_table_header(std::ostream &out, size_t name_width, const offset_columns &c = {});
void print_table_rows(std::ostream &out, const song_result &s, const thresholds &th,
                      size_t name_width, const offset_columns &c = {});
void print_summary(std::ostream &out, const summary &sum, const thresholds &th, bool applying);
// print_summary's two parts: what one pack (or a run of one pack) shows, and
// the closing lines (the whole run when it held several packs; --apply).
void print_pack_summary(std::ostream &out, const pack_summary &p, const thresholds &th);
void print_run_summary(std::ostream &out, const summary &sum, const thresholds &th, bool applying);

// How to read the numbers and the map, for people new to the tool; with
// `command_line`, under a heading and with the flags that change the output.
void print_legend(std::ostream &out, bool table, bool with_map, bool command_line = true);

// The whole run as one JSON object, made from the records.
nlohmann::json report_json(const std::vector<song_result> &songs, const thresholds &th,
                           const summary &sum, bool applying);

// The summary part of that object.
nlohmann::json summary_json(const summary &sum, bool applying);

// ... and as the text of one JSON document.
std::string to_json(const std::vector<song_result> &songs, const thresholds &th,
                    const summary &sum, bool applying);

// A shift as the reports print it, "+23.6 ms" (never "-0.0").
std::string shift_text(double ms);

// A choice's spread, "-1.2 .. +3.4 ms".
std::string spread_text(const choice_result &c);

// The song's path, with the chart's label for a chart with timing of its own.
std::string unit_name(const song_result &s, const unit_result &u);


// Shown name of a song (its path) for the table, fitted into `width`.
std::string fit(const std::string &s, size_t width);
