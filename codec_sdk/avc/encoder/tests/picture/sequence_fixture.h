// A small sequence coder over the picture stage for the tests: frames of moving testsrc2 coded
// as I, P, P, a reference B, a non-reference B and a P (coding order F0 F2 F4 F3 F1 F5), with the
// reference store's lists, co-located motion for direct prediction, weights, slices and a pool;
// the stream is written by the picture writer and every picture deblocked after its slices.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "avcdec_kernels.h"
#include "dsp/x86/kernel_table.h"
#include "dsp/x86/kernels_simd.h"
#include "dsp/x86/residual_sse2.h"
#include "mb_harness.h"
#include "motion/cost_tables.h"
#include "picture/picture_coder.h"
#include "picture/picture_writer.h"
#include "picture/ref_store.h"
#include "picture/ref_weights.h"
#include "picture_fixture.h"
#include "stream_fixture.h"
#include "zandu_test/peers.h"

namespace avcenc::seqtest {

using harness::Frame;

struct SeqOptions {
  bool cabac = false;
  int qp = 26;
  int slices = 1;
  int threads = 0;
  bool plain_residual = false;  // the plain residual tier instead of the SIMD one
  bool spatial = true;          // B direct prediction
  int weighted = 0;             // 0 none, 1 explicit (P and B), 2 implicit B, 3 estimated (P)
  bool default_weights = false; // explicit weights at their defaults (every sample as predicted)
  bool partitions = true;
  bool intra = true;
  int refs = 2;                 // active list-0 references (list 1: one fewer, at least 1)
  bool fade = false;            // the source darkens from frame to frame
  int width = 176, height = 144;
  int range = 16;               // integer search range
  bool constrained = false;     // ConstrainedME: one reference per list in B frames
  bool cost_tables = true;      // the engine's vector cost tables (else the stand-in lambda)
  int subpel = 2;               // SubPelMode
  bool out_of_picture = true;   // OutOfPicMVs
  bool fast_mrme = false;
  int transform_type = 0;       // TransformType (1, 2: High profile, the PPS's 8x8 transform)
  bool insane_rdo = false;
  bool hadamard = true;         // HadamardTransform
  bool fast_inter = false;      // FastInterDecision
  bool fast_intra = false;      // FastIntraDecision
  bool fast_sbme = false;       // FastSBME
  bool b_frames = true;         // the mode lambda's factor and two thirds of it in P pictures
  int black_level = 0;          // BlackLevel
  int pictures = 6;             // the first pictures of the coding order (2: I and P)
  // Field sequences: four frames coded F0 (I, P fields), F3 (P top, B bottom), F1 (B fields, a
  // reference) and F2 (B fields, not a reference), the B fields over both lists.
  bool b_fields = false;
  // Frame sequences as MBAFF frames of frame pairs (heights a multiple of 32), or with
  // `mbaff_fields` of field pairs (each parity coded as a view of the pairs, its macroblocks
  // predicting from the fields of the reference frames; no weights).
  bool mbaff = false;
  bool mbaff_fields = false;
  // MBAFF frames whose pictures decide each pair's kind (mixed pairs, the references' fields
  // made for their field macroblocks).
  bool mbaff_decide = false;
  bool interlaced = false;      // each frame's bottom field from a later moment (moved 6 across, 5 down)
  int qp_map = 0;               // 0 none, 1 every macroblock at qp + 2, 2 QPs varied around qp
  int cb_offset = 0, cr_offset = 0;  // the PPS's chroma QP offsets (Cr's only with the 8x8 transform)
};

// The macroblocks' QPs of a map kind over n macroblocks (empty for none).
inline std::vector<uint8_t> qp_map_of(const SeqOptions& o, int n) {
  std::vector<uint8_t> m;
  if (o.qp_map == 1) m.assign(static_cast<size_t>(n), static_cast<uint8_t>(std::min(o.qp + 2, 51)));
  if (o.qp_map == 2)
    for (int i = 0; i < n; ++i) m.push_back(static_cast<uint8_t>(std::clamp(o.qp + (i * 7 + i / 11) % 13 - 6, 0, 51)));
  return m;
}

struct SeqResult {
  std::vector<uint8_t> stream;
  std::vector<Frame> recon;  // display order
  std::vector<std::vector<avcenc_coded_mb>> mbs;  // coding order
  int32_t result = 0;
  int modified_lists = 0;  // pictures whose list 0 the slice header modifies
  int weighted_refs = 0;   // estimated weights that differ from the defaults
};

inline std::vector<Frame> moving_frames(const SeqOptions& o, int count) {
  std::vector<Frame> frames;
  for (int t = 0; t < count; ++t) {
    const std::string crop = "crop=" + std::to_string(o.width) + ":" + std::to_string(o.height) + ":" +
                             std::to_string(16 + 3 * t) + ":" + std::to_string(24 - 2 * t);
    auto p = zandu_test::lavfi_raw_picture("testsrc2=size=" + std::to_string(o.width + 48) + "x" + std::to_string(o.height + 48),
                                           crop, "yuv420p");
    Frame f{o.width, o.height, p ? *p : std::vector<uint8_t>{}};
    if (o.interlaced && !f.yuv.empty()) {
      // The bottom field's lines (luma and chroma rows alike) from the pattern moved on.
      const std::string later = "crop=" + std::to_string(o.width) + ":" + std::to_string(o.height) + ":" +
                                std::to_string(22 + 3 * t) + ":" + std::to_string(19 - 2 * t);
      auto q = zandu_test::lavfi_raw_picture("testsrc2=size=" + std::to_string(o.width + 48) + "x" + std::to_string(o.height + 48),
                                             later, "yuv420p");
      if (q) {
        const int rows[3] = {o.height, o.height / 2, o.height / 2}, cols[3] = {o.width, o.width / 2, o.width / 2};
        size_t at = 0;
        for (int c = 0; c < 3; ++c) {
          for (int y = 1; y < rows[c]; y += 2)
            std::memcpy(f.yuv.data() + at + static_cast<size_t>(y) * cols[c], q->data() + at + static_cast<size_t>(y) * cols[c],
                        static_cast<size_t>(cols[c]));
          at += static_cast<size_t>(rows[c]) * cols[c];
        }
      }
    }
    if (o.fade && !f.yuv.empty())
      for (int i = 0; i < o.width * o.height; ++i) f.yuv[static_cast<size_t>(i)] = static_cast<uint8_t>(f.yuv[static_cast<size_t>(i)] * (16 - t) / 16);
    frames.push_back(std::move(f));
  }
  return frames;
}

// The slice parameters of a coded picture of the fixtures: sets, geometry, QP and slices.
inline avcenc_picture_slices picture_slices(const avcenc_sps& sps, const avcenc_pps& pps, int wm, const SeqOptions& o,
                                            const std::vector<int32_t>& starts, int slice_type, bool idr) {
  avcenc_picture_slices ps;
  ps.sps = &sps;
  ps.pps = &pps;
  ps.width_mbs = wm;
  ps.qp = o.qp;
  ps.slice_starts = starts.data();
  ps.slices = o.slices;
  ps.slice_type = slice_type;
  ps.nal_unit_type = idr ? AVCENC_NAL_IDR : AVCENC_NAL_SLICE;
  return ps;
}

// Codes the six frames; `result` is the first failure (negative) or 0.
inline SeqResult code_sequence(const std::vector<Frame>& src, const SeqOptions& o) {
  SeqResult out;
  const int W = o.width, H = o.height, wm = W / 16, n = wm * (H / 16);
  const harness::quant_tables_ptr tables = harness::coder_quant_tables();
  std::vector<int32_t> starts;
  for (int k = 0; k < o.slices; ++k) starts.push_back(o.mbaff ? 2 * (k * (n / 2) / o.slices) : k * n / o.slices);
  std::vector<int32_t> slice_of = harness::slice_numbers(starts, n);
  if (o.mbaff) {
    // Slice numbers by the pair-order address of each record (rows of top and bottom ones).
    const std::vector<int32_t> by_address = slice_of;
    for (int i = 0; i < n; ++i) slice_of[static_cast<size_t>(i)] = by_address[static_cast<size_t>(2 * ((i / wm / 2) * wm + i % wm))];
  }
  std::unique_ptr<avcenc_pool, void (*)(avcenc_pool*)> pool(avcenc_pool_create(o.threads), avcenc_pool_destroy);
  harness::CodedStream cs(wm, H / 16, o.cabac, 8, [&](avcenc_sps* sps, avcenc_pps* pps) {
    sps->profile_idc = 77;
    sps->constraint_set0_flag = 0;
    sps->num_ref_frames = 4;
    sps->log2_max_pic_order_cnt_lsb_minus4 = 2;
    if (o.mbaff) {
      sps->frame_mbs_only_flag = 0;
      sps->mb_adaptive_frame_field_flag = 1;
      sps->pic_height_in_map_units_minus1 = H / 32 - 1;
    }
    if (o.transform_type) {
      sps->profile_idc = 100;
      pps->transform_8x8_mode_flag = 1;
    }
    pps->chroma_qp_index_offset = o.cb_offset;
    pps->second_chroma_qp_index_offset = o.transform_type ? o.cr_offset : o.cb_offset;
    pps->weighted_pred_flag = o.weighted == 1 || o.weighted == 3;
    pps->weighted_bipred_idc = o.weighted == 3 ? 0 : o.weighted;
  });
  avcenc_bitwriter& rbsp = cs.rbsp;
  avcenc_bitwriter& bw = cs.out;
  const avcenc_sps& sps = cs.sps;
  const avcenc_pps& pps = cs.pps;
  avcenc_mv_cost_tables mv_costs;
  if (o.cost_tables && avcenc_mv_cost_tables_create(&mv_costs, W, W + 2 * kRefPad, o.range) < 0) {
    out.result = -8;
    return out;
  }
  avcenc_ref_store store;
  avcenc_ref_store_reset(&store, sps.num_ref_frames, 4);

  struct Coded {
    avcenc_ref_plane planes[3];
    avcenc_ref_frame frame;
    // MBAFF field pairs: the frame's fields with the records of each parity's view.
    avcenc_ref_plane field_planes[2][3];
    avcenc_ref_frame field[2];
    std::vector<avcenc_coded_mb> views[2];
  };
  if (o.mbaff_fields && (!o.mbaff || o.weighted)) {
    out.result = -10;
    return out;
  }
  std::vector<int32_t> pair_slice;  // slice numbers by pair
  for (int i = 0; i < n / 2; ++i) pair_slice.push_back(slice_of[static_cast<size_t>((i / wm) * 2 * wm + i % wm)]);
  std::vector<std::unique_ptr<Coded>> coded(src.size());  // by display index
  out.recon.assign(src.size(), Frame{W, H, std::vector<uint8_t>(src[0].yuv.size())});
  struct Step {
    int display, slice_type;
    bool reference;
  };
  // The last P picture follows a reference B: its list by POC differs from the initial one.
  const Step steps[] = {{0, 2, true}, {2, 0, true}, {4, 0, true}, {3, 1, true}, {1, 1, false}, {5, 0, true}};
  int frame_num = 0;
  for (int step = 0; step < std::min(o.pictures, 6); ++step) {
    const Step& st = steps[step];
    const int d = st.display, poc = 2 * d;
    Frame& rec = out.recon[static_cast<size_t>(d)];
    Frame& s = const_cast<Frame&>(src[static_cast<size_t>(d)]);
    avcenc_inter_picture p;
    p.base = harness::coder_picture(s, rec, o.qp, o.cabac, tables.get());
    p.base.slice_of = slice_of.data();
    if (o.plain_residual) p.base.resid = &avcenc_resid_plain();
    else p.base.satd = &avcenc_satd_sse2();
    p.slice_type = st.slice_type;
    p.poc = poc;
    p.sad = o.plain_residual ? &avcenc_sad_plain() : &avcenc_sad_sse2();
    p.mc = o.plain_residual ? &avcenc_mc_plain() : &avcenc_mc_sse2();
    p.partitions = o.partitions;
    p.range = o.range;
    p.costs = o.cost_tables ? &mv_costs : nullptr;
    p.subpel_mode = o.subpel;
    p.out_of_picture = o.out_of_picture;
    p.fast_mrme = o.fast_mrme;
    p.intra = o.intra;
    p.direct_spatial = o.spatial;
    p.transform_type = o.transform_type;
    p.insane_rdo = o.insane_rdo;
    p.hadamard = o.hadamard;
    p.fast_inter = o.fast_inter;
    p.fast_intra = o.fast_intra;
    p.fast_sbme = o.fast_sbme;
    p.sub8 = o.plain_residual ? nullptr : &avcenc_sub8_isse();
    p.b_frames = o.b_frames;
    p.base.black_level = o.black_level;
    p.base.mbaff = o.mbaff;
    p.base.pair_decision = o.mbaff_decide;
    std::vector<int32_t> lists[2], initial[2];
    if (st.slice_type != 2) avcenc_ref_lists_build(&store, st.slice_type == 1, poc, o.constrained, &lists[0], &lists[1]);
    if (st.slice_type == 0) initial[0] = avcenc_ref_list_p(&store, frame_num);
    if (st.slice_type == 1) avcenc_ref_lists_b(&store, poc, &initial[0], &initial[1]);
    const int active[2] = {std::min<int>(o.refs, static_cast<int>(lists[0].size())),
                           std::min<int>(std::max(1, o.refs - 1), static_cast<int>(lists[1].size()))};
    avcenc_slice_header changes{};
    for (int l = 0; l < 2; ++l) {
      lists[l].resize(static_cast<size_t>(active[l]));
      if (avcenc_ref_list_modification(&store, frame_num, l, initial[l], lists[l], &changes) < 0) out.result = -7;
    }
    if (changes.ref_pic_list_reordering_flag_l0) ++out.modified_lists;
    // The decision keeps macroblocks within the announced limit, sized in this slice's syntax.
    p.base.max_mb_bits = 3200;
    p.base.sps = &sps;
    p.base.pps = &pps;
    p.base.num_ref_idx_active[0] = std::max(1, active[0]);
    p.base.num_ref_idx_active[1] = std::max(1, active[1]);
    avcenc_deblock_ctx ctx = harness::frame_deblock_ctx(rec, st.slice_type, 0);
    ctx.mbaff = o.mbaff;
    ctx.chroma_qp_index_offset = pps.chroma_qp_index_offset;
    ctx.second_chroma_qp_index_offset = pps.second_chroma_qp_index_offset;
    for (int l = 0; l < 2; ++l) {
      p.list_size[l] = st.slice_type == 2 || (l == 1 && st.slice_type == 0) ? 0 : active[l];
      for (int i = 0; i < p.list_size[l]; ++i) {
        p.list[l][i] = &coded[static_cast<size_t>(lists[l][static_cast<size_t>(i)])]->frame;
        ctx.ref_id[l][i] = lists[l][static_cast<size_t>(i)];
      }
    }
    if (o.weighted == 1 && st.slice_type != 2) {
      p.weighted = 1;
      p.luma_log2_denom = 5;
      p.chroma_log2_denom = 0;
      for (int l = 0; l < 2; ++l)
        for (int i = 0; i < p.list_size[l]; ++i) {
          avcenc_ref_weights& w = p.weights[l][i];
          w.weight[0] = o.fade ? 30 - i : 32;
          w.offset[0] = o.default_weights ? 0 : i - l;
          w.weight[1] = w.weight[2] = 1;
          w.offset[1] = !o.default_weights && (l + i) & 1 ? -2 : 0;
          w.offset[2] = 0;
        }
    }
    if (o.weighted == 2 && st.slice_type == 1) p.weighted = 2;
    if (o.weighted == 3 && st.slice_type == 0) {
      // The encoder's own estimate from the source's and each reference's statistics.
      p.weighted = 1;
      p.luma_log2_denom = 5;
      p.chroma_log2_denom = 0;
      const uint8_t* cur[3] = {s.plane(0), s.plane(1), s.plane(2)};
      const int32_t pitch[3] = {s.pitch(0), s.pitch(1), s.pitch(2)};
      const avcenc_picture_stats cs = avcenc_picture_stats_of(cur, pitch, W, H);
      for (int i = 0; i < p.list_size[0]; ++i) {
        Frame& ref = out.recon[static_cast<size_t>(lists[0][static_cast<size_t>(i)])];
        const uint8_t* rp[3] = {ref.plane(0), ref.plane(1), ref.plane(2)};
        const int32_t rpitch[3] = {ref.pitch(0), ref.pitch(1), ref.pitch(2)};
        if (avcenc_ref_weight_estimate(cs, avcenc_picture_stats_of(rp, rpitch, W, H), true, &p.weights[0][i])) ++out.weighted_refs;
      }
    }
    std::vector<avcenc_coded_mb> mbs;
    const std::vector<uint8_t> map = qp_map_of(o, n);
    const uint8_t* m = map.empty() ? nullptr : map.data();
    std::vector<avcenc_coded_mb> views[2];
    int32_t r = 0;
    if (o.mbaff_fields) {
      for (int b = 0; b < 2 && r >= 0; ++b) {
        // The pairs' lines of parity b as a field picture; field references interleave the
        // same parity and the other one of each reference frame.
        avcenc_inter_picture v = p;
        for (int c = 0; c < 3; ++c) {
          v.base.src[c] += b * s.pitch(c);
          v.base.src_pitch[c] *= 2;
          v.base.recon[c] += b * rec.pitch(c);
          v.base.recon_pitch[c] *= 2;
        }
        v.base.height_mbs = H / 32;
        v.base.field = true;
        v.base.bottom_field = b;
        v.base.slice_of = pair_slice.data();
        for (int l = 0; l < 2; ++l) {
          v.base.num_ref_idx_active[l] = 2 * p.base.num_ref_idx_active[l];
          v.list_size[l] = 2 * p.list_size[l];
          for (int i = 0; i < p.list_size[l]; ++i) {
            Coded& ref = *coded[static_cast<size_t>(lists[l][static_cast<size_t>(i)])];
            v.list[l][2 * i] = &ref.field[b];
            v.list[l][2 * i + 1] = &ref.field[1 - b];
          }
        }
        r = st.slice_type == 2 ? avcenc_picture_code_intra(pool.get(), &v.base, &views[b], nullptr)
                               : avcenc_picture_code_inter(pool.get(), &v, &views[b], nullptr);
      }
      if (r >= 0) r = avcenc_mbaff_merge_field_pairs(views, wm, st.slice_type, pair_slice.data(), &mbs);
    } else {
      r = st.slice_type == 2 ? avcenc_picture_code_intra(pool.get(), &p.base, &mbs, m)
                             : avcenc_picture_code_inter(pool.get(), &p, &mbs, m);
    }
    if (r < 0) {
      out.result = r;
      return out;
    }
    avcenc_picture_slices ps = picture_slices(sps, pps, wm, o, starts, st.slice_type, d == 0);
    ps.nal_ref_idc = st.reference ? 2 : 0;
    ps.frame_num = frame_num;
    ps.pic_order_cnt_lsb = poc;
    ps.num_ref_idx_active[0] = std::max(1, p.list_size[0]);
    ps.num_ref_idx_active[1] = std::max(1, p.list_size[1]);
    ps.direct_spatial_mv_pred_flag = o.spatial;
    if (p.weighted == 1) ps.weights = &p;
    ps.list_changes = &changes;
    ps.mbaff = o.mbaff;
    const int32_t w = avcenc_picture_write(&ps, &mbs, &rbsp, &bw);
    if (w < 0) {
      out.result = w;
      return out;
    }
    if (o.mbaff) {
      if (avcenc_picture_deblock_mbaff(&mbs, wm, slice_of.data(), &ctx) < 0) out.result = -9;
    } else {
      avcenc_picture_deblock(&mbs, wm, slice_of.data(), &ctx);
    }
    out.mbs.push_back(mbs);
    if (st.reference) {
      auto c = std::make_unique<Coded>();
      for (int k = 0; k < 3; ++k)
        avcenc_pad_plane(rec.plane(k), rec.pitch(k), k ? W / 2 : W, k ? H / 2 : H, k ? kRefPad / 2 : kRefPad, &c->planes[k]);
      for (int k = 0; k < 3; ++k) c->frame.plane[k] = &c->planes[k];
      c->frame.poc = poc;
      c->frame.mbs = out.mbs.back().data();
      for (int l = 0; l < 2; ++l)
        for (int i = 0; i < p.list_size[l]; ++i) c->frame.list_poc[l][i] = p.list[l][i]->poc;
      for (int b = 0; b < 2 && (o.mbaff_fields || o.mbaff_decide); ++b) {
        for (int k = 0; k < 3; ++k)
          avcenc_pad_plane(rec.plane(k) + b * rec.pitch(k), 2 * rec.pitch(k), k ? W / 2 : W, k ? H / 4 : H / 2,
                           k ? kRefPad / 2 : kRefPad, &c->field_planes[b][k]);
        avcenc_ref_frame& f = c->field[b];
        for (int k = 0; k < 3; ++k) f.plane[k] = &c->field_planes[b][k];
        f.poc = poc;  // both fields of a frame count alike (no bottom delta)
        f.parity = b;
        c->views[b] = std::move(views[b]);
        f.mbs = c->views[b].empty() ? nullptr : c->views[b].data();
        c->frame.fields[b] = &f;
        // The fields this view's indices named: frame i / 2, parity (i & 1) ^ b.
        for (int l = 0; l < 2; ++l)
          for (int i = 0; i < 2 * p.list_size[l] && i < 16; ++i) {
            f.list_poc[l][i] = p.list[l][i / 2]->poc;
            f.list_parity[l][i] = static_cast<int8_t>((i & 1) ^ b);
          }
      }
      coded[static_cast<size_t>(d)] = std::move(c);
      avcenc_ref_entry e;
      e.id = d;
      e.frame_num = frame_num;
      e.poc = poc;
      avcenc_ref_store_mark(&store, e, d == 0);
      ++frame_num;
    }
  }
  out.stream.assign(bw.begin, bw.cur);
  return out;
}

}  // namespace avcenc::seqtest

