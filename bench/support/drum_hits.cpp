#include "drum_hits.h"

#include <cmath>
#include <cstdint>

namespace {

// A fixed generator, so that every run renders the same noise.
struct noise {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    double next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (double)(state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
};

std::vector<float> render(int rate, double seconds, double (*f)(double t, noise &n))
{
    noise n;
    std::vector<float> out(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(f(static_cast<double>(i) / rate, n));
    return out;
}

// A sine sweeping down from 160 to 50 Hz with a 2 ms rise, as a bass drum.
double kick(double t, noise &)
{
    // Phase of f(t) = 50 + 110 exp(-t / 0.03), integrated.
    double phase = 2 * M_PI * (50 * t + 110 * 0.03 * (1 - std::exp(-t / 0.03)));
    double rise = std::min(1.0, t / 0.002);
    return 0.5 * rise * std::exp(-t / 0.09) * std::sin(phase);
}

// A 190 Hz body under a noise rattle.
double snare(double t, noise &n)
{
    return 0.5 * (0.45 * std::exp(-t / 0.05) * std::sin(2 * M_PI * 190 * t) +
                  0.55 * std::exp(-t / 0.07) * n.next());
}

double burst(double t, noise &n) { return 0.5 * std::exp(-t / 0.03) * n.next(); }

} // namespace

std::vector<drum_hit> synthesized_hits(int rate)
{
    std::vector<drum_hit> hits;
    hits.push_back({"kick", render(rate, 0.35, kick)});
    hits.push_back({"snare", render(rate, 0.3, snare)});
    // A closed hi-hat: noise made bright by differencing it.
    std::vector<float> hat = render(rate, 0.12, [](double t, noise &n) {
        return 0.3 * std::exp(-t / 0.025) * n.next();
    });
    for (size_t i = hat.size(); i-- > 1;)
        hat[i] -= hat[i - 1];
    hits.push_back({"hat", hat});
    std::vector<float> click(static_cast<size_t>(rate / 100), 0.0f);
    click[0] = 0.5f;
    click[1] = -0.25f;
    hits.push_back({"click", click});
    hits.push_back({"noise burst", render(rate, 0.15, burst)});
    return hits;
}

long attack_index(const std::vector<float> &samples)
{
    float peak = 0;
    for (float v : samples)
        peak = std::max(peak, std::fabs(v));
    if (!(peak > 0))
        return -1;
    const float level = peak * 0.1f; // -20 dB
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) >= level)
            return static_cast<long>(i);
    return -1;
}
