// Deblocking edge filters and transposition copies, SSE2 code of the integer-SSE table and
// of the MMX copies: the plain bytes for every input. Eight lines per register in 16-bit
// lanes. Horizontal edges load the rows of samples the filter uses; vertical edges gather
// the same samples of each line into a small block on the stack, filter it as a horizontal
// edge and scatter back the samples the filter can change.
#include <algorithm>
#include <cstring>

#include "avcdec_internal.h"
#include "avcdec_sse2.h"

namespace zandu::avcdec::detail {
namespace {

enum class kind { luma, luma_strong, chroma, chroma_strong };

// Samples of 8 lines: s[k] is sample k - 4 across the edge (s[3] = p0, s[4] = q0).
struct lines8 {
  __m128i s[8];
};

inline __m128i absdiff(__m128i a, __m128i b) { return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a)); }
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
inline __m128i clamp(__m128i v, __m128i lo, __m128i hi) { return _mm_min_epi16(_mm_max_epi16(v, lo), hi); }

// Filters 8 lines; tc0 holds each line's entry (16-bit, negative: not filtered).
template <kind K>
void filter8(lines8& l, __m128i alpha, __m128i beta, __m128i tc0) {
  const __m128i p3 = l.s[0], p2 = l.s[1], p1 = l.s[2], p0 = l.s[3], q0 = l.s[4], q1 = l.s[5], q2 = l.s[6],
                q3 = l.s[7];
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
  __m128i on = _mm_and_si128(_mm_cmplt_epi16(absdiff(p0, q0), alpha),
                             _mm_and_si128(_mm_cmplt_epi16(absdiff(p1, p0), beta),
                                           _mm_cmplt_epi16(absdiff(q1, q0), beta)));
  if constexpr (K != kind::chroma_strong) on = _mm_andnot_si128(_mm_cmplt_epi16(tc0, zero), on);
  if (_mm_movemask_epi8(on) == 0) return;
  if constexpr (K == kind::chroma_strong || K == kind::luma_strong) {
    const __m128i p0w = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(p1, p1), p0), _mm_add_epi16(q1, two)), 2);
    const __m128i q0w = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(q1, q1), q0), _mm_add_epi16(p1, two)), 2);
    if constexpr (K == kind::chroma_strong) {
      l.s[3] = select(on, p0w, p0);
      l.s[4] = select(on, q0w, q0);
    } else {
      const __m128i small = _mm_cmplt_epi16(absdiff(p0, q0), _mm_add_epi16(_mm_srai_epi16(alpha, 2), two));
      const __m128i sp = _mm_and_si128(_mm_and_si128(small, _mm_cmplt_epi16(absdiff(p2, p0), beta)), on);
      const __m128i sq = _mm_and_si128(_mm_and_si128(small, _mm_cmplt_epi16(absdiff(q2, q0), beta)), on);
      const __m128i pq0 = _mm_add_epi16(p0, q0);
      // p side
      const __m128i p0s = _mm_srai_epi16(
          _mm_add_epi16(_mm_add_epi16(p2, _mm_slli_epi16(_mm_add_epi16(p1, pq0), 1)), _mm_add_epi16(q1, four)), 3);
      const __m128i p1s = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p2, p1), _mm_add_epi16(pq0, two)), 2);
      const __m128i p2s = _mm_srai_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p3, 1), _mm_mullo_epi16(p2, _mm_set1_epi16(3))),
                        _mm_add_epi16(_mm_add_epi16(p1, pq0), four)), 3);
      const __m128i q0s = _mm_srai_epi16(
          _mm_add_epi16(_mm_add_epi16(q2, _mm_slli_epi16(_mm_add_epi16(q1, pq0), 1)), _mm_add_epi16(p1, four)), 3);
      const __m128i q1s = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(q2, q1), _mm_add_epi16(pq0, two)), 2);
      const __m128i q2s = _mm_srai_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q3, 1), _mm_mullo_epi16(q2, _mm_set1_epi16(3))),
                        _mm_add_epi16(_mm_add_epi16(q1, pq0), four)), 3);
      l.s[3] = select(sp, p0s, select(on, p0w, p0));
      l.s[2] = select(sp, p1s, p1);
      l.s[1] = select(sp, p2s, p2);
      l.s[4] = select(sq, q0s, select(on, q0w, q0));
      l.s[5] = select(sq, q1s, q1);
      l.s[6] = select(sq, q2s, q2);
    }
    return;
  }
  __m128i tc;
  if constexpr (K == kind::chroma) {
    tc = _mm_add_epi16(tc0, _mm_set1_epi16(1));
  } else {
    const __m128i m = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p0, q0), _mm_set1_epi16(1)), 1);
    const __m128i ap = _mm_and_si128(_mm_cmplt_epi16(absdiff(p2, p0), beta), on);
    const __m128i aq = _mm_and_si128(_mm_cmplt_epi16(absdiff(q2, q0), beta), on);
    const __m128i ntc0 = _mm_sub_epi16(zero, tc0);
    const __m128i p1n = _mm_add_epi16(p1, clamp(_mm_sub_epi16(_mm_srai_epi16(_mm_add_epi16(p2, m), 1), p1), ntc0, tc0));
    const __m128i q1n = _mm_add_epi16(q1, clamp(_mm_sub_epi16(_mm_srai_epi16(_mm_add_epi16(q2, m), 1), q1), ntc0, tc0));
    l.s[2] = select(ap, p1n, p1);
    l.s[5] = select(aq, q1n, q1);
    tc = _mm_sub_epi16(_mm_sub_epi16(tc0, ap), aq);  // masks are -1: adds 1 per side
  }
  __m128i delta = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
  delta = _mm_srai_epi16(_mm_add_epi16(delta, four), 3);
  delta = clamp(delta, _mm_sub_epi16(zero, tc), tc);
  const __m128i hi = _mm_set1_epi16(255);
  l.s[3] = select(on, clamp(_mm_add_epi16(p0, delta), zero, hi), p0);
  l.s[4] = select(on, clamp(_mm_sub_epi16(q0, delta), zero, hi), q0);
}

