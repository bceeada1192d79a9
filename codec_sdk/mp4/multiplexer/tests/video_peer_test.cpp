// MPEG-2 video inputs (ffmpeg's progressive and interlaced, our encoder with 3:2 pulldown):
// ffprobe's codec, size and every packet's pts, dts and key flag against an independent reading
// of the temporal references; clean decoding, framemd5 equal to the input's, and the stream
// copied back byte for byte.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

#include "encoders.h"
#include "mux_test_util.h"
#include "zandu_test/peers.h"

namespace {

using namespace mp4mux_test;
using namespace zandu_test;
using Bytes = std::vector<uint8_t>;

struct Picture {
  int type;       // 1 I, 2 P, 3 B
  double pts;     // seconds
};

// An independent reading of an MPEG-2 elementary stream: the pictures in decode order with
// (pictures before the group's I picture + temporal_reference) x the frame duration.
std::vector<Picture> ReadPictures(const Bytes& b, double* frameSeconds) {
  static const double kRates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
  std::vector<Picture> out;
  double d = 0;
  long base = 0, count = 0;
  for (size_t i = 0; i + 6 < b.size(); ++i) {
    if (b[i] || b[i + 1] || b[i + 2] != 1) continue;
    if (b[i + 3] == 0xB3 && i + 8 < b.size()) d = 1.0 / kRates[b[i + 7] & 15];
    if (b[i + 3] != 0) continue;
    const int tr = (b[i + 4] << 2) | (b[i + 5] >> 6);
    const int type = (b[i + 5] >> 3) & 7;
    if (type == 1) base = count;
    out.push_back({type, (base + tr) * d});
    ++count;
  }
  *frameSeconds = d;
  return out;
}

// File mode of one video input, then ffprobe's codec and size of the one stream.
void MuxAndProbe(const std::string& src, const std::string& out, const std::string& codec, int width, int height) {
  ASSERT_EQ(MuxFiles(Preset(0), {src}, out), 0) << (Messages().empty() ? "" : Messages()[0]);
  const auto streams = probe_streams(out);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("codec_name"), codec);
  EXPECT_EQ(streams[0].at("width"), std::to_string(width));
  EXPECT_EQ(streams[0].at("height"), std::to_string(height));
}

struct Case {
  const char* name;
  std::vector<std::string> args;  // ffmpeg's, or empty for our encoder
  int32_t pulldown;
  int width, height;
};

TEST(Mp4MuxVideoPeer, Mpeg2Video) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const Case cases[] = {
      {"progressive",
       {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:duration=2", "-c:v", "mpeg2video", "-bf", "2", "-g", "12",
        "-b:v", "2M"},
       0, 352, 288},
      {"interlaced",
       {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=1.2", "-c:v", "mpeg2video", "-flags",
        "+ilme+ildct", "-top", "1", "-bf", "2", "-g", "15", "-b:v", "5M"},
       0, 720, 576},
      {"ours with 3:2 pulldown", {}, 2, 352, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string src = dir.file("in.m2v"), out = dir.file("out.mp4");
    if (c.args.empty()) {
      Messages().clear();
      bufstream* file = open_bufstream_write_file(src.c_str(), 65536, nullptr);
      const bool encoded = file && EncodeMpeg2(file, c.pulldown, 36);
      if (file) close_bufstream(&file, 0);
      if (!encoded) {
        ADD_FAILURE() << "our MPEG-2 video encoder (zandumpgvout) did not run: " << (Messages().empty() ? "" : Messages()[0]);
        continue;
      }
    } else {
      auto args = c.args;
      args.push_back(src);
      ASSERT_TRUE(ffmpeg(args).ok());
    }
    const Bytes es = read_file(src);
    MuxAndProbe(src, out, "mpeg2video", c.width, c.height);
    double d = 0;
    const std::vector<Picture> pictures = ReadPictures(es, &d);
    const auto packets = probe_packets(out);
    ASSERT_EQ(packets.size(), pictures.size());
    // Decode times follow each other by one frame; the composition offsets are raised until
    // none is negative, and the edit list takes the raise back: the first picture is presented
    // at 0, the first decode time is minus the raise.
    double raise = 0;
    for (size_t k = 0; k < pictures.size(); ++k) raise = std::max(raise, double(k) * d - pictures[k].pts);
    double lastDts = -1e9;
    for (size_t k = 0; k < packets.size(); ++k) {
      SCOPED_TRACE("packet " + std::to_string(k));
      const double pts = std::stod(packets[k].at("pts_time"));
      const double dts = std::stod(packets[k].at("dts_time"));
      EXPECT_NEAR(pts, pictures[k].pts, 0.0015);
      EXPECT_NEAR(dts, double(k) * d - raise, 0.0015);
      EXPECT_GT(dts, lastDts);
      EXPECT_LE(dts, pts + 1e-6);
      lastDts = dts;
      EXPECT_EQ(packets[k].at("flags").find('K') != std::string::npos, pictures[k].type == 1);
    }
    std::string err;
    EXPECT_TRUE(decodes_cleanly(out, &err)) << err;
    EXPECT_EQ(framemd5(out), framemd5(src));
    const auto copied = copy_stream_data(out, "v:0");
    ASSERT_TRUE(copied.has_value());
    EXPECT_TRUE(*copied == es) << "copied " << copied->size() << " of " << es.size() << " bytes";
  }
}

