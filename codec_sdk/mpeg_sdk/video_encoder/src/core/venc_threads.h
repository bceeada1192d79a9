// Thread and synchronisation wrappers of the video encoder.
// Every hand-off between the encoder's threads (source queue, motion-search and
// picture-coding workers) goes through these calls. Each keeps its handle in a word of
// the caller's record; 0 (null) means none. The wrappers hold no state of their own.
#pragma once

#include <cstdint>

#include "win32/sync.h"

// Threads that run one picture's motion search and coding at most (the caller's included).
// The band split of a picture, which the stream depends on, has its own, lower limit
// (VENC_MAX_WORKERS): more threads only share the rows of the same bands.
constexpr int32_t VENC_MAX_THREADS = 16;

// Result of venc_wait_handle when the object was not signalled (time-out or failure).
constexpr uint32_t VENC_WAIT_NOT_SIGNALLED = 258;

using venc_thread_routine = uint32_t (*)(void* argument);

// Unnamed counting semaphore; the handle (null on failure) is stored and returned.
HANDLE venc_semaphore_create(HANDLE* handle, int32_t initial_count, int32_t maximum_count);
// Raises the semaphore by one and stores the previous count (when `previous` is given);
// nonzero on success.
int32_t venc_semaphore_post(HANDLE* handle, int32_t* previous);
// 0 when the object was signalled, 258 for every other outcome; a negative time-out waits
// without limit.
uint32_t venc_wait_handle(HANDLE* handle, int32_t timeout_ms);
// Closes the handle and clears the word; nonzero on success.
int32_t venc_close_handle(HANDLE* handle);

// Starts a thread at once; stores its handle (null on failure) and, when asked, its identifier.
HANDLE venc_thread_start(HANDLE* handle, venc_thread_routine routine, void* argument, uint32_t* thread_id);
// A worker's go and done semaphores (initial count 0, maximum 1) and its thread, started at
// once; false, with every handle closed again and every word null, when one cannot be made.
bool venc_worker_start(HANDLE* go, HANDLE* done, HANDLE* thread, venc_thread_routine routine, void* argument);
// Waits for the thread (negative: without limit); the outcome is not reported (0).
uint32_t venc_wait_thread(HANDLE* handle, int32_t timeout_ms);
// Closes the thread handle and clears the word; 0.
uint32_t venc_close_thread(HANDLE* handle);

void venc_sleep(uint32_t milliseconds);

// 0: processors the system reports; 2: set bits of the system's active processor mask;
// any other: set bits of the process affinity mask (the system mask when that query fails).
uint32_t venc_processor_count(int32_t mode);
