// SSE2 code of the row kernels of every tier: 16 pixels (or bytes) per step with unaligned
// loads and plain stores, the row's last pixels through the per-pixel model. The same bytes
// as the plain forms.
#include <emmintrin.h>

#include "row_kernels.h"
#include "row_model.h"

namespace zandu::mpgvdec {

namespace rows_sse2 {
namespace {

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Byte averages: pavgb rounds up; the odd-tie form is the rounded-down mean with the low bit
// of the sum set, that is pavgb - ((a ^ b) & 1), or-ed with the same bit.
template <int R>
inline __m128i average(__m128i a, __m128i b) {
  const __m128i up = _mm_avg_epu8(a, b);
  if constexpr (R == row_model::round_up) {
    return up;
  } else {
    const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
    return _mm_or_si128(_mm_sub_epi8(up, odd), odd);
  }
}

// Colour conversion of 8 pixels held as 16-bit lanes (y, u, v already offset).
inline void rgb8(__m128i y, __m128i u, __m128i v, __m128i* r, __m128i* g, __m128i* b) {
  const __m128i kr = _mm_set1_epi32((19077 << 16) | 26149);                     // (v, y)
  const __m128i kg = _mm_set1_epi32(int32_t((uint32_t(-6419) << 16) | 19077));  // (y, u)
  const __m128i kgv = _mm_set1_epi32(uint16_t(-13320));                         // (v, 0)
  const __m128i kb = _mm_set1_epi32((9539 << 16) | 16525);                      // (u, y)
  const __m128i zero = _mm_setzero_si128();
  const __m128i vy_lo = _mm_unpacklo_epi16(v, y), vy_hi = _mm_unpackhi_epi16(v, y);
  const __m128i yu_lo = _mm_unpacklo_epi16(y, u), yu_hi = _mm_unpackhi_epi16(y, u);
  const __m128i v0_lo = _mm_unpacklo_epi16(v, zero), v0_hi = _mm_unpackhi_epi16(v, zero);
  const __m128i uy_lo = _mm_unpacklo_epi16(u, y), uy_hi = _mm_unpackhi_epi16(u, y);
  *r = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(vy_lo, kr), 14), _mm_srai_epi32(_mm_madd_epi16(vy_hi, kr), 14));
  *g = _mm_packs_epi32(
      _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yu_lo, kg), _mm_madd_epi16(v0_lo, kgv)), 14),
      _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yu_hi, kg), _mm_madd_epi16(v0_hi, kgv)), 14));
  *b = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(uy_lo, kb), 13), _mm_srai_epi32(_mm_madd_epi16(uy_hi, kb), 13));
}

