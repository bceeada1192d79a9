// The filter's rules without a peer: its pins and their release, its name, the state rules,
// the stream each connection type describes, the refused types, and the parameters with their
// stream and registry forms.
#include "mux_fixture.h"
#include "com/stream.h"

namespace mp4muxf_test {
namespace {

class Mp4MuxFilterRules : public RegistryTest {};

const GUID kAnnexB = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
const GUID kMp4v = FourCCGuid(MakeFourCC('M', 'P', '4', 'V'));

// A baseline SPS (176x144) and PPS in start-code form.
const Bytes kParamSets = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x0B, 0xDA, 0x0B, 0x13, 0x90, 0x00, 0x00, 0x00,
                          0x01, 0x68, 0xCE, 0x3C, 0x80};
// A visual object sequence, visual object and video object layer of 30 bytes (25 fps, 176x144).
const Bytes kVol = {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB5, 0x89, 0x13, 0x00, 0x00, 0x01, 0x00,
                    0x00, 0x00, 0x01, 0x20, 0x00, 0xC4, 0x8D, 0x88, 0x00, 0xCD, 0x0B, 0x04, 0x24, 0x1F, 0xA3};

// A type as the pins take it.
const CMediaType* Ref(const CMediaType& mt) { return &mt; }

std::u16string PinName(CBasePin* p) { return p ? std::u16string(p->Name()) : u""; }

std::vector<std::u16string> PinNames(CMP4MuxerFilter* f) {
  std::vector<std::u16string> names;
  for (int k = 0; k < f->GetPinCount(); ++k) names.push_back(PinName(f->GetPin(k)));
  return names;
}

mp4muxf::CMP4BaseInputPin* InPin(CMP4MuxerFilter* f, int k) { return static_cast<mp4muxf::CMP4BaseInputPin*>(f->GetPin(k)); }

TEST_F(Mp4MuxFilterRules, PinsAndTheirRelease) {
  MuxGraph g;
  EXPECT_EQ(PinNames(g.mux), (std::vector<std::u16string>{u"Input 0", u"Output"}));
  EXPECT_EQ(InPin(g.mux, 0)->desc.trackId, 1u);
  // A type on Input 0 adds Input 1 (track 2); a second check of a type adds none.
  const CMediaType h264 = H264Type(kAnnexB, kParamSets, 176, 144, 400000);
  EXPECT_EQ(InPin(g.mux, 0)->CheckMediaType(&h264), S_OK);
  EXPECT_EQ(InPin(g.mux, 0)->CheckMediaType(&h264), S_OK);
  EXPECT_EQ(PinNames(g.mux), (std::vector<std::u16string>{u"Input 0", u"Input 1", u"Output"}));
  EXPECT_EQ(InPin(g.mux, 1)->desc.trackId, 2u);
  // Connected, Input 0 keeps its pin; the free Input 1 survives a reference taken and let go.
  EXPECT_EQ(g.AddInput(h264), S_OK);
  EXPECT_EQ(g.FreeInput(), g.mux->GetPin(1));
  IPin* free = g.mux->GetPin(1);
  free->AddRef();
  free->Release();
  EXPECT_EQ(g.mux->GetPinCount(), 3);
  // Disconnected, Input 0 is a second free pin: the release of an outside reference removes it.
  IPin* first = g.mux->GetPin(0);
  first->AddRef();
  ASSERT_EQ(g.g->Disconnect(g.sources[0]->GetPin(0)), S_OK);  // the source lets its reference go
  ASSERT_EQ(g.g->Disconnect(first), S_OK);
  EXPECT_EQ(InPin(g.mux, 0)->desc.kind, 0u);
  first->Release();
  EXPECT_EQ(PinNames(g.mux), (std::vector<std::u16string>{u"Input 1", u"Output"}));
  // The filter's name is fixed, whatever the graph calls it.
  FILTER_INFO info{};
  ASSERT_EQ(g.mux->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Korvane (Zandu) MP4 Multiplexer");
  if (info.pGraph) info.pGraph->Release();
  EXPECT_EQ(g.mux->QueryFilterInfo(nullptr), E_POINTER);
  // The vendor text is one space; the pages are About, then Settings.
  LPWSTR vendor = nullptr;
  ASSERT_EQ(g.mux->QueryVendorInfo(&vendor), S_OK);
  EXPECT_EQ(std::u16string(vendor), u" ");
  CoTaskMemFree(vendor);
  CAUUID pages{};
  ASSERT_EQ(g.mux->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 2u);
  EXPECT_TRUE(pages.pElems[0] == CLSID_MP4MuxAboutPage);
  EXPECT_TRUE(pages.pElems[1] == CLSID_MP4MuxPropPage);
  CoTaskMemFree(pages.pElems);
  EXPECT_EQ(g.mux->GetPages(nullptr), E_POINTER);
}

// A filter released while its pins are still connected disconnects them and frees them once.
TEST_F(Mp4MuxFilterRules, ReleasedWhileConnected) {
  HRESULT hr = S_OK;
  auto* mux = static_cast<CMP4MuxerFilter*>(CMP4MuxerFilter::CreateInstance(nullptr, &hr));
  ASSERT_EQ(hr, S_OK);
  mux->NonDelegatingAddRef();
  std::vector<PushSource*> sources;
  for (int k = 0; k < 2; ++k) {
    const CMediaType type = H264Type(kAnnexB, kParamSets, 176, 144, 400000);
    auto* src = new PushSource(type);
    src->NonDelegatingAddRef();
    ASSERT_EQ(src->GetPin(0)->Connect(mux->GetPin(k), &type), S_OK);
    sources.push_back(src);
  }
  EXPECT_EQ(mux->GetPinCount(), 4);
  mux->NonDelegatingRelease();
  for (PushSource* src : sources) {
    EXPECT_FALSE(src->GetPin(0)->IsConnected());
    src->NonDelegatingRelease();
  }
}

TEST_F(Mp4MuxFilterRules, StateRules) {
  {
    SCOPED_TRACE("Run without a connected output");
    MuxGraph g;
    EXPECT_EQ(g.mux->Run(0), E_FAIL);
    EXPECT_EQ(g.mux->Stop(), S_OK);  // stopped already
  }
  for (const GUID* mode : {&MP4MUX_PspCompatible, &MP4MUX_IsmaCompatible}) {
    SCOPED_TRACE(mode == &MP4MUX_PspCompatible ? "PSP with one input" : "ISMA with one input");
    MuxGraph g;
    g.Set(*mode, 1);
    ASSERT_EQ(g.AddInput(H264Type(kAnnexB, kParamSets, 176, 144, 400000)), S_OK);
    zandu_test::TempDir dir;
    ASSERT_EQ(g.ToFileWriter(dir.file("one.mp4")), S_OK);
    EXPECT_EQ(g.mux->Pause(), E_FAIL);
    FILTER_STATE state = State_Running;
    g.mux->GetState(0, &state);
    EXPECT_EQ(state, State_Stopped);
  }
  {
    SCOPED_TRACE("an output filter without IFileSinkFilter2 is refused");
    MuxGraph g;
    auto* sink = new zandu::dshowtest::RecordingSink();
    sink->NonDelegatingAddRef();
    g.g->AddFilter(sink, u"Sink");
    EXPECT_NE(g.g->ConnectDirect(g.mux->Output(), sink->GetPin(0), nullptr), S_OK);
    sink->NonDelegatingRelease();
  }
}

// Stop while the streams are open finishes the file with them cut off.
TEST_F(Mp4MuxFilterRules, StopWithOpenStreamsFinishesTheFile) {
  MP4MUXF_NEED_PEERS();
  const Streams& s = TestStreams();
  zandu_test::TempDir dir;
  const std::string out = dir.file("cut.mp4");
  MuxGraph g;
  Input v = H264Input(s), a = AacInput(s);
  ASSERT_EQ(g.AddInput(v.type), S_OK);
  ASSERT_EQ(g.AddInput(a.type), S_OK);
  ASSERT_EQ(g.ToFileWriter(out), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  v.items.resize(30);
  a.items.resize(40);
  g.sources[0]->Push(v.items);
  g.sources[1]->Push(a.items);
  g.sources[0]->WaitIdle();
  g.sources[1]->WaitIdle();
  // The multiplexer stops before its writer does (the graph stops renderers first).
  EXPECT_EQ(g.mux->Stop(), S_OK);
  EXPECT_EQ(g.control->Stop(), S_OK);
  const auto streams = zandu_test::probe_streams(out);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(zandu_test::probe_packets(out, "a:0").size(), 40u);
  EXPECT_GE(zandu_test::probe_packets(out, "v:0").size(), 20u);
}

// The graph's own Stop with streams open stops the File Writer first: the filter's Stop then
// cannot finish the file, and says so (EC_ERRORABORT) instead of passing it as written.
TEST_F(Mp4MuxFilterRules, GraphStopWithOpenStreamsReportsTheLateWrites) {
  MP4MUXF_NEED_PEERS();
  const Streams& s = TestStreams();
  zandu_test::TempDir dir;
  MuxGraph g;
  Input v = H264Input(s);
  ASSERT_EQ(g.AddInput(v.type), S_OK);
  ASSERT_EQ(g.ToFileWriter(dir.file("cut.mp4")), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  v.items.resize(30);
  g.sources[0]->Push(v.items);
  g.sources[0]->WaitIdle();
  EXPECT_EQ(g.control->Stop(), S_OK);
  g.WaitEvents(2000);
  ASSERT_FALSE(g.codes.empty());
  EXPECT_EQ(g.codes.back().first, EC_ERRORABORT);
  EXPECT_TRUE(FAILED(HRESULT(g.codes.back().second)));
}

TEST_F(Mp4MuxFilterRules, StreamDescriptionsOfConnectionTypes) {
  MuxGraph g;
  auto* pin = InPin(g.mux, 0);
  {
    SCOPED_TRACE("MPEG-4 visual, VideoInfo with 30 bytes");
    ASSERT_EQ(pin->CheckMediaType(Ref(VideoInfoType(kMp4v, kVol, 176, 144, 400000))), S_OK);
    EXPECT_EQ(pin->desc.codec, mp4muxf::FourCC("mp4 "));
    EXPECT_EQ(pin->desc.config.size(), 30u);
    EXPECT_EQ(int(pin->desc.info.rate * 1000 + 0.5), 25000);
  }
  {
    SCOPED_TRACE("AAC 0x0180 at 48 kHz, stereo");
    auto* audio = InPin(g.mux, 1);
    ASSERT_EQ(audio->CheckMediaType(Ref(WaveType(0x0180, 48000, 2, {}))), S_OK);
    EXPECT_EQ(audio->desc.config, (Bytes{0x11, 0x90}));
    EXPECT_EQ(audio->desc.aacVariant, 1u);
    ASSERT_EQ(audio->CheckMediaType(Ref(WaveType(0xA106, 7350, 1, {}))), S_OK);
    EXPECT_EQ((audio->desc.config[0] & 7) << 1 | audio->desc.config[1] >> 7, 0);  // frequency index 0
    EXPECT_EQ(audio->desc.aacVariant, 2u);
  }
  struct Refused {
    const char* name;
    CMediaType type;
  };
  const Refused refused[] = {
      {"a frame duration of 0", H264Type(kAnnexB, kParamSets, 176, 144, 0)},
      {"a sample rate of 0", WaveType(0xFF, 0, 2, {0x11, 0x90})},
      {"H.264 without parameter sets", H264Type(kAnnexB, {}, 176, 144, 400000)},
      {"MPEG-4 visual without a layer", VideoInfoType(kMp4v, {1, 2, 3}, 176, 144, 400000)},
      {"MP3 of another format tag", WaveType(0x50, 44100, 2, {})},
      {"AAC frames without a configuration", WaveType(0xFF, 44100, 2, {})},
      {"a subtype outside the table", WaveType(1, 44100, 2, {})},
      {"an audio subtype under the video major type", VideoInfoType(FourCCGuid(0xFF), {}, 176, 144, 400000)},
      {"AVd1 video without a picture size", VideoInfoType(FourCCGuid(MakeFourCC('A', 'V', 'd', '1')), {}, 0, 0, 333667)},
      {"scene description of a unit duration of 0", SceneType({}, 0)},
      {"scene description without an MPEG2VIDEOINFO", [] {
         CMediaType mt = VideoInfoType(GUID_NULL, {}, 0, 0, 400000);
         mt.SetType(&mp4muxf::kMediaTypeScene);
         return mt;
       }()},
  };
  const int pins = g.mux->GetPinCount();
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(g.FreeInput() ? static_cast<CBasePin*>(g.FreeInput())->CheckMediaType(&r.type) : S_OK,
              VFW_E_TYPE_NOT_ACCEPTED);
  }
  EXPECT_EQ(g.mux->GetPinCount(), pins);
}

// The registration's 22 pairs are the acceptance table's: twelve video subtypes, nine audio
// ones and the scene-description type {73636D64-0000-0010-8000-00AA00389B71}, each accepted.
TEST_F(Mp4MuxFilterRules, RegisteredTypesAreTheAcceptedOnes) {
  constexpr GUID kScene = {0x73636D64, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  ASSERT_EQ(mp4muxf::kAcceptedPinTypes.size(), 22u);
  for (size_t k = 0; k < mp4muxf::kAcceptedPinTypes.size(); ++k) {
    SCOPED_TRACE(k);
    const REGPINTYPES& t = mp4muxf::kAcceptedPinTypes[k];
    EXPECT_EQ(*t.clsMajorType, k < 12 ? MEDIATYPE_Video : k < 21 ? MEDIATYPE_Audio : kScene);
    CMediaType mt;
    mt.SetType(t.clsMajorType);
    mt.SetSubtype(t.clsMinorType);
    EXPECT_TRUE(mp4muxf::IsAcceptedType(&mt));
  }
}

// ISMA turned on after the inputs connected: the file still takes the ISMA ids (201 video,
// 101 sound), apart from its own object descriptor (2) and scene (1) tracks.
TEST_F(Mp4MuxFilterRules, IsmaIdsWhenTurnedOnAfterConnection) {
  MP4MUXF_NEED_PEERS();
  const Streams& s = TestStreams();
  zandu_test::TempDir dir;
  const std::string out = dir.file("late.mp4");
  MuxGraph g;
  const Input v = H264Input(s), a = AacInput(s);
  ASSERT_EQ(g.AddInput(v.type), S_OK);
  ASSERT_EQ(g.AddInput(a.type), S_OK);
  g.Set(MP4MUX_IsmaCompatible, 1);
  ASSERT_EQ(g.ToFileWriter(out), S_OK);
  EXPECT_EQ(g.Run({v, a}), EC_COMPLETE);
  std::vector<std::string> ids;
  for (const auto& st : zandu_test::probe_streams(out)) ids.push_back(Field(st, "codec_type") + " " + Field(st, "id"));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"audio 0x65", "data 0x1", "data 0x2", "video 0xc9"}));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(out, &err)) << err;
  // Two video inputs connected before: the file cannot begin.
  MuxGraph two;
  ASSERT_EQ(two.AddInput(v.type), S_OK);
  ASSERT_EQ(two.AddInput(v.type), S_OK);
  two.Set(MP4MUX_IsmaCompatible, 1);
  ASSERT_EQ(two.ToFileWriter(dir.file("two.mp4")), S_OK);
  EXPECT_EQ(two.mux->Pause(), E_FAIL);
  EXPECT_EQ(two.mux->lastError, "an ISMA file takes one stream of each kind");
}

