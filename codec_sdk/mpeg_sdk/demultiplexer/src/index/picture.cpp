// Picture analysis for the index.
#include "picture.h"

#include <cstring>

#include "avc_profiles.h"
#include "es_bits.h"

namespace mpgdmux_impl {
namespace {

// es_bits sets its end flag once its look-ahead reaches the end; a header is damaged only when
// more bits were consumed than the unit holds.
bool overrun(const es_bits& r) {
  // cur - taken is the unit's first byte and bits counts what is loaded but unread: 8 bytes taken
  // with 20 bits left means 44 consumed.
  const uint64_t size = uint64_t(r.end - (r.cur - r.taken));
  return uint64_t(r.taken) * 8 - uint64_t(r.bits) > size * 8;
}

// Exp-Golomb codes over es_bits.
uint32_t ue(es_bits& r) {
  // Counts leading zeros, then reads that many bits: 00101 gives 3 + 1 = 4. The loop stops on
  // overrun or at 32 zeros, so callers have to check overrun and value ranges themselves.
  int zeros = 0;
  while (zeros < 32 && es_bits_read(&r, 1) == 0) {
    if (overrun(r)) return 0;
    ++zeros;
  }
  if (zeros == 0) return 0;
  if (zeros >= 32) return UINT32_MAX;
  return (1u << zeros) - 1 + es_bits_read(&r, uint32_t(zeros));
}
int32_t se(es_bits& r) {
  // Odd codes are positive, even ones negative or zero: 3 gives 2, 4 gives -2.
  uint32_t k = ue(r);
  return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
}

// Nothing is stored; the list is walked because its length in bits depends on the deltas. Once
// next becomes 0, as with a first delta of -8, the remaining entries take no bits.
void skip_scaling_list(es_bits& r, int size) {
  int32_t last = 8, next = 8;
  for (int j = 0; j < size && !overrun(r); ++j) {
    if (next != 0) next = (last + se(r) + 256) % 256;
    last = next == 0 ? last : next;
  }
}

void parse_sps(H264State& h, es_bits& r) {
  // Filled as a local copy and stored only at the end, so a set that is refused leaves the earlier
  // one with the same id in force.
  H264Sps s;
  s.profile_idc = es_bits_read(&r, 8);
  es_bits_read(&r, 16);  // constraint flags, level
  uint32_t id = ue(r);
  if (id >= 32) return;
  // Other profiles do not carry these fields and keep the defaults, chroma_format_idc 1 among
  // them.
  if (zandu::avc::profile_has_chroma_info(int(s.profile_idc))) {
    s.chroma_format_idc = ue(r);
    if (s.chroma_format_idc == 3) s.separate_colour_plane = es_bits_read(&r, 1);
    ue(r);
    ue(r);
    es_bits_read(&r, 1);
    if (es_bits_read(&r, 1)) {
      // The first six lists are 4x4 with 16 entries, the later ones 8x8 with 64; only 4:4:4 has
      // all twelve.
      int lists = s.chroma_format_idc != 3 ? 8 : 12;
      for (int i = 0; i < lists && !overrun(r); ++i)
        if (es_bits_read(&r, 1)) skip_scaling_list(r, i < 6 ? 16 : 64);
    }
  }
  s.log2_max_frame_num = ue(r) + 4;
  s.poc_type = ue(r);
  if (s.poc_type == 0) {
    s.log2_max_poc_lsb = ue(r) + 4;
  } else if (s.poc_type == 1) {
    s.delta_pic_order_always_zero = es_bits_read(&r, 1);
    s.offset_for_non_ref_pic = se(r);
    s.offset_for_top_to_bottom_field = se(r);
    uint32_t n = ue(r);
    // The standard allows at most 255 offsets; the test also bounds the loop that fills the
    // vector.
    if (n > 255) return;
    for (uint32_t i = 0; i < n; ++i) s.offset_for_ref_frame.push_back(se(r));
  }
  ue(r);                 // max_num_ref_frames
  es_bits_read(&r, 1);   // gaps_in_frame_num_value_allowed_flag
  ue(r);
  ue(r);                 // picture size in macroblocks
  s.frame_mbs_only = es_bits_read(&r, 1);
  // The rest (VUI with its HRD parameters) is not needed for slice headers and order counts.
  if (overrun(r) || s.log2_max_frame_num > 16 || s.log2_max_poc_lsb > 16 || s.poc_type > 2) return;
  // Slice parsing and the order count use the two log2 values as read widths and shift counts,
  // hence the limit of 16 above.
  s.valid = true;
  h.sps[id] = s;
  h.any_sps = true;
  h.sps_seen = true;
}

void parse_pps(H264State& h, es_bits& r) {
  // Stored only when read whole. Whether the SPS it names is valid is checked by parse_slice, not
  // here.
  H264Pps p;
  uint32_t id = ue(r);
  p.sps_id = ue(r);
  if (id >= 256 || p.sps_id >= 32) return;
  es_bits_read(&r, 1);  // entropy_coding_mode_flag
  p.bottom_field_pic_order_in_frame_present = es_bits_read(&r, 1);
  uint32_t groups = ue(r) + 1;
  if (groups > 8) return;
  if (groups > 1) {
    // Slice group data is read only to reach the fields behind it; the map type decides how much
    // there is.
    uint32_t type = ue(r);
    if (type == 0) {
      for (uint32_t i = 0; i < groups; ++i) ue(r);
    } else if (type == 2) {
      for (uint32_t i = 0; i + 1 < groups; ++i) { ue(r); ue(r); }
    } else if (type >= 3 && type <= 5) {
      es_bits_read(&r, 1);
      ue(r);
    } else if (type == 6) {
      uint32_t units = ue(r) + 1;
      // Becomes the smallest width that can number the groups: 3 groups need 2 bits per unit, 8
      // need 3.
      uint32_t bits = 0;
      while ((1u << bits) < groups) ++bits;
      if (units > (1u << 20)) return;
      for (uint32_t i = 0; i < units; ++i) es_bits_read(&r, bits);
    }
  }
  p.num_ref_idx_l0_default = ue(r) + 1;
  p.num_ref_idx_l1_default = ue(r) + 1;
  p.weighted_pred = es_bits_read(&r, 1);
  p.weighted_bipred_idc = es_bits_read(&r, 2);
  se(r);
  se(r);
  se(r);
  es_bits_read(&r, 1);  // deblocking_filter_control_present_flag
  es_bits_read(&r, 1);  // constrained_intra_pred_flag
  p.redundant_pic_cnt_present = es_bits_read(&r, 1);
  if (overrun(r) || p.num_ref_idx_l0_default > 32 || p.num_ref_idx_l1_default > 32) return;
  p.valid = true;
  h.pps[id] = p;
}

// Slice header through dec_ref_pic_marking. False when it cannot be used.
bool parse_slice(const H264State& h, es_bits& r, uint32_t nal_type, uint32_t nal_ref_idc, H264Slice* out) {
  // The fields carry no lengths, so each must be read in order and at the width the PPS and its
  // SPS dictate, even when the value is thrown away. out is written only on success.
  H264Slice s;
  s.nal_type = nal_type;
  s.nal_ref_idc = nal_ref_idc;
  ue(r);  // first_mb_in_slice
  s.slice_type = ue(r) % 5;
  s.pps_id = ue(r);
  if (s.pps_id >= 256 || !h.pps[s.pps_id].valid) return false;
  const H264Pps& pps = h.pps[s.pps_id];
  const H264Sps& sps = h.sps[pps.sps_id];
  if (!sps.valid) return false;
  if (sps.separate_colour_plane) es_bits_read(&r, 2);
  s.frame_num = es_bits_read(&r, sps.log2_max_frame_num);
  if (!sps.frame_mbs_only) {
    s.field_pic = es_bits_read(&r, 1);
    if (s.field_pic) s.bottom_field = es_bits_read(&r, 1);
  }
  const bool idr = nal_type == 5;
  if (idr) s.idr_pic_id = ue(r);
  if (sps.poc_type == 0) {
    s.poc_lsb = es_bits_read(&r, sps.log2_max_poc_lsb);
    if (pps.bottom_field_pic_order_in_frame_present && !s.field_pic) s.delta_poc_bottom = se(r);
  }
  if (sps.poc_type == 1 && !sps.delta_pic_order_always_zero) {
    s.delta_poc[0] = se(r);
    if (pps.bottom_field_pic_order_in_frame_present && !s.field_pic) s.delta_poc[1] = se(r);
  }
  if (pps.redundant_pic_cnt_present) ue(r);
  const uint32_t type = s.slice_type;  // 0 P, 1 B, 2 I, 3 SP, 4 SI
  uint32_t l0 = pps.num_ref_idx_l0_default, l1 = pps.num_ref_idx_l1_default;
  if (type == 1) es_bits_read(&r, 1);  // direct_spatial_mv_pred_flag
  if (type == 0 || type == 1 || type == 3) {
    // The slice may override the default reference counts, which decide how many weight entries
    // are read further down.
    if (es_bits_read(&r, 1)) {
      l0 = ue(r) + 1;
      if (type == 1) l1 = ue(r) + 1;
    }
  }
  if (l0 > 32 || l1 > 32) return false;
  // ref_pic_list_modification
  for (int list = 0; list < (type == 1 ? 2 : 1) && type != 2 && type != 4; ++list) {
    if (es_bits_read(&r, 1)) {
      // Operation 3 ends the list and the others carry one value; the guard bounds a damaged list.
      for (int guard = 0; guard < 100 && !overrun(r); ++guard) {
        uint32_t op = ue(r);
        if (op == 3) break;
        ue(r);
      }
    }
  }
  // pred_weight_table
  if ((pps.weighted_pred && (type == 0 || type == 3)) || (pps.weighted_bipred_idc == 1 && type == 1)) {
    ue(r);
    // Separately coded colour planes are each treated like monochrome, so they carry no chroma
    // weights.
    const bool chroma = sps.chroma_format_idc != 0 && !sps.separate_colour_plane;
    if (chroma) ue(r);
    for (int list = 0; list < (type == 1 ? 2 : 1); ++list) {
      uint32_t n = list == 0 ? l0 : l1;
      for (uint32_t i = 0; i < n && !overrun(r); ++i) {
        if (es_bits_read(&r, 1)) { se(r); se(r); }
        if (chroma && es_bits_read(&r, 1)) { se(r); se(r); se(r); se(r); }
      }
    }
  }
  // dec_ref_pic_marking
  if (nal_ref_idc) {
    if (idr) {
      es_bits_read(&r, 2);
    } else if (es_bits_read(&r, 1)) {
      for (int guard = 0; guard < 100 && !overrun(r); ++guard) {
        uint32_t op = ue(r);
        if (op == 0) break;
        if (op == 5) s.mmco5 = true;
        // Operations 1, 2, 4 and 6 take one value, 3 takes two and 5 none; a wrong count would
        // misalign the operations after it.
        if (op == 1 || op == 3) ue(r);
        if (op == 2) ue(r);
        if (op == 3 || op == 6) ue(r);
        if (op == 4) ue(r);
      }
    }
  }
  // Refuses a header cut off by the end of the data. In state kNeedMore the same bytes are parsed
  // again together with the next packet's.
  if (overrun(r)) return false;
  *out = s;
  return true;
}

// 7.4.1.2.4: does this slice begin a new picture?
bool new_picture(const H264State& h, const H264Slice& s) {
  if (!h.have_prev_slice) return true;
  const H264Slice& p = h.prev_slice;
  const H264Sps& sps = h.sps[h.pps[s.pps_id].sps_id];
  if (s.frame_num != p.frame_num || s.pps_id != p.pps_id || s.field_pic != p.field_pic ||
      s.bottom_field != p.bottom_field)
    return true;
  // Only zero against non-zero matters: 3 after 2 can be the same picture, 0 after 2 is a new one.
  if ((s.nal_ref_idc == 0) != (p.nal_ref_idc == 0)) return true;
  if (sps.poc_type == 0 && (s.poc_lsb != p.poc_lsb || s.delta_poc_bottom != p.delta_poc_bottom)) return true;
  if (sps.poc_type == 1 && (s.delta_poc[0] != p.delta_poc[0] || s.delta_poc[1] != p.delta_poc[1])) return true;
  if ((s.nal_type == 5) != (p.nal_type == 5)) return true;
  if (s.nal_type == 5 && p.nal_type == 5 && s.idr_pic_id != p.idr_pic_id) return true;
  return false;
}

// 8.2.1: picture order count of a new picture; updates the process state.
int32_t picture_order_count(H264State& h, const H264Slice& s) {
  // Changes the history in h, so it must run once per new picture and in decoding order, second
  // fields included.
  const H264Sps& sps = h.sps[h.pps[s.pps_id].sps_id];
  const bool idr = s.nal_type == 5;
  int32_t top = 0, bottom = 0;
  const uint32_t max_frame_num = 1u << sps.log2_max_frame_num;
  if (sps.poc_type == 0) {
    int32_t prev_msb, prev_lsb;
    if (idr) {
      prev_msb = prev_lsb = 0;
    } else if (h.prev_ref_mmco5) {
      prev_msb = 0;
      prev_lsb = h.prev_ref_bottom_field ? 0 : h.prev_ref_top_poc;
    } else {
      prev_msb = h.prev_poc_msb;
      prev_lsb = h.prev_poc_lsb;
    }
    const int32_t max_lsb = int32_t(1u << sps.log2_max_poc_lsb);
    const int32_t lsb = int32_t(s.poc_lsb);
    int32_t msb;
    // A drop of at least half the range, or a rise of more than half, means the low bits wrapped.
    // With max_lsb 16, prev_msb 0 and prev_lsb 14, lsb 2 gives msb 16 and top 18; with prev_msb 16
    // and prev_lsb 1, lsb 15 falls back to msb 0 and top 15.
    if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) msb = prev_msb + max_lsb;
    else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) msb = prev_msb - max_lsb;
    else msb = prev_msb;
    top = msb + lsb;
    bottom = s.field_pic ? msb + lsb : top + s.delta_poc_bottom;
    // Only reference pictures move the base from which the next order count is predicted.
    if (s.nal_ref_idc) {
      h.prev_poc_msb = s.mmco5 ? 0 : msb;
      h.prev_poc_lsb = s.mmco5 ? (s.bottom_field ? 0 : top - std::min(top, bottom)) : lsb;
    }
  } else {
    int32_t prev_offset = h.prev_ref_mmco5 ? 0 : h.prev_frame_num_offset;
    // A frame_num below the previous one means that it wrapped: with a maximum of 16, 15 followed
    // by 0 adds 16.
    int32_t offset = idr ? 0 : (h.prev_frame_num > s.frame_num ? prev_offset + int32_t(max_frame_num) : prev_offset);
    if (sps.poc_type == 1) {
      const int32_t cycle_len = int32_t(sps.offset_for_ref_frame.size());
      // An empty cycle forces 0, which also keeps the divisions below from running with a
      // cycle_len of zero.
      int32_t abs_frame = cycle_len ? offset + int32_t(s.frame_num) : 0;
      if (s.nal_ref_idc == 0 && abs_frame > 0) --abs_frame;
      int32_t expected = 0;
      if (abs_frame > 0) {
        int32_t delta_cycle = 0;
        for (int32_t v : sps.offset_for_ref_frame) delta_cycle += v;
        // With offsets {2, 4} and abs_frame 5, two full cycles give 12 and the first step of the
        // next gives 2, so expected is 14.
        int32_t cycles = (abs_frame - 1) / cycle_len, in_cycle = (abs_frame - 1) % cycle_len;
        expected = cycles * delta_cycle;
        for (int32_t i = 0; i <= in_cycle; ++i) expected += sps.offset_for_ref_frame[size_t(i)];
      }
      if (s.nal_ref_idc == 0) expected += sps.offset_for_non_ref_pic;
      if (!s.field_pic) {
        top = expected + s.delta_poc[0];
        bottom = top + sps.offset_for_top_to_bottom_field + s.delta_poc[1];
      } else if (!s.bottom_field) {
        top = bottom = expected + s.delta_poc[0];
      } else {
        top = bottom = expected + sps.offset_for_top_to_bottom_field + s.delta_poc[0];
      }
    } else {
      // In this type output follows decoding order: frame_num 3 with offset 0 gives 6 for a
      // reference picture and 5 for a non-reference one.
      int32_t t = idr ? 0 : (s.nal_ref_idc == 0 ? 2 * (offset + int32_t(s.frame_num)) - 1
                                                : 2 * (offset + int32_t(s.frame_num)));
      top = bottom = t;
    }
    h.prev_frame_num_offset = s.mmco5 ? 0 : offset;
    h.prev_frame_num = s.mmco5 ? 0 : s.frame_num;
  }
  if (s.nal_ref_idc) {
    h.prev_ref_mmco5 = s.mmco5;
    h.prev_ref_bottom_field = s.field_pic && s.bottom_field;
    h.prev_ref_top_poc = top;
  }
  // A frame is ordered by the earlier of its fields, a single field by its own count.
  if (!s.field_pic) return std::min(top, bottom);
  return s.bottom_field ? bottom : top;
}

