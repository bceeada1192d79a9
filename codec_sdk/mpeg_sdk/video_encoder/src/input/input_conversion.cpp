// Caller frames into the encoder's planar pictures and back.
//
// The input dispatcher limits the work to the area frame and picture share, picks a path by
// FourCC and chroma mode (planar copies with chroma resampling here, packed formats through
// the input kernels), and in single-field mode rebuilds the second field from the first.
// The preview dispatcher copies planes for "I420"/"YV12" and hands packed FourCCs to the
// shared frame kernels. Kernel forms are chosen by the processor alone.
#include "input_conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "video_convert/frame_kernels.h"

namespace {

namespace ik = zandu::mpgv_input;
namespace vc = zandu::video_convert;

// Converts caller frames into planar luma, Cb and Cr pictures and writes previews back out. A
// caller first asks venc_check_input, which works out the written area with converted_area and
// reads no pixels; venc_convert_frame then converts, computes the same area again and stretches
// its edges over the rest of the picture. This holds together only while converted_area agrees
// with what the conversion paths write, so a change to one needs the matching change to the other.
// Picture chroma planes use half the luma pitch throughout. The only state kept between calls is
// the averaging kernel chosen on first use.
constexpr uint32_t fourcc(char a, char b, char c, char d) { return MPEG_V_FOURCC(a, b, c, d); }
constexpr uint32_t kI420 = fourcc('I', '4', '2', '0'), kYV12 = fourcc('Y', 'V', '1', '2'),
                   kYV16 = fourcc('Y', 'V', '1', '6');

bool is_planar(uint32_t f) { return f == kI420 || f == kYV12 || f == kYV16; }
// In these formats two neighbouring pixels share one Cb and one Cr sample, so a crop has to begin
// at an even pixel.
bool is_packed_422(uint32_t f) {
  return f == fourcc('Y', 'U', 'Y', '2') || f == fourcc('Y', 'U', 'Y', 'V') || f == fourcc('Y', 'u', 'Y', 'v') ||
         f == fourcc('U', 'Y', 'V', 'Y') || f == fourcc('U', 'y', 'V', 'y');
}

// The input kernels' format of a packed FourCC; false for the others.
bool packed_format(uint32_t f, ik::input_format* out) {
  using F = ik::input_format;
  // Letter case counts: "YUYV" and "YuYv" select different kernel formats. On false *out stays
  // unwritten, so the result must be tested before the format is used.
  switch (f) {
    case fourcc('B', 'G', 'R', '4'):
    case fourcc('B', 'G', 'R', 'A'): *out = F::bgr4; return true;
    case fourcc('R', '3', '2', 'C'): *out = F::r32c; return true;
    case fourcc('B', 'G', 'R', '3'): *out = F::bgr3; return true;
    case fourcc('R', '2', '4', 'C'): *out = F::r24c; return true;
    case fourcc('V', 'U', 'Y', 'A'): *out = F::vuya; return true;
    case fourcc('Y', 'U', 'Y', '2'):
    case fourcc('Y', 'U', 'Y', 'V'): *out = F::yuy2; return true;
    case fourcc('Y', 'u', 'Y', 'v'): *out = F::yuy2raw; return true;
    case fourcc('U', 'Y', 'V', 'Y'): *out = F::uyvy; return true;
    case fourcc('U', 'y', 'V', 'y'): *out = F::uyvyraw; return true;
    default: return false;
  }
}

// The row index is widened before the multiplication, so on 64-bit targets a large plane does not
// overflow 32 bits, and a negative pitch steps upward in memory.
inline uint8_t* row(uint8_t* base, int32_t r, int32_t pitch) { return base + static_cast<intptr_t>(r) * pitch; }
inline const uint8_t* row(const uint8_t* base, int32_t r, int32_t pitch) {
  return base + static_cast<intptr_t>(r) * pitch;
}

void mean_rows(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n) {
  // Initialised once, on the first call; C++ makes concurrent first callers wait until the pointer
  // is set.
  static const vc::average_rows_fn average = vc::average_rows_rounded_for();
  average(dst, a, b, n);
}

// (3a + b + 2) >> 2 per byte.
void mix_rows_3_1(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n) {
  // The sum is at most 4 * 255 + 2 = 1022, which shifts down to 255, so no clamp is needed. For a
  // = 100 and b = 50 the result is 352 >> 2 = 88.
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((3 * a[i] + b[i] + 2) >> 2);
}

// Compares as unsigned, so a negative size counts as larger than a positive one: -16 against 720
// gives 720. venc_check_input turns away sizes of 0 or below before it relies on this.
uint32_t smaller(int32_t a, int32_t b) {
  return std::min(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
}

// The source planes of a planar frame in the order luma, Cb, Cr.
struct planar_source {
  const uint8_t* plane[3];
  int32_t chroma_stride;
};

// The chroma planes follow the luma without a gap, at half its stride. With stride 720 and height
// 480 in 4:2:0, the first starts at byte 345600 and the second at 432000. The height must be the
// source frame's own, not the height shared with the picture, or both chroma planes would be
// looked for too early in a cropped frame.
planar_source locate_planes(const uint8_t* source, int32_t stride, int32_t height, bool yuv422, bool cr_first) {
  planar_source s;
  s.chroma_stride = stride >> 1;
  const uint8_t* first = source + static_cast<intptr_t>(stride) * height;
  const uint8_t* second = first + static_cast<intptr_t>(s.chroma_stride) * (yuv422 ? height : height / 2);
  s.plane[0] = source;
  s.plane[1] = cr_first ? second : first;
  s.plane[2] = cr_first ? first : second;
  return s;
}

void copy_plane_rows(uint8_t* dst, int32_t pitch, const uint8_t* src, int32_t stride, int32_t bytes, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r) copy_row_aligned32(row(dst, r, pitch), row(src, r, stride), bytes);
}

void copy_luma(const yuv_planes* planes, int32_t pitch, const planar_source& s, int32_t stride, int32_t w, int32_t h,
               int32_t offset) {
  copy_plane_rows(planes->y, pitch, s.plane[0] + offset, stride, w, h);
}

// Luma and chroma plane copies. A frame laid out as the picture is copied plane by plane as
// one block.
void copy_planar_same_layout(const yuv_planes* planes, int32_t pitch, int32_t enc_w, int32_t enc_h,
                             const planar_source& s, int32_t stride, int32_t src_w, int32_t src_h, int32_t offset,
                             bool yuv422) {
  const int32_t w = static_cast<int32_t>(smaller(enc_w, src_w)), h = static_cast<int32_t>(smaller(enc_h, src_h));
  const int32_t chroma_rows = yuv422 ? h : h >> 1;
  uint8_t* const dst[3] = {planes->y, planes->cb, planes->cr};
  // The block ends with the last row's pixels, not with its padding, so nothing beyond the final
  // sample is read. For 720x480 at pitch 736 that is 479 * 736 + 720 = 353264 bytes, 16 less than
  // 480 full rows.
  const int64_t block = int64_t{h - 1} * pitch + w;
  // One copy is possible only if both sides have the same size and pitch and no columns are
  // cropped. The padding between rows is then copied too. The limit on the block is there because
  // the copy takes a 32-bit count.
  if (enc_w == src_w && pitch == stride && enc_h == src_h && offset == 0 && h > 0 && block <= INT32_MAX) {
    copy_row_aligned32(dst[0], s.plane[0], static_cast<int32_t>(block));
    if (chroma_rows > 0)
      for (int c = 1; c < 3; ++c)
        copy_row_aligned32(dst[c], s.plane[c], static_cast<int32_t>(int64_t{chroma_rows - 1} * (pitch >> 1) + (w >> 1)));
    return;
  }
  copy_luma(planes, pitch, s, stride, w, h, offset);
  // Chroma starts at half the luma offset, rounded down: a 730-pixel frame cropped to 720 has
  // offset 5, so luma starts at sample 5 and chroma at sample 2.
  for (int c = 1; c < 3; ++c)
    copy_plane_rows(dst[c], pitch >> 1, s.plane[c] + (offset >> 1), s.chroma_stride, w >> 1, chroma_rows);
}

// 4:2:0 chroma rows into 4:2:2. Progressive: each output row the 3:1 mix of the two nearest
// source rows, the first and last repeating the edge rows. Interlaced: within each field,
// field row 0 = C(0), field rows 2k - 1 and 2k the rounded mean of C(k - 1) and C(k), the rows
// from 2K - 1 on C(K - 1); a field without a chroma row of its own takes row 0.
void upsample_chroma(uint8_t* dst, int32_t dst_pitch, const uint8_t* src, int32_t src_stride, int32_t n_bytes,
                     int32_t source_rows, bool progressive) {
  const int32_t out_rows = 2 * source_rows;
  auto c = [&](int32_t k) { return row(src, k, src_stride); };
  if (progressive) {
    if (source_rows <= 0) return;
    copy_row_aligned32(row(dst, 0, dst_pitch), c(0), n_bytes);
    // With 3 source rows, output rows 1 and 2 mix C(0) with C(1), rows 3 and 4 mix C(1) with C(2),
    // and rows 0 and 5 are the edge copies. With a single source row the loop does not run and
    // both output rows are copies of it.
    for (int32_t k = 1; k < source_rows; ++k) {
      mix_rows_3_1(row(dst, 2 * k - 1, dst_pitch), c(k - 1), c(k), n_bytes);
      mix_rows_3_1(row(dst, 2 * k, dst_pitch), c(k), c(k - 1), n_bytes);
    }
    copy_row_aligned32(row(dst, out_rows - 1, dst_pitch), c(source_rows - 1), n_bytes);
    return;
  }
  for (int32_t r = 0; r < out_rows; ++r) {
    const int32_t f = r & 1, i = r >> 1;
    // Five source rows give K = 3 for the first field (rows 0, 2, 4) and K = 2 for the second
    // (rows 1, 3). A single source row gives the second field K = 0, the case that falls back to
    // row 0.
    const int32_t rows_of_field = (source_rows - f + 1) >> 1;  // K: source rows 2k + f
    uint8_t* out = row(dst, r, dst_pitch);
    if (rows_of_field == 0) {
      copy_row_aligned32(out, c(0), n_bytes);
    } else if (i == 0 || i >= 2 * rows_of_field - 1) {
      const int32_t k = i == 0 ? 0 : rows_of_field - 1;
      copy_row_aligned32(out, c(2 * k + f), n_bytes);
    } else {
      // Here i lies between 1 and 2K - 2, so k lies between 1 and K - 1 and both rows read exist.
      // For K = 3, field rows 1 and 2 average C(0) and C(1), and field rows 3 and 4 average C(1)
      // and C(2).
      const int32_t k = (i + 1) >> 1;
      mean_rows(out, c(2 * (k - 1) + f), c(2 * k + f), n_bytes);
    }
  }
}

// Luma covers h rows, but chroma doubles h >> 1 source rows. With h = 481 only 480 chroma rows are
// written, which is why converted_area reports h & ~1 for this case and extend_plane has to supply
// the last one.
void copy_420_to_422(const yuv_planes* planes, int32_t pitch, int32_t enc_w, int32_t enc_h, const uint8_t* source,
                     int32_t stride, int32_t src_w, int32_t src_h, int32_t offset, bool cr_first, bool progressive) {
  const int32_t w = static_cast<int32_t>(smaller(enc_w, src_w)), h = static_cast<int32_t>(smaller(enc_h, src_h));
  const planar_source s = locate_planes(source, stride, src_h, false, cr_first);
  copy_luma(planes, pitch, s, stride, w, h, offset);
  uint8_t* const dst[3] = {planes->y, planes->cb, planes->cr};
  for (int c = 1; c < 3; ++c)
    upsample_chroma(dst[c], pitch >> 1, s.plane[c] + (offset >> 1), s.chroma_stride, w >> 1, h >> 1, progressive);
}

// Rebuilds the second field: each odd row the rounded mean of the rows around it, the last
// one a copy of the row above.
void rebuild_second_field(uint8_t* plane, int32_t pitch, int32_t n_bytes, int32_t rows) {
  // The row copies ignore a count of 0 or below, but mean_rows hands its count straight to the
  // kernel, so empty rows must stop here.
  if (n_bytes <= 0) return;
  // Only odd rows are written and only even rows are read, so the work can be done in place. With
  // 6 rows, row 1 averages rows 0 and 2, row 3 averages rows 2 and 4, and row 5 copies row 4. With
  // 2 or 3 rows, row 1 simply copies row 0.
  if (rows > 3) {
    const int32_t pairs = rows >> 1;
    for (int32_t k = 1; k < pairs; ++k)
      mean_rows(row(plane, 2 * k - 1, pitch), row(plane, 2 * k - 2, pitch), row(plane, 2 * k, pitch), n_bytes);
    copy_row_aligned32(row(plane, 2 * pairs - 1, pitch), row(plane, 2 * pairs - 2, pitch), n_bytes);
  } else if (rows >= 2) {
    copy_row_aligned32(row(plane, 1, pitch), row(plane, 0, pitch), n_bytes);
  }
}

// What a conversion writes, from the top left corner: luma columns and rows, chroma columns and
// rows. Zero rows or columns: nothing.
struct written_area {
  int32_t luma_cols, luma_rows, chroma_cols, chroma_rows;
};

// Predicts the extent of a conversion from format and sizes alone, for the check before it and the
// edge extension after it. The sizes passed in are already limited to what frame and picture
// share. An unknown format or too few rows yields zeros, which both users treat as nothing
// written.
written_area converted_area(uint32_t f, int32_t m, int32_t progressive, int32_t single_field, int32_t w, int32_t h) {
  ik::input_format format;
  if (is_planar(f)) {
    int32_t chroma_rows = h >> 1;                 // into 4:2:0
    // A "YV16" frame brings one chroma row per luma row; the 4:2:0 layouts reach 4:2:2 by doubling
    // h >> 1 rows, so an odd last row gets no chroma.
    if (m == VENC_CHROMA_MODE_422) chroma_rows = f == kYV16 ? h : h & ~1;
    return {w, h, w >> 1, chroma_rows};
  }
  if (!packed_format(f, &format)) return {};
  const int32_t cols = w & ~1;
  if (m == VENC_CHROMA_MODE_422) return {cols, h, w >> 1, h};
  if (single_field) {
    // The first field's rows become pairs of picture rows (the missing last one repeated).
    const int32_t field_rows = h >> 1;
    if (field_rows < 2) return {};
    // With h = 10 the first field has 5 rows. Luma counts 10 rows because the dispatcher repeats
    // the field's unpaired row, while chroma counts 4 because only two pairs of field rows produce
    // chroma.
    return {cols, h & ~1, w >> 1, field_rows & ~1};
  }
  if (progressive) return {cols, h & ~1, w >> 1, h >> 1};
  // Interlaced 4:2:0 needs groups of four rows, two from each field: h = 486 gives 484 luma and
  // 242 chroma rows, where the progressive case gives 486 and 243.
  return {cols, h & ~3, w >> 1, 2 * (h >> 2)};
}

// Gives the samples of a plane outside the written area the value of the nearest written one.
void extend_plane(uint8_t* plane, int32_t pitch, int32_t plane_cols, int32_t plane_rows, int32_t cols, int32_t rows) {
  // An empty area has no sample to repeat, and cols - 1 or rows - 1 would point before the plane.
  if (cols <= 0 || rows <= 0) return;
  cols = std::min(cols, plane_cols);
  rows = std::min(rows, plane_rows);
  if (cols < plane_cols)
    for (int32_t r = 0; r < rows; ++r) {
      uint8_t* p = row(plane, r, pitch);
      std::memset(p + cols, p[cols - 1], plane_cols - cols);
    }
  // This runs after the columns are filled, so the copied row is complete and the corner outside
  // the area takes the value of the last written sample.
  for (int32_t r = rows; r < plane_rows; ++r)
    std::memcpy(row(plane, r, pitch), row(plane, rows - 1, pitch), plane_cols);
}

}  // namespace

