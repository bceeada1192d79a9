// Row operations of the resampling kernels. The interpolation needs no clamp (its result lies
// between its two inputs); a second tap is read only when its weight is not 0, so an entry
// on the last sample never reads past the row.
#include "row_ops.h"

#include <string.h>

#include <algorithm>

#include "row_simd.h"
#include "win32/cpu_features.h"

namespace mpegin_scaler {

namespace {

using entry = imgscale_map_entry;

// Pixels of IN bytes resampled into pixels of OUT bytes (OUT <= IN: the first OUT channels).
template <int IN, int OUT>
void hlinear(const entry* map, int32_t n, const uint8_t* src, uint8_t* out) {
  for (int32_t i = 0; i < n; ++i, out += OUT) {
    const uint8_t* a = src + size_t(map[i].index) * IN;
    const int32_t w = map[i].weight;
    if (w == 0) {
      for (int c = 0; c < OUT; ++c) out[c] = a[c];
    } else {
      for (int c = 0; c < OUT; ++c) out[c] = uint8_t(lerp_byte(a[c], a[IN + c], w));
    }
  }
}

template <int IN, int OUT>
void hnearest(const entry* map, int32_t n, const uint8_t* src, uint8_t* out) {
  for (int32_t i = 0; i < n; ++i, out += OUT) {
    const int32_t at = map[i].index + (map[i].weight == 65536);
    const uint8_t* a = src + size_t(at) * IN;
    for (int c = 0; c < OUT; ++c) out[c] = a[c];
  }
}

template <int OUT>
void hlinear_lut(const entry* map, int32_t n, const uint8_t* src, uint8_t* out, const uint8_t* palette) {
  for (int32_t i = 0; i < n; ++i, out += OUT) {
    const int32_t at = map[i].index, w = map[i].weight;
    const uint8_t* a = palette + 4 * size_t(src[at]);
    if (w == 0) {
      for (int c = 0; c < OUT; ++c) out[c] = a[c];
    } else {
      const uint8_t* b = palette + 4 * size_t(src[at + 1]);
      for (int c = 0; c < OUT; ++c) out[c] = uint8_t(lerp_byte(a[c], b[c], w));
    }
  }
}

template <int OUT>
void hnearest_lut(const entry* map, int32_t n, const uint8_t* src, uint8_t* out, const uint8_t* palette) {
  for (int32_t i = 0; i < n; ++i, out += OUT) {
    const uint8_t* a = palette + 4 * size_t(src[map[i].index + (map[i].weight == 65536)]);
    for (int c = 0; c < OUT; ++c) out[c] = a[c];
  }
}

// One component sample of a 4:2:2 row: byte `first` + `stride` x index, the next sample
// `stride` bytes on.
inline uint8_t sample(const uint8_t* src, const entry& e, int first, int stride, bool linear) {
  const uint8_t* a = src + first + size_t(e.index) * stride;
  if (!linear) return e.weight == 65536 ? a[stride] : a[0];
  return e.weight == 0 ? a[0] : uint8_t(lerp_byte(a[0], a[stride], e.weight));
}

// 4:2:2 pairs: y0 and y1 are the byte places of the two luma samples in a pair, u and v those
// of the chroma. An odd n writes the last pixel's luma and its chroma byte too, so the row
// holds no unset byte: the chroma byte is that of the pair holding the source pixel nearest
// to it (every pair of a row holds its U, an odd row's last pair lacks only its V).
template <int Y0, int U, int Y1, int V, bool LINEAR>
void hpairs(const entry* map, const entry* chroma, int32_t n, const uint8_t* src, uint8_t* out) {
  const int yfirst = Y0;  // luma lies 2 bytes apart from the pair's first luma place
  const int32_t pairs = n >> 1;
  for (int32_t k = 0; k < pairs; ++k, out += 4) {
    out[Y0] = sample(src, map[2 * k], yfirst, 2, LINEAR);
    out[Y1] = sample(src, map[2 * k + 1], yfirst, 2, LINEAR);
    out[U] = sample(src, chroma[k], U, 4, LINEAR);
    out[V] = sample(src, chroma[k], V, 4, LINEAR);
  }
  if (n & 1) {
    // The lone pixel holds the places Y0 and U (YUYV) or U and Y0 (UYVY) of its pair.
    out[Y0] = sample(src, map[n - 1], yfirst, 2, LINEAR);
    const entry& e = map[n - 1];
    const int32_t nearest = e.index + (e.weight == 65536 || (LINEAR && e.weight >= 32768));
    out[U] = src[U + 4 * size_t(nearest >> 1)];
  }
}

template <int IN, int OUT, bool GRAY>
void vlinear(uint8_t* out, const uint8_t* r0, const uint8_t* r1, int32_t n, int32_t w) {
  for (int32_t i = 0; i < n; ++i, out += OUT, r0 += IN, r1 += IN) {
    if (GRAY) {
      const uint8_t v = uint8_t(lerp_byte(r0[0], r1[0], w));
      for (int c = 0; c < OUT && c < 3; ++c) out[c] = v;
      if (OUT == 1) out[0] = v;
    } else {
      for (int c = 0; c < IN && c < OUT; ++c) out[c] = uint8_t(lerp_byte(r0[c], r1[c], w));
    }
    if (OUT == 4 && IN < 4) out[3] = 255;
  }
}

template <int IN, int OUT, bool GRAY>
void copy_row(uint8_t* out, const uint8_t* row, int32_t n) {
  if (IN == OUT) {
    memcpy(out, row, size_t(n) * IN);
    return;
  }
  for (int32_t i = 0; i < n; ++i, out += OUT, row += IN) {
    for (int c = 0; c < 3; ++c) out[c] = GRAY ? row[0] : row[c];
    if (OUT == 4) out[3] = 255;
  }
}

// 1-2-1 smoothing of `count` samples `stride` bytes apart starting at byte `first`; the ends
// take 3-1 weights (`edge31`) or stay as they are. In place is allowed.
void smooth_sequence(uint8_t* out, const uint8_t* src, int32_t count, int first, int stride, bool edge31) {
  if (count < 3) return;
  const uint8_t* s = src + first;
  uint8_t* o = out + first;
  int32_t prev = s[0], cur, next;
  for (int32_t j = 0; j < count; ++j) {
    cur = s[size_t(j) * stride];
    next = j + 1 < count ? s[size_t(j + 1) * stride] : cur;
    int32_t v;
    if (j == 0) v = edge31 ? (3 * cur + next + 2) >> 2 : cur;
    else if (j == count - 1) v = edge31 ? (prev + 3 * cur + 2) >> 2 : cur;
    else v = (prev + 2 * cur + next + 2) >> 2;
    prev = cur;
    o[size_t(j) * stride] = uint8_t(v);
  }
}

template <int C>
void smooth_pixels(uint8_t* out, const uint8_t* src, int32_t n) {
  if (n < 3) {
    if (out != src) memmove(out, src, size_t(n > 0 ? n : 0) * C);
    return;
  }
  for (int c = 0; c < C; ++c) smooth_sequence(out, src, n, c, C, true);
}

template <int Y0, int U, int V>
void smooth_pairs(uint8_t* out, const uint8_t* src, int32_t n) {
  if (n <= 0) return;
  // Chroma sequences too short to smooth (and an odd row's last bytes) pass as they are.
  if (out != src) memmove(out, src, size_t(n) * 2);
  if (n < 3) return;
  smooth_sequence(out, out, n, Y0, 2, false);
  smooth_sequence(out, out, n >> 1, U, 4, false);
  smooth_sequence(out, out, n >> 1, V, 4, false);
}

inline uint8_t clamp_byte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Half-band 2:1 halving of `count` samples (`stride` bytes apart from byte `first`) in
// place. Output 0 and 1 take 3-1 and 1-2-1 weights, outputs 2 to last - 1 the taps
// -1 0 9 16 9 0 -1 over 32, output `last` 1-2-1; reads are clamped to the samples, and
// `written` outputs are stored (those past `last` take the 1-2-1 form).
void halve_sequence(uint8_t* row, int32_t count, int first, int stride, int32_t last, int32_t written) {
  uint8_t* s = row + first;
  auto x = [&](int32_t i) -> int32_t { return s[size_t(std::clamp(i, 0, count - 1)) * stride]; };
  auto value = [&](int32_t j) -> uint8_t {
    if (j == 0) return uint8_t((3 * x(0) + x(1) + 2) >> 2);
    if (j == 1 || j >= last) return uint8_t((x(2 * j - 1) + 2 * x(2 * j) + x(2 * j + 1) + 2) >> 2);
    return clamp_byte((16 * x(2 * j) + 9 * (x(2 * j - 1) + x(2 * j + 1)) - x(2 * j - 3) - x(2 * j + 3) + 15) >> 5);
  };
  // Outputs 0 to 2 read sample 1, which output 1 overwrites: they are formed first. From
  // output 3 on, every sample read lies at or after the output's own place.
  uint8_t head[3];
  const int32_t h = std::min(written, 3);
  for (int32_t j = 0; j < h; ++j) head[j] = value(j);
  for (int32_t j = 0; j < h; ++j) s[size_t(j) * stride] = head[j];
  int32_t j = 3;
  // Inside the row the seven taps need no clamping.
  const int32_t inner = std::min(last, (count - 4) / 2 + 1);
  for (; j < inner; ++j) {
    const uint8_t* c = s + size_t(2 * j) * stride;
    const int32_t v = (16 * c[0] + 9 * (c[-stride] + c[stride]) - c[-3 * stride] - c[3 * stride] + 15) >> 5;
    s[size_t(j) * stride] = clamp_byte(v);
  }
  for (; j < written; ++j) s[size_t(j) * stride] = value(j);
}

// Rows of 4 and 5 pixels (an output two pixels wide) take outputs 0 and 1 alone rather than
// keeping their first half unfiltered.
template <int C>
void halve_pixels(uint8_t* row, int32_t n) {
  if (n < 4) return;
  const int32_t outputs = n / 2;
  for (int c = 0; c < C; ++c) halve_sequence(row, n, c, C, outputs - 1, outputs);
}

// Luma over the n samples; each chroma sequence over n >> 1 samples, its last formula at
// max((n >> 2) - 1, 2), stored for every pair the halved row touches (an odd halved width
// ends in a pixel whose chroma byte is stored too).
template <int Y0, int U, int V>
void halve_pairs(uint8_t* row, int32_t n) {
  if (n < 4) return;
  const int32_t outputs = n / 2;
  halve_sequence(row, n, Y0, 2, outputs - 1, outputs);
  const int32_t chroma = n >> 1, last = std::max((n >> 2) - 1, 2), pairs = (outputs + 1) >> 1;
  halve_sequence(row, chroma, U, 4, last, pairs);
  halve_sequence(row, chroma, V, 4, last, pairs);
}

}  // namespace

#define HOP(name, body)                                                                                     \
  void name(const entry* map, const entry* chroma, int32_t n, const uint8_t* src, uint8_t* out,            \
            const uint8_t* palette) {                                                                       \
    (void)chroma;                                                                                           \
    (void)palette;                                                                                          \
    body;                                                                                                   \
  }

HOP(imgscale_hlinear_bgr3, (hlinear<3, 3>(map, n, src, out)))
HOP(imgscale_hnearest_bgr3, (hnearest<3, 3>(map, n, src, out)))
HOP(imgscale_hlinear_bgra, (chosen_rows().hlinear4(map, n, src, out)))
HOP(imgscale_hnearest_bgra, (hnearest<4, 4>(map, n, src, out)))
HOP(imgscale_hlinear_bgra_to_bgr3, (hlinear<4, 3>(map, n, src, out)))
HOP(imgscale_hnearest_bgra_to_bgr3, (hnearest<4, 3>(map, n, src, out)))
HOP(imgscale_hlinear_lut8_to_bgra, (hlinear_lut<4>(map, n, src, out, palette)))
HOP(imgscale_hnearest_lut8_to_bgra, (hnearest_lut<4>(map, n, src, out, palette)))
HOP(imgscale_hlinear_lut8_to_bgr3, (hlinear_lut<3>(map, n, src, out, palette)))
HOP(imgscale_hnearest_lut8_to_bgr3, (hnearest_lut<3>(map, n, src, out, palette)))
HOP(imgscale_hlinear_plane8, (hlinear<1, 1>(map, n, src, out)))
HOP(imgscale_hnearest_plane8, (hnearest<1, 1>(map, n, src, out)))
HOP(imgscale_hlinear_yuyv, (hpairs<0, 1, 2, 3, true>(map, chroma, n, src, out)))
HOP(imgscale_hnearest_yuyv, (hpairs<0, 1, 2, 3, false>(map, chroma, n, src, out)))
HOP(imgscale_hlinear_uyvy, (hpairs<1, 0, 3, 2, true>(map, chroma, n, src, out)))
HOP(imgscale_hnearest_uyvy, (hpairs<1, 0, 3, 2, false>(map, chroma, n, src, out)))
#undef HOP

void imgscale_vlinear_bgr3_to_bgra(uint8_t* o, const uint8_t* a, const uint8_t* b, int32_t n, int32_t w) { vlinear<3, 4, false>(o, a, b, n, w); }
// Same-size pixels interpolate byte by byte: the rows' bytes in one run.
void imgscale_vlinear_bgr3(uint8_t* o, const uint8_t* a, const uint8_t* b, int32_t n, int32_t w) { chosen_rows().lerp_rows(o, a, b, 3 * n, w); }
void imgscale_vlinear_bgra(uint8_t* o, const uint8_t* a, const uint8_t* b, int32_t n, int32_t w) { chosen_rows().lerp_rows(o, a, b, 4 * n, w); }
void imgscale_vlinear_gray_to_bgra(uint8_t* o, const uint8_t* a, const uint8_t* b, int32_t n, int32_t w) { vlinear<1, 4, true>(o, a, b, n, w); }
void imgscale_vlinear_gray_to_bgr3(uint8_t* o, const uint8_t* a, const uint8_t* b, int32_t n, int32_t w) { vlinear<1, 3, true>(o, a, b, n, w); }
void imgscale_vlinear_plane8(uint8_t* o, const uint8_t* a, const uint8_t* b, int32_t n, int32_t w) { chosen_rows().lerp_rows(o, a, b, n, w); }
void imgscale_vlinear_pairs(uint8_t* o, const uint8_t* a, const uint8_t* b, int32_t n, int32_t w) { chosen_rows().lerp_rows(o, a, b, 2 * n, w); }

void imgscale_copy_bgr3_to_bgra(uint8_t* o, const uint8_t* r, int32_t n) { copy_row<3, 4, false>(o, r, n); }
void imgscale_copy_bgr3(uint8_t* o, const uint8_t* r, int32_t n) { copy_row<3, 3, false>(o, r, n); }
void imgscale_copy_bgra(uint8_t* o, const uint8_t* r, int32_t n) { copy_row<4, 4, false>(o, r, n); }
void imgscale_copy_gray_to_bgra(uint8_t* o, const uint8_t* r, int32_t n) { copy_row<1, 4, true>(o, r, n); }
void imgscale_copy_gray_to_bgr3(uint8_t* o, const uint8_t* r, int32_t n) { copy_row<1, 3, true>(o, r, n); }
void imgscale_copy_plane8(uint8_t* o, const uint8_t* r, int32_t n) { copy_row<1, 1, false>(o, r, n); }
void imgscale_copy_pairs(uint8_t* o, const uint8_t* r, int32_t n) { copy_row<2, 2, false>(o, r, n); }

void imgscale_smooth_row1(uint8_t* o, const uint8_t* s, int32_t n) { smooth_pixels<1>(o, s, n); }
void imgscale_smooth_row3(uint8_t* o, const uint8_t* s, int32_t n) { smooth_pixels<3>(o, s, n); }
void imgscale_smooth_row4(uint8_t* o, const uint8_t* s, int32_t n) { smooth_pixels<4>(o, s, n); }
void imgscale_smooth_row_yuyv(uint8_t* o, const uint8_t* s, int32_t n) { smooth_pairs<0, 1, 3>(o, s, n); }
void imgscale_smooth_row_uyvy(uint8_t* o, const uint8_t* s, int32_t n) { smooth_pairs<1, 0, 2>(o, s, n); }

void imgscale_halve_row1(uint8_t* r, int32_t n) { halve_pixels<1>(r, n); }
void imgscale_halve_row3(uint8_t* r, int32_t n) { halve_pixels<3>(r, n); }
void imgscale_halve_row4(uint8_t* r, int32_t n) { halve_pixels<4>(r, n); }
void imgscale_halve_row_yuyv(uint8_t* r, int32_t n) { halve_pairs<0, 1, 3>(r, n); }
void imgscale_halve_row_uyvy(uint8_t* r, int32_t n) { halve_pairs<1, 0, 2>(r, n); }

void imgscale_vertical_121(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t n) {
  chosen_rows().rows_121(out, a, b, c, n);
}

namespace {

void lerp_rows_plain(uint8_t* out, const uint8_t* r0, const uint8_t* r1, int32_t bytes, int32_t w) {
  for (int32_t i = 0; i < bytes; ++i) out[i] = uint8_t(lerp_byte(r0[i], r1[i], w));
}

void rows_121_plain(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = uint8_t((a[i] + 2 * b[i] + c[i] + 2) >> 2);
}

void hlinear4_plain(const entry* map, int32_t n, const uint8_t* src, uint8_t* out) { hlinear<4, 4>(map, n, src, out); }

const simd_rows& pick_rows() {
  if (zandu::cpu::processor_has_avx2()) return kAvx2Rows;
  if (zandu::cpu::processor_features() & zandu::cpu::cpu_sse2) return kSse2Rows;
  return kPlainRows;
}

}  // namespace

const simd_rows kPlainRows = {&lerp_rows_plain, &rows_121_plain, &hlinear4_plain, &yuyv_to_bgra_plain};

const simd_rows& chosen_rows() {
  static const simd_rows& rows = pick_rows();
  return rows;
}

}  // namespace mpegin_scaler
