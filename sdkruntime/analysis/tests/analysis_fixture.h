// Analysis threads over the stand-in analysers, registered into the test's own registry
// folder: a scripted renderer for music and video, the picture analyser, their call log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AnalyseThreadBase.h"
#include "analysers_standin/control.h"
#include "com/api.h"
#include "outside/recording.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

class AnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZANDU_REGISTRY_DIR", registry_.path().c_str(), 1);
    ASSERT_EQ(outside_register_module(std::string(ZDRT_DOUBLES_DIR) + "/zdanalysers_standin.so"), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_StandinAnalyserControl, nullptr, CLSCTX_ALL, IID_IStandinAnalyserControl,
                               reinterpret_cast<void**>(&control_)),
              S_OK);
    control_->Reset();
    outside_reset();
    env_ = std::make_shared<Environment>();
    env_->SetRenderGUID(1, CLSID_StandinAnalysisRenderer);
    env_->SetScratchFolder(Wide(scratch_.path()));
    env_->SetAnalysisThumbnailWidth(0xFFFFFFFF);
  }
  void TearDown() override {
    env_.reset();  // its EXIF reader goes before the stand-in frees released objects
    if (control_) {
      EXPECT_EQ(control_->CallsAfterRelease(), 0);
      control_->Reset();
      control_->Release();
    }
    outside_reset();
    ::unsetenv("ZANDU_REGISTRY_DIR");
  }

  static std::u16string Wide(const std::string& s) { return platform_utf8_to_utf16(s); }
  // A BSTR owned by the test.
  BSTR B(const std::string& s) {
    const std::u16string w = Wide(s);
    strings_.emplace_back(SysAllocStringLen(w.data(), static_cast<UINT>(w.size())), &SysFreeString);
    return strings_.back().get();
  }
  // Polls the progress until `done` holds for it or `seconds` pass; the last progress.
  template <typename Pred>
  static double WaitProgress(AnalyseThreadBase& t, Pred done, double seconds = 10.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    double p = -2.0;
    while (std::chrono::steady_clock::now() < until) {
      t.GetProgress(&p);
      if (done(p)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return p;
  }
  // The logged calls of one object, as "slot: arguments" (the log is taken).
  static std::vector<std::string> Calls(const std::string& object) {
    std::vector<std::string> out;
    for (const OutsideCall& c : outside_take_calls())
      if (c.object == object) out.push_back(std::to_string(c.slot) + ": " + c.args);
    return out;
  }
  static bool Has(const std::vector<std::string>& calls, const std::string& prefix) {
    for (const std::string& c : calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }

  zandu_test::TempDir registry_, scratch_;
  IStandinAnalyserControl* control_ = nullptr;
  std::shared_ptr<Environment> env_;
  std::vector<std::unique_ptr<OLECHAR, void (*)(BSTR)>> strings_;
};
