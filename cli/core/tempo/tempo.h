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

#include "diagnoses/drift.h"

// The tempos looked for, in BPM.
constexpr double MIN_TEMPO_BPM = 40;
constexpr double MAX_TEMPO_BPM = 300;
// The tempos charts are usually written at: the rule prefers these.
constexpr double CHART_MIN_BPM = 70;
constexpr double CHART_MAX_BPM = 220;
// A slow song whose beats carry its kicks and snares by turns (a backbeat)
// keeps its own tempo below CHART_MIN_BPM, down to this: a ballad.
constexpr double BALLAD_MIN_BPM = 60;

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

// The song's attacks as the grids are checked against them: the onset
// curve with its slow swell taken out (a pad swelling in is no attack), the
// level its clear attacks share, and the span from the first clear attack
// to the last (an intro without drums carries no beats to count).
struct attack_curve {
    std::vector<double> rise; // one value a step of the onset curve
    double start_s = 0;
    double step_s = 0;
    double level = 0;         // the clear attacks' level: the peak at the top tenth
    double first_s = -1, last_s = -1;
};
attack_curve attacks_of(const onset_curve &c);

// The attack at each beat of a grid (through `grid_s`, every `period_s`)
// between the first clear attack and the last: the curve's highest rise
// within 20 ms of it (an eighth of a beat at most), one value a beat.
std::vector<double> attacks_on_beats(const attack_curve &a, double grid_s, double period_s);

// The first beat of a grid that attacks_on_beats reads: the first within
// its reach of the first clear attack.
double first_beat_on_attacks(const attack_curve &a, double grid_s, double period_s);

// Where a tempo that holds the song leaves it at one of its ends: a
// ritardando over the last bars, or a song that speeds into its tempo.
// Measured only within a few tens of ms of each beat, such a stretch shows
// as one odd section or none; what shows it is that its beats stop
// carrying the attacks while the music between them still has them.
enum class edge_side { start, end };
// How the music's beats move against the grid there, going out from the
// beats that hold: slower (the music's beats fall behind the grid's),
// faster, or it cannot be told.
enum class edge_turn { slower, faster, unclear };
struct tempo_edge {
    bool found = false;
    edge_side side = edge_side::end;
    int beats = 0;            // the grid's beats there, counting the chance hits among them
    double first_s = 0;       // the first of them, seconds
    double last_s = 0;        // the last of them
    edge_turn turn = edge_turn::unclear;
};

// A beat carries an attack, for this, when its attack reaches a third of
// the grid's typical beat (the median of its beats'): a note that merely
// rings on near a beat does not. Walking in from one end, the run lasts up
// to the first two beats in a row that carry one; it is a tempo leaving
// the grid when it holds at least EDGE_MIN_BEATS beats, no more than one in
// four of them carrying an attack (by chance), and the music there still
// has, off the grid's beats, at least half as many such attacks as the run
// has beats (a fade, a stop or a pad has none).
constexpr double EDGE_FLOOR = 1.0 / 3;
constexpr int EDGE_MIN_BEATS = 6;

// The run of beats at either end of the grid (through `grid_s`, every
// `period_s`) that carry no attack while the music has them; the longer
// of the two when both have one. None on a grid of fewer than four times
// EDGE_MIN_BEATS beats in the music.
tempo_edge edge_off_grid(const attack_curve &a, double grid_s, double period_s);

// The share of `attacks` at least `floor`: how many of a grid's beats carry
// an attack. 0 for none.
double share_at_least(const std::vector<double> &attacks, double floor);

// Where a grid's beats start to carry the song's full attacks: the first of
// FULL_BEATS beats in a row whose median attack reaches half the typical
// beat's (the median of all), or the first of them that reaches it itself.
// Before it, an intro of softer instruments (a piano before the drums come
// in): their attacks, of another kind than the drums', are heard a few
// milliseconds from where the drums' are, an offset between the song's
// parts and no tempo. 0 when the beats carry them from the start, or when
// no FULL_BEATS in a row do.
constexpr size_t FULL_BEATS = 8;
size_t full_attacks_from(const std::vector<double> &attacks);
// ... the time of that beat on a grid (through `grid_s`, every `period_s`):
// -1 when the song has no clear attack.
double full_attacks_from_s(const attack_curve &a, double grid_s, double period_s);

