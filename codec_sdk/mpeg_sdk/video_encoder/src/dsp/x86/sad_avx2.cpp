// AVX2 forms of the block-matching costs: two rows per instruction. They return what the
// SSE2 forms return, also where those stop early: the limit is tested after each pair of
// rows, and when the pair reaches it the sum after its first row is returned where that row
// alone reached the limit already, as the SSE2 forms' test after every row stops there.
// An odd row count (never met in the encoder, whose blocks have 16 or 8 rows) is handed to
// the SSE2 form.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "avx2_common.h"
#include "kernels_internal.h"

namespace venc_kernels {
namespace {

using namespace avx2;

// SAD of an even number of rows: `pair(r)` gives the psadbw of rows r and r + 1. With Exit,
// the SSE2 forms' early exit at `limit`.
template <bool Exit, class Pair>
int32_t sad_rows(int32_t rows, int32_t limit, const Pair& pair) {
  int32_t sum = 0;
  for (int32_t r = 0; r < rows; r += 2) {
    const __m256i v = pair(r);
    const int32_t next = sum + sad_total(v);
    if (Exit && next >= limit) {
      const __m128i lo = _mm256_castsi256_si128(v);
      const int32_t first = sum + _mm_cvtsi128_si32(_mm_add_epi32(lo, _mm_unpackhi_epi64(lo, lo)));
      return first >= limit ? first : next;
    }
    sum = next;
  }
  return sum;
}

int32_t sad_with_exit(const uint8_t* ref, const block_cost_args* args) {
  if (args->rows & 1) return sad_16x16_sse2(ref, args);
  const ptrdiff_t s = args->stride;
  const uint8_t* cur = args->block;
  return sad_rows<true>(args->rows, args->limit, [&](int32_t r) {
    return _mm256_sad_epu8(load_rows(ref + r * s, s), load_rows(cur + r * s, s));
  });
}

template <bool Squares>
int32_t bidir(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride, int32_t fhx, int32_t fhy,
              int32_t bhx, int32_t bhy, int32_t rows) {
  const ptrdiff_t s = stride;
  __m256i acc = _mm256_setzero_si256();
  for (int32_t r = 0; r < rows; r += 2) {
    const ptrdiff_t o = r * s;
    const __m256i p = _mm256_avg_epu8(interpolated_rows(fwd + o, s, fhx, fhy), interpolated_rows(bwd + o, s, bhx, bhy));
    const __m256i c = load_rows(cur + o, s);
    acc = _mm256_add_epi32(acc, Squares ? squares32(p, c) : _mm256_sad_epu8(p, c));
  }
  return Squares ? sum32(acc) : sad_total(acc);
}

}  // namespace

int32_t sad_packed_16_avx2(const uint8_t* picture, const block_cost_args* args) {
  if (args->rows & 1) return sad_packed_16_sse2(picture, args);
  const ptrdiff_t s = args->stride;
  const uint8_t* packed = args->block;
  return sad_rows<false>(args->rows, 0, [&](int32_t r) {
    return _mm256_sad_epu8(load_rows(picture + r * s, s),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + 16 * r)));
  });
}

// The four half-sample planes of a (rows + 1) x 17 neighbourhood, two rows per register; the
// last row and column 16 as the SSE2 form writes them. Only columns 0 to 16 of each 32-byte
// plane row are written.
void halfpel_planes_avx2(const uint8_t* ref, int32_t stride, uint8_t* planes, int32_t rows) {
  if (rows & 1) return halfpel_planes_sse2(ref, stride, planes, rows);
  const ptrdiff_t s = stride;
  const auto store_rows = [](uint8_t* out, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm256_extracti128_si256(v, 1));
  };
  for (int32_t r = 0; r < rows; r += 2) {
    const uint8_t* p = ref + r * s;
    const __m256i a = load_rows(p, s), b = load_rows(p + 1, s), c = load_rows(p + s, s), d = load_rows(p + s + 1, s);
    uint8_t* out = planes + 32 * r;
    store_rows(out, a);
    store_rows(out + 544, _mm256_avg_epu8(a, b));
    store_rows(out + 1088, _mm256_avg_epu8(a, c));
    store_rows(out + 1632, average4(a, b, c, d));
  }
  // The last row alone: its row below is the last one the neighbourhood reads.
  const uint8_t* p = ref + rows * s;
  const __m256i a = _mm256_castsi128_si256(load16(p)), b = _mm256_castsi128_si256(load16(p + 1));
  const __m256i c = _mm256_castsi128_si256(load16(p + s)), d = _mm256_castsi128_si256(load16(p + s + 1));
  uint8_t* out = planes + 32 * rows;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(a));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 544), _mm256_castsi256_si128(_mm256_avg_epu8(a, b)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 1088), _mm256_castsi256_si128(_mm256_avg_epu8(a, c)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 1632), _mm256_castsi256_si128(average4(a, b, c, d)));
  for (int32_t r = 0; r <= rows; ++r) {
    const uint8_t* q = ref + r * s + 16;
    const int32_t a16 = q[0], b16 = q[1], c16 = q[s], d16 = q[s + 1];
    uint8_t* o = planes + 32 * r + 16;
    o[0] = static_cast<uint8_t>(a16);
    o[544] = static_cast<uint8_t>((a16 + b16 + 1) >> 1);
    o[1088] = static_cast<uint8_t>((a16 + c16 + 1) >> 1);
    o[1632] = static_cast<uint8_t>((a16 + b16 + c16 + d16 + 2) >> 2);
  }
}

