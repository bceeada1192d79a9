// The filter in a graph: libx264 streams from a push source, as Annex B cut anywhere and as
// length-prefixed units, through the filter into a recording sink; every picture against
// ffmpeg's decode. Also the media types, times, quality levels and captions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <functional>
#include <map>

#include "H264DecFilter.h"
#include "H264DecModule.h"
#include "com/api.h"
#include "dshow/testsupport/com_ref.h"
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

using zandu::dshowtest::Ref;

using h264_test::VideoInfoType;

// Builds a type whose format block carries the parameter sets behind the fixed header. For AVC1
// input the flags give the size of the length prefix in bytes, so the callers pass 2 or 4 to match
// their data.
CMediaType Mpeg2Type(const GUID& subtype, int w, int h, const std::vector<uint8_t>& sets, DWORD flags) {
  // 132 is the offset of dwSequenceHeader in MPEG2VIDEOINFO, not the structure's size, which
  // includes that array's first element. The sets must start exactly there, and cbSequenceHeader
  // must give their length.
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

// The result of one Decode. The connection results start as E_FAIL, so a connection that was never
// tried does not look like a success; the lists stay empty when nothing was run.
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
  bool stall_sink_ = false;  // the sink holds every sample until a flush or stop

  // Pushes `items` of `type` through a filter set up by `configure` into a sink taking
  // `out_subtype` (in `format`), and a caption sink when `captions`.
  Outcome Decode(const CMediaType& type, std::vector<PushItem> items, const std::function<void(CH264DecFilter&)>& configure,
             const GUID& out_subtype = MEDIASUBTYPE_YV12, const GUID& format = FORMAT_VideoInfo2,
             bool captions = false, bool clock = true,
             const std::function<void(CH264DecFilter&, RecordingSink&)>& running = {},
             const std::function<void(PushSource&, RecordingSink&)>& then = {}) {
    Outcome out;
    Ref<IGraphBuilder> graph;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()), S_OK);
    // Decode returns a value, so a fatal assertion cannot be used in it; it reports the failure
    // and leaves early instead.
    if (!graph.p) return out;
    HRESULT hr = S_OK;
    auto* filter = new CH264DecFilter(nullptr, &hr, "/test/h264vd_tests");
    auto* source = new PushSource(type, 4, 1 << 20);
    auto* sink = new RecordingSink();
    auto* cc_sink = new RecordingSink();
    // The sink takes just this subtype and format block, which makes the output connection prove
    // that the filter offers the pair.
    sink->SetAccept([&](const CMediaType& mt) { return mt.subtype == out_subtype && mt.formattype == format; });
    sink->SetStall(stall_sink_);
    for (CBaseFilter* f : std::initializer_list<CBaseFilter*>{source, filter, sink, cc_sink}) {
      // A reference of the test's own keeps the filters alive past RemoveFilter, until the loop at
      // the end releases them.
      f->NonDelegatingAddRef();
      EXPECT_TRUE(SUCCEEDED(graph->AddFilter(f, nullptr)));
    }
    // The settings are applied before either pin connects, so they are in force when the output
    // type is negotiated.
    if (configure) configure(*filter);
    out.connect_in = graph->ConnectDirect(source->GetPin(0), filter->GetPin(0), &type);
    if (out.connect_in == S_OK) {
      out.connect_out = graph->ConnectDirect(filter->GetPin(1), sink->GetPin(0), nullptr);
      if (captions) {
        EXPECT_EQ(graph->ConnectDirect(filter->GetPin(2), cc_sink->GetPin(0), nullptr), S_OK);
      }
    }
    // An empty item list makes this a pure connection test: the graph never runs and only the
    // connection results count.
    if (out.connect_in == S_OK && out.connect_out == S_OK && !items.empty()) {
      if (!clock) {
        Ref<IMediaFilter> mf;
        graph->QueryInterface(IID_IMediaFilter, mf.out());
        // Removing the clock must come before Run. Pictures with negative times are dropped with a
        // clock and delivered without one.
        if (mf.p) mf->SetSyncSource(nullptr);
      }
      Ref<IMediaControl> control;
      graph->QueryInterface(IID_IMediaControl, control.out());
      EXPECT_EQ(control->Run(), S_OK);
      source->Push(std::move(items));
      // The callbacks run while the graph is running. The second also gets the source, so it can
      // flush and push again before the wait for the end of stream.
      if (running) running(*filter, *sink);
      if (then) then(*source, *sink);
      source->WaitIdle();
      EXPECT_TRUE(sink->WaitForEndOfStream(20000));
      out.settings = filter->Config().Snapshot();
      control->Stop();
      // The records are read after Stop, when the graph no longer streams into the sinks.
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

// The answer points into the given vector, so that vector must outlive it and must not grow
// meanwhile.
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
    // A picture that is too small adds a word no MD5 equals. The comparison then fails at that
    // picture, and the later ones keep their positions.
    if (r->bytes.size() < luma + 2 * chroma) {
      out.push_back("short");
      continue;
    }
    zandu_test::Md5 m;
    // YV12 stores V before U, so the second chroma plane is hashed first. At 176 by 144 luma is
    // 25344 bytes and a chroma plane 6336, so U starts at 31680 and V at 25344.
    m.add(r->bytes.data(), luma);
    m.add(r->bytes.data() + luma + chroma, chroma);
    m.add(r->bytes.data() + luma, chroma);
    out.push_back(m.hex());
  }
  return out;
}

