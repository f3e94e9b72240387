/*
 * Turns a guitar song folder into one chart_file in two steps that must run in this order. First,
 * read_guitar_song_ini builds the record and its single unit from song.ini. Then read_guitar_notes
 * fills that unit's timing from notes.mid or notes.chart. The notes step parses song.ini again
 * from the bytes kept in the record, so the two steps share nothing but the chart_file.
 * guitar_song_without_notes and guitar_stems work on folder listings alone.
 */
#include "formats/guitar_song.h"

#include <algorithm>
#include <cmath>

#include "formats/guitar_chart.h"
#include "formats/midi.h"
#include "formats/song_ini.h"
#include "text/number.h"
#include "text/text.h"

namespace {

const char NO_NOTES[] = "the song folder has no notes.chart or notes.mid beside its song.ini";

std::string file_name_of(const std::string &path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::vector<std::string> guitar_notes_names() { return {"notes.mid", "notes.chart"}; }

void read_guitar_song_ini(const std::string &path, const std::string &bytes, chart_file &out)
{
    // Clears the record first, so a record reused from another file keeps nothing of it.
    out = chart_file{};
    out.path = path;
    out.bytes = bytes;
    out.format = chart_format::guitar;
    song_ini ini = read_song_ini(bytes);
    out.title = ini.name;
    timing_unit u;
    u.format = chart_format::guitar;
    u.music_tag = "the song's stems";
    u.music_unnamed = "a guitar song names no music file";
    u.charts.push_back("song.ini");
    // Until a notes file is read, the unit cannot be measured: it carries the ini's error or
    // NO_NOTES.
    u.error = ini.error.empty() ? NO_NOTES : ini.error;
    // The delay becomes offsets[0] when the ini reads cleanly, or when it names a delay despite an
    // error, so a fix can still be written to it.
    if (ini.error.empty() || ini.has_delay) {
        out.offsets.push_back(ini.delay);
        u.offset = 0;
        u.own_offset = true;
        u.offset_text = ini.delay.written;
    }
    out.units.push_back(u);
}

void read_guitar_notes(const std::string &name, const std::string &bytes, chart_file &out)
{
    // at(0) throws std::out_of_range when read_guitar_song_ini has not run on this record first.
    timing_unit &u = out.units.at(0);
    song_ini ini = read_song_ini(out.bytes);
    if (!ini.error.empty())
        return; // the song.ini's error stands
    std::string file = file_name_of(name);
    // Any other extension, notes.chart among them, is read as chart text.
    bool midi = lower_extension(file) == ".mid";
    tick_timing t = midi ? read_midi(bytes) : read_guitar_chart(bytes);
    // Replaces "song.ini" with the notes file's name as the chart that plays.
    u.charts = {file};
    if (out.title.empty())
        out.title = t.title;
    if (!t.error.empty()) {
        u.error = t.error;
        return;
    }
    double delay_ms = 0;
    // When the number cannot be read, delay_ms stays 0.
    read_number(ini.delay.written, delay_ms); // "0" when the file has none
    // Example: an Offset of 0.1 and a delay of 20 give 0.12 s, so beat 0 sits 0.12 s into the
    // music, t.offset is -0.12 and played_later_ms is 100.
    double heard_s = t.audio_sooner_s + delay_ms / 1000;
    if (std::fabs(heard_s) > MAX_OFFSET_SECONDS) {
        u.error = "the notes start " + format_number("%.0f s", heard_s) +
                  " into the music (Offset and delay): beyond any music";
        return;
    }
    u.error.clear();
    u.t = timing{};
    u.t.bpms = t.bpms;
    u.t.offset = -heard_s;
    // notes.chart's Offset moves the notes as the delay does: the delay
    // written is what remains of the offset once it is taken away.
    u.played_later_ms = t.audio_sooner_s * 1000;
    // With no event at all (-1), the song still lasts to the end of its first measure.
    u.last_beat = measure_end_after(t, std::max(0.0, t.last_event_beat));
    u.notes_end_beat = t.last_note_beat >= 0 ? measure_end_after(t, t.last_note_beat) : 0;
}

bool guitar_song_without_notes(const std::string &, const std::vector<std::string> &folder)
{
    // Compares lowercased file names, so NOTES.MID counts too; `path` is not looked at.
    for (const std::string &f : folder)
        for (const std::string &n : guitar_notes_names())
            if (lower(file_name_of(f)) == n)
                return false;
    return true;
}

std::vector<std::string> guitar_stems(const std::vector<std::string> &names)
{
    auto has = [&](const std::string &stem) {
        for (const std::string &n : names) {
            std::string l = lower(file_name_of(n));
            size_t dot = l.rfind('.');
            // Compares the lowercased name up to its last dot, so "Drums_1.OGG" counts as drums_1.
            if (dot != std::string::npos && l.substr(0, dot) == stem)
                return true;
        }
        return false;
    };
    std::vector<std::string> wanted = {"song", "guitar", "rhythm", "bass", "keys"};
    // Any split drum file drops the single "drums" stem, even when drums.ogg is also present.
    bool drums_split = has("drums_1") || has("drums_2") || has("drums_3") || has("drums_4");
    if (drums_split)
        wanted.insert(wanted.end(), {"drums_1", "drums_2", "drums_3", "drums_4"});
    else
        wanted.push_back("drums");
    if (has("vocals_1") || has("vocals_2"))
        wanted.insert(wanted.end(), {"vocals_1", "vocals_2"});
    else
        wanted.push_back("vocals");
    wanted.push_back("crowd");
    std::vector<std::string> out;
    for (const std::string &stem : wanted)
        for (const char *ext : {".ogg", ".opus", ".mp3"}) {
            int i = match_name(names, stem + ext);
            if (i >= 0) {
                out.push_back(names[static_cast<size_t>(i)]);
                break;
            }
        }
    return out;
}
