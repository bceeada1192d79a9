// The engine's own level table (H.264 Table A-1) and profile list, used by its
// normalisation; separate from the settings checker's limits in level_limits.h.
#pragma once

#include <cstdint>

namespace avcenc {

struct engine_level {
  int32_t level_idc;
  int32_t max_fs;     // macroblocks
  int32_t max_mbps;   // macroblocks per second
  int64_t max_dpb;    // bytes
  int64_t max_cpb;    // 1000 bits (times the factor below gives bits)
  int64_t max_br;     // 1000 bits/s (likewise)
  int32_t max_vmv_r;  // vertical motion range, whole samples
  int32_t max_mvs_per_2mb;  // 0: unlimited
  int32_t min_cr;
};

constexpr int kEngineLevelCount = 15;
extern const engine_level kEngineLevels[kEngineLevelCount];

// CPB and bit-rate factor by profile index (per 1000): cpbBrVclFactor with VCL HRD, else
// cpbBrNalFactor. An unknown profile takes the first index.
int64_t cpb_br_factor(int32_t profile_idc, bool vcl);

}  // namespace avcenc
