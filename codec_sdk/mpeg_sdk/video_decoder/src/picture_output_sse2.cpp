// SSE2 row kernels of the picture output; installed only when the processor has SSE2.
#include <emmintrin.h>

#include <cstdint>

namespace zandu::mpgvdec {

// dst = (a + b + 1) >> 1, as the plain form.
void average_rows_sse2(const uint8_t* a, const uint8_t* b, uint8_t* dst, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_avg_epu8(x, y));
  }
  for (; i < n; ++i) dst[i] = uint8_t((a[i] + b[i] + 1) >> 1);
}

}  // namespace zandu::mpgvdec