// Samples the filter reads (first, last) and may change, as indexes into lines8::s.
template <kind K> constexpr int kFirstRead = K == kind::luma_strong ? 0 : (K == kind::luma ? 1 : 2);
template <kind K> constexpr int kLastRead = 7 - kFirstRead<K>;
template <kind K> constexpr int kFirstWritten = K == kind::luma_strong ? 1 : (K == kind::luma ? 2 : 3);
template <kind K> constexpr int kLastWritten = 7 - kFirstWritten<K>;

inline __m128i sign_extend(__m128i bytes) { return _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8); }

// Thresholds beyond what a difference of samples can reach behave alike; limiting them keeps
// every value inside the 16-bit lanes (alpha keeps its bS-4 test (alpha >> 2) + 2 exact).
inline __m128i alpha_lanes(int32_t alpha) { return _mm_set1_epi16(static_cast<int16_t>(std::clamp(alpha, -1, 1023))); }
inline __m128i beta_lanes(int32_t beta) { return _mm_set1_epi16(static_cast<int16_t>(std::clamp(beta, -1, 256))); }

// tc0 of 8 lines starting at line `first` (chroma: entries 2·line).
template <kind K>
inline __m128i tc0_lanes(const int8_t* tc0, int first) {
  if constexpr (K == kind::chroma_strong) {
    return _mm_setzero_si128();
  } else if constexpr (K == kind::chroma) {
    // The even entries: each one is the low byte of a 16-bit lane, sign-extended in place. Two
    // 8-byte loads, as the driver stores the entries (one 16-byte load would wait for both).
    const __m128i entries = _mm_unpacklo_epi64(load8(tc0), load8(tc0 + 8));
    return _mm_srai_epi16(_mm_slli_epi16(entries, 8), 8);
  } else {
    return sign_extend(load8(tc0 + first));
  }
}

// Horizontal edge: lines are the columns q0[0..n); across is the stride.
template <kind K>
void hedge(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0) {
  constexpr int kLines = (K == kind::chroma || K == kind::chroma_strong) ? 8 : 16;
  const __m128i a = alpha_lanes(alpha), b = beta_lanes(beta);
  for (int first = 0; first < kLines; first += 8) {
    if constexpr (K == kind::luma || K == kind::luma_strong) {
      if (_mm_movemask_epi8(_mm_cmplt_epi8(load8(tc0 + first), _mm_setzero_si128())) == 0xFF) continue;
    }
    lines8 l;
    for (int k = kFirstRead<K>; k <= kLastRead<K>; ++k) l.s[k] = widen_lo(load8(q0 + first + (k - 4) * stride));
    filter8<K>(l, a, b, tc0_lanes<K>(tc0, first));
    for (int k = kFirstWritten<K>; k <= kLastWritten<K>; ++k) {
      store8(q0 + first + (k - 4) * stride, _mm_packus_epi16(l.s[k], l.s[k]));
    }
  }
}

