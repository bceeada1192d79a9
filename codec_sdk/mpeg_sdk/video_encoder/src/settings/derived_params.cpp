// Working parameters that New derives from a checked settings record.
#include <cmath>
#include <cstring>

#include "settings/video_settings.h"

namespace {

// Truncation toward zero that stays defined for values outside the target range.
int64_t trunc_to_i64(double v) {
  // NaN fails both comparisons below and would reach the cast, where the conversion is undefined
  // behaviour.
  if (std::isnan(v)) return 0;
  // The threshold lies just under 2^63 (about 9.223e18), so values that pass both tests fit in
  // int64_t.
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Bit rates as unsigned 32-bit values; a negative rate (refused by the checker) gives 0.
uint32_t trunc_to_u32(double v) {
  // Going through 64 bits lets negative and oversized rates be told apart before narrowing; above
  // 4294967295 the result saturates instead of wrapping.
  const int64_t t = trunc_to_i64(v);
  if (t < 0) return 0;
  return t > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(t);
}

// VBV limits in units of 16384 bits by profile (rows 1, 4, 5, 7) and level column
// (High, High 1440, Main, Low); 0 where the pair has no limit of its own.
int32_t vbv_limit(int32_t profile, int32_t level) {
  int col = 0;
  switch (level) {
    case 6: col = 1; break;
    case 8: col = 2; break;
    case 10: col = 3; break;
    default: col = 0; break;  // 4, 15 and any other level
  }
  // Columns follow col: level 8 with profile 4 picks kMain[2] = 112. Zeros mark pairs without a
  // limit.
  static constexpr int32_t kHigh[4] = {746, 597, 149, 0};
  static constexpr int32_t kMain[4] = {597, 448, 112, 29};
  static constexpr int32_t kSimple[4] = {0, 0, 112, 0};
  static constexpr int32_t k422[4] = {2880, 0, 576, 0};
  int32_t v = 0;
  switch (profile) {
    case 1: v = kHigh[col]; break;
    case 4: v = kMain[col]; break;
    case 5: v = kSimple[col]; break;
    case 7: v = k422[col]; break;
    default: v = 0; break;
  }
  // Pairs without a limit, and unknown profiles, share 597 so that the caller always has a
  // positive cap.
  return v == 0 ? 597 : v;
}

// Mode 0 and unknown modes mean variable bit rate, but without an average rate there is no target
// to aim at, so they fall back to constant quantiser.
int32_t rc_strategy_of(const mpeg_v_settings& s) {
  switch (s.bit_rate_mode) {
    case 1: return VENC_RC_CBR;
    case 2: return VENC_RC_CQ;
    case 3: return VENC_RC_CQ_STRICT;
    default: return s.avg_bit_rate != 0.0 ? VENC_RC_VBR : VENC_RC_CQ;
  }
}

}  // namespace

// If any of the upper three bytes is set, they are I, P and B from low to high and the lowest byte
// is ignored: 0x0C0A0800 gives 8, 10, 12. Otherwise the value applies to all three: 10 gives 10,
// 10, 10. A plain value above 255 is therefore read as packed.
void unpack_quantiser_triple(int32_t packed, int32_t out[3]) {
  const uint32_t v = static_cast<uint32_t>(packed);
  const int32_t b1 = (v >> 8) & 0xFF, b2 = (v >> 16) & 0xFF, b3 = (v >> 24) & 0xFF;
  if (b1) {
    out[0] = b1, out[1] = b2, out[2] = b3;
  } else if (b2) {
    out[0] = 0, out[1] = b2, out[2] = b3;
  } else if (b3) {
    out[0] = 0, out[1] = 0, out[2] = b3;
  } else {
    out[0] = out[1] = out[2] = packed;
  }
}

int32_t default_vbv_buffer_size(const mpeg_v_settings* set) {
  const mpeg_v_settings& s = *set;
  // A size given by the caller is returned as it is, without checking it against the profile and
  // level limits.
  if (s.vbv_buffer_size >= 1) return s.vbv_buffer_size;
  switch (s.mpeg_type) {
    case MPEG_TYPE_VCD:
    case MPEG_TYPE_DVD_MPEG1:
    case MPEG_TYPE_DVD_VR_MPEG1: return 20;
    case MPEG_TYPE_SVCD:
    case MPEG_TYPE_DVD: return 112;
    default: break;
  }
  // Variable bit rate sizes the buffer for the peak; other modes use the nominal rate.
  const double rate = s.bit_rate_mode == 0 ? s.max_bit_rate : s.bit_rate;
  const int32_t limit = s.mpeg_type == MPEG_TYPE_MPEG1 ? 1023 : vbv_limit(s.profile, s.level);
  // For example 8000000 bit/s gives 184, which Main profile at Main level then cuts to 112.
  const int64_t size = trunc_to_i64(rate * 0.000023);
  int32_t v = size < limit ? static_cast<int32_t>(size < INT32_MIN ? INT32_MIN : size) : limit;
  if ((s.mpeg_type == MPEG_TYPE_ATSC || s.mpeg_type == MPEG_TYPE_ATSC_HDR) && v > 488) v = 488;
  return v;
}

uint32_t frame_period_27mhz(const mpeg_v_settings* set) {
  const mpeg_v_settings& s = *set;
  if (s.pulldown_flag == 0) {
    // Exact quotients of 27 MHz by the rational frame rates.
    static constexpr uint32_t kPeriods[9] = {0,      1126125, 1125000, 1080000, 900900,
                                             900000, 540000,  450450,  450000};
    // Entry 0 is only a filler so that the code indexes directly; code 1 gives 27000000 * 1001 /
    // 24000 = 1126125 ticks. An unknown code gives 0, which callers must not divide by.
    return s.frame_rate_code >= 1 && s.frame_rate_code <= 8 ? kPeriods[s.frame_rate_code] : 0;
  }
  // 1080000 ticks is a 25 Hz period, whatever the frame rate code.
  if (s.pulldown_flag == 6 || s.pulldown_flag == 7) return 1080000;
  const bool code2 = s.frame_rate_code == 2;
  // With other pulldown the period is that of the displayed rate: 30 Hz for code 2 and 30000/1001
  // otherwise, halved for a progressive sequence.
  if (s.progressive_sequence) return code2 ? 450000 : 450450;
  return code2 ? 900000 : 900900;
}

void derive_video_params(const mpeg_v_settings* set, venc_video_params* params) {
  const mpeg_v_settings& s = *set;
  venc_video_params& p = *params;
  std::memset(params, 0, sizeof(*params));

  const int32_t n = s.i_frame_distance, m = s.p_frame_distance;
  p.frame_rate = frame_rate_of_code(s.frame_rate_code);
  // Rounds up, so a partial last group counts: N = 15, M = 3 gives 5 and N = 16 gives 6. The test
  // avoids dividing by M = 0.
  p.sub_gop_count = m == 0 ? 1 : (n + m - 1) / m;
  if (s.min_gop_length >= 1)
    p.min_gop_length = s.min_gop_length > n ? n : s.min_gop_length;
  else
    p.min_gop_length = m + (s.closed_gops ? 1 : 0);
  p.vbv_buffer_size = default_vbv_buffer_size(set);

  // Rate control: the target follows the strategy as first chosen; a fixed picture size
  // (D10) then forces constant bit rate whatever the mode says.
  const int32_t strategy = rc_strategy_of(s);
  p.target_bit_rate = trunc_to_u32(strategy == VENC_RC_CBR ? s.bit_rate : s.avg_bit_rate);
  p.rc_strategy = (s.feature_flags & MPEG_V_FEATURE_FIXED_PICTURE_SIZE) ? VENC_RC_CBR : strategy;
  // A maximum that is absent or below the target is raised to it, so the peak is never lower than
  // the target.
  p.peak_bit_rate = trunc_to_u32(s.max_bit_rate > p.target_bit_rate ? s.max_bit_rate : p.target_bit_rate);
  p.min_bit_rate = trunc_to_u32(s.min_bit_rate);

  // Tests the final strategy, not the first choice, so a fixed-picture-size record takes the
  // max_quant path even when its mode asked for constant quantiser.
  if (p.rc_strategy == VENC_RC_CQ || p.rc_strategy == VENC_RC_CQ_STRICT) {
    unpack_quantiser_triple(s.mquant_value, p.fixed_quant);
    p.max_quant[0] = p.max_quant[1] = p.max_quant[2] = 31;
  } else if (s.max_mquant >= 1) {
    unpack_quantiser_triple(s.max_mquant, p.max_quant);
  } else {
    p.max_quant[0] = p.max_quant[1] = p.max_quant[2] = 31;
  }

  // The record holds an exponent: 4 gives 16 bytes, and anything outside 1 to 10 gives 1.
  p.picture_alignment = (s.picture_alignment >= 1 && s.picture_alignment <= 10) ? 1 << s.picture_alignment : 1;
  p.analysis_switch = s.rate_control_mode == 0 ? 1 : s.rate_control_mode;
  p.noise_sensitivity[0] = p.noise_sensitivity[1] = p.noise_sensitivity[2] = s.noise_sensitivity;
  p.noise_sensitivity[3] = 0;
  // The record holds percentages, so 25 becomes 0.25.
  p.initial_fullness[0] = s.initial_i_fullness * 0.01;
  p.initial_fullness[1] = s.initial_p_fullness * 0.01;
  p.initial_fullness[2] = s.initial_b_fullness * 0.01;
  p.initial_average_activity = s.initial_average_activity;
  p.rc_constant_a = 0.7;
  p.rc_constant_b = 1.8;
  p.frame_period_27mhz = frame_period_27mhz(set);
  for (int i = 0; i < 3; ++i) {
    p.frame_centre_horizontal_offset[i] = static_cast<int16_t>(s.frame_centre_horizontal_offset);
    p.frame_centre_vertical_offset[i] = static_cast<int16_t>(s.frame_centre_vertical_offset);
  }
  for (int j = 0; j < 64; ++j) {
    p.intra_q[j] = s.intra_q[j];
    p.inter_q[j] = s.inter_q[j];
  }

  // Macroblock geometry. An interlaced sequence has an even number of macroblock rows so
  // that both fields hold whole rows.
  const int32_t w = s.horizontal_size, h = s.vertical_size;
  p.mb_width = (w + 15) / 16;
  // The rounding differs by sequence type: 720 lines give 45 rows when progressive, but 2 * (751 /
  // 32) = 46 rows, or 736 lines, when interlaced.
  p.mb_height = s.progressive_sequence ? (h + 15) / 16 : 2 * ((h + 31) / 32);
  p.coded_width = 16 * p.mb_width;
  p.coded_height = 16 * p.mb_height;
  // Only 4:4:4 (3) keeps full chroma width and only 4:2:0 (1) halves the height, so 4:2:2 is half
  // width at full height.
  p.chroma_width = s.chroma_format == 3 ? p.coded_width : p.coded_width / 2;
  p.chroma_height = s.chroma_format == 1 ? p.coded_height / 2 : p.coded_height;
  p.mb_rows_per_picture = p.mb_height;
  p.picture_height = p.coded_height;
  p.luma_stride = p.coded_width;
  p.chroma_stride = p.chroma_width;
  // A field takes alternate lines of the frame buffer, so it has half the rows and twice the
  // stride. 1080 interlaced lines make 68 rows, hence 34 per field.
  if (s.fieldpic) {
    p.mb_rows_per_picture /= 2;
    p.picture_height /= 2;
    p.luma_stride *= 2;
    p.chroma_stride *= 2;
  }
  p.mbs_per_picture = p.mb_width * p.mb_rows_per_picture;
  // Four luma blocks plus two, four or eight chroma blocks.
  p.blocks_per_mb = s.chroma_format == 2 ? 8 : s.chroma_format == 3 ? 12 : 6;
}
