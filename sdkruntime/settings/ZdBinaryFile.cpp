#include "ZdBinaryFile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "PathUtil.h"

bool ZdBinaryFile::Open(const std::u16string& path, const std::u16string& mode) {
  Close();
  const std::string p = zdpath::Narrow(path);
  struct stat st;
  if (stat(p.c_str(), &st) == 0) m_size = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
  m_file = std::fopen(p.c_str(), zdpath::Narrow(mode).c_str());
  return m_file != nullptr;
}

bool ZdBinaryFile::Close() {
  if (!m_file) return false;
  bool ok = std::fclose(m_file) == 0;
  m_file = nullptr;
  return ok;
}

bool ZdBinaryFile::ReadAll(BYTE** buffer, DWORD* length) {
  *buffer = nullptr;
  *length = 0;
  if (!m_file || m_size == 0) return false;
  BYTE* data = static_cast<BYTE*>(std::calloc(m_size, 1));
  if (!data) return false;
  size_t got = std::fread(data, 1, m_size, m_file);
  (void)got;  // a file that shrank since Open reads as zeros past its end
  *buffer = data;
  *length = m_size;
  return true;
}

bool ZdBinaryFile::Write(const void* buffer, DWORD count) {
  if (!m_file) return false;
  std::fwrite(buffer, 1, count, m_file);
  return true;
}
