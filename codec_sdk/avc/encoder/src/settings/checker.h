// State of one run of h264OutVideoChkSettings, shared by its rule groups: the record, the
// options, the printers and the error count.
#pragma once

#include <cstdint>

#include "avc_v_settings.h"

namespace avcenc {

struct check_run {
  avc_v_settings& s;
  uint32_t options;
  avc_v_printer err;
  avc_v_printer wrn;
  avc_v_printer inf;
  const char* profile;  // "Baseline", "Main" or "High": the profile rows in force
  int32_t errors = 0;

  bool repair() const { return (options & AVC_V_CHECK_REPAIR) != 0; }

  // An error message: counted and printed on the error printer.
  template <typename... A>
  void error(const char* format, A... args) {
    ++errors;
    err(format, args...);
  }
};

// Name of the profile rows for profile_id: "Main" for 1, "High" for 3, else "Baseline".
const char* profile_rows_name(int32_t profile_id);

// Frame size in macroblocks (field-pair rows for interlace modes 1 and 2).
int64_t frame_size_mbs(const avc_v_settings& s);

// Step groups, in the order the checker runs them.
void check_profile_limits(check_run& c);  // profile table, conditional and proportion rules
void check_level(check_run& c);           // level validity and level limits
void check_devices(check_run& c);         // portable-player and media-player rules

}  // namespace avcenc
