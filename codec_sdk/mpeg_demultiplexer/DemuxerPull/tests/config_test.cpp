// The demultiplexer's parameter table, its persisted forms and settings keys, and the
// configuration's lock and snapshot.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "EConfig.h"
#include "KVPersist.h"
#include "stream_bytes.h"
#include "registry_fixture.h"
#include "zandu_test/peers.h"

using dsparams_test::LoadBytes;
using dsparams_test::Saved;

namespace {

// What the filter object supplies: IUnknown and the hook that publishes the working record.
class Config : public DemuxerConfig {
 public:
  // Counting comes first and publishing second, so a commit both shows in GetSettings and leaves a
  // trace; tests check the counter to see that a path never reached this hook.
  HRESULT OnParamsChanged(LONG, const GUID*, DWORD) override {
    ++hooks;
    PublishSettings();
    return S_OK;
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are constants because each test holds its Config as a local variable, so Release
  // must never delete it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  std::atomic<int> hooks{0};
};

// The order matters: TableOrderAndDefaults compares ListParams with it index by index, and
// GoldenFor writes its records in the same order, leaving out PARAM_STREAM_TYPE and
// PARAM_BASE_TIME.
const GUID* const kTable[] = {&PARAM_STREAM_TYPE,          &PARAM_SUBPICTURE,        &PARAM_INIT_MODE,
                              &PARAM_INIT_DATA_LENGTH,     &PARAM_DISABLE_NAV_SCAN,  &PARAM_DISABLE_NAV,
                              &PARAM_ALWAYS_PTS_NAV,       &PARAM_DISABLE_NAV_INIT_SCAN, &PARAM_EXTERNAL_DURATION,
                              &PARAM_PTS_JUMP_THRESHOLD,   &PARAM_BASE_TIME,         &PARAM_INDEXING_MODE,
                              &PARAM_INDEX_TO_LOAD,        &PARAM_INDEX_TO_SAVE};

VARIANT I4(LONG v) {
  VARIANT r{};
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}
VARIANT I8(LONGLONG v) {
  VARIANT r{};
  r.vt = VT_I8;
  r.llVal = v;
  return r;
}


// The golden stream, assembled field by field from the stored layout.
struct Golden {
  std::vector<uint8_t> b;
  // The low byte goes first whatever the host's byte order: 0x1234 is appended as 34 12.
  void u16(uint16_t v) { b.push_back(v & 0xFF), b.push_back(v >> 8); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void guid(const GUID& g) {
    u32(g.Data1), u16(g.Data2), u16(g.Data3);
    b.insert(b.end(), g.Data4, g.Data4 + 8);
  }
  // A record is the identifier, a 2-byte type tag, the value and a 4-byte flag of 0 or 1. A 4-byte
  // value thus takes 16 + 2 + 4 + 4 = 26 bytes, and an 8-byte one takes 30.
  void i4(const GUID& g, uint32_t v, bool shown) { guid(g), u16(VT_I4), u32(v), u32(shown); }
  void ui4(const GUID& g, uint32_t v, bool shown) { guid(g), u16(VT_UI4), u32(v), u32(shown); }
  void i8(const GUID& g, uint64_t v, bool shown) { guid(g), u16(VT_I8), u64(v), u32(shown); }
  void text(const GUID& g, const std::u16string& t, bool shown) {
    // The length is in bytes and includes the terminator: 14 characters give (14 + 1) * 2 = 30. An
    // empty name still stores 2 bytes, so the length is never 0.
    guid(g), u16(VT_BSTR), u32(static_cast<uint32_t>((t.size() + 1) * 2));
    for (char16_t c : t) u16(c);
    u16(0), u32(shown);
  }
};

std::vector<uint8_t> GoldenFor(const EConfig& c) {
  Golden g;
  g.guid(KV_STREAM_SIGNATURE);
  g.u32(1);
  // The number of records that follow, which is the table's 14 entries less the two read-only
  // ones. It must change together with the list below.
  g.u32(12);
  g.i4(PARAM_SUBPICTURE, c.subpictureSupport, true);
  g.i4(PARAM_INIT_MODE, static_cast<uint32_t>(c.initMode), true);
  // The tag is VT_UI4 although the tests set this value through a VT_I4 variant, so the stored
  // type is not simply the one the client passed.
  g.ui4(PARAM_INIT_DATA_LENGTH, static_cast<uint32_t>(c.initDataLength), true);
  g.i4(PARAM_DISABLE_NAV_SCAN, c.disableNavigationScan, true);
  g.i4(PARAM_DISABLE_NAV, c.disableNavigation, true);
  g.i4(PARAM_ALWAYS_PTS_NAV, c.alwaysPtsNavigation, false);
  g.i4(PARAM_DISABLE_NAV_INIT_SCAN, c.disableNavigationInitScan, true);
  g.i8(PARAM_EXTERNAL_DURATION, static_cast<uint64_t>(c.externalSpecifiedDuration), false);
  g.i8(PARAM_PTS_JUMP_THRESHOLD, static_cast<uint64_t>(c.ptsJumpThreshold), false);
  g.i4(PARAM_INDEXING_MODE, static_cast<uint32_t>(c.indexingMode), false);
  g.text(PARAM_INDEX_TO_LOAD, c.indexToLoad, false);
  g.text(PARAM_INDEX_TO_SAVE, c.indexToSave, false);
  return g.b;
}

void SetText(IModuleConfig& m, const GUID& id, const char16_t* t) {
  VARIANT v{};
  v.vt = VT_BSTR;
  // The string belongs to this function, which is why it is freed by VariantClear once SetValue
  // has returned.
  v.bstrVal = SysAllocString(t);
  EXPECT_TRUE(SUCCEEDED(m.SetValue(&id, &v)));
  VariantClear(&v);
}

// Every writable value changed, then applied.
void ChangeAll(Config& m) {
  VARIANT v = I4(1);
  m.SetValue(&PARAM_SUBPICTURE, &v);
  v = I4(1);
  m.SetValue(&PARAM_INIT_MODE, &v);
  v = I4(1 << 20);
  m.SetValue(&PARAM_INIT_DATA_LENGTH, &v);
  // The four flags are set through VT_I4 variants holding 1, not through VT_BOOL.
  for (const GUID* g : {&PARAM_DISABLE_NAV_SCAN, &PARAM_DISABLE_NAV, &PARAM_ALWAYS_PTS_NAV, &PARAM_DISABLE_NAV_INIT_SCAN}) {
    v = I4(1);
    m.SetValue(g, &v);
  }
  v = I8(600000000);
  m.SetValue(&PARAM_EXTERNAL_DURATION, &v);
  v = I8(30000000);
  m.SetValue(&PARAM_PTS_JUMP_THRESHOLD, &v);
  v = I4(3);
  m.SetValue(&PARAM_INDEXING_MODE, &v);
  SetText(m, PARAM_INDEX_TO_LOAD, u"C:\\Clips\\a.inx");
  SetText(m, PARAM_INDEX_TO_SAVE, u"C:\\Clips\\b.inx");
  EXPECT_EQ(m.ApplyPending(0), S_OK);
}

// The values a load applies: every writable one but the transient ones.
bool SameWritable(const EConfig& a, EConfig b) {
  // The parameter b is a copy, so the duration can be evened out here without touching the
  // caller's record; a load does not restore it.
  b.externalSpecifiedDuration = a.externalSpecifiedDuration;
  // Differs leaves out the indexing mode, so it needs a comparison of its own.
  return !a.Differs(b) && a.indexingMode == b.indexingMode;
}

}  // namespace

TEST(DemuxerConfig, TableOrderAndDefaults) {
  Config m;
  GUID ids[20]{};
  // There is room for 20 entries, so the 14 that comes back is the table's own size and not the
  // capacity passed in.
  LONG n = 20;
  ASSERT_EQ(m.ListParams(&n, ids), S_OK);
  ASSERT_EQ(n, 14);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(ids[i], *kTable[i]) << i;
  const GUID other = {0x1, 0, 0, {}};
  EXPECT_EQ(m.HasParam(&other), S_FALSE);
  // This pointer is kept to the end of the accessor checks, where a second GetSettings call must
  // return the same address.
  const EConfig* s = m.GetSettings();
  const EConfig fresh;
  EXPECT_FALSE(s->Differs(fresh));
  EXPECT_EQ(s->baseTime, 0x7FFFFFFFFFFFFFFFLL);
  EXPECT_EQ(s->initDataLength, 4194304u);
  EXPECT_EQ(s->modeWord, 2u);

  // Read-only entries refuse clients; the accessors write both records without a hook.
  VARIANT v = I4(3);
  EXPECT_EQ(m.SetValue(&PARAM_STREAM_TYPE, &v), E_ACCESSDENIED);
  v = I8(5);
  EXPECT_EQ(m.SetValue(&PARAM_BASE_TIME, &v), E_ACCESSDENIED);
  m.SetStreamType(ST_AC3);
  m.SetBaseTime(123);
  EXPECT_EQ(m.hooks, 0);
  EXPECT_EQ(m.GetValue(&PARAM_STREAM_TYPE, &v), S_OK);
  EXPECT_EQ(v.lVal, ST_AC3);
  EXPECT_EQ(m.GetSettings()->baseTime, 123);
  EXPECT_EQ(m.GetSettings(), s);  // the snapshot keeps its address

  IParamConfig* p = nullptr;
  ASSERT_EQ(m.GetParam(&PARAM_STREAM_TYPE, &p), S_OK);
  LONG count = 0;
  // With null arrays the call just reports how many values there are, and answers S_FALSE instead
  // of S_OK.
  EXPECT_EQ(p->ListValidValues(&count, nullptr, nullptr), S_FALSE);
  EXPECT_EQ(count, 22);
  VARIANT seven = I4(7);
  BSTR t = nullptr;
  EXPECT_EQ(p->ValueToText(&seven, &t), S_OK);
  EXPECT_EQ(std::u16string(t), u"AC3");
  SysFreeString(t);
  EXPECT_EQ(p->TextToValue(u"ac3", &v), E_UNEXPECTED);
  p->Release();
  ASSERT_EQ(m.GetParam(&PARAM_INDEXING_MODE, &p), S_OK);
  VARIANT three = I4(3);
  EXPECT_EQ(p->ValueToText(&three, &t), S_OK);
  EXPECT_EQ(std::u16string(t), u"Auto load, create if need, store");
  SysFreeString(t);
  p->Release();
  ASSERT_EQ(m.GetParam(&PARAM_INIT_DATA_LENGTH, &p), S_OK);
  // A plain number has no list of named values, so even the count query fails, unlike for the
  // stream type above.
  EXPECT_EQ(p->ListValidValues(&count, nullptr, nullptr), E_UNEXPECTED);
  p->Release();
  ASSERT_EQ(m.GetParam(&PARAM_SUBPICTURE, &p), S_OK);
  VARIANT vals[2]{};
  BSTR names[2]{};
  // Going in, the count is the capacity of both arrays. The names that come back are the caller's
  // to free.
  count = 2;
  EXPECT_EQ(p->ListValidValues(&count, vals, names), S_OK);
  EXPECT_EQ(std::u16string(names[0]), u"On");
  EXPECT_EQ(vals[0].lVal, 1);
  EXPECT_EQ(std::u16string(names[1]), u"Off");
  EXPECT_EQ(vals[1].lVal, 0);
  SysFreeString(names[0]);
  SysFreeString(names[1]);
  p->Release();
}

TEST(DemuxerConfig, IndexNamesAreNeverCut) {
  Config m;
  // With the terminator, 259 characters fill 260 units exactly, so 260 characters are the shortest
  // name that no longer fits.
  const std::u16string fits(259, u'f'), too_long(260, u'x');
  EXPECT_EQ(m.SetIndexFileNames(fits.c_str()), S_OK);
  EXPECT_EQ(std::u16string(m.GetSettings()->indexToSave), fits);
  EXPECT_EQ(m.SetIndexFileNames(too_long.c_str()), E_INVALIDARG);
  // The refused call left the earlier name whole: the long name was neither cut to fit nor stored
  // in part.
  EXPECT_EQ(std::u16string(m.GetSettings()->indexToLoad), fits);
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(too_long.c_str());
  EXPECT_EQ(m.SetValue(&PARAM_INDEX_TO_LOAD, &v), E_INVALIDARG);
  VariantClear(&v);
  EXPECT_EQ(m.SetIndexFileNames(u""), S_OK);
  EXPECT_EQ(m.GetSettings()->indexToLoad[0], 0);
}

TEST(DemuxerConfig, ModuleMoves) {
  Config m;
  EConfig c;
  c.disableNavigation = true;
  c.initMode = INIT_SIMPLE;
  // No ApplyPending call follows, yet the snapshot shows the new values, so WriteToModule commits
  // them itself.
  EXPECT_EQ(c.WriteToModule(&m), S_OK);
  EXPECT_TRUE(m.GetSettings()->disableNavigation);
  EXPECT_FALSE(m.GetSettings()->subpictureSupport);
  EXPECT_EQ(m.GetSettings()->initMode, INIT_SIMPLE);
  m.SetStreamType(ST_TRANSPORT);
  EConfig r;
  EXPECT_EQ(r.ReadFromModule(&m), S_OK);
  // Reading also brings back the stream type, which clients cannot set through SetValue.
  EXPECT_EQ(r.streamType, ST_TRANSPORT);
  EXPECT_TRUE(r.disableNavigation);
  EXPECT_EQ(r.initMode, INIT_SIMPLE);
  EXPECT_EQ(c.WriteToModule(nullptr), E_INVALIDARG);
  EXPECT_EQ(r.ReadFromModule(nullptr), E_INVALIDARG);

  // Differs ignores stream type, base time, indexing mode and the index names.
  EConfig a, b;
  b.streamType = ST_AC3, b.baseTime = 1, b.indexingMode = INDEX_AUTO_LOAD, b.indexToLoad[0] = u'x';
  EXPECT_FALSE(a.Differs(b));
  // The mode word defaults to 2, so 3 is a real change, and one that Differs does count.
  b.modeWord = 3;
  EXPECT_TRUE(a.Differs(b));
}

TEST(DemuxerConfig, GoldenStreamAndRoundTrip) {
  Config m;
  EXPECT_EQ(Saved(m), GoldenFor(*m.GetSettings()));
  ULARGE_INTEGER max{};
  m.GetSizeMax(&max);
  EXPECT_GE(max.QuadPart, Saved(m).size());
  ChangeAll(m);
  const auto bytes = Saved(m);
  EXPECT_EQ(bytes, GoldenFor(*m.GetSettings()));
  // The bound is asked for again because the stream has grown: each name went from 2 bytes to 30,
  // which makes 56 bytes more.
  m.GetSizeMax(&max);
  EXPECT_GE(max.QuadPart, bytes.size());

  Config fresh;
  ASSERT_EQ(LoadBytes(fresh, bytes), S_OK);
  EXPECT_TRUE(SameWritable(*fresh.GetSettings(), *m.GetSettings()));
  // Transient ones are written but not applied.
  EXPECT_EQ(fresh.GetSettings()->externalSpecifiedDuration, 0x7FFFFFFFFFFFFFFFLL);
  EXPECT_EQ(fresh.GetSettings()->indexToLoad[0], 0);
  EXPECT_EQ(fresh.GetSettings()->ptsJumpThreshold, 30000000);
}

TEST(DemuxerConfig, LoadRefusalsChangeNothing) {
  Config src;
  ChangeAll(src);
  const auto good = Saved(src);
  // Counts back from the end over two text records: 4 (flag) + 30 (text) + 4 (length) + 18
  // (identifier and type) + 4 + 30 + 4 = 94 bytes. The terms are grouped differently but give the
  // same sum. It holds only while both names in ChangeAll have 14 characters.
  const size_t first_text_len = good.size() - 4 - (2 * 15 + 2) - 18 - 4 - (2 * 15 + 2) - 4;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> rows;
  auto sig = good;
  sig[5] ^= 0x40;
  rows.emplace_back("signature", sig);
  auto v2 = good;
  // The signature takes bytes 0 to 15, so byte 16 is the low byte of the version.
  v2[16] = 2;
  rows.emplace_back("version 2", v2);
  // No room for a terminator, two odd byte counts that cannot hold whole 16-bit units, and an even
  // length far beyond the data.
  for (uint32_t len : {0u, 1u, 3u, 0x7FFFFFFEu}) {
    auto b = good;
    for (int i = 0; i < 4; ++i) b[first_text_len + i] = static_cast<uint8_t>(len >> (8 * i));
    rows.emplace_back("L " + std::to_string(len), b);
  }
  // Every proper prefix is tried, the empty one included, so the stream ends once inside or
  // between each pair of fields.
  for (size_t cut = 0; cut < good.size(); ++cut)
    rows.emplace_back("cut " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + cut));
  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name);
    Config m;
    EXPECT_EQ(LoadBytes(m, bytes), E_FAIL);
    EXPECT_FALSE(m.GetSettings()->Differs(EConfig()));
    // Checked separately because Differs would not notice a changed indexing mode.
    EXPECT_EQ(m.GetSettings()->indexingMode, INDEX_DISABLED);
    // Even the row that carries version 2 must leave the stored version at 1.
    EXPECT_EQ(m.StoredVersion(), 1u);
    EXPECT_EQ(m.hooks, 0);
  }
}

