// The buffer models over what the filter writes in a graph: ffmpeg's MPEG-2 video (a 1,835 kbit
// VBV at 3 Mbit/s) and Layer II from push sources through the filter into the File Writer, the
// files read back by the shared transport (T-STD) and program stream (P-STD) models.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "mux_graph.h"
#include "zandu_test/ps_reader.h"
#include "zandu_test/ts_reader.h"

namespace m2mux_test {
namespace {

using namespace m2mux;

const GUID kMpeg1AudioWave = FourCCGuid(0x50);

struct StdFixture {
  zandu_test::TempDir dir;
  std::vector<uint8_t> video, audio;
  std::vector<Unit> vu, au;
  bool Make() {
    if (!MakeFixtures(dir, video, audio)) return false;
    vu = CutMpegVideo(video, 0);
    au = CutAudioFrames(audio, 576, 240000, 0);
    return !vu.empty() && !au.empty();
  }
  // The filter's graph with the given parameters, a unit per sample, written to `file`.
  void Write(const std::string& file, const std::vector<std::pair<GUID, LONG>>& params) {
    MuxGraph g;
    ASSERT_TRUE(g.cfg);
    for (const auto& [id, value] : params) ASSERT_EQ(SetI4(g.cfg.p, id, value), S_OK);
    ASSERT_EQ(g.AddSource(MpegVideoType(352, 288, 400000)), S_OK);
    ASSERT_EQ(g.AddSource(AudioType(kMpeg1AudioWave, 48000, 2, 24000)), S_OK);
    ASSERT_EQ(g.ToFileWriter(file), S_OK);
    g.Run({UnitSamples(video, vu), UnitSamples(audio, au)});
  }
};

// The PIDs of the file's video and audio streams, as ffprobe names them.
std::pair<int, int> StreamPids(const std::string& file) {
  int video = -1, audio = -1;
  for (const auto& p : zandu_test::probe_programs(file))
    for (const auto& st : p.streams) {
      const int pid = int(std::stol(st.at("id"), nullptr, 16));
      if (st.count("codec_type") && st.at("codec_type") == "video") video = pid;
      if (st.count("codec_type") && st.at("codec_type") == "audio") audio = pid;
    }
  return {video, audio};
}

// The T-STD at the standard's rates for MPEG-2 video at main level and MPEG audio over a
// transport file: no TB, MB or EB overflow and no unit due before its last byte arrived.
void ExpectTransportBuffersKept(const StdFixture& f, const std::string& file) {
  const zandu_test::ts_walk w = zandu_test::walk_ts(zandu_test::read_file(file));
  ASSERT_TRUE(w.ok) << w.fault;
  ASSERT_GE(w.pcrs.size(), 2u);
  const auto [vpid, apid] = StreamPids(file);
  ASSERT_TRUE(w.pes.count(vpid) && w.pes.count(apid)) << vpid << " " << apid;
  EXPECT_EQ(zandu_test::es_of(w, vpid), f.video);
  EXPECT_EQ(zandu_test::es_of(w, apid), f.audio);
  const double r = 1875000, vbv = 1835008 / 8;
  const auto video = zandu_test::check_tstd(w, {vpid, true, 1.2 * r, r, std::floor(r / 750) + std::floor(r * 0.004) + 229376 - vbv, vbv});
  EXPECT_EQ(video.tb_overflows + video.mb_overflows + video.eb_overflows + video.underflows, 0) << video.first;
  const auto audio = zandu_test::check_tstd(w, {apid, false, 250000, 0, 0, 3584});
  EXPECT_EQ(audio.tb_overflows + audio.eb_overflows + audio.underflows, 0) << audio.first << " (EB peak " << audio.eb_peak << ")";
}

// Constant-rate transport output (padding to a required bit rate).
TEST(M2muxFilterStd, ConstantRateTransportStreamKeepsTheTargetDecoderBuffers) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  StdFixture f;
  ASSERT_TRUE(f.Make());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string file = f.dir.file("cbr" + std::to_string(round) + ".ts");
    f.Write(file, {{fp::Output, 2}, {fp::UsePadding, 1}, {fp::RequiredBitrate, 6000000}});
    ExpectTransportBuffersKept(f, file);
  }
}

