// The single-source renderer's object, states, set-up, playback and progress over a video
// source and the preview player stand-in; the class through the registered runtime module.
#include <functional>

#include "renderer_hx_fixture.h"
#include "ZDSource_Music.h"

namespace {

// These texts are compared character for character with what GetLastErrorDescription returns, so a
// reworded message in the renderer or the video source has to be changed here too.
constexpr char kNoSource[] = "No source";
constexpr char kAlready[] = "Already Setup. Shutdown first.";
constexpr char kNotSupported[] = "Method not supported from ZDRenderer_HX";
constexpr char kNoRenderer[] = "No renderer";  // the video source's own refusal

// The expected result of one call together with the description it leaves behind. The message must
// not be null: the state loop reads its first character to tell whether a description is expected
// at all.
struct Outcome {
  HRESULT hr;
  const char* message;  // "" when the call reports nothing
};
// Success also means that no error information is left, so GetLastErrorDescription must answer
// S_FALSE with an empty text after it.
constexpr Outcome kOk{S_OK, ""};

// Adds the music source to the registered classes, which gives the table a real source of the
// wrong type to offer to SetInputSource.
class RendererHXStates : public RendererHXTest {
 protected:
  // The base registration stays in the chain because the rows also need the video source and the
  // renderer itself.
  void RegisterClasses() override {
    RendererHXTest::RegisterClasses();
    ComRegisterBuiltinClass(CLSID_ZDSource_Music, &ZDCreateSource_Music);
  }
};

// Every method in the empty, source-set and set-up states: its result, the message that
// GetLastErrorDescription then gives, and an empty description with S_FALSE after that.
TEST_F(RendererHXStates, EveryMethodInEveryState) {
  using Call = std::function<HRESULT(IZDRenderHX*)>;
  // One call with its expected outcome in the three states. The call receives a fresh renderer
  // already brought to the state, so rows depend neither on their order nor on what another row
  // did.
  struct Row {
    const char* name;
    Call call;
    Outcome empty, sourceSet, setUp;
  };
  // The outcomes shared by many rows. In the source-set state the playback rows expect noRenderer,
  // a message that comes up from the source: the renderer has passed the call on instead of
  // refusing it itself.
  const Outcome noSource{E_ACCESSDENIED, kNoSource}, already{E_ACCESSDENIED, kAlready},
      notSupported{E_ACCESSDENIED, kNotSupported}, noRenderer{E_ACCESSDENIED, kNoRenderer};
  // A null source and a music source get the same answer, so a null pointer counts here as a wrong
  // type and not as E_POINTER.
  const Outcome notVideo{E_INVALIDARG, "pZDSrc must be of type SRC_TYPE_VIDEO"};
  const Outcome setupFirst{E_ACCESSDENIED, "Setup first"}, noFile{E_ACCESSDENIED, "No file loaded"},
      invalidAction{E_INVALIDARG, "Invalid dwHXAction"}, outOfRange{E_INVALIDARG, "ulIdx out-of-range"};
  // The table also fixes the order of the checks. A null out pointer gives E_POINTER in all three
  // states, so it is tested before the state; a bad action code gives "Setup first" until the
  // renderer is set up, so it is tested after the state.
  const std::vector<Row> rows = {
      {"Configure", [this](IZDRenderHX* r) { return r->Configure(B("any.cfg")); }, kOk, kOk, kOk},
      {"SetInputSource",
       [this](IZDRenderHX* r) {
         // The lambda gives up its own reference whatever the result is. After a success the
         // renderer must hold the source by itself; after the refusal in the set-up state this
         // release leaves nothing behind.
         IZDSource* v = Video();
         const HRESULT hr = r->SetInputSource(v, 0);
         v->Release();
         return hr;
       },
       kOk, kOk, already},
      {"SetInputSource(music)",
       [this](IZDRenderHX* r) {
         // A valid source object of another type: the refusal has to come from the type check, and
         // in the set-up state from the earlier "Already Setup" check.
         IZDSource* m = NewSource<IZDSource>(CLSID_ZDSource_Music, IID_IZDSource);
         const HRESULT hr = r->SetInputSource(m, 0);
         m->Release();
         return hr;
       },
       notVideo, notVideo, already},
      {"SetInputSource(null)", [](IZDRenderHX* r) { return r->SetInputSource(nullptr, 0); }, notVideo,
       notVideo, already},
      {"SetInputFile", [this](IZDRenderHX* r) { return r->SetInputFile(B(Clip("in.avi")), 1, 9); }, kOk,
       kOk, already},
      {"SetInputFile(unloadable)", [this](IZDRenderHX* r) { return r->SetInputFile(B("/no/such.avi"), 1, 0); },
       kOk, kOk, already},
      {"SetInputFile(type 2)", [this](IZDRenderHX* r) { return r->SetInputFile(B(Clip("in.jpg")), 2, 0); },
       {E_INVALIDARG, "dwSrcType must be SRC_TYPE_VIDEO"}, {E_INVALIDARG, "dwSrcType must be SRC_TYPE_VIDEO"},
       already},
      {"GetInputSource",
       [](IZDRenderHX* r) {
         // Starts as null so that the comparison works both ways: S_OK must deliver a source, and
         // the E_FAIL of the empty state must deliver none.
         IZDSource* s = nullptr;
         const HRESULT hr = r->GetInputSource(&s);
         EXPECT_EQ(s != nullptr, hr == S_OK);
         if (s) s->Release();
         return hr;
       },
       {E_FAIL, kNoSource}, kOk, kOk},
      {"GetInputSource(null)", [](IZDRenderHX* r) { return r->GetInputSource(nullptr); }, {E_POINTER, ""},
       {E_POINTER, ""}, {E_POINTER, ""}},
      {"SetInputDESTimeline", [](IZDRenderHX* r) { return r->SetInputDESTimeline(nullptr); }, notSupported,
       notSupported, notSupported},
      {"GetInputDESTimeline",
       [](IZDRenderHX* r) {
         // A non-null marker that is never dereferenced. It shows that the method writes null to
         // the out pointer even though it refuses the call.
         IUnknown* tl = reinterpret_cast<IUnknown*>(1);
         const HRESULT hr = r->GetInputDESTimeline(&tl);
         EXPECT_EQ(tl, nullptr);
         return hr;
       },
       notSupported, notSupported, notSupported},
      {"ResetPreviewWindow", [](IZDRenderHX* r) { return r->ResetPreviewWindow(9, 1, 2, 160, 120, 0); }, kOk,
       kOk, kOk},
      {"Render2Preview", [](IZDRenderHX* r) { return r->Render2Preview(VARIANT_TRUE); }, noSource, kOk,
       {E_ACCESSDENIED, "Shutdown first"}},
      {"Render2File", [this](IZDRenderHX* r) { return r->Render2File(B("out.mpg"), VARIANT_FALSE); },
       notSupported, notSupported, notSupported},
      {"StartRenderProc", [](IZDRenderHX* r) { return r->StartRenderProc(); }, noSource, noRenderer, kOk},
      {"PauseRenderProc",
       [](IZDRenderHX* r) {
         // The progress value is not looked at here; the row checks the result alone, and the
         // values are checked in PlayLocationFollowsTheProgressThroughTheClip.
         double p = -1;
         return r->PauseRenderProc(&p);
       },
       noSource, noRenderer, kOk},
      {"StopRenderProc", [](IZDRenderHX* r) { return r->StopRenderProc(); }, noSource, noRenderer, kOk},
      {"GetRenderProgress",
       [](IZDRenderHX* r) {
         double p = -1;
         return r->GetRenderProgress(&p);
       },
       noSource, noRenderer, kOk},
      {"Shutdown", [](IZDRenderHX* r) { return r->Shutdown(); }, kOk, kOk, kOk},
      {"RenderStatus",
       [](IZDRenderHX* r) {
         // Starting from 9, a value expected in no state, shows that the S_FALSE answers really
         // write 0 and do not leave the variable alone.
         ULONG st = 9;
         const HRESULT hr = r->get_RenderStatus(&st);
         EXPECT_EQ(st, hr == S_OK ? 3u : 0u);  // set up: paused at the clip's start, inside the media
         return hr;
       },
       {S_FALSE, ""}, {S_FALSE, ""}, kOk},
      {"RenderStatus(null)", [](IZDRenderHX* r) { return r->get_RenderStatus(nullptr); }, {E_POINTER, ""},
       {E_POINTER, ""}, {E_POINTER, ""}},
      {"Setup",
       [this](IZDRenderHX* r) {
         // A source set earlier does not stand in the way: Setup is accepted in the source-set
         // state with a different video, and is refused once a set-up is in force.
         IZDSource* v = Video();
         const HRESULT hr = r->Setup(v, 7, 0, 0, 320, 240, 0);
         v->Release();
         return hr;
       },
       kOk, kOk, already},
      {"GetPlayLocation",
       [](IZDRenderHX* r) {
         double loc = -1;
         const HRESULT hr = r->GetPlayLocation(&loc);
         if (hr == S_OK) {
           EXPECT_DOUBLE_EQ(loc, 2.0);  // the clip's start before playback
         }
         return hr;
       },
       noSource, noRenderer, kOk},
      {"GetPlayLocation(null)", [](IZDRenderHX* r) { return r->GetPlayLocation(nullptr); }, {E_POINTER, ""},
       {E_POINTER, ""}, {E_POINTER, ""}},
      {"GetInternalZDRenderObj",
       [](IZDRenderHX* r) {
         // The marker makes the null of the two S_FALSE states visible. With S_OK the caller
         // receives a reference of its own, which is released here.
         IUnknown* obj = reinterpret_cast<IUnknown*>(1);
         const HRESULT hr = r->GetInternalZDRenderObj(&obj);
         EXPECT_EQ(obj != nullptr, hr == S_OK);
         if (obj) obj->Release();
         return hr;
       },
       {S_FALSE, ""}, {S_FALSE, ""}, kOk},
      {"GetInternalZDRenderObj(null)", [](IZDRenderHX* r) { return r->GetInternalZDRenderObj(nullptr); },
       {E_POINTER, ""}, {E_POINTER, ""}, {E_POINTER, ""}},
      {"RenderVolume get",
       [](IZDRenderHX* r) {
         // Without a source the volume reads as 0.0 with S_FALSE. With a source but no preview yet
         // the call already gives S_OK, and the value is then left unchecked.
         double v = -1;
         const HRESULT hr = r->get_RenderVolume(&v);
         if (hr == S_FALSE) {
           EXPECT_EQ(v, 0.0);
         }
         return hr;
       },
       {S_FALSE, ""}, kOk, kOk},
      {"RenderVolume get(null)", [](IZDRenderHX* r) { return r->get_RenderVolume(nullptr); }, {E_POINTER, ""},
       {E_POINTER, ""}, {E_POINTER, ""}},
      {"RenderVolume put", [](IZDRenderHX* r) { return r->put_RenderVolume(0.5); }, {S_FALSE, ""}, kOk, kOk},
      // The editing methods: the edit data of a set-up renderer, here without any marks.
      {"SetHXInfo2ZDSource", [](IZDRenderHX* r) { return r->SetHXInfo2ZDSource(); }, noSource, setupFirst, kOk},
      {"ResetHXInfo", [](IZDRenderHX* r) { return r->ResetHXInfo(); }, noSource, noRenderer, kOk},
      {"SeekToPlayLocation", [](IZDRenderHX* r) { return r->SeekToPlayLocation(3.0); }, setupFirst, setupFirst, kOk},
      {"ForwardFrame", [](IZDRenderHX* r) { return r->ForwardFrame(nullptr); }, setupFirst, setupFirst, kOk},
      {"BackFrame", [](IZDRenderHX* r) { return r->BackFrame(nullptr); }, setupFirst, setupFirst, kOk},
      {"ForwardSnappoint", [](IZDRenderHX* r) { return r->ForwardSnappoint(nullptr); }, setupFirst, setupFirst, kOk},
      {"BackSnappoint", [](IZDRenderHX* r) { return r->BackSnappoint(nullptr); }, setupFirst, setupFirst, kOk},
      {"HXActionBrief",
       [](IZDRenderHX* r) {
         // This row passes a real location variable, while the next one passes null, so both forms
         // of the optional output go through the table.
         double loc = -1;
         return r->HXActionBrief(HX_HIGHLIGHT, &loc);
       },
       setupFirst, setupFirst, kOk},
      {"HXActionBrief(3)", [](IZDRenderHX* r) { return r->HXActionBrief(3, nullptr); }, setupFirst, setupFirst,
       invalidAction},
      {"HXActionToShot", [](IZDRenderHX* r) { return r->HXActionToShot(HX_EXCLUDE, nullptr); }, setupFirst,
       setupFirst, kOk},
      {"HXActionStart", [](IZDRenderHX* r) { return r->HXActionStart(HX_HIGHLIGHT); }, setupFirst, setupFirst, kOk},
      {"HXActionStart(neutralize)", [](IZDRenderHX* r) { return r->HXActionStart(HX_NEUTRALIZE); }, setupFirst,
       setupFirst, {E_ACCESSDENIED, "HXActionStart(HX_NEUTRALIZE) not implemented"}},
      {"HXActionEnd", [](IZDRenderHX* r) { return r->HXActionEnd(HX_EXCLUDE); }, setupFirst, setupFirst, kOk},
      {"HXActionHeldStart", [](IZDRenderHX* r) { return r->HXActionHeldStart(HX_HIGHLIGHT, 0.5); }, setupFirst,
       setupFirst, kOk},
      {"HXActionHeldDown", [](IZDRenderHX* r) { return r->HXActionHeldDown(HX_HIGHLIGHT); }, setupFirst, setupFirst,
       kOk},
      {"HXActionHeldEnd", [](IZDRenderHX* r) { return r->HXActionHeldEnd(HX_HIGHLIGHT); }, setupFirst, setupFirst,
       kOk},
      {"HXActionAdjustStart", [](IZDRenderHX* r) { return r->HXActionAdjustStart(HX_HIGHLIGHT, 1.0, 2.0); },
       setupFirst, setupFirst, kOk},
      {"HXActionAdjustEnd(neutralize)", [](IZDRenderHX* r) { return r->HXActionAdjustEnd(HX_NEUTRALIZE, 1.0, 2.0); },
       setupFirst, setupFirst, {E_ACCESSDENIED, "HXActionExtendStart(HX_NEUTRALIZE) not implemented"}},
      {"ClearHX", [](IZDRenderHX* r) { return r->ClearHX(6); }, setupFirst, setupFirst, kOk},
      {"NeutralizeCurrentHX", [](IZDRenderHX* r) { return r->NeutralizeCurrentHX(HX_EXCLUDE); }, setupFirst,
       setupFirst, kOk},
      {"HXCaptionHighlightBrief(remove)", [](IZDRenderHX* r) { return r->HXCaptionHighlightBrief(nullptr, nullptr); },
       setupFirst, setupFirst, kOk},
      {"HXCaptionHighlightBrief(no format)",
       [this](IZDRenderHX* r) { return r->HXCaptionHighlightBrief(B("Hello"), nullptr); }, setupFirst, setupFirst,
       {E_POINTER, ""}},
      {"ClearCaptionHighlights", [](IZDRenderHX* r) { return r->ClearCaptionHighlights(); }, setupFirst, setupFirst,
       kOk},
      {"CaptionAdjustStart", [](IZDRenderHX* r) { return r->CaptionAdjustStart(1.0, 2.0); }, setupFirst, setupFirst,
       kOk},
      {"CaptionAdjustEnd", [](IZDRenderHX* r) { return r->CaptionAdjustEnd(1.0, 2.0); }, setupFirst, setupFirst, kOk},
      {"NeutralizeCurrentCaption", [](IZDRenderHX* r) { return r->NeutralizeCurrentCaption(); }, setupFirst,
       setupFirst, kOk},
      {"CheckLastHXStatus",
       [](IZDRenderHX* r) {
         LONG st = -1;
         return r->CheckLastHXStatus(HX_HIGHLIGHT, &st);
       },
       setupFirst, setupFirst, kOk},
      {"CheckLastHXStatus(exclude)",
       [](IZDRenderHX* r) {
         // The code is a valid action but has no status, so the set-up state answers E_FAIL with a
         // message of its own, unlike the E_INVALIDARG of an unknown code.
         LONG st = -1;
         return r->CheckLastHXStatus(HX_EXCLUDE, &st);
       },
       setupFirst, setupFirst, {E_FAIL, "CheckLastHXStatus(HX_EXCLUDE) not supported"}},
      {"CheckLastHXStatus(null)", [](IZDRenderHX* r) { return r->CheckLastHXStatus(HX_HIGHLIGHT, nullptr); },
       {E_POINTER, ""}, {E_POINTER, ""}, {E_POINTER, ""}},
      {"GetHighlight", [](IZDRenderHX* r) { return r->GetHighlight(0, nullptr, nullptr); }, setupFirst, setupFirst,
       outOfRange},
      {"GetExclusion", [](IZDRenderHX* r) { return r->GetExclusion(0, nullptr, nullptr); }, setupFirst, setupFirst,
       outOfRange},
      {"GetCaptionHighlight",
       [](IZDRenderHX* r) { return r->GetCaptionHighlight(0, nullptr, nullptr, nullptr, nullptr); }, setupFirst,
       setupFirst, outOfRange},
      {"CanUndoHX",
       [](IZDRenderHX* r) {
         // Asking is a success even when there is nothing to undo; UndoHX in the same state fails
         // with E_FAIL and leaves no description. The redo pair behaves alike.
         VARIANT_BOOL b = -1;
         return r->CanUndoHX(&b);
       },
       setupFirst, setupFirst, kOk},
      {"UndoHX", [](IZDRenderHX* r) { return r->UndoHX(nullptr); }, setupFirst, setupFirst, {E_FAIL, ""}},
      {"CanRedoHX",
       [](IZDRenderHX* r) {
         VARIANT_BOOL b = -1;
         return r->CanRedoHX(&b);
       },
       setupFirst, setupFirst, kOk},
      {"RedoHX", [](IZDRenderHX* r) { return r->RedoHX(nullptr); }, setupFirst, setupFirst, {E_FAIL, ""}},
      {"IsHighlighted",
       [](IZDRenderHX* r) {
         VARIANT_BOOL b = -1;
         return r->get_IsHighlighted(&b);
       },
       setupFirst, setupFirst, kOk},
      {"IsExcluded",
       [](IZDRenderHX* r) {
         VARIANT_BOOL b = -1;
         return r->get_IsExcluded(&b);
       },
       setupFirst, setupFirst, kOk},
      {"CurrentCaption",
       [](IZDRenderHX* r) {
         // Null at the start lets SysFreeString run after a refused call as well, since it accepts
         // a null string.
         BSTR text = nullptr;
         const HRESULT hr = r->get_CurrentCaption(&text);
         SysFreeString(text);
         return hr;
       },
       setupFirst, setupFirst, kOk},
      {"CurrentCaptionFormat",
       [](IZDRenderHX* r) {
         // The marker tells "no caption" from "not written": S_OK has to come with the pointer set
         // to null. After a refusal the pointer is not examined, because the row makes no claim
         // about it there.
         IZDTextFormat* format = reinterpret_cast<IZDTextFormat*>(1);
         const HRESULT hr = r->get_CurrentCaptionFormat(&format);
         if (hr == S_OK) {
           EXPECT_EQ(format, nullptr);  // no caption at the play location
         }
         return hr;
       },
       setupFirst, setupFirst, kOk},
      {"HighlightCount",
       [](IZDRenderHX* r) {
         // The 9 must be replaced by 0, which shows that a newly set-up renderer on an unmarked
         // video starts with an empty list.
         ULONG n = 9;
         const HRESULT hr = r->get_HighlightCount(&n);
         if (hr == S_OK) {
           EXPECT_EQ(n, 0u);
         }
         return hr;
       },
       setupFirst, setupFirst, kOk},
      {"ExclusionCount",
       [](IZDRenderHX* r) {
         ULONG n = 9;
         return r->get_ExclusionCount(&n);
       },
       setupFirst, setupFirst, kOk},
      {"CaptionHighlightCount",
       [](IZDRenderHX* r) {
         ULONG n = 9;
         return r->get_CaptionHighlightCount(&n);
       },
       setupFirst, setupFirst, kOk},
      {"HighlightedDuration",
       [](IZDRenderHX* r) {
         // The durations look for the source before the edit data. That is why the empty state
         // gives "No file loaded" here, where the counts above give "Setup first".
         double d = -1;
         return r->get_HighlightedDuration(&d);
       },
       noFile, setupFirst, kOk},
      {"ExcludedDuration",
       [](IZDRenderHX* r) {
         double d = -1;
         return r->get_ExcludedDuration(&d);
       },
       noFile, setupFirst, kOk},
  };

  // Some rows raise an assertion besides their result, for example RenderStatus with a source but
  // no player. The capture covers the whole loop; what it gathers is not examined in this test.
  AssertCapture asserts;
  const char* stateNames[] = {"empty", "source set", "set up"};
  for (int state = 0; state < 3; ++state) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " in the " + stateNames[state] + " state");
      // A new renderer for each pair of row and state, because rows such as Setup, SetInputSource
      // and Shutdown change the state that the next row would otherwise start from.
      IZDRenderHX* r = NewRenderer();
      ASSERT_NE(r, nullptr);
      if (state == 1) {
        // The renderer's own reference has to keep the source alive during the call, as the test
        // lets go of its reference straight away.
        IZDSource* v = Video();
        ASSERT_EQ(r->SetInputSource(v, 0), S_OK);
        v->Release();
      } else if (state == 2) {
        ASSERT_EQ(SetUpOn(r), S_OK);
      }
      // Clears the thread's pending error after the state was prepared and just before the call. A
      // message left over from earlier would otherwise be read as this row's description, and a
      // row that expects none would fail.
      SetErrorInfo(0, nullptr);
      const Outcome& want = state == 0 ? row.empty : state == 1 ? row.sourceSet : row.setUp;
      // A non-fatal check, so that a wrong row still reaches its Release and the remaining rows
      // are run and reported too.
      EXPECT_EQ(row.call(r), want.hr);
      HRESULT described = S_OK;
      EXPECT_EQ(Described(r, &described), want.message);
      // The first character decides: "No source" begins with 'N' and asks for S_OK, while ""
      // begins with the terminating zero and asks for S_FALSE.
      EXPECT_EQ(described, *want.message ? S_OK : S_FALSE);
      // The second read finds nothing because the first one took the error away.
      EXPECT_EQ(Described(r, &described), "");
      EXPECT_EQ(described, S_FALSE);
      // The last reference. Players made for a set-up row must go with it, since the fixture's
      // TearDown expects none to be alive.
      r->Release();
    }
  }
}

