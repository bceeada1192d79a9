/*
 * Serialises the encoder's settings and current picture parameters into MPEG-1 and MPEG-2
 * sequence, GOP, picture and user-data headers. Each header begins with put_start_code, which
 * aligns the writer and announces the code to the stream, and its fields then follow in the exact
 * order and widths of the standard. MPEG-2 streams add extensions that carry the high bits and
 * flags the base header has no room for. Time codes are computed as packed 25-bit GOP fields,
 * which the time code user data unpacks again into decimal digits. Sequence, GOP and scan writers
 * also record in header_flags what was written.
 */
#include "headers.h"

#include <cmath>
#include <cstring>

#include "encoder.h"
#include "settings/video_settings.h"
#include "status.h"

namespace {

void put(venc_encoder* e, uint32_t value, int32_t n) { venc_putbits(e->writer, value, n); }

void extension_start(venc_encoder* e, uint32_t id) {
  e->writer->put_start_code(e->writer, 0x1B5, nullptr);
  put(e, id, 4);
}

// With pulldown the stream carries the displayed rate, not the coded one: code 1 (23.976) becomes
// 4 (29.97), or 7 (59.94) in a progressive sequence.
uint32_t frame_rate_code_written(const venc_encoder* e) {
  const mpeg_v_settings& s = e->settings;
  const int32_t p = s.pulldown_flag, code = s.frame_rate_code;
  if (p == 0) return static_cast<uint32_t>(code);
  if (p == 6 || p == 7) return 6;
  if (s.progressive_sequence) return code == 1 ? 7 : 8;
  return code == 1 ? 4 : 5;
}

// A start-code prefix other than that of user data, anywhere in the block: such a block would
// put a false start code into the stream. A prefix in the last three bytes counts too, since
// the start code written after the block would complete it.
bool has_start_code_prefix(const uint8_t* b, uint32_t n) {
  // Adding to i instead of subtracting from n keeps blocks shorter than three bytes from wrapping
  // the unsigned bound.
  for (uint32_t i = 0; i + 2 < n; ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && (i + 3 == n || b[i + 3] != 0xB2)) return true;
  return false;
}

// Writing step of user data: leading user-data start codes are dropped, then the block
// follows its own start code.
void emit_user_data(venc_encoder* e, const uint8_t* b, uint32_t n) {
  while (n > 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xB2) b += 4, n -= 4;
  if (n == 0) return;
  // The start code leaves the writer byte-aligned, as venc_put_bytes requires. A block 00 00 01 B2
  // 41 42 arrives here as just 41 42, so its start code is not doubled.
  e->writer->put_start_code(e->writer, 0x1B2, const_cast<uint8_t*>(b));
  venc_put_bytes(e->writer, n, b);
}

}  // namespace

uint32_t venc_sequence_bit_rate_value(const venc_encoder* e) {
  uint32_t rate;
  if (e->params.rc_strategy == VENC_RC_CBR) rate = e->params.target_bit_rate;
  else if (e->mpeg2) rate = e->params.peak_bit_rate;
  else return 0x3FFFF;
  // Converts to units of 400 bit/s, rounding up: 1150100 gives 2876.2475, stored as 2876.
  return static_cast<uint32_t>((static_cast<double>(rate) + 399.0) * 0.0025);
}

