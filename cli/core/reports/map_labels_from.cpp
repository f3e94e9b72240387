#include "reports/map_labels_from.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "judging/bias.h"
#include "reports/explain.h"
#include "labelled_map.h"
#include "timing/timing.h"
#include "text/text.h"

namespace {

// A BPM as charts write it, without trailing zeros: "140", "120.049".
std::string bpm_text(double bpm)
{
    std::string t = format_number("%.3f", bpm);
    while (t.back() == '0')
        t.pop_back();
    if (t.back() == '.')
        t.pop_back();
    return t;
}

// Beats are marked every measure at most; the picture keeps those that fit.
const double MARK_EVERY = 4;

// The measured beats that start a measure.
std::vector<map_beat> beat_marks(const unit_result &u)
{
    std::vector<map_beat> out;
    const timing &t = u.unit.t;
    if (t.bpms.empty() || !(u.measurement.duration > 0))
        return out;
    double last_beat = u.measurement.whole_song ? INFINITY : u.unit.last_beat;
    for (const heard_beat &b : heard_beats(t, u.measurement.duration, last_beat))
        if (std::fmod(b.beat, MARK_EVERY) == 0)
            out.push_back({b.beat, b.time});
    return out;
}

} // namespace

std::string shown_title(const std::string &title, const std::string &translit,
                        const std::string &path)
{
    if (!title.empty() && font_shows(title))
        return title;
    if (!translit.empty() && font_shows(translit))
        return translit;
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

map_labels map_labels_from(const song_result &s, const unit_result &u)
{
    map_labels l;
    l.title = shown_title(s.title, s.title_translit, s.path);
    l.chart = u.unit.label;
    const timing &t = u.unit.t;
    if (!t.bpms.empty()) {
        auto range = std::minmax_element(t.bpms.begin(), t.bpms.end(),
                                         [](const timing_entry &a, const timing_entry &b) {
                                             return a.value < b.value;
                                         });
        l.bpm = bpm_text(range.first->value);
        if (range.second->value != range.first->value)
            l.bpm += " - " + bpm_text(range.second->value);
    }
    l.offset = u.unit.offset_text.empty() ? format_number("%g", t.offset) : u.unit.offset_text;
    l.offset_name = offset_name(u.unit);
    l.target = describe_target(u.target);
    l.range_ms = u.measurement.map_range;
    l.target_ms = u.target.ms;
    l.duration_s = u.measurement.duration;
    l.beats = beat_marks(u);
    l.last_beat_s = u.measurement.last_beat_time;
    // With a target, the shift counts from where it wants the attacks, not
    // from the blue line: the legend says so.
    std::string from = u.target.ms == 0 ? "" : " from the target at " + format_number("%+g ms", u.target.ms);
    for (const choice_result &c : u.judgement.choices)
        l.choices.push_back({c.library_shift_ms,
                             l.offset_name + " " + c.offset_text + " (" + format_number("%+.1f ms", c.shift_ms) +
                                 from + ", strength " + format_number("%.2f", c.strength) + ")"});
    // Where the program drew what was heard: the profile beside the raster,
    // and why no offset was chosen (or why the one found is in doubt).
    l.profile = u.measurement.heard_lags;
    l.trace = l.profile.empty();
    if (!l.profile.empty() && !u.measurement.measured)
        l.diagnosis.push_back("No offset chosen: " + u.measurement.error + ".");
    else if (!l.profile.empty() && u.measurement.subdivision.used)
        l.diagnosis.push_back("Uncertain: " + doubt_text(u.judgement.doubt) + ".");
    const stretch_report &r = u.measurement.stretches;
    for (const segment_diagnosis &seg : r.segments) {
        for (const stretch_shift &x : seg.stretches)
            l.stretches.push_back({x.start_s, x.end_s, x.shift_ms, x.measured});
        if (seg.diagnosis.kind == drift_kind::jump && l.jump_at_s < 0)
            l.jump_at_s = seg.diagnosis.jump_at_s;
        std::string text = stretch_text(seg, r.segments.size() == 1);
        if (!text.empty())
            l.diagnosis.push_back(text);
    }
    return l;
}
