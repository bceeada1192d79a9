// A temporary registry folder for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "registry/registry.h"
#include "zandu_test/peers.h"

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("ZANDU_REGISTRY_DIR", dir_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("ZANDU_REGISTRY_DIR"); }
  std::string hive_file(const char* name) const { return dir_.file(name); }
  zandu_test::TempDir dir_;
};

// The text value `value` of `root`\`key`; empty when the key or the value is missing.
inline std::u16string RegistryText(HKEY root, const std::u16string& key, const char16_t* value) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return u"";
  char16_t text[300] = {};
  DWORD size = sizeof text - sizeof(char16_t);
  const LSTATUS r = RegQueryValueExW(k, value, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(k);
  return r == ERROR_SUCCESS ? std::u16string(text) : u"";
}
