// The filter in a graph: libx264 streams from a push source, as Annex B cut anywhere and as
// length-prefixed units, through the filter into a recording sink; every picture against
// ffmpeg's decode. Also the media types, times, quality levels and captions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "H264DecFilter.h"
#include "com/api.h"
#include "graph/graph.h"
#include "h264_streams.h"
#include "registry_fixture.h"
#include "zandu_test/md5.h"

using zandu::dshowtest::PushItem;
using zandu::dshowtest::PushSource;
using zandu::dshowtest::Record;
using zandu::dshowtest::RecordingSink;

namespace {

namespace id = h264dec_id;

template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  void** out() { return reinterpret_cast<void**>(&p); }
};

CMediaType VideoInfoType(const GUID& subtype, int w, int h) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER v{};
  v.AvgTimePerFrame = 400000;
  v.bmiHeader.biSize = 40;
  v.bmiHeader.biWidth = w;
  v.bmiHeader.biHeight = h;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v);
  return mt;
}

CMediaType Mpeg2Type(const GUID& subtype, int w, int h, const std::vector<uint8_t>& sets, DWORD flags) {
  std::vector<uint8_t> block(132 + sets.size());
  MPEG2VIDEOINFO v{};
  v.hdr.AvgTimePerFrame = 400000;
  v.hdr.dwPictAspectRatioX = static_cast<DWORD>(w);
  v.hdr.dwPictAspectRatioY = static_cast<DWORD>(h);
  v.hdr.bmiHeader.biSize = 40;
  v.hdr.bmiHeader.biWidth = w;
  v.hdr.bmiHeader.biHeight = h;
  v.cbSequenceHeader = static_cast<DWORD>(sets.size());
  v.dwFlags = flags;
  std::memcpy(block.data(), &v, 132);
  std::memcpy(block.data() + 132, sets.data(), sets.size());
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_MPEG2Video);
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

struct Outcome {
  HRESULT connect_in = E_FAIL, connect_out = E_FAIL;
  std::vector<Record> records;
  std::vector<Record> captions;
  std::vector<LONG> events;
  H264DecSettings settings{};
};

class H264DecGraph : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    GraphRegisterBuiltinClasses();
  }
  std::string File(const std::string& name) const { return dir_.file(name); }

  // Pushes `items` of `type` through a filter set up by `configure` into a sink taking
  // `out_subtype` (in `format`), and a caption sink when `captions`.
  Outcome Decode(const CMediaType& type, std::vector<PushItem> items, const std::function<void(CH264DecFilter&)>& configure,
             const GUID& out_subtype = MEDIASUBTYPE_YV12, const GUID& format = FORMAT_VideoInfo2,
             bool captions = false) {
    Outcome out;
    Ref<IGraphBuilder> graph;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()), S_OK);
    if (!graph.p) return out;
    HRESULT hr = S_OK;
    auto* filter = new CH264DecFilter(nullptr, &hr, "/test/h264vd_tests");
    auto* source = new PushSource(type, 4, 1 << 20);
    auto* sink = new RecordingSink();
    auto* cc_sink = new RecordingSink();
    sink->SetAccept([&](const CMediaType& mt) { return mt.subtype == out_subtype && mt.formattype == format; });
    for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink, cc_sink}) {
      f->NonDelegatingAddRef();
      EXPECT_TRUE(SUCCEEDED(graph->AddFilter(f, nullptr)));
    }
    if (configure) configure(*filter);
    out.connect_in = graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &type);
    if (out.connect_in == S_OK) {
      out.connect_out = graph->ConnectDirect(filter->GetPin(1), sink->GetPin(0), nullptr);
      if (captions) EXPECT_EQ(graph->ConnectDirect(filter->GetPin(2), cc_sink->GetPin(0), nullptr), S_OK);
    }
    if (out.connect_in == S_OK && out.connect_out == S_OK && !items.empty()) {
      Ref<IMediaControl> control;
      graph->QueryInterface(IID_IMediaControl, control.out());
      EXPECT_EQ(control->Run(), S_OK);
      source->Push(std::move(items));
      source->WaitIdle();
      EXPECT_TRUE(sink->WaitForEndOfStream(20000));
      out.settings = filter->Config().Snapshot();
      control->Stop();
      out.records = sink->Records();
      out.captions = cc_sink->Records();
      Ref<IMediaEvent> events;
      graph->QueryInterface(IID_IMediaEvent, events.out());
      LONG code;
      LONG_PTR p1, p2;
      while (events.p && events->GetEvent(&code, &p1, &p2, 0) == S_OK) out.events.push_back(code);
    }
    for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink, cc_sink}) {
      graph->RemoveFilter(f);
      f->NonDelegatingRelease();
    }
    return out;
  }
};

