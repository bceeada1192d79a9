// The default printers, for a caller whose resource lookup answers none: error, warning and
// information lines go to the debugger output with a line feed (standard error here, only
// while ZANDU_DEBUG_OUTPUT is set), debug lines pass to the information printer when their
// level is at most win.ini's "Trace" of section "H264VOUT".
#include <cstdlib>
#include <fstream>
#include <string>

#include "api_fixture.h"

namespace {

using namespace avcapi;

void* no_printers(const char*) { return nullptr; }

// A win.ini of its own and the debugger output switched on or off for one test.
struct environment {
  zandu_test::TempDir dir;
  std::string ini = dir.file("win.ini");
  environment(const char* trace, bool debug_output) {
    std::ofstream(ini) << "[H264VOUT]\n" << (trace ? std::string("Trace=") + trace + "\n" : std::string());
    setenv("ZANDU_WIN_INI", ini.c_str(), 1);
    if (debug_output) setenv("ZANDU_DEBUG_OUTPUT", "1", 1);
    else unsetenv("ZANDU_DEBUG_OUTPUT");
  }
  ~environment() {
    unsetenv("ZANDU_WIN_INI");
    unsetenv("ZANDU_DEBUG_OUTPUT");
  }
};

// What the debugger output received while `run` ran.
template <typename F>
std::string debugger_output(F run) {
  ::testing::internal::CaptureStderr();
  run();
  return ::testing::internal::GetCapturedStderr();
}

TEST(AvcPrinters, DebugLinesFollowTheTraceLevel) {
  library lib;
  ASSERT_TRUE(lib.complete());
  struct Row {
    const char* trace;  // win.ini value; null: no key
    bool debug_output;
    bool failed_line;   // the level-1 "check settings failed." line reaches the output
  };
  const Row rows[] = {{nullptr, true, false}, {"0", true, false}, {"1", true, true}, {"5", true, true},
                      {"5", false, false}};
  for (const Row& r : rows) {
    const environment env(r.trace, r.debug_output);
    avc_v_settings bad = small_settings(lib);
    bad.profile_id = 7;
    const std::string out = debugger_output([&] { EXPECT_EQ(lib.create(no_printers, &bad), nullptr); });
    const bool failed = out.find("H.264/AVC: \t \t check settings failed.\n") != std::string::npos;
    EXPECT_EQ(failed, r.failed_line) << (r.trace ? r.trace : "none") << ": " << out;
    if (!r.debug_output) { EXPECT_EQ(out, ""); }
  }
}

TEST(AvcPrinters, SummaryGoesToTheDebuggerOutputLineByLine) {
  library lib;
  ASSERT_TRUE(lib.complete());
  for (const bool on : {true, false}) {
    const environment env("0", on);
    const avc_v_settings s = small_settings(lib);
    capture out;
    const std::string text = debugger_output([&] {
      avcenc_instance* e = lib.create(no_printers, &s);
      ASSERT_NE(e, nullptr);
      ASSERT_NE(e, AVC_V_NEW_REFUSED);
      ASSERT_EQ(lib.init(e, &out.bs, 0, nullptr), 0);
      for (int t = 0; t < 2; ++t) {
        auto f = pattern_frame(64, 48, t);
        EXPECT_EQ(lib.put(e, f.data(), 64, 64, 48, avc_v_fourcc("I420"), 0, nullptr), 0);
      }
      // An error line through the same output.
      auto f = pattern_frame(64, 48, 0);
      EXPECT_EQ(lib.put(e, f.data(), 64, 64, 48, avc_v_fourcc("NV12"), 0, nullptr), 1);
      EXPECT_EQ(lib.done(e, 0), 0);
      lib.release(e);
    });
    if (!on) {
      EXPECT_EQ(text, "");
      continue;
    }
    // Each printer call is one line ending in a line feed.
    const std::string dashes(80, '-');
    for (const std::string& line : {std::string("\nH.264 Encoding Done.\n"), dashes + "\n",
                                    std::string("Frames: 2 incoming, 2 encoded\n"),
                                    std::string("NV12 color space isn't supported\n"), std::string("Bits written: "),
                                    std::string("Avg. Bitrate: "), std::string("Time elapsed: ")})
      EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("Overall PSNR"), std::string::npos) << "only with CalcQuality";
  }
}

}  // namespace
