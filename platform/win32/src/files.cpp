#include "win32/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>

#include "shared_state.h"

namespace {

std::mutex g_temp_lock;
std::string g_temp_dir;  // with the trailing "/"

void remove_temp_dir_at_exit() {
  std::lock_guard<std::mutex> lock(g_temp_lock);
  if (!g_temp_dir.empty()) rmdir(g_temp_dir.c_str());  // only when empty
}

}  // namespace

std::string platform_private_temp_dir() {
  std::lock_guard<std::mutex> lock(g_temp_lock);
  if (!g_temp_dir.empty()) {
    struct stat st;
    if (lstat(g_temp_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return g_temp_dir;
    g_temp_dir.clear();  // removed behind our back: make a new one
  }
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = (base && *base) ? base : "/tmp";
  if (tmpl.back() != '/') tmpl += '/';
  tmpl += "zandu-XXXXXX";
  std::vector<char> buffer(tmpl.begin(), tmpl.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return {};
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(remove_temp_dir_at_exit);
  }
  g_temp_dir = std::string(buffer.data()) + "/";
  return g_temp_dir;
}

std::string platform_create_temp_name(const std::string& folder, const std::string& prefix) {
  static std::atomic<uint32_t> counter{static_cast<uint32_t>(std::random_device{}())};
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "%X.tmp", static_cast<unsigned>(counter.fetch_add(1) & 0xFFFF));
    std::string path = dir + prefix + name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

std::vector<std::string> platform_list_files(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st;
    if (lstat((base + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool platform_file_access(const std::string& path, int mode) {
  int flags = F_OK;
  if (mode & 2) flags |= W_OK;
  if (mode & 4) flags |= R_OK;
  return access(path.c_str(), flags) == 0;
}

bool platform_file_mtime(const std::string& path, int64_t* seconds) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *seconds = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool platform_zone_has_daylight_saving() {
  // tzset() reads TZ again on every call and replaces the zone it keeps; the C library's own
  // lock around that is one no thread checker sees, so callers of this function take turns.
  static std::mutex zone;
  std::lock_guard<std::mutex> lock(zone);
  tzset();
  return daylight != 0;
}

bool platform_replace_file(const std::string& path, const void* data, size_t size) {
  // The new contents go to a sibling made exclusively, then replace the file in one rename. A
  // new file gets 0644 less the process's umask, applied by the kernel as it creates the
  // sibling (reading the umask would mean setting it, for a moment, for every thread); an
  // existing file keeps its permission bits.
  static std::atomic<uint32_t> counter{0};
  std::random_device entropy;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp%08x%04x", unsigned(entropy()),
                  unsigned(counter.fetch_add(1, std::memory_order_relaxed) & 0xFFFF));
    tmp = path + suffix;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  ok = ok && fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

bool platform_volume_query(const std::string& path, uint64_t* free_bytes, bool* fat) {
  zandu_platform::SharedState& state = zandu_platform::shared_state();
  const int fixed = state.volume_fixed.load(std::memory_order_acquire);
  if (fixed == 2) return false;
  if (fixed == 1) {
    *free_bytes = state.volume_free.load(std::memory_order_relaxed);
    *fat = state.volume_fat.load(std::memory_order_relaxed);
    return true;
  }
  // The file itself, else the folder that will hold it.
  std::string at = path;
  struct statfs fs;
  while (statfs(at.c_str(), &fs) != 0) {
    const size_t slash = at.find_last_of('/');
    if (slash == std::string::npos) {
      at = ".";
    } else if (slash == 0) {
      at = "/";
    } else {
      at.resize(slash);
      continue;
    }
    if (statfs(at.c_str(), &fs) != 0) return false;
    break;
  }
  constexpr long kMsdosMagic = 0x4d44;  // vfat and msdos
  *free_bytes = static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_bsize);
  *fat = static_cast<long>(fs.f_type) == kMsdosMagic;
  return true;
}

void platform_fix_volume_answer(uint64_t free_bytes, bool fat) {
  zandu_platform::SharedState& state = zandu_platform::shared_state();
  state.volume_free.store(free_bytes, std::memory_order_relaxed);
  state.volume_fat.store(fat, std::memory_order_relaxed);
  state.volume_fixed.store(1, std::memory_order_release);
}

void platform_fix_volume_failure() { zandu_platform::shared_state().volume_fixed.store(2, std::memory_order_release); }

void platform_clear_volume_answer() { zandu_platform::shared_state().volume_fixed.store(0, std::memory_order_release); }
