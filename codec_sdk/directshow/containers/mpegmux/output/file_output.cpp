// File mode: parts, guards, side files and the part list.
#include "file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "win32/files.h"
#include "win32/system.h"

namespace muxmpeg {

namespace {

constexpr int32_t kFail = static_cast<int32_t>(0x80004005);  // E_FAIL
// A system error as a result code (HRESULT_FROM_WIN32 shape).
int32_t system_error(int e) { return static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(e) & 0xFFFF)); }

int create(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

// Writes everything; 0 or the errno of the failure.
int write_all(int fd, const uint8_t* p, size_t n) {
  if (fd < 0) return EBADF;
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (k == 0) return EIO;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return 0;
}

}  // namespace

path_parts path_parts::of(const std::string& path) {
  const size_t folder = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (folder != std::string::npos && dot < folder)) return {path, ""};
  return {path.substr(0, dot), path.substr(dot)};
}

std::string path_parts::numbered(int32_t counter) const {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", counter);
  return stem + digits + extension;
}

std::string file_name_of(const std::string& path) {
  // Either separator ends a folder, also in a path that mixes them.
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool write_part_list(const std::string& list_path, const std::vector<part_record>& parts) {
  std::string text = "QPLF\r\n";
  for (const part_record& p : parts) {
    char bytes[32];
    std::snprintf(bytes, sizeof bytes, "%" PRId64, p.bytes);
    text += file_name_of(p.path) + "; " + bytes + "\r\n";
  }
  return platform_replace_file(list_path, text.data(), text.size());
}

file_output::~file_output() { close(); }

void file_output::fail(int32_t event) {
  if (event) post_(context_, event);
  failed_->store(true);
}

bool file_output::open_part(const std::string& path) {
  fd_ = create(path);
  if (fd_ < 0) return false;
  part_path_ = path;
  part_bytes_ = 0;
  return true;
}

bool file_output::open_side(side& s) {
  const path_parts p{parts_.stem, s.ext};
  s.fd = create(o_.split_mode ? p.numbered(s.counter) : p.stem + p.extension);
  if (s.fd < 0) return false;
  ++s.counter;
  return true;
}

bool file_output::open() {
  const bool ok = open_part(o_.split_mode ? parts_.numbered(counter_) : o_.name) && (++counter_, true) &&
                  (!o_.video_index || open_side(video_)) && (!o_.audio_index || open_side(audio_));
  if (!ok) {
    fail(EVENT_FILE_ERROR);
    close();
  }
  return ok;
}

int32_t file_output::write(const uint8_t* data, uint32_t length) {
  // After a failure nothing more is written: what the file holds stays as it was.
  if (failed_->load()) return kFail;
  const uint64_t session = session_bytes_.load(std::memory_order_relaxed);
  if (o_.free_known && (o_.free_space <= kFreeSpaceGuard || session + length >= o_.free_space - kFreeSpaceGuard)) {
    fail(EVENT_DISK_FULL);
    return kFail;
  }
  if (fd_ < 0) {
    // The part was closed by a refused split: the session is over.
    fail(0);
    return kFail;
  }
  if (const int e = write_all(fd_, data, length)) {
    // A write cut short (a full disk, a file size limit) would leave a broken pack at the end:
    // the file goes back to where the last whole write ended (the failure is reported either way).
    [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(part_bytes_));
    fail(EVENT_FILE_ERROR);
    return system_error(e);
  }
  session_bytes_.store(session + length, std::memory_order_relaxed);
  part_bytes_ += length;
  if (o_.time_limit_ms && timeGetTime() - start_ms_.load(std::memory_order_relaxed) >= o_.time_limit_ms) {
    fail(EVENT_TIME_LIMIT);
    return kFail;
  }
  return 0;
}

int32_t file_output::split() {
  if (fd_ < 0) return kFail;
  ::close(fd_);
  fd_ = -1;
  if (!o_.split_mode) {
    fail(o_.fat_limited ? EVENT_FAT_LIMIT : EVENT_PART_LIMIT);
    list_.push_back({part_path_, static_cast<int64_t>(part_bytes_)});
    return kFail;
  }
  post_(context_, EVENT_NEXT_PART);
  list_.push_back({part_path_, static_cast<int64_t>(part_bytes_)});
  if (!open_part(parts_.numbered(counter_))) {
    fail(EVENT_FILE_ERROR);
    return kFail;
  }
  ++counter_;
  return 0;
}

int32_t file_output::write_side(int kind, const uint8_t* data, uint32_t length) {
  side* s = kind == 1 ? &video_ : kind == 2 ? &audio_ : nullptr;
  if (!s) return kFail;
  if (const int e = write_all(s->fd, data, length)) {
    fail(EVENT_FILE_ERROR);
    return system_error(e);
  }
  return 0;
}

int32_t file_output::split_side(int kind) {
  side* s = kind == 1 ? &video_ : kind == 2 ? &audio_ : nullptr;
  if (!s) return kFail;
  if (s->fd >= 0) ::close(s->fd);
  s->fd = -1;
  if (!o_.split_mode) return kFail;
  if (!open_side(*s)) {
    fail(EVENT_FILE_ERROR);
    return kFail;
  }
  return 0;
}

void file_output::close() {
  if (closed_) return;
  closed_ = true;
  for (side* s : {&video_, &audio_}) {
    if (s->fd >= 0) ::close(s->fd);
    s->fd = -1;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    list_.push_back({part_path_, static_cast<int64_t>(part_bytes_)});
  }
  if (o_.list && o_.split_mode && !list_.empty() &&
      !write_part_list(parts_.with_extension(".qpl"), list_))
    post_(context_, EVENT_FILE_ERROR);
}

}  // namespace muxmpeg
