// Tweak actions and the tweak list against the timeline stand-ins' model and call log.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>

#include "../../base/tests/assert_capture.h"
#include "../../env/tests/stub_collection.h"
#include "../../env/tests/stub_source.h"
#include "../../outside/tests/standin_fixture.h"
#include "TimeConverter.h"
#include "TweakList.h"
#include "TweakParamGen.h"
#include "styles_standin/control.h"
#include "timeline_standin/model.h"
#include "win32/text.h"

namespace {

// A video, picture or music source with the interfaces its kind offers.
class FakeSource final : public StubSource, public IZDVideoInfo, public IZDImageInfo, public IZDTargetRect {
 public:
  // 1 is a video, 2 a picture and 4 music. The type decides which of the optional interfaces
  // QueryInterface offers.
  ULONG type = 1;
  LONG uid = 0;
  std::u16string path;
  VARIANT_BOOL sync = 0;
  // Clearing one of these withdraws the interface while the type stays, which gives a source that
  // claims a kind but cannot answer for it.
  bool video_info = true, image_info = true;
  double orientation = 0;
  ULONG refs = 1;

  // IZDVideoInfo needs type 1, and IZDImageInfo and IZDTargetRect need type 2; a music source
  // therefore offers just IZDSource.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IZDSource) *ppv = static_cast<IZDSource*>(this);
    if (riid == IID_IZDVideoInfo && type == 1 && video_info) *ppv = static_cast<IZDVideoInfo*>(this);
    if (riid == IID_IZDImageInfo && type == 2 && image_info) *ppv = static_cast<IZDImageInfo*>(this);
    if (riid == IID_IZDTargetRect && type == 2) *ppv = static_cast<IZDTargetRect*>(this);
    if (!*ppv) return E_NOINTERFACE;
    ++refs;
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Counts without deleting: the sources are fixture members or locals of a test.
  ULONG Release() override { return --refs; }
  HRESULT get_Type(ULONG* t) override { return *t = type, S_OK; }
  HRESULT get_UniqueID(LONG* id) override { return *id = uid, S_OK; }
  HRESULT get_FullPathname(BSTR* p) override { return *p = SysAllocString(path.c_str()), S_OK; }
  HRESULT get_HasSyncSound(VARIANT_BOOL* s) override { return *s = sync, S_OK; }
  HRESULT GetOrientation(double* d) override { return *d = orientation, S_OK; }
  // One rectangle for any index, so the generator has to make up the second one itself and its
  // keys depend on the seed.
  HRESULT get_TargetRectCount(ULONG* n) override { return *n = 1, S_OK; }
  HRESULT GetTargetRect(ULONG, double* a, double* b, double* c, double* d) override {
    *a = 0.2, *b = 0.2, *c = 0.7, *d = 0.6;
    return S_OK;
  }
#define ZD_NOT(sig) \
  HRESULT sig override { return E_NOTIMPL; }
  ZD_NOT(get_Duration(double*)) ZD_NOT(get_EffDuration(double*)) ZD_NOT(get_Framerate(double*))
  ZD_NOT(get_AspectRatio(ULONG*)) ZD_NOT(get_ShotCount(ULONG*)) ZD_NOT(get_ShotBound(ULONG, double*))
  ZD_NOT(get_DRMProtected(VARIANT_BOOL*)) ZD_NOT(get_height(LONG*)) ZD_NOT(get_width(LONG*))
  ZD_NOT(SetOrientation(double, LONG)) ZD_NOT(LoadOrientationFromDscrpFile()) ZD_NOT(LoadOrientationFromFile(BSTR))
  ZD_NOT(SaveOrientationToFile(BSTR)) ZD_NOT(get_MinImgSegDuration(double*)) ZD_NOT(put_MinImgSegDuration(double))
  ZD_NOT(AddTargetRect(double, double, double, double)) ZD_NOT(ClearTargetRects()) ZD_NOT(LoadTargetRectsFromDscrpFile())
  ZD_NOT(LoadTargetRectsFromFile(BSTR)) ZD_NOT(SaveTargetRectsToFile(BSTR)) ZD_NOT(put_ActiveTargetRectType(ULONG))
  ZD_NOT(get_ActiveTargetRectType(ULONG*)) ZD_NOT(get_NextTargetRectType(ULONG*))
#undef ZD_NOT
};

// Converts through float, as segment times are floats. 2 s becomes 20000000, the unit seen in the
// logged calls.
LONGLONG At(double seconds) { return Clk2RefTime(static_cast<float>(seconds)); }

// Leaves sync and degrees at their defaults; a test that expects other values sets them itself.
StandinSegment Seg(const FakeSource& s, float tlStart, float tlEnd, float srcStart, float srcEnd) {
  StandinSegment seg;
  seg.uid = s.uid;
  seg.type = s.type;
  seg.path = s.path;
  seg.tlStart = tlStart, seg.tlEnd = tlEnd, seg.srcStart = srcStart, seg.srcEnd = srcEnd;
  return seg;
}

// The key calls a generator's tracks make, as the log shows them.
std::vector<std::string> KeyCalls(const TweakParamGen& gen) {
  std::vector<ParamTrack> f, i;
  std::vector<StringParamTrack> s;
  gen.GetParams(&f, &i, &s);
  std::vector<std::string> out;
  // Floats, then ints, then strings, track by track: the tests compare the whole list, so this
  // must be the order in which an action sends its keys. The float value is widened to double to
  // print as the log prints it.
  for (const ParamTrack& t : f)
    for (const ParamKey& k : t.keys)
      out.push_back("24: " + outside_args(t.bsName.get(), k.llTime, static_cast<LONG>(k.bInterpolated)) + ", " +
                    outside_arg(static_cast<double>(k.fValue)));
  for (const ParamTrack& t : i)
    for (const ParamKey& k : t.keys)
      out.push_back("25: " + outside_args(t.bsName.get(), k.llTime, static_cast<LONG>(k.bInterpolated)) + ", " +
                    outside_arg(k.lValue));
  for (const StringParamTrack& t : s)
    for (const StringParamKey& k : t.keys)
      out.push_back("26: " + outside_args(t.bsName.get(), k.llTime, static_cast<LONG>(k.bInterpolated)) + ", " +
                    outside_arg(k.bsValue.get()));
  return out;
}

// Keeps the key calls 24, 25 and 26 and drops the exchange calls 21 to 23, so keys can be compared
// whatever surrounds them.
std::vector<std::string> KeysOnly(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind("24:", 0) == 0 || c.rfind("25:", 0) == 0 || c.rfind("26:", 0) == 0) out.push_back(c);
  return out;
}

