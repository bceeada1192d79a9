// The pins' format blocks read at their byte offsets against ffprobe's streams, the sound
// pins' prepared alternative types, and the output pins' flow control in a running graph.
#include <chrono>
#include <cstring>
#include <thread>

#include "mp4demux_fixture.h"
#include "zandump4demux.h"

namespace mp4demux_test {
namespace {

using zandu_test::Fields;

uint64_t Le(const BYTE* p, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint32_t Fourcc(const char* t) { return MakeFourCC(t[0], t[1], t[2], t[3]); }

// "16:9" as its two numbers.
std::pair<uint64_t, uint64_t> Ratio(const std::string& s) {
  const size_t c = s.find(':');
  return {std::stoull(s.substr(0, c)), std::stoull(s.substr(c + 1))};
}

// The parameter sets of an avcC box, each behind its two-byte length: the MPEG2VIDEOINFO form.
std::vector<uint8_t> AvccParameterSets(const std::vector<uint8_t>& c) {
  std::vector<uint8_t> out;
  if (c.size() < 7) return out;
  size_t p = 5;
  for (int kind = 0; kind < 2 && p < c.size(); ++kind) {
    const int count = c[p++] & (kind == 0 ? 0x1F : 0xFF);
    for (int i = 0; i < count && p + 2 <= c.size(); ++i) {
      const size_t n = size_t(c[p]) << 8 | c[p + 1];
      out.insert(out.end(), c.begin() + long(p), c.begin() + long(std::min(c.size(), p + 2 + n)));
      p += 2 + n;
    }
  }
  return out;
}

// The payload of the file's first box of `type`.
std::vector<uint8_t> BoxPayload(const std::string& file, const char* type) {
  const std::vector<uint8_t> d = zandu_test::read_file(file);
  for (size_t i = 4; i + 4 <= d.size(); ++i)
    if (std::memcmp(d.data() + i, type, 4) == 0) {
      const size_t size = size_t(d[i - 4]) << 24 | size_t(d[i - 3]) << 16 | size_t(d[i - 2]) << 8 | d[i - 1];
      if (size >= 8 && i - 4 + size <= d.size()) return {d.begin() + long(i + 4), d.begin() + long(i - 4 + size)};
    }
  return {};
}

class FormatTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe"))
      GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  }
  std::string Make(const std::string& name, std::vector<std::string> args) {
    const std::string path = dir_.file(name);
    args.push_back(path);
    const auto r = zandu_test::ffmpeg(args);
    EXPECT_TRUE(r.ok()) << r.err;
    return path;
  }
};

// Flow control and delivery order in running graphs (also under ThreadSanitizer).
class Mp4DemuxFlow : public FormatTest {};

// The video block's fields at their offsets in each layout: size, picture aspect, frame time,
// compression, track ID and the decoder configuration against ffprobe's stream.
TEST_F(FormatTest, VideoBlocksAtTheirOffsets) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    GUID format;
    size_t header;    // the block's fixed part (MPEG2VIDEOINFO 136, VIDEOINFOHEADER2 112)
    size_t configAt;  // where the configuration starts (MPEG2VIDEOINFO: dwSequenceHeader at 132)
    int width, height, aspect, frameTime, compression, trackId;  // offsets, -1: not in the layout
    const char* fourcc;
    const char* config;  // "avcC": its parameter sets; "d263": the box's payload; else the extradata
  };
  const std::vector<std::string> src = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-t", "0.6"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> a = src;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const std::vector<Row> rows = {
      {"avc.mp4", with({"-vf", "setsar=12/11", "-c:v", "libx264", "-bf", "2", "-pix_fmt", "yuv420p", "-f", "mp4"}),
       FORMAT_MPEG2Video, 136, 132, 76, 80, 56, 40, 88, -1, "avc1", "avcC"},
      {"mp4v.mp4", with({"-vf", "setsar=64/45", "-c:v", "mpeg4", "-f", "mp4"}), FORMAT_VideoInfo2, 112, 112, 76, 80, 56,
       40, 88, 104, "mp4v", ""},
      {"h263.3gp", with({"-c:v", "h263", "-f", "3gp"}), FORMAT_VideoInfo2, 112, 112, 76, 80, 56, 40, 88, 104, "h263",
       "d263"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = Make(row.name, row.args);
    DemuxGraph g(file, false);
    ASSERT_EQ(g.connect, S_OK);
    const std::vector<Fields> v = zandu_test::probe_streams(file, {"-select_streams", "v:0"});
    ASSERT_EQ(v.size(), 1u);
    const CMediaType& mt = g.demux->Output(0)->Type();
    ASSERT_EQ(*mt.FormatType(), row.format);
    const BYTE* b = mt.Format();
    const std::vector<uint8_t> extradata = zandu_test::probe_extradata(file, std::stoul(v[0].at("index")));
    const std::string kind = row.config;
    const std::vector<uint8_t> config =
        kind == "avcC" ? AvccParameterSets(extradata) : kind == "d263" ? BoxPayload(file, "d263") : extradata;
    ASSERT_EQ(mt.FormatLength(), row.header + config.size());
    EXPECT_EQ(std::vector<uint8_t>(b + row.configAt, b + row.configAt + config.size()), config);
    for (size_t i = row.configAt + config.size(); i < mt.FormatLength(); ++i) EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(Le(b + row.width, 4), std::stoull(v[0].at("width")));
    EXPECT_EQ(Le(b + row.height, 4), std::stoull(v[0].at("height")));
    const auto dar = Ratio(v[0].at("display_aspect_ratio"));
    EXPECT_EQ(Le(b + row.aspect, 4), dar.first);
    EXPECT_EQ(Le(b + row.aspect + 4, 4), dar.second);
    const auto rate = v[0].at("avg_frame_rate");
    const double frame = 1e7 * std::stod(rate.substr(rate.find('/') + 1)) / std::stod(rate.substr(0, rate.find('/')));
    EXPECT_NEAR(double(int64_t(Le(b + row.frameTime, 8))), frame, frame * 0.01);
    EXPECT_EQ(Le(b + row.compression, 4), Fourcc(row.fourcc));
    if (row.trackId >= 0) {
      EXPECT_EQ(Le(b + row.trackId, 4), std::stoul(v[0].at("id"), nullptr, 16) * 10);
    }
    if (kind == "avcC") {
      ASSERT_GE(extradata.size(), 5u);
      EXPECT_EQ(Le(b + 116, 4), config.size());                     // cbSequenceHeader
      EXPECT_EQ(Le(b + 120, 4), extradata[1]);                      // dwProfile
      EXPECT_EQ(Le(b + 124, 4), extradata[3]);                      // dwLevel
      EXPECT_EQ(Le(b + 128, 4), (extradata[4] & 3u) + 1);           // dwFlags: the length size
      EXPECT_EQ(Le(b + 84, 2), 1u);                                 // biPlanes
    }
  }
}

