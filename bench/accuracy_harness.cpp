// Accuracy of the measurement on synthesized songs. Sweeps tempos, true
// lags, attack shapes, noise, swing, jitter, missing attacks and a second
// layer, and prints per family of cases how often the measurement failed and
// the error of choice 0 against the true lag: signed median over the cases
// measured (the constant lead of an attack shape shows here), 95th
// percentile and worst of the absolute error over all cases, where a failed
// case counts as an error larger than any ("fail"), and how often choice 0
// is the right one (within 10 ms of the truth).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "onset.h"
#include "synth.h"

namespace {

sp_song *make_song(const std::vector<float> &x, int rate)
{
    sp_song *song = (sp_song *)calloc(1, sizeof(sp_song));
    song->samples = (float *)malloc((x.size() ? x.size() : 1) * sizeof(float));
    memcpy(song->samples, x.data(), x.size() * sizeof(float));
    song->sample_count = (int)x.size();
    song->sample_rate = rate;
    if (!sharp_onsets(song)) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    return song;
}

// Rms of white noise that stands `snr_db` below the energy of the first
// 11.6 ms of one attack.
double noise_for(const synth::song_recipe &s, double snr_db)
{
    const double window = 512.0 / 44100.0;
    const double e = synth::attack_energy(s.main.kind, s.main.gain, s.rate, window);
    const int n = (int)(window * s.rate);
    return std::sqrt(e / n / std::pow(10.0, snr_db / 10.0));
}

bool verbose = false;

struct outcome {
    bool failed;
    double error_ms;  // choice 0's shift minus the true lag
};

outcome run(const synth::song_recipe &recipe, double current_offset)
{
    sp_song *song = make_song(synth::render(recipe), recipe.rate);
    std::vector<double> beats = synth::beat_times(recipe);
    outcome o{};
    if (sp_measure(song, beats.data(), (int)beats.size(), current_offset) != 0) {
        o.failed = true;
    } else {
        o.error_ms = sp_choice_shift(song, 0) - recipe.main.lag_ms;
    }
    if (verbose && (o.failed || std::fabs(o.error_ms) > 10.0)) {
        printf("  %s %g BPM lag %g ms: ", synth::shape_name(recipe.main.kind), recipe.bpm,
               recipe.main.lag_ms);
        if (o.failed)
            printf("%s\n", sp_error(song));
        for (int i = 0; i < sp_choice_count(song); i++)
            printf("%s[%.1f ms, strength %.2f, spread %.1f .. %.1f]", i ? " " : "",
                   sp_choice_shift(song, i), sp_choice_strength(song, i),
                   sp_choice_spread(song, i, 0), sp_choice_spread(song, i, 1));
        if (!o.failed)
            printf("\n");
    }
    sp_free(song);
    return o;
}

struct family {
    std::string name;
    std::vector<outcome> outcomes;
};

double at_fraction(std::vector<double> v, double f)
{
    std::sort(v.begin(), v.end());
    size_t i = (size_t)(f * (double)v.size());
    if (i >= v.size())
        i = v.size() - 1;
    return v[i];
}

std::string number(const char *format, double x)
{
    char text[32];
    snprintf(text, sizeof text, format, x);
    return text;
}

void print(const family &f)
{
    // Failed cases stay in the absolute errors as infinite ones, so that a
    // family that fails often never reads more accurate than one that does not.
    std::vector<double> signed_err, abs_err;
    int failed = 0, right = 0;
    for (const outcome &o : f.outcomes) {
        if (o.failed) {
            failed++;
            abs_err.push_back(INFINITY);
            continue;
        }
        signed_err.push_back(o.error_ms);
        abs_err.push_back(std::fabs(o.error_ms));
        if (std::fabs(o.error_ms) <= 10.0)
            right++;
    }
    const int n = (int)f.outcomes.size();
    const std::string median = signed_err.empty() ? "-" : number("%+8.2f", at_fraction(signed_err, 0.5));
    const double p = at_fraction(abs_err, 0.95);
    const double w = *std::max_element(abs_err.begin(), abs_err.end());
    const std::string p95 = std::isinf(p) ? "fail" : number("%7.2f", p);
    const std::string worst = std::isinf(w) ? "fail" : number("%7.2f", w);
    printf("| %-34s | %4d | %5d (%5.1f%%) | %8s | %7s | %7s | %6.1f%% |\n", f.name.c_str(), n,
           failed, 100.0 * failed / n, median.c_str(), p95.c_str(), worst.c_str(),
           100.0 * right / n);
    fflush(stdout);
}

const double TEMPOS[] = {60, 100, 140, 180, 240};
const double LAGS[] = {-88, -47.5, -12.3, 0, 21.7, 61, 89};
const synth::shape SHAPES[] = {synth::CLICK, synth::NOISE_BURST, synth::KICK};

// Every tempo, lag and shape with `tweak` applied on top of a clean song.
template <typename Tweak>
family sweep(const std::string &name, Tweak tweak, const synth::shape *only = nullptr)
{
    family f{name, {}};
    unsigned seed = 1;
    for (synth::shape s : SHAPES) {
        if (only && s != *only)
            continue;
        for (double bpm : TEMPOS)
            for (double lag : LAGS) {
                synth::song_recipe recipe;
                recipe.bpm = bpm;
                recipe.beats = 64;
                recipe.main.lag_ms = lag;
                recipe.main.kind = s;
                recipe.seed = seed++;
                tweak(recipe);
                f.outcomes.push_back(run(recipe, 0.0));
            }
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // -v lists every case where choice 0 is wrong or the measurement failed.
    verbose = argc > 1 && strcmp(argv[1], "-v") == 0;
    printf("| family | cases | failed | median error ms (measured) | p95 abs ms | worst abs ms "
           "| choice 0 right |\n");
    printf("|---|---|---|---|---|---|---|\n");
    auto clean = [](synth::song_recipe &) {};
    for (synth::shape s : SHAPES)
        print(sweep(std::string("clean, ") + synth::shape_name(s), clean, &s));

    // Noise against the energy of an attack's first 11.6 ms (one analysis
    // window at 44100 Hz), so that the three shapes are comparable.
    const double SNRS[] = {20, 10, 3};
    for (double snr : SNRS) {
        char name[64];
        snprintf(name, sizeof name, "noise, SNR %g dB in 11.6 ms", snr);
        print(sweep(name, [snr](synth::song_recipe &s) { s.noise = noise_for(s, snr); }));
    }
    print(sweep("off-beats 0.6, straight", [](synth::song_recipe &s) { s.offbeat_gain = 0.6 * s.main.gain; }));
    print(sweep("off-beats 0.6, swing 2:1", [](synth::song_recipe &s) {
        s.offbeat_gain = 0.6 * s.main.gain;
        s.swing = 1.0 / 6.0;
    }));
    print(sweep("off-beats 1.0, swing 2:1", [](synth::song_recipe &s) {
        s.offbeat_gain = s.main.gain;
        s.swing = 1.0 / 6.0;
    }));
    print(sweep("timing jitter 3 ms", [](synth::song_recipe &s) { s.jitter_ms = 3.0; }));
    print(sweep("timing jitter 8 ms", [](synth::song_recipe &s) { s.jitter_ms = 8.0; }));
    print(sweep("5% of attacks missing", [](synth::song_recipe &s) { s.missing = 0.05; }));
    print(sweep("25% silent gap", [](synth::song_recipe &s) {
        const double len = s.beats * 60.0 / s.bpm;
        s.gap_from = s.first_beat + 0.4 * len;
        s.gap_to = s.first_beat + 0.65 * len;
    }));
    print(sweep("second layer 0.7 gain, 75 ms later", [](synth::song_recipe &s) {
        s.second = true;
        s.other = s.main;
        s.other.gain = 0.7 * s.main.gain;
        s.other.lag_ms = s.main.lag_ms + (s.main.lag_ms > 0 ? -75.0 : 75.0);
    }));
    print(sweep("noise 10 dB + 5% missing + jitter 3", [](synth::song_recipe &s) {
        s.noise = noise_for(s, 10.0);
        s.missing = 0.05;
        s.jitter_ms = 3.0;
    }));
    return 0;
}
