/*
 * Maps a whole regular file read-only into memory and unmaps it on Close, on reopening or on
 * destruction.
 */
#include "win32/filemap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

PlatformFileView::~PlatformFileView() { Close(); }

void PlatformFileView::Close() {
  if (data_) munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
  data_ = nullptr;
  size_ = 0;
  open_ = false;
}

int PlatformFileView::Open(const std::string& path) {
  // Drops the earlier mapping first, so a failed Open leaves the view closed.
  Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 2;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // mmap rejects a zero length, so an empty file opens successfully with data_ null and size_ 0.
  if (size > 0) {
    if (size > SIZE_MAX) {
      ::close(fd);
      return 8;
    }
    void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      ::close(fd);
      return 8;
    }
    data_ = static_cast<const uint8_t*>(p);
  }
  ::close(fd);  // the mapping keeps the file's pages
  size_ = size;
  open_ = true;
  return 0;
}
