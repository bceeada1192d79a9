// The persisted stream and the registry forms over the test module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "KVPersist.h"
#include "dshow/base.h"
#include "stream_bytes.h"
#include "test_module.h"
#include "registry_fixture.h"
#include "zandu_test/peers.h"

using namespace dsparams_test;

namespace {


// Checks that a module's parameters survive being written out and read back, through a byte
// stream, through the registry in its readable and compact forms, and through a storage copied to
// a file. Most tests follow one path: Change moves a Module off its defaults, the module is saved,
// a second fresh Module loads the result, and ExpectSameValues compares the two records. The
// refusal tests damage the saved data instead and check that the record is left as it was. The
// remaining tests exercise KVStream, KVWideText and parameter ranges directly.
void Change(Module& m) {
  VARIANT v = I4(0);
  m.FindParam(&kFlag)->SetValue(&v, TRUE);
  v = I4(1234);
  m.FindParam(&kCount)->SetValue(&v, TRUE);
  v.vt = VT_I8;
  v.llVal = -(1LL << 60);
  m.FindParam(&kBig)->SetValue(&v, TRUE);
  v = I4(2);
  m.FindParam(&kColour)->SetValue(&v, TRUE);
  v = I4(1);
  m.FindParam(&kShape)->SetValue(&v, TRUE);
  v = I4(0);
  m.FindParam(&kSize)->SetValue(&v, TRUE);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"D:\\Clips\\caf\u00e9.inx");
  m.FindParam(&kText)->SetValue(&v, TRUE);
  VariantClear(&v);
  v = I4(1);
  m.FindParam(&kGhost)->SetValue(&v, TRUE);
  m.FindParam(&kColour)->SetShown(FALSE);
}

// Object and fixed are left out, since Change does not touch them. Ghost is compared although
// loading does not apply it, so callers copy it across first. The texts are compared up to their
// terminator, not over the whole 260-character field.
void ExpectSameValues(Module& a, Module& b) {
  EXPECT_EQ(a.record.flag, b.record.flag);
  EXPECT_EQ(a.record.count, b.record.count);
  EXPECT_EQ(a.record.big, b.record.big);
  EXPECT_EQ(a.record.colour, b.record.colour);
  EXPECT_EQ(a.record.shape, b.record.shape);
  EXPECT_EQ(a.record.size, b.record.size);
  EXPECT_EQ(std::u16string(a.record.text), std::u16string(b.record.text));
  EXPECT_EQ(a.record.ghost, b.record.ghost);
}

// Overwrites four bytes in place, lowest byte first, so Put32(b, 16, 2) leaves 02 00 00 00 from
// offset 16. The caller must keep at + 4 within the vector.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(ParamStream, RoundTripAndLayout) {
  Module a;
  Change(a);
  const auto bytes = Saved(a);
  // Signature, version 1, the nine parameters that are not read-only.
  ASSERT_GE(bytes.size(), 24u);
  EXPECT_EQ(0, std::memcmp(bytes.data(), "\x93\xA2\x03\x43\xD4\xA3\x07\x40\xBD\x8C\xDD\x0E\x09\x0E\x97\x1B", 16));
  // The version fills bytes 16 to 19 and the record count bytes 20 to 23, so the records begin at
  // 24.
  EXPECT_EQ(bytes[16], 1);
  // Module adds ten parameters; only kFixed is read-only, so kObject and kGhost are counted here.
  EXPECT_EQ(bytes[20], 9);
  // First record: the flag's GUID, VT_I4 0, shown 1.
  EXPECT_EQ(bytes[24], 0x01);
  // The GUID's first field, 0x10000001, is stored lowest byte first: 01 at 24 and 10 at 27.
  EXPECT_EQ(bytes[27], 0x10);
  // The type follows the 16-byte GUID at 24 + 16 = 40 and takes two bytes, the value takes 42 to
  // 45, and the shown mark comes at 46. A bool parameter travels as VT_I4.
  EXPECT_EQ(bytes[40], VT_I4);
  EXPECT_EQ(bytes[41], 0);
  EXPECT_EQ(bytes[42], 0);
  EXPECT_EQ(bytes[46], 1);

  Module b;
  ASSERT_EQ(LoadBytes(b, bytes), S_OK);
  // Transient values are written but not applied.
  EXPECT_FALSE(b.record.ghost);
  // Without this copy the comparison below would fail on ghost, which is true in a and still false
  // in b.
  b.record.ghost = a.record.ghost;
  ExpectSameValues(a, b);
  EXPECT_FALSE(b.FindParam(&kColour)->IsShown());
  // The bulk report: the interface parameter (whose commit reports nothing) and the read-only one.
  EXPECT_EQ(b.calls.back().ids, (std::vector<GUID>{kObject, kFixed}));
  ULARGE_INTEGER max{};
  EXPECT_EQ(a.GetSizeMax(&max), S_OK);
  // The size is an upper bound, so it may exceed what was written; with no parameters it is
  // exactly the 24-byte header.
  EXPECT_GE(max.QuadPart, bytes.size());
  Module empty(false);
  EXPECT_EQ(empty.GetSizeMax(&max), S_OK);
  EXPECT_EQ(max.QuadPart, 24u);
  EXPECT_EQ(Saved(empty).size(), 24u);
}

