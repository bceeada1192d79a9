#include "me_workers.h"

#include <algorithm>
#include <cstring>

#include "coding_step.h"
#include "encoder.h"
#include "motion_search.h"
#include "status.h"
#include "venc_pool.h"
#include "venc_threads.h"

namespace {

// Slot offsets of a macroblock's prediction: luma 256 bytes, then Cb and Cr.
void prediction_slot(venc_encoder* e, venc_planes* prediction, int32_t index, uint8_t* dst[3]) {
  const int32_t blocks = e->params.blocks_per_mb;
  uint8_t* base = venc_prediction_store(prediction) + static_cast<size_t>(index) * blocks * 64;
  const int32_t cr = blocks == 6 ? 320 : blocks == 8 ? 384 : 512;
  dst[0] = base;
  dst[1] = base + 256;
  dst[2] = base + cr;
}


void raise_largest(int32_t* largest, int32_t h, int32_t v) {
  largest[0] = std::max(largest[0], me_magnitude(h));
  largest[1] = std::max(largest[1], me_magnitude(v));
}

// Searches macroblock row `row` from column `first_col` into the record's macroblocks, adding
// to `st` and `largest`. `wait(col)` runs before each macroblock (false: the row is left there,
// and the search returns), `done(col)` after it.
template <class Wait, class Done>
void search_row(me_worker* w, int32_t row, int32_t first_col, bool above_in_band, me_statistics& st,
                int32_t* largest, const Wait& wait, const Done& done) {
  venc_encoder* e = w->encoder;
  const venc_video_params& g = e->params;
  const venc_picture_params& p = e->picture;
  const int32_t type = p.picture_coding_type;
  const me_strategy_fn strategy = e->me.strategy;
  uint8_t* const* cur = w->current;
  const uint8_t* fwd_src = w->forward->source[0];
  const uint8_t* bwd_src = w->backward->source[0];
  const uint8_t* fwd_rec = w->forward_recon[0];
  const uint8_t* bwd_rec = w->backward_recon[0];
  const int32_t y = row * 16;
  {
    for (int32_t col = first_col; col < g.mb_width; ++col) {
      if (!wait(col)) return;
      const int32_t x = col * 16;
      const int32_t index = row * g.mb_width + col;
      venc_macroblock* m = w->mbs + index;
      const bool decided = (m->skipped & 2) != 0;
      if (!decided || !(m->type & VENC_MB_INTRA)) {
        const uint8_t dct = m->dct_type;
        const uint32_t cost = m->cost;
        compute_macroblock_activity(e, m, cur, x, y);
        if (decided) {
          m->dct_type = dct;
          m->cost = cost;
          m->type &= VENC_MB_INTRA | VENC_MB_BACKWARD | VENC_MB_FORWARD;
        }
      }
      if (!decided) {
        m->type = 0;
        // Bands are searched independently: no neighbour above in a band's first row.
        const venc_macroblock* above = above_in_band ? m - g.mb_width : nullptr;
        strategy(e, fwd_src, bwd_src, fwd_rec, bwd_rec, cur[0], x, y, above, w->range[0], w->range[1], w->range[2],
                 w->range[3], m);
      }
      if (!(m->type & VENC_MB_INTRA)) {
        uint8_t* dst[3];
        prediction_slot(e, w->prediction, index, dst);
        form_macroblock_prediction(e, w->forward_recon, w->backward_recon, dst, g.luma_stride, x, y, type, m);
      }

      st.activity_sum += m->luma_activity;
      if (m->type & VENC_MB_INTRA) {
        ++st.intra_count;
        st.intra_cost_sum += m->cost;
      } else if ((m->type & (VENC_MB_FORWARD | VENC_MB_BACKWARD)) == (VENC_MB_FORWARD | VENC_MB_BACKWARD)) {
        ++st.bidir_count;
        st.bidir_cost_sum += m->cost;
      } else {
        ++st.single_count;
        st.single_cost_sum += m->cost;
      }

      venc_mb_vectors& summary = e->mb_vectors[static_cast<size_t>(index)];
      if (type == VENC_PICTURE_P) {
        summary.type = m->type;
        summary.motion_type = m->motion_type;
        summary.forward[0] = venc_mv(m, 0, 0, 0);
        summary.forward[1] = venc_mv(m, 0, 0, 1);
        summary.backward[0] = venc_mv(m, 0, 1, 0);
        summary.backward[1] = venc_mv(m, 0, 1, 1);
        summary.forward_select = m->field_select[0];
        summary.backward_select = m->field_select[1];
      } else if (type == VENC_PICTURE_I) {
        summary.type = 0;
      }

      const bool field = m->motion_type == VENC_MOTION_FIELD;
      if (m->type & VENC_MB_FORWARD) {
        raise_largest(largest, venc_mv(m, 0, 0, 0), venc_mv(m, 0, 0, 1));
        if (field) raise_largest(largest, venc_mv(m, 1, 0, 0), venc_mv(m, 1, 0, 1));
      }
      if (m->type & VENC_MB_BACKWARD) {
        raise_largest(largest + 2, venc_mv(m, 0, 1, 0), venc_mv(m, 0, 1, 1));
        if (field) raise_largest(largest + 2, venc_mv(m, 1, 1, 0), venc_mv(m, 1, 1, 1));
      }
      done(col);
    }
  }
}

}  // namespace

