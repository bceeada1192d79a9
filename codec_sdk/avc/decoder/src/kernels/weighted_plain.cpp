// Weighted sample prediction: the plain forms (the standard's formulas with the offset folded
// into the rounding term) and the integer-SSE tier's formulas (16-bit lanes: products and
// parameters as 16-bit values, sums saturated to 16 bits), which agree with the plain forms
// within the standard's weight limits. logWD is taken as 0..7 (its range in every stream).
#include <utility>

#include "avcdec_internal.h"

namespace zandu::avcdec {
using detail::clip_byte;
using detail::kWeightedHeight;
using detail::kWeightedWidth;
using detail::sat16;
using detail::wrap16;

namespace {

inline int32_t clip_wide(int64_t v) { return static_cast<int32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

template <int E>
void weighted(uint8_t* dst, int32_t stride, int32_t log_wd, int32_t w, int32_t o) {
  log_wd &= 7;
  const int64_t r = static_cast<int64_t>(o) * (int64_t{1} << log_wd) + (log_wd > 0 ? (1 << (log_wd - 1)) : 0);
  for (int y = 0; y < kWeightedHeight[E]; ++y)
    for (int x = 0; x < kWeightedWidth[E]; ++x) {
      uint8_t& p = dst[y * stride + x];
      p = static_cast<uint8_t>(clip_wide((int64_t{p} * w + r) >> log_wd));
    }
}

template <int E>
void bipred(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int32_t log_wd, int32_t w0, int32_t w1,
            int32_t o) {
  log_wd &= 7;
  const int64_t r = ((int64_t{o} + 1) | 1) * (int64_t{1} << log_wd);
  for (int y = 0; y < kWeightedHeight[E]; ++y)
    for (int x = 0; x < kWeightedWidth[E]; ++x) {
      uint8_t& p = dst[y * ds + x];
      p = static_cast<uint8_t>(clip_wide((int64_t{p} * w0 + int64_t{src[y * ss + x]} * w1 + r) >> (log_wd + 1)));
    }
}

// The integer-SSE tier: k = (o << logWD) + ((1 << logWD) >> 1) and w as 16-bit lane values,
// v = sat16(p·w + k) >> logWD.
template <int E>
void weighted_isse(uint8_t* dst, int32_t stride, int32_t log_wd, int32_t w, int32_t o) {
  log_wd &= 7;
  const int32_t k = wrap16(static_cast<int32_t>((static_cast<uint32_t>(o) << log_wd) + ((1u << log_wd) >> 1)));
  const int32_t w16 = wrap16(w);
  for (int y = 0; y < kWeightedHeight[E]; ++y)
    for (int x = 0; x < kWeightedWidth[E]; ++x) {
      uint8_t& p = dst[y * stride + x];
      p = clip_byte(sat16(wrap16(p * w16) + k) >> log_wd);
    }
}

// t = sat16(sat16(p0·w0 + (1 << logWD)) + p1·w1), v = sat16((t >> (logWD + 1)) + ((o + 1) >> 1)).
template <int E>
void bipred_isse(uint8_t* dst, const uint8_t* src, int32_t ds, int32_t ss, int32_t log_wd, int32_t w0, int32_t w1,
                 int32_t o) {
  log_wd &= 7;
  const int32_t h = wrap16(static_cast<int32_t>((int64_t{o} + 1) >> 1));
  const int32_t a = wrap16(w0), b = wrap16(w1);
  for (int y = 0; y < kWeightedHeight[E]; ++y)
    for (int x = 0; x < kWeightedWidth[E]; ++x) {
      uint8_t& p = dst[y * ds + x];
      const int32_t t = sat16(sat16(wrap16(p * a) + (1 << log_wd)) + wrap16(src[y * ss + x] * b));
      p = clip_byte(sat16((t >> (log_wd + 1)) + h));
    }
}

template <int... E>
constexpr detail::weighted_table make_weighted(std::integer_sequence<int, E...>) { return {weighted<E>...}; }
template <int... E>
constexpr detail::bipred_table make_bipred(std::integer_sequence<int, E...>) { return {bipred<E>...}; }
template <int... E>
constexpr detail::weighted_table make_weighted_isse(std::integer_sequence<int, E...>) { return {weighted_isse<E>...}; }
template <int... E>
constexpr detail::bipred_table make_bipred_isse(std::integer_sequence<int, E...>) { return {bipred_isse<E>...}; }
constexpr auto kEntries = std::make_integer_sequence<int, 10>();

}  // namespace

namespace detail {
extern const weighted_table weighted_plain = make_weighted(kEntries);
extern const bipred_table bipred_plain = make_bipred(kEntries);
extern const weighted_table weighted_isse_c = make_weighted_isse(kEntries);
extern const bipred_table bipred_isse_c = make_bipred_isse(kEntries);
}  // namespace detail

}  // namespace zandu::avcdec
