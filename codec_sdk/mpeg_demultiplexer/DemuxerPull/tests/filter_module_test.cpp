// The module zandumpgdmx.so: its exports and factory, the registration records of both
// filters, the "Filter" key and the user's saved settings removed on registration.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DemuxerFilter.h"
#include "PropPageAbout.h"
#include "PropPageMain.h"
#include "com/api.h"
#include "dshow/testsupport/module_check.h"
#include "registry_fixture.h"
#include "zandu_test/peers.h"

namespace {

// Loads the built module, calls its registration exports and reads back what they left in the
// registry. The small helpers turn registry content into plain values for comparison, and Module
// holds the library open while a test calls into it. The tests that register through Module also
// unregister before they end, because the records are written to shared roots such as
// HKEY_CLASSES_ROOT.
class FilterModuleTest : public RegistryTest {};

std::u16string Text(const GUID& g) {
  // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
  WCHAR text[40] = {};
  StringFromGUID2(g, text, 40);
  return text;
}

bool KeyExists(HKEY root, const std::u16string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

DWORD DwordOf(HKEY root, const std::u16string& key, const char16_t* value) {
  // A missing key gives 0xFFFFFFFF, while a missing value leaves the initial 0.
  DWORD v = 0, size = sizeof v;
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return 0xFFFFFFFF;
  RegQueryValueExW(k, value, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(k);
  return v;
}

std::u16string StringOf(HKEY root, const std::u16string& key, const char16_t* value) {
  WCHAR text[300] = {};
  // The size is in bytes, not characters. A missing key and a missing value both come back as
  // empty text.
  DWORD size = sizeof text;
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return u"";
  RegQueryValueExW(k, value, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(k);
  return text;
}

std::vector<std::u16string> SubKeys(HKEY root, const std::u16string& name) {
  std::vector<std::u16string> out;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    WCHAR sub[260];
    // Reset on each pass, because the call replaces the buffer's capacity with the length of the
    // name it returned.
    DWORD chars = 260;
    if (RegEnumKeyExW(key, i, sub, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(sub);
  }
  RegCloseKey(key);
  return out;
}

// Keeps the library loaded for the life of the object, so the two function pointers must not be
// used after it is destroyed. If loading fails they stay null, which is why each test asserts on
// reg before calling it.
struct Module {
  void* lib = nullptr;
  using Fn = HRESULT (*)();
  Fn reg = nullptr, unreg = nullptr;
  Module() {
    // RTLD_NOW resolves the module's undefined functions at once, so a missing one fails here and
    // not in the middle of a test.
    lib = dlopen((zandu_test::bin_dir() + "/zandumpgdmx.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    // EXPECT is used because gtest's ASSERT macros return from the function and cannot be used in
    // a constructor.
    EXPECT_NE(lib, nullptr) << dlerror();
    if (!lib) return;
    reg = reinterpret_cast<Fn>(dlsym(lib, "DllRegisterServer"));
    unreg = reinterpret_cast<Fn>(dlsym(lib, "DllUnregisterServer"));
  }
  ~Module() {
    if (lib) dlclose(lib);
  }
};

// The two filters, then their property pages. Each needs its own CLSID key after registration and
// must have none after removal.
const CLSID* const kClasses[] = {&CLSID_ZanduMpegDemultiplexer, &DMX::CLSID_ZanduStreamParser,
                                 &CLSID_ZanduMpgDmxSettingsPage, &CLSID_ZanduMpgDmxAboutPage,
                                 &CLSID_ZanduStreamParserAboutPage};

TEST_F(FilterModuleTest, FactoryClassesAndRegistration) {
  zandu::dshowtest::ExpectModuleFactoryAndRegistration(
      "zandumpgdmx.so", std::vector<const CLSID*>(std::begin(kClasses), std::end(kClasses)),
      CLSID_ZanduMpegDemultiplexer);
}

// Ends in a backslash so that a filter's class id text can be appended directly.
const std::u16string kInstances =
    u"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\";

TEST_F(FilterModuleTest, BothFiltersWithMeritThreePinsAndTwentyInputPairs) {
  Module m;
  ASSERT_TRUE(m.reg);
  ASSERT_EQ(m.reg(), S_OK);
  const struct {
    const CLSID* clsid;
    const char16_t* name;
  } filters[] = {{&CLSID_ZanduMpegDemultiplexer, u"Korvane (Zandu) MPEG Demultiplexer"},
                 {&DMX::CLSID_ZanduStreamParser, u"Korvane (Zandu) Stream Parser"}};
  for (const auto& f : filters) {
    const std::u16string key = kInstances + Text(*f.clsid);
    ASSERT_TRUE(KeyExists(HKEY_CLASSES_ROOT, key)) << "not registered";
    EXPECT_EQ(StringOf(HKEY_CLASSES_ROOT, key, u"FriendlyName"), f.name);
    EXPECT_EQ(DwordOf(HKEY_CLASSES_ROOT, key, u"Merit"), 0x600000u);
    const struct {
      const char16_t* name;
      DWORD flags;
      size_t types;
    } pins[] = {{u"Input", 0, 20},
                {u"Audio Output", REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_ZERO | REG_PINFLAG_B_MANY, 4},
                {u"Video Output", REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_ZERO | REG_PINFLAG_B_MANY, 2}};
    // The exact count comes first, so an extra pin key fails even though the loop looks at three
    // only.
    ASSERT_EQ(SubKeys(HKEY_CLASSES_ROOT, key + u"\\Pins").size(), 3u);
    for (int i = 0; i < 3; ++i) {
      // Pin keys are numbered with three digits: i = 2 gives Pins\002. Building them from one
      // digit holds for up to ten pins.
      const std::u16string pin = key + u"\\Pins\\00" + std::u16string(1, char16_t(u'0' + i));
      EXPECT_EQ(StringOf(HKEY_CLASSES_ROOT, pin, u"Name"), pins[i].name);
      EXPECT_EQ(DwordOf(HKEY_CLASSES_ROOT, pin, u"Flags"), pins[i].flags);
      EXPECT_EQ(SubKeys(HKEY_CLASSES_ROOT, pin + u"\\Types").size(), pins[i].types);
    }
    // Types are numbered from 000, so 019 is the last of the 20 input types; checking it also pins
    // down their order.
    const std::u16string last = key + u"\\Pins\\000\\Types\\019";
    EXPECT_EQ(StringOf(HKEY_CLASSES_ROOT, last, u"MajorType"), Text(MEDIATYPE_Stream));
    EXPECT_EQ(StringOf(HKEY_CLASSES_ROOT, last, u"SubType"), Text(MEDIASUBTYPE_DOLBY_AC3));
  }
  for (const CLSID* c : kClasses)
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\" + Text(*c) + u"\\InprocServer32"));
  ASSERT_EQ(m.unreg(), S_OK);
}

TEST_F(FilterModuleTest, RegisteringTwiceRemovesSavedSettingsAndKeepsOneFilterKey) {
  Module m;
  ASSERT_TRUE(m.reg);
  BSTR base = BuildSettingsKeyName();
  // Copied before the BSTR is freed. The text ends in a backslash, since the host names below are
  // appended to it without a separator.
  std::u16string settings(base);
  SysFreeString(base);
  // Saved settings of two hosts, one with nested subkeys.
  for (const char16_t* sub : {u"host.exe", u"Default\\inner\\deeper"}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (settings + sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    DWORD v = 7;
    RegSetValueExW(key, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
  }
  std::u16string trimmed = settings;
  // Drops the trailing backslash to name the settings key itself, the parent of both hosts' keys.
  trimmed.pop_back();
  // Without this check the later absence would prove nothing.
  ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, trimmed));
  ASSERT_EQ(m.reg(), S_OK);
  // The second call finds the settings already gone and the filter's key already present, and must
  // still succeed.
  ASSERT_EQ(m.reg(), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, trimmed));
  const std::u16string mine = Text(CLSID_ZanduMpegDemultiplexer);
  // Enumerates the keys instead of opening one by name, so that a second entry would be counted;
  // each match adds 1.
  int found = 0;
  for (const std::u16string& k : SubKeys(HKEY_CLASSES_ROOT, u"Filter")) found += k == mine;
  EXPECT_EQ(found, 1);

  // Unregistering removes exactly what registration wrote and nothing beside it.
  HKEY other = nullptr;
  // A neighbour that registration did not write, so a removal that cleared the whole Filter key
  // would be noticed.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Filter\\{00000000-1111-2222-3333-444444444444}", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &other, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(other);
  ASSERT_EQ(m.unreg(), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Filter\\" + mine));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"Filter\\{00000000-1111-2222-3333-444444444444}"));
  // The whole class key has to go, not just its InprocServer32 subkey.
  for (const CLSID* c : kClasses) EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\" + Text(*c)));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kInstances + mine));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kInstances + Text(DMX::CLSID_ZanduStreamParser)));
  // Missing saved settings count as removed.
  EXPECT_EQ(m.reg(), S_OK);
  EXPECT_EQ(m.unreg(), S_OK);
}

}  // namespace
