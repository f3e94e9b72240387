// The lagged sums, many lags at a time, against each lag summed alone in
// the order of its values: the same to the last bit, at every lag asked for.
#include "tempo/lagged_sums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// One lag summed alone, value after value.
double one_lag(const std::vector<double> &x, size_t lag)
{
    double s = 0;
    for (size_t i = 0; i + lag < x.size(); ++i)
        s += x[i] * x[i + lag];
    return s;
}

// Values whose products round differently when added in another order.
std::vector<double> series(size_t n)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = std::fabs(std::sin(0.37 * static_cast<double>(i))) * 1e3 + 1e-3 * static_cast<double>(i % 7);
    return x;
}

TEST(LaggedSums, EveryLagAsItsOwnSumInTheOrderOfItsValues)
{
    struct case_ {
        size_t n, first, last;
    };
    const case_ cases[] = {
        {200, 0, 0},     // one lag, the zero lag
        {200, 3, 10},    // eight lags: two fours
        {200, 3, 13},    // fours and lags left over
        {200, 5, 7},     // fewer than four lags
        {1600, 70, 143}, // many blocks: a window of local tempos
        {20, 14, 30},    // lags reaching past the series: nothing to sum there
        {9, 0, 8},       // every lag of a short series
        {0, 0, 3},       // no values at all
        {1600, 10, 41},  // exactly one wide block of thirty-two
        {1600, 10, 25},  // exactly one plain block of sixteen
        {1600, 10, 56},  // a wide block, then fours and lags left over
        {1600, 10, 35},  // a plain block, then fours and lags left over
        {300, 1, 299},   // lags of every length, the longest past most values
    };
    // Every kernel this processor can run: the plain one for any, the wide
    // one where there are AVX registers (elsewhere it is the plain one).
    const lagged_sums_kernel kernels[] = {lagged_sums_kernel::plain, lagged_sums_kernel::wide};
    for (lagged_sums_kernel k : kernels) {
        for (const case_ &c : cases) {
            const std::vector<double> x = series(c.n);
            std::vector<double> out(c.last - c.first + 1, -1.0);
            lagged_sums_by(k, x.data(), x.size(), c.first, c.last, out.data());
            for (size_t lag = c.first; lag <= c.last; ++lag)
                EXPECT_EQ(out[lag - c.first], one_lag(x, lag))
                    << (k == lagged_sums_kernel::plain ? "plain" : "wide") << " kernel, n " << c.n
                    << ", lags " << c.first << " to " << c.last << ", lag " << lag;
        }
    }
    // What the program calls: the wide kernel where it runs.
    const std::vector<double> x = series(1600);
    std::vector<double> out(60, -1.0);
    lagged_sums(x.data(), x.size(), 70, 129, out.data());
    for (size_t lag = 70; lag <= 129; ++lag)
        EXPECT_EQ(out[lag - 70], one_lag(x, lag)) << "lag " << lag;
}

TEST(LaggedSums, ANaiveReorderingWouldShow)
{
    // The check above would catch sums added in another order: on these
    // values, adding a lag's products in two halves differs in the last bits.
    const std::vector<double> x = series(1600);
    const size_t lag = 101;
    double first = 0, second = 0;
    for (size_t i = 0; i + lag < x.size(); ++i)
        (i % 2 ? second : first) += x[i] * x[i + lag];
    EXPECT_NE(first + second, one_lag(x, lag));
}

} // namespace
