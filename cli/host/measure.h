// Decoding a song's music and measuring each of its timings with the
// library, and taking its maps.
#pragma once
#include <map>
#include <string>

#include <syncprobe.h>

#include "judging/result.h"
#include "song_ptr.h"

class measurement_cache;

// A music file read and decoded by the caller.
struct music_in_hand {
    std::string path;         // the file, as a timing names its music
    std::string bytes;        // its bytes (taken: what the file says of its own length and timeline)
    sp_song *song = nullptr;  // decoded from them, without error; it stays the caller's
};

// The music decoded for one song, by music_id: kept after measuring it for
// what follows (the tempo from the audio, the listening file), so that each
// music is decoded once.
using decoded_music = std::map<std::string, song_ptr>;

struct map_request {
    std::string path;    // "" for no map file; .png or .bmp
    int width = 600;     // the raster of a .bmp map: the library's own default
    int height = 120;
    int labelled_width = 1200; // the raster of a labelled map (.png, the report page)
    int labelled_height = 300;
    bool keep = false;   // the labelled map is wanted in memory (for the report page)
    // With `keep`: the labelled map is not drawn, its raster is left in the
    // measurement for the caller to draw when it is wanted (draw_map, maps.h:
    // the browser page draws a map when it is opened).
    bool later = false;
    // For a report page with its maps in a folder beside it: that folder,
    // where a map whose file is there whole already is not drawn again, and
    // the program that draws, part of each map's key (map_key.h).
    std::string folder;
    std::string drawn_by;
};

// The music file's bytes, read at the edge (a file of 2 GiB or more, or
// one that is not a regular file, is refused unread). Errors name no file:
// the caller adds the music file's name where it is not the song given.
bool read_music(const std::string &path, std::string &bytes, std::string &error);

// The map file for one timing: `base` itself for the song's timing,
// "base-<chart>.ext" for a chart with timing of its own.
std::string map_path_for(const std::string &base, const std::string &label);

// Decodes the music of every timing of the song (each file once) and
// measures it: beat times from the timing, the choices as numbers, the map
// when asked for (the library's BMP, kept in `map_bmp` for maps.h), what
// the file says of its own length and timeline, and,
// when the result is weak or its sections disagree by more than the
// thresholds allow, the song stretch by stretch. Judging them is judge.h's.
// With a cache, a music file and beats measured before are not measured
// again (nor the music decoded): the library's part comes from there, and
// what is measured afresh is kept in it.
//
// `in_hand`: music its caller has read and decoded already (a music file
// whose tempo was found from its samples), measured as it is instead of read
// and decoded a second time. `keep`: where the music decoded here goes once
// measured, instead of being let go (music a cache answered for is not
// decoded, and not there).
void measure_song(song_result &s, const thresholds &th, const map_request &map,
                  measurement_cache *cache = nullptr, music_in_hand *in_hand = nullptr,
                  decoded_music *keep = nullptr);
