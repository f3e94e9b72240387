// The sums a series' autocorrelation is made of: for each lag, the products
// of every value with the one that many values later, added up. Many lags
// are summed together so that their additions need not wait on one another
// (one sum alone waits on each addition before the next); each lag's sum
// is still added in the order of its values, so that every sum is the same,
// to the last bit, as one summed alone.
#pragma once
#include <cstddef>

// out[lag - first_lag] = x[0] * x[lag] + x[1] * x[1 + lag] + ... (while
// i + lag < n), added in that order, for every lag from `first_lag` to
// `last_lag`; 0 for a lag of `n` or more.
void lagged_sums(const double *x, size_t n, size_t first_lag, size_t last_lag, double *out);
