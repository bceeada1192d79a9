// The outside interfaces' slots, and the timeline stand-ins over their model.
#include <gtest/gtest.h>

#include "../../base/tests/slot_of.h"
#include "OutsideInterfaces.h"
#include "standin_fixture.h"
#include "timeline_standin/model.h"

// Holds each listed method to its place in the interface's table of functions. A caller reaches a
// COM method by position alone, so adding, removing or reordering a declaration sends existing
// callers to the wrong function. IUnknown takes slots 0 to 2, so an interface derived straight
// from it has its first method at 3, as with BeginMake. A derived interface carries on where its
// base stops: Abort is 21 in IZDStyle, and MakeShow is 22 in IZDStyle2.
TEST(OutsideInterfaces, DeclarationsSitInTheirSlots) {
  struct Row {
    int slot, expected;
  };
  // The rows are samples, and gaps between them are still covered in part, because a shift moves
  // whatever follows. One more method ahead of Stitch would turn its 7 into 8 and, since
  // IZDTimeline7 inherits it, SetLevel's 38 into 39. Numbers are compared per interface, so the
  // same slot may appear in several rows.
  for (Row r : {Row{SlotOf(&IZDStyle::BeginMake), 3}, Row{SlotOf(&IZDStyle::SetAnalysisInfo), 6},
                Row{SlotOf(&IZDStyle::MakeTimeline), 8}, Row{SlotOf(&IZDStyle::SetLocale), 10},
                Row{SlotOf(&IZDStyle::GetStyleInfo), 13}, Row{SlotOf(&IZDStyle::GetDefaultTexts), 14},
                Row{SlotOf(&IZDStyle::Advise), 19}, Row{SlotOf(&IZDStyle::Abort), 21},
                Row{SlotOf(&IZDStyle2::MakeShow), 22}, Row{SlotOf(&IZDStyle2::GetPostMakeStatusData), 27},
                Row{SlotOf(&IZDStyleConfig::LoadModule), 3}, Row{SlotOf(&IZDStyleEvent::OnStyleEvent), 3},
                Row{SlotOf(&IZDTextModule::GetTextInfo), 4}, Row{SlotOf(&IZDTextModule::SetText), 5},
                Row{SlotOf(&IZDTextModule::SetLogFont), 7}, Row{SlotOf(&IZDTextModule::SetColor), 9},
                Row{SlotOf(&IZDTextModule::SetBackgroundColor), 11},
                Row{SlotOf(&IZDTextModule::SetBackgroundImage), 13}, Row{SlotOf(&IZDTextModule::SetTextFlags), 15},
                Row{SlotOf(&IZDTextModule::GetTextFlags), 16}, Row{SlotOf(&IZDParameters::SetStyleParam), 3},
                Row{SlotOf(&IZDParameters::BeginStyleParams), 5},
                Row{SlotOf(&IZDTextModule::BeginMake), 18}, Row{SlotOf(&IZDTextModule::MakeTimeline), 20},
                Row{SlotOf(&IZDTextModule2::SetLocale), 21}, Row{SlotOf(&IZDVOInfo::Reset), 3},
                Row{SlotOf(&IZDVOInfo::AddClip), 5}, Row{SlotOf(&IZDInfo::GetSeed), 12},
                Row{SlotOf(&IZDInfo::SetTargetDuration), 5}, Row{SlotOf(&IZDInfo::SetShuffleLevel), 9},
                Row{SlotOf(&IZDInfo::SetRandomSeed), 11}, Row{SlotOf(&IZDInfo::SetOption), 16},
                Row{SlotOf(&IZDAnalysisInfo::ApplyOptions), 4}, Row{SlotOf(&IZDAnalysisInfo::PrepareMusicEstimate), 5},
                Row{SlotOf(&IZDBias::EnableBiases), 3}, Row{SlotOf(&IZDBias::SetFaceBias), 5},
                Row{SlotOf(&IZDBias::SetMotionBias), 7}, Row{SlotOf(&IZDBias::SetBrightnessBias), 9},
                Row{SlotOf(&IZDImageDuration::SetMinImageSegDuration), 3},
                Row{SlotOf(&IZDTimeline::Stitch), 7}, Row{SlotOf(&IZDTimeline::MixAudio), 11},
                Row{SlotOf(&IZDTimeline::SetVideoProxy), 15}, Row{SlotOf(&IZDTimeline3::SetOutputFormat), 16},
                Row{SlotOf(&IZDTimeline5::GetDuration), 20}, Row{SlotOf(&IZDTimeline5::ReplaceSyncSoundAt), 23},
                Row{SlotOf(&IZDTimeline5::SetStringParamKey), 26}, Row{SlotOf(&IZDTimeline7::BeginCaptions), 30},
                Row{SlotOf(&IZDTimeline7::CommitCaptions), 33}, Row{SlotOf(&IZDTimeline7::AddAudioExtClip), 35},
                Row{SlotOf(&IZDTimeline7::SetLevel), 38}, Row{SlotOf(&IZDTimeline7::SetImageProxy), 44},
                Row{SlotOf(&IZDTimeline7::MixAudioLevels), 45}, Row{SlotOf(&IZDTLInfo::SetTimeline), 7},
                Row{SlotOf(&IZDTLInfo::GetSourceUseCount), 10}, Row{SlotOf(&IZDTLInfo::GetSourceUse), 14},
                Row{SlotOf(&IZDTLInfo::GetKindCount), 17}, Row{SlotOf(&IZDTLInfo::GetSegment), 23},
                Row{SlotOf(&IZDShowInfo::GetFoundVisualSegment), 8}, Row{SlotOf(&IZDShowInfo::Snapshot), 11}})
    EXPECT_EQ(r.slot, r.expected);
}