// A production of a synced video (0-4 s), a picture (4-8 s) and a second synced video
// (8-12 s), with the two videos' sound on the audio track; more sources to tweak with.
class TweakTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    bmp_ = dir_.file("p.bmp");
    WriteBmp(bmp_, 640, 480);
    const std::u16string pic = platform_utf8_to_utf16(bmp_);
    Make(v1_, 1, 1, u"v1.mpg", -1);
    Make(p2_, 2, 2, pic, 0);
    Make(v3_, 3, 1, u"v3.mpg", -1);
    // A video without sound of its own: exchanging it with v1_ or v3_ changes whether the clip has
    // synced sound.
    Make(v4_, 4, 1, u"v4.mpg", 0);
    Make(p5_, 5, 2, pic, 0);
    // Differs from p2_ in orientation while sharing its file, so an exchange of the two has to
    // pass an angle.
    p5_.orientation = 90;
    Make(m6_, 6, 4, u"m6.mp3", 0);
    Make(m7_, 7, 4, u"m7.mp3", 0);
    collection_.sources = {&v1_, &p2_, &v3_, &v4_, &p5_};
    // The third clip starts 2 s into its source, so a restored clip must get its source span back
    // as well as its file.
    model_.visual = {Seg(v1_, 0, 4, 0, 4), Seg(p2_, 4, 8, 0, 4), Seg(v3_, 8, 12, 2, 6)};
    StandinSegment a1 = Seg(v1_, 0, 4, 0, 4), a3 = Seg(v3_, 8, 12, 2, 6);
    a1.sync = a3.sync = true;
    model_.audio = {a1, a3};
    // Marks items of kind 8 as present; without them no synced sound is exchanged.
    model_.kinds[8] = 1;
    // model_ stays as the picture of the original state, and the tests compare the live timeline
    // with it after taking tweaks back.
    timeline_ = StandinCreateTimeline(model_);
    editor_ = Create<IZDTimeline5>(CLSID_ZDTimeline, IID_IZDTimeline5);
    info_ = Create<IZDTLInfo>(CLSID_ZDTLInfo, IID_IZDTLInfo);
    ASSERT_EQ(info_->SetTimeline(timeline_), S_OK);
    // Throws away the calls made by the setup, so a test's log begins with its own.
    outside_take_calls();
  }
  void TearDown() override {
    editor_->Release();
    info_->Release();
    timeline_->Release();
    StandinTest::TearDown();
  }
  static void Make(FakeSource& s, LONG uid, ULONG type, const std::u16string& path, VARIANT_BOOL sync) {
    s.uid = uid, s.type = type, s.path = path, s.sync = sync;
  }
  static void WriteBmp(const std::string& file, int32_t w, int32_t h) {
    std::vector<uint8_t> b(58, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B', b[1] = 'M';
    put32(2, 58), put32(10, 54), put32(14, 40), put32(18, static_cast<uint32_t>(w)), put32(22, static_cast<uint32_t>(h));
    b[26] = 1, b[28] = 24;
    zandu_test::write_file(file, b);
  }
  // Refers to the live model, so a later Do or Undo shows through it; copy the result to keep a
  // state.
  StandinTimelineModel& Now() { return *StandinModelOf(timeline_); }
  TweakAction Action(FakeSource& in, double at, double start, double end, FakeSource& out, double outStart,
                     double outEnd) {
    // Both halves carry the same play location; they differ in source and source span, the
    // incoming one for Do and the outgoing one for Undo.
    TweakAction a;
    a.SetDoInfo(TweakInfo(At(at), &in, start, end));
    a.SetUndoInfo(TweakInfo(At(at), &out, outStart, outEnd));
    return a;
  }
  // Reading takes the calls out of the log, so a second reading shows just what came after the
  // first.
  std::vector<std::string> EditorCalls() { return Calls("ZDTimeline"); }

  zandu_test::TempDir dir_;
  std::string bmp_;
  FakeSource v1_, p2_, v3_, v4_, p5_, m6_, m7_;
  StubCollection collection_;
  StandinTimelineModel model_;
  IAMTimeline* timeline_ = nullptr;
  IZDTimeline5* editor_ = nullptr;
  IZDTLInfo* info_ = nullptr;
  DWORD seed_ = 77;
};

}  // namespace

