// The timeline queries on both kinds of holder: a DES timeline read through the stand-in
// timeline-information object, an engine show through the stand-in show information.
#include <fstream>
#include <iterator>

#include "queries_fixture.h"

namespace {

using SegmentQueryTest = EngineQueryTest;

// Reduces the call log to the slot numbers of one object, in call order, so a test can pin a
// sequence without its arguments. Taking the log empties it, entries of other objects included, so
// a second call sees only what was made since.
std::vector<std::string> Slots(const std::string& object) {
  std::vector<std::string> out;
  for (const OutsideCall& c : outside_take_calls())
    if (c.object == object) out.push_back(std::to_string(c.slot));
  return out;
}

// Three segments with transitions between them, the second one a picture.
std::vector<StandinSegment> Production() {
  // Neighbours overlap by one second, at 9-10 and 14-15, so a time such as 9.5 lies in two
  // segments. The numbers are uid, type, timeline start and end, then source start and end.
  std::vector<StandinSegment> v = {Seg(11, 1, 0, 10, 2, 12, u"a.mpg"), Seg(12, 2, 9, 15, 0, 0, u"p.jpg"),
                                   Seg(13, 1, 14, 20, 30, 36, u"b.mpg")};
  // Set on the first segment alone; the DES query hands these two back as value1 and name.
  v[0].aux = 7;
  v[0].info = u"first";
  return v;
}

}  // namespace

TEST_F(SegmentQueryTest, GetSegmentsOfADesTimeline) {
  AssertCapture asserts;
  StoreDES(TL_TYPE_ZANDU, Timeline(Production(), {Seg(11, 1, 0, 10, 2, 12)}));
  // The audio vector starts with two records, so finding it empty shows that the query clears it.
  std::vector<TLSegInfo> vis(3), aud(2);
  const DWORD type = TL_TYPE_ZANDU;
  ASSERT_EQ(engine_->GetSegments(&type, vis, aud), S_OK);
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"TL_TYPE_FINALPREV == dwTLType || TL_TYPE_FINALSAVE == dwTLType",
                                                      "TODO: audio segment info"}))
      << "the main production is reported and still answered";
  ASSERT_EQ(vis.size(), 3u);
  EXPECT_TRUE(aud.empty()) << "audio segments of a DES timeline are not read";
  EXPECT_EQ(vis[0].value1, 7u);
  EXPECT_EQ(vis[0].value2, 11u);
  EXPECT_EQ(vis[0].value3, 1u);
  EXPECT_EQ(vis[0].source.start, 2.0f);
  EXPECT_EQ(vis[0].source.end, 12.0f);
  EXPECT_EQ(vis[0].times.end, 10.0f);
  EXPECT_EQ(std::u16string(vis[0].name, SysStringLen(vis[0].name)), u"first");
  EXPECT_EQ(vis[1].value3, 2u);
  EXPECT_EQ(vis[1].times.start, 9.0f);
  EXPECT_EQ(vis[2].value2, 13u);
  EXPECT_EQ(vis[2].index, 0) << "the index is filled only by the time lookup";
  // One bind (7), one count (22), then one read (23) per segment; no call follows for audio.
  EXPECT_EQ(Slots("ZDTLInfo"), (std::vector<std::string>{"7", "22", "23", "23", "23"}));
}

