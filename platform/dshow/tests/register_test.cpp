// A module's DllRegisterServer and DllUnregisterServer add and remove exactly its entries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "com/api.h"
#include "dshow/pins.h"
#include "dshow/register.h"
#include "registry_fixture.h"

namespace {

// Runs a module's registration exports, the filter mapper and a base filter's own IAMovieSetup,
// then inspects the registry they leave behind. Small helpers plant an entry, probe for a key or
// read a value as text, while ReadFile takes the whole hive file so that two states can be
// compared byte for byte. The module test depends on its order: plant foreign entries, take a
// snapshot, register twice, unregister, compare with the snapshot. ReadFile gives an empty string
// for a file it can't open, so the snapshot is checked for content first.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Failures come back as "<no key>" or "<no value>", so a mismatch shows which step failed. A DWORD
// is rendered as upper-case hex without padding, such as 0x600000, and other types are read as
// text. A null `value` reads the key's default value.
std::string Text(HKEY root, const std::string& path, const char* value) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char buf[512];
  DWORD size = sizeof buf, type = 0;
  LONG r = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS) return "<no value>";
  if (type == REG_DWORD) {
    DWORD d;
    // Copied out because a char buffer has no guaranteed DWORD alignment.
    std::memcpy(&d, buf, 4);
    char t[16];
    std::snprintf(t, sizeof t, "0x%X", unsigned(d));
    return t;
  }
  return std::string(buf);
}

bool KeyExists(const std::string& path) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// A null `name` sets the key's default value. The ASSERT leaves only this helper when it fails;
// the calling test goes on.
void Put(const std::string& path, const char* name, const char* text) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // The size of a REG_SZ value counts the terminating NUL.
  RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
  RegCloseKey(k);
}

// Both prefixes end in a backslash, so an entry's name is appended directly. Entries under the
// legacy category are named by CLSID, those under the encoder category by friendly name.
const std::string kLegacy = "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\";
const std::string kEncoder = "CLSID\\{7D22E920-5CA9-4787-8C2B-A6779BD11781}\\Instance\\";
const std::string kTransform = "{6C1F2A10-3B5D-4A71-8E22-510A9C7D2001}";
const std::string kEnc = "{6C1F2A10-3B5D-4A71-8E22-510A9C7D2002}";

}  // namespace

class RegisterTest : public RegistryTest {};

TEST_F(RegisterTest, ModuleAddsAndRemovesExactlyItsEntries) {
  // Other filters' entries in both categories, which must stay as they are.
  Put(kLegacy + "{11111111-2222-3333-4444-555555555555}", "FriendlyName", "Someone else");
  Put(kEncoder + "Other Encoder", "FriendlyName", "Other Encoder");
  Put("CLSID\\{11111111-2222-3333-4444-555555555555}", nullptr, "Someone else");
  const std::string hive = hive_file("HKEY_CLASSES_ROOT.reg");
  // Taken after the foreign entries are in place, so equality at the end also proves that they
  // survived.
  const std::string before = ReadFile(hive);
  // An unreadable hive would give empty strings on both sides and let the later comparisons pass
  // without checking anything.
  ASSERT_FALSE(before.empty());

  const char* bin = std::getenv("ZANDU_BIN_DIR");
  std::string path = std::string(bin ? bin : ".") + "/zandudshowprobe.so";
  // RTLD_NOW resolves the module's functions at load, so a missing symbol fails here with a
  // message and not in the middle of registration.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
  auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllUnregisterServer"));
  ASSERT_TRUE(reg && unreg);

  ASSERT_EQ(reg(), S_OK);
  // A null `value` stands for the key's default value, as in Text.
  struct Row {
    std::string key;
    const char* value;
    std::string expected;
  } rows[] = {
      {"CLSID\\" + kTransform, nullptr, "Probe Transform"},
      {"CLSID\\" + kTransform + "\\InprocServer32", nullptr, path},
      {kLegacy + kTransform, "FriendlyName", "Probe Transform"},
      {kLegacy + kTransform, "CLSID", kTransform},
      {kLegacy + kTransform, "Merit", "0x600000"},
      {kLegacy + kTransform + "\\Pins\\000", "Name", "Input"},
      {kLegacy + kTransform + "\\Pins\\000", "Flags", "0x0"},
      {kLegacy + kTransform + "\\Pins\\000\\Types\\000", "MajorType", "{73646976-0000-0010-8000-00AA00389B71}"},
      {kLegacy + kTransform + "\\Pins\\000\\Types\\000", "SubType", "{00000000-0000-0000-0000-000000000000}"},
      {kLegacy + kTransform + "\\Pins\\001", "Name", "Output"},
      {kLegacy + kTransform + "\\Pins\\001", "Flags", "0x8"},
      {kLegacy + kTransform + "\\Pins\\001\\Types\\001", "SubType", "{32595559-0000-0010-8000-00AA00389B71}"},
      {kLegacy + kEnc, "Merit", "0x200000"},
      {kEncoder + "Probe Encoder", "FriendlyName", "Probe Encoder"},
      {kEncoder + "Probe Encoder", "CLSID", kEnc},
      {kEncoder + "Probe Encoder", "Merit", "0x400000"},
  };
  for (const Row& r : rows) {
    char resolved[PATH_MAX];
    std::string want = r.expected;
    // The server path may be relative or run through a symbolic link, so the expected and the
    // stored path are both resolved before they are compared. If realpath fails, the unresolved
    // text is used.
    if (want == path && realpath(path.c_str(), resolved)) want = resolved;
    std::string got = Text(HKEY_CLASSES_ROOT, r.key, r.value);
    // Tests r.expected because `want` may already hold the resolved path.
    if (r.expected == path) {
      char g[PATH_MAX];
      if (realpath(got.c_str(), g)) got = g;
    }
    EXPECT_EQ(got, want) << r.key << " " << (r.value ? r.value : "(default)");
  }
  // The rows above can't notice surplus entries, so the first index past the pins and past the
  // input's types must be absent.
  EXPECT_FALSE(KeyExists(kLegacy + kTransform + "\\Pins\\002"));
  EXPECT_FALSE(KeyExists(kLegacy + kTransform + "\\Pins\\000\\Types\\001"));

  // Registering again changes nothing.
  const std::string registered = ReadFile(hive);
  ASSERT_EQ(reg(), S_OK);
  // Byte equality shows that a second registration neither duplicates nor reorders entries.
  EXPECT_EQ(ReadFile(hive), registered);

  ASSERT_EQ(unreg(), S_OK);
  EXPECT_EQ(ReadFile(hive), before);
  // `reg` and `unreg` point into the module, so it is closed after their last call.
  dlclose(module);
}

