// SSE2 code of Intra 8x8 prediction with reconstruction: the plain bytes for every input. The
// reference samples are filtered and predicted as byte vectors: (a + 2b + c + 2) >> 2 is
// pavgb(b, pavgb(a, c) - ((a ^ c) & 1)) exactly, (a + b + 1) >> 1 is pavgb(a, b), and the
// last sample's (a + 3b + 2) >> 2 is the first with c = b. As in the plain form, samples of
// unavailable neighbours are never read (128 stands in for them).
#include <cstring>

#include "avcdec_internal.h"
#include "avcdec_sse2.h"

namespace zandu::avcdec::detail {
namespace {

inline __m128i t2(__m128i a, __m128i b) { return _mm_avg_epu8(a, b); }
inline __m128i t3(__m128i a, __m128i b, __m128i c) {
  const __m128i low = _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi8(1));
  return _mm_avg_epu8(b, _mm_sub_epi8(_mm_avg_epu8(a, c), low));
}
inline int32_t t3(int32_t a, int32_t b, int32_t c) { return (a + 2 * b + c + 2) >> 2; }

// The bytes of v moved down by one lane, lane 15 repeated.
inline __m128i next1(__m128i v) { return _mm_or_si128(_mm_srli_si128(v, 1), _mm_slli_si128(_mm_srli_si128(v, 15), 15)); }

inline void store_row(uint8_t* dst, __m128i v) { store8(dst, v); }

// Rows that are windows of one or two vectors: row y is the 8 bytes from lane first + step·y
// of `even` (rows with y odd from lane first + step·(y - 1) of `odd` when given).
inline void store_windows(uint8_t* b, int32_t stride, __m128i even, int first, int step, const __m128i* odd = nullptr) {
  alignas(16) uint8_t w[32];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), even);
  if (odd) _mm_store_si128(reinterpret_cast<__m128i*>(w + 16), *odd);
  for (int y = 0; y < 8; ++y) {
    const int from = odd ? 16 * (y & 1) + first + step * (y >> 1) : first + step * y;
    std::memcpy(b + y * stride, w + from, 8);
  }
}

