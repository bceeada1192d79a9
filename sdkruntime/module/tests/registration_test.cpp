#include <gtest/gtest.h>

#include "ZDInterfaces.h"
#include "ZDRuntimeModule.h"
#include "com/api.h"
#include "com/registrar.h"
#include "registry_fixture.h"
#include "win32/module.h"
#include "win32/text.h"

namespace {

std::string Module() { return zandu_test::bin_dir() + "/ZDRuntime.so"; }

std::string Value(HKEY root, const std::string& key, const char* name = nullptr) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char data[1024] = {0};
  DWORD size = sizeof data - 1, type = 0;
  LSTATUS s = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(k);
  return s == ERROR_SUCCESS ? std::string(data) : "<no value>";
}

bool KeyExists(const std::string& key) { return Value(HKEY_CLASSES_ROOT, key, "<probe>") != "<no key>"; }

using Entry = HRESULT (*)();

Entry Export(const char* name) {
  HMODULE m = platform_load_path(Module().c_str());
  return m ? reinterpret_cast<Entry>(GetProcAddress(m, name)) : nullptr;
}

class ZDRuntimeRegistration : public RegistryTest {};

}  // namespace

TEST_F(ZDRuntimeRegistration, KeyTreeOfEveryClass) {
  Entry reg = Export("DllRegisterServer");
  ASSERT_NE(reg, nullptr) << Module();
  ASSERT_EQ(reg(), S_OK);
  const std::string appid = "{61A1C364-0536-494E-899A-EC6498D5BC3E}";
  const std::string libid = "{641AEA3A-6948-4A33-8716-710597994F7B}";
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "AppID\\" + appid), "ZDRuntime");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "AppID\\ZDRuntime.DLL", "AppID"), appid);
  int count = 0;
  const ZDClassEntry* table = ZDClassTable(&count);
  ASSERT_EQ(count, 11);
  for (int i = 0; i < count; ++i) {
    const ZDClassEntry& c = table[i];
    const std::string name = c.name, key = std::string("CLSID\\") + c.clsid_text;
    SCOPED_TRACE(name);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key), name + " Class");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key + "\\ProgID"), "ZDRuntime." + name + ".1");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key + "\\VersionIndependentProgID"), "ZDRuntime." + name);
    EXPECT_TRUE(KeyExists(key + "\\Programmable"));
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_NE(Value(HKEY_CLASSES_ROOT, key + "\\InprocServer32").find("/ZDRuntime.so"), std::string::npos);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key + "\\TypeLib"), libid);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "ZDRuntime." + name, nullptr), name + " Class");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "ZDRuntime." + name + "\\CurVer"), "ZDRuntime." + name + ".1");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "ZDRuntime." + name + ".1\\CLSID"), c.clsid_text);
    if (name == "ZDWnd") {
      EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key, "AppID"), "<no value>");
      EXPECT_TRUE(KeyExists(key + "\\Control"));
      EXPECT_TRUE(KeyExists(key + "\\Insertable"));
      EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key + "\\ToolboxBitmap32"), Value(HKEY_CLASSES_ROOT, key + "\\InprocServer32") + ", 101");
      EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key + "\\MiscStatus"), "0");
      EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key + "\\MiscStatus\\1"), "131473");
      EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key + "\\Version"), "1.0");
    } else {
      EXPECT_EQ(Value(HKEY_CLASSES_ROOT, key, "AppID"), appid);
    }
    // The class reaches this module through the registry file; it answers "not available"
    // until the class is built.
    IUnknown* factory = nullptr;
    const bool built = name == "ZDTextFormat" || name == "ZDSource_Video" || name == "ZDSource_Image" ||
                       name == "ZDSource_Music" || name == "ZDSourceCollection_Visual" ||
                       name == "ZDSourceCollection_Music" || name == "ZDWnd" || name == "ZDStyleCollection" ||
                       name == "ZDStyleGroup" || name == "ZDRenderer_HX" || name == "ZDCore";
    EXPECT_EQ(CoGetClassObject(*c.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              built ? S_OK : CLASS_E_CLASSNOTAVAILABLE);
    if (factory) factory->Release();
  }
  // A built class is created through the registered module.
  IZDTextFormat* format = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ZDTextFormatClass, nullptr, CLSCTX_ALL, IID_IZDTextFormat,
                             reinterpret_cast<void**>(&format)),
            S_OK);
  ULONG color = 0;
  EXPECT_EQ(format->get_Color(&color), S_OK);
  EXPECT_EQ(color, 0x00FFFFFFu);
  IZDTextFormat* copy = nullptr;
  EXPECT_EQ(format->Clone(&copy), S_OK);  // the copy, too, comes through the registry
  ASSERT_NE(copy, nullptr);
  copy->Release();
  format->Release();
  // The sources and collections, too, with their duals.
  for (const CLSID* clsid : {&CLSID_ZDSource_Video, &CLSID_ZDSource_Image, &CLSID_ZDSource_Music,
                             &CLSID_ZDSourceCollection_Visual, &CLSID_ZDSourceCollection_Music}) {
    IDispatch* object = nullptr;
    ASSERT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&object)), S_OK);
    UINT count = 0;
    EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    object->Release();
  }
  EXPECT_TRUE(KeyExists("TypeLib\\" + libid + "\\1.0"));
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "TypeLib\\" + libid + "\\1.0"), "ZDRuntime 1.0 Type Library");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "Interface\\{8CA88EF7-ACAD-4505-8902-45FA8C42C301}"), "IDualZDCore");

  CLSID resolved{};
  ASSERT_EQ(CLSIDFromProgID(u"ZDRuntime.ZDCore", &resolved), S_OK);
  EXPECT_EQ(resolved, CLSID_ZDCore);

  Entry unreg = Export("DllUnregisterServer");
  ASSERT_NE(unreg, nullptr);
  ASSERT_EQ(unreg(), S_OK);
  EXPECT_TRUE(KeyExists("CLSID"));
  EXPECT_TRUE(KeyExists("AppID"));
  EXPECT_FALSE(KeyExists(std::string("CLSID\\") + table[3].clsid_text));
  EXPECT_FALSE(KeyExists("ZDRuntime.ZDCore"));
  EXPECT_FALSE(KeyExists("AppID\\" + appid));
  EXPECT_FALSE(KeyExists("TypeLib\\" + libid + "\\1.0"));
}