TEST_F(RegisterTest, MapperRefusesBadRecords) {
  IFilterMapper2* m = nullptr;
  ASSERT_EQ(CreateFilterMapper2(nullptr, IID_IFilterMapper2, reinterpret_cast<void**>(&m)), S_OK);
  REGFILTER2 rf{};
  // Starts with a version the mapper must refuse; the same record is reused below with version 2.
  rf.dwVersion = 3;
  EXPECT_EQ(m->RegisterFilter(GUID_NULL, u"x", nullptr, nullptr, nullptr, &rf), E_INVALIDARG);
  EXPECT_EQ(m->RegisterFilter(GUID_NULL, u"x", nullptr, nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_TRUE(FAILED(m->UnregisterFilter(nullptr, u"never registered", GUID_NULL)));
  // Version 2 records keep their flags.
  const REGPINTYPES types[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
  // Two instances and one media type, with the output and many flags set.
  const REGFILTERPINS2 pins[] = {{REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY, 2, 1, types, 0, nullptr, nullptr}};
  // The version selects which pin fields of the record are read; version 2 goes with cPins2 and
  // rgPins2.
  rf.dwVersion = 2;
  rf.dwMerit = MERIT_NORMAL;
  rf.cPins2 = 1;
  rf.rgPins2 = pins;
  ASSERT_EQ(m->RegisterFilter(CLSID_FilterMapper2, u"v2", nullptr, &CLSID_AudioCompressorCategory, u"v2", &rf), S_OK);
  const std::string key = "CLSID\\{33D9A761-90C8-11D0-BD43-00A0C911CE86}\\Instance\\v2\\Pins\\000";
  // Output is 0x8 and many is 0x4, so the stored flags are 0xC.
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, key, "Flags"), "0xC");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, key, "Instances"), "0x2");
  EXPECT_EQ(m->UnregisterFilter(&CLSID_AudioCompressorCategory, u"v2", CLSID_FilterMapper2), S_OK);
  // The entry's whole key must be gone, not only its values.
  EXPECT_FALSE(KeyExists("CLSID\\{33D9A761-90C8-11D0-BD43-00A0C911CE86}\\Instance\\v2"));
  m->Release();
}

namespace {
const REGPINTYPES kSelfTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}};
const AMOVIESETUP_PIN kSelfPins[] = {{u"In", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, u"Out", 1, kSelfTypes}};
constexpr CLSID kSelfClsid = {0x5E1F5E1F, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
const AMOVIESETUP_FILTER kSelfSetup = {&kSelfClsid, u"Self Registering", 0x600000, 1, kSelfPins};

// A filter without pins of its own: the pin written to the registry comes from the static setup
// data. Without setup data, Register and Unregister have nothing to do and answer S_FALSE.
class SelfRegistering : public CBaseFilter {
 public:
  explicit SelfRegistering(bool with_setup) : CBaseFilter("self", nullptr, &lock_, kSelfClsid), with_(with_setup) {}
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  const AMOVIESETUP_FILTER* GetSetupData() override { return with_ ? &kSelfSetup : nullptr; }

 private:
  CCritSec lock_;
  bool with_;
};
}  // namespace

// IAMovieSetup on the base filter: the setup data into the legacy category and out again.
TEST_F(RegisterTest, BaseFilterRegistersItsSetupData) {
  // The last group of the name is kSelfClsid's eight trailing bytes in order: 1, 2, then 3 to 8
  // give 0102-030405060708.
  const std::u16string entry = u"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{5E1F5E1F-1234-5678-0102-030405060708}";
  auto exists = [&] {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, entry.c_str(), 0, KEY_READ, &k) != 0) return false;
    RegCloseKey(k);
    return true;
  };
  auto* f = new SelfRegistering(true);
  // The test holds its own reference for as long as it uses the filter, and the matching
  // NonDelegatingRelease comes after `setup` is released.
  f->NonDelegatingAddRef();
  IAMovieSetup* setup = nullptr;
  ASSERT_EQ(f->NonDelegatingQueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)), S_OK);
  EXPECT_EQ(setup->Register(), S_OK);
  EXPECT_TRUE(exists());
  EXPECT_EQ(setup->Unregister(), S_OK);
  EXPECT_FALSE(exists());
  setup->Release();
  f->NonDelegatingRelease();
  auto* none = new SelfRegistering(false);
  none->NonDelegatingAddRef();
  EXPECT_EQ(none->Register(), S_FALSE);
  EXPECT_EQ(none->Unregister(), S_FALSE);
  none->NonDelegatingRelease();
}
