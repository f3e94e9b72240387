// What --apply decides for one timing's #OFFSET, as a record: written (or
// would be), left alone, or refused and why. Deciding it is decide.h's,
// writing the file apply.h's; the words for it are made here, once.
#pragma once
#include <string>
#include <vector>

#include "formats/chart.h"
#include "judging/doubt.h"

enum class apply_state {
    none,        // --apply not asked for
    unchanged,   // in sync within the tolerance: nothing written
    would_apply, // --dry-run: what would be written
    applied,     // written
    refused,     // the measurement is not trustworthy enough (or cannot be written)
};

// Where the new value goes.
enum class offset_place {
    own,        // the timing's own #OFFSET
    song,       // the song's, which this chart reads
    split_own,  // a new #OFFSET of the chart's own (--split-offsets)
};

enum class refusal {
    no_offset_tag,      // nothing to change
    not_plain_number,   // the #OFFSET value is not one number (see `value_written`)
    uncertain,          // its own result is in doubt (see `doubt`)
    off_beats,          // in sync by its shift, but its beats may sit on the off-beats (`doubt`)
    charts_disagree,    // the song's #OFFSET is read by charts that want different values
    reader_uncertain,   // ... by a chart whose result is in doubt (`reader`, `doubt`)
    reader_unmeasured,  // ... by a chart that could not be measured (`reader`)
    no_place_for_own,   // the chart's #NOTEDATA has no ';' to put an #OFFSET after
    cannot_write,       // the file could not be replaced (`write_error`)
    twin_not_written,   // the file was written, the .sm beside it not (`twin`)
    twin_not_returned,  // the .sm beside it is out of step and cannot be brought back (`twin`)
};

// One chart and the #OFFSET it wants, for a refusal that lists them.
struct wanted_offset {
    std::string label; // "" for the song's timing
    std::string text;  // the value it wants, as it would be written
};

// What became of the .sm beside an .ssc whose song #OFFSET changed, or
// that went out of step with it.
enum class twin_state {
    none,          // no twin, or nothing to do with it
    unreadable,    // it cannot be read: left as it was
    differs,       // its #BPMS differ from the .ssc's: left stale
    would_follow,  // dry run: it would be kept in step
    would_return,  // dry run: it would be brought back in step
    followed,      // kept in step
    returned,      // brought back in step
};

struct twin_outcome {
    twin_state state = twin_state::none;
    std::string path;
    std::string name;     // its file name
    std::string backup;   // followed, returned: its backup, "" for none
    std::string error;    // why it could not be written (a refusal)
};

struct offset_decision {
    apply_state state = apply_state::none;
    chart_format format = chart_format::stepmania_sm; // the file's, whose words the fix takes
    // Written (or would be): the value now and the new one, and where.
    std::string current;
    std::string new_offset;
    offset_place place = offset_place::own;
    // Refused: why, with what the words need.
    refusal why = refusal::no_offset_tag;
    std::string value_written;            // not_plain_number: the #OFFSET value as written
    std::vector<wanted_offset> wanted;    // charts_disagree: what each wants, the first asker first
    std::string reader;                   // reader_*: the chart that also reads the #OFFSET
    doubt_about_result doubt;             // uncertain, off_beats, reader_uncertain
    std::string file;                     // cannot_write: the simfile
    std::string write_error;              // cannot_write: why
    // The song's other difficulty files written alike (or that would be):
    // all of them or, when one cannot be written, none.
    std::vector<std::string> together;
    // Done by writing the file.
    std::string backup;                   // backup file made
    std::vector<std::string> together_backups; // theirs, in the same order ("": none)
    twin_outcome twin;
};

// The note for a decision: "#OFFSET 0.100 -> 0.090 (the song's, which this
// chart reads)", or the reason for a refusal; for unchanged, only what became
// of the .sm beside an .ssc ("" for nothing).
std::string decision_note(const offset_decision &d);

// What --apply did (or would do, in a dry run): "written: #OFFSET 0.100 ->
// 0.090, backup song.sm.bak", "not written: ...", "" without --apply.
std::string apply_text(const offset_decision &d);

// A timing's name in the notes: its chart's label, or "song timing".
std::string timing_label(const std::string &label);
