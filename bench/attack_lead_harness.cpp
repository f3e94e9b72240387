// How early the measurement reads sharp attacks: the library's shift for
// songs made of one drum hit repeated on every beat, against the known place
// of the attacks (each hit's first sample at -20 dB of its own peak). Run on
// five synthesized hits and, with --kits DIR, on recorded ones, at the usual
// sample rates; bench/run_attack_lead.sh prepares the recorded hits.
//
//   attack_lead_harness [--kits DIR]
//
// DIR holds RATE/NAME.wav: one hit per file, mono, at each rate. Prints, per
// rate, the lead of every sound (positive: attacks read early), their median
// and whether the lead is steady across the sounds (all within 0.5 ms of the
// median): only a steady lead may be corrected for.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include <syncprobe.h>

#include "drum_hits.h"

namespace {

const int RATES[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
const double BPM = 123;         // beats fall on varying fractions of a sample
const double FIRST_BEAT = 1.0;  // s
const int BEATS = 96;
const double MAX_HIT = 0.45;    // s: recorded hits are cut to fit between beats
const double STEADY_MS = 0.5;
// Where the attacks are put after the beats, ms: sub-millisecond steps so
// that no single place on the library's lag grid decides the figure.
const double LAGS_MS[] = {-0.4, -0.2, 0.0, 0.2, 0.4, 0.6};

void put_u32(std::vector<unsigned char> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_u16(std::vector<unsigned char> &out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// A mono 32-bit float WAV file.
std::vector<unsigned char> float_wav(const std::vector<float> &x, int rate)
{
    std::vector<unsigned char> out;
    uint32_t data = static_cast<uint32_t>(x.size() * 4);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put_u32(out, 36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_u32(out, 16);
    put_u16(out, 3);
    put_u16(out, 1);
    put_u32(out, static_cast<uint32_t>(rate));
    put_u32(out, static_cast<uint32_t>(rate) * 4);
    put_u16(out, 4);
    put_u16(out, 32);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_u32(out, data);
    size_t at = out.size();
    out.resize(at + data);
    std::memcpy(out.data() + at, x.data(), data);
    return out;
}

// The library's shift minus where the attacks really are, ms, for the hit
// repeated on every beat with the attacks `lag_ms` after the beats. NaN when
// nothing was measured.
double lead_once(const std::vector<float> &hit, long attack, int rate, double lag_ms)
{
    std::vector<double> beats;
    for (int i = 0; i < BEATS; ++i)
        beats.push_back(FIRST_BEAT + i * 60.0 / BPM);
    std::vector<float> song(static_cast<size_t>((beats.back() + 1.5) * rate), 0.0f);
    // A faint noise floor, as every recording has.
    uint64_t state = 88172645463325252ull;
    for (float &v : song) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        v = static_cast<float>(((double)(state >> 11) / 9007199254740992.0 - 0.5) * 2e-4);
    }
    double true_sum = 0;
    for (double b : beats) {
        long at = std::lround((b + lag_ms / 1000.0) * rate) - attack;
        for (size_t i = 0; i < hit.size(); ++i)
            if (at + static_cast<long>(i) >= 0 && at + i < song.size())
                song[at + i] += hit[i];
        true_sum += (static_cast<double>(at + attack) / rate - b) * 1000.0;
    }
    double truth = true_sum / BEATS;
    std::vector<unsigned char> file = float_wav(song, rate);
    sp_song *s = sp_decode(file.data(), static_cast<int>(file.size()));
    double lead = NAN;
    if (s && !sp_error(s) && sp_measure(s, beats.data(), BEATS, 0.0) == 0)
        lead = truth - sp_choice_shift(s, 0);
    sp_free(s);
    return lead;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? NAN : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The hit's lead: the median over the sub-millisecond placements.
double lead_of(const drum_hit &hit, int rate)
{
    long attack = attack_index(hit.samples);
    if (attack < 0)
        return NAN;
    std::vector<double> leads;
    for (double lag : LAGS_MS) {
        double l = lead_once(hit.samples, attack, rate, lag);
        if (!std::isnan(l))
            leads.push_back(l);
    }
    return median(leads);
}

// Recorded hits: DIR/RATE/*.wav, cut to fit between the beats, faded out.
std::vector<drum_hit> recorded_hits(const std::string &dir, int rate)
{
    std::vector<drum_hit> hits;
    std::string folder = dir + "/" + std::to_string(rate);
    DIR *d = opendir(folder.c_str());
    if (!d)
        return hits;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".wav") == 0)
            names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        sp_song *s = sp_decode_file((folder + "/" + n).c_str());
        int count = 0;
        const float *x = sp_samples(s, &count);
        if (s && !sp_error(s) && sp_rate(s) == rate && count > 0) {
            size_t keep = std::min(static_cast<size_t>(count), static_cast<size_t>(MAX_HIT * rate));
            std::vector<float> v(x, x + keep);
            size_t fade = std::min(keep, static_cast<size_t>(0.02 * rate));
            for (size_t i = 0; i < fade; ++i)
                v[keep - 1 - i] *= static_cast<float>(i) / fade;
            hits.push_back({n.substr(0, n.size() - 4), v});
        } else {
            std::fprintf(stderr, "attack_lead_harness: %s/%s: %s\n", folder.c_str(), n.c_str(),
                         s && sp_error(s) ? sp_error(s) : "not a mono file at that rate");
        }
        sp_free(s);
    }
    return hits;
}

} // namespace

int main(int argc, char **argv)
{
    std::string kits;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--kits") == 0 && i + 1 < argc) {
            kits = argv[++i];
        } else {
            std::fprintf(stderr, "usage: attack_lead_harness [--kits DIR]\n");
            return 2;
        }
    }
    std::printf("Attack lead: where the library reads attacks, ms before their first sample at "
                "-20 dB of the hit's peak\n(%d beats at %g BPM; each figure the median of %zu "
                "placements)\n\n",
                BEATS, BPM, sizeof LAGS_MS / sizeof LAGS_MS[0]);
    std::vector<std::string> summary;
    for (int rate : RATES) {
        int analysis = rate > 32000 ? rate / 2 : rate;
        std::vector<drum_hit> hits = synthesized_hits(rate);
        if (!kits.empty()) {
            std::vector<drum_hit> rec = recorded_hits(kits, rate);
            hits.insert(hits.end(), rec.begin(), rec.end());
        }
        std::printf("%d Hz (analysed at %d Hz)\n", rate, analysis);
        std::vector<double> leads;
        for (const drum_hit &h : hits) {
            double l = lead_of(h, rate);
            std::printf("  %-34s %+6.2f ms\n", h.name.c_str(), l);
            if (!std::isnan(l))
                leads.push_back(l);
        }
        double m = median(leads);
        double worst = 0;
        for (double l : leads)
            worst = std::max(worst, std::fabs(l - m));
        bool steady = !leads.empty() && worst <= STEADY_MS;
        char line[160];
        std::snprintf(line, sizeof line, "%6d  %6d  %2zu sounds  median %+5.2f ms  within %4.2f ms  %s",
                      rate, analysis, leads.size(), m, worst, steady ? "steady" : "NOT steady");
        std::printf("  %s\n\n", line);
        summary.push_back(line);
    }
    std::printf("  rate  analysed  sounds   lead (median)   farthest sound\n");
    for (const std::string &s : summary)
        std::printf("%s\n", s.c_str());
    return 0;
}