// ---- Input -------------------------------------------------------------------------------

void copy_row_aligned32(uint8_t* dst, const uint8_t* src, int32_t n) {
  // The test also protects the cast, since a negative count would turn into a huge size_t. The two
  // ranges must not overlap, as memcpy requires.
  if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
}

void input_conversion_init() {}

void copy_yv16_to_yuv420(const yuv_planes* planes, int32_t pitch, int32_t enc_w, int32_t enc_h, const uint8_t* source,
                         int32_t stride, int32_t src_w, int32_t src_h, uint32_t, int32_t offset) {
  const int32_t w = static_cast<int32_t>(smaller(enc_w, src_w)), h = static_cast<int32_t>(smaller(enc_h, src_h));
  const planar_source s = locate_planes(source, stride, src_h, true, true);
  copy_luma(planes, pitch, s, stride, w, h, offset);
  uint8_t* const dst[3] = {planes->y, planes->cb, planes->cr};
  for (int c = 1; c < 3; ++c) {
    const uint8_t* src = s.plane[c] + (offset >> 1);
    // Each output row averages source rows 2i and 2i + 1, whether or not the frame is progressive.
    // With h odd the last chroma row of the source is not used.
    for (int32_t i = 0; i < h >> 1; ++i)
      mean_rows(row(dst[c], i, pitch >> 1), row(src, 2 * i, s.chroma_stride), row(src, 2 * i + 1, s.chroma_stride),
                w >> 1);
  }
}

