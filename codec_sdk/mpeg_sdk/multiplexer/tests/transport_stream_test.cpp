// Transport streams from file inputs, read back by ffprobe, ffmpeg and tsinfo and by our own
// reader of the packets, sections and PES packets, with a transport buffer model over them.
#include <algorithm>
#include <map>

#include "ps_reader.h"
#include "ts_reader.h"

using namespace mux_test;

namespace {

struct ts_files {
  zandu_test::TempDir dir;
  std::string m2v, mp2, out;
  ts_files() {
    m2v = dir.file("v.m2v");
    mp2 = dir.file("a.mp2");
    out = dir.file("out.ts");
    make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-frames:v", "50", "-c:v", "mpeg2video", "-b:v",
                      "4000k", "-maxrate", "4000k", "-bufsize", "1835008", "-bf", "2", "-g", "12", m2v});
    make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=2", "-c:a", "mp2", "-b:a", "192k", mp2});
  }
};

std::string ffmpeg_warnings(const std::string& file, const std::vector<std::string>& input_args = {}) {
  std::vector<std::string> args = {"-v", "warning"};
  args.insert(args.end(), input_args.begin(), input_args.end());
  for (const char* a : {"-i", file.c_str(), "-f", "null", "-"}) args.emplace_back(a);
  const zandu_test::RunResult r = zandu_test::ffmpeg(args);
  return r.ok() ? r.err : "ffmpeg failed: " + r.err;
}

// Sections are sent whole, every repetition byte-identical, with a CRC our own code agrees with.
void expect_sections_sound(const ts_walk& w) {
  for (const auto& [pid, list] : w.sections) {
    ASSERT_FALSE(list.empty());
    for (const auto& s : list) {
      if (s[0] == 0x70) continue;  // the time and date section follows the clock
      EXPECT_EQ(s, list[0]) << "PID " << pid;
      EXPECT_EQ(section_crc(s.data(), s.size()), 0u) << "PID " << pid << " CRC";
    }
  }
}

// PCRs rise by the packet clock and never lie further apart than the limit.
void expect_pcr_gaps(const ts_walk& w, int64_t limit) {
  ASSERT_GE(w.pcrs.size(), 2u);
  for (size_t k = 1; k < w.pcrs.size(); ++k) {
    EXPECT_GT(w.pcrs[k].second, w.pcrs[k - 1].second);
    EXPECT_LE(w.pcrs[k].second - w.pcrs[k - 1].second, limit) << "PCR " << k;
  }
}

TEST(MuxTransportStream, GenericTransportProbesDecodesAndCopiesBack) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  ts_files f;
  const auto [rc, done] = multiplex(0x10000, f.out, {{f.m2v, MPGMUX_STREAM_VIDEO}, {f.mp2, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  EXPECT_EQ(zandu_test::probe_format(f.out).at("format_name"), "mpegts");
  const auto programs = zandu_test::probe_programs(f.out);
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].fields.at("program_num"), "1");
  EXPECT_EQ(programs[0].fields.at("pmt_pid"), "480");
  EXPECT_EQ(programs[0].fields.at("pcr_pid"), "481");
  ASSERT_EQ(programs[0].streams.size(), 2u);
  EXPECT_EQ(programs[0].streams[0].at("codec_name"), "mpeg2video");
  EXPECT_EQ(programs[0].streams[0].at("id"), "0x1e1");
  EXPECT_EQ(programs[0].streams[1].at("codec_name"), "mp2");
  EXPECT_EQ(programs[0].streams[1].at("id"), "0x1e2");
  EXPECT_EQ(ffmpeg_warnings(f.out), "");
  if (zandu_test::peer_available("tsinfo")) {
    const zandu_test::RunResult r = zandu_test::run({"tsinfo", f.out});
    EXPECT_NE(r.out.find("PAT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PMT"), std::string::npos) << r.out;
  }
  const std::string v = f.dir.file("back.m2v"), a = f.dir.file("back.mp2");
  ASSERT_TRUE(make_with_ffmpeg({"-i", f.out, "-map", "0:v:0", "-c", "copy", "-f", "mpeg2video", v}));
  ASSERT_TRUE(make_with_ffmpeg({"-i", f.out, "-map", "0:a:0", "-c", "copy", "-f", "mp2", a}));
  EXPECT_TRUE(zandu_test::read_file(v) == zandu_test::read_file(f.m2v)) << "video differs";
  EXPECT_TRUE(zandu_test::read_file(a) == zandu_test::read_file(f.mp2)) << "audio differs";
}

TEST(MuxTransportStream, GenericTransportPacketsSectionsAndBuffers) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ts_files f;
  const auto [rc, done] = multiplex(0x10000, f.out, {{f.m2v, MPGMUX_STREAM_VIDEO}, {f.mp2, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  const std::vector<uint8_t> bytes = zandu_test::read_file(f.out);
  const ts_walk w = walk_ts(bytes);
  ASSERT_TRUE(w.ok) << w.fault;
  EXPECT_TRUE(w.continuity_errors.empty());
  expect_sections_sound(w);
  // The PAT of a generic transport stream holds only the program.
  const std::vector<uint8_t> pat = {0x00, 0xB0, 0x0D, 0x00, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0xE0};
  ASSERT_EQ(w.sections.at(0)[0].size(), pat.size() + 4);
  EXPECT_TRUE(std::equal(pat.begin(), pat.end(), w.sections.at(0)[0].begin()));
  // PMT: PCR on the video PID, MPEG-2 video and MPEG audio without descriptors.
  const std::vector<uint8_t> pmt = {0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0xE1, 0xF0, 0x00,
                                    0x02, 0xE1, 0xE1, 0xF0, 0x00, 0x03, 0xE1, 0xE2, 0xF0, 0x00};
  ASSERT_EQ(w.sections.at(0x1E0)[0].size(), pmt.size() + 4);
  EXPECT_TRUE(std::equal(pmt.begin(), pmt.end(), w.sections.at(0x1E0)[0].begin()));
  expect_pcr_gaps(w, 2700000);
  for (const ts_pes& p : w.pes.at(0x1E1)) EXPECT_EQ(p.length, 0);
  for (const ts_pes& p : w.pes.at(0x1E2)) EXPECT_EQ(size_t(p.length), p.payload.size() + 8);
  EXPECT_TRUE(es_of(w, 0x1E1) == zandu_test::read_file(f.m2v));
  // Main profile at main level: R = 15 Mbit/s, the stream's VBV of 1,835,008 bits.
  const double r = 1875000, vbv = 1835008 / 8;
  const tstd_result video = check_tstd(w, {0x1E1, true, 1.2 * r, r, std::floor(r / 750) + std::floor(r * 0.004) + 229376 - vbv, vbv});
  EXPECT_EQ(video.tb_overflows + video.mb_overflows + video.eb_overflows + video.underflows, 0) << video.first;
  const tstd_result audio = check_tstd(w, {0x1E2, false, 250000, 0, 0, 3584});
  EXPECT_EQ(audio.tb_overflows + audio.eb_overflows + audio.underflows, 0) << audio.first;
}

}  // namespace
