// Luma quarter-sample interpolation, AVX2 code of the integer-SSE tables for blocks 16 wide:
// the SSE2 form's arithmetic (16-bit lanes, the same centre rounding scheme) with a whole row
// of 16 samples in one register, rows made and averaged in registers (luma_block). Blocks 8
// and 4 wide keep the SSE2 code. The plain bytes for every input; loads take exactly the
// columns and rows each position's formula uses.
#include <immintrin.h>

#include <utility>

#include "avcdec_avx2.h"
#include "avcdec_internal.h"
#include "avcdec_luma_positions.h"

namespace zandu::avcdec::detail {
namespace {

struct avx2_ops16 {
  using bytes = __m128i;
  using sums = __m256i;
  static bytes copy(const uint8_t* p) { return load_bytes<16>(p); }
  static void store(uint8_t* p, bytes v) { store_bytes<16>(p, v); }
  static bytes avg(bytes a, bytes b) { return _mm_avg_epu8(a, b); }
  static sums widen(const uint8_t* p) { return _mm256_cvtepu8_epi16(copy(p)); }
  // The unrounded 6-tap sum (range -2550..10710).
  static sums tap6(const sums t[6]) {
    const __m256i mid = _mm256_mullo_epi16(_mm256_add_epi16(t[2], t[3]), _mm256_set1_epi16(20));
    const __m256i near = _mm256_mullo_epi16(_mm256_add_epi16(t[1], t[4]), _mm256_set1_epi16(5));
    return _mm256_add_epi16(_mm256_sub_epi16(mid, near), _mm256_add_epi16(t[0], t[5]));
  }
  static bytes pack(__m256i v) { return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)); }
  static bytes half(const sums& s) { return pack(_mm256_srai_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(16)), 5)); }
  // The centre sample by the SSE2 form's scheme (its comment gives the rounding argument).
  static bytes centre(const sums s[6]) {
    const __m256i a = _mm256_add_epi16(s[0], s[5]), b = _mm256_add_epi16(s[1], s[4]), c = _mm256_add_epi16(s[2], s[3]);
    __m256i u = _mm256_sub_epi16(_mm256_srai_epi16(_mm256_sub_epi16(a, b), 2), b);
    u = _mm256_srai_epi16(_mm256_adds_epi16(u, c), 2);
    return pack(_mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(u, c), _mm256_set1_epi16(32)), 6));
  }
};

template <int Pos, bool Avg>
void luma_mc16(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int32_t h) {
  luma_block<avx2_ops16, Pos, Avg>(dst, src, ds, ss, h);
}

template <bool Avg, int... I>
constexpr luma_group make_group(std::integer_sequence<int, I...>) {
  return {luma_mc16<I, Avg>...};
}

}  // namespace

extern const luma_group luma_put16_avx2 = make_group<false>(std::make_integer_sequence<int, 16>());
extern const luma_group luma_avg16_avx2 = make_group<true>(std::make_integer_sequence<int, 16>());

}  // namespace zandu::avcdec::detail
