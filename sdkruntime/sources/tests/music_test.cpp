// The music source over the stand-ins (engine media source, analyser, preview player) and on
// ffmpeg's MP3 files: tags and cover against ffprobe, scrambled mode, the play range, the
// analysis protocol, the preview rows, the dual and its dispatch table.
#include <fstream>

#include "ZDSource_Music.h"
#include "base_event_sink.h"
#include "media_fixture.h"
#include "TimeConverter.h"
#include "filters_standin/control.h"
#include "graph/graph.h"
#include "graph/system_filters.h"
#include "player_standin/control.h"

namespace {

namespace zt = zandu_test;

class MusicTest : public MediaSourceTest {
 protected:
  // The base has to run first: it registers the player module and creates env_, both of which the
  // lines after it use.
  void SetUp() override {
    MediaSourceTest::SetUp();
    env_->SetRenderGUID(1, CLSID_StandinAnalysisRenderer);
    env_->SetRenderGUID(2, CLSID_StandinPreviewPlayer);
    ASSERT_EQ(CoCreateInstance(CLSID_StandinPlayerControl, nullptr, CLSCTX_ALL, IID_IStandinPlayerControl,
                               reinterpret_cast<void**>(&players_)),
              S_OK);
  }
  // The player control is released before the base takes the rest down. It is null if the setup
  // stopped before creating it.
  void TearDown() override {
    if (players_) players_->Release();
    MediaSourceTest::TearDown();
  }
  // Called from inside the base SetUp, so the class is registered before any test creates a
  // source.
  void RegisterClasses() override { ComRegisterBuiltinClass(CLSID_ZDSource_Music, &ZDCreateSource_Music); }

