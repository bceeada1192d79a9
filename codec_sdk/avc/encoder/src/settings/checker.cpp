// h264OutVideoChkSettings: runs the rule groups in order over the record, counts and prints
// every violation, and with repair sets the offending fields.
#include <cstdarg>
#include <cstdio>
#include <algorithm>

#include "settings/arith.h"
#include "settings/checker.h"
#include "settings/timing.h"

namespace avcenc {
namespace {

// Printer of a name the caller's lookup does not answer: standard output, one line each.
void stdout_printer(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  // The formats in this file end without a newline, so the line end is added here.
  std::fputc('\n', stdout);
}

// A null lookup and a lookup that answers null both end at standard output, so the result can be
// called without a test. A pointer that is found is cast as it comes: the name must answer with a
// printf-style function.
avc_v_printer find_printer(resource_lookup lookup, const char* name) {
  void* p = lookup ? lookup(name) : nullptr;
  return p ? reinterpret_cast<avc_v_printer>(p) : stdout_printer;
}

// Bit rate and buffer size on the HRD grid (rounded down).
void check_hrd_granularity(check_run& c) {
  avc_v_settings& s = c.s;
  if (s.bit_rate_mode == AVC_V_CQ) return;
  const bool cbr = s.bit_rate_mode == AVC_V_CBR;
  // CBR is judged by its one rate, VBR by its maximum. The grid is at least 64 for rates and 16
  // for sizes: 10,000,000 needs a shift of 8 to fit in 16 bits, which gives 39062 x 256 =
  // 9,999,872.
  const int64_t rate = cbr ? s.bit_rate : s.max_bit_rate;
  const bool bits_units = s.vbv_buffer_units != 0;
  const int64_t bits = bits_units ? int64_t{s.bit_rate_buffer_size} : int64_t{s.bit_rate_buffer_size} * 8;
  const int32_t rate2 = sat32(hrd_round_down(rate, 6));
  const int64_t bits2 = hrd_round_down(bits, 4);
  if (rate2 != rate) {
    c.error("C043:H.264 Validation Error: bitrate value does not match HRD model. Should be %d.", rate2);
    if (c.repair()) {
      s.max_bit_rate = rate2;
      // In CBR both fields take the rounded rate. A VBR average is only pulled down to the new
      // maximum, never raised to it.
      s.bit_rate = cbr ? rate2 : std::min(s.bit_rate, rate2);
    }
  }
  // A VBR average of 0 or below is no rate at all: refused as a CBR rate of 0 is, with the
  // lowest rate of the grid.
  if (!cbr && s.bit_rate <= 0) {
    const int32_t lowest = sat32(hrd_round_down(0, 6));
    c.error("C043:H.264 Validation Error: bitrate value does not match HRD model. Should be %d.", lowest);
    if (c.repair()) s.bit_rate = lowest;
  }
  if (bits2 != bits) {
    // bits2 is a multiple of 16, so the way back to bytes is exact: 1,000,001 bytes are 8,000,008
    // bits, rounded to 8,000,000 and stored as 1,000,000 bytes.
    const int32_t shown = sat32(bits_units ? bits2 : bits2 / 8);
    c.error("C044:H.264 Validation Error: bitrate buffer size value does not match HRD model. Should be %d.", shown);
    if (c.repair()) s.bit_rate_buffer_size = shown;
  }
}

void check_interlace_by_level(check_run& c) {
  avc_v_settings& s = c.s;
  if (s.profile_id != AVC_V_PROFILE_MAIN && s.profile_id != AVC_V_PROFILE_HIGH) return;
  static constexpr int32_t kProgressiveLevels[] = {10, 11, 12, 13, 20, 42, 50, 51};
  // The levels are distinct, so at most one error is counted here.
  for (int32_t l : kProgressiveLevels)
    if (s.level_id == l && s.interlace_mode != 0) {
      c.error("C020:H.264 Validation Error: %s must be %i for %s Level %.1f.", "interlace_mode", 0, c.profile,
              s.level_id / 10.0);
      if (c.repair()) s.interlace_mode = 0;
    }
}

void check_pulldown(check_run& c) {
  avc_v_settings& s = c.s;
  const int32_t p = s.video_pulldown_flag;
  if (p != 1 && p != 2 && p != 4 && p != 5) return;
  // Truncating to hundredths lets 30000/1001 (29.97003) match 2997, while 24 fps gives 2400 and is
  // refused.
  const int32_t t = trunc32(timing_frame_rate(s) * 100);
  if (t != 2997 && t != 3000 && t != 5994 && t != 6000) {
    c.error("C045:H.264 Validation Error: Invalid target frame_rate/pulldown combination. Must be 29.97, 30, "
            "59.94 or 60.");
    if (c.repair()) s.video_pulldown_flag = 0;
  }
  // p was read before the repair above, so this rule is applied even when the flag has just been
  // cleared.
  if (s.interlace_mode == 1) {
    c.error("C033:H.264 Validation Error: Invalid interlace/pulldown combination. Must be progressive.");
    if (c.repair()) s.interlace_mode = 2;
  }
}

void check_fullness(check_run& c) {
  avc_v_settings& s = c.s;
  if (s.bit_rate_mode == AVC_V_CQ) return;
  const int64_t bits =
      s.vbv_buffer_units != 0 ? int64_t{s.bit_rate_buffer_size} : int64_t{s.bit_rate_buffer_size} * 8;
  int32_t bound;
  const char* unit;
  if (s.vbv_buffer_units == AVC_V_UNITS_BITS_90KHZ) {
    // The time the buffer lasts at the maximum rate, in 90 kHz ticks and rounded to nearest:
    // 2,000,000 bits at 1,000,000 bit/s give 180000. The division is done in double, so with a
    // max_bit_rate of 0 trunc32 turns the infinity into INT32_MAX, or the NaN of an empty buffer
    // into 0.
    bound = trunc32(static_cast<double>(bits) * 90000.0 / s.max_bit_rate + 0.5);
    unit = "(90kHz)";
  } else if (s.vbv_buffer_units == AVC_V_UNITS_BYTES_PERCENT) {
    bound = 100;
    unit = "percent";
  } else {
    bound = sat32(bits);
    unit = "bits";
  }
  struct fullness {
    // A pointer to member lets one loop test and repair both fields against the same bound.
    int32_t avc_v_settings::*field;
    const char* text;
  };
  static constexpr fullness kFields[] = {
      {&avc_v_settings::vbv_buffer_fullness,
       "C041:H.264 Validation Error: initial buffer fullness must be between %d and %d %s."},
      {&avc_v_settings::vbv_buffer_fullness_trg,
       "C042:H.264 Validation Error: target buffer fullness must be between %d and %d %s."},
  };
  for (const fullness& f : kFields) {
    const int32_t v = s.*f.field;
    if (v >= 0 && v <= bound) continue;
    c.error(f.text, 0, bound, unit);
    if (c.repair()) s.*f.field = v < 0 ? 0 : bound;
  }
}

void check_intra_modes(check_run& c) {
  avc_v_settings& s = c.s;
  if (s.profile_id != AVC_V_PROFILE_HIGH && (s.enable_intra_8x8 || s.enable_inter_8x8)) {
    c.error("C052:H.264 Validation Error: 8x8 intra prediction is only allowed for high profile.");
    if (c.repair()) s.enable_intra_8x8 = s.enable_inter_8x8 = 0;
  }
  // Tested after the 8x8 rule because its repair can remove the last mode: a Main record with only
  // intra 8x8 enabled ends with 16x16 and two errors when repairing, but counts one error
  // otherwise.
  if (!s.enable_intra_16x16 && !s.enable_intra_8x8 && !s.enable_intra_4x4) {
    c.error("C053:H.264 Validation Error: all intra prediction modes are disabled.");
    if (c.repair()) s.enable_intra_16x16 = 1;
  }
}

// The smallest n from 4 up to 16 with 2^(n + shift) >= need.
int32_t smallest_log2(int64_t need, int shift) {
  // n stops at 16 even when need is larger. With a shift of -1 the exponent starts at 3, so the
  // shift count stays positive.
  int32_t n = 4;
  while (n < 16 && (int64_t{1} << (n + shift)) < need) ++n;
  return n;
}

// lo comes from smallest_log2 and is therefore at most 16, which keeps the result within [lo..16].
int32_t clamp_log2(int32_t v, int32_t lo) { return v < lo ? lo : (v > 16 ? 16 : v); }

void check_number_ranges(check_run& c) {
  avc_v_settings& s = c.s;
  // Half the POC range has to reach twice the delay: a delay of 10 needs 20, and 2^(6 - 1) = 32 is
  // the first power to cover it, so the minimum is 6.
  const int32_t poc_min = smallest_log2(int64_t{2} * s.reordering_delay, -1);
  const int32_t poc = clamp_log2(s.log2_max_poc, poc_min);
  if (poc != s.log2_max_poc) {
    c.error("C050:H.264 Validation Error: log2_max_poc should be in the range of [%d..16] for reordering delay %d.",
            poc_min, s.reordering_delay);
    if (c.repair()) s.log2_max_poc = poc;
  }
  // Without a positive idr_frequency the distance counts as 65535, which leaves 16 as the one
  // accepted value. An interval of 250 at frequency 1 gives a minimum of 8, since 2^8 = 256. The
  // product is formed in 64 bits so that it cannot overflow.
  const int64_t distance = s.idr_frequency > 0 ? int64_t{s.idr_interval} * s.idr_frequency : 65535;
  const int32_t num_min = smallest_log2(distance, 0);
  const int32_t num = clamp_log2(s.log2_max_frame_num, num_min);
  if (num != s.log2_max_frame_num) {
    c.error("C051:H.264 Validation Error: log2_max_frame_num should be in the range of [%d..16] for IDR "
            "frequency/interval %d/%d.",
            num_min, s.idr_frequency, s.idr_interval);
    if (c.repair()) s.log2_max_frame_num = num;
  }
}

}  // namespace
}  // namespace avcenc

