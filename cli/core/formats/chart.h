// The chart formats as one: which files are charts, reading one into the
// chart record (chart_file.h) by its format, and each format's offset and
// words. A new format is a new pair of files in this folder and a line in
// chart.cpp that recognises its files.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "formats/chart_file.h"
#include "formats/offset_text.h"

// Whether a path names a chart file the program reads (by its extension,
// or its whole name, any case). A name that other files share too (.txt)
// is not enough: chart_by_content.
bool is_chart_name(const std::string &path);

// Whether a file of this name is a chart when its bytes say so (an
// UltraStar .txt beside a readme), then is_chart_text.
bool chart_by_content(const std::string &path);
bool is_chart_text(const std::string &path, const std::string &bytes);

// The extensions of the chart files the program reads, for messages:
// ".sm, .ssc, .osu, .qua, UltraStar .txt or song.ini" (`last` joins the
// last two).
std::string chart_extensions_words(const std::string &last = " or ");

// Whether the games leave the chart file at `path` unread because another
// of `folder` (the chart files beside it, `path` among them) holds its
// charts: an .sm beside an .ssc.
bool read_in_its_stead(const std::string &path, const std::vector<std::string> &folder);

// The extension of another chart file of the same name beside `file` that
// older games and tools read, and that should keep the same offset (an
// .ssc's .sm), or "" when its format has none.
std::string twin_extension(const chart_file &file);

// Whether two chart files of one folder are difficulties of one song that
// the game plays on the same music with the same timing and offset (.osu,
// .qua files): measured once, reported together, and all written alike.
// Never for a format that holds a song's charts in one file.
bool one_song_timing(const chart_file &a, const chart_file &b);

// Whether the chart file at `path` is, by its name, of a format that keeps
// one difficulty a file (.osu, .qua): only such files are read ahead to be
// joined (one_song_timing); a pack's simfiles are read once, when measured.
bool difficulty_per_file(const std::string &path);

// Adds another difficulty of the song (one_song_timing) to its timing: its
// chart named among those that play with it, the beats measured up to the
// end of the longest.
void join_difficulty(timing_unit &song, const timing_unit &other);

// "3 difficulties: Easy, Hard, Insane": the charts a joined timing plays.
std::string difficulties_words(const timing_unit &song);

// The files beside a chart file at `path` that hold its timing, in the
// order the games take them (a guitar song's notes.mid and notes.chart
// beside its song.ini); none for a format whose file holds its own.
std::vector<std::string> timing_file_names(const std::string &path);

// Reads the file `name` (one of timing_file_names) with `bytes` into the
// chart read from the file it belongs to: the timing of its units.
void read_chart_timing(const std::string &name, const std::string &bytes, chart_file &out);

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

// The format of the chart file at `path`, by its name: false for none.
bool chart_format_of(const std::string &path, chart_format &format);

// The words over a table's columns of offsets, for the charts of these
// formats: the format's own ("#OFFSET", "first red line", "#GAP") when all
// share them, "offset" when they are mixed (each cell then with its unit).
std::string offset_column_words(const std::vector<chart_format> &formats);
// A cell of such a column: the number as written, with its unit ("-0.275 s",
// "480 ms") when asked.
std::string offset_cell_text(chart_format format, const std::string &text, bool with_unit);
// The unit of the format's offset number as written: "s" or "ms".
std::string offset_unit(chart_format format);
// What to check when the music's attacks are far from the beats: "#OFFSET",
// "the first red line", "#GAP", "song.ini's delay".
std::string offset_check_words(chart_format format);

// The words for a unit's offset and its fix, each game in its own language.
// "#OFFSET", or "first red line" (.osu): the number offset_text is
std::string offset_name(const timing_unit &u);
// "#OFFSET 0.130", "#GAP 1234", "the first red line at 988 ms": where the
// offset would be, for a doubt
std::string offset_value_words(chart_format format, const std::string &value);
// "set #OFFSET to 0.130 to put the beats on them (now 0.120)", the fix that
// puts the beats on the stronger attacks half a beat away
std::string off_beat_fix_words(const timing_unit &u, const std::string &new_text);
// The format's name in --json: "sm", "ssc", "osu", "quaver", "ultrastar"
std::string chart_format_key(chart_format format);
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
