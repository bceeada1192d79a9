// SSE2 forms of the block-matching searches. The spiral's costs use an inlined SAD that
// keeps the current block in registers for the whole search, with the early exit of the
// table's exact SAD routines (a test after each row), when the table holds one of those;
// any other cost routine in the table (the quarter-sampled SAD of level 2) is called as is.
#include <emmintrin.h>

#include "bm_search_impl.h"
#include "kernels_internal.h"

namespace venc_me_kernels {

namespace {

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <int Rows>
struct register_cost {
  static constexpr int32_t kRows = Rows;
  __m128i cur[Rows];
  ptrdiff_t stride;
  explicit register_cost(const bm_call& c) : stride(c.stride) {
    for (int r = 0; r < Rows; ++r) cur[r] = load16(c.cur + r * stride);
  }
  int32_t operator()(const uint8_t* ref, int32_t limit) const {
    __m128i acc = _mm_setzero_si128();
    int32_t sum = 0;
    for (int r = 0; r < Rows; ++r) {
      acc = _mm_add_epi32(acc, _mm_sad_epu8(load16(ref + r * stride), cur[r]));
      sum = _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
      if (sum >= limit) break;
    }
    return sum;
  }
};

}  // namespace

bm_result bm_search_sse2(const bm_env& env, bm_member m, const bm_call& c) {
  return detail::search_form<register_cost>(env, m, c);
}

bm_result bm_search_half_pel_sse2(const bm_env& env, bm_member m, const bm_call& c) {
  return detail::refine_half_pel(env, c, bm_search_sse2(env, m, c), detail::pack_rows);
}

}  // namespace venc_me_kernels
