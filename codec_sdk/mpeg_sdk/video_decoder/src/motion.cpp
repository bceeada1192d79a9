// Motion vectors and motion-compensated prediction: vector decoding with prediction and
// wrapping, frame, field, 16x8 and dual-prime predictions, skipped macroblocks and the
// concealment vectors of MPEG-2 intra macroblocks.
#include <algorithm>

#include "slice.h"

namespace zandu::mpgvdec {

namespace {

// PMV + delta, sign-extended from its low 5 + r_size bits.
int32_t wrap_vector(int32_t v, int32_t r_size) {
  // Keeps the low 5 + r_size bits and copies the top one of them upwards. With r_size 0 the range
  // is -16..15: a predictor of 15 plus a delta of 3 gives 18, which wraps to -14. The left shift
  // is done unsigned so that bits pushed out cause no signed overflow.
  const int shift = 32 - (5 + r_size);
  return int32_t(uint32_t(v) << shift) >> shift;
}

}  // namespace

// Reads one vector difference: a single 1 bit for zero, otherwise the code, its sign and then
// r_size extra bits, in that order. The sign is held back until the magnitude is complete.
int32_t mpeg_slice_decoder::read_motion_delta(int32_t r_size) {
  if (r_.peek_bits(1)) {
    r_.skip_bit();
    return 0;
  }
  // Ten bits are looked at to index the table, but just the length of the code found is consumed.
  const mpeg_vlc_entry& e = mpeg_vlc().motion_code[r_.peek_bits(10)];
  r_.skip_bits(e.length);
  const bool negative = r_.get_bit() != 0;
  int32_t delta = e.value;
  // The code picks a group of 1 << r_size magnitudes and the extra bits pick one within it. Value
  // 3 with r_size 2 and extra bits 1 gives (2 << 2) + 1 + 1 = 10.
  if (r_size) delta = ((delta - 1) << r_size) + int32_t(r_.get_bits(r_size)) + 1;
  return negative ? -delta : delta;
}

// Dual-prime correction of -1, 0 or 1: bit 0 is 0, bits 10 are 1 and bits 11 are -1.
int32_t mpeg_slice_decoder::read_dmvector() {
  if (!r_.get_bit()) return 0;
  return r_.get_bit() ? -1 : 1;
}

// Last step of both predict_frame and predict_field, for one plane. x and line locate the source
// in samples and frame lines, step is 1 for frame or 2 for field prediction, and half points at
// entry 0 (put) or 8 (average) of the kernel table.
void mpeg_slice_decoder::predict_block(int plane, const uint8_t* ref_base, int32_t x, int32_t line, int32_t step,
                                       uint8_t* dst, int32_t rows, bool narrow, int32_t half_x, int32_t half_y,
                                       const mc_kernel* half) {
  const mpeg_plane_geometry& g = layout_->plane[plane];
  if (stand_in_given_ && ref_base == stand_in_[plane]) mark_damaged();  // the reference is missing
  const int32_t width = (narrow ? 8 : 16) >> layout_->reduced;
  const int32_t span_x = width + half_x;
  // Frame lines from the first to the last row read, with one more row for a vertical half sample.
  // Eight field rows with half_y 1 span (7 + 1) * 2 + 1 = 17 lines.
  const int32_t span_lines = (rows - 1 + half_y) * step + 1;
  if (x < 0 || x + span_x > g.pitch || line < 0 || line + span_lines > g.rows) {
    // The vector points outside the reference: predict from the nearest block inside it
    // (keeping the field parity) and report the damage.
    const int32_t max_x = g.pitch - span_x;
    int32_t max_line = g.rows - span_lines;
    // A block larger than the plane fits nowhere, so the destination is left unwritten.
    if (max_x < 0 || max_line < 0) return;
    x = std::clamp(x, 0, max_x);
    // With step 2 this is the field the line belongs to, and it holds for negative lines too (-3
    // gives 1). With step 1 it is 0.
    const int32_t parity = line & (step - 1);
    if (line < 0) {
      line = parity;
    } else if (line > max_line) {
      // The last start line may belong to the other field. With 480 rows and a span of 17,
      // max_line is 463; a block from the even field has to start at 462.
      if ((max_line & (step - 1)) != parity) --max_line;
      line = max_line;
    }
    if (line < 0) return;
    mark_damaged();
  }
  // The index has the narrow, half_v and half_h parts of mc_index; the average part is already in
  // the pointer. A stride of step * pitch makes field prediction pass over the lines of the other
  // field in source and destination.
  half[(narrow ? 4 : 0) + 2 * half_y + half_x](rows, dst, ref_base + size_t(line) * size_t(g.pitch) + size_t(x),
                                               step * g.pitch);
}

// Predicts a whole macroblock at address_ from frame lines. Vectors are in half samples: the shift
// gives the whole part rounded down and the low bit the half, so -3 becomes -2 plus a half, or
// -1.5.
void mpeg_slice_decoder::predict_frame(const mpeg_reference_set& ref, int32_t mv_x, int32_t mv_y,
                                       const mc_kernel* half) {
  const int32_t mx = address_ % macroblocks_across_;
  const int32_t my = address_ / macroblocks_across_;
  const int32_t pitch = layout_->plane[0].pitch;
  // Macroblock width in luma samples: 16, or 8 at reduced resolution.
  const int32_t shift = layout_->reduced;
  const int32_t mbw = 16 >> shift;
  mv_x = horizontal_component(mv_x);

  int32_t x = mx * mbw + (mv_x >> 1);
  int32_t line = my * 16 + (mv_y >> 1);
  if (limit_luma_offset_) {
    // The luma source offset stays within the frame's first 16 x down - 15 lines.
    const int64_t offset = int64_t(line) * pitch + x;
    const int64_t limit = int64_t(16 * layout_->macroblocks_down - 15) * pitch - 16;
    // The test is on the combined offset, so a column that runs over the side of a row can still
    // pass here; predict_block then checks column and line separately. An offset out of range
    // moves to the nearer end and is split back into column and line, while the half-sample bits
    // stay as they were.
    if (offset < 0 || offset > limit) {
      const int64_t o = offset < 0 ? 0 : limit;
      x = int32_t(o % pitch);
      line = int32_t(o / pitch);
      mark_damaged();
    }
  }
  predict_block(0, ref.plane[0], x, line, 1, dest_[0] + size_t(my * 16) * size_t(pitch) + size_t(mx * mbw), 16,
                false, mv_x & 1, mv_y & 1, half);

  const int32_t chroma_pitch = layout_->plane[1].pitch;
  int32_t cx, cy, crows, hx, hy, cw;
  bool narrow = true;
  switch (layout_->chroma_format) {
    case 1: {
      // The 4:2:0 vector is halved by division, which truncates towards zero, and only then split
      // by a shift, which rounds down. A luma vector of -3 gives -1, hence whole part -1 plus a
      // half: -0.5 chroma samples. Using a shift for both steps would move chroma for odd negative
      // vectors.
      const int32_t vx = mv_x / 2, vy = mv_y / 2;
      cx = mx * (8 >> shift) + (vx >> 1);
      cy = my * 8 + (vy >> 1);
      hx = vx & 1;
      hy = vy & 1;
      crows = 8;
      cw = 8 >> shift;
      line = my * 8;
      break;
    }
    case 2: {
      // 4:2:2 chroma has half the columns but all the rows, so just the horizontal component is
      // halved and 16 rows are predicted.
      const int32_t vx = mv_x / 2;
      cx = mx * (8 >> shift) + (vx >> 1);
      cy = my * 16 + (mv_y >> 1);
      hx = vx & 1;
      hy = mv_y & 1;
      crows = 16;
      cw = 8 >> shift;
      line = my * 16;
      break;
    }
    default:
      cx = mx * mbw + (mv_x >> 1);
      cy = my * 16 + (mv_y >> 1);
      hx = mv_x & 1;
      hy = mv_y & 1;
      crows = 16;
      cw = mbw;
      // 4:4:4 chroma has the luma geometry and therefore takes the wide kernels.
      narrow = false;
      line = my * 16;
      break;
  }
  const size_t dest_offset = size_t(line) * size_t(chroma_pitch) + size_t(mx * cw);
  for (int p = 1; p < 3; ++p)
    predict_block(p, ref.plane[p], cx, cy, 1, dest_[p] + dest_offset, crows, narrow, hx, hy, half);
}

// Predicts rows of one field. field_row counts lines within the field, and source_line and
// dest_line (0 or 1) choose the field read and the field written, which may differ. The frame line
// is twice the field row plus that choice.
void mpeg_slice_decoder::predict_field(const mpeg_reference_set& ref, int32_t source_line, int32_t dest_line,
                                       int32_t field_row, int32_t rows, int32_t mv_x, int32_t mv_y,
                                       const mc_kernel* half) {
  const int32_t mx = address_ % macroblocks_across_;
  const int32_t pitch = layout_->plane[0].pitch;
  const int32_t shift = layout_->reduced;
  const int32_t mbw = 16 >> shift;
  mv_x = horizontal_component(mv_x);
  predict_block(0, ref.plane[0], mx * mbw + (mv_x >> 1), 2 * (field_row + (mv_y >> 1)) + source_line, 2,
                dest_[0] + size_t(2 * field_row + dest_line) * size_t(pitch) + size_t(mx * mbw), rows, false,
                mv_x & 1, mv_y & 1, half);

  const int32_t chroma_pitch = layout_->plane[1].pitch;
  int32_t cx, crow, cline, crows, hx, hy, cw;
  bool narrow = true;
  switch (layout_->chroma_format) {
    case 1: {
      const int32_t vx = mv_x / 2, vy = mv_y / 2;
      // 4:2:0 halves both the position and the row count, so an 8-row luma part becomes 4 chroma
      // rows. The lower part of a 16x8 macroblock thus starts 4 chroma field rows down.
      crow = field_row / 2;
      cx = mx * (8 >> shift) + (vx >> 1);
      cline = 2 * (crow + (vy >> 1)) + source_line;
      hx = vx & 1;
      hy = vy & 1;
      crows = rows / 2;
      cw = 8 >> shift;
      break;
    }
    case 2: {
      const int32_t vx = mv_x / 2;
      crow = field_row;
      cx = mx * (8 >> shift) + (vx >> 1);
      cline = 2 * (crow + (mv_y >> 1)) + source_line;
      hx = vx & 1;
      hy = mv_y & 1;
      crows = rows;
      cw = 8 >> shift;
      break;
    }
    default:
      crow = field_row;
      cx = mx * mbw + (mv_x >> 1);
      cline = 2 * (crow + (mv_y >> 1)) + source_line;
      hx = mv_x & 1;
      hy = mv_y & 1;
      crows = rows;
      cw = mbw;
      narrow = false;
      break;
  }
  const size_t dest_offset = size_t(2 * crow + dest_line) * size_t(chroma_pitch) + size_t(mx * cw);
  for (int p = 1; p < 3; ++p)
    predict_block(p, ref.plane[p], cx, cline, 2, dest_[p] + dest_offset, crows, narrow, hx, hy, half);
}

// ---- MPEG-1 --------------------------------------------------------------------------------

void mpeg1_slice_decoder::read_motion_vector(mpeg_motion_record& m, const mc_kernel* half) {
  // In this decoder r_size[0] serves both components, while r_size[1] holds the full-pel flag read
  // by predict_with_motion_record. The predictors are stored unscaled, so later differences add to
  // the values as coded.
  const int32_t r = m.r_size[0];
  m.pmv[0][0] = wrap_vector(m.pmv[0][0] + read_motion_delta(r), r);
  m.pmv[0][1] = wrap_vector(m.pmv[0][1] + read_motion_delta(r), r);
  predict_with_motion_record(m, half);
}

void mpeg1_slice_decoder::predict_with_motion_record(const mpeg_motion_record& m, const mc_kernel* half) {
  const int32_t scale = m.r_size[1] ? 2 : 1;  // full_pel vectors count whole samples
  predict_frame(m.ref[0], m.pmv[0][0] * scale, m.pmv[0][1] * scale, half);
}

bool mpeg1_slice_decoder::predict_macroblock() {
  const mc_kernel* put = &kernels_.mc.entry[0];
  const mc_kernel* avg = &kernels_.mc.entry[8];
  if (flags_ & (kMbForward | kMbBackward)) {
    const mc_kernel* half = put;
    if (flags_ & kMbForward) {
      read_motion_vector(forward_, half);
      // Once the forward prediction is in the destination, the backward one must be averaged onto
      // it. With backward alone, half is still put and the old destination content plays no part.
      half = avg;
    }
    if (flags_ & kMbBackward) read_motion_vector(backward_, half);
  } else {
    // Without a coded vector the macroblock is predicted from the same position, and the predictor
    // restarts at zero for the next one.
    forward_.pmv[0][0] = forward_.pmv[0][1] = 0;
    predict_frame(forward_.ref[0], 0, 0, put);
  }
  reset_dc_predictors();
  return !(picture_coding_type_ == kPictureI || (picture_coding_type_ == kPictureP && (flags_ & kMbBackward)));
}

bool mpeg1_slice_decoder::skip_macroblocks() {
  reset_dc_predictors();
  if (picture_coding_type_ == kPictureI) return false;
  const mc_kernel* put = &kernels_.mc.entry[0];
  const mc_kernel* avg = &kernels_.mc.entry[8];
  // The picture's end bounds the loop as well, so a large skip count can't move address_ past the
  // last macroblock.
  for (int32_t n = 0; n < skip_count_ && address_ < macroblocks_per_picture_; ++n) {
    if (picture_coding_type_ == kPictureP) {
      forward_.pmv[0][0] = forward_.pmv[0][1] = 0;
      predict_frame(forward_.ref[0], 0, 0, put);
    } else if (!(flags_ & kMbIntra)) {
      const mc_kernel* half = put;
      if (flags_ & kMbForward) {
        predict_with_motion_record(forward_, half);
        half = avg;
      }
      if (flags_ & kMbBackward) predict_with_motion_record(backward_, half);
    }
    // predict_frame derives its position from address_, so this must follow the prediction.
    ++address_;
    ++handled_;
  }
  return true;
}

// ---- MPEG-2 --------------------------------------------------------------------------------

bool mpeg2_slice_decoder::read_vectors(mpeg_motion_record& m, const mc_kernel* half) {
  const mc_kernel* put = &kernels_.mc.entry[0];
  const mc_kernel* avg = &kernels_.mc.entry[8];
  const int32_t rh = m.r_size[0], rv = m.r_size[1];
  const int32_t my = address_ / macroblocks_across_;
  if (!field_picture_) {
    switch (motion_type_) {
      case 1:  // field prediction in a frame picture
        for (int32_t f = 0; f < 2; ++f) {
          const int32_t s = int32_t(r_.get_bit());
          const int32_t h = wrap_vector(m.pmv[f][0] + read_motion_delta(rh), rh);
          // Predictors are kept in frame lines while these vectors count field lines, hence
          // halving before the difference and doubling after. A stored 10 becomes 5, a difference
          // of 2 makes 7, and 14 is stored.
          const int32_t v = wrap_vector((m.pmv[f][1] >> 1) + read_motion_delta(rv), rv);
          m.pmv[f][0] = h;
          m.pmv[f][1] = 2 * v;
          // f is the field written and s the field chosen by the stream, each with its own vector
          // and eight rows.
          predict_field(m.ref[s], s, f, my * 8, 8, h, v, half);
        }
        return true;
      case 3: {  // dual prime
        const int32_t h = wrap_vector(m.pmv[0][0] + read_motion_delta(rh), rh);
        const int32_t dh = read_dmvector();
        const int32_t v = wrap_vector((m.pmv[0][1] >> 1) + read_motion_delta(rv), rv);
        const int32_t dv = read_dmvector();
        m.pmv[0][0] = m.pmv[1][0] = h;
        m.pmv[0][1] = m.pmv[1][1] = 2 * v;
        // k scales the vector for the top field's opposite-parity prediction and k2 = 4 - k the
        // one for the bottom field; which field is shown first decides which of them is the
        // shorter distance.
        const int32_t k = top_field_first_ ? 1 : 3;
        const int32_t k2 = 4 - k;
        // Adding 1 for positive values before the shift rounds halves away from zero: 5 * 3 gives
        // 8 from 7.5, and -5 gives -3 from -2.5.
        const int32_t hp = h > 0, vp = v > 0;
        // Both same-parity predictions are put first, as the averaging calls below read what these
        // wrote. The -1 and +1 there make up for the vertical offset between the lines of the two
        // fields.
        predict_field(m.ref[0], 0, 0, my * 8, 8, h, v, put);
        predict_field(m.ref[1], 1, 1, my * 8, 8, h, v, put);
        predict_field(m.ref[1], 1, 0, my * 8, 8, ((h * k + hp) >> 1) + dh, ((v * k + vp) >> 1) + dv - 1, avg);
        predict_field(m.ref[0], 0, 1, my * 8, 8, ((h * k2 + hp) >> 1) + dh, ((v * k2 + vp) >> 1) + dv + 1, avg);
        return true;
      }
      default: {  // frame prediction
        const int32_t h = wrap_vector(m.pmv[0][0] + read_motion_delta(rh), rh);
        const int32_t v = wrap_vector(m.pmv[0][1] + read_motion_delta(rv), rv);
        // Both predictors take the vector, so a following macroblock with two vectors starts each
        // from it.
        m.pmv[0][0] = m.pmv[1][0] = h;
        m.pmv[0][1] = m.pmv[1][1] = v;
        predict_frame(m.ref[0], h, v, half);
        return true;
      }
    }
  }
  switch (motion_type_) {
    case 2:  // 16x8: upper and lower half of the macroblock with their own vectors
      // Each half updates just its own predictor. In a field picture vectors already count field
      // lines, so the vertical value is neither halved nor doubled.
      for (int32_t j = 0; j < 2; ++j) {
        const int32_t s = int32_t(r_.get_bit());
        const int32_t h = wrap_vector(m.pmv[j][0] + read_motion_delta(rh), rh);
        const int32_t v = wrap_vector(m.pmv[j][1] + read_motion_delta(rv), rv);
        m.pmv[j][0] = h;
        m.pmv[j][1] = v;
        predict_field(m.ref[s], m.ref[s].line, bottom_field_, my * 16 + 8 * j, 8, h, v, half);
      }
      return true;
    case 3: {  // dual prime
      const int32_t h = wrap_vector(m.pmv[0][0] + read_motion_delta(rh), rh);
      const int32_t dh = read_dmvector();
      const int32_t v = wrap_vector(m.pmv[0][1] + read_motion_delta(rv), rv);
      const int32_t dv = read_dmvector();
      m.pmv[0][0] = m.pmv[1][0] = h;
      m.pmv[0][1] = m.pmv[1][1] = v;
      const mpeg_reference_set& same = same_parity(m);
      const mpeg_reference_set& other = other_parity(m);
      predict_field(same, same.line, bottom_field_, my * 16, 16, h, v, put);
      // The opposite-parity field gets half the vector, rounded away from zero (3 gives 2, -3
      // gives -2), plus the small correction and one step for the parity offset.
      predict_field(other, other.line, bottom_field_, my * 16, 16, ((h + (h > 0)) >> 1) + dh,
                    ((v + (v > 0)) >> 1) + dv + (bottom_field_ ? 1 : -1), avg);
      return true;
    }
    default: {  // field prediction
      const int32_t s = int32_t(r_.get_bit());
      const int32_t h = wrap_vector(m.pmv[0][0] + read_motion_delta(rh), rh);
      const int32_t v = wrap_vector(m.pmv[0][1] + read_motion_delta(rv), rv);
      m.pmv[0][0] = m.pmv[1][0] = h;
      m.pmv[0][1] = m.pmv[1][1] = v;
      predict_field(m.ref[s], m.ref[s].line, bottom_field_, my * 16, 16, h, v, half);
      return true;
    }
  }
}

// Prediction without a field choice from the stream: the frame itself, or in a field picture the
// reference field of the same parity.
void mpeg2_slice_decoder::predict_same_parity(const mpeg_motion_record& m, int32_t mv_x, int32_t mv_y,
                                              const mc_kernel* half) {
  if (!field_picture_) {
    predict_frame(m.ref[0], mv_x, mv_y, half);
  } else {
    const mpeg_reference_set& same = same_parity(m);
    predict_field(same, same.line, bottom_field_, (address_ / macroblocks_across_) * 16, 16, mv_x, mv_y, half);
  }
}

bool mpeg2_slice_decoder::predict_macroblock() {
  const mc_kernel* put = &kernels_.mc.entry[0];
  const mc_kernel* avg = &kernels_.mc.entry[8];
  if (motion_type_ == 0) {
    // Clears all four predictor values, two vectors of two components, before the zero-vector
    // prediction.
    std::fill(&forward_.pmv[0][0], &forward_.pmv[0][0] + 4, 0);
    predict_same_parity(forward_, 0, 0, put);
  } else {
    const mc_kernel* half = put;
    if (flags_ & kMbForward) {
      read_vectors(forward_, half);
      half = avg;
    }
    // Backward vectors are read in B pictures alone; a P picture with this flag goes on to the
    // false result below.
    if ((flags_ & kMbBackward) && picture_coding_type_ == kPictureB) read_vectors(backward_, half);
  }
  reset_dc_predictors();
  return !(picture_coding_type_ == kPictureI || (picture_coding_type_ == kPictureP && (flags_ & kMbBackward)));
}

bool mpeg2_slice_decoder::skip_macroblocks() {
  reset_dc_predictors();
  if (picture_coding_type_ == kPictureI) return false;
  const mc_kernel* put = &kernels_.mc.entry[0];
  const mc_kernel* avg = &kernels_.mc.entry[8];
  for (int32_t n = 0; n < skip_count_ && address_ < macroblocks_per_picture_; ++n) {
    if (picture_coding_type_ == kPictureP) {
      std::fill(&forward_.pmv[0][0], &forward_.pmv[0][0] + 4, 0);
      predict_same_parity(forward_, 0, 0, put);
    } else if (!(flags_ & kMbIntra)) {
      const mc_kernel* half = put;
      // Forward has to come first, because it puts and the backward pass then averages onto it.
      // Both use the first vector of their record.
      for (mpeg_motion_record* m : {&forward_, &backward_}) {
        if (!(flags_ & (m == &forward_ ? kMbForward : kMbBackward))) continue;
        predict_same_parity(*m, m->pmv[0][0], m->pmv[0][1], half);
        half = avg;
      }
    }
    ++address_;
    ++handled_;
  }
  return true;
}

// Reads a vector without predicting anything. It updates both forward predictors, so later
// differences build on it, and it consumes the select and marker bits to leave the reader at the
// next element.
void mpeg2_slice_decoder::read_concealment_vector() {
  if (field_picture_) r_.skip_bit();  // motion_vertical_field_select
  const int32_t rh = forward_.r_size[0], rv = forward_.r_size[1];
  const int32_t h = wrap_vector(forward_.pmv[0][0] + read_motion_delta(rh), rh);
  forward_.pmv[0][0] = forward_.pmv[1][0] = h;
  const int32_t v = wrap_vector(forward_.pmv[0][1] + read_motion_delta(rv), rv);
  forward_.pmv[0][1] = forward_.pmv[1][1] = v;
  r_.skip_bit();  // marker
}

}  // namespace zandu::mpgvdec
