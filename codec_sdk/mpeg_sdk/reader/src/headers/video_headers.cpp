/*
 * Reads MPEG-1/2 video headers bit by bit into the record, and fills the same fields from an
 * already parsed H.264 SPS. Order matters: a sequence header resets the record to MPEG-1 defaults
 * and its sequence extension then adds the high bits, just as a picture header sets defaults that
 * the picture coding extension replaces. The bit reader never fails at once; it returns zeros and
 * raises `end`, which the sequence, GOP and picture parsers check before they write.
 */
#include "video_headers.h"

#include <math.h>
#include <string.h>

// The bytes are not copied, so `data` must outlive the reader.
void rbr_init(range_bit_reader* r, const uint8_t* data, size_t size, int emulation) {
  *r = range_bit_reader{data, size, 0, emulation, 0, 0};
}

// Takes bits from the most significant end. Past the range the position stays put and `end` stays
// set, so one check after a run of reads is enough.
static uint32_t read_bit(range_bit_reader* r) {
  size_t byte = r->bit >> 3;
  // A byte can only be dropped before its first bit is read, hence the alignment test. Payload
  // bytes 00 00 03 01 are read as 00 00 01.
  if (r->emulation && (r->bit & 7) == 0 && byte < r->size) {
    // 00 00 03: the 03 is no part of the payload.
    if (r->zeros >= 2 && r->data[byte] == 3) {
      r->bit += 8;
      r->zeros = 0;
      byte = r->bit >> 3;
    }
  }
  // This check has to follow the skip above, which may have moved past the last byte.
  if (byte >= r->size) {
    r->end = 1;
    return 0;
  }
  uint32_t b = (r->data[byte] >> (7 - (r->bit & 7))) & 1;
  ++r->bit;
  // A byte joins the zero run only once its last bit is taken; a dropped 03 never gets here and
  // has already reset the run.
  if (r->emulation && (r->bit & 7) == 0) r->zeros = r->data[byte] == 0 ? r->zeros + 1 : 0;
  return b;
}

// A count of 0 returns 0 without moving, which `rbr_ue` relies on for the one-bit code.
uint32_t rbr_read(range_bit_reader* r, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 1 | read_bit(r);
  return v;
}

// Unsigned Exp-Golomb: the count of leading zeros gives the number of suffix bits. For 00101 there
// are two zeros, so the value is (4 - 1) + 1 = 4.
uint32_t rbr_ue(range_bit_reader* r) {
  int zeros = 0;
  while (!r->end && read_bit(r) == 0) {
    if (++zeros >= 32) return 0;
  }
  if (r->end) return 0;
  uint64_t v = (uint64_t(1) << zeros) - 1 + rbr_read(r, zeros);
  // The limit keeps `k + 1` in `rbr_se` within a signed 32-bit value. A result of 0 can also mean
  // bad or cut-off input, so callers have to look at `end` to tell the end of the data apart.
  return v >= 0x7FFFFFFFu ? 0 : uint32_t(v);
}

// Odd codes are positive and even ones negative or zero: 3 gives 2 and 4 gives -2.
int32_t rbr_se(range_bit_reader* r) {
  uint32_t k = rbr_ue(r);
  return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
}

double mpeg_frame_rate(uint32_t code) {
  static const double rates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
  // Folding 9 to 15 onto 1 to 7 keeps the index inside the nine-entry table.
  if (code > 8) code &= 7;
  return rates[code];
}

