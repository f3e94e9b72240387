// Songs of synthesized drums for the tempo tests: kicks, snares and hats on
// a known grid (any BPM, tempo steps), optionally after an intro without
// drums, written as a 16-bit WAV file in memory.
#pragma once
#include <string>
#include <utility>
#include <vector>

enum class drum_feel {
    rock,      // kick on 1 and 3, snare on 2 and 4, hats on every eighth
    half_time, // kick on 1, snare on 3, hats on every beat
    // Kick on every beat, snare on 2 and 4, an open hat on every off-beat,
    // louder than the kicks at their attack (dance music's off-beat hats).
    four_floor,
    // A ballad's brushes: a kick on 1 and on the off-beat after 3, a rim on
    // 2 and 4, a soft hat on every beat.
    ballad,
};

struct drum_song_recipe {
    int rate = 44100;
    double bpm = 120;
    double first_beat_s = 0.5; // beat 0: the first drum hit (a kick on the bar's 1), or the first note
    int beats = 200;
    drum_feel feel = drum_feel::rock;
    bool pad_intro = false;    // a chord without attacks from 0 s up to the first beat
    // From beat `step_beat` on (0: never) the tempo is `step_bpm`.
    int step_beat = 0;
    double step_bpm = 0;
    double tail_s = 1.0;       // music after the last beat
    // More steps: from beat `first` on, the tempo is `second` (after the one above).
    std::vector<std::pair<int, double>> steps;
    // A tempo that moves: it gains `drift_bpm` every hundred beats, and
    // swings by the share `sway` of itself around that, once every 24 beats.
    double drift_bpm = 0;
    double sway = 0;
    // The loudness of the four-on-the-floor feel's open hats (the kicks: 0.6).
    double open_hat_gain = 0.6;
    // A piano plays broken chords on every eighth from the first beat to the
    // last; the drums come in after its first `intro_beats` beats alone,
    // which it plays `intro_late_ms` behind the beats (a pianist a little
    // behind until the band joins).
    bool piano = false;
    int intro_beats = 0;
    double intro_late_ms = 0;
    // The end: the drums fade to nothing over their last `fade_beats` beats,
    // and a chord without attacks holds for `pad_outro_s` after them.
    int fade_beats = 0;
    double pad_outro_s = 0;
};

// The time of each beat, seconds.
std::vector<double> drum_beat_times(const drum_song_recipe &r);

// The samples, mono, full scale +-1.
std::vector<float> render_drums(const drum_song_recipe &r);

// A mono 16-bit PCM WAV file holding the samples.
std::string wav_of(const std::vector<float> &samples, int rate);
