// The music of a timing as the game plays it, as bytes for the library: the
// one music file, or a guitar song's stems played together. Each stem is
// decoded by the library, the stems are summed sample by sample (each at
// its own level, as the game mixes them) and the sum is handed back as one
// WAV of 32-bit float samples, so that measuring, maps and --listen all
// take the mix.
#pragma once
#include <string>
#include <vector>

#include "formats/chart_file.h"

struct music_bytes {
    std::string bytes;  // the file's own bytes, or the mix as a WAV
    std::string note;   // which stems were played together and which were left out, and why
    std::string error;  // why there is no music to measure, naming the file
};

// A song's stems as read, before any is decoded.
struct stems_read {
    std::vector<std::string> paths;  // every stem, in order
    std::vector<std::string> bytes;  // their bytes
    std::vector<std::string> why;    // why each cannot be played (unread, Opus), "" for those that may
};

// Reads the stems of `u` (two or more) at the edge.
void read_stems(const timing_unit &u, stems_read &out);

// Decodes the stems read and plays them together: the mix as one WAV and the
// note that names them. False with the reason when none of them can be
// decoded, or their mix is too long to measure.
bool mix_stems(const stems_read &in, music_bytes &out);

// The music of `u` (u.music, or its stems), read at the edge. False with the
// reason when no music could be read (naming no file when it is u.music
// alone, as read_music).
bool read_unit_music(const timing_unit &u, music_bytes &out);

// A key for the music of `u`: timings that share it decode it once.
std::string music_id(const timing_unit &u);
