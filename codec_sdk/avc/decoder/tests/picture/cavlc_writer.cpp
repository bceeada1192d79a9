/*
 * Serialises plain descriptions of parameter sets and slices into H.264 NAL units, one syntax
 * element after another. The slice writer consults the same SPS and PPS settings that the
 * parameter set units carry, because they decide which slice elements are present and how wide
 * they are. A slice therefore only parses behind units from a writer with equal settings. Values
 * are written as given, without range checks, so the caller must describe a legal stream. Nothing
 * is remembered between calls.
 */
#include "cavlc_writer.h"

#include <cstddef>

#include "avc_cavlc_tables.h"
#include "bitwriter.h"

namespace avcdec_test {

using zandu::avcdec::test::BitWriter;

std::vector<uint8_t> CavlcWriter::sps_unit() const {
  BitWriter w;
  w.u(8, 100).u(8, 0).u(8, sps_.level_idc).ue(0);
  w.ue(1).ue(0).ue(0).flag(false).flag(false);  // 4:2:0, 8 bits, no bypass, no matrices
  // Both log2 sizes are sent minus 4, so they must be at least 4; slice_unit writes frame_num and
  // the POC bits with the full widths.
  w.ue(sps_.log2_max_frame_num - 4).ue(sps_.poc_type);
  if (sps_.poc_type == 0) w.ue(sps_.log2_max_poc_lsb - 4);
  if (sps_.poc_type == 1) {
    w.flag(sps_.delta_pic_order_always_zero).se(sps_.offset_for_non_ref_pic).se(sps_.offset_for_top_to_bottom_field);
    w.ue(sps_.offset_for_ref_frame.size());
    for (int v : sps_.offset_for_ref_frame) w.se(v);
  }
  w.ue(sps_.max_num_ref_frames).flag(sps_.gaps_allowed).ue(sps_.width_mbs - 1);
  // When fields are allowed the height is counted in pairs of macroblock rows, so height_mbs must
  // be even: 4 rows are sent as 4 / 2 - 1 = 1.
  w.ue((sps_.frame_mbs_only ? sps_.height_mbs : sps_.height_mbs / 2) - 1).flag(sps_.frame_mbs_only);
  if (!sps_.frame_mbs_only) w.flag(false);  // no macroblock-adaptive frames
  w.flag(sps_.direct_8x8_inference).flag(false).flag(true);  // no cropping, VUI
  // VUI with only the bitstream restriction: the reorder depth lets ffmpeg output every picture.
  w.u(8, 0).flag(true).flag(true).ue(0).ue(0).ue(16).ue(16).ue(sps_.max_num_reorder_frames);
  w.ue(sps_.max_dec_frame_buffering >= 0 ? sps_.max_dec_frame_buffering : sps_.max_num_ref_frames);
  return w.nal(3, 7);
}

std::vector<uint8_t> CavlcWriter::pps_unit() const {
  BitWriter w;
  w.ue(0).ue(0).flag(false).flag(false).ue(pps_.slice_groups - 1);  // CAVLC, no bottom POC delta
  if (pps_.slice_groups > 1) {
    w.ue(pps_.map_type);
    if (pps_.map_type == 0)
      for (int r : pps_.run_length_minus1) w.ue(r);
    if (pps_.map_type == 2)
      for (size_t i = 0; i < pps_.top_left.size(); ++i) w.ue(pps_.top_left[i]).ue(pps_.bottom_right[i]);
    if (pps_.map_type >= 3 && pps_.map_type <= 5) w.flag(pps_.change_direction != 0).ue(pps_.change_rate_minus1);
    if (pps_.map_type == 6) {
      // Width of one group id, the rounded-up log2 of the group count: 2 groups take 1 bit, 3 or 4
      // take 2, more take 3.
      const int bits = pps_.slice_groups > 4 ? 3 : pps_.slice_groups > 2 ? 2 : 1;
      w.ue(pps_.explicit_ids.size() - 1);
      for (int id : pps_.explicit_ids) w.u(bits, id);
    }
  }
  w.ue(pps_.num_ref_idx_default[0] - 1).ue(pps_.num_ref_idx_default[1] - 1);
  // The first zero after the weighting fields sets the initial QP to 26; slices send a zero delta
  // and keep it.
  w.flag(pps_.weighted_pred).u(2, pps_.weighted_bipred_idc).se(0).se(0).se(0);
  w.flag(pps_.deblocking_control).flag(false).flag(pps_.redundant_pic_cnt_present);
  return w.nal(3, 8);
}

// The sum is taken in int and cut to 8 bits, so tests can recompute it: seed 1, plane 0, x 2, y 3
// gives 37 + 0 + 10 + 33 + 6 + 1 = 87.
uint8_t CavlcWriter::pcm_sample(uint8_t seed, int plane, int x, int y) {
  return uint8_t(seed * 37 + plane * 71 + x * 5 + y * 11 + ((x * y) & 15) + 1);
}

std::vector<uint8_t> CavlcWriter::slice_unit(const WriterSlice& s) const {
  BitWriter w;
  const bool p = s.type == 0, b = s.type == 1;
  w.ue(s.first_mb).ue(s.type + 5).ue(0).u(sps_.log2_max_frame_num, s.frame_num);
  if (!sps_.frame_mbs_only) {
    w.flag(s.field != 0);
    if (s.field) w.flag(s.field == 2);
  }
  if (s.idr) w.ue(s.idr_pic_id);
  if (sps_.poc_type == 0) w.u(sps_.log2_max_poc_lsb, s.poc_lsb);
  if (sps_.poc_type == 1 && !sps_.delta_pic_order_always_zero) w.se(s.delta_poc[0]);
  if (pps_.redundant_pic_cnt_present) w.ue(s.redundant_pic_cnt);
  if (b) w.flag(s.direct_spatial);
  int active[2] = {pps_.num_ref_idx_default[0], pps_.num_ref_idx_default[1]};
  if (p || b) {
    // One flag covers both lists, so a B slice that overrides one count must resend the other:
    // overrides {3, 0} over defaults {1, 1} write 2, then 0. The resulting counts also steer the
    // weight table and the reference index coding below.
    const bool override = s.num_ref_override[0] || s.num_ref_override[1];
    w.flag(override);
    if (override) {
      active[0] = s.num_ref_override[0] ? s.num_ref_override[0] : active[0];
      w.ue(active[0] - 1);
      if (b) {
        active[1] = s.num_ref_override[1] ? s.num_ref_override[1] : active[1];
        w.ue(active[1] - 1);
      }
    }
    for (int l = 0; l < (b ? 2 : 1); ++l) {
      w.flag(!s.mods[l].empty());
      if (s.mods[l].empty()) continue;
      for (const auto& m : s.mods[l]) w.ue(m.first).ue(m.second);
      w.ue(3);
    }
  }
  if ((p && pps_.weighted_pred) || (b && pps_.weighted_bipred_idc == 1)) {
    w.ue(s.luma_denom).ue(0);
    for (int l = 0; l < (b ? 2 : 1); ++l)
      for (int i = 0; i < active[l]; ++i) {
        // Every active entry needs its flag, even past the end of the given weights: 3 active
        // entries with 1 weight send 1, 0, 0.
        const bool sent = std::size_t(i) < s.luma_weights[l].size();
        w.flag(sent);
        if (sent) w.se(s.luma_weights[l][std::size_t(i)].first).se(s.luma_weights[l][std::size_t(i)].second);
        w.flag(false);  // chroma weights at their defaults
      }
  }
  if (s.nal_ref_idc) {
    if (s.idr) {
      w.flag(false).flag(s.long_term_reference);
    } else {
      w.flag(!s.mmco.empty());
      for (const auto& m : s.mmco) {
        w.ue(m.op);
        // Operation 3 sends a before b; operation 5 has no operand. The list ends with operation
        // 0.
        if (m.op == 1 || m.op == 3) w.ue(m.a);
        if (m.op == 2) w.ue(m.a);
        if (m.op == 3 || m.op == 6) w.ue(m.b);
        if (m.op == 4) w.ue(m.a);
      }
      if (!s.mmco.empty()) w.ue(0);
    }
  }
  w.se(0);  // slice_qp_delta
  if (pps_.deblocking_control) {
    w.ue(s.disable_deblocking);
    if (s.disable_deblocking != 1) w.se(0).se(0);
  }
  if (pps_.slice_groups > 1 && pps_.map_type >= 3 && pps_.map_type <= 5) {
    // The field's width is log2 of the rounded-up units / rate, plus 1, itself rounded up: 12
    // units at rate 5 give 2 + 1 + 1 = 4 values, so 2 bits.
    const int units = sps_.width_mbs * sps_.height_mbs, rate = pps_.change_rate_minus1 + 1;
    int bits = 0;
    while ((1 << bits) < units / rate + 1 + (units % rate ? 1 : 0)) ++bits;
    w.u(bits, s.change_cycle);
  }
  // Slice data.
  int run = 0;
  // The address is never written; it only places the I_PCM samples. It counts on from the last
  // address given.
  int addr = s.first_mb;
  for (size_t k = 0; k < s.mbs.size(); ++k) {
    const WriterMb& m = s.mbs[k];
    if (k < s.mb_addrs.size()) addr = s.mb_addrs[k];
    const int mx = addr % sps_.width_mbs, my = addr / sps_.width_mbs;
    // Frame rows of the macroblock's sample rows (a field's rows interleave).
    auto frame_row = [&](int n, int j) { return s.field ? 2 * (my * n + j) + (s.field == 2) : my * n + j; };
    ++addr;
    if (m.kind == WriterMb::kSkip) {
      // A skipped macroblock has no syntax of its own, only a place in the run sent before the
      // next coded one or at the slice end. Skips thus belong in P and B slices.
      ++run;
      continue;
    }
    if (p || b) {
      w.ue(run);
      run = 0;
    }
    switch (m.kind) {
      case WriterMb::kPcm:
        w.ue(p ? 30 : b ? 48 : 25).align();
        for (int pl = 0; pl < 3; ++pl) {
          const int n = pl ? 8 : 16;
          for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) w.u(8, pcm_sample(m.pcm_seed, pl, mx * n + x, frame_row(n, y)));
        }
        break;
      case WriterMb::kP16x16:
        w.ue(0);
        // With two active references the index is a single inverted bit, so index 0 is sent as 1;
        // with one, nothing is sent.
        if (active[0] == 2) w.flag(m.ref[0] == 0);
        else if (active[0] > 2) w.ue(m.ref[0]);
        w.se(m.mvd[0][0]).se(m.mvd[0][1]).ue(0);
        break;
      case WriterMb::kBDirect:
        w.ue(0).ue(0);
        break;
      case WriterMb::kI16x16Dc:
        // I_16x16_2_0_0, chroma DC prediction, no QP delta; the DC block's coeff_token
        // (TotalCoeff 1, TrailingOnes 1 at nC 0), the sign and total_zeros.
        w.ue((p ? 5 : b ? 23 : 0) + 3).ue(0).se(0);
        w.u(zandu::avc::coeff_token_len[0][1][1], zandu::avc::coeff_token_code[0][1][1]).flag(false);
        // A lone coefficient at scan position dc_pos has dc_pos zeros before it, so total_zeros is
        // the position itself (0 to 15) and no run_before follows.
        w.u(zandu::avc::total_zeros_len[0][m.dc_pos], zandu::avc::total_zeros_code[0][m.dc_pos]);
        break;
      case WriterMb::kB16x16:
        // The list bits double as the mb_type: 1 is L0, 2 is L1, 3 both. Zero would mean direct.
        w.ue(m.lists);
        for (int l = 0; l < 2; ++l) {
          if (!((m.lists >> l) & 1)) continue;
          if (active[l] == 2) w.flag(m.ref[l] == 0);
          else if (active[l] > 2) w.ue(m.ref[l]);
        }
        // The syntax puts the reference indices of both lists before any vector difference, hence
        // the second loop.
        for (int l = 0; l < 2; ++l)
          if ((m.lists >> l) & 1) w.se(m.mvd[l][0]).se(m.mvd[l][1]);
        w.ue(0);
        break;
      default:
        break;
    }
  }
  if (run) w.ue(run);
  return w.nal(s.nal_ref_idc, s.idr ? 5 : 1);
}

std::vector<uint8_t> CavlcWriter::stream(const std::vector<WriterSlice>& slices) const {
  std::vector<uint8_t> out = sps_unit();
  const auto pps = pps_unit();
  out.insert(out.end(), pps.begin(), pps.end());
  for (const auto& s : slices) {
    const auto u = slice_unit(s);
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

}  // namespace avcdec_test
