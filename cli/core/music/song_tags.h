// The title and artist a music file's own tags give: ID3v2 (MP3), Vorbis
// comments (Ogg) and a WAV file's LIST INFO chunk. Texts come out as UTF-8;
// a file without them gives empty texts.
#pragma once
#include <cstddef>
#include <string>

struct song_tags {
    std::string title;
    std::string artist;
};

song_tags read_song_tags(const unsigned char *data, size_t size);
