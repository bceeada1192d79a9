// Profile rules of H.264 read by every module that parses or writes a sequence parameter set.
#pragma once

#include <cstdint>

namespace zandu::avc {

// MaxDpbMbs of the standard's level table (Table A-1); 0 for a level_idc it does not list.
// Level 1b is level_idc 9, or 11 with constraint_set3_flag in the Baseline, Main and Extended
// profiles.
inline constexpr int64_t level_max_dpb_mbs(int level_idc, int profile_idc, bool constraint_set3) {
  if (level_idc == 9 || (level_idc == 11 && constraint_set3 && (profile_idc == 66 || profile_idc == 77 || profile_idc == 88)))
    return 396;
  switch (level_idc) {
    case 10: return 396;
    case 11: return 900;
    case 12: case 13: case 20: return 2376;
    case 21: return 4752;
    case 22: case 30: return 8100;
    case 31: return 18000;
    case 32: return 20480;
    case 40: case 41: return 32768;
    case 42: return 34816;
    case 50: return 110400;
    case 51: case 52: return 184320;
    case 60: case 61: case 62: return 696320;
    default: return 0;
  }
}

// Whether a sequence parameter set of this profile carries chroma_format_idc, the bit depths,
// the transform-bypass flag and the scaling matrices: the High profiles, the 4:4:4 profiles
// (244 and CAVLC 4:4:4 Intra 44), the scalable and multiview ones, and the withdrawn 144.
inline constexpr bool profile_has_chroma_info(int profile_idc) {
  switch (profile_idc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: case 144:
      return true;
    default:
      return false;
  }
}

}  // namespace zandu::avc
