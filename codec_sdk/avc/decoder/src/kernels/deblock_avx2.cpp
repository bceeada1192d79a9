// Luma deblocking edge filters, AVX2 code of the integer-SSE table: the plain bytes for every
// input. All 16 lines of an edge in one register of 16-bit lanes. Horizontal edges load the
// rows of samples the filter uses; vertical edges load line n and line n + 8 into the two
// 128-bit halves of a register, transpose both 8 x 8 blocks at once, filter them as a
// horizontal edge and scatter back the samples the filter can change. The chroma edges have
// 8 lines, one SSE2 register: the table keeps the SSE2 members there.
#include <immintrin.h>

#include <algorithm>

#include "avcdec_avx2.h"
#include "avcdec_internal.h"

namespace zandu::avcdec::detail {
namespace {

// Samples of 16 lines: s[k] is sample k - 4 across the edge (s[3] = p0, s[4] = q0).
struct lines16 {
  __m256i s[8];
};

inline __m256i absdiff(__m256i a, __m256i b) { return _mm256_abs_epi16(_mm256_sub_epi16(a, b)); }
inline __m256i select(__m256i mask, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, mask); }
inline __m256i clamp(__m256i v, __m256i lo, __m256i hi) { return _mm256_min_epi16(_mm256_max_epi16(v, lo), hi); }

// Filters 16 lines; tc0 holds each line's entry (16-bit, negative: not filtered; bS 4 reads
// only its sign).
// Returns false when no line passes the thresholds (nothing changed).
template <bool Strong>
bool filter16(lines16& l, __m256i alpha, __m256i beta, __m256i tc0) {
  const __m256i p2 = l.s[1], p1 = l.s[2], p0 = l.s[3], q0 = l.s[4], q1 = l.s[5], q2 = l.s[6];
  const __m256i two = _mm256_set1_epi16(2), four = _mm256_set1_epi16(4);
  const __m256i ap0q0 = absdiff(p0, q0);
  __m256i on = _mm256_and_si256(_mm256_cmpgt_epi16(alpha, ap0q0),
                                _mm256_and_si256(_mm256_cmpgt_epi16(beta, absdiff(p1, p0)),
                                                 _mm256_cmpgt_epi16(beta, absdiff(q1, q0))));
  on = _mm256_andnot_si256(_mm256_srai_epi16(tc0, 15), on);
  if (_mm256_testz_si256(on, on)) return false;
  const __m256i ap = _mm256_and_si256(_mm256_cmpgt_epi16(beta, absdiff(p2, p0)), on);
  const __m256i aq = _mm256_and_si256(_mm256_cmpgt_epi16(beta, absdiff(q2, q0)), on);
  if constexpr (Strong) {
    const __m256i p3 = l.s[0], q3 = l.s[7];
    const __m256i p0w = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(p1, p1), p0),
                                                           _mm256_add_epi16(q1, two)), 2);
    const __m256i q0w = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(q1, q1), q0),
                                                           _mm256_add_epi16(p1, two)), 2);
    const __m256i small = _mm256_cmpgt_epi16(_mm256_add_epi16(_mm256_srai_epi16(alpha, 2), two), ap0q0);
    const __m256i sp = _mm256_and_si256(small, ap), sq = _mm256_and_si256(small, aq);
    const __m256i pq0 = _mm256_add_epi16(p0, q0);
    const __m256i p0s = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(p2, _mm256_slli_epi16(_mm256_add_epi16(p1, pq0), 1)),
                         _mm256_add_epi16(q1, four)), 3);
    const __m256i p1s = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(p2, p1), _mm256_add_epi16(pq0, two)), 2);
    // 2·p3 + 3·p2 = 2·(p3 + p2) + p2
    const __m256i p2s = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(p3, p2), 1), p2),
                         _mm256_add_epi16(_mm256_add_epi16(p1, pq0), four)), 3);
    const __m256i q0s = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(q2, _mm256_slli_epi16(_mm256_add_epi16(q1, pq0), 1)),
                         _mm256_add_epi16(p1, four)), 3);
    const __m256i q1s = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(q2, q1), _mm256_add_epi16(pq0, two)), 2);
    const __m256i q2s = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(q3, q2), 1), q2),
                         _mm256_add_epi16(_mm256_add_epi16(q1, pq0), four)), 3);
    l.s[3] = select(sp, p0s, select(on, p0w, p0));
    l.s[2] = select(sp, p1s, p1);
    l.s[1] = select(sp, p2s, p2);
    l.s[4] = select(sq, q0s, select(on, q0w, q0));
    l.s[5] = select(sq, q1s, q1);
    l.s[6] = select(sq, q2s, q2);
    return true;
  }
  const __m256i m = _mm256_avg_epu16(p0, q0);  // (p0 + q0 + 1) >> 1
  const __m256i ntc0 = _mm256_sign_epi16(tc0, _mm256_set1_epi16(-1));
  const __m256i p1n = _mm256_add_epi16(p1, clamp(_mm256_sub_epi16(_mm256_srai_epi16(_mm256_add_epi16(p2, m), 1), p1), ntc0, tc0));
  const __m256i q1n = _mm256_add_epi16(q1, clamp(_mm256_sub_epi16(_mm256_srai_epi16(_mm256_add_epi16(q2, m), 1), q1), ntc0, tc0));
  l.s[2] = select(ap, p1n, p1);
  l.s[5] = select(aq, q1n, q1);
  const __m256i tc = _mm256_sub_epi16(_mm256_sub_epi16(tc0, ap), aq);  // masks are -1: adds 1 per side
  __m256i delta = _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2), _mm256_sub_epi16(p1, q1));
  delta = _mm256_srai_epi16(_mm256_add_epi16(delta, four), 3);
  delta = clamp(delta, _mm256_sign_epi16(tc, _mm256_set1_epi16(-1)), tc);
  // Both results are packed to bytes with unsigned saturation: the clip to 0..255.
  l.s[3] = select(on, _mm256_add_epi16(p0, delta), p0);
  l.s[4] = select(on, _mm256_sub_epi16(q0, delta), q0);
  return true;
}

