// Intelligent connection and rendering: registered filters by merit, failed candidates taken
// out again, the partial-render codes of Render, RenderFile and RenderStream, FindPin, and the
// media detector's streams.
#include <memory>

#include "com/api.h"
#include "registry_fixture.h"
#include "test_filters.h"
#include "zandu_test/peers.h"

using namespace zandu::graphtest;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::StreamType;

namespace {

// Gives each test an empty graph over a registry directory of its own, so beyond the built-in
// classes Connect and Render can pick only what the test itself registers.
class ConnectTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
    NewGraph();
  }
  void TearDown() override {
    ResetCounts();
    RegistryTest::TearDown();
  }
  // A fresh graph, registry and set of counts (for each row of a table).
  void NewGraph() {
    // The old graph goes first, so its filters are gone before the counts they may touch are
    // cleared.
    graph = Holder<IGraphBuilder>();
    // make_unique builds the new directory before the old one is destroyed, so the two never share
    // a path. The environment variable has to follow at once, or registrations would still go to
    // the old directory.
    row_registry_ = std::make_unique<zandu_test::TempDir>();
    ::setenv("ZANDU_REGISTRY_DIR", row_registry_->path().c_str(), 1);
    ResetCounts();
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.vout()), S_OK);
  }
  template <class F>
  F* Add(F* f, const char16_t* name) {
    // A filter made with new starts with no references, so a passing AddRef and Release inside
    // AddFilter could delete it. The extra reference prevents that. Once it is given back the
    // graph is the only owner, and the returned pointer is good only until the filter or the graph
    // goes, which includes the next NewGraph.
    f->NonDelegatingAddRef();
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(f, name)));
    f->NonDelegatingRelease();  // the graph holds it
    return f;
  }
  std::string File(const char* name) { return dir_.file(name); }
  // Copies byte for char16_t, so it is right for ASCII paths only.
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  Holder<IGraphBuilder> graph;
  std::unique_ptr<zandu_test::TempDir> row_registry_;
};

}  // namespace

// Source -> parser -> the best decoder that accepts -> sink, never the DO_NOT_USE one, and no
// failed candidate left behind.
TEST_F(ConnectTest, ConnectInsertsTheBestAcceptingFiltersByMerit) {
  // The two flags make a registered decoder refuse, and filters is the full list expected
  // afterwards, in the order the filters were added. In the last row both decoders refuse, so the
  // parser must come out again too and just Source and Sink remain.
  struct Row {
    bool refuse_best, refuse_normal;
    HRESULT expected;
    std::vector<std::u16string> filters;
  } rows[] = {
      {false, false, S_OK, {u"Source", u"Sink", u"Test Parser", u"Test Decoder Preferred"}},
      {true, false, S_OK, {u"Source", u"Sink", u"Test Parser", u"Test Decoder Normal"}},
      {true, true, VFW_E_CANNOT_CONNECT, {u"Source", u"Sink"}},
  };
  for (const Row& row : rows) {
    NewGraph();
    // The DO_NOT_USE decoder is registered as well; otherwise the check that it was never created
    // would prove nothing.
    for (const TestClass* c : {&kParserClass, &kDecoderBest, &kDecoderNormal, &kDecoderDoNotUse}) RegisterClass(*c);
    SetRefuse(kDecoderBest.clsid, row.refuse_best);
    SetRefuse(kDecoderNormal.clsid, row.refuse_normal);
    auto* src = Add(new PushSource(StreamType(kSubStreamX)), u"Source");
    auto* sink = Add(new RecordingSink, u"Sink");
    // The source offers kSubStreamX and the sink takes RGB32 only, so the two can't meet directly
    // and Connect has to put filters between them.
    sink->SetAccept([](const CMediaType& mt) { return mt.subtype == MEDIASUBTYPE_RGB32; });
    EXPECT_EQ(graph->Connect(src->GetPin(0), sink->GetPin(0)), row.expected);
    EXPECT_EQ(FilterNames(graph.get()), row.filters);
    EXPECT_EQ(Created(kDecoderDoNotUse.clsid), 0);
    EXPECT_EQ(Created(kDecoderBest.clsid), 1);  // tried first, once per parser
    if (SUCCEEDED(row.expected)) {
      EXPECT_TRUE(sink->Input()->IsConnected());
    }
    // After a success the pins are taken. After a failure they must be free again, so the same
    // call searches once more and ends with the same code. This comes after the count of created
    // decoders, which a second search would change.
    EXPECT_EQ(graph->Connect(src->GetPin(0), sink->GetPin(0)),
              SUCCEEDED(row.expected) ? VFW_E_ALREADY_CONNECTED : VFW_E_CANNOT_CONNECT);
  }
}

