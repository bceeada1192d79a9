// Checked opening of statistics and store files.
#include "checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens name relative to the directory descriptor folder and checks the opened descriptor, not the
// path, so the answer concerns the very file returned.
FILE* zandu_open_checked_file(int folder, const char* name, bool for_writing) {
  if (name == nullptr || *name == 0) return nullptr;
  const int flags = (for_writing ? (O_WRONLY | O_CREAT) : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd = openat(folder, name, flags, 0666);
  if (fd < 0) return nullptr;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // Truncation waits until type, owner and link count have passed, so a refused file keeps its
  // contents.
  if (ok && for_writing) ok = info.st_uid == geteuid() && info.st_nlink == 1 && ftruncate(fd, 0) == 0;
  if (ok) {
    const int fl = fcntl(fd, F_GETFL);
    ok = fl >= 0 && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0;
  }
  FILE* f = ok ? fdopen(fd, for_writing ? "wb" : "rb") : nullptr;
  if (f == nullptr) close(fd);
  return f;
}
