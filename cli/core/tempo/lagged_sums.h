// The sums a series' autocorrelation is made of: for each lag, the products
// of every value with the one that many values later, added up. Many lags
// are summed together, in vector registers, so that their additions need
// not wait on one another (one sum alone waits on each addition before the
// next); each lag's sum is still added in the order of its values, so that
// every sum is the same, to the last bit, as one summed alone.
#pragma once
#include <cstddef>

// out[lag - first_lag] = x[0] * x[lag] + x[1] * x[1 + lag] + ... (while
// i + lag < n), added in that order, for every lag from `first_lag` to
// `last_lag`; 0 for a lag of `n` or more.
void lagged_sums(const double *x, size_t n, size_t first_lag, size_t last_lag, double *out);

// The same sums by one kernel: `plain` for any processor, `wide` with AVX
// registers where the processor has them (else plain). Both give the same
// bits; lagged_sums takes the wide one.
enum class lagged_sums_kernel { plain, wide };
void lagged_sums_by(lagged_sums_kernel k, const double *x, size_t n, size_t first_lag,
                    size_t last_lag, double *out);
bool wide_lagged_sums_available();