// RenderFile, Render and RenderStream over a "ZPAR" file with video and audio: the codes for
// each set of registered filters.
TEST_F(ConnectTest, RenderCodes) {
  // The three flags say what is registered besides the parser. A missing decoder gives the same
  // code as a missing video renderer, since the video stream reaches no renderer in either case.
  struct Row {
    const char* name;
    bool video_renderer, audio_renderer, decoder;
    HRESULT expected;
  } rows[] = {
      {"everything", true, true, true, S_OK},
      {"no audio renderer", true, false, true, VFW_S_AUDIO_NOT_RENDERED},
      {"no video renderer", false, true, true, VFW_S_VIDEO_NOT_RENDERED},
      {"no video decoder", true, true, false, VFW_S_VIDEO_NOT_RENDERED},
      {"nothing", false, false, false, VFW_E_CANNOT_RENDER},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (int way = 0; way < 2; ++way) {  // RenderFile, then AddSourceFilter and Render
      NewGraph();
      RegisterClass(kFileParser);
      if (row.decoder) RegisterClass(kDecoderNormal);
      if (row.video_renderer) RegisterClass(kVideoRenderer);
      if (row.audio_renderer) RegisterClass(kAudioRenderer);
      std::u16string file = Wide(WriteParserFile(File("clip.zpar"), true, true));
      if (way == 0) {
        EXPECT_EQ(graph->RenderFile(file.c_str(), nullptr), row.expected);
        // The partial codes are success codes, so this branch is for the "nothing" row alone: a
        // RenderFile that renders no stream must also take out the source and parser it added.
        if (FAILED(row.expected)) {
          EXPECT_TRUE(FilterNames(graph.get()).empty());
        }
      } else {
        Holder<IBaseFilter> source;
        ASSERT_EQ(graph->AddSourceFilter(file.c_str(), u"Source", source.out()), S_OK);
        IPin* out = nullptr;
        IEnumPins* e = nullptr;
        source->EnumPins(&e);
        ASSERT_EQ(e->Next(1, &out, nullptr), S_OK);
        e->Release();
        EXPECT_EQ(graph->Render(out), row.expected);
        // Even a partial render leaves the source's pin connected to the parser, so a second
        // Render on it is refused. After a complete failure the pin is free and this check doesn't
        // apply.
        if (SUCCEEDED(row.expected)) {
          EXPECT_EQ(graph->Render(out), VFW_E_ALREADY_CONNECTED);
        }
        out->Release();
      }
    }
  }
  Holder<IBaseFilter> none;
  // 0x80070002 is the HRESULT form of ERROR_FILE_NOT_FOUND. Both ways of opening a file must
  // report it as it is and not turn it into a rendering code.
  EXPECT_EQ(graph->AddSourceFilter(Wide(File("missing.zpar")).c_str(), nullptr, none.out()), HRESULT(0x80070002u));
  EXPECT_EQ(graph->RenderFile(Wide(File("missing.zpar")).c_str(), nullptr), HRESULT(0x80070002u));
}

