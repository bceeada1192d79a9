// Plain put/average kernels of the motion-compensated prediction (the reference forms).
#include "mc_pred.h"

namespace {

// Plain kernels. `avg` averages the result into the destination; H and V select the
// horizontal and vertical half-sample interpolation.
template <bool kAvg, bool kH, bool kV>
void pred_kernel(const uint8_t* s, uint8_t* d, int32_t width, int32_t height, int32_t ss, int32_t ds) {
  // Half-sample modes read one sample past the block: the horizontal ones touch column `width`,
  // the vertical ones row `height`. An 8 x 8 block with both halves set therefore needs 9 x 9
  // readable source samples.
  for (int32_t y = 0; y < height; ++y, s += ss, d += ds) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t p;
      // All four samples are summed before a single rounding. Averaging two rounded pairs would
      // differ: samples 0, 1, 0, 0 give (1 + 2) >> 2 = 0 here, but 1 by way of pairs.
      if (kH && kV) p = (s[x] + s[x + 1] + s[x + ss] + s[x + ss + 1] + 2) >> 2;
      else if (kH) p = (s[x] + s[x + 1] + 1) >> 1;
      else if (kV) p = (s[x] + s[x + ss] + 1) >> 1;
      else p = s[x];
      // A second rounding, applied to the already rounded prediction: destination 10 and p 13 give
      // (10 + 13 + 1) >> 1 = 12. The destination must already hold the other prediction.
      if (kAvg) p = (d[x] + p + 1) >> 1;
      // No clamp is needed, since a rounded mean of bytes stays within 0 to 255.
      d[x] = static_cast<uint8_t>(p);
    }
  }
}

}  // namespace

void pred_copy(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_kernel<false, false, false>(s, d, w, h, ss, ds);
}
void pred_avg(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_kernel<true, false, false>(s, d, w, h, ss, ds);
}
void pred_copy_v(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  // The template flags run average, horizontal, vertical, whereas the table index gives vertical
  // weight 2 and horizontal weight 4.
  pred_kernel<false, false, true>(s, d, w, h, ss, ds);
}
void pred_avg_v(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_kernel<true, false, true>(s, d, w, h, ss, ds);
}
void pred_copy_h(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_kernel<false, true, false>(s, d, w, h, ss, ds);
}
void pred_avg_h(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_kernel<true, true, false>(s, d, w, h, ss, ds);
}
void pred_copy_hv(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_kernel<false, true, true>(s, d, w, h, ss, ds);
}
void pred_avg_hv(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  pred_kernel<true, true, true>(s, d, w, h, ss, ds);
}

const prediction_kernel_table& prediction_kernels_plain() {
  // Position is the selector: index 5 = 1 + 4 means average with horizontal half, hence
  // pred_avg_h.
  static const prediction_kernel_table t{
      {pred_copy, pred_avg, pred_copy_v, pred_avg_v, pred_copy_h, pred_avg_h, pred_copy_hv, pred_avg_hv}};
  return t;
}

#if !(defined(__x86_64__) || defined(__i386__))
// Without the SSE2 forms the SIMD table is the plain one.
const prediction_kernel_table& prediction_kernels_simd() { return prediction_kernels_plain(); }
#endif