// This wrapper and the three after it share one signature, so the dispatcher can pick a function
// with a conditional and call it with a single argument list. They differ only in the last two
// arguments: Cr stored first, and progressive upsampling.
void copy_yv12_to_yuv422_progressive(const yuv_planes* planes, int32_t pitch, int32_t enc_w, int32_t enc_h,
                                     const uint8_t* source, int32_t stride, int32_t src_w, int32_t src_h, uint32_t,
                                     int32_t offset) {
  copy_420_to_422(planes, pitch, enc_w, enc_h, source, stride, src_w, src_h, offset, true, true);
}
void copy_yv12_to_yuv422_interlaced(const yuv_planes* planes, int32_t pitch, int32_t enc_w, int32_t enc_h,
                                    const uint8_t* source, int32_t stride, int32_t src_w, int32_t src_h, uint32_t,
                                    int32_t offset) {
  copy_420_to_422(planes, pitch, enc_w, enc_h, source, stride, src_w, src_h, offset, true, false);
}
void copy_i420_to_yuv422_progressive(const yuv_planes* planes, int32_t pitch, int32_t enc_w, int32_t enc_h,
                                     const uint8_t* source, int32_t stride, int32_t src_w, int32_t src_h, uint32_t,
                                     int32_t offset) {
  copy_420_to_422(planes, pitch, enc_w, enc_h, source, stride, src_w, src_h, offset, false, true);
}
void copy_i420_to_yuv422_interlaced(const yuv_planes* planes, int32_t pitch, int32_t enc_w, int32_t enc_h,
                                    const uint8_t* source, int32_t stride, int32_t src_w, int32_t src_h, uint32_t,
                                    int32_t offset) {
  copy_420_to_422(planes, pitch, enc_w, enc_h, source, stride, src_w, src_h, offset, false, false);
}
void copy_yv16_to_yuv422(const yuv_planes* planes, int32_t pitch, int32_t enc_w, int32_t enc_h, const uint8_t* source,
                         int32_t stride, int32_t src_w, int32_t src_h, uint32_t, int32_t offset) {
  copy_planar_same_layout(planes, pitch, enc_w, enc_h, locate_planes(source, stride, src_h, true, true), stride, src_w,
                          src_h, offset, true);
}

