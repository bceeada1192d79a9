// The defaults of a type, as a caller's record with the given flags has them.
#pragma once

#include <cstring>

#include "defaults.h"
#include "sibling_folder.h"

namespace mpgdlg_test {

inline mpeg_all_settings type_defaults(int32_t type, int32_t pal, uint32_t flags = 0) {
  mpeg_dialog_params r{};
  r.flags = flags;
  mpeg_all_settings b;
  std::memset(&b, 0, sizeof(b));
  InitSettingsForType(all_siblings(), &r, &b, type, pal);
  return b;
}

}  // namespace mpgdlg_test