// A beat carries an attack when the curve rises there by a tenth of the
// clear attacks' level (a hi-hat does; the grain between hits does not);
// a grid fits only when most of its beats do, so that a grid on which only
// every second or third beat lands on the drums is not taken for a tempo.
constexpr double ATTACK_FLOOR = 0.1;
constexpr double MOST_BEATS = 0.6;

// Whether a grid whose beats fall between the chosen tempo's (three against
// two either way) really carries the song: most of its beats hold an attack
// at least half the chosen tempo's typical beat (the median of its beats'
// attacks; of those that carry some when most carry next to nothing, as
// on a grid on the kicks and the hats between them by turns). Given the
// kicks' and snares' attacks, hi-hats alone between the chosen beats do not
// make a tempo.
bool carries_like(const std::vector<double> &chosen_attacks, const std::vector<double> &attacks);
// ... the share of `attacks` that hold at least half the chosen tempo's
// typical beat (0 when the chosen tempo has none).
double share_carrying_like(const std::vector<double> &chosen_attacks,
                           const std::vector<double> &attacks);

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

// Which of the two grids half a beat apart at one tempo holds the beats.
// The onset curve's strongest phase may be the off-beat: open hats between
// four-on-the-floor kicks are heard louder there than the kicks. The beats
// are the grid whose beats carry more kick and snare attack (below 1 kHz,
// where hi-hats hardly reach: the measure tempos are picked by); when the
// other grid carries at least HALF_BEAT_DOUBT of that, which is the beat is
// in doubt, and the answer says so.
struct half_beat_choice {
    bool judged = false;  // both grids had attacks to weigh
    bool moved = false;   // the beats are half a beat from the onset curve's strongest phase
    double beats = 0;     // the mean kick and snare attack on the beats chosen
    double between = 0;   // ... on the grid half a beat from them
    bool doubtful = false;
    double other_first_beat_s = 0; // beat 0 on the grid half a beat away, taken as beat 0 is
};
constexpr double HALF_BEAT_DOUBT = 0.5;

// Judges the grid through the onset curve's strongest phase (`strongest`:
// its beats' mean kick and snare attack) against the one half a beat from
// it (`half_away`).
half_beat_choice choose_half_beat(double strongest, double half_away);

// Why beat 0 may be half a beat off, "" when it is not in doubt.
std::string half_beat_doubt_words(const half_beat_choice &h);

// The time of the music's first clear attack: the first time the curve
// reaches a third of the level its strong attacks share (the peak at the
// top tenth of its peaks); -1 when the curve has no peak.
double first_clear_attack(const onset_curve &c);

// Beat 0: the first grid beat (the grid passes through `grid_s` every
// `period_s`) at or before the first clear attack. An attack up to 30 ms
// (an eighth of a beat at most) before a beat is that beat's: the curve
// rises before the attack's peak, and players hit early too.
double first_beat_at_or_before(double grid_s, double period_s, double attack_s);

// The numbers a chart holds, as its #BPMS and #OFFSET are written: a BPM
// to three decimals (as the games keep it), an offset to a tenth of a
// millisecond (as fine as a measurement goes).
double chart_bpm_of(double bpm);
double chart_offset_of(double offset);

// Why a grid does not fit the song, the first reason found.
enum class misfit {
    none,        // it fits
    few_attacks, // fewer than MOST_BEATS of its beats carry an attack
    unmeasured,  // its beats could not be measured
    wide,        // its 8-beat sections spread over more than --max-spread
    jump,        // its stretches jump at one place
    scatter,     // its stretches disagree without a pattern
};

// The fit's rule: a grid fits when it was measured, most of its beats
// (MOST_BEATS) carry an attack, its sections spread within `max_spread_ms`
// and its stretches neither jump nor scatter.
misfit misfit_of(bool measured, double on_attacks, double spread_ms, double max_spread_ms,
                 drift_kind stretches);

// Whether a tempo three against two from the one picked casts doubt on it:
// its beats carry more kick and snare attack (`strength`: its salience
// against the picked tempo's, above 1), it does not fit (so it could not be
// picked), and fewer than MOST_BEATS of the picked tempo's beats carry an
// attack like its beats (`carrying`: share_carrying_like, its beats' attacks
// against the picked one's): one in two or three of the picked beats falls
// between its beats, on little. The picked tempo may then be two thirds or
// three halves of the song's.
bool doubts_pick(double strength, bool fits, double carrying);

