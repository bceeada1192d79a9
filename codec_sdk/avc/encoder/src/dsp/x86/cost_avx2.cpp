// AVX2 distortion kernels: SAD, SATD and SSD of every width and form, and the sub-8 SADs of
// the integer search. Built with AVX2 code generation for this file alone; installed only
// where the processor runs AVX2 (see kernel_table.cpp). No member needs aligned blocks, and
// each takes any row count its plain member takes (SATD in groups of 4 rows).
#include <immintrin.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "dsp/refine_loop.h"
#include "dsp/x86/kernels_simd.h"
#include "dsp/x86/measure_table.h"
#include "motion/start_search_body.h"

namespace avcenc {

namespace {

// ---- Loads ----
inline __m128i ld4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline __m128i ld8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i ld16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Two rows of 8 in one register (p0 low, p1 high).
inline __m128i ld8x2(const uint8_t* p0, const uint8_t* p1) {
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(ld8(p0)), reinterpret_cast<const double*>(p1)));
}
// Four rows of 4 in one register.
inline __m128i ld4x4(const uint8_t* p, ptrdiff_t stride) {
  int32_t v0, v1, v2, v3;
  std::memcpy(&v0, p, 4);
  std::memcpy(&v1, p + stride, 4);
  std::memcpy(&v2, p + 2 * stride, 4);
  std::memcpy(&v3, p + 3 * stride, 4);
  return _mm_setr_epi32(v0, v1, v2, v3);
}
inline __m256i pair(__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); }

// The second block of a measure: one block, or the rounded average of two, loaded as the first
// block's loads take their rows.
struct one_ref {
  const uint8_t* b;
  __m128i r4(ptrdiff_t off) const { return ld4(b + off); }
  __m128i r8(ptrdiff_t off) const { return ld8(b + off); }
  __m128i r16(ptrdiff_t off) const { return ld16(b + off); }
  __m128i r8x2(ptrdiff_t o0, ptrdiff_t o1) const { return ld8x2(b + o0, b + o1); }
  __m128i r4x4(ptrdiff_t off, ptrdiff_t stride) const { return ld4x4(b + off, stride); }
  void advance(ptrdiff_t n) { b += n; }
};
struct avg_ref {
  const uint8_t *b1, *b2;
  __m128i r4(ptrdiff_t off) const { return _mm_avg_epu8(ld4(b1 + off), ld4(b2 + off)); }
  __m128i r8(ptrdiff_t off) const { return _mm_avg_epu8(ld8(b1 + off), ld8(b2 + off)); }
  __m128i r16(ptrdiff_t off) const { return _mm_avg_epu8(ld16(b1 + off), ld16(b2 + off)); }
  __m128i r8x2(ptrdiff_t o0, ptrdiff_t o1) const { return _mm_avg_epu8(ld8x2(b1 + o0, b1 + o1), ld8x2(b2 + o0, b2 + o1)); }
  __m128i r4x4(ptrdiff_t off, ptrdiff_t stride) const {
    return _mm_avg_epu8(ld4x4(b1 + off, stride), ld4x4(b2 + off, stride));
  }
  void advance(ptrdiff_t n) { b1 += n, b2 += n; }
};

inline int32_t hsum64(__m128i s) { return _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_srli_si128(s, 8))); }
inline int32_t hsum64(__m256i s) {
  return hsum64(_mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1)));
}
inline int32_t hsum32(__m128i s) {
  s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
  return _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_srli_si128(s, 4)));
}
inline int32_t hsum32(__m256i s) {
  return hsum32(_mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1)));
}

// ---- SAD ----
template <int W, class Ref>
int32_t sad(const uint8_t* a, Ref b, ptrdiff_t sa, ptrdiff_t sb, int32_t rows) {
  __m256i s = _mm256_setzero_si256();
  __m128i t = _mm_setzero_si128();
  int y = 0;
  if constexpr (W == 16) {
    // A row a step: the 128-bit difference sums with the second row taken straight from memory
    // beat pairing rows in one 256-bit register (the pairing costs an insert a row).
    for (; y < rows; ++y) t = _mm_add_epi64(t, _mm_sad_epu8(ld16(a + y * sa), b.r16(y * sb)));
  } else if constexpr (W == 8) {
    for (; y + 4 <= rows; y += 4)
      s = _mm256_add_epi64(
          s, _mm256_sad_epu8(pair(ld8x2(a + y * sa, a + (y + 1) * sa), ld8x2(a + (y + 2) * sa, a + (y + 3) * sa)),
                             pair(b.r8x2(y * sb, (y + 1) * sb), b.r8x2((y + 2) * sb, (y + 3) * sb))));
    for (; y < rows; ++y) t = _mm_add_epi64(t, _mm_sad_epu8(ld8(a + y * sa), b.r8(y * sb)));
  } else {
    // A row a step (gathering four rows of 4 into one register costs more than it saves).
    for (; y < rows; ++y) t = _mm_add_epi64(t, _mm_sad_epu8(ld4(a + y * sa), b.r4(y * sb)));
  }
  return hsum64(s) + hsum64(t);
}

