// Makes the songs of the tempo benchmark and writes the truth beside each:
// drum patterns played with recorded hits from Debian's hydrogen-drumkits at
// tempos that are not whole numbers, with intros without drums, swing, a
// half-time feel, a triplet feel and tempo steps, at 22.05, 44.1 and 48 kHz,
// written as WAV (16-bit PCM), Ogg Vorbis (oggenc) and MP3 (lame: 192 kbit/s, 128 under 32 kHz).
//
//   tempo_songs --hits DIR --out DIR [--only TEXT]
//
// --hits holds RATE/KIT-INSTRUMENT.wav (mono, one hit per file, at each rate;
// bench/run_tempo_bench.sh makes them with sox). Every song NAME.EXT gets
// NAME.truth.json: its tempo map as #BPMS writes it and as a list, the time
// of every beat in seconds on the file's own timeline (for an MP3, the one
// the games play: the encoder's and decoder's delay and the tag frame in,
// found by lining the decoded file up with what was encoded), and what the
// song is meant to test. Each hit is placed so that its attack (its first
// sample at -20 dB of its own peak, as bench/attack_lead_harness.cpp takes
// it) falls on its time. A song already made is kept; delete it to remake it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <syncprobe.h>

#include "drum_hits.h"
#include "song_making.h"