void sad_four_positions_avx2(const uint8_t* ref, const block_cost_args* args, int32_t out[4]) {
  if (args->rows & 1) return sad_four_positions_sse2(ref, args, out);
  const ptrdiff_t s = args->stride;
  const uint8_t* packed = args->block;
  __m256i acc0 = _mm256_setzero_si256(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
  for (int32_t r = 0; r < args->rows; r += 2) {
    const uint8_t* p = ref + r * s;
    const __m256i blk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + 16 * r));
    acc0 = _mm256_add_epi32(acc0, _mm256_sad_epu8(load_rows(p, s), blk));
    acc1 = _mm256_add_epi32(acc1, _mm256_sad_epu8(load_rows(p + 1, s), blk));
    acc2 = _mm256_add_epi32(acc2, _mm256_sad_epu8(load_rows(p + s, s), blk));
    acc3 = _mm256_add_epi32(acc3, _mm256_sad_epu8(load_rows(p + s + 1, s), blk));
  }
  out[0] = sad_total(acc0);
  out[1] = sad_total(acc1);
  out[2] = sad_total(acc2);
  out[3] = sad_total(acc3);
}

int32_t sad_halfpel_16_avx2(const uint8_t* ref, int32_t hx, int32_t hy, const block_cost_args* args) {
  if (args->rows & 1) return sad_halfpel_16_sse2(ref, hx, hy, args);
  const ptrdiff_t s = args->stride;
  const uint8_t* cur = args->block;
  return sad_rows<true>(args->rows, args->limit, [&](int32_t r) {
    return _mm256_sad_epu8(interpolated_rows(ref + r * s, s, hx, hy), load_rows(cur + r * s, s));
  });
}

int32_t sad_16x8_avx2(const uint8_t* ref, const block_cost_args* args) { return sad_with_exit(ref, args); }
int32_t sad_16x16_avx2(const uint8_t* ref, const block_cost_args* args) { return sad_with_exit(ref, args); }

int32_t sse_halfpel_16_avx2(const uint8_t* ref, const uint8_t* cur, int32_t stride, int32_t hx, int32_t hy,
                            int32_t rows) {
  if (rows & 1) return sse_halfpel_16_sse2(ref, cur, stride, hx, hy, rows);
  const ptrdiff_t s = stride;
  __m256i acc = _mm256_setzero_si256();
  for (int32_t r = 0; r < rows; r += 2)
    acc = _mm256_add_epi32(acc, squares32(interpolated_rows(ref + r * s, s, hx, hy), load_rows(cur + r * s, s)));
  return sum32(acc);
}

int32_t sad_bidir_16_avx2(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride, int32_t fhx,
                          int32_t fhy, int32_t bhx, int32_t bhy, int32_t rows) {
  if (rows & 1) return sad_bidir_16_sse2(fwd, bwd, cur, stride, fhx, fhy, bhx, bhy, rows);
  return bidir<false>(fwd, bwd, cur, stride, fhx, fhy, bhx, bhy, rows);
}

int32_t sse_bidir_16_avx2(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride, int32_t fhx,
                          int32_t fhy, int32_t bhx, int32_t bhy, int32_t rows) {
  if (rows & 1) return sse_bidir_16_sse2(fwd, bwd, cur, stride, fhx, fhy, bhx, bhy, rows);
  return bidir<true>(fwd, bwd, cur, stride, fhx, fhy, bhx, bhy, rows);
}

}  // namespace venc_kernels