// Variable-rate transport output (the default): the slot rate holds when every input ended
// before the output thread's first pass (a fast source), and the idle slots skipped between two
// PCRs never make packets arrive earlier than the scheduler's buffer models assumed.
TEST(M2muxFilterStd, VariableRateTransportStreamKeepsTheTargetDecoderBuffers) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  StdFixture f;
  ASSERT_TRUE(f.Make());
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const std::string file = f.dir.file("vbr" + std::to_string(round) + ".ts");
    f.Write(file, {{fp::Output, 2}});
    ExpectTransportBuffersKept(f, file);
  }
}

// DVD program stream output: bytes arrive at the pack's mux rate from its SCR, each unit
// leaves at its decoding time (the first at its first packet's time, then one frame apart).
struct DvdRun {
  std::vector<uint8_t> bytes;
  zandu_test::ps_walk w;
  zandu_test::std_stream video, audio;
};

void WriteDvd(StdFixture& f, DvdRun& run) {
  const std::string file = f.dir.file("std.vob");
  f.Write(file, {{fp::Output, 1}, {fp::Compatibility, 1}});
  run.bytes = zandu_test::read_file(file);
  run.w = zandu_test::walk(run.bytes);
  ASSERT_TRUE(run.w.ok) << run.w.fault;
  EXPECT_TRUE(run.w.end_code);
  ASSERT_TRUE(run.w.payload.count(0xE0) && run.w.payload.count(0xC0));
  EXPECT_EQ(run.w.payload.at(0xE0), f.video);
  EXPECT_EQ(run.w.payload.at(0xC0), f.audio);
  int64_t firstVideo = -1, firstAudio = -1;
  for (const auto& p : run.w.packets) {
    if (p.key == 0xE0 && firstVideo < 0 && p.pts) firstVideo = (p.dts ? p.dts_90k : p.pts_90k) * 300;
    if (p.key == 0xC0 && firstAudio < 0 && p.pts) firstAudio = p.pts_90k * 300;
  }
  ASSERT_GE(firstVideo, 0);
  ASSERT_GE(firstAudio, 0);
  std::vector<size_t> audioEnds;
  for (size_t k = 1; k <= f.au.size(); ++k) audioEnds.push_back(k * 576);
  run.video = {0xE0, zandu_test::picture_ends(run.w.payload.at(0xE0)), firstVideo, 1080000};
  run.audio = {0xC0, audioEnds, firstAudio, 648000};
}

// The video never passes its VBV buffer (229,376 bytes, the P-STD size its PES headers
// announce) and no picture is due before its last byte arrived.
TEST(M2muxFilterStd, DVDProgramStreamKeepsTheVideoBuffer) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  StdFixture f;
  ASSERT_TRUE(f.Make());
  DvdRun run;
  ASSERT_NO_FATAL_FAILURE(WriteDvd(f, run));
  run.w.bounds[0xE0] = 229376;
  zandu_test::check_std(run.bytes, run.w, {run.video});
}

// The system header's bounds cover the buffer sizes the PES headers announce (the scanners
// report them after Start), and the audio never runs past its 3,584 bytes.
TEST(M2muxFilterStd, DVDProgramStreamKeepsTheSystemTargetDecoderBuffers) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  StdFixture f;
  ASSERT_TRUE(f.Make());
  DvdRun run;
  ASSERT_NO_FATAL_FAILURE(WriteDvd(f, run));
  EXPECT_GE(run.w.bounds.at(0xE0), 229376);
  zandu_test::check_std(run.bytes, run.w, {run.video, run.audio});
  run.w.bounds[0xC0] = 3584;
  zandu_test::check_std(run.bytes, run.w, {run.audio});
}

}  // namespace
}  // namespace m2mux_test
