// H.264 video scanner: one access unit (the NAL units before the picture, the picture, both
// fields of a field pair) per call.
#include <algorithm>
#include <cstring>

#include "scanners.h"
#include "unit_reader.h"

namespace {

bool is_slice(int type) { return type == 1 || type == 2 || type == 5; }
bool ends_unit(int type) { return (type >= 6 && type <= 9) || (type >= 13 && type <= 18); }

// The picture a unit is named after: its first slice (the first field of a field pair).
struct kept_picture {
  bool set = false;
  h264_slice slice{};
  int64_t poc = 0;
};

// Peeks the bytes behind a NAL header (up to 64, fewer at the end of the file).
const uint8_t* peek_header_bytes(unit_reader& r, uint32_t skip, uint32_t* got) {
  const uint32_t n = r.peekable(skip + H264_PEEK_BYTES);
  *got = n > skip ? n - skip : 0;
  return *got ? r.peek(n) + skip : nullptr;
}

}  // namespace

uint32_t h264_video_scan(bufstream* bs, uint8_t* record, uint32_t size) {
  mux_input* in = mux_input_of(bs);
  auto* v = reinterpret_cast<mux_video_input*>(in);
  h264_parser& p = v->parser;
  if (!record || size < MUX_VIDEO_RECORD_SIZE) return 0;
  unit_reader r(in, bs);
  bool param_seen = false, has_sps = false, has_aud = false;
  int64_t first_nonslice = -1, first_slice = -1;
  uint32_t slice_types = 0;
  kept_picture pic;
  bool picture_done = false;

  // NAL units up to the picture's first slice (for field pairs: the second field's).
  uint32_t reg = 0xFFFFFFFF;
  while (!picture_done) {
    uint8_t b;
    if (!r.byte(&b)) return 0;
    reg = (reg << 8) | b;
    const bool four = reg == 1 && r.count >= 4;
    const bool three = param_seen && (reg & 0xFFFFFF) == 1 && r.count >= 3;
    if (!four && !three) continue;
    const int64_t code_at = static_cast<int64_t>(r.count) - (four ? 4 : 3);
    reg = 0xFFFFFFFF;
    uint8_t header;
    if (!r.byte(&header)) return 0;
    if (header & 0x80) continue;
    const int type = header & 0x1F;
    // Once the unit's first NAL unit is found, the ones behind it may use 3-byte start codes
    // (an SEI followed by a slice, as encoders write HRD streams).
    param_seen = true;
    if (is_slice(type)) {
      if (first_slice < 0) first_slice = code_at;
      uint32_t got;
      const uint8_t* hb = peek_header_bytes(r, 0, &got);
      h264_slice s;
      if (!hb || !h264_read_slice(&p, header, hb, got, &s)) return 0;
      slice_types |= 1u << (s.slice_type % 5);
      h264_accept_slice(&p, &s);
      if (!p.new_picture) continue;
      if (!s.field_pic) {
        pic = {true, s, p.poc};
        picture_done = true;
      } else if (pic.set && pic.slice.field_pic && pic.slice.frame_num == s.frame_num &&
                 pic.slice.bottom_field != s.bottom_field) {
        picture_done = true;  // the second field: the unit goes on to the next picture
      } else {
        pic = {true, s, p.poc};
      }
    } else if (type == 6 || type == 7 || type == 8) {
      if (first_nonslice < 0) first_nonslice = code_at;
      has_sps = has_sps || type == 7;
      uint32_t got;
      const uint8_t* hb = peek_header_bytes(r, 0, &got);
      if (!hb) return 0;
      if (type == 7 && !h264_parse_sps(&p, hb, got)) return 0;
      if (type == 8 && !h264_parse_pps(&p, hb, got)) return 0;
      if (type == 6) h264_parse_sei(&p, hb, got);
    } else if (type == 9) {
      if (first_nonslice < 0) first_nonslice = code_at;
      has_aud = true;
    } else if (type == 10) {
      break;
    } else if (type >= 13 && type <= 18) {
      if (first_nonslice < 0) first_nonslice = code_at;
    }
  }

  // The end of the unit: the next picture's first slice or a NAL unit that begins a unit.
  if (picture_done) {
    for (;;) {
      const uint8_t* q = r.peek(5);
      if (!q) {
        if (!r.take_tail(5)) return 0;
        break;
      }
      if (!(q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 1) || (q[4] & 0x80)) {
        if (!r.skip(1)) return 0;
        continue;
      }
      const uint8_t header = q[4];
      const int type = header & 0x1F;
      if (is_slice(type)) {
        uint32_t got;
        const uint8_t* hb = peek_header_bytes(r, 5, &got);
        h264_slice s;
        if (!hb || !h264_read_slice(&p, header, hb, got, &s)) return 0;
        if (h264_slice_starts_picture(&p, &s)) break;
        slice_types |= 1u << (s.slice_type % 5);
        h264_accept_slice(&p, &s);
        if (!r.skip(5)) return 0;
        continue;
      }
      if (ends_unit(type)) break;
      if (type == 10) {
        if (!r.skip(5)) return 0;
        if (!r.peek(1)) in->end = 1;
        continue;
      }
      if (!r.skip(1)) return 0;
    }
  }

  // Picture flags.
  int32_t structure = 3, tff = 0, rff = 0, progressive = 0;
  if (pic.set && pic.slice.field_pic) {
    structure = pic.slice.bottom_field ? 2 : 1;
    tff = pic.slice.bottom_field ? 0 : 1;
  } else {
    switch (p.pic_struct) {
      case 0: progressive = 1; break;
      case 3: tff = 1; break;
      case 5: tff = rff = 1; break;
      case 6: rff = 1; break;
      case 7: rff = progressive = 1; break;
      case 8: tff = rff = progressive = 1; break;
      default: break;
    }
  }
  const int32_t tr = static_cast<int32_t>(pic.poc >> 1);
  if (pic.poc < 2) v->gop_pictures = 0;
  const int32_t m = v->decode_count, g = v->gop_pictures;
  const int64_t d = int64_t{m} + tr - g;
  // A picture is presented behind its decoding by the depth a decoder reorders by (x264's
  // B pyramids hold two pictures back). The largest depth so far keeps presentation times
  // rising when a later sequence parameter set asks for more.
  if (pic.set && pic.slice.sps_id >= 0 && pic.slice.sps_id < H264_MAX_SPS && p.sps[pic.slice.sps_id].valid)
    v->reorder_frames = std::max(v->reorder_frames, h264_reorder_frames(&p.sps[pic.slice.sps_id]));
  const int64_t dts = m * v->period;
  const int64_t pts = (d + v->reorder_frames) * v->period;
  video_record rec{};
  rec.length = r.count;
  rec.picture_type = static_cast<uint32_t>(pic.set ? pic.slice.slice_class : 0);
  rec.flags = static_cast<uint8_t>((has_aud ? 0x40 : 0) | (has_sps ? 0x01 : 0));
  rec.offset8 = static_cast<int16_t>(h264_primary_pic_type(slice_types));
  if (first_nonslice >= 0 && first_slice > first_nonslice)
    rec.header_bytes = static_cast<int16_t>(std::min<int64_t>(first_slice - first_nonslice, 32767));
  rec.reorder_delay = g == 0 ? static_cast<uint32_t>(v->period * tr) : 0;
  rec.dts = dts;
  rec.pts = pts;
  rec.display_index = static_cast<int32_t>(d);
  rec.decode_index = m;
  rec.temporal_reference = tr;
  rec.repeat_first_field = rff;
  rec.top_field_first = tff;
  rec.progressive_frame = progressive;
  rec.picture_structure = static_cast<uint8_t>(structure);
  write_video_record(record, rec, v);

  in->mux->earliest_pts = std::min(in->mux->earliest_pts, pts);
  ++v->decode_count;
  ++v->gop_pictures;
  return MUX_VIDEO_RECORD_SIZE;
}