// Builds one graph step by step: source to demux, video through the decoder to its renderer, audio
// straight to its own. The FindPin checks at the end rely on the connections the RenderStream rows
// have made.
TEST_F(ConnectTest, CaptureBuilderRenderStreamAndFindPin) {
  for (const TestClass* c : {&kFileParser, &kDecoderNormal, &kVideoRenderer, &kAudioRenderer}) RegisterClass(*c);
  Holder<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                             builder.vout()),
            S_OK);
  Holder<IBaseFilter> source;
  std::u16string file = Wide(WriteParserFile(File("clip.zpar"), true, true));
  ASSERT_EQ(graph->AddSourceFilter(file.c_str(), file.c_str(), source.out()), S_OK);
  // The builder can't render before it has a graph, and it takes a graph only once; even the same
  // graph is refused the second time.
  EXPECT_EQ(builder->RenderStream(nullptr, nullptr, source.get(), nullptr, nullptr), E_UNEXPECTED);  // no graph
  ASSERT_EQ(builder->SetFiltergraph(graph.get()), S_OK);
  EXPECT_EQ(builder->SetFiltergraph(graph.get()), E_UNEXPECTED);

  // Source to parser (no type), then by major type through a decoder to a renderer.
  auto* parser = new RecordingSink;  // stand-in that refuses everything: not a parser
  // The test keeps its own reference, so the sink outlives RemoveFilter and is deleted only by the
  // release below.
  parser->NonDelegatingAddRef();
  parser->SetAccept([](const CMediaType&) { return false; });
  ASSERT_EQ(graph->AddFilter(parser, u"Refuser"), S_OK);
  // A parser is registered and could be put in between, but the sink takes no type at all, so no
  // chain can end there. The refuser is then removed so that it can't take part in the later
  // connections.
  EXPECT_TRUE(FAILED(builder->RenderStream(nullptr, nullptr, source.get(), nullptr, parser)));
  graph->RemoveFilter(parser);
  parser->NonDelegatingRelease();

  Holder<IBaseFilter> demux, decoder, video, audio;
  ASSERT_EQ(CoCreateInstance(kFileParser.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, demux.vout()), S_OK);
  ASSERT_EQ(CoCreateInstance(kDecoderNormal.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, decoder.vout()), S_OK);
  ASSERT_EQ(CoCreateInstance(kVideoRenderer.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, video.vout()), S_OK);
  ASSERT_EQ(CoCreateInstance(kAudioRenderer.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, audio.vout()), S_OK);
  for (auto* f : {demux.get(), decoder.get(), video.get(), audio.get()}) ASSERT_TRUE(SUCCEEDED(graph->AddFilter(f, nullptr)));
  // The rows run in order on the same graph and can't be reordered. The first one connects the
  // demux, which the video and audio rows need, and the last repeats the audio row to show that
  // its output pin is now used up.
  struct Row {
    const GUID* type;
    IUnknown* from;
    IBaseFilter* through;
    IBaseFilter* to;
    HRESULT expected;
  } rows[] = {
      {nullptr, source.get(), nullptr, demux.get(), S_OK},
      {&MEDIATYPE_Audio, source.get(), nullptr, audio.get(), E_FAIL},  // the source has no audio output
      {&MEDIATYPE_Video, demux.get(), decoder.get(), video.get(), S_OK},
      {&MEDIATYPE_Audio, demux.get(), nullptr, audio.get(), S_OK},
      {&MEDIATYPE_Audio, demux.get(), nullptr, audio.get(), E_FAIL},  // no free audio output left
  };
  for (const Row& r : rows) EXPECT_EQ(builder->RenderStream(nullptr, r.type, r.from, r.through, r.to), r.expected);
  // An arbitrary pin category: the builder answers E_NOTIMPL instead of ignoring it and rendering
  // some other pin.
  const GUID capture = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(builder->RenderStream(&capture, nullptr, demux.get(), nullptr, nullptr), E_NOTIMPL);

  IPin* pin = nullptr;
  // With the unconnected flag FALSE a connected pin counts as a match, so the decoder's output is
  // found. With TRUE the same pin is passed over and nothing is left.
  EXPECT_EQ(builder->FindPin(decoder.get(), PINDIR_OUTPUT, nullptr, &MEDIATYPE_Video, FALSE, 0, &pin), S_OK);
  ASSERT_NE(pin, nullptr);
  pin->Release();
  EXPECT_EQ(builder->FindPin(decoder.get(), PINDIR_OUTPUT, nullptr, &MEDIATYPE_Video, TRUE, 0, &pin), E_FAIL);
  // The variable still held the pin released above, so null here shows that a failed search clears
  // its result.
  EXPECT_EQ(pin, nullptr);
  // The index counts matching pins from 0. The demux has two outputs, so 1 is the second and 2 is
  // past the end.
  EXPECT_EQ(builder->FindPin(demux.get(), PINDIR_OUTPUT, nullptr, nullptr, FALSE, 1, &pin), S_OK);
  pin->Release();
  EXPECT_EQ(builder->FindPin(demux.get(), PINDIR_OUTPUT, nullptr, nullptr, FALSE, 2, &pin), E_FAIL);
  EXPECT_EQ(builder->FindPin(demux.get(), PINDIR_INPUT, nullptr, &MEDIATYPE_Stream, FALSE, 0, &pin), S_OK);
  pin->Release();
}

