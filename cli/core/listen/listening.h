// What --listen asks for, and what was written for each timing: the record
// the host fills in and the reports put into words.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

enum class listen_format { wav, ogg, flac };

// The format a listening file's name asks for, by its extension (any case).
// False for any other extension.
bool listen_format_of(const std::string &path, listen_format &out);

// ".wav", ".ogg", ".flac".
const char *listen_extension(listen_format f);

// "WAV", "Ogg Vorbis", "FLAC".
const char *listen_format_name(listen_format f);

struct listen_request {
    std::string path;                      // "" for none; a file for one song, else a folder
    listen_format format = listen_format::wav; // the files' format in a folder
    bool as_is = false;                    // the ticks where the chart has the beats now
    double from_s = 0;                     // the stretch written: from here,
    double for_s = 0;                      // this long (0: to the end of the song)
};

enum class listen_problem {
    none,
    not_measured,   // no suggested #OFFSET to follow
    unit_unreadable, // the chart's timing or its music cannot be found or read
    music_unreadable,
    starts_past_end, // --listen-from at or past the end of the music
    encoder_failed,
    cannot_write,
};

// One timing's listening file.
struct listen_result {
    bool asked = false;
    std::string path;
    listen_format format = listen_format::wav;
    bool as_is = false;
    double offset = 0;          // s: the #OFFSET the ticks follow
    std::string offset_text;    // as the chart would hold it
    std::string chart_offset_text; // the chart's #OFFSET now
    bool mp3 = false;           // the music is an MP3, played as the game plays it
    int rate = 0;               // Hz, the song's
    double from_s = 0, to_s = 0; // the stretch written
    int ticks = 0, accents = 0; // in that stretch
    listen_problem problem = listen_problem::none;
    std::string detail;         // the reason given by what failed (the system, the decoder)
};

// The lines that say what was written and what the ticks follow, or why
// nothing was written; "" when nothing was asked.
std::string listen_text(const listen_result &r);

// Why nothing was written ("" when it was).
std::string listen_problem_text(const listen_result &r);

nlohmann::json listen_json(const listen_result &r);