// Hashes ffmpeg's decode picture by picture. A failed decode gives an empty list, which would
// equal an empty run, so callers need a check of the count somewhere.
std::vector<std::string> FfmpegMd5s(const std::string& path, int w, int h) {
  std::vector<std::string> out;
  const auto raw = zandu_test::decode_raw_video(path, "yuv420p");
  if (!raw) return out;
  const size_t n = size_t(w) * h * 3 / 2;
  for (size_t at = 0; at + n <= raw->size(); at += n) out.push_back(zandu_test::md5_hex(raw->data() + at, n));
  return out;
}

// Sets one enumerated value and applies it at once. A fatal assertion here leaves only this
// function, so the test goes on. It demands S_OK, so a change expected to be refused has to be
// made by hand.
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
  // Deinterlacing and chroma upsampling must both be off. Weave alone lets the default upsampling
  // through, and H264DecFlagWord gives 0x410; with both off it gives 0x10.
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

// Each row exercises another part of decoding. The last has a size that is no multiple of 16: 170
// by 102 is coded as 176 by 112, so the result is right only if the cropping is honoured.
const StreamCase kStreams[] = {
    {"progressive CAVLC", 176, 144, "cabac=0:bframes=0:keyint=12", {}},
    {"CABAC with a B pyramid", 176, 144, "bframes=3:b-pyramid=normal:keyint=15:ref=3", {}},
    {"interlaced top field first", 176, 144, "interlaced=1:tff=1:bframes=2", {}},
    {"pulldown 3:2", 176, 144, "pulldown=32:bframes=1", {}},
    {"cropped size", 170, 102, "bframes=2:cabac=1", {}},
};

// Sends each stream in four packagings and expects identical pictures from all of them, since the
// packaging must not affect decoding. The caller's sets reach the filter inside the data or in the
// format block.
TEST_F(H264DecGraph, PicturesEqualFfmpegAsAnnexBAndLengthPrefixed) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  // Raised for each run, so the 20 runs use the seeds 85 to 104 and cut their data differently,
  // yet the same way in each test run.
  uint32_t seed = 85;
  for (const StreamCase& c : kStreams) {
    SCOPED_TRACE(c.name);
    const std::string path = File(std::string(c.name) + ".h264");
    const auto stream = h264_test::MakeStream(path, c.w, c.h, 24, c.params, c.extra);
    ASSERT_FALSE(stream.empty());
    const auto want = FfmpegMd5s(path, c.w, c.h);
    // Keeps a failed ffmpeg decode, which gives an empty list, from passing as a match.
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
      // The filter's own counter must agree with the delivered pictures; the skipped count is
      // printed to show where missing ones went.
      EXPECT_EQ(run.settings.decoded_frames, 24u) << run.settings.skipped_frames << " skipped";
    }
  }
}


// Unlike Plain, this leaves deinterlacing at Auto, which resolves to field interpolation, and
// chroma upsampling on. The output must still equal ffmpeg's, which shows that neither touches
// progressive frames.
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

// Decodes the stream directly, without the filter or a graph, and moves each picture out of the
// callback so that its bytes are not copied.
std::vector<std::vector<uint8_t>> LibraryPictures(const std::vector<uint8_t>& stream, uint32_t fourcc, int w, int h,
                                                  int bits) {
  std::vector<std::vector<uint8_t>> out;
  h264_test::DecodeDirect(stream, fourcc, w, h, bits, 0, [&](std::vector<uint8_t>&& p) { out.push_back(std::move(p)); });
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
    // The reference is the decoding library's own output in that pixel format, not ffmpeg's. A
    // colour conversion may round differently elsewhere, and this test asks only whether the
    // filter passes the library's bytes on unchanged.
    const auto want = LibraryPictures(stream, o.fourcc, w, h, o.bits);
    ASSERT_EQ(want.size(), 10u);
    // Both format blocks must give the same bytes, so the six pixel formats make twelve runs.
    for (const GUID& format : {FORMAT_VideoInfo2, FORMAT_VideoInfo}) {
      Outcome run = Decode(VideoInfoType(MEDIASUBTYPE_H264, w, h), h264_test::Cut(stream, 3, 500), Plain, o.subtype,
                           format);
      ASSERT_EQ(run.connect_out, S_OK);
      const auto got = Samples(run.records);
      ASSERT_EQ(got.size(), want.size());
      // Compared inside EXPECT_TRUE so that a failure prints the picture's number and not two
      // whole pictures.
      for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i]->bytes == want[i]) << "picture " << i;
    }
  }
}

