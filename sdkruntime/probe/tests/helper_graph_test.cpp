// The graph helpers over stand-in and real filters: pins and filters, graph editing, the
// decoder chains and their fallbacks, renderers, and the file-level probes against ffprobe.
#include <cmath>

#include "probe_fixture.h"

namespace probe_test {
namespace {

class HelperGraphTest : public ProbeTest {
 protected:
  void TearDown() override {
    DropGraph();
    ProbeTest::TearDown();
  }
  // The file's async source in graph_ and its output pin.
  void Source(const std::string& file, FGComPtr<IBaseFilter>* source, FGComPtr<IPin>* out) {
    NewGraph();
    const Bstr name(file);
    ASSERT_EQ(graph_->AddSourceFilter(name.b, name.b, source->out()), S_OK);
    ASSERT_EQ(GetPin(source->get(), PINDIR_OUTPUT, out->out(), 0), S_OK);
  }
  // Whether the stand-in `object` was created since the log was last taken.
  static bool Created(const std::string& object) {
    // Log entries read "<call number>: <arguments>", and the rfind from position 0 is a
    // starts-with test. The colon belongs to the prefix so that call 1 ("1:") does not match an
    // entry of call 10 ("10: ...").
    for (const std::string& c : Calls(object))
      if (c.rfind(std::to_string(kStandinCreated) + ":", 0) == 0) return true;
    return false;
  }
};

// Source (two outputs), decoder and renderer: the pin and filter lookups and the removals.
TEST_F(HelperGraphTest, PinsFiltersAndRemovals) {
  Standins({&CLSID_AltMovSourceFilter, &CLSID_ZanduAvcVideoDecoder, &CLSID_VideoRenderer});
  NewGraph();
  FGComPtr<IBaseFilter> source, decoder, renderer;
  ASSERT_EQ(CreateFilter(CLSID_AltMovSourceFilter, source.out()), S_OK);
  ASSERT_EQ(CreateFilter(CLSID_ZanduAvcVideoDecoder, decoder.out()), S_OK);
  ASSERT_EQ(CreateFilter(CLSID_VideoRenderer, renderer.out()), S_OK);
  ASSERT_EQ(graph_->AddFilter(source.get(), u"source"), S_OK);
  ASSERT_EQ(graph_->AddFilter(decoder.get(), u"decoder"), S_OK);
  ASSERT_EQ(graph_->AddFilter(renderer.get(), u"renderer"), S_OK);
  // Asking for video from the source as a whole joins only its video output. The audio output
  // stays unconnected, and the lookups below find its type all the same.
  ASSERT_EQ(builder_->RenderStream(nullptr, &MEDIATYPE_Video, source.get(), decoder.get(), renderer.get()), S_OK);

  FGComPtr<IPin> pin;
  EXPECT_EQ(GetPin(source.get(), PINDIR_OUTPUT, pin.out(), 1), S_OK);
  EXPECT_TRUE(pin);
  // The index counts from 0, so 2 is one past the source's two outputs. That is S_FALSE rather
  // than an error, and the pin left from the call before is cleared.
  EXPECT_EQ(GetPin(source.get(), PINDIR_OUTPUT, pin.out(), 2), S_FALSE);
  EXPECT_FALSE(pin);
  EXPECT_EQ(GetPin(source.get(), PINDIR_INPUT, pin.out(), 0), S_FALSE);  // outputs are not counted
  EXPECT_EQ(GetPin(decoder.get(), PINDIR_INPUT, pin.out(), 0), S_OK);

  FGComPtr<IBaseFilter> found;
  // With true the helper looks for a filter that has no outputs, which is the renderer; with false
  // for one that has no inputs, which is the source. The decoder has both kinds of pin and matches
  // neither way.
  ASSERT_EQ(FindFilterWithoutPins(graph_.get(), found.out(), true, 0), S_OK);
  EXPECT_EQ(found.get(), renderer.get());
  ASSERT_EQ(FindFilterWithoutPins(graph_.get(), found.out(), false, 0), S_OK);
  EXPECT_EQ(found.get(), source.get());
  // Index 1 asks for a second filter without inputs. The source is the only one, so the search
  // runs out and gives E_FAIL.
  EXPECT_EQ(FindFilterWithoutPins(graph_.get(), found.out(), false, 1), E_FAIL);

  AM_MEDIA_TYPE type{};
  ASSERT_EQ(FindPinByMajorType(source.get(), PINDIR_OUTPUT, MEDIATYPE_Audio, pin.out(), &type), S_OK);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_AAC);
  EXPECT_EQ(FindPinByMajorType(source.get(), PINDIR_OUTPUT, MEDIATYPE_Stream, pin.out(), &type), E_FAIL);
  // Starting at -1 shows that the helper really wrote the size.
  LONG w = -1, h = -1;
  ASSERT_EQ(FindGraphMediaType(graph_.get(), true, &w, &h, &type), S_OK);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
  // The size pointers may be null, as here, where sound is asked for and there is no picture to
  // measure.
  EXPECT_EQ(FindGraphMediaType(graph_.get(), false, nullptr, nullptr, &type), S_OK);
  EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
  FreeMediaType(type);