// ---- SSD ----
inline __m256i sq(__m128i x, __m128i r) {
  const __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(x), _mm256_cvtepu8_epi16(r));
  return _mm256_madd_epi16(d, d);
}
// Two packed blocks of `Bytes` samples (a block's rows one after another), 16 samples a step at
// fixed offsets, into two sums.
template <int Bytes>
inline int32_t ssd_packed_run(const uint8_t* a, const uint8_t* b) {
  __m256i s = _mm256_setzero_si256(), t = _mm256_setzero_si256();
  for (int i = 0; i < Bytes; i += 32) {
    s = _mm256_add_epi32(s, sq(ld16(a + i), ld16(b + i)));
    t = _mm256_add_epi32(t, sq(ld16(a + i + 16), ld16(b + i + 16)));
  }
  return hsum32(_mm256_add_epi32(s, t));
}
template <int W, class Ref>
int32_t ssd(const uint8_t* a, Ref b, ptrdiff_t sa, ptrdiff_t sb, int32_t rows) {
  // The coder's packed blocks (the source against a reconstruction, 16x16 luma and 8x8 chroma).
  if constexpr (W >= 8 && std::is_same_v<Ref, one_ref>) {
    if (sa == W && sb == W && rows == W) return ssd_packed_run<W * W>(a, b.b);
  }
  __m256i s = _mm256_setzero_si256();
  int y = 0;
  if constexpr (W == 16) {
    // Two rows a step, the blocks moved on as they go (no row offsets to keep).
    for (int32_t n = rows >> 1; n > 0; --n, a += 2 * sa, b.advance(2 * sb))
      s = _mm256_add_epi32(s, _mm256_add_epi32(sq(ld16(a), b.r16(0)), sq(ld16(a + sa), b.r16(sb))));
    if (rows & 1) s = _mm256_add_epi32(s, sq(ld16(a), b.r16(0)));
  } else if constexpr (W == 8) {
    for (; y + 2 <= rows; y += 2)
      s = _mm256_add_epi32(s, sq(ld8x2(a + y * sa, a + (y + 1) * sa), b.r8x2(y * sb, (y + 1) * sb)));
    if (y < rows) s = _mm256_add_epi32(s, sq(ld8(a + y * sa), b.r8(y * sb)));
  } else {
    for (; y + 4 <= rows; y += 4) s = _mm256_add_epi32(s, sq(ld4x4(a + y * sa, sa), b.r4x4(y * sb, sb)));
    for (; y < rows; ++y) s = _mm256_add_epi32(s, sq(ld4(a + y * sa), b.r4(y * sb)));
  }
  return hsum32(s);
}

