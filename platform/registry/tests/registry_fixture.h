// A temporary registry folder for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "registry/registry.h"
#include "zandu_test/peers.h"

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("ZANDU_REGISTRY_DIR", dir_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("ZANDU_REGISTRY_DIR"); }
  std::string hive_file(const char* name) const { return dir_.file(name); }
  zandu_test::TempDir dir_;
};
