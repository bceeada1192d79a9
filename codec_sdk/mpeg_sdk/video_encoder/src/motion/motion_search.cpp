#include "motion_search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "coding_step.h"
#include "cpu_features.h"
#include "encoder.h"
#include "me_penalised.h"
#include "me_predictive.h"
#include "me_sad.h"
#include "me_squared.h"
#include "me_strategy.h"
#include "me_workers.h"
#include "status.h"

namespace {

// One row of the search-level table (the block search is the member of the level's row in
// the block-matching family).
struct me_level_row {
  me_strategy_fn strategy;
  bool mean_planes;
  int32_t flat_factor;
  bool quarter_sampled_sad;  // the quarter-sampled SADs replace the 16-wide SADs
};

// Levels 0 to 17 (18 to 31 are taken as 16).
constexpr me_level_row kLevels[18] = {
    {me_strategy_zero_vector, false, 64, true},
    {me_strategy_zero_vector, false, 64, false},
    {me_strategy_sad, false, 64, true},
    {me_strategy_sad, false, 64, false},
    {me_strategy_squared_error, false, 64, false},  // 4
    {me_strategy_squared_error, true, 64, false},   // 5
    {me_strategy_penalised, true, 64, false},       // 6
    {me_strategy_penalised, true, 64, false},       // 7
    {me_strategy_penalised, true, 64, false},       // 8
    {me_strategy_penalised, true, 8, false},        // 9
    {me_strategy_penalised, true, 8, false},        // 10
    {me_strategy_penalised, true, 8, false},        // 11
    {me_strategy_penalised, true, 8, false},        // 12
    {me_strategy_penalised, true, 8, false},        // 13
    {me_strategy_penalised, false, 8, false},       // 14
    {me_strategy_penalised, false, 8, false},       // 15
    {me_strategy_penalised, false, 64, false},      // 16
    {me_strategy_predictive, false, 64, false},     // 17
};

int32_t table_row(int32_t level) { return level > 17 ? 16 : std::max(level, 0); }

// Rounded division of a positive numerator by a positive divisor.
int32_t rounded_div(int32_t n, int32_t q) { return q > 0 ? (n + q / 2) / q : 0; }

void clear_statistics(me_statistics* s) { *s = me_statistics{}; }

void merge(me_statistics* into, const me_statistics& s) {
  into->intra_count += s.intra_count;
  into->single_count += s.single_count;
  into->bidir_count += s.bidir_count;
  into->activity_sum += s.activity_sum;
  into->intra_cost_sum += s.intra_cost_sum;
  into->single_cost_sum += s.single_cost_sum;
  into->bidir_cost_sum += s.bidir_cost_sum;
}

// The picture's f_codes of one direction from its largest magnitudes; MPEG-1 has one f_code
// per direction.
void set_f_codes(venc_encoder* e, int32_t direction, int32_t largest_h, int32_t largest_v) {
  int32_t h = me_f_code(largest_h), v = me_f_code(largest_v);
  if (!e->mpeg2) h = v = std::max(h, v);
  e->picture.f_code[direction][0] = h;
  e->picture.f_code[direction][1] = v;
}

void print_field_picture_unsupported() { std::printf("FIELD_PICTURE : UNSUPPORTED"); }

}  // namespace

int32_t me_effective_level(int32_t requested_level) { return table_row(requested_level); }

int32_t motion_estimation_init(venc_encoder* e) {
  venc_motion_search& me = e->me;
  const uint8_t byte = e->settings.motion_search_type;
  me.requested_level = (byte >> 1) & 31;
  me.half_sample = byte & 1;
  me.level = me_effective_level(me.requested_level);
  const me_level_row& row = kLevels[me.level];
  me.strategy = row.strategy;
  // Levels without a block search leave the slot as it is; their strategies do not call it.
  const bm_search_fn search =
      bm_search_member(bm_member_for_level(me.level), me.half_sample != 0, (e->cpu_flags & VENC_CPU_MMX) != 0);
  if (search != nullptr) me.block_search = search;
  me.flat_factor = row.flat_factor;
  if (row.quarter_sampled_sad) {
    e->kernels.sad_16x16 = e->kernels.sad_sparse_16x16;
    e->kernels.sad_16x8 = e->kernels.sad_sparse_16x8;
  }
  if (row.mean_planes) {
    const size_t size = static_cast<size_t>(e->params.coded_width) * e->params.picture_height;
    if (!me.backward_filter && !me.backward_filter.allocate(e->alloc, size)) {
      e->err("Critical error: Cannot allocate memory for backward filter (motion estimation).");
      e->status.store(2);
      return VENC_FAILED;
    }
    if (!me.forward_filter && !me.forward_filter.allocate(e->alloc, size)) {
      e->err("Critical error: Cannot allocate memory for forward filter (motion estimation).");
      e->status.store(2);
      return VENC_FAILED;
    }
    e->forward_ref.mean_plane = me.forward_filter.get();
    e->backward_ref.mean_plane = me.backward_filter.get();
    me.mean_plane_builder = me_mean_plane_build;
  } else {
    e->forward_ref.mean_plane = e->backward_ref.mean_plane = nullptr;
    me.mean_plane_builder = me_mean_plane_none;
  }
  return 0;
}

