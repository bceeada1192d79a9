#include "prediction.h"

#include "cpu_features.h"
#include "encoder.h"
#include "kernels_internal.h"
#include "status.h"

std::atomic<const prediction_kernel_table*> prediction_kernels{nullptr};

void select_prediction_kernels() {
  // The SIMD set is SSE2 code: without SSE2 the plain set serves, whatever the feature word says.
  const bool simd = (venc_cpu_detect() & VENC_CPU_MMX) != 0 && venc_kernels::venc_simd_forms_usable();
  prediction_kernels.store(simd ? &prediction_kernels_simd() : &prediction_kernels_plain(),
                           std::memory_order_release);
}

namespace {

const prediction_kernel_table& kernels() {
  const prediction_kernel_table* t = prediction_kernels.load(std::memory_order_acquire);
  return t != nullptr ? *t : prediction_kernels_plain();
}

// Truncating halving (toward zero) of a vector component.
inline int32_t half_toward_zero(int32_t v) { return v / 2; }

void predict_luma(const prediction_kernel_table& k, uint8_t* dst, int32_t ds, const uint8_t* ref, int32_t f,
                  int32_t rs, int32_t height, int32_t x, int32_t y, int32_t h, int32_t v, int32_t average) {
  const int32_t idx = average + 2 * (v & 1) + 4 * (h & 1);
  const uint8_t* s = ref + f + x + rs * (y + (v >> 1)) + (h >> 1);
  k.k[idx](s, dst, 8, height, rs, ds);
  k.k[idx](s + 8, dst + 8, 8, height, rs, ds);
}

}  // namespace

void predict_block_420(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride, uint8_t* const ref[3],
                       int32_t f, int32_t rs, int32_t height, int32_t x, int32_t y, int32_t h, int32_t v,
                       int32_t average) {
  const prediction_kernel_table& k = kernels();
  predict_luma(k, dst[0] + dst_offset, dst_stride, ref[0], f, rs, height, x, y, h, v, average);
  const int32_t hc = half_toward_zero(h), vc = half_toward_zero(v);
  const int32_t idx = average + 2 * (vc & 1) + 4 * (hc & 1);
  const int32_t off = ((f + x) >> 1) + (rs / 2) * ((y >> 1) + (vc >> 1)) + (hc >> 1);
  for (int c = 1; c <= 2; ++c)
    k.k[idx](ref[c] + off, dst[c] + dst_offset / 2, 8, height / 2, rs / 2, dst_stride / 2);
}

void predict_block_422(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride, uint8_t* const ref[3],
                       int32_t f, int32_t rs, int32_t height, int32_t x, int32_t y, int32_t h, int32_t v,
                       int32_t average) {
  const prediction_kernel_table& k = kernels();
  predict_luma(k, dst[0] + dst_offset, dst_stride, ref[0], f, rs, height, x, y, h, v, average);
  const int32_t hc = half_toward_zero(h);
  const int32_t idx = average + 2 * (v & 1) + 4 * (hc & 1);
  const int32_t off = ((f + x) >> 1) + (rs / 2) * (y + (v >> 1)) + (hc >> 1);
  for (int c = 1; c <= 2; ++c)
    k.k[idx](ref[c] + off, dst[c] + dst_offset / 2, 8, height, rs / 2, dst_stride / 2);
}

void predict_block_444(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride, uint8_t* const ref[3],
                       int32_t f, int32_t rs, int32_t height, int32_t x, int32_t y, int32_t h, int32_t v,
                       int32_t average) {
  const prediction_kernel_table& k = kernels();
  for (int c = 0; c < 3; ++c)
    predict_luma(k, dst[c] + dst_offset, dst_stride, ref[c], f, rs, height, x, y, h, v, average);
}

