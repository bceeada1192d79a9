// Row drivers: one row walk per slot, given the kernels of its format and tier.
//
// Every row of a job is written. Rows past the last whole group of a walk are converted like
// the rows of their group, each with its own field's chroma row when the job holds it (the
// job's 4:2:0 chroma rows are (rows + 1) / 2), else the nearest one it holds.
#include "picture_output_drivers.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

namespace zandu::mpgvdec {
namespace {

struct plane_rows {
  const uint8_t* base;
  std::ptrdiff_t pitch;
  const uint8_t* row(int32_t n) const { return base + std::ptrdiff_t(n) * pitch; }
};
struct out_rows {
  uint8_t* base;
  std::ptrdiff_t pitch;
  uint8_t* row(int32_t n) const { return base + std::ptrdiff_t(n) * pitch; }
};

// Packed output (RGB and YUY2/UYVY) of one job with a one-row and a two-row kernel.
struct packed_walk {
  plane_rows y, u, v;
  out_rows out;
  uint32_t width;
  yuv_row_fn one;
  yuv_row_avg2_fn two;

  explicit packed_walk(const band_job& j, yuv_row_fn o, yuv_row_avg2_fn t)
      : y{j.src_y, j.src_pitch_y}, u{j.src_u, j.src_pitch_u}, v{j.src_v, j.src_pitch_v}, out{j.dst, j.dst_pitch},
        width(uint32_t(j.width)), one(o), two(t) {}

