// SSE2 steps shared by the row kernels of the MPEG video decoder and the AVC decoder's output
// conversion: the two byte averages of two rows, the BT.601 colour step (video range in,
// full range out, exact 32-bit sums with truncating shifts) and the packing of 16 pixels into
// YUY2, UYVY, BGR4, BGR3, R565 or R555. Header only; include it from code compiled for SSE2.
// Stores are unaligned and write exactly the 16 pixels' bytes; `yuv_pixels.h` is the same
// arithmetic per pixel.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "video_convert/yuv_pixels.h"

namespace zandu::video_convert::sse2 {

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// (a + b + 1) >> 1 per byte.
inline __m128i average_up(__m128i a, __m128i b) { return _mm_avg_epu8(a, b); }
// (s >> 1) | (s & 1) with s = a + b per byte: the rounded-down mean with the low bit of the
// sum set, that is pavgb - ((a ^ b) & 1), or-ed with the same bit.
inline __m128i average_odd(__m128i a, __m128i b) {
  const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
  return _mm_or_si128(_mm_sub_epi8(_mm_avg_epu8(a, b), odd), odd);
}

// Colour step of 8 pixels held as 16-bit lanes (y = Y - 16, u = Cb - 128, v = Cr - 128):
// R = (26149 v + 19077 y) >> 14, G = (19077 y - 6419 u - 13320 v) >> 14,
// B = (16525 u + 9539 y) >> 13, each a multiply-add of word pairs, as signed 16-bit lanes.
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

// 4 pixels of B, G, R, x (one a 32-bit lane) as 12 bytes B, G, R in the low bytes.
inline __m128i pack_bgr3_quad(__m128i q) {
  const __m128i low3 = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
  const __m128i high3 = _mm_set_epi32(0xFFFF, 0xFF000000, 0xFFFF, 0xFF000000);
  const __m128i six = _mm_or_si128(_mm_and_si128(q, low3), _mm_and_si128(_mm_srli_epi64(q, 8), high3));
  // Bytes 0-5 and 8-13 hold pixels 0-1 and 2-3.
  return _mm_or_si128(_mm_move_epi64(six), _mm_srli_si128(_mm_unpackhi_epi64(_mm_setzero_si128(), six), 2));
}

// Converts and stores 16 pixels of layout F from 16 luma bytes (y8) and 8 bytes of each
// chroma row (the low halves of u8 and v8; sample i serves pixels 2i and 2i + 1). Alpha is
// BGR4's fourth byte.
template <layout F, uint8_t Alpha>
inline void put16(uint8_t* dst, __m128i y8, __m128i u8, __m128i v8) {
  if constexpr (F == layout::yuy2 || F == layout::uyvy) {
    const __m128i uv = _mm_unpacklo_epi8(u8, v8);
    if constexpr (F == layout::yuy2) {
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
    const __m128i u2 = _mm_unpacklo_epi8(u8, u8), v2 = _mm_unpacklo_epi8(v8, v8);
    const __m128i uu = _mm_sub_epi16(_mm_unpacklo_epi8(u2, zero), off128);
    const __m128i uu_hi = _mm_sub_epi16(_mm_unpackhi_epi8(u2, zero), off128);
    const __m128i vv = _mm_sub_epi16(_mm_unpacklo_epi8(v2, zero), off128);
    const __m128i vv_hi = _mm_sub_epi16(_mm_unpackhi_epi8(v2, zero), off128);
    const __m128i yy = _mm_sub_epi16(_mm_unpacklo_epi8(y8, zero), off16);
    const __m128i yy_hi = _mm_sub_epi16(_mm_unpackhi_epi8(y8, zero), off16);
    __m128i r0, g0, b0, r1, g1, b1;
    rgb8(yy, uu, vv, &r0, &g0, &b0);
    rgb8(yy_hi, uu_hi, vv_hi, &r1, &g1, &b1);
    // Clamped to 0..255, as bytes.
    const __m128i r = _mm_packus_epi16(r0, r1), g = _mm_packus_epi16(g0, g1), b = _mm_packus_epi16(b0, b1);
    if constexpr (F == layout::bgr4 || F == layout::bgr3) {
      const __m128i alpha = _mm_set1_epi8(char(Alpha));
      const __m128i bg_lo = _mm_unpacklo_epi8(b, g), bg_hi = _mm_unpackhi_epi8(b, g);
      const __m128i ra_lo = _mm_unpacklo_epi8(r, alpha), ra_hi = _mm_unpackhi_epi8(r, alpha);
      const __m128i q0 = _mm_unpacklo_epi16(bg_lo, ra_lo), q1 = _mm_unpackhi_epi16(bg_lo, ra_lo);
      const __m128i q2 = _mm_unpacklo_epi16(bg_hi, ra_hi), q3 = _mm_unpackhi_epi16(bg_hi, ra_hi);
      if constexpr (F == layout::bgr4) {
        store16(dst, q0);
        store16(dst + 16, q1);
        store16(dst + 32, q2);
        store16(dst + 48, q3);
      } else {
        // Four runs of 12 bytes into three stores of 16.
        const __m128i c0 = pack_bgr3_quad(q0), c1 = pack_bgr3_quad(q1);
        const __m128i c2 = pack_bgr3_quad(q2), c3 = pack_bgr3_quad(q3);
        store16(dst, _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
        store16(dst + 16, _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
        store16(dst + 32, _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
      }
    } else {
      // 16-bit words from the components' high bits (R555's bit 15 stays clear).
      const __m128i rw_lo = _mm_unpacklo_epi8(r, zero), rw_hi = _mm_unpackhi_epi8(r, zero);
      const __m128i gw_lo = _mm_unpacklo_epi8(g, zero), gw_hi = _mm_unpackhi_epi8(g, zero);
      const __m128i bw_lo = _mm_unpacklo_epi8(b, zero), bw_hi = _mm_unpackhi_epi8(b, zero);
      const __m128i m8 = _mm_set1_epi16(0xF8);
      const __m128i mg = _mm_set1_epi16(F == layout::r565 ? 0xFC : 0xF8);
      constexpr int rs = F == layout::r565 ? 8 : 7, gs = F == layout::r565 ? 3 : 2;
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

}  // namespace zandu::video_convert::sse2