TEST_F(TweakTest, ActionStatesAndTypes) {
  AssertCapture asserts;
  TweakAction fresh = Action(v4_, 2, 1, 3, v1_, 0, 4);
  // Undo before a successful Do is a harmless S_FALSE and not an error.
  EXPECT_EQ(fresh.Undo(editor_, info_, timeline_), S_FALSE) << "nothing to take back";
  ASSERT_EQ(fresh.Do(editor_, info_, timeline_, &seed_), S_OK);
  outside_take_calls();
  EXPECT_EQ(fresh.Do(editor_, info_, timeline_, &seed_), S_FALSE);
  EXPECT_TRUE(outside_take_calls().empty()) << "an applied action calls nothing";

  // A picture for a video: the kinds differ, so the action is refused.
  TweakAction mixed = Action(p5_, 2, 0, 0, v1_, 0, 4);
  EXPECT_EQ(mixed.Do(editor_, info_, timeline_, &seed_), E_ACCESSDENIED);
  // Here the kinds agree, but music is not something an action exchanges, hence a different error.
  TweakAction music = Action(m6_, 2, 0, 1, m7_, 0, 1);
  EXPECT_EQ(music.Do(editor_, info_, timeline_, &seed_), E_FAIL);
  EXPECT_TRUE(EditorCalls().empty()) << "no call to the editor";
  EXPECT_TRUE(asserts.Take().empty());
}

