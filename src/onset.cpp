// The onset curve: a spectral flux of the mono samples, one value every 32
// samples at the analysis rate, and its reading at any time.
//
// The curve is defined by one particular computation: a 256-point radix-2
// transform per frame, in double arithmetic with every stored part rounded
// to float, then log1p(100 |X|) per bin. The fast version here computes the
// same transform of real input with half the work: each frame's 256 real
// samples as 128 complex ones, one 128-point transform kept in double, and
// a split step that yields the bins. It rounds differently from the
// definition (less, in fact), so its values agree with it closely rather
// than bit for bit. Frames with samples that are not finite or are huge take
// the definition's own arithmetic, so that infinities and NaNs land where
// it puts them. Eight frames go side by side in the lanes of vectors; the
// twiddles are computed once per curve, the bit reversal and the first stage
// happen while the frames are filled, butterflies with the twiddle 1 skip
// their multiplications, log1p runs on vectors, and frames of digital
// silence (zeros only), whose every value is known to be zero, skip it all.
// The vector code is built for AVX-512, AVX2 and plain x86-64 (the plain
// lanes also serve any other processor), and the best one the processor
// offers is picked per call.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "onset.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SP_ONSET_X86 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define SP_ONSET_X86 0
#endif
// WebAssembly SIMD: the plain lanes (two doubles) with its own conversions,
// square root and lane test, which the compiler would otherwise do lane by
// lane.
#if defined(__wasm_simd128__)
#define SP_ONSET_WASM 1
#include <wasm_simd128.h>
#else
#define SP_ONSET_WASM 0
#endif

// The frames that take the definition's arithmetic must round exactly as
// it does: a fused multiply-add (which the AVX-512 build could otherwise
// contract a product and a sum into) rounds once where it rounds twice.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

const int WINDOW = 256;
const int HOP = 32;
const int BINS = 128;            // bins 1 .. 127 are used
const int HALVE_ABOVE = 32000;   // Hz; 32000 itself is analysed as it is
const int LANES = 8;             // frames transformed side by side
const int SPAN = HOP * (LANES - 1) + WINDOW;  // analysis samples of 8 frames
const int SPAN_COLUMNS = SPAN / HOP + 1;      // 15 used, one spare

// Largest analysis sample magnitude for the half-size transform: below it
// no value of the definition's transform can overflow a float (each stage
// at most triples a part), so no infinity or NaN arises there that the
// half-size transform would not make too.
const double TAME = 1e30;

// Fixed working storage of one curve, on the stack: nothing is allocated per
// frame.
struct onset_work {
    float window[WINDOW];
    double window_d[WINDOW];   // the same, widened
    unsigned char reversed[WINDOW / 2];  // reverse8(m) for m < 128
    // Twiddles of the stage with blocks of L entries at [L/2, L): the values
    // the recurrence w <- w (cos, sin) reaches at each butterfly of a block.
    double twiddle_re[WINDOW];
    double twiddle_im[WINDOW];
    // Analysis samples of the 8 frames of a block, arranged so that sample
    // m of every frame sits side by side: span[r][j] holds sample 32 j + r.
    double span[HOP][SPAN_COLUMNS + 1];
    float re[WINDOW][LANES];   // the definition's transform
    float im[WINDOW][LANES];
    // The half-size transform, by group of frames (as many as a vector
    // holds): the real parts of an entry's lanes, then its imaginary ones,
    // entry after entry.
    double z[LANES * BINS * 2];
    // 100 |X| per bin, and the compressed magnitudes; column 0 of these holds
    // the frame before the block, columns 1 .. 8 the block's frames.
    double scaled[BINS][LANES];
    float mags[BINS][LANES + 1];
};

void sin_cos(double x, double *s, double *c)
{
#if defined(__GLIBC__)
    sincos(x, s, c);
#else
    *s = sin(x);
    *c = cos(x);
#endif
}

int reverse8(int i)
{
    int r = 0;
    for (int b = 0; b < 8; b++)
        r |= ((i >> b) & 1) << (7 - b);
    return r;
}

// ---- the vector kernel, once per processor level -------------------------

// Vectors never cross a call: every helper is inlined into the kernel of
// its processor, so the calling convention for them does not matter.
#define SP_INLINE inline __attribute__((always_inline))
// A block of frames is a call of its own, and so are the rare ways (frames
// with samples that are not finite or are huge, the rare branches of log1p):
// they take and give vectors only through memory. A WebAssembly engine runs
// a function's quickly compiled code until it has optimized it and switches
// only at a later call, so the curve of a whole song must not be one call;
// and the rare ways kept apart leave the ordinary ones a function small
// enough to be optimized soon.
#define SP_OUTLINE __attribute__((noinline))
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