namespace {

enum class groove {
    rock,       // kick 1 and 3, snare 2 and 4, eighth hats
    sixteenths, // rock with sixteenth hats (a slow song that invites x2)
    four_floor, // kick on every beat, clap 2 and 4, open hats off the beat
    breakbeat,  // kick 1 and the and of 3, snare 2 and 4 (drum and bass)
    half_time,  // kick 1, snare on 3 only, hats on the beats: felt at half
    triplets,   // a 12/8 shuffle: hats on every third of a beat
};

struct song_spec {
    std::string name;
    std::string kit;
    int rate;
    std::string format; // wav, ogg, mp3 (constant bitrate) or mp3-vbr (lame -V 2)
    std::vector<tempo_step> tempo;
    groove pattern;
    int bars;            // four beats each, the intro included
    int intro_bars;      // a pad and nothing else: no drums, no sharp attacks
    double swing;        // 0 straight, 1 the off-beat eighth at 2/3 of the beat
    double jitter_ms;    // a drummer's timing: each hit off by this (sd), the truth stays
    double first_beat_s; // where beat 0 sounds in the music as rendered
    std::string feel;    // what the song tests, in words
};

const char *const GROOVE_NAMES[] = {"rock", "rock, sixteenth hats", "four on the floor",
                                    "breakbeat", "half-time", "12/8 shuffle"};

std::vector<song_spec> song_table()
{
    std::vector<song_spec> songs = {
        {"rock_97.3", "pearl", 44100, "ogg", {{0, 97.3}}, groove::rock, 72, 4, 0, 0, 0.412,
         "an intro of four bars without drums"},
        {"house_128.45", "electric", 48000, "mp3", {{0, 128.45}}, groove::four_floor, 96, 8, 0,
         0, 0.25, "an intro of eight bars without drums"},
        {"dnb_173.02", "hardelectro", 44100, "mp3", {{0, 173.02}}, groove::breakbeat, 128, 0, 0,
         0, 0.061, "fast, kick off the beat"},
        {"halftime_173.02", "colombo", 48000, "ogg", {{0, 173.02}}, groove::half_time, 128, 0,
         0, 0, 0.137, "a half-time feel: snare on 3 only"},
        {"swing_112.6", "colombo", 44100, "wav", {{0, 112.6}}, groove::rock, 84, 2, 1.0, 2.0,
         0.733, "triplet swing, a drummer's timing (2 ms)"},
        {"shuffle_76.667", "pearl", 22050, "ogg", {{0, 76.667}}, groove::triplets, 56, 0, 0, 0,
         0.05, "a triplet feel that sounds like 115"},
        {"ballad_68.37", "forzee", 44100, "mp3-vbr", {{0, 68.37}}, groove::sixteenths, 50, 2, 0,
         1.0, 1.204, "slow, sixteenth hats (invites x2)"},
        {"hardcore_204.8", "electric", 22050, "ogg", {{0, 204.8}}, groove::four_floor, 152, 0, 0,
         0, 0.3, "very fast, kick on every beat"},
        {"steps_128.45_141.7", "pearl", 44100, "ogg", {{0, 128.45}, {128, 141.7}, {256, 128.45}},
         groove::rock, 96, 0, 0, 0, 0.5, "tempo steps on bar lines"},
        {"steps_rising", "forzee", 48000, "mp3", {{0, 120.5}, {130, 126.25}, {258, 132.8}},
         groove::rock, 96, 2, 0, 0, 0.35, "rising tempo steps, one in the middle of a bar"},
    };
    // One song at every rate in every format: the same music each time.
    const int rates[] = {22050, 44100, 48000};
    const char *formats[] = {"wav", "ogg", "mp3"};
    for (int rate : rates)
        for (const char *format : formats)
            songs.push_back({"rock_141.7_" + std::to_string(rate) + "_" + format, "forzee", rate,
                             format, {{0, 141.7}}, groove::rock, 104, 0, 0, 0, 0.208,
                             "the same song at every rate and format"});
    return songs;
}

// Adds `hit` with its attack at `t` seconds, `gain` and `pan` (-1 left .. 1 right).
void place(stereo &mix, const std::vector<float> &hit, long attack, int rate, double t,
           double gain, double pan)
{
    long start = std::lround(t * rate) - attack;
    float l = static_cast<float>(gain * std::sqrt(0.5 * (1 - pan)));
    float r = static_cast<float>(gain * std::sqrt(0.5 * (1 + pan)));
    for (size_t i = 0; i < hit.size(); ++i) {
        long at = start + static_cast<long>(i);
        if (at < 0)
            continue;
        if (static_cast<size_t>(at) >= mix.left.size())
            break;
        mix.left[at] += l * hit[i];
        mix.right[at] += r * hit[i];
    }
}

// A soft tone: `freqs` together, rising over `rise` s and dying over `length`.
void tone(stereo &mix, int rate, double t, double length, double rise,
          std::initializer_list<double> freqs, double gain)
{
    long start = std::lround(t * rate);
    long n = static_cast<long>(length * rate);
    for (long i = 0; i < n; ++i) {
        long at = start + i;
        if (at < 0 || static_cast<size_t>(at) >= mix.left.size())
            continue;
        double s = static_cast<double>(i) / rate;
        double env = std::min(1.0, s / rise) * std::min(1.0, (length - s) / 0.05);
        double v = 0;
        for (double f : freqs)
            v += std::sin(2 * M_PI * f * s);
        float x = static_cast<float>(gain * env * v / freqs.size());
        mix.left[at] += x;
        mix.right[at] += x;
    }
}

struct drum_event {
    const char *instrument;
    double position; // beats from the start of the bar
    double gain;
};

std::vector<drum_event> bar_pattern(groove g, int bar)
{
    std::vector<drum_event> e;
    auto hats = [&](double step, double accent) {
        for (double p = 0; p < 4 - 1e-9; p += step) {
            bool on_beat = std::fabs(p - std::round(p)) < 1e-9;
            e.push_back({"hat", p, on_beat ? accent : 0.55 * accent});
        }
    };
    switch (g) {
    case groove::rock:
    case groove::sixteenths:
        e.push_back({"kick", 0, 1.0});
        e.push_back({"kick", 2, 0.95});
        if (bar % 2 == 1)
            e.push_back({"kick", 2.5, 0.7});
        e.push_back({"snare", 1, 0.9});
        e.push_back({"snare", 3, 0.9});
        hats(g == groove::rock ? 0.5 : 0.25, 0.5);
        break;
    case groove::four_floor:
        for (int b = 0; b < 4; ++b) {
            e.push_back({"kick", static_cast<double>(b), 1.0});
            e.push_back({"open", b + 0.5, 0.35});
        }
        e.push_back({"snare", 1, 0.7});
        e.push_back({"snare", 3, 0.7});
        hats(0.25, 0.25);
        break;
    case groove::breakbeat:
        e.push_back({"kick", 0, 1.0});
        e.push_back({"kick", 2.5, 0.9});
        e.push_back({"snare", 1, 0.95});
        e.push_back({"snare", 3, 0.95});
        hats(0.5, 0.45);
        break;
    case groove::half_time:
        e.push_back({"kick", 0, 1.0});
        if (bar % 2 == 1)
            e.push_back({"kick", 2.75, 0.7});
        e.push_back({"snare", 2, 1.0});
        hats(1.0, 0.45);
        break;
    case groove::triplets:
        e.push_back({"kick", 0, 1.0});
        e.push_back({"kick", 2, 0.9});
        e.push_back({"snare", 1, 0.9});
        e.push_back({"snare", 3, 0.9});
        for (int k = 0; k < 12; ++k)
            e.push_back({"hat", k / 3.0, k % 3 == 0 ? 0.5 : k % 3 == 1 ? 0.2 : 0.35});
        break;
    }
    return e;
}

double pan_of(const std::string &instrument)
{
    return instrument == "hat" || instrument == "open" ? 0.5 : instrument == "crash" ? -0.4 : 0;
}

struct loaded_hit {
    std::vector<float> samples;
    long attack = 0;
};

bool load_hit(const std::string &path, int rate, loaded_hit &hit)
{
    sp_song *s = sp_decode_file(path.c_str());
    int count = 0;
    const float *x = sp_samples(s, &count);
    bool ok = s && !sp_error(s) && sp_rate(s) == rate && count > 0;
    if (ok) {
        hit.samples.assign(x, x + count);
        hit.attack = attack_index(hit.samples);
        ok = hit.attack >= 0;
    }
    if (!ok)
        std::fprintf(stderr, "tempo_songs: %s: %s\n", path.c_str(),
                     s && sp_error(s) ? sp_error(s) : "not a mono file at that rate, or silent");
    sp_free(s);
    return ok;
}

bool make_song(const song_spec &song, const std::string &hits_dir, const std::string &out_dir)
{
    const std::string path = out_dir + "/" + song.name + "." + format_extension(song.format);
    const std::string truth_path = out_dir + "/" + song.name + ".truth.json";
    if (file_exists(path) && file_exists(truth_path))
        return true;
    const int rate = song.rate;

    std::map<std::string, loaded_hit> hits;
    for (const char *instrument : {"kick", "snare", "hat", "open", "crash"}) {
        std::string hit_path =
            hits_dir + "/" + std::to_string(rate) + "/" + song.kit + "-" + instrument + ".wav";
        if (!load_hit(hit_path, rate, hits[instrument]))
            return false;
    }

    const int beats = song.bars * 4;
    const double end_s = beat_time(song.tempo, song.first_beat_s, beats);
    stereo mix(static_cast<size_t>((end_s + 3.0) * rate));
    random_source rng(std::hash<std::string>()(song.name));
    auto at = [&](double beat) { return beat_time(song.tempo, song.first_beat_s, beat); };

    // Beneath everything a chord a bar, fading in: the intro's only sound.
    const double roots[] = {110.0, 87.31, 130.81, 98.0};
    for (int bar = 0; bar < song.bars; ++bar) {
        double root = roots[bar % 4];
        double t0 = at(bar * 4.0), t1 = at(bar * 4.0 + 4);
        tone(mix, rate, t0, t1 - t0 + 0.05, 0.35, {root * 2, root * 3, root * 4}, 0.12);
        if (bar < song.intro_bars)
            continue;
        // A bass under the drums: soft tones on beats 1 and 3.
        for (double b : {0.0, 2.0})
            tone(mix, rate, at(bar * 4.0 + b), 0.8 * (at(bar * 4.0 + b + 2) - at(bar * 4.0 + b)),
                 0.012, {root / 2, root}, 0.18);
        if ((bar - song.intro_bars) % 8 == 0)
            place(mix, hits["crash"].samples, hits["crash"].attack, rate, at(bar * 4.0), 0.6,
                  pan_of("crash"));
        for (const drum_event &e : bar_pattern(song.pattern, bar)) {
            double p = e.position;
            double frac = p - std::floor(p);
            if (song.swing > 0 && std::fabs(frac - 0.5) < 1e-9)
                p = std::floor(p) + 0.5 + song.swing / 6.0;
            double t = at(bar * 4.0 + p) + song.jitter_ms / 1000.0 * rng.normal();
            double gain = e.gain * (0.9 + 0.2 * rng.uniform());
            const loaded_hit &h = hits[e.instrument];
            place(mix, h.samples, h.attack, rate, t, gain, pan_of(e.instrument));
        }
    }
    // The end: one crash on the beat after the last bar, left to ring.
    place(mix, hits["crash"].samples, hits["crash"].attack, rate, at(beats), 0.7,
          pan_of("crash"));
    place(mix, hits["kick"].samples, hits["kick"].attack, rate, at(beats), 1.0, 0);

    finished_song done;
    done.name = song.name;
    done.format = song.format;
    done.rate = rate;
    done.tempo = song.tempo;
    done.first_beat_s = song.first_beat_s;
    done.beats = beats;
    done.align_from_s = at(song.intro_bars * 4.0);
    done.what = song.kit;
    done.extra = {{"kit", song.kit},
                  {"groove", GROOVE_NAMES[static_cast<int>(song.pattern)]},
                  {"feel", song.feel},
                  {"intro_beats", song.intro_bars * 4},
                  {"swing", song.swing},
                  {"jitter_ms", song.jitter_ms}};
    return finish_song(done, mix, out_dir);
}

} // namespace

int main(int argc, char **argv)
{
    std::string hits_dir, out_dir, only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--hits" && i + 1 < argc)
            hits_dir = argv[++i];
        else if (a == "--out" && i + 1 < argc)
            out_dir = argv[++i];
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else {
            std::fprintf(stderr, "usage: tempo_songs --hits DIR --out DIR [--only TEXT]\n");
            return 2;
        }
    }
    if (hits_dir.empty() || out_dir.empty()) {
        std::fprintf(stderr, "usage: tempo_songs --hits DIR --out DIR [--only TEXT]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    mkdir(out_dir.c_str(), 0777);
    int failed = 0;
    for (const song_spec &song : song_table())
        if (only.empty() || song.name.find(only) != std::string::npos)
            failed += !make_song(song, hits_dir, out_dir);
    return failed ? 1 : 0;
}