TEST(ParamStream, UnknownRecordIsSkipped) {
  Module a;
  Change(a);
  auto bytes = Saved(a);
  // The header still counts nine records, so the load must step over this one by its full length
  // for kCount, right behind it, to arrive as 1234.
  bytes[24] = 0x77;  // the first record's GUID matches nothing
  Module b;
  ASSERT_EQ(LoadBytes(b, bytes), S_OK);
  // The stream carried 0 for the flag, so true shows that the skipped record's value reached no
  // parameter.
  EXPECT_TRUE(b.record.flag);  // unchanged default
  EXPECT_EQ(b.record.count, 1234u);
}

// Builds a table of damaged copies of one good stream and loads each into a fresh module. Some
// copies are broken only in their last bytes, so Load has to examine the whole stream before it
// applies the first record.
TEST(ParamStream, RefusalsChangeNothing) {
  Module a;
  Change(a);
  const auto good = Saved(a);
  // The text record of kText: find its length field by its VT.
  size_t text_len_at = 0;
  for (size_t i = 24; i + 2 < good.size(); ++i)
    if (good[i] == 0x07 && good[i + 3] == 0x10 && good[i + 16] == VT_BSTR) text_len_at = i + 18;
  // Zero means that the search found nothing; going on would patch the signature instead of the
  // text length.
  ASSERT_NE(text_len_at, 0u);

  std::vector<std::pair<std::string, std::vector<uint8_t>>> rows;
  auto other_sig = good;
  // One flipped bit is enough to make the signature a different one.
  other_sig[0] ^= 1;
  rows.emplace_back("signature", other_sig);
  auto v2 = good;
  Put32(v2, 16, 2);
  rows.emplace_back("version 2", v2);
  // Only the length changes and the text bytes stay, so the rows cover lengths that are too small
  // as well as two that reach far past the end of the stream.
  for (uint32_t len : {0u, 1u, 7u, 0x10000u, 0xFFFFFFFFu}) {
    auto b = good;
    Put32(b, text_len_at, len);
    rows.emplace_back("L " + std::to_string(len), b);
  }
  auto count = good;
  // Nine records follow a count of ten, so the data runs out where the tenth should begin.
  Put32(count, 20, 10);
  rows.emplace_back("one record more", count);
  // Tries each shorter length from 0 to one byte less than the full stream, so no prefix may pass
  // as complete.
  for (size_t cut = 0; cut < good.size(); ++cut)
    rows.emplace_back("cut " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + cut));

  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name);
    Module b;
    // Drops anything recorded during construction, so that the check for an empty list below
    // speaks of the load alone.
    b.calls.clear();
    const Record before = b.record;
    EXPECT_EQ(LoadBytes(b, bytes), E_FAIL);
    EXPECT_EQ(0, std::memcmp(&before, &b.record, sizeof before));
    // The stored version stays 1 even for the row whose header says 2.
    EXPECT_EQ(b.StoredVersion(), 1u);
    EXPECT_TRUE(b.calls.empty());
    // A refused load must not leave values pending either, or a later apply would put them in
    // force.
    for (KVBaseParam* p : b.Params()) EXPECT_FALSE(p->IsChanged());
  }
}

