#include "judging/doubt.h"

#include "formats/chart.h"
#include "reports/explain.h"
#include "text/text.h"

namespace {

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
    case doubt_kind::off_beats:
        return "the chart's beats may be on the off-beats: the attacks half a beat later are "
               "stronger; " + offset_value_words(d.format, d.offset_text) +
               " would put the beats on them";
    }
    return "";
}
