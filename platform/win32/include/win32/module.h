// Loading sibling libraries by name. A library is always loaded by absolute path from the
// folder of the calling module (found from an address inside the caller), never through a
// search path. A missing library or entry point is reported as absent (null).
#pragma once

#include <string>

#include "win32/types.h"

// Full path of the module (shared library or program) that contains `address`; empty when unknown.
// A module the host loaded by a relative name is found against the working folder of the time
// the module calling this was loaded (so a host may change its folder afterwards).
std::string platform_module_path(const void* address);
// The same for a module handle (the program's for the program's handle); empty when unknown.
std::string platform_handle_path(HMODULE module);
// Full path of the running program's executable; empty when unknown. Read once per process.
const std::string& platform_program_path();
// Folder of that module, without a trailing slash.
std::string platform_module_dir(const void* address);

// Loads `file_name` (a bare file name such as "zandumpgvdec.so"; a name with '/', '\\' or
// ".." is refused) from the folder of the module containing `caller_address`, by absolute
// path with dlopen (RTLD_NOW | RTLD_LOCAL). Null when absent or unloadable; the reason goes
// to the debugger output.
HMODULE platform_load_sibling(const char* file_name, const void* caller_address);
// Same, by short name: "mpgvdec" loads "zandumpgvdec.so".
HMODULE platform_load_sibling_short(const char* short_name, const void* caller_address);
// Loads a library by absolute path (RTLD_NOW | RTLD_LOCAL) under the loader lock that
// FreeLibrary takes too; null when it is not absolute or cannot be loaded.
HMODULE platform_load_path(const char* absolute_path);
// File name of a deliverable from its short name: "zandu" + short + ".so".
std::string platform_sibling_file_name(const char* short_name);

// GetModuleHandleA(nullptr): the program's own handle (the module of the executable). Named
// modules are not looked up: null.
HMODULE GetModuleHandleA(const char* name);

// Entry point by exported name; null when absent (and for ordinals: names below 0x10000).
void* GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

// Convenience for the callers: loads from the folder of the module this code is compiled
// into (the address of a static in the calling translation unit's module).
#define PLATFORM_LOAD_SIBLING(file_name) platform_load_sibling((file_name), reinterpret_cast<const void*>(&platform_module_anchor))
// Each module has its own copy of this symbol (hidden visibility), so its address lies inside
// the module that calls.
__attribute__((visibility("hidden"))) extern const int platform_module_anchor;