namespace {

// Whether columns [c, c + n) and lines [r, r + m) lie inside a plane of w x l samples.
inline bool inside(int64_t c, int64_t n, int64_t r, int64_t m, int64_t w, int64_t l) {
  return c >= 0 && r >= 0 && c + n <= w && r + m <= l;
}

// Whether every sample the driver of the chroma format reads for vector (h, v) lies inside a
// reference of w x l luma samples: the luma block with its interpolation column and line, and
// the chroma blocks with the vectors the drivers derive.
bool reads_inside(int32_t chroma_format, int32_t f, int32_t w, int32_t l, int32_t height, int32_t x, int32_t y,
                  int32_t h, int32_t v) {
  if (!inside(static_cast<int64_t>(x) + (h >> 1), 16 + (h & 1), static_cast<int64_t>(y) + (v >> 1),
              height + (v & 1), w, l))
    return false;
  if (chroma_format == 3) return true;  // chroma read exactly as luma
  const int32_t hc = half_toward_zero(h);
  const int64_t cx = ((static_cast<int64_t>(f) + x) >> 1) - (f >> 1) + (hc >> 1);
  if (chroma_format == 1) {
    const int32_t vc = half_toward_zero(v);
    return inside(cx, 8 + (hc & 1), (y >> 1) + (vc >> 1), height / 2 + (vc & 1), w >> 1, l >> 1);
  }
  return inside(cx, 8 + (hc & 1), static_cast<int64_t>(y) + (v >> 1), height + (v & 1), w >> 1, l);
}

// Vector clipping of the clipping drivers against a reference of w x l luma samples (lines of
// the field for a field reference; f selects the field). A block crossing the left or right
// edge loses the horizontal component; one that still reads outside the reference gets the
// zero vector (1). -1 when even the co-located block lies outside, else 0.
int32_t clip_vector(int32_t chroma_format, int32_t f, int32_t w, int32_t l, int32_t height, int32_t x, int32_t y,
                    int32_t* h, int32_t* v) {
  const int64_t left = static_cast<int64_t>(x) + (*h >> 1);
  if (left < 0 || left + 16 + (*h & 1) > w) *h = 0;
  if (reads_inside(chroma_format, f, w, l, height, x, y, *h, *v)) return 0;
  *h = 0;
  *v = 0;
  return reads_inside(chroma_format, f, w, l, height, x, y, 0, 0) ? 1 : -1;
}

}  // namespace

int32_t predict_block_clipped_420(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride,
                                  uint8_t* const ref[3], int32_t f, int32_t rs, int32_t w, int32_t l,
                                  int32_t height, int32_t x, int32_t y, int32_t h, int32_t v, int32_t average) {
  const int32_t r = clip_vector(1, f, w, l, height, x, y, &h, &v);
  if (r < 0) return 1;
  predict_block_420(dst, dst_offset, dst_stride, ref, f, rs, height, x, y, h, v, average);
  return r;
}
int32_t predict_block_clipped_422(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride,
                                  uint8_t* const ref[3], int32_t f, int32_t rs, int32_t w, int32_t l,
                                  int32_t height, int32_t x, int32_t y, int32_t h, int32_t v, int32_t average) {
  const int32_t r = clip_vector(2, f, w, l, height, x, y, &h, &v);
  if (r < 0) return 1;
  predict_block_422(dst, dst_offset, dst_stride, ref, f, rs, height, x, y, h, v, average);
  return r;
}
int32_t predict_block_clipped_444(uint8_t* const dst[3], int32_t dst_offset, int32_t dst_stride,
                                  uint8_t* const ref[3], int32_t f, int32_t rs, int32_t w, int32_t l,
                                  int32_t height, int32_t x, int32_t y, int32_t h, int32_t v, int32_t average) {
  const int32_t r = clip_vector(3, f, w, l, height, x, y, &h, &v);
  if (r < 0) return 1;
  predict_block_444(dst, dst_offset, dst_stride, ref, f, rs, height, x, y, h, v, average);
  return r;
}

void select_encoder_prediction_driver(predict_block_fn* slot, int32_t chroma_format) {
  switch (chroma_format) {
    case 1: *slot = predict_block_420; break;
    case 2: *slot = predict_block_422; break;
    case 3: *slot = predict_block_444; break;
    default: break;
  }
  select_prediction_kernels();
}

void select_prediction_drivers(predict_block_clipped_fn* slot, int32_t chroma_format) {
  switch (chroma_format) {
    case 1: *slot = predict_block_clipped_420; break;
    case 2: *slot = predict_block_clipped_422; break;
    case 3: *slot = predict_block_clipped_444; break;
    default: break;
  }
  select_prediction_kernels();
}

namespace {

// Asks for the samples of `rows` lines of `width` (plus the interpolation column) at p.
inline void prefetch_area(const uint8_t* p, int32_t stride, int32_t rows, int32_t width) {
  for (int32_t r = 0; r < rows; ++r, p += stride) {
    __builtin_prefetch(p);
    if (((reinterpret_cast<uintptr_t>(p) & 63) + width) > 64) __builtin_prefetch(p + width);
  }
}

// The reference samples that the next macroblock of the row reads if it moves as this one does
// (frame vector h, v in half samples), asked for ahead of its prediction: motion search reads
// the source planes, so the reconstructed ones are not in the caches.
void prefetch_next_reference(const venc_encoder* e, uint8_t* const ref[3], int32_t stride, int32_t x, int32_t y,
                             int32_t h, int32_t v) {
  const int64_t nx = static_cast<int64_t>(x) + 16 + (h >> 1), ny = static_cast<int64_t>(y) + (v >> 1);
  if (nx < 0 || ny < 0 || nx + 17 > e->params.coded_width || ny + 17 > e->params.coded_height) return;
  prefetch_area(ref[0] + nx + ny * stride, stride, 17, 17);
  const int32_t cf = e->settings.chroma_format;
  if (cf != 1 && cf != 2) return;
  const int64_t cx = nx >> 1, cy = cf == 1 ? ny >> 1 : ny;
  const int32_t rows = cf == 1 ? 9 : 17;
  for (int c = 1; c <= 2; ++c) prefetch_area(ref[c] + cx + cy * (stride / 2), stride / 2, rows, 9);
}

}  // namespace

