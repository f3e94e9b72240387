/*
 * Turns each measured timing's library choices into choices aimed at the timing's target, then
 * weighs how far the first of them may be trusted. judge_song rebuilds every judgement from the
 * measurement alone, clearing what an earlier run left, and calls doubt_about only after the
 * choices and the off-beat move are written, because doubt_about reads both. needs_change reads
 * only the first judged choice.
 */
#include "judging/judge.h"

#include <cmath>

#include "formats/offset_text.h"
#include "reports/explain.h"

namespace {

// How the stretches disagree: the first pattern they show, kind none when
// they show none.
drift_diagnosis stretch_pattern(const stretch_report &r)
{
    // When the stretches show no pattern the pointer is null, and a default diagnosis (kind none)
    // stands for it.
    const segment_diagnosis *s = first_pattern(r);
    return s ? s->diagnosis : drift_diagnosis{};
}

} // namespace

doubt_about_result doubt_about(const unit_result &u, const thresholds &th)
{
    doubt_about_result d;
    const std::vector<choice_result> &choices = u.judgement.choices;
    if (!u.measurement.measured || choices.empty())
        return d;
    const choice_result &best = choices[0];
    // Checked first: beats on the off-beats can look in sync and strong.
    if (u.measurement.off_beat.stronger) {
        d.kind = doubt_kind::off_beats;
        // Taken from the judgement, not the measurement: judge_song must have filled the off-beat
        // move before this runs.
        d.offset_text = u.judgement.off_beat.offset_text;
        d.format = u.unit.format;
        return d;
    }
    // Found on the subdivision: the beats barely stand out from the rest.
    if (u.measurement.subdivision.used) {
        d.kind = doubt_kind::on_subdivision;
        d.subdivision = u.measurement.subdivision;
        return d;
    }
    // For example, a 10th percentile of -4 ms and a 90th of 13 ms give a width of 17 ms, past the
    // default 15.
    double width = best.spread_high_ms - best.spread_low_ms;
    // Written as a negated test so that a NaN strength also counts as weak. Weak, ambiguous and
    // wide spread are tried in that order, and only the first that holds is reported.
    if (!(best.strength >= th.min_strength)) {
        d.kind = doubt_kind::weak;
        d.value = best.strength;
        d.limit = th.min_strength;
        d.pattern = stretch_pattern(u.measurement.stretches);
    } else if (choices.size() > 1 && choices[1].strength >= th.rival * best.strength) {
        d.kind = doubt_kind::ambiguous;
        d.value = 100.0 * choices[1].strength / best.strength;
        d.best_shift_ms = best.shift_ms;
        d.rival_shift_ms = choices[1].shift_ms;
    } else if (!(width <= th.max_spread_ms)) {
        d.kind = doubt_kind::wide_spread;
        d.value = width;
        d.limit = th.max_spread_ms;
        d.pattern = stretch_pattern(u.measurement.stretches);
    }
    return d;
}

bool needs_change(const unit_result &u, const thresholds &th)
{
    // With the default tolerance of 3 ms, a shift of -3.5 ms asks for a change, and one of exactly
    // 3.0 ms does not.
    return u.measurement.measured && !u.judgement.choices.empty() &&
           std::fabs(u.judgement.choices[0].shift_ms) > th.tolerance_ms;
}

void judge_song(song_result &s, const thresholds &th)
{
    for (unit_result &u : s.units) {
        if (!u.measurement.measured)
            continue;
        // The library puts the attacks on the beats; the target may want
        // them some milliseconds after.
        u.judgement.choices.clear();
        for (const library_choice &l : u.measurement.choices) {
            choice_result c;
            // Copies every library field into the base part, leaving the target fields to be set
            // below.
            static_cast<library_choice &>(c) = l;
            // For example, a library offset of 0.120 s and a library shift of 8 ms with a target
            // of 5 ms give 0.125 s and 3 ms.
            c.offset = l.library_offset + u.target.ms / 1000.0;
            c.shift_ms = l.library_shift_ms - u.target.ms;
            c.offset_text = offset_text_for(u.unit, c.offset);
            u.judgement.choices.push_back(c);
        }
        // Reset on each run, so a measurement whose off-beats are no longer stronger keeps no move
        // from before.
        u.judgement.off_beat = {};
        if (u.measurement.off_beat.stronger) {
            double offset = u.measurement.off_beat.library_offset + u.target.ms / 1000.0;
            u.judgement.off_beat = {offset, format_offset_like(u.unit.offset_text, offset)};
        }
        u.judgement.doubt = doubt_about(u, th);
    }
}