// No data is pushed: the decision is made when the input connects. Sets in the format block can be
// judged at that moment, so 4:2:2 and 10-bit streams are turned away, while monochrome is accepted
// like 8-bit 4:2:0.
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


// An access unit a sample, each with its time (decoding order; x264 without B frames keeps
// display order).
std::vector<PushItem> AccessUnits(const std::vector<uint8_t>& stream, REFERENCE_TIME t0, REFERENCE_TIME d,
                                  const std::function<void(std::vector<uint8_t>&, int)>& edit = {}) {
  std::vector<PushItem> items;
  std::vector<uint8_t> pending;
  int pictures = 0;
  for (const auto& u : h264_test::Units(stream)) {
    // The low five bits of the first byte are the unit's type. Types 1 and 5 are slices; other
    // units, such as parameter sets, wait in pending and travel with the slice that follows.
    const int type = u[0] & 0x1F;
    pending.insert(pending.end(), {0, 0, 0, 1});
    pending.insert(pending.end(), u.begin(), u.end());
    // A slice closes the access unit, so this works only for streams with one slice a picture;
    // more slices would become separate items with times of their own. Units after the last slice
    // are not sent.
    if (type == 1 || type == 5) {
      // The edit sees the whole access unit with its start codes, before the bytes move into the
      // item, and may change its length.
      if (edit) edit(pending, pictures);
      PushItem it;
      it.bytes = std::move(pending);
      // A moved-from vector has no promised content, so it is emptied before the next unit is
      // gathered.
      pending.clear();
      // With t0 = 1000000 and d = 400000, picture 3 starts at 1000000 + 3 * 400000 = 2200000.
      it.start = t0 + pictures * d;
      it.stop = *it.start + d;
      items.push_back(std::move(it));
      ++pictures;
    }
  }
  PushItem eos;
  eos.kind = PushItem::kEndOfStream;
  items.push_back(eos);
  return items;
}

// Runs one stream of eight pictures under different timing rules. It has no B pictures, so picture
// i in coding order is also picture i on display and its expected time follows from i alone.
TEST_F(H264DecGraph, TimesAndDrops) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto stream = h264_test::MakeStream(File("t.h264"), 64, 48, 8, "bframes=0:keyint=4");
  ASSERT_FALSE(stream.empty());
  // Timed access units: the pictures take the samples' times.
  Outcome timed = Decode(VideoInfoType(MEDIASUBTYPE_H264, 64, 48), AccessUnits(stream, 1000000, 400000), {});
  auto samples = Samples(timed.records);
  ASSERT_EQ(samples.size(), 8u);
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i]->start, 1000000 + REFERENCE_TIME(i) * 400000);
    EXPECT_EQ(samples[i]->stop, samples[i]->start + 400000);
  }
  EXPECT_TRUE(samples[0]->flags & AM_SAMPLE_DATADISCONTINUITY);
  EXPECT_FALSE(samples[1]->flags & AM_SAMPLE_DATADISCONTINUITY) << "the mark goes with the first sample only";
  // Untimed data: negative times, dropped with a clock and delivered without one.
  Outcome clocked = Decode(VideoInfoType(MEDIASUBTYPE_H264, 64, 48), h264_test::Cut(stream, 9, 100000), {});
  auto untimed = h264_test::Cut(stream, 9, 100000);
  untimed[0].start.reset();
  untimed[0].stop.reset();
  clocked = Decode(VideoInfoType(MEDIASUBTYPE_H264, 64, 48), untimed, {});
  EXPECT_EQ(Samples(clocked.records).size(), 0u);
  // The dropped pictures are counted as skipped, so all eight are accounted for although none
  // reached the sink.
  EXPECT_EQ(clocked.settings.skipped_frames, 8u);
  Outcome free_run = Decode(VideoInfoType(MEDIASUBTYPE_H264, 64, 48), untimed, {}, MEDIASUBTYPE_YV12,
                            FORMAT_VideoInfo2, false, false);
  samples = Samples(free_run.records);
  ASSERT_EQ(samples.size(), 8u);
  // The time is still negative, which shows that the missing clock let the picture through and not
  // a corrected time.
  EXPECT_LT(samples[0]->start, 0);
  // Synchronizing off: from 0, each by its duration.
  Outcome off = Decode(VideoInfoType(MEDIASUBTYPE_H264, 64, 48), AccessUnits(stream, 5000000, 400000),
                       [](CH264DecFilter& f) { SetParam(f, id::synchronizing, 2); });
  samples = Samples(off.records);
  ASSERT_EQ(samples.size(), 8u);
  // The samples were pushed from 5000000 on; a first picture at 0 shows that their times were
  // ignored.
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i]->start, REFERENCE_TIME(i) * 400000);
  // Fixed rate: 10,000,000 / rate each.
  Outcome fixed = Decode(VideoInfoType(MEDIASUBTYPE_H264, 64, 48), AccessUnits(stream, 0, 400000), [](CH264DecFilter& f) {
    SetParam(f, id::synchronizing, 2);
    SetParam(f, id::rate, 2);
    // The fixed rate is a floating-point parameter, so it needs a VT_R8 value and cannot go
    // through SetParam.
    VARIANT v{};
    v.vt = VT_R8;
    v.dblVal = 50.0;
    f.Config().SetValue(&id::fixed_rate, &v);
    f.Config().ApplyPending(0);
  });
  samples = Samples(fixed.records);
  ASSERT_EQ(samples.size(), 8u);
  // At 50 pictures a second each lasts 10,000,000 / 50 = 200000, so picture 3 starts at 600000.
  // The default rate of 25 would give 400000, the same as the pushed times, and prove nothing.
  EXPECT_EQ(samples[3]->start, 3 * 200000);
}

