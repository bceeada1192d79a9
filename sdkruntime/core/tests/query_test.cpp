// The timeline queries through the core: the gate before a make and after a cancel, the
// segment cache and its refusals, the segment under a play location with its source location,
// the XML timeline export and import.
#include <functional>
#include <iterator>

#include "ZDStyleCollection.h"
#include "make_fixture.h"

namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

class QueryCoreTest : public MakeCoreTest {
 protected:
  void SetUp() override {
    MakeCoreTest::SetUp();
    query_ = As<IZDTLQuery>(IID_IZDTLQuery);
  }
  void TearDown() override {
    if (query_) query_->Release();
    query_ = nullptr;
    MakeCoreTest::TearDown();
  }

  // Each gated query's result and last error, in the order of the interface.
  std::vector<std::string> GateRows() {
    ULONG count = 0;
    LONG uid = 0;
    CoreBstr file(root_.path() + "/out.xtl"), picture(root_.path() + "/shot.bmp");
    const std::function<HRESULT()> calls[] = {
        [&] { return query_->GetTLSegmentInfoCount(kTLFinalPrev, kTrackVisual, &count); },
        [&] { return query_->GetTLSegmentInfo(kTLFinalPrev, kTrackVisual, 0, &uid, nullptr, nullptr, nullptr, nullptr); },
        [&] { return query_->GetTLSegmentsCountAt(kTLFinalPrev, kTrackVisual, 1.0, &count); },
        [&] {
          return query_->GetTLSegmentInfoAt(kTLFinalPrev, kTrackVisual, 1.0, 0, &uid, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        },
        [&] { return query_->TLSnapshotAt(kTLFinalPrev, 1.0, 64, 48, picture); },
        [&] { return query_->Timeline2File(kTLFinalPrev, file); },
    };
    std::vector<std::string> out;
    for (const auto& call : calls) {
      const HRESULT hr = call();
      out.push_back((hr == E_ACCESSDENIED ? std::string("denied ") : "hr " + std::to_string(hr) + " ") + LastError());
    }
    EXPECT_FALSE(std::filesystem::exists(root_.path() + "/out.xtl"));
    return out;
  }
  // The segment under each play location of the preview timeline: its source (by index into
  // ids_), timeline range and the source location, which lies where the play location lies
  // within the segment.
  struct LocationRow {
    double at;
    size_t uidIndex;
    double srcLoc, tlSt, tlEn;
  };
  void ExpectLocations(std::initializer_list<LocationRow> rows) {
    for (const LocationRow& row : rows) {
      SCOPED_TRACE(row.at);
      LONG uid = 0;
      double srcSt = 0, srcEn = 0, tlSt = 0, tlEn = 0, srcLoc = -1;
      ASSERT_EQ(query_->GetTLSegmentInfoAt(kTLFinalPrev, kTrackVisual, row.at, 0, &uid, &srcSt, &srcEn, &tlSt, &tlEn,
                                           &srcLoc),
                S_OK);
      ASSERT_LT(row.uidIndex, ids_.size());
      EXPECT_EQ(uid, ids_[row.uidIndex]);
      EXPECT_EQ(tlSt, row.tlSt);
      EXPECT_EQ(tlEn, row.tlEn);
      EXPECT_NEAR(srcLoc, row.srcLoc, 1e-9);
      EXPECT_NEAR(srcLoc, srcSt + (srcEn - srcSt) * (row.at - tlSt) / (tlEn - tlSt), 1e-12);
    }
  }
  // A made production whose preview timeline is loaded from a file over three segments of the
  // two pictures: [0, 4) plays 1..3 s of the first, [4, 10) 0..6 s of the second, [10, 12) the
  // first again from 5 s.
  void MadeWithSegments() {
    Ready(0);
    ids_ = AddPictures(2);
    ASSERT_EQ(ids_.size(), 2u);
    ASSERT_EQ(Make(kMakeZandu), S_OK);
    model_.visual = {Segment(ids_[0], 0, 4, 1, 3), Segment(ids_[1], 4, 10, 0, 6), Segment(ids_[0], 10, 12, 5, 7)};
    CoreBstr file(XmlTimeline(model_, "three"));
    ASSERT_EQ(query_->File2Timeline(file, kTLFinalPrev), S_OK);
  }
  ULONG Count(ULONG type, ULONG track) {
    ULONG count = 99;
    EXPECT_EQ(query_->GetTLSegmentInfoCount(type, track, &count), S_OK);
    return count;
  }

  IZDTLQuery* query_ = nullptr;
  std::vector<LONG> ids_;
  StandinTimelineModel model_;
};

TEST_F(QueryCoreTest, GateBeforeAnyMakeAndAfterACancel) {
  const std::vector<std::string> before = {
      "denied 104 No timeline available", "denied 104 No timeline available", "denied 104 No timeline available",
      "denied 103 No timeline available", "denied 104 No timeline available", "denied 104 No timelines available",
  };
  EXPECT_EQ(GateRows(), before);
  EXPECT_EQ(ErrorInfo(), "ZDRuntime.ZDCore.1: No timelines available");
  ULONG count = 0;
  EXPECT_EQ(query_->GetTLSegmentInfoCount(kTLFinalPrev, kTrackVisual, nullptr), E_POINTER);
  EXPECT_EQ(query_->GetTLSegmentsCountAt(kTLFinalPrev, kTrackVisual, 0.0, nullptr), E_POINTER);

  // A running make, then its cancel: the engine reads -1.0 and every query waits for a make.
  Ready();
  MakeGate gate;
  StartHeldMake(gate);
  // While it runs, the queries refuse with 403 too.
  EXPECT_EQ(query_->GetTLSegmentInfoCount(kTLFinalPrev, kTrackVisual, &count), E_ACCESSDENIED);
  EXPECT_EQ(LastError(), "403 MakeZanduTimeline still in progress");
  ASSERT_EQ(core_->CancelMake(), S_OK);
  const std::vector<std::string> cancelled(6, "denied 403 MakeZanduTimeline still in progress");
  EXPECT_EQ(GateRows(), cancelled);
  CoreBstr file(XmlTimeline(StandinTimelineModel{}, "empty"));
  EXPECT_EQ(query_->File2Timeline(file, kTLFinalPrev), E_ACCESSDENIED);

  // A finished make opens the gate again.
  ASSERT_EQ(Make(kMakeZandu), S_OK);
  EXPECT_EQ(query_->GetTLSegmentInfoCount(kTLFinalPrev, kTrackAudio, &count), S_OK);
  EXPECT_EQ(count, 0u);
}

// A timeline loaded into a core that never made one: the engine is made, the gate stays shut.
TEST_F(QueryCoreTest, ImportWithoutAMakeKeepsTheGateShut) {
  CoreBstr file(XmlTimeline(StandinTimelineModel{}, "empty"));
  EXPECT_EQ(query_->File2Timeline(file, kTLFinalPrev), S_OK);
  ULONG count = 0;
  EXPECT_EQ(query_->GetTLSegmentInfoCount(kTLFinalPrev, kTrackVisual, &count), E_ACCESSDENIED);
  EXPECT_EQ(LastError(), "403 MakeZanduTimeline still in progress");
  double progress = 0;
  EXPECT_EQ(core_->GetMakeProgress(&progress), S_OK);
  EXPECT_EQ(progress, -1.0);
  // The gate comes before the type; an empty name changes nothing.
  EXPECT_EQ(query_->File2Timeline(file, 6), E_ACCESSDENIED);
  CoreBstr empty(u"");
  EXPECT_EQ(query_->File2Timeline(empty, kTLFinalPrev), S_OK);
  EXPECT_EQ(query_->File2Timeline(nullptr, kTLFinalPrev), S_OK);
}

TEST_F(QueryCoreTest, SegmentsAndTheirRefusals) {
  MadeWithSegments();
  EXPECT_EQ(Count(kTLFinalPrev, kTrackVisual), 3u);
  EXPECT_EQ(Count(kTLFinalPrev, kTrackAudio), 0u);
  LONG uid = 0;
  double srcSt = 0, srcEn = 0, tlSt = 0, tlEn = 0;
  ASSERT_EQ(query_->GetTLSegmentInfo(kTLFinalPrev, kTrackVisual, 1, &uid, &srcSt, &srcEn, &tlSt, &tlEn), S_OK);
  EXPECT_EQ(uid, ids_[1]);
  EXPECT_EQ(srcSt, 0.0);
  EXPECT_EQ(srcEn, 6.0);
  EXPECT_EQ(tlSt, 4.0);
  EXPECT_EQ(tlEn, 10.0);
  EXPECT_EQ(query_->GetTLSegmentInfo(kTLFinalPrev, kTrackVisual, 2, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);

  ULONG count = 0;
  struct Row {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT expected;
    std::string error;
  };
  const Row rows[] = {
      {"index at the count", [&] { return query_->GetTLSegmentInfo(kTLFinalPrev, kTrackVisual, 3, &uid, 0, 0, 0, 0); },
       E_INVALIDARG, "103 ulIdx out-of-range"},
      {"audio index", [&] { return query_->GetTLSegmentInfo(kTLFinalPrev, kTrackAudio, 0, &uid, 0, 0, 0, 0); },
       E_INVALIDARG, "103 ulIdx out-of-range"},
      {"track 3 count", [&] { return query_->GetTLSegmentInfoCount(kTLFinalPrev, 3, &count); }, E_FAIL,
       "103 Only supported for TL_TRACK_VISUAL and TL_TRACK_AUDIO"},
      {"track 0 segment", [&] { return query_->GetTLSegmentInfo(kTLFinalPrev, 0, 0, &uid, 0, 0, 0, 0); }, E_FAIL,
       "103 Only supported for TL_TRACK_VISUAL and TL_TRACK_AUDIO"},
      {"type 9 count", [&] { return query_->GetTLSegmentInfoCount(9, kTrackVisual, &count); }, E_FAIL,
       "104 Timeline not available"},
      {"title count at", [&] { return query_->GetTLSegmentsCountAt(kTLTitle, kTrackVisual, 1.0, &count); },
       E_INVALIDARG, "103 Unsupported timeline type"},
      {"audio count at", [&] { return query_->GetTLSegmentsCountAt(kTLFinalPrev, kTrackAudio, 1.0, &count); },
       E_NOTIMPL, "103 Only supported for TL_TRACK_VISUAL"},
      {"credits segment at",
       [&] { return query_->GetTLSegmentInfoAt(kTLCredits, kTrackVisual, 1.0, 0, &uid, 0, 0, 0, 0, 0); },
       E_INVALIDARG, "103 Unsupported timeline type"},
      {"audio segment at",
       [&] { return query_->GetTLSegmentInfoAt(kTLFinalPrev, kTrackAudio, 1.0, 0, &uid, 0, 0, 0, 0, 0); },
       E_NOTIMPL, "103 Only supported for TL_TRACK_VISUAL"},
      {"nothing at 20 s",
       [&] { return query_->GetTLSegmentInfoAt(kTLFinalPrev, kTrackVisual, 20.0, 0, &uid, 0, 0, 0, 0, 0); },
       E_INVALIDARG, "103 Invalid play location"},
      {"title snapshot", [&] { return query_->TLSnapshotAt(kTLTitle, 1.0, 8, 8, nullptr); }, E_INVALIDARG,
       "103 Unsupported timeline type"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.call(), row.expected);
    EXPECT_EQ(LastError(), row.error);
    EXPECT_EQ(ErrorInfo(), "ZDRuntime.ZDCore.1: " + row.error.substr(4));
  }
  // After the failed type-9 read the cache is read again for the preview timeline.
  EXPECT_EQ(query_->GetTLSegmentInfo(kTLFinalPrev, kTrackVisual, 2, &uid, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(uid, ids_[0]);

  // No code for these: a type outside 1 to 5, a DES timeline the engine cannot picture; a DES
  // timeline has no engine segments to count.
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(query_->TLSnapshotAt(7, 1.0, 8, 8, nullptr), E_INVALIDARG);
  CoreBstr shot(root_.path() + "/shot.bmp");
  EXPECT_EQ(query_->TLSnapshotAt(kTLFinalPrev, 1.0, 8, 8, shot), E_FAIL);
  EXPECT_EQ(query_->GetTLSegmentsCountAt(kTLFinalPrev, kTrackVisual, 1.0, &count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(query_->GetTLSegmentsCountAt(9, kTrackVisual, 1.0, &count), E_INVALIDARG);
}

// The cache follows the type: another type is read first, as its count would read it.
TEST_F(QueryCoreTest, SegmentCacheFollowsTheType) {
  MadeWithSegments();
  StandinTimelineModel one;
  one.visual = {Segment(ids_[1], 0, 2, 3, 5)};
  CoreBstr file(XmlTimeline(one, "one"));
  ASSERT_EQ(query_->File2Timeline(file, kTLFinalSave), S_OK);
  EXPECT_EQ(Count(kTLFinalPrev, kTrackVisual), 3u);
  double srcSt = 0;
  ASSERT_EQ(query_->GetTLSegmentInfo(kTLFinalSave, kTrackVisual, 0, nullptr, &srcSt, 0, 0, 0), S_OK);
  EXPECT_EQ(srcSt, 3.0);
  LONG uid = 0;
  EXPECT_EQ(query_->GetTLSegmentInfo(kTLFinalSave, kTrackVisual, 1, &uid, 0, 0, 0, 0), E_INVALIDARG);
  ASSERT_EQ(query_->GetTLSegmentInfo(kTLFinalPrev, kTrackVisual, 2, &uid, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(uid, ids_[0]);
}

// The source location under a play location: the source start at the segment's start, its end
// at the end, the middle in the middle.
TEST_F(QueryCoreTest, SourceLocationAtAPlayLocation) {
  MadeWithSegments();
  ExpectLocations({{4.0, 1, 0.0, 4, 10},
                   {7.0, 1, 3.0, 4, 10},
                   {10.0 - 1e-4, 1, 6.0 - 1e-4, 4, 10},
                   {2.0, 0, 2.0, 0, 4},
                   {11.0, 0, 6.0, 10, 12}});
  LONG uid = 0;
  EXPECT_EQ(query_->GetTLSegmentInfoAt(kTLFinalPrev, kTrackVisual, 5.0, 0, &uid, 0, 0, 0, 0, 0), S_OK);
}

// Export, import into another type, export again: the same file; a file DES cannot read
// changes nothing.
TEST_F(QueryCoreTest, TimelineFilesRoundTrip) {
  MadeWithSegments();
  const std::string first = root_.path() + "/first.xtl", second = root_.path() + "/second.xtl";
  CoreBstr firstFile(first), secondFile(second), empty(u"");
  EXPECT_EQ(query_->Timeline2File(kTLFinalPrev, empty), S_OK);
  ASSERT_EQ(query_->Timeline2File(kTLFinalPrev, firstFile), S_OK);
  ASSERT_EQ(query_->File2Timeline(firstFile, kTLZandu), S_OK);
  ASSERT_EQ(query_->Timeline2File(kTLZandu, secondFile), S_OK);
  EXPECT_FALSE(FileText(first).empty());
  EXPECT_EQ(FileText(first), FileText(second));
  EXPECT_EQ(Count(kTLZandu, kTrackVisual), 3u);

  const std::string foreign = root_.path() + "/foreign.xtl";
  std::ofstream(foreign) << "<not a timeline/>";
  CoreBstr foreignFile(foreign), missingFile(root_.path() + "/missing.xtl");
  EXPECT_EQ(query_->File2Timeline(foreignFile, kTLFinalPrev), static_cast<HRESULT>(0x80040400));
  EXPECT_EQ(query_->File2Timeline(missingFile, kTLFinalPrev), static_cast<HRESULT>(0x80040400));
  EXPECT_EQ(Count(kTLFinalPrev, kTrackVisual), 3u);
  const std::string third = root_.path() + "/third.xtl";
  CoreBstr thirdFile(third);
  ASSERT_EQ(query_->Timeline2File(kTLFinalPrev, thirdFile), S_OK);
  EXPECT_EQ(FileText(third), FileText(first));
  // Types outside 1 to 5 are the engine's refusal.
  EXPECT_EQ(query_->Timeline2File(0, thirdFile), E_INVALIDARG);
  EXPECT_EQ(query_->File2Timeline(firstFile, 6), E_INVALIDARG);
  // A converter that fails to write says so.
  outside_script("ZDXml2Dex", 9, 0, E_ACCESSDENIED);
  EXPECT_EQ(query_->Timeline2File(kTLFinalPrev, thirdFile), E_ACCESSDENIED);
  // Without the converter nothing is written, and the export says so.
  UnregisterServer("{18C628EE-962A-11D2-8D08-00A0C9441E20}");
  CoreBstr fourthFile(root_.path() + "/fourth.xtl");
  EXPECT_TRUE(FAILED(query_->Timeline2File(kTLFinalPrev, fourthFile)));
  EXPECT_FALSE(std::filesystem::exists(root_.path() + "/fourth.xtl"));
}

// An engine style's production is a show: no XML export, pictures through the engine.
TEST_F(QueryCoreTest, EngineShowTimelines) {
  UseEngineStyle();
  AddPictures(1);
  ASSERT_EQ(Make(kMakeZandu), S_OK);
  ULONG count = 9;
  EXPECT_EQ(query_->GetTLSegmentsCountAt(kTLFinalPrev, kTrackVisual, 1.0, &count), S_OK);
  EXPECT_EQ(count, 0u);
  CoreBstr xtl(root_.path() + "/show.xtl"), shot(root_.path() + "/shot.bmp");
  EXPECT_EQ(query_->Timeline2File(kTLFinalPrev, xtl), E_ACCESSDENIED);
  EXPECT_FALSE(std::filesystem::exists(root_.path() + "/show.xtl"));
  outside_take_calls();
  EXPECT_EQ(query_->TLSnapshotAt(kTLFinalPrev, 1.5, 64, 48, shot), S_OK);
  bool pictured = false;
  for (const OutsideCall& c : outside_take_calls()) pictured = pictured || c.slot == 11;
  EXPECT_TRUE(pictured);
}

// An engine show's segment under a play location comes from the show information the style
// handed out: its source, ranges and the source location within it; where no segment lies,
// "Invalid play location".
TEST_F(QueryCoreTest, SourceLocationOnAnEngineShow) {
  UseEngineStyle();
  ids_ = AddPictures(2);
  ASSERT_EQ(ids_.size(), 2u);
  StandinTimelineModel show;
  show.visual = {Segment(ids_[0], 0, 4, 1, 3), Segment(ids_[1], 4, 10, 0, 6)};
  {
    // The engine style's object is the one the collection keeps for its module: the make's.
    IZDStyle* style = nullptr;
    CoreBstr name(u"SEngine");
    ASSERT_EQ(static_cast<CZDStyleCollection*>(styles_)->GetStyleByName(name, &style), S_OK);
    IStandinStyle* control = nullptr;
    ASSERT_EQ(style->QueryInterface(IID_IStandinStyle, reinterpret_cast<void**>(&control)), S_OK);
    control->SetShowModel(show);
    control->Release();
    style->Release();
  }
  ASSERT_EQ(Make(kMakeZandu), S_OK);
  ExpectLocations({{2.0, 0, 2.0, 0, 4}, {7.0, 1, 3.0, 4, 10}, {9.5, 1, 5.5, 4, 10}});
  for (double at : {2.0, 7.0, 9.5}) {
    ULONG count = 0;
    EXPECT_EQ(query_->GetTLSegmentsCountAt(kTLFinalPrev, kTrackVisual, at, &count), S_OK);
    EXPECT_EQ(count, 1u) << at;
  }
  LONG uid = 0;
  EXPECT_EQ(query_->GetTLSegmentInfoAt(kTLFinalPrev, kTrackVisual, 12.0, 0, &uid, 0, 0, 0, 0, 0), E_INVALIDARG);
  EXPECT_EQ(LastError(), "103 Invalid play location");
}