void motion_estimation_release(venc_encoder* e) {
  e->forward_ref.mean_plane = e->backward_ref.mean_plane = nullptr;
  e->me.forward_filter.reset();
  e->me.backward_filter.reset();
}

void me_band_rows(int32_t height, int32_t n, int32_t i, int32_t* first, int32_t* end) {
  const int32_t band = ((height / n) / 16) * 16;
  *first = i * band;
  *end = i == n - 1 ? height : (i + 1) * band;
}

int32_t me_f_code(int32_t magnitude) {
  int32_t f = 1;
  while (f < 9 && magnitude > 16 * (1 << (f - 1)) - 1) ++f;
  return f;
}

void me_scale_factors(int32_t picture_type, int32_t top_field_first, int32_t d, int32_t k, int32_t out[6]) {
  const int32_t s = top_field_first ? 1 : -1;
  const int32_t df = picture_type == VENC_PICTURE_B ? 2 * k + 2 : 2 * d + 2;
  out[0] = rounded_div(256 * df, df - s);
  out[1] = rounded_div(256 * df, df + s);
  out[2] = rounded_div(256 * (df - s), df);
  out[3] = rounded_div(256 * (df + s), df);
  if (picture_type == VENC_PICTURE_B) {
    const int32_t db = 2 * (d - k);
    out[4] = rounded_div(256 * (db + s), db);
    out[5] = rounded_div(256 * (db - s), db);
  } else {
    out[4] = out[5] = 0;
  }
}

void motion_estimation_zero_motion(venc_encoder* e, venc_planes* prediction, venc_macroblock* mbs) {
  venc_picture_params& p = e->picture;
  const venc_video_params& g = e->params;
  const int32_t mode = p.zero_motion_mode;
  const uint8_t type = mode == 1 ? VENC_MB_FORWARD : VENC_MB_BACKWARD;
  if (p.picture_structure != 3) {
    print_field_picture_unsupported();
  } else {
    // MPEG-1 has frame prediction only.
    const bool frame_only = p.frame_pred_frame_dct != 0 || !e->mpeg2;
    const bool same_parity = (type == VENC_MB_FORWARD && !e->top_field_first) ||
                             (type == VENC_MB_BACKWARD && e->top_field_first);
    const int32_t blocks = g.blocks_per_mb;
    const int32_t cr = blocks == 6 ? 320 : blocks == 8 ? 384 : 512;
    for (int32_t row = 0; row < g.mb_rows_per_picture; ++row) {
      for (int32_t col = 0; col < g.mb_width; ++col) {
        const int32_t index = row * g.mb_width + col;
        venc_macroblock* m = mbs + index;
        m->type = type;
        m->min_activity = 0;
        const int32_t s = type == VENC_MB_FORWARD ? 0 : 1;
        if (frame_only) {
          // Without dct_type in the syntax the blocks are frame blocks.
          m->dct_type = 0;
          m->motion_type = VENC_MOTION_FRAME;
          venc_mv(m, 0, s, 0) = venc_mv(m, 0, s, 1) = 0;
        } else {
          m->motion_type = VENC_MOTION_FIELD;
          std::memset(m->mv, 0, sizeof m->mv);
          if (same_parity) {
            // Each field from the same field of the reference, or the later field from the
            // earlier one half a field line down; the last row keeps the exact copy.
            if (row * 16 < g.picture_height - 16) venc_mv(m, 1, 0, 1) = venc_mv(m, 1, 1, 1) = 3;
            std::memset(m->field_select, 0, sizeof m->field_select);
          } else {
            if (row > 0) venc_mv(m, 0, 0, 1) = venc_mv(m, 0, 1, 1) = -1;
            std::memset(m->field_select, 1, sizeof m->field_select);
          }
        }
        // The prediction is formed in B pictures as well, so that a coder that codes these
        // macroblocks normally finds a prediction matching its record.
        uint8_t* base = venc_prediction_store(prediction) + static_cast<size_t>(index) * blocks * 64;
        uint8_t* dst[3] = {base, base + 256, base + cr};
        form_macroblock_prediction(e, e->forward_ref.recon, e->backward_ref.recon, dst, g.luma_stride, col * 16,
                                   row * 16, p.picture_coding_type, m);
      }
    }
  }
  me_statistics& st = e->me.stats;
  st.intra_cost_sum = st.single_cost_sum = st.bidir_cost_sum = 0;
  venc_clear_mmx_state();
  if (p.picture_coding_type == VENC_PICTURE_P || p.picture_coding_type == VENC_PICTURE_B) p.f_code[0][0] = p.f_code[0][1] = 1;
  if (p.picture_coding_type == VENC_PICTURE_B) p.f_code[1][0] = p.f_code[1][1] = 1;
}

