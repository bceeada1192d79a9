// Neighbouring macroblocks and 4x4 blocks of the macroblock being decoded: a neighbour is
// available when it lies in the picture and belongs to the current slice. MBAFF frames find
// the macroblock and row by the shared table of neighbouring locations.
#pragma once

#include "avc_mbaff.h"
#include "mb_info.h"

namespace zandu::avcdec {

// MBAFF frames: the macroblock holding the luma (max_h 16) or chroma (max_h 8) location
// (xN, yN) of the current macroblock and the row yM there; null when not available.
inline avcdec_mb_info* avcdec_mbaff_neighbour(const avcdec_slice_ctx& c, int xN, int yN, int max_w, int max_h,
                                              int* ym) {
  const int py = c.mb_y >> 1;
  auto pair_top = [&](int p) -> avcdec_mb_info* {
    const avc::mbaff_pair_step d = avc::mbaff_pair_offset(p);
    const int x = c.mb_x + d.dx, y = py + d.dy;
    if (x < 0 || y < 0 || x >= c.width_mbs) return nullptr;
    avcdec_mb_info* m = c.mbs + 2 * y * c.width_mbs + x;
    return m->slice == c.slice_num ? m : nullptr;
  };
  avcdec_mb_info* found[5] = {};
  const avc::mbaff_location loc =
      avc::mbaff_neighbour(!c.field_mb, !c.mb_bottom, xN, yN, max_w, max_h, [&](int p) {
        found[p] = pair_top(p);
        return found[p] && found[p]->field;
      });
  if (loc.pair == avc::MBAFF_NONE) return nullptr;
  avcdec_mb_info* m;
  if (loc.pair == avc::MBAFF_CURRENT) {
    m = c.mbs + c.mb_addr - (c.mb_bottom && !loc.bottom ? c.width_mbs : 0);
  } else {
    m = found[loc.pair] ? found[loc.pair] : pair_top(loc.pair);
    if (!m) return nullptr;
    m += loc.bottom ? c.width_mbs : 0;
  }
  *ym = loc.y;
  return m;
}

// The macroblock at offset (dx, dy) from the current one, or null when not available: the
// left (-1, 0), upper (0, -1), upper-right (1, -1) and upper-left (-1, -1) ones, and (0, 0).
inline avcdec_mb_info* avcdec_neighbour_mb(const avcdec_slice_ctx& c, int dx, int dy) {
  if (c.mbaff) {
    if (dx == 0 && dy == 0) return c.mbs + c.mb_addr;
    int ym = 0;
    return avcdec_mbaff_neighbour(c, dx < 0 ? -1 : dx > 0 ? 16 : 0, dy < 0 ? -1 : 0, 16, 16, &ym);
  }
  const int x = c.mb_x + dx, y = c.mb_y + dy;
  if (x < 0 || y < 0 || x >= c.width_mbs || y >= c.height_mbs) return nullptr;
  avcdec_mb_info* m = c.mbs + y * c.width_mbs + x;
  if (dx == 0 && dy == 0) return m;
  return m->slice == c.slice_num && (dy < 0 || dx < 0) ? m : nullptr;
}

// The 4x4 block holding luma sample (xN, yN) relative to the current macroblock (-1..16):
// its macroblock (null when not available) and raster index there.
inline avcdec_mb_info* avcdec_neighbour_at(const avcdec_slice_ctx& c, int xN, int yN, int* index) {
  if (unsigned(xN) < 16 && unsigned(yN) < 16) {  // inside the current macroblock (MBAFF too)
    *index = 4 * (yN >> 2) + (xN >> 2);
    return c.mbs + c.mb_addr;
  }
  if (c.mbaff) {
    int ym = 0;
    avcdec_mb_info* m = avcdec_mbaff_neighbour(c, xN, yN, 16, 16, &ym);
    *index = 4 * (ym >> 2) + (((xN + 16) & 15) >> 2);
    return m;
  }
  int dx = 0, dy = 0;
  if (xN < 0) { dx = -1; xN += 16; } else if (xN > 15) { dx = 1; xN -= 16; }
  if (yN < 0) { dy = -1; yN += 16; } else if (yN > 15) return nullptr;
  if (dx > 0 && dy == 0) return nullptr;
  *index = 4 * (yN >> 2) + (xN >> 2);
  return avcdec_neighbour_mb(c, dx, dy);
}

// The 4x4 block at (bx, by) in 4x4 units relative to the current macroblock (-1..4), taken at
// its upper-left sample (the row above or the column to the left for -1).
inline avcdec_mb_info* avcdec_neighbour_blk(const avcdec_slice_ctx& c, int bx, int by, int* index) {
  return avcdec_neighbour_at(c, bx < 0 ? -1 : 4 * bx, by < 0 ? -1 : 4 * by, index);
}

// The 4:2:0 chroma 4x4 block at (bx, by) (-1..1): its macroblock and index (2 x row + column).
inline avcdec_mb_info* avcdec_neighbour_chroma(const avcdec_slice_ctx& c, int bx, int by, int* index) {
  avcdec_mb_info* cur = c.mbs + c.mb_addr;
  if (bx >= 0 && by >= 0) {
    *index = 2 * by + bx;
    return cur;
  }
  if (c.mbaff) {
    int ym = 0;
    avcdec_mb_info* m = avcdec_mbaff_neighbour(c, bx < 0 ? -1 : 4 * bx, by < 0 ? -1 : 4 * by, 8, 8, &ym);
    *index = 2 * (ym >> 2) + (bx < 0 ? 1 : bx);
    return m;
  }
  *index = 2 * (by < 0 ? 1 : by) + (bx < 0 ? 1 : bx);
  return avcdec_neighbour_mb(c, bx < 0 ? -1 : 0, by < 0 ? -1 : 0);
}

// Decoding order (4x4 block index) of the block at raster position r of a macroblock.
inline int blk_from_raster(int r) {
  static constexpr uint8_t kOrder[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
  return kOrder[r];
}

}  // namespace zandu::avcdec