void venc_write_sequence_header(venc_encoder* e) {
  const mpeg_v_settings& s = e->settings;
  const venc_video_params& p = e->params;
  int32_t info[6] = {s.mpeg_type, s.frame_rate_code, static_cast<int32_t>(p.target_bit_rate),
                     static_cast<int32_t>(p.peak_bit_rate), s.pulldown_flag, p.vbv_buffer_size};
  e->writer->put_start_code(e->writer, 0x1B3, info);
  const uint32_t hs = static_cast<uint32_t>(s.horizontal_size), vs = static_cast<uint32_t>(s.vertical_size);
  // Only the low 12 bits fit here; the sequence extension carries the next two. A width of 4096
  // writes 0 here and 1 there.
  put(e, hs & 0xFFF, 12);
  put(e, vs & 0xFFF, 12);
  put(e, static_cast<uint32_t>(s.aspect_ratio), 4);
  put(e, frame_rate_code_written(e), 4);
  const uint32_t rate = venc_sequence_bit_rate_value(e);
  const bool d10_zero_ext = e->d10_intra != 0;
  // The low 18 bits of the rate. 150 Mbit/s is 375000 units, so 112856 goes here and 1 into the
  // extension.
  put(e, rate & 0x3FFFF, 18);
  // Marker bits like this one are fixed at 1 to break up runs of zeros that could imitate a start
  // code.
  put(e, 1, 1);
  const uint32_t vbv = static_cast<uint32_t>(p.vbv_buffer_size);
  put(e, vbv & 0x3FF, 10);
  put(e, s.constrained_parameters_flag ? 1 : 0, 1);
  put(e, e->load_intra_matrix ? 1 : 0, 1);
  // Matrix entries are transmitted in zigzag scan order, hence the lookup for each index.
  if (e->load_intra_matrix)
    for (int i = 0; i < 64; ++i) put(e, e->intra_matrix[venc_scan_zigzag[i]] & 0xFF, 8);
  put(e, e->load_non_intra_matrix ? 1 : 0, 1);
  if (e->load_non_intra_matrix)
    for (int i = 0; i < 64; ++i) put(e, e->non_intra_matrix[venc_scan_zigzag[i]] & 0xFF, 8);

  if (e->mpeg2) {
    extension_start(e, 1);
    uint32_t pl;
    const int32_t profile = s.profile, level = s.level;
    // Profile in the high four bits, level in the low four: profile 4 with level 8 gives 0x48. The
    // larger profiles use listed codes with the top bit set instead.
    if (profile <= 6) pl = static_cast<uint32_t>(profile * 16 + level);
    else if (profile == 7) pl = level == 4 ? 0x82 : level == 8 ? 0x85 : 0x80;
    else pl = level == 4 ? 0x8A : level == 6 ? 0x8B : level == 8 ? 0x8D : 0x8E;
    put(e, pl & 0xFF, 8);
    put(e, s.progressive_sequence ? 1 : 0, 1);
    put(e, static_cast<uint32_t>(s.chroma_format), 2);
    put(e, (hs >> 12) & 3, 2);
    put(e, (vs >> 12) & 3, 2);
    // With d10_intra set the high rate bits are written as zero, whatever the rate.
    put(e, d10_zero_ext ? 0 : (rate >> 18) & 0xFFF, 12);
    put(e, 1, 1);
    put(e, (vbv >> 10) & 0xFF, 8);
    put(e, 0, 1);  // low_delay
    put(e, 0, 2);
    put(e, 0, 5);
    if (s.write_sequence_display_ext) {
      extension_start(e, 2);
      put(e, static_cast<uint32_t>(s.video_format), 3);
      put(e, 1, 1);
      put(e, static_cast<uint32_t>(s.color_primaries), 8);
      put(e, static_cast<uint32_t>(s.transfer_characteristics), 8);
      put(e, static_cast<uint32_t>(s.matrix_coefficients), 8);
      put(e, static_cast<uint32_t>(s.display_horizontal_size) & 0x3FFF, 14);
      put(e, 1, 1);
      put(e, static_cast<uint32_t>(s.display_vertical_size) & 0x3FFF, 14);
    }
  }

  e->header_flags |= VENC_HDR_SEQUENCE;
  if (e->user_data_length != 0) {
    const uint8_t* b = e->user_data.get();
    if (!has_start_code_prefix(b, e->user_data_length)) emit_user_data(e, b, e->user_data_length);
    e->header_flags |= VENC_HDR_SEQUENCE_USER_DATA;
    // Without the every-sequence setting the block is used up by its first sequence header, even
    // if the prefix check kept it out of the stream.
    if (!e->user_data_every_sequence) e->user_data_length = 0;
  }
}

bool venc_uses_drop_frame(const venc_encoder* e) {
  const mpeg_v_settings& s = e->settings;
  const bool ntsc = s.frame_rate_code == 4 || (s.frame_rate_code == 1 && s.pulldown_flag != 0);
  return ntsc && s.drop_frame_timecode != 0;
}

uint32_t venc_timecode_drop_frame(const venc_encoder* e, int32_t n) {
  // Pulldown shows four coded frames as five, so the count is scaled to displayed frames first.
  if (e->settings.pulldown_flag != 0) n = n * 5 / 4;
  // Ten minutes of drop-frame time hold 17982 frames: 10 * 1800 less two skipped numbers in nine
  // of the minutes.
  const int32_t d = n / 17982;
  int32_t r = n % 17982;
  int32_t minutes = 10 * d;
  // The first minute of each ten keeps all 1800 numbers and the others have 1798, starting at 2.
  // Without pulldown, frame 1799 is 00:00:59 picture 29 and frame 1800 is 00:01:00 picture 2.
  if (r >= 1800) {
    minutes += 1;
    r -= 1800;
    while (r >= 1798) {
      minutes += 1;
      r -= 1798;
    }
    r += 2;
  }
  const uint32_t pictures = static_cast<uint32_t>(r % 30), seconds = static_cast<uint32_t>(r / 30);
  const uint32_t min_field = static_cast<uint32_t>(minutes % 60), hours = static_cast<uint32_t>((minutes / 60) % 24);
  // From the top: drop flag, 5 bits of hours, 6 of minutes, a marker bit, 6 of seconds and 6 of
  // pictures.
  return (1u << 24) | (hours << 19) | (min_field << 13) | (1u << 12) | (seconds << 6) | pictures;
}