TEST_F(SegmentQueryTest, GetSegmentsOfADesTimelineAfterFailures) {
  AssertCapture asserts;
  StoreDES(TL_TYPE_FINALPREV, Timeline(Production()));
  const DWORD type = TL_TYPE_FINALPREV;
  std::vector<TLSegInfo> vis, aud;
  // A failing read leaves a new record and the query goes on.
  outside_script("ZDTLInfo", 23, 2, E_UNEXPECTED);
  // The script counts calls from 1, so the 2 fails the read of the second segment. S_OK gives the
  // caller no hint of it.
  ASSERT_EQ(engine_->GetSegments(&type, vis, aud), S_OK);
  ASSERT_EQ(vis.size(), 3u);
  // The failed record keeps its place with zeros and a null name, so segment 13 is still at
  // position 2.
  EXPECT_EQ(vis[1].value2, 0u);
  EXPECT_EQ(vis[1].times.end, 0.0f);
  EXPECT_EQ(vis[1].name, nullptr);
  EXPECT_EQ(vis[2].value2, 13u);
  // Failures of the binding and the count are returned with empty vectors.
  for (int slot : {7, 22}) {
    outside_reset();
    // Slot 7 fails before the count is asked for, slot 22 before a record is read; either way the
    // module's own code comes back.
    outside_script("ZDTLInfo", slot, 1, E_ACCESSDENIED);
    EXPECT_EQ(engine_->GetSegments(&type, vis, aud), E_ACCESSDENIED) << slot;
    // On the first pass the vector still holds three records from the query above, so a failed
    // bind must not leave old results behind.
    EXPECT_TRUE(vis.empty());
  }
  // An empty DES timeline: reported, S_OK with nothing.
  StoreDES(TL_TYPE_FINALPREV, Timeline(std::vector<StandinSegment>{}));
  // Drops the reports of the queries above, so the check below sees only those of the empty
  // timeline.
  asserts.Take();
  EXPECT_EQ(engine_->GetSegments(&type, vis, aud), S_OK);
  EXPECT_TRUE(vis.empty());
  EXPECT_EQ(asserts.Take(), (std::vector<std::string>{"1<=lNumSegs", "TODO: audio segment info"}));
}

TEST_F(SegmentQueryTest, GetSegmentsOfAShow) {
  AssertCapture asserts;
  StandinTimelineModel model;
  model.visual = Production();
  // Uid 40 is on the audio track only, and its source times run 5 ahead of its timeline times, so
  // swapped tracks or ranges would show.
  model.audio = {Seg(11, 1, 0, 10, 2, 12), Seg(40, 1, 0, 20, 5, 25)};
  StoreShow(TL_TYPE_FINALSAVE, model);
  const DWORD type = TL_TYPE_FINALSAVE;
  std::vector<TLSegInfo> vis, aud;
  ASSERT_EQ(engine_->GetSegments(&type, vis, aud), S_OK);
  EXPECT_TRUE(asserts.Take().empty());
  ASSERT_EQ(vis.size(), 3u);
  ASSERT_EQ(aud.size(), 2u);
  EXPECT_EQ(vis[2].value2, 13u);
  EXPECT_EQ(vis[2].times.start, 14.0f);
  EXPECT_EQ(vis[2].source.end, 36.0f);
  EXPECT_EQ(vis[2].value3, 0u) << "a show gives uid and ranges only";
  EXPECT_EQ(aud[1].value2, 40u);
  EXPECT_EQ(aud[1].source.start, 5.0f);
  // The visual track goes first, with one count (3) and three reads (4), then audio with one count
  // (5) and two reads (6).
  EXPECT_EQ(Slots("ZDShowInfo"), (std::vector<std::string>{"3", "4", "4", "4", "5", "6", "6"}));

  // No visual segments: reported, S_OK with an empty visual vector.
  StoreShow(TL_TYPE_FINALSAVE, StandinTimelineModel{});
  // Both vectors come in full from the query above. The one report is for the visual count; having
  // no audio segments raises none.
  EXPECT_EQ(engine_->GetSegments(&type, vis, aud), S_OK);
  EXPECT_TRUE(vis.empty());
  EXPECT_TRUE(aud.empty());
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"nSegs"});
}

