// Test files: a private folder per test, whole-file reads and writes, the build's bin folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "win32/module.h"
#include "zandu_test/peers.h"

namespace zandu_test {

namespace {

// Folders of this process still alive: a test's fixture kept for the whole process (made once
// and never destroyed) is removed when the process exits. Only the process that made a folder
// removes it, so a forked child that exits leaves its parent's folders alone.
struct LiveFolders {
  std::mutex lock;
  std::map<std::string, pid_t> paths;  // folder, process that made it
};

LiveFolders& live_folders() {
  static LiveFolders* folders = [] {
    auto* f = new LiveFolders;  // outlives every static TempDir
    std::atexit([] {
      LiveFolders& l = live_folders();
      if (std::getenv("ZANDU_KEEP_TEST_FILES")) return;
      std::lock_guard<std::mutex> hold(l.lock);
      for (const auto& [path, maker] : l.paths) {
        std::error_code ec;
        if (maker == ::getpid()) std::filesystem::remove_all(path, ec);
      }
    });
    return f;
  }();
  return *folders;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zandu-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return;
  path_ = buf.data();
  LiveFolders& l = live_folders();
  std::lock_guard<std::mutex> hold(l.lock);
  l.paths[path_] = ::getpid();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  LiveFolders& l = live_folders();
  pid_t maker = 0;
  {
    std::lock_guard<std::mutex> hold(l.lock);
    auto it = l.paths.find(path_);
    if (it != l.paths.end()) {
      maker = it->second;
      l.paths.erase(it);
    }
  }
  if (std::getenv("ZANDU_KEEP_TEST_FILES") || maker != ::getpid()) return;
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
