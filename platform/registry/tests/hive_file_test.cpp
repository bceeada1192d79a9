// The hive file: seen by another process at once, shared by concurrent writers, kept whole
// when a write fails, never overwritten when damaged; and its text form.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "hive.h"
#include "registry_fixture.h"

namespace {

std::string helper() { return zandu_test::bin_dir() + "/registry_helper"; }

std::string file_text(const std::string& path) {
  std::vector<uint8_t> b = zandu_test::read_file(path);
  return std::string(b.begin(), b.end());
}

// Waits until the file's last change lies more than a second back (the hive is settled at the
// next read).
void wait_until_settled(const std::string& path) {
  for (;;) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const auto changed = std::max(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                                  st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec);
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec * 1000000000LL + now.tv_nsec > changed + 1100000000LL) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A REG_DWORD value, 0xEEEEEEEE when it cannot be read.
DWORD query_dword(HKEY k, const char* name) {
  DWORD v = 0xFFFFFFFF, size = 4;
  const LONG r = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
  return r == ERROR_SUCCESS ? v : DWORD(0xEEEEEEEE);
}

// Rewrites the hive file in place, the same length: the last digit of the dword line `line`
// (e.g. "\"v\"=dword:00000001") becomes `digit`.
void rewrite_dword_digit(const std::string& path, const std::string& line, char digit) {
  const std::string text = file_text(path);
  const size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos) << text;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, &digit, 1, static_cast<off_t>(at + line.size() - 1)), 1);
  ::close(fd);
}

}  // namespace

