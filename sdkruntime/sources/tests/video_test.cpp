// The video source over the engine stand-in with the facts of its media check set by the
// test: the window proxy of high-definition clips, the analysed answer, aspect, durations,
// shots, the histogram lookup and its mends, clones.
#include <cstdio>

#include "base_event_sink.h"
#include "video_fixture.h"

namespace {

TEST_F(VideoTest, HighDefinitionGetsItsProxyName) {
  const std::string path = Clip("Beach day.avi");
  struct Row {
    LONG height;
    bool proxy;
  };
  // 719 and 720 sit on either side of the limit: the picture height decides, and 720 itself
  // already counts as high definition.
  for (Row row : {Row{720, true}, Row{719, false}, Row{1080, true}}) {
    FakeCheck::Facts().width = 1280;
    FakeCheck::Facts().height = row.height;
    IZDSource* v = LoadedVideo(path);
    LONG h = 0;
    IZDVideoInfo* info = As<IZDVideoInfo>(v, IID_IZDVideoInfo);
    EXPECT_EQ(info->get_height(&h), S_OK);
    EXPECT_EQ(h, row.height);
    // The name is the clip's file name, its modification time in hexadecimal and .wmv: 499602d2 is
    // 1234567890, the time Clip sets by default.
    EXPECT_EQ(Str(v, &IZDSource::get_Rend2WndProxy),
              row.proxy ? scratch_.path() + "/Beach day.avi.499602d2.wmv" : std::string())
        << row.height;
    info->Release();
    v->Release();
  }
  // A proxy the host named first stays.
  FakeCheck::Facts().height = 720;
  IZDSource* v = LoadedVideo(path);
  // Named before the check has run, so the check finds 720 lines and a name already in place. In
  // the other order the test would only show that a put overwrites.
  ASSERT_EQ(v->put_Rend2WndProxy(B("/elsewhere/p.wmv")), S_OK);
  VARIANT_BOOL hd = VARIANT_FALSE;
  v->get_IsSupported(&hd);  // runs the media check
  EXPECT_EQ(Str(v, &IZDSource::get_Rend2WndProxy), "/elsewhere/p.wmv");
  // Three rows and this last load make 4, although each row asks for both the height and the proxy
  // name.
  EXPECT_EQ(FakeCheck::Facts().probes, 4);  // once per load
  v->Release();
}

TEST_F(VideoTest, VanishedProxyUndoesTheAnalysis) {
  FakeCheck::Facts().width = 1920;
  FakeCheck::Facts().height = 1080;
  const std::string path = Clip("hd.mts");
  IZDSource* v = LoadedVideo(path);
  const std::string descriptor = Str(v, &IZDSource::get_DescriptorFile);
  EXPECT_EQ(descriptor, descriptors_.path() + "/hd.mts.499602d2.zvd");
  // Any text will do: with the proxy in place, this same content is enough for the analysed answer
  // below.
  std::ofstream(descriptor) << "analysed";
  VARIANT_BOOL analysed = VARIANT_FALSE;
  // The proxy is missing: not analysed, and the source's own descriptor goes.
  EXPECT_EQ(v->get_IsAnalysed(&analysed), S_OK);
  EXPECT_EQ(analysed, VARIANT_FALSE);
  EXPECT_FALSE(std::ifstream(descriptor).good());
  // With the proxy present it is analysed.
  std::ofstream(descriptor) << "analysed";
  // The descriptor had to be written again because the query before deleted it; the proxy goes to
  // the path the source itself reports.
  std::ofstream(Str(v, &IZDSource::get_Rend2WndProxy)) << "proxy";
  EXPECT_EQ(v->get_IsAnalysed(&analysed), S_OK);
  EXPECT_EQ(analysed, VARIANT_TRUE);
  // Brings back the missing proxy, so that the host's descriptor meets the same condition that
  // removed the source's own.
  std::remove(Str(v, &IZDSource::get_Rend2WndProxy).c_str());
  // A descriptor the host named elsewhere is never deleted.
  const std::string mine = scratch_.file("mine.zvd");
  std::ofstream(mine) << "analysed";
  ASSERT_EQ(v->put_DescriptorFile(B(mine)), S_OK);
  EXPECT_EQ(v->get_IsAnalysed(&analysed), S_OK);
  EXPECT_EQ(analysed, VARIANT_FALSE);
  EXPECT_TRUE(std::ifstream(mine).good());
  v->Release();
}

TEST_F(VideoTest, AspectRatioRows) {
  const std::string path = Clip("aspect.mpg");
  struct Row {
    LONG x, y;
    ULONG code;
  };
  // The codes split between 3:2 (1.5), which still gives 0, and 5:3 (about 1.67), which gives 1.
  for (Row row : {Row{4, 3, 0}, Row{16, 9, 1}, Row{3, 2, 0}, Row{5, 3, 1}}) {
    FakeCheck::Facts().aspectX = row.x;
    FakeCheck::Facts().aspectY = row.y;
    IZDSource* v = LoadedVideo(path);
    IZDVideoInfo* info = As<IZDVideoInfo>(v, IID_IZDVideoInfo);
    // 9 is neither code, so a getter that left the value unwritten would be noticed.
    ULONG code = 9;
    EXPECT_EQ(info->get_AspectRatio(&code), S_OK) << row.x << "x" << row.y;
    EXPECT_EQ(code, row.code) << row.x << "x" << row.y;
    // The getter also hands its answer to the engine, whose model must show the same code.
    EXPECT_EQ(Model(v).aspect, static_cast<LONG>(row.code));
    if (row.code == 1) {  // sticky within the load
      FakeCheck::Facts().aspectX = 4;
      FakeCheck::Facts().aspectY = 3;
      EXPECT_EQ(info->get_AspectRatio(&code), S_OK);
      EXPECT_EQ(code, 1u);
    }
    info->Release();
    v->Release();
  }
  // With both at -1 the fake's GetAspectRatio returns false; the source then answers S_FALSE and
  // still writes 0.
  FakeCheck::Facts().aspectX = FakeCheck::Facts().aspectY = -1;
  IZDSource* v = LoadedVideo(path);
  IZDVideoInfo* info = As<IZDVideoInfo>(v, IID_IZDVideoInfo);
  ULONG code = 9;
  EXPECT_EQ(info->get_AspectRatio(&code), S_FALSE);
  EXPECT_EQ(code, 0u);
  info->Release();
  v->Release();
}

TEST_F(VideoTest, DurationsAndStartStop) {
  const std::string path = Clip("dur.avi");
  // The check counts in units of 100 ns, so 125000000 / 10000000 = 12.5 s.
  FakeCheck::Facts().duration = 125000000;  // 12.5 s
  FakeCheck::Facts().audio = true;
  // The engine knows no duration: the media check's is used.
  IZDSource* v = LoadedVideo(path, 0.0f);
  IZDVideoInfo* info = As<IZDVideoInfo>(v, IID_IZDVideoInfo);
  double start = 0, stop = 0, d = 0;
  EXPECT_EQ(v->get_Start(&start), S_OK);  // a loaded source starts at 0
  EXPECT_EQ(info->get_Duration(&d), S_OK);
  EXPECT_DOUBLE_EQ(d, 12.5);
  EXPECT_EQ(v->get_Stop(&stop), S_OK);
  EXPECT_DOUBLE_EQ(stop, 12.5);
  VARIANT_BOOL sync = VARIANT_FALSE;
  EXPECT_EQ(info->get_HasSyncSound(&sync), S_OK);
  EXPECT_EQ(sync, VARIANT_TRUE);
  EXPECT_EQ(Model(v).loadOption, 1u);
  info->Release();
  v->Release();

  // Effective duration: Start 2, Stop 10, exclusions [1, 3] and [9, 12] give 6; covering
  // [2, 10] gives 0.
  v = LoadedVideo(path, 30.0f);
  info = As<IZDVideoInfo>(v, IID_IZDVideoInfo);
  IZDExclude* ex = As<IZDExclude>(v, IID_IZDExclude);
  v->put_Start(2);
  v->put_Stop(10);
  // Only the parts inside [2, 10] count: [1, 3] takes away 2 to 3 and [9, 12] takes away 9 to 10,
  // so 8 - 1 - 1 = 6.
  ex->SetExclusion(1, 3);
  ex->SetExclusion(9, 12);
  EXPECT_EQ(info->get_EffDuration(&d), S_OK);
  EXPECT_NEAR(d, 6.0, 1e-6);
  ex->SetExclusion(2, 10);
  EXPECT_EQ(info->get_EffDuration(&d), S_OK);
  EXPECT_EQ(d, 0.0);
  // The make hands the range and the exclusions to the engine.
  EXPECT_EQ(ZDSourceGenericFrom(v)->_FinalUpdateForMakeZdTL(0), S_OK);
  StandinMediaModel m = Model(v);
  EXPECT_EQ(m.rangeStart, 2.0f);
  EXPECT_EQ(m.rangeStop, 10.0f);
  // Adding [2, 10] joined [1, 3] and [9, 12] into a single range, so the engine gets [1, 12] and
  // not three overlapping ones.
  EXPECT_EQ(m.exclusions, (std::vector<StandinTimeRange>{{1, 12, 0}}));
  ex->Release();
  info->Release();
  v->Release();

  // Without LOAD_PROBEMEDIA Start and Stop wait; Stop get fills from the duration.
  IZDSource* fresh = NewVideo();
  // Nothing is loaded here: an unset Start is reported as S_FALSE with -1, not as an error.
  EXPECT_EQ(fresh->get_Start(&start), S_FALSE);
  EXPECT_EQ(start, -1.0);
  fresh->Release();
  v = LoadedVideo(path, 20.0f);
  EXPECT_EQ(v->get_Stop(&stop), S_OK);
  EXPECT_EQ(stop, 20.0);
  v->Release();
  v = LoadedVideo(path, 20.0f, LOAD_PROBEMEDIA);
  EXPECT_EQ(v->get_Start(&start), S_OK);
  EXPECT_EQ(start, 0.0);
  v->Release();
}

TEST_F(VideoTest, ShotBounds) {
  IZDSource* v = LoadedVideo(Clip("shots.avi"));
  IZDVideoInfo* info = As<IZDVideoInfo>(v, IID_IZDVideoInfo);
  double bound = 0;
  // An engine without shots is refused with a different code from a bad index, so callers can tell
  // the two apart.
  EXPECT_EQ(info->get_ShotBound(0, &bound), E_ACCESSDENIED);
  EXPECT_EQ(LastError(v), "No shot boundaries");
  StandinMediaModel m = Model(v);
  // Two shots make 0 and 1 the valid indexes; 2, equal to the count, is already out of range.
  m.shots = {0.0f, 2.5f};
  SetModel(v, m);
  EXPECT_EQ(info->get_ShotBound(1, &bound), S_OK);
  EXPECT_EQ(bound, 2.5);
  EXPECT_EQ(info->get_ShotBound(2, &bound), E_INVALIDARG);
  EXPECT_EQ(LastError(v), "ulIdx out-of-range");
  // A file the Windows Media editor cannot open is not protected.
  VARIANT_BOOL drm = VARIANT_TRUE;
  EXPECT_EQ(info->get_DRMProtected(&drm), S_OK);
  EXPECT_EQ(drm, VARIANT_FALSE);
  info->Release();
  v->Release();
}

TEST_F(VideoTest, HistogramLookupAndItsEnds) {
  IZDSource* v = LoadedVideo(Clip("hist.avi"));
  IZDHistogram* hist = As<IZDHistogram>(v, IID_IZDHistogram);
  StandinMediaModel m = Model(v);
  for (int i = 0; i <= 10; ++i) m.histogram.push_back({static_cast<float>(i), {i, i + 1}, {10 * i}});
  SetModel(v, m);
  ULONG count = 0;
  // Empties the call log, so that the next count covers the lookup alone. CallsOfSlot takes the
  // log as well, so each count starts from the one before.
  outside_take_calls();
  EXPECT_EQ(hist->GetCValueCountAt(3.000000, &count), S_OK);
  EXPECT_EQ(count, 2u);
  const int first = CallsOfSlot(20);  // GetHistEntryTime
  EXPECT_GT(first, 0);
  LONG value = 0;
  // 0.000004 s from the last lookup still counts as the same place, while 0.00002 s, used next,
  // does not. The tolerance lies between the two.
  EXPECT_EQ(hist->GetIValueAt(3.000004, 0, &value), S_OK);  // the cached entry: no search
  EXPECT_EQ(value, 30);
  EXPECT_EQ(CallsOfSlot(20), 0);
  EXPECT_EQ(hist->GetCValueAt(3.00002, 1, &value), S_OK);  // searches again
  EXPECT_EQ(value, 4);
  EXPECT_GT(CallsOfSlot(20), 0);
  double next = 0;
  EXPECT_EQ(hist->GetNextHistPlayLocation(4.5, &next), S_OK);
  EXPECT_EQ(next, 5.0);
  // Entry 10 is the last, so there is no next one; the output is overwritten with -1 and does not
  // keep the 5.0 from the call before.
  EXPECT_EQ(hist->GetNextHistPlayLocation(10.0, &next), E_FAIL);
  EXPECT_EQ(next, -1.0);
  EXPECT_EQ(LastError(v), "Final entry");
  // Too large a location is taken as the last entry, but a negative one is refused as an invalid
  // argument.
  EXPECT_EQ(hist->GetNextHistPlayLocation(99.0, &next), E_FAIL);  // past the end: the last entry
  EXPECT_EQ(hist->GetCValueCountAt(-1.0, &count), E_INVALIDARG);
  EXPECT_EQ(LastError(v), "lfPlayLoc out-of-range");

  // Histograms the search cannot walk give -1 with the error, and the search ends.
  struct Row {
    const char* name;
    std::vector<float> times;
    double location;
  };
  const Row rows[] = {{"empty", {}, 1.0},
                      {"last time 0", {0, 0, 0}, 1.0},
                      {"one entry", {2}, 2.0},
                      {"before the first", {5, 6, 7}, 1.0}};
  // FindHistIndex is called on the class itself, so the raw index can be checked. The cast holds
  // because LoadedVideo creates this class.
  CZDSource_Video* video = static_cast<CZDSource_Video*>(ZDSourceGenericFrom(v));
  for (const Row& row : rows) {
    m.histogram.clear();
    for (float t : row.times) m.histogram.push_back({t, {1}, {1}});
    SetModel(v, m);
    // Asked half a second away from the location used next, far beyond the cache tolerance, so
    // neither lookup can be answered from the other's entry.
    EXPECT_EQ(video->FindHistIndex(row.location + 0.5), -1) << row.name;
    EXPECT_EQ(hist->GetCValueCountAt(row.location, &count), E_FAIL) << row.name;
    EXPECT_EQ(LastError(v), "lfPlayLoc out-of-range") << row.name;
  }
  // Otherwise the index stays inside the histogram for any location.
  m.histogram.clear();
  // Two entries share the time 1.0 and the gap from 2 to 8 is wide, so neither distinct times nor
  // even spacing can be assumed by the search.
  for (float t : {1.0f, 1.0f, 2.0f, 8.0f, 9.0f}) m.histogram.push_back({t, {1}, {1}});
  SetModel(v, m);
  for (double loc : {1.0, 1.5, 2.0, 7.999, 8.0, 9.0, 1e9}) {
    const LONG i = video->FindHistIndex(loc);
    EXPECT_GE(i, 0) << loc;
    EXPECT_LE(i, 4) << loc;
  }
  // 8.5 lies between the entries at 8 and 9 and gives index 3, the earlier of the two.
  EXPECT_EQ(video->FindHistIndex(8.5), 3);
  hist->Release();
  v->Release();
}

TEST_F(VideoTest, CloneCopiesRangesAndSharesTheCheck) {
  IZDSource* v = LoadedVideo(Clip("clone.avi"));
  IZDCaptionHighlight* caps = As<IZDCaptionHighlight>(v, IID_IZDCaptionHighlight);
  IZDHighlight* hl = As<IZDHighlight>(v, IID_IZDHighlight);
  IZDExclude* ex = As<IZDExclude>(v, IID_IZDExclude);
  IZDSyncHighlight* sync = As<IZDSyncHighlight>(v, IID_IZDSyncHighlight);
  IZDTextFormat* format = nullptr;
  // A clone is coloured, so the environment's global text format keeps its own colour for other
  // users.
  ASSERT_EQ(env_->GetGlobalTextFormatObj()->Clone(&format), S_OK);
  format->put_Color(0x123456);
  ASSERT_EQ(caps->SetCaptionHighlight(B("Hi"), 1, 2, format), S_OK);
  ASSERT_EQ(hl->SetHighlight(3, 4), S_OK);
  ASSERT_EQ(ex->SetExclusion(5, 6), S_OK);
  ASSERT_EQ(sync->SetSyncSoundHighlight(7, 8, 0.5), S_OK);
  VARIANT_BOOL ok;
  // Makes the media check run before the clone is taken; without it there would be no finished
  // check to share.
  v->get_IsSupported(&ok);
  IZDSource* copy = nullptr;
  ASSERT_EQ(v->Clone(&copy), S_OK);
  EXPECT_EQ(FakeCheck::Facts().probes, 1);  // the clone shares the check
  IZDCaptionHighlight* copyCaps = As<IZDCaptionHighlight>(copy, IID_IZDCaptionHighlight);
  BSTR text = nullptr;
  double s = 0, e = 0;
  IZDTextFormat* copyFormat = nullptr;
  ASSERT_EQ(copyCaps->GetCaptionHighlight(0, &text, &s, &e, &copyFormat), S_OK);
  EXPECT_EQ(Narrow(text), "Hi");
  ULONG color = 0;
  copyFormat->get_Color(&color);
  EXPECT_EQ(color, 0x123456u);
  // The colour is equal but the object is another one: the clone's caption does not hand back the
  // format passed in above.
  EXPECT_NE(copyFormat, format);
  // Highlights and sync sound are looked up in the clone's own engine model, which shows that they
  // reached its engine and not just the source object.
  StandinMediaModel cm = Model(copy);
  EXPECT_EQ(cm.highlights, (std::vector<StandinTimeRange>{{3, 4, 0}}));
  EXPECT_EQ(cm.syncSound, (std::vector<StandinTimeRange>{{7, 8, 0.5}}));
  ULONG n = 0;
  IZDExclude* copyEx = As<IZDExclude>(copy, IID_IZDExclude);
  copyEx->get_ExclusionCount(&n);
  EXPECT_EQ(n, 1u);
  SysFreeString(text);
  // Every interface pointer taken above holds its own reference, and the caption text belongs to
  // the caller, so each is given back here.
  for (IUnknown* u : std::initializer_list<IUnknown*>{copyEx, copyFormat, copyCaps, copy, format, sync, ex, hl, caps})
    u->Release();
  v->Release();
}

TEST_F(VideoTest, AnalysisWritesTheProxyOfAHighDefinitionClip) {
  env_->SetRenderGUID(1, CLSID_StandinAnalysisRenderer);
  env_->SetAnalysisThumbnailWidth(0xFFFFFFFF);
  FakeCheck::Facts().width = 1280;
  FakeCheck::Facts().height = 720;
  const std::string path = Clip("analyse.avi");
  IZDSource* v = LoadedVideo(path);
  // Connected before the analysis starts, so the worker's event cannot be missed.
  EventSink sink(v);
  double progress = 0;
  EXPECT_EQ(v->GetAnalysisProgress(&progress), S_OK);
  // Before any analysis the call succeeds and reports -1, which keeps "not started" apart from a
  // progress of 0.
  EXPECT_EQ(progress, -1.0);
  ASSERT_EQ(v->StartAnalysisProc(nullptr), S_OK);
  EXPECT_EQ(v->StartAnalysisProc(nullptr), S_FALSE);  // one worker at a time
  // The worker runs on its own, so the progress and the proxy are read only after its event has
  // arrived.
  ASSERT_TRUE(sink.WaitFor(3, 1));
  EXPECT_EQ(v->GetAnalysisProgress(&progress), S_OK);
  EXPECT_EQ(progress, 1.0);
  EXPECT_EQ(sink.Count(3, path), 1);
  const std::string proxy = Str(v, &IZDSource::get_Rend2WndProxy);
  EXPECT_TRUE(std::ifstream(proxy).good()) << proxy;
  VARIANT_BOOL analysed = VARIANT_FALSE;
  EXPECT_EQ(v->get_IsAnalysed(&analysed), S_OK);
  EXPECT_EQ(analysed, VARIANT_TRUE);
  // Analysed already: S_FALSE, progress 1.0 and one more AnalysisDone, no worker.
  EXPECT_EQ(v->StartAnalysisProc(nullptr), S_FALSE);
  // Read without waiting: the second event has already been delivered when StartAnalysisProc
  // returns.
  EXPECT_EQ(sink.Count(3), 2);
  // Releasing mid-analysis leaves nothing behind (the fixture checks the stand-ins).
  IZDSource* other = LoadedVideo(Clip("other.avi"));
  ASSERT_EQ(other->StartAnalysisProc(nullptr), S_OK);
  other->Release();
  v->Release();
  // Checked straight after the releases, so letting go of a source in mid-analysis must have ended
  // its renderer by the time Release returns.
  EXPECT_EQ(analysers_->Live(), 0);
}

TEST_F(VideoTest, ClaimsNoScriptingSafety) {
  IZDSource* v = NewVideo();
  IObjectSafety* safety = As<IObjectSafety>(v, IID_IObjectSafety);
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  // No option is offered, and the attempt to set one below is refused.
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 1), E_FAIL);
  safety->Release();
  // The dual answers through its table.
  IDispatch* dual = As<IDispatch>(v, IID_IDispatch);
  // A writable array, because GetIDsOfNames takes pointers to non-const names and a string literal
  // would not convert.
  OLECHAR name[] = u"Type";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(dual->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  DISPPARAMS none{};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(dual->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.ulVal, SRC_TYPE_VIDEO);
  dual->Release();
  v->Release();
}

}  // namespace
