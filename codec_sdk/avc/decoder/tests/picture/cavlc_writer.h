// A test-only CAVLC stream writer for what libx264 never writes: I_PCM macroblocks, Intra16x16
// macroblocks with one luma DC level (field pictures), skip runs, P and B macroblocks with
// explicit vector differences and no residual, under any POC type, reference marking
// (long-term, memory management operations), list modification, explicit weights,
// frame-number gaps and slice order.
#pragma once

#include <cstdint>
#include <vector>

namespace avcdec_test {

struct WriterSps {
  int width_mbs = 4, height_mbs = 3;
  int level_idc = 30;
  int log2_max_frame_num = 4;
  int poc_type = 0;
  int log2_max_poc_lsb = 6;
  bool delta_pic_order_always_zero = false;
  int offset_for_non_ref_pic = 0, offset_for_top_to_bottom_field = 0;
  std::vector<int> offset_for_ref_frame = {2};
  int max_num_ref_frames = 4;
  bool gaps_allowed = false;
  int max_num_reorder_frames = 2;
  int max_dec_frame_buffering = -1;  // -1: max_num_ref_frames
  bool frame_mbs_only = true;  // false: pictures may be fields (height_mbs stays the frame's)
  bool direct_8x8_inference = true;  // false: direct blocks take the vectors of each 4x4 block
};

struct WriterPps {
  int num_ref_idx_default[2] = {1, 1};
  bool weighted_pred = false;
  int weighted_bipred_idc = 0;
  bool deblocking_control = true;
  bool redundant_pic_cnt_present = false;
  // Slice groups (one without these): map type and its parameters.
  int slice_groups = 1;
  int map_type = 0;
  std::vector<int> run_length_minus1, top_left, bottom_right, explicit_ids;
  int change_direction = 0, change_rate_minus1 = 0;
};

struct WriterMb {
  enum Kind { kPcm, kSkip, kP16x16, kBDirect, kB16x16, kI16x16Dc } kind = kSkip;
  int lists = 1;                 // B_16x16: bit 0 L0, bit 1 L1
  int ref[2] = {0, 0};
  int mvd[2][2] = {{0, 0}, {0, 0}};
  uint8_t pcm_seed = 0;          // I_PCM samples: a pattern from the seed and the position
  // I_16x16 (DC prediction, no AC, no chroma): one luma DC level of +1 at this scan
  // position; its neighbours must hold no coefficients (nC 0), so not I_PCM.
  int dc_pos = 0;
};

struct WriterMmco {
  int op;
  int a = 0, b = 0;  // 1, 3: difference_of_pic_nums_minus1 (a); 2: long_term_pic_num (a); 3, 6: idx (b); 4: max + 1 (a)
};

struct WriterSlice {
  int type = 2;  // 0 P, 1 B, 2 I
  int nal_ref_idc = 1;
  bool idr = false;
  int idr_pic_id = 0;
  int frame_num = 0;
  int poc_lsb = 0;
  int delta_poc[2] = {0, 0};
  int first_mb = 0;
  int field = 0;  // 0 frame, 1 top field, 2 bottom field
  bool direct_spatial = true;
  int num_ref_override[2] = {0, 0};  // active counts, 0 for the PPS defaults
  std::vector<std::pair<int, int>> mods[2];  // (modification_of_pic_nums_idc, value)
  bool long_term_reference = false;  // IDR
  std::vector<WriterMmco> mmco;      // adaptive marking when not empty
  // Explicit weights: luma (weight, offset) per entry of each list; chroma left at defaults.
  int luma_denom = 5;
  std::vector<std::pair<int, int>> luma_weights[2];
  int disable_deblocking = 1;
  int redundant_pic_cnt = 0;  // written when the PPS says so
  int change_cycle = 0;       // slice_group_change_cycle (map types 3 to 5)
  std::vector<WriterMb> mbs;  // from first_mb on, in address order
  std::vector<int> mb_addrs;  // the macroblocks' addresses when slice groups reorder them
};

class CavlcWriter {
 public:
  CavlcWriter(const WriterSps& sps, const WriterPps& pps) : sps_(sps), pps_(pps) {}
  std::vector<uint8_t> sps_unit() const;
  std::vector<uint8_t> pps_unit() const;
  std::vector<uint8_t> slice_unit(const WriterSlice& s) const;
  // The SPS, the PPS and the slices' units, one after the other.
  std::vector<uint8_t> stream(const std::vector<WriterSlice>& slices) const;
  // The sample of I_PCM macroblock with `seed` at frame position (x, y) of plane p (0 Y,
  // 1 Cb, 2 Cr).
  static uint8_t pcm_sample(uint8_t seed, int plane, int x, int y);

 private:
  WriterSps sps_;
  WriterPps pps_;
};

}  // namespace avcdec_test
