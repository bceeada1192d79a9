// The exported functions of zandumpg_dlg.so and its application object: at the first call the
// library binds its siblings from its own folder and loads the language library of the user's
// interface language; when the library unloads it frees both again.
#include <cstring>
#include <mutex>
#include <string>

#include "defaults.h"
#include "language_library.h"
#include "mpgdlg.h"
#include "pages.h"
#include "settings_fields.h"
#include "settings_from_file.h"
#include "settings_ini.h"
#include "settings_summary.h"
#include "sibling_binding.h"
#include "win32/module.h"
#include "win32/system.h"

namespace {

struct application {
  sibling_libraries libs{};
  bool bound = false;  // the binding ran (and must be undone)
  bool usable = false; // one of the four main siblings was found
  std::string folder;  // the library's own folder
};

application& app() {
  static application a;
  return a;
}

// The application object, set up by the first export that runs.
const application* loaded() {
  static std::once_flag once;
  std::call_once(once, [] {
    application& a = app();
    const std::string folder = platform_module_dir(reinterpret_cast<const void*>(&platform_module_anchor));
    if (folder.empty()) return;
    a.bound = true;
    a.folder = folder;
    a.usable = bind_sibling_libraries(&a.libs, (folder + "/").c_str()) == 0;
    if (a.usable) load_language_library("mpgdlg", GetUserDefaultUILanguage());
  });
  return app().usable ? &app() : nullptr;
}

__attribute__((destructor)) void unload() {
  application& a = app();
  if (!a.bound) return;
  free_language_library();
  unbind_sibling_libraries(&a.libs);
  a.bound = a.usable = false;
}

// The library's own lookup: no services, so calls through it run without messages.
void* own_lookup(const char*) { return nullptr; }
resource_lookup lookup_of(const mpeg_dialog_params* record) { return record->lookup ? record->lookup : &own_lookup; }

mpeg_dialog_params record_for(mpeg_all_settings* settings, uint32_t flags) {
  mpeg_dialog_params r;
  std::memset(&r, 0, sizeof(r));
  r.settings = settings;
  r.flags = flags;
  return r;
}

constexpr uint32_t kAltInitFlags = 1536;  // frame size and sample rate stored
constexpr uint32_t kFileFlags = 1567;     // every page, frame size and sample rate

void drop_high_rates_when_sd(mpeg_dialog_params* record) {
  if (record->flags & MPGDLG_SD_ONLY) record->flags &= ~MPGDLG_HIGH_FRAME_RATES;
}

}  // namespace

namespace {
// The plain dialog forms: a zeroed record around the caller's block with fixed flags added.
int32_t dialog_with_flags(mpeg_all_settings* settings, HWND parent, uint32_t flags, uint32_t start_page, uint32_t added);
}  // namespace

ZANDU_EXPORT int32_t mpegOutDialogEx(mpeg_dialog_params* record) {
  const application* a = loaded();
  if (!a || !record || !record->settings) return 2;
  return run_settings_dialog(a->libs, record, a->folder, &own_lookup);
}

ZANDU_EXPORT int32_t mpegOutDialog(mpeg_all_settings* settings, HWND parent, uint32_t flags, uint32_t start_page) {
  return dialog_with_flags(settings, parent, flags, start_page, 0xB800);
}

ZANDU_EXPORT int32_t mpegOutDialogAlt(mpeg_all_settings* settings, HWND parent, uint32_t flags, uint32_t start_page) {
  return dialog_with_flags(settings, parent, flags, start_page, 0xBE00);
}

namespace {

int32_t dialog_with_flags(mpeg_all_settings* settings, HWND parent, uint32_t flags, uint32_t start_page, uint32_t added) {
  if (!loaded() || !settings) return 2;
  mpeg_dialog_params r = record_for(settings, (flags & ~MPGDLG_USE_FONT) | added);
  r.start_page = start_page;
  r.parent_window = parent;
  r.lookup = &own_lookup;
  return mpegOutDialogEx(&r);
}

}  // namespace

ZANDU_EXPORT void mpegOutDialogInitSettingsEx(mpeg_dialog_params* record, int32_t type, int32_t pal) {
  const application* a = loaded();
  if (!a || !record || !record->settings) return;
  InitSettingsForType(a->libs, record, record->settings, type, pal);
}

ZANDU_EXPORT void mpegOutDialogInitSettings(mpeg_all_settings* settings, int32_t type, int32_t pal) {
  if (!settings) return;
  mpeg_dialog_params r = record_for(settings, 0);
  mpegOutDialogInitSettingsEx(&r, type, pal);
}

ZANDU_EXPORT void mpegOutDialogInitSettingsAlt(mpeg_all_settings* settings, int32_t type, int32_t pal) {
  if (!settings) return;
  mpeg_dialog_params r = record_for(settings, kAltInitFlags);
  mpegOutDialogInitSettingsEx(&r, type, pal);
}

ZANDU_EXPORT int32_t mpegOutDialogSaveSettingsEx(mpeg_dialog_params* record, const char* path) {
  const application* a = loaded();
  if (!a || !record || !record->settings || !path) return 2;
  return save_settings_ini(lookup_of(record), a->libs, record, record->settings, path);
}

