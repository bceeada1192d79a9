// Hive files: the lock file, reading with a cached parse, and atomic replacement.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>

#include "hive.h"
#include "registry/registry.h"
#include "shared_state.h"
#include "win32/process_state.h"
#include "win32/system.h"

__attribute__((visibility("default"))) inline std::atomic<zandu_registry::SharedState*> zandu_registry_state_v1{nullptr};

namespace zandu_registry {

SharedState& shared_state() { return platform_process_state<SharedState, 2>(zandu_registry_state_v1); }

namespace {

const char* const kHiveFiles[kHiveCount] = {"HKEY_CLASSES_ROOT.reg", "HKEY_CURRENT_USER.reg", "HKEY_LOCAL_MACHINE.reg"};

void debug(const std::string& text) { OutputDebugStringA(("registry: " + text + "\n").c_str()); }

bool make_dirs(const std::string& dir) {
  if (dir.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  s.modified_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.changed_ns = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

// A file whose last change is this long before a read cannot be changed again with the same
// times: file times come from the system clock at a granularity far below this, and a file
// system with a clock of its own may be somewhat off.
constexpr int64_t kSettledNs = 1000000000;

bool settled_at_read(const FileStamp& s) {
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const int64_t read_ns = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
  return std::max(s.modified_ns, s.changed_ns) + kSettledNs < read_ns;
}

// Reads the whole file and its stamp; false on an error other than its absence (then `text`
// is empty).
bool read_whole(const std::string& path, std::string& text, bool& exists, FileStamp& stamp) {
  text.clear();
  exists = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  exists = true;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  stamp = stamp_of(st);
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `text` to a temporary file beside `path` and renames it over `path`.
bool replace_file(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    debug("cannot create " + temp + ": " + std::strerror(errno));
    return false;
  }
  bool ok = write_all(fd, text);
  const int err = errno;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    debug("cannot write " + temp + ": " + std::strerror(err));
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    debug("cannot replace " + path + ": " + std::strerror(errno));
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  bool acquire(const std::string& path, bool exclusive) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return false;
      }
    }
    return true;
  }

