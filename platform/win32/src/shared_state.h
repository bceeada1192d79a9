// State of the platform layer that the whole process shares.
//
// Every deliverable carries its own copy of this static library, yet some state must exist
// once per process, as it does in the system's kernel: the handle slots (so a handle made in
// one module works in another), the wall clock a test sets (so the deliverables a test loads
// see it) and the lock that serialises profile writes. The copies find one another through
// one symbol of "unique" binding (an inline variable with default visibility, which the
// dynamic loader binds to a single definition even across libraries loaded with RTLD_LOCAL);
// programs export it too (see CMakeLists.txt), so a test program and the libraries it loads
// share it. The state itself is allocated once and never freed.
//
// A library whose definition of the symbol is the one in use cannot be unloaded (the loader
// keeps it); when the program links this library, the program's definition is the one used.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "win32/types.h"

namespace zandu_platform {

struct Slot;

struct SharedState {
  // Layout check: copies of this library from different builds do not share.
  uint32_t size = sizeof(SharedState);
  uint32_t version = 1;

  // Wall clock set by a test.
  std::atomic<bool> clock_set{false};
  std::atomic<int64_t> clock_ms{0};

  // Handle slots waiting for reuse (sync.cpp).
  std::mutex slot_mutex;
  std::deque<Slot*> free_slots;

  // Profile writes (profile.cpp).
  std::mutex profile_write_mutex;

  // GUID generator fixed by a test (system.cpp): while set, GUIDs follow from the seed.
  std::atomic<bool> guid_fixed{false};
  std::mutex guid_mutex;
  uint64_t guid_state = 0;
  // A test's own GUID source (system.cpp), used before the seed or the random source.
  std::atomic<HRESULT (*)(GUID*)> guid_source{nullptr};

  // Volume answer fixed by a test (files.cpp): 0 none, 1 the fixed answer, 2 a failed query.
  std::atomic<int> volume_fixed{0};
  std::atomic<uint64_t> volume_free{0};
  std::atomic<bool> volume_fat{false};
};

SharedState& shared_state();

}  // namespace zandu_platform