// One 8x8 block predicted at b (row stride `stride`) with the given availability.
void predict8x8(uint8_t* b, int32_t stride, int mode, bool has_top, bool has_left, bool has_top_left,
                bool has_top_right) {
  // Gathering: top[0..15], corner, left[0..7] (left as the low 8 bytes of a register).
  __m128i top;
  if (has_top) {
    const __m128i t = load8(b - stride);
    const __m128i r = has_top_right ? load8(b - stride + 8) : _mm_set1_epi8(static_cast<char>(b[-stride + 7]));
    top = _mm_unpacklo_epi64(t, r);
  } else {
    top = _mm_set1_epi8(static_cast<char>(128));
  }
  int32_t corner = has_top_left ? b[-stride - 1] : 128;
  uint8_t lb[16];
  if (has_left) {
    for (int y = 0; y < 8; ++y) lb[y] = b[y * stride - 1];
  } else {
    std::memset(lb, 128, 8);
  }
  std::memset(lb + 8, 0, 8);
  __m128i left = load8(lb);

  // The [1, 2, 1] filtering.
  const int32_t top0 = static_cast<uint8_t>(_mm_cvtsi128_si32(top)), left0 = lb[0];
  if (has_top) {
    const __m128i first = _mm_cvtsi32_si128(has_top_left ? corner : top0);
    const __m128i prev = _mm_or_si128(_mm_slli_si128(top, 1), first);
    top = t3(prev, top, next1(top));
  }
  if (has_left) {
    const __m128i first = _mm_cvtsi32_si128(has_top_left ? corner : left0);
    const __m128i prev = _mm_or_si128(_mm_slli_si128(left, 1), first);
    // Lane 8 holds 0: repeat lane 7 as the last sample's right neighbour.
    const __m128i next = _mm_or_si128(_mm_srli_si128(left, 1), _mm_slli_si128(_mm_srli_si128(_mm_slli_si128(left, 8), 15), 7));
    left = _mm_and_si128(t3(prev, left, next), _mm_setr_epi32(-1, -1, 0, 0));
  }
  if (has_top_left) {
    if (has_top && has_left) corner = t3(top0, corner, left0);
    else if (has_top) corner = (3 * corner + top0 + 2) >> 2;
    else if (has_left) corner = (3 * corner + left0 + 2) >> 2;
  }

  switch (mode) {
    case 0:
      for (int y = 0; y < 8; ++y) store_row(b + y * stride, top);
      return;
    case 1: {
      alignas(16) uint8_t l[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(l), left);
      for (int y = 0; y < 8; ++y) store_row(b + y * stride, _mm_set1_epi8(static_cast<char>(l[y])));
      return;
    }
    case 3: {  // rows: windows of t3(top[i], top[i + 1], top[i + 2]), the last lane's third = its second
      const __m128i n1 = next1(top);
      store_windows(b, stride, t3(top, n1, next1(n1)), 0, 1);
      return;
    }
    default:
      break;
  }
  // The edge left[7] .. left[0], corner, top[0] .. top[7] (lanes 0..16; lane 16 apart).
  alignas(16) uint8_t lv[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lv), left);
  uint64_t reversed = 0;
  for (int i = 0; i < 8; ++i) reversed |= uint64_t(lv[i]) << (8 * (7 - i));
  const __m128i low = _mm_cvtsi64_si128(static_cast<long long>(reversed));
  const __m128i edge = _mm_or_si128(_mm_or_si128(low, _mm_slli_si128(_mm_cvtsi32_si128(corner), 8)),
                                    _mm_slli_si128(top, 9));  // lanes 0..15
  const int32_t top7 = static_cast<uint8_t>(_mm_extract_epi16(top, 3) >> 8);
  const __m128i edge1 = _mm_or_si128(_mm_srli_si128(edge, 1), _mm_slli_si128(_mm_cvtsi32_si128(top7), 15));  // 1..16
  switch (mode) {
    case 4: {  // x - y: rows are windows of t3 over the edge, from lane 7 - y
      store_windows(b, stride, t3(edge, edge1, _mm_srli_si128(edge1, 1)), 7, -1);  // lanes 0..14
      return;
    }
    case 5: {  // vertical right: row y is row y - 2 one lane on, a new sample in front
      const __m128i e = t3(edge, edge1, _mm_srli_si128(edge1, 1));
      alignas(16) uint8_t ev[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(ev), e);
      __m128i even = _mm_srli_si128(t2(edge, edge1), 8);  // t2(top[x - 1], top[x])
      __m128i odd = _mm_srli_si128(e, 7);
      store_row(b, even);
      store_row(b + stride, odd);
      for (int y = 2; y < 8; y += 2) {
        even = _mm_or_si128(_mm_slli_si128(even, 1), _mm_cvtsi32_si128(ev[8 - y]));
        odd = _mm_or_si128(_mm_slli_si128(odd, 1), _mm_cvtsi32_si128(ev[7 - y]));
        store_row(b + y * stride, even);
        store_row(b + (y + 1) * stride, odd);
      }
      return;
    }
    case 6: {  // horizontal down: row y is row y - 1 two lanes on, two new samples in front
      const __m128i e = t3(edge, edge1, _mm_srli_si128(edge1, 1));
      alignas(16) uint8_t ev[16], gv[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(ev), e);
      _mm_store_si128(reinterpret_cast<__m128i*>(gv), t2(edge, edge1));
      // Row 0: t2(left[0], corner), t3(left[0], corner, top[0]), then t3 over the top.
      __m128i row = _mm_or_si128(_mm_slli_si128(_mm_srli_si128(e, 8), 2), _mm_cvtsi32_si128(gv[7] | (ev[7] << 8)));
      store_row(b, row);
      for (int y = 1; y < 8; ++y) {
        row = _mm_or_si128(_mm_slli_si128(row, 2), _mm_cvtsi32_si128(gv[7 - y] | (ev[7 - y] << 8)));
        store_row(b + y * stride, row);
      }
      return;
    }
    case 7: {  // vertical left: windows of t2 (even rows) and t3 (odd rows) over the top, from y / 2
      const __m128i n1 = next1(top);
      const __m128i odd = t3(top, n1, next1(n1));
      store_windows(b, stride, t2(top, n1), 0, 1, &odd);
      return;
    }
    case 8: {  // horizontal up: by x + 2y, t2 and t3 of the left interleaved, left[7] past them
      const __m128i last = _mm_set1_epi8(static_cast<char>(lv[7]));
      const __m128i l = _mm_or_si128(left, _mm_slli_si128(last, 8));  // left[0..7], then left[7]
      const __m128i n1 = _mm_or_si128(_mm_srli_si128(l, 1), _mm_slli_si128(_mm_srli_si128(last, 15), 15));
      const __m128i n2 = _mm_or_si128(_mm_srli_si128(n1, 1), _mm_slli_si128(_mm_srli_si128(last, 15), 15));
      const __m128i v = _mm_unpacklo_epi8(t2(l, n1), t3(l, n1, n2));  // z = 0..15
      alignas(16) uint8_t z[32];
      _mm_store_si128(reinterpret_cast<__m128i*>(z), v);
      _mm_store_si128(reinterpret_cast<__m128i*>(z + 16), last);
      for (int y = 0; y < 8; ++y) std::memcpy(b + y * stride, z + 2 * y, 8);
      return;
    }
    default: {  // DC (mode 2 and any code outside 0..8)
      const __m128i zero = _mm_setzero_si128();
      const int32_t st = _mm_cvtsi128_si32(_mm_sad_epu8(_mm_unpacklo_epi64(top, zero), zero));
      const int32_t sl = _mm_cvtsi128_si32(_mm_sad_epu8(left, zero));
      int32_t v = 128;
      if (has_top && has_left) v = (st + sl + 8) >> 4;
      else if (has_top) v = (st + 4) >> 3;
      else if (has_left) v = (sl + 4) >> 3;
      const __m128i row = _mm_set1_epi8(static_cast<char>(v));
      for (int y = 0; y < 8; ++y) store_row(b + y * stride, row);
      return;
    }
  }
}

