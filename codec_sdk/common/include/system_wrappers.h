// Event, thread and sleep wrappers the codecs share: thin calls onto the platform layer.
#pragma once

#include <stdint.h>

#include "win32/sync.h"

inline void zandu_sleep_ms(uint32_t milliseconds) { Sleep(milliseconds); }

// Events: manual or automatic reset; null on failure. Closed with zandu_close_handle.
inline void* zandu_create_event(int manual_reset, int initial_state) {
  return CreateEvent(manual_reset ? TRUE : FALSE, initial_state ? TRUE : FALSE);
}
inline int zandu_set_event(void* event) { return SetEvent(static_cast<HANDLE>(event)) ? 0 : 1; }
inline int zandu_reset_event(void* event) { return ResetEvent(static_cast<HANDLE>(event)) ? 0 : 1; }
// 0 signalled, 1 timed out, 2 failed.
inline int zandu_wait(void* handle, uint32_t milliseconds) {
  const DWORD rc = WaitForSingleObject(static_cast<HANDLE>(handle), milliseconds);
  return rc == WAIT_OBJECT_0 ? 0 : rc == WAIT_TIMEOUT ? 1 : 2;
}

// Threads: started at once; waited for with zandu_wait and joined by zandu_close_handle.
inline void* zandu_create_thread(DWORD (*routine)(void*), void* argument) { return CreateThread(routine, argument, nullptr); }
inline void zandu_close_handle(void* handle) {
  if (handle) CloseHandle(static_cast<HANDLE>(handle));
}