// ---- SATD ----
// The same lane operations at both widths: 8 lanes of 16 bits (two 4x4 blocks side by side)
// or 16 (four: two in each 128-bit half, which every unpack below keeps apart).
inline __m128i add16(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m256i add16(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
inline __m128i sub16(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
inline __m256i sub16(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
inline __m128i abs16(__m128i a) { return _mm_abs_epi16(a); }
inline __m256i abs16(__m256i a) { return _mm256_abs_epi16(a); }
inline __m128i max16(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
inline __m256i max16(__m256i a, __m256i b) { return _mm256_max_epi16(a, b); }
inline __m128i widen32(__m128i a) { return _mm_madd_epi16(a, _mm_set1_epi16(1)); }
inline __m256i widen32(__m256i a) { return _mm256_madd_epi16(a, _mm256_set1_epi16(1)); }
inline __m128i ulo16(__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }
inline __m256i ulo16(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
inline __m128i uhi16(__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }
inline __m256i uhi16(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
inline __m128i ulo32(__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); }
inline __m256i ulo32(__m256i a, __m256i b) { return _mm256_unpacklo_epi32(a, b); }
inline __m128i uhi32(__m128i a, __m128i b) { return _mm_unpackhi_epi32(a, b); }
inline __m256i uhi32(__m256i a, __m256i b) { return _mm256_unpackhi_epi32(a, b); }
inline __m128i ulo64(__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); }
inline __m256i ulo64(__m256i a, __m256i b) { return _mm256_unpacklo_epi64(a, b); }
inline __m128i uhi64(__m128i a, __m128i b) { return _mm_unpackhi_epi64(a, b); }
inline __m256i uhi64(__m256i a, __m256i b) { return _mm256_unpackhi_epi64(a, b); }

// Rows d0..d3 of differences (every four lanes one block's row) to the sum of the absolute
// transform coefficients, as 32-bit partial sums. The first pass runs down the columns; after
// the transposition the second runs along the rows, where |e0| + |e2| = |s03 + s12| +
// |s03 - s12| is taken as 2·max(|s03|, |s12|). Each lane's sum covers four of one block's
// coefficients, at most 27030, so 16 bits hold it.
template <class V>
inline V satd_rows(V d0, V d1, V d2, V d3) {
  V s03 = add16(d0, d3), s12 = add16(d1, d2), d03 = sub16(d0, d3), d12 = sub16(d1, d2);
  const V e0 = add16(s03, s12), e2 = sub16(s03, s12);
  const V e1 = add16(add16(d03, d03), d12), e3 = sub16(d03, add16(d12, d12));
  const V t0 = ulo16(e0, e1), t1 = ulo16(e2, e3), t2 = uhi16(e0, e1), t3 = uhi16(e2, e3);
  const V u0 = ulo32(t0, t1), u1 = uhi32(t0, t1), u2 = ulo32(t2, t3), u3 = uhi32(t2, t3);
  const V c0 = ulo64(u0, u2), c1 = uhi64(u0, u2), c2 = ulo64(u1, u3), c3 = uhi64(u1, u3);
  s03 = add16(c0, c3);
  s12 = add16(c1, c2);
  d03 = sub16(c0, c3);
  d12 = sub16(c1, c2);
  const V m = max16(abs16(s03), abs16(s12));
  const V f1 = abs16(add16(add16(d03, d03), d12)), f3 = abs16(sub16(d03, add16(d12, d12)));
  return widen32(add16(add16(m, m), add16(f1, f3)));
}

inline __m256i diff16(__m128i x, __m128i r) {
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(x), _mm256_cvtepu8_epi16(r));
}
inline __m128i diff8(__m128i x, __m128i r) {
  const __m128i z = _mm_setzero_si128();
  return _mm_sub_epi16(_mm_unpacklo_epi8(x, z), _mm_unpacklo_epi8(r, z));
}

// One 4x4 block, all four rows in one register of bytes: rows 0 and 1 (and 2 and 3) share a
// register of 16-bit lanes, so each pass pairs the rows by swapping register halves. The
// second pass ends in |e0| + |e2| as the larger of |s03| and |s12| in both halves, which the
// lane sum counts twice. Returns four 32-bit partial sums.
inline __m128i swap_halves(__m128i v) { return _mm_shuffle_epi32(v, 0x4E); }
inline __m128i odd_pair(__m128i d) {  // [d03 | d12] to [2·d03 + d12 | d03 - 2·d12]
  const __m128i lo = _mm_unpacklo_epi64(d, d), hi = _mm_unpackhi_epi64(d, d);
  return _mm_add_epi16(_mm_mullo_epi16(lo, _mm_setr_epi16(2, 2, 2, 2, 1, 1, 1, 1)),
                       _mm_mullo_epi16(hi, _mm_setr_epi16(1, 1, 1, 1, -2, -2, -2, -2)));
}
inline __m128i satd4x4(__m128i x, __m128i r) {
  const __m128i z = _mm_setzero_si128();
  const __m128i d01 = _mm_sub_epi16(_mm_unpacklo_epi8(x, z), _mm_unpacklo_epi8(r, z));
  const __m128i d23 = _mm_sub_epi16(_mm_unpackhi_epi8(x, z), _mm_unpackhi_epi8(r, z));
  // Down the columns: [s03 | s12] and [d03 | d12], then [e0 | e2] and [e1 | e3].
  __m128i s = _mm_add_epi16(d01, swap_halves(d23)), d = _mm_sub_epi16(d01, swap_halves(d23));
  const __m128i e02 = _mm_add_epi16(_mm_unpacklo_epi64(s, s),
                                    _mm_sign_epi16(_mm_unpackhi_epi64(s, s), _mm_setr_epi16(1, 1, 1, 1, -1, -1, -1, -1)));
  const __m128i e13 = odd_pair(d);
  // Columns into rows: [c0 | c1] and [c2 | c3].
  const __m128i t0 = _mm_unpacklo_epi16(e02, e13), t1 = _mm_unpackhi_epi16(e02, e13);
  const __m128i c01 = _mm_unpacklo_epi32(t0, t1), c23 = _mm_unpackhi_epi32(t0, t1);
  // Along the rows.
  s = _mm_add_epi16(c01, swap_halves(c23));
  d = _mm_sub_epi16(c01, swap_halves(c23));
  const __m128i as = _mm_abs_epi16(s);
  const __m128i sum = _mm_add_epi16(_mm_max_epi16(as, swap_halves(as)), _mm_abs_epi16(odd_pair(d)));
  return _mm_madd_epi16(sum, _mm_set1_epi16(1));
}

template <int W, class Ref>
int32_t satd(const uint8_t* a, Ref b, ptrdiff_t sa, ptrdiff_t sb, int32_t rows) {
  __m256i total = _mm256_setzero_si256();
  __m128i part = _mm_setzero_si128();
  int y = 0;
  if constexpr (W == 16) {
    for (; y + 4 <= rows; y += 4) {
      __m256i d[4];
      for (int r = 0; r < 4; ++r) d[r] = diff16(ld16(a + (y + r) * sa), b.r16((y + r) * sb));
      total = _mm256_add_epi32(total, satd_rows(d[0], d[1], d[2], d[3]));
    }
  } else if constexpr (W == 8) {
    // Eight rows at once: rows y..y+3 in the low half, y+4..y+7 in the high half.
    for (; y + 8 <= rows; y += 8) {
      __m256i d[4];
      for (int r = 0; r < 4; ++r)
        d[r] = diff16(ld8x2(a + (y + r) * sa, a + (y + r + 4) * sa), b.r8x2((y + r) * sb, (y + r + 4) * sb));
      total = _mm256_add_epi32(total, satd_rows(d[0], d[1], d[2], d[3]));
    }
    if (y + 4 <= rows) {
      __m128i d[4];
      for (int r = 0; r < 4; ++r) d[r] = diff8(ld8(a + (y + r) * sa), b.r8((y + r) * sb));
      part = satd_rows(d[0], d[1], d[2], d[3]);
    }
  } else {
    if (rows == 4) return hsum32(satd4x4(ld4x4(a, sa), b.r4x4(0, sb)));  // the intra 4x4 decision's
    for (; y + 4 <= rows; y += 4) part = _mm_add_epi32(part, satd4x4(ld4x4(a + y * sa, sa), b.r4x4(y * sb, sb)));
  }
  return hsum32(total) + hsum32(part);
}

ZANDU_AVCENC_MEASURE(sad)
ZANDU_AVCENC_MEASURE(ssd)
ZANDU_AVCENC_MEASURE(satd)

// One packed 4x4 block against four (b0, b1 in the low half of every register, b2, b3 in the
// high half), each half laid out as a row of two blocks side by side, which satd_rows keeps
// apart: lanes 0..3 of a half are its first block's, 4..7 its second's. The four sums out.
inline void satd4x4_four(__m128i src, const uint8_t* b0, const uint8_t* b1, const uint8_t* b2, const uint8_t* b3,
                         int32_t* out) {
  const __m128i p0 = ld16(b0), p1 = ld16(b1), p2 = ld16(b2), p3 = ld16(b3);
  const __m128i lo01 = _mm_unpacklo_epi32(p0, p1), hi01 = _mm_unpackhi_epi32(p0, p1);
  const __m128i lo23 = _mm_unpacklo_epi32(p2, p3), hi23 = _mm_unpackhi_epi32(p2, p3);
  // Row r of the four blocks, and the source's row r under each.
  const __m128i rows[4] = {_mm_unpacklo_epi64(lo01, lo23), _mm_unpackhi_epi64(lo01, lo23), _mm_unpacklo_epi64(hi01, hi23),
                           _mm_unpackhi_epi64(hi01, hi23)};
  const __m128i srows[4] = {_mm_shuffle_epi32(src, 0x00), _mm_shuffle_epi32(src, 0x55), _mm_shuffle_epi32(src, 0xAA),
                            _mm_shuffle_epi32(src, 0xFF)};
  __m256i d[4];
  for (int r = 0; r < 4; ++r) d[r] = diff16(srows[r], rows[r]);
  __m256i v = satd_rows(d[0], d[1], d[2], d[3]);  // 32-bit lanes 0, 1 and 4, 5: first blocks; 2, 3 and 6, 7: second
  v = _mm256_hadd_epi32(v, v);  // lanes 0 and 1 of each half: its two blocks' sums
  const __m128i sums = _mm_unpacklo_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sums);
}

// One packed 8x8 block against n: the source's rows widened once (rows r and r + 4 in one
// register, as satd<8> pairs them), each block's rows then subtracted from them.
// Groups of four blocks have their lane sums folded together (three horizontal adds and one
// add of the halves give the four sums).
void satd8_many(const uint8_t* a, const uint8_t* b, int32_t n, int32_t* out) {
  __m256i s[4];
  for (int r = 0; r < 4; ++r) s[r] = _mm256_cvtepu8_epi16(ld8x2(a + 8 * r, a + 8 * (r + 4)));
  auto lanes = [&s](const uint8_t* p) {
    __m256i d[4];
    for (int r = 0; r < 4; ++r) d[r] = _mm256_sub_epi16(s[r], _mm256_cvtepu8_epi16(ld8x2(p + 8 * r, p + 8 * (r + 4))));
    return satd_rows(d[0], d[1], d[2], d[3]);
  };
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const uint8_t* p = b + 64 * k;
    const __m256i h01 = _mm256_hadd_epi32(lanes(p), lanes(p + 64));
    const __m256i h23 = _mm256_hadd_epi32(lanes(p + 128), lanes(p + 192));
    const __m256i h = _mm256_hadd_epi32(h01, h23);  // each half: the four blocks' half sums
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                     _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1)));
  }
  for (; k < n; ++k) out[k] = hsum32(lanes(b + 64 * k));
}

