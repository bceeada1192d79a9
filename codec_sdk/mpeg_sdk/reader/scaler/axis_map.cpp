// Axis sample maps in 16.16 fixed point: four alignments, mirrored spans, and clamping that
// depends on whether the map is read with one tap or two.
#include "axis_map.h"

namespace mpegin_scaler {

namespace {

// Products and sums are formed in 64 bits: inside the callers' limits (spans and sizes below
// 32768) every value fits in 32 bits, as the arithmetic is defined; outside them nothing
// overflows.
int32_t step_of(int32_t alignment, int64_t d, int32_t n) {
  if (alignment == 3) return int32_t((d + n - 2) / (n - 1));
  return int32_t((d + n + 65535) / n);
}

int32_t start_of(int32_t alignment, int64_t a, int64_t b, int32_t n) {
  const int64_t t = (b - 256 * int64_t(n) - a + 256) * 256 + (n >> 1);
  if (alignment == 0) return int32_t(t / (2 * int64_t(n)));
  if (alignment == 2) return int32_t(t / n);
  return 0;
}

}  // namespace

void imgscale_axis_map(imgscale_map_entry* e, int32_t n, int32_t a, int32_t b, int32_t mode, int32_t lo, int32_t hi) {
  if (n <= 0) return;
  int32_t alignment = mode & 3;
  // A corner map of one sample has no second corner: it starts on a.
  if (alignment == 3 && n < 2) alignment = 1;
  // One source sample leaves no partner for a second tap: every entry reads it alone.
  const bool point = (mode & kMapPoint) || hi <= lo;
  const bool forward = b > a;
  const int64_t d = (forward ? int64_t(b) - a : int64_t(a) - b) * 256;
  const int32_t step = step_of(alignment, d, n);
  int64_t start;
  if (forward) start = start_of(alignment, a, b, n);
  else if (alignment == 1 || alignment == 3) start = 65535;
  else start = int64_t(start_of(alignment, b, a, n)) + 65535;
  const int32_t whole = a >> 8;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t p = start + int64_t(i) * step;
    int32_t index, weight;
    if (forward) {
      index = int32_t(whole + (p >> 16));
      weight = int32_t(p & 0xFFFF);
    } else {
      index = int32_t(whole - (p >> 16));
      weight = int32_t(65535 - (p & 0xFFFF));
    }
    if (index < lo) {
      index = lo;
      weight = 0;
    } else if (index >= hi) {
      if (point) {
        index = hi < lo ? lo : hi;
        weight = 0;
      } else {
        index = hi - 1;
        weight = 65536;
      }
    }
    e[i] = {index, weight};
  }
}

}  // namespace mpegin_scaler
