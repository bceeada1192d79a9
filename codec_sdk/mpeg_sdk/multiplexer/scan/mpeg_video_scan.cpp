// MPEG-1/2 video scanner: one access unit (headers before the picture, the picture, for field
// pictures both fields) per call.
#include <algorithm>
#include <cstring>

#include "scanners.h"
#include "unit_reader.h"

namespace {

bool is_unit_start(uint8_t code) { return code == 0x00 || code == 0xB3 || code == 0xB8; }

// Bytes peeked at once while looking for the end of a unit.
constexpr uint32_t kWindow = 4096;

// The first position i below n - 3 where p holds 00 00 01 followed by a unit start or a
// sequence end code; n - 3 when there is none. Found through the 01 bytes with memchr.
uint32_t find_unit_boundary(const uint8_t* p, uint32_t n) {
  const uint32_t last = n - 3;  // positions 0 .. last - 1 are tested
  for (uint32_t one = 2; one < n - 1;) {
    const auto* hit = static_cast<const uint8_t*>(std::memchr(p + one, 1, n - 1 - one));
    if (!hit) break;
    one = uint32_t(hit - p);
    if (p[one - 1] == 0 && p[one - 2] == 0 && (is_unit_start(p[one + 1]) || p[one + 1] == 0xB7)) return one - 2;
    ++one;
  }
  return last;
}

// Reads bytes until a start code; *code receives its value and *at the unit offset of its
// first zero byte.
bool next_start_code(unit_reader& r, uint8_t* code, uint32_t* at) {
  uint32_t reg = 0xFFFFFFFF;
  uint32_t seen = 0;
  for (;;) {
    uint8_t b;
    if (!r.byte(&b)) return false;
    reg = (reg << 8) | b;
    if (++seen >= 4 && (reg & 0xFFFFFF00u) == 0x100) {
      *code = b;
      *at = r.count - 4;
      return true;
    }
  }
}

}  // namespace