  // Downstream of the source's video output: decoder and renderer go, the source stays free.
  FGComPtr<IPin> video;
  // The output is fetched again because `pin` has been reused by the lookups above.
  ASSERT_EQ(GetPin(source.get(), PINDIR_OUTPUT, video.out(), 0), S_OK);
  EXPECT_EQ(RemoveConnectedFilters(graph_.get(), video.get(), true), S_OK);
  EXPECT_EQ(FilterNames(graph_.get()), std::vector<std::string>{"source"});
  FGComPtr<IPin> peer;
  EXPECT_NE(video->ConnectedTo(peer.out()), S_OK);

  // The removal took the decoder out of the graph, but the test's own reference kept it alive. It
  // goes back in so that the next call has something to remove besides the filter it must spare.
  ASSERT_EQ(graph_->AddFilter(decoder.get(), u"decoder"), S_OK);
  EXPECT_EQ(RemoveAllFiltersExcept(graph_.get(), source.get()), S_OK);
  EXPECT_EQ(FilterNames(graph_.get()), std::vector<std::string>{"source"});
  EXPECT_EQ(RemoveAllFilters(graph_.get()), S_OK);
  EXPECT_TRUE(FilterNames(graph_.get()).empty());
  EXPECT_EQ(RemoveAllFilters(nullptr), E_POINTER);
  EXPECT_EQ(RemoveAllFiltersExcept(graph_.get(), nullptr), E_POINTER);
}

// The MP3 decoder: the Layer-3 decoder, else the DMO in its wrapper, else the MPEG audio decoder.
TEST_F(HelperGraphTest, Mp3DecoderFallbacks) {
  PROBE_NEED(MediaFiles().mp3);
  struct Row {
    std::vector<const CLSID*> present;
    bool layer3Refuses;
    HRESULT hr;
    // Compared only in rows that name a decoder; the row without one is just required to fail.
    const char* decoder;  // the name in the graph
  };
  // The third row has the wrapper without the object it should host, so the chain must move on to
  // the MPEG audio decoder. The fifth has a Layer-3 decoder that exists but refuses its input,
  // which must lead to the same place.
  const Row rows[] = {
      {{&CLSID_MpegLayer3Decoder, &CLSID_DMOWrapperFilter, &CLSID_CMP3DecMediaObject, &CLSID_CMpegAudioCodec}, false,
       S_OK, "MPEG Layer-3 Decoder"},
      {{&CLSID_DMOWrapperFilter, &CLSID_CMP3DecMediaObject, &CLSID_CMpegAudioCodec}, false, S_OK, "MP3 Decoder DMO"},
      {{&CLSID_DMOWrapperFilter, &CLSID_CMpegAudioCodec}, false, S_OK, "MPEG Audio Decoder"},
      {{&CLSID_CMpegAudioCodec}, false, S_OK, "MPEG Audio Decoder"},
      {{&CLSID_MpegLayer3Decoder, &CLSID_CMpegAudioCodec}, true, S_OK, "MPEG Audio Decoder"},
      {{}, false, E_FAIL, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.decoder ? r.decoder : "none");
    // Each row starts from nothing: the control is reset and all four candidates are unregistered,
    // so no decoder from an earlier row can answer for a missing one.
    control_->Reset();
    for (const CLSID* c : {&CLSID_MpegLayer3Decoder, &CLSID_DMOWrapperFilter, &CLSID_CMP3DecMediaObject,
                           &CLSID_CMpegAudioCodec})
      control_->Unregister(*c);
    Standins({&CLSID_MPEG1Splitter});
    for (const CLSID* c : r.present) ASSERT_EQ(control_->Register(*c), S_OK);
    // The reset has to come before the scripted refusal, which belongs to this row alone.
    outside_reset();
    if (r.layer3Refuses) outside_script("MPEGLayer3Decoder", kStandinCheckInput, 0, E_FAIL);
    FGComPtr<IBaseFilter> source;
    FGComPtr<IPin> out, decoded;
    Source(MediaFiles().mp3, &source, &out);
    const HRESULT hr = ConnectMp3Decoder(graph_.get(), source.get(), decoded.out());
    if (r.decoder) {
      EXPECT_EQ(hr, r.hr);
      ASSERT_TRUE(decoded);
      // The returned pin is the decoder's output, so the name of its owner tells which candidate
      // won.
      EXPECT_EQ(OwnerName(decoded.get()), r.decoder);
      const std::vector<std::string> names = FilterNames(graph_.get());
      EXPECT_TRUE(Has(names, "MPEG-1 Stream Splitter"));
      // Checked in both directions: in the row where the Layer-3 decoder refuses, it must also
      // have been taken out of the graph again, not left beside its replacement.
      EXPECT_EQ(Has(names, "MPEG Layer-3 Decoder"), std::string(r.decoder) == "MPEG Layer-3 Decoder");
    } else {
      EXPECT_TRUE(FAILED(hr));
      EXPECT_FALSE(decoded);
    }
    // The test's own references to pins and filters go before the graph does.
    decoded.reset();
    out.reset();
    source.reset();
    DropGraph();
  }
}

// The splitter: the toolkit's demultiplexer, else the other makers' splitter, else the system's
// (each row adds one candidate to those registered before).
TEST_F(HelperGraphTest, MpegSplitterFallbacks) {
  PROBE_NEED(MediaFiles().mpg);
  struct Row {
    const char* adds;
    const char* name;
  };
  // Ordered from least to most preferred. Nothing is unregistered between rows, so each new
  // candidate has to win over those already there; in the last row all three are present and the
  // demultiplexer must be taken.
  const Row rows[] = {{nullptr, nullptr},
                      {"system", "MPEG-2 Splitter"},
                      {"outside", "Korvane (Zandu) MPEG Splitter"},
                      {"demux", "Korvane (Zandu) MPEG Demuxer"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name ? r.name : "none");
    const std::string adds = r.adds ? r.adds : "";
    if (adds == "system") Standins({&CLSID_MMSPLITTER});
    if (adds == "outside") Standins({&CLSID_OutsideMpegSplitter});
    if (adds == "demux") {
      ASSERT_TRUE(RegisterModule("zandumpgdmx"));
    }
    FGComPtr<IBaseFilter> source;
    FGComPtr<IPin> out;
    Source(MediaFiles().mpg, &source, &out);
    const HRESULT hr = ConnectMpegSplitter(graph_.get(), out.get());
    if (r.name) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_TRUE(Has(FilterNames(graph_.get()), r.name));
      FGComPtr<IPin> peer;
      EXPECT_EQ(out->ConnectedTo(peer.out()), S_OK);
    } else {
      EXPECT_TRUE(FAILED(hr));
      // The one filter left is the file source: a failed attempt leaves nothing of its own behind.
      EXPECT_EQ(FilterNames(graph_.get()).size(), 1u);
    }
    out.reset();
    source.reset();
    DropGraph();
  }
}