TEST_F(TweakTest, VideoExchangeWithSyncSound) {
  TweakAction a = Action(v4_, 2, 1, 3, v1_, 0, 4);
  ASSERT_EQ(a.Do(editor_, info_, timeline_, &seed_), S_OK);
  EXPECT_TRUE(a.IsDone());
  // Call 22 carries the location, path, id and new source span. Call 23 carries the path, the
  // incoming and outgoing sync flags, the clip's span on the timeline, then the incoming and
  // outgoing source spans. In the undo below, the flags and source spans trade places.
  EXPECT_EQ(EditorCalls(), (std::vector<std::string>{"22: 20000000, v4.mpg, 4, 10000000, 30000000",
                                                      "23: v4.mpg, 0, -1, 0, 40000000, 10000000, 30000000, 0, 40000000"}));
  // The clip keeps its place from 0 to 4 s although the new source span is 2 s long.
  EXPECT_EQ(Now().visual[0], Seg(v4_, 0, 4, 1, 3));
  EXPECT_FALSE(Now().audio[0].sync) << "the incoming video has no sound";
  ASSERT_EQ(a.Undo(editor_, info_, timeline_), S_OK);
  EXPECT_EQ(EditorCalls(), (std::vector<std::string>{"22: 20000000, v1.mpg, 1, 0, 40000000",
                                                      "23: v1.mpg, -1, 0, 0, 40000000, 0, 40000000, 10000000, 30000000"}));
  EXPECT_EQ(Now().visual, model_.visual);
  EXPECT_EQ(Now().audio, model_.audio);

  // No sync-sound exchange for the same source, for two videos without sound, or without
  // items of kind 8.
  TweakAction same = Action(v1_, 2, 1, 2, v1_, 0, 4);
  ASSERT_EQ(same.Do(editor_, info_, timeline_, &seed_), S_OK);
  FakeSource v8;
  Make(v8, 8, 1, u"v8.mpg", 0);
  // The clip at 10 s is really v3_, which has sound, but the action names v4_ as outgoing. The
  // flags of the action's own two sources are what count.
  TweakAction silent = Action(v8, 10, 0, 4, v4_, 0, 4);
  ASSERT_EQ(silent.Do(editor_, info_, timeline_, &seed_), S_OK);
  // v3_ has sound and v4_ has none, so call 23 would be due; taking away kind 8 is what suppresses
  // it.
  Now().kinds[8] = 0;
  TweakAction none = Action(v4_, 10, 0, 4, v3_, 2, 6);
  ASSERT_EQ(none.Do(editor_, info_, timeline_, &seed_), S_OK);
  for (const std::string& c : EditorCalls()) EXPECT_NE(c.substr(0, 3), "23:") << c;
}

// Mended: a failing Do or Undo leaves the timeline as it was.
TEST_F(TweakTest, FailuresLeaveTheTimelineAsItWas) {
  AssertCapture asserts;
  // The type still says video, but the query for its video interface now fails.
  v4_.video_info = false;
  TweakAction a = Action(v4_, 2, 1, 3, v1_, 0, 4);
  EXPECT_EQ(a.Do(editor_, info_, timeline_, &seed_), E_UNEXPECTED);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"FALSE"});
  EXPECT_TRUE(EditorCalls().empty()) << "asked before any exchange";
  v4_.video_info = true;

  // Makes the first call of method 22 fail, so nothing has been changed when Do gives up.
  outside_script("ZDTimeline", 22, 1, E_OUTOFMEMORY);
  EXPECT_EQ(a.Do(editor_, info_, timeline_, &seed_), E_OUTOFMEMORY);
  EXPECT_FALSE(a.IsDone());
  // Now the clip is exchanged and the sound is what fails, so Do has to reverse a step that
  // already succeeded.
  outside_script("ZDTimeline", 23, 1, E_INVALIDARG);
  EXPECT_EQ(a.Do(editor_, info_, timeline_, &seed_), E_INVALIDARG);
  EXPECT_FALSE(a.IsDone());
  EXPECT_EQ(EditorCalls().back(), "22: 20000000, v1.mpg, 1, 0, 40000000") << "the clip is put back";
  EXPECT_EQ(Now().visual, model_.visual);
  EXPECT_EQ(Now().audio, model_.audio);

  ASSERT_EQ(a.Do(editor_, info_, timeline_, &seed_), S_OK);
  // A copy, not a reference: the failing Undo below must lead back to exactly this state.
  const StandinTimelineModel tweaked = Now();
  // Counts calls over the test: the first call of 23 failed above, the second served the
  // successful Do, and the third falls within this Undo, after the clip itself has been put back.
  outside_script("ZDTimeline", 23, 3, E_FAIL);
  EXPECT_EQ(a.Undo(editor_, info_, timeline_), E_FAIL);
  // The action still counts as done after a failed Undo, so the same Undo can be tried again and
  // succeeds.
  EXPECT_TRUE(a.IsDone());
  EXPECT_EQ(Now().visual, tweaked.visual);
  EXPECT_EQ(Now().audio, tweaked.audio);
  EXPECT_EQ(a.Undo(editor_, info_, timeline_), S_OK);
  EXPECT_EQ(Now().visual, model_.visual);
  EXPECT_TRUE(asserts.Take().empty());
}