uint32_t venc_timecode_non_drop(const venc_encoder* e, int32_t n) {
  const mpeg_v_settings& s = e->settings;
  const double rate = frame_rate_of_code(s.frame_rate_code);
  int64_t c;
  int64_t frames = n;
  if (s.pulldown_flag == 0) {
    // Rounds to whole pictures per second, so 29.97 counts in 30s and slowly drifts from real
    // time.
    c = static_cast<int64_t>(rate + 0.5);
  } else if (s.pulldown_flag == 6 || s.pulldown_flag == 7) {
    c = static_cast<int64_t>(rate * 2);
  } else if (s.progressive_sequence) {
    c = 60;
    frames = static_cast<int64_t>(std::floor(n * 2.5));
  } else {
    c = 30;
    // 24 coded frames count as 30 displayed ones, exactly one second at c = 30; the progressive
    // case reaches 60 the same way with 2.5.
    frames = static_cast<int64_t>(std::floor(n * 1.25));
  }
  // Keeps the divisions below from dividing by zero when the rate gives no usable count.
  if (c <= 0) c = 25;
  const int64_t pictures = frames % c;
  const int64_t secs = (frames - pictures) / c;
  const uint32_t seconds = static_cast<uint32_t>(secs % 60);
  const int64_t m = secs / 60;
  const uint32_t minutes = static_cast<uint32_t>(m % 60), hours = static_cast<uint32_t>((m / 60) % 24);
  return (hours << 19) | (minutes << 13) | (1u << 12) | (seconds << 6) | static_cast<uint32_t>(pictures);
}

void venc_write_gop_header(venc_encoder* e, int32_t frame_number, int32_t closed_gop) {
  int32_t info[37] = {};
  info[0] = 16;
  info[1] = e->settings.i_frame_distance;
  info[2] = e->settings.p_frame_distance;
  info[3] = 1;
  info[4] = 1;
  e->writer->put_start_code(e->writer, 0x1B8, info);
  // The caller passes the frames coded before the GOP plus the frame-number offset (timecode0).
  const int32_t n = frame_number;
  const uint32_t tc = venc_uses_drop_frame(e) ? venc_timecode_drop_frame(e, n) : venc_timecode_non_drop(e, n);
  put(e, tc & 0x1FFFFFF, 25);
  put(e, closed_gop ? 1 : 0, 1);
  put(e, 0, 1);
  e->header_flags |= VENC_HDR_GOP;
}