// The sound block (WAVEFORMATEX and the configuration) at its offsets, and the alternative
// types prepared beside it: prepared, neither offered nor accepted.
TEST_F(FormatTest, SoundBlocksAndTheirAlternatives) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    uint16_t tag;
    bool channels;  // ffmpeg's MP3 sample entries say two channels whatever the stream holds
    size_t alternatives;
  };
  const std::vector<Row> rows = {
      {"aac.mp4", {"-f", "lavfi", "-i", "sine=sample_rate=22050", "-ac", "1", "-t", "0.5", "-c:a", "aac", "-f", "mp4"},
       0xFF, true, 1},
      {"mp3.mp4",
       {"-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "0.5", "-c:a", "libmp3lame", "-f", "mp4"}, 0x55, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir_.file(row.name);
    std::vector<std::string> args = row.args;
    args.push_back(path);
    ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
    DemuxGraph g(path, false);
    ASSERT_EQ(g.connect, S_OK);
    const std::vector<Fields> a = zandu_test::probe_streams(path, {"-select_streams", "a:0"});
    ASSERT_EQ(a.size(), 1u);
    MP4Demux::CSplitterOutputPin* pin = g.demux->Output(0);
    const CMediaType& mt = pin->Type();
    const BYTE* b = mt.Format();
    const std::vector<uint8_t> extradata = zandu_test::probe_extradata(path, std::stoul(a[0].at("index")));
    ASSERT_EQ(mt.FormatLength(), 18 + extradata.size());
    EXPECT_EQ(Le(b, 2), row.tag);
    if (row.channels) {
      EXPECT_EQ(Le(b + 2, 2), std::stoull(a[0].at("channels")));
    }
    EXPECT_EQ(Le(b + 4, 4), std::stoull(a[0].at("sample_rate")));
    EXPECT_EQ(Le(b + 16, 2), extradata.size());
    EXPECT_EQ(std::vector<uint8_t>(b + 18, b + mt.FormatLength()), extradata);

    ASSERT_EQ(pin->alternatives.size(), row.alternatives);
    for (const CMediaType& alt : pin->alternatives) {
      EXPECT_EQ(pin->CheckMediaType(&alt), S_FALSE);
      EXPECT_EQ(*alt.Subtype(), FourCCGuid(0xA106));
      ASSERT_EQ(alt.FormatLength(), 40u);
      const BYTE* p = alt.Format();
      EXPECT_EQ(Le(p, 2), 0xA106u);
      EXPECT_EQ(Le(p + 2, 2), Le(b + 2, 2));
      EXPECT_EQ(Le(p + 4, 4), Le(b + 4, 4));
      EXPECT_EQ(Le(p + 8, 4), Le(b + 8, 4));
      EXPECT_EQ(Le(p + 12, 2), 1u);
      EXPECT_EQ(Le(p + 14, 2), Le(b + 14, 2));
      EXPECT_EQ(Le(p + 16, 2), 22u);
      EXPECT_EQ(Le(p + 18, 2), 7u);
      EXPECT_EQ(Le(p + 20, 4), Le(b + 8, 4));
    }
    // Every offered position is the primary type.
    for (int i = 0;; ++i) {
      CMediaType offered;
      const HRESULT hr = pin->GetMediaType(i, &offered);
      if (hr == VFW_S_NO_MORE_ITEMS) {
        EXPECT_EQ(i, row.alternatives ? 2 : 1);
        break;
      }
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(*offered.Subtype(), *mt.Subtype());
    }
  }
}

// A blocked pin holds the reader's delivery until it is unblocked, a stop ends a held delivery,
// and the call's forms and refusals.
TEST_F(Mp4DemuxFlow, BlockHoldsAndReleasesDelivery) {
  const std::string file = Make("flow.mp4", {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i",
                                             "sine=sample_rate=44100", "-t", "1", "-c:v", "libx264", "-pix_fmt",
                                             "yuv420p", "-c:a", "aac", "-f", "mp4"});
  const size_t videoPackets = zandu_test::probe_packets(file, "v:0").size();
  {
    DemuxGraph g(file);
    ASSERT_EQ(g.connect, S_OK);
    IPinFlowControl* flow = nullptr;
    ASSERT_EQ(g.demux->GetPin(1)->QueryInterface(IID_IPinFlowControl, reinterpret_cast<void**>(&flow)), S_OK);
    EXPECT_EQ(flow->Block(2, nullptr), E_INVALIDARG);
    EXPECT_EQ(flow->Block(0, nullptr), S_OK);  // not blocked
    ASSERT_EQ(flow->Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr), S_OK);
    EXPECT_EQ(flow->Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr), VFW_E_PIN_ALREADY_BLOCKED);
    ASSERT_GE(g.control->Run(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Samples(g.sinks[0]).size(), 0u);
    EXPECT_FALSE(g.sinks[1]->WaitForEndOfStream(1));
    ASSERT_EQ(flow->Block(0, nullptr), S_OK);
    ASSERT_TRUE(g.sinks[0]->WaitForEndOfStream(20000));
    ASSERT_TRUE(g.sinks[1]->WaitForEndOfStream(20000));
    EXPECT_EQ(Samples(g.sinks[0]).size(), videoPackets);
    g.control->Stop();

    // Stopped, nothing is delivered: the asynchronous form signals at once.
    HANDLE event = CreateEvent(TRUE, FALSE);
    ASSERT_EQ(flow->Block(AM_PIN_FLOW_CONTROL_BLOCK, event), S_OK);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // Stop while the reader is held by the blocked pin.
    ASSERT_GE(g.control->Run(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GE(g.control->Stop(), 0);
    EXPECT_EQ(flow->Block(0, nullptr), S_OK);
    CloseHandle(event);
    flow->Release();
  }
}

// Samples are views into the read ring: only configuration samples (before each key frame in
// start-code form) and ADTS headers are copies.
TEST_F(FormatTest, OnlyConfigurationsAndAdtsHeadersAreCopied) {
  const std::string file = Make("copies.mp4", {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i",
                                               "sine=sample_rate=44100", "-t", "1", "-c:v", "libx264", "-g", "10",
                                               "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"});
  const auto video = zandu_test::probe_packets(file, "v:0");
  const size_t audio = zandu_test::probe_packets(file, "a:0").size();
  size_t keys = 0;
  for (const Fields& p : video) keys += p.at("flags").find('K') != std::string::npos;
  for (bool converted : {false, true}) {
    SCOPED_TRACE(converted ? "start codes and ADTS" : "as stored");
    DemuxGraph g(file);
    ASSERT_EQ(g.connect, S_OK);
    if (converted) {
      IModuleConfig* config = nullptr;
      ASSERT_EQ(g.demux->QueryInterface(IID_IModuleConfig, reinterpret_cast<void**>(&config)), S_OK);
      VARIANT v{};
      v.vt = VT_I4;
      v.lVal = 1;
      ASSERT_EQ(config->SetValue(&MP4DMX_AnnexB, &v), S_OK);
      ASSERT_EQ(config->SetValue(&MP4DMX_Adts, &v), S_OK);
      ASSERT_EQ(config->ApplyPending(0), S_OK);
      config->Release();
    }
    ASSERT_TRUE(g.RunToEnd());
    const auto* v = g.demux->Output(0);
    const auto* a = g.demux->Output(1);
    EXPECT_EQ(v->samplesQueued.load(), video.size() + (converted ? keys : 0));
    EXPECT_EQ(v->samplesCopied.load(), converted ? keys : 0);
    EXPECT_EQ(a->samplesQueued.load(), audio * (converted ? 2 : 1));
    EXPECT_EQ(a->samplesCopied.load(), converted ? audio : 0);
  }
}

// Across pins, samples leave in file order: with the pin whose first packet comes later in the
// file blocked, the reader stops there, and the other pin has had exactly its packets that
// lie before that point, in order.
TEST_F(Mp4DemuxFlow, PinsAreFedInFileOrder) {
  const std::string file = Make("order.mp4", {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i",
                                              "sine=sample_rate=44100", "-t", "3", "-c:v", "libx264", "-pix_fmt",
                                              "yuv420p", "-c:a", "aac", "-f", "mp4"});
  const std::vector<std::vector<Fields>> packets = {zandu_test::probe_packets(file, "v:0"),
                                                    zandu_test::probe_packets(file, "a:0")};
  ASSERT_FALSE(packets[0].empty());
  ASSERT_FALSE(packets[1].empty());
  auto pos = [](const Fields& p) { return std::stoull(p.at("pos")); };
  const size_t first = pos(packets[0][0]) < pos(packets[1][0]) ? 0 : 1, later = 1 - first;
  size_t before = 0;
  while (before < packets[first].size() && pos(packets[first][before]) < pos(packets[later][0])) ++before;
  ASSERT_GT(before, 1u);
  ASSERT_LT(before, packets[first].size());
  DemuxGraph g(file);
  ASSERT_EQ(g.connect, S_OK);
  IPinFlowControl* flow = nullptr;
  ASSERT_EQ(g.demux->GetPin(int(1 + later))->QueryInterface(IID_IPinFlowControl, reinterpret_cast<void**>(&flow)), S_OK);
  ASSERT_EQ(flow->Block(AM_PIN_FLOW_CONTROL_BLOCK, nullptr), S_OK);
  ASSERT_GE(g.control->Run(), 0);
  ASSERT_TRUE(g.sinks[first]->WaitForSamples(before, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<Record> got = Samples(g.sinks[first]);
  ASSERT_EQ(got.size(), before);
  for (size_t k = 0; k < before; ++k) EXPECT_EQ(got[k].bytes.size(), std::stoul(packets[first][k].at("size"))) << k;
  EXPECT_EQ(Samples(g.sinks[later]).size(), 0u);
  ASSERT_EQ(flow->Block(0, nullptr), S_OK);
  ASSERT_TRUE(g.sinks[0]->WaitForEndOfStream(20000));
  ASSERT_TRUE(g.sinks[1]->WaitForEndOfStream(20000));
  EXPECT_EQ(Samples(g.sinks[0]).size(), packets[0].size());
  EXPECT_EQ(Samples(g.sinks[1]).size(), packets[1].size());
  flow->Release();
}

}  // namespace
}  // namespace mp4demux_test