// Each interlaced frame becomes two pictures that share its duration: 400000 is split into twice
// 200000, so sample 5 runs from 1000000 to 1200000. Six frames give twelve samples, but
// decoded_frames still counts frames.
TEST_F(H264DecGraph, DoubleRateSplitsInterlacedFrames) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto stream = h264_test::MakeStream(File("i.h264"), 64, 48, 6, "interlaced=1:tff=1:bframes=0");
  ASSERT_FALSE(stream.empty());
  Outcome run = Decode(VideoInfoType(MEDIASUBTYPE_H264, 64, 48), AccessUnits(stream, 0, 400000), [](CH264DecFilter& f) {
    SetParam(f, id::synchronizing, 2);
    SetParam(f, id::double_rate, 1);
  });
  const auto samples = Samples(run.records);
  ASSERT_EQ(samples.size(), 12u);
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i]->start, REFERENCE_TIME(i) * 200000);
    EXPECT_EQ(samples[i]->stop, REFERENCE_TIME(i + 1) * 200000);
  }
  EXPECT_EQ(run.settings.decoded_frames, 6u);
}

// Reports growing lateness through the sink and reads the skip level after each message. Lateness
// is measured in picture durations of 400000, and the limits are tested one unit past 10, 50 and
// 100 of them.
TEST_F(H264DecGraph, QualityMessagesSetTheSkipLevel) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto stream = h264_test::MakeStream(File("q.h264"), 64, 48, 2, "bframes=0");
  const REFERENCE_TIME t = 400000;
  std::vector<int32_t> levels;
  Outcome run = Decode(VideoInfoType(MEDIASUBTYPE_H264, 64, 48), AccessUnits(stream, 0, t), {}, MEDIASUBTYPE_YV12,
                       FORMAT_VideoInfo2, false, true, [&](CH264DecFilter& f, RecordingSink& sink) {
                         // Once the pictures are through: a picture dropped at level 3 lowers
                         // the level itself, which between two messages would make the second
                         // one a change.
                         ASSERT_TRUE(sink.WaitForEndOfStream(20000));
                         // Exactly 10 durations late still gives level 0, and one unit more gives
                         // 1. The repeated value must leave level 3 alone, and -1, an early
                         // picture, returns it to 0.
                         for (REFERENCE_TIME late : std::vector<REFERENCE_TIME>{10 * t, 10 * t + 1, 50 * t + 1, 100 * t + 1, 100 * t + 1, -1}) {
                           Quality q{Famine, 1000, late, 0};
                           EXPECT_EQ(sink.SendQuality(q), S_OK);
                           levels.push_back(f.SkipLevel());
                         }
                       });
  EXPECT_EQ(levels, (std::vector<int32_t>{0, 1, 2, 3, 3, 0}));
  // The levels change from 0 to 1, 1 to 2, 2 to 3 and 3 to 0. The first and fifth messages change
  // nothing and so send no event.
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), EC_QUALITY_CHANGE), 4) << "one per change";
  // Under any other quality setting the message goes upstream.
  std::vector<HRESULT> results;
  Decode(VideoInfoType(MEDIASUBTYPE_H264, 64, 48), AccessUnits(stream, 0, t),
         [](CH264DecFilter& f) { SetParam(f, id::quality, 1); }, MEDIASUBTYPE_YV12, FORMAT_VideoInfo2, false, true,
         [&](CH264DecFilter& f, RecordingSink& sink) {
           // This lateness gave level 3 above; with quality 1, Skip none, the level has to stay 0.
           Quality q{Famine, 1000, 100 * t + 1, 0};
           sink.SendQuality(q);
           results.push_back(f.SkipLevel());
         });
  EXPECT_EQ(results, std::vector<HRESULT>{0});
}