// Transposes the 8 x 8 bytes held in the low halves of r[0..7] (its own inverse).
inline void transpose8x8(__m128i r[8]) {
  const __m128i t0 = _mm_unpacklo_epi8(r[0], r[1]), t1 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i t2 = _mm_unpacklo_epi8(r[4], r[5]), t3 = _mm_unpacklo_epi8(r[6], r[7]);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
  const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                        _mm_unpackhi_epi32(u1, u3)};
  for (int i = 0; i < 4; ++i) {
    r[2 * i] = v[i];
    r[2 * i + 1] = _mm_srli_si128(v[i], 8);
  }
}

// N consecutive bytes (2, 4, 6 or 8) of one line into the low bytes of a register, and back.
template <int N>
inline __m128i load_line(const uint8_t* p) {
  if constexpr (N == 6) return _mm_unpacklo_epi32(load4(p), load2(p + 4));
  else return load_w<N>(p);
}
template <int N>
inline void store_line(uint8_t* p, __m128i v) {
  if constexpr (N == 6) {
    store4(p, v);
    store2(p + 4, _mm_srli_si128(v, 4));
  } else {
    store_w<N>(p, v);
  }
}

// Chroma vertical edge: the four samples p1..q1 of the 8 lines as two registers of four
// lines each (lines 0, 4, 2, 6 and 1, 5, 3, 7, so that three rounds of interleaving give every
// sample of lines 0..7 in order); p0 and q0 go back as one 16-bit word per line.
template <kind K>
void chroma_vedge(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0) {
  const uint8_t* in = q0 - 2;
  auto rows4 = [&](int a, int b, int c, int d) {
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(load4(in + a * stride), load4(in + b * stride)),
                              _mm_unpacklo_epi32(load4(in + c * stride), load4(in + d * stride)));
  };
  const __m128i r0 = rows4(0, 4, 2, 6), r1 = rows4(1, 5, 3, 7);
  const __m128i t0 = _mm_unpacklo_epi8(r0, r1), t1 = _mm_unpackhi_epi8(r0, r1);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i pp = _mm_unpacklo_epi32(u0, u1), qq = _mm_unpackhi_epi32(u0, u1);  // (p1, p0), (q0, q1)
  lines8 l;
  l.s[2] = widen_lo(pp);
  l.s[3] = widen_hi(pp);
  l.s[4] = widen_lo(qq);
  l.s[5] = widen_hi(qq);
  filter8<K>(l, alpha_lanes(alpha), beta_lanes(beta), tc0_lanes<K>(tc0, 0));
  const __m128i packed = _mm_packus_epi16(l.s[3], l.s[4]);  // p0 of lines 0..7, then q0
  const __m128i words = _mm_unpacklo_epi8(packed, _mm_srli_si128(packed, 8));
  uint8_t* out = q0 - 1;
  auto put = [&](int n, int v) {
    const uint16_t x = static_cast<uint16_t>(v);
    std::memcpy(out + n * stride, &x, 2);
  };
  put(0, _mm_extract_epi16(words, 0));
  put(1, _mm_extract_epi16(words, 1));
  put(2, _mm_extract_epi16(words, 2));
  put(3, _mm_extract_epi16(words, 3));
  put(4, _mm_extract_epi16(words, 4));
  put(5, _mm_extract_epi16(words, 5));
  put(6, _mm_extract_epi16(words, 6));
  put(7, _mm_extract_epi16(words, 7));
}

