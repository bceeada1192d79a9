// A platform root of the test (ZANDU_ROOT pointed at a folder of its own while it lives); the
// debug folder below it is made on request, and its log read back.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "zandu_test/peers.h"

class DebugRoot {
 public:
  DebugRoot() {
    const char* old = std::getenv("ZANDU_ROOT");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("ZANDU_ROOT", dir_.path().c_str(), 1);
  }
  ~DebugRoot() {
    if (had_) setenv("ZANDU_ROOT", old_.c_str(), 1); else unsetenv("ZANDU_ROOT");
  }
  DebugRoot(const DebugRoot&) = delete;
  DebugRoot& operator=(const DebugRoot&) = delete;
  std::string folder() const { return dir_.path() + "/C/zanduDebug/"; }
  void MakeFolder() const {
    mkdir((dir_.path() + "/C").c_str(), 0700);
    mkdir(folder().c_str(), 0700);
  }
  void Touch(const char* name) const { std::ofstream(folder() + name).flush(); }
  // The debug folder with its log file: every line goes there.
  void StartLog() const {
    MakeFolder();
    Touch("Log.txt");
  }
  // The log's text, which is then emptied.
  std::string TakeLog() const {
    std::ifstream in(folder() + "Log.txt");
    std::stringstream s;
    s << in.rdbuf();
    std::ofstream(folder() + "Log.txt", std::ios::trunc).flush();
    return s.str();
  }

 private:
  zandu_test::TempDir dir_;
  bool had_ = false;
  std::string old_;
};
