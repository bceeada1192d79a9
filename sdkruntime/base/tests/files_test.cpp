/*
 * Exercises the path, file, temp-file, version and shell-folder helpers, mostly against real files
 * in temporary folders. Process-wide settings change on the way: environment variables go through
 * ScopedEnv, which puts them back, while the version record and the folder lookup are set through
 * test hooks and must be reset with null before the test ends, or later tests would inherit them.
 * Where a helper reports failure by assertion, an AssertCapture made before the call collects the
 * expression text for comparison.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "FileUtils2.h"
#include "FileUtilsEx.h"
#include "PathUtil.h"
#include "TempFile.h"
#include "WinPaths.h"
#include "assert_capture.h"
#include "win32/files.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

namespace {

std::u16string W(const std::string& s) { return platform_utf8_to_utf16(s); }

// Sets one variable or, for a null value, unsets it, and restores its earlier state, including
// absence, at scope end. tzset follows each change because the C library's zone data need not
// notice a new TZ by itself. Only the name's pointer is kept, so the name must outlive the object,
// as a literal does.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
    tzset();
  }
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_);
    tzset();
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace

TEST(PathUtil, AppendRows) {
  struct Row {
    const char* path;
    const char* more;
    bool ok;
    const char* result;
  };
  const std::string long258 = "/" + std::string(257, 'a');
  const Row rows[] = {
      {"/a", "../b", true, "/b"},
      {"/a/", "b/c", true, "/a/b/c"},
      {"/a", "/b", true, "/a/b"},
      {"/a/b", "./../../..", true, "/"},
      {"rel", "x", true, "rel/x"},
  };
  for (const Row& row : rows) {
    std::u16string p = W(row.path);
    EXPECT_EQ(AppendPath(p, W(row.more)), row.ok) << row.path << " + " << row.more;
    EXPECT_EQ(platform_utf16_to_utf8(p), row.result);
  }
  std::u16string fits = W(long258);  // 258 + "/" ... 259 characters fit
  EXPECT_TRUE(AppendPath(fits, u""));
  std::u16string p259 = W(std::string(257, 'a'));
  EXPECT_TRUE(AppendPath(p259, u"b"));  // 257 + "/" + "b" = 259
  EXPECT_EQ(p259.size(), 259u);
  std::u16string p260 = W(std::string(257, 'a'));
  // 257 + 1 + 2 exceeds the limit of 259; the size checked next shows that a refused append does
  // not lengthen the path.
  EXPECT_FALSE(AppendPath(p260, u"bc"));  // 260
  EXPECT_EQ(p260.size(), 257u);
  std::u16string slash = u"/x";
  EXPECT_TRUE(AddBackslash(slash));
  EXPECT_EQ(slash, u"/x/");
  EXPECT_TRUE(AddBackslash(slash));
  EXPECT_EQ(slash, u"/x/");
  EXPECT_EQ(zdpath::FileName(u"a/b\\c.txt"), u"c.txt");
  std::u16string folder_of = u"/a/b/c.txt";
  zdpath::RemoveLastElement(folder_of);
  EXPECT_EQ(folder_of, u"/a/b");
}

TEST(FileUtilsEx, ScrambleAndWholeFiles) {
  DWORD keyLength = 0;
  const BYTE* key = GetScrambleKey(keyLength);
  ASSERT_EQ(keyLength, 1024u);
  std::vector<BYTE> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7);
  std::vector<BYTE> once(data.size()), twice(data.size());
  XorBuffer(once.data(), data.data(), 3000, key, keyLength);
  XorBuffer(twice.data(), once.data(), 3000, key, keyLength);
  EXPECT_EQ(twice, data);
  // Byte 1024 is the first past the 1024-byte key, so it must pair with key byte 0 again; the 3000
  // bytes reach into a third pass.
  EXPECT_EQ(once[1024], data[1024] ^ key[0]);

  zandu_test::TempDir dir;
  std::string file = dir.file("s.bin");
  ASSERT_TRUE(zandu_test::write_file(file, once));
  DWORD size = 0;
  BYTE* plain = ReadScrambledFile(W(file), size, key, keyLength);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(std::vector<BYTE>(plain, plain + size), data);
  FreeFileBuffer(plain);
  BYTE* whole = ReadWholeFile(W(file), size);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(size, 3000u);
  // Two zero bytes follow the content without being counted in size, enough to end the buffer as
  // 8-bit or UTF-16 text.
  EXPECT_EQ(whole[3000], 0);
  EXPECT_EQ(whole[3001], 0);
  FreeFileBuffer(whole);
  std::string empty = dir.file("empty");
  ASSERT_TRUE(zandu_test::write_file(empty, "", 0));
  // Preset so that the 0 below proves the failing call writes the size.
  size = 5;
  EXPECT_EQ(ReadWholeFile(W(empty), size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(ReadWholeFile(W(dir.file("missing")), size), nullptr);
}

TEST(FileUtilsEx, CreateFileFolder) {
  AssertCapture asserts;
  zandu_test::TempDir dir;
  EXPECT_TRUE(CreateFileFolder(W(dir.file("x.txt"))));
  EXPECT_TRUE(CreateFileFolder(W(dir.file("a/b/c/x.txt"))));
  struct stat st;
  EXPECT_EQ(stat(dir.file("a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(asserts.Take().empty());
  ASSERT_TRUE(zandu_test::write_file(dir.file("plain"), "x", 1));
  EXPECT_FALSE(CreateFileFolder(W(dir.file("plain/sub/x.txt"))));  // below a file: no such place
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"!\"File location is not accessible\""});
}

TEST(TempFile, PrivateFolderSizesAndSweep) {
  std::string folder = platform_private_temp_dir();
  std::string stale = folder + "zanOLD.tmp";
  ASSERT_TRUE(zandu_test::write_file(stale, "old", 3));
  std::u16string path;
  {
    utils::TempFile f;
    ASSERT_TRUE(f.Create(0));
    path = f.GetPath();
    std::string p = platform_utf16_to_utf8(path);
    EXPECT_EQ(p.rfind(folder + "zan", 0), 0u) << p;
    EXPECT_FALSE(platform_file_access(stale, 0)) << "the stale file is swept";
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second live file does not sweep the first.
    utils::TempFile g;
    ASSERT_TRUE(g.Create(1048576));
    EXPECT_TRUE(platform_file_access(p, 0));
    std::string q = platform_utf16_to_utf8(g.GetPath());
    ASSERT_EQ(stat(q.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1048576);
    // Giving the file its 1048576 bytes must leave the position at the start.
    EXPECT_EQ(g.Seek(0, FILE_CURRENT), 0);
    LONG n = 5;
    EXPECT_TRUE(f.Write("hello", n));
    EXPECT_EQ(f.Seek(0, FILE_END), 5);
    EXPECT_EQ(f.Seek(2, FILE_BEGIN), 2);
    f.Flush();
    AssertCapture asserts;
    // 7 is none of the three seek origins, so the call must fail with -1 and report once.
    EXPECT_EQ(f.Seek(0, 7), -1);
    EXPECT_EQ(asserts.Take().size(), 1u);
  }
  EXPECT_FALSE(platform_file_access(platform_utf16_to_utf8(path), 0)) << "deleted with its object";
}

TEST(FileUtils2, ExistsTimesAndModulePaths) {
  zandu_test::TempDir dir;
  std::string file = dir.file("m.bin");
  ASSERT_TRUE(zandu_test::write_file(file, "x", 1));
  // An arbitrary marker: the failed lookup of the missing file must not leave its own error code
  // in errno.
  errno = 1234;
  EXPECT_TRUE(FileExists(W(file).c_str()));
  EXPECT_FALSE(FileExists(W(dir.file("none")).c_str()));
  EXPECT_EQ(errno, 1234);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  {
    ScopedEnv tz("TZ", "UTC");
    EXPECT_EQ(GetFileModifiedTime(W(file)), static_cast<LONG>(st.st_mtime));
  }
  {
    ScopedEnv tz("TZ", "Europe/Berlin");
    // The expected shift is Berlin's standard offset of 3600 s, with no extra hour for a file
    // written in summer.
    EXPECT_EQ(GetFileModifiedTime(W(file)), static_cast<LONG>(st.st_mtime - 3600));
    EXPECT_EQ(GetFileModifiedTime(W(file)), GetFileModifiedTime(W(file)));
  }
  std::u16string abs = RelToAbsPath(u"data/x.xml", nullptr);
  std::string exe_dir = zandu_test::bin_dir();
  EXPECT_EQ(abs.substr(abs.size() - 11), u"/data/x.xml");
  // "/data/x.xml" is 11 characters, so cutting 11 leaves the base folder; "/y" must share it,
  // meaning a leading slash does not make a path absolute here.
  EXPECT_EQ(RelToAbsPath(u"/y", nullptr).substr(0, abs.size() - 11), abs.substr(0, abs.size() - 11));
}

TEST(WinPaths, VersionRecords) {
  struct Row {
    ZDOSVersion v;
    bool at_least_2000;
  };
  // The call below asks for 9.0 on Windows 9x and 5.0 on NT. NT 4.0 fails despite its Service Pack
  // 6, since the version outranks the pack; 4.10 is held to the 9x pair and fails; Win32s fails
  // even at 9.9.
  const Row rows[] = {
      {{ZDOSVersion::kNT, 4, 0, "Service Pack 6"}, false},
      {{ZDOSVersion::kNT, 5, 0, ""}, true},
      {{ZDOSVersion::kNT, 6, 1, ""}, true},
      {{ZDOSVersion::kWindows9x, 4, 10, ""}, false},
      {{ZDOSVersion::kWin32s, 9, 9, ""}, false},
  };
  for (const Row& row : rows) {
    ZDSetOSVersionForTest(&row.v);
    EXPECT_EQ(IsOSVersionAtLeast(9, 0, 5, 0, 0), row.at_least_2000) << row.v.major << "." << row.v.minor;
  }
  ZDOSVersion sp{ZDOSVersion::kNT, 5, 1, "Service Pack 2"};
  ZDSetOSVersionForTest(&sp);
  // At an equal 5.1 the pack number taken from the text decides: 2 meets 2 but not 3.
  EXPECT_TRUE(IsOSVersionAtLeast(4, 0, 5, 1, 2));
  EXPECT_FALSE(IsOSVersionAtLeast(4, 0, 5, 1, 3));
  ZDOSVersion win98{ZDOSVersion::kWindows9x, 4, 10, ""};
  ZDSetOSVersionForTest(&win98);
  EXPECT_TRUE(IsOSVersionAtLeast(4, 10, 5, 0, 0));
  ZDSetOSVersionForTest(nullptr);
  EXPECT_TRUE(IsOSVersionAtLeast(9, 0, 5, 0, 0));
}

namespace {
HRESULT failing_lookup(int, std::u16string*) { return E_FAIL; }
}  // namespace

TEST(WinPaths, ShellFoldersAndTheirFailure) {
  zandu_test::TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.file("data").c_str());
  ScopedEnv root("ZANDU_ROOT", dir.file("root").c_str());
  WinPaths paths;
  std::u16string app, common;
  ASSERT_TRUE(paths.GetAppDataFolder(app));
  EXPECT_EQ(platform_utf16_to_utf8(app), dir.file("data") + "/");
  ASSERT_TRUE(paths.GetCommonAppDataFolder(common));
  EXPECT_EQ(platform_utf16_to_utf8(common), dir.file("root") + "/ProgramData/");
  EXPECT_TRUE(platform_file_access(dir.file("root/ProgramData"), 0)) << "made with CSIDL_FLAG_CREATE";
  EXPECT_TRUE(paths.GrantUsersAccess(common));
  struct stat st;
  ASSERT_EQ(stat(dir.file("root/ProgramData").c_str(), &st), 0);
  // 0002 is the write bit for others; GrantUsersAccess returned true without setting it.
  EXPECT_EQ(st.st_mode & 0002, 0u) << "no rights are widened";

  AssertCapture asserts;
  WinPaths::SetFolderLookupForTest(&failing_lookup);
  std::u16string kept = u"unchanged";
  EXPECT_EQ(paths.GetFolderPath(CSIDL_APPDATA, nullptr, 0, kept), E_FAIL);
  EXPECT_EQ(kept, u"unchanged");
  EXPECT_FALSE(paths.GetAppDataFolder(kept));
  // The two failing calls must produce one assertion between them.
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"false"});
  WinPaths::SetFolderLookupForTest(nullptr);
}
