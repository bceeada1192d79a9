// Test files: a private folder per test, whole-file reads and writes, the build's bin folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "win32/module.h"
#include "zandu_test/peers.h"

namespace zandu_test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zandu-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
  if (path_.empty() || std::getenv("ZANDU_KEEP_TEST_FILES")) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

std::string bin_dir() {
  if (const char* dir = std::getenv("ZANDU_BIN_DIR"); dir && *dir) return dir;
  const std::string& exe = platform_program_path();
  return exe.empty() ? std::string(".") : std::filesystem::path(exe).parent_path().string();
}

ScopedWinIni::ScopedWinIni() {
  if (const char* old = std::getenv("ZANDU_WIN_INI")) {
    had_old_ = true;
    old_ = old;
  }
  ::setenv("ZANDU_WIN_INI", dir_.file("win.ini").c_str(), 1);
}

ScopedWinIni::~ScopedWinIni() {
  if (had_old_) ::setenv("ZANDU_WIN_INI", old_.c_str(), 1);
  else ::unsetenv("ZANDU_WIN_INI");
}

bool ScopedWinIni::write(const std::string& text) const {
  return write_file(dir_.file("win.ini"), text.data(), text.size());
}

}  // namespace zandu_test
