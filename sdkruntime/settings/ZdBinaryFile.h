// The small file handle of the protected settings file.
#pragma once

#include <cstdio>
#include <string>

#include "win32/types.h"

class ZdBinaryFile {
 public:
  ZdBinaryFile() = default;
  ZdBinaryFile(const ZdBinaryFile&) = delete;
  ZdBinaryFile& operator=(const ZdBinaryFile&) = delete;
  virtual ~ZdBinaryFile() { Close(); }

  // Closes an open file, measures the size (kept when the file does not exist), opens with
  // the mode ("rb", "wb"). True when the open succeeds.
  bool Open(const std::u16string& path, const std::u16string& mode);
  bool Close();
  // The whole file as measured at Open (zero-filled, then read); the caller frees it with
  // FreeFileBuffer. False when no file is open or its size is 0.
  bool ReadAll(BYTE** buffer, DWORD* length);
  bool Write(const void* buffer, DWORD count);
  DWORD Size() const { return m_size; }

 private:
  DWORD m_size = 0;
  FILE* m_file = nullptr;
};