// Converts and stores 16 pixels of format F from 16 luma bytes and 8 bytes of each chroma
// row (in the low halves of u8 and v8).
template <int F>
inline void put16(uint8_t* dst, __m128i y8, __m128i u8, __m128i v8) {
  if constexpr (F == band_yuy2 || F == band_uyvy) {
    const __m128i uv = _mm_unpacklo_epi8(u8, v8);
    if constexpr (F == band_yuy2) {
      store16(dst, _mm_unpacklo_epi8(y8, uv));
      store16(dst + 16, _mm_unpackhi_epi8(y8, uv));
    } else {
      store16(dst, _mm_unpacklo_epi8(uv, y8));
      store16(dst + 16, _mm_unpackhi_epi8(uv, y8));
    }
  } else {
    const __m128i zero = _mm_setzero_si128();
    const __m128i off16 = _mm_set1_epi16(16), off128 = _mm_set1_epi16(128);
    // Chroma doubled so that pixel p meets sample p >> 1.
    const __m128i uu = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(u8, u8), zero), off128);
    const __m128i uu_hi = _mm_sub_epi16(_mm_unpackhi_epi8(_mm_unpacklo_epi8(u8, u8), zero), off128);
    const __m128i vv = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(v8, v8), zero), off128);
    const __m128i vv_hi = _mm_sub_epi16(_mm_unpackhi_epi8(_mm_unpacklo_epi8(v8, v8), zero), off128);
    const __m128i yy = _mm_sub_epi16(_mm_unpacklo_epi8(y8, zero), off16);
    const __m128i yy_hi = _mm_sub_epi16(_mm_unpackhi_epi8(y8, zero), off16);
    __m128i r0, g0, b0, r1, g1, b1;
    rgb8(yy, uu, vv, &r0, &g0, &b0);
    rgb8(yy_hi, uu_hi, vv_hi, &r1, &g1, &b1);
    // Clamped to 0..255, as bytes.
    const __m128i r = _mm_packus_epi16(r0, r1), g = _mm_packus_epi16(g0, g1), b = _mm_packus_epi16(b0, b1);
    if constexpr (F == band_bgr4 || F == band_bgr3) {
      const __m128i bg_lo = _mm_unpacklo_epi8(b, g), bg_hi = _mm_unpackhi_epi8(b, g);
      const __m128i r0_lo = _mm_unpacklo_epi8(r, zero), r0_hi = _mm_unpackhi_epi8(r, zero);
      __m128i q[4] = {_mm_unpacklo_epi16(bg_lo, r0_lo), _mm_unpackhi_epi16(bg_lo, r0_lo),
                      _mm_unpacklo_epi16(bg_hi, r0_hi), _mm_unpackhi_epi16(bg_hi, r0_hi)};
      if constexpr (F == band_bgr4) {
        for (int i = 0; i < 4; ++i) store16(dst + 16 * i, q[i]);
      } else {
        alignas(16) uint8_t t[64];
        for (int i = 0; i < 4; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(t + 16 * i), q[i]);
        for (int p = 0; p < 16; ++p) dst[3 * p] = t[4 * p], dst[3 * p + 1] = t[4 * p + 1], dst[3 * p + 2] = t[4 * p + 2];
      }
    } else {
      // 16-bit words from the components' high bits.
      const __m128i rw_lo = _mm_unpacklo_epi8(r, zero), rw_hi = _mm_unpackhi_epi8(r, zero);
      const __m128i gw_lo = _mm_unpacklo_epi8(g, zero), gw_hi = _mm_unpackhi_epi8(g, zero);
      const __m128i bw_lo = _mm_unpacklo_epi8(b, zero), bw_hi = _mm_unpackhi_epi8(b, zero);
      const __m128i m8 = _mm_set1_epi16(0xF8);
      const __m128i mg = _mm_set1_epi16(F == band_r565 ? 0xFC : 0xF8);
      constexpr int rs = F == band_r565 ? 8 : 7, gs = F == band_r565 ? 3 : 2;
      const __m128i w_lo = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(rw_lo, m8), rs),
                                                     _mm_slli_epi16(_mm_and_si128(gw_lo, mg), gs)),
                                        _mm_srli_epi16(bw_lo, 3));
      const __m128i w_hi = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(rw_hi, m8), rs),
                                                     _mm_slli_epi16(_mm_and_si128(gw_hi, mg), gs)),
                                        _mm_srli_epi16(bw_hi, 3));
      store16(dst, w_lo);
      store16(dst + 16, w_hi);
    }
  }
}

template <int F>
void row(const yuv_row_args& a) {
  const uint32_t bpp = uint32_t(F == band_bgr4 ? 4 : F == band_bgr3 ? 3 : 2);
  uint32_t p = 0;
  for (; p + 16 <= a.width; p += 16) put16<F>(a.dst + p * bpp, load16(a.y_row + p), load8(a.u_row + p / 2), load8(a.v_row + p / 2));
  row_model::row_pixels<F>(a, p);
}

template <int F, int R>
void row_avg2(const yuv_row_avg2_args& a) {
  const uint32_t bpp = uint32_t(F == band_bgr4 ? 4 : F == band_bgr3 ? 3 : 2);
  uint32_t p = 0;
  for (; p + 16 <= a.width; p += 16) {
    const uint32_t c = p / 2;
    put16<F>(a.dst + p * bpp, average<R>(load16(a.y_rows[0] + p), load16(a.y_rows[1] + p)),
             average<R>(load8(a.u_rows[0] + c), load8(a.u_rows[1] + c)),
             average<R>(load8(a.v_rows[0] + c), load8(a.v_rows[1] + c)));
  }
  row_model::row_avg2_pixels<F, R>(a, p);
}

template <int R>
void plane(const plane_row_avg2_args& a) {
  uint32_t i = 0;
  for (; i + 16 <= a.count; i += 16) store16(a.dst + i, average<R>(load16(a.row_a + i), load16(a.row_b + i)));
  row_model::plane_bytes<R>(a, i);
}

}  // namespace

ZANDU_ROW_KERNEL_DEFS(mmx, row_tier_mmx)
ZANDU_ROW_KERNEL_DEFS(mmxext, row_tier_mmxext)
ZANDU_ROW_KERNEL_DEFS(sse2, row_tier_sse2)

const row_kernel_table tables[3] = {ZANDU_ROW_KERNEL_TABLE(mmx), ZANDU_ROW_KERNEL_TABLE(mmxext),
                                    ZANDU_ROW_KERNEL_TABLE(sse2)};
}  // namespace rows_sse2

}  // namespace zandu::mpgvdec