// Start 2 s, Stop 12 s: the location is the clip's start before playback and follows the
// progress through the clip; the second window renderer is opened on the file, hidden and
// stopped at the clip's end.
TEST_F(RendererHXTest, PlayLocationFollowsTheProgressThroughTheClip) {
  // 375 frames of 400000 units of 100 ns are 150000000 units, that is 15 s. The fixture's grid of
  // 10 s would end before the stop at 12 s, and the grid has to be in place before Setup creates
  // the players.
  players_->SetDefaultGrid(400000, 375);  // 15 s
  const std::string path = Clip("long.avi");
  IZDSource* v = LoadedVideo(path, 15.0f, LOAD_PROBEMEDIA);
  v->put_Start(2.0);
  v->put_Stop(12.0);
  IZDRenderHX* r = NewRenderer();
  // Empties the call log, so that what follows holds the calls of Setup and none from loading the
  // video.
  outside_take_calls();
  ASSERT_EQ(r->Setup(v, 7, 0, 0, 320, 240, 0), S_OK);
  std::vector<std::pair<int, std::string>> second;  // the calls only the second renderer gets
  // The log keeps the order of the calls, so the entry that names the file must come before the
  // one with the stop position. The size check after the loop protects the indexing below.
  for (const OutsideCall& c : outside_take_calls())
    if (c.object == "ZDPreviewPlayer" && (c.slot == 22 || c.slot == 36)) second.emplace_back(c.slot, c.args);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].first, 22);
  EXPECT_NE(second[0].second.find("long.avi"), std::string::npos) << second[0].second;
  // 12 s times 10000000 units a second gives 120000000. The stop is a position in the media, not
  // the length of the clip, which would be 100000000.
  EXPECT_EQ(second[1], (std::pair<int, std::string>{36, "120000000"}));
  EXPECT_EQ(players_->Live(), 2);  // the source's preview player and the second renderer

  double loc = -1;
  // Asked before playback has started, the location is already the clip's start and not 0, the
  // start of the media.
  ASSERT_EQ(r->GetPlayLocation(&loc), S_OK);
  EXPECT_DOUBLE_EQ(loc, 2.0);
  ASSERT_EQ(r->StartRenderProc(), S_OK);
  // The player made last is the source's preview player, which Setup creates after the second
  // renderer. LastPlayer adds a reference, hence the Release below.
  IStandinPlayer* player = players_->LastPlayer();
  player->Advance(50000000);  // 7 s: half of the clip
  player->Release();
  double progress = -1;
  ASSERT_EQ(r->GetRenderProgress(&progress), S_OK);
  // Progress is relative to the clip: the player moved 5 s on from 2 s, so (7 - 2) / (12 - 2) =
  // 0.5. The location turns it back into media time: 2 + 0.5 * 10 = 7.
  EXPECT_DOUBLE_EQ(progress, 0.5);
  ASSERT_EQ(r->GetPlayLocation(&loc), S_OK);
  EXPECT_DOUBLE_EQ(loc, 7.0);
  ULONG status = 0;
  EXPECT_EQ(r->get_RenderStatus(&status), S_OK);
  EXPECT_EQ(status, 2u);
  ASSERT_EQ(r->PauseRenderProc(&progress), S_OK);
  EXPECT_EQ(r->get_RenderStatus(&status), S_OK);
  EXPECT_EQ(status, 3u);

  // The preview player is the source's own.
  IUnknown* internal = nullptr;
  ASSERT_EQ(r->GetInternalZDRenderObj(&internal), S_OK);
  IStandinPlayer* last = players_->LastPlayer();
  IUnknown* lastUnknown = nullptr;
  // COM promises one IUnknown pointer per object, whereas pointers to its other interfaces may
  // differ. Both sides are therefore asked for IUnknown before they are compared.
  last->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&lastUnknown));
  IUnknown* internalUnknown = nullptr;
  internal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&internalUnknown));
  EXPECT_EQ(internalUnknown, lastUnknown);
  internalUnknown->Release();
  lastUnknown->Release();
  last->Release();
  internal->Release();

  EXPECT_EQ(r->Shutdown(), S_OK);
  EXPECT_EQ(players_->Live(), 0);  // the renderer had started the source's preview
  r->Release();
  v->Release();
}

