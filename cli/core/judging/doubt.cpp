#include "judging/doubt.h"

#include "text/text.h"

namespace {

// What the stretches showed, in a few words: "the attacks drift by +5.1 ms
// per minute", or "" when they showed nothing.
std::string pattern_words(const drift_diagnosis &d)
{
    switch (d.kind) {
    case drift_kind::drift:
        return format_number("the attacks drift by %+.1f ms per minute", d.slope_ms_per_min);
    case drift_kind::jump:
        return format_number("the attacks jump by %+.0f ms", d.jump_ms) +
               format_number(" at beat %g", d.jump_beat);
    case drift_kind::scatter:
        return "the sections scatter without a pattern";
    case drift_kind::none:
        break;
    }
    return "";
}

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
        return format_number("ambiguous: choice 2 (%+.1f ms)", d.rival_shift_ms) +
               format_number(" is %.0f%%", d.value) +
               format_number(" as strong as choice 1 (%+.1f ms)", d.best_shift_ms);
    case doubt_kind::wide_spread:
        return with_pattern(
            format_number("wide spread: the sections disagree by %.1f ms", d.value) +
                format_number(" (more than %.0f ms)", d.limit),
            d.pattern);
    }
    return "";
}