// Everything is read into locals first, so a truncated header or one without a rate leaves the
// record as it was. With `vro` set the coded width is ignored in favour of 704.
int parse_mpeg_sequence_header(mpegInInfo* info, const uint8_t* p, size_t n, int vro) {
  range_bit_reader r;
  rbr_init(&r, p, n, 0);
  uint32_t width = rbr_read(&r, 12), height = rbr_read(&r, 12);
  uint32_t aspect = rbr_read(&r, 4), rate_code = rbr_read(&r, 4);
  uint32_t bit_rate = rbr_read(&r, 18);
  rbr_read(&r, 1);
  uint32_t vbv = rbr_read(&r, 10), constrained = rbr_read(&r, 1);
  // The 64-byte matrices are stepped over, not stored; the second flag sits behind the first
  // matrix, so the skip must be exact.
  if (rbr_read(&r, 1))
    for (int i = 0; i < 64; ++i) rbr_read(&r, 8);
  if (rbr_read(&r, 1))
    for (int i = 0; i < 64; ++i) rbr_read(&r, 8);
  if (r.end) return 1;
  if (rate_code > 8) rate_code &= 7;
  if (rate_code == 0) return 1;  // no usable rate: the header counts as none
  info->horizontal_size = vro ? 704 : width;
  info->vertical_size = height;
  info->aspect_ratio_code = aspect;
  info->frame_rate_code = rate_code;
  // A repeated sequence header keeps the source rate the timing probe found (pull-down).
  const double coded_rate = info->frame_rate;
  info->frame_rate = mpeg_frame_rate(rate_code);
  // The same code gives the same double, so an unchanged header compares equal and only a real
  // change of rate resets the source rate.
  if (info->frame_rate != coded_rate || info->source_frame_rate <= 0) info->source_frame_rate = info->frame_rate;
  info->bit_rate_value = bit_rate;
  info->video_bit_rate = bit_rate * 400.0;
  info->vbv_buffer_size = vbv;
  info->constrained_parameters = constrained;
  // MPEG-1 until a sequence extension says otherwise. This also happens on each repeated header of
  // an MPEG-2 stream, so its extension must be parsed again before the record is used.
  info->is_mpeg2 = 0;
  info->progressive_sequence = 1;
  info->chroma_format = 1;
  info->sequence_header_seen = 1;
  return 0;
}