// The system's MPEG video decoder behind the source, a splitter inserted by merit; a stream it
// cannot take is VFW_E_UNSUPPORTED_STREAM and the decoder stays for the caller's clean-up.
TEST_F(HelperGraphTest, MpegVideoDecoderBehindTheSource) {
  PROBE_NEED(MediaFiles().mpeg1);
  Standins({&CLSID_MPEG1Splitter, &CLSID_CMpegVideoCodec});
  // The pass without video comes first, while the splitter's row is still as supplied; the second
  // pass edits that row.
  for (bool offersVideo : {false, true}) {
    SCOPED_TRACE(offersVideo);
    if (offersVideo)
      EditRow(CLSID_MPEG1Splitter, [](StandinFilterRow& row) {
        StandinType v;
        v.major = MEDIATYPE_Video;
        v.subtype = MEDIASUBTYPE_MPEG1Payload;
        v.format = FORMAT_MPEGVideo;
        v.width = 352;
        v.height = 288;
        // Adds a further output with a single type, leaving the outputs the row already has in
        // place.
        row.outputs.push_back({v});
      });
    FGComPtr<IBaseFilter> source;
    FGComPtr<IPin> out;
    Source(MediaFiles().mpeg1, &source, &out);
    EXPECT_EQ(ConnectMpegVideoDecoder(graph_.get(), out.get()), offersVideo ? S_OK : VFW_E_UNSUPPORTED_STREAM);
    const std::vector<std::string> names = FilterNames(graph_.get());
    EXPECT_TRUE(Has(names, "MPEG Video Decoder"));
    EXPECT_EQ(Has(names, "MPEG1Splitter"), offersVideo);  // inserted under its registered name
    out.reset();
    source.reset();
    DropGraph();
  }
  EXPECT_EQ(ConnectMpegVideoDecoder(nullptr, nullptr), E_POINTER);
}

