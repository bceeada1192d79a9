// SSE2 building blocks of the encoder's SIMD members: the decoder's load and store helpers and
// 8x8 transpose, the 4-point forward core transform down four registers and the transpose of
// two 4x4 blocks held side by side.
#pragma once

#include <emmintrin.h>

#include "avcdec_sse2.h"

namespace avcenc::sse2 {

using zandu::avcdec::detail::load16;
using zandu::avcdec::detail::load4;
using zandu::avcdec::detail::load8;
using zandu::avcdec::detail::load_w;
using zandu::avcdec::detail::store_w;
using zandu::avcdec::detail::transpose8;
using zandu::avcdec::detail::widen_lo;

// y0 = x0 + x1 + x2 + x3, y1 = 2x0 + x1 - x2 - 2x3, y2 = x0 - x1 - x2 + x3,
// y3 = x0 - 2x1 + 2x2 - x3, lane by lane in 16 bits.
inline void core4(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
  const __m128i s03 = _mm_add_epi16(x0, x3), s12 = _mm_add_epi16(x1, x2);
  const __m128i d03 = _mm_sub_epi16(x0, x3), d12 = _mm_sub_epi16(x1, x2);
  x0 = _mm_add_epi16(s03, s12);
  x1 = _mm_add_epi16(_mm_add_epi16(d03, d03), d12);
  x2 = _mm_sub_epi16(s03, s12);
  x3 = _mm_sub_epi16(d03, _mm_add_epi16(d12, d12));
}

// Rows r0..r3 of two 4x4 blocks (lanes 0..3 the left block, 4..7 the right) become their
// columns.
inline void transpose4_pair(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i t0 = _mm_unpacklo_epi16(r0, r1), t1 = _mm_unpacklo_epi16(r2, r3);
  const __m128i t2 = _mm_unpackhi_epi16(r0, r1), t3 = _mm_unpackhi_epi16(r2, r3);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t1), u1 = _mm_unpackhi_epi32(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi32(t2, t3), u3 = _mm_unpackhi_epi32(t2, t3);
  r0 = _mm_unpacklo_epi64(u0, u2);
  r1 = _mm_unpackhi_epi64(u0, u2);
  r2 = _mm_unpacklo_epi64(u1, u3);
  r3 = _mm_unpackhi_epi64(u1, u3);
}

}  // namespace avcenc::sse2
