// Picture loop: coding order, reference rotation, repeats, pulldown flags, time stamps,
// and the picture and statistics records of every picture.
#include "picture_loop.h"

#include <algorithm>
#include <cstring>

#include "encoder.h"
#include "source_prep.h"
#include "statistics.h"
#include "status.h"

namespace {


// Counts the non-null slots from `from` up to but not including `to`, wrapping at the end of the
// ring; equal indices give 0.
uint32_t filled_slots(encode_reordering_buffer* q, uint32_t from, uint32_t to) {
  uint32_t n = 0;
  for (uint32_t i = from; i != to; i = venc_ring(i + 1))
    if (q->ring[i] != nullptr) ++n;
  return n;
}

void set_planes(uint8_t* dst[3], const venc_planes& p) {
  for (int k = 0; k < 3; ++k) dst[k] = p.plane[k].data;
}

// The 32-byte record of the picture just written, handed to the writer's end-of-picture
// operation (auxinfo 0xF0001); the access unit then starts at the writer's position.
void hand_picture_record(venc_encoder* e) {
  venc_bitwriter* w = e->writer;
  // The writer is aligned first, so the division by 8 below gives an exact byte position.
  venc_align(w);
  const uint64_t now = w->bit_count / 8;
  mpeg_v_picture_record r{};
  r.access_unit_bytes = static_cast<uint32_t>(now - e->au_start_byte);
  r.picture_coding_type = static_cast<uint16_t>(e->picture.picture_coding_type);
  r.header_flags = static_cast<uint16_t>(e->header_flags);
  // Both offsets count from the start of the access unit and are narrowed to 16 bits.
  r.header_end_offset = static_cast<uint16_t>(e->au_header_end_byte - e->au_start_byte);
  r.start_code_offset = static_cast<uint16_t>(e->au_picture_byte - e->au_start_byte);
  r.display_offset = e->loop.display_offset;
  r.dts = e->loop.dts;
  r.pts = e->loop.pts;
  w->end_picture(w, &r);
  // The three marks must move together: the next record's size and offsets are differences between
  // them. The flags are cleared because the picture writer only ORs bits into them.
  e->au_start_byte = e->au_picture_byte = e->au_header_end_byte = now;
  e->header_flags = 0;
}

// Skip allowance nibble of a frame: the abort-on-buffer-error switch and the allowance.
void take_skip_allowance(venc_encoder* e, uint32_t h) {
  // Values 0 to 4 are the allowance itself, 13 and 15 become -2 and 14 becomes -1; 5 to 12 count
  // as 0. Only 13 also turns the abort switch on.
  e->abort_on_buffer_error = h == 13 ? 1 : 0;
  if (h == 15 || h == 13) e->loop.group_skip = -2;
  else if (h == 14) e->loop.group_skip = -1;
  else if (h <= 4) e->loop.group_skip = static_cast<int32_t>(h);
  else e->loop.group_skip = 0;
}

// Pulldown flags of a frame picture with frame number f.
void set_pulldown_flags(venc_encoder* e, int32_t f) {
  const int32_t p = e->settings.pulldown_flag;
  // Without pulldown the three flags keep whatever values they had.
  if (p == 0) return;
  e->progressive_frame = 1;
  if (p == 6 || p == 7) {
    e->top_field_first = 0;
    e->repeat_first_field = 1;
    return;
  }
  const bool first_form = p == 1 || p == 3 || p == 4;
  // In a progressive sequence repeat_first_field shows a frame twice, or three times with
  // top_field_first set. Alternating top_field_first by frame parity therefore gives the 2, 3, 2,
  // 3 pattern, or 3, 2, 3, 2 in the other form.
  if (e->settings.progressive_sequence) {
    e->repeat_first_field = 1;
    e->top_field_first = first_form ? (f & 1) : !(f & 1);
    return;
  }
  // Four frames fill ten fields. In the first form the frames last 2, 3, 2 and 3 fields; a
  // three-field frame ends on the parity it began with, so the next frame must start with the
  // opposite field, which is why top_field_first runs 1, 1, 0, 0.
  static const int8_t kTff[2][4] = {{1, 1, 0, 0}, {1, 0, 0, 1}};
  static const int8_t kRff[2][4] = {{0, 1, 0, 1}, {1, 0, 1, 0}};
  // The frame number includes an offset and may be negative: -1 gives remainder -1, which becomes
  // column 3.
  int32_t k = f % 4;
  if (k < 0) k += 4;  // the table of the signed remainder, read as the pattern position
  const int form = first_form ? 0 : 1;
  e->top_field_first = kTff[form][k];
  e->repeat_first_field = kRff[form][k];
}

// Codes one picture: the analysis, set-up again for a P picture the analysis promoted to an
// I picture, then the writing.
int32_t code_one(venc_encoder* e, const venc_search_ranges& r, int32_t second_field, uint32_t i, uint32_t old) {
  venc_planes* prediction = &e->predframe;
  venc_macroblock* mbs = e->mb.get();
  int32_t result = venc_analyse_picture(e, prediction, mbs, r.forward_h, r.forward_v, r.backward_h, r.backward_v, i,
                                        old, 0);
  // The new type changes the f_codes, the GOP base and the per-type flags, so all of them are
  // derived again. Repeating the set-up is harmless to the counters, as frame_count advances only
  // after the whole frame is coded.
  if (result == VENC_PROMOTED_TO_I) {
    const venc_search_ranges s = venc_picture_setup(e);
    result = venc_analyse_picture(e, prediction, mbs, s.forward_h, s.forward_v, s.backward_h, s.backward_v, i, old, 1);
  }
  if (result != VENC_OK) return result;
  return venc_write_analysed_picture(e, prediction, mbs, r.forward_h, r.forward_v, r.backward_h, r.backward_v,
                                     second_field, i);
}

void measure_psnr(venc_encoder* e) {
  if (e->settings.calc_psnr != 0) venc_picture_psnr(e, e->current_source, e->recon_target);
}

}  // namespace