TEST(DemuxerConfig, SettingsKeys) {
  BSTR b = BuildSettingsKeyName();
  EXPECT_EQ(std::u16string(b), u"Software\\Korvane (Zandu)\\Korvane (Zandu) MPEG Demultiplexer\\");
  SysFreeString(b);
  // Only the part after the last slash names the host. The base name already ends in a backslash
  // and another is added before the host, hence the doubled one.
  EXPECT_EQ(HostSettingsKeyName("/opt/app/player"),
            u"Software\\Korvane (Zandu)\\Korvane (Zandu) MPEG Demultiplexer\\\\player");
  // A path ending in a slash has no file name, and the result is an empty string rather than the
  // bare base key.
  EXPECT_EQ(HostSettingsKeyName("/opt/app/"), u"");
  EXPECT_EQ(DefaultSettingsKeyName(), u"Software\\Korvane (Zandu)\\Korvane (Zandu) MPEG Demultiplexer\\\\Default");
}

class DemuxerRegistry : public RegistryTest {
 protected:
  std::string Hive() const {
    // The whole hive file is read as text, so a test can search for a value name under any key.
    const auto b = zandu_test::read_file(hive_file("HKEY_CURRENT_USER.reg"));
    return std::string(b.begin(), b.end());
  }
};

TEST_F(DemuxerRegistry, ReadableFormNamesAndTypes) {
  Config m;
  ChangeAll(m);
  ASSERT_EQ(m.SaveToRegistry(HKEY_CURRENT_USER, u"Software\\T", TRUE), S_OK);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_READ, &k), 0);
  std::vector<std::pair<std::string, DWORD>> values;
  for (DWORD i = 0;; ++i) {
    char name[128];
    // The call overwrites the size with the length of the name it found, so it has to be reset on
    // each pass.
    DWORD chars = sizeof name, type = 0;
    if (RegEnumValueA(k, i, name, &chars, nullptr, &type, nullptr, nullptr) != 0) break;
    values.emplace_back(name, type);
  }
  RegCloseKey(k);
  // Nine values against the stream's twelve records: the external duration and the two index names
  // are left out of this form.
  const std::vector<std::pair<std::string, DWORD>> expected = {
      {"Subpicture support", REG_DWORD}, {"Init mode", REG_DWORD},
      {"Init data length", REG_DWORD},   {"Disable navigation scan", REG_DWORD},
      {"Disable navigation", REG_DWORD}, {"Always PTS navigation", REG_DWORD},
      {"Disable navigation init scan", REG_DWORD}, {"PTS jump threshold", REG_QWORD},
      {"Indexing mode", REG_DWORD}};
  EXPECT_EQ(values, expected);
  const std::string hive = Hive();
  // "Index to" covers both index names with one search and does not match "Indexing mode", which
  // is saved.
  for (const char* name : {"Stream type", "Base time", "External specified duration", "Index to"})
    EXPECT_EQ(hive.find(name), std::string::npos) << name;
}

