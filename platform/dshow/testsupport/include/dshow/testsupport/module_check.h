// A filter module's test of its deliverable: the four exports, an object of each class of its
// factory, and DllRegisterServer / DllUnregisterServer with the HKEY_CLASSES_ROOT
// "Filter\{CLSID}" key written and removed.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/api.h"
#include "com/server.h"
#include "zandu_test/peers.h"

namespace zandu::dshowtest {

// Loads a module from the test binary directory and drives it through its exports alone. Each
// CLSID in `classes` must yield a factory and an object, then `filter` names the key that has to
// appear after registration and vanish after unregistration. Objects and factories are released
// before the module is closed, since their code lives in it. A failed ASSERT returns from this
// function only, so the calling test continues.
inline void ExpectModuleFactoryAndRegistration(const std::string& file, const std::vector<const CLSID*>& classes,
                                               const CLSID& filter) {
  void* lib = dlopen((zandu_test::bin_dir() + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  using Register = HRESULT (*)();
  auto get = reinterpret_cast<GetClassObject>(dlsym(lib, "DllGetClassObject"));
  auto reg = reinterpret_cast<Register>(dlsym(lib, "DllRegisterServer"));
  auto unreg = reinterpret_cast<Register>(dlsym(lib, "DllUnregisterServer"));
  ASSERT_TRUE(get && reg && unreg && dlsym(lib, "DllCanUnloadNow"));
  for (const CLSID* clsid : classes) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(get(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IUnknown* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    if (object) object->Release();
    factory->Release();
  }
  WCHAR text[40] = {};
  // The braced text of a GUID has 38 characters, 39 with its NUL, so 40 is enough.
  StringFromGUID2(filter, text, 40);
  const std::u16string key_name = std::u16string(u"Filter\\") + text;
  EXPECT_EQ(reg(), S_OK);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key_name.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  if (key) RegCloseKey(key);
  EXPECT_EQ(unreg(), S_OK);
  // Cleared because the handle closed above must not be mistaken for a newly opened one.
  key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, key_name.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  dlclose(lib);
}

}  // namespace zandu::dshowtest
