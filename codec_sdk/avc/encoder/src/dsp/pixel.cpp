// Plain pixel-block members and their row routines.
#include "dsp/pixel.h"

namespace avcenc {

// Strides are in bytes and may differ, but a source row must not overlap its destination row,
// since each goes through memcpy.
void avcenc_copy_rows(int32_t width, int32_t rows, uint8_t* dst, const uint8_t* src, int32_t dst_stride,
                      int32_t src_stride) {
  for (int32_t y = 0; y < rows; ++y) std::memcpy(dst + y * dst_stride, src + y * src_stride, static_cast<size_t>(width));
}

// `a` is first moved into `dst` unless it already lies there at the same stride, then `b` is
// averaged in, so `dst` must not overlap `b`. Both sources share `src_stride`.
void avcenc_avg_rows(const uint8_t* a, int32_t rows, uint8_t* dst, const uint8_t* b, int32_t width,
                     int32_t dst_stride, int32_t src_stride) {
  detail::average_rows<zandu::avcdec::avcdec_plain_set>(a, rows, dst, b, width, dst_stride, src_stride);
}

void avcenc_weight_rows(uint8_t* block, int32_t width, int32_t rows, int32_t stride, int32_t weight, int32_t offset,
                        int32_t rounding, int32_t shift) {
  // Each row is its own source and destination, so the row member has to work in place.
  for (int32_t y = 0; y < rows; ++y) avcenc_weight_row_plain(block + y * stride, block + y * stride, weight, offset, rounding, shift, width);
}

const avcenc_pixel_kernels& avcenc_pixel_plain() {
  static constexpr avcenc_pixel_kernels k = detail::pixel_table<zandu::avcdec::avcdec_plain_set>();
  return k;
}

const avcenc_weight_block_kernels& avcenc_weight_block_plain() {
  using zandu::avcdec::avcdec_plain_set;
  // Each entry picks its path per call: shift 5 with rounding 16 runs the decoder's kernels, shift
  // 5 with rounding 15 falls back to avcenc_weight_rows.
  static constexpr avcenc_weight_block_kernels k{{detail::weight_block<avcdec_plain_set, 4>,
                                                  detail::weight_block<avcdec_plain_set, 8>,
                                                  detail::weight_block<avcdec_plain_set, 16>}};
  return k;
}

void avcenc_block_copy_plain(void* dst, const void* src, size_t count) {
  // memcpy needs valid pointers even for zero bytes, so the test lets an empty copy pass null.
  if (count) std::memcpy(dst, src, count);
}

}  // namespace avcenc
