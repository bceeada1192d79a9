// A read-only mapping of a whole file: the bytes are the kernel's page cache, nothing is
// copied. An empty file maps to no bytes (data() null, size() 0) and still counts as open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class PlatformFileView {
 public:
  PlatformFileView() = default;
  ~PlatformFileView();
  PlatformFileView(const PlatformFileView&) = delete;
  PlatformFileView& operator=(const PlatformFileView&) = delete;

  // Opens `path` (UTF-8) for reading and maps all of it. Errors: 2 (ERROR_FILE_NOT_FOUND)
  // when the file cannot be opened, 8 (ERROR_NOT_ENOUGH_MEMORY) when it cannot be mapped.
  // Returns 0 on success; a second Open replaces the first mapping.
  int Open(const std::string& path);
  void Close();

  bool is_open() const { return open_; }
  const uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  bool open_ = false;
};
