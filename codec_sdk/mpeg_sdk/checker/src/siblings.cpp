#include "siblings.h"

#include <cstring>
#include <mutex>

namespace {

const char* const kVideoEntry[] = {"mpegOutVideoChkSettings"};
const char* const kAudioEntry[] = {"mpegOutAudioChkSettings"};
const char* const kPcmEntry[] = {"pcmOutAudioChkSettings"};
const char* const kMuxEntry[] = {"mpegOutMuxChkSettings"};

const sibling_entry_table kSiblingTables[SIBLING_COUNT] = {
    {"mpgvout", kVideoEntry, 1, 1},
    {"mpgaout", kAudioEntry, 1, 1},
    {"pcmaout", kPcmEntry, 1, 1},
    {"mpgmux", kMuxEntry, 1, 1},
};

sibling_checker_table g_table;
std::once_flag g_bind_once;
bool g_bound_once = false;

// ELF has no load notification that may load further libraries safely, so the table is bound
// at the first call of an export; the unload is a destructor function of this library.
__attribute__((destructor)) void release_at_unload() {
  if (g_bound_once) release_sibling_checkers(&g_table);
}

}  // namespace

void bind_sibling_checkers(sibling_checker_table* table) { bind_sibling_checkers_in(table, sibling_own_folder()); }

void bind_sibling_checkers_in(sibling_checker_table* table, const std::string& folder) {
  std::memset(table, 0, sizeof(*table));
  if (folder.empty()) return;
  for (int i = 0; i < SIBLING_COUNT; ++i) {
    sibling_checker& s = table->siblings[i];
    sibling_library_reset(&s.library);
    // A missing library or entry leaves the record reset and the part unchecked.
    if (sibling_bind(&s.library, folder, kSiblingTables[i], &s.entry) == 0) s.bound = 1;
  }
}

void release_sibling_checkers(sibling_checker_table* table) {
  for (int i = SIBLING_COUNT - 1; i >= 0; --i) {
    sibling_checker& s = table->siblings[i];
    if (!s.bound) continue;
    sibling_unbind(&s.library, &s.entry, 1);
    s.bound = 0;
  }
}

const sibling_checker_table& sibling_checkers() {
  std::call_once(g_bind_once, [] {
    bind_sibling_checkers(&g_table);
    g_bound_once = true;
  });
  return g_table;
}
