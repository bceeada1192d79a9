// Picture layout of a sequence: the plane geometry, the block order of a macroblock and the
// block offset table that the slice decoders look their destinations up in.
//
// Frames are laid out as the picture stage allocates them: three planes whose pitch is the
// coded width rounded to 16 (halved for 4:2:0 and 4:2:2 chroma) and whose rows are the coded
// height (halved for 4:2:0 chroma). Field pictures address one field of such a frame: their
// destinations start one line lower for the bottom field and step two lines at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "headers.h"

namespace zandu::mpgvdec {

struct mpeg_plane_geometry {
  int32_t blocks_across;  // blocks across a macroblock
  int32_t blocks_down;    // blocks down a macroblock
  int32_t block_width;    // samples (8; 4 at reduced resolution)
  int32_t block_height;   // rows (8)
  int32_t pitch;          // bytes between frame lines
  int32_t rows;           // frame lines of the plane
};

struct mpeg_picture_layout {
  mpeg_plane_geometry plane[3] = {};  // Y, Cb, Cr
  int32_t macroblocks_across = 0;
  int32_t macroblocks_down = 0;        // of the frame
  int32_t macroblocks_per_picture = 0;  // of the frame, or of one field for field pictures
  int32_t field_picture = 0;
  int32_t chroma_format = 1;
  int32_t blocks_per_macroblock = 6;
  int32_t reduced = 0;
  uint8_t block_plane[12] = {};  // plane of each block number
  // Offset of each block's top-left sample within its plane: entry
  // (set × macroblocks + macroblock) × blocks per macroblock + block, set 0 frame DCT and
  // set 1 field DCT (second block row one line below the first).
  std::vector<int32_t> block_offsets;

  int32_t frame_offset(int32_t mb, int32_t block) const {
    return block_offsets[size_t(mb) * size_t(blocks_per_macroblock) + size_t(block)];
  }
  int32_t field_dct_offset(int32_t mb, int32_t block) const {
    return block_offsets[(size_t(macroblocks_per_picture) + size_t(mb)) * size_t(blocks_per_macroblock) +
                         size_t(block)];
  }
  // Bytes of one plane of a frame (every plane is allotted the luma size).
  size_t plane_bytes() const { return size_t(plane[0].pitch) * size_t(plane[0].rows); }
};

// Computes the layout for the picture about to be decoded. For an MPEG-1 sequence the header
// values are first given their fixed values (frame pictures, frame prediction, progressive).
// False when the values describe no picture (a size of 0 or above 16,384, chroma_format 0).
bool build_picture_layout(mpeg_header_values& h, bool reduced, mpeg_picture_layout& out);

}  // namespace zandu::mpgvdec
