// The seven row maps and the picture walk. Rows are converted in strips of at most kStrip
// pixels, so the work rows that hold means live on the stack whatever the width; strips
// start at even columns, which keeps chroma pairs and dither columns where a whole row has
// them.
#include "structures.h"

#include <algorithm>
#include <cstddef>

namespace zandu::video_convert {
namespace {

constexpr int32_t kStrip = 2048;

struct plane_rows {
  const frame_planes& p;
  ptrdiff_t luma_pitch, chroma_pitch;
  const uint8_t* y(int32_t r) const { return p.y + r * luma_pitch; }
  const uint8_t* cb(int32_t r) const { return p.cb + r * chroma_pitch; }
  const uint8_t* cr(int32_t r) const { return p.cr + r * chroma_pitch; }
};

// A row of one field that the picture lacks (a bottom-field chroma row when the height
// leaves that field short of one) is replaced by the nearest row of that field it holds, or
// by row 0 when the field has none.
int32_t same_field_row(int32_t row, int32_t rows) {
  while (row >= rows) row -= 2;
  return row < 0 ? 0 : row;
}

source_row plain_row(const plane_rows& rows, int32_t luma, int32_t chroma, int32_t phase, bool half) {
  return {rows.y(luma), nullptr, rows.cb(chroma), nullptr, rows.cr(chroma), nullptr, phase, half};
}

}  // namespace

source_row map_row(frame_structure s, int32_t r, int32_t height, const frame_planes& planes, int32_t src_pitch,
                   uint32_t request_flags) {
  const plane_rows rows{planes, src_pitch, src_pitch >> 1};
  switch (s) {
    case frame_structure::progressive:
      return plain_row(rows, r, r >> 1, r & 1, false);
    case frame_structure::interlaced:
      // Field f = r & 1; field rows 2i and 2i + 1 share the field's chroma row i.
      return plain_row(rows, r, same_field_row(2 * (r >> 2) + (r & 1), (height + 1) >> 1), (r >> 1) & 1, false);
    case frame_structure::progressive_half:
      return plain_row(rows, 2 * r, 2 * (r >> 1), r & 1, true);
    case frame_structure::field_half: {
      const int32_t pass = r & 1, k = r >> 2, second = (r >> 1) & 1;
      const int32_t field = pass == 0 ? ((request_flags & 0x20) ? 1 : 0) : ((request_flags & 0x10) ? 0 : 1);
      return plain_row(rows, 8 * k + 4 * second + field, same_field_row(4 * k + field, height), second, true);
    }
    case frame_structure::yuv422:
      return plain_row(rows, r, r, 0, false);
    case frame_structure::yuv422_half:
      return plain_row(rows, 2 * r, 2 * r, 0, true);
    case frame_structure::deinterlaced:
      break;
  }
  // Deinterlaced: group g of rows 4g .. 4g + 3 keeps luma rows A = 4g and B = 4g + 2 and
  // interpolates the rows between; the last whole group (and a partial one after it) takes
  // its own rows for the next ones.
  const int32_t g = r >> 2, groups = height >> 2;
  const int32_t a = 4 * g, b = (4 * g + 2 < height) ? 4 * g + 2 : 4 * g;
  const bool last = g >= groups - 1;
  const int32_t n = last ? b : 4 * g + 4;
  const int32_t ca = 2 * g, cn = last ? 2 * g : 2 * g + 2;
  source_row out = plain_row(rows, a, ca, r & 1, false);
  switch (r & 3) {
    case 0:
      break;
    case 1:
      out.y1 = rows.y(b);
      break;
    case 2:
    case 3:
      out.y0 = rows.y(b);
      if ((r & 3) == 3) out.y1 = rows.y(n);
      out.cb1 = rows.cb(cn);
      out.cr1 = rows.cr(cn);
      break;
  }
  return out;
}

void run_structure(frame_structure s, frame_format f, const row_kit& kit, uint8_t* dst, int32_t dst_pitch,
                   int32_t src_pitch, const frame_planes& planes, int32_t width, int32_t height,
                   uint32_t request_flags) {
  if (width <= 0 || height <= 0) return;
  const row_convert_fn convert = kit.convert[static_cast<int>(f)];
  const ptrdiff_t bpp = frame_format_bytes(f);
  alignas(16) uint8_t yw[kStrip];
  alignas(16) uint8_t cbw[kStrip / 2];
  alignas(16) uint8_t crw[kStrip / 2];
  // Rows that share their chroma (a pass of two rows) reuse the chroma work rows when the
  // whole row is one strip.
  const uint8_t* made_cb = nullptr;
  const uint8_t* made_cb1 = nullptr;
  for (int32_t r = 0; r < height; ++r) {
    const source_row src = map_row(s, r, height, planes, src_pitch, request_flags);
    uint8_t* out = dst + static_cast<ptrdiff_t>(r) * dst_pitch;
    for (int32_t x0 = 0; x0 < width; x0 += kStrip) {
      const int32_t n = std::min(kStrip, width - x0), nc = (n + 1) >> 1, c0 = x0 >> 1;
      const bool reuse = width <= kStrip && made_cb == src.cb0 && made_cb1 == src.cb1;
      const uint8_t *y, *cb, *cr;
      if (src.half) {
        // Luma: pairs of the row twice as wide. Chroma: pairs of the n source samples from
        // x0; an odd last pixel takes the row's last sample alone.
        kit.decimate(yw, src.y0 + 2 * static_cast<ptrdiff_t>(x0), n);
        if (!reuse) {
          kit.decimate(cbw, src.cb0 + x0, n >> 1);
          kit.decimate(crw, src.cr0 + x0, n >> 1);
          if (n & 1) {
            cbw[n >> 1] = src.cb0[x0 + n - 1];
            crw[n >> 1] = src.cr0[x0 + n - 1];
          }
        }
        made_cb = src.cb0, made_cb1 = src.cb1;
        y = yw, cb = cbw, cr = crw;
      } else {
        y = src.y0 + x0;
        if (src.y1 && src.y1 != src.y0) kit.average(yw, y, src.y1 + x0, n), y = yw;
        cb = src.cb0 + c0;
        cr = src.cr0 + c0;
        if (src.cb1 && src.cb1 != src.cb0) {
          if (!reuse) {
            kit.average(cbw, cb, src.cb1 + c0, nc);
            kit.average(crw, cr, src.cr1 + c0, nc);
          }
          made_cb = src.cb0, made_cb1 = src.cb1;
          cb = cbw, cr = crw;
        }
      }
      convert(out + x0 * bpp, y, cb, cr, n, x0, src.phase);
    }
  }
}

}  // namespace zandu::video_convert
