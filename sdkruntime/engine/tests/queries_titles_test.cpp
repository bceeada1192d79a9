// The title and credits builds: a component text module's DES timeline (stand-in text module)
// and an engine style's title and credits shows (stand-in style).
#include "queries_fixture.h"

namespace {

class EngineTitleTest : public EngineQueryTest {
 protected:
  void SetUp() override {
    EngineQueryTest::SetUp();
    text_ = Create<IZDTextModule>(CLSID_StandinTextModule, IID_IZDTextModule);
    style_ = Create<IZDStyle>(CLSID_StandinStyle, IID_IZDStyle);
    outside_take_calls();
  }
  void TearDown() override {
    if (text_) text_->Release();
    if (style_) style_->Release();
    EngineQueryTest::TearDown();
  }
  IZDTextModule* text_ = nullptr;
  IZDStyle* style_ = nullptr;
};

struct TextKind {
  const char* name;
  HRESULT (TLEngine::*text)(IZDTextModule*, IAMTimeline**, bool);
  HRESULT (TLEngine::*show)(IZDStyle*, ZDShowTL*);
  int slot;
};
const TextKind kKinds[] = {{"title", &TLEngine::BuildTitleTextTL, &TLEngine::BuildTitleShow, 25},
                           {"credits", &TLEngine::BuildCreditsTextTL, &TLEngine::BuildCreditsShow, 26}};

}  // namespace

TEST_F(EngineTitleTest, TextTimelineForPreviewAndForSaving) {
  AssertCapture asserts;
  for (const TextKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    outside_take_calls();
    IAMTimeline* tl = nullptr;
    ASSERT_EQ(((*engine_).*k.text)(text_, &tl, true), S_OK);
    ASSERT_NE(StandinModelOf(tl), nullptr);
    EXPECT_EQ(Calls("ZDTextModule"), (std::vector<std::string>{"18: standin text", "20: standin text, 1"}))
        << "a preview build sets no output format";
    // For saving: the output format between the two. Without a save format that is reported,
    // and the build goes on; the old timeline in the out pointer is let go first.
    ASSERT_EQ(((*engine_).*k.text)(text_, &tl, false), S_OK);
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(Calls("ZDTextModule"),
              (std::vector<std::string>{"18: standin text", "19: ", "20: standin text, 0"}));
    EXPECT_EQ(asserts.Take(), std::vector<std::string>{"m_bFmt"});
    TLEngineTestAccess::SetFormat(*engine_, true);
    ASSERT_EQ(((*engine_).*k.text)(text_, &tl, false), S_OK);
    EXPECT_TRUE(asserts.Take().empty());
    TLEngineTestAccess::SetFormat(*engine_, false);
    // Any success of the module is S_OK.
    outside_script("ZDTextModule", 20, 0, S_FALSE);
    EXPECT_EQ(((*engine_).*k.text)(text_, &tl, true), S_OK);
    EXPECT_NE(tl, nullptr);
    outside_reset();
    tl->Release();
  }
}

TEST_F(EngineTitleTest, TextTimelineFailures) {
  AssertCapture asserts;
  TLEngineTestAccess::SetFormat(*engine_, true);
  struct Row {
    int slot;
    bool preview;
    std::vector<std::string> calls;
  } rows[] = {
      {18, true, {"18: standin text"}},
      {19, false, {"18: standin text", "19: "}},
      {20, true, {"18: standin text", "20: standin text, 1"}},
  };
  for (const TextKind& k : kKinds) {
    for (const Row& r : rows) {
      outside_reset();
      outside_script("ZDTextModule", r.slot, 0, E_ACCESSDENIED);
      IAMTimeline* tl = nullptr;
      EXPECT_EQ(((*engine_).*k.text)(text_, &tl, r.preview), E_ACCESSDENIED) << k.name << " " << r.slot;
      EXPECT_EQ(tl, nullptr);
      EXPECT_EQ(Calls("ZDTextModule"), r.calls) << k.name << " " << r.slot;
    }
    // Mended: no text object is E_POINTER (reported), not a call through null; the out
    // pointer is emptied all the same.
    IAMTimeline* tl = Timeline(StandinTimelineModel{});
    tl->AddRef();
    EXPECT_EQ(((*engine_).*k.text)(nullptr, &tl, true), E_POINTER) << k.name;
    EXPECT_EQ(tl, nullptr);
    EXPECT_EQ(asserts.Take(), std::vector<std::string>{"spTxt.p"});
  }
}

TEST_F(EngineTitleTest, EngineShows) {
  AssertCapture asserts;
  IStandinStyle* control = nullptr;
  ASSERT_EQ(style_->QueryInterface(IID_IStandinStyle, reinterpret_cast<void**>(&control)), S_OK);
  for (const TextKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    ZDShowTL pair;
    ASSERT_EQ(((*engine_).*k.show)(style_, &pair), S_OK);
    EXPECT_NE(pair.visual, nullptr);
    EXPECT_EQ(Calls("ZDStyle"), std::vector<std::string>{std::to_string(k.slot) + ": 1"}) << "with the analysis object";
    EXPECT_TRUE(asserts.Take().empty());
    // A show without a visual object is reported and still S_OK.
    control->SetTextShowVisual(false);
    ZDShowTL none;
    EXPECT_EQ(((*engine_).*k.show)(style_, &none), S_OK);
    EXPECT_EQ(none.visual, nullptr);
    EXPECT_EQ(asserts.Take(), std::vector<std::string>{"av.visual"});
    control->SetTextShowVisual(true);
    outside_script("ZDStyle", k.slot, 0, E_OUTOFMEMORY);
    EXPECT_EQ(((*engine_).*k.show)(style_, &none), E_OUTOFMEMORY);
    outside_reset();
    // Mended: a style without IZDStyle2 is E_NOINTERFACE (reported), not a call through null.
    // (Only QueryInterface is called on it: any object does.)
    EXPECT_EQ(((*engine_).*k.show)(reinterpret_cast<IZDStyle*>(ai_), &none), E_NOINTERFACE);
    EXPECT_EQ(asserts.Take(), std::vector<std::string>{"spSty2"});
  }
  control->Release();
}
