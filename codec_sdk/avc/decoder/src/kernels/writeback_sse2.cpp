// Macroblock write-back, SSE2 code of the integer-SSE members 0 to 2: rows moved 16, 8 and 4
// bytes at a time, margins filled from the edge sample broadcast over a register. Member 3
// is the plain one in every tier.
#include "avcdec_internal.h"
#include "avcdec_sse2.h"
#include "avcdec_writeback_rows.h"

namespace zandu::avcdec::detail {
namespace {

struct sse2_rows {
  // n is 8, 12, 16 or 20.
  static void copy(uint8_t* d, const uint8_t* s, int n) {
    int i = 0;
    if (n >= 16) {
      store16(d, load16(s));
      i = 16;
    } else if (n >= 8) {
      store8(d, load8(s));
      i = 8;
    }
    if (n - i == 4) store4(d + i, load4(s + i));
  }
  // n is 16 or 24.
  static void fill(uint8_t* d, uint8_t v, int n) {
    const __m128i x = _mm_set1_epi8(static_cast<char>(v));
    store16(d, x);
    if (n == 24) store8(d + 16, x);
  }
};

}  // namespace

const avcdec_writeback_kernels& writeback_sse2() {
  using S = sse2_rows;
  const avcdec_writeback_kernels& plain = avcdec_writeback_plain();
  static const avcdec_writeback_kernels k{
      {writeback_luma<S, 0>, writeback_luma<S, 1>, writeback_luma<S, 2>, plain.luma[3]},
      {writeback_chroma<S, 0>, writeback_chroma<S, 1>, writeback_chroma<S, 2>, plain.chroma[3]},
      {writeback_luma_border<S, 0>, writeback_luma_border<S, 1>, writeback_luma_border<S, 2>, plain.luma_border[3]},
      {writeback_chroma_border<S, 0>, writeback_chroma_border<S, 1>, writeback_chroma_border<S, 2>,
       plain.chroma_border[3]},
  };
  return k;
}

}  // namespace zandu::avcdec::detail
