// Plane geometry and block offset tables of a sequence.
#include "layout.h"

namespace zandu::mpgvdec {

bool build_picture_layout(mpeg_header_values& h, bool reduced, mpeg_picture_layout& out) {
  if (!h.mpeg2) {
    h.progressive_frame = 1;
    h.picture_structure = kFramePicture;
    h.frame_pred_frame_dct = 1;
    h.matrix_coefficients = 5;
    h.chroma_format = 1;
  }
  if (h.horizontal_size <= 0 || h.horizontal_size > 16384 || h.vertical_size <= 0 || h.vertical_size > 16384 ||
      h.chroma_format < 1 || h.chroma_format > 3 || h.picture_structure < 1)
    return false;

  const int32_t across = (h.horizontal_size + 15) / 16;
  const int32_t down = (!h.mpeg2 || h.progressive_sequence) ? (h.vertical_size + 15) / 16
                                                            : 2 * ((h.vertical_size + 31) / 32);
  out.macroblocks_across = across;
  out.macroblocks_down = down;
  out.field_picture = h.picture_structure != kFramePicture;
  // A field holds half the macroblock rows; an odd row count (only in a damaged stream) loses
  // its last row so that no field macroblock lies below the frame.
  out.macroblocks_per_picture = out.field_picture ? across * (down / 2) : across * down;
  out.chroma_format = h.chroma_format;
  out.reduced = reduced ? 1 : 0;

  const int32_t bw = reduced ? 4 : 8;
  const int32_t luma_pitch = ((2 * bw * across) + 15) & ~15;
  out.plane[0] = {2, 2, bw, 8, luma_pitch, 16 * down};
  mpeg_plane_geometry chroma;
  switch (h.chroma_format) {
    case 1: chroma = {1, 1, bw, 8, luma_pitch / 2, 8 * down}; break;
    case 2: chroma = {1, 2, bw, 8, luma_pitch / 2, 16 * down}; break;
    default: chroma = {2, 2, bw, 8, luma_pitch, 16 * down}; break;
  }
  out.plane[1] = out.plane[2] = chroma;
  out.blocks_per_macroblock = h.chroma_format == 1 ? 6 : h.chroma_format == 2 ? 8 : 12;

  // Block order and each block's column and row within its plane's part of the macroblock.
  int32_t bx[12], by[12];
  for (int b = 0; b < 12; ++b) {
    out.block_plane[b] = uint8_t(b < 4 ? 0 : 1 + (b & 1));
    const int k = (b - 4) >> 1;  // 4:2:2 0 top, 1 bottom; 4:4:4 0 1 left column, 2 3 right
    bx[b] = b < 4 ? b & 1 : k >> 1;
    by[b] = b < 4 ? b >> 1 : k & 1;
  }

  const size_t mbs = size_t(out.macroblocks_per_picture);
  const size_t bpm = size_t(out.blocks_per_macroblock);
  out.block_offsets.assign(2 * mbs * bpm, 0);
  const int32_t field_step = out.field_picture ? 2 : 1;  // frame lines per picture line
  for (size_t mb = 0; mb < mbs; ++mb) {
    const int32_t mx = int32_t(mb % size_t(across));
    const int32_t my = int32_t(mb / size_t(across));
    for (size_t b = 0; b < bpm; ++b) {
      const mpeg_plane_geometry& g = out.plane[out.block_plane[b]];
      const int32_t x = mx * g.blocks_across * g.block_width + bx[b] * g.block_width;
      const int32_t mb_rows = g.blocks_down * g.block_height;
      const int32_t y = my * mb_rows + by[b] * g.block_height;
      out.block_offsets[mb * bpm + b] = y * field_step * g.pitch + x;
      // Field DCT (frame pictures): the blocks of a field start on the macroblock's first two
      // lines. 4:2:0 chroma is always frame DCT.
      int32_t fy = y;
      if (!out.field_picture && g.blocks_down == 2) fy = my * mb_rows + by[b];
      out.block_offsets[(mbs + mb) * bpm + b] = fy * field_step * g.pitch + x;
    }
  }
  return true;
}

}  // namespace zandu::mpgvdec