// A failing call of the second window renderer ends the set-up with its result: the renderer
// is not set up, the source's preview not started, and a later set-up works.
TEST_F(RendererHXTest, SecondRendererFailuresEndTheSetup) {
  // One turn for each call of the second renderer that is made to fail; the expectations are the
  // same wherever in the sequence the failure falls.
  for (int slot : {22, 35, 36}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    // Drops the script and the log of the turn before, so that exactly one failing slot is in
    // force.
    outside_reset();
    outside_script("ZDPreviewPlayer", slot, 1, E_UNEXPECTED);
    IZDRenderHX* r = NewRenderer();
    IZDSource* v = Video();
    // The player's own code must come through unchanged and not be turned into a general failure.
    EXPECT_EQ(r->Setup(v, 7, 0, 0, 320, 240, 0), E_UNEXPECTED);
    // The highlight count needs the edit data, which makes it a simple probe of whether the set-up
    // was completed.
    ULONG n = 0;
    EXPECT_EQ(r->get_HighlightCount(&n), E_ACCESSDENIED);
    EXPECT_EQ(Described(r), "Setup first");
    ULONG status = 9;
    EXPECT_EQ(v->GetRenderStatus(&status), S_FALSE);  // no preview was set up
    // Works without another SetInputSource, and the count read next shows that the edit data now
    // exists. The scripted failure must not strike a second time here.
    EXPECT_EQ(r->Render2Preview(VARIANT_FALSE), S_OK);  // the source stays set
    EXPECT_EQ(r->get_HighlightCount(&n), S_OK);
    r->Release();
    // Counted while the test still holds the video, so the players must have been ended by the
    // renderer's release and not by the end of the source.
    EXPECT_EQ(players_->Live(), 0);
    v->Release();
  }
}

