// The chart record: what a chart format gives the rest of the program, the
// program's own, free of any format's syntax. Each format has a pair of
// files in this folder that reads its text into it; everything above
// (measuring, judging, deciding, reports, --apply) works on it alone.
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
    quaver,        // .qua: a Quaver difficulty (YAML), every time moving with its timing too
    ultrastar,     // .txt: an UltraStar song (karaoke), its beat 0 at #GAP ms
    guitar,        // song.ini: a Clone Hero / YARG / Frets on Fire song folder, its fix the delay
};

// One offset number in a chart file, as its timing units read it.
struct offset_number {
    std::string written;   // the value as the file gives it (comments left out), for messages
    bool plain = false;    // the bytes [begin, end) hold one plain number and nothing else
    size_t begin = 0, end = 0;
    // A number the file leaves out (a default the game assumes, written as
    // `written`) has begin == end; a new value goes there as before + value
    // + after.
    std::string before, after;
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
    std::vector<std::string> stems;  // files played together as the music (a guitar song's),
                                     // `music` the first; empty: `music` alone
    int offset = -1;                 // the offset it reads (index in chart_file::offsets), -1: none
    bool own_offset = false;         // that offset is its own, not the song's that it shares
    size_t own_offset_at = std::string::npos; // where an offset of its own may be inserted
    std::string offset_text;         // the value of the offset it reads, as written
    double played_later_ms = 0;      // the game plays the file's times this much later (old .osu,
                                     // a guitar song's notes.chart Offset on top of its delay)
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