void form_macroblock_prediction(venc_encoder* e, uint8_t* const fwd[3], uint8_t* const bwd[3], uint8_t* const dst[3],
                                int32_t width, int32_t x, int32_t y, int32_t picture_coding_type,
                                const venc_macroblock* m) {
  const predict_block_fn F = e->coding.predict;
  // The next macroblock's slot of the prediction store follows this one; the store is written
  // once a picture and has left the caches, so its lines are asked for ahead of the writes.
  if (x + 16 < e->params.coded_width) {
    const int32_t slot = e->params.blocks_per_mb * 64;
    for (int32_t b = 0; b < slot; b += 64) __builtin_prefetch(dst[0] + slot + b, 1);
  }
  const uint8_t t = m->type;
  if (t & VENC_MB_INTRA) return;
  const int32_t mt = m->motion_type;
  if (x + 16 < e->params.coded_width) {
    if ((t & VENC_MB_FORWARD) || picture_coding_type == VENC_PICTURE_P)
      prefetch_next_reference(e, fwd, width, x, y, venc_mv(m, 0, 0, 0), venc_mv(m, 0, 0, 1));
    if (t & VENC_MB_BACKWARD) prefetch_next_reference(e, bwd, width, x, y, venc_mv(m, 0, 1, 0), venc_mv(m, 0, 1, 1));
  }
  bool forward_done = false;
  if ((t & VENC_MB_FORWARD) || picture_coding_type == VENC_PICTURE_P) {
    forward_done = true;
    const int32_t h = venc_mv(m, 0, 0, 0), v = venc_mv(m, 0, 0, 1);
    if (mt == VENC_MOTION_FRAME || !(t & VENC_MB_FORWARD)) {
      F(dst, 0, 16, fwd, 0, width, 16, x, y, h, v, 0);
    } else if (mt == VENC_MOTION_FIELD) {
      F(dst, 0, 32, fwd, m->field_select[0] ? width : 0, 2 * width, 8, x, y >> 1, h, v >> 1, 0);
      F(dst, 16, 32, fwd, m->field_select[2] ? width : 0, 2 * width, 8, x, y >> 1, venc_mv(m, 1, 0, 0),
        venc_mv(m, 1, 0, 1) >> 1, 0);
    } else if (mt == VENC_MOTION_DUAL_PRIME) {
      const int32_t vf = v >> 1, dx = m->dmv[0], dy = m->dmv[1];
      const int32_t hp = h > 0, vp = vf > 0;
      int32_t ax, ay, bx, by;
      const int32_t one_h = ((h + hp) >> 1) + dx, one_v = ((vf + vp) >> 1) + dy;
      const int32_t three_h = ((3 * h + hp) >> 1) + dx, three_v = ((3 * vf + vp) >> 1) + dy;
      const int32_t ps = e->picture.picture_structure;
      if (ps == 3) {
        if (e->top_field_first) {
          ax = one_h, ay = one_v - 1, bx = three_h, by = three_v + 1;
        } else {
          ax = three_h, ay = three_v - 1, bx = one_h, by = one_v + 1;
        }
      } else {
        ax = one_h, ay = one_v + (ps == 1 ? -1 : 1), bx = 0, by = 0;
      }
      F(dst, 0, 32, fwd, 0, 2 * width, 8, x, y >> 1, h, vf, 0);
      F(dst, 16, 32, fwd, width, 2 * width, 8, x, y >> 1, h, vf, 0);
      F(dst, 0, 32, fwd, width, 2 * width, 8, x, y >> 1, ax, ay, 1);
      F(dst, 16, 32, fwd, 0, 2 * width, 8, x, y >> 1, bx, by, 1);
    } else if (e->err != nullptr) {
      e->err("V021:Invalid motion_type");
    }
  }
  if (t & VENC_MB_BACKWARD) {
    const int32_t avg = forward_done ? 1 : 0;
    if (mt == VENC_MOTION_FRAME) {
      F(dst, 0, 16, bwd, 0, width, 16, x, y, venc_mv(m, 0, 1, 0), venc_mv(m, 0, 1, 1), avg);
    } else {
      F(dst, 0, 32, bwd, m->field_select[1] ? width : 0, 2 * width, 8, x, y >> 1, venc_mv(m, 0, 1, 0),
        venc_mv(m, 0, 1, 1) >> 1, avg);
      F(dst, 16, 32, bwd, m->field_select[3] ? width : 0, 2 * width, 8, x, y >> 1, venc_mv(m, 1, 1, 0),
        venc_mv(m, 1, 1, 1) >> 1, avg);
    }
  }
}