void parse_mpeg_extension(mpegInInfo* info, const uint8_t* p, size_t n) {
  range_bit_reader r;
  rbr_init(&r, p, n, 0);
  switch (rbr_read(&r, 4)) {
    case 1: {  // sequence extension
      uint32_t profile_level = rbr_read(&r, 8);
      uint32_t progressive = rbr_read(&r, 1), chroma = rbr_read(&r, 2);
      uint32_t hext = rbr_read(&r, 2), vext = rbr_read(&r, 2), brext = rbr_read(&r, 12);
      rbr_read(&r, 1);
      uint32_t vbvext = rbr_read(&r, 8);
      rbr_read(&r, 1);  // low delay
      uint32_t fn = rbr_read(&r, 2), fd = rbr_read(&r, 5);
      if (r.end) return;
      info->is_mpeg2 = 1;
      info->profile = profile_level >> 4;
      info->level = profile_level & 15;
      info->progressive_sequence = progressive;
      info->chroma_format = chroma;
      // The mask keeps the sequence header's low 12 bits and the extension supplies bits 12 and
      // 13: low bits 0 with `hext` 1 make 4096.
      info->horizontal_size = (info->horizontal_size & 0xFFF) | hext << 12;
      info->vertical_size = (info->vertical_size & 0xFFF) | vext << 12;
      info->bit_rate_value = (info->bit_rate_value & 0x3FFFF) | brext << 18;
      info->video_bit_rate = info->bit_rate_value * 400.0;
      // Unlike the masked fields, this adds to the stored value, so it counts on a sequence header
      // having just set it.
      info->vbv_buffer_size += vbvext * 1024;
      const double coded_rate = info->frame_rate;
      // The extension scales the table rate: code 5 (30) with `fn` 0 and `fd` 1 gives 15.
      info->frame_rate = mpeg_frame_rate(info->frame_rate_code) * (fn + 1) / (fd + 1);
      if (info->frame_rate != coded_rate || info->source_frame_rate <= 0) info->source_frame_rate = info->frame_rate;
      break;
    }
    case 2: {  // sequence display extension
      rbr_read(&r, 3);
      if (rbr_read(&r, 1)) {
        info->colour_primaries = rbr_read(&r, 8);
        info->transfer_characteristics = rbr_read(&r, 8);
        info->matrix_coefficients = rbr_read(&r, 8);
      }
      uint32_t dw = rbr_read(&r, 14);
      rbr_read(&r, 1);
      uint32_t dh = rbr_read(&r, 14);
      if (!r.end) {
        info->display_width = dw;
        info->display_height = dh;
        info->display_extension_seen = 1;
      }
      break;
    }
    case 3:  // quant matrix extension: the decoder reads the matrices itself
    case 4:
      break;
    case 7: {  // picture display extension
      uint32_t count;
      // The number of offsets is not coded; it follows from the current picture's structure and
      // repeat flags. The picture coding extension must therefore have been parsed first.
      if (info->progressive_sequence) count = info->repeat_first_field ? (info->top_field_first ? 3 : 2) : 1;
      else if (info->picture_structure != 3) count = 1;
      else count = info->repeat_first_field ? 3 : 2;
      int32_t offsets[3][2] = {};
      for (uint32_t i = 0; i < count; ++i) {
        // The cast restores the sign: 0xFFF0 becomes -16, one sample. The single bit skipped after
        // each value is a marker.
        offsets[i][0] = int16_t(rbr_read(&r, 16));
        rbr_read(&r, 1);
        offsets[i][1] = int16_t(rbr_read(&r, 16));
        rbr_read(&r, 1);
      }
      if (r.end) return;
      info->frame_centre_count = count;
      // All three pairs are copied, so those beyond `count` become zero instead of keeping an
      // earlier picture's values.
      memcpy(info->frame_centre_offsets, offsets, sizeof offsets);
      info->picture_display_seen = 1;
      break;
    }
    case 8: {  // picture coding extension
      rbr_read(&r, 16);  // f_codes
      rbr_read(&r, 2);   // intra DC precision
      uint32_t structure = rbr_read(&r, 2), tff = rbr_read(&r, 1);
      rbr_read(&r, 5);   // frame_pred_frame_dct .. alternate_scan
      uint32_t rff = rbr_read(&r, 1);
      rbr_read(&r, 1);
      uint32_t progressive = rbr_read(&r, 1);
      if (r.end) return;
      info->picture_structure = structure;
      info->top_field_first = tff;
      info->repeat_first_field = rff;
      info->progressive_frame = progressive;
      break;
    }
    default:
      break;
  }
}

int parse_mpeg_gop_header(mpegInInfo* info, const uint8_t* p, size_t n) {
  range_bit_reader r;
  rbr_init(&r, p, n, 0);
  uint32_t drop = rbr_read(&r, 1), hours = rbr_read(&r, 5), minutes = rbr_read(&r, 6);
  rbr_read(&r, 1);
  uint32_t seconds = rbr_read(&r, 6), pictures = rbr_read(&r, 6), closed = rbr_read(&r, 1);
  if (r.end) return 1;
  info->drop_frame_flag = drop;
  info->gop_hours = hours;
  info->gop_minutes = minutes;
  info->gop_seconds = seconds;
  info->gop_pictures = pictures;
  info->closed_gop = closed;
  info->gop_header_seen = 1;
  return 0;
}

int parse_mpeg_picture_header(mpegInInfo* info, const uint8_t* p, size_t n) {
  range_bit_reader r;
  rbr_init(&r, p, n, 0);
  uint32_t tr = rbr_read(&r, 10), type = rbr_read(&r, 3), vbv_delay = rbr_read(&r, 16);
  // Only I, P and B pictures are accepted; type 4, the MPEG-1 D picture, is refused along with
  // reserved values.
  if (r.end || type < 1 || type > 3) return 1;
  info->temporal_reference = tr;
  info->picture_coding_type = type;
  info->vbv_delay = vbv_delay;
  // MPEG-1 pictures are frames; a following picture coding extension overrides this.
  info->picture_structure = 3;
  info->progressive_frame = 1;
  // Cleared so that the previous picture's flags cannot affect the offset count of a picture
  // display extension.
  info->top_field_first = 0;
  info->repeat_first_field = 0;
  return 0;
}