TEST_F(HelperGraphTest, DmoWrapperNeedsItsObject) {
  FGComPtr<IBaseFilter> filter;
  EXPECT_TRUE(FAILED(CreateDMOFilter(CLSID_CMP3DecMediaObject, DMOCATEGORY_AUDIO_DECODER, filter.out())));
  Standins({&CLSID_DMOWrapperFilter});
  // 0x80040154 is "class not registered". The wrapper itself can be created by now, so the error
  // comes from the object it should host, and no half-made filter is handed out.
  EXPECT_EQ(CreateDMOFilter(CLSID_CMP3DecMediaObject, DMOCATEGORY_AUDIO_DECODER, filter.out()), HRESULT(0x80040154u));
  EXPECT_FALSE(filter);
  // Adds to the wrapper registered above, so both halves are now present.
  Standins({&CLSID_CMP3DecMediaObject});
  EXPECT_EQ(CreateDMOFilter(CLSID_CMP3DecMediaObject, DMOCATEGORY_AUDIO_DECODER, filter.out()), S_OK);
  ASSERT_TRUE(filter);
  FGComPtr<IPin> in;
  EXPECT_EQ(GetPin(filter.get(), PINDIR_INPUT, in.out(), 0), S_OK);
  const std::vector<std::string> calls = Calls("DMOWrapper");
  ASSERT_FALSE(calls.empty());
  // The wrapper's last logged call is its initialisation, with the object's class first and the
  // category second, the same order as in CreateDMOFilter.
  EXPECT_EQ(calls.back(), std::to_string(kStandinDmoInit) + ": {BBEEA841-0A63-4F52-A7AB-A9B3A84ED38A}, "
                          "{57F2DB8B-E6BB-4513-9D43-DCD2A6593125}");
}