void satd4_many(const uint8_t* a, const uint8_t* b, int32_t n, int32_t* out) {
  const __m128i src = ld16(a);
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) satd4x4_four(src, b + 16 * k, b + 16 * (k + 1), b + 16 * (k + 2), b + 16 * (k + 3), out + k);
  if (k + 1 == n) {
    out[k] = hsum32(satd4x4(src, ld16(b + 16 * k)));  // one block left: on its own
  } else if (k < n) {
    // The last two or three blocks, the last of them repeated where the four run out.
    int32_t rest[4];
    const uint8_t* last = b + 16 * (n - 1);
    auto at = [&](int32_t i) { return i < n ? b + 16 * i : last; };
    satd4x4_four(src, at(k), at(k + 1), at(k + 2), at(k + 3), rest);
    for (int32_t i = 0; k + i < n; ++i) out[k + i] = rest[i];
  }
}

// ---- Activity ----
// The packed 16x16 block as eight registers of two rows each; the truncated means of the N x N
// sub-blocks spread over their samples in a row of 16 (both halves of a register), then every
// row's SAD against its band's row of means.
template <int N>
int32_t activity(const uint8_t* block) {
  __m256i r[8];
  for (int k = 0; k < 8; ++k) r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * k));
  const __m256i zero = _mm256_setzero_si256();
  __m256i total = zero;
  auto add_sads = [&](int first, int count, __m256i means) {
    for (int k = first; k < first + count; ++k) total = _mm256_add_epi64(total, _mm256_sad_epu8(r[k], means));
  };
  if constexpr (N == 4) {
    const __m256i ones8 = _mm256_set1_epi8(1), ones16 = _mm256_set1_epi16(1);
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4, 4,
                                            8, 8, 8, 8, 12, 12, 12, 12);
    // Bands of four rows two at a time: each 32-bit lane of a band's sum is one sub-block's even
    // rows (low half) or odd rows (high half); the halves of the two bands then added across.
    auto band_sums = [&](int k) {
      return _mm256_madd_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(r[k], ones8), _mm256_maddubs_epi16(r[k + 1], ones8)),
                               ones16);
    };
    for (int k = 0; k < 8; k += 4) {
      const __m256i s0 = band_sums(k), s1 = band_sums(k + 2);
      const __m256i sums =
          _mm256_add_epi32(_mm256_permute2x128_si256(s0, s1, 0x20), _mm256_permute2x128_si256(s0, s1, 0x31));
      const __m256i means = _mm256_shuffle_epi8(_mm256_srli_epi32(sums, 4), spread);
      add_sads(k, 2, _mm256_permute2x128_si256(means, means, 0x00));
      add_sads(k + 2, 2, _mm256_permute2x128_si256(means, means, 0x11));
    }
  } else if constexpr (N == 8) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8,
                                            8, 8, 8, 8, 8, 8);
    for (int k = 0; k < 8; k += 4) {
      __m256i s = zero;
      for (int i = k; i < k + 4; ++i) s = _mm256_add_epi64(s, _mm256_sad_epu8(r[i], zero));
      s = _mm256_add_epi64(s, _mm256_permute2x128_si256(s, s, 0x01));  // (left, right) in both halves
      add_sads(k, 4, _mm256_shuffle_epi8(_mm256_srli_epi64(s, 6), spread));
    }
  } else {
    static_assert(N == 16);
    __m256i s = zero;
    for (int k = 0; k < 8; ++k) s = _mm256_add_epi64(s, _mm256_sad_epu8(r[k], zero));
    s = _mm256_add_epi64(s, _mm256_permute2x128_si256(s, s, 0x01));
    s = _mm256_add_epi64(s, _mm256_shuffle_epi32(s, 0x4E));  // the sum in every 64-bit lane
    add_sads(0, 8, _mm256_shuffle_epi8(_mm256_srli_epi64(s, 8), zero));
  }
  return hsum64(total);
}