  std::string File(const std::string& name, const std::string& content = "ID3-less bytes") {
    const std::string path = media_.file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Also returns the source when the load is expected to fail, so that the test can read its error
  // text. The caller releases it in both cases.
  IZDSource* Music(const std::string& path, ULONG flags, HRESULT expect = S_OK) {
    IZDSource* s = NewSource<IZDSource>(CLSID_ZDSource_Music, IID_IZDSource);
    EXPECT_EQ(s->LoadFile(B(path), flags), expect) << path;
    return s;
  }
  // The returned pointer carries the reference QueryInterface added, so the caller must release it
  // apart from the source.
  template <class Itf>
  static Itf* As(IUnknown* o, REFIID iid) {
    Itf* out = nullptr;
    EXPECT_EQ(o->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
    return out;
  }
  // The tests release the player they get here.
  IStandinPlayer* Player() { return players_->LastPlayer(); }
  // Replaces the whole default model, not just its duration: every other field goes back to its
  // initial value. The tests call it before loading the source that should see it.
  void Duration(float seconds) {
    StandinMediaModel m;
    m.duration = seconds;
    engine_->SetDefaultModel(m);
  }
  // Picks the first encoder whose name appears in ffmpeg's own help output for it, preferring
  // libmp3lame. An empty result makes the calling tests skip.
  std::string Mp3Encoder() {
    for (const char* encoder : {"libmp3lame", "libshine"})
      if (zt::ffmpeg({"-h", std::string("encoder=") + encoder}).out.find(encoder) != std::string::npos) return encoder;
    return {};
  }

  IStandinPlayerControl* players_ = nullptr;
};

// A missing tag and an empty one both give an empty string, so a comparison alone could pass with
// no tag at all. Callers need a separate check that a tag is present.
std::string Tag(const zt::Fields& format, const std::string& key) {
  auto it = format.find("TAG:" + key);
  return it == format.end() ? std::string() : it->second;
}

TEST_F(MusicTest, TagsAndCoverEqualFfprobeAndATaglessFileAnswersSFalse) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::string mp3 = Mp3Encoder();
  if (mp3.empty()) GTEST_SKIP() << "ffmpeg has no MP3 encoder (libmp3lame, libshine); skipping";
  const std::string cover = media_.file("cover.png"), tagged = media_.file("tagged.mp3"),
                    plain = media_.file("plain.mp3");
  ASSERT_TRUE(zt::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", cover}).ok());
  // The cover is mapped as a second stream and copied without re-encoding, so the embedded picture
  // stays byte for byte the PNG file. The title and artist hold UTF-8 letters outside ASCII to
  // cover the text conversion.
  ASSERT_TRUE(zt::ffmpeg({"-f", "lavfi", "-i", "sine=d=0.5", "-i", cover, "-map", "0", "-map", "1", "-c:v", "copy",
                          "-c:a", mp3, "-id3v2_version", "4", "-metadata", "title=Sommerlied \xC3\xBC", "-metadata",
                          "artist=Die K\xC3\xBCnstler", "-metadata", "album=Album eins", tagged})
                  .ok());
  // Writes no ID3v2 header and drops all metadata, which leaves a valid MP3 without tags.
  ASSERT_TRUE(zt::ffmpeg({"-f", "lavfi", "-i", "sine=d=0.5", "-c:a", mp3, "-write_id3v2", "0", "-map_metadata", "-1", plain})
                  .ok());
  const zt::Fields format = zt::probe_format(tagged);
  IZDSource* s = Music(tagged, 0);
  IZDMusicInfo* info = As<IZDMusicInfo>(s, IID_IZDMusicInfo);
  EXPECT_EQ(Str(info, &IZDMusicInfo::get_SongTitle), Tag(format, "title"));
  EXPECT_EQ(Str(info, &IZDMusicInfo::get_Artiste), Tag(format, "artist"));
  EXPECT_EQ(Str(info, &IZDMusicInfo::get_AlbumTitle), Tag(format, "album"));
  // Guards the comparisons above, which would also hold if neither side had found a title.
  EXPECT_FALSE(Tag(format, "title").empty());
  DWORD_PTR buffer = 0;
  ULONG size = 0;
  // The buffer comes back as an integer address. The test copies the bytes while it still holds
  // the source and frees nothing itself.
  EXPECT_EQ(info->GetArtworkBuffer(&buffer, &size), S_OK);
  const std::vector<uint8_t> bytes = zt::read_file(cover);
  ASSERT_EQ(size, bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(buffer), reinterpret_cast<const uint8_t*>(buffer) + size),
            bytes);
  ULONG codec = 0;
  {
    // The capture lives just for this block, so it does not absorb assertions raised by the rest
    // of the test.
    AssertCapture asserts;
    EXPECT_EQ(info->GetArtworkCodec(&codec), E_NOTIMPL);
  }
  info->Release();
  s->Release();

  s = Music(plain, 0);
  info = As<IZDMusicInfo>(s, IID_IZDMusicInfo);
  BSTR title = nullptr;
  EXPECT_EQ(info->get_SongTitle(&title), S_FALSE);
  EXPECT_EQ(Narrow(title), "");
  SysFreeString(title);
  // A null output is accepted here: the missing tag is answered with S_FALSE rather than a pointer
  // error.
  EXPECT_EQ(info->get_Artiste(nullptr), S_FALSE);
  // Non-zero starting values show that the call itself writes the zeros when there is no artwork.
  buffer = 1;
  size = 1;
  EXPECT_EQ(info->GetArtworkBuffer(&buffer, &size), S_FALSE);
  EXPECT_EQ(buffer, 0u);
  EXPECT_EQ(size, 0u);
  info->Release();
  s->Release();
}

TEST_F(MusicTest, ScrambledModePlaysTheZanFileUnderTheNamedPath) {
  Duration(8.0f);
  // Both files exist side by side, so opening the wrong one would not fail by itself; the paths
  // have to be compared.
  const std::string named = File("song.mp3"), scrambled = File("song.zan");
  // The probe is needed as well, because SetupRender further down is refused while the play range
  // is unknown.
  IZDSource* s = Music(named, LOAD_SCRAMBLEDMODE | LOAD_PROBEMEDIA);
  EXPECT_EQ(Str(s, &IZDSource::get_FullPathname), named);
  EXPECT_EQ(Narrow(Model(s).mediaFile), scrambled) << "the engine opens the .zan file";
  EXPECT_EQ(Narrow(static_cast<CZDSource_Music*>(ZDSourceGenericFrom(s))->MediaFile()), scrambled);
  ASSERT_EQ(s->SetupRender(0, 0, 0, 0, 0, 0), S_OK);
  IStandinPlayer* player = Player();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(Narrow(player->State().inputFile), scrambled);
  player->Release();
  // Empties the call log, so the loop below sees nothing from the load or the preview.
  outside_take_calls();
  EXPECT_EQ(s->StartAnalysisProc(nullptr), S_OK);
  EventSink sink(s);
  ASSERT_TRUE(sink.WaitFor(DISPID_AnalysisDone, 1));
  bool analysedZan = false;
  // Slot 9 is the call that begins an analysis, with the media file first in its arguments. The
  // search is a starts-with test, and the ", " keeps a longer path with the same beginning from
  // matching.
  for (const OutsideCall& c : outside_take_calls())
    if (c.object == "ZDAnalysisRenderer" && c.slot == 9) analysedZan = c.args.rfind(scrambled + ", ", 0) == 0;
  EXPECT_TRUE(analysedZan) << "the analysis reads the .zan file";
  s->Release();
  // A name without extension gets one; a path that would pass 259 characters is refused.
  s = Music(File("noext"), LOAD_SCRAMBLEDMODE);
  // No noext.zan was ever written, yet the load succeeds and hands this name to the engine.
  EXPECT_EQ(Narrow(Model(s).mediaFile), media_.file("noext.zan"));
  s->Release();
  // The folder, a slash, the filling and ".mp3" add up to 1 + 256 + 4 = 261 characters whatever
  // the length of the folder, which is over the limit of 259.
  const std::string longName = media_.path() + "/" + std::string(256 - media_.path().size(), 'n') + ".mp3";
  ASSERT_GE(longName.size(), 257u);
  s = Music(longName, LOAD_SCRAMBLEDMODE, E_INVALIDARG);
  s->Release();
}

TEST_F(MusicTest, TheProbedPlayRangeAndDurations) {
  IZDSource* s = NewSource<IZDSource>(CLSID_ZDSource_Music, IID_IZDSource);
  IZDMusicInfo* info = As<IZDMusicInfo>(s, IID_IZDMusicInfo);
  double d = 0;
  EXPECT_EQ(info->get_Duration(&d), E_ACCESSDENIED);
  EXPECT_EQ(LastError(s), "No file loaded");
  EXPECT_EQ(ZDSourceGenericFrom(s)->LastErrorCode(), 104u);
  info->Release();
  s->Release();

  Duration(12.5f);
  s = Music(File("a.mp3"), LOAD_PROBEMEDIA);
  info = As<IZDMusicInfo>(s, IID_IZDMusicInfo);
  // Starting at -1 shows that the getters really write, since 0 is one of the expected results.
  double start = -1, stop = -1;
  EXPECT_EQ(s->get_Start(&start), S_OK);
  EXPECT_EQ(s->get_Stop(&stop), S_OK);
  EXPECT_EQ(info->get_Duration(&d), S_OK);
  EXPECT_EQ(start, 0.0);
  EXPECT_EQ(stop, d);
  EXPECT_EQ(d, 12.5);
  EXPECT_EQ(s->put_Start(10.0), S_OK);
  // 70 lies far beyond the media's 12.5 s and is still accepted. The effective duration is plainly
  // Stop minus Start, 70 - 10 = 60.
  EXPECT_EQ(s->put_Stop(70.0), S_OK);
  EXPECT_EQ(info->get_EffDuration(&d), S_OK);
  EXPECT_EQ(d, 60.0);
  // The final update hands the range to the engine and chooses no proxy.
  outside_take_calls();
  EXPECT_EQ(ZDSourceGenericFrom(s)->_FinalUpdateForMakeZdTL(0), S_OK);
  std::vector<std::string> calls;
  for (const OutsideCall& c : outside_take_calls())
    if (c.object == "ZDMediaSource") calls.push_back(std::to_string(c.slot) + ": " + c.args);
  // The whole list is compared, so any further call to the engine source would fail the test. Slot
  // 35 carries the range.
  EXPECT_EQ(calls, (std::vector<std::string>{"17: ", "35: 10, 70", "36: "}));
  info->Release();
  s->Release();

  // Without LOAD_PROBEMEDIA the range waits: Start 0 once loaded, Stop from the duration.
  s = Music(File("b.mp3"), 0);
  EXPECT_EQ(s->get_Start(&start), S_OK);
  EXPECT_EQ(start, 0.0);
  EXPECT_EQ(s->get_Stop(&stop), S_OK);
  // Nobody set a Stop and nothing was probed at the load, so this value comes from the engine's
  // duration when it is asked for.
  EXPECT_EQ(stop, 12.5);
  s->Release();
}

TEST_F(MusicTest, PreviewRows) {
  Duration(12.5f);
  IZDSource* s = Music(File("c.mp3"), 0);
  EventSink sink(s);
  double p = 0;
  EXPECT_EQ(s->StartRenderProc(), E_ACCESSDENIED);
  EXPECT_EQ(LastError(s), "No renderer");
  // No renderer exists yet, but the null pointer is reported first.
  EXPECT_EQ(s->GetRenderProgress(nullptr), E_POINTER);
  EXPECT_EQ(s->SeekToProgress(0.5), E_ACCESSDENIED);
  ULONG status = 7;
  // The 7 is overwritten with 0 although the call answers S_FALSE, so callers get a defined status
  // even without a renderer.
  EXPECT_EQ(s->GetRenderStatus(&status), S_FALSE);
  EXPECT_EQ(status, 0u);
  {
    AssertCapture asserts;
    // The file was loaded without LOAD_PROBEMEDIA, and nothing has asked for Start or Stop since.
    EXPECT_EQ(s->SetupRender(0, 0, 0, 0, 0, 0), E_ACCESSDENIED) << "no play range yet";
    EXPECT_EQ(LastError(s), "LoadFile first");
  }
  s->Release();

  s = Music(File("d.mp3"), LOAD_PROBEMEDIA);
  EventSink events(s);
  // With the player's media ending at 10 s, the preview runs from 2 to 10. Every progress value
  // below is a fraction of these 8 seconds.
  EXPECT_EQ(s->put_Start(2.0), S_OK);
  EXPECT_EQ(s->put_RenderVolume(0.5), S_OK);
  ASSERT_EQ(s->SetupRender(0, 0, 0, 0, 0, 0), S_OK);
  IStandinPlayer* player = Player();
  ASSERT_NE(player, nullptr);
  // The player's media is 10 s (250 frames at 25 a second): the preview ends there, not at 12.5.
  EXPECT_EQ(s->GetRenderProgress(&p), S_OK);
  EXPECT_EQ(p, 0.0) << "a position before the start reads 0";
  EXPECT_EQ(s->StartRenderProc(), S_OK);
  // Player positions count 10,000,000 to the second, so 2.0 s is 20000000.
  EXPECT_EQ(player->State().position, 20000000) << "the play starts at Start";
  // Four seconds on from 2 is 6, and (6 - 2) / 8 gives the progress of 0.5.
  player->Advance(40000000);
  EXPECT_EQ(s->GetRenderProgress(&p), S_OK);
  EXPECT_DOUBLE_EQ(p, 0.5);
  EXPECT_EQ(s->SeekToProgress(1.5), E_INVALIDARG);
  EXPECT_EQ(LastError(s), "lfProg out-of-range");
  EXPECT_EQ(ZDSourceGenericFrom(s)->LastErrorCode(), 103u);
  EXPECT_EQ(s->SeekToProgress(0.25), S_OK);
  // 2 + 0.25 * 8 = 4 seconds.
  EXPECT_EQ(player->State().position, 40000000);
  EXPECT_EQ(s->GetRenderStatus(&status), S_OK);
  // Ten more seconds from 4 run past the end at 10, so the progress has to be held at 1.0.
  player->Advance(100000000);
  // Reaching the end raises nothing by itself. RenderDone comes with the progress query below, so
  // a host that stops polling would not get it.
  EXPECT_EQ(events.Count(DISPID_RenderDone), 0);
  EXPECT_EQ(s->GetRenderProgress(&p), S_OK);
  EXPECT_EQ(p, 1.0);
  EXPECT_EQ(events.Count(DISPID_RenderDone, Str(s, &IZDSource::get_FullPathname)), 1);
  EXPECT_EQ(s->StopRenderProc(), S_OK);
  EXPECT_EQ(player->State().position, 20000000) << "a stop goes back to Start";
  EXPECT_EQ(s->PauseRenderProc(&p), S_OK);
  double vol = 0;
  EXPECT_EQ(s->get_RenderVolume(&vol), S_OK);
  EXPECT_GT(vol, 0.0);
  // The linear 0.5 reaches the player as a value strictly between -10000 and 0, the range
  // DirectShow uses from silence to full volume.
  EXPECT_LT(player->State().volume, 0);
  EXPECT_GT(player->State().volume, -10000);
  outside_take_calls();
  EXPECT_EQ(s->SeekToProgress(1.0), S_OK);
  const std::vector<OutsideCall> seek = outside_take_calls();
  ASSERT_FALSE(seek.empty());
  EXPECT_EQ(seek.back(), (OutsideCall{"ZDPreviewPlayer", 37, "100000000"})) << "1.0 is the end lowered to the media's";
  player->Release();
  EXPECT_EQ(s->ShutdownRender(), S_OK);
  // A second shutdown is harmless and answers S_FALSE, as does a refresh with no renderer.
  EXPECT_EQ(s->ShutdownRender(), S_FALSE);
  EXPECT_EQ(s->RefreshRender(0, 0, 0, 0, 0, 0), S_FALSE);
  s->Release();
}

TEST_F(MusicTest, TheDualItsTableAndNoSafetyClaim) {
  Duration(3.0f);
  const std::string file = File("e.mp3");
  // On the dual, methods such as LoadFile report success twice: as the HRESULT and as a
  // VARIANT_BOOL that scripts receive as the return value.
  IDualZDSource_Music* dual = NewSource<IDualZDSource_Music>(CLSID_ZDSource_Music, IID_IDualZDSource_Music);
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(dual->LoadFile(B(file), LOAD_PROBEMEDIA, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EventSink sink(dual);
  EXPECT_EQ(dual->StartAnalysisProc(B(""), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  ASSERT_TRUE(sink.WaitFor(DISPID_AnalysisDone, 1));
  // Late binding: names to ids, a property get and a method through Invoke.
  IDispatch* disp = As<IDispatch>(dual, IID_IDispatch);
  // The three names cover a number, a string and a method's boolean result, one for each type
  // checked below.
  for (const char16_t* name : {u"Duration", u"FullPathname", u"SetupRender"}) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    ASSERT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    // No arguments are passed even for SetupRender, which takes six when called directly; late
    // binding is expected to accept their absence.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    const WORD kind = std::u16string(name) == u"SetupRender" ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
    ASSERT_EQ(disp->Invoke(id, IID_NULL, 0, kind, &none, &result, nullptr, nullptr), S_OK) << Narrow(name);
    if (result.vt == VT_R8) {
      EXPECT_EQ(result.dblVal, 3.0);
    } else if (result.vt == VT_BSTR) {
      EXPECT_EQ(Narrow(result.bstrVal), file);
    } else if (result.vt == VT_BOOL) {
      EXPECT_EQ(result.boolVal, VARIANT_TRUE);
    }
    // Catches a call that reports success but leaves the result unset, which none of the branches
    // above would notice.
    EXPECT_NE(result.vt, VT_EMPTY) << Narrow(name);
    VariantClear(&result);
  }
  disp->Release();
  IObjectSafety* safety = As<IObjectSafety>(dual, IID_IObjectSafety);
  // The 9 shows that the call writes the value itself. Zero means that no option is offered, and
  // asking for one afterwards fails.
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                              INTERFACESAFE_FOR_UNTRUSTED_CALLER),
            E_FAIL);
  safety->Release();
  ISupportErrorInfo* support = As<ISupportErrorInfo>(dual, IID_ISupportErrorInfo);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IZDMusicInfo), S_OK);
  // An interface the music source does not report errors for gets S_FALSE, not a failure.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IZDUsageInfo), S_FALSE);
  support->Release();
  dual->Release();
}

TEST_F(MusicTest, CloneCarriesTheFileRangeAndNames) {
  Duration(9.0f);
  const std::string file = File("f.mp3");
  IZDSource* s = Music(file, LOAD_PROBEMEDIA);
  s->put_Start(1.0);
  s->put_Stop(4.0);
  // The name is compared as text only; no such file is created.
  s->put_UserFile(B("/users/f.user"));
  IZDSource* clone = nullptr;
  ASSERT_EQ(s->Clone(&clone), S_OK);
  EXPECT_EQ(Str(clone, &IZDSource::get_FullPathname), file);
  EXPECT_EQ(Str(clone, &IZDSource::get_UserFile), "/users/f.user");
  EXPECT_EQ(Str(clone, &IZDSource::get_DescriptorFile), Str(s, &IZDSource::get_DescriptorFile));
  double v = 0;
  EXPECT_EQ(clone->get_Start(&v), S_OK);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(clone->get_Stop(&v), S_OK);
  // The clone keeps the range that was set, 1 to 4, and does not fall back to the full 9 seconds.
  EXPECT_EQ(v, 4.0);
  LONG a = 0, b = 0;
  s->get_UniqueID(&a);
  clone->get_UniqueID(&b);
  EXPECT_NE(a, b) << "the clone is a source of its own";
  // The missing output is refused before any clone can be handed out.
  EXPECT_EQ(s->Clone(nullptr), E_POINTER);
  clone->Release();
  s->Release();
}

// The runtime's own media check on ffmpeg's files through the system's filters (stand-ins of
// platform/outside/filters that read the file: the WM ASF reader of ASF headers and MPEG audio
// frames; the Layer-3 decoder and the sound renderer). The graph layer picks the source as the
// system does (check bytes, then the extension). With an engine that knows no duration the
// source's duration, and the probed Stop, are the check's; the tags are the reader's the check
// chose, all against ffprobe.
class MusicRealCheckTest : public MusicTest {
 protected:
  void SetUp() override {
    MusicTest::SetUp();
    // Skipping here leaves filters_ null while TearDown still runs, which is why TearDown tests
    // the pointer.
    if (!SourceMediaCheck::HaveMediaCheck()) GTEST_SKIP() << "the media check is not built in";
    GraphRegisterBuiltinClasses();  // the filter graph, the capture graph builder, the file source
    ASSERT_EQ(outside_register_module(std::string(ZDRT_DOUBLES_DIR) + "/zdfilters_standin.so"), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_StandinFilterControl, nullptr, CLSCTX_INPROC_SERVER, IID_IStandinFilterControl,
                               reinterpret_cast<void**>(&filters_)),
              S_OK);
    filters_->Reset();
    // The ASF reader is left out at this point, so the WAV and M4A tests run without it and the
    // others ask for it themselves.
    ASSERT_EQ(filters_->Register(CLSID_DSoundRender), S_OK);  // the sound renderer of a playing system
  }
  // The system's reader of Windows Media and MPEG audio, and its Layer-3 decoder.
  void RegisterAsfReader() {
    for (const CLSID* c : {&CLSID_WMAsfReader, &CLSID_MpegLayer3Decoder}) ASSERT_EQ(filters_->Register(*c), S_OK);
  }
  void TearDown() override {
    if (filters_) {
      // Tests must have released their sources by now, so that filters still alive here point to a
      // graph that was not taken down.
      EXPECT_EQ(filters_->Live(), 0) << "the check's graph is released";
      filters_->Reset();
      filters_->Release();
    }
    MusicTest::TearDown();
  }
  // Loads `file` with the check and compares its duration, Stop and support with ffprobe's.
  IZDSource* Checked(const std::string& file, double tolerance) {
    // ffprobe gives the duration as text in seconds. If the entry is missing, at() throws and the
    // test fails.
    const double probed = std::stod(zt::probe_format(file).at("duration"));
    // Both flags are set: one fills the play range at the load, the other makes the load depend on
    // the check's verdict.
    IZDSource* s = Music(file, LOAD_PROBEMEDIA | LOAD_CHECKSUPPORT);
    IZDMusicInfo* info = As<IZDMusicInfo>(s, IID_IZDMusicInfo);
    double d = 0, stop = 0;
    EXPECT_EQ(info->get_Duration(&d), S_OK);
    EXPECT_EQ(s->get_Stop(&stop), S_OK);
    // Stop is compared exactly with the duration, as both should be the same number. The tolerance
    // applies only against ffprobe.
    EXPECT_EQ(stop, d);
    EXPECT_NEAR(d, probed, tolerance) << file;
    VARIANT_BOOL b = VARIANT_FALSE;
    EXPECT_EQ(s->get_IsSupported(&b), S_OK);
    EXPECT_EQ(b, VARIANT_TRUE) << file;
    EXPECT_EQ(info->get_DRMProtected(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    info->Release();
    return s;
  }
  IStandinFilterControl* filters_ = nullptr;
};

TEST_F(MusicRealCheckTest, AnFfmpegMp3ThroughItsMp3Route) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::string mp3 = Mp3Encoder();
  if (mp3.empty()) GTEST_SKIP() << "ffmpeg has no MP3 encoder (libmp3lame, libshine); skipping";
  const std::string file = media_.file("probed.mp3");
  ASSERT_TRUE(zt::ffmpeg({"-f", "lavfi", "-i", "sine=d=2.5:sample_rate=44100", "-c:a", mp3, "-b:a", "128k", file}).ok());
  RegisterAsfReader();
  // An MP3 frame at 44.1 kHz holds 1152 samples, about 26 ms, so 0.05 s allows a little under two
  // frames of difference.
  Checked(file, 0.05)->Release();  // the frame count against the encoder's padding
}

// A plain PCM WAV (and a float one) is music: the graph's WAVE parser gives its sound and duration
// (no outside source is registered).
TEST_F(MusicRealCheckTest, AnFfmpegWavThroughTheWaveParser) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  // Covers integer and floating-point samples. The tolerance used below, 1/128 s, is just under 8
  // ms, since PCM has no encoder padding to allow for.
  for (const char* codec : {"pcm_s16le", "pcm_f32le"}) {
    const std::string file = media_.file(std::string(codec) + ".wav");
    ASSERT_TRUE(zt::ffmpeg({"-f", "lavfi", "-i", "sine=d=2", "-c:a", codec, file}).ok());
    Checked(file, 1.0 / 128)->Release();
  }
}

