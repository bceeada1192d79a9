// SSE2 forward DCT: the plain form's passes on eight rows (then eight columns) at once, in
// saturating 16-bit lanes. 46341 is applied as -19195 with the input added back and 50160 as
// 25080 on the doubled input; the values equal the plain form's except on residual blocks
// that overflow an intermediate sum, where these lanes saturate.
#include <emmintrin.h>

#include "kernels_internal.h"
#include "transform_constants.h"
#include "transform_sse2.h"

namespace venc_kernels {
namespace {

inline __m128i add(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
inline __m128i sub(__m128i a, __m128i b) { return _mm_subs_epi16(a, b); }
inline __m128i mulhi(__m128i a, int16_t k) { return _mm_mulhi_epi16(a, _mm_set1_epi16(k)); }

// x[k] holds input k of eight independent passes.
[[gnu::always_inline]] inline void pass(__m128i x[8], bool halve_x4) {
  const __m128i s07 = add(x[0], x[7]), s16 = add(x[1], x[6]), s25 = add(x[2], x[5]), s34 = add(x[3], x[4]);
  const __m128i d07 = sub(x[0], x[7]), d16 = sub(x[1], x[6]), d25 = sub(x[2], x[5]), d34 = sub(x[3], x[4]);

  const __m128i t10 = add(s07, s34), t11 = add(s16, s25), t13 = sub(s07, s34), t12 = sub(s16, s25);
  x[0] = add(t10, t11);
  x[4] = sub(t10, t11);
  if (halve_x4) x[4] = _mm_srai_epi16(add(x[4], _mm_set1_epi16(1)), 1);

  const __m128i a = add(t13, t12);
  const __m128i z = add(mulhi(a, static_cast<int16_t>(kFdctC4 - 65536)), a);
  x[2] = add(t13, z);
  x[6] = sub(t13, z);

  const __m128i b = add(d16, d25);
  const __m128i J = mulhi(add(b, b), static_cast<int16_t>(kFdctJ / 2));
  const __m128i L = add(d07, mulhi(d07, kFdctL));
  const __m128i M = add(d25, d34);
  const __m128i d07_16 = add(d07, d16);
  const __m128i P = add(d07_16, mulhi(M, kFdctM));
  const __m128i JL = add(J, L);
  x[1] = add(JL, P);
  x[7] = sub(JL, P);

  const __m128i Mp = sub(M, mulhi(d07_16, kFdctM));
  const __m128i LJ = sub(L, J);
  x[3] = sub(LJ, Mp);
  x[5] = add(LJ, Mp);
}

}  // namespace

void fdct_sse2(int16_t* block) {
  __m128i r[8];
  for (int32_t i = 0; i < 8; ++i)
    r[i] = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i)), 2);
  transpose8x8(r);  // r[k]: sample k of every row
  pass(r, true);
  const __m128i one = _mm_set1_epi16(1);
  for (int32_t u = 0; u < 4; ++u) r[u] = _mm_srai_epi16(add(r[u], one), 1);
  transpose8x8(r);  // r[v]: row v of the horizontal frequencies
  pass(r, false);
  for (int32_t v = 0; v < 8; ++v) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * v), r[v]);
}

}  // namespace venc_kernels
