// Profile reads and writes over win.ini and private INI files.
#include "win32/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A fresh folder removed at the end of the test.
class ProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X characters in place, so the template must be a writable array and
    // `dir_` can be set only after the call has succeeded.
    char tmpl[] = "/tmp/zandu_profile_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // Runs after each test, also when a check in it failed. The removal is recursive because some
  // tests create folders of their own below `dir_`, such as `xdg/zandu`.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Binary mode keeps every "\r\n" of the text as given. The stream is a temporary that ends with
  // its statement, so the file is flushed and closed before the path is handed back for reading.
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Gives the exact bytes of the file, line endings included, so the write tests can compare whole
  // files. A file that can't be opened reads as "".
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

// One input shared by the integer, string, snapshot and listing tests. The order of its lines
// matters: `Trace=3` stands before `Trace=4`, and a second MPGVOUT section in another case comes
// last, so a reader that lets the last match win fails. Only the `[ zadudod ]` section ends its
// lines with CR LF. A key added here must also go into the list expected by
// NullKeyListsTheSectionsKeys.
const char* const kIni =
    "; a comment line\n"
    "top=ignored, before any section\n"
    "[MPGVOUT]\n"
    "Trace = 3\n"
    "MT_OFF=1\n"
    "  CQT_I  =  -12abc  \n"
    "Words=hello world ; not a comment\n"
    "Quoted=\"  padded  \"\n"
    "HalfQuoted=\"open\n"
    "Empty=\n"
    "NoDigits=abc\n"
    "Plus=+7\n"
    "Huge=4294967297\n"
    ";Trace=99\n"
    "line without equals\n"
    "CPUFeatures=sse, sse2\n"
    "Trace=4\n"
    "\n"
    "[ zadudod ]\r\n"
    "MT_OFF=0\r\n"
    "CPUFeatures=auto\r\n"
    "[MpgVout]\n"
    "Trace=5\n"
    "Later=only in the duplicate\n";

// The default is signed and the result unsigned, as in the call itself, so a negative value is
// expected as its 32-bit pattern: -1 comes back as 4294967295.
struct IntCase {
  const char* section;
  const char* key;
  INT default_value;
  UINT expected;
};

TEST_F(ProfileTest, IntegerReads) {
  const std::string path = write("a.ini", kIni);
  // The "Huge" row holds 4294967297, which is 2^32 + 1, so keeping the low 32 bits leaves 1. In
  // the "CQT_I" row, "-12abc" stops at the "a" and gives -12.
  const IntCase cases[] = {
      {"MPGVOUT", "Trace", 0, 3},          // first key wins over the later duplicate
      {"mpgvout", "trace", 0, 3},          // names without regard to case
      {"MPGVOUT", "MT_OFF", 0, 1},
      {"MPGVOUT", "CQT_I", 0, UINT(-12)},  // sign and leading digits, trailing text dropped
      {"MPGVOUT", "Plus", 0, 7},
      {"MPGVOUT", "NoDigits", 5, 0},       // present without digits: 0
      {"MPGVOUT", "Empty", 5, 5},          // present but empty: the default
      {"MPGVOUT", "Huge", 0, 1},           // 32 bits kept
      {"MPGVOUT", "Missing", 9, 9},        // missing key: default
      {"MPGVOUT", "Missing", -1, UINT(-1)},
      {"MPGVOUT", "line without equals", 6, 6},
      {"MPGVOUT", ";Trace", 6, 6},         // a comment is no key
      {"MPGVOUT", "top", 6, 6},
      {"MPGVOUT", "Later", 6, 6},          // only in the second section of that name
      {"ZADUDOD", "MT_OFF", 8, 0},         // "[ zadudod ]" with spaces and CR LF
      {"NoSection", "Trace", 2, 2},
  };
  for (const IntCase& c : cases) {
    EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, c.default_value, path.c_str()), c.expected)
        << c.section << "/" << c.key;
  }
  // A file that doesn't exist and a null section both end in the default, not in 0.
  EXPECT_EQ(GetPrivateProfileIntA("MPGVOUT", "Trace", 11, (dir_ + "/missing.ini").c_str()), 11u);
  EXPECT_EQ(GetPrivateProfileIntA(nullptr, "Trace", 11, path.c_str()), 11u);
}

