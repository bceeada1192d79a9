// SSE2 forms of the scaler's row operations. Differences are taken in 16-bit lanes and
// multiplied into 32-bit lanes with pmaddwd over (d, 4d) x (w & 0x7FFF, (w >> 15) x 8192),
// which is d x w exactly; the rounding and the arithmetic shift are the plain form's.
#include <emmintrin.h>
#include <string.h>

#include "row_simd.h"

namespace mpegin_scaler {

namespace {

// Eight interpolated bytes (as 16-bit lanes) of a and b: lanes 0-3 with the weight word
// `w_lo`, lanes 4-7 with `w_hi`.
inline __m128i lerp8_split(__m128i a16, __m128i b16, __m128i w_lo, __m128i w_hi) {
  const __m128i d = _mm_sub_epi16(b16, a16);
  const __m128i d4 = _mm_slli_epi16(d, 2);
  const __m128i round = _mm_set1_epi32(32768);
  const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d, d4), w_lo), round), 16);
  const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(d, d4), w_hi), round), 16);
  return _mm_add_epi16(a16, _mm_packs_epi32(lo, hi));
}

inline __m128i lerp8(__m128i a16, __m128i b16, __m128i weights) { return lerp8_split(a16, b16, weights, weights); }

void lerp_rows_sse2(uint8_t* out, const uint8_t* r0, const uint8_t* r1, int32_t bytes, int32_t w) {
  if (bytes <= 0) return;
  // The ends of the weight range are the rows themselves.
  if (w == 0 || w == 65536) {
    memmove(out, w ? r1 : r0, size_t(bytes));
    return;
  }
  const __m128i weights = _mm_set1_epi32(lerp_weight_word(w));
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
    const __m128i lo = lerp8(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), weights);
    const __m128i hi = lerp8(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), weights);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < bytes; ++i) out[i] = uint8_t(lerp_byte(r0[i], r1[i], w));
}

void rows_121_sse2(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
    auto half = [&](__m128i x, __m128i y, __m128i z) {
      const __m128i sum = _mm_add_epi16(_mm_add_epi16(x, z), _mm_add_epi16(_mm_slli_epi16(y, 1), two));
      return _mm_srli_epi16(sum, 2);
    };
    const __m128i lo = half(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero), _mm_unpacklo_epi8(vc, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero), _mm_unpackhi_epi8(vc, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) out[i] = uint8_t((a[i] + 2 * b[i] + c[i] + 2) >> 2);
}

// One 4-byte pixel at `p`.
inline int32_t pixel_at(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

}  // namespace

void hlinear4_sse2(const imgscale_map_entry* map, int32_t n, const uint8_t* src, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    int32_t pa[4], pb[4], ww[4];
    for (int j = 0; j < 4; ++j) {
      const imgscale_map_entry& e = map[i + j];
      const uint8_t* a = src + size_t(e.index) * 4;
      pa[j] = pixel_at(a);
      pb[j] = pixel_at(e.weight ? a + 4 : a);
      ww[j] = lerp_weight_word(e.weight);
    }
    const __m128i va = _mm_setr_epi32(pa[0], pa[1], pa[2], pa[3]);
    const __m128i vb = _mm_setr_epi32(pb[0], pb[1], pb[2], pb[3]);
    const __m128i lo = lerp8_split(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero), _mm_set1_epi32(ww[0]),
                                   _mm_set1_epi32(ww[1]));
    const __m128i hi = lerp8_split(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero), _mm_set1_epi32(ww[2]),
                                   _mm_set1_epi32(ww[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 4), _mm_packus_epi16(lo, hi));
  }
  kPlainRows.hlinear4(map + i, n - i, src, out + size_t(i) * 4);
}

// BT.601 YUYV to BGRA, eight pixels a step: the plain form's 16-bit products are pmulhw, its
// clamp of the blue sum at 32767 a saturating add, its final clamps the byte packing.
void yuyv_to_bgra_sse2(void* context, uint8_t* dst, const uint8_t* src, int32_t n) {
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  const __m128i bias = _mm_set1_epi16(128), sixteen = _mm_set1_epi16(16), zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi8(-1);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(i) * 2));
    const __m128i y = _mm_and_si128(s, _mm_set1_epi16(0xFF));
    const __m128i c = _mm_srli_epi16(s, 8);  // U0 V0 U1 V1 ...
    const __m128i u = _mm_and_si128(c, low16), v = _mm_srli_epi32(c, 16);
    const __m128i cb = _mm_slli_epi16(_mm_sub_epi16(_mm_or_si128(u, _mm_slli_epi32(u, 16)), bias), 7);
    const __m128i cr = _mm_slli_epi16(_mm_sub_epi16(_mm_or_si128(v, _mm_slli_epi32(v, 16)), bias), 7);
    const __m128i ya = _mm_slli_epi16(_mm_max_epi16(_mm_sub_epi16(y, sixteen), zero), 7);
    const __m128i l = _mm_add_epi16(_mm_mulhi_epi16(ya, _mm_set1_epi16(19079)), sixteen);
    const __m128i l2 = _mm_add_epi16(l, l);
    const __m128i b = _mm_srai_epi16(_mm_adds_epi16(l2, _mm_slli_epi16(_mm_mulhi_epi16(cb, _mm_set1_epi16(16525)), 2)), 6);
    const __m128i r = _mm_srai_epi16(_mm_add_epi16(l, _mm_mulhi_epi16(cr, _mm_set1_epi16(26150))), 5);
    const __m128i g = _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(l2, _mm_mulhi_epi16(cr, _mm_set1_epi16(-26639))),
                                                   _mm_mulhi_epi16(cb, _mm_set1_epi16(12836))),
                                     6);
    const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
    const __m128i ra = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), alpha);
    uint8_t* d = dst + size_t(i) * 4;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(bg, ra));
  }
  if (i == n) return;
  // The rest in the plain form; a lone last pixel takes the V of the pair before, so that pair
  // is converted again with it.
  const int32_t from = (n - i) & 1 && i > 0 ? i - 2 : i;
  yuyv_to_bgra_plain(context, dst + size_t(from) * 4, src + size_t(from) * 2, n - from);
}

const simd_rows kSse2Rows = {&lerp_rows_sse2, &rows_121_sse2, &hlinear4_sse2, &yuyv_to_bgra_sse2};

}  // namespace mpegin_scaler
