/*
 * Words for why a measurement is in doubt (doubt_text) or has failed (failure_text), built by
 * switching on the kind and filling in the numbers that kind carries. The weak and wide_spread
 * doubts also get the drift pattern through with_pattern. subdivision_name names the unit that
 * both the on_subdivision doubt and the every_subdivision failure speak of.
 */
#include "judging/doubt.h"

#include "formats/chart.h"
#include "reports/explain.h"
#include "text/text.h"

#include <cmath>

namespace {

// An empty pattern_words result means no pattern, and the text is then left without the "; "
// joint.
std::string with_pattern(const std::string &text, const drift_diagnosis &d)
{
    std::string pattern = pattern_words(d);
    return pattern.empty() ? text : text + "; " + pattern;
}

} // namespace

std::string doubt_text(const doubt_about_result &d)
{
    switch (d.kind) {
    case doubt_kind::none:
        return "";
    case doubt_kind::weak:
        return with_pattern(format_number("weak: the best choice has strength %.2f", d.value) +
                                format_number(", below %.2f", d.limit),
                            d.pattern);
    case doubt_kind::ambiguous:
        // value is printed as it stands with a percent sign, so it holds a percentage; both shifts
        // carry their sign, as in "+4.5 ms".
        return format_number("ambiguous: choice 2 (%+.1f ms)", d.rival_shift_ms) +
               format_number(" is %.0f%%", d.value) +
               format_number(" as strong as choice 1 (%+.1f ms)", d.best_shift_ms);
    case doubt_kind::wide_spread:
        return with_pattern(
            format_number("wide spread: the sections disagree by %.1f ms", d.value) +
                format_number(" (more than %.0f ms)", d.limit),
            d.pattern);
    case doubt_kind::off_beats:
        return "the chart's beats may be on the off-beats: the attacks half a beat later are "
               "stronger; " + offset_value_words(d.format, d.offset_text) +
               " would put the beats on them";
    case doubt_kind::on_subdivision: {
        const subdivision_reading &r = d.subdivision;
        // standing_out is a ratio, so 1.12 prints as "12%"; agreement is a fraction, so 0.75
        // prints as "75%".
        return "measured on the subdivision: the attacks fall on every " + subdivision_name(r.parts) +
               ", and those taken as the beats stand out by only " +
               format_number("%.0f%%", 100.0 * (r.standing_out - 1)) + " (the strongest in " +
               format_number("%.0f%%", 100.0 * r.agreement) + " of the 8-beat sections); listen before you trust it";
    }
    }
    return "";
}

std::string subdivision_name(int parts)
{
    // Any count but 2, 3 or 4 falls back to "beat".
    switch (parts) {
    case 2: return "half beat";
    case 3: return "third of a beat";
    case 4: return "sixteenth";
    }
    return "beat";
}

std::string failure_text(const failure_about_result &f, chart_format format)
{
    switch (f.kind) {
    case failure_kind::too_little_audio:
        return "too little audio: " + decoded_short_text(f.decoded_s, f.expected_s);
    case failure_kind::too_few_beats:
        return "too few beats: only " + std::to_string(f.beats) +
               " of the chart's beats fall inside the music";
    case failure_kind::silent:
        return "no attacks at all: the music is silent (nothing in it reaches -60 dB)";
    case failure_kind::no_attacks:
        return "no attacks at all: nothing in the music stands out as a sharp sound (no drums, no "
               "plucked or struck notes) to measure by";
    case failure_kind::every_subdivision:
        // Below ALIKE the strongest is treated as not standing out at all, and no percentage is
        // printed.
        if (f.standing_out < ALIKE)
            return "attacks on every " + subdivision_name(f.parts) +
                   ", none standing out: nothing tells the beats from the attacks between them";
        return "attacks on every " + subdivision_name(f.parts) + ", the strongest standing out by only " +
               format_number("%.0f%%", 100.0 * (f.standing_out - 1)) +
               ": too little to tell the beats from the attacks between them";
    case failure_kind::far_from_beats:
        // The sign of far_ms picks the word and only its size is printed: -40 gives "40 ms
        // before".
        return "the attacks gather " + format_number("%.0f ms", std::fabs(f.far_ms)) +
               (f.far_ms > 0 ? " after" : " before") +
               " the chart's beats, beyond the 100 ms measured: check " + offset_check_words(format);
    case failure_kind::sections_disagree:
        return "the sections disagree: " + f.pattern;
    case failure_kind::faint:
        // A contrast less than 0.005 above 1, or below 1, reads "no stronger than it" instead of a
        // 0% or negative figure; 1.25 gives "25% above it".
        return "the attacks on the chart's beats are too faint against the rest of the music (" +
               (f.contrast - 1 < 0.005 ? std::string("no stronger than it")
                                       : format_number("%.0f%%", 100.0 * (f.contrast - 1)) + " above it") +
               ") to measure";
    case failure_kind::nowhere_steady:
        return "attacks, but at no steady place in the chart's beat: the BPM may be far off, or the "
               "tempo loose";
    }
    // Reached only for a value outside the enum.
    return "";
}
