// UltraStar songs (.txt; also sung in Performous and Vocaluxe): "#KEY:value"
// header lines, then one line per note (": beat length pitch syllable", and
// "*", "F", "R", "G" notes), phrase ends ("- beat"), tempo changes ("B beat
// bpm") and "E" at the end. The song's beats are quarter beats: a beat of
// the notes lasts a quarter of 60 / #BPM s, so the music's beat (60 / #BPM
// s) is four of them. Beat 0 is heard #GAP ms after the start of the audio
// (#MP3, or #AUDIO in newer files), so the fix is #GAP alone. Numbers may
// be written with a decimal comma; files are often Latin-1 or CP1252.
#pragma once
#include <string>

#include "formats/chart_file.h"

// Whether the bytes of a .txt are an UltraStar song: its header lines (the
// lines it starts with, each "#KEY:value") name a #BPM and the audio (#MP3
// or #AUDIO). A readme or a licence beside the song is not one.
bool is_ultrastar(const std::string &bytes);

// Reads an UltraStar song into the program's record: one timing unit, its
// offset number #GAP (written after #BPM when the file has none: the game
// reads a missing #GAP as 0).
void read_ultrastar(const std::string &path, const std::string &bytes, chart_file &out);

// `ms` written as the #GAP `like` is: an integer stays one, decimals keep
// their count, a decimal comma stays a comma.
std::string format_gap_like(const std::string &like, double ms);
