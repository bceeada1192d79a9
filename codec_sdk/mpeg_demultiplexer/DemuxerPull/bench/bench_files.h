// The navigation benchmarks' files and reader: the 60 s 720x576 MPEG-2 program stream of noisy
// moving content with MP2, a file of it repeated byte for byte up to a size, a pread reader that
// counts the bytes read, the peak resident size.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "sync_reader.h"
#include "zandu_test/peers.h"

namespace navbench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

inline long PeakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Reads the file with pread and counts the bytes read.
class FileReader : public navtest::SyncReaderBase {
 public:
  explicit FileReader(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    m_size = m_fd >= 0 ? ::lseek(m_fd, 0, SEEK_END) : 0;
  }
  ~FileReader() {
    if (m_fd >= 0) ::close(m_fd);
  }
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    const ssize_t n = ::pread(m_fd, buffer, size_t(length), position);
    if (n < 0) return E_FAIL;
    m_llRead += n;
    return n == length ? S_OK : S_FALSE;
  }
  HRESULT Length(LONGLONG* total, LONGLONG* available) override {
    if (total) *total = m_size;
    if (available) *available = m_size;
    return S_OK;
  }
  int64_t m_llRead = 0;

 private:
  int m_fd;
  LONGLONG m_size = 0;
};

// The 60 s program stream made at `path`, its bytes in `bytes`; false (said) when ffmpeg could
// not make it.
inline bool MakeNoisyProgramStream(const std::string& path, std::vector<uint8_t>& bytes) {
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=rate=25:duration=60:size=720x576,noise=alls=20:allf=t", "-f",
                           "lavfi", "-i", "sine=duration=60", "-c:v", "mpeg2video", "-b:v", "6M", "-g", "12", "-bf", "2",
                           "-c:a", "mp2", "-f", "vob", path})
           .ok()) {
    std::printf("ffmpeg could not make the file\n");
    return false;
  }
  bytes = zandu_test::read_file(path);
  return true;
}

// What stream detection sees: the first megabyte, as the filter's detection does.
inline std::vector<uint8_t> DetectionHead(const std::vector<uint8_t>& bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 1 << 20));
}

// `bytes` repeated into `path` up to at least `target` bytes; the size written.
inline int64_t WriteRepeated(const std::string& path, const std::vector<uint8_t>& bytes, int64_t target) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int64_t written = 0;
  while (fd >= 0 && written < target) {
    if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) break;
    written += int64_t(bytes.size());
  }
  if (fd >= 0) ::close(fd);
  return written;
}

}  // namespace navbench
