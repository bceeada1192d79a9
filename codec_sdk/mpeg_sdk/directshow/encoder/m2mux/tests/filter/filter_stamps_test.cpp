// Time stamps and stream descriptions that readers take: AAC without ADTS headers (as the MP4
// demultiplexer delivers it) stamped with each frame's own time, H.264 with B pyramids decoded
// in decoding order, and AAC in a program stream found as AAC. The files are judged by ffprobe's
// packets and streams, ffmpeg's stream copy and its warnings, and mediainfo.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "mux_graph.h"
#include "zandu_test/ts_reader.h"

namespace m2mux_test {
namespace {

using namespace m2mux;

std::vector<uint8_t> Made(const zandu_test::TempDir& dir, const std::string& name, std::vector<std::string> args) {
  args.push_back(dir.file(name));
  if (!zandu_test::ffmpeg(args).ok()) return {};
  return zandu_test::read_file(dir.file(name));
}

// The frames of an ADTS stream (headers without CRC): offset and length of each.
std::vector<std::pair<size_t, size_t>> AdtsFrames(const std::vector<uint8_t>& es) {
  std::vector<std::pair<size_t, size_t>> frames;
  for (size_t at = 0; at + 7 <= es.size();) {
    if (es[at] != 0xFF || (es[at + 1] & 0xF6) != 0xF0) return {};
    const size_t n = size_t(es[at + 3] & 3) << 11 | size_t(es[at + 4]) << 3 | es[at + 5] >> 5;
    if (n < 7 || at + n > es.size()) return {};
    frames.push_back({at, n});
    at += n;
  }
  return frames;
}

struct AacFixture {
  zandu_test::TempDir dir;
  std::vector<uint8_t> adts;
  std::vector<std::pair<size_t, size_t>> frames;
  bool Make() {
    adts = Made(dir, "in.aac", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "2", "-ac", "2", "-c:a",
                                "aac", "-b:a", "128k", "-f", "adts"});
    frames = AdtsFrames(adts);
    return !frames.empty() && (adts[1] & 1) == 1;
  }
  // 100 ns time of frame k (1,024 samples at 48 kHz).
  static int64_t Time(size_t k) { return int64_t(k) * 1024 * 10000000 / 48000; }
  // One frame per sample with its time, with (raw) or without its ADTS header.
  std::vector<PushItem> Samples(bool raw) const {
    std::vector<PushItem> items;
    for (size_t k = 0; k < frames.size(); ++k) {
      const auto [at, n] = frames[k];
      PushItem it;
      it.bytes.assign(adts.begin() + long(at + (raw ? 7 : 0)), adts.begin() + long(at + n));
      it.start = Time(k);
      it.stop = Time(k + 1);
      items.push_back(std::move(it));
    }
    PushItem eos;
    eos.kind = PushItem::kEndOfStream;
    items.push_back(eos);
    return items;
  }
};

// AAC LC, 48 kHz, two channels: the media type with its AudioSpecificConfig.
CMediaType AacType() { return AudioType(FourCCGuid(0xFF), 48000, 2, 16000, 0, {0x11, 0x90}); }

// Raw and ADTS AAC, one frame per sample, into a transport and a program stream: every frame
// carries its own sample's time + 213 ms, the stream copy gives the ADTS stream back, and the
// program stream declares the AAC in its map, so ffprobe and mediainfo read it as AAC.
TEST(M2muxFilterStamps, AACFramesCarryTheirOwnTimes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  AacFixture f;
  if (!f.Make()) GTEST_SKIP() << "ffmpeg could not make the ADTS fixture";
  for (int output : {2, 1}) {
    for (bool raw : {true, false}) {
      SCOPED_TRACE(std::string(output == 2 ? "transport" : "program") + (raw ? " raw" : " ADTS"));
      const std::string file = f.dir.file("aac" + std::to_string(output) + (raw ? "raw" : "adts") + ".mpg");
      {
        MuxGraph g;
        ASSERT_TRUE(g.cfg);
        ASSERT_EQ(SetI4(g.cfg.p, fp::Output, output), S_OK);
        ASSERT_EQ(g.AddSource(AacType()), S_OK);
        ASSERT_EQ(g.ToFileWriter(file), S_OK);
        g.Run({f.Samples(raw)});
      }
      const auto streams = zandu_test::probe_streams(file);
      ASSERT_EQ(streams.size(), 1u);
      EXPECT_EQ(streams[0].at("codec_name"), "aac");
      EXPECT_EQ(zandu_test::copy_stream_data(file, "0:a:0"), f.adts);
      const auto packets = zandu_test::probe_packets(file, "a:0");
      ASSERT_EQ(packets.size(), f.frames.size());
      for (size_t k = 0; k < packets.size(); ++k) {
        const double want = double(f.Time(k)) * 9.0 / 1000.0 + 213.0 * 90.0;
        ASSERT_NEAR(double(std::stoll(packets[k].at("pts"))), want, 1.5) << "frame " << k;
      }
      if (zandu_test::peer_available("mediainfo")) {
        EXPECT_EQ(zandu_test::mediainfo_inform(file, "Audio;%Format%"), "AAC");
      }
    }
  }
}

// ffmpeg's warnings when it copies the video: decoding times that fall or pass their
// presentation are reported.
std::string CopyWarnings(const std::string& file) {
  const auto r = zandu_test::ffmpeg({"-v", "warning", "-i", file, "-map", "0:v", "-c", "copy", "-f", "null", "-"});
  return r.err;
}

// x264's default B pyramid (reference B pictures, reorder depth 2) into transport and program
// streams, timed per access unit (Capture Mode) and in random pieces without times
// (Reconstruction Mode): decoding times rise strictly in decoding order and never pass the
// presentation, the presentations are the input's, every picture has arrived by its decoding
// time, and ffmpeg copies the video without a word about the times.
TEST(M2muxFilterStamps, PyramidDecodingTimesFollowDecodingOrder) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const std::string mp4 = dir.file("pyramid.mp4"), h264 = dir.file("pyramid.h264");
  if (!zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "60", "-c:v", "libx264",
                           "-bf", "3", "-g", "30", "-x264-params", "aud=1:b-pyramid=normal", "-pix_fmt", "yuv420p", mp4})
           .ok() ||
      !zandu_test::ffmpeg({"-i", mp4, "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264", h264}).ok())
    GTEST_SKIP() << "ffmpeg could not make the fixture (libx264?)";
  const auto avc = zandu_test::read_file(h264);
  // The encoder's times (display order one frame apart from 0).
  std::vector<std::pair<int64_t, int64_t>> times;
  int64_t first = INT64_MAX;
  for (const auto& p : zandu_test::probe_packets(mp4, "v:0", {"-show_entries", "packet=pts_time,dts_time"})) {
    times.push_back({std::llround(std::stod(p.at("pts_time")) * 1e7), std::llround(std::stod(p.at("dts_time")) * 1e7)});
    first = std::min(first, times.back().first);
  }
  for (auto& t : times) t.first -= first, t.second -= first;
  const auto units = CutAVC(avc, times, 0);
  ASSERT_EQ(units.size(), 60u);
  // The fixture has reference B pictures: the encoder's own decoding times run more than one
  // frame ahead.
  ASSERT_LE(times[0].second, -2 * kFrame + 1);
  std::set<int64_t> want;
  for (const auto& t : times) want.insert(t.first * 9 / 1000 + 213 * 90);
  for (int mode : {0, 1}) {
    for (int output : {2, 1}) {
      SCOPED_TRACE(std::string(mode ? "reconstruction " : "capture ") + (output == 2 ? "transport" : "program"));
      const std::string file = dir.file("out" + std::to_string(mode) + std::to_string(output) + ".mpg");
      {
        MuxGraph g;
        ASSERT_TRUE(g.cfg);
        ASSERT_EQ(SetI4(g.cfg.p, fp::Output, output), S_OK);
        ASSERT_EQ(SetI4(g.cfg.p, fp::TimingMode, mode), S_OK);
        ASSERT_EQ(g.AddSource(AVCType(320, 240)), S_OK);
        ASSERT_EQ(g.ToFileWriter(file), S_OK);
        std::mt19937 rng(3 + mode);
        g.Run({mode ? RandomSamples(avc, rng, 3000) : UnitSamples(avc, units)});
      }
      EXPECT_EQ(zandu_test::copy_stream_data(file, "0:v:0"), avc);
      const auto packets = zandu_test::probe_packets(file, "v:0");
      ASSERT_EQ(packets.size(), units.size());
      std::set<int64_t> got;
      int64_t lastDts = INT64_MIN;
      for (size_t k = 0; k < packets.size(); ++k) {
        const int64_t pts = std::stoll(packets[k].at("pts")), dts = std::stoll(packets[k].at("dts"));
        got.insert(pts);
        EXPECT_GT(dts, lastDts) << "unit " << k;
        EXPECT_LE(dts, pts) << "unit " << k;
        lastDts = dts;
      }
      if (mode == 0) {
        EXPECT_EQ(got, want);
      } else {
        // Reconstruction Mode rebuilds the presentations one frame apart.
        ASSERT_EQ(got.size(), units.size());
        EXPECT_EQ(*got.rbegin() - *got.begin(), int64_t(units.size() - 1) * 3600);
      }
      if (output == 2) {
        // Decoded earlier than before, every picture is still whole in the decoder's buffer at
        // its decoding time (buffers large enough that only the arrival counts).
        const zandu_test::ts_walk w = zandu_test::walk_ts(zandu_test::read_file(file));
        ASSERT_TRUE(w.ok) << w.fault;
        const auto programs = zandu_test::probe_programs(file);
        ASSERT_EQ(programs.size(), 1u);
        ASSERT_EQ(programs[0].streams.size(), 1u);
        const int pid = int(std::stol(programs[0].streams[0].at("id"), nullptr, 16));
        const auto model = zandu_test::check_tstd(w, {pid, true, 1e8, 1e8, 1e7, 1e7});
        EXPECT_EQ(model.underflows, 0) << model.first;
      }
      const std::string warnings = CopyWarnings(file);
      EXPECT_EQ(warnings.find("DTS"), std::string::npos) << warnings;
      EXPECT_EQ(warnings.find("dts"), std::string::npos) << warnings;
    }
  }
}

}  // namespace
}  // namespace m2mux_test
