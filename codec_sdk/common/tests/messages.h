// Captures what a stream prints through its error printer; a fixture that runs in a fresh folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "zandu_test/peers.h"

namespace bufstream_test {

inline std::vector<std::string>& messages() {
  static std::vector<std::string> list;
  return list;
}

inline void capture(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  messages().push_back(text);
}

// True when some captured message starts with `prefix`.
inline bool printed(const std::string& prefix) {
  for (const auto& m : messages())
    if (m.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// Runs a test body inside a fresh folder, so that part names are relative and predictable.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    messages().clear();
    char* cwd = ::getcwd(nullptr, 0);
    old_cwd_ = cwd;
    std::free(cwd);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(old_cwd_.c_str()), 0); }
  zandu_test::TempDir dir_;
  std::string old_cwd_;
};

}  // namespace bufstream_test
