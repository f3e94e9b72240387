// The onset curve's vector kernel: eight frames transformed side by side.
// Included by onset.cpp once per processor level, each time inside its own
// namespace and under its own target options, with SP_LEVEL set to 0 (plain
// x86-64 or any other processor), 1 (AVX2) or 2 (AVX-512). Every lane does
// the arithmetic of the one-frame-at-a-time transform, in the same order.
// The eight frames of a block go through the transform in groups as wide as
// the processor's vectors: one group of 8 with AVX-512, two of 4 with AVX2,
// four of 2 otherwise.

#if SP_LEVEL == 2
const int VL = 8;
#elif SP_LEVEL == 1
const int VL = 4;
#else
const int VL = 2;
#endif

typedef double vd __attribute__((vector_size(VL * 8)));
typedef float vf __attribute__((vector_size(VL * 4)));
typedef long long vi __attribute__((vector_size(VL * 8)));
typedef unsigned long long vu __attribute__((vector_size(VL * 8)));

SP_INLINE vd splat(double x)
{
    vd v;
    for (int l = 0; l < VL; l++)
        v[l] = x;
    return v;
}

SP_INLINE vi splat_i(long long x)
{
    vi v;
    for (int l = 0; l < VL; l++)
        v[l] = x;
    return v;
}

// A group of floats widened to doubles, and doubles rounded to floats.
SP_INLINE vd load_f(const float *p)
{
#if SP_LEVEL == 2
    return (vd)_mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(p));
#else
    vf v;
    memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, vd);
#endif
}

SP_INLINE void store_f(float *p, vd x)
{
#if SP_LEVEL == 2
    _mm256_storeu_ps(p, _mm512_maskz_cvtpd_ps(0xff, (__m512d)x));
#else
    vf v = __builtin_convertvector(x, vf);
    memcpy(p, &v, sizeof v);
#endif
}

// Rounds every lane to float and back, as storing and loading would.
SP_INLINE vd round_f(vd x)
{
#if SP_LEVEL == 2
    return (vd)_mm512_maskz_cvtps_pd(0xff, _mm512_maskz_cvtpd_ps(0xff, (__m512d)x));
#else
    return __builtin_convertvector(__builtin_convertvector(x, vf), vd);
#endif
}

SP_INLINE vd load_d(const double *p)
{
    vd v;
    memcpy(&v, p, sizeof v);
    return v;
}

SP_INLINE vd select(vi mask, vd yes, vd no)
{
    return (vd)(((vi)yes & mask) | ((vi)no & ~mask));
}

SP_INLINE vi select_i(vi mask, vi yes, vi no)
{
    return (yes & mask) | (no & ~mask);
}

// Square roots of the lanes.
SP_INLINE vd vsqrt(vd x)
{
#if SP_LEVEL == 2
    return (vd)_mm512_mask_sqrt_pd((__m512d)x, 0xff, (__m512d)x);  // (the unmasked form trips a false warning)
#elif SP_LEVEL == 1
    return (vd)_mm256_sqrt_pd((__m256d)x);
#elif SP_ONSET_X86
    return (vd)_mm_sqrt_pd((__m128d)x);
#else
    for (int l = 0; l < VL; l++)
        x[l] = sqrt(x[l]);
    return x;
#endif
}

// Whether any lane of a mask is set.
SP_INLINE bool any_lane(vi mask)
{
#if SP_LEVEL == 2
    return _mm512_test_epi64_mask((__m512i)mask, (__m512i)mask) != 0;
#elif SP_LEVEL == 1
    return !_mm256_testz_si256((__m256i)mask, (__m256i)mask);
#else
    long long any = 0;
    for (int l = 0; l < VL; l++)
        any |= mask[l];
    return any != 0;
#endif
}

