// What the tempo benchmark's song makers share (bench/tempo_songs.cpp, the
// drum songs, and bench/band_songs.cpp, the band songs): the tempo map and
// the time of a beat, a fixed random source, the stereo mix, and the end of
// making a song: the file (WAV, or Ogg / MP3 through the encoders), lined up
// with what was mixed, and its truth written beside it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// A tempo map: from `beat` on, `bpm` beats a minute. Changes fall on whole
// beats, so that every beat's time is a sum of whole beats at one tempo.
struct tempo_step {
    int beat;
    double bpm;
};

// Time of beat `b` (any real number) under `tempo`, beat 0 at `first`.
double beat_time(const std::vector<tempo_step> &tempo, double first, double b);

// "0.000=97.300,128.000=141.700": the map as #BPMS writes it.
std::string bpms_text(const std::vector<tempo_step> &tempo);

// A fixed generator, so that every run makes the same song.
struct random_source {
    uint64_t state;
    explicit random_source(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double uniform()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (double)(state >> 11) / 9007199254740992.0;
    }
    double normal();
};

struct stereo {
    std::vector<float> left, right;
    explicit stereo(size_t n) : left(n), right(n) {}
};

bool file_exists(const std::string &path);

// Writes the mix as a stereo 16-bit PCM WAV (the format every game plays),
// through a .part file renamed at the end.
bool write_wav(const std::string &path, const stereo &mix, int rate);

// Extension of a format: wav, ogg, mp3 (constant bitrate) or mp3-vbr (lame -V 2).
const char *format_extension(const std::string &format);

// A mixed song to be finished: its file and its truth.
struct finished_song {
    std::string name;   // the file is NAME.EXT, its truth NAME.truth.json
    std::string format; // wav, ogg, mp3 or mp3-vbr
    int rate;
    std::vector<tempo_step> tempo;
    double first_beat_s; // beat 0 in the mix
    int beats;           // the last beat of the truth (beat 0 .. beats)
    double align_from_s; // where music sounds, to line the decoded file up from
    std::string what;    // the maker's words for the line it prints (kit, instruments)
    nlohmann::json extra; // the song's own fields of its truth
};

// Scales the mix to -1 dBFS, writes the file (encoding it when not WAV),
// finds where the decoded file lags the mix (an MP3's delays) and writes
// the truth: extra's fields, then song, rate, format, bpms, tempo,
// timeline_shift_s, first_beat_s and every beat's time on the file's own
// timeline. Says why on standard error and returns false when it cannot.
bool finish_song(const finished_song &song, stereo &mix, const std::string &out_dir);
