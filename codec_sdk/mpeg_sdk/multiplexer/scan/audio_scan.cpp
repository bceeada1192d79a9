// Audio and other-stream scanners: one frame (or unit) per call, read to its end.
#include <cmath>
#include <cstring>

#include "scanners.h"
#include "stream_tables.h"
#include "unit_reader.h"

namespace {

// The frame length of the next frame, reading its header bytes; 0 for a damaged header. The
// length comes from the frame's own bit rate and sampling indices, so a stream whose rate
// changes (variable-rate Layer III) stays in step.
uint32_t mpeg_audio_frame(unit_reader& r, const mux_audio_input* a) {
  uint8_t h[3];
  if (!r.read(h, 3) || h[0] != 0xFF || h[1] < 0xF0) return 0;
  const int layer = 4 - a->audio_type;  // types 1-3 are Layers III, II, I
  const int32_t kbps = mpga_bit_rate(layer, h[2] >> 4);
  const int32_t rate = mpga_sample_rate((h[2] >> 2) & 3);
  if (kbps == 0 || rate == 0) return 0;
  const int32_t padding = (h[2] >> 1) & 1;
  return static_cast<uint32_t>(layer == 1 ? (12 * kbps * 1000 / rate + padding) * 4 : 144 * kbps * 1000 / rate + padding);
}

uint32_t ac3_frame(unit_reader& r, const mux_audio_input* a) {
  if (a->preamble_skip && !r.skip(16)) return 0;
  uint8_t h[6];
  if (!r.read(h, 6)) return 0;
  if (a->byte_swapped) {
    // The scan stream delivers the file as it is: undo the word swap of the header here.
    for (int i = 0; i + 1 < 6; i += 2) std::swap(h[i], h[i + 1]);
  }
  if (h[0] != 0x0B || h[1] != 0x77) return 0;
  const uint32_t bsid = h[5] >> 3;
  if (bsid >= 11 && bsid <= 16) {
    const uint32_t frmsiz = ((h[2] & 7u) << 8) | h[3];
    return (frmsiz + 1) * 2;
  }
  if (bsid > 16) return 0;
  const uint32_t fscod = h[4] >> 6, frmsizecod = h[4] & 0x3F;
  return static_cast<uint32_t>(ac3_frame_words(fscod, frmsizecod)) * 2;  // 0 for a value outside the table
}

uint32_t adts_frame(unit_reader& r) {
  uint8_t h[6];
  if (!r.read(h, 6) || h[0] != 0xFF || h[1] < 0xF0) return 0;
  const uint32_t length = ((h[3] & 3u) << 11) | (uint32_t{h[4]} << 3) | (h[5] >> 5);
  const uint32_t header = (h[1] & 1) ? 7 : 9;
  return length >= header ? length : 0;
}

}  // namespace

uint32_t audio_scan(bufstream* bs, uint8_t* record, uint32_t size) {
  mux_input* in = mux_input_of(bs);
  auto* a = reinterpret_cast<mux_audio_input*>(in);
  if (!record || size < MUX_AUDIO_RECORD_SIZE) return 0;
  unit_reader r(in, bs);
  const int64_t pts = static_cast<int64_t>(std::ceil(a->frame_duration * a->frame_counter));
  uint32_t length = 0;
  switch (a->audio_type) {
    case 1:
    case 2:
    case 3: length = mpeg_audio_frame(r, a); break;
    case 4:
    case 10:
    case 13: length = static_cast<uint32_t>(a->frame_length[0]); break;  // LPCM, AES3 and HDMV units of one size
    case 5: length = ac3_frame(r, a); break;
    case 6:
    case 7: length = adts_frame(r); break;
    default: return 0;
  }
  // The rest of the frame; a length shorter than its header bytes ends the input. An AC-3
  // preamble is read but not counted: the payload reader drops it.
  const uint32_t preamble = a->audio_type == 5 && a->preamble_skip ? 16 : 0;
  const uint32_t header_bytes = r.count - preamble;
  if (length == 0 || length < header_bytes || !r.skip(length - header_bytes)) return 0;
  ++a->frame_counter;
  write_audio_record(record, length, 0, pts);
  return MUX_AUDIO_RECORD_SIZE;
}

uint32_t other_scan(bufstream* bs, uint8_t* record, uint32_t size) {
  mux_input* in = mux_input_of(bs);
  auto* o = reinterpret_cast<mux_other_input*>(in);
  if (!record || size < MUX_AUDIO_RECORD_SIZE) return 0;
  unit_reader r(in, bs);
  int64_t stamp;
  if (in->settings.flags & MPGMUX_OTHER_RECORD_FILE) {
    uint8_t t[8];
    if (!r.read(t, 8)) {
      in->end = 1;
      return 0;
    }
    uint64_t v = 0;
    for (uint8_t b : t) v = (v << 8) | b;
    stamp = static_cast<int64_t>(v);
  } else {
    stamp = (int64_t{o->unit_counter} + 1) * o->period;
  }
  uint8_t l[2];
  if (!r.read(l, 2)) {
    in->end = 1;
    return 0;
  }
  const uint32_t length = (uint32_t{l[0]} << 8) | l[1];
  ++o->unit_counter;
  // A unit shorter than its own length field ends the input.
  if (length < 2 || !r.skip(length - 2)) {
    in->end = 1;
    return 0;
  }
  write_audio_record(record, length, 0, stamp);
  return MUX_AUDIO_RECORD_SIZE;
}
