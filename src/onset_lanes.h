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
#elif SP_ONSET_WASM
    return (vd)wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(p));
#else
    vf v;
    memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, vd);
#endif
}

#if SP_ONSET_WASM
// Doubles rounded to floats in the low half of a vector. Where only that
// half is used, the compiler narrows the conversion to two lanes and then
// does it lane by lane; the empty statement hides which lanes are used, so
// that it stays the one instruction.
SP_INLINE v128_t demote(vd x)
{
    v128_t r = wasm_f32x4_demote_f64x2_zero((v128_t)x);
    __asm__("" : "+r"(r));
    return r;
}
#endif

SP_INLINE void store_f(float *p, vd x)
{
#if SP_LEVEL == 2
    _mm256_storeu_ps(p, _mm512_maskz_cvtpd_ps(0xff, (__m512d)x));
#elif SP_ONSET_WASM
    wasm_v128_store64_lane(p, demote(x), 0);
#else
    vf v = __builtin_convertvector(x, vf);
    memcpy(p, &v, sizeof v);
#endif
}

// Stores the lanes as floats and gives them back widened, as loading them
// again would.
SP_INLINE vd store_f_rounded(float *p, vd x)
{
#if SP_ONSET_WASM
    const v128_t narrow = demote(x);
    wasm_v128_store64_lane(p, narrow, 0);
    return (vd)wasm_f64x2_promote_low_f32x4(narrow);
#elif SP_LEVEL == 2
    const __m256 narrow = _mm512_maskz_cvtpd_ps(0xff, (__m512d)x);
    _mm256_storeu_ps(p, narrow);
    return (vd)_mm512_maskz_cvtps_pd(0xff, narrow);
#else
    const vf narrow = __builtin_convertvector(x, vf);
    memcpy(p, &narrow, sizeof narrow);
    return __builtin_convertvector(narrow, vd);
#endif
}

