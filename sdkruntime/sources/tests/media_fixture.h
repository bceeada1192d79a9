// Tests of the picture and video sources over the outside stand-ins: the engine media source,
// the analysers (with the EXIF reader) and the preview player registered into the test's own
// registry folder; the text format and the source classes built in; an Environment with its
// own descriptor, user and scratch folders and the global text format.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../../base/tests/assert_capture.h"
#include "Environment.h"
#include "ZDSource_Generic.h"
#include "ZDTextFormat.h"
#include "analysers_standin/control.h"
#include "com/api.h"
#include "engine_standin/control.h"
#include "outside/recording.h"
#include "win32/text.h"
#include "zandu_test/peers.h"

class MediaSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZANDU_REGISTRY_DIR", registry_.path().c_str(), 1);
    for (const char* module :
         {"zdengine_standin.so", "zdanalysers_standin.so", "zdstyles_standin.so", "zdplayer_standin.so"})
      ASSERT_EQ(outside_register_module(std::string(ZDRT_DOUBLES_DIR) + "/" + module), S_OK) << module;
    ComRegisterBuiltinClass(CLSID_ZDTextFormat, &ZDCreateTextFormat);
    RegisterClasses();
    ASSERT_EQ(CoCreateInstance(CLSID_StandinEngineControl, nullptr, CLSCTX_ALL, IID_IStandinEngineControl,
                               reinterpret_cast<void**>(&engine_)),
              S_OK);
    engine_->Reset();
    ASSERT_EQ(CoCreateInstance(CLSID_StandinAnalyserControl, nullptr, CLSCTX_ALL, IID_IStandinAnalyserControl,
                               reinterpret_cast<void**>(&analysers_)),
              S_OK);
    analysers_->Reset();
    outside_reset();
    env_ = std::make_shared<Environment>();
    ASSERT_TRUE(env_->SetDescriptorFolder(Wide(descriptors_.path())));
    ASSERT_TRUE(env_->SetUserFolder(Wide(users_.path())));
    ASSERT_TRUE(env_->SetScratchFolder(Wide(scratch_.path())));
    ASSERT_TRUE(env_->SetupGlobalTextFormat());
  }
  void TearDown() override {
    env_.reset();
    if (engine_) {
      EXPECT_EQ(engine_->Live(), 0) << "engine media sources left";
      engine_->Reset();
      engine_->Release();
    }
    if (analysers_) {
      EXPECT_EQ(analysers_->CallsAfterRelease(), 0);
      analysers_->Reset();  // frees the analysers kept after their release
      analysers_->Release();
    }
    outside_reset();
    ::unsetenv("ZANDU_REGISTRY_DIR");
  }
  // The source classes the test creates by class id.
  virtual void RegisterClasses() = 0;

  static std::u16string Wide(const std::string& s) { return platform_utf8_to_utf16(s); }
  static std::string Narrow(const std::u16string& s) { return platform_utf16_to_utf8(s); }
  static std::string Narrow(BSTR s) { return s ? Narrow(std::u16string(s, SysStringLen(s))) : std::string(); }
  // A BSTR owned by the test.
  BSTR B(const std::string& s) {
    const std::u16string w = Wide(s);
    strings_.emplace_back(SysAllocStringLen(w.data(), static_cast<UINT>(w.size())), &SysFreeString);
    return strings_.back().get();
  }
  // A string property read through `get` (freed here).
  template <class Itf, class Getter>
  static std::string Str(Itf* object, Getter get) {
    BSTR value = nullptr;
    EXPECT_EQ((object->*get)(&value), S_OK);
    std::string out = Narrow(value);
    SysFreeString(value);
    return out;
  }
  // A source of `clsid` with the test's Environment, as `Itf`.
  template <class Itf>
  Itf* NewSource(REFCLSID clsid, REFIID iid) {
    IZDSource* source = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IZDSource, reinterpret_cast<void**>(&source)), S_OK);
    if (!source) return nullptr;
    if (CZDSource_Generic* generic = ZDSourceGenericFrom(source)) generic->SetEnv(env_);
    Itf* out = nullptr;
    EXPECT_EQ(source->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
    source->Release();
    return out;
  }
  // The engine media source's model behind a source.
  static StandinMediaModel Model(IUnknown* object) {
    IZDSource* source = nullptr;
    object->QueryInterface(IID_IZDSource, reinterpret_cast<void**>(&source));
    IZDMediaSource* ms = nullptr;
    StandinMediaModel model;
    if (CZDSource_Generic* g = ZDSourceGenericFrom(source)) g->GetEngineSource(&ms);
    IStandinMediaSource* standin = nullptr;
    if (ms && SUCCEEDED(ms->QueryInterface(IID_IStandinMediaSource, reinterpret_cast<void**>(&standin)))) {
      model = standin->Model();
      standin->Release();
    }
    if (ms) ms->Release();
    if (source) source->Release();
    return model;
  }
  static void SetModel(IUnknown* object, const StandinMediaModel& model) {
    IZDSource* source = nullptr;
    object->QueryInterface(IID_IZDSource, reinterpret_cast<void**>(&source));
    IZDMediaSource* ms = nullptr;
    if (CZDSource_Generic* g = ZDSourceGenericFrom(source)) g->GetEngineSource(&ms);
    IStandinMediaSource* standin = nullptr;
    if (ms && SUCCEEDED(ms->QueryInterface(IID_IStandinMediaSource, reinterpret_cast<void**>(&standin)))) {
      standin->SetModel(model);
      standin->Release();
    }
    if (ms) ms->Release();
    if (source) source->Release();
  }
  // The last error text of a source.
  static std::string LastError(IUnknown* object) {
    IZDSource* source = nullptr;
    object->QueryInterface(IID_IZDSource, reinterpret_cast<void**>(&source));
    std::string out;
    if (CZDSource_Generic* g = ZDSourceGenericFrom(source)) out = Narrow(g->LastErrorText());
    if (source) source->Release();
    return out;
  }
  // Sets a file's modification time (seconds since 1970).
  static void SetModified(const std::string& path, long seconds);
  static bool XmllintValid(const std::string& path) {
    if (!zandu_test::peer_available("xmllint")) return true;
    return zandu_test::run({"xmllint", "--noout", "--nonet", path}, 30).ok();
  }

  zandu_test::TempDir registry_, descriptors_, users_, scratch_, media_;
  IStandinEngineControl* engine_ = nullptr;
  IStandinAnalyserControl* analysers_ = nullptr;
  std::shared_ptr<Environment> env_;
  std::vector<std::unique_ptr<OLECHAR, void (*)(BSTR)>> strings_;
};

#include <sys/time.h>

inline void MediaSourceTest::SetModified(const std::string& path, long seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimes(path.c_str(), times);
}
