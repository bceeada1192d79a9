#include "FileUtilsEx.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PathUtil.h"
#include "ZDDebugLog.h"

BYTE* ReadWholeFile(const std::u16string& path, DWORD& size) {
  size = 0;
  FILE* f = std::fopen(zdpath::Narrow(path).c_str(), "rb");
  if (!f) return nullptr;
  BYTE* buffer = nullptr;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long length = std::ftell(f);
    if (length > 0 && static_cast<unsigned long>(length) < 0xFFFFFFF0ul && std::fseek(f, 0, SEEK_SET) == 0) {
      buffer = static_cast<BYTE*>(std::malloc(static_cast<size_t>(length) + 2));
      if (buffer && std::fread(buffer, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length)) {
        buffer[length] = 0;
        buffer[length + 1] = 0;
        size = static_cast<DWORD>(length);
      } else {
        std::free(buffer);
        buffer = nullptr;
      }
    }
  }
  std::fclose(f);
  return buffer;
}

BYTE* ReadScrambledFile(const std::u16string& path, DWORD& size, const BYTE* key, DWORD keyLength) {
  DWORD read = 0;
  BYTE* raw = ReadWholeFile(path, read);
  if (!raw) return nullptr;
  BYTE* plain = static_cast<BYTE*>(std::malloc(read));
  if (plain) XorBuffer(plain, raw, read, key, keyLength);
  std::free(raw);
  if (plain) size = read;
  return plain;
}

void FreeFileBuffer(BYTE* buffer) { std::free(buffer); }

void XorBuffer(BYTE* dst, const BYTE* src, DWORD count, const BYTE* key, DWORD keyLength) {
  ZDASSERT(keyLength != 0);
  if (keyLength == 0) {
    if (dst != src) std::memmove(dst, src, count);
    return;
  }
  for (DWORD i = 0; i < count; ++i) dst[i] = src[i] ^ key[i % keyLength];
}

bool AppendPath(std::u16string& path, const std::u16string& relPath) { return zdpath::Append(path, relPath); }

bool AddBackslash(std::u16string& path) {
  zdpath::AddSeparator(path);
  return true;
}

bool CreateFileFolder(const std::u16string& filePath) {
  std::u16string folder = filePath.substr(0, std::min<size_t>(filePath.size(), zdpath::kMaxPathChars));
  zdpath::RemoveLastElement(folder);
  std::string dir = zdpath::Narrow(folder);
  bool ok = !dir.empty();
  for (size_t i = 1; ok && i <= dir.size(); ++i) {
    if (i != dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) ok = false;
  }
  struct stat st;
  if (ok && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) ok = false;
  if (!ok) ZDASSERT(!"File location is not accessible");
  return ok;
}
