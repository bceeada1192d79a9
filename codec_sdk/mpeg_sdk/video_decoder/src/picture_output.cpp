// Picture output: the get-frame paths. The request table (picture_output_dispatch) picks the
// route; this file cuts the request to the decoded picture and runs the band converter, one
// frame kernel, the plane copy or the caller's "EXTP" function.
#include "picture_output.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "picture_output_dispatch.h"
#include "video_convert/frame_kernels.h"

namespace zandu::mpgvdec {

namespace {

bool source_usable(const mpeg_output_source& src) {
  for (int p = 0; p < 3; ++p)
    if (!src.plane[p] || src.pitch[p] <= 0 || src.rows[p] <= 0) return false;
  return true;
}

// Output size cut to the picture (half size: to half the picture).
void cut_size(const mpeg_output_source& src, const mpeg_output_frame& dst, bool half, int32_t* w, int32_t* h) {
  const int32_t pw = std::min(src.width, src.pitch[0]);
  const int32_t ph = std::min(src.height, src.rows[0]);
  *w = std::min(dst.width, half ? pw / 2 : pw);
  *h = std::min(dst.height, half ? ph / 2 : ph);
}

bool run_extp(const mpeg_output_source& src, const mpeg_output_frame& dst, uint32_t cpu_flags) {
  const auto* holder = static_cast<const mpeg_extp_holder*>(dst.extp_callback);
  if (!holder || !holder->fn) return false;
  const mpeg_output_planes planes{src.plane[0], src.plane[1], src.plane[2]};
  const int32_t pitches[3] = {src.pitch[0], src.pitch[1], src.pitch[2]};
  holder->fn(&dst, &planes, pitches, src.chroma_format, src.kind, cpu_flags);
  return true;
}

// The member of a plan and the output size it can serve: the descriptor cut to the picture,
// then lowered until the member reads nothing past the decoded planes.
const video_convert::frame_kernel_entry* fit_member(const frame_route_plan& p, const mpeg_output_source& src,
                                                    const mpeg_output_frame& dst, bool half, int32_t* w, int32_t* h) {
  const video_convert::frame_kernel_entry* e = p.member ? video_convert::find_frame_kernel(p.member) : nullptr;
  if (!e || !source_usable(src)) return nullptr;
  // The kernels read both chroma planes at half the luma pitch.
  if (src.pitch[1] != src.pitch[0] >> 1 || src.pitch[2] != src.pitch[0] >> 1) return nullptr;
  cut_size(src, dst, half, w, h);
  if (*w <= 0 || *h <= 0) return nullptr;
  const int32_t lw = std::min(src.width, src.pitch[0]);
  const int32_t cw = std::min(src.pitch[1], (lw + 1) / 2);
  for (;;) {
    const video_convert::frame_source_size n = video_convert::frame_source_needs(e->structure, *w, *h);
    if (n.luma_rows <= src.rows[0] && n.chroma_rows <= std::min(src.rows[1], src.rows[2]) && n.luma_width <= lw &&
        n.chroma_width <= cw)
      return e;
    if (n.luma_width > lw || n.chroma_width > cw) --*w;
    else --*h;
    if (*w <= 0 || *h <= 0) return nullptr;
  }
}

bool run_member(const frame_route_plan& p, const mpeg_output_source& src, const mpeg_output_frame& dst, bool half,
                uint32_t request_flags) {
  int32_t w, h;
  const video_convert::frame_kernel_entry* e = fit_member(p, src, dst, half, &w, &h);
  if (!e || !dst.plane[0]) return false;
  const video_convert::frame_planes planes{src.plane[0], src.plane[1], src.plane[2]};
  video_convert::frame_kernel_for(*e)(dst.plane[0], dst.pitch[0], src.pitch[0], &planes, w, h, 0, request_flags);
  return true;
}

bool run_band(frame_converter& c, const frame_route_plan& p, const mpeg_output_source& src,
              const mpeg_output_frame& dst) {
  if (!dst.plane[0] || !source_usable(src)) return false;
  // YV12 writes its two chroma planes as well.
  if (p.band_format == band_yv12 && (!dst.plane[1] || !dst.plane[2])) return false;
  int32_t w, h;
  cut_size(src, dst, false, &w, &h);
  if (w <= 0 || h <= 0) return false;
  if (!frame_converter_setup(&c, src.chroma_format == 2 ? 1 : 0, p.band_format, p.band_tier, true)) return false;
  band_job job{};
  job.src_y = src.plane[0];
  job.src_u = src.plane[1];
  job.src_v = src.plane[2];
  job.dst = dst.plane[0];
  job.dst_u = dst.plane[2];
  job.dst_v = dst.plane[1];
  job.width = w;
  job.rows = h;
  // The frame's own pitches (reduced-resolution frames arrive with doubled ones).
  job.src_pitch_y = src.pitch[0];
  job.src_pitch_u = src.pitch[1];
  job.src_pitch_v = src.pitch[2];
  job.dst_pitch = dst.pitch[0];
  job.dst_pitch_u = dst.pitch[2];
  job.dst_pitch_v = dst.pitch[1];
  job.flags = (src.kind == 2 ? BAND_DEINTERLACE : 0) | (src.interlaced_frame ? BAND_INTERLACED : 0);
  frame_converter_convert(&c, job);
  return true;
}

// ---- plane copy ------------------------------------------------------------------------------

struct plane_view {
  const uint8_t* base;
  ptrdiff_t pitch;
  const uint8_t* row(int32_t r) const { return base + ptrdiff_t(r) * pitch; }
};
struct plane_out {
  uint8_t* base;
  ptrdiff_t pitch;
  uint8_t* row(int32_t r) const { return base + ptrdiff_t(r) * pitch; }
};

void copy_row(uint8_t* dst, const uint8_t* src, int32_t n) { std::memcpy(dst, src, size_t(n)); }

// Output row r from source row map(r), for r < rows.
template <class Map>
void copy_rows(const plane_view& src, const plane_out& dst, int32_t bytes, int32_t rows, Map map) {
  if (bytes <= 0) return;
  for (int32_t r = 0; r < rows; ++r) copy_row(dst.row(r), src.row(map(r)), bytes);
}

// Deinterlaced rows: even rows kept, odd rows the rounded mean of the even rows around them,
// while more than three rows are left; then the last pair repeats its even row and an odd
// height's last row is its own (even) source row. Nothing at or past `rows` is written.
void interpolate_rows(const plane_view& src, const plane_out& dst, int32_t bytes, int32_t rows,
                      video_convert::average_rows_fn average) {
  if (bytes <= 0) return;
  int32_t e = 0;
  for (; e < rows - 3; e += 2) {
    copy_row(dst.row(e), src.row(e), bytes);
    average(dst.row(e + 1), src.row(e), src.row(e + 2), bytes);
  }
  for (int32_t r = e; r < std::min(e + 2, rows); ++r) copy_row(dst.row(r), src.row(e), bytes);
  if (e + 2 < rows) copy_row(dst.row(e + 2), src.row(e + 2), bytes);
}

// "I420" at full size: Y into plane 0, Cb into plane 1, Cr into plane 2, with 4:2:2 chroma
// halved by keeping rows (every other row, or the first row of each field in every four).
bool run_plane_copy(const mpeg_output_source& src, const mpeg_output_frame& dst) {
  if (!source_usable(src) || !dst.plane[0] || !dst.plane[1] || !dst.plane[2]) return false;
  int32_t w, h;
  cut_size(src, dst, false, &w, &h);
  if (w <= 0 || h <= 0) return false;
  const video_convert::average_rows_fn average = video_convert::average_rows_rounded_for();
  const plane_view y{src.plane[0], src.pitch[0]};
  const plane_out oy{dst.plane[0], dst.pitch[0]};
  if (src.kind == 2) interpolate_rows(y, oy, w, h, average);
  else copy_rows(y, oy, w, h, [](int32_t r) { return r; });
  const int32_t cw = w / 2, ch = h / 2;
  for (int p = 1; p < 3; ++p) {
    const plane_view c{src.plane[p], src.pitch[p]};
    const plane_out oc{dst.plane[p], dst.pitch[p]};
    if (src.chroma_format == 2) {
      if (src.kind == 1) copy_rows(c, oc, cw, ch, [](int32_t r) { return 4 * (r >> 1) + (r & 1); });
      else copy_rows(c, oc, cw, ch, [](int32_t r) { return 2 * r; });
    } else if (src.kind == 2) {
      interpolate_rows(c, oc, cw, ch, average);
    } else {
      copy_rows(c, oc, cw, ch, [](int32_t r) { return r; });
    }
  }
  return true;
}

// "I420" and "YV12" at half size: the planes of the "VUYA" half-size picture of the request.
// Y is every pixel's luma; chroma sample (i, c) is pixel 2i of output row 2c, or of row
// 4 (c >> 1) + (c & 1) for an interlaced frame, whose fields keep their own chroma.
bool run_half_planar(frame_converter& c, const frame_route_plan& p, const mpeg_output_source& src,
                     const mpeg_output_frame& dst, uint32_t request_flags) {
  if (!dst.plane[0] || !dst.plane[1] || !dst.plane[2]) return false;
  int32_t w, h;
  const video_convert::frame_kernel_entry* e = fit_member(p, src, dst, true, &w, &h);
  if (!e) return false;
  const size_t row_bytes = size_t(w) * 4;
  try {
    c.half_picture.resize(row_bytes * size_t(h));
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint8_t* vuya = c.half_picture.data();
  const video_convert::frame_planes planes{src.plane[0], src.plane[1], src.plane[2]};
  video_convert::frame_kernel_for(*e)(vuya, int32_t(row_bytes), src.pitch[0], &planes, w, h, 0, request_flags);
  const bool yv12 = dst.fourcc == mpeg_fourcc('Y', 'V', '1', '2');
  const plane_out oy{dst.plane[0], dst.pitch[0]};
  const plane_out ocb{dst.plane[yv12 ? 2 : 1], dst.pitch[yv12 ? 2 : 1]};
  const plane_out ocr{dst.plane[yv12 ? 1 : 2], dst.pitch[yv12 ? 1 : 2]};
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* in = vuya + size_t(r) * row_bytes;
    uint8_t* out = oy.row(r);
    for (int32_t x = 0; x < w; ++x) out[x] = in[4 * x + 2];
  }
  const bool fields = src.kind == 1;
  for (int32_t j = 0; j < h / 2; ++j) {
    const int32_t r = fields ? 4 * (j >> 1) + (j & 1) : 2 * j;
    const uint8_t* in = vuya + size_t(r) * row_bytes;
    uint8_t* cb = ocb.row(j);
    uint8_t* cr = ocr.row(j);
    for (int32_t i = 0; i < w / 2; ++i) {
      cr[i] = in[8 * i];
      cb[i] = in[8 * i + 1];
    }
  }
  return true;
}

}  // namespace

bool get_frame_full_size(frame_converter& c, const mpeg_output_source& src, const mpeg_output_frame& dst,
                         uint32_t cpu_flags) {
  const frame_route_plan p = plan_frame_output(dst.fourcc, src.chroma_format, src.kind, false, cpu_flags);
  switch (p.route) {
    case frame_route::band: return run_band(c, p, src, dst);
    case frame_route::member: return run_member(p, src, dst, false, 0);
    case frame_route::plane_copy: return run_plane_copy(src, dst);
    case frame_route::extp: return run_extp(src, dst, cpu_flags);
    default: return false;
  }
}

bool get_frame_half_size(frame_converter& c, const mpeg_output_source& src, const mpeg_output_frame& dst,
                         uint32_t request_flags, uint32_t cpu_flags) {
  const frame_route_plan p = plan_frame_output(dst.fourcc, src.chroma_format, src.kind, true, cpu_flags);
  switch (p.route) {
    case frame_route::member: return run_member(p, src, dst, true, request_flags);
    case frame_route::plane_copy: return run_half_planar(c, p, src, dst, request_flags);
    case frame_route::extp: return run_extp(src, dst, cpu_flags);
    default: return false;
  }
}

}  // namespace zandu::mpgvdec
