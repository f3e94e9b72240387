// Measured songs built by hand, so that map tests pin each drawing rule
// without going through a measurement, and a reader for the BMP they give.
#pragma once
#include <array>
#include <vector>

#include "song.h"

// A song of `seconds` length (1000 samples per second, no sample data) as a
// measurement would leave it, with no beats, choices or local offsets yet.
// Free with sp_free.
sp_song *hand_song(double seconds);

// Replaces the choices; only shift_ms matters to the map.
void set_choices(sp_song *song, const std::vector<double> &shifts_ms);

// Replaces the beats and their profiles (201 values each, lag k - 100 ms).
void set_beats(sp_song *song, const std::vector<double> &times,
               const std::vector<std::vector<float>> &profiles);

void set_local_offsets(sp_song *song, const std::vector<local_offset> &list);

// A profile with the same value at every lag, and one that is 1 at lag
// index k and 0 elsewhere.
std::vector<float> flat_profile(float value);
std::vector<float> spike_profile(int k);

// A BMP file read back pixel by pixel through its own header.
struct Bmp {
    std::vector<unsigned char> bytes;
    int width = 0;
    int height = 0;
    int stride = 0;
    // Red, green, blue of map pixel (x, y), row 0 at the top.
    std::array<int, 3> rgb(int x, int y) const;
};

// Reads the header fields that locate the pixels; fails the test when the
// signature or the pixel offset are wrong.
Bmp read_bmp(const unsigned char *bytes, int size);

// sp_map_bmp of the song, read back; fails the test when no map is made.
Bmp map_of(sp_song *song, int width, int height);
