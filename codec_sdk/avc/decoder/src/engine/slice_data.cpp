// Slice set-up (reference lists, quantiser, kernels) and the slice data loops of CAVLC and
// CABAC slices.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cavlc_mb.h"
#include "engine.h"
#include "units.h"
#include "recon.h"
#include "ref_lists.h"
#include "slice_groups.h"

namespace zandu::avcdec {

namespace {

// Asks for the reference samples a macroblock four places further on is likely to read (the
// same vector, 64 samples to the right; four of its luma rows, two chroma rows per plane, the
// rows turning with the column), so motion compensation finds them in the cache.
void prefetch_reference(const avcdec_slice_ctx& c, const avcdec_mb_info& m) {
  if (m.intra) return;
  for (int l = 0; l < 2; ++l) {
    const int r = m.ref[l][0];
    if (r < 0 || r >= c.num_ref[l] || !c.ref_planes[l][r]) continue;
    const avcdec_planes& p = *c.ref_planes[l][r];
    const int x = std::clamp(16 * c.mb_x + (m.mv[l][0].x >> 2) + 72, 0, p.width - 1);
    const int y = std::clamp(16 * c.mb_y + (m.mv[l][0].y >> 2) + 4 * (c.mb_x & 3), 0, p.height - 4);
    const uint8_t* luma = p.y + int64_t(y) * p.stride_y + x;
    for (int k = 0; k < 4; ++k) __builtin_prefetch(luma + k * p.stride_y);
    if (c.monochrome) return;
    const int64_t off = int64_t(std::min(y / 2 + (c.mb_x & 7) / 2, p.height / 2 - 2)) * p.stride_c + x / 2;
    for (int k = 0; k < 2; ++k) {
      __builtin_prefetch(p.cb + off + k * p.stride_c);
      __builtin_prefetch(p.cr + off + k * p.stride_c);
    }
    return;
  }
}

}  // namespace

bool avcdec_engine::decode_slice(const avcdec_slice_header& s) {
  return setup_slice(*ctx_, s, *params_, slice_group_map_, nal_.unit() + 1, nal_.unit_size() - 1, nullptr) &&
         run_slice(*ctx_, cur_, slice_group_map_, cabac_);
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
  c.damaged = false;
  // Reconstruction clears the slots it uses; a macroblock that failed mid-residual leaves
  // levels behind, which must not reach the next slice's blocks.
  std::memset(c.coef, 0, sizeof c.coef);
  c.num_ref[0] = c.num_ref[1] = 0;
  c.poc = structure == 1 ? p->top_poc : structure == 2 ? p->bottom_poc : p->output_value;
  c.col_mbs = nullptr;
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
        const int parity = lists[l][size_t(i)].structure;  // 0 frame, 1 top, 2 bottom
        c.ref_planes[l][i] = parity ? &d->field_planes[parity - 1] : &d->planes;
        // Identities tell fields apart: 2 x decoding number, plus 1 for a bottom field.
        c.ref_id[l][i] = int32_t(2 * d->coded_number + (parity == 2));
        c.ref_poc[l][i] = parity == 1 ? d->top_poc : parity == 2 ? d->bottom_poc : d->output_value;
        c.ref_long[l][i] = parity ? (d->flags & (parity == 1 ? kPicTopLong : kPicBottomLong)) != 0 : (d->flags & 12) == 12;
        c.ref_parity[l][i] = uint8_t(parity);
        if ((d->flags & (kPicSkipped | kPicNonExisting)) || d->damaged()) p->mark_damaged();
        if (l == 1 && i == 0 && !d->mbs.empty()) {
          // The co-located picture: the same structure (a field of a field-coded frame store).
          if (structure == 0 && !d->field_coded) c.col_mbs = d->mbs.data();
          if (structure != 0 && d->field_coded) c.col_mbs = d->mbs.data() + (parity == 2 ? d->mbs.size() / 2 : 0);
          c.col_short_term = !c.ref_long[1][0];
        }
      }
    }
    if (b && pps_->weighted_bipred_idc == 2) {
      // Implicit weights from the order-count distances (w0 = 64 - w1).
      for (int i = 0; i < c.num_ref[0]; ++i)
        for (int j = 0; j < c.num_ref[1]; ++j) {
          int w1 = 32;
          const int tb = int(std::clamp<int64_t>(c.poc - c.ref_poc[0][i], -128, 127));
          const int td = int(std::clamp<int64_t>(c.ref_poc[1][j] - c.ref_poc[0][i], -128, 127));
          if (td != 0 && !c.ref_long[0][i] && !c.ref_long[1][j]) {
            const int tx = (16384 + std::abs(td / 2)) / td;
            const int dsf = std::clamp((tb * tx + 32) >> 6, -1024, 1023);
            if ((dsf >> 2) >= -64 && (dsf >> 2) <= 128) w1 = dsf >> 2;
          }
          c.implicit_w1[i][j] = int16_t(w1);
        }
    }
    // A missing reference predicts from a grey picture of the same size.
    if (grey_.width_mbs != width_mbs_ || grey_.height_mbs != height_mbs_ || !grey_.samples) {
      if (!prepare(&grey_)) return false;
    }
    c.grey = &grey_.planes;
  }
  map.clear();
  if (pps_->num_slice_groups_minus1 > 0 &&
      !avcdec_slice_group_map(*sps_, *pps_, structure != 0, c.width_mbs, c.height_mbs, s.slice_group_change_cycle, map))
    return false;
  return true;
}

