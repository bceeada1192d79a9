// State of one settings check, shared by the general rules and the per-format compliance
// rules: the record, the option bits, the printer and the code of the first violation.
#pragma once

#include <cmath>
#include <cstdint>

#include "settings/video_settings.h"

struct check_context {
  const mpeg_v_settings& s;
  uint32_t options;
  mpeg_v_printer print;
  int32_t first_code = 0;

  bool mpeg1() const { return is_mpeg1_type(s.mpeg_type); }
  bool keep_going() const { return (options & MPEG_V_CHECK_CONTINUE) != 0; }

  // Prints the message of a violated rule and remembers its code when it is the first.
  // Returns true when the check must stop here.
  template <typename... Args>
  bool fail(int32_t code, const char* format, Args... args) {
    print(format, args...);
    if (first_code == 0) first_code = code;
    return !keep_going();
  }
};

// Bit rates and other doubles are printed as integers, truncated toward zero; values outside
// the int range print as its nearest end.
inline int32_t print_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Inclusive range test on values compared as unsigned 32-bit numbers, so that a negative
// value fails an upper bound.
inline bool in_range_u(int32_t v, uint32_t lo, uint32_t hi) {
  const uint32_t u = static_cast<uint32_t>(v);
  return u >= lo && u <= hi;
}

// Number of motion_data entries in use (M, limited to the eight the record holds).
inline int32_t used_motion_entries(const mpeg_v_settings& s) {
  const int32_t m = s.p_frame_distance;
  return m < 0 ? 0 : (m > 8 ? 8 : m);
}