namespace avcenc::seqtest {

// The frames coded as pairs of field pictures (top first): the first frame's top field an IDR
// picture and its bottom field a P field predicting from it, every later field a P field over
// the fields of the reference frames and, for a bottom field, its frame's top field, by the
// initial field lists (alternating parity); with `b_fields` the order of SeqOptions::b_fields,
// B fields by their initial lists with the co-located field's motion for direct prediction.
// `result` is the first failure or 0; `recon` holds the reconstructed frames.
inline SeqResult code_field_sequence(const std::vector<Frame>& src, const SeqOptions& o) {
  SeqResult out;
  const int W = o.width, H = o.height, wm = W / 16, hm = H / 32, n = wm * hm;
  const harness::quant_tables_ptr tables = harness::coder_quant_tables();
  std::vector<int32_t> starts;
  for (int k = 0; k < o.slices; ++k) starts.push_back(k * n / o.slices);
  const std::vector<int32_t> slice_of = harness::slice_numbers(starts, n);
  std::unique_ptr<avcenc_pool, void (*)(avcenc_pool*)> pool(avcenc_pool_create(o.threads), avcenc_pool_destroy);
  harness::CodedStream cs(wm, H / 16, o.cabac, 2 * src.size(), [&](avcenc_sps* sps, avcenc_pps*) {
    sps->profile_idc = 77;
    sps->constraint_set0_flag = 0;
    sps->num_ref_frames = o.b_fields ? 3 : 2;
    sps->frame_mbs_only_flag = 0;
    sps->mb_adaptive_frame_field_flag = 0;
    sps->pic_height_in_map_units_minus1 = hm - 1;
    sps->log2_max_pic_order_cnt_lsb_minus4 = 2;
  });
  const avcenc_sps& sps = cs.sps;
  const avcenc_pps& pps = cs.pps;
  avcenc_mv_cost_tables mv_costs;
  if (avcenc_mv_cost_tables_create(&mv_costs, W, W + 2 * kRefPad, o.range) < 0) {
    out.result = -8;
    return out;
  }
  avcenc_ref_store store;
  avcenc_ref_store_reset(&store, sps.num_ref_frames, 4);
  // Padded fields of the coded frames, by frame and parity.
  struct Field {
    avcenc_ref_plane planes[3];
    avcenc_ref_frame frame;
  };
  std::vector<std::unique_ptr<Field>> fields(2 * src.size());
  out.recon.assign(src.size(), Frame{W, H, std::vector<uint8_t>(src[0].yuv.size())});
  struct Step {
    int display, type[2];
    bool reference;
  };
  std::vector<Step> steps;
  if (o.b_fields && src.size() >= 4) {
    steps = {{0, {2, 0}, true}, {3, {0, 1}, true}, {1, {1, 1}, true}, {2, {1, 1}, false}};
  } else {
    for (size_t f = 0; f < src.size(); ++f) steps.push_back({static_cast<int>(f), {f ? 0 : 2, 0}, true});
  }
  int frame_num = 0;
  for (const Step& st : steps) {
    const size_t f = static_cast<size_t>(st.display);
    Frame& rec = out.recon[f];
    Frame& s = const_cast<Frame&>(src[f]);
    for (int bottom = 0; bottom < 2; ++bottom) {
      const int slice_type = st.type[bottom];
      const bool intra = slice_type == 2;
      avcenc_inter_picture p;
      p.base = harness::coder_picture(s, rec, o.qp, o.cabac, tables.get());
      for (int c = 0; c < 3; ++c) {
        p.base.src[c] += bottom * s.pitch(c);
        p.base.src_pitch[c] *= 2;
        p.base.recon[c] += bottom * rec.pitch(c);
        p.base.recon_pitch[c] *= 2;
      }
      p.base.height_mbs = hm;
      p.base.field = true;
      p.base.bottom_field = bottom;
      p.base.slice_of = slice_of.data();
      p.base.satd = &avcenc_satd_sse2();
      p.slice_type = slice_type;
      const int poc = 4 * static_cast<int>(f) + bottom;
      p.poc = poc;
      p.sad = &avcenc_sad_sse2();
      p.mc = &avcenc_mc_sse2();
      p.range = o.range;
      p.costs = &mv_costs;
      p.transform_type = o.transform_type;
      p.insane_rdo = o.insane_rdo;
      p.direct_spatial = o.spatial;
      p.b_frames = o.b_fields;
      // The frame's first field is in the store once it is a reference (marked after it).
      const int32_t first = bottom && st.reference ? static_cast<int32_t>(f) : -1;
      std::vector<avcenc_ref_field> list[2];
      if (slice_type == 0) list[0] = avcenc_ref_list_p_field(&store, frame_num, bottom, first);
      if (slice_type == 1) avcenc_ref_lists_b_field(&store, poc, bottom, first, &list[0], &list[1]);
      const int active[2] = {std::min<int>(o.refs, static_cast<int>(list[0].size())),
                             std::min<int>(std::max(1, o.refs - 1), static_cast<int>(list[1].size()))};
      p.base.max_mb_bits = 3200;
      p.base.sps = &sps;
      p.base.pps = &pps;
      p.base.slice_type = slice_type;
      p.base.num_ref_idx_active[0] = std::max(1, active[0]);
      p.base.num_ref_idx_active[1] = std::max(1, active[1]);
      avcenc_deblock_ctx ctx = harness::frame_deblock_ctx(rec, slice_type, 0);
      for (int l = 0; l < 2; ++l) {
        p.list_size[l] = active[l];
        for (int i = 0; i < active[l]; ++i) {
          const avcenc_ref_field& rf = list[l][static_cast<size_t>(i)];
          p.list[l][i] = &fields[static_cast<size_t>(2 * rf.id + rf.bottom)]->frame;
          ctx.ref_id[l][i] = 2 * rf.id + rf.bottom;
        }
      }
      // No direct prediction from the co-located first field of this very frame (see `direct`).
      if (slice_type == 1 && !list[1].empty() && list[1][0].id == first) p.direct = false;
      std::vector<avcenc_coded_mb> mbs;
      const int32_t r = intra ? avcenc_picture_code_intra(pool.get(), &p.base, &mbs) : avcenc_picture_code_inter(pool.get(), &p, &mbs);
      if (r < 0) {
        out.result = r;
        return out;
      }
      avcenc_picture_slices ps = picture_slices(sps, pps, wm, o, starts, slice_type, f == 0 && bottom == 0);
      ps.nal_ref_idc = st.reference ? 2 : 0;
      ps.frame_num = frame_num;
      ps.pic_order_cnt_lsb = poc;
      ps.field_pic_flag = 1;
      ps.bottom_field_flag = bottom;
      ps.num_ref_idx_active[0] = std::max(1, active[0]);
      ps.num_ref_idx_active[1] = std::max(1, active[1]);
      ps.direct_spatial_mv_pred_flag = o.spatial;
      const int32_t w = avcenc_picture_write(&ps, &mbs, &cs.rbsp, &cs.out);
      if (w < 0) {
        out.result = w;
        return out;
      }
      avcenc_picture_deblock(&mbs, wm, slice_of.data(), &ctx);
      out.mbs.push_back(mbs);
      if (!st.reference) continue;
      // The field as a reference: its lines of the reconstruction, padded, with its motion for
      // the direct prediction of later B fields.
      auto fld = std::make_unique<Field>();
      for (int c = 0; c < 3; ++c)
        avcenc_pad_plane(rec.plane(c) + bottom * rec.pitch(c), 2 * rec.pitch(c), c ? W / 2 : W, c ? H / 4 : H / 2,
                         c ? kRefPad / 2 : kRefPad, &fld->planes[c]);
      for (int c = 0; c < 3; ++c) fld->frame.plane[c] = &fld->planes[c];
      fld->frame.poc = poc;
      fld->frame.parity = bottom;
      fld->frame.mbs = out.mbs.back().data();
      for (int l = 0; l < 2; ++l)
        for (int i = 0; i < p.list_size[l]; ++i) fld->frame.list_poc[l][i] = p.list[l][i]->poc;
      fields[2 * f + static_cast<size_t>(bottom)] = std::move(fld);
      if (bottom == 0) {
        // The first field enters the store (the sliding window runs now, as in the decoder);
        // the second joins it as the same frame.
        avcenc_ref_entry e;
        e.id = static_cast<int32_t>(f);
        e.frame_num = frame_num;
        e.poc = poc;
        avcenc_ref_store_mark(&store, e, f == 0);
      }
    }
    if (st.reference) ++frame_num;
  }
  out.stream = cs.bytes();
  return out;
}

}  // namespace avcenc::seqtest