// The NAL unit body without emulation-prevention bytes.
void unescape(const uint8_t* b, size_t n, std::vector<uint8_t>& out) {
  // Turns 00 00 03 01 into 00 00 01; left in, the extra byte would shift all header fields after
  // it. Clearing out lets the caller reuse one buffer for its units.
  out.clear();
  int zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    if (zeros >= 2 && b[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = b[i] == 0 ? zeros + 1 : 0;
    out.push_back(b[i]);
  }
}

}  // namespace

// Fills the entry from the first picture header found. Sequence and GOP headers before it only set
// flags and ask for more data; a rescan of accumulated bytes sets the same bits again, which
// changes nothing.
void analyse_mpeg2_picture(PictureState& st, mpgdmux_index_entry& e, const uint8_t* b, size_t n) {
  for (size_t i = 0; i + 3 < n; ++i) {
    // A byte above 1 cannot be part of a 00 00 01 prefix, so the three positions whose prefix
    // would include it are passed at once.
    if (b[i + 2] > 1) { i += 2; continue; }
    if (b[i] || b[i + 1] || b[i + 2] != 1) continue;
    const uint8_t code = b[i + 3];
    if (code == 0xB3) { e.flags |= 1; st.state = kNeedMore; }
    else if (code == 0xB8) { e.flags |= 2; st.state = kNeedMore; }
    else if (code == 0x00) {
      if (i + 5 >= n) return;
      e.order = uint16_t(uint32_t(b[i + 4]) << 2 | b[i + 5] >> 6);
      e.picture_type = uint8_t((b[i + 5] >> 3) & 7);
      if (e.picture_type == 1) e.flags |= 4;
      st.state = kAnalysisComplete;
      return;
    }
  }
}

