#include "listen/ticks.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "text/number.h"

namespace {

const double PI = 3.14159265358979323846;

// The tick: a short tone that starts at its peak and dies away within
// 30 ms, high enough to stand apart from kicks and bass, low enough not to
// melt into the hi-hats.
const double TICK_SECONDS = 0.030;
const double TICK_DECAY_SECONDS = 0.005;
const double ACCENT_HZ = 2000;
const double BEAT_HZ = 1200;

// An accent this many times the music's RMS after its gain, within these
// limits: heard over loud music, not deafening over quiet music.
const double ACCENT_OVER_RMS = 6;
const double MIN_ACCENT = 0.2;
const double MAX_ACCENT = 0.5;

int16_t to_int16(double v)
{
    double s = std::round(v * 32767.0);
    return static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, s)));
}

bool all_digits(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// Digits with at most one decimal point among them (".5" and "5." too).
bool plain_seconds(const std::string &s)
{
    size_t point = s.find('.');
    if (point == std::string::npos)
        return all_digits(s);
    std::string digits = s.substr(0, point) + s.substr(point + 1);
    return all_digits(digits) && s.find('.', point + 1) == std::string::npos;
}

} // namespace

std::vector<tick> place_ticks(const timing &t, double offset, double last_beat, int rate,
                              int64_t samples)
{
    std::vector<tick> out;
    if (rate <= 0 || samples <= 0)
        return out;
    timing moved = t;
    moved.offset = offset;
    double duration = static_cast<double>(samples) / rate;
    for (const heard_beat &b : heard_beats(moved, duration, last_beat)) {
        int64_t at = std::llround(b.time * rate);
        if (at >= samples)
            break;
        if (!out.empty() && at <= out.back().sample)
            continue; // two beats within one sample: one tick
        out.push_back({at, std::fmod(b.beat, BEATS_PER_MEASURE) == 0});
    }
    return out;
}

bool span_of(double from_s, double for_s, int rate, int64_t samples, listen_span &out)
{
    int64_t first = std::llround(std::max(0.0, from_s) * rate);
    if (first >= samples)
        return false;
    int64_t count = samples - first;
    if (for_s > 0)
        count = std::min(count, std::max<int64_t>(1, std::llround(for_s * rate)));
    out.first = first;
    out.count = count;
    return true;
}

tick_levels levels_for(const float *music, int64_t samples)
{
    double sum = 0;
    for (int64_t i = 0; i < samples; ++i)
        sum += static_cast<double>(music[i]) * music[i];
    double rms = samples > 0 ? std::sqrt(sum / static_cast<double>(samples)) : 0;
    tick_levels l;
    l.accent_peak =
        std::max(MIN_ACCENT, std::min(MAX_ACCENT, ACCENT_OVER_RMS * l.music_gain * rms));
    l.beat_peak = l.accent_peak / 2;
    return l;
}

int64_t tick_length(int rate) { return std::max<int64_t>(1, std::llround(TICK_SECONDS * rate)); }

double tick_sample(bool accent, int64_t i, int rate)
{
    double s = static_cast<double>(i) / rate;
    return std::exp(-s / TICK_DECAY_SECONDS) * std::cos(2 * PI * (accent ? ACCENT_HZ : BEAT_HZ) * s);
}

stereo_pcm mix_ticks(const float *music, int64_t samples, int rate,
                     const std::vector<tick> &ticks, const tick_levels &levels,
                     listen_span span)
{
    stereo_pcm out;
    out.rate = rate;
    int64_t end = std::min(samples, span.first + span.count);
    if (span.first >= end)
        return out;
    std::vector<double> mixed(static_cast<size_t>(end - span.first));
    for (int64_t i = span.first; i < end; ++i)
        mixed[static_cast<size_t>(i - span.first)] = levels.music_gain * music[i];
    int64_t length = tick_length(rate);
    for (size_t k = 0; k < ticks.size(); ++k) {
        const tick &tk = ticks[k];
        int64_t stop = tk.sample + length;
        if (k + 1 < ticks.size())
            stop = std::min(stop, ticks[k + 1].sample);
        double peak = tk.accent ? levels.accent_peak : levels.beat_peak;
        for (int64_t i = std::max(tk.sample, span.first); i < std::min(stop, end); ++i)
            mixed[static_cast<size_t>(i - span.first)] +=
                peak * tick_sample(tk.accent, i - tk.sample, rate);
    }
    out.samples.reserve(mixed.size() * 2);
    for (double v : mixed) {
        int16_t s = to_int16(v);
        out.samples.push_back(s);
        out.samples.push_back(s);
    }
    return out;
}

bool read_clock(const std::string &text, double &seconds)
{
    std::string s = text;
    size_t colon = s.find(':');
    if (colon != std::string::npos) {
        std::string minutes = s.substr(0, colon), rest = s.substr(colon + 1);
        // m:ss: two digits of seconds, below 60, with an optional fraction.
        if (!all_digits(minutes) || minutes.size() > 6 || !plain_seconds(rest) ||
            rest.find('.') == 0 || (rest.find('.') == std::string::npos ? rest.size() : rest.find('.')) != 2)
            return false;
        double sec = 0, min = 0;
        if (!read_number(rest, sec) || !read_number(minutes, min) || !(sec < 60))
            return false;
        seconds = min * 60 + sec;
        return true;
    }
    if (!s.empty() && s.back() == 's')
        s.pop_back();
    // Digits and a point only: no sign, exponent or spaces in a time.
    return plain_seconds(s) && s.size() <= 12 && read_number(s, seconds);
}
