// Makes the band songs of the tempo benchmark and writes the truth beside
// each, as bench/tempo_songs.cpp does for its drum songs: whole arrangements
// (drums, bass, chords or pads, a lead) written as MIDI notes here and played
// by fluidsynth with the General MIDI soundfont of Debian's
// fluid-soundfont-gm, at tempos that are not whole numbers: a rock band, a
// piano ballad whose drums come in late, a shuffle, a half-time groove, a
// band whose every note is pushed or dragged a few ms, a ritardando, tempo
// steps and slow pads over drums; at 44.1 and 48 kHz, as Ogg Vorbis and MP3.
//
//   band_songs --out DIR [--soundfont FILE.sf2] [--only TEXT]
//
// fluidsynth starts a note only at the start of one of its 64-sample blocks,
// so a song rendered from one MIDI file would hold every note up to 1.5 ms
// late, each by its own amount. Instead each song's notes are rendered once
// each from a MIDI file of single notes far apart ("the palette": every
// instrument, key, velocity and length the song plays), where the first
// sample that sounds is the note's start, and mixed here at the exact sample
// of each note's time. fluidsynth's reverb and chorus are off (the notes must
// die away to silence between them); a small room reverb is added to the mix.
// A drum note is placed so that its attack (its first sample at -20 dB of
// its own peak, as the drum songs' hits) falls on its time, any other note
// so that its sound starts there: a piano's or a guitar's attack, a pad's
// slow rise come as the instrument makes them. The truth is the map the notes
// were written on: the beats, not where each note landed when a player pushed
// or dragged it. A song already made is kept; delete it to remake it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "child_process.h"
#include "drum_hits.h"
#include "song_making.h"