// Windows Media music reaches the Windows Media path: the extension names the WM ASF reader,
// its streams make the check say Windows Media, and the tags are the ASF header's.
TEST_F(MusicRealCheckTest, AnFfmpegWmaIsWindowsMediaWithItsTags) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::string file = media_.file("tagged.wma");
  ASSERT_TRUE(zt::ffmpeg({"-f", "lavfi", "-i", "sine=d=1.5", "-c:a", "wmav2", "-metadata", "title=WMA title",
                          "-metadata", "artist=WMA artist", "-metadata", "album_artist=WMA album artist", file})
                  .ok());
  const zt::Fields format = zt::probe_format(file);
  RegisterAsfReader();
  IZDSource* s = Checked(file, 1.0 / 128 + 0.01);
  IZDMusicInfo* info = As<IZDMusicInfo>(s, IID_IZDMusicInfo);
  EXPECT_EQ(Str(info, &IZDMusicInfo::get_SongTitle), Tag(format, "title"));
  EXPECT_EQ(Str(info, &IZDMusicInfo::get_Artiste), Tag(format, "artist"));
  // The file is given no album tag. For Windows Media the album title is expected from the album
  // artist, unlike the MP3 and M4A tests, which compare it with the album.
  EXPECT_EQ(Str(info, &IZDMusicInfo::get_AlbumTitle), Tag(format, "album_artist"));  // WM/AlbumArtist
  info->Release();
  s->Release();
}