// log1p of each lane, for lanes that are 0 or more, infinite or NaN: the
// classic fdlibm algorithm (the one the C library's log1p uses), step for
// step, with its branches turned into selections. Its error is below one
// unit in the last place of the double, so the floats stored from it are
// those that the library function gives.
//
// With RARE false the branches that ordinary magnitudes never take are left
// out (arguments below 2^-29 or from 2^53 up, infinity, NaN, and 1 + x
// within 2^-20 of a power of two), and `rare` tells the lanes that would
// have taken one.
template <bool RARE>
SP_INLINE vd log1p_core(vd x, vi *rare)
{
    const double ln2_hi = 6.93147180369123816490e-01;
    const double ln2_lo = 1.90821492927058770002e-10;
    const double Lp1 = 6.666666666666735130e-01;
    const double Lp2 = 3.999999999940941908e-01;
    const double Lp3 = 2.857142874366239149e-01;
    const double Lp4 = 2.222219843214978396e-01;
    const double Lp5 = 1.818357216161805012e-01;
    const double Lp6 = 1.531383769920937332e-01;
    const double Lp7 = 1.479819860511658591e-01;

    const vi low_mask = splat_i(0xffffffffLL);
    // High words as signed 32-bit values.
    const vi hx = (vi)(((vu)x >> 32) ^ 0x80000000ULL) - 0x80000000LL;

    // x of 0.41422 and more: 1 + x = 2^k u, with a correction c for the
    // rounding of 1 + x.
    const vi big = hx >= 0x43400000;
    vd u = 1.0 + x;
    if (RARE)
        u = select(big, x, u);
    vi hu = (vi)((vu)u >> 32);
    vi k = (hu >> 20) - 1023;
    vd c = select(k > 0, 1.0 - (u - x), x - (u - 1.0)) / u;
    if (RARE)
        c = select(big, splat(0.0), c);
    hu &= 0x000fffff;
    const vi below = hu < 0x6a09e;
    const vi high = select_i(below, hu | 0x3ff00000, hu | 0x3fe00000);
    k = select_i(below, k, k + 1);
    hu = select_i(below, hu, (0x00100000 - hu) >> 2);
    vd f = (vd)((high << 32) | ((vi)u & low_mask)) - 1.0;

    // x below 0.41422: log1p(x) = log(1 + f) with f = x itself.
    const vi small = hx < 0x3fda827a;
    f = select(small, x, f);
    k = select_i(small, splat_i(0), k);
    c = select(small, splat(0.0), c);
    hu = select_i(small, splat_i(1), hu);

    // k as a double, through the bits of 2^52 + 2^51 + k.
    const vd kd = (vd)(k + 0x4338000000000000LL) - 6755399441055744.0;
    const vd hfsq = 0.5 * f * f;
    const vd s = f / (2.0 + f);
    const vd z = s * s;
    const vd R = z * (Lp1 + z * (Lp2 + z * (Lp3 + z * (Lp4 + z * (Lp5 + z * (Lp6 + z * Lp7))))));
    // With k = 0 and c = 0 this equals f - (hfsq - s (hfsq + R)) exactly.
    vd r = kd * ln2_hi - ((hfsq - (s * (hfsq + R) + (kd * ln2_lo + c))) - f);
    if (!RARE) {
        // (hx as signed: NaN with the sign bit set counts as below 2^-29.)
        *rare = (hx < 0x3e200000) | big | (hu == 0);
        return r;
    }
    // |f| < 2^-20 with k != 0: the shorter series.
    const vd Rs = hfsq * (1.0 - 0.66666666666666666 * f);
    r = select(hu == 0, kd * ln2_hi - ((Rs - (kd * ln2_lo + c)) - f), r);
    // |x| < 2^-29: x - x^2 / 2, or x itself below 2^-54.
    const vi ax = hx & 0x7fffffff;
    const vd tiny = select(ax < 0x3c900000, x, x - x * x * 0.5);
    r = select(small & (ax < 0x3e200000), tiny, r);
    // Infinity and NaN.
    return select(hx >= 0x7ff00000, x + x, r);
}

SP_INLINE vd log1p_lanes(vd x)
{
    vi rare;
    const vd r = log1p_core<false>(x, &rare);
    return any_lane(rare) ? log1p_core<true>(x, NULL) : r;
}

