// Files made by ffmpeg: our program and stream records against ffprobe -show_programs
// -show_streams, and every stream's payload, pushed and pulled, against ffmpeg -c copy -f data.
#include <set>

#include "demux_harness.h"

using namespace dmx_test;
using zandu_test::Fields;

namespace {

// Compares the demuxer with ffmpeg's own tools on generated files in program stream and transport
// stream form. The first test matches file, program and stream records with ffprobe; the second
// demultiplexes all streams by push, each again by pull, and compares payload bytes and time
// stamps with ffmpeg's copy of the stream. Both walk the streams as ffprobe lists them and use the
// id to find ours, since the order of the two lists need not agree.
struct PeerCase {
  const char* name;
  const char* file;
  std::vector<std::string> args;  // after the sources
  uint32_t system_type;
  uint32_t packet_size;           // transport packets
};

std::vector<PeerCase> peer_cases() {
  // The last two columns are the expected system type (1 MPEG-1 system stream, 2 MPEG-2 program
  // stream, 3 transport stream) and packet size. The size is 0 outside transport streams, and 192
  // for M2TS, which puts four bytes before each 188-byte packet.
  return {
      {"mpeg1_system", "a.mpg", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}, 1, 0},
      {"vob_ac3", "b.vob", {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob"}, 2, 0},
      {"dvd_lpcm", "c.mpg", {"-c:v", "mpeg2video", "-c:a", "pcm_dvd", "-f", "dvd"}, 2, 0},
      {"dvd_lpcm24", "c24.mpg", {"-c:v", "mpeg2video", "-c:a", "pcm_dvd", "-sample_fmt", "s32", "-f", "dvd"}, 2, 0},
      {"dvd_mp2", "c2.mpg", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "dvd"}, 2, 0},
      {"ts_mpeg2_mp2", "d.ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}, 3, 188},
      {"ts_h264_adts", "e.ts", {"-c:v", "libx264", "-bf", "3", "-c:a", "aac", "-f", "mpegts"}, 3, 188},
      {"m2ts_h264", "f.m2ts",
       {"-c:v", "libx264", "-c:a", "ac3", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}, 3, 192},
      {"ts_latm", "g.ts", {"-c:v", "mpeg1video", "-c:a", "aac", "-f", "mpegts", "-mpegts_flags", "latm"}, 3, 188},
      {"ts_s302m", "h.ts", {"-c:v", "mpeg2video", "-c:a", "s302m", "-ac", "2", "-strict", "-2", "-f", "mpegts"}, 3, 188},
  };
}

// Base 0 lets the prefix choose the base: "0x100" gives 256 and "33" gives 33. ffprobe prints ids
// in hexadecimal but program numbers in decimal. Text without a number throws.
int hex_or_dec(const std::string& s) { return int(std::stol(s, nullptr, 0)); }

// Our stream that ffprobe reports with this id (PID, stream id or DVD sub-stream id).
int match_stream(const std::vector<stream_info_struct>& ours, int id, bool ts) {
  // In a program stream, id 0x1E0 is looked up as stream id 0xE0 without a sub-stream, and id 0x80
  // as private stream 0xBD with sub-stream 0x80. The first match wins, and -1 means that there is
  // none.
  for (size_t i = 0; i < ours.size(); ++i) {
    const auto& s = ours[i];
    // Program streams: ffprobe gives 0x100 + stream_id, or the private sub-stream id.
    if (ts ? int(s.pid) == id : id >= 0x100 ? (s.stream_id == (id & 0xFF) && s.sub_stream_id == 0)
                                            : (s.stream_id == 0xBD && s.sub_stream_id == id))
      return int(i);
  }
  return -1;
}

class PeerFiles : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerFiles, RecordsMatchFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const PeerCase& c = GetParam();
  std::vector<std::string> args = av_sources();
  args.insert(args.end(), c.args.begin(), c.args.end());
  std::string path = ffmpeg_fixture(c.file, args);
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make " << c.file;

  Demuxer dm;
  ASSERT_EQ(mpegDemuxOpen(dm.d, 0, path.c_str()), 0) << dm.last_error();
  file_info_struct fi = dm.file_info();
  EXPECT_EQ(fi.system_stream_type, c.system_type);
  EXPECT_EQ(fi.ts_packet_size, c.packet_size);
  EXPECT_EQ(uint64_t(fi.file_size_high) << 32 | fi.file_size_low, zandu_test::read_file(path).size());

  const bool ts = c.system_type == 3;
  auto probed = zandu_test::probe_streams(path);
  ASSERT_FALSE(probed.empty());
  // Program records are compared for transport streams only, where the program tables carry the
  // number and the PIDs being checked.
  if (ts) {
    auto programs = zandu_test::probe_programs(path);
    ASSERT_EQ(programs.size(), 1u);
    ASSERT_EQ(fi.programs, 1u);
    program_info_struct pi{};
    ASSERT_EQ(mpegDemuxGetProgramInfo(dm.d, &pi, 0), 0);
    EXPECT_EQ(int(pi.program_number), hex_or_dec(programs[0].fields["program_num"]));
    EXPECT_EQ(int(pi.pmt_pid), hex_or_dec(programs[0].fields["pmt_pid"]));
    EXPECT_EQ(int(pi.pcr_pid), hex_or_dec(programs[0].fields["pcr_pid"]));
    EXPECT_EQ(pi.streams, programs[0].streams.size());
  }
  auto ours = dm.streams(0);
  size_t matched = 0;
  for (auto& f : probed) {
    int id = hex_or_dec(f["id"]);
    int k = match_stream(ours, id, ts);
    ASSERT_GE(k, 0) << "ffprobe stream id " << f["id"] << " not listed";
    ++matched;
    const auto& s = ours[size_t(k)];
    const std::string codec = f["codec_name"];
    // Maps ffprobe's codec to our kind. A codec without a mapping, such as s302m, leaves 0 and its
    // kind is not compared. The navigation id 0x1bf comes last, so it overrides whatever the codec
    // fields gave.
    uint32_t kind = f["codec_type"] == "video" ? 1 : codec == "ac3" ? 3 : codec == "pcm_dvd" ? 4 : 0;
    if (codec == "mp2" || codec == "aac" || codec == "aac_latm") kind = 2;
    if (id == 0x1bf) kind = 10;
    if (kind) {
      EXPECT_EQ(s.kind, kind) << f["id"];
    }
    if (codec == "h264") {
      // Stream type 27 (0x1B) is the value that the transport stream standard assigns to H.264.
      EXPECT_EQ(s.stream_type, 27u);
    }
  }
  // DVD files list the navigation packets as two streams (PCI and DSI), ffprobe as one.
  size_t dsi = 0;
  for (auto& s : ours) dsi += s.kind == 11;
  // The loop above proves that ffprobe's streams are among ours. This sum proves the other
  // direction, that we list nothing extra apart from the DSI streams.
  EXPECT_EQ(matched + dsi, ours.size());
}

TEST_P(PeerFiles, PayloadPushedAndPulledMatchesFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const PeerCase& c = GetParam();
  std::vector<std::string> args = av_sources();
  args.insert(args.end(), c.args.begin(), c.args.end());
  std::string path = ffmpeg_fixture(c.file, args);
  ASSERT_FALSE(path.empty());
  Demuxer dm;
  ASSERT_EQ(mpegDemuxOpen(dm.d, 0, path.c_str()), 0) << dm.last_error();
  const bool ts = c.system_type == 3;
  auto ours = dm.streams(0);
  std::vector<std::pair<int, int>> all;
  // All streams of program 0 are requested in one run, so the push side is tested with the outputs
  // interleaved, while the pull below takes one stream at a time.
  for (size_t i = 0; i < ours.size(); ++i) all.push_back({0, int(i)});
  auto pushed = push_all(dm.d, all);
  // DVD navigation streams: every PCI piece is 979 bytes, every DSI piece 1,017.
  for (size_t i = 0; i < ours.size(); ++i) {
    if (ours[i].kind != 10 && ours[i].kind != 11) continue;
    const Received& nav = pushed[{0, int(i)}];
    EXPECT_FALSE(nav.records.empty());
    for (auto& r : nav.records) EXPECT_EQ(r.length, ours[i].kind == 10 ? 979u : 1017u);
  }
  auto probed = zandu_test::probe_streams(path);
  for (auto& f : probed) {
    int id = hex_or_dec(f["id"]);
    int k = match_stream(ours, id, ts);
    ASSERT_GE(k, 0);
    if (ours[size_t(k)].kind == 10) continue;  // ffmpeg hands out no navigation bytes
    const Received& got = pushed[{0, k}];
    auto peer = zandu_test::copy_stream_data(path, "0:i:" + f["id"]);
    ASSERT_TRUE(peer.has_value()) << f["id"];
    // ffmpeg leaves the LPCM header's last three bytes in the payload.
    // and the AES3 header of SMPTE 302M.
    const uint32_t kind = ours[size_t(k)].kind;
    // Our output keeps stream headers apart from the payload, while ffmpeg leaves some of them in.
    // The value chosen by kind says from which header byte on they are put back before comparing:
    // from byte 4 for LPCM, and from 0 for kinds 5 and 9.
    uint32_t keep_from = kind == 4 ? 4 : (kind == 5 || kind == 9) ? 0 : 32;
    // EXPECT_TRUE on the comparison keeps a mismatch from printing both byte arrays; the sizes in
    // the message are the useful part.
    EXPECT_TRUE(got.with_headers(keep_from) == *peer)
        << c.name << " stream " << f["id"] << ": ours " << got.data.size() << " bytes, ffmpeg " << peer->size();
    Received pulled;
    ASSERT_TRUE(pull_one(dm.d, 0, k, &pulled)) << dm.last_error();
    // Push and pull must agree with each other in bytes and time stamps, so a failure here but not
    // above points to the pull side.
    EXPECT_TRUE(pulled.data == got.data) << c.name << " pull differs for " << f["id"];
    EXPECT_EQ(pulled.pts(), got.pts());

    // Time stamps: every PES time stamp is one of ffprobe's packet times (x 300). For video in
    // 188-byte transport streams the packets are the PES: times and positions agree exactly.
    auto packets = zandu_test::probe_packets(path, "i:" + f["id"]);
    EXPECT_FALSE(packets.empty());
    EXPECT_FALSE(got.pts().empty()) << f["id"];
    // A set is enough, because the check goes one way: ffprobe may split one audio PES into
    // several packets and so list more times than there are PES.
    std::set<int64_t> peer_pts;
    std::vector<int64_t> video_pts, video_pos;
    for (auto& pk : packets) {
      if (pk["pts"] != "N/A") peer_pts.insert(std::stoll(pk["pts"]) * 300);
      if (pk["pts"] != "N/A") video_pts.push_back(std::stoll(pk["pts"]) * 300);
      if (pk["pos"] != "N/A") video_pos.push_back(std::stoll(pk["pos"]));
    }
    for (int64_t t : got.pts()) EXPECT_TRUE(peer_pts.count(t)) << c.name << " pts " << t << " of " << f["id"];
    if (ts && c.packet_size == 188 && f["codec_type"] == "video") {
      EXPECT_EQ(got.pts(), video_pts);
      std::vector<int64_t> starts;
      // Only records with a time stamp are counted as starts; a negative pts marks a record
      // without one. Their packet positions are file offsets, like ffprobe's pos.
      for (auto& r : got.records)
        if (r.pts >= 0) starts.push_back(r.packet_start);
      EXPECT_EQ(starts, video_pos);
    }
  }
}

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Ffmpeg, PeerFiles, ::testing::ValuesIn(peer_cases()),
                         [](const ::testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

}  // namespace