int32_t dispatch_input_conversion(const yuv_planes* planes, int32_t pitch, int32_t enc_w, int32_t enc_h,
                                  const uint8_t* source, int32_t stride, int32_t src_w, int32_t src_h, uint32_t f,
                                  uint32_t flags, int32_t chroma_mode, int32_t offset, int32_t progressive,
                                  int32_t single_field) {
  const int32_t m = chroma_mode & 3;
  ik::input_format format{};
  const bool packed = packed_format(f, &format);
  // Refusal comes before a plane is touched, so a result of 1 means the picture is unchanged and
  // venc_convert_frame must not extend its edges.
  if (m == VENC_CHROMA_MODE_NONE || m == 0 || (!packed && !is_planar(f))) return 1;
  int32_t w = static_cast<int32_t>(smaller(enc_w, src_w)), h = static_cast<int32_t>(smaller(enc_h, src_h));

  if (packed) {
    // Single field into 4:2:0: the kernel reads the first field only and writes the even rows.
    const bool field_only = single_field && m == VENC_CHROMA_MODE_420;
    // Doubling stride and pitch while halving the rows shows the kernel one field as if it were a
    // whole picture: for h = 480 it handles 240 rows, source rows 0, 2, 4 and so on up to 478.
    int32_t kstride = stride, kpitch = pitch, kh = h;
    if (field_only) {
      kstride = 2 * stride;
      kpitch = 2 * pitch;
      kh = h >> 1;
    }
    // A lone field counts as progressive because the rows the kernel sees all belong to the same
    // moment; the interlaced form would split them into two fields again.
    const ik::input_structure s = m == VENC_CHROMA_MODE_422 ? ik::input_structure::yuv422
                                  : (progressive || field_only) ? ik::input_structure::progressive
                                                                : ik::input_structure::interlaced;
    const ik::input_kernel_entry* e = ik::find_input_kernel(format, s);
    // The offset counts pixels, so it is scaled by the bytes per pixel of the format.
    const uint8_t* first = source + static_cast<intptr_t>(offset) * ik::input_format_bytes(format);
    ik::input_kernel_for(*e)(first, kstride, kpitch, planes, w, kh);
    if (field_only && (kh & 1) && kh > 1)
      // The field's last row has no pair: it repeats the row above, so the rebuilt rows below
      // it come from written ones.
      copy_row_aligned32(row(planes->y, kh - 1, kpitch), row(planes->y, kh - 2, kpitch), w & ~1);
    if (field_only) h &= ~1;
  } else if (f == kYV16) {
    if (m == VENC_CHROMA_MODE_420) copy_yv16_to_yuv420(planes, pitch, enc_w, enc_h, source, stride, src_w, src_h, flags, offset);
    else copy_yv16_to_yuv422(planes, pitch, enc_w, enc_h, source, stride, src_w, src_h, flags, offset);
  } else if (m == VENC_CHROMA_MODE_420) {
    copy_planar_same_layout(planes, pitch, enc_w, enc_h, locate_planes(source, stride, src_h, false, f == kYV12), stride,
                            src_w, src_h, offset, false);
  } else if (f == kI420) {
    (progressive ? copy_i420_to_yuv422_progressive : copy_i420_to_yuv422_interlaced)(
        planes, pitch, enc_w, enc_h, source, stride, src_w, src_h, flags, offset);
  } else {
    (progressive ? copy_yv12_to_yuv422_progressive : copy_yv12_to_yuv422_interlaced)(
        planes, pitch, enc_w, enc_h, source, stride, src_w, src_h, flags, offset);
  }

  // Planar and 4:2:2 frames arrive here with both fields converted, and their odd rows are now
  // overwritten. Packed frames going into 4:2:0 have had only their even rows written, so this
  // step has to fill the others.
  if (single_field) {
    // Packed conversions count whole pixel pairs, so an odd last column is left to extend_plane.
    rebuild_second_field(planes->y, pitch, packed ? w & ~1 : w, h);
    const int32_t chroma_rows = m == VENC_CHROMA_MODE_420 ? h >> 1 : h;
    rebuild_second_field(planes->cb, pitch >> 1, w >> 1, chroma_rows);
    rebuild_second_field(planes->cr, pitch >> 1, w >> 1, chroma_rows);
  }
  return 0;
}

