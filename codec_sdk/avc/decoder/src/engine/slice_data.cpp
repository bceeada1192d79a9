// Slice set-up (reference lists, quantiser, kernels) and the slice data loops of CAVLC and
// CABAC slices.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "avc_mbaff.h"
#include "avcdec_prefetch.h"
#include "cavlc_mb.h"
#include "engine.h"
#include "units.h"
#include "recon.h"
#include "recon_pipe.h"
#include "ref_lists.h"
#include "slice_groups.h"

namespace zandu::avcdec {

namespace {

// MBAFF frames: the current macroblock (and its pair) is a field or a frame macroblock.
void set_field(avcdec_slice_ctx& c, bool field) {
  c.field_mb = field;
  c.mbs[c.mb_addr].field = uint8_t(field);
  c.rec_row = field ? c.mb_y >> 1 : c.mb_y;
  avcdec_select_view(c);
}

// Implicit weights from the order-count distances (w0 = 64 - w1).
void implicit_weights(const int num_ref[2], int64_t poc, const int64_t ref_poc[2][32], const bool ref_long[2][32],
                      int16_t w1_out[32][32]) {
  for (int i = 0; i < num_ref[0] && i < 32; ++i)
    for (int j = 0; j < num_ref[1] && j < 32; ++j) {
      int w1 = 32;
      const int tb = int(std::clamp<int64_t>(poc - ref_poc[0][i], -128, 127));
      const int td = int(std::clamp<int64_t>(ref_poc[1][j] - ref_poc[0][i], -128, 127));
      if (td != 0 && !ref_long[0][i] && !ref_long[1][j]) {
        const int tx = (16384 + std::abs(td / 2)) / td;
        const int dsf = std::clamp((tb * tx + 32) >> 6, -1024, 1023);
        if ((dsf >> 2) >= -64 && (dsf >> 2) <= 128) w1 = dsf >> 2;
      }
      w1_out[i][j] = int16_t(w1);
    }
}

// Asks for the reference samples a macroblock four places further on is likely to read in
// each list it uses (the same vector, 72 samples to the right): six luma rows and three chroma
// rows per plane, turning with the column, so that four macroblocks cover the 21 luma rows of
// a 16x16 block's 6-tap window and the 9 chroma rows of its 8x8 blocks.
void prefetch_reference(const avcdec_slice_ctx& c, const avcdec_mb_info& m) {
  if (m.intra) return;
  const int turn = c.mb_x & 3;
  for (int l = 0; l < 2; ++l) {
    const int r = m.ref[l][0];
    if (r < 0 || r >= c.num_ref[l] || !c.ref_planes[l][r]) continue;
    const avcdec_planes& p = *c.ref_planes[l][r];
    const int mvx = m.mv[l][0].x, mvy = m.mv[l][0].y;
    const int x = std::clamp(16 * c.mb_x + (mvx >> 2) + 72, 0, p.width - 1);
    const int y = std::clamp(16 * c.mb_y + (mvy >> 2) - 2 + 6 * turn, 0, p.height - 6);
    const uint8_t* luma = p.y + int64_t(y) * p.stride_y + x;
    for (int k = 0; k < 6; ++k) avcdec_prefetch(luma + k * p.stride_y);
    if (c.monochrome) continue;
    const int yc = std::clamp(8 * c.mb_y + (mvy >> 3) + 3 * turn, 0, p.height / 2 - 3);
    const int64_t off = int64_t(yc) * p.stride_c + x / 2;
    for (int k = 0; k < 3; ++k) {
      avcdec_prefetch(p.cb + off + k * p.stride_c);
      avcdec_prefetch(p.cr + off + k * p.stride_c);
    }
  }
}

// Asks for the whole record of a macroblock (224 bytes over four or five cache lines).
void prefetch_record(const avcdec_mb_info* m) {
  const char* b = reinterpret_cast<const char*>(m);
  for (size_t o = 0; o < sizeof *m; o += 64) avcdec_prefetch(b + o);
  avcdec_prefetch(b + sizeof *m - 1);
}

// The records a macroblock two places further on in raster order writes and, in B slices of
// frames over a frame-coded co-located picture, the co-located record direct prediction reads:
// both are otherwise first touched by the macroblock that needs them.
void prefetch_records(const avcdec_slice_ctx& c, int r, int total) {
  const int ahead = r + 2;
  if (ahead >= total) return;
  prefetch_record(&c.mbs[ahead]);
  if (c.col_mbs && !c.col_fields && c.structure == 0) prefetch_record(&c.col_mbs[ahead]);
}

// Runs `f` when the scope ends, whichever return ends it.
template <class F>
struct drain_at_exit {
  F& f;
  ~drain_at_exit() { f(); }
};

}  // namespace

bool avcdec_engine::decode_slice(const avcdec_slice_header& s) {
  avcdec_slice_ctx& c = *ctx_;
  const bool mbaff = cur_structure_ == 0 && sps_->mb_adaptive_frame_field_flag != 0;
  const int64_t first = mbaff ? 2 * int64_t(s.first_mb_in_slice) : int64_t(s.first_mb_in_slice);
  // The slice continues the run of slices from the structure's start (no slice groups).
  const bool continues = covered_to_ >= 0 && first == covered_to_ && pps_->num_slice_groups_minus1 == 0;
  // Slices no longer run on: the records not yet taken become ones no slice decoded.
  if (covered_to_ >= 0 && !continues) reset_records(cur_, cur_structure_, covered_to_);
  covered_to_ = -1;
  if (!setup_slice(c, s, *params_, slice_group_map_, nal_.unit() + 1, nal_.unit_size() - 1, nullptr)) {
    if (continues) reset_records(cur_, cur_structure_, first);
    return false;
  }
  c.mb_addr = -1;
  const bool ok = run_slice(c, cur_, slice_group_map_, cabac_, nullptr, false, continues);
  if (!continues) return ok;
  // The last macroblock the slice took, in raster order, as an address (in MBAFF frames the
  // top or bottom one of a pair).
  const int64_t r = c.mb_addr, w = c.width_mbs;
  const int64_t last = r < 0 ? first - 1 : c.mbaff ? 2 * ((r / w / 2) * w + r % w) + ((r / w) & 1) : r;
  if (!ok) {
    reset_records(cur_, cur_structure_, last + 1);
    return false;
  }
  covered_to_ = last + 1;
  return true;
}

// Sets a slice up on the engine's thread: its context reads the copies in `prm`, the bytes at
// `data` and the header `s`, all of which live until the slice is decoded. `used` receives the
// pictures the reference lists name.
bool avcdec_engine::setup_slice(avcdec_slice_ctx& c, const avcdec_slice_header& s, const avcdec_picture_params& prm,
                                std::vector<uint8_t>& map, const uint8_t* data, size_t size,
                                std::vector<avcdec_picture*>* used) {
  avcdec_picture* p = cur_;
  c.br.start(data, size);
  c.br.skip(s.header_bits);
  c.sps = &prm.sps;
  c.pps = &prm.pps;
  c.sh = &s;
  c.dequant = &prm.dequant;
  const int structure = cur_structure_;
  c.structure = structure;
  c.width_mbs = width_mbs_;
  c.height_mbs = structure ? height_mbs_ / 2 : height_mbs_;
  c.monochrome = sps_->chroma_format_idc == 0;
  c.mbs = p->mbs.data() + (structure == 2 ? p->mbs.size() / 2 : 0);
  c.slice_num = slice_count_++;
  c.qp = 26 + pps_->pic_init_qp_minus26 + s.slice_qp_delta;
  c.pic = structure ? p->field_planes[structure - 1] : p->planes;
  c.mbaff = structure == 0 && sps_->mb_adaptive_frame_field_flag != 0;
  c.field_mb = c.mb_bottom = false;
  c.view = 0;
  c.frame_pic = p->planes;
  c.field_pic[0] = p->field_planes[0];
  c.field_pic[1] = p->field_planes[1];
  c.damaged = false;
  // Reconstruction clears the slots it uses; a macroblock that failed mid-residual leaves
  // levels behind, which must not reach the next slice's blocks.
  std::memset(c.coef, 0, sizeof c.coef);
  c.num_ref[0] = c.num_ref[1] = 0;
  c.poc = structure == 1 ? p->top_poc : structure == 2 ? p->bottom_poc : p->output_value;
  c.col_mbs = nullptr;
  c.col_fields = false;
  c.col_parity = c.col_ref_parity = c.col_half = 0;
  const avcdec_picture* list_pics[2][32] = {};
  for (int l = 0; l < 2; ++l)
    for (int i = 0; i < 32; ++i) {
      c.ref_planes[l][i] = nullptr;
      c.ref_id[l][i] = -2;
      c.ref_poc[l][i] = 0;
      c.ref_long[l][i] = false;
      c.ref_parity[l][i] = 0;
    }
  if (s.slice_type == kSliceP || s.slice_type == kSliceB) {
    const bool b = s.slice_type == kSliceB;
    std::vector<avcdec_ref_candidate> refs;
    for (size_t i = 0; i < dpb_.size(); ++i) {
      const avcdec_picture* d = dpb_[i];
      if (d->width_mbs != width_mbs_ || d->height_mbs != height_mbs_) continue;
      const bool top = (d->flags & kPicTopRef) && (d->flags & kPicTopStored);
      const bool bottom = (d->flags & kPicBottomRef) && (d->flags & kPicBottomStored);
      if (structure == 0 ? !(top && bottom) : !(top || bottom)) continue;
      avcdec_ref_candidate rc;
      rc.index = int(i);
      rc.long_term = structure == 0 ? (d->flags & 12) == 12 : (d->flags & 12) != 0;
      rc.top_ref = top;
      rc.bottom_ref = bottom;
      rc.frame_num_wrap = d->frame_num > p->frame_num ? d->frame_num - max_frame_num_ : d->frame_num;
      rc.long_term_frame_idx = d->long_term_frame_idx;
      rc.poc = d->output_value;
      rc.top_poc = d->top_poc;
      rc.bottom_poc = d->bottom_poc;
      refs.push_back(rc);
    }
    const int active[2] = {s.num_ref_idx_l0_active_minus1 + 1, b ? s.num_ref_idx_l1_active_minus1 + 1 : 0};
    std::vector<avcdec_ref_entry> lists[2];
    avcdec_init_ref_lists(refs, structure, b, c.poc, active[0], active[1], lists);
    const int64_t cur_pic_num = structure ? 2 * int64_t(s.frame_num) + 1 : s.frame_num;
    const int64_t max_pic_num = structure ? 2 * max_frame_num_ : max_frame_num_;
    for (int l = 0; l < (b ? 2 : 1); ++l) {
      if (s.mod[l].present)
        avcdec_modify_ref_list(refs, structure, cur_pic_num, max_pic_num, s.mod[l], active[l], lists[l]);
      c.num_ref[l] = active[l];
      for (int i = 0; i < active[l] && i < int(lists[l].size()); ++i) {
        const int idx = lists[l][size_t(i)].index;
        if (idx < 0) continue;
        avcdec_picture* d = dpb_[size_t(idx)];
        if (used) used->push_back(d);
        list_pics[l][i] = d;
        const int parity = lists[l][size_t(i)].structure;  // 0 frame, 1 top, 2 bottom
        c.ref_planes[l][i] = parity ? &d->field_planes[parity - 1] : &d->planes;
        // Identities tell fields apart: 2 x decoding number, plus 1 for a bottom field.
        c.ref_id[l][i] = int32_t(2 * d->coded_number + (parity == 2));
        c.ref_poc[l][i] = parity == 1 ? d->top_poc : parity == 2 ? d->bottom_poc : d->output_value;
        c.ref_long[l][i] = parity ? (d->flags & (parity == 1 ? kPicTopLong : kPicBottomLong)) != 0 : (d->flags & 12) == 12;
        c.ref_parity[l][i] = uint8_t(parity);
        if ((d->flags & (kPicSkipped | kPicNonExisting)) || d->damaged()) p->mark_damaged();
        if (l == 1 && i == 0 && !d->mbs.empty()) {
          // The co-located picture, frame or field coded; frame macroblocks over its fields
          // read the field nearer in order count (the bottom one on a tie).
          c.col_mbs = d->mbs.data();
          c.col_fields = d->field_coded;
          c.col_half = int(d->mbs.size() / 2);
          c.col_ref_parity = parity;
          c.col_parity = std::abs(d->top_poc - c.poc) >= std::abs(d->bottom_poc - c.poc) ? 1 : 0;
          c.col_short_term = !c.ref_long[1][0];
        }
      }
    }
    if (b && pps_->weighted_bipred_idc == 2) implicit_weights(c.num_ref, c.poc, c.ref_poc, c.ref_long, c.implicit_w1);
    if (c.mbaff) {
      // Field macroblocks see each frame entry as its field of the same parity, then the other.
      avcdec_ref_view& fv = c.views[0];
      for (int l = 0; l < 2; ++l) {
        fv.num_ref[l] = c.num_ref[l];
        for (int i = 0; i < 32; ++i) {
          fv.planes[l][i] = c.ref_planes[l][i];
          fv.id[l][i] = c.ref_id[l][i];
          fv.poc[l][i] = c.ref_poc[l][i];
          fv.long_term[l][i] = c.ref_long[l][i];
          fv.parity[l][i] = c.ref_parity[l][i];
        }
      }
      fv.cur_poc = c.poc;
      std::memcpy(fv.implicit_w1, c.implicit_w1, sizeof fv.implicit_w1);
      for (int v = 1; v <= 2; ++v) {
        avcdec_ref_view& r = c.views[v];
        r.cur_poc = v == 1 ? p->top_poc : p->bottom_poc;
        for (int l = 0; l < 2; ++l) {
          r.num_ref[l] = std::min(2 * c.num_ref[l], 32);
          for (int j = 0; j < 32; ++j) {
            const int i = j >> 1;
            const int parity = (j & 1) ? 3 - v : v;
            const avcdec_picture* d = i < 16 ? list_pics[l][i] : nullptr;
            r.planes[l][j] = d ? &d->field_planes[parity - 1] : nullptr;
            r.id[l][j] = d ? int32_t(2 * d->coded_number + (parity == 2)) : -2;
            r.poc[l][j] = d ? (parity == 1 ? d->top_poc : d->bottom_poc) : 0;
            r.long_term[l][j] = i < 16 && c.ref_long[l][i];
            r.parity[l][j] = uint8_t(parity);
          }
        }
        if (b && pps_->weighted_bipred_idc == 2) implicit_weights(r.num_ref, r.cur_poc, r.poc, r.long_term, r.implicit_w1);
      }
    }
    // A missing reference predicts from a grey picture of the same size.
    if (!prepare_grey()) return false;
    c.grey = &grey_.planes;
  }
  map.clear();
  if (pps_->num_slice_groups_minus1 > 0 &&
      !avcdec_slice_group_map(*sps_, *pps_, structure != 0, c.width_mbs, c.height_mbs, s.slice_group_change_cycle, map))
    return false;
  return true;
}

void avcdec_predict_mb(avcdec_slice_ctx& c) {
  prefetch_reference(c, c.mbs[c.mb_addr]);
  avcdec_reconstruct_mb(c);
}

// The slice data loop; runs on whichever thread decodes the slice.
bool avcdec_engine::run_slice(avcdec_slice_ctx& c, avcdec_picture* p, const std::vector<uint8_t>& map,
                              std::unique_ptr<avcdec_cabac_slice>& cabac, const row_sync* sync, bool concurrent,
                              bool fresh) {
  avcdec_failed_slices& failed = p->failed[c.structure];
  if (sync) sync->rows->slice_starts(sync->index);
  // A slice that fails hands its macroblocks to the slices after it.
  if (!run_slice_data(c, p, map, cabac, failed, sync, concurrent, fresh)) {
    failed.set(c.slice_num);
    return false;
  }
  p->decoded_slices.fetch_or(uint8_t(1u << c.structure), std::memory_order_relaxed);
  return true;
}

bool avcdec_engine::run_slice_data(avcdec_slice_ctx& c, avcdec_picture* p, const std::vector<uint8_t>& map,
                                   std::unique_ptr<avcdec_cabac_slice>& cabac, avcdec_failed_slices& failed,
                                   const row_sync* sync, bool concurrent, bool fresh) {
  const avcdec_slice_header& s = *c.sh;
  const int structure = c.structure;
  const int total = c.width_mbs * c.height_mbs;
  const int w = c.width_mbs;
  const bool mbaff = c.mbaff;
  auto next = [&](int a) { return map.empty() ? a + 1 : avcdec_next_mb(map, a); };
  // MBAFF frames count macroblocks in pairs (top, bottom); records stay in raster order.
  auto raster = [&](int a) {
    if (!mbaff) return a;
    const int pair = a >> 1;
    return (2 * (pair / w) + (a & 1)) * w + pair % w;
  };
  int addr = mbaff ? 2 * s.first_mb_in_slice : s.first_mb_in_slice;
  auto begin_mb = [&](int a) -> bool {
    if (a >= total) return false;
    const int r = raster(a);
    avcdec_mb_info& m = c.mbs[r];
    // Two slices claim this macroblock: the second fails unless the first one did. Only slice
    // workers decode two slices of one picture at once.
    const auto failed_slice = [&](int16_t held) { return failed.has(held); };
    if (fresh) {
      m.slice = c.slice_num;
      // The bottom macroblock of the pair is read (as none yet) before it is taken.
      if (mbaff && !(a & 1)) {
        c.mbs[r + w].slice = -1;
        c.mbs[r + w].field = 0;
      }
    } else if (!(concurrent ? m.slice.claim(c.slice_num, failed_slice)
                            : m.slice.claim_alone(c.slice_num, failed_slice))) {
      return false;
    }
    prefetch_records(c, r, total);
    c.mb_addr = r;
    c.mb_x = r % w;
    c.mb_y = r / w;
    c.rec_row = c.mb_y;
    m.filter_idc = uint8_t(s.disable_deblocking_filter_idc);
    m.alpha_offset = int8_t(s.slice_alpha_c0_offset_div2 * 2);
    m.beta_offset = int8_t(s.slice_beta_offset_div2 * 2);
    m.field = uint8_t(structure != 0);
    if (mbaff) {
      c.mb_bottom = (a & 1) != 0;
      if (!c.mb_bottom) {
        // Until the pair says otherwise: the left pair's kind, else the upper pair's, else frame.
        const avcdec_mb_info* left = c.mb_x > 0 ? &c.mbs[r - 1] : nullptr;
        const avcdec_mb_info* up = c.mb_y > 0 ? &c.mbs[r - 2 * w] : nullptr;
        const bool la = left && left->slice == c.slice_num, ua = up && up->slice == c.slice_num;
        c.field_mb = avc::mbaff_inferred_field(la, la && left->field, ua, ua && up->field);
      }
      set_field(c, c.field_mb);
    }
    if (sync) sync->waits->before_parse(c);
    return true;
  };
  // Picture workers: the references' rows the macroblock predicts from, before it does; its
  // own rows published as they are passed.
  auto predict = [&](int a) {
    avcdec_predict_mb(c);
    if (sync) sync->rows->passed(sync->index, raster(a));
  };
  // In frame pictures a macroblock whose reference rows are not there yet is kept, and the
  // slice parses on instead of waiting, up to eight rows ahead: kept macroblocks are
  // reconstructed in order as soon as their rows are there (the oldest waited for when no
  // room is left), so the worker waits only when the references lag by more than that.
  // A unit that predicts from no picture still decoding (its rows have no waits) may hand its
  // reconstruction to the pipe's thread, and only parse.
  avcdec_recon_pipe* pipe = sync && sync->pipe && !mbaff && structure == 0 && map.empty() &&
                                    sync->pipe->begin(c, *sync->rows, sync->index)
                                ? sync->pipe
                                : nullptr;
  avcdec_parsed_queue* const kept = !pipe && sync && sync->kept && !mbaff && structure == 0 ? sync->kept : nullptr;
  if (kept) kept->begin(8 * w);
  // Reference samples are asked for at a macroblock's parse where it is reconstructed right
  // after it, on this thread: not where it may wait for its references' rows (kept, or
  // waited for; lines still being decoded would only move between processors), nor for the
  // pipe's thread.
  c.motion_prefetch = !pipe && (!sync || sync->waits->waits_for_none());
  // Reconstructs the oldest kept macroblock (its rows waited for unless found there).
  auto take_oldest = [&](bool rows_there) {
    kept->restore_front(c);
    if (!rows_there) sync->waits->before_prediction(c, c.mbs[c.mb_addr]);
    predict(kept->front().a);
    kept->pop();
  };
  auto drain = [&] {
    if (kept)
      while (!kept->empty()) take_oldest(false);
    if (pipe) {
      if (pipe->end()) c.damaged = true;
      pipe = nullptr;
    }
  };
  const drain_at_exit<decltype(drain)> drained{drain};
  auto reconstruct = [&](int a) {
    if (sync) sync->rows->parsed(sync->index, raster(a));
    if (pipe) {
      pipe->push(c, a);
      return;
    }
    const avcdec_mb_info& m = c.mbs[c.mb_addr];
    if (!kept) {
      if (sync) sync->waits->before_prediction(c, m);
      predict(a);
      return;
    }
    const bool none_kept = kept->empty();
    if (none_kept && sync->waits->ready_for_prediction(c, m, c.rec_row)) {
      predict(a);
      return;
    }
    if (m.kind == kMbIPcm) {  // its samples are in the context alone: everything before it first
      const int at[4] = {c.mb_addr, c.mb_x, c.mb_y, c.rec_row};
      drain();
      c.mb_addr = at[0], c.mb_x = at[1], c.mb_y = at[2], c.rec_row = at[3];
      predict(a);
      return;
    }
    kept->push(c, a);
    if (none_kept) return;  // its rows were just found missing
    while (!kept->empty()) {
      const avcdec_parsed_mb& f = kept->front();
      if (kept->full()) {
        take_oldest(false);
        continue;
      }
      if (!sync->waits->ready_for_prediction(c, c.mbs[f.mb_addr], f.rec_row)) break;
      take_oldest(true);
    }
  };
  auto pair_next = [&](int a) {
    if (!mbaff) return next(a);
    return (a & 1) ? 2 * next(a >> 1) : a + 1;
  };
  const bool intra_slice = s.slice_type == kSliceI;
  if (c.pps->entropy_coding_mode_flag) {
    if (!cabac) cabac = std::make_unique<avcdec_cabac_slice>();
    avcdec_cabac_slice& cb = *cabac;
    if (!cb.start(c)) return false;
    int bottom_skip = -1;  // the bottom macroblock's skip flag, decoded with a skipped top one
    for (;;) {
      if (!begin_mb(addr)) return false;
      cb.prefetch_ahead(c);
      int skip = 0;
      if (!intra_slice) {
        if (mbaff && c.mb_bottom && bottom_skip >= 0) {
          skip = bottom_skip;
        } else {
          skip = cb.skip_flag(c);
        }
      }
      if (mbaff && !c.mb_bottom) {
        bottom_skip = -1;
        if (skip) {
          // A skipped top macroblock: the bottom one's skip flag comes now, and when the
          // bottom one is coded the pair's field flag with it.
          cb.skipped(c);
          c.mb_addr += w;
          c.mb_y += 1;
          c.mb_bottom = true;
          bottom_skip = cb.skip_flag(c);
          const bool f = bottom_skip ? c.field_mb : cb.field_flag(c) != 0;
          c.mb_addr -= w;
          c.mb_y -= 1;
          c.mb_bottom = false;
          set_field(c, f);
        } else {
          set_field(c, cb.field_flag(c) != 0);
        }
      }
      if (skip) {
        avcdec_skip_macroblock(c);
        cb.skipped(c);
      } else if (!cb.macroblock(c)) {
        c.mbs[c.mb_addr].slice = -1;
        return false;
      }
      reconstruct(addr);
      // A slice whose engine ran past its data is damaged (it would read on over padding).
      if (cb.overrun()) return false;
      if ((!mbaff || c.mb_bottom) && cb.end_of_slice()) break;
      addr = pair_next(addr);
    }
    drain();  // the kept macroblocks may mark the picture damaged
    if (c.damaged) p->mark_damaged();
    return true;
  }
  for (;;) {
    if (!intra_slice) {
      const uint32_t run = c.br.ue();
      if (run == kBadGolomb || int64_t(run) > total - addr) return false;  // and begin_mb checks each
      for (uint32_t i = 0; i < run; ++i) {
        if (!begin_mb(addr)) return false;
        // A skip run ending on a top macroblock: the coded bottom one's field flag comes first.
        if (mbaff && !c.mb_bottom && i + 1 == run && c.br.bits_left() > 1) set_field(c, c.br.bit() != 0);
        avcdec_skip_macroblock(c);
        reconstruct(addr);
        addr = pair_next(addr);
      }
      if (run > 0 && c.br.bits_left() <= 1) break;
    }
    if (!begin_mb(addr)) return false;
    if (mbaff && !c.mb_bottom) set_field(c, c.br.bit() != 0);
    if (!avcdec_cavlc_macroblock(c)) {
      c.mbs[c.mb_addr].slice = -1;
      return false;
    }
    reconstruct(addr);
    addr = pair_next(addr);
    if (c.br.bits_left() <= 1) break;
  }
  drain();
  if (c.damaged) p->mark_damaged();
  return c.br.bits_left() >= 0;
}

}  // namespace zandu::avcdec
