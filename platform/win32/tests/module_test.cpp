// Loading a sibling library by name from the test's own folder.
#include "win32/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "win32/sync.h"
#include "win32/system.h"

namespace {

constexpr const char* kProbe = "zanduplatformprobe.so";

std::string own_dir() { return platform_module_dir(&platform_module_anchor); }

TEST(Module, OwnPathIsTheTestProgram) {
  const std::string path = platform_module_path(&platform_module_anchor);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  EXPECT_NE(path.find("win32_tests"), std::string::npos) << path;
  EXPECT_EQ(own_dir() + "/" + path.substr(path.rfind('/') + 1), path);
  // The folder the build puts every deliverable in, when the test runner names it.
  if (const char* bin = std::getenv("ZANDU_BIN_DIR")) {
    char resolved[4096];
    ASSERT_NE(realpath(bin, resolved), nullptr);
    EXPECT_EQ(own_dir(), resolved);
  }
  EXPECT_EQ(platform_module_path(nullptr), "");
}

TEST(Module, LoadsTheProbeByNameAndCallsIt) {
  HMODULE m = PLATFORM_LOAD_SIBLING(kProbe);
  ASSERT_NE(m, nullptr) << "expected " << own_dir() << "/" << kProbe;
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(m, "zandu_probe_answer"));
  auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(m, "zandu_probe_add"));
  ASSERT_NE(answer, nullptr);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(add(40, 2), 42);
  // An address inside the probe names the probe and the same folder.
  EXPECT_EQ(platform_module_path(reinterpret_cast<const void*>(answer)), own_dir() + "/" + kProbe);
  auto probe_path = reinterpret_cast<const char* (*)()>(GetProcAddress(m, "zandu_probe_module_path"));
  ASSERT_NE(probe_path, nullptr);
  EXPECT_EQ(std::string(probe_path()), own_dir() + "/" + kProbe);  // its own anchor
  EXPECT_TRUE(FreeLibrary(m));
}

TEST(Module, ShortNameAddsPrefixAndSuffix) {
  EXPECT_EQ(platform_sibling_file_name("mpgvdec"), "zandumpgvdec.so");
  HMODULE m = platform_load_sibling_short("platformprobe", &platform_module_anchor);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(GetProcAddress(m, "zandu_probe_answer"), nullptr);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(platform_load_sibling_short("", &platform_module_anchor), nullptr);
  EXPECT_EQ(platform_load_sibling_short(nullptr, &platform_module_anchor), nullptr);
}

TEST(Module, MissingLibraryOrEntryPointIsNull) {
  EXPECT_EQ(PLATFORM_LOAD_SIBLING("zandunosuchlibrary.so"), nullptr);
  HMODULE m = PLATFORM_LOAD_SIBLING(kProbe);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetProcAddress(m, "zandu_probe_no_such_entry"), nullptr);
  EXPECT_EQ(GetProcAddress(m, reinterpret_cast<const char*>(uintptr_t{3})), nullptr);  // an ordinal
  EXPECT_EQ(GetProcAddress(nullptr, "zandu_probe_answer"), nullptr);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(Module, NamesWithAFolderPartAreRefused) {
  const std::string absolute = own_dir() + "/" + kProbe;
  ASSERT_EQ(access(absolute.c_str(), R_OK), 0);  // it exists: refusal is by the name alone
  const std::string dir_name = own_dir().substr(own_dir().rfind('/') + 1);
  for (const std::string& name : {absolute, std::string("./") + kProbe, "../" + dir_name + "/" + kProbe,
                                  std::string("sub\\") + kProbe, std::string(".."), std::string("."),
                                  std::string("")}) {
    EXPECT_EQ(PLATFORM_LOAD_SIBLING(name.c_str()), nullptr) << name;
  }
  EXPECT_EQ(PLATFORM_LOAD_SIBLING(nullptr), nullptr);
  EXPECT_EQ(platform_load_sibling(kProbe, nullptr), nullptr);  // no caller, no folder
}

TEST(Module, NoSearchPathIsUsed) {
  // A library found only through the search path (the C library) is not beside the caller.
  EXPECT_EQ(PLATFORM_LOAD_SIBLING("libc.so.6"), nullptr);
}

TEST(Module, HandlesCrossModules) {
  HMODULE m = PLATFORM_LOAD_SIBLING(kProbe);
  ASSERT_NE(m, nullptr);
  auto set_event = reinterpret_cast<int (*)(HANDLE)>(GetProcAddress(m, "zandu_probe_set_event"));
  auto create_semaphore = reinterpret_cast<HANDLE (*)(LONG, LONG)>(GetProcAddress(m, "zandu_probe_create_semaphore"));
  ASSERT_TRUE(set_event && create_semaphore);

  // An event of this module set by the probe's copy of the platform layer.
  HANDLE e = CreateEvent(TRUE, FALSE);
  EXPECT_TRUE(set_event(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  // A semaphore of the probe's copy, used here, also in a wait with an object of this module.
  HANDLE s = create_semaphore(0, 2);
  ASSERT_NE(s, nullptr);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 0);
  HANDLE both[2] = {s, e};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(s));
  EXPECT_TRUE(CloseHandle(e));
  EXPECT_FALSE(set_event(e));  // closed here, refused there

  // An object made by the probe outlives the probe's unloading.
  HANDLE kept = create_semaphore(1, 1);
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(WaitForSingleObject(kept, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseSemaphore(kept, 1, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_TRUE(CloseHandle(kept));
}

TEST(Module, ThreadOfAModuleIsGoneOnceJoinedAndClosed) {
  // A thread runs code of the probe; after the wait and CloseHandle the probe can be unloaded.
  for (int round = 0; round < 8; ++round) {
    HMODULE m = PLATFORM_LOAD_SIBLING(kProbe);
    ASSERT_NE(m, nullptr);
    auto start = reinterpret_cast<HANDLE (*)(HANDLE)>(GetProcAddress(m, "zandu_probe_start_thread"));
    ASSERT_NE(start, nullptr);
    HANDLE go = CreateEvent(TRUE, FALSE);
    HANDLE t = start(go);
    ASSERT_NE(t, nullptr);
    SetEvent(go);
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 0x5EEDu);
    EXPECT_TRUE(CloseHandle(t));
    EXPECT_TRUE(CloseHandle(go));
    EXPECT_TRUE(FreeLibrary(m));
    // Really unloaded (so its thread had left its code), not kept by the loader.
    const std::string path = own_dir() + "/" + kProbe;
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr);
    if (still) dlclose(still);
  }
}

}  // namespace

namespace {

TEST(Module, WallClockSetHereIsSeenByTheProbe) {
  HMODULE m = PLATFORM_LOAD_SIBLING(kProbe);
  ASSERT_NE(m, nullptr);
  auto probe_clock = reinterpret_cast<long long (*)()>(GetProcAddress(m, "zandu_probe_wall_clock_ms"));
  ASSERT_NE(probe_clock, nullptr);
  platform_set_wall_clock(1234567890123);
  EXPECT_EQ(probe_clock(), 1234567890123);
  platform_clear_wall_clock();
  EXPECT_GT(probe_clock(), 1600000000000);
  EXPECT_TRUE(FreeLibrary(m));
}

}  // namespace
