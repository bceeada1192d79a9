/*
 * Reads H.264 parameter sets, SEI messages and slice headers to learn picture boundaries, picture
 * order counts and buffer timing. h264_scan_headers finds NAL units and hands each to its parser,
 * which strips emulation bytes into an rbsp and reads it through golomb. Results are kept in
 * h264_parser: a slice needs its PPS, and that its SPS, stored beforehand, so units go in stream
 * order after h264_parser_reset. h264_read_slice leaves the parser unchanged, so a caller can look
 * at a slice before h264_accept_slice makes it current.
 */
#include "h264_headers.h"

#include <algorithm>
#include <cstring>

#include "avc_profiles.h"
#include "es_bits.h"

namespace {

// The NAL payload without emulation-prevention bytes (00 00 03 drops the 03), cut to what a
// header needs.
struct rbsp {
  // A longer unit is cut here, and reading past the cut fails the same way as a truncated unit.
  uint8_t bytes[512];
  size_t size = 0;
  rbsp(const uint8_t* data, size_t n) {
    int zeros = 0;
    for (size_t i = 0; i < n && size < sizeof(bytes); ++i) {
      // 00 00 03 01 becomes 00 00 01; the zero count restarts after the dropped byte, so two new
      // zeros are needed before another 03 is dropped.
      if (zeros >= 2 && data[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = data[i] == 0 ? zeros + 1 : 0;
      bytes[size++] = data[i];
    }
  }
};

// Exp-Golomb codes over es_bits. A code longer than 32 bits (or one running past the end)
// marks the reader failed through its end flag.
struct golomb {
  es_bits r;
  explicit golomb(const rbsp& b) { es_bits_init(&r, b.size, b.bytes); }
  uint32_t u(uint32_t n) { return n ? es_bits_read(&r, n) : 0; }
  uint32_t flag() { return es_bits_read(&r, 1); }
  // Counts zeros up to the first 1, then reads as many bits again: 00101 has two zeros and the
  // tail 01, giving 3 + 1 = 4. With at most 31 zeros the largest value is 2^32 - 2, so callers can
  // add 1 without wrapping. A code with too many zeros returns 0, so failed() has to be tested
  // before the values are used.
  uint32_t ue() {
    int zeros = 0;
    while (es_bits_read(&r, 1) == 0) {
      if (++zeros > 31 || r.at_end) {
        r.at_end = 1;
        return 0;
      }
    }
    if (zeros == 0) return 0;
    return ((1u << zeros) - 1) + es_bits_read(&r, zeros);
  }
  // Codes alternate in sign: 1, 2, 3, 4 stand for 1, -1, 2, -2.
  int32_t se() {
    uint32_t k = ue();
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }
  bool failed() const { return r.at_end != 0; }
  bool aligned() const { return es_bits_aligned(&r) != 0; }
  uint32_t bits_left() const {
    // Bytes not yet taken plus the valid bits of the accumulator.
    return static_cast<uint32_t>(r.end - r.cur) * 8 + static_cast<uint32_t>(r.bits);
  }
};

// The values are dropped, but they have to be followed to find where the list ends. When next
// becomes 0, for instance from 8 with delta -8, the remaining positions carry no delta in the
// stream.
void skip_scaling_list(golomb& g, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      const int32_t delta = g.se();
      // delta_scale lies in -128..127; anything else is a broken set (and would overflow).
      if (delta < -128 || delta > 127) g.r.at_end = 1;
      if (g.failed()) return;
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
}

// Each CPB entry overwrites the one before, so the last one's rate and size remain; parse_vui
// calls this for NAL and then VCL parameters, and the VCL ones win when both exist.
void parse_hrd(golomb& g, h264_sps* s) {
  uint32_t cnt = g.ue() + 1;
  if (cnt > 32) {
    g.r.at_end = 1;
    return;
  }
  uint32_t rate_scale = g.u(4), size_scale = g.u(4);
  for (uint32_t i = 0; i < cnt; ++i) {
    uint64_t rate = uint64_t{g.ue()} + 1;
    uint64_t size = uint64_t{g.ue()} + 1;
    g.flag();
    // Bits per second: a coded 15624 with scale 0 gives 15625 << 6 = 1000000. The 64-bit type
    // leaves room for the largest shift of 21.
    s->hrd_bit_rate = static_cast<int64_t>(rate << (6 + rate_scale));
    s->hrd_cpb_size = static_cast<int64_t>(size << (4 + size_scale));
  }
  s->cpb_cnt = static_cast<int32_t>(cnt);
  s->initial_cpb_removal_delay_length_minus1 = static_cast<int32_t>(g.u(5));
  s->cpb_removal_delay_length_minus1 = static_cast<int32_t>(g.u(5));
  s->dpb_output_delay_length_minus1 = static_cast<int32_t>(g.u(5));
  s->time_offset_length = static_cast<int32_t>(g.u(5));
}

const int16_t kSar[14][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11},
                             {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}};

void parse_vui(golomb& g, h264_sps* s) {
  if (g.flag()) {
    s->aspect_ratio_idc = static_cast<int32_t>(g.u(8));
    if (s->aspect_ratio_idc == 255) {
      s->sar_width = static_cast<int32_t>(g.u(16));
      s->sar_height = static_cast<int32_t>(g.u(16));
    } else if (s->aspect_ratio_idc >= 1 && s->aspect_ratio_idc <= 13) {
      s->sar_width = kSar[s->aspect_ratio_idc][0];
      s->sar_height = kSar[s->aspect_ratio_idc][1];
    }
  }
  if (g.flag()) g.flag();  // overscan
  if (g.flag()) {          // video signal type
    g.u(4);
    if (g.flag()) g.u(24);
  }
  if (g.flag()) {  // chroma location
    g.ue();
    g.ue();
  }
  s->timing_info_present = static_cast<int32_t>(g.flag());
  if (s->timing_info_present) {
    s->num_units_in_tick = g.u(32);
    s->time_scale = g.u(32);
    s->fixed_frame_rate = static_cast<int32_t>(g.flag());
  }
  s->nal_hrd = static_cast<int32_t>(g.flag());
  if (s->nal_hrd) parse_hrd(g, s);
  s->vcl_hrd = static_cast<int32_t>(g.flag());
  if (s->vcl_hrd) parse_hrd(g, s);
  if (s->nal_hrd || s->vcl_hrd) s->low_delay_hrd = static_cast<int32_t>(g.flag());
  s->pic_struct_present = static_cast<int32_t>(g.flag());
  // The bitstream restriction gives the reorder depth. A set cut off before (or inside) it
  // keeps what was read and infers the depth.
  const golomb before = g;
  if (g.flag()) {
    g.flag();  // motion_vectors_over_pic_boundaries
    g.ue();    // max_bytes_per_pic_denom
    g.ue();    // max_bits_per_mb_denom
    g.ue();    // log2_max_mv_length_horizontal
    g.ue();    // log2_max_mv_length_vertical
    const uint32_t reorder = g.ue(), buffering = g.ue();
    if (!g.failed()) {
      s->bitstream_restriction = 1;
      s->max_num_reorder_frames = static_cast<int32_t>(std::min<uint32_t>(reorder, 16));
      s->max_dec_frame_buffering = static_cast<int32_t>(std::min<uint32_t>(buffering, 16));
    }
  }
  // Going back to the copy also undoes the end flag, so h264_parse_sps can still accept the set. A
  // failure in an earlier field is in the copy too and still rejects it.
  if (g.failed()) g = before;
}

void inferred_hrd_lengths(h264_sps* s) {
  s->cpb_removal_delay_length_minus1 = 23;
  s->dpb_output_delay_length_minus1 = 23;
  s->initial_cpb_removal_delay_length_minus1 = 23;
  s->time_offset_length = 24;
}

// Picture order count of clause 8.2.1 for the current slice.
void compute_poc(h264_parser* p, const h264_sps& sps) {
  const h264_slice& c = p->cur;
  int64_t top = 0, bottom = 0;
  if (sps.poc_type == 0) {
    int64_t prev_msb = p->prev_poc_msb, prev_lsb = p->prev_poc_lsb;
    if (c.idr) {
      prev_msb = prev_lsb = 0;
    } else if (p->prev_mmco5) {
      // After operation 5 the previous reference picture is the new zero point, so counting
      // resumes from its own adjusted top count, or from 0 if it was a bottom field.
      prev_msb = 0;
      prev_lsb = p->prev_bottom_field ? 0 : p->prev_top_poc;
    }
    const int64_t max_lsb = int64_t{1} << sps.log2_max_poc_lsb;
    int64_t msb = prev_msb;
    // The slice sends just the low bits, so a drop of half the range or more is read as a wrap.
    // With max_lsb 16, going from 14 to 2 gives msb 16 and top 18.
    if (c.poc_lsb < prev_lsb && prev_lsb - c.poc_lsb >= max_lsb / 2)
      msb = prev_msb + max_lsb;
    else if (c.poc_lsb > prev_lsb && c.poc_lsb - prev_lsb > max_lsb / 2)
      msb = prev_msb - max_lsb;
    top = msb + c.poc_lsb;
    bottom = c.field_pic ? top : top + c.delta_poc_bottom;
    if (c.nal_ref_idc) {
      p->prev_poc_msb = msb;
      p->prev_poc_lsb = c.poc_lsb;
    }
  } else {
    int64_t offset;
    // frame_num wraps at max_frame_num, so a value below the previous one adds a full range: with
    // a range of 16, 15 followed by 0 raises the offset by 16.
    int64_t prev_offset = p->prev_mmco5 ? 0 : p->prev_frame_num_offset;
    if (c.idr)
      offset = 0;
    else if (p->prev_frame_num > c.frame_num)
      offset = prev_offset + sps.max_frame_num;
    else
      offset = prev_offset;
    if (sps.poc_type == 2) {
      int64_t t = c.idr ? 0 : 2 * (offset + c.frame_num) - (c.nal_ref_idc == 0 ? 1 : 0);
      top = bottom = t;
    } else {
      int64_t abs_frame = sps.num_ref_frames_in_poc_cycle ? offset + c.frame_num : 0;
      if (c.nal_ref_idc == 0 && abs_frame > 0) --abs_frame;
      int64_t expected = 0;
      // Whole cycles come first, then the part of the current one: with offsets {2, 4} and
      // abs_frame 5, two cycles give 12 and the first offset of the third adds 2, so expected is
      // 14.
      if (abs_frame > 0) {
        int64_t per_cycle = 0;
        for (int i = 0; i < sps.num_ref_frames_in_poc_cycle; ++i) per_cycle += sps.offset_for_ref_frame[i];
        int64_t cycles = (abs_frame - 1) / sps.num_ref_frames_in_poc_cycle;
        int64_t in_cycle = (abs_frame - 1) % sps.num_ref_frames_in_poc_cycle;
        expected = cycles * per_cycle;
        for (int64_t i = 0; i <= in_cycle; ++i) expected += sps.offset_for_ref_frame[i];
      }
      if (c.nal_ref_idc == 0) expected += sps.offset_for_non_ref_pic;
      if (!c.field_pic) {
        top = expected + c.delta_poc[0];
        bottom = top + sps.offset_for_top_to_bottom_field + c.delta_poc[1];
      } else if (!c.bottom_field) {
        top = bottom = expected + c.delta_poc[0];
      } else {
        top = bottom = expected + sps.offset_for_top_to_bottom_field + c.delta_poc[0];
      }
    }
    p->prev_frame_num_offset = offset;
    p->prev_frame_num = c.frame_num;
  }
  p->top_poc = top;
  p->bottom_poc = bottom;
  p->poc = c.field_pic ? (c.bottom_field ? bottom : top) : std::min(top, bottom);
  if (c.nal_ref_idc) {
    p->prev_mmco5 = c.mmco5;
    p->prev_bottom_field = c.field_pic && c.bottom_field;
    if (c.mmco5) {
      // After memory management operation 5 the picture counts as having order count 0.
      int64_t temp = c.field_pic ? (c.bottom_field ? bottom : top) : std::min(top, bottom);
      // What survives is the distance of the top field above the picture's own count: top 21 and
      // bottom 20 leave 1.
      p->prev_top_poc = top - temp;
      p->prev_frame_num_offset = 0;
      p->prev_frame_num = 0;
    }
  }
}

bool starts_new_picture(const h264_slice& a, const h264_slice& b, const h264_sps& sps) {
  if (a.frame_num != b.frame_num || a.field_pic != b.field_pic) return true;
  if (a.field_pic && b.field_pic && a.bottom_field != b.bottom_field) return true;
  // A change of nal_ref_idc counts just when one side is 0; 3 followed by 1 can still be the same
  // picture.
  if (a.nal_ref_idc != b.nal_ref_idc && (a.nal_ref_idc == 0 || b.nal_ref_idc == 0)) return true;
  if (sps.poc_type == 0 && (a.poc_lsb != b.poc_lsb || a.delta_poc_bottom != b.delta_poc_bottom)) return true;
  if (sps.poc_type == 1 && (a.delta_poc[0] != b.delta_poc[0] || a.delta_poc[1] != b.delta_poc[1])) return true;
  // Two IDR pictures in a row may agree in the fields above, so idr_pic_id tells them apart.
  return a.idr && b.idr && a.idr_pic_id != b.idr_pic_id;
}

// Each entry is a code and one value, and code 3 ends the list; a code above 5 fails the whole
// slice through the end flag. The values are read just to reach the fields behind them.
void skip_ref_list_modification(golomb& g) {
  if (!g.flag()) return;
  for (int i = 0; i < 66 && !g.failed(); ++i) {
    uint32_t idc = g.ue();
    if (idc == 3) return;
    if (idc > 5) {
      g.r.at_end = 1;
      return;
    }
    g.ue();
  }
}

void skip_weights(golomb& g, const h264_sps& sps, int32_t count) {
  for (int32_t i = 0; i < count && !g.failed(); ++i) {
    if (g.flag()) {
      g.se();
      g.se();
    }
    if (sps.chroma_format_idc != 0 && g.flag()) {
      for (int j = 0; j < 4; ++j) g.se();
    }
  }
}

}  // namespace

// Without a sent depth, the number of frames that fit the level's picture buffer serves as the
// upper bound: 32768 macroblocks and a 120 x 68 frame of 8160 give 4. A limit or frame size that
// is not positive gives the maximum of 16.
int32_t h264_reorder_frames(const h264_sps* s) {
  if (s->bitstream_restriction) return s->max_num_reorder_frames;
  const bool set3 = (s->constraint_flags & 0x10) != 0;
  switch (s->profile_idc) {
    case 44: case 86: case 100: case 110: case 122: case 244:
      if (set3) return 0;  // intra-only profiles
      break;
    default:
      break;
  }
  const int64_t dpb_mbs = zandu::avc::level_max_dpb_mbs(s->level_idc, s->profile_idc, set3);
  // Without frame_mbs_only the height counts field map units, so it is doubled: 34 units are 68
  // macroblock rows.
  const int64_t frame_mbs = int64_t{s->pic_width_in_mbs_minus1 + 1} * (s->pic_height_in_map_units_minus1 + 1) *
                            (2 - (s->frame_mbs_only ? 1 : 0));
  if (dpb_mbs <= 0 || frame_mbs <= 0) return 16;
  return static_cast<int32_t>(std::min<int64_t>(dpb_mbs / frame_mbs, 16));
}

void h264_parser_reset(h264_parser* p) {
  std::memset(p, 0, sizeof(*p));
  for (h264_sps& s : p->sps) inferred_hrd_lengths(&s);
  // 0 is a valid pic_struct, so -1 stands for none read yet.
  p->pic_struct = -1;
}

// data starts after the NAL header byte. The set is built in a local copy and stored at the very
// end, so a broken one leaves the earlier set with the same id in use.
int h264_parse_sps(h264_parser* p, const uint8_t* data, size_t size) {
  rbsp b(data, size);
  golomb g(b);
  h264_sps s{};
  inferred_hrd_lengths(&s);
  s.profile_idc = static_cast<int32_t>(g.u(8));
  s.constraint_flags = static_cast<int32_t>(g.u(8));
  s.level_idc = static_cast<int32_t>(g.u(8));
  uint32_t id = g.ue();
  if (id >= H264_MAX_SPS) return 0;
  // Profiles that do not send the field are 4:2:0, which is value 1.
  s.chroma_format_idc = 1;
  const int32_t pr = s.profile_idc;
  if (zandu::avc::profile_has_chroma_info(pr)) {
    s.chroma_format_idc = static_cast<int32_t>(g.ue());
    if (s.chroma_format_idc > 3) return 0;
    if (s.chroma_format_idc == 3) s.separate_colour_plane = static_cast<int32_t>(g.flag());
    g.ue();  // bit depths
    g.ue();
    g.flag();
    if (g.flag()) {
      const int lists = s.chroma_format_idc == 3 ? 12 : 8;
      for (int i = 0; i < lists && !g.failed(); ++i)
        if (g.flag()) skip_scaling_list(g, i < 6 ? 16 : 64);
    }
  }
  uint32_t log2_frame = g.ue();
  if (log2_frame > 12) return 0;
  s.log2_max_frame_num = static_cast<int32_t>(log2_frame + 4);
  s.max_frame_num = 1 << s.log2_max_frame_num;
  s.poc_type = static_cast<int32_t>(g.ue());
  if (s.poc_type > 2) return 0;
  if (s.poc_type == 0) {
    uint32_t log2_poc = g.ue();
    if (log2_poc > 12) return 0;
    s.log2_max_poc_lsb = static_cast<int32_t>(log2_poc + 4);
  } else if (s.poc_type == 1) {
    s.delta_pic_order_always_zero = static_cast<int32_t>(g.flag());
    s.offset_for_non_ref_pic = g.se();
    s.offset_for_top_to_bottom_field = g.se();
    uint32_t n = g.ue();
    if (n > 255) return 0;
    s.num_ref_frames_in_poc_cycle = static_cast<int32_t>(n);
    for (uint32_t i = 0; i < n; ++i) s.offset_for_ref_frame[i] = g.se();
  }
  s.num_ref_frames = static_cast<int32_t>(g.ue());
  s.gaps_allowed = static_cast<int32_t>(g.flag());
  // Clamped so that adding 1 and multiplying in h264_reorder_frames cannot overflow.
  s.pic_width_in_mbs_minus1 = static_cast<int32_t>(std::min<uint32_t>(g.ue(), 0xFFFF));
  s.pic_height_in_map_units_minus1 = static_cast<int32_t>(std::min<uint32_t>(g.ue(), 0xFFFF));
  s.frame_mbs_only = static_cast<int32_t>(g.flag());
  if (!s.frame_mbs_only) s.mb_adaptive_frame_field = static_cast<int32_t>(g.flag());
  g.flag();  // direct_8x8_inference
  if (g.flag()) {
    s.crop_left = static_cast<int32_t>(std::min<uint32_t>(g.ue(), 0xFFFF));
    s.crop_right = static_cast<int32_t>(std::min<uint32_t>(g.ue(), 0xFFFF));
    s.crop_top = static_cast<int32_t>(std::min<uint32_t>(g.ue(), 0xFFFF));
    s.crop_bottom = static_cast<int32_t>(std::min<uint32_t>(g.ue(), 0xFFFF));
  }
  if (g.flag()) parse_vui(g, &s);
  if (g.failed()) return 0;
  s.valid = 1;
  p->sps[id] = s;
  return 1;
}

// The SPS named here need not have arrived yet; h264_read_slice checks for it when a slice uses
// this PPS.
int h264_parse_pps(h264_parser* p, const uint8_t* data, size_t size) {
  rbsp b(data, size);
  golomb g(b);
  h264_pps q{};
  uint32_t id = g.ue();
  uint32_t sps_id = g.ue();
  if (id >= H264_MAX_PPS || sps_id >= H264_MAX_SPS) return 0;
  q.sps_id = static_cast<int32_t>(sps_id);
  q.entropy_coding_mode = static_cast<int32_t>(g.flag());
  q.pic_order_present = static_cast<int32_t>(g.flag());
  uint32_t groups = g.ue();
  if (groups > 7) return 0;
  q.num_slice_groups_minus1 = static_cast<int32_t>(groups);
  if (groups > 0) {
    uint32_t map_type = g.ue();
    if (map_type == 0) {
      for (uint32_t i = 0; i <= groups; ++i) g.ue();
    } else if (map_type == 2) {
      for (uint32_t i = 0; i < groups; ++i) {
        g.ue();
        g.ue();
      }
    } else if (map_type >= 3 && map_type <= 5) {
      g.flag();
      g.ue();
    } else if (map_type == 6) {
      uint32_t units = g.ue() + 1;
      // Each id takes just enough bits for the largest one: with groups at 2 there are three ids,
      // so 2 bits.
      int bits = 0;
      while ((1u << bits) < groups + 1) ++bits;
      if (units > 139264) return 0;
      for (uint32_t i = 0; i < units && !g.failed(); ++i) g.u(bits);
    } else if (map_type > 6) {
      return 0;
    }
  }
  uint32_t l0 = g.ue() + 1, l1 = g.ue() + 1;
  if (l0 > 32 || l1 > 32) return 0;
  q.num_ref_idx_l0 = static_cast<int32_t>(l0);
  q.num_ref_idx_l1 = static_cast<int32_t>(l1);
  q.weighted_pred = static_cast<int32_t>(g.flag());
  q.weighted_bipred_idc = static_cast<int32_t>(g.u(2));
  g.se();  // pic_init_qp
  g.se();  // pic_init_qs
  g.se();  // chroma_qp_index_offset
  g.flag();
  g.flag();
  q.redundant_pic_cnt_present = static_cast<int32_t>(g.flag());
  if (g.failed()) return 0;
  q.valid = 1;
  p->pps[id] = q;
  return 1;
}

int h264_parse_sei(h264_parser* p, const uint8_t* data, size_t size) {
  rbsp b(data, size);
  golomb g(b);
  // Picture timing carries no SPS id of its own, so it is read with the SPS of the last accepted
  // slice.
  const h264_sps& sps = p->sps[p->active_sps];
  while (!g.failed() && g.bits_left() >= 16) {
    if (es_bits_peek(&g.r, 8) == 0x80) break;  // trailing bits
    uint32_t type = 0, len = 0, byte;
    // Type and length are sums of bytes that go on while a byte is 0xFF: FF 05 is 260.
    do {
      byte = g.u(8);
      type += byte;
    } while (byte == 0xFF && !g.failed());
    do {
      byte = g.u(8);
      len += byte;
    } while (byte == 0xFF && !g.failed());
    if (g.failed()) return 0;
    const uint32_t start_left = g.bits_left();
    if (uint64_t{len} * 8 > start_left) return 0;
    if (type == 0) {  // buffering period
      uint32_t id = g.ue();
      if (id >= H264_MAX_SPS) return 0;
      // A buffering period names its SPS, which may differ from the active one and sets the width
      // of the delay field.
      const h264_sps& bs = p->sps[id];
      if (bs.nal_hrd || bs.vcl_hrd) {
        uint32_t delay = g.u(static_cast<uint32_t>(bs.initial_cpb_removal_delay_length_minus1 + 1));
        // The first nonzero delay is kept; later periods do not replace it.
        if (p->initial_cpb_removal_delay == 0) p->initial_cpb_removal_delay = static_cast<int32_t>(delay & 0x7FFFFFFF);
      }
    } else if (type == 1) {  // picture timing
      if (sps.nal_hrd || sps.vcl_hrd) {
        g.u(static_cast<uint32_t>(sps.cpb_removal_delay_length_minus1 + 1));
        g.u(static_cast<uint32_t>(sps.dpb_output_delay_length_minus1 + 1));
      }
      if (sps.pic_struct_present) p->pic_struct = static_cast<int32_t>(g.u(4));
    }
    // Skip to the payload's end.
    const uint32_t used = start_left - g.bits_left();
    // However much of the payload was understood, the reader has to land on the next message, so
    // the unread bits are skipped in steps of at most 32.
    uint32_t rest = len * 8 > used ? len * 8 - used : 0;
    while (rest > 0) {
      uint32_t n = std::min<uint32_t>(rest, 32);
      g.u(n);
      rest -= n;
    }
    if (!g.aligned()) return 0;
    if (g.bits_left() < 32) break;
    uint32_t next = es_bits_peek(&g.r, 32);
    // size may reach past this NAL unit, so a start code 00 00 00 01 ends the messages, and so
    // does a set top bit, which covers the trailing byte 0x80.
    if (next == 1 || (next & 0x80000000u)) break;
  }
  return 1;
}

// Types 5 to 9 repeat 0 to 4, and adding 5 keeps the index valid for negative input: -1 becomes 4.
int32_t h264_slice_class(int32_t slice_type) {
  static const int32_t kClass[5] = {2, 3, 1, 2, 1};
  return kClass[((slice_type % 5) + 5) % 5];
}

int32_t h264_primary_pic_type(uint32_t set) {
  // Bits: 1 P, 2 B, 4 I, 8 SP, 16 SI (slice_type % 5).
  switch (set) {
    case 4: return 0;
    case 4 | 1: return 1;
    case 4 | 1 | 2: return 2;
    case 16: return 3;
    case 16 | 8: return 4;
    case 4 | 16: return 5;
    case 4 | 16 | 1 | 8: return 6;
    case 31: return 7;
    default: return 0;
  }
}

// Walks the fields in stream order even where their values are dropped, as each one's position
// depends on those before. out is written just on success.
int h264_read_slice(const h264_parser* p, uint8_t nal_header, const uint8_t* data, size_t size, h264_slice* out) {
  rbsp b(data, size);
  golomb g(b);
  h264_slice s{};
  s.nal_ref_idc = (nal_header >> 5) & 3;
  s.nal_unit_type = nal_header & 0x1F;
  s.idr = s.nal_unit_type == 5;
  g.ue();  // first_mb_in_slice
  uint32_t type = g.ue();
  uint32_t pps_id = g.ue();
  if (type > 9 || pps_id >= H264_MAX_PPS || !p->pps[pps_id].valid) return 0;
  const h264_pps& pps = p->pps[pps_id];
  if (!p->sps[pps.sps_id].valid) return 0;
  const h264_sps& sps = p->sps[pps.sps_id];
  s.slice_type = static_cast<int32_t>(type);
  s.slice_class = h264_slice_class(s.slice_type);
  s.pps_id = static_cast<int32_t>(pps_id);
  s.sps_id = pps.sps_id;
  if (sps.separate_colour_plane) g.u(2);
  s.frame_num = static_cast<int32_t>(g.u(static_cast<uint32_t>(sps.log2_max_frame_num)));
  if (!sps.frame_mbs_only) {
    s.field_pic = static_cast<int32_t>(g.flag());
    if (s.field_pic) s.bottom_field = static_cast<int32_t>(g.flag());
  }
  if (s.idr) s.idr_pic_id = static_cast<int32_t>(g.ue());
  if (sps.poc_type == 0) {
    s.poc_lsb = static_cast<int32_t>(g.u(static_cast<uint32_t>(sps.log2_max_poc_lsb)));
    if (pps.pic_order_present && !s.field_pic) s.delta_poc_bottom = g.se();
  }
  if (sps.poc_type == 1 && !sps.delta_pic_order_always_zero) {
    s.delta_poc[0] = g.se();
    if (pps.pic_order_present && !s.field_pic) s.delta_poc[1] = g.se();
  }
  if (pps.redundant_pic_cnt_present) g.ue();
  const int32_t kind = s.slice_type % 5;  // 0 P, 1 B, 2 I, 3 SP, 4 SI
  int32_t l0 = pps.num_ref_idx_l0, l1 = pps.num_ref_idx_l1;
  if (kind == 1) g.flag();  // direct_spatial_mv_pred
  if (kind == 0 || kind == 3 || kind == 1) {
    if (g.flag()) {
      // The slice overrides the PPS counts; the clamp keeps them within 1 to 32, which bounds the
      // loops in skip_weights.
      l0 = static_cast<int32_t>(std::min<uint32_t>(g.ue(), 31) + 1);
      if (kind == 1) l1 = static_cast<int32_t>(std::min<uint32_t>(g.ue(), 31) + 1);
    }
  }
  if (kind != 2 && kind != 4) skip_ref_list_modification(g);
  if (kind == 1) skip_ref_list_modification(g);
  // weighted_bipred_idc 2 derives its weights without sending them, so only 1 has a table to skip.
  if ((pps.weighted_pred && (kind == 0 || kind == 3)) || (pps.weighted_bipred_idc == 1 && kind == 1)) {
    g.ue();
    if (sps.chroma_format_idc != 0) g.ue();
    skip_weights(g, sps, l0);
    if (kind == 1) skip_weights(g, sps, l1);
  }
  if (s.nal_ref_idc != 0) {
    if (s.idr) {
      g.flag();
      g.flag();
    } else if (g.flag()) {
      // Operation 5 is the one that matters, as it restarts the order count in compute_poc. The
      // others are read to get past their arguments: two for 3, one each for 1, 2, 4 and 6.
      for (int i = 0; i < 66 && !g.failed(); ++i) {
        uint32_t op = g.ue();
        if (op == 0) break;
        if (op > 6) return 0;
        if (op == 1 || op == 3) g.ue();
        if (op == 2) g.ue();
        if (op == 3 || op == 6) g.ue();
        if (op == 4) g.ue();
        if (op == 5) s.mmco5 = 1;
      }
    }
  }
  if (g.failed()) return 0;
  *out = s;
  return 1;
}

int h264_slice_starts_picture(const h264_parser* p, const h264_slice* s) {
  return !p->have_prev || starts_new_picture(p->cur, *s, p->sps[s->sps_id]);
}

void h264_accept_slice(h264_parser* p, const h264_slice* s) {
  // The order matters: the comparison needs the old cur, and compute_poc the new one.
  p->new_picture = h264_slice_starts_picture(p, s);
  p->prev = p->cur;
  p->have_prev = 1;
  p->cur = *s;
  p->active_sps = s->sps_id;
  compute_poc(p, p->sps[s->sps_id]);
}

int h264_parse_slice(h264_parser* p, uint8_t nal_header, const uint8_t* data, size_t size) {
  h264_slice s;
  if (!h264_read_slice(p, nal_header, data, size, &s)) return 0;
  h264_accept_slice(p, &s);
  return 1;
}

// With stop_at_sps set, the search ends at the first valid SPS and passes over slices; otherwise
// it ends at the first slice that parses, by which time its parameter sets are stored. Returns 0
// with the position in found_at, or 16 when the data runs out.
int32_t h264_scan_headers(h264_parser* p, const uint8_t* data, size_t size, int stop_at_sps, size_t* found_at) {
  size_t i = 0;
  while (i + 3 < size) {
    if (!(data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)) {
      ++i;
      continue;
    }
    // A zero before the three-byte start code belongs to its four-byte form, so the position
    // reported includes it.
    const size_t code = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
    const uint8_t header = data[i + 3];
    const uint8_t* payload = data + i + 4;
    // Reaches to the end of the data and not to the next unit; the parsers stop by their own
    // syntax.
    const size_t rest = size - (i + 4);
    i += 4;
    if (header & 0x80) continue;
    const int type = header & 0x1F;
    if (type == 7) {
      if (!h264_parse_sps(p, payload, rest)) continue;
      if (stop_at_sps) {
        if (found_at) *found_at = code;
        return 0;
      }
    } else if (type == 8) {
      h264_parse_pps(p, payload, rest);
    } else if (type == 6) {
      h264_parse_sei(p, payload, rest);
    } else if ((type == 1 || type == 5) && !stop_at_sps) {
      // A slice whose parameter sets have not been seen is passed over and the search goes on.
      if (h264_parse_slice(p, header, payload, rest)) {
        if (found_at) *found_at = code;
        return 0;
      }
    }
  }
  return 16;
}