inline bool bits2(uint16_t mask, int k) { return ((mask >> k) & 3) == 3; }

// The plane fill in 16-bit lanes: for any samples |b| and |c| stay within 1355 (chroma) or 717
// (luma 16x16) and a within 8160, so every sum fits 16 bits and equals the 32-bit one; packus
// clips as the plain form does.
template <int N>
inline void plane_fill(uint8_t* dst, int32_t stride, int32_t a, int32_t b, int32_t c) {
  constexpr int k = N / 2 - 1;
  const __m128i x = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i step = _mm_set1_epi16(static_cast<int16_t>(b));
  const __m128i lo = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(a - b * k - c * k + 16)), _mm_mullo_epi16(x, step));
  const __m128i hi = _mm_add_epi16(lo, _mm_slli_epi16(step, 3));
  const __m128i down = _mm_set1_epi16(static_cast<int16_t>(c));
  __m128i r0 = lo, r1 = hi;
  for (int y = 0; y < N; ++y) {
    const __m128i p0 = _mm_srai_epi16(r0, 5);
    if constexpr (N == 8) {
      store8(dst + y * stride, _mm_packus_epi16(p0, p0));
    } else {
      store16(dst + y * stride, _mm_packus_epi16(p0, _mm_srai_epi16(r1, 5)));
      r1 = _mm_add_epi16(r1, down);
    }
    r0 = _mm_add_epi16(r0, down);
  }
}

}  // namespace

void plane_fill8_sse2(uint8_t* dst, int32_t stride, int32_t a, int32_t b, int32_t c) { plane_fill<8>(dst, stride, a, b, c); }
void plane_fill16_sse2(uint8_t* dst, int32_t stride, int32_t a, int32_t b, int32_t c) {
  plane_fill<16>(dst, stride, a, b, c);
}

void intra8x8_mb_sse2(uint8_t* dst, int32_t stride, const uint8_t* modes, avcdec_intra_masks m, uint32_t coded,
                      int16_t* residual, const avcdec_residual_kernels* adds) {
  for (int q = 0; q < 4; ++q) {
    const int k = 4 * q;
    uint8_t* b = dst + 8 * (q >> 1) * stride + 8 * (q & 1);
    predict8x8(b, stride, modes[q], bits2(m.top, k), bits2(m.left, k), bits2(m.top_left, k), bits2(m.top_right, k));
    if ((coded >> q) & 1) adds->add8x8(b, residual + 64 * q, stride);
  }
}

}  // namespace zandu::avcdec::detail