int32_t convert_input_frame(const yuv_planes* planes, int32_t pitch, int32_t enc_w, int32_t enc_h,
                            const uint8_t* source, int32_t stride, int32_t src_w, int32_t src_h, uint32_t f,
                            uint32_t flags, int32_t chroma_mode, int32_t progressive, int32_t single_field) {
  // A wider frame gives its middle; packed 4:2:2 frames start at a whole group.
  int32_t offset = 0;
  // Only the columns are centred; a taller frame is cut at the bottom, because the conversions
  // start at source row 0.
  if (static_cast<uint32_t>(enc_w) < static_cast<uint32_t>(src_w)) offset = static_cast<int32_t>((static_cast<uint32_t>(src_w) - static_cast<uint32_t>(enc_w)) >> 1);
  // A 1926-pixel frame going into 1920 has offset 3, which becomes 2 here; starting at 3 would
  // pair pixels with the wrong chroma bytes.
  if (is_packed_422(f)) offset &= ~1;
  return dispatch_input_conversion(planes, pitch, enc_w, enc_h, source, stride, src_w, src_h, f, flags, chroma_mode,
                                   offset, progressive, single_field);
}

int32_t venc_input_bytes_per_pixel(uint32_t f) {
  ik::input_format format;
  // For planar formats the answer counts luma bytes only. 0 marks a format that cannot be
  // converted, and venc_check_input depends on that.
  if (packed_format(f, &format)) return ik::input_format_bytes(format);
  return is_planar(f) ? 1 : 0;
}

