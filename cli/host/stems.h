// The music of a timing as the game plays it, as bytes for the library: the
// one music file, or a guitar song's stems played together. Each stem is
// decoded by the library, the stems are summed sample by sample (each at
// its own level, as the game mixes them) and the sum is handed back as one
// WAV of 32-bit float samples, so that measuring, maps and --listen all
// take the mix.
#pragma once
#include <string>

#include "formats/chart_file.h"

struct music_bytes {
    std::string bytes;  // the file's own bytes, or the mix as a WAV
    std::string note;   // which stems were played together and which were left out, and why
    std::string error;  // why there is no music to measure, naming the file
};

// The music of `u` (u.music, or its stems), read at the edge. False with the
// reason when no music could be read (naming no file when it is u.music
// alone, as read_music).
bool read_unit_music(const timing_unit &u, music_bytes &out);

// A key for the music of `u`: timings that share it decode it once.
std::string music_id(const timing_unit &u);
