// The tempo of a song from its onset curve: the periods at which its attacks
// repeat, how the tempos found relate (twice as fast, half, three against
// two), which one is picked and by what rule, where beat 0 falls and which
// beat of the bar looks like the downbeat. Pure: the curve comes in as
// numbers, and whatever reads the curve between its values is given by the
// caller (the library's own reader, in the program).
#pragma once
#include <functional>
#include <string>
#include <vector>

// The tempos looked for, in BPM.
constexpr double MIN_TEMPO_BPM = 40;
constexpr double MAX_TEMPO_BPM = 300;
// The tempos charts are usually written at: the rule prefers these.
constexpr double CHART_MIN_BPM = 70;
constexpr double CHART_MAX_BPM = 220;

// An onset curve: values[i] stands for the time start_s + i * step_s.
struct onset_curve {
    std::vector<float> values;
    double start_s = 0;
    double step_s = 0;
};

// Reads the curve at any time (seconds).
using curve_reader = std::function<double(double)>;

// A period at which the attacks repeat.
struct tempo_candidate {
    double bpm = 0;
    double strength = 0; // autocorrelation at that period against the curve's own, 0 .. 1
};

// The periods at which the curve's attacks repeat most, strongest first, at
// most `count`, between MIN_TEMPO_BPM and MAX_TEMPO_BPM. Each period is
// sharpened on the curve's repetitions many beats apart, so that its BPM is
// good to a few hundredths before it is measured.
std::vector<tempo_candidate> tempo_candidates(const onset_curve &c, size_t count = 4);

// The curve's attacks alone: its slow swell taken out (the mean of the
// half second around each value) and only its rises kept.
std::vector<double> attack_curve(const onset_curve &c);

// How a tempo relates to the chosen one.
enum class tempo_relation {
    same,         // the chosen tempo
    twice,        // x2: double time
    half,         // /2: half time
    three_halves, // x3/2: three beats in the time of two
    two_thirds,   // x2/3: two beats in the time of three
};

// The ratio of a relation (2, 0.5, 1.5, 2/3, 1), and its words ("x2", ...).
double relation_ratio(tempo_relation r);
const char *relation_name(tempo_relation r);

// The grid time in [0, period) at which the attacks, folded over the song
// at that period, are strongest.
double strongest_phase(const curve_reader &read, double duration_s, double period_s);

// The time of the music's first clear attack: the first time the curve
// reaches a third of the level its strong attacks share (the peak at the
// top tenth of its peaks); -1 when the curve has no peak.
double first_clear_attack(const onset_curve &c);

// Beat 0: the first grid beat (the grid passes through `grid_s` every
// `period_s`) at or before the first clear attack. An attack up to 30 ms
// (an eighth of a beat at most) before a beat is that beat's: the curve
// rises before the attack's peak, and players hit early too.
double first_beat_at_or_before(double grid_s, double period_s, double attack_s);

// One tempo that fits the song, measured.
struct fitted_tempo {
    double bpm = 0;
    bool fits = false;       // measured, and its sections agree
    double salience = 0;     // the mean kick and snare attack on its beats (hats left out)
};

// Why a tempo was picked.
enum class tempo_rule {
    only,             // no related tempo fits
    strongest_beats,  // its beats carry the strongest attacks
    between_beats,    // twice a stronger one: the beats in between carry attacks too (snares between kicks)
    chart_range,      // twice or half the one the attacks favour, to be within the tempos charts use
};

// Picks among fitted tempos: the one whose beats carry the strongest
// attacks; then, as long as a tempo twice as fast fits and the beats it adds
// in between carry at least half the attack of the beats already there (its
// salience s2 against s: 2 s2 - s >= s / 2), that one, up to CHART_MAX_BPM;
// last, a pick outside CHART_MIN_BPM .. CHART_MAX_BPM gives way to its x2
// or /2 inside it, when that fits. -1 when none fits.
int pick_tempo(const std::vector<fitted_tempo> &t, tempo_rule &rule);

// What the rule says, in words.
std::string tempo_rule_words(tempo_rule r);

// The downbeat guessed from each beat's low-band accent (kicks), beat 0
// first: the position in a bar of four (0 .. 3, counted from beat 0) whose
// beats carry the most, and how sure (its margin over the next best
// position, 0 .. 1). Kicks on 1 and 3 leave two positions alike: `pair`
// is how sure the bar starts on one of `position` and `position` + 2 rather
// than on the other two.
struct downbeat_guess {
    int position = 0;
    double sureness = 0;
    double pair = 0;
    bool guessed = false; // at least two bars of accents, and some
};
downbeat_guess guess_downbeat(const std::vector<double> &accents);
