#include "coding_step.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpu_features.h"
#include "encoder.h"
#include "headers.h"
#include "input_conversion.h"
#include "motion_search.h"
#include "passthrough_copy.h"
#include "picture_loop.h"
#include "slice.h"
#include "status.h"


int32_t venc_coding_init(venc_encoder* e) {
  venc_coding_state& c = e->coding;
  if (!e->quant_tables.allocate(e->alloc, 1)) {
    e->err("Critical error: Cannot allocate memory for the quantiser tables.");
    return VENC_FAILED;
  }
  build_quant_tables(e->quant_tables.get(), e->intra_matrix, e->non_intra_matrix);
  c.quant.blocks = e->params.blocks_per_mb;
  c.quant.q_scale_type = 0;
  c.quant.intra_dc_precision = e->intra_dc_precision;
  c.quant.tables = e->quant_tables.get();
  c.prediction_base = venc_prediction_store(&e->predframe);
  c.search_level = (e->settings.motion_search_type >> 1) & 31;
  c.predict = nullptr;
  select_encoder_prediction_driver(&c.predict, e->settings.chroma_format);
  return motion_estimation_init(e);
}

void venc_coding_release(venc_encoder* e) {
  venc_picture_workers_release(e);
  motion_estimation_release(e);
  e->quant_tables.reset();
}

namespace {

// What rate control needs of the picture being coded: its syntax values and the sums of the
// macroblock records after motion search (activity, and the costs of intra, one-directional
// and bidirectional macroblocks).
void take_rate_control_picture(venc_encoder* e, const venc_macroblock* mbs) {
  rc_picture_info& r = e->rc.picture;
  const venc_picture_params& p = e->picture;
  r.type = p.picture_coding_type;
  r.structure = p.picture_structure;
  r.top_field_first = e->top_field_first;
  r.repeat_first_field = e->repeat_first_field;
  r.q_scale_type = p.q_scale_type;
  r.display_number = p.display_number;
  r.zero_motion = p.zero_motion_mode != 0;
  r.multi_thread_coding = 0;
  r.mb_slice_mode = 0;
  for (int64_t& v : r.sums) v = 0;
  for (int32_t i = 0; i < e->params.mbs_per_picture; ++i) {
    const venc_macroblock& m = mbs[i];
    r.sums[0] += m.luma_activity;
    if (m.type & VENC_MB_INTRA) r.sums[1] += m.cost;
    else if ((m.type & VENC_MB_FORWARD) && (m.type & VENC_MB_BACKWARD)) r.sums[3] += m.cost;
    else r.sums[2] += m.cost;
  }
}

// Writes a preview of the picture planes into the caller's frame and detaches it.
void give_preview(venc_encoder* e, void*& slot, uint8_t* const planes[3]) {
  auto* out = static_cast<mpeg_v_output_frame*>(slot);
  slot = nullptr;
  venc_write_preview(out, planes, e->settings.chroma_format, e->progressive_frame ? 0 : 1, e->params.coded_width,
                     e->settings.horizontal_size, e->settings.vertical_size);
}

// The caller's per-frame statistics after its picture: buffer state, the picture's size and
// place in its GOP, its quantiser, activity and complexity, and a masking measure in dB.
void call_statistics_callback(venc_encoder* e, const src_buffer* b) {
  const venc_rate_control& rc = e->rc;
  const venc_picture_params& p = e->picture;
  frame_statistics_callback r{};
  r.kind = 3;
  r.user1 = b->stats_user1;
  r.user2 = b->stats_user2;
  r.buffer_emptiness = rc_trunc_i32(static_cast<double>(rc.vbv.V - rc.vbv.B));
  r.picture_bits = rc_trunc_i32(static_cast<double>(rc.vbv.S));
  r.bits_since_previous = rc_trunc_i32(static_cast<double>(rc.vbv.St));
  r.picture_coding_type = p.picture_coding_type;
  r.temporal_reference = p.display_number - p.gop_base_frame;
  r.i_temporal_reference = p.gop_i_display - p.gop_base_frame;
  r.frame_count = static_cast<int32_t>(e->loop.frame_count);
  r.gop_base_frame = p.gop_base_frame;
  const double q = rc.mbs > 0 ? rc.model.q_sum / rc.mbs : 0.0;
  r.average_quantiser = rc_trunc_i32(q);
  const double a = std::trunc(std::sqrt(std::max(rc.model.avg_act, 1.0)));
  r.activity = static_cast<int32_t>(a);
  r.complexity = rc.model.X;
  const double x = std::max(static_cast<double>(rc.model.X), 0.0);
  const double m = std::max(std::min(0.08865248226950355 * std::sqrt(x * a), q / 2.0), 1.0);
  r.masking_db = rc_trunc_i32(0.5 - 8.6858 * std::log(m / (0.25 * a)));
  b->stats_callback(&r);
}

int32_t analyse_for_rate_control(venc_encoder* e, int32_t insert_allowed) {
  const rc_picture_info& r = e->rc.picture;
  const double n = e->params.mbs_per_picture > 0 ? e->params.mbs_per_picture : 1;
  return rc_analyse_picture(&e->rc, r.display_number, insert_allowed, r.sums[0] / n, r.sums[1] / n, r.sums[2] / n,
                            r.sums[3] / n, r.type);
}

// VBV report of the picture (auxinfo 0xF000002): budget and fullness after the previous
// picture, in bits, or in percent of the buffer when initial_vbv_fullness is a percentage.
void send_vbv_report(venc_encoder* e) {
  const rc_vbv& v = e->rc.vbv;
  const bool bits = e->settings.initial_vbv_fullness < 0;
  const double V = v.V > 0 ? static_cast<double>(v.V) : 1.0;
  uint32_t report[12] = {};
  report[0] = static_cast<uint32_t>(bits ? rc_trunc_i32(v.P + 0.5) : rc_trunc_i32(v.P * (100.0 / V)));
  report[1] = static_cast<uint32_t>(bits ? rc_trunc_i32(v.Pa + 0.5) : rc_trunc_i32(v.Pa * (100.0 / V)));
  report[3] = bits ? 1 : 0;
  report[4] = static_cast<uint32_t>(v.V);
  venc_stream_auxinfo(e->writer, 0, MPEG_V_AUX_VBV_REPORT, report, sizeof report);
  e->dbg(e, 4, "MPEG: beg fullness = %d, end fullness = %d", static_cast<int32_t>(report[0]),
         static_cast<int32_t>(report[1]));
}

}  // namespace

