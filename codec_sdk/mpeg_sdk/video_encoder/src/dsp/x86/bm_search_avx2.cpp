// AVX2 forms of the block-matching searches: the SSE2 forms' walk with the current block
// kept in registers two rows each. The cost tests its limit after every four rows: the walk
// compares costs only by strict less-than against the limit it passes, so any value not below
// the limit loses wherever the sum stops, and the search chooses what the SSE2 form chooses.
#include <immintrin.h>

#include "avx2_common.h"
#define BM_SEARCH_COPY avx2
#include "bm_search_impl.h"
#include "kernels_internal.h"

namespace venc_me_kernels {

namespace {

using venc_kernels::avx2::load_rows;
using venc_kernels::avx2::sad_total;

template <int Rows>
struct register_cost {
  static_assert(Rows % 4 == 0);
  __m256i cur[Rows / 2];
  ptrdiff_t stride;
  explicit register_cost(const bm_call& c) : stride(c.stride) {
    for (int r = 0; r < Rows / 2; ++r) cur[r] = load_rows(c.cur + 2 * r * stride, stride);
  }
  int32_t operator()(const uint8_t* ref, int32_t limit) const {
    __m256i acc = _mm256_setzero_si256();
    for (int r = 0; r < Rows / 2; r += 2) {
      acc = _mm256_add_epi32(acc, _mm256_sad_epu8(load_rows(ref + 2 * r * stride, stride), cur[r]));
      acc = _mm256_add_epi32(acc, _mm256_sad_epu8(load_rows(ref + (2 * r + 2) * stride, stride), cur[r + 1]));
      if (r + 2 < Rows / 2) {
        const int32_t sum = sad_total(acc);
        if (sum >= limit) return sum;
      }
    }
    return sad_total(acc);
  }
};

}  // namespace

bm_result bm_search_avx2(const bm_env& env, bm_member m, const bm_call& c) {
  return detail::search_form<register_cost>(env, m, c);
}

bm_result bm_search_half_pel_avx2(const bm_env& env, bm_member m, const bm_call& c) {
  return detail::refine_half_pel(env, c, bm_search_avx2(env, m, c), detail::pack_rows);
}

}  // namespace venc_me_kernels
