// A small library that the module tests load by name from their own folder. It links its own
// copy of the platform layer, as every deliverable does, so the tests can check that handles
// cross from one module to another and that a module's threads are gone once joined.
#include "win32/win32.h"

ZANDU_EXPORT int zandu_probe_answer() { return 42; }

ZANDU_EXPORT int zandu_probe_add(int a, int b) { return a + b; }

// Folder of this module as its own copy of the platform layer sees it.
ZANDU_EXPORT const char* zandu_probe_module_path() {
  static std::string path = platform_module_path(&platform_module_anchor);
  return path.c_str();
}

// Sets an event created by the caller's module.
ZANDU_EXPORT int zandu_probe_set_event(HANDLE event) { return SetEvent(event); }

// A semaphore created by this module, for the caller to wait on and release.
ZANDU_EXPORT HANDLE zandu_probe_create_semaphore(LONG initial, LONG maximum) { return CreateSemaphore(initial, maximum); }

namespace {
DWORD probe_thread(void* argument) {
  HANDLE go = argument;
  if (WaitForSingleObject(go, INFINITE) != WAIT_OBJECT_0) return 1;
  return 0x5EED;
}
}  // namespace

// A thread running code of this module: it waits for `go` and ends with 0x5EED.
ZANDU_EXPORT HANDLE zandu_probe_start_thread(HANDLE go) { return CreateThread(probe_thread, go, nullptr); }

// The wall clock as this module's copy of the platform layer reads it.
ZANDU_EXPORT long long zandu_probe_wall_clock_ms() { return platform_wall_clock_ms(); }
