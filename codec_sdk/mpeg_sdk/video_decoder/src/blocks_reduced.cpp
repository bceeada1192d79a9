// Block output of the reduced-resolution slice decoders: every block goes through the
// half-width inverse DCT (4 samples per row in columns 0 to 3). The two luma blocks of one
// block row of an intra macroblock are decoded into the two blocks of the coefficient buffer
// and stored together, 8 samples wide; chroma blocks are stored and coded blocks added 4
// samples wide. Coefficients, predictors and inverse quantisation are those of full resolution.
#include "slice.h"

namespace zandu::mpgvdec {

// ---- MPEG-1 --------------------------------------------------------------------------------

bool mpeg1_reduced_slice_decoder::decode_intra_macroblock() {
  forward_.pmv[0][0] = forward_.pmv[0][1] = 0;
  backward_.pmv[0][0] = backward_.pmv[0][1] = 0;
  for (int32_t b = 0; b < 6; ++b) {
    const int plane = block_plane_[b];
    // Luma blocks 1 and 3 go to the second block, next to blocks 0 and 2.
    int16_t* block = coefficients_ + (b < 4 ? 64 * (b & 1) : 0);
    if (!decode_intra_block(b, block)) return false;
    const int32_t pitch = layout_->plane[plane].pitch;
    if (b >= 4) {
      kernels_.block_store_4x8(block, dest_[plane] + layout_->frame_offset(address_, b), pitch);
    } else if (b & 1) {
      kernels_.block_store_pair_4x8(coefficients_, dest_[0] + layout_->frame_offset(address_, b - 1), pitch);
    }
  }
  return true;
}

bool mpeg1_reduced_slice_decoder::decode_coded_blocks() { return decode_coded_blocks_with(kernels_.block_add_4x8); }

// ---- MPEG-2 --------------------------------------------------------------------------------

bool mpeg2_reduced_slice_decoder::decode_intra_macroblock() {
  begin_intra_macroblock();
  for (int32_t b = 0; b < blocks_per_macroblock_; ++b) {
    int16_t* block = coefficients_ + (b < 4 ? 64 * (b & 1) : 0);
    if (!decode_intra_block(b, block)) return false;
    int32_t step;
    if (b >= 4) {
      uint8_t* dst = block_destination(b, &step);
      kernels_.block_store_4x8(block, dst, step);
    } else if (b & 1) {
      uint8_t* dst = block_destination(b - 1, &step);
      kernels_.block_store_pair_4x8(coefficients_, dst, step);
    }
  }
  return true;
}

bool mpeg2_reduced_slice_decoder::decode_coded_blocks() { return decode_coded_blocks_with(kernels_.block_add_4x8); }

}  // namespace zandu::mpgvdec