int32_t venc_analyse_picture(venc_encoder* e, venc_planes* prediction, venc_macroblock* mbs, int32_t fh, int32_t fv,
                             int32_t bh, int32_t bv, uint32_t ring_index, uint32_t old_anchor, int32_t promoted) {
  venc_picture_params& p = e->picture;
  src_buffer* b = picture_ring_entry(&e->queue, ring_index);
  const bool copied = b != nullptr && (b->state.load(std::memory_order_relaxed) & SRC_CODED_FRAME) != 0;
  if (!promoted && p.picture_coding_type == VENC_PICTURE_B && p.zero_motion_mode != 0) {
    // A B picture repeating a reference that was itself a copy of an earlier frame repeats
    // it whole, by frame prediction.
    const src_buffer* ref = picture_ring_entry(&e->queue, p.zero_motion_mode == 1 ? old_anchor : e->last_anchor_index);
    if (ref != nullptr && (ref->state.load(std::memory_order_relaxed) & SRC_PIXELS_FROM_PREVIOUS))
      p.frame_pred_frame_dct = 1;
  }
  // A frame handed in coded is decoded into its planes first; they are searched like any frame.
  if (!promoted && copied) venc_passthrough_decode(e, b);

  if (!motion_estimation_picture(e, prediction, mbs, fh, fv, bh, bv)) {
    e->status.store(2);
    return VENC_FAILED;
  }
  // Rate control's analysis; a scene change in a P picture may make it an I picture, which
  // the loop sets up again and hands back once more (without another chance to change).
  take_rate_control_picture(e, mbs);
  if (p.zero_motion_mode == 0) {
    if (promoted) {
      analyse_for_rate_control(e, 0);
      return VENC_OK;
    }
    const bool toggled = b != nullptr && (b->flags & 0x400) != 0;
    const bool scene_i = (e->settings.feature_flags & MPEG_V_FEATURE_SCENE_P_TO_I) != 0;
    const int32_t insert = !copied && p.picture_coding_type == VENC_PICTURE_P && scene_i != toggled ? 1 : 0;
    if (analyse_for_rate_control(e, insert) != 0) {
      p.picture_coding_type = VENC_PICTURE_I;
      return VENC_PROMOTED_TO_I;
    }
  }
  return VENC_OK;
}