TEST_F(DemuxerRegistry, CompactFormHoldsOneValue) {
  Config m;
  ChangeAll(m);
  ASSERT_EQ(m.SaveToRegistry(HKEY_CURRENT_USER, u"Software\\C", FALSE), S_OK);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\C", 0, KEY_READ, &k), 0);
  std::vector<uint8_t> data(8192);
  DWORD size = static_cast<DWORD>(data.size()), type = 0;
  char name[64];
  DWORD chars = sizeof name;
  EXPECT_EQ(RegEnumValueA(k, 0, name, &chars, nullptr, &type, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "SaveToRegistry");
  chars = sizeof name;
  // A failure at index 1 shows that the key holds nothing besides the one value.
  EXPECT_NE(RegEnumValueA(k, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(RegQueryValueExA(k, "SaveToRegistry", nullptr, &type, data.data(), &size), 0);
  RegCloseKey(k);
  // The query replaced the 8192-byte capacity with the real length; without the trim the
  // comparison with the saved stream would fail.
  data.resize(size);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(data, Saved(m));
}

TEST_F(DemuxerRegistry, LoadSettingsPolicy) {
  // No host key: "\Default" is read and written back with every stored value.
  {
    Config m;
    EXPECT_EQ(m.LoadSettings("/usr/bin/player"), S_OK);
    EXPECT_EQ(DemuxerConfig::LoadKeyName("/usr/bin/player"), DefaultSettingsKeyName());
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, DefaultSettingsKeyName().c_str(), 0, KEY_READ, &k), 0);
    DWORD v = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(k, "Init data length", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), 0);
    EXPECT_EQ(v, 4194304u);
    RegCloseKey(k);
  }
  // Values in the default key are loaded and applied.
  HKEY k = nullptr;
  // The first load already created this key, so the call opens it with its values in place.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, DefaultSettingsKeyName().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr), 0);
  DWORD one = 1;
  RegSetValueExA(k, "Disable navigation", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
  const uint8_t big[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The oversized value must be passed over by itself: the flag from the same key is still
  // applied, while the data length keeps its default of 4194304.
  RegSetValueExA(k, "Init data length", 0, REG_QWORD, big, 8);  // too long for its 4 bytes
  RegCloseKey(k);
  {
    Config m;
    EXPECT_EQ(m.LoadSettings("/usr/bin/player"), S_OK);
    EXPECT_TRUE(m.GetSettings()->disableNavigation);
    EXPECT_EQ(m.GetSettings()->initDataLength, 4194304u);
    // The host key once saved is what the next load reads.
    VARIANT v = I4(2);
    m.SetValue(&PARAM_INDEXING_MODE, &v);
    m.ApplyPending(0);
    // The host key receives the navigation flag loaded from the default key along with the new
    // indexing mode; the last check relies on that.
    EXPECT_EQ(m.SaveSettings("/usr/bin/player"), S_OK);
  }
  EXPECT_NE(DemuxerConfig::LoadKeyName("/usr/bin/player"), DefaultSettingsKeyName());
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, DefaultSettingsKeyName().c_str(), 0, KEY_ALL_ACCESS, &k), 0);
  DWORD zero = 0;
  // Sets the default key against the host key, so the flag read below tells which of the two was
  // loaded.
  RegSetValueExA(k, "Disable navigation", 0, REG_DWORD, reinterpret_cast<BYTE*>(&zero), 4);
  RegCloseKey(k);
  Config m;
  EXPECT_EQ(m.LoadSettings("/usr/bin/player"), S_OK);
  EXPECT_EQ(m.GetSettings()->indexingMode, INDEX_AUTO_CREATE);
  EXPECT_TRUE(m.GetSettings()->disableNavigation);  // from the host key, not the changed default
}