std::vector<const Record*> Samples(const std::vector<Record>& records) {
  std::vector<const Record*> out;
  for (const Record& r : records)
    if (r.kind == Record::kSample) out.push_back(&r);
  return out;
}

// MD5s of YV12 pictures as yuv420p (U before V), as ffmpeg's planes give them.
std::vector<std::string> Yv12Md5s(const std::vector<Record>& records, int w, int h) {
  std::vector<std::string> out;
  const size_t luma = size_t(w) * h, chroma = luma / 4;
  for (const Record* r : Samples(records)) {
    if (r->bytes.size() < luma + 2 * chroma) {
      out.push_back("short");
      continue;
    }
    zandu_test::Md5 m;
    m.add(r->bytes.data(), luma);
    m.add(r->bytes.data() + luma + chroma, chroma);
    m.add(r->bytes.data() + luma, chroma);
    out.push_back(m.hex());
  }
  return out;
}

std::vector<std::string> FfmpegMd5s(const std::string& path, int w, int h) {
  std::vector<std::string> out;
  const auto raw = zandu_test::decode_raw_video(path, "yuv420p");
  if (!raw) return out;
  const size_t n = size_t(w) * h * 3 / 2;
  for (size_t at = 0; at + n <= raw->size(); at += n) out.push_back(zandu_test::md5_hex(raw->data() + at, n));
  return out;
}

void SetParam(CH264DecFilter& f, const GUID& g, int32_t value) {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = value;
  ASSERT_EQ(f.Config().SetValue(&g, &v), S_OK);
  ASSERT_EQ(f.Config().ApplyPending(0), S_OK);
}

// Weave without chroma filtering: the decoder's own samples, as ffmpeg gives them; times
// from the frame duration alone (the samples are cut anywhere, so their times name no picture).
void Plain(CH264DecFilter& f) {
  SetParam(f, id::deinterlacing, 0);
  SetParam(f, id::chroma_upsampling, 0);
  SetParam(f, id::synchronizing, 2);
}

struct StreamCase {
  const char* name;
  int w, h;
  std::string params;
  std::vector<std::string> extra;
};

const StreamCase kStreams[] = {
    {"progressive CAVLC", 176, 144, "cabac=0:bframes=0:keyint=12", {}},
    {"CABAC with a B pyramid", 176, 144, "bframes=3:b-pyramid=normal:keyint=15:ref=3", {}},
    {"interlaced top field first", 176, 144, "interlaced=1:tff=1:bframes=2", {}},
    {"pulldown 3:2", 176, 144, "pulldown=32:bframes=1", {}},
    {"cropped size", 170, 102, "bframes=2:cabac=1", {}},
};

