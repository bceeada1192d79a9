// Block decoding: intra DC, coefficient codes with their escapes, inverse quantisation with
// saturation (and MPEG-2 mismatch control, MPEG-1 oddification), inverse DCT and output.
#include <algorithm>
#include <cstdlib>

#include "slice.h"

namespace zandu::mpgvdec {

namespace {

int16_t saturate(int32_t v) { return int16_t(std::clamp(v, -2048, 2047)); }

// MPEG-1 makes every reconstructed value odd (towards zero); zero stays zero.
int32_t oddify(int32_t m) { return m ? ((m - 1) | 1) : 0; }

// dct_dc_differential after its size code (Tables B.12 and B.13).
int32_t read_dc_differential(mpeg_bit_reader& r, bool chroma) {
  const mpeg_vlc_tables& t = mpeg_vlc();
  const mpeg_vlc_entry& e = chroma ? t.dc_size_chroma[r.peek_bits(10)] : t.dc_size_luma[r.peek_bits(9)];
  r.skip_bits(e.length);
  const int32_t size = e.value;
  if (size == 0) return 0;
  const int32_t v = int32_t(r.get_bits(size));
  return (v >> (size - 1)) ? v : v - (1 << size) + 1;
}

// MPEG-1 escape level: 8 bits signed; 0x00 and 0x80 introduce 8 more bits.
int32_t mpeg1_escape_level(mpeg_bit_reader& r) {
  const int32_t v = int32_t(r.get_bits(8));
  if (v == 0) return int32_t(r.get_bits(8));
  if (v == 128) return int32_t(r.get_bits(8)) - 256;
  return v >= 128 ? v - 256 : v;
}

int32_t mpeg2_escape_level(mpeg_bit_reader& r) { return r.get_signed(12); }

// The coefficient codes after scan position i up to end_of_block: each level becomes
// dequantise(level, raster index) with its sign, saturated, stored at its raster index and
// added to *sum (MPEG-2 mismatch control). False on an invalid code or a run past the block.
//
// One refill per code: the longest (an MPEG-1 escape with its 16-bit level) takes 28 bits. Short
// codes come whole from the table's first lookup, sign included.
template <typename EscapeLevel, typename Dequantise>
bool read_coefficients(mpeg_bit_reader& r, const mpeg_dct_table& table, EscapeLevel escape_level, const uint8_t* scan,
                       int32_t i, Dequantise dequantise, int16_t* block, int32_t* sum) {
  for (;;) {
    r.refill();
    const mpeg_dct_entry e = table.fast[r.show(kDctFastBits)];
    int32_t run1, level;
    bool negative;
    if (e.run1 != 0 && e.run1 < kDctEndOfBlock) {
      r.consume(e.length);
      run1 = e.run1;
      level = e.level;
      negative = e.reserved != 0;
    } else {
      const mpeg_dct_entry& l = e.run1 ? e : table.lookup(r.show(16));
      if (l.run1 == 0) return false;
      if (l.run1 == kDctEndOfBlock) {
        r.consume(l.length);
        return true;
      }
      if (l.run1 == kDctEscape) {
        r.consume(6);
        run1 = int32_t(r.show(6)) + 1;
        r.consume(6);
        const int32_t v = escape_level(r);
        negative = v < 0;
        level = std::abs(v);
      } else {
        r.consume(l.length);
        negative = r.show(1) != 0;
        r.consume(1);
        run1 = l.run1;
        level = l.level;
      }
    }
    i += run1;
    if (i > 63) return false;
    const int32_t index = scan[i];
    const int32_t m = dequantise(level, index);
    const int16_t v = saturate(negative ? -m : m);
    block[index] = v;
    *sum += v;
  }
}

// The short first code '1s' of a non-intra block (run 0, level 1), when it stands there:
// stored like read_coefficients does. The scan position reached: 0, or -1 without it.
template <typename Dequantise>
int32_t read_first_inter_coefficient(mpeg_bit_reader& r, Dequantise dequantise, int16_t* block, int32_t* sum) {
  if (!r.peek_bits(1)) return -1;
  r.skip_bit();
  const bool negative = r.get_bit() != 0;
  const int32_t m = dequantise(1, 0);
  block[0] = saturate(negative ? -m : m);
  *sum += block[0];
  return 0;
}

}  // namespace

// ---- MPEG-1 --------------------------------------------------------------------------------

// MPEG-1 has no mismatch control: the sums of its blocks go unused.

bool mpeg1_slice_decoder::decode_intra_ac(int16_t* block) {
  const int32_t q = quantiser_scale_;
  const auto dequantise = [&](int32_t level, int32_t index) { return oddify((level * q * intra_matrix_[index]) >> 4); };
  int32_t sum = 0;
  return read_coefficients(r_, mpeg_vlc().dct_b14, mpeg1_escape_level, scan_, 0, dequantise, block, &sum);
}

bool mpeg1_slice_decoder::decode_inter_block(int16_t* block) {
  const int32_t q = quantiser_scale_;
  const auto dequantise = [&](int32_t level, int32_t index) {
    return oddify(((2 * level + 1) * q * non_intra_matrix_[index]) >> 5);
  };
  int32_t sum = 0;
  const int32_t i = read_first_inter_coefficient(r_, dequantise, block, &sum);
  return read_coefficients(r_, mpeg_vlc().dct_b14, mpeg1_escape_level, scan_, i, dequantise, block, &sum);
}

bool mpeg1_slice_decoder::decode_intra_block(int32_t b, int16_t* block) {
  const int plane = block_plane_[b];
  kernels_.block_clear(block);
  // A damaged stream can push the predictor anywhere; keep it where the arithmetic is defined.
  dc_pred_[plane] = std::clamp(dc_pred_[plane] + read_dc_differential(r_, plane != 0), -(1 << 20), 1 << 20);
  block[0] = int16_t(dc_pred_[plane] * 8);
  if (!decode_intra_ac(block)) return false;
  kernels_.idct(block);
  return true;
}

bool mpeg1_slice_decoder::decode_intra_macroblock() {
  forward_.pmv[0][0] = forward_.pmv[0][1] = 0;
  backward_.pmv[0][0] = backward_.pmv[0][1] = 0;
  int16_t* block = coefficients_;
  for (int32_t b = 0; b < 6; ++b) {
    const int plane = block_plane_[b];
    if (!decode_intra_block(b, block)) return false;
    kernels_.block_store_8x8(block, dest_[plane] + layout_->frame_offset(address_, b), layout_->plane[plane].pitch);
  }
  return true;
}

bool mpeg1_slice_decoder::decode_coded_blocks_with(block_add_fn add) {
  const mpeg_vlc_entry& e = mpeg_vlc().coded_block_pattern[r_.peek_bits(9)];
  if (!e.length) return false;
  r_.skip_bits(e.length);
  const int32_t pattern = e.value;
  int16_t* block = coefficients_;
  for (int32_t b = 0; b < 6; ++b) {
    if (!(pattern & pattern_bits_[b])) continue;
    const int plane = block_plane_[b];
    kernels_.block_clear(block);
    if (!decode_inter_block(block)) return false;
    kernels_.idct(block);
    add(block, dest_[plane] + layout_->frame_offset(address_, b), layout_->plane[plane].pitch);
  }
  return true;
}

bool mpeg1_slice_decoder::decode_coded_blocks() { return decode_coded_blocks_with(kernels_.block_add_8x8); }

// ---- MPEG-2 --------------------------------------------------------------------------------

bool mpeg2_slice_decoder::decode_intra_ac(int16_t* block, const uint16_t* matrix) {
  const int32_t q = quantiser_scale_;
  const auto dequantise = [&](int32_t level, int32_t index) { return (level * q * matrix[index]) >> 4; };
  int32_t sum = block[0];
  if (!read_coefficients(r_, *intra_tables_[intra_vlc_format_], mpeg2_escape_level, scan_, 0, dequantise, block, &sum))
    return false;
  if (!(sum & 1)) block[63] ^= 1;
  return true;
}

bool mpeg2_slice_decoder::decode_inter_block(int16_t* block, const uint16_t* matrix) {
  const int32_t q = quantiser_scale_;
  const auto dequantise = [&](int32_t level, int32_t index) { return ((2 * level + 1) * q * matrix[index]) >> 5; };
  int32_t sum = 0;
  const int32_t i = read_first_inter_coefficient(r_, dequantise, block, &sum);
  if (!read_coefficients(r_, mpeg_vlc().dct_b14, mpeg2_escape_level, scan_, i, dequantise, block, &sum)) return false;
  if (!(sum & 1)) block[63] ^= 1;
  return true;
}

uint8_t* mpeg2_slice_decoder::block_destination(int32_t block, int32_t* step) const {
  const int plane = block_plane_[block];
  const int32_t offset = dct_type_ ? layout_->field_dct_offset(address_, block) : layout_->frame_offset(address_, block);
  *step = dct_type_ ? field_step_[plane] : frame_step_[plane];
  return dest_[plane] + (bottom_field_ ? layout_->plane[plane].pitch : 0) + offset;
}

void mpeg2_slice_decoder::begin_intra_macroblock() {
  if (concealment_motion_vectors_) {
    read_concealment_vector();
  } else {
    std::fill(&forward_.pmv[0][0], &forward_.pmv[0][0] + 4, 0);
    std::fill(&backward_.pmv[0][0], &backward_.pmv[0][0] + 4, 0);
  }
}

bool mpeg2_slice_decoder::decode_intra_block(int32_t b, int16_t* block) {
  const int plane = block_plane_[b];
  kernels_.block_clear(block);
  // A damaged stream can push the predictor anywhere; keep it where the arithmetic is defined.
  dc_pred_[plane] = std::clamp(dc_pred_[plane] + read_dc_differential(r_, plane != 0), -(1 << 20), 1 << 20);
  block[0] = int16_t(dc_pred_[plane] * (1 << (3 - intra_dc_precision_)));
  if (!decode_intra_ac(block, intra_matrix_[plane])) return false;
  kernels_.idct(block);
  return true;
}

bool mpeg2_slice_decoder::decode_intra_macroblock() {
  begin_intra_macroblock();
  int16_t* block = coefficients_;
  for (int32_t b = 0; b < blocks_per_macroblock_; ++b) {
    if (!decode_intra_block(b, block)) return false;
    int32_t step;
    uint8_t* dst = block_destination(b, &step);
    kernels_.block_store_8x8(block, dst, step);
  }
  return true;
}

bool mpeg2_slice_decoder::decode_coded_blocks() { return decode_coded_blocks_with(kernels_.block_add_8x8); }

bool mpeg2_slice_decoder::decode_coded_blocks_with(block_add_fn add) {
  const mpeg_vlc_entry& e = mpeg_vlc().coded_block_pattern[r_.peek_bits(9)];
  if (!e.length) return false;
  r_.skip_bits(e.length);
  int32_t pattern = e.value;
  if (chroma_format_ == 2) {
    pattern = pattern * 4 + int32_t(r_.get_bits(2));
  } else if (chroma_format_ == 3) {
    pattern = pattern * 64 + int32_t(r_.get_bits(6));
  }
  int16_t* block = coefficients_;
  for (int32_t b = 0; b < blocks_per_macroblock_; ++b) {
    if (!(pattern & pattern_bits_[b])) continue;
    const int plane = block_plane_[b];
    kernels_.block_clear(block);
    if (!decode_inter_block(block, non_intra_matrix_[plane])) return false;
    kernels_.idct(block);
    int32_t step;
    uint8_t* dst = block_destination(b, &step);
    add(block, dst, step);
  }
  return true;
}

}  // namespace zandu::mpgvdec