TEST_F(SegmentQueryTest, GetSegmentsWithoutATimeline) {
  AssertCapture asserts;
  std::vector<TLSegInfo> vis(1), aud(1);
  // Neither value names a holder. The vectors are emptied even so, and no report is raised, as the
  // later check of the reports shows.
  for (DWORD bad : {0u, 6u}) {
    EXPECT_EQ(engine_->GetSegments(&bad, vis, aud), E_INVALIDARG) << bad;
    EXPECT_TRUE(vis.empty() && aud.empty());
  }
  const DWORD type = TL_TYPE_FINALPREV;
  // S_FALSE passes SUCCEEDED, so a caller that needs segments has to compare with S_OK or look at
  // the vectors.
  EXPECT_EQ(engine_->GetSegments(&type, vis, aud), S_FALSE) << "an empty holder";
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"TLEngine::GetSegments() Empty timeline"});
  // A show without the show information is empty too.
  StoreShow(TL_TYPE_FINALPREV, StandinTimelineModel{});
  // The holder has just been filled; only the object that reads its segments is taken away. The
  // query then ends without a call to it.
  TLEngineTestAccess::SetShowInfo(*engine_, nullptr);
  EXPECT_EQ(engine_->GetSegments(&type, vis, aud), S_FALSE);
  EXPECT_TRUE(Slots("ZDShowInfo").empty());
}

TEST_F(SegmentQueryTest, SegmentsCountAt) {
  AssertCapture asserts;
  StoreDES(TL_TYPE_FINALPREV, Timeline(Production()));
  StandinTimelineModel model;
  model.visual = Production();
  StoreShow(TL_TYPE_FINALSAVE, model);
  const DWORD des = TL_TYPE_FINALPREV, show = TL_TYPE_FINALSAVE, title = TL_TYPE_TITLE, bad = 6;
  const DWORD visual = TL_TRACK_VISUAL, audio = 2;
  struct Row {
    const DWORD* type;
    const DWORD* track;
    double at;
    // The method returns a count or a failing HRESULT in the same value, so one column holds both.
    // Failures are negative, counts are not.
    LONG count;
  } rows[] = {
      {&des, &visual, 9.5, 0},    // a DES timeline is not counted, even with two segments there
      {&show, &visual, 9.5, 2},   // a transition
      {&show, &visual, 3.0, 1},
      {&show, &visual, 25.0, 0},  // past the end
      {&title, &visual, 1.0, 0},  // an empty holder
      {&bad, &visual, 1.0, E_INVALIDARG},
  };
  // At 9.5 segments 11 (0-10) and 12 (9-15) both count, at 3.0 only 11 does, and 25.0 is past the
  // last end at 20.
  for (const Row& r : rows) EXPECT_EQ(engine_->GetTLSegmentsCountAt(r.type, r.track, &r.at), r.count) << *r.type << " " << r.at;
  EXPECT_TRUE(asserts.Take().empty());
  const double at = 3.0;
  // The wrong track gives a plain 0, which only the report tells apart from a time with no
  // segment.
  EXPECT_EQ(engine_->GetTLSegmentsCountAt(&show, &audio, &at), 0);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"dwTrkType == TL_TRACK_VISUAL"});
  outside_script("ZDShowInfo", 7, 0, E_OUTOFMEMORY);
  EXPECT_EQ(engine_->GetTLSegmentsCountAt(&show, &visual, &at), E_OUTOFMEMORY);
}