  void row(int32_t n, int32_t c) const {
    const yuv_row_args a{y.row(n), u.row(c), v.row(c), out.row(n), width};
    one(&a);
  }
  void blend(int32_t n, int32_t c0, int32_t c1) const {
    const yuv_row_avg2_args a{{y.row(n - 1), y.row(n)}, {u.row(c0), u.row(c1)}, {v.row(c0), v.row(c1)}, out.row(n), width};
    two(&a);
  }
};

// Field chroma row of luma row n in a 4:2:0 job of `rows` rows, or the last one the job holds.
inline int32_t field_chroma(int32_t n, int32_t rows) {
  const int32_t c = 2 * (n >> 2) + (n & 1), last = ((rows + 1) >> 1) - 1;
  return c < last ? c : last;
}

void walk_420_progressive(const packed_walk& w, int32_t rows) {
  for (int32_t n = 0; n < rows; ++n) w.row(n, n >> 1);
}

void walk_420_interlaced(const packed_walk& w, int32_t rows) {
  static constexpr int32_t kOrder[4] = {0, 2, 1, 3};
  for (int32_t g = 0; 4 * g < rows; ++g)
    for (int32_t k : kOrder) {
      const int32_t n = 4 * g + k;
      if (n < rows) w.row(n, field_chroma(n, rows));
    }
}

void walk_420_deinterlaced(const packed_walk& w, int32_t rows) {
  if (rows < 1) return;
  w.row(0, 0);
  for (int32_t n = 1; n < rows; ++n) w.blend(n, field_chroma(n - 1, rows), field_chroma(n, rows));
}

void walk_422(const packed_walk& w, int32_t rows) {
  for (int32_t n = 0; n < rows; ++n) w.row(n, n);
}

void walk_422_deinterlaced(const packed_walk& w, int32_t rows) {
  if (rows < 1) return;
  w.row(0, 0);
  for (int32_t n = 1; n < rows; ++n) w.blend(n, n - 1, n);
}

// YV12 output, plane by plane.
void copy_plane(const uint8_t* src, int32_t spitch, uint8_t* dst, int32_t dpitch, int32_t bytes, int32_t n) {
  if (bytes <= 0) return;
  for (int32_t r = 0; r < n; ++r) std::memcpy(dst + std::ptrdiff_t(r) * dpitch, src + std::ptrdiff_t(r) * spitch, size_t(bytes));
}

// Row 0 copied, every later row the average of its source row and the one above.
void blend_plane(const uint8_t* src, int32_t spitch, uint8_t* dst, int32_t dpitch, int32_t bytes, int32_t n,
                 plane_row_avg2_fn avg) {
  if (bytes <= 0 || n < 1) return;
  copy_plane(src, spitch, dst, dpitch, bytes, 1);
  for (int32_t r = 1; r < n; ++r) {
    const plane_row_avg2_args a{src + std::ptrdiff_t(r - 1) * spitch, src + std::ptrdiff_t(r) * spitch, dst + std::ptrdiff_t(r) * dpitch,
                                uint32_t(bytes)};
    avg(&a);
  }
}

// 4:2:2 chroma halved: output row j from source rows a(j) and b(j) (b past the job: a alone).
template <bool Fields>
void halve_chroma(const uint8_t* src, int32_t spitch, uint8_t* dst, int32_t dpitch, int32_t bytes, int32_t rows,
                  plane_row_avg2_fn avg) {
  if (bytes <= 0) return;
  for (int32_t j = 0; j < (rows >> 1); ++j) {
    int32_t a, b;
    if constexpr (Fields) {
      a = 4 * (j >> 1) + (j & 1), b = a + 2;
    } else {
      a = 2 * j, b = a + 1;
    }
    if (b >= rows) b = a;
    const plane_row_avg2_args args{src + std::ptrdiff_t(a) * spitch, src + std::ptrdiff_t(b) * spitch, dst + std::ptrdiff_t(j) * dpitch,
                                   uint32_t(bytes)};
    avg(&args);
  }
}

void walk_yv12(int32_t chroma_index, int32_t slot, const band_job& j, plane_row_avg2_fn avg) {
  const int32_t cw = j.width >> 1;
  if (chroma_index == 0) {
    if (slot == slot_deinterlaced) {
      blend_plane(j.src_y, j.src_pitch_y, j.dst, j.dst_pitch, j.width, j.rows, avg);
      blend_plane(j.src_u, j.src_pitch_u, j.dst_u, j.dst_pitch_u, cw, j.rows >> 1, avg);
      blend_plane(j.src_v, j.src_pitch_v, j.dst_v, j.dst_pitch_v, cw, j.rows >> 1, avg);
    } else {
      copy_plane(j.src_y, j.src_pitch_y, j.dst, j.dst_pitch, j.width, j.rows);
      copy_plane(j.src_u, j.src_pitch_u, j.dst_u, j.dst_pitch_u, cw, j.rows >> 1);
      copy_plane(j.src_v, j.src_pitch_v, j.dst_v, j.dst_pitch_v, cw, j.rows >> 1);
    }
    return;
  }
  copy_plane(j.src_y, j.src_pitch_y, j.dst, j.dst_pitch, j.width, j.rows);
  if (slot == slot_progressive) {
    halve_chroma<false>(j.src_u, j.src_pitch_u, j.dst_u, j.dst_pitch_u, cw, j.rows, avg);
    halve_chroma<false>(j.src_v, j.src_pitch_v, j.dst_v, j.dst_pitch_v, cw, j.rows, avg);
  } else {
    halve_chroma<true>(j.src_u, j.src_pitch_u, j.dst_u, j.dst_pitch_u, cw, j.rows, avg);
    halve_chroma<true>(j.src_v, j.src_pitch_v, j.dst_v, j.dst_pitch_v, cw, j.rows, avg);
  }
}

void walk_packed(int32_t chroma_index, int32_t slot, const band_job& j, yuv_row_fn one, yuv_row_avg2_fn two) {
  const packed_walk w(j, one, two);
  if (chroma_index == 0) {
    if (slot == slot_progressive) walk_420_progressive(w, j.rows);
    else if (slot == slot_interlaced) walk_420_interlaced(w, j.rows);
    else walk_420_deinterlaced(w, j.rows);
  } else {
    if (slot == slot_deinterlaced) walk_422_deinterlaced(w, j.rows);
    else walk_422(w, j.rows);
  }
}

// 4:2:0 progressive and interlaced YV12: plane copies, the same in every tier.
void yuv420_band_copy_to_yv12(const band_job* j) { walk_yv12(0, slot_progressive, *j, nullptr); }

template <int Chroma, int Slot, int Tier, bool Simd>
void yv12_driver(const band_job* j) {
  const row_kernel_table& k = row_kernels(Tier, Simd);
  walk_yv12(Chroma, Slot, *j, Chroma == 0 ? k.plane_row_avg2 : k.chroma_row_avg2);
}

template <int Chroma, int Slot, int Format, int Tier, bool Simd>
void packed_driver(const band_job* j) {
  const row_kernel_table& k = row_kernels(Tier, Simd);
  walk_packed(Chroma, Slot, *j, k.row[Format], k.row_avg2[Format]);
}

template <int Chroma, int Slot, int Format, int Tier, bool Simd>
constexpr row_driver_fn driver_for() {
  if constexpr (Format != band_yv12 && Chroma == 1 && Slot == slot_interlaced) {
    // 4:2:2 pictures need no vertical chroma work: one driver serves both banded slots.
    return packed_driver<1, slot_progressive, Format, Tier, Simd>;
  } else if constexpr (Format != band_yv12) {
    return packed_driver<Chroma, Slot, Format, Tier, Simd>;
  } else if constexpr (Chroma == 0 && Slot != slot_deinterlaced) {
    return yuv420_band_copy_to_yv12;
  } else if constexpr (Chroma == 1 && Slot == slot_deinterlaced) {
    // 4:2:2 into YV12 does not deinterlace: the interlaced chroma halving.
    return yv12_driver<1, slot_interlaced, Tier, Simd>;
  } else {
    return yv12_driver<Chroma, Slot, Tier, Simd>;
  }
}
// [chroma][format][tier][simd][slot]
template <int C, int F, int T, bool S>
constexpr std::array<row_driver_fn, 3> slots() {
  return {driver_for<C, 0, F, T, S>(), driver_for<C, 1, F, T, S>(), driver_for<C, 2, F, T, S>()};
}
template <int C, int F>
constexpr std::array<std::array<std::array<row_driver_fn, 3>, 2>, 3> tiers() {
  return {{{slots<C, F, 0, false>(), slots<C, F, 0, true>()},
           {slots<C, F, 1, false>(), slots<C, F, 1, true>()},
           {slots<C, F, 2, false>(), slots<C, F, 2, true>()}}};
}
template <int C, int... F>
constexpr auto formats(std::integer_sequence<int, F...>) {
  return std::array<std::array<std::array<std::array<row_driver_fn, 3>, 2>, 3>, sizeof...(F)>{tiers<C, F>()...};
}

const auto kDrivers420 = formats<0>(std::make_integer_sequence<int, band_format_count>());
const auto kDrivers422 = formats<1>(std::make_integer_sequence<int, band_format_count>());

}  // namespace

row_driver_fn row_driver(int32_t chroma_index, int32_t format, int32_t tier, bool simd, int32_t slot) {
  if (chroma_index < 0 || chroma_index > 1 || format < 0 || format >= band_format_count || slot < 0 || slot > 2)
    return nullptr;
  const int32_t t = (tier == row_tier_mmxext || tier == row_tier_sse2) ? tier : row_tier_mmx;
  const auto& table = chroma_index == 0 ? kDrivers420 : kDrivers422;
  return table[size_t(format)][size_t(t)][simd ? 1 : 0][size_t(slot)];
}

void band_walk_packed(int32_t chroma_index, int32_t slot, const band_job& job, yuv_row_fn one, yuv_row_avg2_fn two) {
  walk_packed(chroma_index, slot, job, one, two);
}

void band_walk_yv12(int32_t chroma_index, int32_t slot, const band_job& job, plane_row_avg2_fn avg) {
  walk_yv12(chroma_index, slot == slot_deinterlaced && chroma_index == 1 ? slot_interlaced : slot, job, avg);
}

}  // namespace zandu::mpgvdec