// Save hands back the stream's own error code, whereas a load that gets too few bytes reports
// E_FAIL.
TEST(ParamStream, SaveReportsWriteErrors) {
  // A stream with no room and no data: each write fails and each read delivers zero bytes. It
  // lives on the stack, so the reference counts are constants and Release deletes nothing.
  struct Full : IStream {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Read(void*, ULONG, ULONG* r) override { if (r) *r = 0; return S_FALSE; }
    HRESULT Write(const void*, ULONG, ULONG* w) override { if (w) *w = 0; return STG_E_MEDIUMFULL; }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }
  } full;
  Module m;
  EXPECT_EQ(m.Save(&full, FALSE), STG_E_MEDIUMFULL);
  EXPECT_EQ(m.Load(&full), E_FAIL);
  EXPECT_EQ(m.Save(nullptr, FALSE), E_POINTER);
}

class ParamRegistry : public RegistryTest {
 protected:
  // Reads the file anew on each call, so a string taken before a later save does not show that
  // save.
  std::string Hive() const {
    const auto b = zandu_test::read_file(hive_file("HKEY_CURRENT_USER.reg"));
    return std::string(b.begin(), b.end());
  }
};

TEST_F(ParamRegistry, ReadableForm) {
  Module a;
  Change(a);
  EXPECT_EQ(a.SaveToRegistry(HKEY_CURRENT_USER, u"Software\\Test\\\\App", TRUE), S_OK);
  const std::string hive = Hive();
  // The quotes are part of the search, so a name matches only as a whole quoted word.
  for (const char* name : {"\"Flag\"", "\"Count\"", "\"Big\"", "\"Colour\"", "\"Shape\"", "\"Size\"", "\"Text\""})
    EXPECT_NE(hive.find(name), std::string::npos) << name;
  // Unlike the stream, which also holds records for the object and the transient parameter, the
  // readable form leaves out both along with the read-only one.
  for (const char* name : {"\"Object\"", "\"Fixed\"", "\"Ghost\""}) EXPECT_EQ(hive.find(name), std::string::npos) << name;

  Module b;
  EXPECT_EQ(b.LoadFromRegistry(HKEY_CURRENT_USER, u"Software\\Test\\\\App", TRUE), S_OK);
  b.record.ghost = a.record.ghost;
  ExpectSameValues(a, b);

  // A key without values changes nothing and is created.
  Module c;
  const Record before = c.record;
  EXPECT_EQ(c.LoadFromRegistry(HKEY_CURRENT_USER, u"Software\\Test\\Empty", TRUE), S_OK);
  EXPECT_EQ(0, std::memcmp(&before, &c.record, sizeof before));
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Test\\Empty", 0, KEY_READ, &k), 0);
  RegCloseKey(k);

  // An empty text writes no value; a too-long or mistyped value leaves its parameter alone.
  Module d(true);
  EXPECT_EQ(d.SaveToRegistry(HKEY_CURRENT_USER, u"Software\\Test\\D", TRUE), S_OK);
  EXPECT_EQ(Hive().find("\"Text\"", Hive().find("Software\\\\Test\\\\D")), std::string::npos);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Test\\D", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr), 0);
  const std::string long_text(300, 'x');
  // 300 characters and the terminator make 301 bytes, more than the 260 characters the text field
  // can hold.
  RegSetValueExA(k, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(long_text.c_str()), 301);
  const uint8_t eight[8] = {9, 0, 0, 0, 0, 0, 0, 0};
  // The value 9 would fit the parameter; it is the eight-byte type that makes the load pass over
  // it and keep the default 5.
  RegSetValueExA(k, "Count", 0, REG_QWORD, eight, 8);
  RegCloseKey(k);
  Module e;
  // Values that cannot be used do not fail the load as a whole.
  EXPECT_EQ(e.LoadFromRegistry(HKEY_CURRENT_USER, u"Software\\Test\\D", TRUE), S_OK);
  EXPECT_EQ(e.record.text[0], 0);
  EXPECT_EQ(e.record.count, 5u);
}