void venc_picture_loop_init(venc_encoder* e) {
  e->loop = venc_loop_state{};
  // Distances of zero or less become 1, so neither is ever zero when the loop starts.
  e->loop.gop_n = e->settings.i_frame_distance > 0 ? e->settings.i_frame_distance : 1;
  e->loop.gop_m = e->settings.p_frame_distance > 0 ? e->settings.p_frame_distance : 1;
  e->last_anchor_index = 0;
  // The backward reference is reconstructed into newframe first, the forward one into oldframe.
  set_planes(e->backward_ref.recon, e->newframe);
  set_planes(e->forward_ref.recon, e->oldframe);
  for (int k = 0; k < 3; ++k) e->backward_ref.source[k] = e->forward_ref.source[k] = nullptr;
  set_planes(e->recon_target, e->newframe);
  venc_statistics_reset(&e->stats);
  // Without a writer the access-unit marks start at byte 0.
  const uint64_t now = e->writer != nullptr ? e->writer->bit_count / 8 : 0;
  e->au_start_byte = e->au_picture_byte = e->au_header_end_byte = now;
  e->header_flags = 0;
}

// Derives everything from the type, display_number, b_index and the loop's frame_count, so these
// must be set first. The type and B index choose the motion_data entry, the f_codes give the
// vector limits, and the limits cap the search ranges returned.
venc_search_ranges venc_picture_setup(venc_encoder* e) {
  venc_picture_params& p = e->picture;
  const mpeg_v_settings& s = e->settings;
  venc_search_ranges r{1, 1, 1, 1};
  // Longest vector in whole pixels for an f_code: 1 gives 7, 3 gives 31. The value 15 marks an
  // unused direction, and its huge limit leaves the range of 1 untouched.
  auto limit = [](int32_t f_code) { return (4 << (f_code > 15 ? 15 : f_code)) - 1; };
  const bool mpeg1 = e->mpeg2 == 0;
  switch (p.picture_coding_type) {
    case 1:
      e->loop.motion_data_index = 0;
      p.gop_base_frame = static_cast<int32_t>(e->loop.frame_count);
      p.gop_i_display = p.display_number;
      p.closed_gop = e->content->current_gop_closed;
      for (auto& dir : p.f_code) dir[0] = dir[1] = 15;
      break;
    case 2: {
      e->loop.motion_data_index = 0;
      const mpeg_v_motion_data md = s.motion_data[0];
      p.f_code[0][0] = md.forw_hor_f_code;
      p.f_code[0][1] = md.forw_vert_f_code;
      // MPEG-1 has a single f_code per direction, so the larger one must serve both components.
      if (mpeg1) p.f_code[0][0] = p.f_code[0][1] = std::max(+md.forw_hor_f_code, +md.forw_vert_f_code);
      p.f_code[1][0] = p.f_code[1][1] = 15;
      r.forward_h = md.sxf;
      r.forward_v = md.syf;
      break;
    }
    default: {
      int32_t k = p.b_index + 1;
      if (k > 7) k = 7;
      e->loop.motion_data_index = k;
      const mpeg_v_motion_data md = s.motion_data[k];
      p.f_code[0][0] = md.forw_hor_f_code;
      p.f_code[0][1] = md.forw_vert_f_code;
      p.f_code[1][0] = md.back_hor_f_code;
      p.f_code[1][1] = md.back_vert_f_code;
      if (mpeg1) {
        p.f_code[0][0] = p.f_code[0][1] = std::max(+md.forw_hor_f_code, +md.forw_vert_f_code);
        p.f_code[1][0] = p.f_code[1][1] = std::max(+md.back_hor_f_code, +md.back_vert_f_code);
      }
      r = {md.sxf, md.syf, md.sxb, md.syb};
      break;
    }
  }
  for (int d = 0; d < 2; ++d)
    for (int c = 0; c < 2; ++c) p.vector_limit[d][c] = limit(p.f_code[d][c]);
  // A search beyond the limit could find vectors that the f_code cannot express.
  if (p.picture_coding_type != VENC_PICTURE_I) {
    r.forward_h = std::min(r.forward_h, p.vector_limit[0][0]);
    r.forward_v = std::min(r.forward_v, p.vector_limit[0][1]);
    r.backward_h = std::min(r.backward_h, p.vector_limit[1][0]);
    r.backward_v = std::min(r.backward_v, p.vector_limit[1][1]);
  }
  const bool reference = p.picture_coding_type != VENC_PICTURE_B && e->loop.gop_n != 1;
  p.reconstruct = reference || s.calc_psnr != 0 ? 1 : 0;
  p.temporal_reference = p.display_number - p.gop_base_frame;
  if (p.picture_coding_type == VENC_PICTURE_B)
    p.prediction_kind = p.display_number < p.gop_i_display && p.closed_gop ? 5 : 3;
  else
    p.prediction_kind = p.picture_coding_type;
  // The per-type tables are indexed 0 for I, 1 for P and 2 for B.
  const int t = p.picture_coding_type - 1;
  p.frame_pred_frame_dct = s.frame_pred_dct_tab[t];
  p.q_scale_type = s.qscale_tab[t];
  p.intra_vlc_format = s.intravlc_tab[t];
  p.alternate_scan = s.altscan_tab[t];
  p.frame_count = static_cast<int32_t>(e->loop.frame_count);
  p.p_distance = e->loop.gop_m;
  return r;
}

