// Private stream 1 packets of sub-picture record files and of AES3 audio in MPEG-2 program
// streams, read back by ffprobe and ffmpeg and by our own reader.
#include <algorithm>
#include <map>
#include <set>

#include "ps_reader.h"

using namespace mux_test;

namespace {

// One DVD sub-picture unit of a 16 x 2 picture in colour 1: both field lines are "fill the line"
// codes, a display control sequence that shows it and one that ends it after `ticks` (units of
// 1024 / 90 kHz).
std::vector<uint8_t> subpicture_unit(uint16_t ticks) {
  std::vector<uint8_t> u = {0, 0, 0, 0,  // unit size, control table offset
                            0x00, 0x01,  // top field: fill with colour 1
                            0x00, 0x01}; // bottom field
  const uint16_t first = static_cast<uint16_t>(u.size()), second = static_cast<uint16_t>(first + 24);
  const uint8_t show[] = {0x00, 0x00, uint8_t(second >> 8), uint8_t(second),  // delay 0, next sequence
                          0x01,                                                // start display
                          0x03, 0x32, 0x10,                                    // colours
                          0x04, 0xFF, 0xF0,                                    // contrast
                          0x05, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x01,            // x 0-15, y 0-1
                          0x06, 0x00, 0x04, 0x00, 0x06,                        // field offsets
                          0xFF};
  const uint8_t stop[] = {uint8_t(ticks >> 8), uint8_t(ticks), uint8_t(second >> 8), uint8_t(second), 0x02, 0xFF};
  u.insert(u.end(), show, show + sizeof show);
  u.insert(u.end(), stop, stop + sizeof stop);
  u[0] = uint8_t(u.size() >> 8), u[1] = uint8_t(u.size());
  u[2] = uint8_t(first >> 8), u[3] = uint8_t(first);
  return u;
}

// The record file of sub-picture units: each an 8-byte big-endian time (27 MHz) and the unit.
std::vector<uint8_t> record_file(const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& units) {
  std::vector<uint8_t> out;
  for (const auto& [stamp, unit] : units) {
    for (int k = 7; k >= 0; --k) out.push_back(static_cast<uint8_t>(stamp >> (8 * k)));
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

TEST(MuxPrivateStreams, SubPictureRecordFileProbesDecodesAndCopiesBack) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const std::string m2v = dir.file("v.m2v"), sub = dir.file("sub.rec"), out = dir.file("out.mpg");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "50", "-c:v", "mpeg2video",
                                "-b:v", "2000k", "-g", "12", "-bf", "2", m2v}));
  const std::vector<std::pair<uint64_t, std::vector<uint8_t>>> units = {
      {5400000, subpicture_unit(20)}, {16200000, subpicture_unit(30)}, {29700000, subpicture_unit(40)}};
  ASSERT_TRUE(zandu_test::write_file(sub, record_file(units)));
  const auto [rc, done] = multiplex(2, out, {{m2v, MPGMUX_STREAM_VIDEO, 2000000},
                                             {sub, MPGMUX_STREAM_OTHER | MPGMUX_OTHER_RECORD_FILE}});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);

  std::map<std::string, std::string> codec_of_id;
  for (const auto& s : zandu_test::probe_streams(out)) codec_of_id[s.at("id")] = s.at("codec_name");
  EXPECT_EQ(codec_of_id["0x1e0"], "mpeg2video");
  EXPECT_EQ(codec_of_id["0x20"], "dvd_subtitle");
  // Each unit is presented at its record time behind the start delay, where the video's first
  // picture is decoded.
  const int64_t start = std::stoll(zandu_test::probe_packets(out, "v:0").at(0).at("dts"));
  const auto packets = zandu_test::probe_packets(out, "s:0");
  ASSERT_EQ(packets.size(), units.size());
  for (size_t k = 0; k < units.size(); ++k)
    EXPECT_EQ(std::stoll(packets[k].at("pts")), int64_t(units[k].first / 300) + start) << k;
  // ffmpeg decodes the sub-pictures onto the video.
  const zandu_test::RunResult decoded = zandu_test::ffmpeg(
      {"-v", "error", "-xerror", "-i", out, "-filter_complex", "[0:v:0][0:s:0]overlay", "-f", "null", "-"});
  EXPECT_TRUE(decoded.ok() && decoded.err.empty()) << decoded.err;

  // Our reader: private stream 1 packets of sub-stream 0x20 carry the units one after another,
  // a PTS exactly where a unit begins.
  const ps_walk w = walk(zandu_test::read_file(out));
  ASSERT_TRUE(w.ok) << w.fault;
  std::vector<uint8_t> expected;
  std::set<size_t> unit_starts;
  for (const auto& u : units) unit_starts.insert(expected.size()), expected.insert(expected.end(), u.second.begin(), u.second.end());
  EXPECT_TRUE(w.payload.at(0xBD20) == expected);
  size_t at = 0;
  for (const pes_packet& p : w.packets)
    if (p.key == 0xBD20) {
      EXPECT_EQ(p.pts, unit_starts.count(at) == 1) << "packet at " << at;
      EXPECT_EQ(p.flags & 0x04, 0) << "sub-picture packets carry no alignment flag";
      at += p.payload;
    }
}