TEST_F(ConnectTest, MediaDetectorListsTheParsersOutputs) {
  RegisterClass(kFileParser);
  Holder<IMediaDet> det;
  ASSERT_EQ(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet, det.vout()), S_OK);
  // Starts at -1 so that a count left unwritten can't pass for a real one.
  LONG n = -1;
  EXPECT_EQ(det->get_OutputStreams(&n), E_INVALIDARG);  // no file yet

  std::u16string file = Wide(WriteParserFile(File("two.zpar"), true, true));
  // put_Filename takes a BSTR, which carries its length in front of the text, so a plain char16_t
  // pointer won't do. The test still owns the string after the call and frees it.
  BSTR name = SysAllocString(file.c_str());
  ASSERT_EQ(det->put_Filename(name), S_OK);
  SysFreeString(name);
  ASSERT_EQ(det->get_OutputStreams(&n), S_OK);
  EXPECT_EQ(n, 2);
  // Streams are numbered from 0 in the order of the parser's outputs, here video and then audio.
  const GUID majors[] = {MEDIATYPE_Video, MEDIATYPE_Audio};
  for (LONG i = 0; i < 2; ++i) {
    ASSERT_EQ(det->put_CurrentStream(i), S_OK);
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(det->get_StreamMediaType(&mt), S_OK);
    EXPECT_EQ(mt.majortype, majors[i]);
    // Frees only what the type points to, since mt itself is on the stack.
    FreeMediaType(mt);
    GUID major;
    ASSERT_EQ(det->get_StreamType(&major), S_OK);
    EXPECT_EQ(major, majors[i]);
  }
  // The loop left the audio stream selected; the frame rate belongs to the video stream, so that
  // is chosen again first.
  ASSERT_EQ(det->put_CurrentStream(0), S_OK);
  double fps = 0;
  ASSERT_EQ(det->get_FrameRate(&fps), S_OK);
  EXPECT_DOUBLE_EQ(fps, 25.0);
  // With two streams the valid numbers are 0 and 1, so these two calls test just past each end.
  EXPECT_EQ(det->put_CurrentStream(2), E_INVALIDARG);
  EXPECT_EQ(det->put_CurrentStream(-1), E_INVALIDARG);

  // A file no registered parser takes has no streams.
  zandu_test::write_file(File("plain.bin"), std::vector<uint8_t>(100, 7));
  name = SysAllocString(Wide(File("plain.bin")).c_str());
  EXPECT_EQ(det->put_Filename(name), VFW_E_UNSUPPORTED_STREAM);
  SysFreeString(name);
  // The count is now 0 with S_OK, unlike the E_INVALIDARG before any file was named, and the two
  // streams of the earlier file are gone.
  ASSERT_EQ(det->get_OutputStreams(&n), S_OK);
  EXPECT_EQ(n, 0);
  name = SysAllocString(Wide(File("absent.bin")).c_str());
  EXPECT_EQ(det->put_Filename(name), HRESULT(0x80070002u));
  SysFreeString(name);
}