// M4A without the MOV/3GP source (as on a user's machine; no outside source is registered): the
// toolkit's MP4 demultiplexer and AAC decoder read it, and the tags are the MP4 item list's.
TEST_F(MusicRealCheckTest, AnFfmpegM4aThroughTheToolkitsMp4Chain) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const char* module : {"zandump4demux", "zandudaac"}) {
    const std::string path = zt::bin_dir() + "/" + module + ".so";
    // A module that was not built skips the test, while one that exists but does not register
    // fails it.
    if (!std::ifstream(path)) GTEST_SKIP() << module << ".so is not built";
    ASSERT_EQ(outside_register_module(path), S_OK) << module;
  }
  const std::string file = media_.file("tagged.m4a");
  ASSERT_TRUE(zt::ffmpeg({"-f", "lavfi", "-i", "sine=d=1.5", "-c:a", "aac", "-metadata", "title=M4A title", "-metadata",
                          "artist=M4A artist", "-metadata", "album=M4A album", file})
                  .ok());
  const zt::Fields format = zt::probe_format(file);
  IZDSource* s = Checked(file, 0.05);
  IZDMusicInfo* info = As<IZDMusicInfo>(s, IID_IZDMusicInfo);
  EXPECT_EQ(Str(info, &IZDMusicInfo::get_SongTitle), Tag(format, "title"));
  EXPECT_EQ(Str(info, &IZDMusicInfo::get_Artiste), Tag(format, "artist"));
  EXPECT_EQ(Str(info, &IZDMusicInfo::get_AlbumTitle), Tag(format, "album"));
  info->Release();
  s->Release();
}

