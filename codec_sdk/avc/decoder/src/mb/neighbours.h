// Neighbouring macroblocks and 4x4 blocks of the macroblock being decoded (frames): a
// neighbour is available when it lies in the picture and belongs to the current slice.
#pragma once

#include "mb_info.h"

namespace zandu::avcdec {

// The macroblock at offset (dx, dy) from the current one, or null when not available.
inline avcdec_mb_info* avcdec_neighbour_mb(const avcdec_slice_ctx& c, int dx, int dy) {
  const int x = c.mb_x + dx, y = c.mb_y + dy;
  if (x < 0 || y < 0 || x >= c.width_mbs || y >= c.height_mbs) return nullptr;
  avcdec_mb_info* m = c.mbs + y * c.width_mbs + x;
  if (dx == 0 && dy == 0) return m;
  return m->slice == c.slice_num && (dy < 0 || dx < 0) ? m : nullptr;
}

// The 4x4 block at (bx, by) in 4x4 units relative to the current macroblock (-1..4): its
// macroblock (null when not available) and raster index there.
inline avcdec_mb_info* avcdec_neighbour_blk(const avcdec_slice_ctx& c, int bx, int by, int* index) {
  int dx = 0, dy = 0;
  if (bx < 0) { dx = -1; bx += 4; } else if (bx > 3) { dx = 1; bx -= 4; }
  if (by < 0) { dy = -1; by += 4; } else if (by > 3) return nullptr;
  if (dx > 0 && dy == 0) return nullptr;
  *index = 4 * by + bx;
  return avcdec_neighbour_mb(c, dx, dy);
}

// Decoding order (4x4 block index) of the block at raster position r of a macroblock.
inline int blk_from_raster(int r) {
  static constexpr uint8_t kOrder[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
  return kOrder[r];
}

}  // namespace zandu::avcdec
