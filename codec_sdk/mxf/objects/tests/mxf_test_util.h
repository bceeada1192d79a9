// Helpers of the MXF object tests: a fixed GUID generator and clock, and the bytes an object
// writes after sizing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mxf/klv.h"
#include "win32/system.h"

namespace mxf_test {

constexpr int64_t kFixedClockMs = 1167746587999;  // 2007-01-02 14:03:07.999 UTC

// Fixes the GUID generator and the clock for the test's lifetime.
class FixedWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_set_guid_seed(2007);
    platform_set_wall_clock(kFixedClockMs);
    QRT_MXF::restart_uid_source();
  }
  void TearDown() override {
    platform_clear_guid_seed();
    platform_clear_wall_clock();
  }
};

inline QRT_MXF::KLVSettings profile(uint32_t p, int atom = 0) {
  QRT_MXF::KLVSettings s;
  EXPECT_EQ(QRT_MXF::applyProfile(p, &s, atom), 0);
  return s;
}

// Sizes the object, writes it into a buffer of exactly its total and checks it filled it.
inline std::vector<uint8_t> bytesOf(QRT_MXF::CKLVObject& o) {
  o.updateSize(1);
  QRT_MXF::Stream s;
  EXPECT_EQ(s.InitWriteBuffer(o.getTotalSize()), 0);
  EXPECT_EQ(o.write(s), 0);
  EXPECT_EQ(s.GetWrittenSize(), o.getTotalSize()) << o.getName();
  return std::vector<uint8_t>(s.GetBuffer(), s.GetBuffer() + s.GetWrittenSize());
}

inline std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

inline std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t at, size_t n) {
  return std::vector<uint8_t>(v.begin() + at, v.begin() + at + n);
}

}  // namespace mxf_test