// Files the readers cannot read are not supported: an empty ".wma", a text named ".mp3".
TEST_F(MusicRealCheckTest, FilesNoReaderCanReadAreUnsupported) {
  // The reader is registered, so the refusals below are due to the files' content and not to a
  // missing reader.
  RegisterAsfReader();
  for (const auto& [name, content] : {std::pair{"empty.wma", ""}, std::pair{"text.mp3", "plain words, no frames"}}) {
    const std::string path = File(name, content);
    IZDSource* s = Music(path, LOAD_CHECKSUPPORT, E_FAIL);
    EXPECT_EQ(LastError(s), path + " unsupported");
    s->Release();
  }
}

// A media check of the test's own: the facts it reports and the probes it saw.
struct FakeFacts {
  // Kept apart because a failure of either one alone makes a file unsupported.
  HRESULT supported = S_OK, render = S_OK;
  bool windowsMedia = false, quickTime = false, protectedAudio = false;
  // A negative value stands for no known bitrate: GetBitrate then returns false and get_DRMBitrate
  // answers E_FAIL.
  LONG bitrate = -1;
  // Counted in units of 100 ns, so 30000000 is 3 s.
  LONGLONG duration = 0;
};
// Global because the source creates its checks through a factory and the test gets no pointer to
// them. A check reads the facts when it is asked, so they must be set before the load.
FakeFacts g_facts;
// One entry for each check created: the file, the flags and the kind. Its length therefore shows
// whether an answer was shared or probed anew.
std::vector<std::string> g_probes;
// Holds the arguments of the latest IsSupported call, in parameter order.
std::vector<bool> g_allowed;

