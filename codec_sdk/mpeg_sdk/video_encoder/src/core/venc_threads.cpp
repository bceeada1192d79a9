/*
 * Passes each request to the platform's semaphore, thread and wait calls and folds the outcome
 * into a small result. Create and start calls fill the caller's handle word, close calls null it.
 */
#include "venc_threads.h"

#include "win32/system.h"

HANDLE venc_semaphore_create(HANDLE* handle, int32_t initial_count, int32_t maximum_count) {
  *handle = CreateSemaphore(initial_count, maximum_count);
  return *handle;
}

// A semaphore already at its maximum refuses the post, and the result is 0: with a worker's
// maximum of 1, a second post before the wait is not counted.
int32_t venc_semaphore_post(HANDLE* handle, int32_t* previous) {
  LONG before = 0;
  const BOOL ok = ReleaseSemaphore(*handle, 1, &before);
  if (previous != nullptr) *previous = before;
  return ok ? 1 : 0;
}

uint32_t venc_wait_handle(HANDLE* handle, int32_t timeout_ms) {
  const DWORD limit = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  return WaitForSingleObject(*handle, limit) == WAIT_OBJECT_0 ? 0 : VENC_WAIT_NOT_SIGNALLED;
}

int32_t venc_close_handle(HANDLE* handle) {
  const BOOL ok = CloseHandle(*handle);
  *handle = nullptr;
  return ok ? 1 : 0;
}

HANDLE venc_thread_start(HANDLE* handle, venc_thread_routine routine, void* argument, uint32_t* thread_id) {
  DWORD id = 0;
  *handle = CreateThread(routine, argument, &id);
  if (thread_id != nullptr) *thread_id = *handle != nullptr ? id : 0;
  return *handle;
}

bool venc_worker_start(HANDLE* go, HANDLE* done, HANDLE* thread, venc_thread_routine routine, void* argument) {
  if (venc_semaphore_create(go, 0, 1) != nullptr && venc_semaphore_create(done, 0, 1) != nullptr &&
      venc_thread_start(thread, routine, argument, nullptr) != nullptr)
    return true;
  // The chain stops at its first failure, so a later word may not have been written here: the
  // words must come in null, or this closes a handle the call did not make.
  if (*go != nullptr) venc_close_handle(go);
  if (*done != nullptr) venc_close_handle(done);
  return false;
}

uint32_t venc_wait_thread(HANDLE* handle, int32_t timeout_ms) {
  if (*handle != nullptr) WaitForSingleObject(*handle, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
  return 0;
}

// Closing the handle neither ends the thread nor waits for it.
uint32_t venc_close_thread(HANDLE* handle) {
  if (*handle != nullptr) CloseHandle(*handle);
  *handle = nullptr;
  return 0;
}

void venc_sleep(uint32_t milliseconds) { Sleep(milliseconds); }

uint32_t venc_processor_count(int32_t mode) { return platform_processor_count(mode); }