ZANDU_EXPORT int32_t mpegOutDialogSaveSettings(mpeg_all_settings* settings, const char* path) {
  if (!settings || !path) return 2;
  mpeg_dialog_params r = record_for(settings, kFileFlags);
  return mpegOutDialogSaveSettingsEx(&r, path);
}

ZANDU_EXPORT int32_t mpegOutDialogSaveSettingsAlt(mpeg_all_settings* settings, const char* path) {
  return mpegOutDialogSaveSettings(settings, path);
}

ZANDU_EXPORT int32_t mpegOutDialogLoadSettingsEx(mpeg_dialog_params* record, const char* path, int32_t set_name) {
  const application* a = loaded();
  if (!a || !record || !record->settings || !path) return 2;
  drop_high_rates_when_sd(record);
  return load_settings_ini(lookup_of(record), a->libs, record, record->settings, path, set_name);
}

ZANDU_EXPORT int32_t mpegOutDialogLoadSettings(mpeg_all_settings* settings, const char* path) {
  if (!settings || !path) return 2;
  mpeg_dialog_params r = record_for(settings, kFileFlags);
  return mpegOutDialogLoadSettingsEx(&r, path, 0);
}

ZANDU_EXPORT int32_t mpegOutDialogLoadSettingsAlt(mpeg_all_settings* settings, const char* path) {
  return mpegOutDialogLoadSettings(settings, path);
}

ZANDU_EXPORT int32_t mpegOutDialogFileSettingsEx(mpeg_dialog_params* record, const char* path, int32_t set_name) {
  const application* a = loaded();
  if (!a || !record || !record->settings || !path) return 2;
  drop_high_rates_when_sd(record);
  return settings_from_mpeg_file(lookup_of(record), a->libs, record, record->settings, path, set_name);
}

ZANDU_EXPORT int32_t mpegOutDialogFileSettings(mpeg_all_settings* settings, const char* path) {
  if (!settings || !path) return 2;
  mpeg_dialog_params r = record_for(settings, kFileFlags);
  return mpegOutDialogFileSettingsEx(&r, path, 0);
}

ZANDU_EXPORT int32_t mpegOutDialogFileSettingsAlt(mpeg_all_settings* settings, const char* path) {
  return mpegOutDialogFileSettings(settings, path);
}

ZANDU_EXPORT int32_t mpegOutDialogIsDirtySettingsEx(const mpeg_dialog_params* record, const mpeg_all_settings* settings) {
  const application* a = loaded();
  if (!a || !record || !settings) return 2;
  return compare_settings_ini(a->libs, record, settings);
}

ZANDU_EXPORT void mpegOutDialogMPEGSummaryEx(resource_lookup lookup, const mpeg_dialog_params* record,
                                             const mpeg_all_settings* settings) {
  const application* a = loaded();
  if (!a || !lookup || !record || !record->lookup || !settings) return;
  BuildSettingsSummary(lookup, a->libs, record, settings);
}

ZANDU_EXPORT int32_t mpegOutDialogGetSettings(const mpeg_all_settings* settings, const char* names,
                                              mpgdlg_line_emitter emit) {
  if (!loaded() || !settings || !emit) return 0;
  return get_settings_lines(settings, names, emit);
}

ZANDU_EXPORT int32_t mpegOutDialogPutSettings(mpeg_all_settings* settings, const char* text) {
  if (!loaded() || !settings || !text) return 0;
  return put_settings_lines(settings, text);
}

ZANDU_EXPORT int32_t mpegOutDialogSetLang(uint32_t language) {
  if (!loaded()) return 2;
  return load_language_library("mpgdlg", LANGID(language));
}

ZANDU_EXPORT void* mpegOutDlgGetVideoSettingsPtr(mpeg_all_settings* settings) {
  return loaded() && settings ? &settings->video : nullptr;
}

ZANDU_EXPORT void* mpegOutDlgGetAudioSettingsPtr(mpeg_all_settings* settings) {
  return loaded() && settings ? settings->audio.bytes : nullptr;
}

ZANDU_EXPORT void* mpegOutDlgGetPCMSettingsPtr(mpeg_all_settings* settings) {
  return mpegOutDlgGetAudioSettingsPtr(settings);
}

ZANDU_EXPORT void* mpegOutDlgGetMuxSettingsPtr(mpeg_all_settings* settings) {
  return loaded() && settings ? reinterpret_cast<uint8_t*>(settings) + offsetof(mpeg_all_settings, mux) : nullptr;
}

ZANDU_EXPORT void* mpegOutGetVideoSettingsPtr(void) { return nullptr; }
ZANDU_EXPORT void* mpegOutGetAudioSettingsPtr(void) { return nullptr; }
ZANDU_EXPORT void* mpegOutGetMuxSettingsPtr(void) { return nullptr; }
ZANDU_EXPORT void mpegOutInitSettings(void) {}
ZANDU_EXPORT void mpegOutSaveSettings(void) {}
ZANDU_EXPORT void mpegOutLoadSettings(void) {}
ZANDU_EXPORT int32_t mpegOutRunSettings(void) { return 2; }