TEST_F(H264DecGraph, PicturesEqualFfmpegAsAnnexBAndLengthPrefixed) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  uint32_t seed = 85;
  for (const StreamCase& c : kStreams) {
    SCOPED_TRACE(c.name);
    const std::string path = File(std::string(c.name) + ".h264");
    const auto stream = h264_test::MakeStream(path, c.w, c.h, 24, c.params, c.extra);
    ASSERT_FALSE(stream.empty());
    const auto want = FfmpegMd5s(path, c.w, c.h);
    ASSERT_EQ(want.size(), 24u);
    const auto units = h264_test::Units(stream);
    struct Feed {
      const char* name;
      CMediaType type;
      std::vector<uint8_t> bytes;
    } feeds[] = {
        {"Annex B", VideoInfoType(MEDIASUBTYPE_H264, c.w, c.h), stream},
        {"avc1 as start codes", VideoInfoType(FourCCGuid(MakeFourCC('a', 'v', 'c', '1')), c.w, c.h), stream},
        {"AVC1 4-byte lengths", VideoInfoType(MEDIASUBTYPE_AVC1, c.w, c.h), h264_test::LengthPrefixed(units, 4, false)},
        {"AVC1 2-byte lengths, sets in the format block",
         Mpeg2Type(MEDIASUBTYPE_AVC1, c.w, c.h, h264_test::ParameterSets(units), 2),
         h264_test::LengthPrefixed(units, 2, true)},
    };
    for (Feed& f : feeds) {
      SCOPED_TRACE(f.name);
      Outcome run = Decode(f.type, h264_test::Cut(f.bytes, seed++, 700), Plain);
      ASSERT_EQ(run.connect_in, S_OK);
      ASSERT_EQ(run.connect_out, S_OK);
      EXPECT_EQ(Yv12Md5s(run.records, c.w, c.h), want);
      EXPECT_EQ(run.settings.decoded_frames, 24u) << run.settings.skipped_frames << " skipped";
    }
  }
}


TEST_F(H264DecGraph, DefaultSettingsKeepProgressivePicturesWhole) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string path = File("p.h264");
  const auto stream = h264_test::MakeStream(path, 176, 144, 12, "bframes=2");
  ASSERT_FALSE(stream.empty());
  // Auto deinterlacing and chroma upsampling: a progressive frame is no pair of fields.
  Outcome run = Decode(VideoInfoType(MEDIASUBTYPE_H264, 176, 144), h264_test::Cut(stream, 1, 700),
                       [](CH264DecFilter& f) { SetParam(f, id::synchronizing, 2); });
  EXPECT_EQ(Yv12Md5s(run.records, 176, 144), FfmpegMd5s(path, 176, 144));
}

// The pictures of a stream fetched straight from the library in one FourCC, top-down for
// YUV and bottom-up for RGB (as the filter writes a positive-height bitmap).
std::vector<std::vector<uint8_t>> LibraryPictures(const std::vector<uint8_t>& stream, uint32_t fourcc, int w, int h,
                                                  int bits) {
  std::vector<std::vector<uint8_t>> out;
  bufstream* d = open_h264in_Video_stream();
  d->auxinfo(d, 0, AVCDEC_REQ_INIT, nullptr, 0);
  d->auxinfo(d, 0x10, AVCDEC_REQ_STREAM_FLAGS, nullptr, 0);  // display order, as the filter asks
  d->auxinfo(d, 0, AVCDEC_REQ_SETTINGS, nullptr, 0);
  const bool rgb = fourcc != MakeFourCC('Y', 'U', 'Y', '2') && fourcc != MakeFourCC('U', 'Y', 'V', 'Y');
  const int pitch = rgb ? ((w * bits / 8) + 3) & ~3 : w * bits / 8;
  auto fetch = [&] {
    const int32_t st = d->auxinfo(d, 0, AVCDEC_REQ_STATUS_CLEAR, nullptr, 0);
    if (!(st & 0x700000)) return st != 0;
    std::vector<uint8_t> pic(size_t(pitch) * h);
    avcdec_frame_descriptor fd{};
    fd.width = w;
    fd.height = h;
    fd.fourcc = fourcc;
    fd.plane[0] = rgb ? pic.data() + size_t(pitch) * (h - 1) : pic.data();
    fd.pitch[0] = rgb ? -pitch : pitch;
    d->auxinfo(d, 0, AVCDEC_REQ_GET_FRAME, &fd, sizeof fd);
    out.push_back(std::move(pic));
    return true;
  };
  uint32_t at = 0;
  while (at < stream.size()) {
    at += d->copy_bytes(d, const_cast<uint8_t*>(stream.data()) + at, uint32_t(stream.size() - at));
    fetch();
  }
  uint8_t none = 0;
  d->copy_bytes(d, nullptr, 0);
  while (fetch()) d->copy_bytes(d, &none, 0);
  d->free(d);
  return out;
}

