// The deliverable: its exports, the three classes of its factory and its registration.
#include <dlfcn.h>

#include "com/server.h"
#include "mux_fixture.h"

namespace mp4muxf_test {
namespace {

class Mp4MuxFilterModule : public RegistryTest {};

TEST_F(Mp4MuxFilterModule, FactoryClassesAndRegistration) {
  void* lib = dlopen((zandu_test::bin_dir() + "/zandump4mux_ax.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  using Register = HRESULT (*)();
  auto get = reinterpret_cast<GetClassObject>(dlsym(lib, "DllGetClassObject"));
  auto reg = reinterpret_cast<Register>(dlsym(lib, "DllRegisterServer"));
  auto unreg = reinterpret_cast<Register>(dlsym(lib, "DllUnregisterServer"));
  ASSERT_TRUE(get && reg && unreg && dlsym(lib, "DllCanUnloadNow"));
  for (const CLSID* clsid : {&CLSID_MP4MuxerFilter, &CLSID_MP4MuxAboutPage, &CLSID_MP4MuxPropPage}) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(get(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IUnknown* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    if (object) object->Release();
    factory->Release();
  }
  EXPECT_EQ(reg(), S_OK);
  const char16_t* key_name = u"Filter\\{1B565EEF-9ECE-4B05-9D32-7CA9A3CDEAD5}";
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key_name, 0, KEY_READ, &key), ERROR_SUCCESS);
  if (key) RegCloseKey(key);
  EXPECT_EQ(unreg(), S_OK);
  key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, key_name, 0, KEY_READ, &key), ERROR_SUCCESS);
  dlclose(lib);
}

}  // namespace
}  // namespace mp4muxf_test