namespace {
int32_t chroma_mode_of(int32_t chroma_format) {
  // Values other than 1 and 2, 4:4:4 among them, map to the mode that the check refuses and the
  // dispatcher answers with 1.
  return chroma_format == 1 ? VENC_CHROMA_MODE_420 : chroma_format == 2 ? VENC_CHROMA_MODE_422 : VENC_CHROMA_MODE_NONE;
}
}  // namespace

// Reads neither the planes nor the pitch of the target, so it can run before the picture is
// allocated, as the preview-only path does. The format is tested first because the stride test
// needs its bytes per pixel.
venc_input_refusal venc_check_input(const venc_input_target& t, uint32_t f, int32_t stride, int32_t width,
                                    int32_t height) {
  const int32_t bytes = venc_input_bytes_per_pixel(f);
  if (bytes == 0) return VENC_INPUT_UNKNOWN_FORMAT;
  const int32_t m = chroma_mode_of(t.chroma_format);
  if (m == VENC_CHROMA_MODE_NONE) return VENC_INPUT_NO_CHROMA_MODE;
  if (width <= 0 || height <= 0) return VENC_INPUT_TOO_SMALL;
  // Planar frames locate their chroma planes from the stride; packed ones may run bottom-up.
  const int64_t row_bytes = int64_t{width} * bytes;
  // A packed frame of 720 pixels at 4 bytes each passes with stride 2880 or -2880. A planar frame
  // needs a positive stride, since its chroma planes are found by adding to the luma address.
  // Widening to 64 bits keeps the negation from overflowing at the lowest 32-bit value.
  if (is_planar(f) ? stride < width : (stride < 0 ? -int64_t{stride} : int64_t{stride}) < row_bytes)
    return VENC_INPUT_BAD_STRIDE;
  const int32_t w = static_cast<int32_t>(smaller(t.width, width)), h = static_cast<int32_t>(smaller(t.height, height));
  const written_area a = converted_area(f, m, t.progressive, t.single_field, w, h);
  // Each plane must receive at least one sample, or extend_plane would have nothing to repeat. An
  // interlaced packed frame 2 rows high going into 4:2:0 fails here, because 2 & ~3 is 0.
  if (a.luma_cols <= 0 || a.luma_rows <= 0 || a.chroma_cols <= 0 || a.chroma_rows <= 0) return VENC_INPUT_TOO_SMALL;
  return VENC_INPUT_CONVERTS;
}