void analyse_h264_picture(PictureState& st, mpgdmux_index_entry& e, const uint8_t* b, size_t n) {
  // Works on a copy because unfinished data is parsed again from its start. The copy is committed
  // when a picture is recorded, so a repeated parse does not advance the order-count history
  // twice.
  H264State h = st.h264;
  std::vector<uint8_t> rbsp;
  size_t i = 0;
  auto next_start = [&](size_t from) {
    for (size_t k = from; k + 2 < n; ++k)
      if (b[k] == 0 && b[k + 1] == 0 && b[k + 2] == 1) return k;
    return n;
  };
  i = next_start(0);
  while (i < n) {
    size_t body = i + 3;
    // A unit ending at the data's end may continue in the next packet; only headers whose
    // bits all lie inside are used (the bit reader's end flag tells).
    if (body >= n) break;
    // The next start code is looked for after the unit's header byte, so a unit is never
    // shorter than that byte (00 00 01 00 00 01 is an empty unit, not a negative length).
    size_t end = next_start(body + 1);
    const uint8_t nal = b[body];
    // Moved on before the checks below, so a skipped unit cannot stall the loop.
    i = end;
    if (nal & 0x80) continue;
    // 0x65, for example, splits into type 5 and reference value 3.
    const uint32_t type = nal & 31, ref = (nal >> 5) & 3;
    unescape(b + body + 1, end - body - 1, rbsp);
    es_bits r;
    es_bits_init(&r, rbsp.size(), rbsp.data());
    switch (type) {
      case 7:
        parse_sps(h, r);
        // After a first field the entry is already filled and only the second field is awaited, so
        // a header in between must not reset that state.
        if (st.state != kFirstField) st.state = kNeedMore;
        break;
      case 8:
        if (h.any_sps) {
          parse_pps(h, r);
          if (st.state != kFirstField) st.state = kNeedMore;
        }
        break;
      case 9:
        if (st.state != kFirstField) st.state = kNeedMore;
        break;
      case 1: case 2: case 5: {
        if (!h.any_sps) break;
        H264Slice s;
        if (!parse_slice(h, r, type, ref, &s)) break;
        bool fresh = new_picture(h, s);
        h.prev_slice = s;
        h.have_prev_slice = true;
        if (!fresh) break;
        if (st.state == kFirstField) {
          // Called only for its effect on the order-count history; the entry keeps the first
          // field's values.
          picture_order_count(h, s);
          st.h264 = h;
          st.state = kAnalysisComplete;
          return;
        }
        int32_t poc = picture_order_count(h, s);
        // Maps slice types P, B, I, SP, SI to the MPEG-2 picture numbering, 1 for I, 2 for P, 3
        // for B. The picture's first slice alone decides.
        static const uint8_t types[5] = {2, 3, 1, 2, 1};
        e.picture_type = types[s.slice_type];
        // Keeps the low 16 bits, so an order count of -2 is stored as 65534.
        e.order = uint16_t(poc);
        // An IDR picture after a new SPS gets 3 | 4 = 7. With no SPS since the last recorded
        // picture, an order count of 0 sets 2 instead of 3.
        e.flags = uint8_t((h.sps_seen ? 3 : poc == 0 ? 2 : 0) | (type == 5 ? 4 : 0));
        h.sps_seen = false;
        st.h264 = h;
        st.state = s.field_pic ? kFirstField : kAnalysisComplete;
        if (st.state == kAnalysisComplete) return;
        break;
      }
      default: break;
    }
  }
  if (st.state == kNeedMore) {
    // Parameter sets parsed so far stay (a repeated parse is harmless).
    st.h264.any_sps = h.any_sps;
    // The previous slice and the order-count history are left out, so the next parse of these
    // bytes starts from the same point.
    for (int k = 0; k < 32; ++k) st.h264.sps[k] = h.sps[k];
    for (int k = 0; k < 256; ++k) st.h264.pps[k] = h.pps[k];
    st.h264.sps_seen = h.sps_seen;
  }
}

