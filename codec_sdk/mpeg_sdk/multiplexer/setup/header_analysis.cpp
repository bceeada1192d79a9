// First-header analysis of video, audio and other inputs.
#include "header_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "es_bits.h"
#include "stream_tables.h"

namespace {

// Up to `want` bytes at the start of the scan stream, nothing consumed; *got the count.
const uint8_t* peek_start(bufstream* bs, uint32_t want, uint32_t* got) {
  // Large sizes halve down to 512; below that every count is tried, so a short file is seen whole.
  uint32_t n = want;
  // A request is all or nothing, so a refused size says nothing about smaller ones. 32768 goes to
  // 16384, 8192 and so on down to 512.
  while (n > 512) {
    if (const uint8_t* p = bs->request(bs, n)) {
      *got = n;
      return p;
    }
    n = n / 2 < 512 ? 512 : n / 2;
  }
  for (; n > 0; --n) {
    if (const uint8_t* p = bs->request(bs, n)) {
      *got = n;
      return p;
    }
  }
  *got = 0;
  // An empty stream ends here with a count of 0, and the callers treat the null as a failure.
  return nullptr;
}

// Consumes n bytes of a stream (request and confirm).
bool consume(bufstream* bs, uint32_t n) {
  // Zero bytes succeed without touching the stream.
  if (n == 0) return true;
  if (!bs->request(bs, n)) return false;
  return bs->confirm(bs, n) == n;
}

// Finds 00 00 01 followed by the given code at or after `from`, or returns -1. All four bytes must
// lie inside the window. Writing the bound as i + 3 < size keeps it correct for sizes below 4,
// where an unsigned size - 3 would wrap.
int64_t find_start_code(const uint8_t* p, uint32_t size, uint32_t from, uint8_t code) {
  for (uint32_t i = from; i + 3 < size; ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == code) return i;
  return -1;
}

// Takes the picture period in 27 MHz ticks: 25 pictures per second give 1080000, with 540000 for
// the half and 1620000 for both. bit_rate_value must be final by now, since data_rate in bytes per
// second is derived from it: one unit of 400 bit/s is 50 bytes.
void set_timing(mux_video_input* v, int64_t period) {
  v->period = period;
  v->half_period = period >> 1;
  v->period_and_half = period + v->half_period;
  v->in.data_rate = static_cast<int32_t>(std::min<int64_t>(int64_t{v->bit_rate_value} * 50, INT32_MAX));
}

// Reads an MPEG-1 or MPEG-2 sequence header, which must start at the first byte, into the input
// record. A missing header gives 16 with a message, an incomplete one or an unknown frame rate
// code 16 without.
int32_t analyse_mpeg_video(mpeg_mux* mux, mux_video_input* v, const uint8_t* p, uint32_t n) {
  const mux_printer err = mux->shared.cb.err;
  mux_input& in = v->in;
  if (n < 12 || !(p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB3)) {
    err("Video_SEQUENCE_HEADER not found");
    return 16;
  }
  // The sequence header copy: up to the GOP (or picture) start code, at most 256 bytes.
  int64_t end = find_start_code(p, n, 4, 0xB8);
  // A stream without a GOP header ends the copy at its first picture. With neither in the window,
  // the copy runs to the end of the window or to the size of the field.
  if (end < 0) end = find_start_code(p, n, 4, 0x00);
  if (end < 0) end = n;
  v->sequence_header_length = static_cast<int32_t>(std::min<int64_t>(end, sizeof(v->sequence_header)));
  std::memcpy(v->sequence_header, p, static_cast<size_t>(v->sequence_header_length));

  es_bits r;
  // The reader starts behind the four start code bytes. The fixed fields that follow take 8 bytes,
  // hence the minimum of 12 checked above.
  es_bits_init(&r, n - 4, p + 4);
  v->horizontal_size = static_cast<int32_t>(es_bits_read(&r, 12));
  v->vertical_size = static_cast<int32_t>(es_bits_read(&r, 12));
  v->aspect_ratio = static_cast<int32_t>(es_bits_read(&r, 4));
  v->frame_rate_code = static_cast<int32_t>(es_bits_read(&r, 4));
  // These are the low 18 bits. For MPEG-2 the extension adds 12 more above them, just as it adds 2
  // to the picture sizes and 8 to the vbv size.
  v->bit_rate_value = static_cast<int32_t>(es_bits_read(&r, 18));
  es_bits_skip(&r, 1);
  v->vbv_buffer_size_value = static_cast<int32_t>(es_bits_read(&r, 10));
  v->constrained_parameters = static_cast<int32_t>(es_bits_read(&r, 1));
  uint32_t header_bytes = 12;
  if (es_bits_read(&r, 1)) {
    es_bits_skip(&r, 32);
    es_bits_skip(&r, 32);
    header_bytes += 64;
  }
  if (es_bits_read(&r, 1)) header_bytes += 64;
  if (r.at_end || mpeg_frame_rate(static_cast<uint32_t>(v->frame_rate_code)) == 0) return 16;

  // A sequence extension right behind the header makes the stream MPEG-2.
  const int64_t ext = find_start_code(p, n, header_bytes - 1, 0xB5);
  const int64_t next_other = find_start_code(p, n, header_bytes - 1, 0xB8);
  // The code 0xB5 opens other extensions too, so the identifier nibble must be 1. The extension
  // must also come before a GOP header and have its 10 bytes, 4 of start code and 6 of fields,
  // inside the window.
  if (ext >= 0 && (next_other < 0 || ext < next_other) && ext + 10 <= n && (p[ext + 4] >> 4) == 1) {
    es_bits e;
    es_bits_init(&e, n - static_cast<uint32_t>(ext) - 4, p + ext + 4);
    es_bits_skip(&e, 4);
    v->profile_and_level = static_cast<int32_t>(es_bits_read(&e, 8));
    v->progressive_sequence = static_cast<int32_t>(es_bits_read(&e, 1));
    v->chroma_format = static_cast<int32_t>(es_bits_read(&e, 2));
    v->horizontal_size |= static_cast<int32_t>(es_bits_read(&e, 2) << 12);
    v->vertical_size |= static_cast<int32_t>(es_bits_read(&e, 2) << 12);
    v->bit_rate_value |= static_cast<int32_t>(es_bits_read(&e, 12) << 18);
    es_bits_skip(&e, 1);
    v->vbv_buffer_size_value |= static_cast<int32_t>(es_bits_read(&e, 8) << 10);
    v->mpeg2 = 1;
    v->constrained_parameters = 0;
  } else {
    // MPEG-1 has no such fields. The values say not progressive and 4:2:0.
    v->progressive_sequence = 0;
    v->chroma_format = 1;
  }
  v->pulldown = mux->shared.settings.muxPulldownFlag;
  // In MPEG-1 all 18 bits set mean a variable rate. The test waits for the extension because in
  // MPEG-2 these are just the low bits of a larger number. The caller's rate replaces the marker,
  // in units of 400 bit/s.
  if (v->bit_rate_value == 0x3FFFF && !v->mpeg2) {
    if (in.known_bit_rate <= 0) {
      err("Cannot handle MPEG-1 VBR video without knowing true video bitrate");
      return 16;
    }
    v->bit_rate_value = static_cast<int32_t>(in.known_bit_rate / 400);
  }
  if ((in.settings.flags & (MPGMUX_VIDEO_STILL | MPGMUX_VIDEO_STILL_SIZE)) ==
      (MPGMUX_VIDEO_STILL | MPGMUX_VIDEO_STILL_SIZE)) {
    // The still size in bytes replaces the header's vbv. For 100000 bytes, vbv_override is 98 KB,
    // rounded to even, and the vbv value is 49 units of 2048 bytes, which is the same 98 KB.
    const int32_t z = v->still_size;
    v->vbv_override = ((z + 2047) >> 10) & ~1;
    v->vbv_buffer_size_value = (z + 2047) >> 11;
    // ps_video reads this field under the same two flags. For other widths it keeps its earlier
    // value.
    if (v->horizontal_size == 704) in.buffer_kb = (z + 1023) >> 10;
  }
  // A frame rate set by the caller overrides the one coded in the header, though frame_rate_code
  // keeps the coded one.
  const double rate = in.settings.frame_rate > 0 ? in.settings.frame_rate
                                                 : mpeg_frame_rate(static_cast<uint32_t>(v->frame_rate_code));
  set_timing(v, static_cast<int64_t>(27000000.0 / rate));
  return 0;
}

// Gives the MPEG frame rate code nearest to a rate, or 0 if there is none. Rounding finds the pair
// and the side of the whole number decides within it: 23.976 gives 1 and 24 gives 2, 29.97 gives 4
// and 30 gives 5. A rate of 15 gives 0, and analyse_h264 then works out the period from the rate
// itself.
int32_t h264_rate_code(double rate) {
  const long r = std::lround(rate);
  switch (r) {
    case 24: return rate < 24 ? 1 : 2;
    case 25: return 3;
    case 30: return rate < 30 ? 4 : 5;
    case 50: return 6;
    case 60: return rate < 60 ? 7 : 8;
    default: return 0;
  }
}

// Fills the same fields as the MPEG analysis from the parameter sets and the first slice header,
// so that the later steps need few special cases. It expects a four byte start code at p, which
// mux_analyse_video has checked.
int32_t analyse_h264(mpeg_mux* mux, mux_video_input* v, const uint8_t* p, uint32_t n) {
  const mux_printer err = mux->shared.cb.err;
  mux_input& in = v->in;
  // Byte 4 is the NAL header, whose top bit must be zero in a valid stream.
  if (n < 5 || (p[4] & 0x80)) {
    err("Invalid H264 Annex B video stream");
    return 16;
  }
  h264_parser_reset(&v->parser);
  size_t sps_at = 0;
  // Type 7 is a sequence parameter set. If the stream opens with one, sps_at stays 0, otherwise
  // the scan looks for its position.
  if ((p[4] & 0x1F) != 7 && h264_scan_headers(&v->parser, p, n, 1, &sps_at) != 0) {
    err("No video SPS was found");
    return 16;
  }
  // The sequence parameter set with its start code, up to the next start code.
  const size_t body = sps_at + ((p[sps_at + 2] == 1) ? 3 : 4);
  size_t end = n;
  // A zero in front of 00 00 01 belongs to the next, four byte start code and is left out of the
  // copy. If no start code follows, the copy runs to the end of the window.
  for (size_t i = body; i + 2 < n; ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
      end = (i > body && p[i - 1] == 0) ? i - 1 : i;
      break;
    }
  // Longer sets are refused before the copy, which keeps the memcpy below within 255 bytes.
  if (end - sps_at > 255) {
    err("Unable to find the end of the SPS");
    return 16;
  }
  v->sequence_header_length = static_cast<int32_t>(end - sps_at);
  std::memcpy(v->sequence_header, p + sps_at, end - sps_at);

  // The reset drops what the first scan stored. This second pass reads on to a slice header, which
  // names the parameter set in use.
  h264_parser_reset(&v->parser);
  if (h264_scan_headers(&v->parser, p, n, 0, nullptr) != 0) {
    // Encoders put long SEI messages before the first slice (x264 its whole option list):
    // look as far as the scan stream's buffer reaches.
    uint32_t more = 0;
    const uint8_t* q = peek_start(in.scan, 32768, &more);
    h264_parser_reset(&v->parser);
    // If the larger request brings no more bytes than the first window had, a new scan could find
    // nothing new.
    if (!q || more <= n || h264_scan_headers(&v->parser, q, more, 0, nullptr) != 0) {
      err("Unable to find a slice header");
      return 16;
    }
  }
  // The set that the slice refers to, which need not be the first one in the stream.
  const h264_sps& s = v->parser.sps[v->parser.cur.sps_id];
  v->h264 = 1;
  v->profile_and_level = s.level_idc | (s.profile_idc << 8);
  v->progressive_sequence = s.frame_mbs_only;
  // Crop values count chroma sample units, and rows count double when field coding is possible. A
  // progressive 4:2:0 stream with 68 macroblock rows and crop_bottom 4 gives 1088 - 4 * 2 = 1080
  // lines.
  const int32_t crop_x = (s.chroma_format_idc == 1 || s.chroma_format_idc == 2) ? 2 : 1;
  const int32_t crop_y = (2 - s.frame_mbs_only) * (s.chroma_format_idc == 1 ? 2 : 1);
  v->horizontal_size = (s.pic_width_in_mbs_minus1 + 1) * 16 - s.crop_right * crop_x;
  v->vertical_size = (s.pic_height_in_map_units_minus1 + 1) * (2 - s.frame_mbs_only) * 16 - s.crop_bottom * crop_y;
  v->aspect_ratio = s.aspect_ratio_idc;
  double rate = in.settings.frame_rate > 0 ? in.settings.frame_rate : 0;
  // The caller's rate comes first. The clock of the SPS ticks twice per frame, hence the 0.5: a
  // time_scale of 50 with 1 unit per tick is 25 frames per second. The zero tests keep the
  // division defined.
  if (rate == 0 && s.timing_info_present && s.num_units_in_tick != 0 && s.time_scale != 0)
    rate = static_cast<double>(s.time_scale) / s.num_units_in_tick * 0.5;
  // Both HRD values go from bits to bytes here, and ts_video compares them with level limits in
  // bytes.
  v->hrd_bit_rate = s.hrd_bit_rate / 8;
  v->hrd_cpb_size = s.hrd_cpb_size / 8;
  // The rate found is stored back, because the lines below and the AVCHD branch of ts_video read
  // known_bit_rate. The caller's own value is left alone.
  if (in.known_bit_rate <= 0) {
    // The SPS's own rate, else (a pushed stream) what its first units were measured to need.
    if (s.hrd_bit_rate > 0) {
      in.known_bit_rate = s.hrd_bit_rate;
    } else if (in.measured_bit_rate > 0) {
      in.known_bit_rate = in.measured_bit_rate;
    } else {
      err("Cannot handle H264 video without knowing the bitrate");
      return 16;
    }
  }
  // Catches a stream without timing information when the caller gave no rate either.
  if (rate <= 0 || !std::isfinite(rate)) {
    err("Cannot handle H264 video without knowing the frame rate");
    return 16;
  }
  // The cap of INT32_MAX / 50 lets set_timing multiply by 50 and still fit 32 bits.
  v->bit_rate_value = static_cast<int32_t>(std::min<int64_t>(in.known_bit_rate / 400, INT32_MAX / 50));
  v->frame_rate_code = h264_rate_code(rate);
  v->chroma_format = 1;
  v->constrained_parameters = 0;
  v->pulldown = 0;
  // The producer's size wins, rounded up to units of 2048 bytes, then the HRD size, rounded down.
  // Failing both, one second of the stream is assumed: 8 Mbit/s is 1000000 bytes, or 489 units.
  if (v->producer_vbv_size > 0)
    v->vbv_buffer_size_value = (v->producer_vbv_size + 2047) / 2048;
  else if (v->hrd_cpb_size > 0)
    v->vbv_buffer_size_value = static_cast<int32_t>(std::min<int64_t>(v->hrd_cpb_size >> 11, INT32_MAX));
  else
    v->vbv_buffer_size_value = static_cast<int32_t>((in.known_bit_rate / 8 + 2047) / 2048);
  // Rates with a code take their period from the table, so a measured 24.99 is treated as exactly
  // 25. The rest are divided out.
  const int64_t period = v->frame_rate_code ? mpeg_frame_period(static_cast<uint32_t>(v->frame_rate_code))
                                            : static_cast<int64_t>(27000000.0 / rate);
  // A rate above 27000000 truncates to a period of 0, which would stall the clock.
  if (period <= 0) {
    err("Cannot handle H264 video without knowing the frame rate");
    return 16;
  }
  set_timing(v, period);
  // The scanner reads the stream again from its first byte with a fresh parser.
  h264_parser_reset(&v->parser);
  return 0;
}

// ---- audio ----------------------------------------------------------------------------------

struct audio_header {
  const uint8_t* p;
  uint32_t n;
};

// Derives rate, frame sizes and duration from the four header bytes. The Layer bits count
// backwards: 3 is Layer I, 2 is Layer II and 1 is Layer III.
int32_t analyse_mpeg_audio(mpeg_mux* mux, mux_audio_input* a, const uint8_t* h) {
  const int layer_bits = (h[1] >> 1) & 3;
  // A cleared ID bit marks the low sampling rates of MPEG-2 audio, which are refused.
  if (((h[1] >> 3) & 1) == 0) {
    mux->shared.cb.err("Invalid MPEG\tID %d layer\t%d combination", 0, layer_bits);
    return 16;
  }
  const int layer = 4 - layer_bits;
  a->audio_type = layer_bits == 1 ? 1 : layer_bits == 2 ? 2 : 3;  // Layer III, II, I
  const uint32_t rate_index = h[2] >> 4, sr_index = (h[2] >> 2) & 3;
  const int32_t kbps = mpga_bit_rate(layer, rate_index);
  const int32_t sr = mpga_sample_rate(sr_index);
  // A zero from either table means that the header gives no usable rate. It also guards the
  // divisions by sr below.
  if (kbps == 0 || sr == 0) return 16;
  a->sample_rate = sr;
  a->sample_rate_index = static_cast<int32_t>(sr_index);
  a->bit_rate = kbps * 1000;
  a->channels = (h[3] >> 6) == 3 ? 1 : 2;
  if (layer == 1) {
    a->frame_length[0] = (12 * kbps * 1000 / sr) * 4;
    a->frame_length[1] = a->frame_length[0] + 4;
  } else {
    a->frame_length[0] = 144 * kbps * 1000 / sr;
    a->frame_length[1] = a->frame_length[0] + 1;
  }
  // In 27 MHz ticks: 1152 samples at 48000 Hz last 648000.
  a->frame_duration = 27000000.0 * (layer == 1 ? 384 : 1152) / sr;
  a->in.data_rate = kbps * 125;
  return 0;
}

// Reads the 7 byte fixed part of an ADTS header. Type 6 is MPEG-2 AAC and type 7 MPEG-4 AAC, which
// mux_analyse_audio later gives different stream ids.
int32_t analyse_adts(mpeg_mux* mux, mux_audio_input* a, const uint8_t* h, uint32_t n) {
  if (n < 7) return 16;
  a->audio_type = (h[1] & 0x08) ? 6 : 7;
  const uint32_t index = (h[2] >> 2) & 0xF;
  if (index > 12) {
    mux->shared.cb.err("Invalid AAC frequency index:\t%d", static_cast<int32_t>(index));
    return 16;
  }
  const uint32_t length = ((h[3] & 3u) << 11) | (uint32_t{h[4]} << 3) | (h[5] >> 5);
  // The frame length includes its own header, 7 bytes without a checksum and 9 with one, so a
  // smaller value cannot be a real frame.
  if (length < ((h[1] & 1) ? 7u : 9u)) return 16;
  a->sample_rate_index = static_cast<int32_t>(index);
  a->sample_rate = aac_sample_rate(index);
  a->aac_profile = h[2] >> 6;
  a->aac_channel_config = ((h[2] & 1) << 2) | (h[3] >> 6);
  // Configuration 7 stands for 7.1, the one value here that differs from its channel count.
  a->channels = a->aac_channel_config == 7 ? 8 : a->aac_channel_config;
  a->frame_duration = 27000000.0 * 1024 / a->sample_rate;
  // An ADTS header does not state a bit rate, so the caller must. frame_length is not set here, as
  // AAC frames vary in size.
  if (a->in.known_bit_rate <= 0) {
    mux->shared.cb.err("Cannot handle AAC audio without knowing the bitrate");
    return 16;
  }
  a->bit_rate = static_cast<int32_t>(std::min<int64_t>(a->in.known_bit_rate, INT32_MAX));
  a->in.data_rate = a->bit_rate / 8;
  return 0;
}

// Handles AC-3 and E-AC-3 in either byte order. `at` is where the sync word was found: 0, or 16
// when a preamble precedes it.
int32_t analyse_ac3(mpeg_mux* mux, mux_audio_input* a, const uint8_t* raw, uint32_t n, uint32_t at, bool swapped) {
  if (n < at + 8) return 16;
  uint8_t h[8];
  // The header is copied, so swapping its byte pairs leaves the stream's own buffer untouched.
  std::memcpy(h, raw + at, 8);
  if (swapped)
    for (int i = 0; i < 8; i += 2) std::swap(h[i], h[i + 1]);
  a->audio_type = 5;
  a->preamble_skip = at == 16;
  a->byte_swapped = swapped;
  a->bsid = h[5] >> 3;
  int32_t acmod, lfe;
  // A bsid up to 10 is AC-3, whose sizes come from a table. Values from 11 to 16 are E-AC-3, which
  // codes its length directly.
  if (a->bsid < 11) {
    const uint32_t fscod = h[4] >> 6, frmsizecod = h[4] & 0x3F;
    const int32_t words = ac3_frame_words(fscod, frmsizecod);
    if (words == 0) return 16;
    // Size codes come in pairs for one bit rate. At 44100 Hz the odd code is one word longer, so
    // both sizes are kept. The table counts 16-bit words, hence the factor 2.
    a->frame_length[0] = 2 * ac3_frame_words(fscod, frmsizecod & ~1u);
    a->frame_length[1] = 2 * ac3_frame_words(fscod, frmsizecod | 1u);
    a->bit_rate = ac3_bit_rate(frmsizecod) * 1000;
    a->sample_rate = ac3_sample_rate(fscod, 0);
    es_bits r;
    es_bits_init(&r, 3, h + 5);
    es_bits_skip(&r, 8);  // bsid, bsmod
    acmod = static_cast<int32_t>(es_bits_read(&r, 3));
    // These optional 2-bit fields stand before the LFE flag and depend on the channel mode. Mode 7
    // has a centre and a surround level, so its flag comes 4 bits after the mode.
    if ((acmod & 1) && acmod != 1) es_bits_skip(&r, 2);
    if (acmod & 4) es_bits_skip(&r, 2);
    if (acmod == 2) es_bits_skip(&r, 2);
    lfe = static_cast<int32_t>(es_bits_read(&r, 1));
  } else if (a->bsid <= 16) {
    // The field holds the number of 16-bit words less one: 767 gives 1536 bytes.
    const int32_t length = ((((h[2] & 7) << 8) | h[3]) + 1) * 2;
    const uint32_t fscod = h[4] >> 6;
    a->sample_rate = ac3_sample_rate(fscod, (h[4] >> 4) & 3);
    if (a->sample_rate == 0) return 16;
    a->frame_length[0] = a->frame_length[1] = length;
    a->bit_rate = static_cast<int32_t>(static_cast<int64_t>(a->sample_rate) * length * 8 / 1536);
    acmod = (h[4] >> 1) & 7;
    lfe = h[4] & 1;
  } else {
    mux->shared.cb.err("Unknown AC3 stream type %d", a->bsid);
    return 16;
  }
  static const int32_t kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
  // Mode 7 with the LFE flag gives 5 + 1 = 6 channels.
  a->channels = kChannels[acmod] + lfe;
  // A length of 4 also tells mux_analyse_audio to put the sub-stream id in byte 0 of this header.
  a->private_header_length = 4;
  a->frame_duration = 27000000.0 * 1536 / a->sample_rate;
  a->in.data_rate = a->bit_rate / 8;
  // Asks the data stream alone to swap. The scan stream still delivers the original order, and
  // byte_swapped records that.
  if (swapped) a->in.data->auxinfo(a->in.data, 0, BS_AUX_BYTE_SWAP, nullptr, 0);
  return 0;
}

// Builds the 7 byte private header of DVD LPCM, with the first four bytes left zero. Byte 5 packs
// quantisation, frequency and channels less one: 24 bits, 96000 Hz and stereo give 0x80 + 0x10 + 1
// = 0x91.
void lpcm_template(mux_audio_input* a, int emphasis, int mute, int quant, int freq, int channels, int drc) {
  const uint8_t t[7] = {0, 0, 0, 0, static_cast<uint8_t>((emphasis << 7) | (mute << 6)),
                        static_cast<uint8_t>((quant << 6) | (freq << 4) | (channels - 1)), static_cast<uint8_t>(drc)};
  std::memcpy(a->private_header, t, 7);
  a->private_header_length = 7;
}

void lpcm_frames(mux_audio_input* a, int bits, int sample_rate, int channels) {
  a->audio_type = 4;
  a->sample_rate = sample_rate;
  a->channels = channels;
  // A frame lasts 1/600 s, which is 45000 ticks and 80 samples at 48000 Hz. Stereo with 16 bits
  // takes 2 * 10 * 16 = 320 bytes, and 96000 Hz doubles that.
  a->frame_length[0] = a->frame_length[1] = channels * (sample_rate == 96000 ? 20 : 10) * bits;
  a->bit_rate = bits * sample_rate * channels;
  a->frame_duration = 45000;
  a->in.data_rate = a->bit_rate / 8;
}

// The 8-byte header of the LPCM, AES3 and HDMV files leaves both streams.
bool consume_header(mux_audio_input* a, uint32_t n) {
  return consume(a->in.scan, n) && consume(a->in.data, n);
}

int32_t analyse_lpcm(mpeg_mux* mux, mux_audio_input* a, const uint8_t* h, uint32_t n) {
  const mux_printer err = mux->shared.cb.err;
  if (mux->shared.transport) {
    err("DVD LPCM is not supported in transport\tstreams");
    return 16;
  }
  if (n < 8) return 16;
  // All but the dynamic range byte is packed into h[4]: 0x04 means 16 bits, 48000 Hz, two
  // channels, no emphasis and no mute. Quantisation codes 0, 1 and 2 give 16, 20 and 24 bits.
  const int freq = h[4] & 1, emphasis = (h[4] >> 1) & 1, mute = h[4] >> 7, quant = (h[4] >> 5) & 3;
  const int channels = ((h[4] >> 2) & 7) + 1;
  if (quant == 3) return 16;
  lpcm_frames(a, 16 + 4 * quant, freq ? 96000 : 48000, channels);
  lpcm_template(a, emphasis, mute, quant, freq, channels, h[5]);
  // The 8 bytes are dropped last, once the header has been accepted, so that both streams stand at
  // the first sample.
  return consume_header(a, 8) ? 0 : 16;
}

int32_t analyse_aes3(mpeg_mux* mux, mux_audio_input* a, const uint8_t* h, uint32_t n) {
  const mux_printer err = mux->shared.cb.err;
  if (!mux->shared.transport && mux->shared.settings.programStreamType != 2) {
    err("AES3 only allowed in generic MPEG2\tprogram\tstreams");
    return 16;
  }
  // The byte behind the tag repeats the audio type number, 10 here and 13 in analyse_hdmv.
  if (n < 8 || h[4] != 0x0A) {
    err("Audio is not AES3 302M\taudio");
    return 16;
  }
  // Both tables share one index, the frame rate code. Entry 2 is 25 frames per second: 1920
  // samples at 48000 Hz last 1080000 ticks.
  static const int32_t kSamples[8] = {2002, 2000, 1920, 1601, 1600, 960, 800, 800};
  static const int32_t kDuration[8] = {1126125, 1125000, 1080000, 900900, 900000, 540000, 450450, 450000};
  const int rate_code = h[5] >> 5, size_code = (h[5] >> 3) & 3, pairs = (h[5] & 7) + 1;
  if (size_code == 3) return 16;
  const int32_t q = pairs * (20 + 4 * size_code);
  a->audio_type = 10;
  a->sample_rate = 48000;
  a->channels = pairs * 2;
  a->frame_duration = kDuration[rate_code];
  a->bit_rate = static_cast<int32_t>(q * 48000 + 32 * (27000000.0 / a->frame_duration));
  a->frame_length[0] = a->frame_length[1] = kSamples[rate_code] * q / 8 + 4;
  a->private_header_length = 7;
  a->in.data_rate = a->bit_rate / 8;
  return consume_header(a, 8) ? 0 : 16;
}

// HDMV PCM is cut into units of 5 ms, or 135000 ticks. Stereo with 16 bits at 48000 Hz has 240
// samples of 4 bytes, so with the 4 byte unit header a frame has 964 bytes.
int32_t analyse_hdmv(mpeg_mux* mux, mux_audio_input* a, const uint8_t* h, uint32_t n) {
  const mux_printer err = mux->shared.cb.err;
  if (!mux->shared.transport) {
    err("HDMV only allowed in transport\tstreams");
    return 16;
  }
  if (n < 8 || h[4] != 0x0D) {
    err("Audio is not HDMV audio");
    return 16;
  }
  const int freq = h[5] >> 5, quant = (h[5] >> 3) & 3, code = h[5] & 7;
  if (freq > 2) {
    err("Invalid pcm frequency %d", freq);
    return 16;
  }
  if (quant == 3) {
    err("Invalid pcm quantization\t%d", quant);
    return 16;
  }
  static const int32_t kRates[3] = {48000, 96000, 192000};
  // 20-bit samples take up 24 bits like 24-bit ones, so every quantisation code but 0 counts 24.
  const int32_t group_bits = (code + 1) * (quant == 0 ? 16 : 24);
  const int32_t samples = kRates[freq] / 200;
  a->audio_type = 13;
  a->sample_rate = kRates[freq];
  a->channels = code + 1;
  a->frame_duration = 135000;
  a->frame_length[0] = a->frame_length[1] = group_bits / 8 * samples + 4;
  a->bit_rate = group_bits * kRates[freq];
  a->private_header_length = 7;
  a->in.data_rate = a->bit_rate / 8;
  return consume_header(a, 8) ? 0 : 16;
}

// The top byte is widened to unsigned first, since shifting it as an int could reach the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Walks the RIFF chunks that follow the 12 byte file header and returns the offset of the one
// wanted, or -1. Chunks are padded to an even size: a 16 byte format chunk at 12 leads to 36. A
// chunk is found only if its 8 byte header lies inside the window, which mux_analyse_audio limits
// to 84 bytes.
int64_t find_chunk(const uint8_t* p, uint32_t n, const char* id) {
  uint32_t at = 12;
  while (at + 8 <= n) {
    if (std::memcmp(p + at, id, 4) == 0) return at;
    // 64 bits keep a huge chunk size from wrapping round to an earlier offset and looping.
    const uint64_t next = uint64_t{at} + 8 + le32(p + at + 4) + (le32(p + at + 4) & 1);
    if (next > n) return -1;
    at = static_cast<uint32_t>(next);
  }
  return -1;
}

int32_t analyse_wave(mpeg_mux* mux, mux_audio_input* a, const uint8_t* h, uint32_t n) {
  const mux_printer err = mux->shared.cb.err;
  if (n < 12 || std::memcmp(h + 8, "WAVE", 4) != 0) {
    err("Audio stream is not a WAVE\tfile");
    return 16;
  }
  if (mux->shared.transport) {
    err("DVD LPCM is not supported in transport streams");
    return 16;
  }
  const int64_t fmt = find_chunk(h, n, "fmt ");
  // 24 bytes are the chunk header of 8 and the 16 bytes of format fields read below.
  if (fmt < 0 || fmt + 24 > n) {
    err("Cannot find a WAVE format header");
    return 16;
  }
  const uint8_t* f = h + fmt + 8;
  const uint32_t format = le16(f), channels = le16(f + 2), rate = le32(f + 4), bits = le16(f + 14);
  // Accepts plain 16-bit PCM, mono or stereo, at 48000 or 96000 Hz, which are the rates
  // lpcm_frames distinguishes.
  if (format != 1 || bits != 16 || (channels != 1 && channels != 2) || (rate != 48000 && rate != 96000)) {
    err("Cannot handle the input WAVE format");
    return 16;
  }
  const int64_t data = find_chunk(h, n, "data");
  if (data < 0) {
    err("Cannot find a WAVE data header");
    return 16;
  }
  lpcm_frames(a, 16, static_cast<int>(rate), static_cast<int>(channels));
  a->frame_length[0] = a->frame_length[1] = static_cast<int32_t>(channels) * (rate == 96000 ? 320 : 160);
  lpcm_template(a, 0, 0, 0, rate == 96000 ? 1 : 0, static_cast<int>(channels), 0x80);
  // WAVE samples are little-endian and DVD LPCM is big-endian, so the data stream is told to swap.
  a->byte_swapped = 1;
  // Everything up to the first sample leaves both streams: with the data chunk at 36, that is 44
  // bytes.
  const uint32_t skip = static_cast<uint32_t>(data) + 8;
  if (!consume(a->in.scan, skip)) return 16;
  a->in.data->auxinfo(a->in.data, 0, BS_AUX_BYTE_SWAP, nullptr, 0);
  return consume(a->in.data, skip) ? 0 : 16;
}

}  // namespace