// One radix-2 butterfly of eight frames: v = w X[q]; X[q] = X[p] - v;
// X[p] = X[p] + v, products and sums in double, parts stored as floats.
SP_INLINE void butterfly(onset_work *w, int g, int p, int q, double wr, double wi)
{
    const vd qr = load_f(&w->re[q][g]), qi = load_f(&w->im[q][g]);
    const vd pr = load_f(&w->re[p][g]), pi = load_f(&w->im[p][g]);
    const vd vr = wr * qr - wi * qi;
    const vd vi_ = wr * qi + wi * qr;
    store_f(&w->re[q][g], pr - vr);
    store_f(&w->im[q][g], pi - vi_);
    store_f(&w->re[p][g], pr + vr);
    store_f(&w->im[p][g], pi + vi_);
}

// The butterfly whose twiddle is exactly 1 + 0i, for finite parts: w X[q]
// is X[q] itself (up to the sign of a zero, which no magnitude sees).
SP_INLINE void butterfly_one(onset_work *w, int g, int p, int q)
{
    const vd qr = load_f(&w->re[q][g]), qi = load_f(&w->im[q][g]);
    const vd pr = load_f(&w->re[p][g]), pi = load_f(&w->im[p][g]);
    store_f(&w->re[q][g], pr - qr);
    store_f(&w->im[q][g], pi - qi);
    store_f(&w->re[p][g], pr + qr);
    store_f(&w->im[p][g], pi + qi);
}

// The second stage when all imaginary parts are zero (as the first stage
// leaves them for real input): of w X[q] only the products with the real
// part remain, exactly (up to the sign of a zero).
SP_INLINE void second_stage_real(onset_work *w, int g)
{
    const double c = w->twiddle_re[3], s = w->twiddle_im[3];
    for (int b = 0; b < WINDOW; b += 4) {
        const vd p0 = load_f(&w->re[b][g]), q0 = load_f(&w->re[b + 2][g]);
        store_f(&w->re[b + 2][g], p0 - q0);
        store_f(&w->re[b][g], p0 + q0);
        memset(&w->im[b][g], 0, VL * sizeof(float));
        memset(&w->im[b + 2][g], 0, VL * sizeof(float));
        const vd p1 = load_f(&w->re[b + 1][g]), q1 = load_f(&w->re[b + 3][g]);
        const vd vr = c * q1, vi_ = s * q1;
        store_f(&w->re[b + 3][g], p1 - vr);
        store_f(&w->im[b + 3][g], -vi_);
        store_f(&w->re[b + 1][g], p1 + vr);
        store_f(&w->im[b + 1][g], vi_);
    }
}