// Without and with libx264's B pyramid, whose middle B pictures are references: "Skip B"
// shows the I and P pictures as ffmpeg decodes them.
TEST_F(H264DecGraph, SkipBDeliversExactlyTheOtherPictures) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const std::string pyramid : {"none", "normal"}) {
    SCOPED_TRACE(pyramid);
    const std::string path = File("b_" + pyramid + ".h264");
    // With b-adapt=0 x264 places its B pictures in a regular pattern instead of choosing by
    // content, so the stream is sure to have some to skip.
    const auto stream =
        h264_test::MakeStream(path, 96, 64, 20, "bframes=3:b-adapt=0:keyint=10:b-pyramid=" + pyramid);
    ASSERT_FALSE(stream.empty());
    const auto frames = zandu_test::probe_frames(path);
    const auto want_all = FfmpegMd5s(path, 96, 64);
    // The two lists are matched by index below, so probing and decoding must report the same
    // number of frames.
    ASSERT_EQ(frames.size(), want_all.size());
    std::vector<std::string> want;
    for (size_t i = 0; i < frames.size(); ++i)
      if (frames[i].at("pict_type") != "B") want.push_back(want_all[i]);
    // Without this check a stream that has no B pictures would pass without skipping anything.
    ASSERT_LT(want.size(), frames.size());
    Outcome run = Decode(VideoInfoType(MEDIASUBTYPE_H264, 96, 64), h264_test::Cut(stream, 4, 900), [](CH264DecFilter& f) {
      Plain(f);
      SetParam(f, id::quality, 3);
    });
    EXPECT_EQ(Yv12Md5s(run.records, 96, 64), want);
    EXPECT_EQ(run.settings.skipped_frames, frames.size() - want.size());
  }
}

// An SEI of registered user data holding one A/53 caption pair.
std::vector<uint8_t> CaptionSei(uint8_t a, uint8_t b) {
  // Only a and b vary, so the message keeps one length and its inner size byte can stay constant.
  return {0, 0, 0, 1, 0x06, 0x04, 14, 0xB5, 0x00, 0x31, 'G', 'A', '9', '4', 0x03, 0x41, 0xFF, 0xFC, a, b, 0xFF, 0x80};
}

TEST_F(H264DecGraph, CaptionPinGivesEachPicturesFirstPair) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto stream = h264_test::MakeStream(File("c.h264"), 64, 48, 6, "bframes=0");
  ASSERT_FALSE(stream.empty());
  // Each access unit gets a caption SEI right before its slice.
  auto items = AccessUnits(stream, 0, 400000, [](std::vector<uint8_t>& au, int n) {
    // Starts at the end, so that the message would be appended if no slice were found.
    size_t slice = au.size();
    for (size_t i = 0; i + 4 < au.size(); ++i)
      if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1 && ((au[i + 3] & 0x1F) == 1 || (au[i + 3] & 0x1F) == 5)) {
        // The search finds the three-byte start code. When a zero stands before it, the code is a
        // four-byte one and the insertion point moves back by one; otherwise the message would
        // split the start code.
        slice = i > 0 && au[i - 1] == 0 ? i - 1 : i;
        break;
      }
    // Picture 2 gets 0x12 0x92, so a pair delivered with the wrong picture is noticed.
    const auto sei = CaptionSei(static_cast<uint8_t>(0x10 + n), static_cast<uint8_t>(0x90 + n));
    au.insert(au.begin() + static_cast<long>(slice), sei.begin(), sei.end());
  });
  Outcome run = Decode(VideoInfoType(MEDIASUBTYPE_H264, 64, 48), items, {}, MEDIASUBTYPE_YV12, FORMAT_VideoInfo2, true);
  const auto pictures = Samples(run.records);
  const auto pairs = Samples(run.captions);
  ASSERT_EQ(pictures.size(), 6u);
  ASSERT_EQ(pairs.size(), 6u);
  for (size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(pairs[i]->bytes, (std::vector<BYTE>{BYTE(0x10 + i), BYTE(0x90 + i)}));
    // A caption sample always starts at 0 here; only its stop time follows the picture, so
    // consumers cannot take its start for the picture's.
    EXPECT_EQ(pairs[i]->start, 0);
    EXPECT_EQ(pairs[i]->stop, pictures[i]->stop);
  }
  // Without a caption connection nothing is asked for and the pictures still come.
  Outcome none = Decode(VideoInfoType(MEDIASUBTYPE_H264, 64, 48), items, {});
  EXPECT_EQ(Samples(none.records).size(), 6u);
}