// Vertical edge: line n is row n; across is +1. The samples of 8 lines are loaded as rows
// and transposed, so the filter runs as on a horizontal edge.
template <kind K>
void vedge(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0) {
  if constexpr (K == kind::chroma || K == kind::chroma_strong) {
    chroma_vedge<K>(q0, stride, alpha, beta, tc0);
    return;
  }
  constexpr int kLines = (K == kind::chroma || K == kind::chroma_strong) ? 8 : 16;
  constexpr int kRead = kLastRead<K> - kFirstRead<K> + 1, kWritten = kLastWritten<K> - kFirstWritten<K> + 1;
  const __m128i a = alpha_lanes(alpha), b = beta_lanes(beta);
  for (int first = 0; first < kLines; first += 8) {
    if constexpr (K == kind::luma || K == kind::luma_strong) {
      if (_mm_movemask_epi8(_mm_cmplt_epi8(load8(tc0 + first), _mm_setzero_si128())) == 0xFF) continue;
    }
    uint8_t* base = q0 + first * stride - 4;
    __m128i r[8];
    for (int n = 0; n < 8; ++n) r[n] = load_line<kRead>(base + n * stride + kFirstRead<K>);
    transpose8x8(r);  // r[k]: sample kFirstRead + k of the 8 lines
    lines8 l;
    for (int k = kFirstRead<K>; k <= kLastRead<K>; ++k) l.s[k] = widen_lo(r[k - kFirstRead<K>]);
    filter8<K>(l, a, b, tc0_lanes<K>(tc0, first));
    for (int k = 0; k < 8; ++k) r[k] = _mm_setzero_si128();
    for (int k = kFirstWritten<K>; k <= kLastWritten<K>; ++k) r[k - kFirstWritten<K>] = _mm_packus_epi16(l.s[k], l.s[k]);
    transpose8x8(r);  // r[n]: the changed samples of line n
    for (int n = 0; n < 8; ++n) store_line<kWritten>(base + n * stride + kFirstWritten<K>, r[n]);
  }
}

// Transposition of 4 x 4 byte tiles: dst row j, byte i = src[j + i·ss] over rows x cols
// (both multiples of 4).
void transpose_tiles(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int rows, int cols) {
  for (int i0 = 0; i0 < cols; i0 += 4) {
    for (int j0 = 0; j0 < rows; j0 += 4) {
      const uint8_t* s = src + j0 + i0 * ss;
      const __m128i r01 = _mm_unpacklo_epi8(load4(s), load4(s + ss));
      const __m128i r23 = _mm_unpacklo_epi8(load4(s + 2 * ss), load4(s + 3 * ss));
      const __m128i t = _mm_unpacklo_epi16(r01, r23);  // column j0 + c in bytes 4c..4c+3
      uint8_t* d = dst + j0 * ds + i0;
      store4(d, t);
      store4(d + ds, _mm_srli_si128(t, 4));
      store4(d + 2 * ds, _mm_srli_si128(t, 8));
      store4(d + 3 * ds, _mm_srli_si128(t, 12));
    }
  }
}

void luma_in(uint8_t* dst, const uint8_t* block, const uint8_t* left, int32_t ds, int32_t bs, int32_t ls) {
  transpose_tiles(dst, left, ds, ls, 4, 16);
  transpose_tiles(dst + 4 * ds, block, ds, bs, 16, 16);
}
void luma_out(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss) { transpose_tiles(dst, src, ds, ss, 16, 20); }
void chroma_in(uint8_t* dcb, uint8_t* dcr, const uint8_t* bcb, const uint8_t* bcr, const uint8_t* lcb,
               const uint8_t* lcr, int32_t ds, int32_t bs, int32_t ls) {
  transpose_tiles(dcb, lcb, ds, ls, 4, 8);
  transpose_tiles(dcb + 4 * ds, bcb, ds, bs, 8, 8);
  transpose_tiles(dcr, lcr, ds, ls, 4, 8);
  transpose_tiles(dcr + 4 * ds, bcr, ds, bs, 8, 8);
}
void chroma_out(uint8_t* dcb, uint8_t* dcr, const uint8_t* scb, const uint8_t* scr, int32_t ds, int32_t ss) {
  transpose_tiles(dcb, scb, ds, ss, 8, 12);
  transpose_tiles(dcr, scr, ds, ss, 8, 12);
}

}  // namespace

extern const edge_table edge_filter_sse2 = {
    vedge<kind::luma>,        hedge<kind::luma>,        vedge<kind::chroma>,        hedge<kind::chroma>,
    vedge<kind::luma_strong>, hedge<kind::luma_strong>, vedge<kind::chroma_strong>, hedge<kind::chroma_strong>};
extern const avcdec_transpose_kernels transpose_sse2 = {luma_out, luma_in, chroma_out, chroma_in};

}  // namespace zandu::avcdec::detail
