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
            for (size_t i = 0; i < shared; ++i) {
                const double v = x[i];
                const double *y = x + i + from;
                for (size_t j = 0; j < BLOCK; ++j)
                    s[j] += v * y[j];
            }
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