namespace {

// Builds a visual or audio segment from its times in seconds; fields not set here keep the
// defaults of StandinSegment. The path comes from the uid as one character, so uid 1 gives "v1",
// and a uid must stay within 0 to 9 for the path to end in a digit.
StandinSegment Vis(LONG uid, float tlStart, float tlEnd, float srcStart = 0, float srcEnd = 4) {
  StandinSegment s;
  s.uid = uid;
  s.path = u"v" + std::u16string(1, static_cast<char16_t>(u'0' + uid));
  s.tlStart = tlStart, s.tlEnd = tlEnd, s.srcStart = srcStart, s.srcEnd = srcEnd;
  return s;
}

}  // namespace

// Runs one editor through stitching, copying, replacing, captions, levels and proxies, and checks
// the models behind the timelines after the calls. The steps build on one another: the
// replacements change production after the copy was taken, and the later steps write into both.
TEST_F(StandinTest, EditorStitchesCopiesAndLogs) {
  StandinTimelineModel main, title;
  main.visual = {Vis(1, 0, 4), Vis(2, 4, 9)};
  // The overlap belongs to the timeline that is joined on, and shortens the result by that second.
  main.stitchOverlap = 1;
  title.visual = {Vis(7, 0, 3)};
  IAMTimeline* production = StandinCreateTimeline(main);
  IAMTimeline* titleTL = StandinCreateTimeline(title);
  auto* editor = Create<IZDTimeline7>(CLSID_ZDTimeline, IID_IZDTimeline7);
  ASSERT_NE(editor, nullptr);

  IAMTimeline* final = nullptr;
  // The title runs 0 to 3 and comes first. Production then starts at 3 - 1 = 2, so its segments 0
  // to 4 and 4 to 9 become 2 to 6 and 6 to 11, which gives the three segments and the length of 11
  // checked below.
  ASSERT_EQ(editor->Stitch(&final, production, titleTL, nullptr, 1, 0), S_OK);
  StandinTimelineModel* joined = StandinModelOf(final);
  ASSERT_NE(joined, nullptr);
  ASSERT_EQ(joined->visual.size(), 3u);
  EXPECT_EQ(joined->visual[1].tlStart, 2.0f) << "the production overlaps the title by 1 s";
  EXPECT_EQ(joined->visual[2].tlEnd, 11.0f);
  double seconds = 0;
  ASSERT_EQ(editor->GetDuration(final, &seconds), S_OK);
  EXPECT_EQ(seconds, 11.0);

  IAMTimeline* copy = nullptr;
  ASSERT_EQ(editor->CopyTimeline(&copy, production), S_OK);
  // Emptying the copy's list would also empty production's if the two shared a model.
  StandinModelOf(copy)->visual.clear();
  EXPECT_EQ(StandinModelOf(production)->visual.size(), 2u) << "the copy is independent";

  // A scripted failure is answered and changes nothing.
  outside_script("ZDTimeline", 22, 1, E_OUTOFMEMORY);
  // The replace calls take times in units of 100 ns: 50000000 is 5 s, which falls in the second
  // segment (4 to 9), and the source end of 20000000 becomes 2 s in the model.
  BSTR path = SysAllocString(u"new.mpg");
  EXPECT_EQ(editor->ReplaceVideoAt(production, 50000000, path, 9, 0, 20000000), E_OUTOFMEMORY);
  // The whole segment is compared, so a partial change before the failure would show up too.
  EXPECT_EQ(StandinModelOf(production)->visual[1], Vis(2, 4, 9));
  EXPECT_EQ(editor->ReplaceVideoAt(production, 50000000, path, 9, 0, 20000000), S_OK) << "only the first call fails";
  EXPECT_EQ(StandinModelOf(production)->visual[1].uid, 9);
  EXPECT_EQ(StandinModelOf(production)->visual[1].srcEnd, 2.0f);
  // A parameter key is set before the picture it belongs to and names no segment itself. The image
  // goes in at 10000000, which is 1 s and lies in segment 0, and the waiting key is tied to that
  // segment.
  editor->SetFloatParamKey(path, 5, 1, 0.25);
  editor->ReplaceImageAt(production, 10000000, path, 4, 90.0);
  ASSERT_EQ(StandinModelOf(production)->keys.size(), 1u) << "keys go with the next picture";
  EXPECT_EQ(StandinModelOf(production)->keys[0].segment, 0);
  EXPECT_EQ(StandinModelOf(production)->visual[0].degrees, 90.0);
  // Each entry begins with the slot number from the table above. Slot 22 appears twice because the
  // scripted failure is logged like the call that succeeds. The entries for GetDuration (20) and
  // CopyTimeline (8) have no arguments after the colon. The expected list ends at ReplaceImageAt,
  // so the log must be read before the caption calls below.
  EXPECT_EQ(Calls("ZDTimeline"), (std::vector<std::string>{"7: 1, 0, 1, 0", "20: ", "8: ", "22: 50000000, new.mpg, 9, 0, 20000000",
                                                            "22: 50000000, new.mpg, 9, 0, 20000000", "24: new.mpg, 5, 1, 0.25",
                                                            "21: 10000000, new.mpg, 4, 90"}));
  SysFreeString(path);

  // Captions, levels and proxies go into the timeline they are committed to.
  BSTR text = SysAllocString(u"Hello"), font = SysAllocString(u"-12,0"), media = SysAllocString(u"v1"),
       proxy = SysAllocString(u"v1.proxy");
  // Captions are gathered on the editor between BeginCaptions and CommitCaptions, and SetLevel
  // likewise names no timeline. The commit and MixAudioLevels name the target, here the copy, so
  // these are the calls after which the model is checked.
  editor->BeginCaptions();
  editor->AddCaption(-1, text, 1.0f, 2.5f);
  editor->CommitCaptions(copy, font, 0xFF, 0, 1);
  editor->SetLevel(ZD_LEVEL_MUSIC, 0.5);
  editor->MixAudioLevels(copy);
  editor->SetVideoProxy(production, media, proxy);
  StandinTimelineModel* c = StandinModelOf(copy);
  EXPECT_EQ(c->captions, (std::vector<StandinCaption>{{u"Hello", 1.0f, 2.5f}}));
  EXPECT_EQ(c->captionFont, u"-12,0");
  EXPECT_EQ(c->levels, (std::map<LONG, double>{{ZD_LEVEL_MUSIC, 0.5}}));
  // Setting a proxy adds an entry keyed by the media path and leaves the segments' own paths
  // alone.
  EXPECT_EQ(StandinModelOf(production)->visual[1].path, u"new.mpg");
  EXPECT_EQ(StandinModelOf(production)->proxies.at(u"v1"), u"v1.proxy");
  for (BSTR b : {text, font, media, proxy}) SysFreeString(b);
  // The casts give the list one element type, since the pointers are of different interfaces.
  for (IUnknown* u : {static_cast<IUnknown*>(editor), static_cast<IUnknown*>(production), static_cast<IUnknown*>(titleTL),
                      static_cast<IUnknown*>(final), static_cast<IUnknown*>(copy)})
    u->Release();
}