// ---- Sub-8 SADs (packed source of row stride 16) ----
// H rows of W samples of the packed source against `b`. 16 wide: two source rows in one load,
// beside two rows of the reference. 8 wide, four rows a step: the source rows' left halves
// gathered as (y, y + 2 | y + 1, y + 3) by blending two loads, the second of which starts 8
// samples before row y + 2, so nothing past row y + 3's eight samples is read; the reference's
// rows are taken in that order, the reference moved on four rows a step (its rows' offsets then
// stay in registers).
template <int W, int H, class Ref>
int32_t sad_packed(const uint8_t* src, Ref b, ptrdiff_t sb) {
  __m256i s = _mm256_setzero_si256();
  if constexpr (W == 16) {
    for (int y = 0; y < H; y += 2)
      s = _mm256_add_epi64(s, _mm256_sad_epu8(pair(b.r16(y * sb), b.r16((y + 1) * sb)),
                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 16 * y))));
  } else {
    static_assert(W == 8 && H % 4 == 0);
    const ptrdiff_t sb2 = 2 * sb, sb3 = 3 * sb;
    for (int y = 0; y < H; y += 4, b.advance(4 * sb)) {
      const __m256i a = _mm256_blend_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 16 * y)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 16 * y + 24)), 0xCC);
      s = _mm256_add_epi64(s, _mm256_sad_epu8(pair(b.r8x2(0, sb2), b.r8x2(sb, sb3)), a));
    }
  }
  return hsum64(s);
}