// Answers from g_facts at the time of each call, so changing the facts also changes what an
// existing check says.
class FakeCheck final : public SourceMediaCheck {
 public:
  bool GetVideoSize(LONG*, LONG*) override { return false; }
  bool GetAspectRatio(LONG*, LONG*) override { return false; }
  HRESULT IsSupported(bool mpeg2, bool divx, bool rgb, bool wmmp4, bool xvid) override {
    g_allowed = {mpeg2, divx, rgb, wmmp4, xvid};
    return g_facts.supported;
  }
  HRESULT RenderResult() override { return g_facts.render; }
  bool HasAudio() override { return true; }
  LONGLONG Duration() override { return g_facts.duration; }
  bool IsWindowsMedia() override { return g_facts.windowsMedia; }
  bool IsQuickTime() override { return g_facts.quickTime; }
  bool IsProtectedAudio() override { return g_facts.protectedAudio; }
  bool GetBitrate(LONG* kbps) override {
    // The output stays untouched when there is no bitrate to report.
    if (g_facts.bitrate < 0) return false;
    *kbps = g_facts.bitrate;
    return true;
  }
};

class MusicCheckTest : public MusicTest {
 protected:
  void SetUp() override {
    MusicTest::SetUp();
    // Facts and probes are globals that outlive a test, so both are reset before the factory can
    // record anything.
    g_facts = FakeFacts{};
    g_probes.clear();
    SourceMediaCheck::SetFactoryForTest([](BSTR file, DWORD flags, bool isVideo) -> std::shared_ptr<SourceMediaCheck> {
      g_probes.push_back(Narrow(file) + " " + std::to_string(flags) + (isVideo ? " video" : " audio"));
      return std::make_shared<FakeCheck>();
    });
  }
  void TearDown() override {
    // The factory is shared by the whole process. Left in place, it would give later tests,
    // including those of the real check, the fake answers.
    SourceMediaCheck::SetFactoryForTest(nullptr);
    MusicTest::TearDown();
  }
};

