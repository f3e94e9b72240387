// A guitar song (Clone Hero, YARG, Phase Shift, Frets on Fire) as one
// chart: a folder that holds a song.ini and a notes.chart or notes.mid,
// with its music in stems that the game plays together. Its song.ini is the
// chart file the program reads first and the one the fix is written to
// (`delay`); the timing comes from the notes file beside it, read second.
//
// The notes are heard at (notes.chart's Offset) + (song.ini's delay): a
// chart whose Offset is 0.1 s and whose delay is 20 ms has its tick 0 heard
// 120 ms into the music. The fix changes the delay alone.
#pragma once
#include <string>
#include <vector>

#include "formats/chart_file.h"

// Reads a song.ini into the record: the title, the delay as the offset
// number, and one timing unit that still lacks its notes file (its error
// says so until read_guitar_notes reads one).
void read_guitar_song_ini(const std::string &path, const std::string &bytes, chart_file &out);

// The files beside a song.ini that hold the song's timing, in the order
// they are taken: notes.mid, then notes.chart.
std::vector<std::string> guitar_notes_names();

// Reads the notes file `name` (notes.chart or notes.mid, any case) with
// `bytes` into the unit of a song read by read_guitar_song_ini.
void read_guitar_notes(const std::string &name, const std::string &bytes, chart_file &out);

// Whether a song.ini among the files of `folder` is no song the games play:
// it has no notes file beside it.
bool guitar_song_without_notes(const std::string &path, const std::vector<std::string> &folder);

// The audio files of a guitar song that the game plays together, by name
// without extension: "song", "guitar", "rhythm", "bass", "keys", "drums"
// (or "drums_1" to "drums_4" in its stead), "vocals" (or "vocals_1",
// "vocals_2"), "crowd". Of `names` (a folder's files), those that are
// stems, in that order, each name once (.ogg before .opus before .mp3).
std::vector<std::string> guitar_stems(const std::vector<std::string> &names);
