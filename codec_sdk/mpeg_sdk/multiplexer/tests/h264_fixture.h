// Hand-built H.264 elementary streams for the scanner and header tests: parameter sets and
// slice headers written bit by bit (Exp-Golomb codes, emulation prevention), slice data
// replaced by filler bytes that cannot form a start code.
#pragma once

#include <cstdint>
#include <vector>

namespace mux_test {

struct h264_writer {
  std::vector<uint8_t> bits_bytes;
  uint32_t acc = 0;
  int used = 0;
  void u(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++used == 8) {
        bits_bytes.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        used = 0;
      }
    }
  }
  void ue(uint32_t v) {
    const uint64_t x = uint64_t{v} + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    u(0, len);
    u(static_cast<uint32_t>(x), len + 1);
  }
  void se(int32_t v) { ue(v <= 0 ? static_cast<uint32_t>(-2 * v) : static_cast<uint32_t>(2 * v - 1)); }
  std::vector<uint8_t> rbsp() {
    u(1, 1);
    while (used) u(0, 1);
    return bits_bytes;
  }
};

// NAL unit with a 4-byte start code and emulation prevention.
inline void put_nal(std::vector<uint8_t>& out, uint8_t header, const std::vector<uint8_t>& rbsp, int filler = 0) {
  out.insert(out.end(), {0, 0, 0, 1, header});
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  for (int k = 0; k < filler; ++k) out.push_back(0x55);
}

struct h264_sps_fields {
  uint32_t sps_id = 0;
  int frame_mbs_only = 1;
  uint32_t width_mbs = 11, height_map_units = 9;
  uint32_t num_units_in_tick = 1, time_scale = 50;
  bool timing = true;
  bool vui = true;
  uint32_t level = 30;
};

inline std::vector<uint8_t> sps_rbsp(const h264_sps_fields& f) {
  h264_writer w;
  w.u(77, 8);  // Main
  w.u(0, 8);
  w.u(f.level, 8);
  w.ue(f.sps_id);
  w.ue(0);  // log2_max_frame_num - 4: 4 bits
  w.ue(0);  // pic_order_cnt_type
  w.ue(2);  // log2_max_poc_lsb - 4: 6 bits
  w.ue(1);  // num_ref_frames
  w.u(0, 1);
  w.ue(f.width_mbs - 1);
  w.ue(f.height_map_units - 1);
  w.u(static_cast<uint32_t>(f.frame_mbs_only), 1);
  if (!f.frame_mbs_only) w.u(0, 1);  // no MBAFF
  w.u(1, 1);                          // direct_8x8_inference
  w.u(0, 1);                          // no cropping
  w.u(f.vui ? 1 : 0, 1);              // VUI
  if (!f.vui) return w.rbsp();
  w.u(0, 1);
  w.u(0, 1);
  w.u(0, 1);
  w.u(0, 1);
  w.u(f.timing ? 1 : 0, 1);
  if (f.timing) {
    w.u(f.num_units_in_tick, 32);
    w.u(f.time_scale, 32);
    w.u(1, 1);
  }
  w.u(0, 1);
  w.u(0, 1);
  w.u(0, 1);  // pic_struct_present
  w.u(0, 1);  // bitstream restriction
  return w.rbsp();
}

inline std::vector<uint8_t> pps_rbsp(uint32_t pps_id = 0, uint32_t sps_id = 0) {
  h264_writer w;
  w.ue(pps_id);
  w.ue(sps_id);
  w.u(0, 1);
  w.u(0, 1);
  w.ue(0);
  w.ue(0);
  w.ue(0);
  w.u(0, 1);
  w.u(0, 2);
  w.se(0);
  w.se(0);
  w.se(0);
  w.u(1, 1);
  w.u(0, 1);
  w.u(0, 1);
  return w.rbsp();
}

// A slice header of an I (slice_type 7) or P (5) slice, pic_order_cnt_type 0.
// `mmco5`: a reference slice whose marking ends with memory_management_control_operation 5.
inline std::vector<uint8_t> slice_rbsp(bool idr, bool p_slice, uint32_t frame_num, int field, int bottom, uint32_t poc_lsb,
                                       uint32_t pps_id = 0, bool mmco5 = false) {
  h264_writer w;
  w.ue(0);
  w.ue(p_slice ? 5 : 7);
  w.ue(pps_id);
  w.u(frame_num & 15, 4);
  if (field >= 0) {
    w.u(static_cast<uint32_t>(field), 1);
    if (field) w.u(static_cast<uint32_t>(bottom), 1);
  }
  if (idr) w.ue(0);
  w.u(poc_lsb & 63, 6);
  if (p_slice) {
    w.u(0, 1);  // num_ref_idx_override
    w.u(0, 1);  // ref_pic_list_modification_flag_l0
  }
  if (idr) {
    w.u(0, 1);
    w.u(0, 1);
  } else {
    w.u(mmco5 ? 1 : 0, 1);  // adaptive_ref_pic_marking_mode_flag
    if (mmco5) {
      w.ue(5);
      w.ue(0);
    }
  }
  w.se(0);  // slice_qp_delta
  return w.rbsp();
}

// Field-coded pictures: frame k is a top field (POC 2k) and a bottom field (POC 2k + 1) of
// frame_num k; frame 0 is an IDR top field with an I bottom field.
inline std::vector<uint8_t> field_stream(int frames, h264_sps_fields sps = {}) {
  sps.frame_mbs_only = 0;
  sps.height_map_units = 5;
  std::vector<uint8_t> out;
  put_nal(out, 0x09, {0xF0});  // access unit delimiter
  put_nal(out, 0x67, sps_rbsp(sps));
  put_nal(out, 0x68, pps_rbsp());
  for (int k = 0; k < frames; ++k) {
    if (k > 0) put_nal(out, 0x09, {0x30});
    put_nal(out, k == 0 ? 0x65 : 0x61, slice_rbsp(k == 0, k > 0, k, 1, 0, 2 * k), 40);
    put_nal(out, 0x61, slice_rbsp(false, k > 0, k, 1, 1, 2 * k + 1), 30);
  }
  return out;
}

// Frame-coded pictures with the given parameter sets.
inline std::vector<uint8_t> frame_stream(int frames, const h264_sps_fields& sps, uint32_t pps_id = 0) {
  std::vector<uint8_t> out;
  put_nal(out, 0x67, sps_rbsp(sps));
  put_nal(out, 0x68, pps_rbsp(pps_id, sps.sps_id));
  for (int k = 0; k < frames; ++k)
    put_nal(out, k == 0 ? 0x65 : 0x61, slice_rbsp(k == 0, k > 0, k, -1, 0, 2 * k, pps_id), 50);
  return out;
}

}  // namespace mux_test