int32_t motion_estimation_picture(venc_encoder* e, venc_planes* prediction, venc_macroblock* mbs, int32_t fh,
                                  int32_t fv, int32_t bh, int32_t bv) {
  venc_picture_params& p = e->picture;
  venc_motion_search& me = e->me;
  const int32_t type = p.picture_coding_type;
  if (p.zero_motion_mode == 1 || p.zero_motion_mode == 2) {
    motion_estimation_zero_motion(e, prediction, mbs);
    return 1;
  }
  me_statistics total{};
  clear_statistics(&me.stats);
  // d and k: frames between the references and before this B picture, less one.
  const int32_t d = e->loop.pending_b, k = p.b_index;
  if (type == VENC_PICTURE_P || type == VENC_PICTURE_B) {
    int32_t f[6];
    me_scale_factors(type, e->top_field_first, d, k, f);
    std::copy(f, f + 6, me.scale);
  }
  int32_t largest[4] = {0, 0, 0, 0};
  if (p.picture_structure != 3) {
    print_field_picture_unsupported();
  } else {
    const int32_t height = e->params.picture_height;
    const int32_t rows = e->params.mb_rows_per_picture;
    int32_t n = std::clamp<int32_t>(e->me_threads, 1, VENC_MAX_WORKERS);
    n = std::min(n, std::max(rows, 1));
    // Several workers take the rows one by one (see me_rows); the results equal a search band
    // by band. One worker per band: a further one could only follow the row above in the same
    // band macroblock by macroblock, and sleeping on it cost more than it searched.
    const int32_t mb_rows = (height + 15) / 16;
    const bool shared = n > 1 && mb_rows <= venc_motion_search::kMaxSharedRows;
    const int32_t workers = n;
    if (shared) {
      int32_t first = 0, end = 0;
      me_band_rows(height, n, 0, &first, &end);
      me.rows.count = mb_rows;
      me.rows.band_rows = end / 16;
      me.rows.bands = n;
      me.rows.done = me.row_done;
      me.rows.parked = me.row_parked;
      me.rows.follow_spin_ns = me.follow_spin_ns;
      me.rows.order = me.row_order;
      // Step i takes row i of every band that has one, the last band first.
      const int32_t band_rows = me.rows.band_rows;
      int32_t placed = 0;
      for (int32_t i = 0; placed < mb_rows; ++i)
        for (int32_t k = n - 1; k >= 0; --k) {
          const int32_t row = k * band_rows + i;
          const int32_t end = k == n - 1 ? mb_rows : (k + 1) * band_rows;
          if (row < end) me.row_order[placed++] = row;
        }
      for (int32_t r = 0; r < mb_rows; ++r) {
        me.row_done[r].store(0, std::memory_order_relaxed);
        me.row_parked[r].store(0, std::memory_order_relaxed);
      }
      me.rows.next.store(0, std::memory_order_relaxed);
    }
    const uint64_t started = venc_now_ns();
    for (int32_t i = 0; i < workers; ++i) {
      me_worker& w = me.workers[i];
      w.encoder = e;
      w.mbs = mbs;
      w.range[0] = fh;
      w.range[1] = fv;
      w.range[2] = bh;
      w.range[3] = bv;
      w.forward = &e->forward_ref;
      w.forward_recon = e->forward_ref.recon;
      w.backward = &e->backward_ref;
      w.backward_recon = e->backward_ref.recon;
      w.current = e->current_source;
      w.prediction = prediction;
      if (i < n) me_band_rows(height, n, i, &w.first_row, &w.end_row);
      else w.first_row = w.end_row = 0;  // it only takes shared rows
      w.rows = shared ? &me.rows : nullptr;
      w.stats = {};
      std::fill(w.largest, w.largest + 4, 0);
    }
    // The workers' rows (or bands) are taken by the threads that run, as many as the pool
    // chooses for the search; a thread that could not be started leaves its share to them.
    me.band_count = workers;
    me.next_band.store(0, std::memory_order_relaxed);  // the pool's start of the step orders it
    const int32_t started_threads = std::min(venc_pool_start(&e->pool, workers), workers);
    venc_pool_run(&e->pool, VENC_STEP_SEARCH, type, venc_pool_threads(&e->pool, VENC_STEP_SEARCH, started_threads),
                  me_pool_job, e);
    for (int32_t i = 0; i < workers; ++i) {
      const me_worker& w = me.workers[i];
      merge(&total, w.stats);
      for (int c = 0; c < 4; ++c) largest[c] = std::max(largest[c], w.largest[c]);
    }
    e->timeline.add(e->timeline.search_ns, venc_now_ns() - started);
  }
  venc_clear_mmx_state();
  if (type == VENC_PICTURE_P || type == VENC_PICTURE_B) set_f_codes(e, 0, largest[0], largest[1]);
  if (type == VENC_PICTURE_B) set_f_codes(e, 1, largest[2], largest[3]);
  me.stats = total;
  return 1;
}

void me_build_backward_mean_plane(venc_encoder* e) {
  if (e->backward_ref.mean_plane == nullptr || e->me.mean_plane_builder == nullptr) return;
  if (e->me.mean_plane_builder(e->kernels, e->alloc, e->backward_ref.mean_plane, e->backward_ref.source[0],
                               e->params.coded_width, e->params.coded_height) != 0) {
    e->err("Critical error: Cannot allocate memory for 8x16 frame averaging.");
    e->status.store(2);
  }
}
