// A guitar song's song.ini (Clone Hero, YARG, Phase Shift, Frets on Fire):
// "key = value" lines under a "[song]" header, keys in any case. Of its
// tags the program reads the title and `delay`: how many milliseconds later
// the game plays the notes than the chart has them (negative: earlier; no
// line: 0). That number is the song's offset, and the one its fix writes:
// the chart files beside it are shared between games and often binary.
#pragma once
#include <cstddef>
#include <string>

#include "formats/chart_file.h"

struct song_ini {
    bool song_section = false;   // a [song] header was found
    std::string name;            // `name`, the title
    std::string artist;
    offset_number delay;         // `delay`; begin == end where a new line goes when there is none
    bool has_delay = false;
    std::string error;           // why its delay cannot be read
};

// Reads the bytes of a song.ini (a UTF-8 byte order mark, CRLF or LF line
// ends, ";" and "#" comment lines).
song_ini read_song_ini(const std::string &bytes);

// The text to insert at `delay.begin` of a song.ini without a delay line
// that gives it one: "delay = 38" on a line of its own, with the file's own
// line ends.
std::string song_ini_delay_line(const std::string &bytes, size_t at, const std::string &value);