void venc_write_picture_header(venc_encoder* e) {
  const mpeg_v_settings& s = e->settings;
  const venc_picture_params& pp = e->picture;
  venc_bitwriter* w = e->writer;
  const int32_t vbv_rounded = static_cast<int32_t>(pp.vbv_delay + 0.5);
  int32_t info[6] = {pp.picture_coding_type, pp.temporal_reference, e->repeat_first_field, vbv_rounded,
                     e->top_field_first, e->progressive_frame};
  w->put_start_code(w, 0x100, info);
  // bit_count already includes the 32-bit start code, so this is the offset of its first byte: a
  // count of 832 gives byte 100.
  e->au_picture_byte = (w->bit_count - 32) / 8;
  put(e, static_cast<uint32_t>(pp.temporal_reference) & 0x3FF, 10);
  put(e, static_cast<uint32_t>(pp.picture_coding_type), 3);
  // 0xFFFF is the standard's value for a delay that is not specified, as in variable bit rate
  // streams.
  put(e, s.fixed_vbv_delay ? 0xFFFFu : static_cast<uint32_t>(vbv_rounded) & 0xFFFF, 16);
  if (pp.picture_coding_type == VENC_PICTURE_P || pp.picture_coding_type == VENC_PICTURE_B) {
    put(e, 0, 1);
    // MPEG-2 fixes this field at 7 and sends the real vector ranges in the picture coding
    // extension below.
    put(e, e->mpeg2 ? 7u : static_cast<uint32_t>(pp.f_code[0][0]), 3);
  }
  if (pp.picture_coding_type == VENC_PICTURE_B) {
    put(e, 0, 1);
    put(e, e->mpeg2 ? 7u : static_cast<uint32_t>(pp.f_code[1][0]), 3);
  }
  put(e, 0, 1);  // extra_bit_picture
  if (!e->mpeg2) return;

  extension_start(e, 8);
  for (int r = 0; r < 2; ++r)
    for (int t = 0; t < 2; ++t) put(e, static_cast<uint32_t>(pp.f_code[r][t]) & 0xF, 4);
  put(e, static_cast<uint32_t>(e->intra_dc_precision), 2);
  put(e, static_cast<uint32_t>(pp.picture_structure), 2);
  // Only a frame picture (structure 3) may signal top_field_first; field pictures must write 0.
  put(e, pp.picture_structure == 3 && e->top_field_first ? 1 : 0, 1);
  put(e, pp.frame_pred_frame_dct ? 1 : 0, 1);
  put(e, 0, 1);  // concealment_motion_vectors
  put(e, pp.q_scale_type ? 1 : 0, 1);
  put(e, pp.intra_vlc_format ? 1 : 0, 1);
  put(e, pp.alternate_scan ? 1 : 0, 1);
  put(e, e->repeat_first_field ? 1 : 0, 1);
  put(e, s.chroma_format == 1 && e->progressive_frame ? 1 : 0, 1);  // chroma_420_type
  put(e, e->progressive_frame ? 1 : 0, 1);
  put(e, 0, 1);  // composite_display_flag

  if (s.write_sequence_display_ext && s.write_picture_display_ext) {
    int32_t n;
    // A decoder derives the number of offsets from the same flags, so this count must agree with
    // them or every later bit is misread. In a progressive sequence a repeated frame has 2 or 3
    // offsets; otherwise there is one for each displayed field.
    if (s.progressive_sequence) n = e->repeat_first_field ? (e->top_field_first ? 3 : 2) : 1;
    else if (pp.picture_structure == 3) n = e->repeat_first_field ? 3 : 2;
    else n = 1;
    extension_start(e, 7);
    // Negative offsets go out as 16-bit two's complement: -8 becomes 0xFFF8.
    const uint32_t ho = static_cast<uint32_t>(s.frame_centre_horizontal_offset) & 0xFFFF;
    const uint32_t vo = static_cast<uint32_t>(s.frame_centre_vertical_offset) & 0xFFFF;
    for (int i = 0; i < n; ++i) {
      put(e, ho, 16);
      put(e, 1, 1);
      put(e, vo, 16);
      put(e, 1, 1);
    }
  }
}

void venc_write_user_data(venc_encoder* e, const uint8_t* bytes, uint32_t length) {
  // Refused blocks are dropped silently; the caller gets no sign of it.
  if (bytes == nullptr || length == 0 || has_start_code_prefix(bytes, length)) return;
  emit_user_data(e, bytes, length);
}

void venc_write_svcd_scan_info(venc_encoder* e) {
  static const uint8_t kScan[14] = {0x10, 0x0E, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80};
  venc_write_user_data(e, kScan, sizeof kScan);
  e->header_flags |= VENC_HDR_SVCD_SCAN;
}

void venc_write_timecode_user_data(venc_encoder* e) {
  const mpeg_v_settings& s = e->settings;
  const int32_t n = e->picture.gop_base_frame + e->picture.temporal_reference + e->timecode_frame_offset;
  uint32_t tc, d;
  if (venc_uses_drop_frame(e)) {
    tc = venc_timecode_drop_frame(e, n);
    d = 0x40000000u;
  } else {
    tc = venc_timecode_non_drop(e, n);
    d = 0;
  }
  uint32_t pictures = tc & 0x3F;
  // Codes above 5 are the 50 to 60 Hz rates. Halving turns picture 59 into 29, whose tens digit
  // fits the two bits below the drop flag at bit 30.
  if (s.frame_rate_code > 5) pictures /= 2;
  const uint32_t seconds = (tc >> 6) & 0x3F, minutes = (tc >> 13) & 0x3F, hours = (tc >> 19) & 0x1F;
  // Packs decimal digits with pictures on top and hours at the bottom: 01:23:45 picture 12 without
  // drop frame gives 0x12452301.
  const uint32_t t = d | (pictures / 10) << 28 | (pictures % 10) << 24 | (seconds / 10) << 20 | (seconds % 10) << 16 |
                     (minutes / 10) << 12 | (minutes % 10) << 8 | (hours / 10) << 4 | (hours % 10);
  e->writer->put_start_code(e->writer, 0x1B2, nullptr);
  put(e, 0x0001, 16);
  put(e, 0x03, 8);
  // The value is split into halves with a 1 after each 16 bits. All fields together make 96 bits,
  // so the payload ends on a byte boundary.
  put(e, t >> 16, 16);
  put(e, 1, 1);
  put(e, t & 0xFFFF, 16);
  put(e, 1, 1);
  put(e, 0, 16);
  put(e, 1, 1);
  put(e, 0, 16);
  put(e, 1, 1);
  put(e, 0, 4);
}
