/*
 * Maps file names to the chart formats the program knows, and keeps each format's reading, offset
 * writing and wording in tables. format_of picks a FORMATS row by lower-case extension, or by
 * whole file name for song.ini. That row supplies the reader, the own-offset and shadowing tests,
 * and whether the bytes must be checked. WORDS and times_moved supply the message wording; for
 * .osu and .qua a fix moves every time in the file rather than one number. offset_edits turns a
 * new offset into byte edits, and one_song_timing with join_difficulty folds per-difficulty files
 * that share music and timing into one song.
 */
#include "formats/chart.h"

#include <algorithm>

#include "formats/guitar_song.h"
#include "formats/osu.h"
#include "formats/quaver.h"
#include "formats/stepmania.h"
#include "formats/ultrastar.h"
#include "text/number.h"
#include "text/text.h"

namespace {

// How the program reads and writes one chart format.
struct known_format {
    // A value starting with a dot is matched against the lower-cased extension; any other value is
    // matched against the lower-cased name after the last slash or backslash, so "SONG.INI" in any
    // folder matches the guitar row.
    const char *extension; // lower case, with its dot; without one, the whole file name
    chart_format format;
    void (*read)(const std::string &path, const std::string &bytes, chart_file &out);
    std::string (*own_offset)(const std::string &bytes, const std::string &value);
    // Called by read_in_its_stead with the path and its folder listing; never_shadowed makes it
    // false for .osu, .qua and .txt.
    bool (*shadowed)(const std::string &path, const std::vector<std::string> &folder);
    // For an extension other files share: whether the bytes are this
    // format's, and how messages name its files. Null: the name suffices.
    bool (*holds)(const std::string &bytes) = nullptr;
    const char *named = nullptr;
    // One difficulty to a file, a song's difficulties side by side in its
    // folder, each with the song's music and (mostly) the same timing.
    bool difficulty_per_file = false;
};

// The files the program recognises as charts, one line per extension.
std::string no_own_offset(const std::string &, const std::string &) { return ""; }
bool never_shadowed(const std::string &, const std::vector<std::string> &) { return false; }

// Order matters twice: format_of returns the first matching row, and chart_extensions_words lists
// the rows in this order, with `last` before the final one.
const known_format FORMATS[] = {
    {".sm", chart_format::stepmania_sm, read_stepmania, stepmania_own_offset, stepmania_shadowed},
    {".ssc", chart_format::stepmania_ssc, read_stepmania, stepmania_own_offset, stepmania_shadowed},
    {".osu", chart_format::osu, read_osu, no_own_offset, never_shadowed, nullptr, nullptr, true},
    {".qua", chart_format::quaver, read_quaver, no_own_offset, never_shadowed, nullptr, nullptr, true},
    {".txt", chart_format::ultrastar, read_ultrastar, no_own_offset, never_shadowed, is_ultrastar, "UltraStar .txt"},
    {"song.ini", chart_format::guitar, read_guitar_song_ini, no_own_offset, guitar_song_without_notes},
};

// Null for any name no row matches; callers then answer false or empty, or fall back to
// StepMania's functions.
const known_format *format_of(const std::string &path)
{
    std::string ext = lower_extension(path);
    size_t slash = path.find_last_of("/\\");
    std::string name = lower(slash == std::string::npos ? path : path.substr(slash + 1));
    for (const known_format &f : FORMATS)
        if (f.extension[0] == '.' ? ext == f.extension : name == f.extension)
            return &f;
    return nullptr;
}

// The formats whose every time moves with the timing: the file's extension
// and the name of the line whose time is the offset number.
struct moved_times {
    const char *file, *line;
};

// Only .osu and .qua charts have every time shifted with the offset; null for every other format,
// which makes the wording functions below take their one-number phrasing.
const moved_times *times_moved(chart_format format)
{
    static const moved_times osu{".osu", "red line"}, quaver{".qua", "timing point"};
    return format == chart_format::osu ? &osu : format == chart_format::quaver ? &quaver : nullptr;
}

// How far such a fix moves every time: the new first line's time minus
// its old one, in ms ("-12", "+0.5").
std::string move_text(const std::string &now, const std::string &new_text)
{
    // The difference is printed with the larger decimal count of the two texts, so a move from
    // "1000" to "988.5" reads "-11.5".
    double a = 0, b = 0;
    read_number(now, a);
    read_number(new_text, b);
    int decimals = std::max(decimals_of(now), decimals_of(new_text));
    return format_number(("%+." + std::to_string(decimals) + "f").c_str(), b - a);
}

// Each format's words for its offset number, in one place.
struct offset_words {
    chart_format format;
    const char *name;   // what the number is, for messages: "first red line"
    const char *column; // over the tables' columns of it: "first red line"
    const char *check;  // what to check when the beats are far off: "the first red line"
    const char *unit;   // of the number as written
};

// One row per format; words_of searches it by format, and a format not listed takes the first
// row's #OFFSET words.
const offset_words WORDS[] = {
    {chart_format::stepmania_sm, "#OFFSET", "#OFFSET", "#OFFSET", "s"},
    {chart_format::stepmania_ssc, "#OFFSET", "#OFFSET", "#OFFSET", "s"},
    {chart_format::osu, "first red line", "first red line", "the first red line", "ms"},
    {chart_format::quaver, "first timing point", "first timing point", "the first timing point", "ms"},
    {chart_format::ultrastar, "#GAP", "#GAP", "#GAP", "ms"},
    {chart_format::guitar, "delay", "song.ini delay", "song.ini's delay", "ms"},
};

const offset_words &words_of(chart_format format)
{
    for (const offset_words &w : WORDS)
        if (w.format == format)
            return w;
    return WORDS[0];
}

} // namespace

