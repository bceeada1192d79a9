// Settings dialog: shown on the caller's record when the profile asks for it. The dialog
// library is loaded only from this library's own folder.
#include "dialog.h"

#include <cstring>

#include "encoder.h"
#include "win32/module.h"

namespace {

constexpr size_t kBlockSize = 1037;
constexpr size_t kPerfLevelOffset = 1025;
constexpr uint32_t kPageFlags = 103;

using mpeg_out_dialog_fn = int32_t (*)(void* block, void* parent, uint32_t flags, int32_t start_page);

}  // namespace

void show_settings_dialog(venc_encoder* e, mpeg_v_settings* settings) {
  HMODULE library = PLATFORM_LOAD_SIBLING("zandumpg_dlg.so");
  if (library == nullptr) {
    e->dbg(e, 1, "DisplaySettings: the settings dialog library zandumpg_dlg.so is not available");
    return;
  }
  auto dialog = reinterpret_cast<mpeg_out_dialog_fn>(GetProcAddress(library, "mpegOutDialog"));
  if (dialog == nullptr) {
    e->dbg(e, 1, "DisplaySettings: zandumpg_dlg.so has no mpegOutDialog");
    FreeLibrary(library);
    return;
  }
  uint8_t block[kBlockSize] = {};
  std::memcpy(block, settings, sizeof(mpeg_v_settings));
  const int32_t perf_level = -1;
  std::memcpy(block + kPerfLevelOffset, &perf_level, sizeof perf_level);
  if (dialog(block, nullptr, kPageFlags, 0) == 0) std::memcpy(settings, block, sizeof(mpeg_v_settings));
  FreeLibrary(library);
}
