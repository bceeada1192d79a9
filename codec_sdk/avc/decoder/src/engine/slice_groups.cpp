/*
 * Assigns a slice group number to every macroblock of a picture. The work is done in map units
 * first, by one of seven layouts, and the result is then spread over macroblocks in raster order.
 * `setup_slice` asks for the map when the picture has more than one slice group and fails the
 * slice on false; `run_slice_data` steps through it with `avcdec_next_mb`.
 */
#include "slice_groups.h"

#include <algorithm>

namespace zandu::avcdec {

namespace {

// Group 0 grows as a spiral from the centre until it holds `units0` units; the rest stay group 1.
// With a 4x4 map, `dir` 0 and `units0` 4 it takes (2,2), (1,2), (1,1), (2,1) as x,y.
void box_out(std::vector<uint8_t>& m, int w, int h, int64_t units0, int dir) {
  std::fill(m.begin(), m.end(), uint8_t(1));
  int x = (w - dir) / 2, y = (h - dir) / 2;
  int left = x, top = y, right = x, bottom = y;
  int xdir = dir - 1, ydir = dir;
  int64_t k = 0;
  // Every step moves or widens the box, so w x h x 4 steps visit every map unit.
  for (int64_t steps = 0; k < units0 && steps < int64_t(w) * h * 4 + 8; ++steps) {
    // At a picture edge the clamped box can land on a unit already taken, so only vacant ones
    // count towards `units0`.
    const bool vacant = m[size_t(y * w + x)] == 1;
    if (vacant) m[size_t(y * w + x)] = 0;
    if (xdir == -1 && x == left) {
      left = std::max(left - 1, 0);
      x = left;
      xdir = 0;
      ydir = 2 * dir - 1;
    } else if (xdir == 1 && x == right) {
      right = std::min(right + 1, w - 1);
      x = right;
      xdir = 0;
      ydir = 1 - 2 * dir;
    } else if (ydir == -1 && y == top) {
      top = std::max(top - 1, 0);
      y = top;
      xdir = 1 - 2 * dir;
      ydir = 0;
    } else if (ydir == 1 && y == bottom) {
      bottom = std::min(bottom + 1, h - 1);
      y = bottom;
      xdir = 2 * dir - 1;
      ydir = 0;
    } else {
      x += xdir;
      y += ydir;
    }
    if (vacant) ++k;
  }
}

}  // namespace

bool avcdec_slice_group_map(const avcdec_sps& sps, const avcdec_pps& pps, bool field_pic, int width_mbs,
                            int height_mbs, int64_t change_cycle, std::vector<uint8_t>& map) {
  const int w = width_mbs;
  // Map units: macroblocks, except frames of interlaced sequences, where a unit is a
  // vertical macroblock pair.
  const bool pairs = !sps.frame_mbs_only_flag && !field_pic;
  const int h = pairs ? height_mbs / 2 : height_mbs;
  const int size = w * h;
  std::vector<uint8_t> units(size_t(size), 0);
  const int groups = pps.num_slice_groups_minus1 + 1;
  const int dir = pps.slice_group_change_direction_flag;
  const int64_t rate = int64_t(pps.slice_group_change_rate_minus1) + 1;
  const int64_t units0 = std::min<int64_t>(change_cycle * rate, size);
  switch (groups > 1 ? pps.slice_group_map_type : -1) {
    case 0: {
      int i = 0;
      // Runs repeat over the groups until the map is full: lengths 3 and 2 give 0 0 0 1 1 0 0 0
      // and so on, the last run cut at `size`.
      do {
        for (int g = 0; g < groups && i < size; i += pps.run_length_minus1[g++] + 1)
          for (int j = 0; j <= pps.run_length_minus1[g] && i + j < size; ++j) units[size_t(i + j)] = uint8_t(g);
      } while (i < size);
      break;
    }
    case 1:
      for (int i = 0; i < size; ++i) units[size_t(i)] = uint8_t(((i % w) + (((i / w) * groups) / 2)) % groups);
      break;
    case 2:
      std::fill(units.begin(), units.end(), uint8_t(groups - 1));
      // Going down lets the lower-numbered group win where rectangles overlap; units outside them
      // all keep the last group.
      for (int g = groups - 2; g >= 0; --g) {
        const int tl = pps.top_left[g], br = pps.bottom_right[g];
        const int ytl = tl / w, xtl = tl % w, ybr = br / w, xbr = br % w;
        for (int y = ytl; y <= ybr && y < h; ++y)
          for (int x = xtl; x <= xbr; ++x) units[size_t(y * w + x)] = uint8_t(g);
      }
      break;
    case 3:
      box_out(units, w, h, units0, dir);
      break;
    case 4: {
      // Group 0 gets `units0` units either way: with `size` 12 and `units0` 5, units 0-4 for `dir`
      // 0, units 7-11 for `dir` 1.
      const int64_t upper = dir ? size - units0 : units0;
      for (int i = 0; i < size; ++i) units[size_t(i)] = uint8_t(i < upper ? dir : 1 - dir);
      break;
    }
    case 5: {
      const int64_t upper = dir ? size - units0 : units0;
      int64_t k = 0;
      // The same split, counted down the columns.
      for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) units[size_t(y * w + x)] = uint8_t(k++ < upper ? dir : 1 - dir);
      break;
    }
    case 6:
      if (pps.pic_size_in_map_units_minus1 + 1 != size || !pps.slice_group_id) return false;
      for (int i = 0; i < size; ++i) units[size_t(i)] = pps.slice_group_id[i];
      break;
    default:
      break;
  }
  map.assign(size_t(w) * height_mbs, 0);
  // With pairs and `w` 4, macroblocks 1 and 5 both read unit 1, and macroblock 9 reads unit 5.
  for (int i = 0; i < w * height_mbs; ++i)
    map[size_t(i)] = pairs ? units[size_t((i / (2 * w)) * w + (i % w))] : units[size_t(i)];
  return true;
}

}  // namespace zandu::avcdec
