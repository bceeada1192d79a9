/*
 * Loads decoder and demultiplexer libraries at run time from a folder the caller names and fills
 * arrays of entry pointers from the name tables at the end. Binding builds the path, loads the
 * module, looks up each name in table order and undoes everything if a required one is absent. The
 * record holds the module handle that the pointers depend on, so they are valid only until the
 * library is unbound.
 */
#include "sibling_library.h"

#include <string.h>

#include "win32/module.h"

// Forgets the handle without releasing it, so a loaded module has to go through
// sibling_library_free instead.
sibling_library* sibling_library_clear(sibling_library* lib) {
  lib->module = nullptr;
  lib->loaded = 0;
  lib->path[0] = '\0';
  lib->last_error = 0;
  lib->error_text[0] = '\0';
  return lib;
}

int sibling_library_init(sibling_library* lib) {
  sibling_library_clear(lib);
  return 1;
}

sibling_library* sibling_library_reset(sibling_library* lib) { return sibling_library_clear(lib); }

int sibling_library_load(sibling_library* lib, const char* base, const char* extension) {
  sibling_library_clear(lib);
  if (!base) return 0;
  std::string path = std::string(base) + "." + (extension ? extension : "so");
  // The size must stay below the limit because the copy into `path` includes the terminating zero.
  // An empty folder from sibling_own_folder gives a relative path, which is refused here.
  if (path.size() >= SIBLING_PATH_CHARS || path.empty() || path[0] != '/') return 0;
  // Absolute path only: never a search through the library path. Under the platform's loader
  // lock, like the FreeLibrary that releases it.
  void* module = platform_load_path(path.c_str());
  if (!module) return 0;
  lib->module = module;
  lib->loaded = 1;
  memcpy(lib->path, path.c_str(), path.size() + 1);
  return 1;
}

void* sibling_library_symbol(sibling_library* lib, const char* name) {
  void* address = lib->module ? GetProcAddress(lib->module, name) : nullptr;
  if (!address) {
    // A later successful lookup does not reset this, so it can remain set after a bind that
    // succeeded with an optional entry absent.
    lib->last_error = 127;  // the entry point was not found
    lib->error_text[0] = '\0';
  }
  return address;
}

void sibling_library_free(sibling_library* lib) {
  if (lib->loaded && lib->module) FreeLibrary(lib->module);
  // Clearing the handle makes a second call harmless.
  sibling_library_clear(lib);
}

std::string sibling_own_folder() {
  std::string dir = platform_module_dir(reinterpret_cast<const void*>(&sibling_own_folder));
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// Returns 0 when bound, 1 otherwise. `folder` must end in a slash: "/opt/x/" with the short name
// "mpgvdec" loads "/opt/x/zandumpgvdec.so". `entries` needs room for `table.count` pointers.
int sibling_bind(sibling_library* lib, const std::string& folder, const sibling_entry_table& table, void** entries) {
  for (int i = 0; i < table.count; ++i) entries[i] = nullptr;
  std::string base = folder + "zandu" + table.short_name;
  if (!sibling_library_load(lib, base.c_str(), nullptr)) return 1;
  for (int i = 0; i < table.count; ++i) entries[i] = sibling_library_symbol(lib, table.names[i]);
  // Required names come first in a table; a later one may stay null, so callers must test it
  // before use.
  for (int i = 0; i < table.required; ++i) {
    if (!entries[i]) {
      sibling_unbind(lib, entries, table.count);
      return 1;
    }
  }
  return 0;
}

void sibling_unbind(sibling_library* lib, void** entries, int count) {
  sibling_library_free(lib);
  for (int i = 0; i < count; ++i) entries[i] = nullptr;
}

namespace {
const char* const kMpgvdec[] = {"open_MPEGin_Video_stream_ex", "open_MPEGin_Subpic_stream", "MPEGin_decoder_version"};
const char* const kH264dec[] = {"open_h264in_Video_stream_ex"};
const char* const kMpgadec[] = {"open_MPEGin_Audio_stream_ex"};
const char* const kAacadec[] = {"open_AACin_Audio_stream_ex"};
const char* const kDddec[] = {"open_DDin_Audio_stream"};
const char* const kMpgdmux[] = {
    "mpegDemuxNew", "mpegDemuxFree", "mpegDemuxOpen", "mpegDemuxOpenW", "mpegDemuxClose", "mpegDemuxGetFileInfo",
    "mpegDemuxGetProgramInfo", "mpegDemuxGetStreamInfo", "mpegDemuxNewParser", "mpegDemuxFreeParser",
    "mpegDemuxAddStream", "mpegDemuxRemoveStream", "mpegDemuxSeek", "mpegDemuxPush", "mpegDemuxWakeParser",
    "mpegDemuxSleepParser", "mpegDemuxUpdateFilesize", "mpegDemuxSetFirstSplitRead", "mpegDemuxCreateIndex",
    "mpegDemuxGetIndexCount", "mpegDemuxGetIndexEntry", "mpegDemuxFreeIndex"};
// Adjacent string literals join, so the prefix "mxfDemux" yields "mxfDemuxNew" and so on.
#define CONTAINER_ENTRIES(p)                                                                                     \
  {p "New", p "Free", p "Open", p "OpenW", p "Close", p "GetFileInfo", p "GetStreamInfo", p "NewParser",         \
   p "FreeParser", p "AddStream", p "RemoveStream", p "Seek", p "Push", p "WakeParser", p "SleepParser",          \
   p "UpdateFilesize", p "SetFirstSplitRead"}
const char* const kMxfdmux[] = CONTAINER_ENTRIES("mxfDemux");
const char* const kMp4dmux[] = CONTAINER_ENTRIES("mp4Demux");
#undef CONTAINER_ENTRIES
}  // namespace

const sibling_entry_table kMpgvdecTable{"mpgvdec", kMpgvdec, 3, 2};
const sibling_entry_table kH264decTable{"h264dec", kH264dec, 1, 1};
const sibling_entry_table kMpgadecTable{"mpgadec", kMpgadec, 1, 1};
const sibling_entry_table kAacadecTable{"aacadec", kAacadec, 1, 1};
const sibling_entry_table kDdpdecTable{"ddpdec", kDddec, 1, 1};
const sibling_entry_table kDddecTable{"dddec", kDddec, 1, 1};
// Of 22 names the first 18 are required, leaving the four index entries optional. Reordering the
// names changes which ones are required.
const sibling_entry_table kMpgdmuxTable{"mpgdmux", kMpgdmux, 22, 18};
const sibling_entry_table kMxfdmuxTable{"mxfdmux", kMxfdmux, 17, 17};
const sibling_entry_table kMp4dmuxTable{"mp4dmux", kMp4dmux, 17, 17};