// Reads a bound timeline back through the information object. Source 1 is used twice, at 0 to 4
// and 9 to 12, with different source ranges, and segments 0 and 1 overlap from 3 to 4, so uses,
// indices and overlaps can be told apart.
TEST_F(StandinTest, InformationObjectReadsTheModel) {
  StandinTimelineModel m;
  m.visual = {Vis(1, 0, 4, 1, 5), Vis(2, 3, 9), Vis(1, 9, 12, 6, 9)};
  m.kinds[8] = 2;
  IAMTimeline* tl = StandinCreateTimeline(m);
  auto* info = Create<IZDTLInfo>(CLSID_ZDTLInfo, IID_IZDTLInfo);
  ASSERT_NE(info, nullptr);
  // Starting from -1 keeps an untouched output from passing for a real count.
  LONG count = -1;
  EXPECT_EQ(info->GetSegmentCount(TL_TRACK_VISUAL, &count), E_UNEXPECTED) << "not bound";
  ASSERT_EQ(info->SetTimeline(tl), S_OK);
  ASSERT_EQ(info->GetSegmentCount(TL_TRACK_VISUAL, &count), S_OK);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(info->GetKindCount(8, &count), S_OK);
  EXPECT_EQ(count, 2);
  // A kind that the model has no entry for counts as zero and is not an error.
  ASSERT_EQ(info->GetKindCount(3, &count), S_OK);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(info->GetSourceUseCount(1, 1, &count), S_OK);
  EXPECT_EQ(count, 2);
  ZDSegTimes use{};
  // The last index picks the second use of source 1. Its start is 6, the position in the source,
  // and not 9, where the segment sits on the timeline.
  ASSERT_EQ(info->GetSourceUse(1, 1, 1, &use), S_OK);
  EXPECT_EQ(use.start, 6.0f);
  DWORD aux, uid, type;
  ZDSegTimes src, times;
  BSTR text = nullptr;
  ASSERT_EQ(info->GetSegment(TL_TRACK_VISUAL, 1, &aux, &uid, &type, &src, &times, &text), S_OK);
  EXPECT_EQ(uid, 2u);
  EXPECT_EQ(times.start, 3.0f);
  SysFreeString(text);
  // With three segments the last index is 2, so 3 is the first one out of range.
  EXPECT_EQ(info->GetSegment(TL_TRACK_VISUAL, 3, &aux, &uid, &type, &src, &times, &text), E_INVALIDARG);
  // The overlap from 3 to 4 is split at 3.5: 3.2 still belongs to segment 0 and 3.8 to segment 1.
  // A segment's end is exclusive, so at 12, where the last one stops, there is no segment.
  EXPECT_EQ(StandinSegmentAt(m.visual, 3.2), 0) << "first half of the overlap";
  EXPECT_EQ(StandinSegmentAt(m.visual, 3.8), 1);
  EXPECT_EQ(StandinSegmentAt(m.visual, 12), -1);
  info->Release();
  tl->Release();
}