// The transform of the frames in lanes g .. g + VL - 1 of a block, from its
// analysis samples to the compressed magnitudes of bins 1 .. 127.
SP_INLINE void transform_group(onset_work *w, int g, int tame)
{
    // Windowed input in bit-reversed order, sample m of every frame at
    // position reverse8(m). For m < 128 that position is even and sample
    // m + 128 follows it, so the first stage (twiddle 1) is done right here
    // when the shortcuts hold.
    for (int m = 0; m < WINDOW / 2; m++) {
        const int pos = w->reversed[m];
        const vd a1 = load_d(&w->span[m % HOP][m / HOP + g]);
        const vd a2 = load_d(&w->span[(m + 128) % HOP][(m + 128) / HOP + g]);
        const vd d1 = round_f(a1 * (double)w->window[m]);
        const vd d2 = round_f(a2 * (double)w->window[m + 128]);
        if (tame) {
            store_f(&w->re[pos][g], d1 + d2);
            store_f(&w->re[pos + 1][g], d1 - d2);
        } else {
            store_f(&w->re[pos][g], d1);
            store_f(&w->re[pos + 1][g], d2);
        }
    }
    int len = 8;
    if (tame) {
        second_stage_real(w, g);
    } else {
        for (int k = 0; k < WINDOW; k++)
            memset(&w->im[k][g], 0, VL * sizeof(float));
        for (int b = 0; b < WINDOW; b += 2)
            butterfly(w, g, b, b + 1, w->twiddle_re[1], w->twiddle_im[1]);
        len = 4;
    }
    for (; len < WINDOW; len <<= 1) {
        const int half = len >> 1;
        const double *tr = w->twiddle_re + half, *ti = w->twiddle_im + half;
        for (int b = 0; b < WINDOW; b += len) {
            if (tame)
                butterfly_one(w, g, b, b + half);
            else
                butterfly(w, g, b, b + half, tr[0], ti[0]);
            for (int k = 1; k < half; k++)
                butterfly(w, g, b + k, b + k + half, tr[k], ti[k]);
        }
    }

    // The last stage gives bins 1 .. 127 as the sums of its butterflies
    // (bin 0 and the differences, bins 128 and up, are not used), and they
    // are compressed at once: the square root of the sum of squares stands
    // for hypot, as for float parts the sum is exact but for one rounding.
    // Only where a part is infinite (never in a tame block) does hypot say
    // more: infinity, even when the other part is NaN.
    const vi abs_mask = splat_i(0x7fffffffffffffffLL);
    const vd infinity = splat(HUGE_VAL);
    const double *tr = w->twiddle_re + WINDOW / 2, *ti = w->twiddle_im + WINDOW / 2;
    for (int j = 1; j < BINS; j++) {
        const vd qr = load_f(&w->re[j + 128][g]), qi = load_f(&w->im[j + 128][g]);
        const vd pr = load_f(&w->re[j][g]), pi = load_f(&w->im[j][g]);
        const vd r = round_f(pr + (tr[j] * qr - ti[j] * qi));
        const vd i = round_f(pi + (tr[j] * qi + ti[j] * qr));
        vd magnitude = vsqrt(r * r + i * i);
        if (!tame)
            magnitude = select(((vd)((vi)r & abs_mask) == infinity)
                               | ((vd)((vi)i & abs_mask) == infinity),
                               infinity, magnitude);
        const vd scaled = 100.0 * magnitude;
        memcpy(&w->scaled[j][g], &scaled, sizeof scaled);
    }
    // The logarithms in a loop of their own: with its long chain of
    // dependent steps, it keeps more bins in flight without the transform's.
    for (int j = 1; j < BINS; j++)
        store_f(&w->mags[j][1 + g], log1p_lanes(load_d(&w->scaled[j][g])));
}

// Transforms frames first .. first + 7 (those past `frames` are computed
// from zeros and dropped) and writes their flux values.
SP_INLINE void transform_block(onset_work *w, const float *x, int factor, int n,
                               int first, int frames, float *onsets)
{
    // Analysis samples of the block.
    const int base = HOP * first;
    const int available = n - base < SPAN ? n - base : SPAN;
    int s = 0;
    for (; s < available; s++) {
        const int m = base + s;
        w->span[s % HOP][s / HOP] = factor == 2
            ? ((double)x[2 * m] + (double)x[2 * m + 1]) / 2.0 : (double)x[m];
    }
    for (; s < SPAN; s++)
        w->span[s % HOP][s / HOP] = 0.0;

    // Whether they are all finite and small enough for the shortcuts.
    const vi abs_mask = splat_i(0x7fffffffffffffffLL);
    vi wild = splat_i(0);
    for (int r = 0; r < HOP; r++)
        for (int j = 0; j < SPAN_COLUMNS + 1; j += VL)
            wild |= ~((vd)((vi)load_d(&w->span[r][j]) & abs_mask) <= TAME);
    int tame = 1;
    for (int l = 0; l < VL; l++)
        tame &= wild[l] == 0;

    for (int g = 0; g < LANES; g += VL)
        transform_group(w, g, tame);

    // Flux: the growth of every bin over the frame before, summed in bin
    // order. A failed comparison (NaN) adds nothing.
    const int count = frames - first < LANES ? frames - first : LANES;
    for (int g = 0; g < count; g += VL) {
        vd flux = splat(0.0);
        for (int j = 1; j < BINS; j++) {
            const vd cur = load_f(&w->mags[j][1 + g]);
            const vd prev = load_f(&w->mags[j][g]);
            flux = flux + select(cur > prev, cur - prev, splat(0.0));
        }
        for (int l = 0; l < VL && g + l < count; l++)
            onsets[first + g + l] = (float)flux[l];
    }
    for (int j = 1; j < BINS; j++)
        w->mags[j][0] = w->mags[j][LANES];
}

void transform_all(onset_work *w, const float *x, int factor, int n,
                   int frames, float *onsets)
{
    for (int first = 0; first < frames; first += LANES)
        transform_block(w, x, factor, n, first, frames, onsets);
}
