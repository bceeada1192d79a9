// Program streams of the packetiser, in DVD and free-size form, as ffprobe and ffmpeg read
// them: each unit once with its times, each stream's bytes back unchanged.
#include <gtest/gtest.h>

#include <algorithm>

#include "PSPacketiser.h"
#include "es_units.h"

namespace m2mux {
namespace {

using m2mux_test::Unit;

// Gathers the packetiser's output in one byte buffer and its fault texts in a list, then writes
// the buffer to a temporary file for outside tools to read. For each compatibility mode, video
// units and audio frames cut from the fixtures are merged by decoding time into a fresh
// packetiser, and the end code closes the stream. Probed packet times and copied stream data are
// then compared with the units that went in.
struct FileOutput : IEngineOutput, IEngineReport {
  std::vector<uint8_t> bytes;
  std::vector<std::string> faults;
  void Write(const uint8_t* d, uint32_t n) override { bytes.insert(bytes.end(), d, d + n); }
  void ReportFatal(const char* text) override { faults.emplace_back(text); }
};

TEST(M2muxPSPeer, DVDAndFreeSizeStreamsProbeAndCopyBack) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  std::vector<uint8_t> video, audio;
  ASSERT_TRUE(m2mux_test::MakeFixtures(dir, video, audio));
  const auto vu = m2mux_test::CutMpegVideo(video, 0);
  const auto au = m2mux_test::CutAudioFrames(audio, 576, 240000, 800000);
  ASSERT_GT(vu.size(), 40u);
  for (int compat : {kCompatDVD, kCompatNone}) {
    SCOPED_TRACE(compat);
    FileOutput out;
    CPSPacketiser ps(out, out);
    ps.Start(compat, CPSPacketiser::MuxRate(compat, 10080000),
             {{0xE0, false, 3000000, 237568}, {0xC0, false, 192000, 3584}});
    PSStream v, a;
    v.streamId = 0xE0;
    a.streamId = 0xC0;
    // 2,028 bytes after the 14-byte pack header and the 6 bytes of PES start code and length make
    // a 2,048-byte pack; 0 selects free-size packets.
    v.pesSize = a.pesSize = compat == kCompatDVD ? 2028 : 0;
    v.padding = a.padding = compat == kCompatDVD;
    v.pstdPending = a.pstdPending = true;
    v.ebSize = 237568;
    a.ebSize = 3584;
    // Entries point straight into these vectors, so neither may be resized while packets are
    // written, and the sizes must cover every unit.
    v.memory = video.data(), v.memorySize = video.size();
    a.memory = audio.data(), a.memorySize = audio.size();
    // Ticks of 27 MHz per byte: the mux rate counts units of 50 bytes per second, so 25,200 gives
    // 1,260,000 bytes per second, about 21.4 ticks each.
    PSClock clk{0, 27000000.0 / (25200 * 50)};
    // Decoding order across the two streams, video first on a tie.
    size_t i = 0, j = 0;
    while (i < vu.size() || j < au.size()) {
      // The test for exhausted audio comes first, so au[j] is not read past its end.
      const bool takeVideo = j == au.size() || (i < vu.size() && vu[i].dts <= au[j].dts);
      const Unit& u = takeVideo ? vu[i++] : au[j++];
      PacketEntry e{};
      e.data = (takeVideo ? video.data() : audio.data()) + u.offset;
      e.size = int32_t(u.size);
      e.kind = u.kind;
      e.hasPTS = e.hasTime = 1;
      e.pts = u.pts;
      e.dts = u.dts;
      ps.WritePSPacket(takeVideo ? v : a, e, clk);
    }
    ps.WriteEndCode();
    EXPECT_TRUE(out.faults.empty());
    const std::string file = dir.file(compat == kCompatDVD ? "dvd.mpg" : "free.mpg");
    ASSERT_TRUE(zandu_test::write_file(file, out.bytes));
    const auto streams = zandu_test::probe_streams(file);
    ASSERT_EQ(streams.size(), 2u);
    std::vector<std::string> codecs;
    for (auto& s : streams) codecs.push_back(s.at("codec_name"));
    std::sort(codecs.begin(), codecs.end());
    EXPECT_EQ(codecs, (std::vector<std::string>{"mp2", "mpeg2video"}));
    const auto packets = zandu_test::probe_packets(file, "v:0");
    ASSERT_EQ(packets.size(), vu.size());
    for (size_t k = 0; k < vu.size(); ++k) {
      // Unit times are in 100 ns and the probe reports 90 kHz ticks: 400,000 becomes 3,600.
      EXPECT_EQ(std::stoll(packets[k].at("pts")), vu[k].pts * 9 / 1000) << k;
      EXPECT_EQ(std::stoll(packets[k].at("dts")), vu[k].dts * 9 / 1000) << k;
    }
    EXPECT_EQ(zandu_test::probe_packets(file, "a:0").size(), au.size());
    EXPECT_EQ(zandu_test::copy_stream_data(file, "0:v:0"), video);
    EXPECT_EQ(zandu_test::copy_stream_data(file, "0:a:0"), audio);
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
    if (zandu_test::peer_available("mediainfo")) {
      EXPECT_EQ(zandu_test::mediainfo_inform(file, "General;%Format%"), "MPEG-PS");
    }
    if (compat == kCompatDVD) {
      // Every pack of a DVD stream is 2,048 bytes.
      EXPECT_EQ((out.bytes.size() - 4) % 2048, 0u);
    }
  }
}

}  // namespace
}  // namespace m2mux
