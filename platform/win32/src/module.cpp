// Loading sibling libraries by absolute path from the caller's own folder.
#include "win32/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "win32/system.h"

// One per module that links this library (hidden), so its address lies inside that module.
__attribute__((visibility("hidden"))) extern const int platform_module_anchor = 0;

namespace {

// Loads and unloads are serialised, as the original system's loader lock does: the dynamic
// loader's own lock is invisible to the thread checker, and callers open and close the same
// sibling libraries from several threads.
std::recursive_mutex& loader_lock() {
  static std::recursive_mutex lock;
  return lock;
}

std::string real_path(const char* path) {
  char buf[PATH_MAX];
  if (path && realpath(path, buf)) return buf;
  return path ? std::string(path) : std::string();
}

// The program's file does not change while it runs, so its link is read once and kept. The
// string is never destroyed: objects destroyed at exit, and logs rebuilt after the exit
// handlers, still ask for it.
const std::string& executable_path() {
  static const std::string* const path = [] {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return new std::string(n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string());
  }();
  return *path;
}

// The working folder at the time this module was loaded. The loader keeps a module's name as
// the host gave it to dlopen, so a relative name only means something against the folder it
// was given in, which the host may leave later. Held in static storage, never destroyed
// (objects destroyed at exit ask) and owning no heap block, which a module that is unloaded
// again would otherwise leave behind unreachable.
const char* load_working_folder() {
  static char folder[PATH_MAX];
  [[maybe_unused]] static const bool read = [] {
    if (!getcwd(folder, sizeof(folder))) folder[0] = '\0';
    return true;
  }();
  return folder;
}
// Read while the loader runs this module's initialisers.
[[maybe_unused]] const bool working_folder_read_at_load = (load_working_folder(), true);

// The absolute file of a link-map name (the program's map has an empty name).
std::string link_map_file(const char* name) {
  if (!name || !*name) return executable_path();
  const std::string cwd = load_working_folder();
  if (name[0] == '/' || cwd.empty()) return real_path(name);
  return real_path(((cwd == "/" ? std::string() : cwd) + "/" + name).c_str());
}

void debug_line(const std::string& text) { OutputDebugStringA((text + "\n").c_str()); }

// A bare file name: not empty, no folder part and no way up.
bool is_bare_file_name(const char* name) {
  if (!name || !*name) return false;
  if (std::strchr(name, '/') || std::strchr(name, '\\')) return false;
  if (std::strstr(name, "..")) return false;
  if (std::strcmp(name, ".") == 0) return false;
  return true;
}

}  // namespace

std::string platform_module_path(const void* address) {
  if (!address) return std::string();
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return std::string();
  // The main program's link map has an empty name (and dli_fname is only its argv[0]).
  return link_map_file(map ? map->l_name : nullptr);
}

std::string platform_handle_path(HMODULE module) {
  link_map* map = nullptr;
  if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0) return std::string();
  return link_map_file(map ? map->l_name : nullptr);
}

const std::string& platform_program_path() { return executable_path(); }

std::string platform_module_dir(const void* address) {
  std::string path = platform_module_path(address);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

HMODULE platform_load_sibling(const char* file_name, const void* caller_address) {
  if (!is_bare_file_name(file_name)) {
    debug_line(std::string("platform: refused to load \"") + (file_name ? file_name : "(null)") +
               "\": not a bare file name");
    return nullptr;
  }
  const std::string dir = platform_module_dir(caller_address);
  if (dir.empty()) return nullptr;
  const std::string path = (dir == "/" ? std::string() : dir) + "/" + file_name;
  return platform_load_path(path.c_str());
}

HMODULE platform_load_path(const char* path) {
  if (!path || path[0] != '/') return nullptr;
  std::unique_lock<std::recursive_mutex> hold(loader_lock());
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    hold.unlock();
    debug_line(std::string("platform: cannot load ") + path + ": " + (why ? why : "unknown error"));
  }
  return module;
}

std::string platform_sibling_file_name(const char* short_name) {
  return std::string("zandu") + (short_name ? short_name : "") + ".so";
}

HMODULE platform_load_sibling_short(const char* short_name, const void* caller_address) {
  if (!short_name || !*short_name) return nullptr;
  return platform_load_sibling(platform_sibling_file_name(short_name).c_str(), caller_address);
}

void* GetProcAddress(HMODULE module, const char* name) {
  // Small "names" are ordinals on the original system; there are none here.
  if (!module || reinterpret_cast<uintptr_t>(name) < 0x10000) return nullptr;
  dlerror();
  return dlsym(module, name);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) return FALSE;
  std::lock_guard<std::recursive_mutex> hold(loader_lock());
  return dlclose(module) == 0 ? TRUE : FALSE;
}

HMODULE GetModuleHandleA(const char* name) {
  if (name) return nullptr;
  // The program's handle: opening the null name adds no module and is the same every time.
  static HMODULE program = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
  return program;
}
