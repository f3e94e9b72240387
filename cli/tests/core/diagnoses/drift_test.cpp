#include "diagnoses/drift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Twelve stretches of 16 s (32 beats at 120 BPM) with the given shifts, and
// a small fixed wobble as a real measurement has.
std::vector<stretch_shift> stretches(const std::function<double(double)> &shift_at)
{
    std::vector<stretch_shift> v;
    const double wobble[] = {0.3, -0.4, 0.1, 0.5, -0.2, -0.5, 0.4, 0.0, -0.3, 0.2, 0.5, -0.1};
    for (int i = 0; i < 12; ++i) {
        stretch_shift s;
        s.start_s = 2 + 16.0 * i;
        s.end_s = s.start_s + 16;
        s.first_beat = 32.0 * i;
        s.shift_ms = shift_at(0.5 * (s.start_s + s.end_s)) + wobble[i];
        s.strength = 1;
        s.measured = true;
        v.push_back(s);
    }
    return v;
}

} // namespace

TEST(Drift, ASteadyDriftGivesItsSlope)
{
    std::vector<stretch_shift> s = stretches([](double t) { return 5.1 * t / 60 - 8; });
    drift_diagnosis d = diagnose_stretches(s);
    EXPECT_EQ(d.kind, drift_kind::drift);
    EXPECT_NEAR(d.slope_ms_per_min, 5.1, 0.3);
    EXPECT_EQ(d.stretches, 12);
    // The slope's standard error, as a least-squares fit gives it: the
    // residuals' variance has n - 2 degrees of freedom (two were fitted).
    double tm = 0, ym = 0;
    for (const stretch_shift &x : s) {
        tm += (x.start_s + x.end_s) / 2 / s.size();
        ym += x.shift_ms / s.size();
    }
    double sxx = 0, sxy = 0;
    for (const stretch_shift &x : s) {
        double t = (x.start_s + x.end_s) / 2 - tm;
        sxx += t * t;
        sxy += t * (x.shift_ms - ym);
    }
    double rr = 0;
    for (const stretch_shift &x : s) {
        double r = x.shift_ms - ym - sxy / sxx * ((x.start_s + x.end_s) / 2 - tm);
        rr += r * r;
    }
    EXPECT_NEAR(d.slope_error_ms_per_min, 60 * std::sqrt(rr / (s.size() - 2) / sxx), 1e-9);
    // Attacks later and later: the chart's beats come too fast.
    EXPECT_NEAR(bpm_for_drift(140, 5.1), 139.988, 0.0005);
    EXPECT_NEAR(bpm_for_drift(140, -5.1), 140.012, 0.0005);
}

TEST(Drift, AJumpGivesItsPlaceAndSize)
{
    drift_diagnosis d = diagnose_stretches(stretches([](double t) { return t < 98 ? 1 : 41; }));
    EXPECT_EQ(d.kind, drift_kind::jump);
    EXPECT_NEAR(d.jump_ms, 40, 1);
    EXPECT_DOUBLE_EQ(d.jump_at_s, 98);
    EXPECT_DOUBLE_EQ(d.jump_beat, 192);
}

TEST(Drift, ScatterAgreementAndTooLittle)
{
    const double wild[] = {-25, 12, 31, -4, 18, -19, 7, 26, -11, 2, -22, 15};
    int i = 0;
    drift_diagnosis scatter = diagnose_stretches(stretches([&](double) { return wild[i++]; }));
    EXPECT_EQ(scatter.kind, drift_kind::scatter);
    EXPECT_GT(scatter.scatter_ms, 10);

    EXPECT_EQ(diagnose_stretches(stretches([](double) { return 3; })).kind, drift_kind::none);

    std::vector<stretch_shift> few = stretches([](double t) { return t; });
    few.resize(3);
    EXPECT_EQ(diagnose_stretches(few).kind, drift_kind::none);
    // Stretches the library could not measure do not count.
    std::vector<stretch_shift> holes = stretches([](double t) { return t < 98 ? 1 : 41; });
    for (size_t k = 0; k < holes.size(); k += 2)
        holes[k].measured = false;
    EXPECT_EQ(diagnose_stretches(holes).stretches, 6);
}
