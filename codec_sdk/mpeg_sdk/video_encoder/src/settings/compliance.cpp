// Compliance layer of the settings checker: the rules of the application format that the
// record's mpeg_type names. Violations are warnings (codes below 0x20000, one range per
// format); they run after every general rule and only without MPEG_V_CHECK_GENERAL_ONLY.
//
// Each format has one rule set (compliance_rules.h), looked up by type in the table below.
// Every violated rule prints its message through check_context::fail, which keeps the code of
// the first violation; without MPEG_V_CHECK_CONTINUE the check stops there.
#include "settings/compliance.h"
#include "settings/compliance_rules.h"

namespace {

struct format_rules {
  int32_t first_type, last_type;  // inclusive
  const format_rule_set* rules;
};

// Types 0, 2, 16, 17 and 38 and above have no compliance rules and are not listed.
constexpr format_rules kFormatRules[] = {
    {MPEG_TYPE_VCD, MPEG_TYPE_VCD, &kVideoCdRules},
    {MPEG_TYPE_SVCD, MPEG_TYPE_SVCD, &kSuperVcdRules},
    {MPEG_TYPE_DVD, MPEG_TYPE_DVD, &kDvdRules},
    {MPEG_TYPE_DVD_VR, MPEG_TYPE_DVD_VR, &kDvdRules},
    {MPEG_TYPE_DVD_MPEG1, MPEG_TYPE_DVD_MPEG1, &kMpeg1DvdRules},
    {MPEG_TYPE_DVD_VR_MPEG1, MPEG_TYPE_DVD_VR_MPEG1, &kMpeg1DvdRules},
    {MPEG_TYPE_DVB, MPEG_TYPE_DVB, &kDvbRules},
    {MPEG_TYPE_MMV, MPEG_TYPE_MMV, &kMicroMvRules},
    {MPEG_TYPE_DVHS, MPEG_TYPE_DVHS, &kDvhsRules},
    {MPEG_TYPE_ATSC, MPEG_TYPE_ATSC_HDR, &kAtscRules},
    {MPEG_TYPE_HDV_HD1, MPEG_TYPE_HDV_HD1, &kHdvHd1Rules},
    {MPEG_TYPE_HDV_HD2, MPEG_TYPE_HDV_HD2, &kHdvHd2Rules},
    {MPEG_TYPE_D10_25, MPEG_TYPE_D10_50, &kD10Rules},
    {MPEG_TYPE_CABLELABS, MPEG_TYPE_CABLELABS, &kCableLabsRules},
    {MPEG_TYPE_HD_DVD, MPEG_TYPE_HD_DVD, &kHdDvdRules},
    {MPEG_TYPE_HDMV_SD, MPEG_TYPE_HDMV_HD, &kBdHdmvRules},
    {MPEG_TYPE_D10_25_B, MPEG_TYPE_D10_50_B, &kD10Rules},
    {MPEG_TYPE_XDCAM_1080_CBR_25, MPEG_TYPE_XDCAM_540_VBR_17_5, &kXdcamRules},
};

// Television system. The plain and disc types (0 to 4, 13 to 15) know 25 Hz as 625 lines and
// 29.97 Hz as 525 lines; 23.976 Hz is 525 lines only with pulldown or for VideoCD; any other
// rate is invalid. Every other type takes 25 and 50 Hz as 625 lines and the rest as 525.
void set_system(format_view& v) {
  const bool disc = (v.type >= 0 && v.type <= 4) || (v.type >= 13 && v.type <= 15);
  if (disc) {
    v.ntsc = v.code == 4 || (v.code == 1 && (v.s.pulldown_flag != 0 || v.type == MPEG_TYPE_VCD));
    v.system_invalid = !v.ntsc && v.code != 3;
  } else {
    v.ntsc = !(v.code == 3 || v.code == 6);
    v.system_invalid = false;
  }
  v.pal = !v.ntsc;  // the 625-line rules also serve an invalid system
}

format_view view_of(const mpeg_v_settings& s) {
  const int32_t code = s.frame_rate_code;
  format_view v{s,    s.mpeg_type,      s.horizontal_size, s.vertical_size,
                s.i_frame_distance, s.p_frame_distance, code, frame_rate_of_code(code),
                false, false, false, s.bit_rate_mode == 1 ? s.bit_rate : s.max_bit_rate,
                0};
  set_system(v);
  return v;
}

// Hands the collected arguments to the printer with their own types, one placeholder each.
template <typename... Done>
bool fail_with(check_context& c, const compliance_rule& r, const message_args& m, Done... done) {
  constexpr size_t k = sizeof...(Done);
  if constexpr (k < 5) {
    if (k < m.count) {
      const message_arg& a = m.a[k];
      return a.is_text ? fail_with(c, r, m, done..., a.text) : fail_with(c, r, m, done..., a.i);
    }
  }
  return c.fail(r.code, r.format, done...);
}

bool report(check_context& c, const compliance_rule& r, const format_view& v) {
  const message_args m = r.arguments(v);
  if (m.has_fps) return c.fail(r.code, r.format, m.fps);
  return fail_with(c, r, m);
}

bool run_rows(check_context& c, const format_view& v, std::span<const compliance_rule> rows) {
  for (const compliance_rule& r : rows)
    if (r.violated(v) && report(c, r, v)) return true;
  return false;
}

bool run_rule_set(check_context& c, const format_rule_set& set) {
  format_view v = view_of(c.s);
  if (run_rows(c, v, set.rules)) return true;
  if (!set.per_picture_type.empty()) {
    for (v.t = 0; v.t < 3; ++v.t)
      if (run_rows(c, v, set.per_picture_type)) return true;
  }
  return set.after && set.after(c);
}

}  // namespace

bool check_format_rules(check_context& c) {
  const int32_t type = c.s.mpeg_type;
  for (const format_rules& f : kFormatRules)
    if (type >= f.first_type && type <= f.last_type) return run_rule_set(c, *f.rules);
  return false;
}