enum { LEVEL_GENERIC = 0, LEVEL_AVX2 = 1, LEVEL_AVX512 = 2 };

namespace lanes_generic {
#define SP_LEVEL 0
#include "onset_lanes.h"
#undef SP_LEVEL
} // namespace lanes_generic

#if SP_ONSET_X86
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace lanes_avx2 {
#define SP_LEVEL 1
#include "onset_lanes.h"
#undef SP_LEVEL
} // namespace lanes_avx2
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
namespace lanes_avx512 {
#define SP_LEVEL 2
#include "onset_lanes.h"
#undef SP_LEVEL
} // namespace lanes_avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

} // namespace

int onset_best_level(void)
{
#if SP_ONSET_X86
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return LEVEL_GENERIC;
    if (!(c & bit_OSXSAVE) || !(c & bit_AVX))
        return LEVEL_GENERIC;
    // The system must save the vector registers on a switch: XCR0 tells.
    unsigned xcr0_low, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 0x6) != 0x6)
        return LEVEL_GENERIC;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return LEVEL_GENERIC;
    if ((b & bit_AVX512F) && (xcr0_low & 0xe6) == 0xe6)
        return LEVEL_AVX512;
    if (b & bit_AVX2)
        return LEVEL_AVX2;
#endif
    return LEVEL_GENERIC;
}

int sharp_onsets_at_level(sp_song *song, int level)
{
    const int factor = song->sample_rate > HALVE_ABOVE ? 2 : 1;
    const double rate = (double)song->sample_rate / factor;
    const int n = song->sample_count / factor;
    const int frames = n >= WINDOW ? (n - WINDOW) / HOP : 0;

    float *onsets = (float *)calloc(frames > 0 ? (size_t)frames : 1, sizeof(float));
    if (!onsets)
        return 0;
    song->onsets = onsets;

    onset_work work;
    onset_work *w = &work;

    // A symmetric Hann window: both end coefficients are zero.
    w->window[0] = 0.0f;
    for (int i = 1; i < WINDOW; i++)
        w->window[i] = (float)(0.5 - 0.5 * cos(2.0 * M_PI * i / (WINDOW - 1)));
    for (int i = 0; i < WINDOW; i++)
        w->window_d[i] = w->window[i];

    for (int len = 2; len <= WINDOW; len <<= 1) {
        double s, c;
        sin_cos(-2.0 * M_PI / len, &s, &c);
        const int half = len >> 1;
        double wr = 1.0, wi = 0.0;
        for (int k = 0; k < half; k++) {
            w->twiddle_re[half + k] = wr;
            w->twiddle_im[half + k] = wi;
            double nr = wr * c - wi * s;
            wi = wr * s + wi * c;
            wr = nr;
        }
    }
    for (int m = 0; m < WINDOW / 2; m++)
        w->reversed[m] = (unsigned char)reverse8(m);
    memset(w->span, 0, sizeof w->span);
    memset(w->mags, 0, sizeof w->mags);

    if (frames > 0) {
#if !SP_ONSET_X86
        (void)level; // one kernel: the plain one (WebAssembly SIMD, say)
#else
        if (level >= LEVEL_AVX512)
            lanes_avx512::transform_all(w, song->samples, factor, n, frames, onsets);
        else if (level == LEVEL_AVX2)
            lanes_avx2::transform_all(w, song->samples, factor, n, frames, onsets);
        else
#endif
            lanes_generic::transform_all(w, song->samples, factor, n, frames, onsets);
    }

    song->onset_count = frames;
    song->onset_start = 128.0 / rate;
    song->onset_step = 32.0 / rate;
    return 1;
}

int sharp_onsets(sp_song *song)
{
    return sharp_onsets_at_level(song, onset_best_level());
}

double at(const sp_song *song, double t)
{
    const double x = (t - song->onset_start) / song->onset_step;
    const double fi = floor(x);
    // Compare as doubles first so that a time far outside the curve (or NaN)
    // never reaches an int conversion it cannot survive.
    if (!(fi >= 0.0) || fi + 1.0 >= (double)song->onset_count)
        return 0.0;
    const int i = (int)fi;
    return ((double)song->onsets[i + 1] - (double)song->onsets[i]) * (x - i)
           + (double)song->onsets[i];
}