extern "C" int32_t h264OutVideoChkSettings(resource_lookup lookup, avc_v_settings* set, uint32_t options, void*) {
  using namespace avcenc;
  // Looked up before the null test, which already needs a printer for its message.
  const avc_v_printer err = find_printer(lookup, "err_printf");
  if (!set) {
    err("C000:H.264 Validation Check: No settings given.");
    return AVC_V_CHECK_NO_SETTINGS;
  }
  // The run refers to the caller's record itself, so each group sees what the groups before it
  // repaired.
  check_run c{*set, options, err, find_printer(lookup, "wrn_printf"), find_printer(lookup, "inf_printf"),
              profile_rows_name(set->profile_id)};
  avcenc_settings_normalize_timing(set, true);
  check_profile_limits(c);
  check_level(c);
  check_hrd_granularity(c);
  check_interlace_by_level(c);
  avcenc_settings_normalize_timing(set, false);
  check_pulldown(c);
  if (set->reordering_delay < 4 && set->b_slice_pyramid) {
    c.error("C034:H.264 Validation Error: Invalid b_slice_pyramid/reordering_delay combination. Must be disabled.");
    if (c.repair()) set->b_slice_pyramid = 0;
  }
  // 0..15 and the redundant HD-DVD / BD-MV preset's 64 are the types Defaults writes.
  if ((set->video_type < 0 || set->video_type > 15) && set->video_type != 64)
    c.wrn("C031:H.264 Validation Warning: unknown video type %d.", set->video_type);
  // Placed after check_hrd_granularity, which may change the buffer size and maximum rate that the
  // fullness bound is computed from.
  check_fullness(c);
  check_intra_modes(c);
  check_devices(c);
  // Has to follow check_devices, which can lower reordering_delay: from 10 to 1, the smallest
  // log2_max_poc falls from 6 to 4.
  check_number_ranges(c);
  // Warnings are not counted, so a record whose only remark is an unknown video type still passes.
  if (c.errors == 0) return AVC_V_CHECK_OK;
  err("C001:H.264 Validation Check: %d error(s) found.", c.errors);
  if (c.repair()) {
    c.inf("C002:H.264 Validation Check: parameters have been adjusted.");
    return AVC_V_CHECK_REPAIRED;
  }
  return AVC_V_CHECK_ERRORS;
}