// A preview the host had set up keeps running after Shutdown; a renderer that set it up
// itself ends it when its last reference goes.
TEST_F(RendererHXTest, ShutdownEndsOnlyTheRenderItStarted) {
  IZDSource* hosts = Video();
  // The host sets up its preview before the renderer sees the source. This order is what makes the
  // render the host's and not the renderer's.
  ASSERT_EQ(hosts->SetupRender(5, 0, 0, 320, 240, 0), S_OK);
  IZDRenderHX* r = NewRenderer();
  ASSERT_EQ(r->Setup(hosts, 7, 0, 0, 320, 240, 0), S_OK);
  ASSERT_EQ(r->Shutdown(), S_OK);
  ULONG status = 0;
  // S_OK means that the source still has a player; without one the answer is S_FALSE, as at the
  // end of this test.
  EXPECT_EQ(hosts->GetRenderStatus(&status), S_OK);
  EXPECT_NE(status, 0u);
  // Two players were alive during the set-up. The renderer's second one is gone and the host's is
  // left.
  EXPECT_EQ(players_->Live(), 1);
  // After Shutdown the renderer takes a source and sets up again.
  ASSERT_EQ(r->Setup(hosts, 7, 0, 0, 320, 240, 0), S_OK);
  // This time there is no Shutdown call: the final release has to spare the host's preview in the
  // same way.
  r->Release();
  EXPECT_EQ(hosts->GetRenderStatus(&status), S_OK);
  EXPECT_EQ(players_->Live(), 1);
  EXPECT_EQ(hosts->ShutdownRender(), S_OK);
  hosts->Release();

  IZDSource* own = Video();
  r = NewRenderer();
  ASSERT_EQ(r->Setup(own, 7, 0, 0, 320, 240, 0), S_OK);
  EXPECT_EQ(own->GetRenderStatus(&status), S_OK);
  r->Release();  // the last reference: Shutdown from the final release
  // The test's reference keeps the source alive, so the missing preview is the renderer's doing.
  EXPECT_EQ(own->GetRenderStatus(&status), S_FALSE);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(players_->Live(), 0);
  own->Release();
}

