// The deliverable: its exports, the three classes of its factory and its registration.
#include <dlfcn.h>

#include "com/server.h"
#include "mp4demux_fixture.h"

namespace mp4demux_test {
namespace {

class ModuleTest : public RegistryTest {};

TEST_F(ModuleTest, FactoryClassesAndRegistration) {
  void* lib = dlopen((zandu_test::bin_dir() + "/zandump4demux.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  using Register = HRESULT (*)();
  auto get = reinterpret_cast<GetClassObject>(dlsym(lib, "DllGetClassObject"));
  auto reg = reinterpret_cast<Register>(dlsym(lib, "DllRegisterServer"));
  auto unreg = reinterpret_cast<Register>(dlsym(lib, "DllUnregisterServer"));
  ASSERT_TRUE(get && reg && unreg && dlsym(lib, "DllCanUnloadNow"));
  for (const CLSID* clsid : {&CLSID_MP4SplitterFilter, &CLSID_MP4DemuxAboutPage, &CLSID_MP4DemuxPropPage}) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(get(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IUnknown* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    if (object) object->Release();
    factory->Release();
  }
  EXPECT_EQ(reg(), S_OK);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Filter\\{FB6E4E11-8CB7-4D4F-A0B0-56C6122BFD15}", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  if (key) RegCloseKey(key);
  EXPECT_EQ(unreg(), S_OK);
  key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Filter\\{FB6E4E11-8CB7-4D4F-A0B0-56C6122BFD15}", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  dlclose(lib);
}

}  // namespace
}  // namespace mp4demux_test
