/*
 * Tests the process runner, the ffmpeg and ffprobe helpers, the signal arithmetic, the temporary
 * directory and MD5. The runner tests use small system programs, while the peer tests make a short
 * clip or a few raw bytes in a TempDir and check what the helpers report about them. Expected
 * sizes follow from picture size and pixel format, and identical inputs must give the fixed top
 * values 1000 and 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "zandu_test/md5.h"
#include "zandu_test/peers.h"

using namespace zandu_test;

TEST(Run, CollectsOutputAndExitCode) {
  auto r = run({"sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_FALSE(r.ok());
}

TEST(Run, PassesInputAndArgumentsVerbatim) {
  // An argument with shell characters reaches the program as one word.
  auto r = run({"printf", "%s", "a b;$(x)"});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "a b;$(x)");
  // More than a Linux pipe holds by default (65536 bytes), so this passes only if run() reads
  // output while it is still writing input.
  auto c = run({"cat"}, 10, std::string(200000, 'z'));
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.out.size(), 200000u);
}

TEST(Run, TimesOutAndReportsMissingPrograms) {
  // The sleep is far longer than the limit of one second, so run() has to stop it.
  auto r = run({"sleep", "30"}, 1);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.ok());
  auto m = run({"no-such-program-zandu"});
  EXPECT_EQ(m.exit_code, -1);
  EXPECT_FALSE(peer_available("no-such-program-zandu"));
}

TEST(Arithmetic, PsnrAndSnr) {
  std::vector<uint8_t> a(100, 100), b(100, 100);
  EXPECT_EQ(psnr_8bit(a.data(), b.data(), a.size()), 1000);
  b[0] = 110;  // MSE = 1
  EXPECT_NEAR(psnr_8bit(a.data(), b.data(), a.size()), 10 * std::log10(255.0 * 255.0), 1e-9);
  // Each sample is off by 10 against a level of 1000, a power ratio of 10000, which is 40 dB.
  std::vector<int16_t> s = {1000, -1000, 1000, -1000}, t = {1010, -990, 990, -1010};
  EXPECT_NEAR(snr_db(s.data(), t.data(), s.size()), 40.0, 1e-9);
}

TEST(TempDirTest, CreatesAndRemoves) {
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(write_file(dir.file("x.bin"), std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(read_file(dir.file("x.bin")), (std::vector<uint8_t>{1, 2, 3}));
  }
  // With this variable set the directory may stay behind, so its removal is not checked.
  if (!std::getenv("ZANDU_KEEP_TEST_FILES")) {
    EXPECT_TRUE(read_file(path + "/x.bin").empty());
  }
}

// The peer helpers against a small ffmpeg-made stream.
TEST(Peers, ProbeFramesHashesAndPsnr) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  TempDir dir;
  const auto file = dir.file("clip.m2v");
  auto r = ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "5", "-c:v", "mpeg2video",
                   "-g", "3", "-bf", "1", file});
  ASSERT_TRUE(r.ok()) << r.err;

  auto streams = probe_streams(file);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["codec_name"], "mpeg2video");
  EXPECT_EQ(streams[0]["width"], "64");
  EXPECT_EQ(streams[0]["height"], "48");

  auto frames = probe_frames(file);
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[0]["pict_type"], "I");
  EXPECT_EQ(framemd5(file).size(), 5u);
  EXPECT_TRUE(decodes_cleanly(file));

  auto raw = decode_raw_video(file);
  ASSERT_TRUE(raw.has_value());
  // A 4:2:0 picture has 64 * 48 luma bytes and half as many for both chroma planes: 4608 a
  // picture, 23040 for five.
  EXPECT_EQ(raw->size(), 5u * 64 * 48 * 3 / 2);

  auto same = psnr(file, file);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->average, 1000);
}

// An elementary stream has no time stamps; its pictures must still pair with the frames of
// its own decode one by one.
TEST(Peers, PsnrAndSsimOfAnElementaryStreamPairFramesInOrder) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  TempDir dir;
  const auto file = dir.file("clip.m2v");
  auto r = ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "10", "-c:v", "mpeg2video",
                   "-g", "6", "-bf", "2", file});
  ASSERT_TRUE(r.ok()) << r.err;
  auto raw = decode_raw_video(file);
  ASSERT_TRUE(raw.has_value());
  const auto yuv = dir.file("clip.yuv");
  ASSERT_TRUE(write_file(yuv, *raw));
  // The empty list makes psnr() decode the clip itself; the options for the second file mark it as
  // raw, so it is read as it stands.
  auto p = psnr(file, yuv, {}, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "64x48", "-r", "25"});
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->average, 1000);
  // SSIM pairs them the same way (1 for every plane), and falls below 1 against other frames.
  auto s = ssim(file, yuv, {}, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "64x48", "-r", "25"});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->all, 1);
  EXPECT_EQ(s->y, 1);
  // Moves the first picture to the end. Count and content stay the same, so the lower value can
  // come only from which pictures are paired.
  std::vector<uint8_t> shifted(raw->begin() + 64 * 48 * 3 / 2, raw->end());
  shifted.insert(shifted.end(), raw->begin(), raw->begin() + 64 * 48 * 3 / 2);
  ASSERT_TRUE(write_file(yuv, shifted));
  auto other = ssim(file, yuv, {}, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "64x48", "-r", "25"});
  ASSERT_TRUE(other.has_value());
  EXPECT_LT(other->y, 1);
  EXPECT_GT(other->y, 0);
}

TEST(Peers, DecodesAudio) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  TempDir dir;
  const auto file = dir.file("tone.wav");
  auto r = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=0.1", "-ac", "2", file});
  ASSERT_TRUE(r.ok()) << r.err;
  int channels = 0, rate = 0;
  auto pcm = decode_pcm16(file, &channels, &rate);
  ASSERT_TRUE(pcm.has_value());
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 48000);
  // 0.1 s at 48000 Hz is 4800 samples for each of the two interleaved channels.
  EXPECT_EQ(pcm->size(), 4800u * 2);
}

TEST(Peers, BrokenStreamIsNotClean) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  TempDir dir;
  const auto file = dir.file("junk.m2v");
  std::vector<uint8_t> junk = {0, 0, 1, 0xB3, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0x00, 1, 2, 3};
  ASSERT_TRUE(write_file(file, junk));
  std::string err;
  EXPECT_FALSE(decodes_cleanly(file, &err));
}

TEST(Peers, ConvertsRawPictures) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  // A 4x2 video-range white 4:2:0 picture becomes full-range white BGR.
  std::vector<uint8_t> white(4 * 2 + 2 * 2, 128);
  std::fill(white.begin(), white.begin() + 8, 235);
  auto bgr = zandu_test::convert_raw_picture(white, 4, 2, "yuv420p", "bgr24", "in_range=tv:in_color_matrix=bt601");
  ASSERT_TRUE(bgr.has_value());
  ASSERT_EQ(bgr->size(), 4u * 2 * 3);
  for (uint8_t v : *bgr) EXPECT_EQ(v, 255);
  auto bars = zandu_test::lavfi_raw_picture("smptebars=size=32x16", "gblur=sigma=1", "yuv422p");
  ASSERT_TRUE(bars.has_value());
  // 4:2:2 takes two bytes a pixel: one of luma and, on average, half of each chroma plane.
  EXPECT_EQ(bars->size(), 32u * 16 * 2);
  // An unknown pixel format makes ffmpeg fail, which must come back as no value and not as an
  // empty picture.
  EXPECT_FALSE(zandu_test::convert_raw_picture(white, 4, 2, "yuv420p", "no_such_format").has_value());
}

TEST(Md5Test, KnownDigestsAndPieceByPieceInput) {
  // Even empty input runs one block, made of padding and a length of 0.
  EXPECT_EQ(md5_hex("", 0), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
  const std::string text = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  EXPECT_EQ(md5_hex(text.data(), text.size()), "57edf4a22be3c955ac49da2e2107b67a");
  Md5 m;  // the same bytes in pieces that straddle the 64-byte blocks
  // Nine pieces of 7 fill 63 bytes, so the tenth is split 1 + 6 over the block edge; the last
  // piece has the remaining 3 of the 80 bytes.
  for (size_t at = 0; at < text.size(); at += 7) m.add(text.data() + at, std::min<size_t>(7, text.size() - at));
  EXPECT_EQ(m.hex(), "57edf4a22be3c955ac49da2e2107b67a");
}
