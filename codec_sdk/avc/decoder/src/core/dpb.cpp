/*
 * Computes how many frames the decoded picture buffer holds and the order counts of each new
 * picture. The size depends on the SPS alone. The order counts also depend on the state left by
 * the previous call, so pictures must be passed in decoding order with the same state object.
 */
#include "dpb.h"

#include <algorithm>

#include "avc_profiles.h"

namespace zandu::avcdec {

namespace {

int64_t max_dpb_mbs(const avcdec_sps& s) {
  return zandu::avc::level_max_dpb_mbs(s.level_idc, s.profile_idc, s.constraint_set3_flag != 0);
}

}  // namespace

int avcdec_dpb_frames(const avcdec_sps& s) {
  // Without frame_mbs_only_flag a map unit row covers two macroblock rows of the frame, hence the
  // factor 2.
  const int64_t mbs = int64_t(s.pic_width_in_mbs_minus1 + 1) * (s.pic_height_in_map_units_minus1 + 1) *
                      (2 - s.frame_mbs_only_flag);
  const int64_t level_mbs = max_dpb_mbs(s);
  // Level 4 allows 32768 macroblocks; a 120 x 68 picture has 8160, which gives 4 frames.
  int64_t frames = level_mbs == 0 || mbs <= 0 ? 16 : level_mbs / mbs;
  frames = std::clamp<int64_t>(frames, 1, 16);
  if (s.vui_parameters_present_flag && s.vui.bitstream_restriction_flag && s.vui.max_dec_frame_buffering < frames)
    frames = std::max(1, s.vui.max_dec_frame_buffering);
  return int(frames);
}

avcdec_poc avcdec_picture_order_count(avcdec_poc_state& st, const avcdec_sps& s, const std::array<int32_t, 256>& cycle,
                                      const avcdec_slice_header& sh) {
  const int64_t max_frame_num = int64_t{1} << (s.log2_max_frame_num_minus4 + 4);
  const bool idr = sh.idr_pic_flag != 0;
  const bool frame = !sh.field_pic_flag;
  const bool bottom_field = sh.field_pic_flag && sh.bottom_field_flag;
  // A frame_num below the previous one means the counter wrapped: with a maximum of 16, going from
  // 15 to 0 adds 16 to the offset.
  const int64_t frame_num_offset =
      idr ? 0 : (sh.frame_num < st.prev_frame_num ? st.prev_frame_num_offset + max_frame_num : st.prev_frame_num_offset);
  avcdec_poc poc;
  bool mmco5 = false;
  for (int i = 0; i < sh.mmco_count; ++i) mmco5 |= sh.mmco[i].operation == 5;
  if (s.pic_order_cnt_type == 0) {
    if (idr) st.prev_poc_msb = st.prev_poc_lsb = 0;
    const int64_t max_lsb = int64_t{1} << (s.log2_max_pic_order_cnt_lsb_minus4 + 4);
    const int64_t lsb = sh.pic_order_cnt_lsb;
    int64_t msb = st.prev_poc_msb;
    // The lsb wraps too, and a jump of half its range tells the direction. With max_lsb 16 and msb
    // 0, 14 to 2 gives 16 + 2 = 18, while 2 to 14 gives -16 + 14 = -2.
    if (lsb < st.prev_poc_lsb && st.prev_poc_lsb - lsb >= max_lsb / 2) msb += max_lsb;
    else if (lsb > st.prev_poc_lsb && lsb - st.prev_poc_lsb > max_lsb / 2) msb -= max_lsb;
    poc.top = poc.bottom = msb + lsb;
    if (frame) poc.bottom += sh.delta_pic_order_cnt_bottom;
    // Non-reference pictures leave the msb and lsb state alone, so the next picture is measured
    // from the last reference picture.
    if (sh.nal_ref_idc > 0) {
      if (mmco5) {
        // The picture becomes POC 0 for what follows: its top field's count after rebasing.
        st.prev_poc_msb = 0;
        // A frame with top 20 and bottom 18 leaves 2; a top field leaves 0, as its two counts are
        // equal.
        st.prev_poc_lsb = bottom_field ? 0 : poc.top - std::min(poc.top, poc.bottom);
      } else {
        st.prev_poc_msb = msb;
        st.prev_poc_lsb = lsb;
      }
    }
  } else if (s.pic_order_cnt_type == 1) {
    const int n = s.num_ref_frames_in_pic_order_cnt_cycle;
    // An empty cycle forces 0 here, which also keeps the divisions by n below from running.
    int64_t abs_frame_num = n != 0 ? frame_num_offset + sh.frame_num : 0;
    if (sh.nal_ref_idc == 0 && abs_frame_num > 0) --abs_frame_num;
    int64_t expected = 0;
    if (abs_frame_num > 0) {
      int64_t delta_cycle = 0;
      for (int i = 0; i < n; ++i) delta_cycle += cycle[i];
      // With a cycle of 2, 4 and abs_frame_num 3, count is 1 and in_cycle 0: one whole cycle (6)
      // plus the first entry (2) makes 8.
      const int64_t count = (abs_frame_num - 1) / n;
      const int64_t in_cycle = (abs_frame_num - 1) % n;
      expected = count * delta_cycle;
      for (int i = 0; i <= in_cycle; ++i) expected += cycle[i];
    }
    if (sh.nal_ref_idc == 0) expected += s.offset_for_non_ref_pic;
    if (frame) {
      poc.top = expected + sh.delta_pic_order_cnt[0];
      poc.bottom = poc.top + s.offset_for_top_to_bottom_field + sh.delta_pic_order_cnt[1];
    } else if (!bottom_field) {
      poc.top = poc.bottom = expected + sh.delta_pic_order_cnt[0];
    } else {
      poc.top = poc.bottom = expected + s.offset_for_top_to_bottom_field + sh.delta_pic_order_cnt[0];
    }
  } else {
    // Output follows decoding order: frame_num 3 at offset 0 gives 6 for a reference picture and 5
    // for a non-reference one.
    const int64_t t = idr ? 0 : 2 * (frame_num_offset + sh.frame_num) - (sh.nal_ref_idc == 0 ? 1 : 0);
    poc.top = poc.bottom = t;
  }
  // Stored last, since the offset above needs the old values. Operation 5 then restarts numbering
  // from 0 for the next picture, while the returned counts stay as computed.
  st.prev_frame_num = sh.frame_num;
  st.prev_frame_num_offset = frame_num_offset;
  if (mmco5) {
    st.prev_frame_num = 0;
    st.prev_frame_num_offset = 0;
  }
  return poc;
}

}  // namespace zandu::avcdec