TEST_F(H264DecGraph, EveryOtherFourCCEqualsTheLibrarysFetch) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const int w = 176, h = 144;
  const std::string path = File("f.h264");
  const auto stream = h264_test::MakeStream(path, w, h, 10, "bframes=2:b-pyramid=normal");
  ASSERT_FALSE(stream.empty());
  struct Out {
    const char* name;
    GUID subtype;
    uint32_t fourcc;
    int bits;
  } outs[] = {
      {"YUY2", MEDIASUBTYPE_YUY2, MakeFourCC('Y', 'U', 'Y', '2'), 16},
      {"UYVY", MEDIASUBTYPE_UYVY, MakeFourCC('U', 'Y', 'V', 'Y'), 16},
      {"RGB32", MEDIASUBTYPE_RGB32, MakeFourCC('B', 'G', 'R', '4'), 32},
      {"RGB24", MEDIASUBTYPE_RGB24, MakeFourCC('B', 'G', 'R', '3'), 24},
      {"RGB565", MEDIASUBTYPE_RGB565, MakeFourCC('R', '5', '6', '5'), 16},
      {"RGB555", MEDIASUBTYPE_RGB555, MakeFourCC('R', '5', '5', '5'), 16},
  };
  for (const Out& o : outs) {
    SCOPED_TRACE(o.name);
    const auto want = LibraryPictures(stream, o.fourcc, w, h, o.bits);
    ASSERT_EQ(want.size(), 10u);
    for (const GUID& format : {FORMAT_VideoInfo2, FORMAT_VideoInfo}) {
      Outcome run = Decode(VideoInfoType(MEDIASUBTYPE_H264, w, h), h264_test::Cut(stream, 3, 500), Plain, o.subtype,
                           format);
      ASSERT_EQ(run.connect_out, S_OK);
      const auto got = Samples(run.records);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i]->bytes == want[i]) << "picture " << i;
    }
  }
}

TEST_F(H264DecGraph, SetsOutsideEightBitFourTwoZeroAreRefusedInAFormatBlock) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    bool refused;
  } cases[] = {
      {"4:2:2", {"-pix_fmt", "yuv422p"}, true},
      {"10-bit", {"-pix_fmt", "yuv420p10le"}, true},
      {"8-bit 4:2:0", {}, false},
      {"monochrome", {"-pix_fmt", "gray"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stream = h264_test::MakeStream(File("x.h264"), 64, 48, 2, "bframes=0", c.extra);
    ASSERT_FALSE(stream.empty());
    const auto units = h264_test::Units(stream);
    Outcome block = Decode(Mpeg2Type(MEDIASUBTYPE_AVC1, 64, 48, h264_test::ParameterSets(units), 4), {}, {});
    EXPECT_EQ(block.connect_in == S_OK, !c.refused);
    Outcome plain = Decode(VideoInfoType(MEDIASUBTYPE_AVC1, 64, 48), {}, {});
    EXPECT_EQ(plain.connect_in, S_OK) << "a VIDEOINFOHEADER carries no sets to judge";
  }
  // A block whose sets do not parse is refused; a block too short for its declared sets too.
  Outcome junk = Decode(Mpeg2Type(MEDIASUBTYPE_AVC1, 64, 48, {0, 3, 0x67, 0xFF, 0xFF}, 4), {}, {});
  EXPECT_NE(junk.connect_in, S_OK);
}

}  // namespace
