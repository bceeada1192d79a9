// Compliance layer of the settings checker: the rules of the application format that the
// record's mpeg_type names. Violations are warnings (codes below 0x20000, one range per
// format); they run after every general rule and only without MPEG_V_CHECK_GENERAL_ONLY.
//
// Each format has one rule set, looked up by type in the table below. A rule set prints and
// records its violations through check_context::fail and returns true when the check must
// stop. Formats whose rules are not written yet use no_findings.
#include "settings/checker_context.h"

namespace {

using format_rule_set = bool (*)(check_context&);

bool no_findings(check_context&) { return false; }

struct format_rules {
  int32_t first_type, last_type;  // inclusive
  format_rule_set rules;
};

// Types 0, 2, 16, 17 and 38 and above have no compliance rules and are not listed.
constexpr format_rules kFormatRules[] = {
    {MPEG_TYPE_VCD, MPEG_TYPE_VCD, no_findings},
    {MPEG_TYPE_SVCD, MPEG_TYPE_SVCD, no_findings},
    {MPEG_TYPE_DVD, MPEG_TYPE_DVD, no_findings},
    {MPEG_TYPE_DVD_VR, MPEG_TYPE_DVD_VR, no_findings},
    {MPEG_TYPE_DVD_MPEG1, MPEG_TYPE_DVD_MPEG1, no_findings},
    {MPEG_TYPE_DVD_VR_MPEG1, MPEG_TYPE_DVD_VR_MPEG1, no_findings},
    {MPEG_TYPE_DVB, MPEG_TYPE_DVB, no_findings},
    {MPEG_TYPE_MMV, MPEG_TYPE_MMV, no_findings},
    {MPEG_TYPE_DVHS, MPEG_TYPE_DVHS, no_findings},
    {MPEG_TYPE_ATSC, MPEG_TYPE_ATSC_HDR, no_findings},
    {MPEG_TYPE_HDV_HD1, MPEG_TYPE_HDV_HD2, no_findings},
    {MPEG_TYPE_D10_25, MPEG_TYPE_D10_50, no_findings},
    {MPEG_TYPE_CABLELABS, MPEG_TYPE_CABLELABS, no_findings},
    {MPEG_TYPE_HD_DVD, MPEG_TYPE_HD_DVD, no_findings},
    {MPEG_TYPE_HDMV_SD, MPEG_TYPE_HDMV_HD, no_findings},
    {MPEG_TYPE_D10_25_B, MPEG_TYPE_D10_50_B, no_findings},
    {MPEG_TYPE_XDCAM_1080_CBR_25, MPEG_TYPE_XDCAM_540_VBR_17_5, no_findings},
};

}  // namespace

bool check_format_rules(check_context& c) {
  const int32_t type = c.s.mpeg_type;
  for (const format_rules& f : kFormatRules)
    if (type >= f.first_type && type <= f.last_type) return f.rules(c);
  return false;
}
