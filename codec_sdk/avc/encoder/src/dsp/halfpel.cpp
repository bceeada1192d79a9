// The half-sample window of the sub-sample refinement, plain member: full, horizontal,
// vertical and centre planes side by side in 128-byte rows; window row r and column c stand
// for source row r - 3 and column c - 1.
#include "dsp/pixel_kernels.h"

namespace avcenc {

namespace {
inline int32_t tap(const int32_t* p) { return p[0] - 5 * p[1] + 20 * p[2] + 20 * p[3] - 5 * p[4] + p[5]; }
inline uint8_t clip(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
}  // namespace

void avcenc_halfpel_plain(const uint8_t* src, uint8_t* window, int16_t*, int32_t w, int32_t h, int32_t stride) {
  // Unrounded horizontal sums of the last six source rows, per window column.
  int32_t sums[6][20], full[6][20];
  for (int r = 0; r < h + 6; ++r) {
    const uint8_t* row = src + (r - 3) * stride;
    uint8_t* out = window + r * kHalfpelPitch;
    int32_t* bs = sums[r % 6];
    int32_t* fs = full[r % 6];
    for (int c = 0; c <= w + 1; ++c) {
      const int32_t p[6] = {row[c - 3], row[c - 2], row[c - 1], row[c], row[c + 1], row[c + 2]};
      bs[c] = tap(p);
      fs[c] = row[c - 1];
      out[c] = static_cast<uint8_t>(fs[c]);
      out[32 + c] = clip((bs[c] + 16) >> 5);
    }
    if (r < 5) continue;
    // Window row r - 3 from source rows r - 8 .. r - 3 (window rows r - 5 .. r).
    uint8_t* mid = window + (r - 3) * kHalfpelPitch;
    for (int c = 0; c <= w + 1; ++c) {
      int32_t fv[6], bv[6];
      for (int k = 0; k < 6; ++k) {
        fv[k] = full[(r - 5 + k) % 6][c];
        bv[k] = sums[(r - 5 + k) % 6][c];
      }
      mid[64 + c] = clip((tap(fv) + 16) >> 5);
      mid[96 + c] = clip((tap(bv) + 512) >> 10);
    }
  }
}

}  // namespace avcenc