// `default_value` may be null, which has to read as an empty string. `expected` also fixes the
// returned length.
struct StringCase {
  const char* section;
  const char* key;
  const char* default_value;
  const char* expected;
};

TEST_F(ProfileTest, StringReads) {
  const std::string path = write("a.ini", kIni);
  const StringCase cases[] = {
      {"MPGVOUT", "CPUFeatures", "", "sse, sse2"},
      {"MPGVOUT", "Words", "", "hello world ; not a comment"},
      {"MPGVOUT", "Quoted", "", "  padded  "},  // one pair of quotes removed, inside kept
      {"MPGVOUT", "HalfQuoted", "", "\"open"},
      {"MPGVOUT", "CQT_I", "", "-12abc"},       // trimmed
      {"MPGVOUT", "Empty", "dflt", ""},          // present and empty: not the default
      {"MPGVOUT", "Missing", "dflt", "dflt"},
      {"MPGVOUT", "Missing", nullptr, ""},
      {"zadudod", "cpufeatures", "", "auto"},    // no CR left over
      {"Nope", "Trace", "x", "x"},
  };
  for (const StringCase& c : cases) {
    char buf[256];
    // The filler leaves no zero byte in the buffer, so the string comparison below passes only if
    // the call wrote the terminator itself.
    std::memset(buf, 'Z', sizeof(buf));
    DWORD n = GetPrivateProfileStringA(c.section, c.key, c.default_value, buf, sizeof(buf), path.c_str());
    EXPECT_STREQ(buf, c.expected) << c.section << "/" << c.key;
    // The returned length leaves out the terminator: "sse, sse2" gives 9.
    EXPECT_EQ(n, std::strlen(c.expected)) << c.section << "/" << c.key;
  }
  char buf[16];
  // The default is copied and counted like a value that was found, so "d" gives 1.
  EXPECT_EQ(GetPrivateProfileStringA("MPGVOUT", "Trace", "d", buf, sizeof(buf), (dir_ + "/none.ini").c_str()), 1u);
  EXPECT_STREQ(buf, "d");
}

// A snapshot answers as the per-call reads do, for the file as it was when taken.
TEST_F(ProfileTest, SnapshotAnswersAsTheReads) {
  const std::string path = write("a.ini", kIni);
  // Taken before the write further down, which must not show in it.
  const PrivateProfileSnapshot snap(path.c_str());
  // The last two pairs ask for lists instead of values: with both names null the sections, with
  // only the key null the keys of MPGVOUT.
  const char* const keys[][2] = {{"MPGVOUT", "CPUFeatures"}, {"MPGVOUT", "Quoted"}, {"MPGVOUT", "Empty"},
                                 {"MPGVOUT", "Missing"},     {"zadudod", "cpufeatures"}, {"Nope", "Trace"},
                                 {nullptr, nullptr},         {"MPGVOUT", nullptr}};
  for (const auto& k : keys) {
    char a[512], b[512];
    std::memset(a, 'Z', sizeof(a));
    std::memset(b, 'Z', sizeof(b));
    const DWORD na = GetPrivateProfileStringA(k[0], k[1], "dflt", a, sizeof(a), path.c_str());
    const DWORD nb = snap.GetString(k[0], k[1], "dflt", b, sizeof(b));
    EXPECT_EQ(na, nb);
    // Compares one byte past the end of the result as well. A value of 9 characters takes 10 bytes
    // with its terminator, and 11 are compared; a list counts its inner terminators but not the
    // final one, so there too the last byte compared lies behind the result. Both buffers started
    // with the same filler, so a write too far by just one of the two readers shows.
    EXPECT_EQ(std::memcmp(a, b, na + 2), 0) << (k[0] ? k[0] : "") << "/" << (k[1] ? k[1] : "");
  }
  // The file now says "changed", while the snapshot must still answer with the old text.
  WritePrivateProfileStringA("MPGVOUT", "CPUFeatures", "changed", path.c_str());
  char buf[64];
  snap.GetString("MPGVOUT", "CPUFeatures", "", buf, sizeof(buf));
  EXPECT_STREQ(buf, "sse, sse2");
  // A snapshot of a file that doesn't exist is usable and answers with the defaults.
  const PrivateProfileSnapshot none((dir_ + "/none.ini").c_str());
  EXPECT_EQ(none.GetString("MPGVOUT", "Trace", "d", buf, sizeof(buf)), 1u);
  EXPECT_STREQ(buf, "d");
}