TEST(DemuxerConfigThreads, ValuesAgainstSnapshotCopies) {
  Config m;
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        VARIANT v = I8(1000 + t);
        // These values stay out of the pair being checked; the calls are there to contend with the
        // writer and the copying loop.
        m.SetValue(&PARAM_EXTERNAL_DURATION, &v);
        VARIANT out{};
        m.GetValue(&PARAM_INIT_DATA_LENGTH, &out);
        m.GetValue(&PARAM_PTS_JUMP_THRESHOLD, &out);
      }
    });
  }
  // One writer commits pairs in list order (init data length, then PTS jump threshold), so a
  // published record holds k with k or k - 1.
  std::thread writer([&] {
    // While k = 5 is being committed, a copy may hold 5 with 4 and later 5 with 5, but not 4 with
    // 5.
    for (int k = 1; k <= 300; ++k) {
      VARIANT v = I4(k);
      m.SetValue(&PARAM_INIT_DATA_LENGTH, &v);
      v = I8(k);
      m.SetValue(&PARAM_PTS_JUMP_THRESHOLD, &v);
      m.ApplyPending(0);
    }
    // Set after the last commit; it ends both the client threads and the copying loop below.
    stop = true;
  });
  bool torn = false;
  while (!stop) {
    EConfig c;
    // A copy is taken because GetSettings returns the address of the live snapshot, whose fields
    // could change between two reads.
    m.CopySettings(&c);
    const long long a = static_cast<long long>(c.initDataLength), b = c.ptsJumpThreshold;
    if (a == 4194304 && b == 15000000) continue;  // before the first commit
    if (!(b == a || b == a - 1)) torn = true;
  }
  writer.join();
  for (auto& c : clients) c.join();
  EXPECT_FALSE(torn);
  // Read through the pointer only now that all threads have been joined.
  EXPECT_EQ(m.GetSettings()->initDataLength, 300u);
  EXPECT_EQ(m.GetSettings()->ptsJumpThreshold, 300);
}
