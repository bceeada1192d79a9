// Scalar models of the picture output on a frame's own planes: the frame kernels' plain forms,
// the band converter's row walks with the plain row kernels on one thread, the plane copy and
// the half-size planar picture, each stated row by row.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "output_frame_fixture.h"
#include "picture_output.h"
#include "picture_output_dispatch.h"
#include "row_kernels.h"
#include "video_convert/frame_kernels.h"

namespace zandu::mpgvdec::test {

inline uint32_t fcc(const char* s) { return mpeg_fourcc(s[0], s[1], s[2], s[3]); }

// The member of that name run in its plain form on the frame's planes: w x h pixels of bpp bytes.
inline std::vector<uint8_t> model(const Frame& f, const char* name, int32_t w, int32_t h, int32_t bpp,
                                  uint32_t request_flags = 1) {
  const video_convert::frame_kernel_entry* e = video_convert::find_frame_kernel(name);
  EXPECT_NE(e, nullptr) << name;
  std::vector<uint8_t> out(size_t(w) * size_t(bpp) * size_t(h), 0xA5);
  if (!e) return out;
  const video_convert::frame_planes planes{f.plane[0].data(), f.plane[1].data(), f.plane[2].data()};
  e->plain(out.data(), w * bpp, f.pitch[0], &planes, w, h, 0, request_flags);
  return out;
}

// The plane copy's source rows of output row r of a deinterlaced plane of `rows` rows: one
// row, or the rounded mean of rows a and b (b >= 0).
struct row_source {
  int32_t a, b;
};
inline row_source interpolated(int32_t r, int32_t rows) {
  const int32_t last_pair = rows - 3 <= 0 ? 0 : ((rows - 3 + 1) & ~1);  // first even row not below rows - 3
  if (r < last_pair) return (r & 1) ? row_source{r - 1, r + 1} : row_source{r, -1};
  if (r < last_pair + 2) return {last_pair, -1};
  return {r, -1};  // an odd height's last row
}

// Plane p (Y, Cb, Cr) of full-size "I420": w x h luma, w / 2 x h / 2 chroma.
inline std::vector<uint8_t> plane_copy_model(const Frame& f, int p, int32_t kind, int32_t w, int32_t h) {
  const int32_t bytes = p ? w / 2 : w, rows = p ? h / 2 : h;
  std::vector<uint8_t> out;
  for (int32_t r = 0; r < rows; ++r) {
    row_source s{r, -1};
    if (p && f.chroma == 2) s = {kind == 1 ? 4 * (r >> 1) + (r & 1) : 2 * r, -1};
    else if (kind == 2) s = interpolated(r, rows);
    for (int32_t x = 0; x < bytes; ++x) {
      const uint8_t a = f.plane[p][size_t(s.a) * size_t(f.pitch[p]) + size_t(x)];
      const uint8_t b = s.b < 0 ? a : f.plane[p][size_t(s.b) * size_t(f.pitch[p]) + size_t(x)];
      out.push_back(uint8_t((a + b + 1) >> 1));
    }
  }
  return out;
}

// Plane p of half-size "I420"/"YV12" (w x h the half-size picture): the "VUYA" half-size
// member's Y of every pixel, chroma of pixel 2i in row 2c (kind 1: row 4 (c >> 1) + (c & 1)).
inline std::vector<uint8_t> half_planar_model(const Frame& f, int p, int32_t kind, int32_t w, int32_t h,
                                              uint32_t request_flags = 1) {
  const frame_route_plan plan = plan_frame_output(fcc("VUYA"), f.chroma, kind, true, 0);
  const std::vector<uint8_t> vuya = model(f, plan.member, w, h, 4, request_flags);
  std::vector<uint8_t> out;
  if (p == 0) {
    for (size_t i = 0; i < vuya.size(); i += 4) out.push_back(vuya[i + 2]);
    return out;
  }
  for (int32_t j = 0; j < h / 2; ++j) {
    const int32_t r = kind == 1 ? 4 * (j >> 1) + (j & 1) : 2 * j;
    for (int32_t i = 0; i < w / 2; ++i) out.push_back(vuya[size_t(r) * size_t(w) * 4 + size_t(8 * i) + (p == 1 ? 1 : 0)]);
  }
  return out;
}

// The band converter's output of the whole picture, one job on one thread with the plain row
// kernels of `tier`: the packed picture (w x h at w * bpp bytes a row), or for YV12 the Y, Cb
// and Cr planes one after the other (w x h, then w / 2 x h / 2 twice).
inline std::vector<uint8_t> band_model(const Frame& f, int32_t format, int32_t tier, int32_t kind, int32_t w,
                                       int32_t h) {
  const row_kernel_table& k = row_kernels(tier, false);
  const int32_t ci = f.chroma == 2 ? 1 : 0;
  const int32_t slot = kind == 2 ? slot_deinterlaced : kind == 1 ? slot_interlaced : slot_progressive;
  band_job j{};
  j.src_y = f.plane[0].data();
  j.src_u = f.plane[1].data();
  j.src_v = f.plane[2].data();
  j.src_pitch_y = f.pitch[0];
  j.src_pitch_u = f.pitch[1];
  j.src_pitch_v = f.pitch[2];
  j.width = w;
  j.rows = h;
  std::vector<uint8_t> out;
  if (format == band_yv12) {
    const size_t luma = size_t(w) * size_t(h), chroma = size_t(w / 2) * size_t(h / 2);
    out.assign(luma + 2 * chroma, 0xA5);
    j.dst = out.data();
    j.dst_u = out.data() + luma;
    j.dst_v = j.dst_u + chroma;
    j.dst_pitch = w;
    j.dst_pitch_u = j.dst_pitch_v = w / 2;
    band_walk_yv12(ci, slot, j, ci ? k.chroma_row_avg2 : k.plane_row_avg2);
  } else {
    const int32_t bpp = band_bytes_per_pixel(format);
    out.assign(size_t(w) * size_t(bpp) * size_t(h), 0xA5);
    j.dst = out.data();
    j.dst_pitch = w * bpp;
    band_walk_packed(ci, slot, j, k.row[format], k.row_avg2[format]);
  }
  return out;
}

}  // namespace zandu::mpgvdec::test
