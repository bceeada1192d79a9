// The debug log: where its settings come from (ini file before registry, the registry key
// completed), the selection of categories, the release switch, the header with and without a
// version, the line layout under a fixed clock, the message cut, and whole lines from
// concurrent writers.
// std::regex instantiations of the standard library warn spuriously under -O2.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "Logging.h"
#include "com/api.h"
#include "graph/graph.h"
#include "registry/registry.h"
#include "registry_fixture.h"
#include "win32/module.h"
#include "win32/system.h"
#include "zandu_test/peers.h"

namespace {

// Binary mode keeps the bytes as written, so line feeds and message lengths can be compared
// exactly. A file that can't be opened gives an empty string, which then shows up as a wrong line
// count or a failed search in the caller.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each piece keeps its line feed, so a regex match on it also checks how the line ends. A last
// piece without a line feed is still returned: "a\nb" gives "a\n" and "b", since end falls back to
// the last index, 2. Empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size() - 1;
    lines.push_back(text.substr(at, end + 1 - at));
    at = end + 1;
  }
  return lines;
}

class LogTest : public RegistryTest {
 protected:
  // The expected lines hold a fixed hour, so both the clock and the time zone are pinned; with the
  // machine's own zone a conversion to local time could print another hour. tzset() has to follow
  // setenv() for the change to take effect.
  void SetUp() override {
    RegistryTest::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 2026-03-04 13:04:05 UTC
    platform_set_wall_clock(1772629445000LL);
  }
  // Clearing the variable here rather than in the test that sets it covers a test that ends early
  // at a failed ASSERT. TZ stays at UTC for the rest of the process.
  void TearDown() override {
    platform_clear_wall_clock();
    ::unsetenv("ZANDU_DEBUG_OUTPUT");
    RegistryTest::TearDown();
  }
  // Nothing creates this file. The path only gives the log its module name and the directory in
  // which the ini file lies.
  std::string Module() const { return module_dir_.file("zandumpgdmx.so"); }
  std::string Ini() const { return module_dir_.file("zandumpgdmx.ini"); }
  std::string LogFile() const { return module_dir_.file("log.txt"); }
  void WriteIni(const std::string& body) {
    // The temporary stream is closed at the end of this statement, so the settings are on disk
    // before a Logging is built. An earlier ini file is replaced.
    std::ofstream(Ini()) << "[Debug]\n" << body;
  }
  // A log that writes everything of TRACE up to level 9 into the file.
  void WriteTraceIni() { WriteIni("TRACE=9\nERROR=1\nEnableInRelease=1\nLogToFile=" + LogFile() + "\n"); }
  // The version is passed on as a pointer, so the caller's object has to outlive the setup; null
  // asks for a header without a version.
  LoggingSetup Setup(const ModuleVersion* version = nullptr) const { return LoggingSetup{Module(), version}; }

  // Configures the module's own log (this program's name under the registry key) to write
  // TRACE and ERROR lines into LogFile(); the program's name.
  std::string ConfigureModuleLog() {
    // The function is linked into this test program, so its address leads to the program's own
    // path, and the program's file name becomes the registry key.
    const std::string program = platform_module_path(reinterpret_cast<const void*>(&ZanduMpgDmxVersion));
    const std::string name = program.substr(program.find_last_of('/') + 1);
    HKEY key = nullptr;
    // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Debug\\" + name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    RegSetValueExA(key, "TRACE", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    RegSetValueExA(key, "ERROR", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    RegSetValueExA(key, "EnableInRelease", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    const std::string path = LogFile();
    // The size of a REG_SZ value counts the terminating zero, hence the + 1.
    RegSetValueExA(key, "LogToFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()), DWORD(path.size() + 1));
    RegCloseKey(key);
    return name;
  }

  zandu_test::TempDir module_dir_;
};

// Hour, minute and second carry no leading zeros, so 13:04:05 is written 13:4:5. The number after
// them is matched by its shape alone: one digit, a point and six decimals.
const char kLinePrefix[] = R"(zandumpgdmx\.so 13:4:5 [0-9]\.[0-9]{6} )";

}  // namespace

TEST_F(LogTest, IniFileBeatsRegistry) {
  WriteIni("");  // present but setting nothing
  Logging log(Setup());
  EXPECT_FALSE(log.IsEnabled());
  HKEY key = nullptr;
  // Without an ini file the log creates this key, as the next test shows. Its absence here means
  // that an ini file, even one that sets nothing, keeps the log away from the registry.
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Debug\\zandumpgdmx.so", 0, KEY_READ, &key), ERROR_SUCCESS);
}