// Takes the payload of one packet at a time. While headers are incomplete, the bytes are collected
// and parsed again as a whole with each new packet. The caller must set state to kNoHeaderYet and
// empty acc at each PES start, while codec and h264 carry over between PES. A return of 1 makes
// create_ts_index fail.
int index_analyse_pes(PictureState& st, mpgdmux_index_entry& e, const uint8_t* bytes, size_t count) {
  // Chosen once and kept for later PES: only a payload that begins with 00 00 00 01 selects H.264,
  // and one shorter than four bytes selects MPEG-2.
  if (st.codec < 0) st.codec = count >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1 ? 1 : 0;
  const bool accumulated = !st.acc.empty();
  if (accumulated) {
    if (st.acc.size() + count > kMaxAccumulation) return 1;
    st.acc.insert(st.acc.end(), bytes, bytes + count);
  }
  // Taken after the insert, which may move the buffer.
  const uint8_t* b = accumulated ? st.acc.data() : bytes;
  const size_t n = accumulated ? st.acc.size() : count;
  const int before = st.state;
  if (st.codec == 1) analyse_h264_picture(st, e, b, n);
  else analyse_mpeg2_picture(st, e, b, n);
  (void)before;
  if (st.state == kNeedMore) {
    // Accumulated bytes are already in acc at this point; only a first packet has to be copied.
    if (!accumulated) {
      if (count > kMaxAccumulation) return 1;
      st.acc.assign(bytes, bytes + count);
    }
  } else if (st.state == kFirstField || st.state == kNoHeaderYet) {
    // Keep the last 3 bytes so that a start code split over packets is still found.
    std::vector<uint8_t> tail(b + (n > 3 ? n - 3 : 0), b + n);
    // b may point into acc, so the tail is copied out before acc gives up its old contents.
    st.acc.swap(tail);
  } else {
    st.acc.clear();
  }
  return 0;
}

}  // namespace mpgdmux_impl
