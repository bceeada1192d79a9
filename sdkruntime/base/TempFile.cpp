#include "TempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "PathUtil.h"
#include "ZDDebugLog.h"
#include "win32/files.h"

const char16_t k_TempFilePrefix[] = u"zan";

namespace {

// Files of live TempFile objects: the sweep leaves them alone, as the original's sweep could
// not delete files that were still open.
std::mutex g_live_lock;
std::set<std::string> g_live;

void sweep(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_live_lock);
  for (const std::string& name : platform_list_files(folder, "zan")) {
    std::string path = folder + name;
    if (!g_live.count(path)) unlink(path.c_str());
  }
}

}  // namespace

namespace utils {

TempFile::~TempFile() {
  Close();
  if (!m_path.empty()) {
    std::string path = zdpath::Narrow(m_path);
    unlink(path.c_str());
    std::lock_guard<std::mutex> lock(g_live_lock);
    g_live.erase(path);
  }
}

bool TempFile::Create(ULONGLONG initialSize) {
  std::string folder = platform_private_temp_dir();
  size_t pathLen = folder.size();
  ZDASSERT(0 != pathLen);
  if (pathLen == 0) return false;
  sweep(folder);
  std::string name = platform_create_temp_name(folder, "zan");
  bool uniqueID = !name.empty();
  ZDASSERT(0 != uniqueID);
  if (!uniqueID) return false;
  Close();
  if (!m_path.empty()) {  // a second Create replaces the first file
    std::string old = zdpath::Narrow(m_path);
    unlink(old.c_str());
    std::lock_guard<std::mutex> lock(g_live_lock);
    g_live.erase(old);
  }
  m_path = zdpath::Wide(name);
  {
    std::lock_guard<std::mutex> lock(g_live_lock);
    g_live.insert(name);
  }
  m_file = open(name.c_str(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  ZDASSERT_AS(m_file >= 0, "0 != m_file");
  if (m_file < 0) return false;
  if (initialSize == 0) return true;
  bool ok = ftruncate(m_file, static_cast<off_t>(initialSize)) == 0 && lseek(m_file, 0, SEEK_SET) == 0;
  ZDASSERT(ok);
  return ok;
}

bool TempFile::Write(const void* buffer, const LONG& numBytesToWrite) {
  ZDASSERT(buffer != 0);
  ZDASSERT(numBytesToWrite > 0);
  if (!buffer || numBytesToWrite <= 0 || m_file < 0) return false;
  const char* p = static_cast<const char*>(buffer);
  size_t left = static_cast<size_t>(numBytesToWrite);
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(m_file, p, left);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ZDASSERT(ok);
  return ok;
}

LONGLONG TempFile::Seek(LONGLONG offset, DWORD origin) {
  ZDASSERT(origin == FILE_BEGIN || origin == FILE_CURRENT || origin == FILE_END);
  int whence = origin == FILE_BEGIN ? SEEK_SET : origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : -1;
  if (whence < 0 || m_file < 0) return -1;
  off_t position = lseek(m_file, static_cast<off_t>(offset), whence);
  return position < 0 ? -1 : static_cast<LONGLONG>(position);
}

// Writes go straight to the kernel, so every reader of the path sees them at once; a scratch
// file that is deleted after one parse needs no flush to the disk.
void TempFile::Flush() {}

void TempFile::Close() {
  if (m_file >= 0) close(m_file);
  m_file = -1;
}

}  // namespace utils
