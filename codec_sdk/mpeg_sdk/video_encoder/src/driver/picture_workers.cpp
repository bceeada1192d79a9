#include "picture_workers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "coding_step.h"
#include "encoder.h"
#include "headers.h"
#include "slice.h"
#include "status.h"

namespace {

void reset_writer(venc_bitwriter* w) {
  w->accumulator = 0;
  w->position = 0;
  w->free_bits = 8;
  w->bit_count = 0;
}

// Copies the picture parameters and the geometry into a context and sets its band.
void prepare_context(venc_encoder* e, venc_picture_worker* c, int32_t k, int32_t n) {
  const venc_picture_params& p = e->picture;
  const venc_video_params& g = e->params;
  const int32_t rows = g.mb_rows_per_picture;
  const int32_t band = n > 0 ? rows / n : rows;
  c->index = k;
  c->encoder = e;
  c->first_row = k * band;
  c->end_row = k == n - 1 ? rows : (k + 1) * band;
  c->mbs = (c->end_row - c->first_row) * g.mb_width;
  c->start_bits = 0;
  c->row_reference_quant = 128;
  c->current_quant = 0;
  std::memset(&c->stats, 0, sizeof c->stats);
  c->picture_coding_type = p.picture_coding_type;
  c->picture_structure = p.picture_structure;
  c->frame_pred_frame_dct = p.frame_pred_frame_dct;
  c->q_scale_type = p.q_scale_type;
  std::memcpy(c->f_code, p.f_code, sizeof c->f_code);
  c->intra_dc_precision = e->mpeg2 ? e->intra_dc_precision : 0;
  c->reconstruct = p.reconstruct;
  c->vertical_size = e->settings.vertical_size;
  c->blocks = g.blocks_per_mb;
  c->width = g.coded_width;
  c->luma_stride = g.luma_stride;
  c->chroma_width = g.chroma_width;
  c->chroma_stride = g.chroma_stride;
  c->height = g.picture_height;
  c->mb_width = g.mb_width;
  c->mpeg2 = e->mpeg2;
  c->d10_intra = e->d10_intra;
  c->chroma_format = e->settings.chroma_format;
  // Blocks on 32-byte boundaries inside the context's store.
  auto base = reinterpret_cast<uintptr_t>(c->blocks_store);
  auto* aligned = reinterpret_cast<int16_t*>((base + 31) & ~static_cast<uintptr_t>(31));
  for (int i = 0; i < 24; ++i) c->block[i] = aligned + 64 * i;
}

// Memory stream of a context, made once: the band's (or row's) macroblocks at their worst
// case plus the slice headers and alignment of its rows.
uint64_t stream_bytes(const venc_picture_worker* c) {
  const uint64_t rows = static_cast<uint64_t>(c->end_row - c->first_row);
  return (static_cast<uint64_t>(c->mbs) + 1) * venc_macroblock_worst_case_bytes(static_cast<uint32_t>(c->blocks)) +
         rows * 16 + 256;
}

bool open_stream(venc_picture_worker* c) {
  if (c->stream != nullptr) return true;
  const uint64_t size = stream_bytes(c);
  bufstream* bs = size <= 0x7FFFFFFFu ? open_bufstream_memory(nullptr, static_cast<uint32_t>(size), nullptr) : nullptr;
  if (bs == nullptr) return false;
  c->stream = bs;
  c->stream_size = static_cast<uint32_t>(size);
  venc_bitwriter_bind(&c->writer, bs);
  c->writer_ref = &c->writer;
  return true;
}

bool ensure_stream(venc_encoder* e, venc_picture_worker* c, int32_t k, int32_t n) {
  if (open_stream(c)) return true;
  e->err("Critical error: Cannot allocate memory for putpict thread %d/%d (%d kbytes needed).", k + 1, n,
         static_cast<int>(stream_bytes(c) / 1024));
  return false;
}

uint64_t band_bits(venc_picture_worker* c) {
  venc_align(c->writer_ref);
  return c->writer_ref->bit_count - c->start_bits;
}

// Raises the saved quantisers for another pass; false when nothing could be raised.
bool raise_quantisers(venc_encoder* e) {
  const int32_t qt = e->picture.q_scale_type;
  const int32_t max = qt ? 112 : 62, min = qt ? 1 : 2;
  bool raised = false;
  const int32_t mbs = e->params.mbs_per_picture;
  for (int32_t i = 0; i < mbs; ++i) {
    venc_macroblock& m = e->saved_mb[i];
    int32_t q = m.quantiser;
    if (q >= max) continue;
    int32_t step = 4;
    if (qt) {
      const int32_t code = venc_quantiser_code(1, q);
      const int32_t next = code + 1 > 31 ? 31 : code + 1;
      static const int16_t kScale[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18,  20,  22,
                                         24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
      step = 2 * (kScale[next] - kScale[code]);
    }
    q += m.type == VENC_MB_INTRA ? step / 2 : step;
    if (q > max) q = max;
    if (q < min) q = min;
    m.quantiser = static_cast<uint16_t>(venc_legal_quantiser_below(qt, q));
    raised = true;
  }
  return raised;
}

}  // namespace

namespace {

// Rows can be coded one at a time where every row starts a slice (MPEG-2), a row's slice
// state after its first macroblocks does not depend on the row before (rows of three
// macroblocks or more), and no macroblock takes the emergency path (which keeps its own
// slice state across rows).
bool rows_can_be_jobs(const venc_encoder* e) {
  const venc_video_params& g = e->params;
  if (!e->mpeg2 || g.mb_width < 3 || g.mb_rows_per_picture < 2 || e->pc_rows_refused) return false;
  const venc_macroblock* m = e->mb.get();
  for (int32_t i = 0; i < g.mbs_per_picture; ++i)
    if (m[i].quantiser == VENC_EMERGENCY_QUANT) return false;
  return true;
}

void release_row_contexts(venc_encoder* e) {
  for (int32_t r = 0; r < e->pc_row_count; ++r) {
    venc_close_stream(&e->pc_rows[r].stream, 0);
    e->pc_rows[r].writer_ref = nullptr;
  }
  e->pc_rows.reset();
  e->pc_row_count = 0;
}

// The row contexts and their memory streams, made once (sized like a one-row band); false
// when the memory is not there, and the bands are then coded whole from then on.
bool ensure_row_contexts(venc_encoder* e) {
  if (e->pc_rows.get() != nullptr) return true;
  const int32_t rows = e->params.mb_rows_per_picture;
  if (!e->pc_rows.allocate(e->alloc, static_cast<size_t>(rows))) {
    e->pc_rows_refused = true;
    return false;
  }
  for (int32_t r = 0; r < rows; ++r) new (&e->pc_rows[r]) venc_picture_worker();
  e->pc_row_count = rows;
  for (int32_t r = 0; r < rows; ++r) {
    venc_picture_worker* c = &e->pc_rows[r];
    c->first_row = r;
    c->end_row = r + 1;
    c->mbs = e->params.mb_width;
    c->blocks = e->params.blocks_per_mb;
    if (!open_stream(c)) {
      release_row_contexts(e);
      e->pc_rows_refused = true;
      return false;
    }
  }
  return true;
}

void reset_dc_pred(venc_picture_worker* c) {
  c->dc_pred[0] = c->dc_pred[1] = c->dc_pred[2] = 128 << c->intra_dc_precision;
}

// Row states while a picture's rows are coded (settle_from).
constexpr int32_t kRowPending = 0, kRowCoded = 1, kRowSettling = 2, kRowFinal = 3;

// Sets up row r's context from its band's: the band's first row starts from the band's slice
// state (its DC predictors are those the band left in the previous picture); a later row
// from what the row before it leaves in nearly every case: DC predictors reset by a
// non-intra last macroblock, and the row quantiser of the macroblock above's right
// neighbour (column 1, which quantiser smoothing does not touch in rows of three or more
// macroblocks). Checked as the rows are coded (settle_from).
void prepare_row(venc_encoder* e, const venc_picture_worker* band, int32_t r) {
  venc_picture_worker* c = &e->pc_rows[r];
  prepare_context(e, c, band->index, e->band_count);
  c->first_row = r;
  c->end_row = r + 1;
  c->mbs = e->params.mb_width;
  if (r == band->first_row) {
    std::memcpy(c->dc_pred, band->dc_pred, sizeof c->dc_pred);
  } else {
    reset_dc_pred(c);
    c->row_reference_quant = e->saved_mb[static_cast<size_t>(r - 1) * e->params.mb_width + 1].quantiser;
  }
  std::memcpy(c->entry_dc_pred, c->dc_pred, sizeof c->dc_pred);
  c->entry_reference_quant = c->row_reference_quant;
  c->settle_state.store(kRowPending, std::memory_order_relaxed);  // the workers' start orders it
  reset_writer(c->writer_ref);
  c->writer_ref->error = 0;
}

// Does row r, coded from its entry state, differ from the band's own coding after row
// r - 1 (`before`)? The row quantiser always counts; the DC predictors only where the first
// macroblock is predicted and the intra re-decision, which reads them before the slice
// header resets them, runs (the band coder's guard of that call: an intra macroblock is
// coded after the slice header).
bool row_entry_differs(const venc_encoder* e, const venc_picture_worker* c, const venc_picture_worker* before) {
  if (c->entry_reference_quant != before->row_reference_quant) return true;
  if (std::memcmp(c->entry_dc_pred, before->dc_pred, sizeof c->entry_dc_pred) == 0) return false;
  const venc_macroblock& first = e->saved_mb[static_cast<size_t>(c->first_row) * e->params.mb_width];
  return !(first.type & VENC_MB_INTRA) && e->coding.search_level >= 2 && !e->pass_through;
}

// Codes row r (coded from its entry state, which was not the one its band's previous row
// left) again from that row's final state, its macroblock records restored first.
void recode_row(venc_encoder* e, venc_picture_worker* c, const venc_picture_worker* before) {
  const int32_t width = e->params.mb_width;
  const size_t first = static_cast<size_t>(c->first_row) * width;
  std::memcpy(e->mb.get() + first, e->saved_mb.get() + first, sizeof(venc_macroblock) * width);
  std::memcpy(c->dc_pred, before->dc_pred, sizeof c->dc_pred);
  c->row_reference_quant = before->row_reference_quant;
  c->current_quant = 0;
  std::memcpy(c->entry_dc_pred, c->dc_pred, sizeof c->dc_pred);
  c->entry_reference_quant = c->row_reference_quant;
  std::memset(&c->stats, 0, sizeof c->stats);
  reset_writer(c->writer_ref);
  c->writer_ref->error = 0;
  venc_code_band(c);
  e->timeline.add(e->timeline.recoded_rows, 1);
}

// While a picture's rows are coded, a row is coded, then made final once the row
// before it in its band is final (coded again where its entry state was not the one that row
// left). Whichever thread finishes the later of the two makes it final, so rows are settled
// as they are coded, on every thread.

void settle_from(venc_encoder* e, int32_t r) {
  for (;;) {
    venc_picture_worker* c = &e->pc_rows[r];
    const venc_picture_worker* band = &e->pc_workers[c->index];
    const bool first = r == band->first_row;
    // The row's coded state is stored before the row above's is read, and a row's final
    // state before the row below's is read (one total order): of the two threads that
    // finish a row and the row above, one sees the other's, and the exchange lets only one
    // of them settle the row.
    if (!first && e->pc_rows[r - 1].settle_state.load(std::memory_order_seq_cst) != kRowFinal) return;
    int32_t expected = kRowCoded;
    if (!c->settle_state.compare_exchange_strong(expected, kRowSettling, std::memory_order_seq_cst)) return;
    if (!first && row_entry_differs(e, c, &e->pc_rows[r - 1])) recode_row(e, c, &e->pc_rows[r - 1]);
    c->settle_state.store(kRowFinal, std::memory_order_seq_cst);
    if (++r >= band->end_row) return;
  }
}

void finish_row(venc_encoder* e, int32_t r) {
  e->pc_rows[r].settle_state.store(kRowCoded, std::memory_order_seq_cst);
  settle_from(e, r);
}

// After every row is final: each band's rows are joined into the band's stream, and the band
// keeps the DC predictors of its last row. A row whose output failed fails its band.
void join_rows(venc_encoder* e) {
  const uint64_t started = venc_now_ns();
  for (int32_t k = 0; k < e->band_count; ++k) {
    venc_picture_worker* band = &e->pc_workers[k];
    for (int32_t r = band->first_row; r < band->end_row; ++r) {
      venc_picture_worker* c = &e->pc_rows[r];
      if (c->writer_ref->error || c->settle_state.load(std::memory_order_relaxed) != kRowFinal) {
        band->writer_ref->error = 1;  // reported with the bands' failures
        break;
      }
      venc_align(c->writer_ref);
      const uint64_t bits = c->writer_ref->bit_count;
      if (bits != 0) venc_put_bytes(band->writer_ref, static_cast<uint32_t>(bits / 8), c->writer_ref->buffer);
      band->stats.header_bits += c->stats.header_bits;
      band->stats.intra_mbs += c->stats.intra_mbs;
      band->stats.skipped_mbs += c->stats.skipped_mbs;
      band->stats.coded_blocks += c->stats.coded_blocks;
      band->stats.quant_sum += c->stats.quant_sum;
    }
    std::memcpy(band->dc_pred, e->pc_rows[band->end_row - 1].dc_pred, sizeof band->dc_pred);
  }
  venc_timeline& t = e->timeline;
  t.add(t.settle_ns, venc_now_ns() - started);
  t.add(t.rows_coded, static_cast<uint64_t>(e->params.mb_rows_per_picture));
}

// Codes jobs of the picture until none is left: its bands, or its rows. A job is coded from
// its own context whichever thread takes it, so the bytes do not depend on who codes what.
// Of the bands the last, the largest of the split, goes first; a worker that starts late (on
// a loaded machine) leaves its jobs to one that is running.
void code_jobs(venc_encoder* e) {
  const uint64_t started = venc_now_ns();
  const int32_t n = e->job_count;
  for (;;) {
    const int32_t taken = e->next_band.fetch_add(1, std::memory_order_relaxed);
    if (taken >= n) break;
    if (e->row_jobs) {
      venc_code_band(&e->pc_rows[taken]);
      finish_row(e, taken);
    } else {
      venc_code_band(&e->pc_workers[taken == 0 ? n - 1 : taken - 1]);
    }
  }
  e->timeline.add(e->timeline.coding_busy_ns, venc_now_ns() - started);
}

void code_jobs_on_thread(void* encoder, int32_t) { code_jobs(static_cast<venc_encoder*>(encoder)); }

}  // namespace

int32_t venc_write_picture(venc_encoder* e, uint32_t source_index) {
  venc_picture_params& p = e->picture;
  e->rc.picture.header_bits = 0;
  if (p.repeat_picture) {
    p.reconstruct = 0;
    return venc_write_skipped_picture(e);
  }
  venc_bitwriter* w = e->writer;
  if (venc_reserve_bytes(w, 256) != 0) {
    e->err("V006:Unable to write a picture header to the output file");
    return 0;
  }
  venc_select_block_coders(e);
  venc_write_picture_header(e);
  venc_align(w);
  if (e->settings.feature_flags & MPEG_V_FEATURE_TIMECODE_USER_DATA) venc_write_timecode_user_data(e);
  e->au_header_end_byte = w->bit_count / 8;
  if (p.picture_coding_type == VENC_PICTURE_I && e->settings.mpeg_type == MPEG_TYPE_SVCD) venc_write_svcd_scan_info(e);
  const src_buffer* b = picture_ring_entry(&e->queue, source_index);
  if (b != nullptr && b->user_data != nullptr) {
    const auto* u = static_cast<const mpeg_v_user_data*>(b->user_data);
    venc_write_user_data(e, u->data, u->length);
    e->header_flags |= VENC_HDR_FRAME_USER_DATA;
  }

  const int32_t mbs = e->params.mbs_per_picture;
  if (e->aq.mode != AQ_OFF) {
    aq_picture_prepare(&e->aq, e->mb.get(), e->params.mbs_per_picture, e->params.mb_width, e->current_source,
                       e->params.luma_stride, e->params.chroma_stride, e->settings.chroma_format);
  }
  rc_begin_picture(&e->rc);
  for (int32_t i = 0; i < mbs; ++i) {
    const venc_macroblock& m = e->mb[i];
    const rc_mb_activity a{m.type, m.min_activity, m.max_activity, m.cost, m.luma_activity, m.brightness, m.contrast};
    const int32_t q = rc_macroblock_quant_threaded(&e->rc, i, a);
    e->mb[i].quantiser = static_cast<uint16_t>(q);
    venc_statistics_add_quant(&e->stats, static_cast<uint32_t>(p.q_scale_type ? rc_nonlinear_code(q) : q >> 1));
  }
  std::memcpy(e->saved_mb.get(), e->mb.get(), sizeof(venc_macroblock) * static_cast<size_t>(mbs));

  const int32_t n = e->pc_threads > 0 ? e->pc_threads : 1;
  bool may_raise = true;
  uint64_t total = 0;
  for (;;) {
    for (int32_t k = 0; k < n; ++k) {
      venc_picture_worker* c = &e->pc_workers[k];
      prepare_context(e, c, k, n);
      if (!ensure_stream(e, c, k, n)) return 0;
      reset_writer(c->writer_ref);
      c->writer_ref->error = 0;
    }
    e->coding.multi_thread_coding = n > 1 ? 1 : 0;
    e->band_count = n;
    // Threads: the encoder's count, or the bands where more were asked for, of which the
    // pool's choice for the coding runs. With more than one the rows are the jobs where they
    // can be (the last band of the split is up to twice the others, and further threads
    // share the same bands); never more threads than jobs.
    int32_t threads = std::max<int32_t>(n, std::clamp<int32_t>(e->threads, 1, VENC_MAX_THREADS));
    if (venc_pool_start(&e->pool, threads) < threads) {
      e->err("Critical error: Cannot start putpict thread %d/%d.", e->pool.running + 1, threads);
      return 0;
    }
    threads = venc_pool_threads(&e->pool, VENC_STEP_CODING, threads);
    e->row_jobs = threads > 1 && rows_can_be_jobs(e) && ensure_row_contexts(e);
    e->job_count = n;
    if (e->row_jobs) {
      for (int32_t k = 0; k < n; ++k) {
        const venc_picture_worker* band = &e->pc_workers[k];
        for (int32_t r = band->first_row; r < band->end_row; ++r) prepare_row(e, band, r);
      }
      e->job_count = e->params.mb_rows_per_picture;
    }
    threads = std::min(threads, e->job_count);
    const uint64_t started = venc_now_ns();
    e->next_band.store(0, std::memory_order_relaxed);  // the pool's start of the step orders it
    venc_pool_run(&e->pool, VENC_STEP_CODING, p.picture_coding_type, threads, code_jobs_on_thread, e);
    if (e->row_jobs) join_rows(e);
    e->timeline.add(e->timeline.coding_ns, venc_now_ns() - started);

    bool failed = false;
    total = 0;
    for (int32_t k = 0; k < n; ++k) {
      total += band_bits(&e->pc_workers[k]);
      if (e->pc_workers[k].writer_ref->error) failed = true;
    }
    if (failed) {
      e->err("V007:Unable to write picture data to the output file");
      return 0;
    }
    // Re-coding when the picture would not fit the decoder buffer.
    const double fullness = e->rc.vbv.B;
    if (!may_raise || fullness >= static_cast<double>(total) * 16.0 / 15.0) break;
    if (raise_quantisers(e)) {
      std::memcpy(e->mb.get(), e->saved_mb.get(), sizeof(venc_macroblock) * static_cast<size_t>(mbs));
      continue;
    }
    if (p.picture_coding_type == VENC_PICTURE_I) break;
    // Emergency: the picture becomes a repeat of its reference, macroblock by macroblock
    // (each one also copies its reference into the reconstruction), and the rest of the
    // group is coded as repeats too.
    {
      const int32_t m = p.p_distance > 0 ? p.p_distance : 1;
      const int32_t position = p.picture_coding_type == VENC_PICTURE_P ? e->loop.pending_b + 1 : p.b_index + 1;
      if (p.picture_coding_type == VENC_PICTURE_P) e->rc.la.skip_allowance = 4;
      if (m > 3 && position % m > 1) e->rc.la.skip_allowance = 3;
    }
    for (int32_t i = 0; i < mbs; ++i) e->mb[i].quantiser = VENC_EMERGENCY_QUANT;
    p.reconstruct = 0;
    may_raise = false;
  }
  e->coding.multi_thread_coding = 0;

  uint64_t appended = 0;
  for (int32_t k = 0; k < n; ++k) {
    venc_picture_worker* c = &e->pc_workers[k];
    e->rc.picture.header_bits += static_cast<int64_t>(c->stats.header_bits);
    const uint64_t bits = c->writer_ref->bit_count - c->start_bits;
    venc_align(w);
    if (bits != 0) venc_put_bytes(w, static_cast<uint32_t>(bits / 8), c->writer_ref->buffer);
    appended += bits;
    reset_writer(c->writer_ref);
  }
  e->coding.picture_data_bits = appended;
  return w->error ? 0 : 1;
}

void venc_picture_workers_release(venc_encoder* e) {
  venc_pool_stop(&e->pool);
  for (venc_picture_worker& c : e->pc_workers) {
    venc_close_stream(&c.stream, 0);
    c.writer_ref = nullptr;
  }
  release_row_contexts(e);
}
