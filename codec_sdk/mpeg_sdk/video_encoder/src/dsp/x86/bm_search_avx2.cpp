// AVX2 forms of the block-matching searches: the SSE2 forms' walk with the current block
// kept in registers two rows each. The cost always sums every row: the walk compares costs
// only by strict less-than against the limit it passes, so a whole SAD not below the limit
// loses as the SSE2 form's partial sum does, and the search chooses what the SSE2 form
// chooses.
#include <immintrin.h>

#include "avx2_common.h"
#define BM_SEARCH_COPY avx2
#include "bm_search_impl.h"
#include "kernels_internal.h"

namespace venc_me_kernels {

namespace {

using venc_kernels::avx2::average4;
using venc_kernels::avx2::load_rows;
using venc_kernels::avx2::sad_total;

template <int Rows>
struct register_cost {
  static constexpr int32_t kRows = Rows;
  static_assert(Rows % 2 == 0);
  __m256i cur[Rows / 2];
  ptrdiff_t stride;
  explicit register_cost(const bm_call& c) : stride(c.stride) {
    for (int r = 0; r < Rows / 2; ++r) cur[r] = load_rows(c.cur + 2 * r * stride, stride);
  }
  // The whole SAD, whatever the limit: a test of the running sum costs more in mispredicted
  // exits than the rows it saves.
  int32_t operator()(const uint8_t* ref, int32_t) const {
    __m256i acc = _mm256_sad_epu8(load_rows(ref, stride), cur[0]);
    for (int r = 1; r < Rows / 2; ++r)
      acc = _mm256_add_epi32(acc, _mm256_sad_epu8(load_rows(ref + 2 * r * stride, stride), cur[r]));
    return sad_total(acc);
  }
};

// The nine SADs of the half-sample neighbourhood in one pass, two rows per register: each pair
// of block rows reads the reference rows above, at and below it at the columns left, at and
// right of the position, and forms every mean from them as the half-sample planes do.
template <int32_t Rows>
void halfpel_ring_rows(const uint8_t* ref, const uint8_t* cur, ptrdiff_t s, int32_t out[9]) {
  constexpr int32_t rows = Rows;
  __m256i acc[9];
  for (__m256i& a : acc) a = _mm256_setzero_si256();
  const uint8_t* p = ref - s;
  __m256i al = load_rows(p - 1, s), am = load_rows(p, s), ar = load_rows(p + 1, s);
  for (int32_t r = 0; r < rows; r += 2) {
    p = ref + r * s;
    const __m256i bl = load_rows(p - 1, s), bm = load_rows(p, s), br = load_rows(p + 1, s);
    const __m256i cl = load_rows(p + s - 1, s), cm = load_rows(p + s, s), cr = load_rows(p + s + 1, s);
    const __m256i blk = load_rows(cur + r * s, s);
    const auto add = [&blk](__m256i& a, __m256i v) { a = _mm256_add_epi32(a, _mm256_sad_epu8(v, blk)); };
    add(acc[0], bm);
    add(acc[1], _mm256_avg_epu8(bl, bm));
    add(acc[2], _mm256_avg_epu8(bm, br));
    add(acc[3], _mm256_avg_epu8(am, bm));
    add(acc[4], _mm256_avg_epu8(bm, cm));
    add(acc[5], average4(al, am, bl, bm));
    add(acc[6], average4(am, ar, bm, br));
    add(acc[7], average4(bl, bm, cl, cm));
    add(acc[8], average4(bm, br, cm, cr));
    // The rows below this pair are the rows above the next one.
    al = cl, am = cm, ar = cr;
  }
  for (int i = 0; i < 9; ++i) out[i] = sad_total(acc[i]);
}

// Frame blocks (16 rows) and field blocks (8), the only counts the refinement hands over.
void halfpel_ring(const uint8_t* ref, const uint8_t* cur, ptrdiff_t s, int32_t rows, int32_t out[9]) {
  if (rows == 16) halfpel_ring_rows<16>(ref, cur, s, out);
  else halfpel_ring_rows<8>(ref, cur, s, out);
}

}  // namespace

bm_result bm_search_avx2(const bm_env& env, bm_member m, const bm_call& c) {
  return detail::search_form<register_cost>(env, m, c);
}

bm_result bm_search_half_pel_avx2(const bm_env& env, bm_member m, const bm_call& c) {
  return detail::refine_half_pel(env, c, bm_search_avx2(env, m, c), detail::pack_rows, halfpel_ring);
}

}  // namespace venc_me_kernels