// Returns false and leaves `format` as it was for unknown names.
bool chart_format_of(const std::string &path, chart_format &format)
{
    const known_format *f = format_of(path);
    if (!f)
        return false;
    format = f->format;
    return true;
}

bool difficulty_per_file(const std::string &path)
{
    const known_format *f = format_of(path);
    return f && f->difficulty_per_file;
}

std::string offset_column_words(const std::vector<chart_format> &formats)
{
    if (formats.empty())
        return words_of(chart_format::stepmania_sm).column;
    std::string first = words_of(formats[0]).column;
    for (chart_format f : formats)
        if (words_of(f).column != first)
            return "offset";
    return first;
}

// With the unit, "-0.050" for .sm becomes "-0.050 s" and "988" for .osu becomes "988 ms".
std::string offset_cell_text(chart_format format, const std::string &text, bool with_unit)
{
    return with_unit ? text + " " + words_of(format).unit : text;
}

std::string offset_check_words(chart_format format) { return words_of(format).check; }

// Converts a measured offset in seconds into the number the file writes. Time-moving formats and
// guitar write milliseconds of opposite sign, less played_later_ms: offset -0.05 with
// played_later_ms 0 gives 50, styled like the current text. UltraStar's #GAP is the same value
// without played_later_ms, and StepMania keeps seconds.
std::string offset_text_for(const timing_unit &u, double offset)
{
    if (times_moved(u.format) || u.format == chart_format::guitar)
        return format_time_like(u.offset_text, -offset * 1000 - u.played_later_ms);
    if (u.format == chart_format::ultrastar)
        return format_gap_like(u.offset_text, -offset * 1000);
    return format_offset_like(u.offset_text, offset);
}

// `offset` indexes file.offsets. Files without moved_numbers get one edit; otherwise every listed
// time moves by the same difference, want minus now.
std::vector<byte_edit> offset_edits(const chart_file &file, size_t offset, const std::string &new_text)
{
    const offset_number &number = file.offsets[offset];
    if (file.moved_numbers.empty())
        return {{number.begin, number.end, number.before + new_text + number.after}};
    double now = 0, want = 0;
    // A zero-length span has no bytes to read, so the kept `written` text gives the current value.
    read_number(number.begin == number.end ? number.written
                                           : file.bytes.substr(number.begin, number.end - number.begin),
                now);
    read_number(new_text, want);
    std::vector<byte_edit> edits;
    for (const offset_number &n : file.moved_numbers) {
        // The offset's own time, recognised by its start byte, gets new_text exactly rather than a
        // recomputed value.
        if (n.begin == number.begin) {
            edits.push_back({n.begin, n.end, n.before + new_text + n.after});
            continue;
        }
        // With now 1000 and want 988, a time written 2500 becomes 2488, formatted like its old
        // text with new_text's decimals.
        double old = 0;
        read_number(n.written, old); // the reader kept numbers alone
        // Each from its own old value: no rounding piles up along the file.
        edits.push_back({n.begin, n.end,
                         n.before + format_time_like(n.written, old + (want - now), decimals_of(new_text)) +
                             n.after});
    }
    return edits;
}

std::string offset_name(const timing_unit &u) { return words_of(u.format).name; }

// For example "the first red line at 988 ms" for .osu, or "#OFFSET -0.050" for StepMania.
std::string offset_value_words(chart_format format, const std::string &value)
{
    if (const moved_times *m = times_moved(format))
        return std::string("the first ") + m->line + " at " + value + " ms";
    if (format == chart_format::ultrastar)
        return "#GAP " + value;
    if (format == chart_format::guitar)
        return "song.ini delay " + value;
    return "#OFFSET " + value;
}

