// Profile rules of H.264 read by every module that parses or writes a sequence parameter set.
#pragma once

namespace zandu::avc {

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
