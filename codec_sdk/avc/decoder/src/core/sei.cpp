/*
 * Reads one SEI message per call from a bit reader into a state record that persists between
 * calls. The type and size come first, then a handler for the few payload types of interest, and
 * finally a skip to the end computed from the size, so a handler may stop early. Buffering period
 * messages look up their SPS by the id they carry, while picture timing relies on the SPS passed
 * in. Caption blocks pile up in the state, and nothing here resets their count.
 */
#include "sei.h"

#include <algorithm>
#include <cstring>

#include "avc_tables.h"

namespace zandu::avcdec {

namespace {

// Bytes of 255 add up and continue the number, and the first other byte ends it: 255, 255, 5 gives
// 515. The output is written only on success.
bool read_ff_coded(avcdec_bitreader& br, int64_t* out) {
  int64_t value = 0;
  for (;;) {
    if (br.bits_left() < 8) return false;
    const uint32_t b = br.bits(8);
    value += b;
    if (b != 255) break;
    // Ends a long run of 255 bytes before the sum can grow without limit.
    if (value > (int64_t{1} << 31)) return false;
  }
  *out = value;
  return true;
}

void store_caption(avcdec_sei_state& st, avcdec_bitreader& br, int64_t bytes) {
  // Blocks after the 32nd are dropped, and a block is cut to 256 bytes; the caller skips whatever
  // stays unread.
  if (st.caption_count >= 32) return;
  uint8_t* dst = st.captions[st.caption_count];
  const int64_t kept = std::min<int64_t>(bytes, 256);
  for (int64_t i = 0; i < kept; ++i) dst[i] = uint8_t(br.bits(8));
  st.caption_bytes[st.caption_count] = int32_t(kept);
  ++st.caption_count;
}

void buffering_period(avcdec_sei_state& st, avcdec_bitreader& br, const avcdec_param_sets& sets) {
  const uint32_t id = br.ue();
  if (id > 31) return;
  // The selection is recorded before the SPS is checked, so it holds even if that SPS is not valid
  // or has no VUI.
  st.sps_id = int32_t(id);
  st.sps_selected = true;
  const avcdec_sps& s = sets.sps[id];
  if (!s.valid || !s.vui_parameters_present_flag) return;
  // Index 0 is NAL and 1 is VCL, which is also their order in the message; an absent HRD sends no
  // bits and leaves its old values.
  const avcdec_hrd* hrds[2] = {s.vui.nal_hrd_parameters_present_flag ? &s.vui.nal_hrd : nullptr,
                               s.vui.vcl_hrd_parameters_present_flag ? &s.vui.vcl_hrd : nullptr};
  for (int k = 0; k < 2; ++k) {
    if (!hrds[k]) continue;
    const int n = hrds[k]->initial_cpb_removal_delay_length_minus1 + 1;
    for (int i = 0; i <= hrds[k]->cpb_cnt_minus1; ++i) {
      st.initial_cpb_removal_delay[k][i] = br.bits(n);
      st.initial_cpb_removal_delay_offset[k][i] = br.bits(n);
    }
  }
}

// Field widths and even the presence of fields come from the SPS, so without a valid one with VUI
// the message cannot be read and the state stays as it was.
void picture_timing(avcdec_sei_state& st, avcdec_bitreader& br, const avcdec_sps* s) {
  if (!s || !s->valid || !s->vui_parameters_present_flag) return;
  const avcdec_vui& v = s->vui;
  if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag) {
    // The NAL HRD supplies the lengths when both are present.
    const avcdec_hrd& h = v.nal_hrd_parameters_present_flag ? v.nal_hrd : v.vcl_hrd;
    st.cpb_removal_delay = br.bits(h.cpb_removal_delay_length_minus1 + 1);
    st.dpb_output_delay = br.bits(h.dpb_output_delay_length_minus1 + 1);
  }
  if (!v.pic_struct_present_flag) return;
  const int32_t pic_struct = int32_t(br.bits(4));
  const int n = avc::num_clock_ts[pic_struct];
  // Without any HRD the time offset has 24 bits; a length of 0 means it is not sent.
  const int offset_bits = v.nal_hrd_parameters_present_flag ? v.nal_hrd.time_offset_length
                          : v.vcl_hrd_parameters_present_flag ? v.vcl_hrd.time_offset_length
                                                              : 24;
  for (int i = 0; i < n; ++i) {
    avcdec_clock_timestamp& t = st.timestamps[i];
    // Clearing first keeps values of an earlier message out of the fields this one does not send.
    t = {};
    t.clock_timestamp_flag = int32_t(br.bit());
    if (!t.clock_timestamp_flag) continue;
    t.ct_type = int32_t(br.bits(2));
    t.nuit_field_based_flag = int32_t(br.bit());
    t.counting_type = int32_t(br.bits(5));
    t.full_timestamp_flag = int32_t(br.bit());
    t.discontinuity_flag = int32_t(br.bit());
    t.cnt_dropped_flag = int32_t(br.bit());
    t.n_frames = int32_t(br.bits(8));
    if (t.full_timestamp_flag) {
      t.seconds_value = int32_t(br.bits(6));
      t.minutes_value = int32_t(br.bits(6));
      t.hours_value = int32_t(br.bits(5));
    } else {
      // The short form is nested: minutes can follow only seconds, and hours only minutes.
      t.seconds_flag = int32_t(br.bit());
      if (t.seconds_flag) {
        t.seconds_value = int32_t(br.bits(6));
        t.minutes_flag = int32_t(br.bit());
        if (t.minutes_flag) {
          t.minutes_value = int32_t(br.bits(6));
          t.hours_flag = int32_t(br.bit());
          if (t.hours_flag) t.hours_value = int32_t(br.bits(5));
        }
      }
    }
    if (offset_bits > 0) t.time_offset = int32_t(br.bits(offset_bits));
  }
  st.pic_struct = pic_struct;
  // A pic_struct for which the table gives no clock timestamps is stored but marked as not valid.
  st.pic_struct_valid = n > 0;
}

}  // namespace

int avcdec_parse_sei_message(avcdec_sei_state& st, avcdec_bitreader& br, const avcdec_param_sets& sets,
                             const avcdec_sps* active_sps) {
  int64_t type, size;
  if (!read_ff_coded(br, &type) || !read_ff_coded(br, &size)) return 0;
  st.payload_type = int32_t(type);
  st.payload_size = int32_t(size);
  const int64_t whole_bytes = br.bits_left() / 8;
  // User data is still useful when cut off, so types 4 and 5 shrink to the bytes left. Other types
  // use up the remaining whole bytes and end the reading.
  if (size > whole_bytes) {
    if (type == 4 || type == 5) {
      size = whole_bytes;
    } else {
      br.skip(whole_bytes * 8);
      return 0;
    }
  }
  if (size == 0) return 0;
  const int64_t start = br.position();
  switch (type) {
    case 0: buffering_period(st, br, sets); break;
    case 1: picture_timing(st, br, active_sps); break;
    case 4:
      // The first three bytes are not stored, so a payload of 10 bytes gives a block of 7, and one
      // of exactly 3 still counts as an empty block. Type 5 is stored from its first byte.
      if (size >= 3) {
        br.skip(24);
        store_caption(st, br, size - 3);
      }
      break;
    case 5: store_caption(st, br, size); break;
    default: break;
  }
  // The payload's own end, whatever the message read of it.
  const int64_t end = start + size * 8;
  br.skip(end - br.position());
  br.byte_align();
  return 1;
}

}  // namespace zandu::avcdec