TEST_F(TweakTest, PictureKeysOrientationAndUndo) {
  AssertCapture asserts;
  // The picture between two videos: shares from the neighbours' overlap (none here).
  TweakAction a = Action(p5_, 6, 0, 0, p2_, 0, 0);
  ASSERT_EQ(a.Do(editor_, info_, timeline_, &seed_), S_OK);
  std::vector<std::string> calls = EditorCalls();
  ASSERT_FALSE(calls.empty());
  // The picture exchange comes after its keys; it carries the location, path, id and angle.
  EXPECT_EQ(calls.back(), "21: 60000000, " + bmp_ + ", 5, 90") << "90 degrees replacing 0";
  calls.pop_back();
  // A separate generator with the values the action should derive itself: the same seed base, the
  // segment from 4 to 8 s, its index 1 in the visual track, and no overlap. Equal keys then show
  // that the action passed the same inputs.
  TweakParamGen gen(&seed_);
  IZDSource* src = &p5_;
  float start = 4, end = 8, head = 0, tail = 0;
  DWORD index = 1;
  gen.SetSource(&src), gen.SetSegmentTimes(&start, &end), gen.SetTransitionFractions(&head, &tail);
  gen.SetSegmentIndex(&index);
  ASSERT_GE(gen.Generate(), 0);
  const std::vector<std::string> keys = KeyCalls(gen);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(calls, keys);
  EXPECT_EQ(Now().visual[1].degrees, 90.0);

  // Undo has to return the angle to 0, which is a change from 90 and so is sent as 0, not as -1.
  ASSERT_EQ(a.Undo(editor_, info_, timeline_), S_OK);
  calls = EditorCalls();
  EXPECT_EQ(calls.back(), "21: 60000000, " + bmp_ + ", 2, 0") << "the old angle back";
  calls.pop_back();
  EXPECT_EQ(calls, keys) << "the same keys, in the same order, before the picture";
  EXPECT_EQ(Now().visual, model_.visual);

  // Do again: keys generated anew; the same orientation passes -1; a source without the
  // image interface counts as -1.
  ASSERT_EQ(a.Do(editor_, info_, timeline_, &seed_), S_OK);
  EXPECT_EQ(KeysOnly(EditorCalls()), keys);
  FakeSource p9;
  Make(p9, 9, 2, platform_utf8_to_utf16(bmp_), 0);
  // p9 and p2_ are both at 0 degrees, and -1 tells the editor that the angle does not change.
  TweakAction same = Action(p9, 6, 0, 0, p2_, 0, 0);
  ASSERT_EQ(same.Do(editor_, info_, timeline_, &seed_), S_OK);
  EXPECT_EQ(EditorCalls().back(), "21: 60000000, " + bmp_ + ", 9, -1");
  // The outgoing angle now counts as -1 and p2_ has 0, so the two differ and 0 is sent, where a
  // readable 0 would have given -1.
  p9.image_info = false;
  ASSERT_EQ(same.Undo(editor_, info_, timeline_), S_OK);
  EXPECT_EQ(EditorCalls().back(), "21: 60000000, " + bmp_ + ", 2, 0");

  // No segment at the location: still exchanged, no keys sent.
  TweakAction lost = Action(p5_, 20, 0, 0, p2_, 0, 0);
  ASSERT_EQ(lost.Do(editor_, info_, timeline_, &seed_), S_OK);
  EXPECT_EQ(EditorCalls(), std::vector<std::string>{"21: 200000000, " + bmp_ + ", 5, 90"});
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"0<segVec.size()"}) << "only the lookup that found nothing";
}

