/*
 * Counts which sync convention each chart of a pack sits near, and takes the pack's median shift
 * against each chart's own target. nearest_place classifies a shift by its distance to 0 ms and to
 * ITG_BIAS_MS. cluster_pack tallies those places, sorts the target-relative shifts to get the
 * median and the agreement, and lists the charts outside a strict majority.
 */
#include "reports/pack_clusters.h"

#include <algorithm>
#include <cmath>

#include "judging/bias.h"

namespace {

// The convention whose place a shift is within the tolerance of (the nearer
// one when both), or none.
std::optional<target_kind> nearest_place(double shift_ms, double tolerance_ms)
{
    double to_null = std::fabs(shift_ms), to_itg = std::fabs(shift_ms - ITG_BIAS_MS);
    // A tie goes to null. When the tolerance covers both places, the nearer one wins.
    if (to_null <= tolerance_ms && to_null <= to_itg)
        return target_kind::null;
    if (to_itg <= tolerance_ms)
        return target_kind::itg;
    return std::nullopt;
}

} // namespace

pack_clusters cluster_pack(const std::vector<chart_shift> &shifts, double tolerance_ms)
{
    pack_clusters c;
    c.charts = static_cast<int>(shifts.size());
    if (shifts.empty()) {
        c.median_ms = NAN;
        return c;
    }
    std::vector<double> v;
    for (const chart_shift &s : shifts) {
        v.push_back(s.shift_ms - s.target_ms);
        std::optional<target_kind> place = nearest_place(s.shift_ms, tolerance_ms);
        c.near_null += place == target_kind::null;
        c.near_itg += place == target_kind::itg;
        c.elsewhere += !place;
    }
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    // With an even count, the median is the mean of the middle two. For example, -1, 2, 3 and 10
    // give 2.5.
    c.median_ms = n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    int close = 0;
    for (double x : v)
        close += std::fabs(x - c.median_ms) <= tolerance_ms;
    // This is "three in four" in integers. With 4 charts, 3 close ones agree (12 >= 12) and 2 do
    // not.
    c.agree = n >= 3 && 4 * close >= 3 * static_cast<int>(n);

    // The majority must be more than half. Two of four charts is not enough, and then no outliers
    // are listed.
    if (c.near_null * 2 > c.charts || c.near_itg * 2 > c.charts) {
        bool itg = c.near_itg > c.near_null;
        c.majority = itg ? target_kind::itg : target_kind::null;
        for (const chart_shift &s : shifts)
            if (nearest_place(s.shift_ms, tolerance_ms) != c.majority)
                c.outliers.push_back(s.name);
    }
    return c;
}
