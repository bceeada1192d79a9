// Loading the engine from the runtime's folder over the engine stand-in ORBCore.so and its
// variants, each copied into a folder of the test beside a module that stands for the runtime.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../base/tests/debug_root.h"
#include "ORBUtils.h"
#include "ZDDebugLog.h"
#include "outside/recording.h"
#include "zandu_test/peers.h"

namespace fs = std::filesystem;

namespace {

std::string Doubles(const std::string& file) { return std::string(ZDRT_DOUBLES_DIR) + "/" + file; }

// The stand-ins' shared call log has one home for the process: the first module loaded that
// defines it keeps it and can never be unloaded. The stand-ins' own folder gives that module, so
// the copies the rows load and free are free to go.
const bool g_log_home = [] { return dlopen(Doubles("ORBCore.so").c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr; }();

// Failed assertions join the stand-ins' call log, so one sequence shows their order.
void RecordAssert(const char*, int, const char* expression) { outside_call("assert", 0, expression); }

std::vector<std::string> Sequence(const std::vector<OutsideCall>& calls = outside_take_calls()) {
  std::vector<std::string> out;
  for (const OutsideCall& c : calls)
    if (c.object == "ORBCore" || c.object == "assert") out.push_back(c.object == "assert" ? "assert" : c.args);
  return out;
}

// A folder holding a module that stands for the runtime and, when given, an engine library.
class RuntimeFolder {
 public:
  explicit RuntimeFolder(const char* engineVariant) {
    fs::copy_file(Doubles("zdrt_orb_anchor.so"), dir_.file("ZDRuntime.so"));
    if (engineVariant) fs::copy_file(Doubles(engineVariant), dir_.file("ORBCore.so"));
    module_ = dlopen(dir_.file("ZDRuntime.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~RuntimeFolder() {
    if (module_) dlclose(module_);
  }
  HMODULE module() const { return module_; }
  std::string file(const char* name) const { return dir_.file(name); }
  bool EngineLoaded() const {
    void* h = dlopen(file("ORBCore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }

 private:
  zandu_test::TempDir dir_;
  HMODULE module_ = nullptr;
};

// The current directory of a row: a folder holding a planted full engine, which must never be
// loaded, and which must still be current afterwards.
class PlantedCurrentDirectory {
 public:
  PlantedCurrentDirectory() {
    fs::copy_file(Doubles("ORBCore.so"), dir_.file("ORBCore.so"));
    fs::copy_file(Doubles("zdrt_orb_anchor.so"), dir_.file("ORBEffects.so"));
    old_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  ~PlantedCurrentDirectory() { fs::current_path(old_); }
  fs::path path() const { return dir_.path(); }

 private:
  zandu_test::TempDir dir_;
  fs::path old_;
};

struct LoadRow {
  const char* name;
  const char* variant;  // the engine library in the runtime's folder; null for none
  int effects;          // what the engine answers for the effects library (-1: its default)
  bool throws;
  std::vector<std::string> loading;    // engine calls and reports while loading
  std::vector<std::string> messages;   // the log's lines while loading ("%s" is the folder)
  std::vector<std::string> unloading;  // engine calls and reports as the object goes
};

}  // namespace

TEST(OrbEngineLoading, RowsFromTheRuntimeFolderOnly) {
  ASSERT_TRUE(g_log_home);
  const std::vector<LoadRow> rows = {
      {"no library", nullptr, -1, true, {"assert"}, {"ASSERT FAILED: (n/a) DETAILS: %s/ORBCore.so not found!"}, {}},
      {"no ORBInit", "orb_no_init/ORBCore.so", -1, true, {"assert", "ORBShutdown"},
       {"DETAILS: Bad ORBCore.dll! Could not find ORBInit() function."}, {}},
      {"no ORBInterface", "orb_no_interface/ORBCore.so", -1, true, {"ORBInit", "assert", "ORBShutdown"},
       {"DETAILS: ORBInterface() function not found in ORBCore.dll!"}, {}},
      {"no effects", "ORBCore.so", 0, false, {"ORBInit"}, {"Registered 0 effects from ORBEffects.dll"}, {"ORBShutdown"}},
      {"three effects", "ORBCore.so", -1, false, {"ORBInit"}, {"Registered 3 effects from ORBEffects.dll"},
       {"ORBShutdown"}},
      {"no ORBShutdown", "orb_no_shutdown/ORBCore.so", -1, false, {"ORBInit"},
       {"Registered 3 effects from ORBEffects.dll"}, {"assert"}},
  };
  for (const LoadRow& row : rows) {
    SCOPED_TRACE(row.name);
    DebugRoot root;
    root.StartLog();
    PlantedCurrentDirectory planted;
    RuntimeFolder folder(row.variant);
    ASSERT_NE(folder.module(), nullptr) << dlerror();
    void* preset = nullptr;  // keeps the copy loaded while the test sets its answer
    if (row.effects >= 0) {
      preset = dlopen(folder.file("ORBCore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(preset, nullptr);
      reinterpret_cast<ORBStandinSetEffectCountProc>(dlsym(preset, "ORBStandinSetEffectCount"))(row.effects);
    }
    outside_reset();
    ZDSetAssertObserver(&RecordAssert);
    {
      ORBUtils utils;
      int raised = 0;
      try {
        testing::internal::CaptureStdout();
        utils.LoadEngine(folder.module());
        testing::internal::GetCapturedStdout();
      } catch (int e) {
        testing::internal::GetCapturedStdout();
        raised = e;
      }
      EXPECT_EQ(raised, row.throws ? -1 : 0);
      EXPECT_EQ(fs::current_path(), planted.path()) << "the current directory never changes";
      std::vector<OutsideCall> calls = outside_take_calls();
      EXPECT_EQ(Sequence(calls), row.loading);
      const std::string log = root.TakeLog();
      for (std::string m : row.messages) {
        if (const size_t at = m.find("%s"); at != std::string::npos) m.replace(at, 2, fs::path(folder.file("")).parent_path().string());
        EXPECT_NE(log.find(m), std::string::npos) << m << "\n" << log;
      }
      if (row.throws) {
        EXPECT_EQ(utils.CoreModule(), nullptr);
        EXPECT_EQ(utils.Engine(), nullptr);
        if (!preset) {
          EXPECT_FALSE(folder.EngineLoaded()) << "freed before the exception";
        }
      } else {
        ASSERT_NE(utils.Engine(), nullptr);
        // The effects library is named by absolute path in the runtime's folder.
        bool named = false;
        for (const OutsideCall& c : calls)
          if (c.object == "ORBEngine" && c.slot == 54) named = c.args == folder.file("ORBEffects.so");
        EXPECT_TRUE(named);
      }
      testing::internal::CaptureStdout();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Sequence(), row.unloading) << "a failed load leaves nothing to call";
    EXPECT_EQ(fs::current_path(), planted.path());
    if (!preset) {
      EXPECT_FALSE(folder.EngineLoaded());
    }
    if (row.unloading == std::vector<std::string>{"assert"}) {
      EXPECT_NE(root.TakeLog().find("Bad ORBCore.dll! Could not find ORBShutdown() function."), std::string::npos);
    }
    ZDSetAssertObserver(nullptr);
    if (preset) dlclose(preset);
  }
}

TEST(OrbEngineLoading, UnloadTwiceCallsShutdownOnce) {
  ASSERT_TRUE(g_log_home);
  PlantedCurrentDirectory planted;
  RuntimeFolder folder("ORBCore.so");
  ORBUtils utils;
  outside_reset();
  utils.LoadEngine(folder.module());
  utils.UnloadEngine();
  utils.UnloadEngine();
  EXPECT_EQ(Sequence(), (std::vector<std::string>{"ORBInit", "ORBShutdown"}));
  EXPECT_EQ(utils.Engine(), nullptr);
  EXPECT_FALSE(folder.EngineLoaded());
}