TEST_F(ProfileTest, StringReadsCutToTheBuffer) {
  const std::string path = write("b.ini", "[s]\nk=abcdefgh\n");
  char buf[8];
  std::memset(buf, 'Z', sizeof(buf));
  // The size counts the terminator: 5 bytes hold "abcd" and a zero, and the 4 characters are what
  // is returned.
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buf, 5, path.c_str()), 4u);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(buf[5], 'Z');  // nothing written past the size
  // One byte has room for the terminator alone, so the result is an empty string.
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buf, 1, path.c_str()), 0u);
  EXPECT_EQ(buf[0], '\0');
  buf[0] = 'Z';
  // With size 0 not even a terminator may be written, which the filler put back just above shows.
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buf, 0, path.c_str()), 0u);
  EXPECT_EQ(buf[0], 'Z');
  // A default is cut by the same rule as a value: 4 bytes hold "012" and a zero.
  EXPECT_EQ(GetPrivateProfileStringA("s", "missing", "0123456789", buf, 4, path.c_str()), 3u);
  EXPECT_STREQ(buf, "012");
}

TEST_F(ProfileTest, NullKeyListsTheSectionsKeys) {
  const std::string path = write("a.ini", kIni);
  char buf[512];
  DWORD n = GetPrivateProfileStringA("zadudod", nullptr, "ignored", buf, sizeof(buf), path.c_str());
  // The literal adds a zero of its own, which stands for the terminator that ends the list. The
  // names take 7 + 12 = 19 bytes with their terminators, and 19 is returned; the comparison covers
  // all 20.
  const char expected[] = "MT_OFF\0CPUFeatures\0";
  EXPECT_EQ(n, sizeof(expected) - 1);
  EXPECT_EQ(std::memcmp(buf, expected, sizeof(expected)), 0);  // with the final extra terminator

  // The first MPGVOUT section's keys, each once.
  n = GetPrivateProfileStringA("MPGVOUT", nullptr, "", buf, sizeof(buf), path.c_str());
  std::vector<std::string> keys;
  // Steps from name to name and stops at an empty one, so it relies on the extra terminator at the
  // end of the list.
  for (const char* p = buf; *p; p += std::strlen(p) + 1) keys.push_back(p);
  // The names come in file order and in the spelling of the file. `Trace` appears once despite its
  // second line; the comment line, the line without "=" and `Later` from the repeated section are
  // left out.
  EXPECT_EQ(keys, (std::vector<std::string>{"Trace", "MT_OFF", "CQT_I", "Words", "Quoted", "HalfQuoted", "Empty",
                                            "NoDigits", "Plus", "Huge", "CPUFeatures"}));

  // Cut: the last name shortened, two terminators, size - 2 returned.
  std::memset(buf, 'Z', sizeof(buf));
  // Ten bytes hold "MT_OFF", its terminator, one letter of the next name and two zeros: 6 + 1 + 1
  // + 2. The return value 8 leaves out those two zeros.
  n = GetPrivateProfileStringA("zadudod", nullptr, "", buf, 10, path.c_str());
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(std::memcmp(buf, "MT_OFF\0C\0\0", 10), 0);
  EXPECT_EQ(buf[10], 'Z');

  // A missing section lists nothing.
  n = GetPrivateProfileStringA("Nope", nullptr, "dflt", buf, sizeof(buf), path.c_str());
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], '\0');

  // A null section lists the sections.
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof(buf), path.c_str());
  // The repeated `[MpgVout]` isn't listed again, and the spaces inside `[ zadudod ]` are gone.
  // Each name takes 8 bytes with its terminator, so 16 is returned.
  const char sections[] = "MPGVOUT\0zadudod\0";
  EXPECT_EQ(n, sizeof(sections) - 1);
  EXPECT_EQ(std::memcmp(buf, sections, sizeof(sections)), 0);
}