// Checks what a host sees of a filter outside a graph: pins, names, vendor text, property pages
// and interfaces. The filter has no input connection until the last step, which uses a graph of
// its own.
TEST_F(H264DecGraph, IdentityPinsAndTypes) {
  HRESULT hr = S_OK;
  auto* filter = new CH264DecFilter(nullptr, &hr, "/test/h264vd_tests");
  filter->NonDelegatingAddRef();
  IPin* pin = nullptr;
  struct PinName {
    const char16_t* id;
    int index;
  } names[] = {{u"In", 0}, {u"Out", 1}, {u"~", 2}};
  // The caption pin is found under "~", but its QueryId answers "Out" like the video pin. An
  // identifier read from it therefore leads back to the video pin, which is why the check below
  // tests only for index 0.
  for (const PinName& n : names) {
    ASSERT_EQ(filter->FindPin(n.id, &pin), S_OK);
    EXPECT_EQ(pin, static_cast<IPin*>(filter->GetPin(n.index)));
    LPWSTR text = nullptr;
    pin->QueryId(&text);
    EXPECT_EQ(std::u16string(text), n.index == 0 ? u"In" : u"Out");
    // The identifier is allocated for the caller, who frees it; the pin from FindPin is a
    // reference that must be released too.
    CoTaskMemFree(text);
    pin->Release();
  }
  EXPECT_EQ(filter->FindPin(u"Video", &pin), VFW_E_NOT_FOUND);
  FILTER_INFO info{};
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Korvane AVC/H.264 Video Decoder");
  LPWSTR vendor = nullptr;
  ASSERT_EQ(filter->QueryVendorInfo(&vendor), S_OK);
  EXPECT_EQ(std::u16string(vendor), u" ");
  CoTaskMemFree(vendor);
  CAUUID pages{};
  ASSERT_EQ(filter->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 2u);
  EXPECT_EQ(pages.pElems[0], (GUID{0xBA76D9D5, 0xE8CA, 0x40AD, {0xBB, 0xAF, 0x81, 0x8F, 0x21, 0xEB, 0xF2, 0xF3}}));
  CoTaskMemFree(pages.pElems);
  void* p = nullptr;
  EXPECT_EQ(filter->NonDelegatingQueryInterface(IID_IModuleConfig, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(filter->NonDelegatingQueryInterface(IID_IMediaSeeking, &p), E_NOINTERFACE);
  // Output types need a connected input; then a bitmap narrower than the picture is refused.
  CMediaType mt;
  // The output types are derived from the input, so without one the list is empty and a check
  // reports a wrong state, not an unsuitable type.
  EXPECT_EQ(filter->GetPin(1)->GetMediaType(0, &mt), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(filter->GetPin(1)->CheckMediaType(&mt), E_UNEXPECTED);
  filter->NonDelegatingRelease();

  // Format type 1 offers VideoInfo2 blocks, the kind Decode's sink accepts by default, so the
  // connection must succeed.
  Outcome run = Decode(VideoInfoType(MEDIASUBTYPE_H264, 64, 48), {}, [](CH264DecFilter& f) {
    SetParam(f, id::format_type, 1);
  });
  ASSERT_EQ(run.connect_out, S_OK);
}

// Connects source and filter pin to pin without a graph, then asks the output pins about types
// without sending data.
TEST_F(H264DecGraph, OutputTypeChecks) {
  HRESULT hr = S_OK;
  auto* filter = new CH264DecFilter(nullptr, &hr, "/test/h264vd_tests");
  auto* source = new PushSource(VideoInfoType(MEDIASUBTYPE_H264, 64, 48));
  filter->NonDelegatingAddRef();
  source->NonDelegatingAddRef();
  const CMediaType in = VideoInfoType(MEDIASUBTYPE_H264, 64, 48);
  ASSERT_EQ(source->GetPin(0)->Connect(filter->GetPin(0), &in), S_OK);
  CBasePin* video = filter->GetPin(1);
  CMediaType mt;
  ASSERT_EQ(video->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(video->CheckMediaType(&mt), S_OK);
  // Edits the offered type in place, so the width is the only difference from the type accepted
  // just before: 63 against a picture width of 64.
  reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader.biWidth = 63;
  EXPECT_EQ(video->CheckMediaType(&mt), VFW_E_TYPE_NOT_ACCEPTED) << "one pixel narrower";
  // The default format setting offers both kinds of block. Entry 0 was used as a VideoInfo2 block;
  // entry 7 must already be a VideoInfo one.
  ASSERT_EQ(video->GetMediaType(7, &mt), S_OK);
  EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
  // Only the stated length shrinks; the buffer stays as it was. 60 bytes cannot hold a
  // VIDEOINFOHEADER, so the pin must refuse before reading past them. The true length is put back
  // afterwards.
  mt.cbFormat = 60;
  EXPECT_EQ(video->CheckMediaType(&mt), VFW_E_TYPE_NOT_ACCEPTED) << "a short block";
  mt.cbFormat = sizeof(VIDEOINFOHEADER);
  CMediaType cc;
  ASSERT_EQ(filter->GetPin(2)->GetMediaType(0, &cc), S_OK);
  const CMediaType standard = zandu::dshowtest::Line21Type();  // what an outside caption consumer asks for
  EXPECT_EQ(cc.majortype, standard.majortype);
  EXPECT_EQ(cc.subtype, standard.subtype);
  EXPECT_EQ(filter->GetPin(2)->CheckMediaType(&standard), S_OK);
  EXPECT_EQ(filter->GetPin(2)->GetMediaType(1, &cc), VFW_S_NO_MORE_ITEMS);
  // A DirectShow connection is held by both pins, each with a reference to the other, so both ends
  // must be disconnected before the filters are released.
  source->GetPin(0)->Disconnect();
  filter->GetPin(0)->Disconnect();
  source->NonDelegatingRelease();
  filter->NonDelegatingRelease();
}

// The same interlaced stream is sent twice, and only the deinterlacing setting differs. Weave
// expects 0x65 and setting 3 expects 0x05: the setting changes 0x60 and leaves the rest, which
// belongs to the stream.
TEST_F(H264DecGraph, InterlaceFlagsOfTheTffStream) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto stream = h264_test::MakeStream(File("w.h264"), 64, 48, 4, "interlaced=1:tff=1:bframes=0");
  ASSERT_FALSE(stream.empty());
  struct Row {
    const char* name;
    int32_t deinterlacing;
    DWORD interlace;
  } rows[] = {{"weave", 0, 0x65}, {"renderer", 3, 0x05}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Outcome run = Decode(VideoInfoType(MEDIASUBTYPE_H264, 64, 48), AccessUnits(stream, 0, 400000), [&](CH264DecFilter& f) {
      SetParam(f, id::synchronizing, 2);
      SetParam(f, id::deinterlacing, r.deinterlacing);
    });
    const auto samples = Samples(run.records);
    ASSERT_EQ(samples.size(), 4u);
    // Fatal, because the next lines read the type attached to the sample.
    ASSERT_TRUE(samples[0]->type.has_value()) << "the picture's interlace flags ride on its sample";
    ASSERT_EQ(samples[0]->type->formattype, FORMAT_VideoInfo2);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER2*>(samples[0]->type->pbFormat)->dwInterlaceFlags, r.interlace);
  }
}

TEST_F(H264DecGraph, ANewSizeWhileRunningChangesTheOutputFormat) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  auto first = h264_test::MakeStream(File("a.h264"), 96, 64, 4, "bframes=0");
  const auto second = h264_test::MakeStream(File("b.h264"), 64, 48, 4, "bframes=0");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // Joined end to end, the second stream's parameter sets arrive in the middle of the run and
  // bring the new size.
  first.insert(first.end(), second.begin(), second.end());
  Outcome run = Decode(VideoInfoType(MEDIASUBTYPE_H264, 96, 64), AccessUnits(first, 0, 400000), Plain);
  const auto samples = Samples(run.records);
  ASSERT_EQ(samples.size(), 8u);
  // The sample size shows the switch: 96 * 64 * 3 / 2 = 9216 bytes for the first four pictures and
  // 64 * 48 * 3 / 2 = 4608 for the rest.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(samples[i]->bytes.size(), i < 4 ? 96u * 64 * 3 / 2 : 64u * 48 * 3 / 2) << i;
  const auto want = FfmpegMd5s(File("b.h264"), 64, 48);
  // Five records hold the last four pictures and one record that is no sample, which the hashing
  // passes over.
  std::vector<Record> tail(run.records.end() - 5, run.records.end());
  EXPECT_EQ(Yv12Md5s(tail, 64, 48), want);
}

// Changes SMP from the running callback, before Decode stops the graph. OnParamsChanged then
// commits the old value again and ApplyPending reports the refusal.
TEST_F(H264DecGraph, SmpIsRefusedWhileRunning) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto stream = h264_test::MakeStream(File("s.h264"), 64, 48, 2, "bframes=0");
  HRESULT refused = S_OK;
  // Starts at a value the setting never takes, so a callback that did not run cannot pass the
  // check.
  int32_t threading = -1;
  Decode(VideoInfoType(MEDIASUBTYPE_H264, 64, 48), AccessUnits(stream, 0, 400000), {}, MEDIASUBTYPE_YV12,
         FORMAT_VideoInfo2, false, true, [&](CH264DecFilter& f, RecordingSink&) {
           VARIANT v{};
           v.vt = VT_I4;
           v.lVal = 0;
           // Done without SetParam, which would fail the test on the expected refusal.
           f.Config().SetValue(&id::smp, &v);
           refused = f.Config().ApplyPending(0);
           threading = f.Config().Snapshot().threading;
         });
  EXPECT_EQ(refused, E_FAIL);
  EXPECT_EQ(threading, 1) << "the decoder keeps its threading";
}