// The source of a file is chosen as the system chooses it: the registered check bytes (offset,
// length, mask, value; a negative offset from the end; all groups of one entry), then the check
// bytes of File Source (Async.) itself, then the file's extension, else File Source (Async.).
TEST_F(ConnectTest, AddSourceFilterChoosesBySourceCheckBytesThenExtension) {
  // A match with the check bytes shows as this subtype on the source's output pin.
  constexpr GUID kCheckedSubtype = {0x7D1C4A01, 0x5E22, 0x4F63, {0x9A, 0x11, 0x0C, 0x33, 0x42, 0x6B, 0x70, 0x01}};
  // No class is registered under this id. When the extension chooses it the load fails, and that
  // failure is how the rows below tell the extension from the default source.
  constexpr CLSID kUnregisteredSource = {0x7D1C4A02, 0x5E22, 0x4F63, {0x9A, 0x11, 0x0C, 0x33, 0x42, 0x6B, 0x70, 0x02}};
  // Creates the key if it is missing and writes one string value. The length includes the closing
  // null, as REG_SZ requires.
  auto set = [](const std::string& key, const char* name, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(k);
  };
  // The entries "0", "1" and "2" under this key are alternatives, so one that matches in full is
  // enough to give the file this subtype.
  const std::string checked = "Media Type\\" + ComGuidText(MEDIATYPE_Stream) + "\\" + ComGuidText(kCheckedSubtype);
  set(checked, "0", "0,4,,5A505846,8,2,FF0F,4103");  // "ZPXF" at 0 and 41 x3 at 8
  set(checked, "1", "-4,4,,454E4421");                // "END!" at the end
  set(checked, "2", "0,2,,5A5");                      // malformed: matches nothing
  set("Media Type\\Extensions\\.zpx", "Source Filter", ComGuidText(kUnregisteredSource));
  // The mask FF0F compares byte 8 in full and only the low half of byte 9. In first.zpx byte 9 is
  // 73, and 73 & 0F = 03 matches; in masked.zpx it is 03 already. In near.zpx byte 8 is 42 instead
  // of 41, so the entry fails although "ZPXF" fits, and the extension decides. near.zpx and
  // ZP5.ZPX also begin with 5A 50, so they would match the malformed entry if its 5A5 were filled
  // up to 5A50.
  struct Row {
    const char* name;
    std::string bytes;
    HRESULT expected;
    GUID subtype;
  } rows[] = {
      {"first.zpx", std::string("ZPXF....A\x73 rest", 15), S_OK, kCheckedSubtype},
      {"masked.zpx", std::string("ZPXF....A\x03", 10), S_OK, kCheckedSubtype},
      {"ends.bin", "anything at all END!", S_OK, kCheckedSubtype},
      {"near.zpx", std::string("ZPXF....B\x03", 10), VFW_E_CANNOT_LOAD_SOURCE_FILTER, GUID_NULL},  // the extension's
      {"riff.zpx", std::string("RIFF\x04\0\0\0WAVE", 12), S_OK, MEDIASUBTYPE_WAVE},  // the async source's own bytes
      {"ZP5.ZPX", "ZP5", VFW_E_CANNOT_LOAD_SOURCE_FILTER, GUID_NULL},              // extensions without case
      {"plain.bin", "nothing known", S_OK, GUID_NULL},
  };
  for (const Row& row : rows) {
    // The size is passed explicitly because the RIFF row contains zero bytes, which would end a C
    // string early.
    ASSERT_TRUE(zandu_test::write_file(File(row.name), row.bytes.data(), row.bytes.size()));
    // Only the graph is renewed here. NewGraph would also switch to an empty registry and lose the
    // entries written above.
    graph = Holder<IGraphBuilder>();
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.vout()), S_OK);
    Holder<IBaseFilter> source;
    const std::u16string file = Wide(File(row.name));
    EXPECT_EQ(graph->AddSourceFilter(file.c_str(), nullptr, source.out()), row.expected) << row.name;
    if (FAILED(row.expected)) {
      EXPECT_EQ(source.get(), nullptr);
      continue;
    }
    ASSERT_NE(source.get(), nullptr);
    CLSID clsid{};
    EXPECT_EQ(source->GetClassID(&clsid), S_OK);
    // The rows that succeed all end at the same class, whichever step chose it, so only the
    // subtype checked below tells them apart.
    EXPECT_EQ(clsid, CLSID_AsyncReader) << row.name;
    IEnumPins* pins = nullptr;
    ASSERT_EQ(source->EnumPins(&pins), S_OK);
    IPin* out = nullptr;
    ASSERT_EQ(pins->Next(1, &out, nullptr), S_OK);
    pins->Release();
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(out->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    // The first type offered is the one that counts: it carries the subtype found from the file's
    // bytes, or GUID_NULL when nothing matched.
    ASSERT_EQ(types->Next(1, &mt, nullptr), S_OK);
    EXPECT_EQ(mt->majortype, MEDIATYPE_Stream);
    EXPECT_EQ(mt->subtype, row.subtype) << row.name;
    // Next allocated the structure as well as what it points to, so both are freed here;
    // FreeMediaType would leave the structure behind.
    DeleteMediaType(mt);
    types->Release();
    out->Release();
  }
}
