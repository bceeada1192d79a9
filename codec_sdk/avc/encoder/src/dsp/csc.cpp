// The plain conversion entries and the conversion table. Rows start at the plane pointer
// plus the row number times the (signed) pitch; halvings truncate toward zero.
#include "dsp/csc.h"

#include <cstddef>
#include <cstring>

#include "dsp/csc_bodies.h"

namespace avcenc {
namespace {

// Finds the start of a row for either sign of pitch: row 3 at pitch -720 lies 2160 bytes before
// `p`, which must then point at the first row to be read. The widening comes before the
// multiplication so that large pictures do not overflow 32 bits.
inline const uint8_t* row_at(const uint8_t* p, int32_t row, int32_t pitch) {
  return p + static_cast<std::ptrdiff_t>(row) * pitch;
}
inline uint8_t* row_at(uint8_t* p, int32_t row, int32_t pitch) { return p + static_cast<std::ptrdiff_t>(row) * pitch; }

void copy_rows(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_pitch, int32_t bytes, int32_t rows) {
  // A negative count would turn into a huge size_t in memcpy.
  if (bytes <= 0) return;
  for (int32_t r = 0; r < rows; ++r) std::memcpy(row_at(dst, r, dst_pitch), row_at(src, r, src_pitch), static_cast<size_t>(bytes));
}

// Planar 4:2:0 source: luma, then the first chroma plane to `first`, then the second to `second`.
void planar_420(const avcenc_csc_job* j, uint8_t* first, uint8_t* second) {
  // The chroma planes are taken at half the luma pitch. An odd width or height loses its last
  // half: width 7 copies 3 chroma samples a row.
  const int32_t w2 = j->width / 2, h2 = j->height / 2, cp = j->src_pitch / 2;
  copy_rows(j->dst_luma, j->dst_luma_pitch, j->src, j->src_pitch, j->width, j->height);
  // The three source planes follow one another without padding. For 1920x1080 at pitch 1920 the
  // first chroma plane starts at byte 2,073,600 and the second 540 * 960 bytes later, at
  // 2,592,000.
  const uint8_t* c1 = row_at(j->src, j->height, j->src_pitch);
  const uint8_t* c2 = row_at(c1, h2, cp);
  copy_rows(first, j->dst_chroma_pitch, c1, cp, w2, h2);
  copy_rows(second, j->dst_chroma_pitch, c2, cp, w2, h2);
}

// Packed 4:2:2 pairs: byte positions of the two lumas and of Cb and Cr within a pair.
struct pair_order {
  int y0, y1, cb, cr;
};
// The values follow the member order y0, y1, cb, cr, so YUY2 reads as Y, Cb, Y, Cr in memory. YVYU
// differs from it only in the two chroma positions.
constexpr pair_order kYuy2{0, 2, 1, 3}, kYvyu{0, 2, 3, 1}, kUyvy{1, 3, 0, 2};

void packed_luma(const avcenc_csc_job* j, pair_order o) {
  // Rows are copied in pairs and samples in pairs, so an odd last row or column is not written:
  // height 5 copies rows 0 to 3.
  const int32_t w2 = j->width / 2, h2 = j->height / 2;
  for (int32_t i = 0; i < h2; ++i)
    for (int32_t r = 2 * i; r <= 2 * i + 1; ++r) {
      const uint8_t* s = row_at(j->src, r, j->src_pitch);
      uint8_t* d = row_at(j->dst_luma, r, j->dst_luma_pitch);
      for (int32_t k = 0; k < w2; ++k) {
        d[2 * k] = s[4 * k + o.y0];
        d[2 * k + 1] = s[4 * k + o.y1];
      }
    }
}

// Unlike packed_luma this visits every row, odd heights included, because 4:2:2 keeps chroma for
// each row. An odd last column is still dropped.
void packed_422(const avcenc_csc_job* j, pair_order o) {
  const int32_t w2 = j->width / 2;
  for (int32_t r = 0; r < j->height; ++r) {
    const uint8_t* s = row_at(j->src, r, j->src_pitch);
    uint8_t* d = row_at(j->dst_luma, r, j->dst_luma_pitch);
    uint8_t* cb = row_at(j->dst_chroma1, r, j->dst_chroma_pitch);
    uint8_t* cr = row_at(j->dst_chroma2, r, j->dst_chroma_pitch);
    // Each step turns 4 source bytes into two lumas and one sample of each chroma.
    for (int32_t k = 0; k < w2; ++k) {
      d[2 * k] = s[4 * k + o.y0];
      d[2 * k + 1] = s[4 * k + o.y1];
      cb[k] = s[4 * k + o.cb];
      cr[k] = s[4 * k + o.cr];
    }
  }
}

// The form of a body for this processor: SSE, else MMX (both written in SSE2), else plain.
template <avcenc_csc_body Plain, avcenc_csc_body Mmx, avcenc_csc_body Sse>
avcenc_csc_body form() {
  // Both SIMD forms contain SSE2 code, so each needs 0x4000 beside its own bit; a word without it
  // falls through to the plain body. The test for SSE has to come first, or a processor with both
  // bits would get the MMX form.
  if (avcenc_cpu_has(0x2000) && avcenc_cpu_has(0x4000)) return Sse;
  if (avcenc_cpu_has(0x20) && avcenc_cpu_has(0x4000)) return Mmx;
  return Plain;
}

// A body over the job; `swap` exchanges the two chroma planes (colour code 3).
void run(const avcenc_csc_job* j, avcenc_csc_body body, bool swap = false) {
  // Exchanging the pointers here lets one body serve both chroma orders without a second copy of
  // its loops.
  const avcenc_plane_set set{{j->dst_luma, swap ? j->dst_chroma2 : j->dst_chroma1, swap ? j->dst_chroma1 : j->dst_chroma2}};
  // Only the luma pitch is handed on. The job's dst_chroma_pitch has no effect on entries that go
  // through here, while the planar and packed_422 entries do use it.
  body(j->src, j->src_pitch, j->dst_luma_pitch, &set, j->width, j->height, 0);
}

// Pastes the three suffixes, so a new conversion needs a plain, an mmx and an sse body before it
// can be named here. The choice is made at each call, not stored.
#define AVCENC_FORM(name) form<name##_plain, name##_mmx, name##_sse>()

}  // namespace

// frame_form picks between the frame and the field body; the 4:2:0 entries for packed sources
// below follow the same pattern.
void avcenc_csc_yuy2_420(avcenc_csc_job* j) {
  run(j, j->frame_form ? AVCENC_FORM(yuy2_to_yuv420_frame) : AVCENC_FORM(yuy2_to_yuv420_field));
}
// YVYU is YUY2 with the chroma bytes exchanged, so the YUY2 bodies run with the two destination
// planes swapped.
void avcenc_csc_yvyu_420(avcenc_csc_job* j) {
  run(j, j->frame_form ? AVCENC_FORM(yuy2_to_yuv420_frame) : AVCENC_FORM(yuy2_to_yuv420_field), true);
}
void avcenc_csc_uyvy_420(avcenc_csc_job* j) {
  run(j, j->frame_form ? AVCENC_FORM(uyvy_to_yuv420_frame) : AVCENC_FORM(uyvy_to_yuv420_field));
}
void avcenc_csc_bgr3_420(avcenc_csc_job* j) {
  run(j, j->frame_form ? AVCENC_FORM(bgr3_to_yuv420_frame) : AVCENC_FORM(bgr3_to_yuv420_field));
}
void avcenc_csc_bgr4_420(avcenc_csc_job* j) {
  run(j, j->frame_form ? AVCENC_FORM(bgr4_to_yuv420_frame) : AVCENC_FORM(bgr4_to_yuv420_field));
}
void avcenc_csc_r24c_420(avcenc_csc_job* j) {
  run(j, j->frame_form ? AVCENC_FORM(r24c_to_yuv420_frame) : AVCENC_FORM(r24c_to_yuv420_field));
}
void avcenc_csc_r32c_420(avcenc_csc_job* j) {
  run(j, j->frame_form ? AVCENC_FORM(r32c_to_yuv420_frame) : AVCENC_FORM(r32c_to_yuv420_field));
}
// The 4:2:2 conversions have a single body and ignore frame_form.
void avcenc_csc_bgr3_422(avcenc_csc_job* j) { run(j, AVCENC_FORM(bgr3_to_yuv422)); }
void avcenc_csc_bgr4_422(avcenc_csc_job* j) { run(j, AVCENC_FORM(bgr4_to_yuv422)); }

#undef AVCENC_FORM

void avcenc_csc_planar_luma(avcenc_csc_job* j) { copy_rows(j->dst_luma, j->dst_luma_pitch, j->src, j->src_pitch, j->width, j->height); }
// Serves YVYU too, whose luma bytes sit at the same positions.
void avcenc_csc_yuy2_luma(avcenc_csc_job* j) { packed_luma(j, kYuy2); }
void avcenc_csc_uyvy_luma(avcenc_csc_job* j) { packed_luma(j, kUyvy); }
// YV12 stores Cr before Cb, so its first chroma plane goes to dst_chroma2; I420 has them the other
// way round.
void avcenc_csc_yv12_420(avcenc_csc_job* j) { planar_420(j, j->dst_chroma2, j->dst_chroma1); }
void avcenc_csc_i420_420(avcenc_csc_job* j) { planar_420(j, j->dst_chroma1, j->dst_chroma2); }
void avcenc_csc_yuy2_422(avcenc_csc_job* j) { packed_422(j, kYuy2); }
void avcenc_csc_yvyu_422(avcenc_csc_job* j) { packed_422(j, kYvyu); }
void avcenc_csc_uyvy_422(avcenc_csc_job* j) { packed_422(j, kUyvy); }
// Gives a table cell a non-null entry, which a caller can tell from an unsupported pair.
void avcenc_csc_empty(avcenc_csc_job*) {}

namespace {

// Splits packed 4:4:4 into three full-size planes. `bytes` is the step between pixels: with 4, the
// fourth byte of each is skipped.
void packed_444(const avcenc_csc_job* j, int bytes) {
  for (int32_t r = 0; r < j->height; ++r) {
    const uint8_t* s = j->src + static_cast<std::ptrdiff_t>(r) * j->src_pitch;
    // One offset serves all three planes, so the chroma planes must be laid out at the luma pitch;
    // dst_chroma_pitch is not read.
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(r) * j->dst_luma_pitch;
    uint8_t *y = j->dst_luma + o, *u = j->dst_chroma1 + o, *v = j->dst_chroma2 + o;
    for (int32_t x = 0; x < j->width; ++x, s += bytes) {
      y[x] = s[0];
      u[x] = s[1];
      v[x] = s[2];
    }
  }
}

}  // namespace

void avcenc_csc_packed3(avcenc_csc_job* j) { packed_444(j, 3); }
void avcenc_csc_packed4(avcenc_csc_job* j) { packed_444(j, 4); }

// Rows by target, columns by colour code. Codes 6 and 7 convert only at target 4 (packed
// 4:4:4), their other cells counting as converted with nothing written; VUYA (5) has no cell.
const avcenc_csc_entry avcenc_csc_cells[5][12] = {
      {avcenc_csc_planar_luma, avcenc_csc_planar_luma, avcenc_csc_yuy2_luma, avcenc_csc_yuy2_luma, avcenc_csc_uyvy_luma,
       nullptr, avcenc_csc_empty, avcenc_csc_empty, nullptr, nullptr, nullptr, nullptr},
      {avcenc_csc_yv12_420, avcenc_csc_i420_420, avcenc_csc_yuy2_420, avcenc_csc_yvyu_420, avcenc_csc_uyvy_420, nullptr,
       avcenc_csc_empty, avcenc_csc_empty, avcenc_csc_bgr3_420, avcenc_csc_bgr4_420, avcenc_csc_r24c_420,
       avcenc_csc_r32c_420},
      {nullptr, nullptr, avcenc_csc_yuy2_422, avcenc_csc_yvyu_422, avcenc_csc_uyvy_422, nullptr, avcenc_csc_empty,
       avcenc_csc_empty, avcenc_csc_bgr3_422, avcenc_csc_bgr4_422, nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, avcenc_csc_empty, avcenc_csc_empty, nullptr, nullptr, nullptr,
       nullptr},
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, avcenc_csc_packed3, avcenc_csc_packed4, nullptr, nullptr,
       nullptr, nullptr},
};

// Null means either an index out of range or a pair without a conversion, and a caller has to test
// for it before calling. Target 2 with code 8 gives avcenc_csc_bgr3_422, target 2 with code 0
// gives null.
avcenc_csc_entry avcenc_csc_cell(int32_t target, int32_t code) {
  if (code < 0 || code > 11 || target < 0 || target > 4) return nullptr;
  return avcenc_csc_cells[target][code];
}

}  // namespace avcenc
