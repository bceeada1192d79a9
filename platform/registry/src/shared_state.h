// Registry state that exists once per process, whichever module's copy of this library runs:
// the lock that serialises hive access inside the process, the parsed hives and the set of
// open key handles (so a handle opened in one module works in another, and a closed one is
// refused). Reached through one symbol of unique binding, as platform/win32's state is.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "hive.h"

struct RegistryKey;

namespace zandu_registry {

struct CachedHive {
  std::string text;  // the file's bytes when it was parsed
  Key root;
};

struct SharedState {
  uint32_t size = sizeof(SharedState);
  uint32_t version = 1;
  std::recursive_mutex mutex;             // held for every call
  std::map<std::string, CachedHive> cache;  // by file path
  std::set<RegistryKey*> handles;         // open keys
};

SharedState& shared_state();

}  // namespace zandu_registry
