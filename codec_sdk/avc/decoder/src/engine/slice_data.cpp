// Slice set-up (reference lists, quantiser, kernels) and the slice data loop of CAVLC slices.
#include <cstring>

#include "cavlc_mb.h"
#include "engine.h"
#include "recon.h"
#include "ref_lists.h"

namespace zandu::avcdec {

bool avcdec_engine::decode_slice(const avcdec_slice_header& s) {
  if (pps_->entropy_coding_mode_flag) return false;  // CABAC slices join later
  avcdec_slice_ctx& c = *ctx_;
  avcdec_picture* p = cur_;
  c.br.start(nal_.unit() + 1, nal_.unit_size() - 1);
  c.br.skip(s.header_bits);
  c.sps = sps_;
  c.pps = pps_;
  c.sh = &s;
  c.dequant = dequant_.get();
  c.width_mbs = width_mbs_;
  c.height_mbs = height_mbs_;
  c.monochrome = sps_->chroma_format_idc == 0;
  c.mbs = p->mbs.data();
  c.slice_num = slice_count_++;
  c.qp = 26 + pps_->pic_init_qp_minus26 + s.slice_qp_delta;
  c.pic = p->planes;
  c.damaged = false;
  c.num_ref = 0;
  if (s.slice_type == kSliceP) {
    std::vector<avcdec_ref_candidate> refs;
    for (size_t i = 0; i < dpb_.size(); ++i) {
      const avcdec_picture* d = dpb_[i];
      if ((d->flags & 3) != 3 || d->width_mbs != width_mbs_ || d->height_mbs != height_mbs_) continue;
      avcdec_ref_candidate rc;
      rc.index = int(i);
      rc.long_term = (d->flags & 12) == 12;
      rc.top_ref = rc.bottom_ref = true;
      rc.frame_num_wrap = d->frame_num > p->frame_num ? d->frame_num - max_frame_num_ : d->frame_num;
      rc.long_term_frame_idx = d->long_term_frame_idx;
      rc.poc = d->output_value;
      rc.top_poc = d->top_poc;
      rc.bottom_poc = d->bottom_poc;
      refs.push_back(rc);
    }
    const int active = s.num_ref_idx_l0_active_minus1 + 1;
    std::vector<avcdec_ref_entry> lists[2];
    avcdec_init_ref_lists(refs, 0, false, p->output_value, active, 0, lists);
    if (s.mod[0].present) avcdec_modify_ref_list(refs, 0, s.frame_num, max_frame_num_, s.mod[0], active, lists[0]);
    c.num_ref = active;
    for (int i = 0; i < 32; ++i) {
      c.ref_planes[i] = nullptr;
      c.ref_id[i] = -2;
    }
    for (int i = 0; i < active && i < int(lists[0].size()); ++i) {
      const int idx = lists[0][size_t(i)].index;
      if (idx < 0) continue;
      const avcdec_picture* d = dpb_[size_t(idx)];
      c.ref_planes[i] = &d->planes;
      c.ref_id[i] = int16_t(d->index);
      if (d->flags & (kPicDamaged | kPicSkipped)) p->flags |= kPicDamaged;
    }
    // A missing reference predicts from a grey picture of the same size.
    if (grey_.width_mbs != width_mbs_ || grey_.height_mbs != height_mbs_ || !grey_.samples) {
      const int save_w = width_mbs_, save_h = height_mbs_;
      if (!prepare(&grey_)) return false;
      (void)save_w;
      (void)save_h;
    }
    c.grey = &grey_.planes;
  }
  const int total = width_mbs_ * height_mbs_;
  int addr = s.first_mb_in_slice;
  auto begin_mb = [&](int a) -> bool {
    if (a >= total) return false;
    avcdec_mb_info& m = c.mbs[a];
    if (m.slice >= 0) return false;  // two slices claim this macroblock
    c.mb_addr = a;
    c.mb_x = a % width_mbs_;
    c.mb_y = a / width_mbs_;
    m.slice = c.slice_num;
    m.filter_idc = uint8_t(s.disable_deblocking_filter_idc);
    m.alpha_offset = int8_t(s.slice_alpha_c0_offset_div2 * 2);
    m.beta_offset = int8_t(s.slice_beta_offset_div2 * 2);
    return true;
  };
  const bool intra_slice = s.slice_type == kSliceI;
  for (;;) {
    if (!intra_slice) {
      const uint32_t run = c.br.ue();
      if (run == kBadGolomb || int64_t(run) > total - addr) return false;
      for (uint32_t i = 0; i < run; ++i) {
        if (!begin_mb(addr)) return false;
        avcdec_p_skip_macroblock(c);
        avcdec_reconstruct_mb(c);
        ++addr;
      }
      if (run > 0 && c.br.bits_left() <= 1) break;
    }
    if (!begin_mb(addr)) return false;
    if (!avcdec_cavlc_macroblock(c)) {
      c.mbs[addr].slice = -1;
      return false;
    }
    avcdec_reconstruct_mb(c);
    ++addr;
    if (c.br.bits_left() <= 1) break;
  }
  if (c.damaged) p->flags |= kPicDamaged;
  return c.br.bits_left() >= 0;
}

}  // namespace zandu::avcdec
