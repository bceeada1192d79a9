// Tests over the outside objects' stand-ins: each test registers the stand-in modules into
// its own registry folder and starts with an empty call log.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "com/api.h"
#include "outside/recording.h"
#include "zandu_test/peers.h"

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZANDU_REGISTRY_DIR", registry_.path().c_str(), 1);
    for (const char* module : {"zdtimeline_standin.so", "zdstyles_standin.so"})
      ASSERT_EQ(outside_register_module(std::string(ZDRT_DOUBLES_DIR) + "/" + module), S_OK) << module;
    outside_reset();
  }
  void TearDown() override {
    outside_reset();
    ::unsetenv("ZANDU_REGISTRY_DIR");
  }
  template <typename T>
  static T* Create(REFCLSID clsid, REFIID iid) {
    T* out = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, reinterpret_cast<void**>(&out)), S_OK);
    return out;
  }
  // The logged calls of one object, as "slot: arguments".
  static std::vector<std::string> Calls(const std::string& object) {
    std::vector<std::string> out;
    for (const OutsideCall& c : outside_take_calls())
      if (c.object == object) out.push_back(std::to_string(c.slot) + ": " + c.args);
    return out;
  }
  zandu_test::TempDir registry_;
};