template <int W, int H>
int32_t sub8(const uint8_t* src, const uint8_t* ref, int32_t ref_stride) {
  return sad_packed<W, H>(src, one_ref{ref}, ref_stride);
}

template <int W, int H>
int32_t sub8_avg(const uint8_t* src, const uint8_t* ref1, const uint8_t* ref2, int32_t ref_stride) {
  return sad_packed<W, H>(src, avg_ref{ref1, ref2}, ref_stride);
}

// SATD of a packed source at a fixed size (the row count known to the body).
template <int W, int H>
int32_t satd_fixed(const uint8_t* src, const uint8_t* ref, int32_t ref_stride) {
  return satd<W>(src, one_ref{ref}, 16, ref_stride, H);
}
template <int W, int H>
int32_t satd_fixed_avg(const uint8_t* src, const uint8_t* ref1, const uint8_t* ref2, int32_t ref_stride) {
  return satd<W>(src, avg_ref{ref1, ref2}, 16, ref_stride, H);
}

// ---- The refinement's members ----
// The source is prepared once per refinement and each averaged pair (8 wide, each single block
// too) once per candidate, in the order the SATD takes its rows: 16 wide row by row; 8 wide in
// units of 16 bytes, row r then row r + 4 of each group of eight rows (as satd<8> pairs them).
// The source's rows are kept widened to 16 bits in that order too (and, 8 wide, as bytes for
// the pair's SAD); a difference's sign does not change its SATD, so the reference's widened
// rows take the source's from memory.
inline __m256i ld32(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void st32(void* p, __m256i v) { _mm256_store_si256(static_cast<__m256i*>(p), v); }
inline void st16(void* p, __m128i v) { _mm_store_si128(static_cast<__m128i*>(p), v); }

template <int W, int H>
struct refine_members {
  static_assert((W == 8 || W == 16) && H % 8 == 0);
  static constexpr int kUnits = W == 16 ? H : H / 2;  // 16-byte units
  static constexpr int kGroupRows = W == 16 ? 4 : 8;  // the rows of four units
  // The four units of the group at `p` (`s3` three rows).
  static void group(const uint8_t* p, ptrdiff_t s, ptrdiff_t s3, __m128i* u) {
    if constexpr (W == 16) {
      u[0] = ld16(p), u[1] = ld16(p + s), u[2] = ld16(p + 2 * s), u[3] = ld16(p + s3);
    } else {
      const uint8_t* l = p + 4 * s;
      u[0] = ld8x2(p, l), u[1] = ld8x2(p + s, l + s), u[2] = ld8x2(p + 2 * s, l + 2 * s), u[3] = ld8x2(p + s3, l + s3);
    }
  }
  struct source {
    explicit source(const uint8_t* p) : bytes(p) {
      for (int g = 0; g < kUnits / 4; ++g) {
        __m128i u[4];
        group(p + 16 * kGroupRows * g, 16, 48, u);
        for (int r = 0; r < 4; ++r) {
          if constexpr (W == 8) st16(units + 16 * (4 * g + r), u[r]);
          st32(wide + 16 * (4 * g + r), _mm256_cvtepu8_epi16(u[r]));
        }
      }
    }
    const uint8_t* bytes;
    alignas(32) uint8_t units[W == 8 ? 16 * kUnits : 1];  // 16 wide: `bytes` are the units
    alignas(32) int16_t wide[16 * kUnits];
  };
  struct pair {
    alignas(32) uint8_t units[16 * kUnits];
  };
  // 8 wide a single block is staged as a pair too: its SAD reads the units its SATD reads, each
  // row loaded once instead of by both kernels.
  static constexpr bool kStaged = W == 8;
  static void stage(pair& b, const uint8_t* p, int32_t pitch) {
    const ptrdiff_t s = pitch, s3 = 3 * s;
    for (int g = 0; g < kUnits / 4; ++g, p += kGroupRows * s) {
      __m128i u[4];
      group(p, s, s3, u);
      for (int r = 0; r < 4; ++r) st16(b.units + 16 * (4 * g + r), u[r]);
    }
  }
  static void average(pair& b, const uint8_t* p, const uint8_t* q, int32_t pitch) {
    const ptrdiff_t s = pitch, s3 = 3 * s;
    for (int g = 0; g < kUnits / 4; ++g, p += kGroupRows * s, q += kGroupRows * s) {
      __m128i u[4], v[4];
      group(p, s, s3, u);
      group(q, s, s3, v);
      for (int r = 0; r < 4; ++r) st16(b.units + 16 * (4 * g + r), _mm_avg_epu8(u[r], v[r]));
    }
  }
  static int32_t sad(const source& s, const uint8_t* p, int32_t pitch) { return sub8<W, H>(s.bytes, p, pitch); }
  static int32_t sad_pair(const source& s, const pair& b) {
    const uint8_t* a = W == 16 ? s.bytes : s.units;
    __m256i sum = _mm256_setzero_si256();
    for (int u = 0; u < kUnits; u += 2) sum = _mm256_add_epi64(sum, _mm256_sad_epu8(ld32(b.units + 16 * u), ld32(a + 16 * u)));
    return hsum64(sum);
  }
  // Four units' differences: four 4x4 blocks.
  static __m256i satd_group(const source& s, int g, const __m128i* u) {
    __m256i d[4];
    for (int r = 0; r < 4; ++r) d[r] = _mm256_sub_epi16(_mm256_cvtepu8_epi16(u[r]), ld32(s.wide + 16 * (4 * g + r)));
    return satd_rows(d[0], d[1], d[2], d[3]);
  }
  static int32_t satd(const source& s, const uint8_t* p, int32_t pitch) {
    const ptrdiff_t st = pitch, s3 = 3 * st;
    __m256i total = _mm256_setzero_si256();
    for (int g = 0; g < kUnits / 4; ++g, p += kGroupRows * st) {
      __m128i u[4];
      group(p, st, s3, u);
      total = _mm256_add_epi32(total, satd_group(s, g, u));
    }
    return hsum32(total);
  }
  static int32_t satd_pair(const source& s, const pair& b) {
    __m256i total = _mm256_setzero_si256();
    for (int g = 0; g < kUnits / 4; ++g) {
      __m128i u[4];
      for (int r = 0; r < 4; ++r) u[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(b.units + 16 * (4 * g + r)));
      total = _mm256_add_epi32(total, satd_group(s, g, u));
    }
    return hsum32(total);
  }
};

// Two rows a step, the upper and the lower half side by side: each sum's 64-bit lanes are (left,
// right) of an even row and of an odd row. The lower half's sums go to the upper 32 bits of the
// upper half's lanes (no lane exceeds 16 bits), so one fold gives the four quarters at once.
// (The quarters' sums as 32-bit lanes in the order top left, bottom left, top right, bottom right.)
inline __m128i whole_quarters_columns(const uint8_t* src, const uint8_t* ref, int32_t ref_stride) {
  // Rows from four bases four rows apart, each row at 0, 1, 2 or 3 strides from its base: the
  // addresses need only the stride and three strides (the bases are one address step each).
  const ptrdiff_t s = ref_stride, s3 = 3 * s;
  const uint8_t* base[4] = {ref, ref + 4 * s, ref + 8 * s, ref + 12 * s};
  const ptrdiff_t at[4] = {0, s, 2 * s, s3};
  __m256i upper_sum = _mm256_setzero_si256(), lower_sum = _mm256_setzero_si256();
  // (The source as the second operand, which the instruction takes straight from memory.)
  for (int y = 0; y < 8; y += 2) {
    const uint8_t* up = base[y >> 2];
    const uint8_t* low = base[2 + (y >> 2)];
    upper_sum = _mm256_add_epi64(upper_sum, _mm256_sad_epu8(pair(ld16(up + at[y & 3]), ld16(up + at[(y & 3) + 1])),
                                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + y * 16))));
    lower_sum = _mm256_add_epi64(lower_sum, _mm256_sad_epu8(pair(ld16(low + at[y & 3]), ld16(low + at[(y & 3) + 1])),
                                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 128 + y * 16))));
  }
  const __m256i both = _mm256_or_si256(upper_sum, _mm256_slli_epi64(lower_sum, 32));
  return _mm_add_epi32(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
}
// The four quarters' sums as 32-bit lanes in the quarters' order.
inline __m128i whole_quarters(const uint8_t* src, const uint8_t* ref, int32_t ref_stride) {
  return _mm_shuffle_epi32(whole_quarters_columns(src, ref, ref_stride), 0xD8);
}