#include <thread>

#include <sys/stat.h>

#include "image/image.h"
#include "styles_standin/control.h"
#include "win32/text.h"

// Checks that the interfaces of the analysis object share one state and one log, then that a
// style's make can be blocked, aborted and run again.
TEST_F(StandinTest, AnalysisInformationAndStyles) {
  auto* main = Create<IUnknown>(CLSID_ZDAnalysisInfo, IID_IZDAnalysisInfo);
  ASSERT_NE(main, nullptr);
  IZDVOInfo* vo = nullptr;
  ASSERT_EQ(main->QueryInterface(IID_IZDVOInfo, reinterpret_cast<void**>(&vo)), S_OK);
  // The reference held through vo keeps the object alive, and the interfaces asked for next come
  // from that same object.
  main->Release();
  IZDInfo* info = nullptr;
  IStandinAnalysisInfo* control = nullptr;
  ASSERT_EQ(vo->QueryInterface(IID_IZDInfo, reinterpret_cast<void**>(&info)), S_OK);
  ASSERT_EQ(vo->QueryInterface(IID_IStandinAnalysisInfo, reinterpret_cast<void**>(&control)), S_OK);
  control->SetSeed(1234);
  DWORD seed = 0;
  ASSERT_EQ(info->GetSeed(&seed), S_OK);
  EXPECT_EQ(seed, 1234u);
  BSTR file = SysAllocString(u"vo.wav");
  vo->AddClip(file, 1, 2, 3, 4);
  EXPECT_EQ(control->Pieces(), (std::vector<StandinVOPiece>{{u"vo.wav", 1, 2, 3, 4}}));
  vo->Reset();
  EXPECT_TRUE(control->Pieces().empty());
  SysFreeString(file);
  // The slot in an entry counts within the method's own interface, so the method name is logged as
  // well. SetSeed and Pieces belong to the test's control interface and leave no entry.
  EXPECT_EQ(Calls("ZDAnalysisInfo"), (std::vector<std::string>{"12: GetSeed", "5: AddClip vo.wav, 1, 2, 3, 4", "3: Reset"}));

  // With and without parameters; a blocked make waits for Abort.
  for (const CLSID* clsid : {&CLSID_StandinStyle, &CLSID_StandinStylePlain}) {
    auto* style = Create<IZDStyle2>(*clsid, IID_IZDStyle2);
    ASSERT_NE(style, nullptr);
    IUnknown* params = nullptr;
    // Only one of the two classes offers parameters, and the loop compares addresses to know which
    // one it is on.
    EXPECT_EQ(style->QueryInterface(IID_IZDParameters, reinterpret_cast<void**>(&params)) == S_OK,
              clsid == &CLSID_StandinStyle);
    if (params) params->Release();
    IStandinStyle* block = nullptr;
    ASSERT_EQ(style->QueryInterface(IID_IStandinStyle, reinterpret_cast<void**>(&block)), S_OK);
    block->SetBlockMakes(true);
    ZDShowTL show;
    HRESULT made = S_OK;
    // The make runs on a thread of its own because it does not return until Abort is called from
    // this one.
    std::thread maker([&] { made = style->MakeShow(vo, 0x200000, &show, nullptr); });
    while (block->RunningMakes() == 0) std::this_thread::yield();
    // The loop above has seen the make running, so this call reaches a make in progress and not
    // one that has yet to start.
    style->Abort();
    // The result is written by the other thread, so it may be read only after the join.
    maker.join();
    EXPECT_EQ(made, E_ABORT);
    // Blocking has to be off before the next make, which runs on this thread with nobody left to
    // abort it.
    block->SetBlockMakes(false);
    ASSERT_EQ(style->MakeShow(vo, 0x200000, &show, nullptr), S_OK);
    EXPECT_NE(show.visual, nullptr) << "the make sets the visual object";
    block->Release();
    style->Release();
  }
  control->Release();
  info->Release();
  vo->Release();
}

