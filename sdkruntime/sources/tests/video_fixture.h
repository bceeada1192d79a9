// Video source tests: the media check replaced by a probe whose facts the test sets (the
// runtime's own check is used by the tests on ffmpeg clips).
#pragma once

#include <fstream>

#include "SourceMediaCheck.h"
#include "ZDSource_Video.h"
#include "media_fixture.h"

struct FakeFacts {
  LONG width = -1, height = -1, aspectX = -1, aspectY = -1;
  bool audio = false;
  LONGLONG duration = 0;
  HRESULT supported = S_OK, render = S_OK;
  int probes = 0;
};

class FakeCheck final : public SourceMediaCheck {
 public:
  static FakeFacts& Facts() {
    static FakeFacts facts;
    return facts;
  }
  static std::shared_ptr<SourceMediaCheck> Make(BSTR, DWORD flags, bool isVideo) {
    EXPECT_EQ(flags, SourceMediaCheck::kVideoChecks);
    EXPECT_TRUE(isVideo);
    ++Facts().probes;
    return std::make_shared<FakeCheck>();
  }
  bool GetVideoSize(LONG* w, LONG* h) override {
    if (Facts().width == -1 && Facts().height == -1) return false;
    *w = Facts().width;
    *h = Facts().height;
    return true;
  }
  bool GetAspectRatio(LONG* x, LONG* y) override {
    if (Facts().aspectX == -1 && Facts().aspectY == -1) return false;
    *x = Facts().aspectX;
    *y = Facts().aspectY;
    return true;
  }
  HRESULT IsSupported(bool, bool, bool, bool, bool) override { return Facts().supported; }
  HRESULT RenderResult() override { return Facts().render; }
  bool HasAudio() override { return Facts().audio; }
  LONGLONG Duration() override { return Facts().duration; }
  bool IsWindowsMedia() override { return false; }
  bool IsQuickTime() override { return false; }
  bool IsProtectedAudio() override { return false; }
  bool GetBitrate(LONG*) override { return false; }
};

class VideoTest : public MediaSourceTest {
 protected:
  void RegisterClasses() override { ComRegisterBuiltinClass(CLSID_ZDSource_Video, &ZDCreateSource_Video); }
  void SetUp() override {
    MediaSourceTest::SetUp();
    FakeCheck::Facts() = FakeFacts();
    if (UseFakeCheck()) SourceMediaCheck::SetFactoryForTest(&FakeCheck::Make);
  }
  void TearDown() override {
    SourceMediaCheck::SetFactoryForTest(nullptr);
    MediaSourceTest::TearDown();
  }
  virtual bool UseFakeCheck() const { return true; }
  // A file that stands for a clip (the fake check never reads it).
  std::string Clip(const std::string& name, long modified = 1234567890) {
    const std::string path = media_.file(name);
    std::ofstream(path) << "clip";
    SetModified(path, modified);
    return path;
  }
  IZDSource* NewVideo() { return NewSource<IZDSource>(CLSID_ZDSource_Video, IID_IZDSource); }
  // A loaded video whose engine reports `duration` seconds.
  IZDSource* LoadedVideo(const std::string& path, float duration = 30.0f, ULONG flags = 0) {
    StandinMediaModel model;
    model.duration = duration;
    engine_->SetDefaultModel(model);
    IZDSource* v = NewVideo();
    EXPECT_EQ(v->LoadFile(B(path), flags), S_OK);
    return v;
  }
  template <class Itf>
  static Itf* As(IUnknown* o, REFIID iid) {
    Itf* out = nullptr;
    EXPECT_EQ(o->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
    return out;
  }
  // The engine calls of one slot since the log was last taken.
  static int CallsOfSlot(int slot) {
    int n = 0;
    for (const OutsideCall& c : outside_take_calls())
      if (c.object == "ZDMediaSource" && c.slot == slot) ++n;
    return n;
  }
};
