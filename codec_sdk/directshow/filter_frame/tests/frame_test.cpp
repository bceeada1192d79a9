// The module frame: registration into an empty registry folder and back out, the page list
// and the per-host key.
#include <gtest/gtest.h>

#include "FilterFrame.h"
#include "com/api.h"
#include "registry_fixture.h"

namespace {

constexpr CLSID kFilter = {0x1234ABCD, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kPageA = {0x1234ABCE, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kPageB = {0x1234ABCF, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

const REGPINTYPES kTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}};
const AMOVIESETUP_PIN kPins[] = {{u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, u"Output", 1, kTypes}};
const AMOVIESETUP_FILTER kSetup = {&kFilter, u"Test Encoder", 0x200000, 1, kPins};
const REGFILTER2 kMapper = {1, 0x400000, {{1, kPins}}};
const CLSID* const kCategories[] = {&CLSID_VideoCompressorCategory, &CLSID_MediaEncoderCategory};
// The filter comes first and alone carries setup data; the two entries after it are property
// pages. The factory functions stay null because these tests create no objects from the table.
CFactoryTemplate kTable[] = {
    {u"Test Encoder", &kFilter, nullptr, nullptr, &kSetup},
    {u"About", &kPageA, nullptr, nullptr, nullptr},
    {u"Settings", &kPageB, nullptr, nullptr, nullptr},
};

FilterModuleDesc Desc() {
  return {kTable, 3, &kFilter, u"Test Encoder", kCategories, 2, &kMapper, true, kTable};
}

std::u16string Guid(REFGUID g) {
  WCHAR t[40] = {};
  StringFromGUID2(g, t, 40);
  return t;
}

bool KeyExists(const std::u16string& path) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != 0) return false;
  RegCloseKey(k);
  return true;
}

// Returns 0 for a missing key, a missing value or another type, so a result of 1 shows that a
// DWORD was really written.
DWORD Capability(const std::u16string& path) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != 0) return 0;
  DWORD v = 0, size = 4, type = 0;
  // The value name is spelled out again here and has to change together with the one the frame
  // writes.
  RegQueryValueExW(k, u"{BB4FAA02-596C-4129-8FB3-74E75421FA02}", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(k);
  return type == REG_DWORD ? v : 0;
}

class Frame : public RegistryTest {};

TEST_F(Frame, RegistersAndUnregistersExactlyItsEntries) {
  // The legacy entry is found by the filter's CLSID, the two category entries by its name.
  const std::u16string legacy = u"CLSID\\" + Guid(CLSID_LegacyAmFilterCategory) + u"\\Instance\\" + Guid(kFilter);
  const std::u16string compressor = u"CLSID\\" + Guid(CLSID_VideoCompressorCategory) + u"\\Instance\\Test Encoder";
  const std::u16string encoder = u"CLSID\\" + Guid(CLSID_MediaEncoderCategory) + u"\\Instance\\Test Encoder";
  ASSERT_EQ(FilterFrameRegister(Desc()), S_OK);
  EXPECT_TRUE(KeyExists(legacy));
  EXPECT_TRUE(KeyExists(compressor));
  EXPECT_TRUE(KeyExists(encoder));
  // A page has no setup data, yet its table entry still gets a server key.
  EXPECT_TRUE(KeyExists(u"CLSID\\" + Guid(kPageB) + u"\\InprocServer32"));
  EXPECT_EQ(Capability(legacy + u"\\Capabilities"), 1u);
  EXPECT_EQ(Capability(encoder + u"\\Capabilities"), 1u);
  // Only the encoder and legacy categories receive capabilities, so the compressor entry must stay
  // without them.
  EXPECT_FALSE(KeyExists(compressor + u"\\Capabilities"));

  HKEY k = nullptr;
  // Made by hand, so the check below shows that unregistering removes this key whatever
  // registration itself wrote.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (u"Filter\\" + Guid(kFilter)).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr), 0);
  RegCloseKey(k);
  ASSERT_EQ(FilterFrameUnregister(Desc()), S_OK);
  for (const auto& key : {legacy, compressor, encoder, u"Filter\\" + Guid(kFilter), u"CLSID\\" + Guid(kFilter)})
    EXPECT_FALSE(KeyExists(key));
}

TEST(FramePages, EveryEntryAfterTheFilter) {
  CAUUID pages{};
  ASSERT_EQ(FilterFrameGetPages(kTable, 3, &pages), S_OK);
  ASSERT_EQ(pages.cElems, 2u);
  EXPECT_EQ(pages.pElems[0], kPageA);
  EXPECT_EQ(pages.pElems[1], kPageB);
  // The array belongs to the caller once the call has succeeded.
  CoTaskMemFree(pages.pElems);
  EXPECT_EQ(FilterFrameGetPages(kTable, 3, nullptr), E_POINTER);
}

TEST(FrameHostKey, FileNameAfterTheLastSeparator) {
  // Both kinds of slash separate, even mixed in one path. A bare name and a path ending in a
  // separator both give an empty host.
  struct Case {
    const char* path;
    const char* host;
  } cases[] = {{"/usr/bin/player", "player"}, {"C:\\Apps\\host.exe", "host.exe"}, {"/opt/a\\b/c.bin", "c.bin"},
               {"player", ""},            {"/usr/bin/", ""},                {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(FilterFrameHostName(c.path), c.host) << c.path;
  // The host is appended as it is, so the fixed part has to end with its own backslash.
  EXPECT_EQ(FilterFrameHostKey("Software\\K\\F\\", "/x/app"), u"Software\\K\\F\\app");
  // A program path without a separator yields no host, and so no key.
  EXPECT_TRUE(FilterFrameHostKey("Software\\K\\F\\", "app").empty());
  // The running program has a path with a separator.
  EXPECT_FALSE(FilterFrameHostKey("Software\\K\\F\\").empty());
}

}  // namespace
