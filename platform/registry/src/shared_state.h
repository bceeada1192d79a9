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

// The file's identity and times as a read found them.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modified_ns = 0, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

struct CachedHive {
  std::string text;  // the file's bytes when it was parsed
  Key root;
  // The file as it was read, and whether its last change lay far enough before that read
  // that any later change gives it other times (`settled`): then an equal stamp means the
  // same bytes, and the file is not read again.
  FileStamp stamp;
  bool settled = false;
};

struct SharedState {
  uint32_t size = sizeof(SharedState);
  uint32_t version = 2;  // 2: cached hives carry their file stamp
  std::recursive_mutex mutex;             // held for every call
  std::map<std::string, CachedHive> cache;  // by file path
  std::set<RegistryKey*> handles;         // open keys
};

SharedState& shared_state();

}  // namespace zandu_registry