namespace {

// General MIDI programs and drum keys the songs play.
enum program : int {
    grand_piano = 0,
    electric_piano = 4,
    organ = 16,
    steel_guitar = 25,
    clean_guitar = 27,
    overdrive_guitar = 29,
    distortion_guitar = 30,
    finger_bass = 33,
    pick_bass = 34,
    synth_bass = 38,
    strings = 48,
    slow_strings = 49,
    choir = 52,
    voice_oohs = 53,
    saw_lead = 81,
    warm_pad = 89,
};
enum drum_key : int {
    kick = 36,
    side_stick = 37,
    snare = 38,
    closed_hat = 42,
    pedal_hat = 44,
    open_hat = 46,
    crash = 49,
    ride = 51,
    low_tom = 45,
    tambourine = 54,
};
// Drum kits (bank 128) of the soundfont.
enum kit : int { standard_kit = 0, room_kit = 8, power_kit = 16, electronic_kit = 24,
                 jazz_kit = 32, brush_kit = 40 };

enum class style { rock, ballad, shuffle, half_time, funk, pop, pads };
const char *const STYLE_NAMES[] = {"rock band",    "piano ballad", "shuffle", "half-time",
                                   "funk, human players", "pop", "pads over drums"};

struct band_song {
    std::string name;
    int rate;
    std::string format; // ogg, mp3 or mp3-vbr
    std::vector<tempo_step> tempo;
    style arrangement;
    int kit;
    int bars;            // four beats each
    int drums_from;      // the bar the drums come in
    double first_beat_s; // where beat 0 sounds
    double human_ms;     // each note off its beat by this (sd), the truth stays
    std::string feel;
};

// A tempo map slowing beat by beat over the last `beats` beats to `to` of
// the tempo, as a person maps a ritardando: one tempo a beat.
std::vector<tempo_step> ritardando(double bpm, int total_beats, int beats, double to)
{
    std::vector<tempo_step> map = {{0, bpm}};
    for (int k = 1; k <= beats; ++k) {
        double bpm_k = bpm * (1 - (1 - to) * k / beats);
        map.push_back({total_beats - beats + k - 1, std::round(bpm_k * 1000) / 1000});
    }
    return map;
}

std::vector<band_song> song_table()
{
    return {
        {"band_rock_131.7", 44100, "ogg", {{0, 131.7}}, style::rock, power_kit, 80, 0, 0.35,
         1.5, "a rock band: kick and snare on the beat, distorted guitar chords, bass, a lead"},
        {"band_ballad_72.35", 48000, "mp3", {{0, 72.35}}, style::ballad, brush_kit, 44, 8, 0.62,
         3.0, "a piano ballad, broken chords, a sung melody; soft brushes from bar 9"},
        {"band_shuffle_96.4", 44100, "mp3", {{0, 96.4}}, style::shuffle, jazz_kit, 60, 0, 0.21,
         2.0, "a shuffle: swung ride, walking bass, organ on the swung off-beats"},
        {"band_halftime_148.62", 48000, "ogg", {{0, 148.62}}, style::half_time, standard_kit,
         96, 2, 0.48, 0.0, "a half-time groove: snare on 3 only, synth bass, pad, lead"},
        {"band_human_104.83", 44100, "ogg", {{0, 104.83}}, style::funk, standard_kit, 64, 0,
         0.15, 6.0, "human players: every note pushed or dragged (6 ms sd), sixteenth funk"},
        {"band_ritardando_118.2", 48000, "mp3", ritardando(118.2, 72 * 4, 16, 0.72), style::pop,
         room_kit, 72, 1, 0.9, 2.0,
         "strummed guitars, a ritardando over the last four bars (the map slows beat by beat)"},
        {"band_steps_126.4_138.9", 44100, "mp3-vbr", {{0, 126.4}, {128, 138.9}, {224, 126.4}},
         style::rock, room_kit, 80, 0, 0.27, 1.5, "a faster chorus: tempo steps on bar lines"},
        {"band_pads_93.77", 44100, "ogg", {{0, 93.77}}, style::pads, electronic_kit, 60, 4, 1.05,
         0.0, "slow strings, pad and choir over electronic drums; four bars of pads alone"},
    };
}

// One note as written: where (in beats) and how long, what plays it, and
// how it sits in the mix.
struct note {
    bool drum;
    int program; // the kit for a drum
    int key;
    int velocity;
    double beat;
    double length; // beats
    double gain;
    double pan;     // -1 left .. 1 right
    double late_ms; // played this late (early when negative) on purpose: a strum
};

struct chord {
    int root; // MIDI key of the root in the bass's octave
    bool minor;
};

std::vector<int> chord_keys(const chord &c, int base, int voices)
{
    // Root, third, fifth, then on up the same chord from `base`.
    const int steps[] = {0, c.minor ? 3 : 4, 7};
    std::vector<int> keys;
    int root = c.root;
    while (root < base)
        root += 12;
    for (int k = 0; (int)keys.size() < voices; ++k)
        keys.push_back(root + steps[k % 3] + 12 * (k / 3));
    return keys;
}

// The song's notes, from its arrangement.
std::vector<note> arrange(const band_song &song, random_source &rng)
{
    std::vector<note> notes;
    auto drum = [&](int key, double beat, double gain) {
        notes.push_back({true, song.kit, key, 100, beat, 0.25, gain, key == closed_hat ||
                         key == open_hat || key == pedal_hat || key == ride ? 0.35 :
                         key == crash ? -0.4 : 0, 0});
    };
    auto play = [&](int prog, int key, double beat, double length, double gain, double pan,
                    double late_ms = 0, int velocity = 96) {
        notes.push_back({false, prog, key, velocity, beat, length, gain, pan, late_ms});
    };
    auto chord_at = [&](int prog, const chord &c, int base, int voices, double beat,
                        double length, double gain, double pan, double strum_ms = 0) {
        std::vector<int> keys = chord_keys(c, base, voices);
        for (size_t i = 0; i < keys.size(); ++i)
            play(prog, keys[i], beat, length, gain / std::sqrt((double)keys.size()), pan,
                 strum_ms * i);
    };
    // A lead line over the bar: chord tones and their neighbours on a rhythm
    // chosen from a few, each note held to the next.
    auto melody = [&](int prog, const chord &c, int base, double bar_beat, double gain,
                      double pan, bool swing) {
        static const std::vector<std::vector<double>> rhythms = {
            {0, 1, 1.5, 2, 3}, {0, 0.5, 1, 2.5, 3}, {0, 1.5, 2, 3.5}, {0, 2, 2.5, 3},
            {0.5, 1, 2, 3, 3.5}, {0, 0.75, 1.5, 2.5}};
        const std::vector<double> &r = rhythms[(size_t)(rng.uniform() * rhythms.size())];
        std::vector<int> tones = chord_keys(c, base, 5);
        const int neighbours[] = {-2, -1, 0, 0, 0, 2};
        for (size_t i = 0; i < r.size(); ++i) {
            double at = r[i];
            if (swing && std::fabs(at - std::floor(at) - 0.5) < 1e-9)
                at = std::floor(at) + 2.0 / 3;
            double next = i + 1 < r.size() ? r[i + 1] : 4.0;
            int key = tones[(size_t)(rng.uniform() * tones.size())] +
                      neighbours[(size_t)(rng.uniform() * 6)];
            play(prog, key, bar_beat + at, std::max(0.25, 0.9 * (next - at)), gain, pan);
        }
    };

    // Four bars of chords a style, over and over.
    static const chord PROGRESSIONS[][4] = {
        {{40, false}, {48, false}, {43, false}, {45, false}}, // rock
        {{41, false}, {45, true}, {38, true}, {46, false}},   // ballad
        {{45, false}, {45, false}, {50, false}, {45, false}}, // shuffle
        {{45, true}, {41, false}, {48, false}, {43, false}},  // half-time
        {{40, true}, {40, true}, {45, false}, {47, true}},    // funk
        {{43, false}, {38, false}, {40, true}, {48, false}},  // pop
        {{38, true}, {46, false}, {41, false}, {45, false}},  // pads
    };
    const chord *progression = PROGRESSIONS[static_cast<int>(song.arrangement)];

    for (int bar = 0; bar < song.bars; ++bar) {
        const double b0 = bar * 4.0;
        const chord c = progression[bar % 4];
        const bool drums = bar >= song.drums_from;
        const int section = bar / 8;          // eight-bar sections
        const bool chorus = section % 2 == 1; // every other one
        if (drums && (bar - song.drums_from) % 8 == 0)
            drum(crash, b0, 0.8);
        switch (song.arrangement) {
        case style::rock:
            if (drums) {
                drum(kick, b0, 1.0);
                drum(kick, b0 + 2, 0.95);
                if (bar % 2)
                    drum(kick, b0 + 2.5, 0.75);
                drum(snare, b0 + 1, 0.95);
                drum(snare, b0 + 3, 0.95);
                for (int k = 0; k < 8; ++k)
                    drum(chorus ? ride : closed_hat, b0 + 0.5 * k, k % 2 ? 0.35 : 0.55);
            }
            // Power chords on the eighths, the last one pushed to the bar line.
            for (int k = 0; k < 8; ++k) {
                double at = b0 + 0.5 * k;
                play(distortion_guitar, c.root + 12, at, 0.45, 0.5, -0.5);
                play(distortion_guitar, c.root + 19, at, 0.45, 0.4, -0.5);
                play(distortion_guitar, c.root + 12, at, 0.45, 0.4, 0.5, 4);
                play(distortion_guitar, c.root + 19, at, 0.45, 0.35, 0.5, 4);
            }
            for (int k = 0; k < 8; ++k)
                play(pick_bass, c.root - 12 + (k == 7 ? 2 : 0), b0 + 0.5 * k, 0.45, 0.8, 0);
            if (chorus)
                melody(overdrive_guitar, c, 64, b0, 0.45, 0.2, false);
            break;
        case style::ballad:
            // Broken chords on the eighths, a low root on each half bar.
            for (int k = 0; k < 8; ++k) {
                std::vector<int> keys = chord_keys(c, 55, 4);
                play(grand_piano, keys[(size_t)(k % 4)], b0 + 0.5 * k, 1.5, 0.5, 0.15, 0,
                     k % 4 == 0 ? 80 : 64);
            }
            play(grand_piano, c.root, b0, 3.8, 0.55, 0, 0, 80);
            if (bar >= 4) {
                chord_at(strings, c, 55, 3, b0, 4, 0.35, -0.3);
                if (bar % 2 == 0)
                    melody(voice_oohs, c, 64, b0, 0.45, 0, false);
                else
                    play(voice_oohs, chord_keys(c, 64, 3)[1], b0, 3.5, 0.45, 0);
            }
            if (drums) {
                drum(kick, b0, 0.6);
                drum(kick, b0 + 2.5, 0.4);
                drum(side_stick, b0 + 1, 0.45);
                drum(side_stick, b0 + 3, 0.45);
                for (int k = 0; k < 4; ++k)
                    drum(ride, b0 + k, 0.25);
            }
            if (bar >= song.drums_from)
                play(finger_bass, c.root - 12, b0, 1.8, 0.6, 0);
            break;
        case style::shuffle: {
            const double swung = 2.0 / 3; // the off-beat eighth, a triplet late
            if (drums) {
                for (int k = 0; k < 4; ++k) {
                    drum(ride, b0 + k, 0.45);
                    drum(ride, b0 + k + swung, 0.3);
                }
                drum(kick, b0, 0.8);
                drum(kick, b0 + 2, 0.7);
                drum(snare, b0 + 1, 0.8);
                drum(snare, b0 + 3, 0.8);
                drum(pedal_hat, b0 + 1, 0.3);
                drum(pedal_hat, b0 + 3, 0.3);
            }
            // A walking bass on the beats.
            const int walk[] = {0, 4, 7, 9};
            for (int k = 0; k < 4; ++k)
                play(finger_bass, c.root - 12 + walk[k], b0 + k, 0.9, 0.8, 0);
            // Organ stabs on the swung off-beats of 2 and 4.
            chord_at(organ, c, 57, 3, b0 + 1 + swung, 0.3, 0.4, -0.4);
            chord_at(organ, c, 57, 3, b0 + 3 + swung, 0.3, 0.4, -0.4);
            // A guitar riff: root and sixth, swung.
            for (int k = 0; k < 4; ++k) {
                play(clean_guitar, c.root + 12, b0 + k, 0.5, 0.3, 0.5);
                play(clean_guitar, c.root + 12 + (k % 2 ? 9 : 7), b0 + k + swung, 0.3, 0.25,
                     0.5);
            }
            if (chorus)
                melody(overdrive_guitar, c, 64, b0, 0.35, 0.1, true);
            break;
        }
        case style::half_time:
            if (drums) {
                drum(kick, b0, 1.0);
                if (bar % 2)
                    drum(kick, b0 + 2.75, 0.7);
                drum(snare, b0 + 2, 1.0);
                for (int k = 0; k < 8; ++k)
                    drum(closed_hat, b0 + 0.5 * k, k % 2 ? 0.25 : 0.4);
            }
            play(synth_bass, c.root - 12, b0, 1.5, 0.7, 0);
            play(synth_bass, c.root - 12, b0 + 2.75, 1.0, 0.5, 0);
            chord_at(warm_pad, c, 57, 4, b0, 4, 0.45, 0);
            if (chorus && bar % 2 == 0)
                melody(saw_lead, c, 64, b0, 0.3, 0.2, false);
            break;
        case style::funk:
            if (drums) {
                drum(kick, b0, 1.0);
                drum(kick, b0 + 0.75, 0.7);
                drum(kick, b0 + 2.5, 0.85);
                drum(snare, b0 + 1, 0.9);
                drum(snare, b0 + 3, 0.9);
                drum(snare, b0 + 1.75, 0.2); // ghost notes
                drum(snare, b0 + 3.25, 0.2);
                for (int k = 0; k < 16; ++k)
                    drum(k == 14 ? open_hat : closed_hat, b0 + 0.25 * k,
                         k % 4 == 0 ? 0.45 : k % 2 ? 0.18 : 0.3);
            }
            // Bass and keys on syncopated sixteenths, a guitar chop on each off-beat.
            for (double p : {0.0, 0.75, 1.5, 2.5, 3.0, 3.5})
                play(finger_bass, c.root - 12 + (p == 3.5 ? 7 : 0), b0 + p, 0.3, 0.8, 0);
            for (double p : {0.5, 1.75, 2.5, 3.75})
                chord_at(electric_piano, c, 60, 4, b0 + p, 0.4, 0.45, -0.4);
            for (int k = 0; k < 4; ++k)
                chord_at(clean_guitar, c, 64, 3, b0 + k + 0.5, 0.15, 0.3, 0.5, 6);
            if (chorus)
                melody(saw_lead, c, 67, b0, 0.25, 0.1, false);
            break;
        case style::pop: {
            const bool last = bar == song.bars - 1;
            if (drums && !last) {
                drum(kick, b0, 1.0);
                drum(kick, b0 + 2.5, 0.8);
                drum(snare, b0 + 1, 0.85);
                drum(snare, b0 + 3, 0.85);
                for (int k = 0; k < 8; ++k)
                    drum(closed_hat, b0 + 0.5 * k, k % 2 ? 0.25 : 0.4);
                if (chorus)
                    for (int k = 0; k < 4; ++k)
                        drum(tambourine, b0 + k + 0.5, 0.3);
            }
            if (last) { // one chord, held
                drum(kick, b0, 1.0);
                chord_at(steel_guitar, c, 52, 6, b0, 4, 0.7, -0.3, 14);
                play(pick_bass, c.root - 12, b0, 4, 0.8, 0);
                break;
            }
            // Strummed guitar: down on the beats, up on the and of 2 and 4,
            // the strings 12 ms apart (up strokes from the top string).
            for (double p : {0.0, 1.0, 1.5, 2.0, 3.0, 3.5}) {
                bool up = p - std::floor(p) > 0.25;
                chord_at(steel_guitar, c, 52, 5, b0 + p, 0.45, up ? 0.35 : 0.55, -0.3,
                         up ? 8 : 12);
            }
            for (double p : {0.0, 1.5, 2.0, 3.0})
                play(pick_bass, c.root - 12, b0 + p, 0.45, 0.8, 0);
            if (bar % 2 == 0)
                chord_at(grand_piano, c, 60, 3, b0, 2, 0.35, 0.3);
            if (chorus)
                melody(voice_oohs, c, 64, b0, 0.4, 0.1, false);
            break;
        }
        case style::pads:
            chord_at(slow_strings, c, 50, 4, b0, 4, 0.6, -0.3);
            chord_at(warm_pad, c, 57, 3, b0, 4, 0.45, 0.3);
            if (chorus)
                chord_at(choir, c, 60, 3, b0, 4, 0.4, 0);
            play(synth_bass, c.root - 12, b0, 3.8, 0.6, 0);
            if (drums) {
                drum(kick, b0, 1.0);
                drum(kick, b0 + 2, 1.0);
                drum(snare, b0 + 1, 0.8);
                drum(snare, b0 + 3, 0.8);
                for (int k = 0; k < 16; ++k)
                    drum(closed_hat, b0 + 0.25 * k, k % 2 ? 0.15 : 0.3);
            }
            break;
        }
    }
    // The end: the first chord on the beat after the last bar, left to ring.
    if (song.arrangement != style::pop) {
        const double end = song.bars * 4.0;
        drum(crash, end, 0.8);
        drum(kick, end, 1.0);
        play(song.arrangement == style::ballad ? grand_piano : strings, progression[0].root,
             end, 3, 0.6, 0);
    }
    return notes;
}

// What fluidsynth renders once for every note of that sound: a drum keeps
// its own length.
struct sound {
    bool drum;
    int program, key, velocity, length_ms;
    bool operator<(const sound &o) const
    {
        return std::tie(drum, program, key, velocity, length_ms) <
               std::tie(o.drum, o.program, o.key, o.velocity, o.length_ms);
    }
};

struct rendered {
    std::vector<float> left, right; // from the sound's first sample
    long attack = 0;                // where a drum's attack is; 0 for the others
};

void put_be(std::vector<unsigned char> &out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_delta(std::vector<unsigned char> &out, uint32_t v)
{
    unsigned char bytes[5];
    int n = 0;
    do {
        bytes[n++] = static_cast<unsigned char>(v & 0x7f);
        v >>= 7;
    } while (v);
    while (n--)
        out.push_back(static_cast<unsigned char>(bytes[n] | (n ? 0x80 : 0)));
}

const int SLOT_QUANTUM_MS = 640; // a whole number of 64-sample blocks at 44.1 and 48 kHz
// After a note's end, for its release to die away (a drum plays out its
// sample whatever its length: a cymbal rings for seconds). What still sounds
// then is cut (all sound off), so that the next slot starts in silence.
const int DIE_AWAY_MS = 5000, DRUM_DIE_AWAY_MS = 8000;

// A standard MIDI file (one track, 1 ms a tick) that plays each sound
// alone, at the start of its slot; the slots' starts in ms.
std::vector<unsigned char> palette_midi(const std::vector<sound> &sounds,
                                        std::vector<long> &slot_ms)
{
    struct event {
        long at;
        std::vector<unsigned char> bytes;
    };
    std::vector<event> events = {{0, {0xff, 0x51, 3, 0x07, 0xa1, 0x20}}}; // 500000 us a beat
    long at = SLOT_QUANTUM_MS;
    for (const sound &s : sounds) {
        unsigned char channel = s.drum ? 9 : 0;
        slot_ms.push_back(at);
        events.push_back({at, {static_cast<unsigned char>(0xc0 | channel),
                               static_cast<unsigned char>(s.program)}});
        events.push_back({at, {static_cast<unsigned char>(0x90 | channel),
                               static_cast<unsigned char>(s.key),
                               static_cast<unsigned char>(s.velocity)}});
        events.push_back({at + s.length_ms, {static_cast<unsigned char>(0x80 | channel),
                                             static_cast<unsigned char>(s.key), 0}});
        long slot = s.length_ms + (s.drum ? DRUM_DIE_AWAY_MS : DIE_AWAY_MS);
        events.push_back({at + slot, {static_cast<unsigned char>(0xb0 | channel), 120, 0}});
        at += (slot + SLOT_QUANTUM_MS / 2 + SLOT_QUANTUM_MS - 1) / SLOT_QUANTUM_MS * SLOT_QUANTUM_MS;
    }
    events.push_back({at, {0xff, 0x2f, 0}});
    std::stable_sort(events.begin(), events.end(),
                     [](const event &a, const event &b) { return a.at < b.at; });
    std::vector<unsigned char> track;
    long last = 0;
    for (const event &e : events) {
        put_delta(track, static_cast<uint32_t>(e.at - last));
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
        last = e.at;
    }
    std::vector<unsigned char> file = {'M', 'T', 'h', 'd'};
    put_be(file, 6, 4);
    put_be(file, 0, 2);   // one track
    put_be(file, 1, 2);
    put_be(file, 500, 2); // ticks a beat: 1 ms a tick at 500000 us a beat
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put_be(file, static_cast<uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

bool write_bytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    return static_cast<bool>(f);
}

// Renders every sound with fluidsynth and cuts each out from its first
// sounding sample. False, saying why, when fluidsynth fails or a sound does
// not start in its slot after silence.
bool render_sounds(const std::vector<sound> &sounds, int rate, const std::string &soundfont,
                   const std::string &work, std::map<sound, rendered> &out)
{
    std::vector<long> slot_ms;
    const std::string mid = work + ".palette.mid", raw = work + ".palette.raw";
    if (!write_bytes(mid, palette_midi(sounds, slot_ms))) {
        std::fprintf(stderr, "band_songs: %s: cannot write\n", mid.c_str());
        return false;
    }
    child_run run = run_child({"fluidsynth", "-n", "-i", "-q", "-R", "0", "-C", "0", "-g", "1",
                               "-r", std::to_string(rate), "-T", "raw", "-O", "float", "-E",
                               "little", "-F", raw, soundfont, mid});
    std::remove(mid.c_str());
    std::vector<float> frames;
    if (run.started && run.exit_status == 0) {
        std::ifstream f(raw, std::ios::binary);
        f.seekg(0, std::ios::end);
        frames.resize(static_cast<size_t>(f.tellg()) / sizeof(float));
        f.seekg(0);
        f.read(reinterpret_cast<char *>(frames.data()),
               static_cast<std::streamsize>(frames.size() * sizeof(float)));
    }
    std::remove(raw.c_str());
    if (frames.empty()) {
        std::fprintf(stderr, "band_songs: fluidsynth gave nothing for %s: %s%s\n", mid.c_str(),
                     run.failure.c_str(), run.err.c_str());
        return false;
    }
    const long n = static_cast<long>(frames.size() / 2);
    auto silent = [&](long i) { return frames[2 * i] == 0 && frames[2 * i + 1] == 0; };
    const long guard = 128; // silence required before a slot
    for (size_t k = 0; k < sounds.size(); ++k) {
        long start = slot_ms[k] * rate / 1000;
        long end = k + 1 < sounds.size() ? slot_ms[k + 1] * rate / 1000 - guard : n;
        long first = start - guard;
        while (first < std::min(end, start + 4096) && silent(first))
            ++first;
        if (first == start - guard || first >= std::min(end, start + 4096) || end > n) {
            std::fprintf(stderr,
                         "band_songs: the sound of %s %d key %d at %ld ms %s\n",
                         sounds[k].drum ? "kit" : "program", sounds[k].program, sounds[k].key,
                         slot_ms[k],
                         first == start - guard ? "starts before its slot or the last one had "
                                                  "not died away"
                                                : "is silent");
            return false;
        }
        long last = end;
        while (last > first && silent(last - 1))
            --last;
        rendered &r = out[sounds[k]];
        for (long i = first; i < last; ++i) {
            r.left.push_back(frames[2 * i]);
            r.right.push_back(frames[2 * i + 1]);
        }
        if (sounds[k].drum) {
            std::vector<float> mono(r.left.size());
            for (size_t i = 0; i < mono.size(); ++i)
                mono[i] = 0.5f * (r.left[i] + r.right[i]);
            r.attack = attack_index(mono);
        }
    }
    return true;
}

// A small room: four combs and two all-passes a side (Schroeder's), mixed
// in under the dry sound. It adds no attack of its own.
void add_room(stereo &mix, int rate, double wet)
{
    auto reverb = [&](const std::vector<float> &dry, double spread_ms) {
        std::vector<float> sum(dry.size(), 0.0f);
        for (double ms : {29.7, 37.1, 41.1, 43.7}) {
            size_t d = static_cast<size_t>((ms + spread_ms) * rate / 1000);
            std::vector<float> y(dry.size(), 0.0f);
            for (size_t i = 0; i < dry.size(); ++i) {
                y[i] = dry[i] + (i >= d ? 0.78f * y[i - d] : 0.0f);
                sum[i] += 0.25f * y[i];
            }
        }
        for (double ms : {5.0, 1.7}) {
            size_t d = static_cast<size_t>((ms + spread_ms / 4) * rate / 1000);
            std::vector<float> y(sum.size());
            for (size_t i = 0; i < sum.size(); ++i) {
                float delayed_in = i >= d ? sum[i - d] : 0.0f;
                float delayed_out = i >= d ? y[i - d] : 0.0f;
                y[i] = -0.7f * sum[i] + delayed_in + 0.7f * delayed_out;
            }
            sum.swap(y);
        }
        return sum;
    };
    std::vector<float> l = reverb(mix.left, 0), r = reverb(mix.right, 1.1);
    for (size_t i = 0; i < l.size(); ++i) {
        mix.left[i] += static_cast<float>(wet) * l[i];
        mix.right[i] += static_cast<float>(wet) * r[i];
    }
}

bool make_song(const band_song &song, const std::string &soundfont, const std::string &out_dir)
{
    const std::string path = out_dir + "/" + song.name + "." + format_extension(song.format);
    const std::string truth_path = out_dir + "/" + song.name + ".truth.json";
    if (file_exists(path) && file_exists(truth_path))
        return true;
    const int rate = song.rate;
    auto at = [&](double beat) { return beat_time(song.tempo, song.first_beat_s, beat); };

    random_source rng(std::hash<std::string>()(song.name));
    std::vector<note> notes = arrange(song, rng);

    // Each note's sound: a drum at its own length, the others held for their
    // written length to the nearest 25 ms.
    auto sound_of = [&](const note &n) {
        int length_ms = 250;
        if (!n.drum) {
            double s = at(n.beat + n.length) - at(n.beat);
            length_ms = std::max(50, static_cast<int>(std::lround(s * 40)) * 25);
        }
        return sound{n.drum, n.program, n.key, n.velocity, length_ms};
    };
    std::map<sound, rendered> rendered_sounds;
    {
        std::vector<sound> sounds;
        for (const note &n : notes)
            sounds.push_back(sound_of(n));
        std::sort(sounds.begin(), sounds.end());
        sounds.erase(std::unique(sounds.begin(), sounds.end(),
                                 [](const sound &a, const sound &b) {
                                     return !(a < b) && !(b < a);
                                 }),
                     sounds.end());
        if (!render_sounds(sounds, rate, soundfont, path, rendered_sounds))
            return false;
    }

    const int beats = song.bars * 4;
    const double end_s = at(beats);
    stereo mix(static_cast<size_t>((end_s + 5.0) * rate));
    for (const note &n : notes) {
        const rendered &r = rendered_sounds.at(sound_of(n));
        double t = at(n.beat) + (n.late_ms + song.human_ms * rng.normal()) / 1000.0;
        double gain = n.gain * (0.9 + 0.2 * rng.uniform());
        float l = static_cast<float>(gain * std::min(1.0, 1 - n.pan));
        float rr = static_cast<float>(gain * std::min(1.0, 1 + n.pan));
        long start = std::lround(t * rate) - r.attack;
        for (size_t i = 0; i < r.left.size(); ++i) {
            long k = start + static_cast<long>(i);
            if (k < 0)
                continue;
            if (static_cast<size_t>(k) >= mix.left.size())
                break;
            mix.left[k] += l * r.left[i];
            mix.right[k] += rr * r.right[i];
        }
    }
    add_room(mix, rate, 0.12);

    std::vector<std::string> instruments;
    for (const auto &entry : rendered_sounds) {
        char name[32];
        std::snprintf(name, sizeof name, "%s %d", entry.first.drum ? "kit" : "program",
                      entry.first.program);
        if (std::find(instruments.begin(), instruments.end(), name) == instruments.end())
            instruments.push_back(name);
    }
    finished_song done;
    done.name = song.name;
    done.format = song.format;
    done.rate = rate;
    done.tempo = song.tempo;
    done.first_beat_s = song.first_beat_s;
    done.beats = beats;
    done.align_from_s = at(std::max(4, song.drums_from) * 4.0);
    done.what = std::to_string(notes.size()) + " notes, " +
                std::to_string(rendered_sounds.size()) + " sounds";
    done.extra = {{"kit", "FluidR3_GM"},
                  {"groove", STYLE_NAMES[static_cast<int>(song.arrangement)]},
                  {"feel", song.feel},
                  {"instruments", instruments},
                  {"intro_beats", song.drums_from * 4},
                  {"swing", song.arrangement == style::shuffle ? 1.0 : 0.0},
                  {"jitter_ms", song.human_ms},
                  {"notes", notes.size()}};
    return finish_song(done, mix, out_dir);
}

int usage()
{
    std::fprintf(stderr, "usage: band_songs --out DIR [--soundfont FILE.sf2] [--only TEXT]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::string out_dir, only, soundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (a == "--out")
            out_dir = argv[++i];
        else if (a == "--only")
            only = argv[++i];
        else if (a == "--soundfont")
            soundfont = argv[++i];
        else
            return usage();
    }
    if (out_dir.empty())
        return usage();
    if (access(soundfont.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "band_songs: %s: cannot be read (Debian's fluid-soundfont-gm)\n",
                     soundfont.c_str());
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    mkdir(out_dir.c_str(), 0777);
    int failed = 0;
    for (const band_song &song : song_table())
        if (only.empty() || song.name.find(only) != std::string::npos)
            failed += !make_song(song, soundfont, out_dir);
    return failed ? 1 : 0;
}