int64_t gop_time_code_frames_of(double frame_rate, uint32_t frame_rate_code, uint32_t drop_frame_flag, uint32_t hours,
                                uint32_t minutes, uint32_t seconds, uint32_t pictures) {
  const int64_t minutes_total = int64_t(hours) * 60 + minutes;
  const int64_t total_seconds = minutes_total * 60 + seconds;
  // Time codes count whole frames per second, so 29.97 counts as 30.
  int64_t frames = int64_t(ceil(frame_rate)) * total_seconds;
  if (frame_rate_code == 4 && drop_frame_flag) {
    // Drop-frame codes skip two numbers each minute except every tenth, 54 * 2 = 108 an hour. One
    // hour gives 108000 - 108 = 107892, and ten minutes give 18000 - 2 * (10 - 1) = 17982.
    frames -= 108 * int64_t(hours);
    frames -= 2 * (int64_t(minutes) - minutes / 10);
  }
  return frames + pictures;
}

int64_t gop_time_code_frames(const mpegInInfo* info) {
  return gop_time_code_frames_of(info->frame_rate, info->frame_rate_code, info->drop_frame_flag, info->gop_hours,
                                 info->gop_minutes, info->gop_seconds, info->gop_pictures);
}

void apply_h264_sps(mpegInInfo* info, const h264_sps_info& sps) {
  info->is_h264 = 1;
  info->horizontal_size = uint32_t(sps.width);
  info->vertical_size = uint32_t(sps.height);
  info->progressive_sequence = uint32_t(sps.frame_mbs_only);
  info->chroma_format = uint32_t(sps.chroma_format_idc);
  info->aspect_ratio_code = 2;
  if (sps.sar_width > 0 && sps.sar_height > 0) {
    // Display shape is sample shape times picture shape: 1440x1080 with 4:3 samples gives 1.78 and
    // code 3. Without a sample aspect ratio the code stays 2.
    const double ratio = double(sps.sar_width) * sps.width / (double(sps.sar_height) * sps.height);
    info->aspect_ratio_code = ratio > 1.5 ? 3 : ratio > 1.1 ? 2 : 1;
  }
  // The rate is set only once; later parameter sets update the size and aspect but keep a rate
  // already known.
  if (info->frame_rate != 0) return;
  double rate;
  if (sps.timing_info) {
    rate = double(sps.time_scale) / sps.num_units_in_tick;
    // The tick rate normally counts fields, two per frame: `time_scale` 50 with one unit per tick
    // is 50, halved to 25. With `h264_output_option` set the full 50 is kept.
    if (!info->h264_output_option) rate /= 2;
    const long rounded = lround(rate);
    // Rounding finds the nominal rate and the comparison separates the 1001-based variants: 23.976
    // rounds to 24 but lies below it, giving 1. Other rates get code 0 while `rate` itself is
    // still stored.
    info->frame_rate_code = rounded == 24 ? (rate < 24 ? 1 : 2) : rounded == 25 ? 3 : rounded == 30 ? (rate < 30 ? 4 : 5)
                            : rounded == 50 ? 6 : rounded == 60 ? (rate < 60 ? 7 : 8) : 0;
  } else if (sps.vui && sps.video_signal_type) {
    info->frame_rate_code = sps.video_format == 2 ? 4 : 3;
    rate = mpeg_frame_rate(info->frame_rate_code);
  } else {
    // With no timing or signal type, the height decides: 288 and 576 lines mean 25 frames per
    // second, any other height 29.97.
    info->frame_rate_code = sps.height == 288 || sps.height == 576 ? 3 : 4;
    rate = mpeg_frame_rate(info->frame_rate_code);
  }
  info->frame_rate = rate;
  info->source_frame_rate = rate;
}
