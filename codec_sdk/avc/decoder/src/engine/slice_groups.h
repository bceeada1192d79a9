// Slice groups: the macroblock-to-slice-group map of a picture (map types 0 to 6) and the
// next macroblock address of a slice.
#pragma once

#include <cstdint>
#include <vector>

#include "params.h"

namespace zandu::avcdec {

// Fills `map` (one entry per macroblock of the picture: width x height macroblocks, height
// of the frame or field) for the PPS and the slice's slice_group_change_cycle. False when
// the PPS's map does not fit the picture (an explicit map of another size).
bool avcdec_slice_group_map(const avcdec_sps& sps, const avcdec_pps& pps, bool field_pic, int width_mbs,
                            int height_mbs, int64_t change_cycle, std::vector<uint8_t>& map);

// The next macroblock of the same slice group after `addr`, or the macroblock count.
inline int avcdec_next_mb(const std::vector<uint8_t>& map, int addr) {
  const int n = int(map.size());
  int i = addr + 1;
  while (i < n && map[size_t(i)] != map[size_t(addr)]) ++i;
  return i;
}

}  // namespace zandu::avcdec