void motion_estimation_band(me_worker* w) {
  const uint64_t started = venc_now_ns();
  me_statistics st{};
  int32_t largest[4] = {0, 0, 0, 0};
  const auto go_on = [](int32_t) { return true; };
  const auto none = [](int32_t) {};
  for (int32_t y = w->first_row; y < w->end_row; y += 16)
    search_row(w, y / 16, 0, y > w->first_row, st, largest, go_on, none);
  w->stats = st;
  std::memcpy(w->largest, largest, sizeof largest);
  w->encoder->timeline.add(w->encoder->timeline.search_busy_ns, venc_now_ns() - started);
}

void motion_estimation_rows(me_worker* w) {
  const uint64_t started = venc_now_ns();
  uint64_t waited = 0, parked_rows = 0;
  me_rows& r = *w->rows;
  const int32_t width = w->encoder->params.mb_width;
  const uint64_t spin_ns = r.follow_spin_ns;
  me_statistics st{};
  int32_t largest[4] = {0, 0, 0, 0};
  // A row that is not the first of its band follows the row above.
  const auto follows_above = [&r](int32_t row) { return row > std::min(row / r.band_rows, r.bands - 1) * r.band_rows; };
  // Searches `row` from `col` on; true when this thread searched it to its end. A row that
  // must wait for the row above longer than a short spin is parked where it stands and this
  // thread goes on with other rows; the thread that ends the row above continues it.
  const auto search_from = [&](int32_t row, int32_t col) {
    const bool above_in_band = follows_above(row);
    std::atomic<int32_t>& done = r.done[row];
    std::atomic<int32_t>& parked = r.parked[row];
    const std::atomic<int32_t>* above = above_in_band ? &r.done[row - 1] : nullptr;
    bool left = false;
    const auto wait = [&](int32_t c) {
      if (above == nullptr) return true;
      const int32_t need = std::min(c + 2, width);
      if (above->load(std::memory_order_acquire) >= need) return true;
      // The row above moves on a macroblock every microsecond or two while its thread runs:
      // a short spin. Longer, its thread waits for a processor (a loaded machine), and
      // sleeping here would give this thread's processor away as well.
      const uint64_t from = venc_now_ns();
      const bool ready =
          venc_spin_for(spin_ns, [&] { return above->load(std::memory_order_acquire) >= need; });
      waited += venc_now_ns() - from;
      if (ready) return true;
      // Parked, then the row above looked at again, while its thread stores its count before
      // it looks for a parked row below (both in one total order): one of the two sees the
      // other, and the exchange gives the row to one of them.
      parked.store(c + 1, std::memory_order_seq_cst);
      if (above->load(std::memory_order_seq_cst) >= need) {
        int32_t mine = c + 1;
        if (parked.compare_exchange_strong(mine, 0, std::memory_order_seq_cst)) return true;
      }
      ++parked_rows;
      left = true;
      return false;
    };
    search_row(w, row, col, above_in_band, st, largest, wait,
               [&done](int32_t c) { done.store(c + 1, std::memory_order_seq_cst); });
    return !left;
  };
  for (;;) {
    const int32_t taken = r.next.fetch_add(1, std::memory_order_relaxed);
    if (taken >= r.count) break;
    int32_t row = r.order[taken];
    int32_t col = 0;
    // A row searched to its end hands on to the row below it in its band, when that one
    // was parked waiting for it.
    while (search_from(row, col)) {
      const int32_t below = row + 1;
      if (below >= r.count || !follows_above(below)) break;
      int32_t at = r.parked[below].load(std::memory_order_seq_cst);
      if (at == 0 || !r.parked[below].compare_exchange_strong(at, 0, std::memory_order_seq_cst)) break;
      row = below;
      col = at - 1;
    }
  }
  w->stats = st;
  std::memcpy(w->largest, largest, sizeof largest);
  venc_timeline& t = w->encoder->timeline;
  t.add(t.search_busy_ns, venc_now_ns() - started);
  t.add(t.search_wait_ns, waited);
  t.add(t.rows_parked, parked_rows);
}

void me_pool_job(void* encoder, int32_t thread) {
  venc_motion_search& me = static_cast<venc_encoder*>(encoder)->me;
  me_worker* w = &me.workers[thread];
  if (w->rows != nullptr) {
    motion_estimation_rows(w);
    return;
  }
  // Band by band: each band's results stay in its own worker's record.
  for (int32_t b = me.next_band.fetch_add(1, std::memory_order_relaxed); b < me.band_count;
       b = me.next_band.fetch_add(1, std::memory_order_relaxed))
    motion_estimation_band(&me.workers[b]);
}
