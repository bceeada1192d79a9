// Performance levels: mpegOutVideoPerformance rewrites the motion-search fields of a record
// for a speed/quality level, through the search-range rule that the presets also use.
#include <algorithm>

#include "settings/video_settings.h"

namespace {

// Each f_code doubles the reach: code n covers 8 * 2^(n - 1) - 1, so 15 needs 2 and 16 needs 3.
// Callers cap ranges at 127, which code 5 covers. Negative ranges give 1.
int32_t f_code_of_range(int64_t r, bool limit_to_4) {
  if (r <= 7) return 1;
  if (r <= 15) return 2;
  if (r <= 31) return 3;
  if (r <= 63) return 4;
  return limit_to_4 ? 4 : 5;
}

}  // namespace

bool is_mpeg1_type(int32_t mpeg_type) {
  return mpeg_type == MPEG_TYPE_MPEG1 || mpeg_type == MPEG_TYPE_VCD || mpeg_type == MPEG_TYPE_DVD_MPEG1 ||
         mpeg_type == MPEG_TYPE_DVD_VR_MPEG1;
}

// Unknown codes give 0.0, which callers must expect before dividing.
double frame_rate_of_code(int32_t code) {
  switch (code) {
    case 1: return 24000.0 / 1001.0;
    case 2: return 24.0;
    case 3: return 25.0;
    case 4: return 30000.0 / 1001.0;
    case 5: return 30.0;
    case 6: return 50.0;
    case 7: return 60000.0 / 1001.0;
    case 8: return 60.0;
    default: return 0.0;
  }
}

// Here a and b are horizontal and vertical ranges for one frame of distance, scaled by how far
// each reference lies. The record's type, level, constrained flag and p_frame_distance must
// already be final.
void set_search_ranges(mpeg_v_settings* set, int32_t a, int32_t b) {
  mpeg_v_settings& s = *set;
  // 63 is the largest range f_code 4 covers and 127 the largest for 5.
  const int64_t cap = (is_mpeg1_type(s.mpeg_type) || s.level == 10) ? 63 : 127;
  const bool h_limit4 = s.constrained_parameters_flag != 0;
  const bool v_limit4 = h_limit4 || s.level == 10;
  const int64_t m = s.p_frame_distance;
  auto range = [cap](int64_t frames, int64_t base) { return std::min(frames * base, cap); };

  // B pictures k frames after the previous anchor. The record holds eight entries, so a
  // distance above 8 (refused by the checker) writes no further.
  const int64_t last = std::min<int64_t>(m, 8);
  // Entry k is the k-th B picture; M = 1 skips the loop. With M = 3 and a = 7, entry 1 gets 7
  // forward and 14 backward, entry 2 the reverse.
  for (int64_t k = 1; k < last; ++k) {
    mpeg_v_motion_data& e = s.motion_data[k];
    const int64_t sxf = range(k, a), syf = range(k, b);
    const int64_t sxb = range(m - k, a), syb = range(m - k, b);
    e.sxf = static_cast<int32_t>(sxf);
    e.syf = static_cast<int32_t>(syf);
    e.sxb = static_cast<int32_t>(sxb);
    e.syb = static_cast<int32_t>(syb);
    e.forw_hor_f_code = f_code_of_range(sxf, h_limit4);
    e.forw_vert_f_code = f_code_of_range(syf, v_limit4);
    e.back_hor_f_code = f_code_of_range(sxb, h_limit4);
    e.back_vert_f_code = f_code_of_range(syb, v_limit4);
  }
  // P pictures: forward over M frames; the backward fields keep their values.
  mpeg_v_motion_data& p = s.motion_data[0];
  // The P picture reaches across the whole distance: M = 3 and a = 7 give 21, f_code 3.
  const int64_t sxf = range(m, a), syf = range(m, b);
  p.sxf = static_cast<int32_t>(sxf);
  p.syf = static_cast<int32_t>(syf);
  p.forw_hor_f_code = f_code_of_range(sxf, h_limit4);
  p.forw_vert_f_code = f_code_of_range(syf, v_limit4);
}

// Modes 0 and 1 also set search type, noise sensitivity and rate-control mode; other modes change
// only the ranges.
ZANDU_EXPORT void mpegOutVideoPerformance(mpeg_v_settings* set, int32_t mode, int32_t level) {
  if (!set) return;
  mpeg_v_settings& s = *set;
  // 64-bit arithmetic: levels and sizes come from the caller unchecked.
  const int64_t w = s.horizontal_size, h = s.vertical_size, l = level;
  int64_t a = 1, b = 1;

  if (mode == 0) {
    s.motion_search_type = static_cast<uint8_t>((l / 4 + 4) * 2 + 1);
    s.rate_control_mode = 1;
    // The two formulas meet here: level 22 scales by 23/512 and level 23 by 12/256, that is
    // 24/512.
    if (l < 23) {
      s.noise_sensitivity = l < 16 ? 7 : 5;
      a = ((w + 32) * (l + 1) + 511) >> 9;
      b = ((h + 32) * (l + 1) + 511) >> 9;
    } else {
      s.noise_sensitivity = 5;
      a = ((w + 32) * (l - 11) + 255) >> 8;
      b = ((h + 32) * (l - 11) + 255) >> 8;
    }
  } else if (mode == 1) {
    const int64_t q = l < 2 ? l : (l - 2) / 5 + 2;
    s.motion_search_type = static_cast<uint8_t>(l < 20 ? 2 * q : 2 * q + 1);
    s.rate_control_mode = 1;
    // Below level 8 both ranges stay at 1.
    if (l < 8) {
      s.noise_sensitivity = 9;
    } else {
      s.noise_sensitivity = 12;
      a = (((w + 32) >> 6) * (l - 7) + 15) >> 4;
      b = (((h + 32) >> 6) * (l - 7) + 15) >> 4;
    }
  } else if (l != 0) {
    // The level is the range for the larger dimension and the other is scaled with rounding:
    // 720x576 at level 16 gives 16 and 13.
    const int64_t m = std::max(w, h);
    // A largest dimension of -1 would make the divisor 0.
    if (m + 1 != 0) {
      a = ((w + 1) * l + m / 2) / (m + 1);
      b = ((h + 1) * l + m / 2) / (m + 1);
    }
  }
  // Saturates, since narrowing a huge 64-bit range could change its sign.
  auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  set_search_ranges(&s, clamp32(a), clamp32(b));
}