TEST_F(ParamRegistry, CompactForm) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Test\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr), 0);
  const uint8_t one[4] = {1, 0, 0, 0};
  // A leftover value, planted to show that a compact save clears the key: afterwards index 0 is
  // the saved block and index 1 does not exist.
  RegSetValueExA(k, "Old", 0, REG_DWORD, one, 4);
  RegCloseKey(k);

  Module a;
  Change(a);
  EXPECT_EQ(a.SaveToRegistry(HKEY_CURRENT_USER, u"Software\\Test\\C", FALSE), S_OK);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Test\\C", 0, KEY_READ, &k), 0);
  char name[64];
  DWORD chars = sizeof name, type = 0;
  EXPECT_EQ(RegEnumValueA(k, 0, name, &chars, nullptr, &type, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "SaveToRegistry");
  EXPECT_EQ(type, REG_BINARY);
  // RegEnumValueA replaced chars with the length of the name it returned, so the buffer size has
  // to be set again before the next call.
  chars = sizeof name;
  EXPECT_NE(RegEnumValueA(k, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), 0);
  std::vector<uint8_t> data(4096);
  // Holds the buffer's capacity going in and the value's real length coming out, which the resize
  // below then uses.
  DWORD size = static_cast<DWORD>(data.size());
  EXPECT_EQ(RegQueryValueExA(k, "SaveToRegistry", nullptr, nullptr, data.data(), &size), 0);
  data.resize(size);
  RegCloseKey(k);
  // The compact form is the stream itself, byte for byte, stored as one binary value.
  EXPECT_EQ(data, Saved(a));

  Module b;
  EXPECT_EQ(b.LoadFromRegistry(HKEY_CURRENT_USER, u"Software\\Test\\C", FALSE), S_OK);
  b.record.ghost = a.record.ghost;
  ExpectSameValues(a, b);
  Module c;
  // In this form an absent key is an error, while the unversioned readable form creates the key
  // and succeeds.
  EXPECT_EQ(c.LoadFromRegistry(HKEY_CURRENT_USER, u"Software\\Test\\None", FALSE), E_UNEXPECTED);
}

TEST(ParamText, WideTextNarrowCopy) {
  KVWideText t(u"Caf\u00e9 \\ key");
  // The narrow copy is made by ToAnsi, so Ansi gives an empty string until that has been called.
  EXPECT_STREQ(t.Ansi(), "");
  // The narrow text is UTF-8: the single character U+00E9 becomes the two bytes C3 A9.
  EXPECT_STREQ(t.ToAnsi(), "Caf\xc3\xa9 \\ key");
  EXPECT_EQ(std::u16string(t.Wide()), u"Caf\u00e9 \\ key");
  KVWideText none(nullptr);
  EXPECT_STREQ(none.ToAnsi(), "");
}