int32_t sub8_whole(const uint8_t* src, const uint8_t* ref, int32_t ref_stride, uint16_t* quarters) {
  const __m128i q = whole_quarters(src, ref, ref_stride);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(quarters), _mm_packus_epi32(q, q));
  return hsum32(q);
}

}  // namespace

namespace {
// The start-point search around this file's sub-8 SADs, the quarters going from register to
// register.
// An 8-wide packed source of H rows gathered for the SAD once per search, four rows a register
// in the order `sad_packed` takes them.
template <int H>
struct source8 {
  __m256i rows[H / 4];
};

struct tier_sads : start_body::sads_of<sub8_whole, sub8<8, 8>, sub8<8, 16>, sub8<16, 8>> {
  template <int Entry>
  static auto prepare(const uint8_t* src) {
    if constexpr (Entry == 0 || Entry == 1) {
      source8<Entry == 0 ? 8 : 16> s;
      for (int k = 0; k < (Entry == 0 ? 2 : 4); ++k)
        s.rows[k] = _mm256_blend_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 64 * k)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 64 * k + 24)), 0xCC);
      return s;
    } else {
      return src;
    }
  }
  template <int Entry, class Source>
  static int32_t part(const Source& src, const uint8_t* ref, int32_t pitch) {
    if constexpr (Entry == 2) {
      return sub8<16, 8>(src, ref, pitch);
    } else {
      const ptrdiff_t sb = pitch, sb2 = 2 * sb, sb3 = 3 * sb;
      one_ref b{ref};
      __m256i s = _mm256_setzero_si256();
      for (int k = 0; k < (Entry == 0 ? 2 : 4); ++k, b.advance(4 * sb))
        s = _mm256_add_epi64(s, _mm256_sad_epu8(pair(b.r8x2(0, sb2), b.r8x2(sb, sb3)), src.rows[k]));
      return hsum64(s);
    }
  }
  // The quarters c = (q0, q2, q1, q3) and q = (q0, q1, q2, q3) as 16-bit lanes side by side;
  // their neighbours' sums give the halves (q0 + q2, q1 + q3, q0 + q1, q2 + q3), and those of
  // the halves the whole SAD (at most 65280, exact in an unsigned lane).
  static int32_t whole_lanes(const uint8_t* src, const uint8_t* ref, int32_t pitch, start_body::lanes8* minima,
                             start_body::ulanes8* whole) {
    const __m128i c = whole_quarters_columns(src, ref, pitch);
    const __m128i both = _mm_packus_epi32(c, _mm_shuffle_epi32(c, 0xD8));
    const __m128i halves = _mm_hadd_epi16(both, both);
    const __m128i sum = _mm_hadd_epi16(halves, halves);
    *minima = reinterpret_cast<start_body::lanes8>(_mm_alignr_epi8(halves, both, 8));
    *whole = reinterpret_cast<start_body::ulanes8>(sum);
    return _mm_extract_epi16(sum, 0);
  }
};
}  // namespace