// Samples the filter reads (first, last) and may change, as indexes into lines16::s.
template <bool Strong> constexpr int kFirstRead = Strong ? 0 : 1;
template <bool Strong> constexpr int kLastRead = 7 - kFirstRead<Strong>;
template <bool Strong> constexpr int kFirstWritten = Strong ? 1 : 2;
template <bool Strong> constexpr int kLastWritten = 7 - kFirstWritten<Strong>;

// Thresholds beyond what a difference of samples can reach behave alike; limiting them keeps
// every value inside the 16-bit lanes (alpha keeps its bS-4 test (alpha >> 2) + 2 exact).
inline __m256i alpha_lanes(int32_t alpha) { return _mm256_set1_epi16(static_cast<int16_t>(std::clamp(alpha, -1, 1023))); }
inline __m256i beta_lanes(int32_t beta) { return _mm256_set1_epi16(static_cast<int16_t>(std::clamp(beta, -1, 256))); }

// All 16 lines' tc0 negative: nothing to filter.
inline bool none_filtered(__m128i tc0) { return _mm_movemask_epi8(tc0) == 0xFFFF; }

// Horizontal edge: lines are the columns q0[0..16); across is the stride.
template <bool Strong>
void hedge(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0) {
  const __m128i t = load_bytes<16>(reinterpret_cast<const uint8_t*>(tc0));
  if (none_filtered(t)) return;
  lines16 l;
  for (int k = kFirstRead<Strong>; k <= kLastRead<Strong>; ++k)
    l.s[k] = _mm256_cvtepu8_epi16(load_bytes<16>(q0 + (k - 4) * stride));
  if (!filter16<Strong>(l, alpha_lanes(alpha), beta_lanes(beta), _mm256_cvtepi8_epi16(t))) return;
  // Rows in pairs: packing gives (a 0..7, b 0..7 | a 8..15, b 8..15), the permute puts a, b apart.
  for (int k = kFirstWritten<Strong>; k <= kLastWritten<Strong>; k += 2) {
    const __m256i ab = _mm256_permute4x64_epi64(_mm256_packus_epi16(l.s[k], l.s[k + 1]), 0xD8);
    store_bytes<16>(q0 + (k - 4) * stride, _mm256_castsi256_si128(ab));
    store_bytes<16>(q0 + (k - 3) * stride, _mm256_extracti128_si256(ab, 1));
  }
}

// N consecutive bytes (6 or 8) of one line into the low bytes of a register.
template <int N>
inline __m128i load_line(const uint8_t* p) {
  if constexpr (N == 6) return _mm_unpacklo_epi32(load_bytes<4>(p), load_bytes<2>(p + 4));
  else return load_bytes<N>(p);
}