// DTS follows the coding position and PTS the display position, one picture later. The formulas
// keep one rule: the DTS of coded picture n equals the PTS of displayed picture n - 1, so a B
// picture coded just after the reference displayed behind it can be decoded and shown at once.
void venc_picture_timestamps(venc_encoder* e) {
  const venc_picture_params& p = e->picture;
  const int64_t d = e->params.frame_period_27mhz;
  const int64_t a = e->timecode_frame_offset;
  const int64_t c = e->frame_number_offset;
  const int64_t t = p.temporal_reference;
  const int64_t g0 = p.gop_base_frame;
  const int64_t coding = a + static_cast<int64_t>(e->loop.frame_count) + c;
  const int64_t display = c + t + g0 + a;
  const int32_t mode = e->settings.pulldown_flag;
  int64_t dts, pts, offset = 0;
  if (mode >= 1 && mode <= 5) {
    const bool progressive = e->settings.progressive_sequence != 0;
    // g is the long picture and h the short one, f a pair of them and s their difference. With d =
    // 900000 in an interlaced sequence, g is 1350000, h is 900000 and f is 2250000, so two frames
    // last two and a half periods.
    const int64_t g = progressive ? 3 * d : d + d / 2;
    const int64_t h = progressive ? 2 * d : d;
    const int64_t f = g + h;
    const int64_t s = progressive ? d : d / 2;
    const bool flag = mode == 2 || mode == 5;
    auto odd = [](int64_t x) { return (x % 2) != 0; };
    dts = f * (coding / 2) + (odd(coding) ? (flag ? h : g) : 0);
    // When the short picture comes first, s moves the DTS onto the previous PTS: with the numbers
    // above, coding position 2 gives 2250000 - 450000 = 1800000, the PTS of display position 1.
    // Position 0 is left out, since it would go below zero and wrap in the unsigned field.
    if (!flag && coding != 0) dts -= s;
    pts = f * (display / 2) + h + (odd(display) ? (flag ? g : h) : 0);
    if (p.picture_coding_type == VENC_PICTURE_I) offset = f * (t / 2) + (odd(t) ? (flag ? g : h) : 0);
  } else {
    dts = d * coding;
    pts = d * (display + 1);
    if (p.picture_coding_type == VENC_PICTURE_I) offset = d * t;
  }
  e->loop.dts = static_cast<uint64_t>(dts);
  e->loop.pts = static_cast<uint64_t>(pts);
  e->loop.display_offset = static_cast<uint32_t>(offset);
}