TEST_F(LogTest, RegistryKeyIsCompleted) {
  {
    Logging log(Setup());
    EXPECT_FALSE(log.IsEnabled());
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Debug\\zandumpgdmx.so", 0, KEY_READ, &key), ERROR_SUCCESS);
  for (int i = 0; i < Logging::kCategories; ++i) {
    // The value starts at 7, so a query that leaves the buffer untouched can't pass for the
    // expected 0. The "x" in the text buffer below serves the same end.
    DWORD type = 0, value = 7, size = sizeof(value);
    ASSERT_EQ(RegQueryValueExA(key, Logging::CategoryName(i), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS)
        << Logging::CategoryName(i);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 0u);
  }
  char text[16] = "x";
  DWORD type = 0, size = sizeof(text);
  ASSERT_EQ(RegQueryValueExA(key, "LogToFile", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(text, "");
  DWORD value = 0;
  // RegQueryValueExA writes the length it found back into size, so size is set anew before the
  // next query.
  size = sizeof(value);
  EXPECT_NE(RegQueryValueExA(key, "EnableInRelease", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);  // a missing release switch is not written
  RegCloseKey(key);
}

TEST_F(LogTest, RegistrySettingsAreRead) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Debug\\zandumpgdmx.so", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const DWORD three = 3, one = 1;
  RegSetValueExA(key, "MEMORY", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&three), 4);
  RegSetValueExA(key, "EnableInRelease", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  const std::string path = LogFile();
  RegSetValueExA(key, "LogToFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()), DWORD(path.size() + 1));
  RegCloseKey(key);
  Logging log(Setup());
  EXPECT_TRUE(log.IsEnabled());
  EXPECT_TRUE(log.IsReleaseEnabled());
  // Category 2 is MEMORY, the one given the value 3 above.
  EXPECT_EQ(log.Threshold(2), 3u);
  EXPECT_STREQ(log.LogFilePath(), path.c_str());
}

// Bit i of the mask stands for category i. Select returns the lowest category whose bit is set and
// whose threshold is not below the level, or -1 if there is none. For mask 0x12, bits 1 and 4, at
// level 2, TRACE with threshold 1 fails and ERROR with 5 passes, so the result is 4. A category
// missing from the ini has threshold 0 and passes nothing, as mask 0x1 shows.
TEST_F(LogTest, SelectionTable) {
  WriteIni("TRACE=1\nERROR=5\nMEMORY=3\nCUSTOM5=2\n");
  Logging log(Setup());
  struct Row {
    uint32_t mask, level;
    int category;
  } rows[] = {
      {0x12, 2, 4},    // TRACE passes only level 1: the ERROR line
      {0x12, 1, 1},    // the lowest passing category
      {0x2, 0, -1},    // level 0 is never written
      {0x400, 1, -1},  // bits above the ten categories mean nothing
      {0x4, 3, 2},     {0x4, 4, -1}, {0x200, 2, 9}, {0x200, 3, -1}, {0x1, 1, -1},
  };
  for (const Row& r : rows) EXPECT_EQ(log.Select(r.mask, r.level), r.category) << r.mask << " " << r.level;
}

TEST_F(LogTest, ReleaseSwitchOffWritesOnlyTheHeader) {
  WriteIni("TRACE=9\nLogToFile=" + LogFile() + "\n");
  ::setenv("ZANDU_DEBUG_OUTPUT", "1", 1);
  // Capturing has to begin before the log is built, because the header is written without any call
  // to Write.
  testing::internal::CaptureStderr();
  {
    Logging log(Setup());
    log.WriteAt(LOGCAT_TRACE, 1, "a.cpp", 1, "not written");
    log.Write(LOGCAT_TRACE, 1, "not written");
  }
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Log of zandumpgdmx.so at time 2026/3/4 13:4:5"), std::string::npos) << out;
  EXPECT_EQ(out.find("not written"), std::string::npos);
  EXPECT_EQ(std::ifstream(LogFile()).good(), false);  // no file is created
}

TEST_F(LogTest, HeaderWithAndWithoutVersion) {
  const ModuleVersion version = {7, 0, 5, 1};
  // The cast gives both list elements one type; a bare nullptr would leave the loop's list without
  // a common type.
  for (const ModuleVersion* v : {&version, static_cast<const ModuleVersion*>(nullptr)}) {
    // The second pass would otherwise start with the first pass's file, and the count of two lines
    // could depend on whether the log appends.
    std::remove(LogFile().c_str());
    WriteTraceIni();
    { Logging log(Setup(v)); }
    const std::vector<std::string> lines = Lines(ReadText(LogFile()));
    ASSERT_EQ(lines.size(), 2u);
    // The header appears as TIMING:0 although the ini sets no threshold for TIMING. A space stands
    // before the line feed with or without a version.
    const std::string expected = std::string(kLinePrefix) + R"(TIMING:0\t Logging\.cpp:[0-9]+ \(tid 0x[0-9A-F]+\)\t)" +
                                 R"(Log of zandumpgdmx\.so at time 2026/3/4 13:4:5)" + (v ? R"( version 7\.0\.5\.1)" : "") +
                                 " \n";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(expected))) << lines[0];
    // rfind with position 0 tests for a prefix: the second header line starts with two tabs and
    // has no module name or time.
    EXPECT_EQ(lines[1].rfind("\t\tOS version: MajorVersion ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(", PlatformId "), std::string::npos);
    EXPECT_NE(lines[1].find(", CSDVersion "), std::string::npos);
  }
}

TEST_F(LogTest, LineLayoutUnderFixedClock) {
  WriteTraceIni();
  {
    Logging log(Setup());
    log.WriteAt(LOGCAT_TRACE, 3, "/src/dir\\DemuxerPinInput.cpp", 42, "Seek tStart %d", 7);
    log.WriteAt(LOGCAT_TRACE, 1, "plain.cpp", 5, "no separator");
    log.Write(LOGCAT_TRACE, 4, "SyncRead 0x%X, 0x%X", 0x10u, 0x20u);
    log.Write(LOGCAT_TRACE, 10, "level above the threshold");
  }
  const std::vector<std::string> lines = Lines(ReadText(LogFile()));
  // Two header lines and three messages; level 10 exceeds the TRACE threshold of 9 and is dropped.
  ASSERT_EQ(lines.size(), 5u);
  const char* expected[] = {
      R"(TRACE:3\t DemuxerPinInput\.cpp:42 \(tid 0x[0-9A-F]+\)\tSeek tStart 7\n)",
      R"(TRACE:1\t plain\.cpp:5 \(tid 0x[0-9A-F]+\)\tno separator\n)",
      R"(TRACE:4\t :0 \(tid 0x[0-9A-F]+\)\tSyncRead 0x10, 0x20\n)",
  };
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(std::regex_match(lines[2 + i], std::regex(std::string(kLinePrefix) + expected[i]))) << lines[2 + i];
}

TEST_F(LogTest, LongMessageIsCut) {
  WriteTraceIni();
  {
    Logging log(Setup());
    const std::string huge(20000, 'x');
    log.Write(LOGCAT_TRACE, 1, "%s", huge.c_str());
  }
  const std::vector<std::string> lines = Lines(ReadText(LogFile()));
  ASSERT_EQ(lines.size(), 3u);
  const size_t tab = lines[2].rfind('\t');
  // The 2 stands for the tab and the line feed. With the tab at index 50 and 10 characters of
  // message the line has 62 bytes, and 62 - 50 - 2 = 10.
  EXPECT_EQ(lines[2].size() - tab - 2, Logging::kMessageSize - 1);  // message between the tab and the line feed
}

// Times count units of 100 ns, so 15000000 is 1.5 seconds. Larger units appear only when reached,
// but then the smaller ones follow even at zero: 86405 seconds give 1 day, 0 hours, 0 minutes and
// 5 seconds.
TEST_F(LogTest, RefTimeText) {
  struct Row {
    int64_t time;
    const char* text;
  } rows[] = {
      {0, "0.000 sec"},
      {15000000, "1.500 sec"},
      {-20000, "-0.002 sec"},
      {(61LL * 60 + 2) * 10000000, "1 hrs 1 mins 2.000 sec"},
      {(86400LL + 5) * 10000000, "1 days 0 hrs 0 mins 5.000 sec"},
  };
  for (const Row& r : rows) EXPECT_STREQ(RefTimeText(r.time).c_str(), r.text);
}

TEST_F(LogTest, ModuleLogAndGraphDump) {
  ConfigureModuleLog();  // before the module's log is first used in this process
  EXPECT_EQ(DumpFilterGraph(nullptr), E_POINTER);
  GraphRegisterBuiltinClasses();
  IFilterGraph* graph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  IBaseFilter* renderer = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&renderer)),
            S_OK);
  graph->AddFilter(renderer, u"Null");
  EXPECT_EQ(DumpFilterGraph(graph), S_OK);
  renderer->Release();
  graph->Release();
  // The module's log is still alive here, unlike the local logs of the other tests, so its lines
  // must already have reached the file.
  const std::string text = ReadText(LogFile());
  EXPECT_NE(text.find(" FAILED hr = 0x80004003\n"), std::string::npos) << text;  // the null graph
  EXPECT_NE(text.find(")\tNull\n"), std::string::npos) << text;
}

namespace {
std::string program_path() { return platform_module_path(reinterpret_cast<const void*>(&ZanduMpgDmxVersion)); }

// Runs at process end after the module log's exit handler (registered later, so run earlier).
void UseLogAfterItsDestruction() {
  Logging::Instance().WriteAt(LOGCAT_TRACE, 1, "late.cpp", 9, "after the exit handler");
}
}  // namespace

// The child's part of the test below; skipped when run on its own.
TEST(LogChild, WritesAcrossItsExit) {
  if (!std::getenv("ZANDU_LOG_CHILD")) GTEST_SKIP() << "the child process of ModuleLogIsRebuiltAfterTheExitHandler";
  // This must come before the first call of Instance(). Registered after it, the function would
  // run while the first log still exists, and no rebuild would be seen.
  std::atexit(UseLogAfterItsDestruction);
  Logging::Instance().Write(LOGCAT_TRACE, 1, "before the exit handler");
  // std::exit runs the exit handlers, which is what the parent wants to observe, and gives the
  // status 0 it checks.
  std::exit(0);
}

TEST_F(LogTest, ModuleLogIsRebuiltAfterTheExitHandler) {
  // The module's own log, in a child process whose exit destroys the log and then uses it again.
  const std::string name = ConfigureModuleLog();
  const std::string path = LogFile();
  // A fresh process (this program, running only the child's part), so no earlier use of the
  // module's log in this process counts.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The variable is set in the child alone, so the parent's run still skips LogChild. execl
  // returns only on failure; 127 then fails the parent's status check, and _exit skips the exit
  // handlers inherited from the parent.
  if (child == 0) {
    ::setenv("ZANDU_LOG_CHILD", "1", 1);
    ::execl(program_path().c_str(), program_path().c_str(), "--gtest_filter=LogChild.WritesAcrossItsExit",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = ReadText(path);
  const size_t before = text.find("before the exit handler");
  // The second search starts one past the first hit. If there is no first hit, npos + 1 wraps to
  // 0, the search fails again and the ASSERT below reports it.
  const size_t second = text.find("Log of " + name, text.find("Log of " + name) + 1);
  const size_t after = text.find("after the exit handler");
  ASSERT_NE(before, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;  // a second header: the log was built again
  ASSERT_NE(after, std::string::npos) << text;
  EXPECT_LT(before, second);
  EXPECT_LT(second, after);
}

class LogThreads : public LogTest {};
TEST_F(LogThreads, ConcurrentLinesStayWhole) {
  WriteTraceIni();
  constexpr int kThreads = 4, kLines = 300;
  {
    Logging log(Setup());
    // The threads use the log by reference and are joined inside its scope, so none can outlive
    // it. The writer number t is captured by value because the loop goes on changing it.
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kLines; ++i) log.Write(LOGCAT_TRACE, 1, "writer %d line %d %s", t, i, "payload-payload");
      });
    for (auto& th : threads) th.join();
  }
  const std::vector<std::string> lines = Lines(ReadText(LogFile()));
  ASSERT_EQ(lines.size(), 2u + kThreads * kLines);
  const std::regex line(std::string(kLinePrefix) +
                        R"(TRACE:1\t :0 \(tid 0x[0-9A-F]+\)\twriter ([0-9]) line ([0-9]+) payload-payload\n)");
  // next[t] is the line number expected from writer t. Writers may interleave freely, but the
  // lines of each must keep their order, so a lost, doubled or swapped line breaks the comparison.
  std::vector<int> next(kThreads, 0);
  for (size_t i = 2; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, line)) << lines[i];
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++);
  }
}