int32_t venc_write_analysed_picture(venc_encoder* e, venc_planes* prediction, venc_macroblock* mbs, int32_t fh,
                                    int32_t fv, int32_t bh, int32_t bv, int32_t second_field, uint32_t ring_index) {
  venc_picture_params& p = e->picture;
  venc_rate_control& rc = e->rc;
  src_buffer* b = picture_ring_entry(&e->queue, ring_index);
  const bool copied = b != nullptr && (b->state.load(std::memory_order_relaxed) & SRC_CODED_FRAME) != 0;
  // Preview of the source picture, once it is final.
  if (b != nullptr && b->preview_source != nullptr) {
    const bool pixels = (b->state.load(std::memory_order_relaxed) & SRC_PIXELS) != 0;
    uint8_t* const planes[3] = {b->picture.plane[0].data, b->picture.plane[1].data, b->picture.plane[2].data};
    give_preview(e, b->preview_source, pixels ? planes : nullptr);
  }
  venc_picture_timestamps(e);
  if (b != nullptr && (b->flags & MPEG_V_FRAME_TIMES)) {
    mpeg_v_aux_frame_times t{};
    t.start = b->start_time;
    t.stop = b->stop_time;
    venc_stream_auxinfo(e->writer, 0, MPEG_V_AUX_FRAME_TIMES, &t, sizeof t);
  }
  if (p.picture_coding_type == VENC_PICTURE_I) {
    const uint32_t announce = (rc_plan_gop_flags(&rc, p.gop_base_frame) & 3) != 0 ? 1 : 0;
    uint32_t gop[4] = {announce, static_cast<uint32_t>(p.gop_base_frame + e->frame_number_offset),
                       static_cast<uint32_t>(p.gop_base_frame + e->timecode_frame_offset), 0};
    venc_stream_auxinfo(e->writer, e->writer->position, MPEG_V_AUX_GOP_OPEN, gop, sizeof gop);
    // A stream starts with a sequence header: at frame 0, and at the first GOP of frame 0 when
    // that GOP opens with B pictures before its I picture (an open first GOP).
    const bool stream_start =
        p.frame_number == 0 || int64_t(p.gop_base_frame) + int64_t(e->frame_number_offset) == 0;
    if (stream_start || e->settings.write_sequence_every_gop) venc_write_sequence_header(e);
    venc_write_gop_header(e, p.gop_base_frame + e->frame_number_offset, p.closed_gop);
    rc.la.gop_carry = rc.mode == VENC_RC_CBR ? static_cast<int32_t>(static_cast<uint32_t>(rc.vbv.deviation)) : 0;
  }
  // A preview of the reconstruction needs the picture reconstructed.
  if (b != nullptr && b->preview_recon != nullptr) p.reconstruct = 1;
  compute_vbv_delay(&rc);
  vbv_picture_limit(&rc);
  p.vbv_delay = rc.vbv.vbv_delay;
  const auto* user = b != nullptr ? static_cast<const mpeg_v_user_data*>(b->user_data) : nullptr;
  if (b != nullptr && second_field == 0) {
    // The frame's buffer-steering requests replace those in force.
    if (b->steer_fullness.frames > 0) rc.la.fullness = b->steer_fullness;
    if (b->steer_floor.frames > 0) rc.la.floor = b->steer_floor;
  }
  rc_set_picture_target(&rc, p.display_number, user != nullptr ? static_cast<int32_t>(user->length) : -1);
  if (!copied && rc.la.skip_allowance == 4 && p.picture_coding_type != VENC_PICTURE_I && p.zero_motion_mode == 0) {
    // Rate control cannot afford the picture: it becomes a repeat of its forward reference.
    p.zero_motion_mode = 1;
    rc.picture.zero_motion = 1;
    if (!motion_estimation_picture(e, prediction, mbs, fh, fv, bh, bv)) {
      e->status.store(2);
      return VENC_FAILED;
    }
  }
  if (copied) rc.model.picture_start = static_cast<int64_t>(e->writer->bit_count);  // the copy starts here
  // A zero-motion picture repeats its reference: skipped macroblocks, no residual.
  p.repeat_picture = !copied && p.zero_motion_mode != 0 ? 1 : 0;
  if (p.repeat_picture) ++e->stats.skipped_frames;
  const bool written = copied ? venc_write_copied_picture(e, b, ring_index, venc_write_picture) != 0 : venc_write_picture(e, ring_index) != 0;
  p.repeat_picture = 0;
  if (!written) {
    e->status.store(2);
    return VENC_FAILED;
  }
  vbv_end_of_picture(&rc);
  rc_update_picture_size_stats(&rc);
  rc_end_of_picture(&rc);
  // The stream statistics of the report follow the buffer model and the windowed rates.
  e->stats.vbv_overflows = static_cast<uint32_t>(rc.vbv.overflows);
  e->stats.vbv_underflows = static_cast<uint32_t>(rc.vbv.underflows);
  if (rc.sizes.rate_max > 0) {
    e->stats.window_max = static_cast<uint32_t>(std::min<int64_t>(rc.sizes.rate_max, UINT32_MAX));
    e->stats.window_min = static_cast<uint32_t>(std::min<int64_t>(rc.sizes.rate_min, UINT32_MAX));
  }
  if (rc.abort) {
    e->abort = 1;
    e->status.store(2);
    return VENC_FAILED;
  }
  send_vbv_report(e);
  if (b != nullptr && b->preview_recon != nullptr) {
    // The picture as a decoder shows it: the reconstruction, or the reference a zero-motion
    // picture repeats.
    const bool pixels = (b->state.load(std::memory_order_relaxed) & SRC_PIXELS) != 0;
    uint8_t* const* shown = p.zero_motion_mode == 1   ? e->forward_ref.recon
                            : p.zero_motion_mode == 2 ? e->backward_ref.recon
                                                      : e->recon_target;
    give_preview(e, b->preview_recon, pixels && p.reconstruct ? shown : nullptr);
  }
  if (b != nullptr && b->stats_callback != nullptr) call_statistics_callback(e, b);
  rc_picture_done_slot(&rc, p.display_number);
  return 0;
}