TEST_F(SegmentQueryTest, SegmentInfoAtOnADesTimelineIgnoresTheIndex) {
  AssertCapture asserts;
  Add(1, 11);
  // The uids match those of the segments, because the lookup goes from the segment's uid to the
  // source it returns.
  ScriptedSource* picture = Add(2, 12);
  Add(1, 13);
  StoreDES(TL_TYPE_FINALPREV, Timeline(Production()));
  // The timeline has no audio segments, yet the calls below find visual ones: on a DES timeline
  // the track is ignored as well as the index.
  const DWORD type = TL_TYPE_FINALPREV, audio = 2;
  const double at = 12.0;
  IZDSource* found[2] = {};
  TLSegInfo info[2];
  const ULONG idx[2] = {0, 5};
  for (int k = 0; k < 2; ++k)
    ASSERT_EQ(engine_->GetTLSegmentInfoAt(&type, &audio, &idx[k], &at, &found[k], &info[k]), S_OK) << k;
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(found[k], picture->Itf());
    EXPECT_EQ(info[k].value2, 12u);
    // This is the segment's position in the timeline, the same for both requested indexes, 0 and
    // 5.
    EXPECT_EQ(info[k].index, 1);
    EXPECT_EQ(info[k].times.start, 9.0f);
    // Each successful lookup hands out a reference that the caller must release, even when two
    // calls return the same source.
    found[k]->Release();
  }
  // In the overlap the outgoing segment holds the first half.
  const double early = 9.4, late = 9.6;
  IZDSource* src = nullptr;
  TLSegInfo seg;
  // Segments 11 and 12 share 9 to 10, so the change falls around 9.5: 9.4 still gives 11, and 9.6
  // gives 12.
  ASSERT_EQ(engine_->GetTLSegmentInfoAt(&type, &audio, &idx[0], &early, &src, &seg), S_OK);
  EXPECT_EQ(seg.value2, 11u);
  src->Release();
  src = nullptr;
  ASSERT_EQ(engine_->GetTLSegmentInfoAt(&type, &audio, &idx[0], &late, &src, &seg), S_OK);
  EXPECT_EQ(seg.value2, 12u);
  src->Release();
  src = nullptr;
  const double after = 30.0;
  EXPECT_EQ(engine_->GetTLSegmentInfoAt(&type, &audio, &idx[0], &after, &src, &seg), E_FAIL) << "no segment there";
  EXPECT_EQ(src, nullptr);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"0<segVec.size()"}) << "the lookup's own report";
}

TEST_F(SegmentQueryTest, SegmentInfoAtOnAShow) {
  AssertCapture asserts;
  Add(1, 11);
  ScriptedSource* picture = Add(2, 12);
  StandinTimelineModel model;
  model.visual = Production();
  StoreShow(TL_TYPE_FINALPREV, model);
  const DWORD type = TL_TYPE_FINALPREV, visual = TL_TRACK_VISUAL, audio = 2;
  const ULONG first = 0, second = 1;
  const double overlap = 9.5;
  IZDSource* src = nullptr;
  TLSegInfo seg;
  // A marker value, to show which fields the show path leaves alone.
  seg.value3 = 99;
  // On a show the index picks among the segments at that time: at 9.5, index 0 is segment 11 and
  // index 1 is segment 12.
  ASSERT_EQ(engine_->GetTLSegmentInfoAt(&type, &visual, &second, &overlap, &src, &seg), S_OK);
  EXPECT_EQ(src, picture->Itf());
  EXPECT_EQ(seg.value2, 12u);
  EXPECT_EQ(seg.times.end, 15.0f);
  EXPECT_EQ(seg.value3, 99u) << "fields other than uid and ranges stay as passed";
  src->Release();
  src = nullptr;
  ASSERT_EQ(engine_->GetTLSegmentInfoAt(&type, &visual, &first, &overlap, &src, &seg), S_OK);
  EXPECT_EQ(seg.value2, 11u);
  src->Release();
  src = nullptr;

  // Nothing found there: uid 0 is looked up, and is not found.
  const double after = 30.0;
  EXPECT_EQ(engine_->GetTLSegmentInfoAt(&type, &visual, &first, &after, &src, &seg), E_FAIL);
  // The record held uid 11 from the call before, so it is overwritten although the call fails. Its
  // contents mean nothing after a failure.
  EXPECT_EQ(seg.value2, 0u);
  EXPECT_EQ(seg.times.start, 0.0f);
  EXPECT_EQ(src, nullptr);
  EXPECT_TRUE(asserts.Take().empty());
  EXPECT_EQ(engine_->GetTLSegmentInfoAt(&type, &audio, &first, &overlap, &src, &seg), E_FAIL);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"dwTrkType == TL_TRACK_VISUAL"});
  const DWORD empty = TL_TYPE_TITLE, bad = 0;
  EXPECT_EQ(engine_->GetTLSegmentInfoAt(&empty, &visual, &first, &overlap, &src, &seg), E_FAIL);
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"Empty timeline"});
  EXPECT_EQ(engine_->GetTLSegmentInfoAt(&bad, &visual, &first, &overlap, &src, &seg), E_INVALIDARG);
  // Slot 8 is the lookup by time. Its own error is passed on, unlike the E_FAIL given when no
  // source is found.
  outside_script("ZDShowInfo", 8, 0, E_UNEXPECTED);
  EXPECT_EQ(engine_->GetTLSegmentInfoAt(&type, &visual, &first, &overlap, &src, &seg), E_UNEXPECTED);
}