// A nonzero entry marks a free id. Taking one clears its entry, so the next call gives the
// following id. Returns 0 when the table is used up.
int32_t mux_take_free_id(uint8_t* table, int32_t count, int32_t base) {
  for (int32_t i = 0; i < count; ++i)
    if (table[i]) {
      table[i] = 0;
      return base + i;
    }
  return 0;
}

// Takes the first free PID from base upwards, then from below base downwards, and marks it as
// used. PIDs under 16 and the topmost one are not given out. Returns 0, never a valid choice here,
// when none is left.
int32_t mux_choose_pid(mpeg_mux* mux, int32_t base) {
  for (int32_t pid = std::max(base, 16); pid < MUX_PID_COUNT - 1; ++pid)
    if (!mux->pid_in_use[pid]) {
      mux->pid_in_use[pid] = 1;
      return pid;
    }
  for (int32_t pid = std::min(base, MUX_PID_COUNT - 1) - 1; pid >= 16; --pid)
    if (!mux->pid_in_use[pid]) {
      mux->pid_in_use[pid] = 1;
      return pid;
    }
  return 0;
}

// Runs in a fixed order: header analysis, then buffers, which depend on its results, then the ids.
// Ids and PIDs already set by the caller are kept.
int32_t mux_analyse_video(mpeg_mux* mux, mux_video_input* v) {
  mux_input& in = v->in;
  uint32_t n;
  const uint8_t* p = peek_start(in.scan, 512, &n);
  if (!p) return 16;
  // Four bytes 00 00 00 01 select H.264, and all else goes to the MPEG analysis. An H.264 stream
  // that opens with a three byte start code therefore fails there for want of a sequence header.
  const bool h264 = n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
  if ((h264 ? analyse_h264(mux, v, p, n) : analyse_mpeg_video(mux, v, p, n)) != 0) return 16;
  if (mux_video_buffers(mux, v)) return 16;
  if (in.settings.stream_id == 0) {
    // Transport streams tell the inputs apart by PID: every video stream may be 0xE0.
    in.settings.stream_id = static_cast<uint8_t>(
        mux->shared.transport ? 0xE0 : std::max(mux_take_free_id(mux->free_video_ids, 8, 0xE0), 0xE0));
    in.settings.sub_stream_id = 0;
  }
  if (mux->shared.transport && in.settings.pid <= 0) {
    in.settings.pid = mux_choose_pid(mux, mux->video_pid_base);
    if (in.settings.pid == 0) return 16;
  }
  return 0;
}

