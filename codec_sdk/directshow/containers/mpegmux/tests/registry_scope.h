// The filter keeps its settings in the registry: a test program's filters use a registry of
// their own, in a temporary folder, so no run sees another's settings.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "zandu_test/peers.h"

namespace muxmpeg_test {

class registry_scope : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<zandu_test::TempDir>();
    ::setenv("ZANDU_REGISTRY_DIR", dir_->path().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZANDU_REGISTRY_DIR");
    dir_.reset();
  }

 private:
  std::unique_ptr<zandu_test::TempDir> dir_;
};

inline ::testing::Environment* const kRegistryScope = ::testing::AddGlobalTestEnvironment(new registry_scope);

}  // namespace muxmpeg_test
