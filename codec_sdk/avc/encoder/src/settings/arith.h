// Integer helpers of the settings side: products formed in 64 bits and saturated where they
// land in a 32-bit field, saturating double-to-int conversion (truncating, as a C cast does
// for values in range), and the HRD granularity of bit rates and buffer sizes.
#pragma once

#include <cmath>
#include <cstdint>

namespace avcenc {

inline int32_t sat32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// a x b, at the int64 range's nearest end when the product does not fit.
inline int64_t mul_sat(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
}

// (int)v for doubles, with NaN as 0 and values beyond the int range at its nearest end.
inline int32_t trunc32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The HRD scale s(v, base): the smallest s >= 0 for which v >> (base + s) has at most 16
// significant bits. Negative values count as 0.
inline int hrd_scale(int64_t v, int base) {
  if (v < 0) v = 0;
  int s = 0;
  while ((v >> (base + s)) > 0xFFFF) ++s;
  return s;
}

// v rounded down onto the grid of 2^(base + s(v, base)), at least one grid step.
inline int64_t hrd_round_down(int64_t v, int base) {
  const int k = hrd_scale(v, base) + base;
  const int64_t q = v >> k;
  return (q < 1 ? 1 : q) << k;
}

// v rounded up onto the same grid, at least one grid step.
inline int64_t hrd_round_up(int64_t v, int base) {
  const int k = hrd_scale(v, base) + base;
  const int64_t step = int64_t{1} << k;
  int64_t q = v <= 0 ? 0 : (v + step - 1) >> k;
  return (q < 1 ? 1 : q) << k;
}

}  // namespace avcenc