TEST_F(RegistryTest, AnotherProcessSeesEachValueOnceTheCallReturned) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Seen", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const DWORD dw = 0x01020304;
  ASSERT_EQ(RegSetValueExA(k, "a", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), 4), ERROR_SUCCESS);
  EXPECT_EQ(zandu_test::run({helper(), "read", "Software\\Seen", "a"}).out, "4 04030201\n");
  ASSERT_EQ(RegSetValueExA(k, "a", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  EXPECT_EQ(zandu_test::run({helper(), "read", "Software\\Seen", "a"}).out, "3 \n");
  ASSERT_EQ(RegSetValueExA(k, "s", 0, REG_SZ, reinterpret_cast<const BYTE*>("hi"), 3), ERROR_SUCCESS);
  EXPECT_EQ(zandu_test::run({helper(), "read", "Software\\Seen", "s"}).out, "1 686900\n");
  ASSERT_EQ(RegDeleteValueA(k, "s"), ERROR_SUCCESS);
  EXPECT_EQ(zandu_test::run({helper(), "read", "Software\\Seen", "s"}).out, "error 2\n");
  // And this process sees what the other one wrote.
  ASSERT_TRUE(zandu_test::run({helper(), "write", "Software\\Seen", "x", "1"}).ok());
  DWORD v = 9, size = 4;
  EXPECT_EQ(RegQueryValueExA(k, "x0", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 0u);
  RegCloseKey(k);
}

// A hive whose file has not changed for a while is kept by the file's stamp and not read again;
// each kind of change of the file after that (replaced by another process, rewritten in place
// with the same length) is still seen at the next call.
TEST_F(RegistryTest, SettledHiveStillSeesEveryChangeOfItsFile) {
  const std::string path = hive_file("HKEY_CURRENT_USER.reg");
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Settled", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueExA(k, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  auto query = [&](const char* name) { return query_dword(k, name); };
  // Until the file's last change lies more than a second back, then one read that keeps it.
  auto settle = [&] {
    wait_until_settled(path);
    ASSERT_NE(query("v"), DWORD(0xEEEEEEEE));
  };
  settle();
  EXPECT_EQ(query("v"), 1u);
  // Replaced by another process.
  ASSERT_TRUE(zandu_test::run({helper(), "write", "Software\\Settled", "w", "1"}).ok());
  EXPECT_EQ(query("w0"), 0u);
  settle();
  // Rewritten in place, the same length: "dword:00000001" becomes "dword:00000007".
  rewrite_dword_digit(path, "\"v\"=dword:00000001", '7');
  EXPECT_EQ(query("v"), 7u);
  RegCloseKey(k);
}

// A settled hive is read, and set to what it holds, without its lock file (the lock file
// removed is not made again); a change is still made under it, and a value another process
// changed since is written even where this process's tree held it already.
TEST_F(RegistryTest, SettledHiveIsReadAndSetUnchangedWithoutItsLockFile) {
  const std::string path = hive_file("HKEY_CURRENT_USER.reg");
  const std::string lock = path + ".lock";
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quiet", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const DWORD five = 5, six = 6;
  auto set = [&](const char* name, const DWORD& v) {
    return RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  };
  auto query = [&](const char* name) { return query_dword(k, name); };
  auto lock_exists = [&] { return ::access(lock.c_str(), F_OK) == 0; };
  ASSERT_EQ(set("x1", five), ERROR_SUCCESS);
  wait_until_settled(path);
  ASSERT_EQ(query("x1"), 5u);  // the read that finds it settled
  ASSERT_EQ(::unlink(lock.c_str()), 0);

  EXPECT_EQ(query("x1"), 5u);
  EXPECT_EQ(set("x1", five), ERROR_SUCCESS);
  HKEY again = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quiet", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &again,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(again);
  EXPECT_FALSE(lock_exists());

  // A change takes the lock and reaches the file.
  EXPECT_EQ(set("x1", six), ERROR_SUCCESS);
  EXPECT_TRUE(lock_exists());
  EXPECT_EQ(zandu_test::run({helper(), "read", "Software\\Quiet", "x1"}).out, "4 06000000\n");

  // Another process sets x1 to 1 (x0 to 0); this process's tree still holds 6, and setting 6 is
  // written.
  wait_until_settled(path);
  ASSERT_EQ(query("x1"), 6u);
  ASSERT_TRUE(zandu_test::run({helper(), "write", "Software\\Quiet", "x", "2"}).ok());
  EXPECT_EQ(set("x1", six), ERROR_SUCCESS);
  EXPECT_EQ(zandu_test::run({helper(), "read", "Software\\Quiet", "x1"}).out, "4 06000000\n");
  EXPECT_EQ(query("x0"), 0u);
  RegCloseKey(k);
}

// In a value batch a settled hive's file is checked at the first call only: the calls after it
// use the tree that check found, a change this process makes still reaches the file, and
// `Unchanged` tells whether the file changed meanwhile (a value set to what the old tree held
// is then not in the file until it is set again outside the batch).
TEST_F(RegistryTest, ValueBatchChecksASettledHiveOnce) {
  const std::string path = hive_file("HKEY_CURRENT_USER.reg");
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Batch", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  auto set = [&](const char* name, DWORD v) {
    return RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  };
  auto query = [&](const char* name) { return query_dword(k, name); };
  auto settle = [&] {
    wait_until_settled(path);
    ASSERT_NE(query("a"), DWORD(0xEEEEEEEE));
  };
  ASSERT_EQ(set("a", 5), ERROR_SUCCESS);
  settle();
  {
    zandu_registry::ValueBatch batch;
    EXPECT_EQ(query("a"), 5u);  // the check
    rewrite_dword_digit(path, "\"a\"=dword:00000005", '7');
    EXPECT_EQ(query("a"), 5u);
    EXPECT_EQ(set("a", 5), ERROR_SUCCESS);  // found there: not written
    EXPECT_FALSE(batch.Unchanged());
  }
  EXPECT_EQ(query("a"), 7u);
  ASSERT_EQ(set("a", 5), ERROR_SUCCESS);
  EXPECT_EQ(zandu_test::run({helper(), "read", "Software\\Batch", "a"}).out, "4 05000000\n");

  settle();
  {
    zandu_registry::ValueBatch batch;
    EXPECT_EQ(query("a"), 5u);
    EXPECT_EQ(set("b", 6), ERROR_SUCCESS);
    EXPECT_EQ(zandu_test::run({helper(), "read", "Software\\Batch", "b"}).out, "4 06000000\n");
    EXPECT_EQ(query("b"), 6u);
    EXPECT_EQ(query("a"), 5u);
    EXPECT_TRUE(batch.Unchanged());
  }
  RegCloseKey(k);
}

// A batch opened while a thread ends, after the thread's own objects were destroyed (a filter
// that saves its settings from its destructor, run from an exit handler or a thread_local's
// destructor), still checks and writes: the value reaches the file.
TEST_F(RegistryTest, ValueBatchWorksWhileItsThreadEnds) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\BatchAtEnd", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  struct SavesAtEnd {
    HKEY key = nullptr;
    ~SavesAtEnd() {
      zandu_registry::ValueBatch batch;
      const DWORD v = 9;
      RegSetValueExA(key, "late", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    }
  };
  std::thread([k] {
    // Made before the thread's first batch, so destroyed after what that batch left behind.
    thread_local SavesAtEnd saver;
    saver.key = k;
    zandu_registry::ValueBatch batch;
    EXPECT_NE(query_dword(k, "late"), 9u);
  }).join();
  EXPECT_EQ(query_dword(k, "late"), 9u);
  EXPECT_EQ(zandu_test::run({helper(), "read", "Software\\BatchAtEnd", "late"}).out, "4 09000000\n");
  RegCloseKey(k);
}

