// The eight put/average kernels of motion-compensated prediction on an 8-sample-wide block,
// in plain and SIMD forms, and their two tables.
#pragma once

#include <cstdint>

// (source, destination, width, height, source stride, destination stride).
using pred_kernel_fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t src_stride,
                                int32_t dst_stride);
// Indexed by average + 2 x vertical half + 4 x horizontal half.
struct prediction_kernel_table {
  pred_kernel_fn k[8];
};
// The kernels of both sets, in table order.
#define VENC_PRED_KERNEL(name) \
  void name(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t src_stride, int32_t dst_stride);
VENC_PRED_KERNEL(pred_copy) VENC_PRED_KERNEL(pred_avg) VENC_PRED_KERNEL(pred_copy_v) VENC_PRED_KERNEL(pred_avg_v)
VENC_PRED_KERNEL(pred_copy_h) VENC_PRED_KERNEL(pred_avg_h) VENC_PRED_KERNEL(pred_copy_hv) VENC_PRED_KERNEL(pred_avg_hv)
VENC_PRED_KERNEL(pred_copy_simd) VENC_PRED_KERNEL(pred_avg_simd) VENC_PRED_KERNEL(pred_copy_v_simd)
VENC_PRED_KERNEL(pred_avg_v_simd) VENC_PRED_KERNEL(pred_copy_h_simd) VENC_PRED_KERNEL(pred_avg_h_simd)
VENC_PRED_KERNEL(pred_copy_hv_simd) VENC_PRED_KERNEL(pred_avg_hv_simd)
#undef VENC_PRED_KERNEL
const prediction_kernel_table& prediction_kernels_plain();
const prediction_kernel_table& prediction_kernels_simd();