 private:
  int fd_ = -1;
};

// A value batch of this thread (ValueBatch): per hive, the file's stamp at the last check,
// whether calls used the tree since without checking, and whether a later check found another
// stamp after such a use.
struct BatchHive {
  bool checked = false, skipped = false;
  std::string path;
  FileStamp stamp;
};
struct Batch {
  int depth = 0;
  bool broken = false;
  BatchHive hives[kHiveCount];
};
// Made by the thread's outermost batch and deleted with it: the thread's own slot holds only a
// pointer, which has no destructor, so a batch opened after the thread's objects were destroyed
// (a filter saving its settings from an exit handler) finds no destroyed strings.
thread_local Batch* t_batch = nullptr;

// A check of `path` found `stamp`: uses since the last check were sound when it is the same.
void batch_checked(Hive hive, const std::string& path, const FileStamp& stamp) {
  if (!t_batch) return;
  BatchHive& b = t_batch->hives[static_cast<int>(hive)];
  if (b.skipped && !(b.path == path && b.stamp == stamp)) t_batch->broken = true;
  b.checked = true;
  b.skipped = false;
  b.path = path;
  b.stamp = stamp;
}

// The cached hive of `path` when it was settled at its last read and its file still has the
// stamp of that read: then the file still holds the bytes the tree was parsed from, whether or
// not another process holds its lock (a writer only ever replaces the file whole). In a batch
// that checked it already and found that stamp, the file is not looked at again.
CachedHive* settled_hive(SharedState& state, Hive hive, const std::string& path, bool may_skip) {
  auto it = state.cache.find(path);
  if (it == state.cache.end() || !it->second.settled) return nullptr;
  if (may_skip && t_batch) {
    BatchHive& b = t_batch->hives[static_cast<int>(hive)];
    if (b.checked && b.path == path && b.stamp == it->second.stamp) {
      b.skipped = true;
      return &it->second;
    }
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  const FileStamp now = stamp_of(st);
  batch_checked(hive, path, now);
  if (!(now == it->second.stamp)) return nullptr;
  return &it->second;
}

// Runs a write's `op` on `root`, the cached tree of `path` or a fresh one; a tree that may
// differ from the file afterwards (a failed or throwing call that had changed it) is dropped.
LONG run_write(SharedState& state, const std::string& path, Key& root, bool& changed,
               const std::function<LONG(Key& root, bool& changed)>& op) {
  LONG result = ERROR_SUCCESS;
  try {
    result = op(root, changed);
  } catch (...) {
    state.cache.erase(path);
    throw;
  }
  if (changed && result != ERROR_SUCCESS) state.cache.erase(path);
  return result;
}

}  // namespace

std::string registry_dir() {
  const char* env = std::getenv("ZANDU_REGISTRY_DIR");
  if (env && *env) return env;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/zandu/registry";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/zandu/registry";
}

LONG with_hive(Hive hive, bool write, const std::function<LONG(Key& root, bool& changed)>& op) {
  SharedState& state = shared_state();
  std::lock_guard<std::recursive_mutex> guard(state.mutex);
  const std::string dir = registry_dir();
  const std::string path = dir + "/" + kHiveFiles[static_cast<int>(hive)];

  // A settled hive is read, and set to what it holds, without the lock file: each such call is
  // one stat of the file (a filter's settings, loaded at its creation and saved at its
  // destruction, had opened and locked the lock file once per value). A write that changes
  // the tree drops it and is made again under the lock, from the file as it is then.
  if (CachedHive* settled = settled_hive(state, hive, path, true)) {
    bool changed = false;
    if (!write) return op(settled->root, changed);
    const LONG result = run_write(state, path, settled->root, changed, op);
    if (!changed || result != ERROR_SUCCESS) return result;
    state.cache.erase(path);
  }

  struct stat st;
  const bool dir_exists = ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (write && !dir_exists && !make_dirs(dir)) {
    debug("cannot create the folder " + dir);
    return ERROR_CANTWRITE;
  }
  // A reader of a hive whose folder does not exist sees an empty hive and creates nothing.
  // (A reader that cannot open the lock file, in a folder it may not write, reads unlocked.)
  FileLock lock;
  if ((write || dir_exists) && !lock.acquire(path + ".lock", write) && write) {
    debug("cannot lock " + path);
    return ERROR_CANTWRITE;
  }

  // Under the lock: the file is read and compared with the cached parse (read again only
  // where the cached hive is not settled or its file changed since).
  CachedHive* cached = settled_hive(state, hive, path, false);
  if (!cached) {
    auto it = state.cache.find(path);
    std::string text;
    bool exists = false;
    FileStamp stamp;
    if (!read_whole(path, text, exists, stamp)) {
      debug("cannot read " + path + ": " + std::strerror(errno));
      return ERROR_BADDB;
    }
    batch_checked(hive, path, exists ? stamp : FileStamp{});
    if (!exists) {
      state.cache.erase(path);
    } else if (it != state.cache.end() && it->second.text == text) {
      cached = &it->second;
    } else {
      std::string why;
      std::optional<Key> root = parse_hive(text, &why);
      if (!root) {
        debug(path + " is damaged and is left as it is (" + why + ")");
        state.cache.erase(path);
        return ERROR_BADDB;
      }
      CachedHive& entry = state.cache[path];
      entry.text = std::move(text);
      entry.root = std::move(*root);
      cached = &entry;
    }
    if (cached) {
      cached->stamp = stamp;
      cached->settled = settled_at_read(stamp);
    }
  }

  bool changed = false;
  if (!write) {
    Key empty;
    return op(cached ? cached->root : empty, changed);
  }
  // A write changes the cached tree itself (most set nothing new, and a copy of the whole
  // tree per call is what they would pay); a tree that may differ from the file afterwards
  // (a change whose replacement failed, a failed or throwing call that had changed it) is
  // dropped, and the next call parses the file again.
  Key fresh;
  const LONG result = run_write(state, path, cached ? cached->root : fresh, changed, op);
  if (!changed || result != ERROR_SUCCESS) return result;
  std::string out = serialise_hive(cached ? cached->root : fresh);
  if (!replace_file(path, out)) {
    state.cache.erase(path);
    return ERROR_CANTWRITE;
  }
  CachedHive& entry = state.cache[path];
  if (!cached) entry.root = std::move(fresh);
  entry.text = std::move(out);
  // Just written: read again (and compared) until it settles.
  entry.settled = false;
  return ERROR_SUCCESS;
}

ValueBatch::ValueBatch() {
  if (!t_batch) t_batch = new Batch;
  ++t_batch->depth;
}

ValueBatch::~ValueBatch() {
  if (--t_batch->depth == 0) {
    delete t_batch;
    t_batch = nullptr;
  }
}

bool ValueBatch::Unchanged() const {
  if (t_batch->broken) return false;
  for (const BatchHive& b : t_batch->hives) {
    if (!b.skipped) continue;
    struct stat st;
    if (::stat(b.path.c_str(), &st) != 0 || !(stamp_of(st) == b.stamp)) return false;
  }
  return true;
}

}  // namespace zandu_registry
