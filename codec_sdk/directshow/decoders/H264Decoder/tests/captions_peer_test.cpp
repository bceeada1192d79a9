// Captions through a real chain: the MPEG-2 video encoder filter writes ATSC captions, ffmpeg's
// libx264 carries them over (-a53cc 1), and this filter's caption pin gives, for each picture,
// the first pair that was sent with it.
#include <gtest/gtest.h>

#include <cstring>

#include "H264DecFilter.h"
#include "M2VEncFilter.h"
#include "com/api.h"
#include "dshow/testsupport/com_ref.h"
#include "dshow/testsupport/filters.h"
#include "graph/graph.h"
#include "h264_streams.h"
#include "registry_fixture.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::Record;
using zandu::dshowtest::RecordingSink;

namespace {

// One 4:2:0 picture is 176 * 144 * 3 / 2 = 38016 bytes, so the raw file must hold 12 * 38016 =
// 456192.
constexpr int kW = 176, kH = 144, kFrames = 12;

using zandu::dshowtest::Ref;

// Runs source(s) -> filter -> sink(s) to the end of stream; answers the main sink's records.
struct Chain {
  Ref<IGraphBuilder> graph;
  std::vector<CBaseFilter*> filters;
  Chain() { CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()); }
  // Takes a reference of the chain's own beside the graph's, so the raw pointers in filters stay
  // valid until the destructor gives it back.
  void Add(CBaseFilter* f) {
    f->NonDelegatingAddRef();
    graph->AddFilter(f, nullptr);
    filters.push_back(f);
  }
  // Each filter leaves the graph before its last reference here is dropped. The graph member is
  // destroyed only after this body, so it can still be called.
  ~Chain() {
    for (CBaseFilter* f : filters) {
      graph->RemoveFilter(f);
      f->NonDelegatingRelease();
    }
  }
};

class H264DecCaptionPeer : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // The built-in classes must be registered before a Chain is made, since its constructor
    // creates the filter graph through CoCreateInstance.
    GraphRegisterBuiltinClasses();
  }
};

