// Reading the bytes of .sm and .ssc simfiles: the tags, the charts and
// their timing.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "timing/timing.h"

// One value of a tag, as the games read it ("//" comments removed, "\x"
// taken as x), with the byte range it came from in the file.
struct msd_param {
    std::string text;
    size_t begin = 0; // first byte after the ':' (or '#')
    size_t end = 0;   // the ':' or ';' that ends it
};

// "#NAME:value:value;" with params[0] the name as written.
struct msd_tag {
    std::string name; // upper case, trimmed
    std::vector<msd_param> params;
};

// Splits a simfile into its tags the way the games do: "//" starts a
// comment up to the end of the line, a backslash escapes the next character,
// and a '#' at the start of a line ends a tag whose ';' is missing.
std::vector<msd_tag> parse_msd(const std::string &bytes);

// The beats of one timing: the song's own, or a chart's with split timing.
struct timing_unit {
    std::string label;               // "" for the song's timing, else the chart's name
    std::vector<std::string> charts; // names of the charts that play with it
    timing t;                        // normalised when `error` is empty
    double last_beat = 0;            // end of the last measure of those charts
    double notes_end_beat = 0;       // end of their last measure holding a note, 0: none
    std::string music_name;          // the music file as #MUSIC names it
    std::string music_unnamed;       // "#MUSIC is missing" or "... is empty" when it names none
    std::string music;               // its path, once found on disk
    std::string music_note;          // how the music was found when #MUSIC names none
    int offset_tag = -1;             // index of the #OFFSET tag to rewrite, -1: none
    int song_offset_tag = -1;        // a chart without #OFFSET of its own: the song's it reads
    int chart_tag = -1;              // a chart's #NOTEDATA (.ssc), where an #OFFSET may go
    std::string offset_text;         // that tag's value as written
    std::string error;               // why it cannot be measured, naming the tag
};

struct simfile {
    std::string path;
    std::string bytes;               // the whole file as read
    std::vector<msd_tag> tags;
    bool ssc = false;
    std::string title;
    std::string title_translit;      // #TITLETRANSLIT: the title in Latin letters
    std::vector<timing_unit> units;  // the song's timing first, then split-timing charts
};

// Interprets the bytes of a simfile that lives at `path` (its extension
// chooses between the .sm and .ssc rules). Finding the music on disk is
// load.h's: `music` stays empty here.
void interpret_simfile(const std::string &path, const std::string &bytes, simfile &out);

// Which of a folder's `names` is `want`: the exact name, or else the first
// that differs only in case, as the games find files named on Windows.
// -1 when none is.
int match_name(const std::vector<std::string> &names, const std::string &want);

// Whether a path names a simfile (.sm or .ssc, any case).
bool is_simfile_name(const std::string &path);
