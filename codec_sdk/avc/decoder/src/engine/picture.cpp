// Storing decoded pictures: reference marking, the decoded picture buffer and the bumping
// rules that move pictures to the output queue.
#include <algorithm>
#include <cstring>

#include "deblock.h"
#include "engine.h"
#include "marking.h"
#include "units.h"

namespace zandu::avcdec {

void avcdec_engine::output(avcdec_picture* p) {
  p->flags |= kPicOutput;
  ++p->refcount;
  out_.push_back(p);
}

void avcdec_engine::remove_unused() {
  for (size_t i = 0; i < dpb_.size();) {
    avcdec_picture* p = dpb_[i];
    if ((p->flags & kPicOutput) && !(p->flags & (kPicTopRef | kPicBottomRef))) {
      p->stored = false;
      release(p);
      dpb_.erase(dpb_.begin() + long(i));
    } else {
      ++i;
    }
  }
}

// Frame stores with one field decoded wait for their second field unless `all`.
bool avcdec_engine::bump_one(bool all) {
  const size_t before = dpb_.size();
  remove_unused();
  if (dpb_.size() < before) return true;
  avcdec_picture* best = nullptr;
  for (avcdec_picture* p : dpb_) {
    if (p->flags & kPicOutput) continue;
    if (!all && p->field_coded && (p->flags & (kPicTopStored | kPicBottomStored)) != (kPicTopStored | kPicBottomStored))
      continue;
    if (!best || p->output_value < best->output_value) best = p;
  }
  if (!best) return false;
  output(best);
  remove_unused();
  return true;
}

void avcdec_engine::bump_all() {
  for (avcdec_picture* p : dpb_) p->flags &= ~uint32_t(kPicTopRef | kPicBottomRef | kPicTopLong | kPicBottomLong);
  while (bump_one(true)) {
  }
}

void avcdec_engine::store_picture(avcdec_picture* p, const avcdec_slice_header& marking, int structure) {
  const bool ref = marking.nal_ref_idc != 0 || (p->flags & kPicNonExisting);
  const uint32_t ref_bits = structure == 0 ? 3u : structure == 1 ? 1u : 2u;
  const uint32_t stored_bits = structure == 0 ? 0x30u : structure == 1 ? 0x10u : 0x20u;
  const uint32_t other_stored = structure == 1 ? uint32_t(kPicBottomStored) : uint32_t(kPicTopStored);
  const bool second_field = structure != 0 && (p->flags & other_stored);
  bool flush_prior = p->idr && !second_field;
  if (ref) {
    std::vector<avcdec_marked_picture> marked;
    for (size_t i = 0; i < dpb_.size(); ++i) {
      const avcdec_picture* d = dpb_[i];
      marked.push_back({int(i), d->frame_num, d->long_term_frame_idx, d->flags & 15u});
    }
    avcdec_current_marking cm;
    cm.structure = structure;
    cm.frame_num = p->frame_num;
    cm.max_frame_num = max_frame_num_;
    cm.max_num_ref_frames = std::max(1, int(p->sps.max_num_ref_frames));
    cm.second_field = second_field;
    if (!avcdec_mark_references(marked, marking, cm)) p->mark_damaged();
    for (const auto& m : marked) {
      avcdec_picture* d = dpb_[size_t(m.index)];
      d->flags = (d->flags & ~15u) | (m.marking & 15u);
      d->long_term_frame_idx = m.long_term_frame_idx;
    }
    p->flags |= ref_bits;
    if (cm.long_term) {
      p->flags |= ref_bits << 2;
      p->long_term_frame_idx = cm.long_term_frame_idx;
    }
    if (cm.mmco5) {
      // Operation 5: the picture counts as frame 0 with its order counts rebased to 0.
      flush_prior = true;
      const int64_t temp = structure == 1 ? p->top_poc : structure == 2 ? p->bottom_poc : std::min(p->top_poc, p->bottom_poc);
      if (structure != 2) p->top_poc -= temp;
      if (structure != 1) p->bottom_poc -= temp;
      p->output_value = structure == 1 ? p->top_poc : structure == 2 ? p->bottom_poc : 0;
      p->frame_num = 0;
    }
  }
  if (second_field) {
    // A second field joins its frame store without the bumping step.
    p->flags |= stored_bits;
    p->output_value = std::min(p->top_poc, p->bottom_poc);
    if (p->flags & kPicFieldOutDirect) {
      // Its first field went to output without being stored: the frame follows it now.
      p->flags &= ~uint32_t(kPicFieldOutDirect);
      output(p);
      release(p);
    }
    release(p);  // the decoding reference; the buffer or the queue keeps its own
    return;
  }
  if (flush_prior) bump_all();
  remove_unused();
  if (opt_at_once_ && !(p->flags & kPicNonExisting)) output(p);
  while (int(dpb_.size()) >= dpb_frames_) {
    if (!opt_at_once_ && !ref) {
      bool lowest = true;
      for (const avcdec_picture* d : dpb_)
        if (!(d->flags & kPicOutput) && d->output_value < p->output_value) lowest = false;
      if (lowest && structure == 0) {
        output(p);
        release(p);
        return;
      }
      if (lowest) {
        // A first field: the frame goes to output once its second field is decoded.
        p->flags |= stored_bits | kPicFieldOutDirect;
        return;
      }
    }
    if (!bump_one(false)) break;
  }
  p->flags |= stored_bits;
  p->stored = true;
  dpb_.push_back(p);
}

void avcdec_engine::finish_picture() {
  if (!cur_) return;
  avcdec_picture* p = cur_;
  cur_ = nullptr;
  const bool ref = pic_sh_->nal_ref_idc != 0;
  const bool deblock = ctx_ && (opt_deblock_ == 0 || (opt_deblock_ == 1 && ref));
  if (active_mode_ == 1) {
    // Every slice of the picture is finished before it is deblocked across its slices.
    finish_slice_jobs(p);
  }
  if (active_mode_ == 2) {
    if (unit_) {
      unit_->deblock = deblock;
      hand_over_unit();
    } else if (p->pending) {
      // No slice of it was handed over (skipped, or every slice failed its set-up).
      avcdec_initialise_picture(*p, p->pending);
      p->pending = 0;
    }
  } else if (ctx_) {
    const int64_t total = int64_t(p->width_mbs) * (cur_structure_ ? p->height_mbs / 2 : p->height_mbs);
    if (active_mode_ == 0 && covered_to_ >= 0 && covered_to_ < total) reset_records(p, cur_structure_, covered_to_);
    avcdec_finish_structure(*p, cur_structure_, !(p->flags & kPicSkipped), active_mode_ == 0 && covered_to_ == total,
                            deblock, ctx_->kernels);
  }
  store_picture(p, *pic_sh_, cur_structure_);
}

void avcdec_grey_rows(avcdec_picture& p, int f, int from, int to) {
  // Macroblocks no slice decoded become grey rather than keep what the pool picture held
  // before, so a damaged picture looks the same whichever thread decoded it.
  const avcdec_planes& pl = f ? p.field_planes[f - 1] : p.planes;
  const int h = f ? p.height_mbs / 2 : p.height_mbs;
  const avcdec_mb_info* mbs = p.mbs.data() + (f == 2 ? p.mbs.size() / 2 : 0);
  const int w = p.width_mbs;
  for (int my = std::max(from, 0); my < std::min(to, h); ++my)
    for (int mx = 0; mx < w; ++mx) {
      if (mbs[my * w + mx].slice >= 0) continue;
      // In MBAFF frames a macroblock of a field pair (either member says so) covers every
      // second row of the pair.
      const int top = my & ~1;
      const bool field = p.mbaff && f == 0 && top + 1 < h && (mbs[top * w + mx].field || mbs[(top + 1) * w + mx].field);
      const int64_t y0 = field ? 32 * int64_t(my >> 1) + (my & 1) : 16 * int64_t(my);
      const int64_t c0 = field ? 16 * int64_t(my >> 1) + (my & 1) : 8 * int64_t(my);
      const int step = field ? 2 : 1;
      for (int r = 0; r < 16; ++r) std::memset(pl.y + (y0 + step * r) * pl.stride_y + 16 * mx, 128, 16);
      for (int r = 0; r < 8; ++r) {
        std::memset(pl.cb + (c0 + step * r) * pl.stride_c + 8 * mx, 128, 8);
        std::memset(pl.cr + (c0 + step * r) * pl.stride_c + 8 * mx, 128, 8);
      }
    }
}

void avcdec_deblock_structure(avcdec_picture& p, int f, const avcdec_kernel_slots& kernels, int from, int to) {
  avcdec_deblock_rows(f ? p.field_planes[f - 1] : p.planes, p.mbs.data() + (f == 2 ? p.mbs.size() / 2 : 0),
                      p.width_mbs, f ? p.height_mbs / 2 : p.height_mbs, p.sps.chroma_format_idc == 0, p.mbaff, kernels,
                      from, to);
}

void avcdec_finish_structure(avcdec_picture& p, int f, bool decoded, bool deblock, const avcdec_kernel_slots& kernels) {
  avcdec_finish_structure(p, f, decoded, false, deblock, kernels);
}

void avcdec_finish_structure(avcdec_picture& p, int f, bool decoded, bool covered, bool deblock,
                             const avcdec_kernel_slots& kernels) {
  const int h = f ? p.height_mbs / 2 : p.height_mbs;
  if (decoded && !covered) avcdec_grey_rows(p, f, 0, h);
  if (deblock) avcdec_deblock_structure(p, f, kernels, 0, h);
}

void avcdec_engine::output_unpaired_field() {
  avcdec_picture* p = last_store_;
  if (!p || !(p->flags & kPicFieldOutDirect) || p == cur_) return;
  p->flags &= ~uint32_t(kPicFieldOutDirect);
  output(p);
  release(p);
}

// The grey stand-in at the current size. Non-existing frames borrow its planes, so when it is
// made anew for another size those of the old size are retired with its old samples: a later
// return to their size must not find them as references.
bool avcdec_engine::prepare_grey() {
  if (grey_.samples && grey_.width_mbs == width_mbs_ && grey_.height_mbs == height_mbs_) return true;
  for (auto& g : gap_pictures_)
    if (g->width_mbs != width_mbs_ || g->height_mbs != height_mbs_) {
      g->width_mbs = g->height_mbs = 0;
      g->planes = g->field_planes[0] = g->field_planes[1] = avcdec_planes{};
    }
  return prepare(&grey_);
}

void avcdec_engine::fill_frame_num_gap(const avcdec_slice_header& sh) {
  if (!sps_->gaps_in_frame_num_value_allowed_flag) return;
  if (!prepare_grey()) return;
  // Each missing frame number becomes a non-existing short-term frame, stored by the sliding
  // window and never delivered.
  avcdec_slice_header window{};
  int64_t fn = (poc_state_.prev_frame_num + 1) % max_frame_num_;
  for (int guard = 0; fn != sh.frame_num && guard < 65536; ++guard, fn = (fn + 1) % max_frame_num_) {
    avcdec_picture* g = nullptr;
    for (auto& r : gap_pictures_)
      if (r->refcount == 0) g = r.get();
    if (!g) {
      if (gap_pictures_.size() >= 32) return;
      gap_pictures_.push_back(std::make_unique<avcdec_picture>());
      g = gap_pictures_.back().get();
    }
    g->refcount = 1;
    g->flags = kPicNonExisting | kPicOutput | kPicTopRef | kPicBottomRef;
    g->stored = false;
    g->frame_num = fn;
    g->long_term_frame_idx = -1;
    g->coded_number = coded_count_++;
    g->idr = false;
    g->sps = *sps_;
    g->width_mbs = width_mbs_;
    g->height_mbs = height_mbs_;
    g->planes = grey_.planes;
    g->field_planes[0] = grey_.field_planes[0];  // fields of the next pictures may refer to it
    g->field_planes[1] = grey_.field_planes[1];
    g->mbs.clear();
    g->top_poc = g->bottom_poc = g->output_value = 0;
    window.frame_num = int32_t(fn);
    store_picture(g, window, 0);
    if (fn < poc_state_.prev_frame_num) poc_state_.prev_frame_num_offset += max_frame_num_;
    poc_state_.prev_frame_num = fn;
  }
}

}  // namespace zandu::avcdec