// Vertical edge: line n is row n; across is +1.
template <bool Strong>
void vedge(uint8_t* q0, int32_t stride, int32_t alpha, int32_t beta, const int8_t* tc0) {
  constexpr int kRead = kLastRead<Strong> - kFirstRead<Strong> + 1;
  const __m128i t = load_bytes<16>(reinterpret_cast<const uint8_t*>(tc0));
  if (none_filtered(t)) return;
  const uint8_t* in = q0 - 4 + kFirstRead<Strong>;
  // r[n]: line n in the low half, line n + 8 in the high half (bytes 0..kRead).
  __m256i r[8];
  for (int n = 0; n < 8; ++n) {
    r[n] = _mm256_inserti128_si256(_mm256_castsi128_si256(load_line<kRead>(in + n * stride)),
                                   load_line<kRead>(in + (n + 8) * stride), 1);
  }
  // Both 8 x 8 blocks at once: v[i] holds read sample 2i of the 8 lines in its low 8 bytes of
  // each half and sample 2i + 1 in the high 8 bytes.
  const __m256i t0 = _mm256_unpacklo_epi8(r[0], r[1]), t1 = _mm256_unpacklo_epi8(r[2], r[3]);
  const __m256i t2 = _mm256_unpacklo_epi8(r[4], r[5]), t3 = _mm256_unpacklo_epi8(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi16(t0, t1), u1 = _mm256_unpackhi_epi16(t0, t1);
  const __m256i u2 = _mm256_unpacklo_epi16(t2, t3), u3 = _mm256_unpackhi_epi16(t2, t3);
  const __m256i v[4] = {_mm256_unpacklo_epi32(u0, u2), _mm256_unpackhi_epi32(u0, u2), _mm256_unpacklo_epi32(u1, u3),
                        _mm256_unpackhi_epi32(u1, u3)};
  const __m256i zero = _mm256_setzero_si256();
  lines16 l;
  for (int k = kFirstRead<Strong>; k <= kLastRead<Strong>; ++k) {
    const int i = k - kFirstRead<Strong>;
    l.s[k] = (i & 1) ? _mm256_unpackhi_epi8(v[i >> 1], zero) : _mm256_unpacklo_epi8(v[i >> 1], zero);
  }
  if (!filter16<Strong>(l, alpha_lanes(alpha), beta_lanes(beta), _mm256_cvtepi8_epi16(t))) return;
  // The changed samples back to lines: pairs of samples interleaved by line (16-bit), then
  // pairs of pairs (32-bit); each half holds its 8 lines.
  uint8_t* out = q0 - 4 + kFirstWritten<Strong>;
  auto pair = [&](int k) {  // bytes (s[k], s[k + 1]) of each line, lines 0..7 of the half
    const __m256i lo = _mm256_unpacklo_epi16(l.s[k], l.s[k + 1]), hi = _mm256_unpackhi_epi16(l.s[k], l.s[k + 1]);
    return _mm256_packus_epi16(lo, hi);
  };
  const __m256i a = pair(kFirstWritten<Strong>), b = pair(kFirstWritten<Strong> + 2);
  const __m256i lo = _mm256_unpacklo_epi16(a, b), hi = _mm256_unpackhi_epi16(a, b);  // 4 bytes: lines 0..3, 4..7
  const __m128i q4[4] = {_mm256_castsi256_si128(lo), _mm256_castsi256_si128(hi), _mm256_extracti128_si256(lo, 1),
                         _mm256_extracti128_si256(hi, 1)};
  for (int g = 0; g < 4; ++g) {
    uint8_t* o = out + 4 * g * stride;
    write32(o, _mm_cvtsi128_si32(q4[g]));
    write32(o + stride, _mm_extract_epi32(q4[g], 1));
    write32(o + 2 * stride, _mm_extract_epi32(q4[g], 2));
    write32(o + 3 * stride, _mm_extract_epi32(q4[g], 3));
  }
  if constexpr (Strong) {
    // The last two samples (q1, q2) of each line.
    const __m256i c = pair(5);
    const __m128i c0 = _mm256_castsi256_si128(c), c1 = _mm256_extracti128_si256(c, 1);
    auto put2 = [](uint8_t* o, int v) {
      const uint16_t x = static_cast<uint16_t>(v);
      std::memcpy(o, &x, 2);
    };
    uint8_t* o = out + 4;
    put2(o, _mm_extract_epi16(c0, 0));
    put2(o + stride, _mm_extract_epi16(c0, 1));
    put2(o + 2 * stride, _mm_extract_epi16(c0, 2));
    put2(o + 3 * stride, _mm_extract_epi16(c0, 3));
    put2(o + 4 * stride, _mm_extract_epi16(c0, 4));
    put2(o + 5 * stride, _mm_extract_epi16(c0, 5));
    put2(o + 6 * stride, _mm_extract_epi16(c0, 6));
    put2(o + 7 * stride, _mm_extract_epi16(c0, 7));
    o += 8 * stride;
    put2(o, _mm_extract_epi16(c1, 0));
    put2(o + stride, _mm_extract_epi16(c1, 1));
    put2(o + 2 * stride, _mm_extract_epi16(c1, 2));
    put2(o + 3 * stride, _mm_extract_epi16(c1, 3));
    put2(o + 4 * stride, _mm_extract_epi16(c1, 4));
    put2(o + 5 * stride, _mm_extract_epi16(c1, 5));
    put2(o + 6 * stride, _mm_extract_epi16(c1, 6));
    put2(o + 7 * stride, _mm_extract_epi16(c1, 7));
  }
}

}  // namespace

// Slots 0, 1, 4 and 5 of the edge table (luma vertical, horizontal; bS < 4, then bS 4).
extern const luma_edge_group edge_filter_luma_avx2 = {vedge<false>, hedge<false>, vedge<true>, hedge<true>};

}  // namespace zandu::avcdec::detail
