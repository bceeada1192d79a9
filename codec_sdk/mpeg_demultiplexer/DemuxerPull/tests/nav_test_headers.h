// Hand-made headers of the stream parser library for the navigation tests.
#pragma once

#include "NavCollection.h"

namespace navtest {

// A header marked as parsed (the validity flag is the library's own).
template <class H>
H Valid(H h) {
  struct V : H {
    explicit V(const H& x) : H(x) { this->valid = 1; }
  };
  return static_cast<const H&>(V(h));
}

inline SPL_VES::VESPictureHdr MpegPic(uint32_t type, uint16_t temporalRef) {
  SPL_VES::VESPictureHdr h;
  h.pictureType = type;
  h.temporal_reference = temporalRef;
  return Valid(h);
}

inline SPL_H264::H264HdrSlice Slice(uint8_t sliceType, bool idr, uint32_t frameNum = 0, uint32_t pocLsb = 0) {
  SPL_H264::H264HdrSlice s;
  s.slice_type = sliceType;
  s.nal_unit_type = idr ? 5 : 1;
  s.nal_ref_idc = sliceType == 1 ? 0 : 1;
  s.frame_num = frameNum;
  s.pic_order_cnt_lsb = pocLsb;
  return Valid(s);
}

// Frame-coded, picture order type 0 with 8-bit lsb, 30 frames per second from the VUI.
inline SPL_H264::H264HdrSeqParSet Sps() {
  SPL_H264::H264HdrSeqParSet s;
  s.frame_mbs_only_flag = 1;
  s.pic_order_cnt_type = 0;
  s.log2_max_pic_order_cnt_lsb_minus4 = 4;
  s.log2_max_frame_num_minus4 = 4;
  s.vui_parameters_present_flag = 1;
  s.vui.timing_info_present_flag = 1;
  s.vui.num_units_in_tick = 1;
  s.vui.time_scale = 60;
  return Valid(s);
}

}  // namespace navtest
