// The Reg* calls: keys, values of every type, buffers, enumeration, deletion, spelling.
#include <cstring>
#include <string>
#include <vector>

#include "registry_fixture.h"

namespace {

// Copies an object's raw bytes, in host byte order, so that expected data compares with ==. `n`
// counts bytes, so sizeof of a u"" literal takes its two-byte terminator along.
std::vector<uint8_t> bytes(const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

// Creates the key or opens an existing one with full access; the caller closes the handle. A
// failure is recorded but does not stop the test, which then goes on with whatever `k` holds.
HKEY create(HKEY root, const char* path, DWORD* disp = nullptr) {
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, disp), ERROR_SUCCESS) << path;
  return k;
}

// Asks for type and size with a null buffer, then reads into a vector of exactly that size. A
// failed first call yields the single byte 0xEE, which keeps a missing value apart from an empty
// one, which yields an empty vector.
std::vector<uint8_t> query(HKEY k, const char* name, DWORD* type = nullptr) {
  DWORD size = 0;
  if (RegQueryValueExA(k, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return {0xEE};
  std::vector<uint8_t> out(size);
  EXPECT_EQ(RegQueryValueExA(k, name, nullptr, nullptr, out.data(), &size), ERROR_SUCCESS);
  return out;
}

// The demultiplexer module's tree deletion, as its registration code performs it.
bool DeleteRegistryKeyTree(HKEY root, const WCHAR* name) {
  WCHAR path[520];
  size_t n = platform_wcslen(name);
  std::memcpy(path, name, (n + 1) * sizeof(WCHAR));
  // Enough for a key without subkeys. One that has them is refused, and only then are the children
  // walked.
  if (RegDeleteKeyW(root, path) == ERROR_SUCCESS) return true;
  HKEY key = nullptr;
  LONG r = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
  if (r == ERROR_FILE_NOT_FOUND) return true;
  if (r != ERROR_SUCCESS) return false;
  size_t end = platform_wcslen(path);
  // `end` is where each child's name is written. "A" becomes "A\" with `end` 2, while "A\" already
  // has `end` 2 and gets no second backslash.
  if (end == 0 || path[end - 1] != u'\\') {
    path[end++] = u'\\';
    path[end] = 0;
  }
  bool ok = true;
  for (;;) {
    WCHAR sub[260];
    // Set anew on each pass, since the call replaces the room with the length of the name it
    // found.
    DWORD chars = 260;
    // The index stays 0 because each deletion moves the next child to the front; counting up would
    // skip children. Any result but success ends the loop, and the final delete then tells whether
    // the key was really empty.
    if (RegEnumKeyExW(key, 0, sub, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // `chars` comes back without the terminator, so one more unit is copied to end the path.
    std::memcpy(path + end, sub, (chars + 1) * sizeof(WCHAR));
    // The loop must stop here: a child that cannot be deleted would be found at index 0 again on
    // every pass.
    if (!DeleteRegistryKeyTree(root, path)) {
      ok = false;
      break;
    }
  }
  // Cuts the last child's name off again, leaving the key's own path with its trailing backslash,
  // which the second delete accepts.
  path[end] = 0;
  RegCloseKey(key);
  return ok && RegDeleteKeyW(root, path) == ERROR_SUCCESS;
}

}  // namespace

TEST_F(RegistryTest, KeysOpenCreateAndSpelling) {
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(k, nullptr);
  DWORD disp = 0;
  // One call makes every missing level of the path.
  HKEY nested = create(HKEY_CURRENT_USER, "Software\\Korvane (Zandu)\\Deep\\Er", &disp);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  RegCloseKey(nested);
  // Case, doubled, leading and trailing backslashes all name the same key.
  for (const char* spelling : {"software\\KORVANE (ZANDU)\\deep\\er", "Software\\\\Korvane (Zandu)\\Deep\\\\Er\\",
                               "\\Software\\Korvane (Zandu)\\Deep\\Er"}) {
    HKEY again = create(HKEY_CURRENT_USER, spelling, &disp);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY) << spelling;
    RegCloseKey(again);
  }
  // The spelling of creation is kept.
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\korvane (zandu)", 0, KEY_READ, &parent), ERROR_SUCCESS);
  char name[16];
  DWORD chars = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Deep");
  // The room went in as 16 with the terminator counted; the length comes back without it.
  EXPECT_EQ(chars, 4u);
  RegCloseKey(parent);
  // Hives are apart.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Korvane (Zandu)", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  // Closed and foreign handles are refused.
  HKEY closed = create(HKEY_CURRENT_USER, "Software");
  EXPECT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(closed, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "x", 0, nullptr, 0, KEY_READ, nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
}

// The W calls keep data byte for byte, whatever the type says: no terminator is added, and neither
// an odd length nor a DWORD of two bytes is corrected.
TEST_F(RegistryTest, EveryTypeRoundTripsAsGiven) {
  HKEY k = create(HKEY_CURRENT_USER, "Software\\Types");
  const uint32_t dw = 0x12345678;
  const uint64_t qw = 0x0123456789ABCDEFull;
  const uint8_t bin[] = {0, 1, 0, 0xFF, 0};
  const char16_t sz[] = u"text \"quoted\" \\ é\n";
  const char16_t unterminated[] = {u'a', u'b'};
  // The literal adds its own terminator after the written one, so the list ends in two zero units:
  // 9 units, 18 bytes.
  const char16_t multi[] = u"one\0two\0";
  const char16_t expand[] = u"%HOME%\\x";
  struct Row {
    const char* name;
    DWORD type;
    std::vector<uint8_t> data;
  } rows[] = {
      {"dword", REG_DWORD, bytes(&dw, 4)},
      {"qword", REG_QWORD, bytes(&qw, 8)},
      {"binary", REG_BINARY, bytes(bin, sizeof bin)},
      {"binary empty", REG_BINARY, {}},
      {"sz", REG_SZ, bytes(sz, sizeof sz)},
      {"sz empty", REG_SZ, {}},
      {"sz terminator only", REG_SZ, {0, 0}},
      {"sz unterminated", REG_SZ, bytes(unterminated, sizeof unterminated)},
      {"sz odd bytes", REG_SZ, {'a', 0, 'b'}},
      {"expand", REG_EXPAND_SZ, bytes(expand, sizeof expand)},
      {"multi", REG_MULTI_SZ, bytes(multi, sizeof multi)},
      {"short dword", REG_DWORD, {1, 2}},
      {"none", REG_NONE, {9}},
      {"odd type", 0x12345, {1}},
      {"", REG_SZ, bytes(u"default", 16)},
      {"name \"with\" \\ and \t", REG_DWORD, bytes(&dw, 4)},
  };
  for (const Row& r : rows)
    ASSERT_EQ(RegSetValueExW(k, platform_utf8_to_utf16(r.name).c_str(), 0, r.type, r.data.data(),
                             static_cast<DWORD>(r.data.size())),
              ERROR_SUCCESS)
        << r.name;
  RegCloseKey(k);
  // Read back through a fresh parse of the file.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Types", 0, KEY_READ, &k), ERROR_SUCCESS);
  for (const Row& r : rows) {
    // 99 is the type of no row, so a call that left `type` alone would be noticed.
    DWORD type = 99, size = 0;
    std::u16string wname = platform_utf8_to_utf16(r.name);
    ASSERT_EQ(RegQueryValueExW(k, wname.c_str(), nullptr, &type, nullptr, &size), ERROR_SUCCESS) << r.name;
    EXPECT_EQ(type, r.type) << r.name;
    // The spare byte keeps data() from being null for an empty value, which would turn the read
    // into a size query. `size` still passes the exact length.
    std::vector<uint8_t> got(size + 1, 0xAA);
    ASSERT_EQ(RegQueryValueExW(k, wname.c_str(), nullptr, nullptr, got.data(), &size), ERROR_SUCCESS);
    got.resize(size);
    EXPECT_EQ(got, r.data) << r.name;
  }
  // A null name is the default value.
  EXPECT_EQ(query(k, nullptr), query(k, ""));
  RegCloseKey(k);
}

TEST_F(RegistryTest, AnsiCallsConvertTextOnly) {
  HKEY k = create(HKEY_CURRENT_USER, "Software\\Ansi");
  // Six bytes: three letters, two for é in UTF-8, and the terminator.
  ASSERT_EQ(RegSetValueExA(k, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("caf\xc3\xa9"), 6), ERROR_SUCCESS);
  const uint8_t bin[] = {0xc3, 0xa9};
  ASSERT_EQ(RegSetValueExA(k, "Bin", 0, REG_BINARY, bin, 2), ERROR_SUCCESS);
  DWORD type = 0;
  // Stored as UTF-16, read back in UTF-8 through A and in UTF-16 through W.
  EXPECT_EQ(query(k, "name", &type), bytes("caf\xc3\xa9", 6));
  EXPECT_EQ(type, REG_SZ);
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExW(k, u"NAME", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  // Five UTF-16 units, terminator included, at two bytes each.
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(query(k, "Bin"), bytes(bin, 2));
  RegCloseKey(k);
}

TEST_F(RegistryTest, ShortBuffersAndSizeQueries) {
  HKEY k = create(HKEY_CURRENT_USER, "Software\\Buffers");
  // Ten digits and the terminator make 11 units, 22 bytes; the rows below try one byte less and
  // exactly that.
  const char16_t text[] = u"0123456789";
  ASSERT_EQ(RegSetValueExW(k, u"t", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  // Room 0 with a real buffer is a buffer too short, not a size query, so it gives
  // ERROR_MORE_DATA.
  struct Row {
    DWORD room;
    LONG result;
  } rows[] = {{0, ERROR_MORE_DATA}, {21, ERROR_MORE_DATA}, {22, ERROR_SUCCESS}, {100, ERROR_SUCCESS}};
  for (const Row& r : rows) {
    // Larger than the largest room of 100, so bytes written past the value show up as a changed
    // 0xAA.
    std::vector<uint8_t> buf(120, 0xAA);
    DWORD size = r.room;
    EXPECT_EQ(RegQueryValueExW(k, u"t", nullptr, nullptr, buf.data(), &size), r.result) << r.room;
    // The full size is reported even when the data did not fit, so a caller can retry with enough
    // room.
    EXPECT_EQ(size, 22u);
    // Never past the buffer; a refused buffer is left untouched.
    for (size_t i = (r.result == ERROR_SUCCESS ? 22 : 0); i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAA) << i;
  }
  uint8_t b[4];
  EXPECT_EQ(RegQueryValueExW(k, u"t", nullptr, nullptr, b, nullptr), ERROR_INVALID_PARAMETER);
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExW(k, u"missing", nullptr, nullptr, b, &size), ERROR_FILE_NOT_FOUND);
  // Names in enumeration: the room counts the terminator.
  char name[2];
  DWORD chars = 1;
  EXPECT_EQ(RegEnumValueA(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  chars = 2;
  EXPECT_EQ(RegEnumValueA(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(chars, 1u);
  RegCloseKey(k);
}

// Subkeys come back sorted by name, values in the order they were set.
TEST_F(RegistryTest, EnumerationOrdersAndEnds) {
  HKEY k = create(HKEY_CURRENT_USER, "Software\\Enum");
  for (const char* sub : {"beta", "Alpha", "gamma"}) RegCloseKey(create(k, sub));
  const DWORD v = 7;
  for (const char* name : {"z", "a", "m"})
    ASSERT_EQ(RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  std::vector<std::string> keys, values;
  for (DWORD i = 0;; ++i) {
    char name[64];
    DWORD chars = sizeof name;
    LONG r = RegEnumKeyExA(k, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    // Only this result may end the loop; any other error fails the test instead of passing for a
    // short list.
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    keys.push_back(name);
  }
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    DWORD chars = 64, type = 0, data = 0, size = 4;
    LONG r = RegEnumValueW(k, i, name, &chars, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(data, 7u);
    values.push_back(platform_utf16_to_utf8(name));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(values, (std::vector<std::string>{"z", "a", "m"}));
  RegCloseKey(k);
}

TEST_F(RegistryTest, DeletionRules) {
  HKEY k = create(HKEY_CURRENT_USER, "Software\\Del\\Child\\Grandchild");
  const DWORD v = 1;
  ASSERT_EQ(RegSetValueExA(k, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  // Value names ignore case in deletion too, so the second attempt finds nothing.
  EXPECT_EQ(RegDeleteValueA(k, "V"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(k, "v"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
  // Child still holds Grandchild, and a key with subkeys is not deleted.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Del\\Child"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Del\\Nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
  // A handle to a deleted key reports it.
  HKEY gone = create(HKEY_CURRENT_USER, "Software\\Del\\Child\\Grandchild");
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "software\\del\\child\\GRANDCHILD"), ERROR_SUCCESS);
  // The open handle neither brings the key back nor counts as invalid, and it still has to be
  // closed.
  EXPECT_EQ(RegSetValueExA(gone, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_KEY_DELETED);
  RegCloseKey(gone);
  // A read-only handle refuses writes.
  HKEY ro = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Del", 0, KEY_READ, &ro), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(ro, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_ACCESS_DENIED);
  RegCloseKey(ro);
}

TEST_F(RegistryTest, TreeDeletionRemovesNestedKeys) {
  const DWORD v = 1;
  // Default has both a value and nested keys, so its deletion must recurse down to Deepest; Other
  // lies beside the deleted tree and must survive.
  for (const char* path : {"Software\\Korvane (Zandu)\\Demux\\App.exe", "Software\\Korvane (Zandu)\\Demux\\Default",
                           "Software\\Korvane (Zandu)\\Demux\\Default\\Deeper\\Deepest", "Software\\Korvane (Zandu)\\Other"}) {
    HKEY k = create(HKEY_CURRENT_USER, path);
    RegSetValueExA(k, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(k);
  }
  // The name as the module builds it: base key ending in a backslash.
  EXPECT_TRUE(DeleteRegistryKeyTree(HKEY_CURRENT_USER, u"Software\\Korvane (Zandu)\\Demux\\"));
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvane (Zandu)\\Demux", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvane (Zandu)\\Other", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
  // A missing tree counts as removed.
  EXPECT_TRUE(DeleteRegistryKeyTree(HKEY_CURRENT_USER, u"Software\\Korvane (Zandu)\\Demux\\"));
}