// The transition shares, seen through the keys they give.
TEST_F(TweakTest, TransitionFractions) {
  // The shares are overlap divided by the segment's length. In the second row 10 to 14 overlaps
  // its neighbours by 1 s on both sides, giving 1 / 4 = 0.25. The numbers at an end without a
  // neighbour fit an overlap of half a second: 0.5 / 4 = 0.125 in the third row and 0.5 / 0.5 = 1
  // in the first.
  struct Row {
    std::vector<std::array<float, 2>> segs;
    int picked;
    float head, tail;
  };
  for (const Row& r : {Row{{{10.0f, 10.5f}}, 0, 1.0f, 1.0f}, Row{{{0, 11}, {10, 14}, {13, 20}}, 1, 0.25f, 0.25f},
                       Row{{{0, 4}, {0.5f, 9}}, 0, 0.125f, (4.0f - 0.5f) / 4.0f}}) {
    StandinTimelineModel m;
    for (auto [s, e] : r.segs) m.visual.push_back(Seg(p2_, s, e, 0, 0));
    IAMTimeline* tl = StandinCreateTimeline(m);
    // The lookup goes through info_, so it must be pointed at the new timeline before Do.
    ASSERT_EQ(info_->SetTimeline(tl), S_OK);
    const auto& seg = m.visual[static_cast<size_t>(r.picked)];
    // A play location the segment lookup gives to the picked segment.
    const double at = r.picked == 0 ? seg.tlStart + 0.1 : (seg.tlStart + seg.tlEnd) / 2;
    TweakAction a = Action(p5_, at, 0, 0, p2_, 0, 0);
    outside_take_calls();
    ASSERT_EQ(a.Do(editor_, info_, tl, &seed_), S_OK);
    TweakParamGen gen(&seed_);
    IZDSource* src = &p5_;
    float start = seg.tlStart, end = seg.tlEnd, head = r.head, tail = r.tail;
    DWORD index = static_cast<DWORD>(r.picked);
    gen.SetSource(&src), gen.SetSegmentTimes(&start, &end), gen.SetTransitionFractions(&head, &tail);
    gen.SetSegmentIndex(&index);
    ASSERT_GE(gen.Generate(), 0);
    // Equal keys stand in for equal fractions, which the action does not expose.
    EXPECT_EQ(KeysOnly(EditorCalls()), KeyCalls(gen)) << seg.tlStart << "-" << seg.tlEnd;
    tl->Release();
  }
}

namespace {

class TweakListTest : public TweakTest {
 protected:
  void SetUp() override {
    TweakTest::SetUp();
    IUnknown* ai = Create<IUnknown>(CLSID_ZDAnalysisInfo, IID_IZDAnalysisInfo);
    IStandinAnalysisInfo* control = nullptr;
    ASSERT_EQ(ai->QueryInterface(IID_IStandinAnalysisInfo, reinterpret_cast<void**>(&control)), S_OK);
    control->SetSeed(seed_);
    control->Release();
    IZDSourceCollection* sources = &collection_;
    list_ = std::make_unique<TweakList>(&ai, &sources);
    ai->Release();
  }
  void TearDown() override {
    // The list goes first, while the timeline and the sources it was given still exist.
    list_.reset();
    TweakTest::TearDown();
  }
  HRESULT Add(FakeSource& s, double at, double start, double end) { return list_->AddTweak(TweakInfo(At(at), &s, start, end)); }
  std::unique_ptr<TweakList> list_;
};

}  // namespace

