/*
 * Sets up the quantiser tables, prediction driver and motion search, then codes one picture per
 * call: a frame handed in coded is decoded first, motion search runs on the planes, and headers
 * and picture go to the bitstream writer. The steps share the picture parameters and coding state
 * held in the encoder, so set-up must succeed before any picture is coded. A failed search or
 * write stores 2 in the encoder's status and returns 2.
 */
#include "coding_step.h"

#include <cstring>

#include "cpu_features.h"
#include "encoder.h"
#include "headers.h"
#include "motion_search.h"
#include "passthrough_copy.h"
#include "picture_loop.h"
#include "slice.h"

uint8_t* venc_prediction_store(venc_planes* prediction) { return prediction->luma_base; }

int32_t venc_coding_init(venc_encoder* e) {
  venc_coding_state& c = e->coding;
  if (!e->quant_tables.allocate(e->alloc, 1)) {
    e->err("Critical error: Cannot allocate memory for the quantiser tables.");
    return 2;
  }
  build_quant_tables(e->quant_tables.get(), e->intra_matrix, e->non_intra_matrix);
  c.quant.blocks = e->params.blocks_per_mb;
  c.quant.q_scale_type = 0;
  c.quant.intra_dc_precision = e->intra_dc_precision;
  // Borrowed from e->quant_tables, so it must not be used after venc_coding_release resets them.
  c.quant.tables = e->quant_tables.get();
  c.prediction_base = venc_prediction_store(&e->predframe);
  // Bits 1 to 5 of the setting give the level; 13 gives 6.
  c.search_level = (e->settings.motion_search_type >> 1) & 31;
  c.predict = nullptr;
  select_encoder_prediction_driver(&c.predict, e->settings.chroma_format);
  const int32_t fixed[3] = {8, 10, 12};
  for (int t = 0; t < 3; ++t) {
    const int32_t q = e->params.fixed_quant[t];
    // Zero or negative settings take the default: {0, 6, 0} gives 8, 6, 12.
    c.fixed_quant_standin[t] = q > 0 ? q : fixed[t];
  }
  return motion_estimation_init(e);
}

void venc_coding_release(venc_encoder* e) {
  venc_picture_workers_release(e);
  motion_estimation_release(e);
  e->quant_tables.reset();
}

namespace venc_standin {

void rc_begin_picture(venc_encoder*) {}

int32_t rc_macroblock_quant_threaded(venc_encoder* e, int32_t) {
  const int32_t t = e->picture.picture_coding_type;
  const int32_t q = e->coding.fixed_quant_standin[t >= 1 && t <= 3 ? t - 1 : 0];
  return venc_legal_quantiser_below(e->picture.q_scale_type, q);
}

double vbv_fullness_before_picture(const venc_encoder*) { return 1e30; }

void compute_vbv_delay(venc_encoder* e) { e->picture.vbv_delay = 0xFFFF; }

}  // namespace venc_standin

int32_t venc_code_picture(venc_encoder* e, venc_planes* prediction, venc_macroblock* mbs, int32_t fh, int32_t fv,
                          int32_t bh, int32_t bv, int32_t, int32_t, uint32_t ring_index, uint32_t) {
  venc_picture_params& p = e->picture;
  src_buffer* b = picture_ring_entry(&e->queue, ring_index);
  // Must precede the decode, whose macroblock callback reads this flag.
  if (p.picture_coding_type == 3 && p.zero_motion_mode != 0) p.frame_pred_frame_dct = 1;
  // A frame handed in coded is decoded into its planes first; they are searched like any frame.
  const bool copied = b != nullptr && (b->state.load(std::memory_order_relaxed) & SRC_CODED_FRAME) != 0;
  if (copied) venc_passthrough_decode(e, b);

  if (!motion_estimation_picture(e, prediction, mbs, fh, fv, bh, bv)) {
    e->status.store(2);
    return 2;
  }
  venc_picture_timestamps(e);
  if (b != nullptr && (b->flags & MPEG_V_FRAME_TIMES)) {
    mpeg_v_aux_frame_times t{};
    t.start = b->start_time;
    t.stop = b->stop_time;
    venc_stream_auxinfo(e->writer, 0, MPEG_V_AUX_FRAME_TIMES, &t, sizeof t);
  }
  if (p.picture_coding_type == 1) {
    uint32_t gop[4] = {0, static_cast<uint32_t>(p.gop_base_frame + e->frame_number_offset),
                       static_cast<uint32_t>(p.gop_base_frame + e->timecode_frame_offset), 0};
    venc_stream_auxinfo(e->writer, e->writer->position, 0xF0008, gop, sizeof gop);
    if (p.frame_number == 0 || e->settings.write_sequence_every_gop) venc_write_sequence_header(e);
    venc_write_gop_header(e, p.gop_base_frame + e->frame_number_offset, p.closed_gop);
  }
  // Must run before the write, since a copied picture's rewritten header carries this value.
  venc_standin::compute_vbv_delay(e);
  // copied implies that b is not null.
  if (copied ? !venc_write_copied_picture(e, b, ring_index) : !venc_write_picture(e, ring_index)) {
    e->status.store(2);
    return 2;
  }
  return 0;
}
