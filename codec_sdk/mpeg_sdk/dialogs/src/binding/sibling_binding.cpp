/*
 * Binds the libraries that the dialogs call, from one folder, through a table of file names and
 * entry points. Each library is bound completely or left cleared, so a set bound flag means that
 * all its listed entries are present. Unbinding frees the bound ones and clears their entry
 * pointers.
 */
#include "sibling_binding.h"

#include <cstring>
#include <string>

namespace {

struct sibling_entries {
  const char* short_name;
  const char* names[DLG_SIBLING_MAX_ENTRIES];
  int count;
};

// Rows are indexed by dialog_sibling_index, and each symbol lands in entries at its position here,
// so both orders must match what callers use.
const sibling_entries kSiblings[DLG_SIBLING_COUNT] = {
    {"mpgvout", {"mpegOutVideoDefaults", "mpegOutVideoPerformance", "mpegOutVideoChkSettings"}, 3},
    {"mpgaout", {"mpegOutAudioDefaults", "mpegOutAudioChkSettings"}, 2},
    {"pcmaout", {"pcmOutAudioDefaults", "pcmOutAudioChkSettings"}, 2},
    {"mxfmux", {"mxfMuxDefaults", "mxfMuxChkSettings"}, 2},
    {"mpgmux", {"mpegOutMuxDefaults", "mpegOutMuxChkSettings"}, 2},
    {"mpgcheck", {"mpegChkAllSettings", "mpegChkAllCrossCheck"}, 2},
    {"mpegin", {"mpegInGetInfo", "mpegInInfoInit"}, 2},
};

void clear_sibling(dialog_sibling& s) {
  s.bound = 0;
  sibling_library_clear(&s.slot);
  for (void*& e : s.entries) e = nullptr;
}

}  // namespace

const char* dialog_sibling_short_name(dialog_sibling_index i) { return kSiblings[i].short_name; }

int bind_sibling_libraries(sibling_libraries* libs, const char* folder) {
  std::string dir = folder ? folder : "";
  if (!dir.empty() && dir.back() != '/') dir += '/';
  for (int i = 0; i < DLG_SIBLING_COUNT; ++i) {
    dialog_sibling& s = libs->siblings[i];
    const sibling_entries& t = kSiblings[i];
    // The name with the "zandu" prefix is tried first, then the plain one.
    clear_sibling(s);
    // The loader takes absolute paths only, so an empty or relative folder binds nothing.
    if (!sibling_library_load(&s.slot, (dir + "zandu" + t.short_name).c_str(), "so") &&
        !sibling_library_load(&s.slot, (dir + t.short_name).c_str(), "so"))
      continue;
    bool all = true;
    for (int e = 0; e < t.count; ++e) {
      s.entries[e] = sibling_library_symbol(&s.slot, t.names[e]);
      if (!s.entries[e]) all = false;
    }
    if (all) {
      s.bound = 1;
    } else {
      // One missing symbol drops the whole library, including the entries already found.
      sibling_library_free(&s.slot);
      clear_sibling(s);
    }
  }
  // The MXF multiplexer, the checker and the reader do not count: binding only those still returns
  // 1.
  const bool any = libs->has(DLG_SIBLING_VIDEO) || libs->has(DLG_SIBLING_AUDIO) || libs->has(DLG_SIBLING_PCM) ||
                   libs->has(DLG_SIBLING_MUX);
  return any ? 0 : 1;
}

void unbind_sibling_libraries(sibling_libraries* libs) {
  for (int i = DLG_SIBLING_COUNT - 1; i >= 0; --i) {
    dialog_sibling& s = libs->siblings[i];
    if (!s.bound) continue;
    sibling_library_free(&s.slot);
    clear_sibling(s);
  }
}
