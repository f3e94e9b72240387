#include "tempo/lagged_sums.h"

namespace {

// Lags summed together: eight sums in flight keep the adder busy.
constexpr size_t BLOCK = 8;

} // namespace

void lagged_sums(const double *x, size_t n, size_t first_lag, size_t last_lag, double *out)
{
    for (size_t from = first_lag; from <= last_lag; from += BLOCK) {
        const size_t count = last_lag - from + 1 < BLOCK ? last_lag - from + 1 : BLOCK;
        const size_t last = from + count - 1;
        double s[BLOCK] = {0, 0, 0, 0, 0, 0, 0, 0};
        // The values every lag of the block reaches, all lags at once ...
        const size_t shared = last < n ? n - last : 0;
        if (count == BLOCK) {
            // Each sum in a variable of its own, so that it stays in a
            // register instead of going to memory and back at each value.
            double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
            for (size_t i = 0; i < shared; ++i) {
                const double v = x[i];
                const double *y = x + i + from;
                s0 += v * y[0];
                s1 += v * y[1];
                s2 += v * y[2];
                s3 += v * y[3];
                s4 += v * y[4];
                s5 += v * y[5];
                s6 += v * y[6];
                s7 += v * y[7];
            }
            s[0] = s0, s[1] = s1, s[2] = s2, s[3] = s3, s[4] = s4, s[5] = s5, s[6] = s6, s[7] = s7;
        } else {
            for (size_t i = 0; i < shared; ++i)
                for (size_t j = 0; j < count; ++j)
                    s[j] += x[i] * x[i + from + j];
        }
        // ... then each shorter lag on to its own end.
        for (size_t j = 0; j < count; ++j) {
            const size_t lag = from + j;
            for (size_t i = shared; i + lag < n; ++i)
                s[j] += x[i] * x[i + lag];
            out[lag - first_lag] = s[j];
        }
        if (last_lag - from < BLOCK)
            break; // the next block would pass the last lag (and may wrap round)
    }
}
