// Video header parsing: ffmpeg-made elementary streams against ffprobe, the GOP time code,
// the bit reader's emulation-prevention removal and the zero-rate cases.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <memory>

#include "reader_harness.h"
#include "video_headers.h"
#include "video_stream.h"
#include "zandu_test/peers.h"

namespace {

// Turns ffprobe's rate text into a number: "30000/1001" becomes about 29.97, and text without a
// slash is parsed whole. Text that does not begin with a number makes std::stod throw, which fails
// the test.
double ratio(const std::string& text) {
  auto slash = text.find('/');
  if (slash == std::string::npos) return std::stod(text);
  return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// One encode and the flags the reader must report for it. The args follow the lavfi input on the
// command line, so they act as output options: -r 30000/1001 converts the 25 fps test source, and
// -s replaces its 352x288.
struct EsCase {
  const char* name;
  std::vector<std::string> args;
  uint32_t is_mpeg2, is_h264, progressive_sequence;
};

TEST(ReaderHeaders, ElementaryStreamsMatchFfprobe) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  reader_test::ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  const zandu_test::TempDir& dir = f.dir();
  const EsCase cases[] = {
      {"a.m1v", {"-r", "25", "-c:v", "mpeg1video", "-b:v", "1150k", "-f", "mpeg1video"}, 0, 0, 1},
      {"b.m2v", {"-r", "30000/1001", "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-timecode",
                 "01:10:00;00", "-f", "mpeg2video"}, 1, 0, 0},
      {"c.m2v", {"-r", "50", "-s", "720x576", "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-flags", "+cgop", "-sc_threshold", "1000000000",
                 "-aspect", "16:9", "-f", "mpeg2video"}, 1, 0, 1},
      {"d.264", {"-r", "25", "-c:v", "libx264", "-x264-params", "b-pyramid=normal:bframes=3", "-f", "h264"}, 0, 1, 1},
      {"e.264", {"-r", "30000/1001", "-s", "720x480", "-c:v", "libx264", "-flags", "+ilme+ildct", "-x264-params",
                 "interlaced=1:tff=1", "-f", "h264"}, 0, 1, 0},
  };
  for (const EsCase& c : cases) {
    const std::string path = dir.file(c.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=0.5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path);
    auto run = zandu_test::ffmpeg(args);
    // A failed .264 encode is taken as a missing libx264. GTEST_SKIP leaves the whole test, not
    // just this row, so the H.264 rows stay last in the table; an MPEG row placed after them would
    // go unchecked.
    if (!run.ok() && std::string(c.name).find(".264") != std::string::npos) {
      GTEST_SKIP() << "ffmpeg lacks libx264";
    }
    ASSERT_TRUE(run.ok()) << c.name << ": " << run.err;
    auto info = reader_test::info_for(f, path);
    ASSERT_EQ(f.api.GetInfo(info.get()), 0) << c.name;
    ASSERT_EQ(info->has_video, 1u) << c.name << (reader_test::messages().empty() ? "" : reader_test::messages().back());
    auto streams = zandu_test::probe_streams(path);
    ASSERT_EQ(streams.size(), 1u) << c.name;
    auto& s = streams[0];
    EXPECT_EQ(info->horizontal_size, uint32_t(std::stoul(s["width"]))) << c.name;
    EXPECT_EQ(info->vertical_size, uint32_t(std::stoul(s["height"]))) << c.name;
    EXPECT_NEAR(info->frame_rate, ratio(s["r_frame_rate"]), 0.01) << c.name;
    EXPECT_EQ(info->is_mpeg2, c.is_mpeg2) << c.name;
    EXPECT_EQ(info->is_h264, c.is_h264) << c.name;
    EXPECT_EQ(info->progressive_sequence, c.progressive_sequence) << c.name;
    // The sequence header flag, the field order and the bit rate are compared for the MPEG-1 and
    // MPEG-2 rows alone.
    if (!c.is_h264) {
      EXPECT_EQ(info->sequence_header_seen, 1u) << c.name;
      if (s["field_order"] == "tt") {
        EXPECT_EQ(info->top_field_first, 1u) << c.name;
      }
      // MPEG sequence headers code the bit rate in units of 400 bit/s, hence the tolerance of one
      // unit. 1150k is exactly 2875 units.
      if (s.count("bit_rate") && s["bit_rate"] != "N/A" && c.is_mpeg2 == 0) {
        EXPECT_NEAR(info->video_bit_rate, std::stod(s["bit_rate"]), 400) << c.name;
      }
    }
  }
}

TEST(ReaderHeaders, DropFrameTimeCode) {
  auto info = std::make_unique<mpegInInfo>();
  memset(info.get(), 0, sizeof(mpegInInfo));
  // 01:10:00;00 drop-frame at 29.97 frames per second.
  const uint8_t gop[] = {uint8_t(0x80 | 1 << 2 | 10 >> 4), uint8_t((10 & 0xF) << 4 | 0x08), 0x00, 0x40};
  ASSERT_EQ(parse_mpeg_gop_header(info.get(), gop, sizeof gop), 0);
  EXPECT_EQ(info->gop_hours, 1u);
  EXPECT_EQ(info->gop_minutes, 10u);
  EXPECT_EQ(info->drop_frame_flag, 1u);
  EXPECT_EQ(info->closed_gop, 1u);
  info->frame_rate_code = 4;
  info->frame_rate = mpeg_frame_rate(4);
  // Drop-frame counting skips two numbers each minute except every tenth. 70 minutes are 4200 s,
  // or 126000 frames at 30; the full hour drops 108 and the next ten minutes 18, which leaves
  // 125874.
  EXPECT_EQ(gop_time_code_frames(info.get()), 30 * 4200 - 108 - 2 * (10 - 1));
  // drop_frame_flag is still 1 from the parse, so this shows that the flag alone does not cause a
  // drop: the result is the plain 105000.
  info->frame_rate_code = 3;  // no drop at 25
  info->frame_rate = 25;
  EXPECT_EQ(gop_time_code_frames(info.get()), 25 * 4200);
}

TEST(ReaderHeaders, FrameRateCodes) {
  // Code 0 yields rate 0, and codes 9, 11 and 15 yield the rates of codes 1, 3 and 7.
  struct Row { uint32_t code; double rate; } rows[] = {
      {0, 0}, {1, 24000.0 / 1001}, {3, 25}, {4, 30000.0 / 1001}, {8, 60}, {9, 24000.0 / 1001}, {11, 25}, {15, 60000.0 / 1001},
  };
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(mpeg_frame_rate(r.code), r.rate) << r.code;
}

TEST(ReaderHeaders, ZeroRatesNeverDivide) {
  auto info = std::make_unique<mpegInInfo>();
  memset(info.get(), 0, sizeof(mpegInInfo));
  // frame_rate_code 0: the sequence header counts as none.
  const uint8_t seq0[] = {0x16, 0x01, 0x20, 0x10, 0xFF, 0xFF, 0xE0, 0x18};
  // The first three bytes code 352x288, yet the size must stay 0: a rejected header leaves these
  // fields of the record as they were.
  EXPECT_EQ(parse_mpeg_sequence_header(info.get(), seq0, sizeof seq0, 0), 1);
  EXPECT_EQ(info->horizontal_size, 0u);
  EXPECT_EQ(info->sequence_header_seen, 0u);
  // Same header with the low nibble of the fourth byte set to 3, the code for 25 fps. The last
  // argument is now 1, which turns the coded width of 352 into 704 while the height stays 288.
  const uint8_t seq3[] = {0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
  EXPECT_EQ(parse_mpeg_sequence_header(info.get(), seq3, sizeof seq3, 1), 0);
  EXPECT_EQ(info->horizontal_size, 704u);  // a DVD-VR file always reports 704
  EXPECT_EQ(info->vertical_size, 288u);
  EXPECT_DOUBLE_EQ(info->frame_rate, 25.0);
}

// Builds an SPS (baseline, 16x16 macroblocks of the given count) with VUI timing.
std::vector<uint8_t> sps_with_timing(uint32_t units, uint32_t scale, uint32_t height_mbs) {
  std::vector<uint8_t> out = {0x67};
  uint64_t acc = 0;
  int bits = 0;
  // Appends the low n bits of v, highest bit first. A byte reaches out once its eight bits are
  // full, so the tail must be padded before out is used.
  auto put = [&](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = acc << 1 | ((v >> i) & 1);
      if (++bits == 8) {
        out.push_back(uint8_t(acc));
        acc = 0;
        bits = 0;
      }
    }
  };
  // Unsigned Exp-Golomb code: v + 1 in binary, preceded by one zero fewer than it has digits. For
  // 19 that is 20 = 10100, written as 0000 10100. The 64-bit sum keeps the largest v from wrapping
  // to 0.
  auto ue = [&](uint32_t v) {
    uint64_t x = uint64_t(v) + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    put(0, len);
    put(x, len + 1);
  };
  put(66, 8); put(0, 8); put(30, 8); ue(0);
  ue(0);       // log2_max_frame_num - 4
  // Picture order count type 2 carries no further fields, so the reference frame count comes next.
  ue(2);       // poc type 2
  ue(1);       // num_ref_frames
  put(0, 1);
  ue(19);      // 320 wide
  ue(height_mbs - 1);
  put(1, 1);   // frame_mbs_only
  put(1, 1);   // direct 8x8
  put(0, 1);   // no cropping
  put(1, 1);   // vui
  put(0, 1); put(0, 1); put(0, 1); put(0, 1);
  // Timing present, the two 32-bit tick fields, then the fixed-rate flag. The small values used
  // here leave runs of zero bytes, which is why the escaping below matters.
  put(1, 1); put(units, 32); put(scale, 32); put(1, 1);
  put(0, 1); put(0, 1); put(0, 1); put(0, 1);
  // The stop bit; zero bits then fill the last byte.
  put(1, 1);
  while (bits) put(0, 1);
  // Emulation prevention as an encoder writes it.
  std::vector<uint8_t> escaped;
  int zeros = 0;
  for (uint8_t b : out) {
    // After two zero bytes, a byte of 3 or less gets a 03 in front, so 00 00 01 becomes 00 00 03
    // 01. The count restarts at the inserted byte, and b itself is counted afterwards.
    if (zeros >= 2 && b <= 3) {
      escaped.push_back(3);
      zeros = 0;
    }
    escaped.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return escaped;
}

TEST(ReaderHeaders, H264TimingAndDefaults) {
  // A tick is one field, so the rate is scale / (2 * units): 50 / 2 = 25 and 60000 / 2002 = 29.97.
  // Heights are macroblock rows times 16, so 68 rows give 1088.
  struct Row { uint32_t units, scale, height_mbs; double rate; uint32_t code; uint32_t height; } rows[] = {
      {1, 50, 18, 25, 3, 288},
      {1001, 60000, 15, 30000.0 / 1001, 4, 240},
      {0, 50, 36, 25, 3, 576},         // zero tick: timing absent, 576 lines give 25
      {1, 0, 68, 30000.0 / 1001, 4, 1088},  // zero scale: absent, other heights 29.97
  };
  for (const Row& r : rows) {
    auto nal = sps_with_timing(r.units, r.scale, r.height_mbs);
    auto info = std::make_unique<mpegInInfo>();
    memset(info.get(), 0, sizeof(mpegInInfo));
    ASSERT_EQ(h264_sps_to_record(info.get(), nal.data(), nal.size()), 0) << r.units << "/" << r.scale;
    EXPECT_EQ(info->horizontal_size, 320u);
    EXPECT_EQ(info->vertical_size, r.height);
    EXPECT_NEAR(info->frame_rate, r.rate, 1e-9) << r.units << "/" << r.scale;
    EXPECT_EQ(info->frame_rate_code, r.code) << r.units << "/" << r.scale;
    EXPECT_TRUE(std::isfinite(info->frame_rate));
  }
}

TEST(ReaderHeaders, BitReaderDropsEmulationPreventionOnlyOnByteBoundaries) {
  const uint8_t bytes[] = {0x00, 0x00, 0x03, 0x01, 0xFF};
  range_bit_reader r;
  rbr_init(&r, bytes, sizeof bytes, 1);
  EXPECT_EQ(rbr_read(&r, 16), 0u);
  EXPECT_EQ(rbr_read(&r, 8), 0x01u);  // the 03 was dropped
  EXPECT_EQ(r.end, 0);
  rbr_init(&r, bytes, sizeof bytes, 0);
  EXPECT_EQ(rbr_read(&r, 24), 0x000003u);
  // Two bytes, 01 FF, are left for a 32-bit read; the missing low bits are zero and end becomes 1.
  EXPECT_EQ(rbr_read(&r, 32), 0x01FF0000u);  // past the end reads zero
  EXPECT_EQ(r.end, 1);
}

}  // namespace

namespace {

// Hand-made elementary streams through the information open: the scalable extensions stop the
// video with their messages, a reserved extension only warns, and a stream whose only sequence
// header has no frame rate has no video.
TEST(ReaderHeaders, ExtensionMessages) {
  reader_test::ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  // 352x288 at rate code 3, followed by a sequence extension, whose ID 1 is the high nibble after
  // 00 00 01 B5.
  const std::vector<uint8_t> sequence = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18,
                                         0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
  const std::vector<uint8_t> picture = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00, 0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8,
                                        0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x80};
  const std::vector<uint8_t> slice = {0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78, 0x9A};
  // after_sequence goes between the sequence extension and the GOP header, after_picture between
  // the picture coding extension and the slices. The high nibble after B5 picks the case: 5, 9 and
  // 10 are the scalable extensions, 6 is reserved.
  struct Row {
    const char* name;
    std::vector<uint8_t> after_sequence, after_picture;
    const char* message;
    uint32_t has_video;
    bool zero_rate;
  } rows[] = {
      {"sequence_scalable", {0, 0, 1, 0xB5, 0x50, 0, 0}, {}, "sequence scalability not supported", 0, false},
      {"spatial_scalable", {}, {0, 0, 1, 0xB5, 0x90, 0, 0}, "spatial scalability not supported", 0, false},
      {"temporal_scalable", {}, {0, 0, 1, 0xB5, 0xA0, 0, 0}, "temporal scalability not supported", 0, false},
      {"reserved", {0, 0, 1, 0xB5, 0x60, 0, 0}, {}, "reserved extension start code ID, 0x00000006", 1, false},
      {"zero_rate", {}, {}, "No sequence header found, unknown file type", 0, true},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> es;
    for (int k = 0; k < 4; ++k) {
      es.insert(es.end(), sequence.begin(), sequence.end());
      // Byte 7 of the copy just appended holds the aspect ratio and the rate code; 0x10 keeps the
      // first and zeroes the second. The index counts back from the end, so this must run before
      // anything else is appended.
      if (r.zero_rate) es[es.size() - sequence.size() + 7] = 0x10;
      es.insert(es.end(), r.after_sequence.begin(), r.after_sequence.end());
      es.insert(es.end(), picture.begin(), picture.end());
      es.insert(es.end(), r.after_picture.begin(), r.after_picture.end());
      for (int n = 0; n < 64; ++n) es.insert(es.end(), slice.begin(), slice.end());
    }
    es.insert(es.end(), {0, 0, 1, 0xB7});
    const std::string path = f.dir().file(std::string(r.name) + ".m2v");
    ASSERT_TRUE(zandu_test::write_file(path, es));
    auto info = reader_test::info_for(f, path);
    info->wrn_printf = &reader_test::record_printf;
    info->quiet = 0;  // warnings print
    // The call returns 0 even for rows without usable video; has_video and the recorded message
    // tell the cases apart.
    ASSERT_EQ(f.api.GetInfo(info.get()), 0) << r.name;
    EXPECT_EQ(info->has_video, r.has_video) << r.name;
    const auto& m = reader_test::messages();
    // The message may stand anywhere in the list. Each row expects a different text, so one row's
    // message cannot satisfy another.
    EXPECT_NE(std::find(m.begin(), m.end(), std::string(r.message)), m.end()) << r.name;
  }
}

}  // namespace
