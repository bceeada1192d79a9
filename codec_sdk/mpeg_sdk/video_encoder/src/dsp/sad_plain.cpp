// Plain forms of the block-matching costs: SADs (full, against a packed block, at four
// neighbouring positions, against half-sample and bidirectional predictions), squared
// differences and the four half-sample planes.
#include <cstddef>
#include <cstdlib>

#include "kernels_internal.h"

namespace venc_kernels {
namespace {

// Reference sample at half-sample offsets (hx, hy).
inline int32_t interpolated(const uint8_t* r, int32_t stride, int32_t hx, int32_t hy) {
  // Each case reads only the neighbours it needs, so a whole-sample position touches nothing to
  // the right or below.
  if (hx == 0 && hy == 0) return r[0];
  if (hy == 0) return (r[0] + r[1] + 1) >> 1;
  if (hx == 0) return (r[0] + r[stride] + 1) >> 1;
  // The four samples are rounded once. Averaging two rounded means would differ: 0, 0, 0, 1 gives
  // 0 here but 1 that way.
  return (r[0] + r[1] + r[stride] + r[stride + 1] + 2) >> 2;
}

// Bidirectional prediction sample: the rounded mean of the two interpolated samples.
inline int32_t bidirectional(const uint8_t* f, const uint8_t* b, int32_t stride, int32_t fhx, int32_t fhy,
                             int32_t bhx, int32_t bhy) {
  return (interpolated(f, stride, fhx, fhy) + interpolated(b, stride, bhx, bhy) + 1) >> 1;
}

// Once the running sum reaches the limit, the partial sum is returned, so a result at or above the
// limit only says that the candidate lost. With a limit of 500 and rows costing 300 and 250, it
// returns 550 after two rows.
int32_t sad_rows_with_exit(const uint8_t* ref, const block_cost_args* args, int32_t rows) {
  int32_t sum = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* a = ref + static_cast<ptrdiff_t>(r) * args->stride;
    const uint8_t* b = args->block + static_cast<ptrdiff_t>(r) * args->stride;
    for (int32_t c = 0; c < 16; ++c) sum += std::abs(a[c] - b[c]);
    if (sum >= args->limit) return sum;
  }
  return sum;
}

}  // namespace

// The block is packed at 16 bytes per row while the picture uses args->stride. The limit is not
// consulted, so the sum is complete.
int32_t sad_packed_16_plain(const uint8_t* picture, const block_cost_args* args) {
  int32_t sum = 0;
  for (int32_t r = 0; r < args->rows; ++r) {
    const uint8_t* a = picture + static_cast<ptrdiff_t>(r) * args->stride;
    const uint8_t* b = args->block + 16 * r;
    for (int32_t c = 0; c < 16; ++c) sum += std::abs(a[c] - b[c]);
  }
  return sum;
}

// Writes four planes of 544 bytes, 17 rows of 32, where plane k has hx = k & 1 and hy = k >> 1.
// Each plane gets rows + 1 rows of 17 samples, so rows must not exceed 16. The reference is read
// one row and one column beyond that. Plane 3, row 2, column 5 is at 1632 + 64 + 5 = 1701.
void halfpel_planes_plain(const uint8_t* ref, int32_t stride, uint8_t* planes, int32_t rows) {
  for (int32_t r = 0; r <= rows; ++r) {
    const uint8_t* s = ref + static_cast<ptrdiff_t>(r) * stride;
    for (int32_t c = 0; c <= 16; ++c) {
      for (int32_t k = 0; k < 4; ++k)
        planes[544 * k + 32 * r + c] = static_cast<uint8_t>(interpolated(s + c, stride, k & 1, k >> 1));
    }
  }
}

void sad_four_positions_plain(const uint8_t* ref, const block_cost_args* args, int32_t out[4]) {
  // The results are in the order: the position itself, right, below, below right.
  const ptrdiff_t offsets[4] = {0, 1, args->stride, static_cast<ptrdiff_t>(args->stride) + 1};
  for (int32_t k = 0; k < 4; ++k) out[k] = sad_packed_16_plain(ref + offsets[k], args);
}

int32_t sad_halfpel_16_plain(const uint8_t* ref, int32_t hx, int32_t hy, const block_cost_args* args) {
  // Only this whole-sample case can return a partial sum.
  if (hx == 0 && hy == 0) return sad_rows_with_exit(ref, args, args->rows);
  // Half-sample positions: the full sum, no early exit.
  int32_t sum = 0;
  for (int32_t r = 0; r < args->rows; ++r) {
    const uint8_t* a = ref + static_cast<ptrdiff_t>(r) * args->stride;
    const uint8_t* b = args->block + static_cast<ptrdiff_t>(r) * args->stride;
    for (int32_t c = 0; c < 16; ++c) sum += std::abs(interpolated(a + c, args->stride, hx, hy) - b[c]);
  }
  return sum;
}

// The row count is fixed at 8 here and at 16 in the next function; args->rows is ignored.
int32_t sad_16x8_plain(const uint8_t* ref, const block_cost_args* args) { return sad_rows_with_exit(ref, args, 8); }

int32_t sad_16x16_plain(const uint8_t* ref, const block_cost_args* args) {
  return sad_rows_with_exit(ref, args, 16);
}

// No limit applies. Sixteen rows total at most 256 x 65025, well within 32 bits.
int32_t sse_halfpel_16_plain(const uint8_t* ref, const uint8_t* cur, int32_t stride, int32_t hx, int32_t hy,
                             int32_t rows) {
  int32_t sum = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* a = ref + static_cast<ptrdiff_t>(r) * stride;
    const uint8_t* b = cur + static_cast<ptrdiff_t>(r) * stride;
    for (int32_t c = 0; c < 16; ++c) {
      const int32_t d = interpolated(a + c, stride, hx, hy) - b[c];
      sum += d * d;
    }
  }
  return sum;
}

int32_t sad_bidir_16_plain(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride, int32_t fhx,
                           int32_t fhy, int32_t bhx, int32_t bhy, int32_t rows) {
  int32_t sum = 0;
  for (int32_t r = 0; r < rows; ++r) {
    // One offset serves both references and the current picture, so all three must share the
    // stride.
    const ptrdiff_t o = static_cast<ptrdiff_t>(r) * stride;
    for (int32_t c = 0; c < 16; ++c)
      sum += std::abs(bidirectional(fwd + o + c, bwd + o + c, stride, fhx, fhy, bhx, bhy) - cur[o + c]);
  }
  return sum;
}

int32_t sse_bidir_16_plain(const uint8_t* fwd, const uint8_t* bwd, const uint8_t* cur, int32_t stride, int32_t fhx,
                           int32_t fhy, int32_t bhx, int32_t bhy, int32_t rows) {
  int32_t sum = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const ptrdiff_t o = static_cast<ptrdiff_t>(r) * stride;
    for (int32_t c = 0; c < 16; ++c) {
      // The error is taken against the final rounded prediction, after each reference has been
      // interpolated and rounded by itself.
      const int32_t d = bidirectional(fwd + o + c, bwd + o + c, stride, fhx, fhy, bhx, bhy) - cur[o + c];
      sum += d * d;
    }
  }
  return sum;
}

}  // namespace venc_kernels