int32_t venc_code_frame(venc_encoder* e, uint32_t i, uint32_t old_anchor) {
  encode_reordering_buffer* q = &e->queue;
  src_buffer* b = q->ring[venc_ring(i)];
  venc_picture_params& p = e->picture;

  // An I picture puts its frame's sequence matrices in force (the saved ones, or those of the
  // sequence header of a coded frame); they stay until the next I picture.
  if (p.picture_coding_type == VENC_PICTURE_I && b != nullptr) {
    const venc_sequence_matrices& m = b->matrices;
    std::memcpy(e->intra_matrix, m.intra, sizeof e->intra_matrix);
    std::memcpy(e->non_intra_matrix, m.non_intra, sizeof e->non_intra_matrix);
    e->load_intra_matrix = m.load_intra;
    e->load_non_intra_matrix = m.load_non_intra;
  }
  // An I picture puts in force the bit rates its frame carries (those asked with it or
  // before it), so a change takes effect at the same picture with and without the
  // source-queue thread.
  if (p.picture_coding_type == VENC_PICTURE_I && b != nullptr) {
    const venc_bit_rates& r = b->bit_rates;
    if (r.bit_rate != e->params.target_bit_rate || r.max_bit_rate != e->params.peak_bit_rate ||
        r.min_bit_rate != e->params.min_bit_rate) {
      e->params.target_bit_rate = r.bit_rate;
      e->params.peak_bit_rate = r.max_bit_rate;
      e->params.min_bit_rate = r.min_bit_rate;
      e->rc.bit_rate = rc_announced_rate(r.bit_rate);
      e->rc.max_bit_rate = rc_announced_rate(r.max_bit_rate);
      e->rc.min_bit_rate = r.min_bit_rate;
      rc_init_sequence(&e->rc);
    }
  }
  // A frame that arrives coded is decoded into its planes by the analysis, so there are no source
  // pixels to prepare yet.
  if (!(b->state.load(std::memory_order_relaxed) & SRC_CODED_FRAME)) venc_prepare_source(e, i);

  // Must precede the set-up, which derives the temporal reference and the prediction kind from it.
  p.display_number = static_cast<int32_t>(b->display_number);
  p.frame_number = p.display_number + e->frame_number_offset;
  const venc_search_ranges ranges = venc_picture_setup(e);
  venc_statistics_begin_picture(&e->stats);

  if (e->fieldpic != 0) {
    const int32_t type = p.picture_coding_type;
    // Structure 1 is the top field, 2 the bottom field and 3 a whole frame; the second field takes
    // the other parity.
    p.picture_structure = e->top_field_first ? 1 : 2;
    e->loop.first_field_was_i = 0;
    if (code_one(e, ranges, 0, i, old_anchor) != 0) return VENC_FAILED;
    measure_psnr(e);
    p.picture_structure = p.picture_structure == 1 ? 2 : 1;
    venc_search_ranges second = ranges;
    if (type == VENC_PICTURE_I) {
      const mpeg_v_motion_data md = e->settings.motion_data[0];
      p.picture_coding_type = VENC_PICTURE_P;
      p.f_code[0][0] = md.forw_hor_f_code;
      p.f_code[0][1] = md.forw_vert_f_code;
      p.f_code[1][0] = p.f_code[1][1] = 15;
      second.forward_h = md.sxf;
      second.forward_v = md.syf;
      e->loop.first_field_was_i = 1;
    }
    if (code_one(e, second, 1, i, old_anchor) != 0) return VENC_FAILED;
    measure_psnr(e);
    p.picture_coding_type = type;
  } else {
    p.picture_structure = 3;
    set_pulldown_flags(e, p.frame_number);
    if (code_one(e, ranges, 0, i, old_anchor) != 0) return VENC_FAILED;
    measure_psnr(e);
  }

  // Advanced once per frame, after both fields, so that the two fields share their coding
  // position.
  ++e->loop.frame_count;
  ++e->pictures_coded;
  e->timeline.add(e->timeline.pictures, 1);
  // Rounded up to whole bytes, so 1001 bits count as 1008. This has to be read before
  // hand_picture_record moves the access-unit start.
  const uint64_t bits = (e->writer->bit_count + 7) / 8 * 8 - e->au_start_byte * 8;
  venc_statistics_end_picture(&e->stats, p.picture_coding_type, bits);
  hand_picture_record(e);

  mpeg_v_frame_statistics record;
  venc_fill_frame_statistics(e, &record);
  if (e->settings.calc_psnr > 1) {
    static const char kLetters[] = "?IPBD";
    const int t = p.picture_coding_type >= 1 && p.picture_coding_type <= 4 ? p.picture_coding_type : 0;
    e->inf("Frame %d(%c): QP (avg.) = %f, PSNR Y/U/V (avg.) = %f %f %f (%f, %f, %f)", p.display_number, kLetters[t],
           record.quant_average, e->psnr[0], e->psnr[1], e->psnr[2], record.psnr_stream[0], record.psnr_stream[1],
           record.psnr_stream[2]);
  }
  venc_stream_auxinfo(e->writer, 0, MPEG_V_AUX_STATISTICS, &record, sizeof record);
  return 0;
}