void venc_convert_frame(const venc_input_target& t, const uint8_t* pixels, int32_t stride, int32_t width,
                        int32_t height, uint32_t f, uint32_t flags) {
  const int32_t m = chroma_mode_of(t.chroma_format);
  if (convert_input_frame(&t.planes, t.pitch, t.width, t.height, pixels, stride, width, height, f, flags, m,
                          t.progressive, t.single_field) != 0)
    return;
  const int32_t w = static_cast<int32_t>(smaller(t.width, width)), h = static_cast<int32_t>(smaller(t.height, height));
  const written_area a = converted_area(f, m, t.progressive, t.single_field, w, h);
  const int32_t chroma_rows = m == VENC_CHROMA_MODE_420 ? t.height >> 1 : t.height;
  // The extension reaches the full picture size: a 1080-row progressive frame in a 1088-row 4:2:0
  // picture repeats luma row 1079 into rows 1080 to 1087, and chroma row 539 into rows 540 to 543.
  extend_plane(t.planes.y, t.pitch, t.width, t.height, a.luma_cols, a.luma_rows);
  extend_plane(t.planes.cb, t.pitch >> 1, t.width >> 1, chroma_rows, a.chroma_cols, a.chroma_rows);
  extend_plane(t.planes.cr, t.pitch >> 1, t.width >> 1, chroma_rows, a.chroma_cols, a.chroma_rows);
}

// ---- Previews ----------------------------------------------------------------------------

namespace {

bool preview_format(uint32_t f, vc::frame_format* out) {
  using F = vc::frame_format;
  // The set differs from the input formats: "R565" and "R555" exist only here, while "R24C",
  // "VUYA" and "UyVy" are accepted as input but have no preview form.
  switch (f) {
    case fourcc('R', '3', '2', 'C'): *out = F::r32c; return true;
    case fourcc('B', 'G', 'R', '4'):
    case fourcc('B', 'G', 'R', 'A'): *out = F::bgr4; return true;
    case fourcc('B', 'G', 'R', '3'): *out = F::bgr3; return true;
    case fourcc('R', '5', '6', '5'): *out = F::r565; return true;
    case fourcc('R', '5', '5', '5'): *out = F::r555; return true;
    case fourcc('Y', 'U', 'Y', '2'):
    case fourcc('Y', 'U', 'Y', 'V'): *out = F::yuy2; return true;
    case fourcc('Y', 'u', 'Y', 'v'): *out = F::yuy2raw; return true;
    case fourcc('U', 'Y', 'V', 'Y'): *out = F::uyvy; return true;
    default: return false;
  }
}

}  // namespace