// The renderers in their order of preference, and the music analyser for sound without one.
TEST_F(HelperGraphTest, RenderToRendererTakesTheFirstRendererThatExists) {
  struct Row {
    std::vector<const CLSID*> present;
    bool video;
    const char* made;  // the stand-in that renders
  };
  // The renderer expected is the first one listed in each row; the ones after it are there to be
  // passed over.
  const Row rows[] = {
      {{&CLSID_VideoMixingRenderer9, &CLSID_VideoMixingRenderer, &CLSID_VideoRenderer}, true, "VMR9"},
      {{&CLSID_VideoMixingRenderer, &CLSID_VideoRenderer}, true, "VMR7"},
      {{&CLSID_VideoRenderer}, true, "VideoRenderer"},
      {{&CLSID_DSoundRender, &CLSID_MusicAnalyserFilter}, false, "DSoundRenderer"},
      {{&CLSID_MusicAnalyserFilter}, false, "MusicAnalyser"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.made);
    for (const CLSID* c : {&CLSID_VideoMixingRenderer9, &CLSID_VideoMixingRenderer, &CLSID_VideoRenderer,
                           &CLSID_DSoundRender, &CLSID_MusicAnalyserFilter})
      control_->Unregister(*c);
    Standins({&CLSID_AltMovSourceFilter});
    for (const CLSID* c : r.present) ASSERT_EQ(control_->Register(*c), S_OK);
    NewGraph();
    FGComPtr<IBaseFilter> source;
    ASSERT_EQ(CreateFilter(CLSID_AltMovSourceFilter, source.out()), S_OK);
    ASSERT_EQ(graph_->AddFilter(source.get(), u"source"), S_OK);
    FGComPtr<IPin> pin;
    ASSERT_EQ(GetPin(source.get(), PINDIR_OUTPUT, pin.out(), r.video ? 0 : 1), S_OK);
    // Clears the log after the source has been made, so that Created sees only what
    // RenderToRenderer creates.
    outside_reset();
    EXPECT_EQ(RenderToRenderer(builder_.get(), graph_.get(), pin.get(), r.video), S_OK);
    EXPECT_TRUE(Created(r.made));
    // The graph name is the same for all three video renderers and cannot tell them apart, which
    // is why the creation log is checked as well.
    EXPECT_TRUE(Has(FilterNames(graph_.get()), r.video ? "Video Renderer" : "Renderer Filter"));
    pin.reset();
    source.reset();
    DropGraph();
  }
  EXPECT_EQ(RenderToRenderer(nullptr, nullptr, nullptr, true), E_POINTER);
}

