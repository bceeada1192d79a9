// ffmpeg-made files through the async file source, the filter and a recording sink per pin:
// samples against ffprobe's packets (sizes, times, key flags) and ffmpeg's stream copies.
#include <algorithm>
#include <cstring>

#include "mp4demux_fixture.h"

namespace mp4demux_test {
namespace {

using zandu_test::Fields;

class PeerTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe"))
      GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  }
  std::string Make(const std::string& name, const std::vector<std::string>& args) {
    const std::string path = dir_.file(name);
    std::vector<std::string> a = args;
    a.push_back(path);
    const auto r = zandu_test::ffmpeg(a);
    EXPECT_TRUE(r.ok()) << r.err;
    return path;
  }
};

const std::vector<std::string> kAvcAac = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi",
                                          "-i", "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "libx264",
                                          "-bf", "3", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k"};

// Every pin's samples against ffprobe's packets of its stream: sizes, key flags, times within
// 100 ns after one constant shift (the edit list), bytes against ffmpeg's copy of the stream.
void CheckAgainstPeer(const std::string& file, DemuxGraph& g, const std::vector<std::string>& selectors) {
  ASSERT_EQ(g.sinks.size(), selectors.size());
  for (size_t k = 0; k < selectors.size(); ++k) {
    SCOPED_TRACE(selectors[k]);
    const std::vector<Record> got = Samples(g.sinks[k]);
    const std::vector<Fields> packets = zandu_test::probe_packets(file, selectors[k]);
    ASSERT_EQ(got.size(), packets.size());
    const std::vector<Fields> streams = zandu_test::probe_streams(file, {"-select_streams", selectors[k]});
    ASSERT_EQ(streams.size(), 1u);
    const std::string tb = streams[0].at("time_base");
    const double num = std::stod(tb.substr(0, tb.find('/'))), den = std::stod(tb.substr(tb.find('/') + 1));
    auto ticks = [&](const std::string& v) { return double(std::stoll(v)) * 1e7 * num / den; };
    std::vector<BYTE> all;
    double shift = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const Fields& p = packets[i];
      EXPECT_EQ(got[i].bytes.size(), std::stoul(p.at("size"))) << i;
      const bool key = p.at("flags").find('K') != std::string::npos;
      EXPECT_EQ((got[i].flags & AM_SAMPLE_SPLICEPOINT) != 0, key) << i;
      const double pts = ticks(p.at("pts")), dur = ticks(p.at("duration"));
      if (i == 0) shift = double(got[i].start) - pts;
      EXPECT_NEAR(double(got[i].start) - shift, pts, 1.0) << i;
      // (The last packet's duration is cut by the edit list.)
      if (i + 1 < got.size()) {
        EXPECT_NEAR(double(got[i].stop) - shift, pts + dur, 2.0) << i;
      }
      all.insert(all.end(), got[i].bytes.begin(), got[i].bytes.end());
    }
    const auto copy = zandu_test::copy_stream_data(file, selectors[k]);
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(all == *copy);
  }
}

TEST_F(PeerTest, FilesOfFfmpegMatchItsPackets) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> selectors;
    std::vector<GUID> subtypes;
  };
  std::vector<std::string> faststart = kAvcAac;
  faststart.insert(faststart.end(), {"-movflags", "+faststart", "-f", "mp4"});
  std::vector<std::string> atEnd = kAvcAac;
  atEnd.insert(atEnd.end(), {"-f", "mp4"});
  const std::vector<Row> rows = {
      {"end.mp4", atEnd, {"v:0", "a:0"}, {MEDIASUBTYPE_AVC1, FourCCGuid(0xFF)}},
      {"fast.mp4", faststart, {"v:0", "a:0"}, {MEDIASUBTYPE_AVC1, FourCCGuid(0xFF)}},
      {"mpeg4_mp3.mp4",
       {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "2",
        "-c:v", "mpeg4", "-c:a", "libmp3lame", "-f", "mp4"},
       {"v:0", "a:0"},
       {FourCCGuid(MakeFourCC('m', 'p', '4', 'v')), FourCCGuid(0x50)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = Make(row.name, row.args);
    DemuxGraph g(file);
    ASSERT_EQ(g.connect, S_OK);
    ASSERT_EQ(g.demux->GetPinCount(), 3);
    for (size_t i = 0; i < row.subtypes.size(); ++i)
      EXPECT_EQ(*g.demux->Output(i)->Type().Subtype(), row.subtypes[i]);
    ASSERT_TRUE(g.RunToEnd());
    CheckAgainstPeer(file, g, row.selectors);
  }
}

TEST_F(PeerTest, FirstBoxDecidesTheConnection) {
  const std::string good = Make("a.mp4", [] {
    std::vector<std::string> a = kAvcAac;
    a.insert(a.end(), {"-f", "mp4"});
    return a;
  }());
  std::vector<uint8_t> bytes = zandu_test::read_file(good);
  ASSERT_GT(bytes.size(), 8u);
  std::memcpy(bytes.data() + 4, "moof", 4);
  const std::string bad = dir_.file("moof.mp4");
  zandu_test::write_file(bad, bytes);
  DemuxGraph refused(bad);
  EXPECT_TRUE(FAILED(refused.connect));
  EXPECT_EQ(refused.demux->GetPinCount(), 1);

  DemuxGraph g(good);
  ASSERT_EQ(g.connect, S_OK);
  ASSERT_EQ(g.demux->GetPinCount(), 3);
  PIN_INFO info{};
  g.demux->GetPin(1)->QueryPinInfo(&info);
  EXPECT_EQ(std::u16string(info.achName), u"Video Output 0");
  if (info.pFilter) info.pFilter->Release();
  g.demux->GetPin(2)->QueryPinInfo(&info);
  EXPECT_EQ(std::u16string(info.achName), u"Audio Output 0");
  if (info.pFilter) info.pFilter->Release();
  // Disconnecting the input removes the output pins.
  IPin* peer = nullptr;
  g.demux->GetPin(0)->ConnectedTo(&peer);
  ASSERT_NE(peer, nullptr);
  g.graph->Disconnect(peer);
  g.graph->Disconnect(g.demux->GetPin(0));
  peer->Release();
  for (RecordingSink* s : g.sinks) g.graph->RemoveFilter(s);
  EXPECT_EQ(g.demux->GetPinCount(), 1);
}

}  // namespace
}  // namespace mp4demux_test