// Drives the settings through the separate interfaces of one analysis object and checks their
// order and values in the shared log.
TEST_F(StandinTest, AnalysisInformationSettings) {
  auto* main = Create<IZDAnalysisInfo>(CLSID_ZDAnalysisInfo, IID_IZDAnalysisInfo);
  ASSERT_NE(main, nullptr);
  IZDInfo* info = nullptr;
  IZDBias* bias = nullptr;
  IZDImageDuration* image = nullptr;
  IUnknown* sources = nullptr;
  IStandinAnalysisInfo* control = nullptr;
  ASSERT_EQ(main->QueryInterface(IID_IZDInfo, reinterpret_cast<void**>(&info)), S_OK);
  ASSERT_EQ(main->QueryInterface(IID_IZDBias, reinterpret_cast<void**>(&bias)), S_OK);
  ASSERT_EQ(main->QueryInterface(IID_IZDImageDuration, reinterpret_cast<void**>(&image)), S_OK);
  ASSERT_EQ(main->QueryInterface(IID_IZDSourceAnalysisInfo, reinterpret_cast<void**>(&sources)), S_OK);
  ASSERT_EQ(main->QueryInterface(IID_IStandinAnalysisInfo, reinterpret_cast<void**>(&control)), S_OK);
  main->ApplyOptions();
  main->PrepareMusicEstimate();
  // Fractions such as 90.5 and 0.25 are exact in binary, so the logged text is short and stable.
  info->SetTargetDuration(90.5f);
  info->SetShuffleLevel(0.25);
  info->SetRandomSeed(42);
  info->SetOption(ZD_OPT_SMARTJOIN, 1);
  DWORD seed = 0;
  info->GetSeed(&seed);
  EXPECT_EQ(seed, 42u) << "the seed set is the seed read";
  bias->EnableBiases(1);
  bias->SetFaceBias(1, 0.5f);
  bias->SetMotionBias(0, 0.25f);
  bias->SetBrightnessBias(1, 1);
  image->SetMinImageSegDuration(2.5f);
  // Slot 5 stands for three methods here, one each of the analysis, info and bias interfaces. In
  // "16: SetOption 16, 1" the first 16 is the slot and the second is the option passed.
  EXPECT_EQ(Calls("ZDAnalysisInfo"),
            (std::vector<std::string>{"4: ApplyOptions", "5: PrepareMusicEstimate", "5: SetTargetDuration 90.5",
                                      "9: SetShuffleLevel 0.25", "11: SetRandomSeed 42", "16: SetOption 16, 1",
                                      "12: GetSeed", "3: EnableBiases 1", "5: SetFaceBias 1, 0.5",
                                      "7: SetMotionBias 0, 0.25", "9: SetBrightnessBias 1, 1",
                                      "3: SetMinImageSegDuration 2.5"}));
  // The count is of calls to slot 4 including those already made. ApplyOptions ran once at the
  // start of the test, so the next call is the second and fails.
  outside_script("ZDAnalysisInfo", 4, 2, E_FAIL);
  EXPECT_EQ(main->ApplyOptions(), E_FAIL) << "a scripted failure fails the make";
  // The bias pointer obtained earlier stays valid and is released below; what changes is the
  // answer to a new request.
  control->SetBiasPresent(false);
  IZDBias* none = nullptr;
  EXPECT_EQ(main->QueryInterface(IID_IZDBias, reinterpret_cast<void**>(&none)), E_NOINTERFACE) << "the bias part may be absent";
  for (IUnknown* u : {static_cast<IUnknown*>(control), static_cast<IUnknown*>(sources), static_cast<IUnknown*>(image),
                      static_cast<IUnknown*>(bias), static_cast<IUnknown*>(info), static_cast<IUnknown*>(main)})
    u->Release();
}

