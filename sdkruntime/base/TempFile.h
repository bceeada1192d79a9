// A scratch file, opened for reading and writing and deleted when the object goes. Files live
// in the process's private temporary folder (mode 0700), are created exclusively with mode
// 0600 and named with the prefix "zan"; the sweep of stale files works in that folder only.
#pragma once

#include <string>

#include "win32/types.h"

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

namespace utils {

class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  virtual ~TempFile();

  bool Create(ULONGLONG initialSize);
  bool Write(const void* bytes, const LONG& numBytesToWrite);
  LONGLONG Seek(LONGLONG offset, DWORD origin);
  void Flush();
  void Close();
  std::u16string GetPath() const { return m_path; }

 private:
  int m_file = -1;
  std::u16string m_path;
};

}  // namespace utils

extern const char16_t k_TempFilePrefix[];  // u"zan"
