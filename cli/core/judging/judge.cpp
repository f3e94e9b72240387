#include "judging/judge.h"

#include <cmath>

#include "formats/offset_text.h"
#include "reports/explain.h"
#include "text/text.h"

std::string doubt_about(const unit_result &u, const thresholds &th)
{
    if (!u.measured || u.choices.empty())
        return "not measured";
    const choice_result &best = u.choices[0];
    if (u.off_beat.stronger)
        return "the chart's beats may be on the off-beats: the attacks half a beat later are "
               "stronger; #OFFSET " + u.off_beat.offset_text + " would put the beats on them";
    std::string pattern = pattern_words(u.stretches);
    if (!(best.strength >= th.min_strength)) {
        std::string text = "weak: the best choice has strength " + format_number("%.2f", best.strength) +
                           ", below " + format_number("%.2f", th.min_strength);
        return pattern.empty() ? text : text + "; " + pattern;
    }
    if (u.choices.size() > 1 && u.choices[1].strength >= th.rival * best.strength) {
        return "ambiguous: choice 2 (" + format_number("%+.1f ms", u.choices[1].shift_ms) + ") is " +
               format_number("%.0f%%", 100.0 * u.choices[1].strength / best.strength) +
               " as strong as choice 1 (" + format_number("%+.1f ms", best.shift_ms) + ")";
    }
    double width = best.spread_high_ms - best.spread_low_ms;
    if (!(width <= th.max_spread_ms)) {
        std::string text = "wide spread: the sections disagree by " + format_number("%.1f", width) +
                           " ms (more than " + format_number("%.0f", th.max_spread_ms) + " ms)";
        return pattern.empty() ? text : text + "; " + pattern;
    }
    return "";
}

bool needs_change(const unit_result &u, const thresholds &th)
{
    return u.measured && !u.choices.empty() && std::fabs(u.choices[0].shift_ms) > th.tolerance_ms;
}

void judge_song(song_result &s, const thresholds &th)
{
    for (unit_result &u : s.units) {
        if (!u.measured)
            continue;
        // The library puts the attacks on the beats; the target may want
        // them some milliseconds after.
        for (choice_result &c : u.choices) {
            c.offset = c.library_offset + u.target.ms / 1000.0;
            c.shift_ms = c.library_shift_ms - u.target.ms;
            c.offset_text = offset_text_for(u.unit, c.offset);
        }
        if (u.off_beat.stronger) {
            u.off_beat.offset = u.off_beat.library_offset + u.target.ms / 1000.0;
            u.off_beat.offset_text = format_offset_like(u.unit.offset_text, u.off_beat.offset);
        }
        u.doubt = doubt_about(u, th);
    }
}
