// How the charts of a pack sit against the two sync conventions: how many
// are null-synced (attacks on the beats), how many ITG-synced (attacks 9 ms
// after the beats), how many elsewhere, and which charts leave the pack's
// own convention.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "judging/bias.h"

struct chart_shift {
    std::string name;   // as the report shows it
    double shift_ms;    // where the attacks sit after the beats
    double target_ms = 0; // where the chart's target wants them (ITG: +9)
};

struct pack_clusters {
    int charts = 0;
    int near_null = 0;                 // within the tolerance of 0 ms
    int near_itg = 0;                  // within the tolerance of +9 ms
    int elsewhere = 0;
    std::optional<target_kind> majority; // null or itg when one holds most of the charts
    std::vector<std::string> outliers; // charts outside the majority's place
    double median_ms = 0;              // of the shifts against each chart's target; NaN without charts
    bool agree = false;                // those shifts gather around their median
};

// The clusters of the given shifts. The conventions are counted on where the
// attacks sit after the beats; the median and the agreement are taken on
// where they sit after each chart's target, which is what the suggested
// #OFFSETs move. The shifts agree when there are at least three and three in
// four of them lie within the tolerance of their median: only then does a
// pack-wide bias mean anything.
pack_clusters cluster_pack(const std::vector<chart_shift> &shifts, double tolerance_ms);