// Chooses its phrasing like fix_advice_words and adds the reason; only time-moving formats state
// the amount of the move via move_text.
std::string off_beat_fix_words(const timing_unit &u, const std::string &new_text)
{
    if (const moved_times *m = times_moved(u.format))
        return std::string("move every time in the ") + m->file + " by " +
               move_text(u.offset_text, new_text) + " ms to put the beats on them (the first " +
               m->line + " to " + new_text + ", now " + u.offset_text + ")";
    if (u.format == chart_format::guitar)
        return "set delay to " + new_text + " in song.ini to put the beats on them (now " +
               u.offset_text + ")";
    return std::string("set ") + (u.format == chart_format::ultrastar ? "#GAP" : "#OFFSET") +
           " to " + new_text + " to put the beats on them (now " + u.offset_text + ")";
}

// The empty string comes only from a value outside the enumerators.
std::string chart_format_key(chart_format format)
{
    switch (format) {
    case chart_format::stepmania_sm: return "sm";
    case chart_format::stepmania_ssc: return "ssc";
    case chart_format::osu: return "osu";
    case chart_format::quaver: return "quaver";
    case chart_format::ultrastar: return "ultrastar";
    case chart_format::guitar: return "guitar";
    }
    return "";
}

std::string offset_now_words(const timing_unit &u)
{
    if (const moved_times *m = times_moved(u.format))
        return std::string("first ") + m->line + " at " + u.offset_text + " ms";
    if (u.format == chart_format::ultrastar)
        return "#GAP is " + u.offset_text + " ms";
    if (u.format == chart_format::guitar)
        return "song.ini delay is " + u.offset_text + " ms" +
               (u.played_later_ms != 0 ? format_number(", notes.chart Offset %g s", u.played_later_ms / 1000)
                                       : "");
    return "#OFFSET is " + u.offset_text;
}

std::string fix_advice_words(const timing_unit &u, const std::string &new_text)
{
    if (const moved_times *m = times_moved(u.format))
        return std::string("move every time in the ") + m->file + " by " +
               move_text(u.offset_text, new_text) + " ms (the first " + m->line + " to " + new_text +
               ", now " + u.offset_text + ")";
    if (u.format == chart_format::ultrastar)
        return "set #GAP to " + new_text + " (now " + u.offset_text + ")";
    if (u.format == chart_format::guitar)
        return "set delay to " + new_text + " in song.ini (now " + u.offset_text + ")";
    return "set #OFFSET to " + new_text + " (now " + u.offset_text + ")";
}

// Only the unit's format matters here; the overload below does the work.
std::string fix_done_words(const timing_unit &u, const std::string &now, const std::string &new_text)
{
    return fix_done_words(u.format, now, new_text);
}

std::string fix_done_words(chart_format format, const std::string &now, const std::string &new_text)
{
    if (const moved_times *m = times_moved(format))
        return std::string("every time in the ") + m->file + " moved by " + move_text(now, new_text) +
               " ms (first " + m->line + " " + now + " -> " + new_text + ")";
    if (format == chart_format::ultrastar)
        return "#GAP " + now + " -> " + new_text;
    if (format == chart_format::guitar)
        return "song.ini delay " + now + " -> " + new_text;
    return "#OFFSET " + now + " -> " + new_text;
}

std::string fix_command_words(const timing_unit &u, const std::string &new_text)
{
    if (const moved_times *m = times_moved(u.format))
        return std::string("move every time in the ") + m->file + " by " +
               move_text(u.offset_text, new_text) + " ms";
    if (u.format == chart_format::ultrastar)
        return "write #GAP " + new_text;
    if (u.format == chart_format::guitar)
        return "set delay to " + new_text + " in song.ini";
    return "write #OFFSET " + new_text;
}

// Joins each row's display name (`named`, else its extension) with ", " and puts `last` before the
// final one: with " or " this gives ".sm, .ssc, .osu, .qua, UltraStar .txt or song.ini".
std::string chart_extensions_words(const std::string &last)
{
    std::string words;
    const size_t n = sizeof FORMATS / sizeof FORMATS[0];
    for (size_t i = 0; i < n; ++i)
        words += (i == 0 ? "" : i + 1 == n ? last : ", ") +
                 std::string(FORMATS[i].named ? FORMATS[i].named : FORMATS[i].extension);
    return words;
}