// One tempo that fits the song, measured.
struct fitted_tempo {
    double bpm = 0;
    bool fits = false;       // measured, and its sections agree
    double salience = 0;     // the mean kick and snare attack on its beats (hats left out)
    bool backbeat = false;   // its beats carry kicks and snares by turns (see downbeat_guess)
};

// Why a tempo was picked.
enum class tempo_rule {
    only,             // no related tempo fits
    strongest_beats,  // its beats carry the strongest attacks
    between_beats,    // twice a stronger one: the beats in between carry attacks too (snares between kicks)
    chart_range,      // twice or half the one the attacks favour, to be within the tempos charts use
    backbeat,         // the strongest beats, below the charts' range: a slow song's backbeat
};

// Picks among fitted tempos: the one whose beats carry the strongest
// attacks; then, as long as a tempo twice as fast fits and the beats it adds
// in between carry at least half the attack of the beats already there (its
// salience s2 against s: 2 s2 - s >= s / 2), that one, up to CHART_MAX_BPM;
// last, a pick outside CHART_MIN_BPM .. CHART_MAX_BPM gives way to its x2
// or /2 inside it, when that fits, unless it is a slow song's backbeat (from
// BALLAD_MIN_BPM up). -1 when none fits. `favoured`, when given, is set to
// the pick before that last step: the tempo the attacks favour.
int pick_tempo(const std::vector<fitted_tempo> &t, tempo_rule &rule, int *favoured = nullptr);

// What the rule says, in words.
std::string tempo_rule_words(tempo_rule r);

// The downbeat guessed from each beat's accents in two bands, beat 0 first:
// `low` the kicks (below about 150 Hz), `high` the snares (above about
// 1 kHz). A bar of four starts where the kicks fall and the snares do not:
// kicks on 1 and 3 and snares on 2 and 4 tell the pair of positions
// (`position` and `position` + 2) from the other pair, how sure is `pair`.
// Within the pair, a kick stronger on one (a breakbeat's 1 against its "and
// of 3") or a snare on the other (a half-time feel's 3) tells which, how
// sure is `sureness`. When nothing tells them apart (the accents repeat
// every two beats), the bar is taken to start where the music does, on beat
// 0 when it is in the pair (`from_start`, sureness 0: a guess, and said so).
// When the kicks tell the pair and the snares fall on the other one, the
// beats carry a backbeat: a kick and a snare by turns, the snare on 2 and 4.
struct downbeat_guess {
    int position = 0;
    double sureness = 0;
    double pair = 0;
    bool guessed = false;    // at least two bars of accents, and some
    bool from_start = false; // the pair's two beats are alike: the music's start chose
    bool backbeat = false;   // kicks on one pair of beats, snares on the other
};
downbeat_guess guess_downbeat(const std::vector<double> &low, const std::vector<double> &high);

// A grid being fitted: its BPM and one of its beats.
struct grid_guess {
    double bpm = 0;
    double grid_s = 0;
};

// How fitting a grid ended.
enum class settle_end {
    settled,    // the BPM and the phase stood still
    rounds_out, // still moving after the last round
    unmeasured, // the grid's beats could not be measured
    no_pieces,  // too few beats to measure in pieces
    no_slope,   // fewer than three pieces measured: no slope to correct by
};

// Moves the grid onto the attacks (`round` counts from 0); false when
// nothing was measured.
using grid_phase = std::function<bool(grid_guess &g, int round)>;
// Measures the grid in pieces and fits the line through their shifts;
// false when the grid is too short to be cut.
using grid_pieces = std::function<bool(const grid_guess &g, shift_line &line)>;

// Fits a grid by measuring it, round after round, at most `rounds`: its
// phase measured, then the line through its pieces' shifts moves its beat
// to where the line puts the attacks and corrects its BPM by the line's
// slope (attacks later and later: the beats come too fast), until the BPM
// moves by less than 0.0002 and the beat by less than half a millisecond.
// `line` holds the last line fitted.
settle_end settle_grid(grid_guess &g, const grid_phase &phase, const grid_pieces &pieces,
                       shift_line &line, int rounds = 8);