// KVStream's media type block: the 72-byte record, then the format block; read back into task
// memory, refused when short or when its format length passes the end.
TEST(ParamStream, MediaTypeBlockAndTexts) {
  uint8_t format[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  AM_MEDIA_TYPE mt{};
  mt.majortype = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  mt.subtype = {0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
  mt.bFixedSizeSamples = TRUE;
  mt.lSampleSize = 0x01020304;
  mt.formattype = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
  mt.cbFormat = sizeof format;
  mt.pbFormat = format;
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  {
    KVStream k(s);
    k.WriteMediaType(mt);
    k.WriteAnsi("caf\xc3\xa9");
    EXPECT_EQ(k.WriteError(), S_OK);
  }
  // Releasing the stream frees its memory, because it was created with TRUE, so the bytes are
  // copied out first.
  const std::vector<uint8_t> bytes = StreamBytes(s);
  s->Release();
  // The text takes 2 + 4 bytes ahead of it and then 10: four UTF-16 characters and a terminator,
  // two bytes each. With the record and the format block that makes 98.
  ASSERT_EQ(bytes.size(), 72u + sizeof format + 2 + 4 + 10);
  EXPECT_EQ(bytes[0], 0x76);
  EXPECT_EQ(bytes[32], 1);
  EXPECT_EQ(bytes[40], 4);
  EXPECT_EQ(bytes[44], 0x80);
  EXPECT_EQ(bytes[64], sizeof format);
  // The two pointer fields take four bytes each, at 60 and 68, and are written as zero: pbFormat
  // is set here, but its address means nothing to a reader.
  for (int at : {60, 61, 62, 63, 68, 69, 70, 71}) EXPECT_EQ(bytes[at], 0) << at;
  EXPECT_EQ(0, std::memcmp(&bytes[72], format, sizeof format));

  // Makes a stream over a copy of the bytes and rewinds it, since writing leaves the position at
  // the end. The caller owns the returned reference and must release it.
  auto reader = [](const std::vector<uint8_t>& b) {
    IStream* r = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &r);
    ULONG done = 0;
    if (!b.empty()) r->Write(b.data(), static_cast<ULONG>(b.size()), &done);
    KVStream(r).Rewind();
    return r;
  };
  IStream* r = reader(bytes);
  {
    KVStream k(r);
    AM_MEDIA_TYPE* back = nullptr;
    ASSERT_EQ(k.ReadMediaType(&back), S_OK);
    EXPECT_EQ(back->majortype, mt.majortype);
    EXPECT_EQ(back->subtype, mt.subtype);
    EXPECT_EQ(back->formattype, mt.formattype);
    EXPECT_EQ(back->bFixedSizeSamples, TRUE);
    EXPECT_EQ(back->lSampleSize, mt.lSampleSize);
    EXPECT_EQ(back->pUnk, nullptr);
    ASSERT_EQ(back->cbFormat, sizeof format);
    EXPECT_EQ(0, std::memcmp(back->pbFormat, format, sizeof format));
    DeleteMediaType(back);
    char small[5], fits[6];
    EXPECT_EQ(k.Rewind(), S_OK);
    // The text lies behind the media type, so the type is read again, and freed again, to bring
    // the position to the text.
    k.ReadMediaType(&back);
    DeleteMediaType(back);
    // The buffer comes back as an empty string rather than a shortened text.
    EXPECT_FALSE(k.ReadAnsi(small, sizeof small));  // five bytes and the terminator do not fit
    EXPECT_STREQ(small, "");
    k.Rewind();
    k.ReadMediaType(&back);
    DeleteMediaType(back);
    EXPECT_TRUE(k.ReadAnsi(fits, sizeof fits));
    EXPECT_STREQ(fits, "caf\xc3\xa9");
  }
  r->Release();

  // Refusals: a cut record, a cut block, a block length past the end.
  std::vector<uint8_t> cut_record(bytes.begin(), bytes.begin() + 71), cut_block(bytes.begin(), bytes.begin() + 80),
      huge(bytes.begin(), bytes.begin() + 72 + sizeof format);
  // The format length sits at 64, lowest byte first, so this turns 10 into 0x7F000A while only ten
  // bytes follow. The other two stop one byte short of the 72-byte record and after eight of the
  // ten format bytes.
  huge[66] = 0x7F;
  for (const auto* b : {&cut_record, &cut_block, &huge}) {
    IStream* bad = reader(*b);
    KVStream k(bad);
    // Starts as a non-null marker, so the null check below proves that a failed read clears the
    // pointer itself.
    AM_MEDIA_TYPE* out = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(k.ReadMediaType(&out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    bad->Release();
  }
}

// The storage's copy into a compound file on disk: its one stream, as the peer reads it.
TEST(ParamStream, StorageCopiedIntoACompoundFile) {
  Module m;
  Change(m);
  KVRegStorage storage;
  ASSERT_TRUE(storage.Valid());
  IStream* s = nullptr;
  ASSERT_EQ(storage.CreateStream(u"SaveToRegistry", &s), S_OK);
  ASSERT_EQ(m.Save(s, FALSE), S_OK);
  s->Release();
  zandu_test::TempDir dir;
  const std::string path = dir.file("module.stg");
  // Widening the path one char at a time is right only for plain ASCII paths.
  EXPECT_EQ(storage.CopyToFile(std::u16string(path.begin(), path.end()).c_str()), S_OK);
  EXPECT_EQ(storage.CopyToFile(nullptr), STG_E_INVALIDNAME);
  // The checks above need no outside tool; from here on gsf reads the file independently of the
  // code that wrote it.
  ZANDU_REQUIRE_PEER("gsf");
  const zandu_test::RunResult r = zandu_test::run({"gsf", "cat", path, "SaveToRegistry"});
  ASSERT_TRUE(r.ok()) << r.err;
  const std::vector<uint8_t> saved = Saved(m);
  EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.end()), saved);
}

// The versioned readable form: "Settings Version" first; a key without it, with another
// version, or missing altogether is deleted and refused, the parameters left alone.
TEST_F(ParamRegistry, VersionedReadableForm) {
  Module a;
  a.SetRegistryVersioned(true);
  Change(a);
  ASSERT_EQ(a.SaveToRegistry(HKEY_CURRENT_USER, u"Software\\V\\App", TRUE), S_OK);
  const std::string hive = Hive();
  const size_t key = hive.find("[Software\\V\\App]");
  ASSERT_NE(key, std::string::npos);
  // Both searches start at this key's heading, so the comparison is between entries written from
  // there on.
  EXPECT_LT(hive.find("\"Settings Version\"", key), hive.find("\"Flag\"", key));

  Module b;
  b.SetRegistryVersioned(true);
  EXPECT_EQ(b.LoadFromRegistry(HKEY_CURRENT_USER, u"Software\\V\\App", TRUE), S_OK);
  b.record.ghost = a.record.ghost;
  ExpectSameValues(a, b);

  struct Case {
    const char* what;
    bool write_version;
    // Ignored when write_version is false.
    DWORD version;
  } cases[] = {{"another version", true, 2}, {"no version", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HKEY k = nullptr;
    // Each round has to create the key anew, because the refused load of the round before deleted
    // it.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\V\\Old", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr), 0);
    const DWORD nine = 9;
    // A valid count other than the default, so 5 below shows that the refused load did not pick it
    // up.
    RegSetValueExA(k, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&nine), 4);
    if (c.write_version)
      RegSetValueExA(k, "Settings Version", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.version), 4);
    RegCloseKey(k);
    Module m;
    m.SetRegistryVersioned(true);
    EXPECT_EQ(m.LoadFromRegistry(HKEY_CURRENT_USER, u"Software\\V\\Old", TRUE), E_FAIL);
    EXPECT_EQ(m.record.count, 5u);
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\V\\Old", 0, KEY_READ, &k), 0);
  }
  Module missing;
  missing.SetRegistryVersioned(true);
  // Without versioning the same call on an absent key succeeds and creates it.
  EXPECT_EQ(missing.LoadFromRegistry(HKEY_CURRENT_USER, u"Software\\V\\None", TRUE), E_FAIL);
  HKEY k = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\V\\None", 0, KEY_READ, &k), 0);
}