TEST_F(RegistryTest, TwoProcessesWritingOneHiveLoseNothing) {
  constexpr int kCount = 1000;
  zandu_test::RunResult a, b;
  std::thread ta([&] { a = zandu_test::run({helper(), "write", "Software\\Both", "a", std::to_string(kCount)}); });
  std::thread tb([&] { b = zandu_test::run({helper(), "write", "Software\\Both", "b", std::to_string(kCount)}); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a.ok()) << a.exit_code << a.err;
  ASSERT_TRUE(b.ok()) << b.exit_code << b.err;
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Both", 0, KEY_READ, &k), ERROR_SUCCESS);
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kCount; ++i) {
      DWORD v = 0xFFFFFFFF, size = 4;
      const std::string name = prefix + std::to_string(i);
      ASSERT_EQ(RegQueryValueExA(k, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS)
          << name;
      ASSERT_EQ(v, static_cast<DWORD>(i));
    }
  }
  RegCloseKey(k);
}

TEST_F(RegistryTest, WriteFailingBeforeItsRenameLeavesTheOldFile) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Full", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const DWORD v = 5;
  ASSERT_EQ(RegSetValueExA(k, "kept", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  const std::string before = file_text(hive_file("HKEY_CURRENT_USER.reg"));
  // Files of this process may not grow past 4 KiB: the temporary file cannot be written.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<BYTE> big(8192, 0x5A);
  const LONG r = RegSetValueExA(k, "big", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size()));
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(r, ERROR_CANTWRITE);
  EXPECT_EQ(file_text(hive_file("HKEY_CURRENT_USER.reg")), before);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(k, "big", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExA(k, "kept", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  RegCloseKey(k);
}

// Setting a value to the type and data it holds leaves the file as it is (no replacement: the
// same inode); any difference, or a hive file removed meanwhile, writes it.
TEST_F(RegistryTest, SettingWhatAValueHoldsDoesNotWriteTheFile) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Same", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const std::string path = hive_file("HKEY_CURRENT_USER.reg");
  auto inode = [&] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  const DWORD five = 5, six = 6;
  const BYTE* p5 = reinterpret_cast<const BYTE*>(&five);
  ASSERT_EQ(RegSetValueExA(k, "Value", 0, REG_DWORD, p5, 4), ERROR_SUCCESS);
  struct Row {
    const char* what;
    const char* name;
    DWORD type;
    const DWORD* data;
    bool writes;
  };
  const Row rows[] = {
      {"the same", "Value", REG_DWORD, &five, false},
      {"the same, other spelling", "VALUE", REG_DWORD, &five, false},
      {"other data", "Value", REG_DWORD, &six, true},
      {"back", "Value", REG_DWORD, &five, true},
      {"other type, same bytes", "Value", REG_BINARY, &five, true},
      {"a new value", "Other", REG_DWORD, &five, true},
  };
  for (const Row& r : rows) {
    const ino_t before = inode();
    const std::string text = file_text(path);
    ASSERT_EQ(RegSetValueExA(k, r.name, 0, r.type, reinterpret_cast<const BYTE*>(r.data), 4), ERROR_SUCCESS) << r.what;
    EXPECT_EQ(inode() != before, r.writes) << r.what;
    if (!r.writes) {
      EXPECT_EQ(file_text(path), text) << r.what;
    }
  }
  EXPECT_NE(file_text(path).find("\"Value\"=hex(3):05,00,00,00"), std::string::npos) << file_text(path);
  // The file removed: the value the process saw last is written again.
  RegCloseKey(k);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Same", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, "Other", 0, REG_DWORD, p5, 4), ERROR_SUCCESS);
  EXPECT_NE(file_text(path).find("\"Other\"=dword:00000005"), std::string::npos) << file_text(path);
  RegCloseKey(k);
}

TEST_F(RegistryTest, DamagedHiveIsNeverOverwritten) {
  const std::string damaged = "ZANDU REGISTRY 1\n[Software]\n\"v\"=dword:12\n";
  ASSERT_TRUE(zandu_test::write_file(hive_file("HKEY_CURRENT_USER.reg"), damaged.data(), damaged.size()));
  ::setenv("ZANDU_DEBUG_OUTPUT", "1", 1);
  testing::internal::CaptureStderr();
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_BADDB);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k), ERROR_BADDB);
  const std::string said = testing::internal::GetCapturedStderr();
  ::unsetenv("ZANDU_DEBUG_OUTPUT");
  EXPECT_NE(said.find("line 3: bad value line"), std::string::npos) << said;
  EXPECT_EQ(file_text(hive_file("HKEY_CURRENT_USER.reg")), damaged);
  // Other hives still work.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Debug", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