// Loads a style from a module folder, then follows what it hands out: its names, its title text,
// and the show information from a make.
TEST_F(StandinTest, EngineStylesFromModuleFolders) {
  zandu_test::TempDir dir;
  // A loadable folder has a name starting with S and holds a data.scm. The folder name becomes the
  // style's name and the first line of data.scm its display name, so "more" must not show up in
  // the result.
  const std::string good = dir.file("SWedding");
  ASSERT_EQ(::mkdir(good.c_str(), 0700), 0);
  const std::string scm = "Wedding day\nmore\n";
  zandu_test::write_file(good + "/data.scm", scm.data(), scm.size());
  ASSERT_EQ(::mkdir(dir.file("Sempty").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("Other").c_str(), 0700), 0);
  // This folder has the data file, so its name is the one reason left for refusing it.
  zandu_test::write_file(dir.file("Other") + "/data.scm", "x\n", 2);

  auto* config = Create<IZDStyleConfig>(CLSID_ZDStyleConfig, IID_IZDStyleConfig);
  ASSERT_NE(config, nullptr);
  IZDStyle2* style = nullptr;
  EXPECT_EQ(config->QueryInterface(IID_IZDStyle2, reinterpret_cast<void**>(&style)), E_NOINTERFACE) << "no module yet";
  struct Row {
    std::string folder;
    HRESULT expected;
  };
  // The wrong name is an invalid argument, while a missing data.scm gives 0x80070002, the HRESULT
  // form of the Win32 error for a file not found. The cast is needed because the unsigned literal
  // does not fit a signed HRESULT inside braces.
  for (const Row& r : {Row{dir.file("Other"), E_INVALIDARG}, Row{dir.file("Sempty"), static_cast<HRESULT>(0x80070002u)}}) {
    BSTR folder = SysAllocString(platform_utf8_to_utf16(r.folder).c_str());
    EXPECT_EQ(config->LoadModule(folder), r.expected) << r.folder;
    SysFreeString(folder);
  }
  BSTR folder = SysAllocString(platform_utf8_to_utf16(good).c_str());
  ASSERT_EQ(config->LoadModule(folder), S_OK);
  SysFreeString(folder);
  // The same request failed before the module was loaded: the config object answers for the style
  // only once it has one.
  ASSERT_EQ(config->QueryInterface(IID_IZDStyle2, reinterpret_cast<void**>(&style)), S_OK);
  IUnknown* params = nullptr;
  ASSERT_EQ(config->QueryInterface(IID_IZDParameters, reinterpret_cast<void**>(&params)), S_OK);
  params->Release();
  LONG id = 0;
  BSTR name, display, description, icon, sample;
  ASSERT_EQ(style->GetStyleInfo(&id, &name, &display, &description, &icon, &sample), S_OK);
  EXPECT_EQ(std::u16string(name), u"SWedding");
  EXPECT_EQ(std::u16string(display), u"Wedding day");
  for (BSTR b : {name, display, description, icon, sample}) SysFreeString(b);

  // Its title is an engine text; the component text modules differ in the newer interface
  // and multiple effects.
  IZDTextModule* title = nullptr;
  ASSERT_EQ(style->GetTitleObject(&title), S_OK);
  BSTR textName, a, b;
  ASSERT_EQ(title->GetTextInfo(&textName, &a, &b), S_OK);
  EXPECT_EQ(std::u16string(textName), u"SWedding title");
  for (BSTR x : {textName, a, b}) SysFreeString(x);
  IAMTimeline* made = nullptr;
  ASSERT_EQ(title->MakeTimeline(&made, 1), S_OK);
  EXPECT_NE(StandinModelOf(made), nullptr) << "a timeline with one reference";
  made->Release();
  title->Release();
  for (const CLSID* clsid : {&CLSID_StandinTextModule, &CLSID_StandinTextModulePlain}) {
    auto* text = Create<IZDTextModule>(*clsid, IID_IZDTextModule);
    ASSERT_NE(text, nullptr);
    const bool newer = clsid == &CLSID_StandinTextModule;
    IZDTextModule2* two = nullptr;
    EXPECT_EQ(text->QueryInterface(IID_IZDTextModule2, reinterpret_cast<void**>(&two)) == S_OK, newer);
    if (two) two->Release();
    // The plain module refuses this flag, and that refusal is how a caller can tell that it lacks
    // multiple effects.
    EXPECT_EQ(SUCCEEDED(text->SetTextFlags(ZD_FX_MULTIPLE)), newer);
    // The flags a make sets are the ones it reads back; the parameters come with the newer one.
    DWORD flags = 0;
    // In the newer module this follows a successful SetTextFlags, so reading back exactly 0x10011
    // shows that the flags are replaced and not added up.
    EXPECT_EQ(text->SetTextFlags(0x10011), S_OK);
    EXPECT_EQ(text->GetTextFlags(&flags), S_OK);
    EXPECT_EQ(flags, 0x10011u);
    IZDParameters* params = nullptr;
    EXPECT_EQ(text->QueryInterface(IID_IZDParameters, reinterpret_cast<void**>(&params)) == S_OK, newer);
    if (params) params->Release();
    text->Release();
  }

  // MakeShow hands out a show-information object over the model the test sets.
  IStandinStyle* control = nullptr;
  ASSERT_EQ(style->QueryInterface(IID_IStandinStyle, reinterpret_cast<void**>(&control)), S_OK);
  // The two pictures overlap from 3 to 4, and the audio has a uid of its own so that a mix-up of
  // the tracks would be noticed.
  StandinTimelineModel m;
  m.visual = {Vis(3, 0, 4, 1, 5), Vis(4, 3, 8)};
  m.audio = {Vis(9, 0, 8)};
  control->SetShowModel(m);
  ZDShowTL show;
  IZDShowInfo* info = nullptr;
  ASSERT_EQ(style->MakeShow(nullptr, 0x1, &show, &info), S_OK);
  ASSERT_NE(info, nullptr);
  LONG count = 0, uid = 0;
  float ts, te, ss, se, unused;
  ASSERT_EQ(info->GetVisualSegmentCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(info->GetAudioSegment(0, &uid, &ts, &te, &ss, &se, 0), S_OK);
  EXPECT_EQ(uid, 9);
  // At 3.5 both pictures are present and both are found, unlike StandinSegmentAt, which picks one.
  ASSERT_EQ(info->FindVisualSegmentsAt(3.5f, &count), S_OK);
  EXPECT_EQ(count, 2);
  // The index counts within the result of the find call just before, so the order of the two calls
  // matters. Entry 1 is the picture with uid 4, which starts at 3.
  ASSERT_EQ(info->GetFoundVisualSegment(1, &unused, &uid, &ts, &te, &ss, &se, 0), S_OK);
  EXPECT_EQ(uid, 4);
  EXPECT_EQ(ts, 3.0f);
  const std::string shot = dir.file("shot.bmp");
  BSTR file = SysAllocString(platform_utf8_to_utf16(shot).c_str());
  // The size is read back from the written file, which shows that a real image was produced at the
  // size asked for.
  ASSERT_EQ(info->Snapshot(2.0, file, 64, 48, 0), S_OK);
  SysFreeString(file);
  PlatformImageInfo image;
  ASSERT_TRUE(platform_image_info(shot, &image));
  EXPECT_EQ(image.width, 64);
  EXPECT_EQ(image.height, 48);
  info->Release();
  control->Release();
  style->Release();
  config->Release();
}