TEST_F(ProfileTest, WriteCreatesUpdatesAndDeletes) {
  const std::string path = dir_ + "/w.ini";
  char buf[64];
  // The file doesn't exist yet; the first write creates it together with the section.
  EXPECT_TRUE(WritePrivateProfileStringA("Video", "Bitrate", "5000000", path.c_str()));
  EXPECT_EQ(GetPrivateProfileIntA("Video", "Bitrate", 0, path.c_str()), 5000000u);
  EXPECT_TRUE(WritePrivateProfileStringA("Video", "Width", "720", path.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Audio", "Layer", "2", path.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("video", "BITRATE", "4000000", path.c_str()));  // update, any case
  EXPECT_EQ(GetPrivateProfileIntA("Video", "Bitrate", 0, path.c_str()), 4000000u);
  // The update changed the value alone: section and key keep the spelling of their first write,
  // and the key keeps its place before `Width`. A new section is set off by an empty line.
  EXPECT_EQ(read(path), "[Video]\nBitrate=4000000\nWidth=720\n\n[Audio]\nLayer=2\n");

  EXPECT_TRUE(WritePrivateProfileStringA("Video", "Bitrate", nullptr, path.c_str()));  // delete the key
  // The default -1 can't be mistaken for the old value, so it proves that the key is gone.
  EXPECT_EQ(GetPrivateProfileIntA("Video", "Bitrate", -1, path.c_str()), UINT(-1));
  EXPECT_EQ(GetPrivateProfileIntA("Video", "Width", 0, path.c_str()), 720u);
  EXPECT_TRUE(WritePrivateProfileStringA("Video", "Missing", nullptr, path.c_str()));  // nothing to do

  EXPECT_TRUE(WritePrivateProfileStringA("Video", nullptr, nullptr, path.c_str()));  // delete the section
  EXPECT_EQ(GetPrivateProfileStringA("Video", "Width", "gone", buf, sizeof(buf), path.c_str()), 4u);
  EXPECT_STREQ(buf, "gone");
  EXPECT_EQ(GetPrivateProfileIntA("Audio", "Layer", 0, path.c_str()), 2u);

  EXPECT_TRUE(WritePrivateProfileStringA("Audio", "Name", "  spaced  ", path.c_str()));
  // The spaces around the value don't survive a write and a read without quotes: 6 characters come
  // back.
  EXPECT_EQ(GetPrivateProfileStringA("Audio", "Name", "", buf, sizeof(buf), path.c_str()), 6u);
  EXPECT_STREQ(buf, "spaced");

  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", path.c_str()));
  // Folders on the way to a private file aren't created, so this write fails. For win.ini they
  // are, as WinIniIsNamedByTheEnvironment checks.
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", (dir_ + "/no/such/dir.ini").c_str()));
  // No temporary file is left behind.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(ProfileTest, WriteKeepsCommentsAndOtherLines) {
  const std::string path = write("c.ini",
                                 "; settings\r\n"
                                 "[A]\r\n"
                                 "x=1\r\n"
                                 "; keep me\r\n"
                                 "[B]\r\n"
                                 "y=2\r\n");
  EXPECT_TRUE(WritePrivateProfileStringA("A", "x", "10", path.c_str()));
  // A new key goes right behind the last key of its section, here between `x` and the comment, and
  // takes the CR LF ending of the file.
  EXPECT_TRUE(WritePrivateProfileStringA("A", "z", "3", path.c_str()));
  EXPECT_EQ(read(path), "; settings\r\n[A]\r\nx=10\r\nz=3\r\n; keep me\r\n[B]\r\ny=2\r\n");
  // Deleting a section takes everything from its header up to the next header, so "; keep me" goes
  // too. The comment before the first header belongs to no section and stays.
  EXPECT_TRUE(WritePrivateProfileStringA("A", nullptr, nullptr, path.c_str()));
  EXPECT_EQ(read(path), "; settings\r\n[B]\r\ny=2\r\n");
}

TEST_F(ProfileTest, WinIniIsNamedByTheEnvironment) {
  const std::string path = write("win.ini", "[H264VOUT]\nTrace=2\nDisplaySettings=0\n");
  const char* old = std::getenv("ZANDU_WIN_INI");
  // The text is copied because the calls to setenv below may invalidate the pointer from getenv.
  // From here on `old` only tells whether the variable was set at all. The other two variables are
  // handled the same way.
  std::string saved = old ? old : "";
  setenv("ZANDU_WIN_INI", path.c_str(), 1);
  EXPECT_EQ(platform_win_ini_path(), path);
  EXPECT_EQ(GetProfileIntA("H264VOUT", "Trace", 0), 2u);
  EXPECT_EQ(GetProfileIntA("H264VOUT", "Missing", 4), 4u);
  char buf[32];
  EXPECT_EQ(GetProfileStringA("H264VOUT", "DisplaySettings", "", buf, sizeof(buf)), 1u);
  EXPECT_STREQ(buf, "0");
  EXPECT_TRUE(WriteProfileStringA("MPGVOUT", "MT_OFF", "1"));
  EXPECT_EQ(GetProfileIntA("MPGVOUT", "MT_OFF", 0), 1u);
  // The same file read as a private one: the write to MPGVOUT has left the other section as it
  // was.
  EXPECT_EQ(GetPrivateProfileIntA("H264VOUT", "Trace", 0, path.c_str()), 2u);

  // Defaults: $XDG_CONFIG_HOME/zandu/win.ini, else ~/.config/zandu/win.ini.
  unsetenv("ZANDU_WIN_INI");
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  std::string saved_xdg = old_xdg ? old_xdg : "";
  const char* old_home = std::getenv("HOME");
  std::string saved_home = old_home ? old_home : "";
  // This folder doesn't exist yet. Asking for the path doesn't need it, and the write below has to
  // create it.
  setenv("XDG_CONFIG_HOME", (dir_ + "/xdg").c_str(), 1);
  EXPECT_EQ(platform_win_ini_path(), dir_ + "/xdg/zandu/win.ini");
  EXPECT_TRUE(WriteProfileStringA("ZADUDOD", "MT_OFF", "1"));  // creates the folders of win.ini
  EXPECT_EQ(GetPrivateProfileIntA("ZADUDOD", "MT_OFF", 0, (dir_ + "/xdg/zandu/win.ini").c_str()), 1u);
  unsetenv("XDG_CONFIG_HOME");
  // Only the path is formed from this folder; nothing is read or written there.
  setenv("HOME", "/home/tester", 1);
  EXPECT_EQ(platform_win_ini_path(), "/home/tester/.config/zandu/win.ini");

  // The environment belongs to the whole process, so it is put back for later tests. The checks
  // above are all EXPECT, which don't leave the function, so a failed one can't skip this.
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
  else unsetenv("HOME");
  // No else is needed: the variable was already removed above.
  if (old_xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  if (old) setenv("ZANDU_WIN_INI", saved.c_str(), 1);
  else unsetenv("ZANDU_WIN_INI");
}

}  // namespace