// A frame rate code outside 1 to 8 is refused at the probe; pictures before a sequence header
// belong to no sample.
TEST(Mp4MuxVideoPeer, Mpeg2FrameRateCodeRefused) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  TempDir dir;
  const std::string src = dir.file("in.m2v");
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25:duration=0.5", "-c:v", "mpeg2video", src}).ok());
  Bytes es = read_file(src);
  ASSERT_GT(es.size(), 8u);
  es[7] = uint8_t((es[7] & 0xF0) | 9);  // frame_rate_code 9
  const std::string bad = dir.file("bad.m2v");
  write_file(bad, es);
  EXPECT_EQ(MuxFiles(Preset(0), {bad}, dir.file("out.mp4")), 1);
  EXPECT_TRUE(HasMessage("M418:add_sample failed, code -27"));
}

// An MPEG-4 visual stream without its configuration units (visual object sequence, visual
// object, video object, layer, group of VOPs, user data), each from its start code to the next.
Bytes WithoutConfiguration(const Bytes& b) {
  Bytes out;
  bool keep = false;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i + 3 < b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      const uint8_t c = b[i + 3];
      keep = !(c <= 0x2F || c == 0xB0 || c == 0xB2 || c == 0xB3 || c == 0xB5);
    }
    if (keep) out.push_back(b[i]);
  }
  return out;
}

// MPEG-4 visual with B-frames and H.263 at two sizes: one sample per VOP or picture, sync only
// for intra ones, clean decoding, framemd5 equal to the input's, and the samples copied back
// (MPEG-4: the VOPs without the configuration headers before them).
TEST(Mp4MuxVideoPeer, Mpeg4VisualAndH263) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  struct Row {
    const char* name;
    const char* file;
    std::vector<std::string> args;
    const char* codec;
    int width, height;
  };
  const Row rows[] = {
      {"mpeg4 with B-frames", "in.m4v",
       {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "mpeg4", "-bf", "2", "-g", "12", "-f", "m4v"},
       "mpeg4", 320, 240},
      {"h263 176x144", "in.h263", {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25:duration=1.2", "-c:v", "h263", "-g", "10"},
       "h263", 176, 144},
      {"h263 352x288", "in.h263", {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:duration=1.2", "-c:v", "h263", "-g", "10"},
       "h263", 352, 288},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string src = dir.file(row.file), out = dir.file("out.mp4");
    auto args = row.args;
    args.push_back(src);
    ASSERT_TRUE(ffmpeg(args).ok());
    const Bytes es = read_file(src);
    MuxAndProbe(src, out, row.codec, row.width, row.height);
    const auto inputPackets = probe_packets(src);
    const auto packets = probe_packets(out);
    EXPECT_EQ(packets.size(), inputPackets.size());
    const auto frames = probe_frames(out);
    ASSERT_EQ(frames.size(), packets.size());
    size_t keys = 0;
    for (const auto& p : packets) keys += p.at("flags").find('K') != std::string::npos;
    size_t intra = 0;
    for (const auto& f : frames) intra += f.at("pict_type") == "I";
    EXPECT_EQ(keys, intra);
    std::string err;
    EXPECT_TRUE(decodes_cleanly(out, &err)) << err;
    EXPECT_EQ(framemd5(out), framemd5(src));
    const auto copied = copy_stream_data(out, "v:0");
    ASSERT_TRUE(copied.has_value());
    const Bytes expected = std::string(row.codec) == "mpeg4" ? WithoutConfiguration(es) : es;
    size_t k = 0;
    while (k < std::min(copied->size(), expected.size()) && (*copied)[k] == expected[k]) ++k;
    EXPECT_TRUE(*copied == expected) << "copied " << copied->size() << " of " << expected.size() << " bytes, first difference at " << k;
  }
}

// JPEG 2000 codestreams into a Motion JPEG 2000 file: one sync sample of 1/25 s per
// codestream; ffprobe reads and decodes every frame as the input's; refused in the PSP mode.
TEST(Mp4MuxVideoPeer, MotionJpeg2000) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  TempDir dir;
  const std::string src = dir.file("in.j2k"), out = dir.file("out.mj2");
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=128x96:rate=25:duration=0.4", "-c:v", "jpeg2000", "-format", "j2k", "-f",
                      "image2pipe", src})
                  .ok());
  mp4_m_settings mj2 = Preset(0);
  mj2.format_type = MP4MUX_FORMAT_MJ2;
  ASSERT_EQ(MuxFiles(mj2, {src}, out), 0) << (Messages().empty() ? "" : Messages()[0]);
  const auto streams = probe_streams(out);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("codec_name"), "jpeg2000");
  EXPECT_EQ(streams[0].at("width"), "128");
  EXPECT_EQ(streams[0].at("height"), "96");
  const auto packets = probe_packets(out);
  ASSERT_EQ(packets.size(), 10u);
  for (size_t k = 0; k < packets.size(); ++k) {
    EXPECT_NEAR(std::stod(packets[k].at("pts_time")), 0.04 * double(k), 0.001);
    EXPECT_NE(packets[k].at("flags").find('K'), std::string::npos);
  }
  EXPECT_EQ(probe_frames(out).size(), 10u);
  std::string err;
  EXPECT_TRUE(decodes_cleanly(out, &err)) << err;
  EXPECT_EQ(framemd5(out), framemd5(src));
  const auto copied = copy_stream_data(out, "v:0");
  ASSERT_TRUE(copied.has_value());
  EXPECT_TRUE(*copied == read_file(src));
  EXPECT_EQ(MuxFiles(Preset(MP4MUX_PRESET_PSP), {src}, dir.file("psp.mp4")), 1);
  EXPECT_TRUE(HasMessage("M418:add_sample failed, code -25"));
}

}  // namespace