TEST_F(MusicCheckTest, SupportFollowsTheCheckOncePerLoad) {
  const std::string file = File("g.mp3"), zan = File("g.zan");
  IZDSource* s = Music(file, LOAD_CHECKSUPPORT | LOAD_SCRAMBLEDMODE);
  // The vector must hold this single entry, so one load creates one check, and for the .zan file
  // rather than the named one.
  EXPECT_EQ(g_probes, std::vector<std::string>{zan + " 15 audio"}) << "the played file, the music checks";
  // Third in the list is rgb, the only format the music source does not allow.
  EXPECT_EQ(g_allowed, (std::vector<bool>{true, true, false, true, true}));
  VARIANT_BOOL b = VARIANT_FALSE;
  EXPECT_EQ(s->get_IsSupported(&b), S_OK);
  EXPECT_EQ(b, VARIANT_TRUE);
  IZDSource* clone = nullptr;
  ASSERT_EQ(s->Clone(&clone), S_OK);
  EXPECT_EQ(clone->get_IsSupported(&b), S_OK);
  EXPECT_EQ(g_probes.size(), 1u) << "the clone answers from the shared check";
  clone->Release();
  s->Release();
  // The pairs fail one fact at a time: first the format verdict, then the rendering. Either must
  // refuse the load.
  for (auto [supported, render] : {std::pair{E_FAIL, S_OK}, std::pair{S_OK, E_FAIL}}) {
    g_facts.supported = supported;
    g_facts.render = render;
    s = Music(file, LOAD_CHECKSUPPORT, E_FAIL);
    EXPECT_EQ(LastError(s), file + " unsupported");
    EXPECT_EQ(ZDSourceGenericFrom(s)->LastErrorCode(), 302u);
    // The property call itself still succeeds after the refused load and gives the verdict through
    // its value.
    EXPECT_EQ(s->get_IsSupported(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    s->Release();
  }
}

TEST_F(MusicCheckTest, TheCheckChoosesTheTagReaderAndGivesProtectionBitrateAndDuration) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::string m4a = media_.file("h.m4a");
  ASSERT_TRUE(zt::ffmpeg({"-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "aac", "-metadata", "title=MP4 title", "-metadata",
                          "artist=MP4 artist", "-metadata", "album=MP4 album", m4a})
                  .ok());
  const zt::Fields format = zt::probe_format(m4a);
  // This fact selects the MP4 tag reader.
  g_facts.quickTime = true;
  g_facts.protectedAudio = true;
  g_facts.bitrate = 128;
  // The real file lasts 0.5 s, so reading 3.0 below shows that the duration comes from the check
  // and not from the media.
  g_facts.duration = 30000000;  // 3 s: the engine knows no duration
  IZDSource* s = Music(m4a, LOAD_PROBEMEDIA);
  IZDMusicInfo* info = As<IZDMusicInfo>(s, IID_IZDMusicInfo);
  EXPECT_EQ(Str(info, &IZDMusicInfo::get_SongTitle), Tag(format, "title"));
  EXPECT_EQ(Str(info, &IZDMusicInfo::get_Artiste), Tag(format, "artist"));
  EXPECT_EQ(Str(info, &IZDMusicInfo::get_AlbumTitle), Tag(format, "album"));
  VARIANT_BOOL b = VARIANT_FALSE;
  EXPECT_EQ(info->get_DRMProtected(&b), S_OK);
  EXPECT_EQ(b, VARIANT_TRUE);
  LONG kbps = 0;
  EXPECT_EQ(info->get_DRMBitrate(&kbps), S_OK);
  EXPECT_EQ(kbps, 128);
  double d = 0, stop = 0;
  EXPECT_EQ(info->get_Duration(&d), S_OK);
  EXPECT_EQ(d, 3.0);
  EXPECT_EQ(s->get_Stop(&stop), S_OK);
  EXPECT_EQ(stop, d);
  info->Release();
  s->Release();
  // Read as Windows Media, the same file gives no tags; no bitrate is E_FAIL.
  g_facts = FakeFacts{};
  // The file and its extension are the same as before, so the tags vanish because of the check's
  // answer alone.
  g_facts.windowsMedia = true;
  g_facts.duration = 10000000;
  s = Music(m4a, 0);
  info = As<IZDMusicInfo>(s, IID_IZDMusicInfo);
  BSTR title = nullptr;
  EXPECT_EQ(info->get_SongTitle(&title), S_FALSE);
  SysFreeString(title);
  // The fresh facts leave the bitrate at -1, which is the case without one.
  EXPECT_EQ(info->get_DRMBitrate(&kbps), E_FAIL);
  EXPECT_EQ(info->get_DRMProtected(&b), S_OK);
  EXPECT_EQ(b, VARIANT_FALSE);
  info->Release();
  s->Release();
}

}  // namespace