// Recognises the audio format from its first bytes, lets the matching analysis fill the record,
// then sets up buffers, stream id and PID.
int32_t mux_analyse_audio(mpeg_mux* mux, mux_audio_input* a) {
  mux_input& in = a->in;
  uint32_t n;
  const uint8_t* h = peek_start(in.scan, 84, &n);
  // Four bytes are the least that the format tests and the MPEG analysis read. The others check n
  // themselves.
  if (!h || n < 4) return 16;
  std::memcpy(a->header_copy, h, n);
  const mux_printer err = mux->shared.cb.err;
  int32_t rc;
  // MPEG audio and ADTS share the sync bits, and zero Layer bits mark ADTS. AC-3 is tried in both
  // byte orders, at the start and behind a 16 byte preamble, before the four letter tags.
  if (h[0] == 0xFF && h[1] >= 0xF0 && ((h[1] >> 1) & 3) != 0)
    rc = analyse_mpeg_audio(mux, a, h);
  else if (h[0] == 0xFF && h[1] >= 0xF0)
    rc = analyse_adts(mux, a, h, n);
  else if ((h[0] == 0x0B && h[1] == 0x77) || (h[0] == 0x77 && h[1] == 0x0B))
    rc = analyse_ac3(mux, a, h, n, 0, h[0] == 0x77);
  else if (n >= 18 && ((h[16] == 0x0B && h[17] == 0x77) || (h[16] == 0x77 && h[17] == 0x0B)))
    rc = analyse_ac3(mux, a, h, n, 16, h[16] == 0x77);
  else if (std::memcmp(h, "LPCM", 4) == 0)
    rc = analyse_lpcm(mux, a, h, n);
  else if (std::memcmp(h, "AES3", 4) == 0)
    rc = analyse_aes3(mux, a, h, n);
  else if (std::memcmp(h, "HDMV", 4) == 0)
    rc = analyse_hdmv(mux, a, h, n);
  else if (std::memcmp(h, "RIFF", 4) == 0)
    rc = analyse_wave(mux, a, h, n);
  else {
    err("Unsupported audio stream");
    rc = 16;
  }
  if (rc) return 16;
  a->frame_duration2 = a->frame_duration;
  // The time covered by one packet's payload, in whole frames rounded to nearest plus one. A
  // payload of 2000 bytes and frames of 576 give 3 + 1 frames, or 2592000 ticks at 648000 each.
  // The field belongs to the mux, so the last audio input analysed sets it.
  if (a->frame_length[0] > 0)
    mux->audio_packet_span = static_cast<int64_t>(
        (std::floor(static_cast<double>(in.payload_l) / a->frame_length[0] + 0.5) + 1) * a->frame_duration);
  else
    mux->audio_packet_span = 0;
  // Comes after the analysis because the sizes and drain rates use audio_type, frame_length,
  // bit_rate and channels.
  if (mux_audio_buffers(mux, a)) return 16;

  // DVD conventions number LPCM sub-streams from 0xA0 and AC-3 from 0x80, both inside private
  // stream 1, 0xBD.
  if (in.settings.stream_id == 0) {
    const int32_t type = mux->shared.settings.programStreamType;
    switch (a->audio_type) {
      case 4:
        in.settings.stream_id = 0xBD;
        in.settings.sub_stream_id = static_cast<uint8_t>(mux_take_free_id(mux->free_lpcm_ids, 8, 0xA0));
        break;
      case 5:
        in.settings.stream_id = type == MPGMUX_TYPE_AVCHD ? 0xFD : 0xBD;
        // Program streams carry AC-3 behind a sub-stream header, as DVDs do: demultiplexers
        // find private stream 1 frames only by that header.
        in.settings.sub_stream_id =
            !mux->shared.transport ? static_cast<uint8_t>(mux_take_free_id(mux->free_ac3_ids, 8, 0x80)) : 0;
        break;
      case 10:
      case 13:
        in.settings.stream_id = 0xBD;
        in.settings.sub_stream_id = 0;
        break;
      case 7:
        // ADTS AAC of MPEG-4 keeps private stream 1 in a transport stream; a program stream
        // carries it as MPEG-2's, under an MPEG audio stream id that its map declares.
        if (mux->shared.transport) {
          in.settings.stream_id = 0xBD;
          in.settings.sub_stream_id = 0;
          break;
        }
        [[fallthrough]];
      default:
        in.settings.stream_id = static_cast<uint8_t>(
            mux->shared.transport ? 0xC0 : std::max(mux_take_free_id(mux->free_mpeg_audio_ids, 8, 0xC0), 0xC0));
        in.settings.sub_stream_id = 0;
        break;
    }
  }
  // Must follow the choice of ids above. Of the analysers here, only the AC-3 one sets a length of
  // 4.
  if (a->private_header_length == 4) a->private_header[0] = in.settings.sub_stream_id;
  if (mux->shared.transport && in.settings.pid <= 0) {
    // HDV HD1 leaves the PID behind the first audio PID free (base, base + 2, base + 3 ...).
    const int32_t base = mux->audio_pid_base;
    // With base taken and base + 1 free, the latter is marked for the length of one search: for a
    // base of 100 the result is 102 if that is free.
    const bool hold = mux->shared.settings.programStreamType == MPGMUX_TYPE_HDV_HD1 && mux->pid_in_use[base] &&
                      !mux->pid_in_use[base + 1];
    if (hold) mux->pid_in_use[base + 1] = 1;
    in.settings.pid = mux_choose_pid(mux, base);
    // The mark is taken back before the failure test, so 101 in that example stays free on both
    // paths.
    if (hold) mux->pid_in_use[base + 1] = 0;
    if (in.settings.pid == 0) return 16;
  }
  return 0;
}

// Sets up an input that is neither video nor audio. Its content is not examined beyond the
// presence of four bytes.
int32_t mux_analyse_other(mpeg_mux* mux, mux_other_input* o) {
  mux_input& in = o->in;
  uint32_t n;
  if (!peek_start(in.scan, 4, &n) || n < 4) return 16;
  in.buffer_kb = in.settings.buffer_size > 0 ? in.settings.buffer_size : 52;
  in.buffer_bound = in.buffer_kb;
  // The first video input must exist and have been analysed before, because its picture period is
  // copied here.
  const mux_video_input* first = mux->video[0];
  o->period = first->period;
  if (std_queue_init(&mux->shared.cb, &in.std_queue, in.buffer_kb * 1024)) return 16;
  if (in.settings.stream_id == 0) {
    in.settings.stream_id = 0xBD;
    // Sub-picture ids run from 0x20 to 0x3F, one for each of the 32 entries.
    in.settings.sub_stream_id = static_cast<uint8_t>(mux_take_free_id(mux->free_subpic_ids, 32, 0x20));
  }
  return 0;
}