const avcenc_cost_kernels& avcenc_sad_avx2() {
  static constexpr avcenc_cost_kernels k = sad_table();
  return k;
}
const avcenc_cost_kernels& avcenc_satd_avx2() {
  static constexpr avcenc_cost_kernels k = [] {
    avcenc_cost_kernels t = satd_table();
    t.packed4_many = satd4_many;
    t.packed8_many = satd8_many;
    return t;
  }();
  return k;
}
const avcenc_cost_kernels& avcenc_ssd_avx2() {
  static constexpr avcenc_cost_kernels k = ssd_table();
  return k;
}
const avcenc_activity_fn avcenc_activity_avx2[3] = {activity<4>, activity<8>, activity<16>};

const avcenc_satd_fixed_kernels& avcenc_satd_fixed_avx2() {
  static constexpr avcenc_satd_fixed_kernels k{
      {satd_fixed<8, 8>, satd_fixed<8, 16>, satd_fixed<16, 8>, satd_fixed<16, 16>},
      {satd_fixed_avg<8, 8>, satd_fixed_avg<8, 16>, satd_fixed_avg<16, 8>, satd_fixed_avg<16, 16>},
      refine_loops<refine_members>()};
  return k;
}
const avcenc_sub8_kernels& avcenc_sub8_avx2() {
  // The sum bounds stay the SSE2 member's (eight positions a call, all that one register holds).
  static const avcenc_sub8_kernels k{{sub8<8, 8>, sub8<8, 16>, sub8<16, 8>},
                                     sub8_whole,
                                     avcenc_sub8_isse().bounds,
                                     {sub8_avg<8, 8>, sub8_avg<8, 16>, sub8_avg<16, 8>, sub8_avg<16, 16>},
                                     AVCENC_START_SEARCH_FORMS(tier_sads)};
  return k;
}

}  // namespace avcenc
