// What was given on the command line, expanded into the songs to measure:
// folders into their simfiles, and each song's map file named.
#pragma once
#include <string>
#include <vector>

#include "formats/chart.h"
#include "options.h"

struct work_item {
    std::string path;   // a simfile or a music file
    bool music = false; // a music file measured at --bpm
    std::string map;    // where its map goes, "" for none
    std::string error;  // why it cannot be read at all (a folder of the pack), or ""
    std::string listen; // where its listening file goes (--listen), "" for none
    bool tempo = false; // a music file without --bpm: its tempo is found from the audio
    std::vector<std::string> together{}; // the song's other difficulty files, measured with it
};

// The songs to measure, in order; `single` when one file was given (not a
// folder), which is reported in full rather than as a table. Returns false
// with the complaint about the command line in `error`.
bool expand_inputs(const options &opt, std::vector<work_item> &items, bool &single,
                   std::string &error);

// Whether the file at `path` is a chart: by its name, or, for a name other
// files share (.txt), by what it holds (a file that cannot be read is not).
bool is_chart_on_disk(const std::string &path);

// Whether a file of this name is music whose tempo is found when no --bpm
// is given: the kinds the games play (.ogg, .mp3, .wav).
bool is_music_name(const std::string &path);

// The charts among `files` (by `is_chart`), sorted. A folder holding both
// .ssc and .sm files is read from its .ssc files only, as the games do.
std::vector<std::string> choose_simfiles(const std::vector<std::string> &files,
                                         bool (*is_chart)(const std::string &path) = is_chart_name);

// Joins the difficulty files of one song (.osu, .qua in one folder) that
// share its music and timing into one item, the first in order, with the
// others in its `together`; the rest stay as they are, in order. A file
// that cannot be read stays on its own, to fail with its reason.
void join_difficulties(std::vector<work_item> &items);

// Where the map of a song goes in pack mode: inside the folder `dir`, named
// after the simfile's path below the pack `root`.
std::string pack_map_name(const std::string &dir, const std::string &root,
                          const std::string &path);

// Gives each item's map a name of its own: a name taken already (by an
// earlier item, in any case) gets "-2", "-3", ... before its extension.
void make_map_names_unique(std::vector<work_item> &items);

// How wide the table's column of names is for these items: the longest
// path, within 4 .. 60 characters.
size_t table_name_width(const std::vector<work_item> &items);

// The formats of the charts among `items`, whose words head the table's
// offset columns (offset_columns_for); a music file measured at --bpm counts
// as a simfile (its --offset is one's #OFFSET), a song that cannot be read
// or whose tempo is found from its music as none.
std::vector<chart_format> chart_formats_of(const std::vector<work_item> &items);
