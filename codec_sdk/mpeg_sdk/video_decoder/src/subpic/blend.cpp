// The sub-picture palette in RGB and the blend of a decoded area into a caller's picture.
//
// Each bitmap byte carries a palette index (low nibble) and a contrast k (high nibble): k 0
// leaves the pixel alone, k 15 replaces it, and otherwise each component becomes
// (old x (15 - k) >> 4) + (new x (k + 1) >> 4). The RGB formats are stored B, G, R in memory,
// as the video decoder's own output of the same FourCCs is.
#include <cstdlib>
#include <cstring>

#include "subpic.h"

namespace mpgvdec_subpic {

namespace {

// Packs the first character into the lowest byte, so I420 becomes 0x30323449. Going through
// uint8_t keeps a negative char from spreading its sign into the higher bytes.
constexpr uint32_t fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

enum class Layout { kUnknown, kPlanar420, kPackedYuyv, kPackedUyvy, kBgr24, kBgr32, kRgb555, kRgb565, kVuya };

struct Format {
  Layout layout;
  bool swap_chroma_planes;  // YV12: plane 1 is Cr
};

// Maps the codes that share a memory layout to one value, so the blend has a single case for YUY2,
// YUYV and YuYv. I420 and YV12 differ only in the order of their chroma planes.
Format format_of(uint32_t code) {
  if (code == fourcc('I', '4', '2', '0')) return {Layout::kPlanar420, false};
  if (code == fourcc('Y', 'V', '1', '2')) return {Layout::kPlanar420, true};
  if (code == fourcc('Y', 'U', 'Y', '2') || code == fourcc('Y', 'U', 'Y', 'V') || code == fourcc('Y', 'u', 'Y', 'v')) {
    return {Layout::kPackedYuyv, false};
  }
  if (code == fourcc('U', 'Y', 'V', 'Y')) return {Layout::kPackedUyvy, false};
  if (code == fourcc('B', 'G', 'R', '3')) return {Layout::kBgr24, false};
  if (code == fourcc('B', 'G', 'R', '4') || code == fourcc('B', 'G', 'R', 'A') || code == fourcc('R', '3', '2', 'C')) {
    return {Layout::kBgr32, false};
  }
  if (code == fourcc('R', '5', '5', '5')) return {Layout::kRgb555, false};
  if (code == fourcc('R', '5', '6', '5')) return {Layout::kRgb565, false};
  if (code == fourcc('V', 'U', 'Y', 'A')) return {Layout::kVuya, false};
  return {Layout::kUnknown, false};
}

// The weights 15 - k and k + 1 add up to 16, so the sum fits in a byte. With k 7, old 200 and new
// 100 the result is 100 + 50 = 150. For k 15 the formula would also give the new value; the early
// return just saves the work.
inline uint8_t mix(uint32_t old_value, uint32_t new_value, uint32_t k) {
  if (k == 15) return static_cast<uint8_t>(new_value);
  return static_cast<uint8_t>(((old_value * (15 - k)) >> 4) + ((new_value * (k + 1)) >> 4));
}

int clamp_component(double v) {
  const int i = static_cast<int>(v);  // truncation towards zero
  return i < 0 ? 0 : (i > 255 ? 255 : i);
}

// Bytes a row of `width` pixels takes in plane `plane` of the layout.
int64_t row_bytes(Layout layout, int plane, int64_t width) {
  switch (layout) {
    // Chroma rows round up, so a width of 5 takes 3 bytes, enough for the last pixel's index 4 / 2
    // = 2.
    case Layout::kPlanar420: return plane == 0 ? width : (width + 1) / 2;
    case Layout::kPackedYuyv:
    // Two pixels share four bytes and an odd last pixel still takes a whole group: a width of 5
    // needs 12 bytes.
    case Layout::kPackedUyvy: return (width + 1) / 2 * 4;
    case Layout::kBgr24: return width * 3;
    case Layout::kBgr32:
    case Layout::kVuya: return width * 4;
    case Layout::kRgb555:
    case Layout::kRgb565: return width * 2;
    case Layout::kUnknown: break;
  }
  return 0;
}

// The pitch may be negative, with plane pointing at the top row and later rows lying below it in
// memory. The product is formed in ptrdiff_t so that it does not overflow 32 bits on 64-bit
// targets.
inline uint8_t* row_of(uint8_t* plane, int32_t pitch, int32_t y) {
  return plane + static_cast<ptrdiff_t>(pitch) * y;
}

}  // namespace

// Converts 16 entries of reserved, Y, Cb, Cr to unused, R, G, B; byte 0 of each output entry is
// not written. The RGB layouts of the blend read this table and the YUV layouts read the palette
// itself, so both must come from the same palette.
void compute_rgb_palette(const uint8_t palette[64], uint8_t rgb[64]) {
  for (int i = 0; i < 16; ++i) {
    // Expands video range luma, where 16 is black. Truncation makes Y 235 with neutral chroma
    // 1.164 x 219 = 254.9, stored as 254.
    const double y = 1.164 * (palette[i * 4 + 1] - 16);
    const double cb = palette[i * 4 + 2] - 128;
    const double cr = palette[i * 4 + 3] - 128;
    rgb[i * 4 + 1] = static_cast<uint8_t>(clamp_component(y + 1.596 * cr));
    rgb[i * 4 + 2] = static_cast<uint8_t>(clamp_component(y - 0.813 * cr - 0.391 * cb));
    rgb[i * 4 + 3] = static_cast<uint8_t>(clamp_component(y + 2.018 * cb));
  }
}

// Checks everything before the first write, so a refused call leaves the picture unchanged. The
// bitmap holds one byte per pixel of the area, its rows following each other without padding.
int32_t blend_into_picture(const uint8_t* bitmap, const DisplayState& state, const uint8_t palette[64],
                           const uint8_t rgb[64], const mpeg_output_frame& picture) {
  const Format format = format_of(picture.fourcc);
  if (format.layout == Layout::kUnknown) return SUBPIC_RESULT_DONE;  // the picture stays as it is

  // The end coordinates are inclusive: x_start 10 and x_end 19 make 10 pixels. An end before its
  // start gives a size below 1 and is refused.
  const int32_t width = state.x_end - state.x_start + 1;
  const int32_t height = state.y_end - state.y_start + 1;
  if (width < 1 || height < 1 || state.x_start < 0 || state.y_start < 0) return SUBPIC_RESULT_REFUSED;
  // Together with the checks above this keeps every px and py inside the picture, so the loops
  // need no clipping.
  if (picture.width <= 0 || picture.height <= 0 || state.x_end >= picture.width || state.y_end >= picture.height) {
    return SUBPIC_RESULT_REFUSED;
  }
  const int planes = format.layout == Layout::kPlanar420 ? 3 : 1;
  for (int p = 0; p < planes; ++p) {
    if (!picture.plane[p]) return SUBPIC_RESULT_REFUSED;
    // The sign of the pitch gives only the direction of the rows, so its magnitude is compared
    // with a full picture row. The value is widened first because the smallest 32-bit integer has
    // no positive counterpart in 32 bits.
    if (std::llabs(static_cast<long long>(picture.pitch[p])) < row_bytes(format.layout, p, picture.width)) {
      return SUBPIC_RESULT_REFUSED;
    }
  }

  for (int32_t y = 0; y < height; ++y) {
    const int32_t py = state.y_start + y;
    const uint8_t* src = bitmap + static_cast<size_t>(y) * static_cast<size_t>(width);
    uint8_t* row0 = row_of(picture.plane[0], picture.pitch[0], py);
    for (int32_t x = 0; x < width; ++x) {
      // A byte of 0xF3 is contrast 15 with palette entry 3.
      const uint32_t k = src[x] >> 4;
      const uint32_t entry = src[x] & 15u;
      // This skip is needed for correctness as well as speed: mix with k 0 would still darken the
      // pixel, turning old 200 and new 0 into 200 x 15 >> 4 = 187.
      if (k == 0) continue;
      const int32_t px = state.x_start + x;
      const uint8_t* yuv = palette + entry * 4;  // reserved, Y, Cb, Cr
      const uint8_t* col = rgb + entry * 4;      // unused, R, G, B
      switch (format.layout) {
        case Layout::kPlanar420: {
          row0[px] = mix(row0[px], yuv[1], k);
          // In YV12 plane 1 holds Cr, so the plane and its pitch are swapped together; the two
          // planes may have different pitches.
          uint8_t* cb_plane = picture.plane[format.swap_chroma_planes ? 2 : 1];
          uint8_t* cr_plane = picture.plane[format.swap_chroma_planes ? 1 : 2];
          const int32_t cb_pitch = picture.pitch[format.swap_chroma_planes ? 2 : 1];
          const int32_t cr_pitch = picture.pitch[format.swap_chroma_planes ? 1 : 2];
          uint8_t* cb = row_of(cb_plane, cb_pitch, py / 2) + px / 2;
          uint8_t* cr = row_of(cr_plane, cr_pitch, py / 2) + px / 2;
          *cb = mix(*cb, yuv[2], k);
          *cr = mix(*cr, yuv[3], k);
          break;
        }
        case Layout::kPackedYuyv:
        case Layout::kPackedUyvy: {
          const bool uyvy = format.layout == Layout::kPackedUyvy;
          uint8_t* pair = row0 + static_cast<ptrdiff_t>(px / 2) * 4;
          // Luma sits at bytes 0 and 2 of the group in YUYV and at 1 and 3 in UYVY. Pixel 5 lies
          // in the group at byte 8, so its luma is byte 10 or 11.
          uint8_t* luma = pair + (px & 1) * 2 + (uyvy ? 1 : 0);
          *luma = mix(*luma, yuv[1], k);
          // The test on x covers an area that starts at an odd column. With x_start 3 the pair's
          // even pixel lies outside the area, so pixel 3 has to blend the chroma itself.
          if ((px & 1) == 0 || x == 0) {  // the first drawn pixel of the pair sets its chroma
            uint8_t* u = pair + (uyvy ? 0 : 1);
            uint8_t* v = pair + (uyvy ? 2 : 3);
            *u = mix(*u, yuv[2], k);
            *v = mix(*v, yuv[3], k);
          }
          break;
        }
        case Layout::kBgr24:
        case Layout::kBgr32: {
          // Only three bytes are written in either layout, so the fourth byte of a 32-bit pixel
          // keeps its value.
          uint8_t* pixel = row0 + static_cast<ptrdiff_t>(px) * (format.layout == Layout::kBgr24 ? 3 : 4);
          pixel[0] = mix(pixel[0], col[3], k);
          pixel[1] = mix(pixel[1], col[2], k);
          pixel[2] = mix(pixel[2], col[1], k);
          break;
        }
        case Layout::kRgb555:
        case Layout::kRgb565: {
          uint8_t* pixel = row0 + static_cast<ptrdiff_t>(px) * 2;
          // The word is put together and stored byte by byte, low byte first, so neither the
          // host's byte order nor an odd address matters.
          const uint32_t word = pixel[0] | (static_cast<uint32_t>(pixel[1]) << 8);
          const bool g6 = format.layout == Layout::kRgb565;
          const uint32_t r_old = (g6 ? (word >> 11) : (word >> 10)) & 31;
          const uint32_t g_old = g6 ? (word >> 5) & 63 : (word >> 5) & 31;
          const uint32_t b_old = word & 31;
          // Components are widened to 8 bits for the mix and cut back afterwards. An old red of 31
          // becomes 248; with k 7 and new red 0 the mix gives 124, stored as 15.
          const uint32_t r = mix(r_old << 3, col[1], k) >> 3;
          const uint32_t g = g6 ? mix(g_old << 2, col[2], k) >> 2 : mix(g_old << 3, col[2], k) >> 3;
          const uint32_t b = mix(b_old << 3, col[3], k) >> 3;
          // Each component already fits its field, so no masking is needed. In the 555 layout the
          // top bit of the word comes out as 0.
          const uint32_t out = g6 ? (r << 11) | (g << 5) | b : (r << 10) | (g << 5) | b;
          pixel[0] = static_cast<uint8_t>(out);
          pixel[1] = static_cast<uint8_t>(out >> 8);
          break;
        }
        case Layout::kVuya: {
          uint8_t* pixel = row0 + static_cast<ptrdiff_t>(px) * 4;
          // The bytes in memory are V, U, Y, A, the reverse of the palette's order; the alpha byte
          // is left as it was.
          pixel[0] = mix(pixel[0], yuv[3], k);
          pixel[1] = mix(pixel[1], yuv[2], k);
          pixel[2] = mix(pixel[2], yuv[1], k);
          break;
        }
        case Layout::kUnknown:
          break;
      }
    }
  }
  return SUBPIC_RESULT_DONE;
}

}  // namespace mpgvdec_subpic