// Inclusive ranges on integers and doubles.
TEST(ParamRange, RefusesOutside) {
  Module m;
  double d = 0;
  unsigned long u = 0;
  // Both new parameters reuse the GUID of Module's own count, so the test reaches them by pointer
  // and not through FindParam.
  auto* pd = new KVParamImpl<double>(&m, &kCount, false, 1.5, &d, "D", true, false);
  auto* pu = new KVParamImpl<unsigned long>(&m, &kCount, false, 3, &u, "U", true, false);
  m.AddParam(pd);
  m.AddParam(pu);
  pd->SetRange(0.5, 2.5);
  pu->SetRange(1, 7);
  struct Case {
    KVBaseParam* p;
    double value;
    HRESULT want;
  } cases[] = {{pd, 0.5, S_OK}, {pd, 2.5, S_OK}, {pd, 2.51, E_INVALIDARG}, {pd, 0.49, E_INVALIDARG},
               {pu, 1, S_OK},   {pu, 7, S_OK},   {pu, 8, E_INVALIDARG},    {pu, 0, E_INVALIDARG}};
  for (const Case& c : cases) {
    VARIANT v{};
    v.vt = VT_R8;
    v.dblVal = c.value;
    // Any failure code is folded into E_INVALIDARG, so the table tells only acceptance from
    // refusal. Both parameters are given doubles, the integer one too: 7.0 passes its range of 1
    // to 7 and 8.0 does not.
    EXPECT_EQ(FAILED(c.p->SetValue(&v, FALSE)) ? E_INVALIDARG : S_OK, c.want) << c.value;
  }
  VARIANT lo{}, hi{};
  EXPECT_EQ(pd->GetRange(&lo, &hi, nullptr), S_OK);
  EXPECT_EQ(lo.dblVal, 0.5);
  EXPECT_EQ(hi.dblVal, 2.5);
}