TEST_F(HelperGraphTest, DivXInAvi) {
  PROBE_NEED(MediaFiles().avi);
  Standins({&CLSID_AviSplitter, &CLSID_DivXDecoder});
  for (const char* fourcc : {"DX50", "XVID"}) {
    SCOPED_TRACE(fourcc);
    EditRow(CLSID_AviSplitter, [&](StandinFilterRow& row) {
      row.outputs = {{}, {}};
      // Sound sits on output 0 and the picture on output 1, so the check cannot settle for the
      // splitter's first output.
      row.outputs[0].push_back({MEDIATYPE_Audio, MEDIASUBTYPE_MP3, FORMAT_WaveFormatEx});
      StandinType v;
      v.major = MEDIATYPE_Video;
      v.subtype = MakeFourCCSubtype(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
      v.format = FORMAT_VideoInfo;
      v.width = 320;
      v.height = 240;
      row.outputs[1].push_back(v);
    });
    FGComPtr<IBaseFilter> source;
    FGComPtr<IPin> out;
    Source(MediaFiles().avi, &source, &out);
    // Of the two codes only DX50 starts with D. XVID is a video stream too, but must be refused as
    // the wrong media type.
    const bool divx = fourcc[0] == 'D';
    EXPECT_EQ(CheckDivXAvi(graph_.get(), out.get()), divx ? S_OK : VFW_E_INVALIDMEDIATYPE);
    // Splitter and decoder are taken out again either way.
    EXPECT_EQ(FilterNames(graph_.get()).size(), 1u);
    out.reset();
    source.reset();
    DropGraph();
  }
}

// Durations through a Null Renderer against ffprobe, within a frame; MPEG audio recognised.
TEST_F(HelperGraphTest, FileDurationAndMpegAudioAgainstFfprobe) {
  const Media& m = MediaFiles();
  PROBE_NEED(m.mpg);
  for (const char* module : {"zandumpgdmx", "zandump4demux"}) ASSERT_TRUE(RegisterModule(module)) << module;
  for (const std::string& file : {m.mpg, m.tsAvc, m.mp4Hd}) {
    SCOPED_TRACE(file);
    LONGLONG duration = 0;
    const Bstr name(file);
    ASSERT_EQ(GetFileDuration(name.give(), &duration), S_OK);
    // Durations count units of 100 ns, so dividing by 1e7 gives seconds.
    EXPECT_NEAR(duration / 1e7, ProbedDuration(file), kFrame);
  }
  const Bstr mp3(m.mp3), mpg(m.mpg), missing("/nonexistent/x.mp3");
  EXPECT_EQ(IsMpegAudioFile(mp3.give()), S_OK);
  // This file carries sound as well, but having an audio stream does not make it an MPEG audio
  // file.
  EXPECT_EQ(IsMpegAudioFile(mpg.give()), VFW_E_UNSUPPORTED_STREAM);
  // 0x80070002 is the system's "file not found" as an HRESULT; a missing file keeps that code
  // instead of being reported as an unsupported stream.
  EXPECT_EQ(IsMpegAudioFile(missing.give()), HRESULT(0x80070002u));
  LONGLONG duration = 0;
  EXPECT_EQ(GetFileDuration(missing.give(), &duration), HRESULT(0x80070002u));
}

// A stream whose duration reads 0 (a still-picture-like parser) is given 3.9 s.
TEST_F(HelperGraphTest, FileDurationOfZeroIsThreePointNineSeconds) {
  PROBE_NEED(MediaFiles().au);
  StandinFilterRow row;
  row.clsid = {0x5A7D0C2F, 0x7E11, 0x4C0F, {0x9A, 0x5E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x8F}};
  row.name = "StillParser";
  row.kind = StandinFilterKind::kSplitter;
  // At normal merit the parser can be picked when the graph connects the AU file by itself.
  row.merit = MERIT_NORMAL;
  row.accepts = {{MEDIATYPE_Stream, MEDIASUBTYPE_AU}};
  row.outputs = {{{MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx}}};
  // Makes the parser answer duration queries. The row sets no duration, so the answer is 0.
  row.features = kStandinSeekable;
  ASSERT_EQ(control_->SetRow(row), S_OK);
  Standins({&row.clsid});
  const Bstr au(MediaFiles().au);
  LONGLONG duration = 0;
  ASSERT_EQ(GetFileDuration(au.give(), &duration), S_OK);
  // 3.9 s x 10,000,000 units per second = 39,000,000.
  EXPECT_EQ(duration, 39000000);
  // The same parser giving a length passes it on unchanged.
  row.duration = 12345678;
  // The control has to be given the changed row again, since `row` is the test's own variable. The
  // new length, about 1.23 s, is below 3.9 s, which shows that 3.9 s replaces a zero and is not a
  // minimum.
  ASSERT_EQ(control_->SetRow(row), S_OK);
  ASSERT_EQ(GetFileDuration(au.give(), &duration), S_OK);
  EXPECT_EQ(duration, 12345678);
}

TEST_F(HelperGraphTest, StreamMediaTypeOfEachKind) {
  const Media& m = MediaFiles();
  PROBE_NEED(m.mpg);
  ASSERT_TRUE(RegisterModule("zandumpgdmx"));
  AM_MEDIA_TYPE type{};
  const Bstr mpg(m.mpg);
  // The flag picks the stream: true for the picture, false for the sound.
  ASSERT_EQ(GetStreamMediaType(mpg.give(), true, &type), S_OK);
  EXPECT_EQ(type.majortype, MEDIATYPE_Video);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
  LONG w = 0, h = 0;
  EXPECT_EQ(GetVideoSize(&type, &w, &h), S_OK);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 576);
  ASSERT_EQ(GetStreamMediaType(mpg.give(), false, &type), S_OK);
  EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
  FreeMediaType(type);
}

TEST_F(HelperGraphTest, PictureProbes) {
  PROBE_NEED(MediaFiles().png);
  // Despite its name, `text` holds the path of the MPEG file, which serves as the file that is no
  // picture.
  Bstr png(MediaFiles().png), text(MediaFiles().mpg);
  EXPECT_EQ(IsImageFileLoadable(&png.b), S_OK);
  LONG w = 0, h = 0;
  EXPECT_EQ(GetImageFileSize(&png.b, &w, &h), S_OK);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_EQ(IsImageFileLoadable(&text.b), VFW_E_UNSUPPORTED_STREAM);
  // The same file gives a different code here: the size probe reports a plain E_FAIL where the
  // loadable check names an unsupported stream.
  EXPECT_EQ(GetImageFileSize(&text.b, &w, &h), E_FAIL);
}

}  // namespace
}  // namespace probe_test
