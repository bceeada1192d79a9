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

bool exact_sad(sad_limit_fn f, int32_t rows) {
  using namespace venc_kernels;
  if (rows == 16) return f == sad_16x16_sse2 || f == sad_16x16_avx2 || f == sad_16x16_plain;
  return f == sad_16x8_sse2 || f == sad_16x8_avx2 || f == sad_16x8_plain;
}

void pack_sse2(const uint8_t* cur, int32_t stride, int32_t rows, uint8_t* packed) {
  for (int32_t r = 0; r < rows; ++r)
    _mm_store_si128(reinterpret_cast<__m128i*>(packed + 16 * r), load16(cur + static_cast<ptrdiff_t>(r) * stride));
}

}  // namespace

bm_result bm_search_sse2(const bm_env& env, bm_member m, const bm_call& c) {
  const bm_member_desc& d = bm_describe(m);
  const sad_limit_fn table_sad = c.rows == 16 ? env.kernels->sad_16x16 : env.kernels->sad_16x8;
  if (!exact_sad(table_sad, c.rows) || (c.rows != 16 && c.rows != 8))
    return detail::search(env, d, c, detail::table_cost(*env.kernels, c));
  if (c.rows == 16) return detail::search(env, d, c, register_cost<16>(c));
  return detail::search(env, d, c, register_cost<8>(c));
}

bm_result bm_search_half_pel_sse2(const bm_env& env, bm_member m, const bm_call& c) {
  return detail::refine_half_pel(env, c, bm_search_sse2(env, m, c), pack_sse2);
}

}  // namespace venc_me_kernels
