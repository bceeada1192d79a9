// Slice and macroblock layer: picture set-up of the slice decoders, the slice loop with
// macroblock addressing, macroblock types, quantiser scale and skipped macroblocks.
#include "slice.h"

#include <algorithm>
#include <new>

namespace zandu::mpgvdec {

namespace {

// coded_block_pattern bit of each block number, by chroma format.
const uint16_t kPatternBits420[12] = {32, 16, 8, 4, 2, 1, 0, 0, 0, 0, 0, 0};
const uint16_t kPatternBits422[12] = {128, 64, 32, 16, 8, 4, 2, 1, 0, 0, 0, 0};
const uint16_t kPatternBits444[12] = {2048, 1024, 512, 256, 128, 64, 32, 16, 8, 4, 2, 1};

// r_size from an f_code minus 1; codes outside 1..15 (forbidden) read as 1.
int32_t r_size_of(int32_t f_code_minus_1) { return std::clamp(f_code_minus_1, 0, 14); }

}  // namespace

// ---- mpeg_slice_decoder_base ---------------------------------------------------------------

bool mpeg_slice_decoder_base::begin_picture(const mpeg_picture_setup& setup) {
  if (!setup.headers || !setup.layout) return false;
  const mpeg_header_values& h = *setup.headers;
  const mpeg_picture_layout& l = *setup.layout;
  headers_ = setup.headers;
  layout_ = setup.layout;
  picture_coding_type_ = h.picture_coding_type;
  picture_structure_ = h.picture_structure;
  frame_pred_frame_dct_ = h.frame_pred_frame_dct;
  q_scale_type_ = h.q_scale_type;
  macroblocks_across_ = l.macroblocks_across;
  macroblocks_per_picture_ = l.macroblocks_per_picture;
  blocks_per_macroblock_ = l.blocks_per_macroblock;
  block_plane_ = l.block_plane;
  pattern_bits_ = kPatternBits420;
  luma_dc_reset_ = setup.luma_dc_reset;
  scan_ = h.scan ? h.scan : mpgv::zigzag_scan;
  handled_ = 0;
  // The layout must describe this picture: a frame layout used for a field (or the other way
  // round) would address macroblocks outside the frame.
  if (l.field_picture != (h.picture_structure != kFramePicture) || l.macroblocks_across <= 0 ||
      l.block_offsets.size() < 2 * size_t(l.macroblocks_per_picture) * size_t(l.blocks_per_macroblock))
    return false;
  return picture_coding_type_ >= kPictureI && picture_coding_type_ <= kPictureB;
}

bool mpeg_slice_decoder_base::read_increment() {
  skip_count_ = 0;
  const mpeg_vlc_tables& t = mpeg_vlc();
  for (;;) {
    const uint32_t v = r_.peek_bits(11);
    if (v >= 24) break;
    if (v == 0x008) {
      // Escapes beyond the picture add nothing more: the address is past the end anyway.
      skip_count_ = std::min(skip_count_ + 33, macroblocks_per_picture_ + 33);
    } else if (v != 0x00F) {
      return false;
    }
    r_.skip_bits(11);
  }
  if (r_.peek_bits(1)) {
    r_.skip_bit();
    return true;
  }
  const mpeg_vlc_entry& e = t.mb_increment[r_.peek_bits(11)];
  if (!e.length) return false;
  r_.skip_bits(e.length);
  skip_count_ += e.value;
  return true;
}

bool mpeg_slice_decoder_base::read_macroblock_type() {
  const mpeg_vlc_tables& t = mpeg_vlc();
  switch (picture_coding_type_) {
    case kPictureI:
      if (r_.get_bit()) {
        flags_ = kMbIntra;
      } else {
        r_.skip_bit();  // 01, and 00 taken alike
        flags_ = kMbIntra | kMbQuant;
      }
      return true;
    case kPictureP:
    case kPictureB: {
      const mpeg_vlc_entry& e = (picture_coding_type_ == kPictureP ? t.mb_type_p : t.mb_type_b)[r_.peek_bits(6)];
      if (!e.length) return false;
      r_.skip_bits(e.length);
      flags_ = uint32_t(e.value);
      return true;
    }
    default:
      return false;
  }
}

bool mpeg_slice_decoder_base::decode_slice(mpeg_bit_reader& record, int32_t vertical_position, int32_t* counter) {
  std::lock_guard<std::mutex> guard(lock_);
  handled_ = 0;
  if (!headers_ || !layout_) return false;
  auto finish = [&](bool ok) {
    if (counter) *counter += handled_;
    handled_ = 0;
    return ok;
  };
  auto write_exact = [&] {
    record.window = r_.window;
    record.count = r_.count;
    record.current = r_.current;
  };
  // Leaves the record at the first byte of `p` with an empty window.
  auto write_at = [&](const uint8_t* p) {
    record.window = 0;
    record.count = 0;
    record.current = p;
  };

  r_ = record;
  mpeg_slice_header sh;
  slice_vertical_position_extension_ = parse_slice_header(*headers_, r_, sh);
  quantiser_scale_ = sh.quantiser_scale;
  if (!read_increment() || r_.overrun()) return false;

  const int64_t row = int64_t(slice_vertical_position_extension_) * 128 + vertical_position - 1;
  const int64_t address = row * macroblocks_across_ + skip_count_;
  if (row < 0 || address >= macroblocks_per_picture_) {
    write_exact();
    return finish(true);
  }
  // An MPEG-2 slice lies within one macroblock row. Keeping it there also keeps a damaged
  // slice out of the rows that other slice workers are decoding.
  const int32_t slice_end =
      (kind_ & 3) == 2 ? int32_t(std::min<int64_t>((row + 1) * macroblocks_across_, macroblocks_per_picture_))
                       : macroblocks_per_picture_;
  if (address >= slice_end) {
    write_exact();
    return finish(false);
  }
  address_ = int32_t(address);
  if (!reset_predictors()) return finish(false);

  for (;;) {
    const uint8_t* start = r_.byte_position();
    motion_type_ = 0;
    if (!read_macroblock_type()) {
      write_at(start);
      return finish(false);
    }
    if (flags_ & (kMbForward | kMbBackward)) {
      if (picture_structure_ == kFramePicture && frame_pred_frame_dct_) {
        motion_type_ = 2;
      } else {
        motion_type_ = int32_t(r_.get_bits(2));
      }
    }
    if ((flags_ & (kMbIntra | kMbPattern)) && picture_structure_ == kFramePicture && !frame_pred_frame_dct_) {
      if (r_.get_bit()) flags_ |= kMbFieldDct;
    }
    if (flags_ & kMbQuant) read_quantiser_scale();
    after_macroblock_type();

    bool ok;
    if (flags_ & kMbIntra) {
      ok = decode_intra_macroblock();
    } else {
      ok = predict_macroblock() && (!(flags_ & kMbPattern) || decode_coded_blocks());
    }
    // Bits past the slice data mean the slice was cut short: the macroblock is damage.
    if (!ok || r_.overrun()) {
      write_at(start);
      return finish(false);
    }
    ++address_;
    ++handled_;
    if (address_ >= slice_end) {
      write_exact();
      // At the end of an MPEG-2 row a further increment means the slice ran on past its row:
      // the rest of it is lost, so the slice is damaged.
      const bool ran_on = slice_end < macroblocks_per_picture_ && read_increment();
      return finish(!ran_on);
    }
    if (!read_increment()) {
      write_at(start);
      return finish(true);
    }
    if (r_.overrun()) {
      write_at(start);
      return finish(false);
    }
    if (skip_count_ > 0) {
      // Skipped macroblocks never end an MPEG-2 slice, so they stay inside its row; at the
      // end of the picture they stop there (below).
      if (slice_end < macroblocks_per_picture_ && int64_t(address_) + skip_count_ >= slice_end) {
        write_at(start);
        return finish(false);
      }
      if (!skip_macroblocks()) {
        write_at(start);
        return finish(false);
      }
      if (address_ >= macroblocks_per_picture_) {
        write_exact();
        return finish(true);
      }
    }
  }
}

// ---- mpeg_slice_decoder --------------------------------------------------------------------

mpeg_slice_decoder::mpeg_slice_decoder(int32_t kind, uint32_t features) : mpeg_slice_decoder_base(kind) {
  vdec_select_kernels(features, (kind & 4) != 0, &kernels_);
  limit_luma_offset_ = kind == 2;
}

bool mpeg_slice_decoder::begin_picture(const mpeg_picture_setup& setup) {
  if (!mpeg_slice_decoder_base::begin_picture(setup)) return false;
  // Full and reduced resolution address different plane geometries.
  if (layout_->reduced != ((kind_ & 4) ? 1 : 0)) return false;
  stand_in_given_ = setup.stand_in[0] && setup.stand_in[1] && setup.stand_in[2];
  for (int p = 0; p < 3; ++p) {
    if (!setup.current[p]) return false;
    current_[p] = dest_[p] = setup.current[p];
    stand_in_[p] = stand_in_given_ ? setup.stand_in[p] : current_[p];
  }
  damaged_ = setup.damaged;
  return true;
}

void mpeg_slice_decoder::reset_dc_predictors() {
  dc_pred_[0] = luma_dc_reset_ << intra_dc_precision_;
  dc_pred_[1] = dc_pred_[2] = 1 << (intra_dc_precision_ + 7);
}

// ---- MPEG-1 --------------------------------------------------------------------------------

bool mpeg1_slice_decoder::begin_picture(const mpeg_picture_setup& setup) {
  if (!mpeg_slice_decoder::begin_picture(setup)) return false;
  const mpeg_header_values& h = *setup.headers;
  if (layout_->chroma_format != 1 || layout_->field_picture) return false;
  picture_structure_ = kFramePicture;
  frame_pred_frame_dct_ = 1;
  q_scale_type_ = 0;
  scan_ = mpgv::zigzag_scan;
  intra_dc_precision_ = 0;
  bottom_field_ = field_picture_ = 0;
  intra_matrix_ = h.intra_matrix;
  non_intra_matrix_ = h.non_intra_matrix;
  forward_ = {};
  backward_ = {};
  forward_.r_size[0] = r_size_of(h.forward_f_code);
  forward_.r_size[1] = h.full_pel_forward_vector;
  backward_.r_size[0] = r_size_of(h.backward_f_code);
  backward_.r_size[1] = h.full_pel_backward_vector;
  for (int p = 0; p < 3; ++p) {
    forward_.ref[0].plane[p] = setup.older[p] ? setup.older[p] : stand_in_[p];
    backward_.ref[0].plane[p] = setup.newest[p] ? setup.newest[p] : stand_in_[p];
  }
  forward_.ref[1] = forward_.ref[0];
  backward_.ref[1] = backward_.ref[0];
  return true;
}

bool mpeg1_slice_decoder::reset_predictors() {
  forward_.pmv[0][0] = forward_.pmv[0][1] = 0;
  backward_.pmv[0][0] = backward_.pmv[0][1] = 0;
  reset_dc_predictors();
  return true;
}

void mpeg1_slice_decoder::read_quantiser_scale() { quantiser_scale_ = int32_t(2 * r_.get_bits(5)); }

// ---- MPEG-2 --------------------------------------------------------------------------------

bool mpeg2_slice_decoder::begin_picture(const mpeg_picture_setup& setup) {
  const mpeg_vlc_tables& t = mpeg_vlc();
  intra_tables_[0] = &t.dct_b14;
  intra_tables_[1] = &t.dct_b15;
  if (!mpeg_slice_decoder::begin_picture(setup)) return false;
  const mpeg_header_values& h = *setup.headers;
  if (layout_->chroma_format != h.chroma_format) return false;
  bottom_field_ = h.picture_structure == kBottomField ? 1 : 0;
  field_picture_ = h.picture_structure != kFramePicture ? 1 : 0;
  intra_dc_precision_ = h.intra_dc_precision & 3;
  top_field_first_ = h.top_field_first;
  intra_vlc_format_ = h.intra_vlc_format & 1;
  second_field_ = setup.second_field;
  chroma_format_ = h.chroma_format;
  concealment_motion_vectors_ = h.concealment_motion_vectors;
  pattern_bits_ = chroma_format_ == 1 ? kPatternBits420 : chroma_format_ == 2 ? kPatternBits422 : kPatternBits444;
  intra_matrix_[0] = h.intra_matrix;
  non_intra_matrix_[0] = h.non_intra_matrix;
  intra_matrix_[1] = intra_matrix_[2] = h.chroma_intra_matrix;
  non_intra_matrix_[1] = non_intra_matrix_[2] = h.chroma_non_intra_matrix;

  forward_ = {};
  backward_ = {};
  forward_.r_size[0] = r_size_of(h.f_code[0][0]);
  forward_.r_size[1] = r_size_of(h.f_code[0][1]);
  backward_.r_size[0] = r_size_of(h.f_code[1][0]);
  backward_.r_size[1] = r_size_of(h.f_code[1][1]);

  // References: the forward sets come from the older reference, except that the second field
  // of an I or P frame predicts from the first field of its own frame (the newest reference,
  // which the picture stage gives as the current frame then) on the other parity.
  const uint8_t* const* fwd_top = setup.older;
  const uint8_t* const* fwd_bottom = setup.older;
  if (field_picture_ && second_field_ && h.picture_coding_type != kPictureB) {
    if (bottom_field_) {
      fwd_top = setup.newest;
    } else {
      fwd_bottom = setup.newest;
    }
  }
  for (int p = 0; p < 3; ++p) {
    forward_.ref[0].plane[p] = fwd_top[p] ? fwd_top[p] : stand_in_[p];
    forward_.ref[1].plane[p] = fwd_bottom[p] ? fwd_bottom[p] : stand_in_[p];
    backward_.ref[0].plane[p] = backward_.ref[1].plane[p] = setup.newest[p] ? setup.newest[p] : stand_in_[p];
  }
  forward_.ref[0].line = backward_.ref[0].line = 0;
  forward_.ref[1].line = backward_.ref[1].line = 1;

  for (int p = 0; p < 3; ++p) {
    const int32_t pitch = layout_->plane[p].pitch;
    frame_step_[p] = pitch << field_picture_;
    const bool field_blocks = p == 0 || chroma_format_ != 1;
    field_step_[p] = field_blocks ? (pitch * 2) << field_picture_ : frame_step_[p];
  }
  return true;
}

bool mpeg2_slice_decoder::reset_predictors() {
  std::fill(&forward_.pmv[0][0], &forward_.pmv[0][0] + 4, 0);
  std::fill(&backward_.pmv[0][0], &backward_.pmv[0][0] + 4, 0);
  reset_dc_predictors();
  return true;
}

void mpeg2_slice_decoder::read_quantiser_scale() { quantiser_scale_ = mpeg_quantiser_scale(q_scale_type_, r_.get_bits(5)); }

void mpeg2_slice_decoder::after_macroblock_type() { dct_type_ = (flags_ & kMbFieldDct) ? 1 : 0; }

// ---- creation ------------------------------------------------------------------------------

std::unique_ptr<mpeg_slice_decoder> create_slice_decoder(bool mpeg2, bool reduced, uint32_t features) {
  try {
    if (reduced) {
      if (mpeg2) return std::make_unique<mpeg2_reduced_slice_decoder>(features);
      return std::make_unique<mpeg1_reduced_slice_decoder>(features);
    }
    if (mpeg2) return std::make_unique<mpeg2_slice_decoder>(features);
    return std::make_unique<mpeg1_slice_decoder>(features);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace zandu::mpgvdec
