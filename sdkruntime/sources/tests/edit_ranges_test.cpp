// The video source's edit ranges and their user-file sections: the setters' rules, the
// merge of a window into the file, captions kept around the window, loading sorted, and the
// loaders without a loaded file.
#include "video_fixture.h"
#include "xml_compare.h"

namespace {

using EditRangesTest = VideoTest;

std::vector<StandinTimeRange> R(std::initializer_list<std::pair<float, float>> ranges) {
  std::vector<StandinTimeRange> out;
  for (auto [s, e] : ranges) out.push_back({s, e, 0});
  return out;
}

TEST_F(EditRangesTest, SettersJoinTouchAndRefuse) {
  IZDSource* v = LoadedVideo(Clip("set.avi"));
  IZDHighlight* hl = As<IZDHighlight>(v, IID_IZDHighlight);
  IZDExclude* ex = As<IZDExclude>(v, IID_IZDExclude);
  // Equal ends are refused too: the start has to be strictly smaller.
  EXPECT_EQ(hl->SetHighlight(5, 5), E_INVALIDARG);
  EXPECT_EQ(LastError(v), "lfStart must be smaller than lfEnd");
  EXPECT_EQ(hl->SetHighlight(-1, 2), S_OK);  // no lower bound
  double s = 0, e = 0;
  // With one highlight stored, index 1 is a bad argument. Once the list is empty, even index 0
  // gives E_ACCESSDENIED instead, so callers can tell the two cases apart.
  EXPECT_EQ(hl->GetHighlight(1, &s, &e), E_INVALIDARG);
  EXPECT_EQ(hl->ClearAllHighlights(), S_OK);
  EXPECT_EQ(hl->GetHighlight(0, &s, &e), E_ACCESSDENIED);
  EXPECT_EQ(LastError(v), "No highlights");
  EXPECT_EQ(ex->GetExclusion(0, &s, &e), E_ACCESSDENIED);
  EXPECT_EQ(LastError(v), "No exclusions");
  ex->SetExclusion(1, 3);
  ex->SetExclusion(2, 6);  // overlapping: joined
  ULONG n = 0;
  ex->get_ExclusionCount(&n);
  EXPECT_EQ(n, 1u);
  // [1, 3] and [2, 6] have become [1, 6]. This range shares just the point 6 with it, so the count
  // goes to 2.
  ex->SetExclusion(6, 8);  // touching: apart
  ex->get_ExclusionCount(&n);
  EXPECT_EQ(n, 2u);
  ex->GetExclusion(0, &s, &e);
  EXPECT_EQ(s, 1.0);
  EXPECT_EQ(e, 6.0);
  // An empty caption stores nothing; one without a format takes a copy of the global format
  // made once, so later changes of the global format do not reach it.
  IZDCaptionHighlight* caps = As<IZDCaptionHighlight>(v, IID_IZDCaptionHighlight);
  EXPECT_EQ(caps->SetCaptionHighlight(B(""), 1, 2, nullptr), S_OK);
  EXPECT_EQ(caps->SetCaptionHighlight(B("one"), 1, 2, nullptr), S_OK);
  env_->GetGlobalTextFormatObj()->put_Color(0x00FF00);
  EXPECT_EQ(caps->SetCaptionHighlight(B("two"), 3, 4, nullptr), S_OK);
  // Model returns a copy, so it has to be fetched again after any change to the source.
  StandinMediaModel m = Model(v);
  // Three calls returned S_OK but two captions exist, which makes index 0 "one" and not the empty
  // text.
  ASSERT_EQ(m.captionHighlights.size(), 2u);
  EXPECT_EQ(m.captionHighlights[0].record.color, 0xFFFFFFu);
  EXPECT_EQ(m.captionHighlights[1].record.color, 0xFFFFFFu);
  for (IUnknown* u : std::initializer_list<IUnknown*>{caps, ex, hl}) u->Release();
  v->Release();
}

TEST_F(EditRangesTest, SavesMergeTheWindowIntoTheFile) {
  IZDSource* v = LoadedVideo(Clip("merge.avi"));
  IZDHighlight* hl = As<IZDHighlight>(v, IID_IZDHighlight);
  IZDCaptionHighlight* caps = As<IZDCaptionHighlight>(v, IID_IZDCaptionHighlight);
  // The saves below pass a null file name and land in this file, the source's own user file.
  const std::string user = Str(v, &IZDSource::get_UserFile);
  // The file first holds [2, 4] and [15, 25]; the source's window is [10, 20] with [12, 14].
  hl->SetHighlight(2, 4);
  hl->SetHighlight(15, 25);
  ASSERT_EQ(hl->SaveHighlightsToFile(nullptr, 0), S_OK);
  // Without this clear the source would still hold [2, 4] and [15, 25], and the merge could not
  // show that they came from the file.
  hl->ClearAllHighlights();
  hl->SetHighlight(12, 14);
  v->put_Start(10);
  v->put_Stop(20);
  // Mode 1 merges. [2, 4] lies outside the window and stays, [15, 25] keeps its part after 20, and
  // the source's [12, 14] fills the window.
  ASSERT_EQ(hl->SaveHighlightsToFile(nullptr, 1), S_OK);
  auto diffs = xmlcmp::CompareFile(
      user, "<usrDscrp><video><file><highlights><highlight start=\"2\" end=\"4\"/>"
            "<highlight start=\"12\" end=\"14\"/><highlight start=\"20\" end=\"25\"/></highlights>"
            "</file></video></usrDscrp>");
  EXPECT_TRUE(diffs.empty()) << ::testing::PrintToString(diffs);
  // Mode 0 ignores the window that is still set: [2, 4] and [20, 25] disappear from the file.
  ASSERT_EQ(hl->SaveHighlightsToFile(nullptr, 0), S_OK);  // replace: only the source's
  diffs = xmlcmp::CompareFile(user, "<usrDscrp><video><file><highlights><highlight start=\"12\" end=\"14\"/>"
                                    "</highlights></file></video></usrDscrp>");
  EXPECT_TRUE(diffs.empty()) << ::testing::PrintToString(diffs);

  // Captions: the file's [2, 4] before the window stays, [9, 11] over its start is dropped, the
  // source's come between.
  caps->SetCaptionHighlight(B("early"), 2, 4, nullptr);
  // Crosses the window's start at 10. A highlight would be cut there, but a caption is dropped
  // whole.
  caps->SetCaptionHighlight(B("straddle"), 9, 11, nullptr);
  caps->SetCaptionHighlight(B("late"), 21, 22, nullptr);
  ASSERT_EQ(caps->SaveCaptionsToFile(nullptr, 0), S_OK);
  caps->ClearAllCaptionHighlights();
  caps->SetCaptionHighlight(B("inside"), 12.3456789, 13, nullptr);
  ASSERT_EQ(caps->SaveCaptionsToFile(nullptr, 1), S_OK);
  // The attributes shared by all three captions, which were set without a format of their own.
  // 16777215 is 0xFFFFFF, the colour the setter test also finds.
  const char* caption = "logfont=\"-29,0,0,0,400,0,0,0,0,3,2,1,34,Arial\" color=\"16777215\" x=\"0.1\" y=\"0.8\" "
                        "width=\"0.8\" height=\"0.1\" vertAlign=\"16\" horzAlign=\"16\"";
  // The highlights section from the last highlights save is still there, ahead of the captions
  // that were added after it.
  const std::string expected = std::string("<usrDscrp><video><file><highlights><highlight start=\"12\" end=\"14\"/>"
                                           "</highlights><captions>") +
                               "<caption start=\"2\" end=\"4\" " + caption + ">early</caption>" +
                               "<caption start=\"12.3457\" end=\"13\" " + caption + ">inside</caption>" +
                               "<caption start=\"21\" end=\"22\" " + caption + ">late</caption>" +
                               "</captions></file></video></usrDscrp>";
  diffs = xmlcmp::CompareFile(user, expected);
  EXPECT_TRUE(diffs.empty()) << ::testing::PrintToString(diffs);
  EXPECT_TRUE(XmllintValid(user));
  // The sync-sound save replaces its section whatever the mode.
  IZDSyncHighlight* sync = As<IZDSyncHighlight>(v, IID_IZDSyncHighlight);
  sync->SetSyncSoundHighlight(1, 2, 0.25);
  ASSERT_EQ(sync->SaveSyncSoundToFile(nullptr, 1), S_OK);
  sync->ClearAllSyncSoundHighlights();
  sync->SetSyncSoundHighlight(3, 4, 0.75);
  // Both sync ranges lie outside the window [10, 20], so a merge would have kept [1, 2]. Only [3,
  // 4] comes back, which shows a replacement even with mode 1.
  ASSERT_EQ(sync->SaveSyncSoundToFile(nullptr, 1), S_OK);
  sync->ClearAllSyncSoundHighlights();
  // The source was cleared just before, so what the model shows next can come only from the file.
  ASSERT_EQ(sync->LoadSyncSoundFromFile(nullptr, 0), S_OK);
  EXPECT_EQ(Model(v).syncSound, (std::vector<StandinTimeRange>{{3, 4, 0.75}}));
  // Captions read back with their formats.
  caps->ClearAllCaptionHighlights();
  ASSERT_EQ(caps->LoadCaptionsFromFile(nullptr, 0), S_OK);
  StandinMediaModel m = Model(v);
  ASSERT_EQ(m.captionHighlights.size(), 3u);
  EXPECT_EQ(Narrow(m.captionHighlights[1].text), "inside");
  EXPECT_EQ(m.captionHighlights[1].record.vertAlign, 16u);
  for (IUnknown* u : std::initializer_list<IUnknown*>{sync, caps, hl}) u->Release();
  v->Release();
}

TEST_F(EditRangesTest, LoadingSortsAndLoadersNeedAFile) {
  const std::string file = scratch_.file("reversed.zvd");
  const std::string text =
      "<?xml version='1.0'?><usrDscrp><video><file><highlights>"
      "<highlight start=\"3\" end=\"4\"/><highlight start=\"1\" end=\"2\"/></highlights>"
      "<exclusions><exclusion start=\"7\" end=\"9\"/><exclusion start=\"5\" end=\"6\"/></exclusions>"
      "<captions><caption start=\"1\" end=\"2\">bare</caption></captions>"
      "</file></video></usrDscrp>";
  ASSERT_TRUE(zandu_test::write_file(file, text.data(), text.size()));
  // Without a loaded file nothing is read and nothing is cleared.
  IZDSource* fresh = NewVideo();
  IZDHighlight* hl = As<IZDHighlight>(fresh, IID_IZDHighlight);
  IZDExclude* ex = As<IZDExclude>(fresh, IID_IZDExclude);
  IZDCaptionHighlight* caps = As<IZDCaptionHighlight>(fresh, IID_IZDCaptionHighlight);
  IZDSyncHighlight* sync = As<IZDSyncHighlight>(fresh, IID_IZDSyncHighlight);
  EXPECT_EQ(hl->LoadHighlightsFromFile(B(file), 0), E_ACCESSDENIED);
  EXPECT_EQ(LastError(fresh), "No file loaded");
  EXPECT_EQ(ex->LoadExclusionsFromFile(B(file), 0), E_ACCESSDENIED);
  EXPECT_EQ(caps->LoadCaptionsFromFile(B(file), 0), E_ACCESSDENIED);
  EXPECT_EQ(sync->LoadSyncSoundFromFile(B(file), 0), E_ACCESSDENIED);
  // S_FALSE means there was nothing to clear, so the refused load stored no highlights. The same
  // call on a source with highlights gives S_OK.
  EXPECT_EQ(hl->ClearAllHighlights(), S_FALSE);
  for (IUnknown* u : std::initializer_list<IUnknown*>{sync, caps, ex, hl}) u->Release();
  fresh->Release();

  IZDSource* v = LoadedVideo(Clip("load.avi"));
  hl = As<IZDHighlight>(v, IID_IZDHighlight);
  ex = As<IZDExclude>(v, IID_IZDExclude);
  caps = As<IZDCaptionHighlight>(v, IID_IZDCaptionHighlight);
  // This range is absent after the load, which shows that loading replaces the highlights and does
  // not add to them.
  hl->SetHighlight(20, 21);
  EXPECT_EQ(hl->LoadHighlightsFromFile(B(file), 0), S_OK);
  EXPECT_EQ(Model(v).highlights, R({{1, 2}, {3, 4}}));
  EXPECT_EQ(ex->LoadExclusionsFromFile(B(file), 0), S_OK);
  double s = 0, e = 0;
  ex->GetExclusion(0, &s, &e);
  // The file lists [7, 9] before [5, 6], so index 0 holding 5 shows that exclusions are sorted as
  // well.
  EXPECT_EQ(s, 5.0);
  // A caption without logfont gets the font of an empty font text.
  EXPECT_EQ(caps->LoadCaptionsFromFile(B(file), 0), S_OK);
  StandinMediaModel m = Model(v);
  ASSERT_EQ(m.captionHighlights.size(), 1u);
  EXPECT_EQ(m.captionHighlights[0].record.font.lfHeight, 0);
  // A file without the section leaves the ranges; one without usrDscrp is invalid.
  EXPECT_EQ(hl->LoadHighlightsFromFile(B(scratch_.file("none.zvd")), 0), S_FALSE);
  EXPECT_EQ(Model(v).highlights.size(), 2u);
  const std::string bad = scratch_.file("bad.zvd");
  // Well-formed XML with the wrong root, so the refusal concerns the structure and not the
  // parsing.
  const std::string other = "<?xml version='1.0'?><other/>";
  ASSERT_TRUE(zandu_test::write_file(bad, other.data(), other.size()));
  EXPECT_EQ(hl->LoadHighlightsFromFile(B(bad), 0), E_INVALIDARG);
  EXPECT_EQ(LastError(v), "Invalid file");
  // The two loaded highlights survive: a load that fails must not have cleared them.
  EXPECT_EQ(Model(v).highlights.size(), 2u);
  for (IUnknown* u : std::initializer_list<IUnknown*>{caps, ex, hl}) u->Release();
  v->Release();
}

}  // namespace