TEST(ZDRuntimeModule, UnknownClassesAndScripts) {
  void* out = reinterpret_cast<void*>(1);
  const CLSID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(ZDGetClassObject(unknown, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ZDGetClassObject(CLSID_ZDCore, IID_IClassFactory, nullptr), E_POINTER);
  for (int script : {101, 102, 103, 104, 105, 109, 110, 111, 112}) {
    EXPECT_EQ(ComCheckRegistrarScript(ZDRegistrationScript(script).c_str(), {{"MODULE", "/m.so"}, {"APPID", "{x}"}}), S_OK)
        << script;
  }
  EXPECT_EQ(ZDRegistrationScript(106), "");
  // Script 102 holds the three sources, 103 both collections.
  EXPECT_NE(ZDRegistrationScript(102).find("ZDSource_Video"), std::string::npos);
  EXPECT_NE(ZDRegistrationScript(102).find("ZDSource_Image"), std::string::npos);
  EXPECT_NE(ZDRegistrationScript(103).find("ZDSourceCollection_Music"), std::string::npos);
  int count = 0;
  const ZDClassEntry* table = ZDClassTable(&count);
  const char* order[] = {"ZDSourceCollection_Music", "ZDSourceCollection_Visual", "ZDStyleCollection", "ZDCore",
                         "ZDRenderer_HX", "ZDSource_Image", "ZDSource_Music", "ZDSource_Video", "ZDStyleGroup",
                         "ZDWnd", "ZDTextFormat"};
  for (int i = 0; i < count; ++i) EXPECT_STREQ(table[i].name, order[i]);
  int interfaces = 0;
  ZDTypeLibInterfaces(&interfaces);
  EXPECT_EQ(interfaces, 37);
}

namespace {

DISPID IdOf(REFIID iid, const char16_t* name) {
  const ComDispatchTable* table = ZDDispatchTable(iid);
  if (!table) return 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<const OLECHAR*>(name))};
  DISPID id = 0;
  return SUCCEEDED(ComDispatchGetIDsOfNames(*table, names, 1, &id)) ? id : 0;
}

IID Iid(const char* name) {
  int count = 0;
  const ZDInterfaceEntry* all = ZDTypeLibInterfaces(&count);
  for (int i = 0; i < count; ++i)
    if (std::string(all[i].name) == name) return all[i].iid;
  return GUID_NULL;
}

}  // namespace

