// The make and the timeline queries through the runtime module: the core of the core tests,
// analysed picture sources (small BMP files the test writes; the engine's media-source stand-in
// reports every source made from now on as analysed), and either the component style stand-in
// or an engine style module found through "ZDRT.ini" beside the module.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "DESInterfaces.h"
#include "analysers_standin/control.h"
#include "core_fixture.h"
#include "engine_standin/control.h"
#include "timeline_standin/model.h"

// A make held inside the style's make call until released: the worker sits in the hook, the
// style's Abort (the engine's cancel) or the test lets it go on.
struct MakeGate {
  std::mutex mutex;
  std::condition_variable wake;
  bool entered = false, released = false;

  static void Enter(void* context) {
    auto* g = static_cast<MakeGate*>(context);
    std::unique_lock lock(g->mutex);
    g->entered = true;
    g->wake.notify_all();
    g->wake.wait(lock, [&] { return g->released; });
  }
  static void Release(void* context) {
    auto* g = static_cast<MakeGate*>(context);
    std::lock_guard lock(g->mutex);
    g->released = true;
    g->wake.notify_all();
  }
  void WaitEntered() {
    std::unique_lock lock(mutex);
    wake.wait(lock, [&] { return entered; });
  }
  // The style's make call (slot 8) waits; its Abort (slot 21) releases it.
  void Arm() {
    outside_reset();
    outside_on_call("ZDStyle", 8, 1, &MakeGate::Enter, this);
    outside_on_call("ZDStyle", 21, 0, &MakeGate::Release, this);
  }
};

// Make flags and timeline types as the host passes them.
constexpr ULONG kMakeZandu = 0x1, kMakeTitle = 0x2, kMakeCredits = 0x4, kMakeStitch = 0x8, kMakeAudioMix = 0x10,
                kMakeParseCaptions = 0x20, kMakeAsync = 0x10000, kMakeForSaving = 0x20000, kMakeFit2Video = 0x40000,
                kMakeFit2Music = 0x80000;
constexpr ULONG kTLZandu = 1, kTLTitle = 2, kTLCredits = 3, kTLFinalPrev = 4, kTLFinalSave = 5;
constexpr ULONG kTrackVisual = 1, kTrackAudio = 2;

class MakeCoreTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(CoCreateInstance(CLSID_StandinEngineControl, nullptr, CLSCTX_ALL, IID_IStandinEngineControl,
                               reinterpret_cast<void**>(&engineControl_)),
              S_OK);
    StandinMediaModel analysed;
    analysed.analysisState = 0;
    engineControl_->SetDefaultModel(analysed);
    ASSERT_EQ(CoCreateInstance(CLSID_StandinAnalyserControl, nullptr, CLSCTX_ALL, IID_IStandinAnalyserControl,
                               reinterpret_cast<void**>(&analysers_)),
              S_OK);
  }
  void TearDown() override {
    if (styles_) styles_->Release();
    styles_ = nullptr;
    if (newStyleModel_) TimelineModelForNewStyles({});
    CoreTest::TearDown();
    if (engineControl_) {
      engineControl_->Reset();
      engineControl_->Release();
    }
    engineControl_ = nullptr;
    // The analyser stand-ins keep released objects until told (they watch for late calls).
    // With the core and the style collection gone, nothing shares the environment any more:
    // its EXIF reader and every analysis worker's analyser are released.
    if (analysers_) {
      EXPECT_EQ(analysers_->CallsAfterRelease(), 0);
      EXPECT_EQ(analysers_->Live(), 0) << "an analyser outlived the core";
      analysers_->Reset();
      analysers_->Release();
    }
    analysers_ = nullptr;
  }

  // The timeline model that component styles made from now on answer their makes with (the
  // make's style object is one the style collection makes for it).
  void TimelineModelForNewStyles(const StandinTimelineModel& model) {
    IStandinStyle* style = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StandinStyle, nullptr, CLSCTX_ALL, IID_IStandinStyle,
                               reinterpret_cast<void**>(&style)),
              S_OK);
    style->SetTimelineModelForNewStyles(model);
    style->Release();
    newStyleModel_ = true;
  }

  // The component style stand-in with the parameter interface ("standin") in the component
  // styles' category, for cores that Init with the component bit.
  static void RegisterParameterStyle() {
    ICatRegister* reg = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                               reinterpret_cast<void**>(&reg)),
              S_OK);
    CATID styles = CATID_ZDComponentStyles;
    EXPECT_EQ(reg->RegisterClassImplCategories(CLSID_StandinStyle, 1, &styles), S_OK);
    reg->Release();
  }
  // That style, enumerated and active.
  void UseComponentStyle() {
    RegisterParameterStyle();
    ASSERT_EQ(core_->Init(0x1000001), S_OK);
    Activate(u"standin");
  }
  // An engine style module "SEngine" (its title and credits objects "TEngineText"), found
  // through "ZDRT.ini" in the module's folder, enumerated and active.
  void UseEngineStyle() {
    const std::string folder = root_.path() + "/styles";
    std::filesystem::create_directories(folder + "/SEngine");
    std::ofstream(folder + "/SEngine/data.scm") << "Engine style\ntext=TEngineText\n";
    IZDGlobalEnvironment* env = As<IZDGlobalEnvironment>(IID_IZDGlobalEnvironment);
    CoreBstr module;
    ASSERT_EQ(env->get_ModuleLocation(&module), S_OK);
    env->Release();
    std::ofstream(module.utf8() + "/ZDRT.ini")
        << "<?xml version='1.0'?><zdrtini><enumfolders>" << folder << "</enumfolders></zdrtini>";
    ASSERT_EQ(core_->Init(1), S_OK);
    Activate(u"SEngine");
  }
  void Activate(const char16_t* name) {
    if (!styles_) {
      ASSERT_EQ(core_->GetStyleCollection(&styles_), S_OK);
    }
    CoreBstr n(name);
    ASSERT_EQ(styles_->SetActiveZDStyle(n), S_OK);
  }

  // A 2 x 2 BMP picture in the test's tree.
  std::string Picture(const std::string& name) {
    const std::string path = root_.path() + "/" + name + ".bmp";
    const unsigned char header[54] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0,
                                      0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof(header));
    const unsigned char pixels[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    out.write(reinterpret_cast<const char*>(pixels), sizeof(pixels));
    return path;
  }
  // Analysed pictures in the visual collection; their unique IDs in order.
  std::vector<LONG> AddPictures(int count) {
    IZDSourceCollection* visual = nullptr;
    EXPECT_EQ(core_->GetVisualSourceCollection(&visual), S_OK);
    std::vector<LONG> ids;
    if (!visual) return ids;
    ULONG size = 0;
    visual->get_Size(&size);
    for (int i = 0; i < count; ++i) {
      CoreBstr path(Picture("p" + std::to_string(size + i)));
      EXPECT_EQ(visual->AddSourceFile(2, path, 0), S_OK);
    }
    visual->get_Size(&size);
    for (ULONG i = 0; i < size; ++i) {
      IZDSource* src = nullptr;
      LONG id = 0;
      if (SUCCEEDED(visual->get_Source(i, &src)) && src) {
        src->get_UniqueID(&id);
        src->Release();
      }
      ids.push_back(id);
    }
    visual->Release();
    return ids;
  }
  // A component style with analysed pictures, ready for a make.
  void Ready(int pictures = 2) {
    UseComponentStyle();
    AddPictures(pictures);
    outside_take_calls();
  }

  HRESULT Make(ULONG flags, double seconds = 60.0) { return core_->MakeZanduTimeline(flags, seconds); }
  // An asynchronous make, held by `gate` inside the style's make call when this returns.
  void StartHeldMake(MakeGate& gate) {
    gate.Arm();
    ASSERT_EQ(Make(kMakeZandu | kMakeAsync), S_OK);
    gate.WaitEntered();
  }
  double Progress(HRESULT* result = nullptr) {
    double p = -2.0;
    const HRESULT hr = core_->GetMakeProgress(&p);
    if (result) *result = hr;
    return p;
  }

  // An XML timeline file over the model, written by the converter stand-in.
  std::string XmlTimeline(const StandinTimelineModel& model, const std::string& name) {
    const std::string path = root_.path() + "/" + name + ".xtl";
    IAMTimeline* timeline = StandinCreateTimeline(model);
    IXml2Dex* xml = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Xml2Dex, nullptr, CLSCTX_INPROC_SERVER, IID_IXml2Dex,
                               reinterpret_cast<void**>(&xml)),
              S_OK);
    if (xml) {
      CoreBstr file(path);
      EXPECT_EQ(xml->WriteXMLFile(timeline, file), S_OK);
      xml->Release();
    }
    timeline->Release();
    return path;
  }
  static StandinSegment Segment(LONG uid, float tlStart, float tlEnd, float srcStart, float srcEnd) {
    StandinSegment s;
    s.uid = uid, s.type = 2;
    s.tlStart = tlStart, s.tlEnd = tlEnd, s.srcStart = srcStart, s.srcEnd = srcEnd;
    return s;
  }

  IStandinEngineControl* engineControl_ = nullptr;
  IStandinAnalyserControl* analysers_ = nullptr;
  IZDStyleCollection* styles_ = nullptr;
  bool newStyleModel_ = false;
};