// The slice data loop; runs on whichever thread decodes the slice.
bool avcdec_engine::run_slice(avcdec_slice_ctx& c, avcdec_picture* p, const std::vector<uint8_t>& map,
                              std::unique_ptr<avcdec_cabac_slice>& cabac, const row_sync* sync) {
  avcdec_failed_slices& failed = p->failed[c.structure];
  if (sync) sync->rows->slice_starts(sync->index);
  // A slice that fails hands its macroblocks to the slices after it.
  if (!run_slice_data(c, p, map, cabac, failed, sync)) {
    failed.set(c.slice_num);
    return false;
  }
  return true;
}

bool avcdec_engine::run_slice_data(avcdec_slice_ctx& c, avcdec_picture* p, const std::vector<uint8_t>& map,
                                   std::unique_ptr<avcdec_cabac_slice>& cabac, avcdec_failed_slices& failed,
                                   const row_sync* sync) {
  const avcdec_slice_header& s = *c.sh;
  const int total = c.width_mbs * c.height_mbs;
  auto next = [&](int a) { return map.empty() ? a + 1 : avcdec_next_mb(map, a); };
  int addr = s.first_mb_in_slice;
  auto begin_mb = [&](int a) -> bool {
    if (a >= total) return false;
    avcdec_mb_info& m = c.mbs[a];
    // Two slices claim this macroblock: the second fails unless the first one did.
    if (!m.slice.claim(c.slice_num, [&](int16_t held) { return failed.has(held); })) return false;
    c.mb_addr = a;
    c.mb_x = a % c.width_mbs;
    c.mb_y = a / c.width_mbs;
    m.filter_idc = uint8_t(s.disable_deblocking_filter_idc);
    m.alpha_offset = int8_t(s.slice_alpha_c0_offset_div2 * 2);
    m.beta_offset = int8_t(s.slice_beta_offset_div2 * 2);
    if (sync) sync->waits->before_parse(c);
    return true;
  };
  // Picture workers: the references' rows the macroblock predicts from, before it does; its
  // own rows published as they are passed.
  auto reconstruct = [&](int a) {
    if (sync) sync->waits->before_prediction(c, c.mbs[a]);
    prefetch_reference(c, c.mbs[a]);
    avcdec_reconstruct_mb(c);
    if (sync) sync->rows->passed(sync->index, a);
  };
  const bool intra_slice = s.slice_type == kSliceI;
  if (c.pps->entropy_coding_mode_flag) {
    if (!cabac) cabac = std::make_unique<avcdec_cabac_slice>();
    avcdec_cabac_slice& cb = *cabac;
    if (!cb.start(c)) return false;
    for (;;) {
      if (!begin_mb(addr)) return false;
      if (!intra_slice && cb.skip_flag(c)) {
        avcdec_skip_macroblock(c);
        cb.skipped(c);
      } else if (!cb.macroblock(c)) {
        c.mbs[addr].slice = -1;
        return false;
      }
      reconstruct(addr);
      // A slice whose engine ran past its data is damaged (it would read on over padding).
      if (cb.overrun()) return false;
      if (cb.end_of_slice()) break;
      addr = next(addr);
    }
    if (c.damaged) p->mark_damaged();
    return true;
  }
  for (;;) {
    if (!intra_slice) {
      const uint32_t run = c.br.ue();
      if (run == kBadGolomb || int64_t(run) > total - addr) return false;  // and begin_mb checks each
      for (uint32_t i = 0; i < run; ++i) {
        if (!begin_mb(addr)) return false;
        avcdec_skip_macroblock(c);
        reconstruct(addr);
        addr = next(addr);
      }
      if (run > 0 && c.br.bits_left() <= 1) break;
    }
    if (!begin_mb(addr)) return false;
    if (!avcdec_cavlc_macroblock(c)) {
      c.mbs[addr].slice = -1;
      return false;
    }
    reconstruct(addr);
    addr = next(addr);
    if (c.br.bits_left() <= 1) break;
  }
  if (c.damaged) p->mark_damaged();
  return c.br.bits_left() >= 0;
}

}  // namespace zandu::avcdec