TEST(ZDRuntimeTypeLibrary, DispatchIdsAndSlots) {
  const IID dualCore = Iid("IDualZDCore"), core = Iid("IZDCore");
  EXPECT_EQ(IdOf(dualCore, u"GetLastErrorCode"), 0x60020022);
  EXPECT_EQ(IdOf(dualCore, u"MusicLevel"), 0x60020023);
  EXPECT_EQ(IdOf(core, u"FinalVisualsDurationEst"), 0x60010027);
  EXPECT_EQ(IdOf(dualCore, u"Init"), 0x60020000);
  EXPECT_EQ(IdOf(Iid("IZDWnd"), u"Window"), -515);
  EXPECT_EQ(IdOf(Iid("IZDWnd"), u"OnClickCallBackFn"), 0x60020003);
  EXPECT_EQ(IdOf(Iid("_IDualZDCoreEvents"), u"AnalysisDone"), 3);
  EXPECT_EQ(IdOf(Iid("_IDualZDCoreEvents"), u"RenderDone"), 4);
  EXPECT_EQ(IdOf(Iid("IZDGlobalEnvironment"), u"SupportedFullScreenRes"), 0x60010000 + 16);

  // Slot order: a get/put pair takes two consecutive slots, its put sharing the get's id.
  struct SlotRow {
    const char* iface;
    const char16_t* name;
    WORD kind;
    int slot;
    DISPID id;
  };
  const SlotRow rows[] = {
      {"IDualZDCore", u"Init", DISPATCH_METHOD, 7, 0x60020000},
      {"IDualZDCore", u"GetLastErrorCode", DISPATCH_METHOD, 41, 0x60020022},
      {"IDualZDCore", u"MusicLevel", DISPATCH_PROPERTYGET, 42, 0x60020023},
      {"IDualZDCore", u"MusicLevel", DISPATCH_PROPERTYPUT, 43, 0x60020023},
      {"IDualZDCore", u"DisableBiases", DISPATCH_PROPERTYPUT, 71, 0x60020022 + 1 + 2 * 14},
      {"IZDCore", u"Init", DISPATCH_METHOD, 3, 0x60010000},
      {"IZDCore", u"FinalVisualsDurationEst", DISPATCH_PROPERTYGET, 42, 0x60010027},
      {"IZDGlobalEnvironment", u"Locale", DISPATCH_PROPERTYGET, 6, 0x60010003},
      {"IZDGlobalEnvironment", u"Locale", DISPATCH_PROPERTYPUT, 7, 0x60010003},
      {"IZDGlobalEnvironment", u"DescriptorFolder", DISPATCH_PROPERTYGET, 8, 0x60010005},
      {"IZDTextFormat", u"Clone", DISPATCH_METHOD, 7, 0x60020000},
      {"IZDTextFormat", u"HorAlign", DISPATCH_PROPERTYPUT, 25, 0x60020011},
      {"IZDRenderHX", u"Setup", DISPATCH_METHOD, 19, 0x60020000},
      {"IZDTargetRect", u"ActiveTargetRectType", DISPATCH_PROPERTYPUT, 9, 0x60010006},
      {"IZDTargetRect", u"ActiveTargetRectType", DISPATCH_PROPERTYGET, 10, 0x60010006},
      // The renderer's ids as its methods' tables give them: IZDRenderHX counts on from 0x60020000
      // after IZDRender's sixteen slots, its pairs skipping one id.
      {"IZDRender", u"RenderStatus", DISPATCH_PROPERTYGET, 18, 0x6001000f},
      {"IZDRenderHX", u"GetPlayLocation", DISPATCH_METHOD, 22, 0x60020003},
      {"IZDRenderHX", u"GetInternalZDRenderObj", DISPATCH_METHOD, 52, 0x60020021},
      {"IZDRenderHX", u"RenderVolume", DISPATCH_PROPERTYPUT, 54, 0x60020022},
      {"IZDRenderHX", u"IsHighlighted", DISPATCH_PROPERTYGET, 55, 0x60020024},
      {"IZDRenderHX", u"CaptionHighlightCount", DISPATCH_PROPERTYGET, 63, 0x6002002c},
      {"IZDWnd", u"OnClickCallBackFn", DISPATCH_PROPERTYPUT, 11, 0x60020003},
  };
  for (const SlotRow& row : rows) {
    const auto* members = ZDTypeLibMembers(Iid(row.iface));
    ASSERT_NE(members, nullptr) << row.iface;
    bool found = false;
    for (const ZDTypeLibMember& m : *members) {
      if (m.name != row.name || m.kind != row.kind) continue;
      found = true;
      EXPECT_EQ(m.slot, row.slot) << row.iface;
      EXPECT_EQ(m.id, row.id) << row.iface;
    }
    EXPECT_TRUE(found) << row.iface;
  }
  // IDualZDCore fills slots 7 to 71; IZDRender's 16 slots put IZDRenderHX's first at 19.
  EXPECT_EQ(ZDTypeLibMembers(dualCore)->size(), 65u);
  EXPECT_EQ(ZDTypeLibMembers(dualCore)->back().slot, 71);
  EXPECT_EQ(ZDTypeLibMembers(Iid("IZDRender"))->back().slot + 1, 19);
  EXPECT_EQ(ZDTypeLibMembers(Iid("IDualZDSourceCollection"))->size(), 0u);
  EXPECT_EQ(ZDTypeLibMembers(GUID_NULL), nullptr);
}