namespace {

// Stands in for the text format's creator and fails as if memory had run out. The output is set to
// null first, as COM expects of a failed creation.
HRESULT NoTextFormat(IUnknown*, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_OUTOFMEMORY;
}

TEST_F(EditRangesTest, TextFormatsThatCannotBeMade) {
  IZDSource* v = LoadedVideo(Clip("fmt.avi"));
  IZDCaptionHighlight* caps = As<IZDCaptionHighlight>(v, IID_IZDCaptionHighlight);
  // The caption is set and saved while formats can still be made; the failing creator is
  // registered afterwards, because the steps below need both the stored caption and the file.
  ASSERT_EQ(caps->SetCaptionHighlight(B("kept"), 1, 2, nullptr), S_OK);
  ASSERT_EQ(caps->SaveCaptionsToFile(nullptr, 0), S_OK);
  ComRegisterBuiltinClass(CLSID_ZDTextFormat, &NoTextFormat);
  // Returning a caption with its format fails the call; without the format it succeeds.
  BSTR text = nullptr;
  IZDTextFormat* format = reinterpret_cast<IZDTextFormat*>(1);
  EXPECT_EQ(caps->GetCaptionHighlight(0, &text, nullptr, nullptr, &format), E_OUTOFMEMORY);
  // The failed call hands out no text, so there is nothing to free before the same variable is
  // used again.
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(caps->GetCaptionHighlight(0, &text, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(Narrow(text), "kept");
  SysFreeString(text);
  // Reading skips the captions it cannot make a format for.
  AssertCapture asserts;
  EXPECT_EQ(caps->LoadCaptionsFromFile(nullptr, 0), S_OK);
  // The load succeeds yet leaves no captions: the old one was replaced and the one in the file was
  // skipped, with a single assertion reported.
  EXPECT_EQ(Model(v).captionHighlights.size(), 0u);
  EXPECT_EQ(asserts.Take().size(), 1u);
  // Puts the working creator back. The next load then finds the caption, so skipping it did not
  // alter the file.
  ComRegisterBuiltinClass(CLSID_ZDTextFormat, &ZDCreateTextFormat);
  EXPECT_EQ(caps->LoadCaptionsFromFile(nullptr, 0), S_OK);
  EXPECT_EQ(Model(v).captionHighlights.size(), 1u);
  caps->Release();
  v->Release();
}

}  // namespace
