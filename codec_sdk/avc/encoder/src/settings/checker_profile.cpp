// The profile limit table, the conditional rules and the proportion rule of the checker.
#include <cstring>

#include "settings/checker.h"

namespace avcenc {
namespace {

// Checks the settings against fixed tables instead of code written per field. check_profile_limits
// picks a column from profile_id, compares each restricted field with its range in that column,
// then applies the interlace rule and finally the VBR rule. The order matters under repair, since
// the later rules read values that the range pass may have corrected. Pointers to members let one
// loop read, report and repair fields of the same type.
struct limit {
  bool restricted;
  int32_t value, min, max;
};

// One field's limits in the Baseline, Main and High rows.
struct profile_row {
  const char* field;
  int32_t avc_v_settings::*member;
  // Indexed by profile_column, so the order must match kNames in profile_rows_name.
  limit p[3];
};

constexpr limit L(int32_t v, int32_t lo, int32_t hi) { return {true, v, lo, hi}; }
// Skips the range test. The rates and the buffer use it because their ceilings depend on the level
// and are checked through kLimitedValues.
constexpr limit kNone = {false, 0, 0, 0};

// The field name is turned into the message text as well as the member pointer, so the two cannot
// drift apart.
#define ROW(f, b, m, h) {#f, &avc_v_settings::f, {b, m, h}}
#define SAME(f, v, lo, hi) ROW(f, L(v, lo, hi), L(v, lo, hi), L(v, lo, hi))

// In checking order. sar_width and sar_height are consulted only without a picture aspect.
const profile_row kProfileRows[] = {
    ROW(profile_id, L(0, 0, 0), L(1, 1, 1), L(3, 3, 3)),
    SAME(idr_interval, 33, 1, 300),
    ROW(reordering_delay, L(1, 1, 1), L(3, 1, 11), L(3, 1, 11)),
    ROW(use_b_slices, L(0, 0, 0), L(1, 0, 1), L(1, 0, 1)),
    ROW(interlace_mode, L(0, 0, 0), L(1, 0, 2), L(1, 0, 2)),
    SAME(def_horizontal_size, 352, 16, 4096),
    SAME(def_vertical_size, 288, 16, 2304),
    ROW(num_reference_frames, L(1, 1, 16), L(2, 2, 16), L(2, 2, 16)),
    SAME(rd_optimization, 0, 0, 1),
    SAME(max_l0_active, 0, 0, 31),
    SAME(max_l1_active, 0, 0, 31),
    SAME(quant_pI, 28, 0, 51),
    SAME(quant_pP, 30, 0, 51),
    SAME(quant_pB, 32, 0, 51),
    SAME(bit_rate_mode, 0, 0, 2),
    ROW(bit_rate_buffer_size, kNone, kNone, kNone),
    ROW(bit_rate, kNone, kNone, kNone),
    ROW(max_bit_rate, kNone, kNone, kNone),
    SAME(inter_search_shape, 0, 0, 1),
    ROW(entropy_coding_mode, L(0, 0, 0), L(1, 0, 1), L(1, 0, 1)),
    ROW(use_hadamard_transform, L(0, 0, 1), L(1, 0, 1), L(1, 0, 1)),
    SAME(sar_width, 1, 1, 1024),
    SAME(sar_height, 1, 1, 1024),
    SAME(video_format, 2, -1, 5),
    SAME(video_full_range, 0, 0, 1),
    SAME(num_units_in_tick, 1001, 1, 27'000'000),
    SAME(time_scale, 30000, 1, 27'000'000),
    SAME(use_deblocking_filter, 1, 0, 1),
    SAME(deblocking_alphaC0_offset, -2, -6, 6),
    SAME(deblocking_beta_offset, -1, -6, 6),
    SAME(write_au_delimiters, 0, 0, 1),
    SAME(write_seq_end_code, 0, 0, 1),
    SAME(write_timestamps, 0, 0, 1),
    SAME(timestamp_offset, 0, 0, 9'999'999),
    SAME(vcsd_sensibility, 50, 0, 100),
};
#undef ROW
#undef SAME

// Fields that must be 0 while interlace_mode is 1 or 2 (all profiles).
struct conditional_row {
  const char* field;
  int32_t avc_v_settings::*member;
};
const conditional_row kInterlaceRows[] = {
    {"b_slice_reference", &avc_v_settings::b_slice_reference},
    {"b_slice_pyramid", &avc_v_settings::b_slice_pyramid},
};

// bit_rate within [0, max_bit_rate x factor] in VBR mode (all profiles).
struct proportion_row {
  const char* field;
  int32_t avc_v_settings::*member;
  const char* bound_field;
  int32_t avc_v_settings::*bound;
  int32_t factor;
};
const proportion_row kProportionRows[] = {
    {"bit_rate", &avc_v_settings::bit_rate, "max_bit_rate", &avc_v_settings::max_bit_rate, 1},
};

// An id that is neither Main nor High falls into the Baseline column, where the profile_id row
// then demands 0.
int profile_column(int32_t profile_id) {
  return profile_id == AVC_V_PROFILE_MAIN ? 1 : (profile_id == AVC_V_PROFILE_HIGH ? 2 : 0);
}

bool is_dimension(const profile_row& r) {
  return r.member == &avc_v_settings::def_horizontal_size || r.member == &avc_v_settings::def_vertical_size;
}

bool is_sar(const profile_row& r) {
  return r.member == &avc_v_settings::sar_width || r.member == &avc_v_settings::sar_height;
}

}  // namespace

const char* profile_rows_name(int32_t profile_id) {
  static const char* const kNames[] = {"Baseline", "Main", "High"};
  return kNames[profile_column(profile_id)];
}

void check_profile_limits(check_run& c) {
  avc_v_settings& s = c.s;
  // Fixed before the loop, so a repair of profile_id does not switch columns halfway through.
  const int col = profile_column(s.profile_id);
  // One positive aspect term is enough to leave sar_width and sar_height unchecked.
  const bool has_aspect = s.pic_ar_x > 0 || s.pic_ar_y > 0;
  for (const profile_row& r : kProfileRows) {
    const limit& l = r.p[col];
    if (!l.restricted || (is_sar(r) && has_aspect)) continue;
    const int32_t v = s.*r.member;
    if ((v >= l.min && v <= l.max) || v == l.value) continue;
    // A range of a single value gets the "must be" message, as for reordering_delay in Baseline.
    if (l.min == l.max)
      c.error("C012:H.264 Validation Error: In '%s' profile,'%s' must be %d.", c.profile, r.field, l.value);
    else
      c.error("C011:H.264 Validation Error: In '%s' profile, '%s' must be in the range [%d, %d].", c.profile,
              r.field, l.min, l.max);
    // The value is known to be outside the range, so it moves to the nearer end: a width of 5000
    // becomes 4096 and a width of 8 becomes 16. Dimensions are changed even when the run only
    // checks, so a caller's record may differ afterwards without repair.
    if (c.repair() || is_dimension(r)) s.*r.member = v < l.min ? l.min : l.max;
  }

  for (const conditional_row& r : kInterlaceRows) {
    // Reads the mode after the range pass. In Baseline with repair it is already 0, so these rows
    // stay quiet; without repair the same setting can raise both C012 and C013.
    const int32_t mode = s.interlace_mode;
    if ((mode == 1 || mode == 2) && s.*r.member != 0) {
      c.error("C013:H.264 Validation Error: In '%s' profile, '%s' must be %d if '%s' is %d.", c.profile, r.field, 0,
              "interlace_mode", mode);
      if (c.repair()) s.*r.member = 0;
    }
  }

  if (s.bit_rate_mode == AVC_V_VBR) {
    for (const proportion_row& r : kProportionRows) {
      // Computed in 64 bits so that a factor above 1 cannot overflow; the repair below caps the
      // result at INT32_MAX.
      const int64_t bound = int64_t{s.*r.bound} * r.factor;
      if (s.*r.member <= bound) continue;
      if (r.factor == 1)
        c.error("C014:H.264 Validation Error: In '%s' profile, '%s' must be in the range [0,'%s'].", c.profile,
                r.field, r.bound_field);
      else
        c.error("C015:H.264 Validation Error: In '%s' profile, '%s' must be in the range [0,'%s' * %i].",
                c.profile, r.field, r.bound_field, r.factor);
      // Lowers the average to the peak: a bit_rate of 6000000 with a max_bit_rate of 4000000
      // becomes 4000000.
      if (c.repair()) s.*r.member = static_cast<int32_t>(bound < INT32_MAX ? bound : INT32_MAX);
    }
  }
}

}  // namespace avcenc
