// Picture output: planar 4:2:0 and 4:2:2 delivery at full and half size.
#include "picture_output.h"

#include <algorithm>
#include <cstring>

#include "picture_output_dispatch.h"
#include "video_convert/frame_kernels.h"


namespace zandu::mpgvdec {

void average_rows_plain(const uint8_t* a, const uint8_t* b, uint8_t* dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = uint8_t((a[i] + b[i] + 1) >> 1);
}

namespace {

// The output's chroma format and plane order of a FourCC: 0 when it is not served.
struct planar_format {
  int32_t chroma_format;  // 1 4:2:0, 2 4:2:2
  bool swap_chroma;       // planes 1 and 2 hold Cr and Cb
};

planar_format format_of(uint32_t fourcc) {
  if (fourcc == mpeg_fourcc('I', '4', '2', '0') || fourcc == mpeg_fourcc('I', 'Y', 'U', 'V')) return {1, false};
  if (fourcc == mpeg_fourcc('Y', 'V', '1', '2')) return {1, true};
  if (fourcc == mpeg_fourcc('I', '4', '2', '2')) return {2, false};
  if (fourcc == mpeg_fourcc('Y', 'V', '1', '6')) return {2, true};
  return {0, false};
}

// Vertical step of one plane: the output row's two source rows.
enum class vstep { same, up, down2, down4 };

void source_rows(vstep v, bool fields, int32_t y, int32_t rows, int32_t* r0, int32_t* r1) {
  int32_t a, b;
  if (!fields) {
    switch (v) {
      case vstep::same: a = b = y; break;
      case vstep::up: a = b = y >> 1; break;
      case vstep::down2: a = 2 * y, b = 2 * y + 1; break;
      default: a = 4 * y + 1, b = 4 * y + 2; break;
    }
  } else {
    // Field rows of the same parity.
    const int32_t p = y & 1, fy = y >> 1;
    switch (v) {
      case vstep::same: a = b = y; break;
      case vstep::up: a = b = ((fy >> 1) << 1) | p; break;
      case vstep::down2: a = ((2 * fy) << 1) | p, b = ((2 * fy + 1) << 1) | p; break;
      default: a = ((4 * fy + 1) << 1) | p, b = ((4 * fy + 2) << 1) | p; break;
    }
  }
  *r0 = std::clamp(a, 0, rows - 1);
  *r1 = std::clamp(b, 0, rows - 1);
}

// One plane: `sw` x `sh` source samples into `dw` x `dh`, horizontally 1:1 or 2:1.
void convert_plane(const frame_converter& c, const uint8_t* src, int32_t spitch, int32_t sw, int32_t sh, uint8_t* dst,
                   int32_t dpitch, int32_t dw, int32_t dh, bool half_across, vstep v, bool fields) {
  if (sw <= 0 || sh <= 0) return;
  for (int32_t y = 0; y < dh; ++y) {
    int32_t r0, r1;
    source_rows(v, fields, y, sh, &r0, &r1);
    const uint8_t* a = src + ptrdiff_t(r0) * spitch;
    const uint8_t* b = src + ptrdiff_t(r1) * spitch;
    uint8_t* out = dst + ptrdiff_t(y) * dpitch;
    if (!half_across) {
      const int32_t n = std::min(dw, sw);
      if (r0 == r1) {
        std::memcpy(out, a, size_t(n));
      } else {
        c.average_rows(a, b, out, n);
      }
      continue;
    }
    for (int32_t x = 0; x < dw; ++x) {
      const int32_t x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
      out[x] = uint8_t((a[x0] + a[x1] + b[x0] + b[x1] + 2) >> 2);
    }
  }
}

bool convert(frame_converter& c, const mpeg_output_source& src, const mpeg_output_frame& dst, bool half) {
  if (src.chroma_format != 1 && src.chroma_format != 2) return false;
  const planar_format f = format_of(dst.fourcc);
  if (!f.chroma_format) return false;
  if (!dst.plane[0] || !dst.plane[1] || !dst.plane[2] || dst.width <= 0 || dst.height <= 0) return false;
  for (int p = 0; p < 3; ++p)
    if (!src.plane[p] || src.pitch[p] <= 0 || src.rows[p] <= 0) return false;

  // The picture that is read: never more than was decoded.
  const int32_t pw = std::min(src.width, src.pitch[0]);
  const int32_t ph = std::min(src.height, src.rows[0]);
  if (pw <= 0 || ph <= 0) return false;
  const int32_t w = std::min(dst.width, half ? (pw + 1) / 2 : pw);
  const int32_t h = std::min(dst.height, half ? (ph + 1) / 2 : ph);
  const bool fields = src.kind == 1;

  convert_plane(c, src.plane[0], src.pitch[0], pw, ph, dst.plane[0], dst.pitch[0], w, h, half,
                half ? vstep::down2 : vstep::same, false);

  const int32_t scw = std::min((pw + 1) / 2, src.pitch[1]);
  const int32_t sch = std::min(src.chroma_format == 1 ? (ph + 1) / 2 : ph, src.rows[1]);
  const int32_t dcw = (w + 1) / 2;
  const int32_t dch = f.chroma_format == 1 ? (h + 1) / 2 : h;
  vstep v;
  if (src.chroma_format == f.chroma_format) {
    v = half ? vstep::down2 : vstep::same;
  } else if (src.chroma_format == 1) {  // 4:2:0 into 4:2:2
    v = half ? vstep::same : vstep::up;
  } else {  // 4:2:2 into 4:2:0
    v = half ? vstep::down4 : vstep::down2;
  }
  for (int p = 1; p < 3; ++p) {
    const int d = f.swap_chroma ? 3 - p : p;
    convert_plane(c, src.plane[p], src.pitch[p], scw, sch, dst.plane[d], dst.pitch[d], dcw, dch, half, v,
                  fields && !half);
  }
  return true;
}

bool is_planar(uint32_t fourcc) { return format_of(fourcc).chroma_format != 0; }

// Output size cut to the picture (half size: to half the picture).
void cut_size(const mpeg_output_source& src, const mpeg_output_frame& dst, bool half, int32_t* w, int32_t* h) {
  const int32_t pw = std::min(src.width, src.pitch[0]);
  const int32_t ph = std::min(src.height, src.rows[0]);
  *w = std::min(dst.width, half ? pw / 2 : pw);
  *h = std::min(dst.height, half ? ph / 2 : ph);
}

bool source_usable(const mpeg_output_source& src) {
  for (int p = 0; p < 3; ++p)
    if (!src.plane[p] || src.pitch[p] <= 0 || src.rows[p] <= 0) return false;
  return true;
}

bool run_extp(const mpeg_output_source& src, const mpeg_output_frame& dst, uint32_t cpu_flags) {
  const auto* holder = static_cast<const mpeg_extp_holder*>(dst.extp_callback);
  if (!holder || !holder->fn) return false;
  const mpeg_output_planes planes{src.plane[0], src.plane[1], src.plane[2]};
  const int32_t pitches[3] = {src.pitch[0], src.pitch[1], src.pitch[2]};
  holder->fn(&dst, &planes, pitches, src.chroma_format, src.kind, cpu_flags);
  return true;
}

bool run_member(const frame_route_plan& p, const mpeg_output_source& src, const mpeg_output_frame& dst, bool half,
                uint32_t request_flags) {
  const video_convert::frame_kernel_entry* e = video_convert::find_frame_kernel(p.member);
  if (!e || !dst.plane[0] || !source_usable(src)) return false;
  // The kernels read both chroma planes at half the luma pitch.
  if (src.pitch[1] != src.pitch[0] >> 1 || src.pitch[2] != src.pitch[0] >> 1) return false;
  int32_t w, h;
  cut_size(src, dst, half, &w, &h);
  if (w <= 0 || h <= 0) return false;
  // Never read past the decoded planes.
  const int32_t cw = std::min(src.pitch[1], (std::min(src.width, src.pitch[0]) + 1) / 2);
  for (;;) {
    const video_convert::frame_source_size n = video_convert::frame_source_needs(e->structure, w, h);
    if (n.luma_rows <= src.rows[0] && n.chroma_rows <= std::min(src.rows[1], src.rows[2]) &&
        n.luma_width <= std::min(src.width, src.pitch[0]) && n.chroma_width <= cw)
      break;
    if (n.luma_width > std::min(src.width, src.pitch[0]) || n.chroma_width > cw) --w;
    else --h;
    if (w <= 0 || h <= 0) return false;
  }
  const video_convert::frame_planes planes{src.plane[0], src.plane[1], src.plane[2]};
  video_convert::frame_kernel_for(*e)(dst.plane[0], dst.pitch[0], src.pitch[0], &planes, w, h, 0, request_flags);
  return true;
}

bool run_band(frame_converter& c, const frame_route_plan& p, const mpeg_output_source& src,
              const mpeg_output_frame& dst) {
  if (!dst.plane[0] || !source_usable(src)) return false;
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

}  // namespace

bool get_frame_full_size(frame_converter& c, const mpeg_output_source& src, const mpeg_output_frame& dst,
                         uint32_t cpu_flags) {
  if (!c.average_rows) frame_converter_init(&c);
  if (is_planar(dst.fourcc)) return convert(c, src, dst, false);
  const frame_route_plan p = plan_frame_output(dst.fourcc, src.chroma_format, src.kind, false, cpu_flags);
  switch (p.route) {
    case frame_route::band: return run_band(c, p, src, dst);
    case frame_route::member: return run_member(p, src, dst, false, 0);
    case frame_route::extp: return run_extp(src, dst, cpu_flags);
    default: return false;
  }
}

bool get_frame_half_size(frame_converter& c, const mpeg_output_source& src, const mpeg_output_frame& dst,
                         uint32_t request_flags, uint32_t cpu_flags) {
  if (!c.average_rows) frame_converter_init(&c);
  if (is_planar(dst.fourcc)) return convert(c, src, dst, true);
  const frame_route_plan p = plan_frame_output(dst.fourcc, src.chroma_format, src.kind, true, cpu_flags);
  switch (p.route) {
    case frame_route::member: return run_member(p, src, dst, true, request_flags);
    case frame_route::extp: return run_extp(src, dst, cpu_flags);
    default: return false;
  }
}

}  // namespace zandu::mpgvdec
