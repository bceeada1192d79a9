// Intra predictors from neighbour arrays: the AVC decoder's prediction (one home for the
// standard's equations), called in its array form. The chroma DC member only fills the four
// values its caller derived.
#include <cstring>

#include "avcdec_kernels.h"
#include "dsp/pixel_kernels.h"

namespace avcenc {

namespace {

using zandu::avcdec::avcdec_intra_pred_arrays;
using zandu::avcdec::avcdec_intra_smooth_arrays;

template <int N, int Mode>
void pred_nxn(uint8_t* dst, const uint8_t* top, const uint8_t* left) {
  avcdec_intra_pred_arrays(dst, N, N, Mode, top, left);
}

// The decoder's smooth modes: 0 DC, 1 horizontal, 2 vertical, 3 plane.
template <int N, int Smooth>
void pred_smooth(uint8_t* dst, const uint8_t* top, const uint8_t* left) {
  avcdec_intra_smooth_arrays(dst, N, N, Smooth, top, left);
}

void chroma_dc(uint8_t* dst, const uint8_t* upper, const uint8_t* lower) {
  for (int y = 0; y < 8; ++y) {
    const uint8_t* pair = y < 4 ? upper : lower;
    std::memset(dst + 8 * y, pair[0], 4);
    std::memset(dst + 8 * y + 4, pair[1], 4);
  }
}

void ref_filter(uint8_t* top, uint8_t* left, int32_t corner, int32_t top_mask, int32_t left_mask) {
  zandu::avcdec::avcdec_intra_filter8x8_arrays(top, left, top_mask != 0, left_mask != 0, corner != 0);
}

void intra4x4_all(uint8_t* dst, const uint8_t* top, const uint8_t* left) {
  for (int m = 0; m < 9; ++m) avcdec_intra_pred_arrays(dst + 16 * m, 4, 4, m, top, left);
}
void intra8x8_all(uint8_t* dst, const uint8_t* top, const uint8_t* left) {
  for (int m = 0; m < 9; ++m) avcdec_intra_pred_arrays(dst + 64 * m, 8, 8, m, top, left);
}

}  // namespace

const avcenc_intra_kernels& avcenc_intra_plain() {
  static const avcenc_intra_kernels k{
      {pred_smooth<16, 2>, pred_smooth<16, 1>, pred_smooth<16, 0>, pred_smooth<16, 3>},
      {chroma_dc, pred_nxn<8, 1>, pred_nxn<8, 0>, pred_smooth<8, 3>},
      {pred_nxn<8, 0>, pred_nxn<8, 1>, pred_nxn<8, 2>, pred_nxn<8, 3>, pred_nxn<8, 4>, pred_nxn<8, 5>, pred_nxn<8, 6>,
       pred_nxn<8, 7>, pred_nxn<8, 8>},
      {pred_nxn<4, 0>, pred_nxn<4, 1>, pred_nxn<4, 2>, pred_nxn<4, 3>, pred_nxn<4, 4>, pred_nxn<4, 5>, pred_nxn<4, 6>,
       pred_nxn<4, 7>, pred_nxn<4, 8>},
      ref_filter,
      intra4x4_all,
      intra8x8_all};
  return k;
}

}  // namespace avcenc
