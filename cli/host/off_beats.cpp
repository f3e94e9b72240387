#include "off_beats.h"

#include <cmath>
#include <vector>

namespace {

// The two sets sit this far apart on the lag axis (s): further than the
// library keeps two choices apart, well inside a group's reach.
const double APART = 0.040;
// Half a beat shorter than this lets each set reach the other's attacks.
const double SHORTEST_HALF = 0.120;

} // namespace

off_beat_check check_off_beats(sp_song *song, const timing &t, double duration, double shift_ms)
{
    off_beat_check c;
    if (t.bpms.size() != 1 || !std::isfinite(shift_ms))
        return c;
    const double half = 30.0 / t.bpms[0].value;
    if (!(half >= SHORTEST_HALF))
        return c;
    // On-beat points sit APART/2 before where the attacks were found, the
    // points half a beat later APART/2 after it: attacks on the beats show
    // at +APART/2, attacks half a beat later at -APART/2.
    std::vector<double> points;
    for (double b : heard_beat_times(t, duration, INFINITY)) {
        double on = b + shift_ms / 1000.0 - APART / 2, off = b + shift_ms / 1000.0 + half + APART / 2;
        for (double p : {on, off})
            if (p >= 0 && p <= duration && (points.empty() || p > points.back()))
                points.push_back(p);
    }
    if (points.empty() ||
        sp_measure(song, points.data(), static_cast<int>(points.size()), t.offset) != 0)
        return c;
    c.checked = true;
    // Nearer -APART/2 than +APART/2: the attacks half a beat later.
    auto off_side = [](double lag_ms) { return lag_ms < 0; };
    const double first = sp_choice_shift(song, 0);
    if (!off_side(first))
        return c;
    // Clearly stronger: the beats' own lag is not even a further choice,
    // so its attacks stand below what the library calls nearly as high.
    for (int i = 1; i < sp_choice_count(song); ++i)
        if (!off_side(sp_choice_shift(song, i)))
            return c;
    c.stronger = true;
    // The beats moved onto those attacks: half a beat, the shift found
    // first, the set's displacement and where its attacks sit.
    // The off-beats lie half a beat either way: of the two, the #OFFSET that
    // puts beat 0 earliest inside the music (none before it).
    double moved = half + shift_ms / 1000.0 + APART / 2 + first / 1000.0;
    double later = t.offset - moved, earlier = later + 2 * half;
    c.library_offset = earlier <= 0 ? earlier : later;
    return c;
}
