// The COM object and the deliverable: one file-sink interface for both queries, the position
// pass-through made at the first seeking query, aggregation, and the module's three classes
// with the filter's registration (merit 0x600000).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "com/server.h"
#include "dshow/register.h"
#include "sink_support.h"

using namespace sink_test;

TEST(SinkObject, InterfacesAndAggregation) {
  HRESULT hr = E_FAIL;
  CUnknown* unk = CSinkFilter::CreateInstance(nullptr, &hr);
  ASSERT_EQ(hr, S_OK);
  // The test holds this one counted reference until the NonDelegatingRelease at the end. GetOwner
  // adds none, so owner is not released and stays usable only while this reference is held.
  unk->NonDelegatingAddRef();
  IUnknown* owner = unk->GetOwner();
  IFileSinkFilter* one = nullptr;
  IFileSinkFilter2* two = nullptr;
  ASSERT_EQ(owner->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&one)), S_OK);
  ASSERT_EQ(owner->QueryInterface(IID_IFileSinkFilter2, reinterpret_cast<void**>(&two)), S_OK);
  // IFileSinkFilter2 derives from IFileSinkFilter, so one pointer can answer both queries.
  // Comparing as void* checks the addresses themselves, with no conversion between the two
  // interface types.
  EXPECT_EQ(static_cast<void*>(one), static_cast<void*>(two));
  for (const IID* iid : {&IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist, &IID_IPersistStream, &IID_IModuleConfig,
                         &IID_ISpecifyPropertyPages, &IID_IMediaPosition, &IID_IMediaSeeking}) {
    IUnknown* p = nullptr;
    EXPECT_EQ(owner->QueryInterface(*iid, reinterpret_cast<void**>(&p)), S_OK);
    if (p) p->Release();
  }
  // The loop has already asked for IMediaSeeking once, so the null output pointer is tested here
  // with the pass-through in place.
  EXPECT_EQ(owner->QueryInterface(IID_IMediaSeeking, nullptr), E_POINTER);
  ISpecifyPropertyPages* pages = nullptr;
  ASSERT_EQ(owner->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
  // GetPages allocates the id array and the caller frees it with CoTaskMemFree. The order counts,
  // with the About page at index 0 and the parameter page at index 1.
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 2u);
  EXPECT_EQ(ids.pElems[0], CLSID_SinkAboutPage);
  EXPECT_EQ(ids.pElems[1], CLSID_SinkPropPage);
  CoTaskMemFree(ids.pElems);
  pages->Release();
  // Through the interface: the mode and the current file with a cleared media type.
  EXPECT_EQ(two->SetMode(AM_FILE_OVERWRITE), S_OK);
  DWORD mode = 0;
  EXPECT_EQ(two->GetMode(&mode), S_OK);
  EXPECT_EQ(mode, AM_FILE_OVERWRITE);
  LPOLESTR name = nullptr;
  AM_MEDIA_TYPE mt;
  // The filler shows that GetCurFile writes the structure itself: an untouched cbFormat would read
  // 0xABABABAB instead of 0.
  std::memset(&mt, 0xAB, sizeof mt);
  EXPECT_EQ(one->GetCurFile(&name, &mt), S_OK);
  EXPECT_EQ(std::u16string(name), u"dump.mpg");
  EXPECT_EQ(mt.majortype, GUID_NULL);
  EXPECT_EQ(mt.cbFormat, 0u);
  CoTaskMemFree(name);
  EXPECT_EQ(one->GetCurFile(nullptr, nullptr), E_POINTER);
  // An empty name keeps the name and sends the output to nowhere.
  EXPECT_EQ(one->SetFileName(u"", nullptr), S_OK);
  // The cast reaches the settings directly, since the interface reports only the name. Earlier
  // SetMode had chosen overwriting, so the null output can only come from the empty name.
  EXPECT_EQ(static_cast<sink::CSinkFilter*>(unk)->Settings().output_mode, SINK_OUTPUT_NULL);
  // Each successful call hands out a new string, which is why the one from the first call was
  // freed before name is reused here.
  EXPECT_EQ(one->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"dump.mpg");
  CoTaskMemFree(name);
  one->Release();
  two->Release();
  unk->NonDelegatingRelease();
}

TEST(SinkObject, ModuleClassesAndRegistration) {
  // RTLD_LOCAL keeps the module's symbols out of the global scope, so the entry points are looked
  // up on this handle by name. RTLD_NOW makes an unresolved symbol fail here and not at a later
  // call.
  void* lib = dlopen((zandu_test::bin_dir() + "/zandusf.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  using Register = HRESULT (*)();
  auto get = reinterpret_cast<GetClassObject>(dlsym(lib, "DllGetClassObject"));
  auto reg = reinterpret_cast<Register>(dlsym(lib, "DllRegisterServer"));
  auto unreg = reinterpret_cast<Register>(dlsym(lib, "DllUnregisterServer"));
  // DllCanUnloadNow only has to be exported; the other three are called below.
  ASSERT_TRUE(get && reg && unreg && dlsym(lib, "DllCanUnloadNow"));
  for (const CLSID* clsid : {&CLSID_SinkFilter, &CLSID_SinkAboutPage, &CLSID_SinkPropPage}) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(get(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IUnknown* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    if (object) object->Release();
    factory->Release();
  }
  EXPECT_EQ(reg(), S_OK);
  // The path is kept in a variable because it is opened twice: after registration it must exist,
  // after unregistration it must be gone.
  const std::u16string key = u"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{D1D07B40-D307-43BF-AC32-42A8633EAD83}";
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  // size goes in as the buffer's capacity, 4 bytes, and comes back as the number of bytes stored,
  // so it has to be set before the query.
  DWORD merit = 0, size = sizeof merit, type = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"Merit", nullptr, &type, reinterpret_cast<BYTE*>(&merit), &size), ERROR_SUCCESS);
  EXPECT_EQ(merit, 0x00600000u);
  RegCloseKey(k);
  // Created by its class through the registry.
  IBaseFilter* filter = nullptr;
  // This has to stand between reg and unreg, because CoCreateInstance finds the module through the
  // registered class.
  EXPECT_EQ(CoCreateInstance(CLSID_SinkFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&filter)),
            S_OK);
  if (filter) filter->Release();
  EXPECT_EQ(unreg(), S_OK);
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
}