// True only for formats told apart by name alone; a .txt needs its bytes checked, so it is not a
// chart name.
bool is_chart_name(const std::string &path)
{
    const known_format *f = format_of(path);
    return f && !f->holds;
}

// Only a song.ini has further timing files, the names guitar_notes_names gives; every other chart
// gives none.
std::vector<std::string> timing_file_names(const std::string &path)
{
    const known_format *f = format_of(path);
    return f && f->read == read_guitar_song_ini ? guitar_notes_names() : std::vector<std::string>{};
}

void read_chart_timing(const std::string &name, const std::string &bytes, chart_file &out)
{
    // Only a guitar chart whose song.ini already gave units takes timing from another file; any
    // other call does nothing.
    if (out.format == chart_format::guitar && !out.units.empty())
        read_guitar_notes(name, bytes, out);
}

bool chart_by_content(const std::string &path)
{
    const known_format *f = format_of(path);
    return f && f->holds;
}

// Name-only formats pass without looking at the bytes; a .txt passes only when is_ultrastar
// accepts its bytes, and unknown names never pass.
bool is_chart_text(const std::string &path, const std::string &bytes)
{
    const known_format *f = format_of(path);
    return f && (!f->holds || f->holds(bytes));
}

// Unknown names are never shadowed; otherwise the format's own test decides from the folder
// listing.
bool read_in_its_stead(const std::string &path, const std::vector<std::string> &folder)
{
    const known_format *f = format_of(path);
    return f && f->shadowed(path, folder);
}

namespace {

// An exact comparison, with no tolerance, of the offset and every list of timing entries.
bool same_timing(const timing &a, const timing &b)
{
    return a.offset == b.offset && same_entries(a.bpms, b.bpms) && same_entries(a.stops, b.stops) &&
           same_entries(a.delays, b.delays) && same_entries(a.warps, b.warps);
}

} // namespace

// True only when the format keeps one difficulty per file (.osu, .qua) and both files hold exactly
// one unit each, read without error. The music names must be non-empty and equal ignoring case,
// and the offset text, played_later_ms and timing must be identical.
bool one_song_timing(const chart_file &a, const chart_file &b)
{
    // By what was read: the files' names may be unknown here.
    bool per_file = false;
    // The format comes from a.format, as read; b must match it below.
    for (const known_format &f : FORMATS)
        per_file = per_file || (f.format == a.format && f.difficulty_per_file);
    if (!per_file || a.format != b.format || a.units.size() != 1 || b.units.size() != 1)
        return false;
    const timing_unit &x = a.units[0], &y = b.units[0];
    // The music as the files name it: the games look it up without regard
    // to case.
    return x.error.empty() && y.error.empty() && !x.music_name.empty() &&
           lower(x.music_name) == lower(y.music_name) && x.offset_text == y.offset_text &&
           x.played_later_ms == y.played_later_ms && same_timing(x.t, y.t);
}

// Keeps song's own timing and offset, and only extends its chart list and end beats: last beats
// 300 and 412 leave 412.
void join_difficulty(timing_unit &song, const timing_unit &other)
{
    song.charts.insert(song.charts.end(), other.charts.begin(), other.charts.end());
    song.last_beat = std::max(song.last_beat, other.last_beat);
    song.notes_end_beat = std::max(song.notes_end_beat, other.notes_end_beat);
}

// Two charts named "Easy" and "Hard" give "2 difficulties: Easy, Hard".
std::string difficulties_words(const timing_unit &song)
{
    std::string text = std::to_string(song.charts.size()) + " difficulties:";
    for (size_t i = 0; i < song.charts.size(); ++i)
        text += (i ? ", " : " ") + song.charts[i];
    return text;
}

// Only an .ssc file gives ".sm"; every other format gives an empty string.
std::string twin_extension(const chart_file &file)
{
    return file.format == chart_format::stepmania_ssc ? ".sm" : "";
}

void read_chart(const std::string &path, const std::string &bytes, chart_file &out)
{
    const known_format *f = format_of(path);
    // The loader hands over chart files alone; any other name is read by
    // the rules of the oldest format, as it always was.
    (f ? f->read : read_stepmania)(path, bytes, out);
    // Each unit is stamped with out.format, so per-unit functions such as offset_name work from a
    // unit alone.
    for (timing_unit &u : out.units)
        u.format = out.format;
}

// Unknown paths use StepMania's function; .osu, .qua, .txt and song.ini always give an empty
// string through no_own_offset.
std::string own_offset_text(const chart_file &file, const std::string &value)
{
    const known_format *f = format_of(file.path);
    return (f ? f->own_offset : stepmania_own_offset)(file.bytes, value);
}
