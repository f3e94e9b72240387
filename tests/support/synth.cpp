/*
 * Renders synthetic songs from a song_recipe. beat_times lays out the chart grid, and render
 * places attacks around each beat through add_attack, then adds noise. Every random value comes
 * from one rng seeded by the recipe, drawn in a fixed order, so the same recipe always gives the
 * same samples. attack_energy renders a single attack alone on silence, so a noise level can be
 * set against it.
 */
#include "synth.h"

#include <cmath>
#include <cstdint>

namespace synth {

namespace {

// A small fixed generator, so that every platform renders the same song.
struct rng {
    uint64_t state;
    // The xorshift steps below would stay at zero forever; the seed only changes the constant's
    // low bits, so the state never starts at zero.
    explicit rng(unsigned seed) : state(0x9E3779B97F4A7C15ull ^ seed) {}
    uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // Keeps the top 53 bits of the state, as many as a double holds exactly.
    double uniform() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
    double gauss()
    {
        double u = uniform(), v = uniform();
        // Clamping u keeps log(u) finite when the draw is zero.
        if (u < 1e-300)
            u = 1e-300;
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
    }
};

void add_attack(std::vector<float> &x, int rate, double t, double gain, shape kind,
                rng &r)
{
    // The start rounds to the nearest sample. An attack that would start before time 0 is dropped
    // entirely rather than clipped.
    const long start = std::lround(t * rate);
    if (start < 0)
        return;
    const long n = (long)x.size();
    switch (kind) {
    case CLICK:
        // Every write checks the end of the buffer, so an attack near the end is cut short rather
        // than written past it.
        if (start < n)
            x[start] += (float)gain;
        if (start + 1 < n)
            x[start + 1] -= (float)(0.5 * gain);
        break;
    case NOISE_BURST: {
        // At 44100 Hz the burst lasts 6615 samples and decays by a factor of e every 1323.
        const long len = (long)(0.15 * rate);
        for (long i = 0; i < len && start + i < n; i++)
            x[start + i] += (float)(gain * std::exp(-(double)i / (0.03 * rate))
                                    * (2.0 * r.uniform() - 1.0));
        break;
    }
    case KICK: {
        const long len = (long)(0.25 * rate);
        double phase = 0.0;
        for (long i = 0; i < len && start + i < n; i++) {
            const double s = (double)i / rate;
            // The frequency starts at 150 Hz and falls toward 50 Hz; accumulating the phase keeps
            // the wave continuous while it sweeps.
            const double f = 50.0 + 100.0 * std::exp(-s / 0.03);
            x[start + i] += (float)(gain * std::exp(-s / 0.08) * std::sin(phase));
            phase += 2.0 * M_PI * f / rate;
        }
        break;
    }
    }
}

} // namespace

const char *shape_name(shape s)
{
    switch (s) {
    case CLICK: return "click";
    case NOISE_BURST: return "noise burst";
    case KICK: return "kick";
    }
    return "?";
}

std::vector<double> beat_times(const song_recipe &recipe)
{
    std::vector<double> t(recipe.beats);
    for (int i = 0; i < recipe.beats; i++)
        t[i] = recipe.first_beat + i * 60.0 / recipe.bpm;
    return t;
}

std::vector<float> render(const song_recipe &recipe)
{
    const double period = 60.0 / recipe.bpm;
    const double length = recipe.first_beat + recipe.beats * period + recipe.tail;
    // The defaults give 0.5 + 160 * 0.5 + 1 = 81.5 s, that is 3594150 samples at 44100 Hz.
    std::vector<float> x((size_t)(length * recipe.rate), 0.0f);
    rng r(recipe.seed);
    const std::vector<double> beats = beat_times(recipe);
    for (double b : beats) {
        const bool in_gap = b >= recipe.gap_from && b < recipe.gap_to;
        // Every beat draws its uniform value and both Gaussian values before the gap test, so the
        // values drawn for later beats do not depend on which beats are skipped.
        const bool missing = r.uniform() < recipe.missing;
        const double j1 = recipe.jitter_ms * r.gauss() / 1000.0;
        const double j2 = recipe.jitter_ms * r.gauss() / 1000.0;
        if (in_gap)
            continue;
        if (!missing)
            add_attack(x, recipe.rate, b + recipe.main.lag_ms / 1000.0 + j1, recipe.main.gain,
                       recipe.main.kind, r);
        if (recipe.second)
            add_attack(x, recipe.rate, b + recipe.other.lag_ms / 1000.0 + j2,
                       recipe.other.gain, recipe.other.kind, r);
        // The off-beat reuses the main layer's lag and shape, and the same j2 as the second layer.
        if (recipe.offbeat_gain > 0.0)
            add_attack(x, recipe.rate,
                       b + (0.5 + recipe.swing) * period + recipe.main.lag_ms / 1000.0 + j2,
                       recipe.offbeat_gain, recipe.main.kind, r);
    }
    // Noise is drawn after all the attacks, continuing from the same generator.
    if (recipe.noise > 0.0)
        for (float &v : x)
            v += (float)(recipe.noise * r.gauss());
    return x;
}

double attack_energy(shape kind, double gain, int rate, double seconds)
{
    // The fixed seed makes the noise burst's energy the same on every call.
    std::vector<float> x((size_t)(seconds * rate), 0.0f);
    rng r(7);
    add_attack(x, rate, 0.0, gain, kind, r);
    double e = 0.0;
    for (float v : x)
        e += (double)v * v;
    return e;
}

} // namespace synth
