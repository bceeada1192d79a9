// Random INI files through the load and the compare. The program sits in the build's bin folder,
// so the real siblings beside it are bound, the cross-checker included. Input: a flags byte,
// then the file's bytes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "defaults.h"
#include "fuzz_lookup.h"
#include "settings_ini.h"
#include "sibling_binding.h"

namespace {

struct fixture {
  sibling_libraries libs{};
  std::string path;
  fixture() {
    bind_sibling_libraries(&libs, sibling_own_folder().c_str());
    char name[] = "/tmp/mpgdlg_ini_fuzz_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~fixture() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixture f;
  if (size == 0 || f.path.empty()) return 0;
  FILE* out = std::fopen(f.path.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data + 1, 1, size - 1, out);
  std::fclose(out);
  static const uint32_t kFlags[4] = {0, MPGDLG_FRAME_SIZE | MPGDLG_SAMPLE_RATE | MPGDLG_TWO_PASS, MPGDLG_SD_ONLY,
                                     MPGDLG_FRAME_SIZE};
  mpeg_dialog_params record{};
  record.flags = kFlags[data[0] & 3];
  mpeg_all_settings block;
  std::memset(&block, 0, sizeof(block));
  // Every type, 0 to 38 (the MXF types 28 to 37 through the MXF multiplexer's Defaults).
  const int32_t type = (data[0] >> 2) % 39;
  InitSettingsForType(f.libs, &record, &block, type, data[0] >> 7);
  mpeg_all_settings before = block;
  const int loaded = load_settings_ini(fuzz_lookup, f.libs, &record, &block, f.path.c_str(), data[0] & 4);
  if (loaded != 0 && std::memcmp(&before, &block, sizeof(block)) != 0) __builtin_trap();
  std::strcpy(record.preset_name, f.path.c_str());
  const int compared = compare_settings_ini(f.libs, &record, &block);
  if (compared < 0 || compared > 2) __builtin_trap();
  return 0;
}
