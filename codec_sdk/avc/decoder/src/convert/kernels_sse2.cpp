// SSE2 code of the row kernels of every tier: 16 pixels (16 plane bytes) a step with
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

// The six-tap filter of 8 chroma samples at column c of the six rows, in the low 8 bytes.
inline __m128i filter6(const uint8_t* const rows[6], uint32_t c, const avcdec_chroma_coef& k) {
  const __m128i z = _mm_setzero_si128();
  __m128i p[6];
  for (int i = 0; i < 6; ++i)
    p[i] = _mm_mullo_epi16(_mm_unpacklo_epi8(load8(rows[i] + c), z),
                           _mm_load_si128(reinterpret_cast<const __m128i*>(k.tap[i])));
  __m128i a = _mm_subs_epu16(_mm_adds_epu16(p[0], p[2]), p[1]);
  a = _mm_adds_epu16(a, _mm_set1_epi16(257));
  const __m128i b = _mm_subs_epu16(_mm_adds_epu16(p[3], p[5]), p[4]);
  return _mm_packus_epi16(_mm_srli_epi16(_mm_adds_epu16(a, b), 8), z);
}

template <int F>
inline void put16(uint8_t* dst, uint32_t p, __m128i y, __m128i u, __m128i v) {
  vc::put16<cvt_model::layout_of(F), 255>(dst + p * cvt_model::pixel_bytes<F>(), y, u, v);
}

template <int F>
void row1(const avcdec_row1_args& a) {
  uint32_t p = 0;
  for (; p + 16 <= a.width; p += 16) put16<F>(a.dst, p, load16(a.y + p), load8(a.u + p / 2), load8(a.v + p / 2));
  cvt_model::row1_pixels<F>(a, p);
}

template <int F, int R>
void row2(const avcdec_row2_args& a) {
  uint32_t p = 0;
  for (; p + 16 <= a.width; p += 16) {
    const uint32_t c = p / 2;
    put16<F>(a.dst, p, average<R>(load16(a.y[0] + p), load16(a.y[1] + p)),
             average<R>(load8(a.u[0] + c), load8(a.u[1] + c)), average<R>(load8(a.v[0] + c), load8(a.v[1] + c)));
  }
  cvt_model::row2_pixels<F, R>(a, p);
}

template <int F>
void row4(const avcdec_row4_args& a) {
  uint32_t p = 0;
  for (; p + 16 <= a.width; p += 16) {
    const uint32_t c = p / 2;
    put16<F>(a.dst, p, interp4(load16(a.y[0] + p), load16(a.y[1] + p), load16(a.y[2] + p), load16(a.y[3] + p)),
             interp4(load8(a.u[0] + c), load8(a.u[1] + c), load8(a.u[2] + c), load8(a.u[3] + c)),
             interp4(load8(a.v[0] + c), load8(a.v[1] + c), load8(a.v[2] + c), load8(a.v[3] + c)));
  }
  cvt_model::row4_pixels<F>(a, p);
}

template <int F>
void row6(const avcdec_row6_args& a) {
  uint32_t p = 0;
  for (; p + 16 <= a.width; p += 16) {
    const uint32_t c = p / 2;
    put16<F>(a.dst, p, load16(a.y + p), filter6(a.u, c, *a.coef), filter6(a.v, c, *a.coef));
  }
  cvt_model::row6_pixels<F>(a, p);
}

template <int R>
void copy2(const avcdec_copy_row2_args& a) {
  int32_t i = 0;
  for (; i + 16 <= a.length; i += 16) store16(a.dst + i, average<R>(load16(a.src0 + i), load16(a.src1 + i)));
  cvt_model::copy2_bytes<R>(a, i);
}

void copy4(const avcdec_copy_row4_args& a) {
  int32_t i = 0;
  for (; i + 16 <= a.length; i += 16)
    store16(a.dst + i, interp4(load16(a.src0 + i), load16(a.src1 + i), load16(a.src2 + i), load16(a.src3 + i)));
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