TEST(HiveText, ParsesWhatItWritesAndRefusesDamage) {
  zandu_registry::Key root;
  root.values.push_back({"", REG_SZ, {'r', 0, 0, 0}});
  zandu_registry::Key& a = root.add_subkey("A]%\x01");
  a.values.push_back({"v\"\\\n", 0x7FFFFFFF, {1, 2, 3}});
  a.add_subkey("B").values.push_back({"q", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}});
  const std::string text = zandu_registry::serialise_hive(root);
  std::string why;
  auto back = zandu_registry::parse_hive(text, &why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(zandu_registry::serialise_hive(*back), text);
  struct Row {
    const char* text;
    const char* reason;
  } rows[] = {
      {"", "line 0: empty file"},
      {"REGEDIT4\n", "line 1: not a registry hive"},
      {"ZANDU REGISTRY 1\n\"v\"=dword:00000001\n", "line 2: value outside a key"},
      {"ZANDU REGISTRY 1\n[A\\\\B]\n", "line 2: bad key name"},
      {"ZANDU REGISTRY 1\n[A%4]\n", "line 2: bad key name"},
      {"ZANDU REGISTRY 1\n[A]\n\"v\"=hex(3):0,11\n", "line 3: bad value line"},
      {"ZANDU REGISTRY 1\n[A]\n\"v\"=hex(3):00,\n", "line 3: bad value line"},
      {"ZANDU REGISTRY 1\n[A]\n\"v\"=sz:\"open\n", "line 3: bad value line"},
      {"ZANDU REGISTRY 1\n[A]\n\"v\"=dword:1\n\"V\"=dword:00000002\n", "line 3: bad value line"},
      {"ZANDU REGISTRY 1\n[A]\n\"v\"=dword:00000001\n\"V\"=dword:00000002\n", "a value is given twice"},
  };
  for (const Row& r : rows) {
    EXPECT_FALSE(zandu_registry::parse_hive(r.text, &why)) << r.text;
    EXPECT_EQ(why, r.reason) << r.text;
  }
}

