#include "tempo/lagged_sums.h"

// The vectors never cross a call: the helpers below are inlined into the
// kernel that uses them.
#pragma GCC diagnostic ignored "-Wpsabi"

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define SUMS_X86 1
#else
#define SUMS_X86 0
#endif

namespace {

// Two or four lags' sums side by side. Each lane is added to as the lag's
// sum alone would be: the product of two values, rounded, then added,
// rounded (no fused multiply-add: the kernels below never ask for one), so
// every lane ends as that lag's sum to the last bit.
typedef double lanes2 __attribute__((vector_size(16)));
typedef double lanes4 __attribute__((vector_size(32)));

template <typename lanes> struct width {
    static constexpr int n = sizeof(lanes) / sizeof(double);
};

template <typename lanes> __attribute__((always_inline)) inline lanes load(const double *p)
{
    lanes v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <typename lanes> __attribute__((always_inline)) inline lanes all_of(double v)
{
    lanes out;
    for (int j = 0; j < width<lanes>::n; ++j)
        out[j] = v;
    return out;
}

// The sums of `groups` x width lags from `from` over the values every one of
// them reaches (the first `shared`), into s. Many sums in flight keep the
// adders busy: one sum alone waits on each addition before the next.
template <typename lanes, int groups>
__attribute__((always_inline)) inline void sum_groups(const double *x, size_t shared, size_t from,
                                                      double *s)
{
    constexpr int w = width<lanes>::n;
    // Unrolled, so that each sum stays in a register of its own instead of
    // going to memory and back at each value.
    lanes acc[groups];
#pragma GCC unroll 8
    for (int g = 0; g < groups; ++g)
        acc[g] = all_of<lanes>(0.0);
    for (size_t i = 0; i < shared; ++i) {
        const lanes v = all_of<lanes>(x[i]);
        const double *y = x + i + from;
#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g)
            acc[g] += v * load<lanes>(y + w * g);
    }
    for (int g = 0; g < groups; ++g)
        for (int j = 0; j < w; ++j)
            s[w * g + j] = acc[g][j];
}

// The lags from `first_lag` to `last_lag`, eight registers' worth at a time:
// the shared values of a block all lags at once, the lags left over and
// each lag's own end one by one.
template <typename lanes>
__attribute__((always_inline)) inline void sums_in_blocks(const double *x, size_t n,
                                                          size_t first_lag, size_t last_lag,
                                                          double *out)
{
    constexpr size_t w = width<lanes>::n, block = 8 * w;
    for (size_t from = first_lag; from <= last_lag; from += block) {
        const size_t count = last_lag - from + 1 < block ? last_lag - from + 1 : block;
        const size_t last = from + count - 1;
        double s[block];
        for (size_t j = 0; j < count; ++j)
            s[j] = 0;
        // The values every lag of the block reaches, all lags at once ...
        const size_t shared = last < n ? n - last : 0;
        switch (count / w) {
        case 8: sum_groups<lanes, 8>(x, shared, from, s); break;
        case 7: sum_groups<lanes, 7>(x, shared, from, s); break;
        case 6: sum_groups<lanes, 6>(x, shared, from, s); break;
        case 5: sum_groups<lanes, 5>(x, shared, from, s); break;
        case 4: sum_groups<lanes, 4>(x, shared, from, s); break;
        case 3: sum_groups<lanes, 3>(x, shared, from, s); break;
        case 2: sum_groups<lanes, 2>(x, shared, from, s); break;
        case 1: sum_groups<lanes, 1>(x, shared, from, s); break;
        default: break;
        }
        for (size_t j = count / w * w; j < count; ++j)
            for (size_t i = 0; i < shared; ++i)
                s[j] += x[i] * x[i + from + j];
        // ... then each shorter lag on to its own end.
        for (size_t j = 0; j < count; ++j) {
            const size_t lag = from + j;
            for (size_t i = shared; i + lag < n; ++i)
                s[j] += x[i] * x[i + lag];
            out[lag - first_lag] = s[j];
        }
        if (last_lag - from < block)
            break; // the next block would pass the last lag (and may wrap round)
    }
}

// Sixteen lags at a time, in registers of two values (every x86-64 has
// them, and WebAssembly's SIMD).
void plain_sums(const double *x, size_t n, size_t first_lag, size_t last_lag, double *out)
{
    sums_in_blocks<lanes2>(x, n, first_lag, last_lag, out);
}

#if SUMS_X86
// Thirty-two lags at a time, in AVX registers of four values.
__attribute__((target("avx"))) void wide_sums(const double *x, size_t n, size_t first_lag,
                                              size_t last_lag, double *out)
{
    sums_in_blocks<lanes4>(x, n, first_lag, last_lag, out);
}
#endif

} // namespace

bool wide_lagged_sums_available()
{
#if SUMS_X86
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
#else
    return false;
#endif
}

void lagged_sums_by(lagged_sums_kernel k, const double *x, size_t n, size_t first_lag,
                    size_t last_lag, double *out)
{
#if SUMS_X86
    if (k == lagged_sums_kernel::wide && wide_lagged_sums_available()) {
        wide_sums(x, n, first_lag, last_lag, out);
        return;
    }
#else
    (void)k;
#endif
    plain_sums(x, n, first_lag, last_lag, out);
}

void lagged_sums(const double *x, size_t n, size_t first_lag, size_t last_lag, double *out)
{
    lagged_sums_by(lagged_sums_kernel::wide, x, n, first_lag, last_lag, out);
}