// Rounds every lane to float and back, as storing and loading would.
SP_INLINE vd round_f(vd x)
{
#if SP_LEVEL == 2
    return (vd)_mm512_maskz_cvtps_pd(0xff, _mm512_maskz_cvtpd_ps(0xff, (__m512d)x));
#elif SP_ONSET_WASM
    return (vd)wasm_f64x2_promote_low_f32x4(demote(x));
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

SP_INLINE void store_d(double *p, vd x)
{
    memcpy(p, &x, sizeof x);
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
#elif SP_ONSET_WASM
    return (vd)wasm_f64x2_sqrt((v128_t)x);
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
#elif SP_ONSET_WASM
    return wasm_v128_any_true((v128_t)mask);
#else
    long long any = 0;
    for (int l = 0; l < VL; l++)
        any |= mask[l];
    return any != 0;
#endif
}

// Whether every lane of a mask is set.
SP_INLINE bool all_lanes(vi mask)
{
#if SP_LEVEL == 1
    return _mm256_movemask_pd((__m256d)mask) == 0xf;
#elif SP_LEVEL == 0 && SP_ONSET_X86
    return _mm_movemask_pd((__m128d)mask) == 0x3;
#elif SP_ONSET_WASM
    return wasm_i64x2_all_true((v128_t)mask);
#else
    return !any_lane(~mask);
#endif
}

// The constants of log1p.
const double ln2_hi = 6.93147180369123816490e-01;
const double ln2_lo = 1.90821492927058770002e-10;
const double Lp1 = 6.666666666666735130e-01;
const double Lp2 = 3.999999999940941908e-01;
const double Lp3 = 2.857142874366239149e-01;
const double Lp4 = 2.222219843214978396e-01;
const double Lp5 = 1.818357216161805012e-01;
const double Lp6 = 1.531383769920937332e-01;
const double Lp7 = 1.479819860511658591e-01;

// Each step of the ordinary log1p is taken for N vectors before the next:
// the N chains of dependent steps are then in flight together.
// (Unrolled, so that the vectors stay in registers.)
#define EACH _Pragma("GCC unroll 8") for (int q = 0; q < N; q++)

// The end of log1p, common to its ordinary and its full way: from the
// reduced argument f, the exponent k (as a double) and the correction c.
// With k = 0 and c = 0 this equals f - (hfsq - s (hfsq + R)) exactly.
template <int N>
SP_INLINE void log1p_tail(const vd *f, const vd *kd, const vd *c, vd *hfsq, vd *r)
{
    vd s[N], z[N], R[N];
    EACH hfsq[q] = 0.5 * f[q] * f[q];
    EACH s[q] = f[q] / (2.0 + f[q]);
    EACH z[q] = s[q] * s[q];
    EACH R[q] = Lp6 + z[q] * Lp7;
    EACH R[q] = Lp5 + z[q] * R[q];
    EACH R[q] = Lp4 + z[q] * R[q];
    EACH R[q] = Lp3 + z[q] * R[q];
    EACH R[q] = Lp2 + z[q] * R[q];
    EACH R[q] = Lp1 + z[q] * R[q];
    EACH R[q] = z[q] * R[q];
    EACH r[q] = kd[q] * ln2_hi - ((hfsq[q] - (s[q] * (hfsq[q] + R[q]) + (kd[q] * ln2_lo + c[q]))) - f[q]);
}

// log1p of each lane, for lanes that are 0 or more, infinite or NaN: the
// classic fdlibm algorithm (the one the C library's log1p uses), step for
// step, with its branches turned into selections. Its error is below one
// unit in the last place of the double, so the floats stored from it are
// those that the library function gives.
SP_INLINE vd log1p_full(vd x)
{
    const vi low_mask = splat_i(0xffffffffLL);
    // High words as signed 32-bit values.
    const vi hx = (vi)(((vu)x >> 32) ^ 0x80000000ULL) - 0x80000000LL;

    // x of 0.41422 and more: 1 + x = 2^k u, with a correction c for the
    // rounding of 1 + x.
    const vi big = hx >= 0x43400000;
    vd u = select(big, x, 1.0 + x);
    vi k = (vi)((vu)u >> 52) - 1023;
    vd c = select(k > 0, 1.0 - (u - x), x - (u - 1.0)) / u;
    c = select(big, splat(0.0), c);
    vi hu = (vi)((vu)u >> 32) & 0x000fffff;
    // hu < 0x6a09e, through the significand in [1, 2).
    const vi below = (vd)(((vi)u & 0x000fffffffffffffLL) | 0x3ff0000000000000LL)
                     < (vd)splat_i(0x3ff6a09e00000000LL);
    const vi high = select_i(below, hu | 0x3ff00000, hu | 0x3fe00000);
    k = select_i(below, k, k + 1);
    hu = select_i(below, hu, (vi)((vu)(0x00100000 - hu) >> 2));
    vd f = (vd)((high << 32) | ((vi)u & low_mask)) - 1.0;

    // x below 0.41422: log1p(x) = log(1 + f) with f = x itself.
    const vi small = hx < 0x3fda827a;
    f = select(small, x, f);
    k = select_i(small, splat_i(0), k);
    c = select(small, splat(0.0), c);
    hu = select_i(small, splat_i(1), hu);

    // k as a double, through the bits of 2^52 + 2^51 + k.
    const vd kd = (vd)(k + 0x4338000000000000LL) - 6755399441055744.0;
    vd hfsq, r;
    log1p_tail<1>(&f, &kd, &c, &hfsq, &r);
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

// log1p_full of N vectors, where `ordinary` keeps on return only the lanes
// it had that are ordinary in every vector: those that are +0, or from
// 2^-29 up to 2^53 with 1 + x not within 2^-20 of a power of two, where the
// algorithm takes none of its rare branches (+0 takes one, but the steps
// here give it its value, +0, too). The same values by fewer steps: the
// tests of the high word are made on doubles, which for these arguments
// say the same and cost plain SSE2 (and AVX2, and WebAssembly) a single
// instruction where 64-bit integer comparisons cost a sequence.
template <int N>
SP_INLINE void log1p_ordinary(const vd *x, vd *r, vi *ordinary)
{
    vd u[N], h[N], f[N], c[N], kd[N], hfsq[N];
    vi below[N], small[N];
    EACH u[q] = 1.0 + x[q];
    // The significand of u as a double h in [0.5, 1): u = 2^(k + 1) h.
    EACH h[q] = (vd)(((vi)u[q] & 0x000fffffffffffffLL) | 0x3fe0000000000000LL);
    // Below 1.41421 (hu < 0x6a09e) the reduced argument is 2h - 1, and k is
    // the exponent of u; above it, h - 1 with k one more. 2h is h with the
    // exponent one more.
    EACH below[q] = h[q] < (vd)splat_i(0x3fe6a09e00000000LL);
    EACH f[q] = (vd)((vi)h[q] + (below[q] & 0x0010000000000000LL)) - 1.0;
    EACH c[q] = select(u[q] >= 2.0, 1.0 - (u[q] - x[q]), x[q] - (u[q] - 1.0)) / u[q];
    // k as a double, through the bits of 2^52 + 2^51 + k.
    EACH kd[q] = (vd)((vi)((vu)u[q] >> 52) + below[q] + (0x4338000000000000LL - 1022))
                 - 6755399441055744.0;
    // x below 0.41422: log1p(x) = log(1 + f) with f = x itself, k = 0 and
    // no correction.
    EACH small[q] = x[q] < (vd)splat_i(0x3fda827a00000000LL);
    EACH f[q] = select(small[q], x[q], f[q]);
    EACH c[q] = (vd)((vi)c[q] & ~small[q]);
    EACH kd[q] = (vd)((vi)kd[q] & ~small[q]);
    log1p_tail<N>(f, kd, c, hfsq, r);

    // The ordinary lanes: +0, or from 2^-29 (the sign bit set and NaN
    // excluded) up to 2^53 and, unless x is small, with the high 20 bits of
    // the significand of u not all zeros (hu = 0 below 1.41421) nor 0xffffd
    // and up (hu = (0x100000 - hu) / 4 = 0 above it).
    EACH {
        const vi in_range = ((x[q] >= (vd)splat_i(0x3e20000000000000LL)) | ((vi)x[q] == 0))
                            & (x[q] < 9007199254740992.0);
        const vi clear = (h[q] >= (vd)splat_i(0x3fe0000100000000LL))
                         & (h[q] < (vd)splat_i(0x3feffffd00000000LL));
        *ordinary &= in_range & (small[q] | clear);
    }
}

#undef EACH

// log1p of the lanes of `in` with every branch of the algorithm, stored as
// floats: for the few groups of bins that need one of the rare branches, out
// of the way of the ordinary ones.
SP_OUTLINE void store_log1p_rare(float *out, const double *in)
{
    store_f(out, log1p_full(load_d(in)));
}

// log1p of the lanes of `in`, stored as floats; gives the floats back.
SP_INLINE vd store_log1p(float *out, const double *in)
{
    const vd x = load_d(in);
    vd r;
    vi ordinary = splat_i(-1);
    log1p_ordinary<1>(&x, &r, &ordinary);
    if (all_lanes(ordinary))
        return store_f_rounded(out, r);
    store_log1p_rare(out, in);
    return load_f(out);
}

// Parts of a transform, stored as floats (the definition's transform) or
// doubles (the half-size one).
SP_INLINE vd load_part(const float *p) { return load_f(p); }
SP_INLINE vd load_part(const double *p) { return load_d(p); }
SP_INLINE void store_part(float *p, vd x) { store_f(p, x); }
SP_INLINE void store_part(double *p, vd x) { store_d(p, x); }

// One radix-2 butterfly of the frames in lanes g .. g + VL - 1:
// v = w X[q]; X[q] = X[p] - v; X[p] = X[p] + v, products and sums in double.
template <typename Part>
SP_INLINE void butterfly(Part (*re)[LANES], Part (*im)[LANES], int g, int p, int q,
                         double wr, double wi)
{
    const vd qr = load_part(&re[q][g]), qi = load_part(&im[q][g]);
    const vd pr = load_part(&re[p][g]), pi = load_part(&im[p][g]);
    const vd vr = wr * qr - wi * qi;
    const vd vi_ = wr * qi + wi * qr;
    store_part(&re[q][g], pr - vr);
    store_part(&im[q][g], pi - vi_);
    store_part(&re[p][g], pr + vr);
    store_part(&im[p][g], pi + vi_);
}

// The transform of the frames in lanes g .. g + VL - 1 of a block with the
// full arithmetic of the definition: a 256-point complex transform with
// every part stored as a float. Frames holding samples that are not finite
// or are huge take this way, so that infinities and NaNs come out exactly
// where the definition puts them; only the lanes set in `wild_lanes` (the
// group's, from lane g on) are written. Rare, so out of the way.
SP_OUTLINE void transform_group_exact(onset_work *w, int g, const long long *wild_lanes)
{
    vi wild;
    memcpy(&wild, wild_lanes, sizeof wild);
    // Windowed input in bit-reversed order: sample m of every frame at
    // position reverse8(m), and sample m + 128 right after it.
    for (int m = 0; m < WINDOW / 2; m++) {
        const int pos = w->reversed[m];
        const vd a1 = load_d(&w->span[m % HOP][m / HOP + g]);
        const vd a2 = load_d(&w->span[(m + 128) % HOP][(m + 128) / HOP + g]);
        store_f(&w->re[pos][g], a1 * (double)w->window[m]);
        store_f(&w->re[pos + 1][g], a2 * (double)w->window[m + 128]);
    }
    for (int k = 0; k < WINDOW; k++)
        memset(&w->im[k][g], 0, VL * sizeof(float));
    for (int len = 2; len < WINDOW; len <<= 1) {
        const int half = len >> 1;
        const double *tr = w->twiddle_re + half, *ti = w->twiddle_im + half;
        for (int b = 0; b < WINDOW; b += len)
            for (int k = 0; k < half; k++)
                butterfly(w->re, w->im, g, b + k, b + k + half, tr[k], ti[k]);
    }

    // The last stage gives bins 1 .. 127 as the sums of its butterflies
    // (bin 0 and the differences, bins 128 and up, are not used). The square
    // root of the sum of squares stands for hypot, as for float parts the
    // sum is exact but for one rounding; only where a part is infinite does
    // hypot say more: infinity, even when the other part is NaN.
    const vi abs_mask = splat_i(0x7fffffffffffffffLL);
    const vd infinity = splat(HUGE_VAL);
    const double *tr = w->twiddle_re + WINDOW / 2, *ti = w->twiddle_im + WINDOW / 2;
    for (int j = 1; j < BINS; j++) {
        const vd qr = load_f(&w->re[j + 128][g]), qi = load_f(&w->im[j + 128][g]);
        const vd pr = load_f(&w->re[j][g]), pi = load_f(&w->im[j][g]);
        const vd r = round_f(pr + (tr[j] * qr - ti[j] * qi));
        const vd i = round_f(pi + (tr[j] * qi + ti[j] * qr));
        const vd magnitude = select(((vd)((vi)r & abs_mask) == infinity)
                                    | ((vd)((vi)i & abs_mask) == infinity),
                                    infinity, vsqrt(r * r + i * i));
        store_d(&w->scaled[j][g], select(wild, 100.0 * magnitude, load_d(&w->scaled[j][g])));
    }
}

// The half-size transform of the frames in lanes g .. g + VL - 1: entry p
// at z + p * ENTRY, its real parts first. The strides between the entries a
// butterfly joins are constants, which leaves little address arithmetic.
const int ENTRY = 2 * VL;

SP_INLINE double *group_z(onset_work *w, int g)
{
    return w->z + g * BINS * 2;
}

// The butterfly of the half-size transform: v = w X[q]; X[q] = X[p] - v;
// X[p] = X[p] + v, with the twiddle 1 (ONE) no products.
template <bool ONE>
SP_INLINE void butterfly_z(vd *pr, vd *pi, vd *qr, vd *qi, double wr, double wi)
{
    vd vr = *qr, vi_ = *qi;
    if (!ONE) {
        vr = wr * *qr - wi * *qi;
        vi_ = wr * *qi + wi * *qr;
    }
    *qr = *pr - vr;
    *qi = *pi - vi_;
    *pr = *pr + vr;
    *pi = *pi + vi_;
}

// Two stages of the half-size transform, those with blocks of 2H and of 4H
// entries, over the four entries k, k + H, k + 2H and k + 3H of a block of
// 4H at p (k = 0 when ZERO): the butterflies of the first stage that join
// them, then those of the second, each the very one a stage at a time
// would do, so the values are the same.
template <int H, bool ZERO>
SP_INLINE void stage_pair_quad(double *p, const double *tr, const double *ti, int k)
{
    vd r[4], i[4];
    for (int e = 0; e < 4; e++) {
        r[e] = load_d(p + e * H * ENTRY);
        i[e] = load_d(p + e * H * ENTRY + VL);
    }
    // Blocks of 2H: the twiddles at [H, 2H); blocks of 4H: at [2H, 4H).
    butterfly_z<ZERO>(&r[0], &i[0], &r[1], &i[1], tr[H + k], ti[H + k]);
    butterfly_z<ZERO>(&r[2], &i[2], &r[3], &i[3], tr[H + k], ti[H + k]);
    butterfly_z<ZERO>(&r[0], &i[0], &r[2], &i[2], tr[2 * H + k], ti[2 * H + k]);
    butterfly_z<false>(&r[1], &i[1], &r[3], &i[3], tr[3 * H + k], ti[3 * H + k]);
    for (int e = 0; e < 4; e++) {
        store_d(p + e * H * ENTRY, r[e]);
        store_d(p + e * H * ENTRY + VL, i[e]);
    }
}

template <int H>
SP_INLINE void stage_pair(double *z, const double *tr, const double *ti)
{
    for (int b = 0; b < BINS; b += 4 * H) {
        double *p = z + b * ENTRY;
        stage_pair_quad<H, true>(p, tr, ti, 0);
        for (int k = 1; k < H; k++)
            stage_pair_quad<H, false>(p + k * ENTRY, tr, ti, k);
    }
}

// Windowed analysis sample s of the frames in lanes g .. g + VL - 1,
// rounded to float as the definition rounds it: `row` is the span's row
// s % 32 from column g on, the sample's column s / 32 counted from there.
SP_INLINE vd windowed(const double *row, int column, const double *window, int s)
{
    return round_f(load_d(row + column) * *(window + s));
}

// The transform of a block of ordinary samples, for the frames in lanes
// g .. g + VL - 1: the 256 real windowed samples x of a frame become the 128
// complex values z[m] = x[2m] + i x[2m + 1], which go through a 128-point
// transform Z in double arithmetic; the bins follow from Z by the split
// X[j] = E + W^j O, with E = (Z[j] + conj Z[128 - j]) / 2 the transform of
// the even samples, O = (Z[j] - conj Z[128 - j]) / 2i that of the odd ones
// and W = e^(-2 pi i / 256). Half the work of the full transform, and no
// rounding to float in between.
SP_INLINE void transform_group_real(onset_work *w, int g)
{
    // Bit-reversed order (7 bits), with the first stage done while filling:
    // for m < 64 the position of z[m] is even and z[m + 64] follows it.
    // z[m] and z[m + 64] hold samples 2m, 2m + 1, 2m + 128 and 2m + 129;
    // with m = 16 c + r for r < 16 these are in the span's rows 2r and
    // 2r + 1, columns c and c + 4, and the position is that of z[r] (the
    // bits of m reversed) plus 0, 4, 2 or 6 for c = 0 .. 3.
    double *z = group_z(w, g);
    for (int r = 0; r < 16; r++) {
        const double *row0 = &w->span[2 * r][g], *row1 = &w->span[2 * r + 1][g];
        const double *window = w->window_d + 2 * r;
        double *p = z + (w->reversed[r] >> 1) * ENTRY;
        _Pragma("GCC unroll 4") for (int c = 0; c < 4; c++) {
            double *e = p + ((c & 1) * 4 + (c & 2)) * ENTRY;
            const vd x0 = windowed(row0, c, window, 32 * c);
            const vd x1 = windowed(row1, c, window, 32 * c + 1);
            const vd x2 = windowed(row0, c + 4, window, 32 * c + 128);
            const vd x3 = windowed(row1, c + 4, window, 32 * c + 129);
            store_d(e, x0 + x2);
            store_d(e + VL, x1 + x3);
            store_d(e + ENTRY, x0 - x2);
            store_d(e + ENTRY + VL, x1 - x3);
        }
    }
    // The other stages, two at a time: the twiddles of a block of L entries
    // are those of the full transform's stage of the same length.
    stage_pair<2>(z, w->twiddle_re, w->twiddle_im);
    stage_pair<8>(z, w->twiddle_re, w->twiddle_im);
    stage_pair<32>(z, w->twiddle_re, w->twiddle_im);

    // The split, bins j and 128 - j together: with T = W^j O,
    // X[j] = E + T and X[128 - j] = conj(E - T). The parts below are twice
    // their values, hence 50 for 100.
    const double *tr = w->twiddle_re + WINDOW / 2, *ti = w->twiddle_im + WINDOW / 2;
    for (int j = 1; j <= BINS / 2; j++) {
        const double *a = z + j * ENTRY, *c = z + (BINS - j) * ENTRY;
        const vd ar = load_d(a), ai = load_d(a + VL);
        const vd cr = load_d(c), ci = load_d(c + VL);
        const vd er = ar + cr, ei = ai - ci, or_ = ai + ci, oi = cr - ar;
        const vd t_r = tr[j] * or_ - ti[j] * oi;
        const vd t_i = tr[j] * oi + ti[j] * or_;
        const vd lr = er + t_r, li = ei + t_i, ur = er - t_r, ui = ei - t_i;
        store_d(&w->scaled[j][g], 50.0 * vsqrt(lr * lr + li * li));
        store_d(&w->scaled[BINS - j][g], 50.0 * vsqrt(ur * ur + ui * ui));
    }
}

const int GROUPS = LANES / VL;
const bool FLUX_ON_THE_WAY = SP_ONSET_WASM;

// The lanes of v moved up by one, the last lane of `before` in lane 0: the
// bins of the frames before those of v, when `before` holds those of the
// frames before v's.
SP_INLINE vd shift_in(vd before, vd v)
{
#if SP_ONSET_WASM
    return (vd)wasm_i64x2_shuffle((v128_t)before, (v128_t)v, 1, 2);
#else
    vd r;
    r[0] = before[VL - 1];
    for (int l = 1; l < VL; l++)
        r[l] = v[l - 1];
    return r;
#endif
}

// The flux so far plus the growth of a bin over the frame before. A failed
// comparison (NaN) adds nothing.
SP_INLINE vd add_growth(vd flux, vd cur, vd prev)
{
    return flux + select(cur > prev, cur - prev, splat(0.0));
}


// The logarithms of the bins of a block's frames with log1p's every branch
// where a bin needs one: for the blocks where the ordinary way does not do
// for every bin. Out of the way.
SP_OUTLINE void log1p_rare(onset_work *w)
{
    for (int j = 1; j < BINS; j++)
        for (int q = 0; q < GROUPS; q++)
            store_log1p(&w->mags[j][1 + q * VL], &w->scaled[j][q * VL]);
}

// Transforms frames first .. first + 7 (those past `frames` are computed
// from zeros and dropped) and writes their flux values.
SP_OUTLINE void transform_block(onset_work *w, const float *x, int factor, int n,
                               int first, int frames, float *onsets)
{
    // Analysis samples of the block. A block starts eight columns after
    // the one before, so the first seven of its columns are that block's
    // last seven, already made; the others are made a column at a time.
    const int base = HOP * first;
    const int available = n - base < SPAN ? n - base : SPAN;
    const int kept = SPAN / HOP - LANES;
    int column = 0;
    if (first > 0) {
        for (int r = 0; r < HOP; r++)
            for (int c = 0; c < kept; c++)
                w->span[r][c] = w->span[r][c + LANES];
        column = kept;
    }
    for (; column < SPAN / HOP; column++) {
        const int start = HOP * column;
        double *to = &w->span[0][column];
        const int ROW = SPAN_COLUMNS + 1;
        if (start + HOP <= available && factor == 2) {
            const float *from = x + 2 * (base + start);
            for (int r = 0; r < HOP; r++)
                to[r * ROW] = ((double)from[2 * r] + (double)from[2 * r + 1]) / 2.0;
        } else if (start + HOP <= available) {
            const float *from = x + base + start;
            for (int r = 0; r < HOP; r++)
                to[r * ROW] = (double)from[r];
        } else {
            for (int r = 0; r < HOP; r++) {
                const int m = base + start + r;
                to[r * ROW] = start + r >= available ? 0.0
                              : factor == 2 ? ((double)x[2 * m] + (double)x[2 * m + 1]) / 2.0
                                            : (double)x[m];
            }
        }
    }

    // Which frames hold samples that are not finite or are huge, and which
    // hold any sample that is not zero: frame f of the block covers the
    // columns f .. f + 7 of the span (15 in all; the 16th, zeros, rounds
    // them up to whole vectors).
    const vi abs_mask = splat_i(0x7fffffffffffffffLL);
    long long column_wild[SPAN_COLUMNS], frame_wild[LANES];
    long long column_heard[SPAN_COLUMNS], frame_heard[LANES];
    for (int j = 0; j < SPAN_COLUMNS; j += VL) {
        vi wild = splat_i(0), heard = splat_i(0);
        for (int r = 0; r < HOP; r++) {
            const vi magnitude = (vi)load_d(&w->span[r][j]) & abs_mask;
            wild |= ~((vd)magnitude <= TAME);
            heard |= magnitude;
        }
        memcpy(&column_wild[j], &wild, sizeof wild);
        memcpy(&column_heard[j], &heard, sizeof heard);
    }
    for (int f = 0; f < LANES; f++) {
        frame_wild[f] = 0;
        frame_heard[f] = 0;
        for (int c = f; c < f + WINDOW / HOP; c++) {
            frame_wild[f] |= column_wild[c];
            frame_heard[f] |= column_heard[c];
        }
    }

    for (int g = 0; g < LANES; g += VL) {
        vi wild, heard;
        memcpy(&wild, &frame_wild[g], sizeof wild);
        memcpy(&heard, &frame_heard[g], sizeof heard);
        if (!any_lane(heard)) {
            // Frames of zeros only (digital silence): every part of their
            // transforms is a zero, and every magnitude +0.
            for (int j = 1; j < BINS; j++)
                memset(&w->scaled[j][g], 0, VL * sizeof(double));
            continue;
        }
        if (!all_lanes(wild))
            transform_group_real(w, g);
        if (any_lane(wild))
            transform_group_exact(w, g, &frame_wild[g]);
    }

    // The logarithms in a loop of their own. The loop takes the ordinary
    // way of log1p for every bin, for all the block's frames at once (their
    // chains of dependent steps in flight together), and tells at its end
    // whether that was right for all; if not, they are taken again with
    // every branch where needed (rare: once in thousands of blocks). The
    // flux, the growth of every bin over the frame before summed in bin
    // order, is summed on the way in WebAssembly, where that saves the
    // engine a loop's work, and in a loop of its own otherwise, where that
    // is quicker.
    vd flux[GROUPS];
    for (int q = 0; q < GROUPS; q++)
        flux[q] = splat(0.0);
    vi ordinary = splat_i(-1);
    for (int j = 1; j < BINS; j++) {
        vd x[GROUPS], r[GROUPS];
        for (int q = 0; q < GROUPS; q++)
            x[q] = load_d(&w->scaled[j][q * VL]);
        log1p_ordinary<GROUPS>(x, r, &ordinary);
        if (FLUX_ON_THE_WAY) {
            vd before = splat(w->mags[j][0]);
            for (int q = 0; q < GROUPS; q++) {
                const vd cur = store_f_rounded(&w->mags[j][1 + q * VL], r[q]);
                flux[q] = add_growth(flux[q], cur, shift_in(before, cur));
                before = cur;
            }
        } else {
            for (int q = 0; q < GROUPS; q++)
                store_f(&w->mags[j][1 + q * VL], r[q]);
        }
    }
    const bool rare = !all_lanes(ordinary);
    if (rare)
        log1p_rare(w);
    if (!FLUX_ON_THE_WAY || rare) {
        for (int q = 0; q < GROUPS; q++)
            flux[q] = splat(0.0);
        for (int j = 1; j < BINS; j++)
            for (int q = 0; q < GROUPS; q++)
                flux[q] = add_growth(flux[q], load_f(&w->mags[j][1 + q * VL]),
                                     load_f(&w->mags[j][q * VL]));
    }
    double fluxes[LANES];
    for (int q = 0; q < GROUPS; q++)
        store_d(&fluxes[q * VL], flux[q]);
    const int count = frames - first < LANES ? frames - first : LANES;
    for (int f = 0; f < count; f++)
        onsets[first + f] = (float)fluxes[f];
    for (int j = 1; j < BINS; j++)
        w->mags[j][0] = w->mags[j][LANES];
}

void transform_all(onset_work *w, const float *x, int factor, int n,
                   int frames, float *onsets)
{
    for (int first = 0; first < frames; first += LANES)
        transform_block(w, x, factor, n, first, frames, onsets);
}
