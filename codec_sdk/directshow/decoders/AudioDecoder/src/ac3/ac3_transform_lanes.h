// The long-block inverse transform with one channel in each lane of a register, for the SIMD
// forms: `V` gives the register type, its lane count and operations (each the lane-wise
// operation of the plain code) and an in-place square transpose; `Fft` runs the FFT's stages
// on those lanes. Every lane goes through the plain transform's operations in the plain
// order, so each channel's samples are the plain form's, bit for bit. Included by the files
// of the SIMD forms only.
#pragma once

#include <emmintrin.h>
#if defined(__AVX__)
#include <immintrin.h>
#endif

#include "ac3_transform_plan.h"

namespace l2dec_ac3 {

// Two channels in the two lanes of an SSE2 register.
struct Sse2Lanes {
  using T = __m128d;
  static constexpr int kLanes = 2;
  static T load(const double* p) { return _mm_load_pd(p); }
  static T loadu(const double* p) { return _mm_loadu_pd(p); }
  static void store(double* p, T v) { _mm_store_pd(p, v); }
  static T set1(double v) { return _mm_set1_pd(v); }
  static T add(T a, T b) { return _mm_add_pd(a, b); }
  static T sub(T a, T b) { return _mm_sub_pd(a, b); }
  static T mul(T a, T b) { return _mm_mul_pd(a, b); }
  static T neg(T a) { return _mm_xor_pd(a, _mm_set1_pd(-0.0)); }
  static void transpose(T r[2]) {
    const T lo = _mm_unpacklo_pd(r[0], r[1]);
    r[1] = _mm_unpackhi_pd(r[0], r[1]);
    r[0] = lo;
  }
};

#if defined(__AVX__)
// Four channels in the four lanes of an AVX register.
struct AvxLanes {
  using T = __m256d;
  static constexpr int kLanes = 4;
  static T load(const double* p) { return _mm256_load_pd(p); }
  static T loadu(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, T v) { _mm256_store_pd(p, v); }
  static T set1(double v) { return _mm256_set1_pd(v); }
  static T add(T a, T b) { return _mm256_add_pd(a, b); }
  static T sub(T a, T b) { return _mm256_sub_pd(a, b); }
  static T mul(T a, T b) { return _mm256_mul_pd(a, b); }
  static T neg(T a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
  static void transpose(T r[4]) {
    const T t0 = _mm256_unpacklo_pd(r[0], r[1]), t1 = _mm256_unpackhi_pd(r[0], r[1]);
    const T t2 = _mm256_unpacklo_pd(r[2], r[3]), t3 = _mm256_unpackhi_pd(r[2], r[3]);
    r[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    r[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    r[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    r[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
  }
};
#endif

// One radix-2 butterfly on registers: low lr + i li, high hr + i hi, root wr + i wi; the
// plain butterfly's operations in its order.
template <class V, class T = typename V::T>
inline void butterfly(T& lr, T& li, T& hr, T& hi, T wr, T wi) {
  const T tr = V::sub(V::mul(hr, wr), V::mul(hi, wi));
  const T ti = V::add(V::mul(hr, wi), V::mul(hi, wr));
  hr = V::sub(lr, tr);
  hi = V::sub(li, ti);
  lr = V::add(lr, tr);
  li = V::add(li, ti);
}

// The FFT's stages from `first_half` on, over registers holding `E` consecutive elements of
// `L` / `E` channels each (`L` doubles an element): the roots of `E` consecutive butterflies
// come from `Roots::get(p, index)`. Two stages run together on four elements at a time (the
// same butterflies, each element through the same operations), the last one alone when the
// count is odd.
template <class V, int L, int E, class Roots>
void fft_stages(double* re, double* im, const Dct4Plan& p, int first_half) {
  using T = typename V::T;
  int half = first_half;
  for (; 2 * half < 128; half <<= 2) {
    for (int i = 0; i < 128; i += 4 * half) {
      for (int j = 0; j < half; j += E) {
        double* r = re + (i + j) * L;
        double* m = im + (i + j) * L;
        const int q = half * L;
        T ar = V::load(r), ai = V::load(m), br = V::load(r + q), bi = V::load(m + q);
        T cr = V::load(r + 2 * q), ci = V::load(m + 2 * q), dr = V::load(r + 3 * q), di = V::load(m + 3 * q);
        const T w1r = Roots::get(p.stage_re, p.pair_re, half - 1 + j);
        const T w1i = Roots::get(p.stage_im, p.pair_im, half - 1 + j);
        butterfly<V>(ar, ai, br, bi, w1r, w1i);
        butterfly<V>(cr, ci, dr, di, w1r, w1i);
        butterfly<V>(ar, ai, cr, ci, Roots::get(p.stage_re, p.pair_re, 2 * half - 1 + j),
                     Roots::get(p.stage_im, p.pair_im, 2 * half - 1 + j));
        butterfly<V>(br, bi, dr, di, Roots::get(p.stage_re, p.pair_re, 3 * half - 1 + j),
                     Roots::get(p.stage_im, p.pair_im, 3 * half - 1 + j));
        V::store(r, ar);
        V::store(m, ai);
        V::store(r + q, br);
        V::store(m + q, bi);
        V::store(r + 2 * q, cr);
        V::store(m + 2 * q, ci);
        V::store(r + 3 * q, dr);
        V::store(m + 3 * q, di);
      }
    }
  }
  for (; half < 128; half <<= 1) {
    for (int i = 0; i < 128; i += 2 * half) {
      for (int j = 0; j < half; j += E) {
        double* r = re + (i + j) * L;
        double* m = im + (i + j) * L;
        T lr = V::load(r), li = V::load(m), hr = V::load(r + half * L), hi = V::load(m + half * L);
        butterfly<V>(lr, li, hr, hi, Roots::get(p.stage_re, p.pair_re, half - 1 + j),
                     Roots::get(p.stage_im, p.pair_im, half - 1 + j));
        V::store(r, lr);
        V::store(m, li);
        V::store(r + half * L, hr);
        V::store(m + half * L, hi);
      }
    }
  }
}

// One root for every lane (one element a register).
template <class V>
struct BroadcastRoots {
  static typename V::T get(const double* stage, const double*, int index) { return V::set1(stage[index]); }
};

template <class V>
struct LanesFft {
  static void run(double* re, double* im, const Dct4Plan& p) {
    fft_stages<V, V::kLanes, 1, BroadcastRoots<V>>(re, im, p, 1);
  }
};

template <class V, class Fft = LanesFft<V>>
void long_blocks_lanes(const double* const coef[], double* const delay[], double* const out[], const double gain[]) {
  using T = typename V::T;
  constexpr int L = V::kLanes;
  const TransformPlans& plans = transform_plans();
  const Dct4Plan& p = plans.k256;
  // x: the coefficients, then the DCT-IV outputs; value k of channel c at x[k L + c].
  alignas(32) double x[256 * L];
  alignas(32) double re[128 * L], im[128 * L];
  for (int k = 0; k < 256; k += L) {
    T r[L];
    for (int c = 0; c < L; ++c) r[c] = V::loadu(coef[c] + k);
    V::transpose(r);
    for (int i = 0; i < L; ++i) V::store(x + (k + i) * L, r[i]);
  }
  // Pre-twiddle (each coefficient scaled by its gain as it is read), into bit-reversed order.
  const T g = V::loadu(gain);
  for (int k = 0; k < 128; ++k) {
    const T a = V::mul(V::load(x + 2 * k * L), g), b = V::mul(V::load(x + (255 - 2 * k) * L), g);
    const T wr = V::set1(p.pre[k].re), wi = V::set1(p.pre[k].im);
    V::store(re + p.rev[k] * L, V::sub(V::mul(a, wr), V::mul(b, wi)));
    V::store(im + p.rev[k] * L, V::add(V::mul(a, wi), V::mul(b, wr)));
  }
  Fft::run(re, im, p);
  // Post-twiddle into the DCT-IV outputs.
  for (int n = 0; n < 128; ++n) {
    const T r = V::load(re + n * L), i = V::load(im + n * L);
    const T wr = V::set1(p.post[n].re), wi = V::set1(p.post[n].im);
    V::store(x + 2 * n * L, V::sub(V::mul(r, wr), V::mul(i, wi)));
    V::store(x + (255 - 2 * n) * L, V::neg(V::add(V::mul(r, wi), V::mul(i, wr))));
  }
  // Back to one array per channel, then unfolded, windowed and overlapped.
  alignas(32) double u[L][256];
  for (int k = 0; k < 256; k += L) {
    T r[L];
    for (int i = 0; i < L; ++i) r[i] = V::load(x + (k + i) * L);
    V::transpose(r);
    for (int c = 0; c < L; ++c) V::store(u[c] + k, r[c]);
  }
  for (int c = 0; c < L; ++c) finish_long(u[c], delay[c], out[c], plans.win);
}

}  // namespace l2dec_ac3