TEST_F(TweakListTest, PopRestoresWhatWasThere) {
  AssertCapture asserts;
  ASSERT_EQ(list_->SetTimeline(timeline_), S_OK);
  ASSERT_EQ(Add(v4_, 1, 0, 2), S_OK);
  // 1 s and 3 s lie in the same clip, so the second tweak must record v4_, not the original v1_,
  // as what it replaces.
  ASSERT_EQ(Add(v3_, 3, 1, 5), S_OK);
  EXPECT_EQ(Now().visual[0], Seg(v3_, 0, 4, 1, 5));
  TweakInfo out;
  ASSERT_EQ(list_->PopLast(&out), S_OK);
  EXPECT_EQ(out.spZDSrc, &v3_);
  EXPECT_EQ(Now().visual[0], Seg(v4_, 0, 4, 0, 2)) << "twice, then pop: the first tweak shows";
  ASSERT_EQ(list_->PopLast(&out), S_OK);
  EXPECT_EQ(Now().visual, model_.visual) << "once, then pop: the untweaked clip shows";
  EXPECT_EQ(Now().audio, model_.audio);
  EXPECT_EQ(list_->PopLast(&out), S_FALSE);

  outside_take_calls();
  ASSERT_EQ(Add(p5_, 5, 0, 0), S_OK);
  const std::vector<OutsideCall> made = outside_take_calls();
  EXPECT_NE(std::find(made.begin(), made.end(), OutsideCall{"ZDAnalysisInfo", 12, "GetSeed"}), made.end())
      << "the seed base comes from the analysis information";
  // The list holds a tweak, but of the clip from 4 to 8 s; a location in another clip must not
  // remove it.
  EXPECT_EQ(list_->PopAt(10.0, &out), S_FALSE) << "that segment was never tweaked";
  EXPECT_EQ(list_->Count(), 1u);
  // Added at 5 s and popped at 7.5 s: the match is by segment, not by the exact location.
  ASSERT_EQ(list_->PopAt(7.5, &out), S_OK);
  EXPECT_EQ(out.spZDSrc, &p5_);
  EXPECT_EQ(Now().visual, model_.visual);
  EXPECT_EQ(list_->PopAt(30.0, &out), S_FALSE) << "an empty list";
  EXPECT_TRUE(asserts.Take().empty());
}

TEST_F(TweakListTest, DetachedListsRecordOnly) {
  ASSERT_EQ(Add(v4_, 1, 0, 2), S_OK);
  ASSERT_EQ(Add(p5_, 5, 0, 0), S_OK);
  TweakInfo out;
  // Without a timeline there are no segments to match a location against, so PopAt refuses, while
  // PopLast still works on a detached list.
  EXPECT_EQ(list_->PopAt(1.0, &out), E_ACCESSDENIED);
  EXPECT_TRUE(EditorCalls().empty());
  ASSERT_EQ(list_->SetTimeline(timeline_), S_OK);
  EXPECT_EQ(list_->SetTimeline(timeline_), S_FALSE) << "the current timeline";
  std::vector<std::string> exchanges;
  // Picks out the exchanges 21 and 22, since keys and sound calls also stand in the log.
  for (const std::string& c : EditorCalls())
    if (c.rfind("21:", 0) == 0 || c.rfind("22:", 0) == 0) exchanges.push_back(c.substr(0, 3));
  EXPECT_EQ(exchanges, (std::vector<std::string>{"22:", "21:"})) << "replayed in the order of adding";
  EXPECT_EQ(Now().visual[0].uid, 4);
  EXPECT_EQ(Now().visual[1].uid, 5);

  // A new timeline gets every tweak; the old one keeps what it had.
  IAMTimeline* other = StandinCreateTimeline(model_);
  ASSERT_EQ(list_->SetTimeline(other), S_OK);
  EXPECT_EQ(StandinModelOf(other)->visual[0].uid, 4);
  EXPECT_EQ(StandinModelOf(other)->visual[1].uid, 5);
  list_->ReleaseTimeline();
  ASSERT_EQ(list_->PopLast(&out), S_OK) << "detached: removed without touching a timeline";
  // The tweak left the list but still shows on the timeline, because a detached list does not undo
  // anything there.
  EXPECT_EQ(StandinModelOf(other)->visual[1].uid, 5);
  EXPECT_EQ(list_->Count(), 1u);
  TweakInfo first;
  ASSERT_TRUE(list_->GetTweakInfo(0, &first));
  EXPECT_EQ(first.spZDSrc, &v4_);
  // One tweak is left, so index 1 is already past the end.
  EXPECT_FALSE(list_->GetTweakInfo(1, &first));
  other->Release();
}