// Names: equal and ordered without regard to ASCII case only; other bytes compare as they are
// (unsigned), and a prefix orders first.
TEST(HiveText, NamesFoldAsciiCaseOnly) {
  using zandu_registry::name_equal;
  using zandu_registry::name_less;
  struct Row {
    const char* a;
    const char* b;
    bool equal, less, greater;
  };
  const Row rows[] = {
      {"Software", "SOFTWARE", true, false, false}, {"abc", "abd", false, true, false},
      {"ab", "abc", false, true, false},            {"abc", "AB", false, false, true},
      {"a_", "A^", false, false, true},             {"\xC3\xA9", "\xC3\x89", false, false, true},
      {"z", "\x80", false, true, false},           {"", "", true, false, false},
      {"[", "a", false, false, true},
      // Longer than a word of eight bytes: alike, by case only, differing past a case-only word.
      {"Korvane (Zandu) MPEG", "KORVANE (zandu) mpeg", true, false, false},
      {"Korvane (Zandu) A", "Korvane (Zandu) B", false, true, false},
      {"Korvane (Zandu)", "Korvane (Zandu)x", false, true, false},
      {"ABCDEFGHijk", "abcdefghijl", false, true, false},
      {"abcdefgh_", "ABCDEFGH^", false, false, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(name_equal(r.a, r.b), r.equal) << r.a << " " << r.b;
    EXPECT_EQ(name_less(r.a, r.b), r.less) << r.a << " " << r.b;
    EXPECT_EQ(name_less(r.b, r.a), r.greater) << r.a << " " << r.b;
  }
}

// A lookup from any hint finds what a walk over the names finds, and leaves the hint past it.
TEST(HiveText, ValueLookupFromAHintFindsWhatAWalkFinds) {
  zandu_registry::Key k;
  for (const char* n : {"Alpha", "beta", "Gamma", "delta"}) k.values.push_back(zandu_registry::Value{n, 4, {}});
  for (const char* n : {"alpha", "BETA", "gamma", "Delta", "epsilon", ""}) {
    for (size_t start = 0; start <= k.values.size() + 1; ++start) {
      size_t hint = start;
      zandu_registry::Value* want = k.find_value(n);
      EXPECT_EQ(k.find_value(n, hint), want) << n << " " << start;
      if (want) {
        EXPECT_EQ(hint, size_t(want - k.values.data()) + 1) << n << " " << start;
      } else {
        EXPECT_EQ(hint, start) << n;
      }
    }
  }
}

TEST_F(RegistryTest, ThreadsWritingOneHiveLoseNothing) {
  constexpr int kThreads = 4, kValues = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      HKEY k = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Threads", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                nullptr),
                ERROR_SUCCESS);
      for (int i = 0; i < kValues; ++i) {
        const DWORD v = static_cast<DWORD>(t * 1000 + i);
        const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
        ASSERT_EQ(RegSetValueExA(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
      }
      RegCloseKey(k);
    });
  }
  for (auto& th : threads) th.join();
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Threads", 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD count = 0;
  for (;; ++count) {
    char name[32];
    DWORD chars = sizeof name;
    if (RegEnumValueA(k, count, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
  }
  EXPECT_EQ(count, static_cast<DWORD>(kThreads * kValues));
  RegCloseKey(k);
}