namespace {

// Each pass asks planning for an anchor, codes it, codes the B pictures between the previous
// anchor and it, and releases their slots. Passes repeat until planning wants more frames or the
// newest frame has become the anchor.
int32_t code_released_frames(encode_reordering_buffer* q, int32_t flush) {
  auto* e = static_cast<venc_encoder*>(q->consumer_context);
  venc_loop_state& L = e->loop;
  const uint32_t newest = venc_ring(q->consumed_index.load(std::memory_order_acquire) - 1);
  if (e->abort.load(std::memory_order_acquire)) return -1;

  // A normal call gives planning one new frame. A flush brings none, and needs the newest frame
  // only if B pictures still wait for an anchor.
  if (!flush) {
    rc_plan_add_frame(&e->rc, newest);
  } else if (L.pending_b != 0 && q->ring[newest] == nullptr) {
    e->inf("ERR:last_frame_buffer = NULL");
    return -1;
  }

  if (!flush || L.pending_b != 0) {
    for (;;) {
      const uint32_t consumed = q->consumed_index.load(std::memory_order_relaxed);
      const int32_t n = static_cast<int32_t>(filled_slots(q, venc_ring(e->last_anchor_index), consumed));
      rc_plan_choice choice{};
      const int32_t r = rc_plan_decide(&e->rc, &choice, n, flush);
      // No anchor yet: the newest frame stays in the ring and is counted as a waiting B picture.
      if (r < 0) {
        ++L.pending_b;
        break;
      }
      // r counts back from the newest frame, so 0 makes the newest frame itself the anchor.
      const uint32_t A = venc_ring(newest - static_cast<uint32_t>(r));
      const uint32_t last = venc_ring(e->last_anchor_index);
      // Without the previous anchor there is nothing to predict from, so the picture is forced to
      // I.
      if (q->ring[last] == nullptr && e->content->anchor_position != 0) {
        e->inf("ERR: last_ref_frame_pointer for P frame = NULL\n");
        e->content->anchor_position = 0;
        choice.picture_type = VENC_PICTURE_I;
      }
      // Frames strictly between the two anchors: a last anchor in slot 3 and a new one in slot 6
      // give two B pictures.
      const int32_t nb = static_cast<int32_t>(venc_ring(A - last - 1)) % VENC_PICTURE_RING;
      const int32_t n_b = A == venc_ring(last + 1) ? 0 : nb;
      L.pending_b = n_b;
      // A longer group raises the distances, which are not lowered again here. With gop_m 3 and
      // gop_n 4, four B pictures give gop_m 5, which exceeds 4, so gop_n becomes 10.
      if (n_b + 1 > L.gop_m) {
        L.gop_m = n_b + 1;
        if (L.gop_m > L.gop_n) L.gop_n = 2 * (n_b + 1);
      }
      e->rc.gop_n = L.gop_n;
      e->rc.gop_m = L.gop_m;
      e->rc.nb_last = n_b;
      src_buffer* anchor = q->ring[A];
      src_buffer* after_last = q->ring[venc_ring(last + 1)];
      // Bit 4 falls in the skip nibble read just below: a nibble of 0 becomes an allowance of 4,
      // which codes a P anchor with zero motion.
      if (static_cast<int32_t>(anchor->still) > 0 && after_last != nullptr && after_last->still != 0)
        anchor->flags |= 4;

      e->picture.zero_motion_mode = 0;
      int32_t h = static_cast<int32_t>(anchor->flags & 0xF);
      take_skip_allowance(e, static_cast<uint32_t>(h));
      e->rc.la.skip_allowance = L.group_skip;
      e->rc.abort_on_buffer_error = e->abort_on_buffer_error;
      // Kept because last_anchor_index moves on now, while the B pictures and the releases below
      // still count from the previous anchor.
      const uint32_t old = last;
      e->last_anchor_index = A;

      if (!(anchor->state.load(std::memory_order_relaxed) & SRC_CODED)) {
        // The former backward reference becomes the forward one with its mean plane; the
        // backward mean plane is built from the new anchor's source.
        std::swap(e->forward_ref.mean_plane, e->backward_ref.mean_plane);
        // Reconstruction buffers are swapped, so the new anchor overwrites the older reference,
        // which is no longer needed. Source pointers are only copied: they point into ring
        // buffers, so the previous anchor's slot must stay filled until the group is done.
        for (int k = 0; k < 3; ++k) {
          e->forward_ref.source[k] = e->backward_ref.source[k];
          e->backward_ref.source[k] = e->current_source[k] = anchor->picture.plane[k].data;
          std::swap(e->forward_ref.recon[k], e->backward_ref.recon[k]);
          e->recon_target[k] = e->backward_ref.recon[k];
        }
        me_build_backward_mean_plane(e);
        e->picture.picture_coding_type = choice.picture_type;
        e->picture.b_index = 0;
        if (L.group_skip == 4 && choice.picture_type != VENC_PICTURE_I) e->picture.zero_motion_mode = 1;
        if (venc_code_frame(e, A, old) != 0) goto failure;
        anchor->state.fetch_or(SRC_CODED, std::memory_order_relaxed);
        e->picture.zero_motion_mode = 0;
      }
      L.group_skip = e->rc.la.skip_allowance;  // rate control may have raised it
      // Nibbles 13 to 15 stay above 4 whatever rate control returns, so they never match the
      // repeat cases below.
      h = std::max(h, L.group_skip);

      // A frame without pixels leans on the one before it, so that one is marked to outlive its
      // own coding. The marks must be set before the B loop starts releasing buffers. The previous
      // anchor needs none, as it is held to the end of the group.
      for (int32_t k = 1; k <= n_b; ++k) {
        src_buffer* later = q->ring[venc_ring(A - k + 1)];
        src_buffer* earlier = q->ring[venc_ring(A - k)];
        if (later != nullptr && (later->state.load(std::memory_order_relaxed) & SRC_NO_PIXELS) && earlier != nullptr)
          earlier->state.fetch_or(SRC_KEEP, std::memory_order_relaxed);
      }

      for (int32_t j = 1; j <= n_b; ++j) {
        const uint32_t idx = venc_ring(old + j);
        src_buffer* b = q->ring[idx];
        if (b == nullptr) continue;
        e->picture.b_index = j - 1;
        const bool no_pixels = (b->state.load(std::memory_order_relaxed) & SRC_NO_PIXELS) != 0;
        int32_t mode = 0;
        // Mode 1 goes to B pictures near the previous anchor and mode 2 to those near the new one.
        // With three B pictures, h = 2 gives modes 1, 0, 2 and h = 3 or 4 gives 1, 2, 2. A lone B
        // picture meets the first test and gets 1.
        if (j == 1 && ((h >= 1 && h <= 4) || no_pixels)) mode = 1;
        else if (j == n_b && (h == 2 || no_pixels)) mode = 2;
        else if (h == 3 || h == 4) mode = j <= n_b / 2 ? 1 : 2;
        const src_buffer* old_anchor = q->ring[old];
        if (static_cast<int32_t>(b->still) > 0 && old_anchor != nullptr && old_anchor->still != 0) {
          h = 1;
          mode = 1;
        }
        e->picture.zero_motion_mode = mode;
        // B pictures are reconstructed into the auxiliary frame, so both references stay intact
        // for the rest of the group.
        for (int k = 0; k < 3; ++k) {
          e->current_source[k] = b->picture.plane[k].data;
          e->recon_target[k] = e->auxframe.plane[k].data;
        }
        e->picture.picture_coding_type = VENC_PICTURE_B;
        if (venc_code_frame(e, idx, old) != 0) goto failure;
        h = std::max(h, e->rc.la.skip_allowance);  // a B picture that did not fit may raise it
        b->state.fetch_or(SRC_CODED, std::memory_order_relaxed);
        if (!(b->state.load(std::memory_order_relaxed) & SRC_KEEP)) mark_src_buffer_as_empty(q, idx);
      }
      e->picture.zero_motion_mode = 0;
      e->picture.b_index = 0;
      // Covers the previous anchor and every B slot, including those kept above. The new anchor
      // stays, being the next group's forward reference.
      for (int32_t k = 0; k <= n_b; ++k) mark_src_buffer_as_empty(q, venc_ring(old + k));
      L.pending_b = 0;
      rc_plan_release(&e->rc, choice.planning_index);
      // The newest frame was the anchor, so nothing is left to plan; otherwise the frames after
      // the anchor are tried at once.
      if (r == 0) break;
    }
    if (!flush) return 0;
  }
  // Flush: the newest frame (the last anchor) goes back to the pool, and the sequence ends.
  if (q->ring[newest] != nullptr) mark_src_buffer_as_empty(q, newest);
  // A stream without pictures stays empty: an end code alone is no sequence.
  if (e->settings.write_sequence_end_code && e->pictures_coded != 0)
    e->writer->put_start_code(e->writer, 0x1B7, nullptr);
  return 0;

failure:
  if (q->ring[newest] != nullptr) {
    e->inf("encode_reordering_buffer::mark_src_buffer_as_empty");
    mark_src_buffer_as_empty(q, newest);
  }
  return VENC_FAILED;
}

}  // namespace

// Only adds timing around the real work; the time is counted for failed and aborted calls too.
int32_t encode_pending_frames(encode_reordering_buffer* q, int32_t flush) {
  auto* e = static_cast<venc_encoder*>(q->consumer_context);
  const uint64_t started = venc_now_ns();
  const int32_t result = code_released_frames(q, flush);
  e->timeline.add(e->timeline.loop_ns, venc_now_ns() - started);
  return result;
}