// A window set before the source goes to the source's preview at set-up; one set later is
// handed to the running preview.
TEST_F(RendererHXTest, PreviewWindowReachesThePlayer) {
  IZDRenderHX* r = NewRenderer();
  // Accepted without a source, so the renderer has to remember the window until Render2Preview
  // uses it.
  ASSERT_EQ(r->ResetPreviewWindow(11, 4, 5, 640, 360, 0), S_OK);
  IZDSource* v = Video();
  ASSERT_EQ(r->SetInputSource(v, 0), S_OK);
  ASSERT_EQ(r->Render2Preview(VARIANT_FALSE), S_OK);
  // The state is a copy taken at this moment, which is why it is fetched again after the second
  // window.
  StandinPlayerState st = LastPlayerState();
  EXPECT_EQ(st.owner, 11u);
  EXPECT_EQ(st.width, 640);
  ASSERT_EQ(r->ResetPreviewWindow(12, 0, 0, 320, 180, 0), S_OK);
  st = LastPlayerState();
  EXPECT_EQ(st.owner, 12u);
  EXPECT_EQ(st.height, 180);
  r->Release();
  v->Release();
}

// The source's player missing: RenderStatus and GetInternalZDRenderObj answer 0 and null with
// S_FALSE and report it through the assertion facility; without a source nothing is asserted.
TEST_F(RendererHXTest, NoPlayerGivesZeroAndNull) {
  AssertCapture asserts;
  IZDRenderHX* r = NewRenderer();
  ULONG status = 9;
  IUnknown* obj = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(r->get_RenderStatus(&status), S_FALSE);
  EXPECT_EQ(r->GetInternalZDRenderObj(&obj), S_FALSE);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(obj, nullptr);
  // Having no source is a normal state and raises no assertion, although the answers are the same
  // as in the second half.
  EXPECT_TRUE(asserts.Take().empty());
  IZDSource* v = Video();
  ASSERT_EQ(r->SetInputSource(v, 0), S_OK);
  // Both variables get their markers back. The first half left 0 and null in them, and the checks
  // below would then pass without anything being written.
  status = 9;
  obj = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(r->get_RenderStatus(&status), S_FALSE);
  EXPECT_EQ(r->GetInternalZDRenderObj(&obj), S_FALSE);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(obj, nullptr);
  EXPECT_FALSE(asserts.Take().empty());
  r->Release();
  v->Release();
}