TEST_F(TweakListTest, ClearWithUndoRunsInReverse) {
  ASSERT_EQ(list_->SetTimeline(timeline_), S_OK);
  ASSERT_EQ(Add(v4_, 1, 0, 2), S_OK);
  ASSERT_EQ(Add(p5_, 5, 0, 0), S_OK);
  ASSERT_EQ(Add(v1_, 9, 0, 4), S_OK);
  outside_take_calls();
  list_->Clear(true);
  std::vector<std::string> puts;
  for (const std::string& c : EditorCalls())
    if (c.rfind("21:", 0) == 0 || c.rfind("22:", 0) == 0) puts.push_back(c.substr(0, c.find(',', 4)));
  EXPECT_EQ(puts, (std::vector<std::string>{"22: 90000000", "21: 50000000", "22: 10000000"}));
  EXPECT_EQ(list_->Count(), 0u);
  EXPECT_EQ(Now().visual, model_.visual);
  EXPECT_EQ(Now().audio, model_.audio);
}

// Random tweaks (of every kind, failing ones included) popped to the end give back the
// original timeline.
TEST_F(TweakListTest, RandomSequencesRestoreTheOriginal) {
  AssertCapture asserts;
  FakeSource* pool[] = {&v1_, &p2_, &v3_, &v4_, &p5_};
  int changed = 0;
  for (unsigned seed = 1; seed <= 25; ++seed) {
    std::mt19937 rng(seed);
    IAMTimeline* tl = StandinCreateTimeline(model_);
    ASSERT_EQ(list_->SetTimeline(tl), S_OK);
    const int steps = 3 + static_cast<int>(rng() % 10);
    for (int i = 0; i < steps; ++i) {
      FakeSource* s = pool[rng() % 5];
      // Locations run from 0 to 11.5 s in half-second steps, so boundaries between clips are hit
      // as well as their insides.
      const double at = (rng() % 24) * 0.5, start = (rng() % 4) * 0.5;
      // About one add in four runs with a failing exchange, of the clip or of its sound.
      if (rng() % 4 == 0) outside_script("ZDTimeline", 22 + static_cast<int>(rng() % 2), 0, E_FAIL);
      list_->AddTweak(TweakInfo(At(at), s, start, start + 2));
      // Removes the scripted failure before any pop, so that taking tweaks back is not disturbed
      // by it.
      outside_reset();
      // Counts the steps after which the timeline differs from the original, for the check at the
      // end.
      changed += StandinModelOf(tl)->visual != model_.visual;
      if (rng() % 3 == 0) {
        TweakInfo out;
        if (rng() % 2) list_->PopLast(&out);
        else list_->PopAt((rng() % 24) * 0.5, &out);
      }
    }
    TweakInfo out;
    while (list_->Count()) {
      // Mixes both ways of removing, so tweaks also leave the list out of order and the original
      // must still come back.
      if (rng() % 2) {
        ASSERT_EQ(list_->PopLast(&out), S_OK);
      } else if (list_->PopAt((rng() % 24) * 0.5, &out) != S_OK) {
        ASSERT_EQ(list_->PopLast(&out), S_OK);
      }
    }
    EXPECT_EQ(StandinModelOf(tl)->visual, model_.visual) << "seed " << seed;
    EXPECT_EQ(StandinModelOf(tl)->audio, model_.audio) << "seed " << seed;
    // Detaches the list before the timeline is released, so the next round starts with an empty
    // list and a new timeline.
    list_->ReleaseTimeline();
    tl->Release();
  }
  // Guards against an empty success: if the adds changed nothing, the comparisons with the
  // original would pass without proving anything.
  EXPECT_GT(changed, 50) << "the sequences change the timeline";
  for (const std::string& a : asserts.Take()) EXPECT_EQ(a, "0<segVec.size()") << "only lookups outside the timeline";
}