TEST_F(Mp4MuxFilterRules, IsmaTakesOneStreamOfEachKind) {
  MuxGraph g;
  g.Set(MP4MUX_IsmaCompatible, 1);
  const CMediaType h264 = H264Type(kAnnexB, kParamSets, 176, 144, 400000);
  ASSERT_EQ(InPin(g.mux, 0)->CheckMediaType(&h264), S_OK);
  EXPECT_EQ(InPin(g.mux, 0)->desc.trackId, 201u);
  EXPECT_EQ(InPin(g.mux, 1)->CheckMediaType(&h264), VFW_E_TYPE_NOT_ACCEPTED);
  ASSERT_EQ(InPin(g.mux, 1)->CheckMediaType(Ref(WaveType(0x0180, 48000, 2, {}))), S_OK);
  EXPECT_EQ(InPin(g.mux, 1)->desc.trackId, 101u);
}

TEST_F(Mp4MuxFilterRules, SamplesAndEnds) {
  MP4MUXF_NEED_PEERS();
  const Streams& s = TestStreams();
  zandu_test::TempDir dir;
  MuxGraph g;
  Input a = AacInput(s);
  ASSERT_EQ(g.AddInput(a.type), S_OK);
  ASSERT_EQ(g.ToFileWriter(dir.file("ends.mp4")), S_OK);
  ASSERT_EQ(g.control->Pause(), S_OK);
  auto* pin = InPin(g.mux, 0);
  CMemAllocator* alloc = new CMemAllocator("test", nullptr, nullptr);
  alloc->AddRef();
  ALLOCATOR_PROPERTIES want{2, 4096, 1, 0}, got{};
  alloc->SetProperties(&want, &got);
  alloc->Commit();
  IMediaSample* sample = nullptr;
  ASSERT_EQ(alloc->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  sample->SetActualDataLength(0);
  EXPECT_EQ(pin->Receive(sample), S_FALSE);
  BYTE* p = nullptr;
  sample->GetPointer(&p);
  std::memcpy(p, s.aac.frames[0].data(), s.aac.frames[0].size());
  sample->SetActualDataLength(LONG(s.aac.frames[0].size()));
  EXPECT_EQ(pin->Receive(sample), S_OK);
  EXPECT_EQ(pin->EndOfStream(), S_OK);
  EXPECT_EQ(pin->EndOfStream(), E_FAIL);
  EXPECT_EQ(pin->Receive(sample), S_OK);  // dropped after the end
  sample->Release();
  alloc->Decommit();
  alloc->Release();
  EXPECT_EQ(g.control->Stop(), S_OK);
  EXPECT_EQ(zandu_test::probe_packets(dir.file("ends.mp4"), "a:0").size(), 1u);
}

// A file that cannot be completed (no stream had a sample): an abort with the error, and the
// end of stream still reaches the writer.
TEST_F(Mp4MuxFilterRules, FailedCompletionIsReported) {
  MuxGraph g;
  ASSERT_EQ(g.AddInput(WaveType(0x0180, 48000, 2, {})), S_OK);
  zandu_test::TempDir dir;
  ASSERT_EQ(g.ToFileWriter(dir.file("empty.mp4")), S_OK);
  ASSERT_EQ(g.Run({Input{}}, 10000), EC_ERRORABORT);
  ASSERT_FALSE(g.codes.empty());
  EXPECT_TRUE(FAILED(HRESULT(g.codes.back().second)));
  EXPECT_EQ(g.mux->lastError, "M439:No audio or video was found in the inputs");
}

TEST_F(Mp4MuxFilterRules, ParametersAndTheirForms) {
  MuxGraph g;
  IModuleConfig* config = g.mux->Params();
  LONG count = 0;
  ASSERT_TRUE(SUCCEEDED(config->ListParams(&count, nullptr)));
  ASSERT_EQ(count, 10);
  std::vector<GUID> ids(10);
  ASSERT_EQ(config->ListParams(&count, ids.data()), S_OK);
  const GUID order[10] = {MP4MUX_OutputFormat,     MP4MUX_IsmaCompatible,  MP4MUX_PspCompatible, MP4MUX_IpodCompatible,
                          MP4MUX_CurrentTime,      MP4MUX_OutputFileName,  MP4MUX_TimesFromSamples,
                          MP4MUX_AvcDropMode,      MP4MUX_PspFormatVersion, MP4MUX_PspOwnerCode};
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(ids[size_t(i)] == order[i]) << i;
  // The modes stay exclusive; a format other than MP4 turns them all off.
  g.Set(MP4MUX_IsmaCompatible, 1);
  g.Set(MP4MUX_PspCompatible, 1);
  EXPECT_EQ(g.mux->settings.bIsmaCompatible, 0);
  EXPECT_EQ(g.mux->settings.bPspCompatible, 1);
  g.Set(MP4MUX_OutputFormat, 2);
  EXPECT_EQ(g.mux->settings.bPspCompatible, 0);
  // The stream: signature, version 3, eight records (neither the name nor the time).
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(config->Save(stream, TRUE), S_OK);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  uint8_t head[24] = {};
  ULONG read = 0;
  stream->Read(head, 24, &read);
  EXPECT_EQ(read, 24u);
  EXPECT_EQ(head[16], 3);
  EXPECT_EQ(head[20], 8);
  // A stream of another version is refused.
  head[16] = 4;
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  stream->Write(head, 24, nullptr);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(config->Load(stream), E_FAIL);
  stream->Release();
}

TEST_F(Mp4MuxFilterRules, SettingsKeys) {
  EXPECT_EQ(mp4muxf::SettingsKey("C:\\Apps\\player.exe"),
            u"Software\\Korvane (Zandu)\\Korvane (Zandu) MP4 Multiplexer\\player.exe");
  bool perHost = true;
  EXPECT_EQ(mp4muxf::SettingsKey("player", &perHost), u"Software\\Korvane (Zandu)\\Korvane (Zandu) MP4 Multiplexer\\Default");
  EXPECT_FALSE(perHost);
  // Without this host's key the settings go to "\Default" at destruction; the next filter reads
  // its host's key only.
  {
    MuxGraph g;
    g.Set(MP4MUX_AvcDropMode, 2);
  }
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, mp4muxf::DefaultSettingsKey().c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  if (key) RegCloseKey(key);
  const std::u16string host = mp4muxf::SettingsKey(nullptr);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, host.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  {
    MuxGraph g;
    EXPECT_EQ(g.mux->settings.nAvcDropMode, 0);
    g.Set(MP4MUX_AvcDropMode, 1);
  }
  {
    MuxGraph g;
    EXPECT_EQ(g.mux->settings.nAvcDropMode, 1);
  }
}

}  // namespace
}  // namespace mp4muxf_test