// GetLastErrorDescription takes the thread's pending error: a null out pointer still takes it.
TEST_F(RendererHXTest, LastErrorDescriptionTakesThePendingError) {
  IZDRenderHX* r = NewRenderer();
  EXPECT_EQ(r->StartRenderProc(), E_ACCESSDENIED);
  // The null pointer is reported, yet the error from StartRenderProc is used up: the next read
  // gives an empty text with S_FALSE and not "No source".
  EXPECT_EQ(r->GetLastErrorDescription(nullptr), E_POINTER);
  HRESULT hr = S_OK;
  EXPECT_EQ(Described(r, &hr), "");
  EXPECT_EQ(hr, S_FALSE);
  // The same null argument now gives S_FALSE, because the method looks for a pending error before
  // it looks at the pointer.
  EXPECT_EQ(r->GetLastErrorDescription(nullptr), S_FALSE);
  r->Release();
}

// The class through the registered module: its error source, the interfaces that carry error
// information, no safety option claimed and the events' connection point.
TEST(RendererHXModule, SafetyErrorInfoAndEvents) {
  // Registration goes to a temporary directory through the environment variable, so the test
  // neither depends on an existing registry nor changes one. The variable is removed again at the
  // end.
  zandu_test::TempDir registry;
  ::setenv("ZANDU_REGISTRY_DIR", registry.path().c_str(), 1);
  // Other tests in this process register the class as built in. That entry is removed so that
  // CoCreateInstance has to find the class through the registered module.
  ComUnregisterBuiltinClass(CLSID_ZDRenderer_HX);
  ASSERT_EQ(outside_register_module(zandu_test::bin_dir() + "/ZDRuntime.so"), S_OK);
  IZDRender* r = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ZDRenderer_HX, nullptr, CLSCTX_ALL, IID_IZDRender, reinterpret_cast<void**>(&r)),
            S_OK);

  // The null file name makes no difference: the method is refused as unsupported before its
  // arguments matter. The call serves to produce the error object examined next.
  EXPECT_EQ(r->Render2File(nullptr, VARIANT_FALSE), E_ACCESSDENIED);
  IErrorInfo* info = nullptr;
  // Takes the error object off the thread and hands over a reference. The fields are read from it
  // directly, since GetLastErrorDescription would give the text alone.
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR source = nullptr, text = nullptr;
  GUID guid{};
  DWORD context = 9;
  info->GetSource(&source);
  info->GetDescription(&text);
  info->GetGUID(&guid);
  info->GetHelpContext(&context);
  // The length comes from SysStringLen, as a BSTR carries its own length. The source name is the
  // versioned program identifier of the class.
  EXPECT_EQ(platform_utf16_to_utf8(std::u16string(source, SysStringLen(source))), "ZDRuntime.ZDRenderer_HX.1");
  EXPECT_EQ(platform_utf16_to_utf8(std::u16string(text, SysStringLen(text))), kNotSupported);
  EXPECT_EQ(guid, IID_NULL);
  EXPECT_EQ(context, 0u);
  SysFreeString(source);
  SysFreeString(text);
  info->Release();

  ISupportErrorInfo* sei = nullptr;
  ASSERT_EQ(r->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei)), S_OK);
  for (const IID& iid : {IID_IDualZDRenderer_HX, IID_IZDRender, IID_IZDRenderHX, IID_IZDGlobalEnvironment})
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(iid), S_OK);
  // The object answers for these interfaces too, but errors from them are not announced as
  // carrying error information.
  for (const IID& iid : {IID_IDispatch, IID_IUnknown, IID_IObjectSafety, IID_IConnectionPointContainer})
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(iid), S_FALSE);
  sei->Release();

  // No option is claimed: the renderer opens any file it is named.
  IObjectSafety* safety = nullptr;
  ASSERT_EQ(r->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);
  // The first option argument is the mask of bits to change and the second their new values.
  // Asking to switch on an option that is not supported must fail.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                              INTERFACESAFE_FOR_UNTRUSTED_CALLER),
            E_FAIL);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IZDRender, INTERFACESAFE_FOR_UNTRUSTED_DATA,
                                              INTERFACESAFE_FOR_UNTRUSTED_DATA),
            E_FAIL);
  // The same mask with the value 0 asks for nothing to be switched on, so it succeeds even though
  // the option is unsupported.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER, 0), S_OK);
  // Read once more to show that the refused requests have not enabled anything.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, 0u);
  safety->Release();

  IConnectionPointContainer* cpc = nullptr;
  ASSERT_EQ(r->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)), S_OK);
  IConnectionPoint* cp = nullptr;
  EXPECT_EQ(cpc->FindConnectionPoint(DIID__IDualZDCoreEvents, &cp), S_OK);
  ASSERT_NE(cp, nullptr);
  cp->Release();
  // An interface that is not an event source has no connection point. The earlier one was already
  // released, so nothing is left to release after this refusal.
  EXPECT_EQ(cpc->FindConnectionPoint(IID_IZDRender, &cp), CONNECT_E_NOCONNECTION);
  cpc->Release();

  IDispatch* dual = nullptr;
  ASSERT_EQ(r->QueryInterface(IID_IDualZDRenderer_HX, reinterpret_cast<void**>(&dual)), S_OK);
  // A writable array, because GetIDsOfNames takes non-const strings. Setup is a real method of the
  // renderer's custom interface, and still the dispatch interface must not know the name.
  OLECHAR name[] = u"Setup";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  EXPECT_EQ(dual->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);  // no members of its own
  dual->Release();
  r->Release();
  ::unsetenv("ZANDU_REGISTRY_DIR");
}

}  // namespace