// Two chains run one after the other with files between them: raw pictures and pairs go into the
// encoder, ffmpeg transcodes its output, and the decoder's caption pin is recorded. A pair's value
// depends on its picture number, so a lost, doubled or shifted pair shows in the final comparison.
TEST_F(H264DecCaptionPeer, PairsFromTheMpeg2EncoderThroughLibx264) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  // Raw frames for the encoder.
  const std::string raw = dir_.file("src.yuv");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v",
                                  std::to_string(kFrames), "-pix_fmt", "yuv420p", "-f", "rawvideo", raw})
                  .ok());
  const auto all = zandu_test::read_file(raw);
  const size_t frame_bytes = size_t(kW) * kH * 3 / 2;
  // The loop below cuts pictures out by offset, so a short file must stop the test here.
  ASSERT_EQ(all.size(), frame_bytes * kFrames);
  std::vector<uint8_t> m2v;
  {
    Chain c;
    HRESULT hr = S_OK;
    auto* encoder = static_cast<CMpeg2EncFilter*>(CMpeg2EncFilter::CreateInstance(nullptr, &hr));
    CMediaType video(&MEDIATYPE_Video);
    video.SetSubtype(&MEDIASUBTYPE_IYUV);
    video.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER v{};
    // 400000 units of 100 ns are 40 ms, the 25 pictures a second of the raw source.
    v.AvgTimePerFrame = 400000;
    v.bmiHeader.biSize = 40;
    v.bmiHeader.biWidth = kW;
    v.bmiHeader.biHeight = kH;
    v.bmiHeader.biPlanes = 1;
    v.bmiHeader.biBitCount = 12;
    v.bmiHeader.biCompression = MakeFourCC('I', 'Y', 'U', 'V');
    v.bmiHeader.biSizeImage = static_cast<DWORD>(frame_bytes);
    video.SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v);
    const CMediaType cc = zandu::dshowtest::Line21Type();  // a caption source's standard type
    auto* source = new PushSource(video, 4, 1 << 20);
    auto* captions = new PushSource(cc, 4, 256);
    auto* sink = new RecordingSink();
    for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, captions, encoder, sink}) c.Add(f);
    ASSERT_EQ(c.graph->ConnectDirect(source->GetPin(0), encoder->GetPin(0), &video), S_OK);
    encoder->Config().Pend(m2v_id::closed_caption, 1);  // ATSC
    ASSERT_EQ(encoder->Config().ApplyPending(0), S_OK);
    ASSERT_EQ(c.graph->ConnectDirect(captions->GetPin(0), encoder->GetPin(2), &cc), S_OK);
    ASSERT_EQ(c.graph->ConnectDirect(encoder->GetPin(1), sink->GetPin(0), nullptr), S_OK);
    Ref<IMediaControl> control;
    c.graph->QueryInterface(IID_IMediaControl, control.out());
    ASSERT_EQ(control->Run(), S_OK);
    std::vector<PushItem> cc_items, frames;
    for (int i = 0; i < kFrames; ++i) {
      PushItem p;
      // Picture 3 carries 0x23 0xA3. Both bytes rise with i, so no two pictures share a pair.
      p.bytes = {static_cast<BYTE>(0x20 + i), static_cast<BYTE>(0xA0 + i)};  // odd parity does not matter here
      p.start = REFERENCE_TIME(i) * 400000;
      p.stop = *p.start + 400000;
      cc_items.push_back(p);
      PushItem f;
      f.bytes.assign(all.begin() + long(i * frame_bytes), all.begin() + long((i + 1) * frame_bytes));
      // The picture takes the same times as its caption pair, which ties the two inputs together.
      f.start = p.start;
      f.stop = p.stop;
      frames.push_back(std::move(f));
    }
    PushItem eos;
    eos.kind = PushItem::kEndOfStream;
    frames.push_back(eos);
    // The pairs go in and are drained first, so that they have reached the encoder before the
    // pictures they belong to. Only the picture source sends an end of stream.
    captions->Push(cc_items);
    captions->WaitIdle();
    source->Push(std::move(frames));
    source->WaitIdle();
    ASSERT_TRUE(sink->WaitForEndOfStream(20000));
    control->Stop();
    // The sample payloads joined in order form the elementary stream that ffmpeg reads from the
    // file; other records carry no stream data.
    for (const Record& r : sink->Records())
      if (r.kind == Record::kSample) m2v.insert(m2v.end(), r.bytes.begin(), r.bytes.end());
  }
  ASSERT_FALSE(m2v.empty());
  const std::string m2v_path = dir_.file("cc.m2v"), h264_path = dir_.file("cc.h264");
  ASSERT_TRUE(zandu_test::write_file(m2v_path, m2v));
  // Without B pictures the coded order equals the display order, so pair i is expected at position
  // i.
  ASSERT_TRUE(zandu_test::ffmpeg({"-i", m2v_path, "-c:v", "libx264", "-a53cc", "1", "-x264-params", "bframes=0", "-f",
                                  "h264", h264_path})
                  .ok());
  const auto stream = zandu_test::read_file(h264_path);
  ASSERT_FALSE(stream.empty());

  // The H.264 stream through this filter with its caption pin connected.
  Chain c;
  HRESULT hr = S_OK;
  auto* decoder = new CH264DecFilter(nullptr, &hr, "/test/h264vd_caption_tests");
  const CMediaType type = h264_test::VideoInfoType(MEDIASUBTYPE_H264, kW, kH);
  auto* source = new PushSource(type, 4, 1 << 20);
  auto* video_sink = new RecordingSink();
  auto* cc_sink = new RecordingSink();
  for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, decoder, video_sink, cc_sink}) c.Add(f);
  ASSERT_EQ(c.graph->ConnectDirect(source->GetPin(0), decoder->GetPin(0), &type), S_OK);
  ASSERT_EQ(c.graph->ConnectDirect(decoder->GetPin(1), video_sink->GetPin(0), nullptr), S_OK);
  // The caption pin connects with the standard type a consumer outside the toolkit asks for.
  const CMediaType standard = zandu::dshowtest::Line21Type();
  ASSERT_EQ(c.graph->ConnectDirect(decoder->GetPin(2), cc_sink->GetPin(0), &standard), S_OK);
  // Value 2 turns synchronizing off. The stream is cut without regard to pictures, so sample times
  // cannot name them and times come from durations.
  VARIANT off{};
  off.vt = VT_I4;
  off.lVal = 2;
  decoder->Config().SetValue(&h264dec_id::synchronizing, &off);
  decoder->Config().ApplyPending(0);
  Ref<IMediaControl> control;
  c.graph->QueryInterface(IID_IMediaControl, control.out());
  ASSERT_EQ(control->Run(), S_OK);
  // No end-of-stream item is added here, so the wait below relies on the items from Cut to end the
  // stream.
  source->Push(h264_test::Cut(stream, 5, 1500));
  source->WaitIdle();
  ASSERT_TRUE(video_sink->WaitForEndOfStream(20000));
  control->Stop();
  std::vector<std::vector<BYTE>> pairs;
  for (const Record& r : cc_sink->Records())
    if (r.kind == Record::kSample) pairs.push_back(r.bytes);
  // Checked before the loop, which indexes pairs up to kFrames - 1.
  ASSERT_EQ(pairs.size(), size_t(kFrames));
  for (int i = 0; i < kFrames; ++i)
    EXPECT_EQ(pairs[i], (std::vector<BYTE>{BYTE(0x20 + i), BYTE(0xA0 + i)})) << "picture " << i;
}

}  // namespace