void convert_to_output_frame_mmx(const mpeg_v_output_frame* frame, const yuv_planes* planes, int32_t chroma_type,
                                 int32_t kind, int32_t luma_pitch) {
  const auto width = static_cast<int32_t>(frame->width), height = static_cast<int32_t>(frame->height);
  // The descriptor's sizes are unsigned, so one beyond the 32-bit signed range turns negative in
  // the cast and ends here too.
  if (width <= 0 || height <= 0) return;
  const uint32_t f = frame->fourcc;
  vc::frame_format format;
  if (preview_format(f, &format)) {
    if (chroma_type != 1 && chroma_type != 2) return;
    // The field structure matters only for 4:2:0, where chroma rows are shared between luma rows;
    // 4:2:2 has a chroma row for each luma row, so one form serves both kinds.
    const vc::frame_structure s = chroma_type == 2 ? vc::frame_structure::yuv422
                                  : kind == 0      ? vc::frame_structure::progressive
                                                   : vc::frame_structure::interlaced;
    const vc::frame_kernel_entry* e = vc::find_frame_kernel(s, format);
    const vc::frame_planes source{planes->y, planes->cb, planes->cr};
    vc::frame_kernel_for(*e)(frame->plane[0], frame->pitch[0], luma_pitch, &source, width, height, 0, 0);
    return;
  }
  if (f != kI420 && f != kYV12) return;
  copy_plane_rows(frame->plane[0], frame->pitch[0], planes->y, luma_pitch, width, height);
  // Luma is already copied at this point, so a planar preview of another chroma type receives luma
  // only.
  if (chroma_type != 1 && chroma_type != 2) return;
  // Frame plane 1 takes Cb for "I420" and Cr for "YV12".
  const uint8_t* source[2] = {f == kI420 ? planes->cb : planes->cr, f == kI420 ? planes->cr : planes->cb};
  const int32_t chroma_pitch = luma_pitch >> 1;
  // For 4:2:2 sources, progressive output rows 0, 1, 2, 3 come from rows 0, 2, 4, 6. Interlaced
  // ones come from rows 0, 1, 4, 5, so even output rows keep the first field and odd ones the
  // second.
  for (int c = 0; c < 2; ++c)
    for (int32_t j = 0; j < height >> 1; ++j) {
      // 4:2:2 rows are dropped: every other one, or each field keeping rows of its parity.
      const int32_t from = chroma_type == 1 ? j : kind == 0 ? 2 * j : 4 * (j >> 1) + (j & 1);
      copy_row_aligned32(row(frame->plane[1 + c], j, frame->pitch[1 + c]), row(source[c], from, chroma_pitch),
                         width >> 1);
    }
}

void venc_write_preview(mpeg_v_output_frame* frame, uint8_t* const source[3], int32_t chroma_format, int32_t kind,
                        int32_t luma_pitch, int32_t width, int32_t height) {
  if (source == nullptr || source[0] == nullptr) {
    frame->flags |= 0x100;
    return;
  }
  // The caller's frame may describe more than the picture: only the picture is read.
  mpeg_v_output_frame bounded = *frame;
  // Negative picture sizes are raised to 0 before the cast, which would otherwise make them huge
  // and lift the limit. A descriptor 1920 wide for a 720-wide picture has 720 columns written, and
  // its own size fields stay as they were because only the copy is narrowed.
  bounded.width = std::min<uint32_t>(frame->width, static_cast<uint32_t>(std::max(width, 0)));
  bounded.height = std::min<uint32_t>(frame->height, static_cast<uint32_t>(std::max(height, 0)));
  const yuv_planes planes{source[0], source[1], source[2]};
  convert_to_output_frame_mmx(&bounded, &planes, chroma_format, kind, luma_pitch);
  // The flags go to the caller's descriptor, not to the bounded copy. The path without a source
  // sets 0x100 alone, so bit 0x20 tells the two outcomes apart.
  frame->flags |= 0x120;
}
