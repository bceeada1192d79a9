#include "language_library.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <mutex>

#include "dialog_strings.h"
#include "ui/resources.h"
#include "win32/module.h"

namespace {

struct language {
  WORD primary;
  const char* code;
};

const language kLanguages[] = {
    {1, "ar"},  {2, "bg"},  {3, "ca"},  {5, "cs"},  {6, "da"},  {7, "de"},  {8, "el"},  {10, "es"}, {11, "fi"},
    {12, "fr"}, {13, "he"}, {14, "hu"}, {15, "is"}, {16, "it"}, {17, "ja"}, {18, "ko"}, {19, "nl"}, {20, "no"},
    {21, "pl"}, {22, "pt"}, {24, "ro"}, {25, "ru"}, {26, "sr"}, {27, "sk"}, {28, "sq"}, {29, "sv"}, {30, "th"},
    {31, "tr"}, {32, "ur"}, {33, "id"}, {34, "uk"}, {36, "sl"}, {37, "et"}, {38, "lv"}, {39, "lt"}, {42, "vi"},
    {43, "hy"}, {45, "eu"}, {47, "mk"}, {54, "af"}, {55, "ka"}, {56, "fo"}, {57, "hi"}, {62, "ms"}, {63, "kk"},
    {65, "sw"}, {67, "uz"}, {68, "tt"}, {69, "bn"}, {71, "gu"}, {72, "or"}, {73, "ta"}, {74, "te"}, {75, "kn"},
    {77, "as"}, {78, "mr"}, {79, "sa"}, {89, "sd"}, {96, "ks"}, {97, "ne"},
};

std::mutex g_lock;
HMODULE g_library = nullptr;

// The resource instance of a loaded library: the instance of an address inside it.
HINSTANCE instance_of(HMODULE module) {
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld) return nullptr;
  return ui_module_instance(map->l_ld);
}

void free_locked() {
  set_dialog_resource_instance(nullptr);
  if (g_library) FreeLibrary(g_library);
  g_library = nullptr;
}

}  // namespace

const char* language_code(LANGID id) {
  const WORD primary = id & 0x3FF;
  if (primary == 4) return (id & 0xFC00) == 0x800 ? "zh" : "zt";
  for (const language& l : kLanguages)
    if (l.primary == primary) return l.code;
  return nullptr;
}

std::string language_file_name(const char* base, const char* code) {
  std::string name = base;
  if (name.size() <= 5) name += "_";
  return name + code + ".so";
}

DWORD module_file_version_ms(HINSTANCE instance) {
  HRSRC found = FindResourceA(instance, reinterpret_cast<const char*>(1), RT_VERSION);
  if (!found) return 0;
  const void* block = LockResource(LoadResource(instance, found));
  void* value = nullptr;
  UINT length = 0;
  if (!block || !VerQueryValueA(block, "\\", &value, &length) || !value || length < sizeof(VS_FIXEDFILEINFO)) return 0;
  return static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionMS;
}

int load_language_library_from(const std::string& folder, const char* base, LANGID id) {
  std::lock_guard lock(g_lock);
  free_locked();
  const char* code = language_code(id);
  if (!code || !base || folder.empty()) return 2;
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += language_file_name(base, code);
  HMODULE module = platform_load_path(path.c_str());
  if (!module) return 2;
  HINSTANCE instance = instance_of(module);
  if (!instance || module_file_version_ms(instance) != module_file_version_ms(dialog_own_instance())) {
    FreeLibrary(module);
    return 2;
  }
  g_library = module;
  set_dialog_resource_instance(instance);
  return 0;
}

int load_language_library(const char* base, LANGID id) {
  return load_language_library_from(platform_module_dir(reinterpret_cast<const void*>(&load_language_library)), base, id);
}

void free_language_library() {
  std::lock_guard lock(g_lock);
  free_locked();
}

HMODULE current_language_library() {
  std::lock_guard lock(g_lock);
  return g_library;
}