// Registers the filter from its module description, looks for the keys in the registry, then
// unregisters it and checks that the class and the category entry are gone.
TEST_F(H264DecGraph, Registration) {
  auto key_exists = [](const std::u16string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != 0) return false;
    RegCloseKey(k);
    return true;
  };
  const std::u16string clsid = u"{3D747404-4CA2-40B1-B1EF-DC94E5DA27C6}";
  // The outer GUID is the DirectShow filter category; the filter's own CLSID names its instance
  // under it.
  const std::u16string legacy = u"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + clsid;
  ASSERT_EQ(FilterFrameRegister(H264DecModuleDesc()), S_OK);
  EXPECT_TRUE(key_exists(u"CLSID\\" + clsid));
  EXPECT_TRUE(key_exists(legacy));
  // The first of these two is the property page that GetPages lists first.
  EXPECT_TRUE(key_exists(u"CLSID\\{BA76D9D5-E8CA-40AD-BBAF-818F21EBF2F3}"));
  EXPECT_TRUE(key_exists(u"CLSID\\{1BD19D1D-9333-45DE-9F43-98DD84472D72}"));
  // Pins are numbered from zero in three digits, so 002 is the third pin, the caption output.
  ASSERT_EQ(RegistryText(HKEY_CLASSES_ROOT, legacy + u"\\Pins\\002", u"Name"), u"~CC Out");
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, legacy + u"\\Pins\\002\\Types\\000", u"MajorType"),
            u"{670AEA80-3A82-11D0-B79B-00AA003767A7}");
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, legacy + u"\\Pins\\002\\Types\\000", u"SubType"),
            u"{6E8D4A22-310C-11D0-B79A-00AA003767A7}");
  ASSERT_EQ(FilterFrameUnregister(H264DecModuleDesc()), S_OK);
  EXPECT_FALSE(key_exists(legacy));
  EXPECT_FALSE(key_exists(u"CLSID\\" + clsid));
}