// Record files whose times lie far away: a unit ten minutes after the video ends would take ten
// minutes of padding packs, so the input ends there with a warning; a time the 33-bit clock
// cannot hold fails the job with a message.
TEST(MuxPrivateStreams, SubPictureUnitsFarAway) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string m2v = dir.file("v.m2v"), sub = dir.file("sub.rec"), out = dir.file("out.mpg");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-frames:v", "10", "-c:v", "mpeg2video",
                                "-b:v", "500k", m2v}));
  struct Case {
    uint64_t second_stamp;
    int32_t rc;
    const char* message;
  };
  const Case cases[] = {{uint64_t{600} * 27000000, 0, "Subpic stream 0 ends at unit 1"},
                        {uint64_t{1} << 42, 16, "M021:Access unit 1 of a subpic input"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_TRUE(zandu_test::write_file(sub, record_file({{2700000, subpicture_unit(20)}, {c.second_stamp, subpicture_unit(20)}})));
    mpeg_m_settings s = preset(2);
    mpeg_mux* m = mpegOutMuxNew(lookup, &s);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, out.c_str()), 0);
    stream_settings v{}, o{};
    v.flags = MPGMUX_STREAM_VIDEO;
    o.flags = MPGMUX_STREAM_OTHER | MPGMUX_OTHER_RECORD_FILE;
    ASSERT_EQ(mpegOutMuxAddFile(m, &v, m2v.c_str(), 500000), 0);
    ASSERT_EQ(mpegOutMuxAddFile(m, &o, sub.c_str(), 0), 0);
    svc().clear();
    EXPECT_EQ(mpegOutMux(m), c.rc);
    mpegOutMuxDone(m, 0);
    mpegOutMuxFree(m);
    const std::vector<std::string>& said = c.rc ? svc().errors : svc().warnings;
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const std::string& t) { return t.find(c.message) == 0; }));
    EXPECT_LT(zandu_test::read_file(out).size(), 2u << 20);
  }
}

// AES3 (SMPTE 302M) from our PCM encoder in type 2: one unit a packet, every packet of the same
// length, the whole audio carried in order.
TEST(MuxPrivateStreams, Aes3PacketsOfEqualLength) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string m2v = dir.file("v.m2v"), aes3 = dir.file("a.302m"), out = dir.file("out.mpg");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "25", "-c:v", "mpeg2video",
                                "-b:v", "2000k", "-g", "12", "-bf", "2", m2v}));
  if (!encode_pcm(aes3, 10, 1, 0, 48000, 1.0)) GTEST_SKIP() << "the PCM encoder library is not built";
  const auto [rc, done] = multiplex(2, out, {{m2v, MPGMUX_STREAM_VIDEO, 2000000}, {aes3, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  EXPECT_EQ(zandu_test::probe_format(out).at("format_name"), "mpeg");
  const std::vector<uint8_t> bytes = zandu_test::read_file(out), original = zandu_test::read_file(aes3);
  const ps_walk w = walk(bytes);
  ASSERT_TRUE(w.ok) << w.fault;
  // Our reader takes the first byte of a private stream 1 payload for a sub-stream id; AES3
  // packets have none, so that byte is put back in front of the packet's payload.
  std::set<size_t> lengths;
  std::vector<uint8_t> carried;
  std::map<int, size_t> read_at;
  for (const pes_packet& p : w.packets) {
    if ((p.key >> 8) != 0xBD) continue;
    EXPECT_TRUE(p.pts);
    EXPECT_EQ(p.flags & 0x04, 0x04) << "every AES3 packet begins a unit";
    lengths.insert(p.header_bytes + p.payload);
    carried.insert(carried.end(), p.sub_header.begin(), p.sub_header.end());
    const std::vector<uint8_t>& es = w.payload.at(p.key);
    size_t& at = read_at[p.key];
    carried.insert(carried.end(), es.begin() + std::ptrdiff_t(at), es.begin() + std::ptrdiff_t(at + p.payload));
    at += p.payload;
  }
  EXPECT_EQ(lengths.size(), 1u) << "equal packet lengths";
  // Units of 1920 samples of one 20-bit pair (and their 4-byte header), 40 ms each: the file
  // behind its 8-byte header.
  EXPECT_EQ(carried.size() % (1920 * 40 / 8 + 4), 0u);
  EXPECT_TRUE(carried == std::vector<uint8_t>(original.begin() + 8, original.end()));
}

}  // namespace