TEST_F(SegmentQueryTest, SegmentInfoAtFindsATweakedInSource) {
  Add(1, 11);
  // A source that is no longer in the collection, recorded by a tweak (the list is detached:
  // the tweak is only recorded).
  ScriptedSource* gone = ScriptedSource::Make(1, 77, u"gone.mpg");
  // Only uid 11 went through Add, so uid 77 can be resolved through the tweak alone.
  owned_.push_back(gone);
  ASSERT_TRUE(engine_->AddTweak(TweakInfo(0, gone->Itf(), 0, 4)));
  std::vector<StandinSegment> v = {Seg(77, 1, 0, 4, 0, 4)};
  StoreDES(TL_TYPE_FINALPREV, Timeline(v));
  const DWORD type = TL_TYPE_FINALPREV, visual = TL_TRACK_VISUAL;
  const ULONG idx = 0;
  const double at = 1.0;
  IZDSource* src = nullptr;
  TLSegInfo seg;
  ASSERT_EQ(engine_->GetTLSegmentInfoAt(&type, &visual, &idx, &at, &src, &seg), S_OK);
  EXPECT_EQ(src, gone->Itf());
  src->Release();
}

TEST_F(SegmentQueryTest, SnapshotOnlyOfAShow) {
  AssertCapture asserts;
  zandu_test::TempDir dir;
  const std::string file = dir.file("snap.bmp");
  BSTR bsFile = SysAllocString(platform_utf8_to_utf16(file).c_str());
  const double at = 2.5;
  const ULONG w = 32, h = 16;
  const DWORD des = TL_TYPE_FINALPREV, show = TL_TYPE_FINALSAVE, bad = 6;
  StoreDES(TL_TYPE_FINALPREV, Timeline(Production()));
  EXPECT_FALSE(engine_->TLSnapshotAt(&des, &at, &w, &h, bsFile)) << "no snapshot of a DES timeline";
  EXPECT_EQ(asserts.Take().size(), 1u);
  EXPECT_FALSE(engine_->TLSnapshotAt(&bad, &at, &w, &h, bsFile));
  // A show without segments is enough, since the snapshot is left to the show information.
  StoreShow(TL_TYPE_FINALSAVE, StandinTimelineModel{});
  // Drops what was logged so far, so the snapshot call is the only one compared below.
  outside_take_calls();
  ASSERT_TRUE(engine_->TLSnapshotAt(&show, &at, &w, &h, bsFile));
  EXPECT_EQ(Calls("ZDShowInfo"), std::vector<std::string>{"11: 2.5, " + file + ", 32, 16, 0"});
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  // A 54-byte header, then 3 bytes a pixel. A row of 32 pixels is 96 bytes, already a multiple of
  // 4, so there is no padding: 54 + 96 * 16 = 1590.
  EXPECT_EQ(bytes.size(), 54u + 32 * 3 * 16);
  outside_script("ZDShowInfo", 11, 0, E_FAIL);
  EXPECT_FALSE(engine_->TLSnapshotAt(&show, &at, &w, &h, bsFile));
  TLEngineTestAccess::SetShowInfo(*engine_, nullptr);
  EXPECT_FALSE(engine_->TLSnapshotAt(&show, &at, &w, &h, bsFile));
  // Only the missing show information is reported; the bad type and the failed snapshot call just
  // return false.
  EXPECT_EQ(asserts.Take(), std::vector<std::string>{"no zandu timeline"});
  SysFreeString(bsFile);
}
