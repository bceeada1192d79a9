// SSE2 code of the row kernels of every tier: 32 pixels (16 plane bytes) a step with
// unaligned loads and plain stores, the vertical filter, the colour step and the packing in
// registers; the row's last pixels through the per-sample model. The same bytes as the plain
// forms.
#include "kernel_model.h"
#include "video_convert/yuv_rows_sse2.h"

namespace zandu::avcdec {
namespace cvt_sse2 {
namespace {

namespace vc = video_convert::sse2;
using vc::load16;
using vc::load8;
using vc::store16;

template <int R>
inline __m128i average(__m128i a, __m128i b) {
  if constexpr (R == cvt_model::round_up) {
    return vc::average_up(a, b);
  } else {
    return vc::average_odd(a, b);
  }
}

// min(255, max(0, 5 (r1 + r2) - r0 - r3) >> 3) of 8 samples in 16-bit lanes, as words.
inline __m128i interp4_words(__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  const __m128i s = _mm_add_epi16(r1, r2);
  const __m128i t = _mm_add_epi16(_mm_slli_epi16(s, 2), s);
  return _mm_srli_epi16(_mm_subs_epu16(_mm_subs_epu16(t, r0), r3), 3);
}

// The four-row interpolation of 16 bytes (8 when the rows were loaded with load8).
inline __m128i interp4(__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  const __m128i z = _mm_setzero_si128();
  const __m128i lo = interp4_words(_mm_unpacklo_epi8(r0, z), _mm_unpacklo_epi8(r1, z), _mm_unpacklo_epi8(r2, z),
                                   _mm_unpacklo_epi8(r3, z));
  const __m128i hi = interp4_words(_mm_unpackhi_epi8(r0, z), _mm_unpackhi_epi8(r1, z), _mm_unpackhi_epi8(r2, z),
                                   _mm_unpackhi_epi8(r3, z));
  return _mm_packus_epi16(lo, hi);
}

// The six-tap filter of 8 chroma samples (16-bit lanes) at once.
inline __m128i filter6_words(const __m128i r[6], const avcdec_chroma_coef& k) {
  __m128i p[6];
  for (int i = 0; i < 6; ++i) p[i] = _mm_mullo_epi16(r[i], _mm_load_si128(reinterpret_cast<const __m128i*>(k.tap[i])));
  __m128i a = _mm_subs_epu16(_mm_adds_epu16(p[0], p[2]), p[1]);
  a = _mm_adds_epu16(a, _mm_set1_epi16(257));
  const __m128i b = _mm_subs_epu16(_mm_adds_epu16(p[3], p[5]), p[4]);
  return _mm_srli_epi16(_mm_adds_epu16(a, b), 8);
}

// The six-tap filter of 16 chroma samples at column c of the six rows (8 when `Half`, in the
// low 8 bytes).
template <bool Half>
inline __m128i filter6(const uint8_t* const rows[6], uint32_t c, const avcdec_chroma_coef& k) {
  const __m128i z = _mm_setzero_si128();
  __m128i lo[6], hi[6];
  for (int i = 0; i < 6; ++i) {
    const __m128i r = Half ? load8(rows[i] + c) : load16(rows[i] + c);
    lo[i] = _mm_unpacklo_epi8(r, z);
    hi[i] = _mm_unpackhi_epi8(r, z);
  }
  return _mm_packus_epi16(filter6_words(lo, k), Half ? z : filter6_words(hi, k));
}

template <int F>
inline void put16(uint8_t* dst, uint32_t p, __m128i y, __m128i u, __m128i v) {
  vc::put16<cvt_model::layout_of(F), 255>(dst + p * cvt_model::pixel_bytes<F>(), y, u, v);
}

// The row walk of every colour kind: 32 pixels a step (16 chroma samples a plane, filtered
// once), then one step of 16, the rest left to the per-pixel model; returns where the rest
// starts. `Src` gives 16 luma bytes at a pixel and 16 (or 8) chroma samples of each plane at
// a column. The record's fields are copied into `Src` first, so stores to the row cannot
// be taken to change them.
template <int F, class Src>
inline uint32_t walk(uint8_t* dst, uint32_t width, const Src& src) {
  uint32_t p = 0;
  __m128i u, v;
  for (; p + 32 <= width; p += 32) {
    src.template chroma<false>(p / 2, &u, &v);
    put16<F>(dst, p, src.luma(p), u, v);
    put16<F>(dst, p + 16, src.luma(p + 16), _mm_srli_si128(u, 8), _mm_srli_si128(v, 8));
  }
  if (p + 16 <= width) {
    src.template chroma<true>(p / 2, &u, &v);
    put16<F>(dst, p, src.luma(p), u, v);
    p += 16;
  }
  return p;
}

template <bool Half>
inline __m128i load_chroma(const uint8_t* p) {
  return Half ? load8(p) : load16(p);
}

struct row1_src {
  const uint8_t *y, *u, *v;
  __m128i luma(uint32_t p) const { return load16(y + p); }
  template <bool Half>
  void chroma(uint32_t c, __m128i* cu, __m128i* cv) const {
    *cu = load_chroma<Half>(u + c);
    *cv = load_chroma<Half>(v + c);
  }
};

template <int R>
struct row2_src {
  const uint8_t *y0, *y1, *u0, *u1, *v0, *v1;
  __m128i luma(uint32_t p) const { return average<R>(load16(y0 + p), load16(y1 + p)); }
  template <bool Half>
  void chroma(uint32_t c, __m128i* cu, __m128i* cv) const {
    *cu = average<R>(load_chroma<Half>(u0 + c), load_chroma<Half>(u1 + c));
    *cv = average<R>(load_chroma<Half>(v0 + c), load_chroma<Half>(v1 + c));
  }
};

struct row4_src {
  const uint8_t *y[4], *u[4], *v[4];
  __m128i luma(uint32_t p) const { return interp4(load16(y[0] + p), load16(y[1] + p), load16(y[2] + p), load16(y[3] + p)); }
  template <bool Half>
  void chroma(uint32_t c, __m128i* cu, __m128i* cv) const {
    *cu = interp4(load_chroma<Half>(u[0] + c), load_chroma<Half>(u[1] + c), load_chroma<Half>(u[2] + c),
                  load_chroma<Half>(u[3] + c));
    *cv = interp4(load_chroma<Half>(v[0] + c), load_chroma<Half>(v[1] + c), load_chroma<Half>(v[2] + c),
                  load_chroma<Half>(v[3] + c));
  }
};

struct row6_src {
  const uint8_t *u[6], *v[6], *y;
  const avcdec_chroma_coef* coef;
  __m128i luma(uint32_t p) const { return load16(y + p); }
  template <bool Half>
  void chroma(uint32_t c, __m128i* cu, __m128i* cv) const {
    *cu = filter6<Half>(u, c, *coef);
    *cv = filter6<Half>(v, c, *coef);
  }
};

template <int F>
void row1(const avcdec_row1_args& a) {
  cvt_model::row1_pixels<F>(a, walk<F>(a.dst, a.width, row1_src{a.y, a.u, a.v}));
}

template <int F, int R>
void row2(const avcdec_row2_args& a) {
  const row2_src<R> s{a.y[0], a.y[1], a.u[0], a.u[1], a.v[0], a.v[1]};
  cvt_model::row2_pixels<F, R>(a, walk<F>(a.dst, a.width, s));
}

template <int F>
void row4(const avcdec_row4_args& a) {
  const row4_src s{{a.y[0], a.y[1], a.y[2], a.y[3]}, {a.u[0], a.u[1], a.u[2], a.u[3]}, {a.v[0], a.v[1], a.v[2], a.v[3]}};
  cvt_model::row4_pixels<F>(a, walk<F>(a.dst, a.width, s));
}

template <int F>
void row6(const avcdec_row6_args& a) {
  const row6_src s{{a.u[0], a.u[1], a.u[2], a.u[3], a.u[4], a.u[5]}, {a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], a.v[5]},
                   a.y, a.coef};
  cvt_model::row6_pixels<F>(a, walk<F>(a.dst, a.width, s));
}

template <int R>
void copy2(const avcdec_copy_row2_args& a) {
  const uint8_t *s0 = a.src0, *s1 = a.src1;
  uint8_t* d = a.dst;
  const int32_t n = a.length;
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) store16(d + i, average<R>(load16(s0 + i), load16(s1 + i)));
  cvt_model::copy2_bytes<R>(a, i);
}

void copy4(const avcdec_copy_row4_args& a) {
  const uint8_t *s0 = a.src0, *s1 = a.src1, *s2 = a.src2, *s3 = a.src3;
  uint8_t* d = a.dst;
  const int32_t n = a.length;
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) store16(d + i, interp4(load16(s0 + i), load16(s1 + i), load16(s2 + i), load16(s3 + i)));
  cvt_model::copy4_bytes(a, i);
}

template <int R>
void chroma422(const avcdec_copy_row2_args& a) {
  copy2<R>(a);
}

}  // namespace

ZANDU_AVCDEC_CVT_DEFS(mmx, 0)
ZANDU_AVCDEC_CVT_DEFS(isse, 1)
ZANDU_AVCDEC_CVT_DEFS(sse2, 2)

const avcdec_cvt_row_table tables[3] = {ZANDU_AVCDEC_CVT_TABLE(mmx), ZANDU_AVCDEC_CVT_TABLE(isse),
                                        ZANDU_AVCDEC_CVT_TABLE(sse2)};
}  // namespace cvt_sse2
}  // namespace zandu::avcdec