uint32_t mpeg_video_scan(bufstream* bs, uint8_t* record, uint32_t size) {
  mux_input* in = mux_input_of(bs);
  auto* v = reinterpret_cast<mux_video_input*>(in);
  if (!record || size < MUX_VIDEO_RECORD_SIZE) return 0;
  unit_reader r(in, bs);
  int64_t header_start = -1, picture_start = -1;
  bool has_sequence = false, has_gop = false, has_picture = false;
  int32_t tr = 0, type = 0, vbv = 0, structure = 3, tff = 0, rff = 0, progressive = v->mpeg2 ? 0 : 1;
  int32_t svcd_offset = 0;
  uint8_t code = 0;
  uint32_t at = 0;

  // Headers up to the picture start code.
  for (;;) {
    if (!next_start_code(r, &code, &at)) return 0;
    if (code == 0xB3) {
      header_start = at;
      has_sequence = true;
    } else if (code == 0xB5) {
      v->mpeg2 = 1;
      uint8_t ext[2];
      if (!r.read(ext, 2)) return 0;
      if ((ext[0] >> 4) == 1 && (ext[1] & 0x08)) v->progressive_sequence = 1;
    } else if (code == 0xB8) {
      v->gop_pictures = 0;
      if (header_start < 0) header_start = at;
      has_gop = true;
    } else if (code == 0xB7) {
      in->end_of_sequence = 1;
      break;
    } else if (code == 0x00) {
      picture_start = at;
      has_picture = true;
      break;
    }
  }

  if (has_picture) {
    uint8_t ph[4];
    if (!r.read(ph, 4)) return 0;
    tr = (ph[0] << 2) | (ph[1] >> 6);
    type = (ph[1] >> 3) & 7;
    vbv = ((ph[1] & 7) << 13) | (ph[2] << 5) | (ph[3] >> 3);
    if (v->mpeg2) {
      if (!next_start_code(r, &code, &at)) return 0;
      uint8_t pce[5];
      if (code != 0xB5 || !r.read(pce, 5) || (pce[0] >> 4) != 8) {
        in->mux->cb.err("M020:Invalid MPEG2 Video stream, no picture coding extension present");
        return 0;
      }
      structure = pce[2] & 3;
      tff = (pce[3] >> 7) & 1;
      rff = (pce[3] >> 1) & 1;
      progressive = (pce[4] >> 7) & 1;
      if (rff && v->pulldown == 3)
        v->pulldown = mpeg_pulldown_mode(v->progressive_sequence, tff, v->decode_count, tr, v->gop_pictures);
    }
  }
  const int64_t unit_start = header_start >= 0 ? header_start : picture_start;

  // Scan information of SVCD I pictures: where it is, or where it is to go.
  if (has_picture && type == 1 && in->mux->settings.muxSVCDScanOffsets) {
    for (;;) {
      if (!next_start_code(r, &code, &at)) return 0;
      if (code == 0xB2) {
        uint8_t tag[2];
        if (!r.read(tag, 2)) return 0;
        const int64_t dist = static_cast<int64_t>(at) - unit_start;
        // Scan information is the user data with its tag 0x10 and length 0x0E; other user data
        // is left alone (filling 12 bytes of it in place would corrupt it).
        svcd_offset = static_cast<int32_t>((tag[0] == 0x10 && tag[1] == 0x0E) ? dist : -dist);
        break;
      }
      if (code >= 0x01 && code <= 0xAF) {
        svcd_offset = static_cast<int32_t>(-(static_cast<int64_t>(at) - unit_start));
        break;
      }
    }
  }

  // The end of the unit: the next picture, sequence or GOP start code (after both fields).
  bool second_field_pending = has_picture && structure != 3;
  if (code != 0xB7 || has_picture) {
    for (;;) {
      // Whole windows first: the bytes before the next boundary code are taken in one go.
      if (const uint8_t* w = r.peek(kWindow)) {
        const uint32_t i = find_unit_boundary(w, kWindow);
        if (i > 0) {
          if (!r.skip(i)) return 0;
          continue;
        }
      }
      const uint8_t* p = r.peek(4);
      if (!p) {
        if (!r.take_tail(4)) return 0;
        break;
      }
      if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
        const uint8_t c = p[3];
        if (is_unit_start(c)) {
          if (!second_field_pending) break;
          second_field_pending = false;
          if (!r.skip(4)) return 0;
          continue;
        }
        if (c == 0xB7) {
          if (!r.skip(4)) return 0;
          if (!r.peek(1)) in->end = 1;
          continue;
        }
      }
      if (!r.skip(1)) return 0;
    }
  } else if (!r.peek(1)) {
    in->end = 1;
  }

  // Time stamps and the record.
  const int32_t m = v->decode_count, g = v->gop_pictures;
  const mpeg_picture_times t = mpeg_video_times(v->pulldown, v->progressive_sequence, v->period, m, tr, g);
  video_record rec{};
  rec.length = r.count;
  rec.picture_type = static_cast<uint32_t>(type);
  rec.flags = static_cast<uint8_t>((has_sequence ? 0x01 : 0) | (has_gop ? 0x02 : 0));
  rec.offset8 = static_cast<int16_t>(std::clamp(svcd_offset, -32768, 32767));
  if (header_start >= 0 && picture_start >= 0)
    rec.header_bytes = static_cast<int16_t>(std::min<int64_t>(picture_start - header_start, 32767));
  rec.reorder_delay = static_cast<uint32_t>(t.reorder_delay);
  rec.dts = t.dts;
  rec.pts = t.pts;
  rec.display_index = t.display_index;
  rec.decode_index = m;
  rec.temporal_reference = tr;
  rec.repeat_first_field = rff;
  rec.vbv_delay = vbv;
  rec.top_field_first = tff;
  rec.progressive_frame = progressive;
  rec.picture_structure = static_cast<uint8_t>(structure);
  write_video_record(record, rec, v);

  in->mux->earliest_pts = std::min(in->mux->earliest_pts, t.pts);
  if (in->settings.flags & MPGMUX_VIDEO_STILL) {
    in->end_of_sequence = 1;
    v->gop_pictures = 0;
    v->decode_count += in->settings.still_duration;
  } else {
    ++v->decode_count;
    ++v->gop_pictures;
  }
  return MUX_VIDEO_RECORD_SIZE;
}

int32_t mpeg_svcd_scan_offset(const uint8_t* p, uint32_t n, uint32_t at) {
  auto scan_info_at = [&](uint32_t i) {
    return i + 6 <= n && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB2 && p[i + 4] == 0x10 &&
           p[i + 5] == 0x0E;
  };
  if (at > 0 && at <= 32767 && scan_info_at(at)) return static_cast<int32_t>(at);
  bool picture = false;
  for (uint32_t i = 0; i + 3 < n && i <= 32767; ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    const uint8_t code = p[i + 3];
    if (!picture) {
      picture = code == 0x00;
      continue;
    }
    if (code == 0xB2) return scan_info_at(i) ? static_cast<int32_t>(i) : -static_cast<int32_t>(i);
    if (code >= 0x01 && code <= 0xAF) return -static_cast<int32_t>(i);
  }
  return 0;
}