// Blocks the source's thread inside the sink, flushes from the test's thread and then sends the
// stream again. A flush that waited for the blocked delivery before releasing it would never
// return.
TEST_F(H264DecGraph, AFlushBehindABlockedRendererDoesNotHang) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const auto stream = h264_test::MakeStream(File("k.h264"), 64, 48, 10, "bframes=0");
  ASSERT_FALSE(stream.empty());
  bool stalled = false;
  HRESULT flushed = E_FAIL;
  // Set before Decode, which hands it to the sink before anything is connected.
  stall_sink_ = true;
  Outcome run = Decode(
      VideoInfoType(MEDIASUBTYPE_H264, 64, 48), AccessUnits(stream, 0, 400000),
      [](CH264DecFilter& f) { SetParam(f, id::synchronizing, 2); }, MEDIASUBTYPE_YV12, FORMAT_VideoInfo2, false, false,
      [&](CH264DecFilter&, RecordingSink& sink) {
        // The source's thread delivers into the filter, whose delivery blocks in the sink.
        for (int i = 0; i < 400 && !sink.StalledNow(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stalled = sink.StalledNow();
      },
      [&](PushSource& source, RecordingSink& sink) {
        // A seek's flush from the source's caller: it reaches the sink first, so the filter's
        // Receive returns and the flush ends; then the stream starts again.
        flushed = source.Flush();
        // Released before the second push; otherwise the first new sample would block as well and
        // the end of stream would not arrive.
        sink.SetStall(false);
        source.Push(AccessUnits(stream, 0, 400000));
      });
  EXPECT_TRUE(stalled);
  EXPECT_EQ(flushed, S_OK);
  // Exactly ten means the second stream came through whole and no picture from before the flush
  // was recorded with it.
  EXPECT_EQ(Samples(run.records).size(), 10u) << "the stream after the flush, whole";
}

}  // namespace
