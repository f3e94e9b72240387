// What a chart format gives the rest of the program. Each format has a pair
// of files in this folder that reads its text into the record below (the
// program's own, free of any format's syntax) and knows how its offset is
// written; everything above (measuring, judging, deciding, reports,
// --apply) works on this record alone. A new format is a new pair of files
// and a line in chart.cpp that recognises its files.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "formats/offset_text.h"
#include "timing/timing.h"

// The formats the program reads.
enum class chart_format {
    stepmania_sm,  // .sm: StepMania 3.9 and later, ITG
    stepmania_ssc, // .ssc: StepMania 5, ITGmania, Etterna (charts may have timing of their own)
    osu,           // .osu: an osu! difficulty, whose every time moves with its timing
};

// One offset number in a chart file, as its timing units read it.
struct offset_number {
    std::string written;   // the value as the file gives it (comments left out), for messages
    bool plain = false;    // the bytes [begin, end) hold one plain number and nothing else
    size_t begin = 0, end = 0;
};

// The beats of one timing: the song's own, or a chart's with timing of its
// own (split timing).
struct timing_unit {
    chart_format format = chart_format::stepmania_sm; // the file's, for the words of its fix
    std::string label;               // "" for the song's timing, else the chart's name
    std::vector<std::string> charts; // names of the charts that play with it
    timing t;                        // normalised when `error` is empty
    double last_beat = 0;            // end of the last measure of those charts
    double notes_end_beat = 0;       // end of their last measure holding a note, 0: none
    std::string music_name;          // the music file as the chart names it
    std::string music_tag = "#MUSIC"; // where the chart names it, for messages
    std::string music_unnamed;       // "#MUSIC is missing" or "... is empty" when it names none
    std::string music;               // its path, once found on disk
    std::string music_note;          // how the music was found when the chart names none
    int offset = -1;                 // the offset it reads (index in chart_file::offsets), -1: none
    bool own_offset = false;         // that offset is its own, not the song's that it shares
    size_t own_offset_at = std::string::npos; // where an offset of its own may be inserted
    std::string offset_text;         // the value of the offset it reads, as written
    double played_later_ms = 0;      // the game plays the file's times this much later (old .osu)
    std::string error;               // why it cannot be measured, naming the tag
};

// A chart file read: its timing units and where their offsets sit.
struct chart_file {
    std::string path;
    std::string bytes;               // the whole file as read
    chart_format format = chart_format::stepmania_sm;
    bool charts_own_offsets = false; // a chart may be given an offset of its own (.ssc)
    std::string title;
    std::string title_translit;      // the title in Latin letters, where the file has one
    std::vector<offset_number> offsets;
    // Times that move by as much as the offset number does when it changes
    // (the offset among them): every time in an .osu. Empty for a format
    // whose offset alone moves.
    std::vector<offset_number> moved_numbers;
    std::vector<timing_unit> units;  // the song's timing first, then charts with their own
};

// Whether a path names a chart file the program reads (by its extension,
// any case).
bool is_chart_name(const std::string &path);

// The extensions of the chart files the program reads, for messages:
// ".sm, .ssc or .osu" (`last` joins the last two).
std::string chart_extensions_words(const std::string &last = " or ");

// Whether the games leave the chart file at `path` unread because another
// of `folder` (the chart files beside it, `path` among them) holds its
// charts: an .sm beside an .ssc.
bool read_in_its_stead(const std::string &path, const std::vector<std::string> &folder);

// The extension of another chart file of the same name beside `file` that
// older games and tools read, and that should keep the same offset (an
// .ssc's .sm), or "" when its format has none.
std::string twin_extension(const chart_file &file);

// Reads the bytes of a chart file that lives at `path` (its extension
// chooses the format). Finding the music on disk is the loader's: `music`
// stays empty here. Never fails: what cannot be read is each unit's error.
void read_chart(const std::string &path, const std::string &bytes, chart_file &out);

// The text to insert at a unit's own_offset_at that gives it an offset of
// its own: the number `value` in the format's syntax.
std::string own_offset_text(const chart_file &file, const std::string &value);

// The offset number, in the unit's format, that puts beat 0 `offset`
// seconds before the start of the music (the program's timing::offset).
std::string offset_text_for(const timing_unit &u, double offset);

// The edits that write `new_text` for the file's offset number `offset`,
// with every number that moves with it moved by as much.
std::vector<byte_edit> offset_edits(const chart_file &file, size_t offset, const std::string &new_text);

// The words for a unit's offset and its fix, each game in its own language.
// "#OFFSET", or "first red line" (.osu): the number offset_text is
std::string offset_name(const timing_unit &u);
// "#OFFSET is 0.120"
std::string offset_now_words(const timing_unit &u);
// "set #OFFSET to 0.130 (now 0.120)"
std::string fix_advice_words(const timing_unit &u, const std::string &new_text);
// "#OFFSET 0.120 -> 0.130", what --apply did or would do
std::string fix_done_words(const timing_unit &u, const std::string &now, const std::string &new_text);
// ... in the words of the format (for a decision, which keeps the format alone)
std::string fix_done_words(chart_format format, const std::string &now, const std::string &new_text);
// "write #OFFSET 0.130", for the report page
std::string fix_command_words(const timing_unit &u, const std::string &new_text);
