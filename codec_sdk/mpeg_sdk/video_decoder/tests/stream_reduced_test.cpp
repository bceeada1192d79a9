// Reduced-resolution decoding through the stream interface: streams made by the peer encoder
// come out at half width (every 8x8 block reconstructed 4 samples wide) and, since the output
// reads every other line of the half-width frame, at half height. They are compared with the
// peer's full decode brought to the same grid: the mean of each horizontal pair of samples on
// every other line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "peer_streams.h"
#include "stream_driver.h"
#include "stream_expect.h"

namespace zandu::mpgvdec::test {
namespace {

using zandu_test::TempDir;

// Smooth content (a blurred test pattern) at CIF, several GOPs with B pictures.
const std::vector<GopStream>& reduced_streams() {
  static const std::vector<GopStream> s = {
      {"mpeg1", "yuv420p", {"-c:v", "mpeg1video", "-bf", "2", "-g", "6", "-f", "mpeg1video"}},
      {"mpeg2_progressive", "yuv420p", {"-c:v", "mpeg2video", "-bf", "2", "-g", "6", "-f", "mpeg2video"}},
      {"mpeg2_interlaced", "yuv420p",
       {"-c:v", "mpeg2video", "-bf", "2", "-g", "6", "-flags", "+ilme+ildct", "-top", "1", "-f", "mpeg2video"}},
      {"mpeg2_422", "yuv422p",
       {"-c:v", "mpeg2video", "-bf", "2", "-g", "6", "-pix_fmt", "yuv422p", "-f", "mpeg2video"}},
  };
  return s;
}

constexpr int kWidth = 352, kHeight = 288, kFrames = 12;

std::string stream_file(const TempDir& dir, const GopStream& s) { return dir.file(std::string(s.name) + ".mpv"); }

std::vector<uint8_t> make_stream(const GopStream& s, const TempDir& dir) {
  return make_gop_stream(s, dir, kFrames, ",gblur=sigma=2");
}

bool is_422(const char* pix_fmt) { return std::string(pix_fmt) == "yuv422p"; }

DecodeRun decode_reduced(const std::vector<uint8_t>& es, const char* pix_fmt, int32_t threads,
                         const Chunking& chunking) {
  StreamDriver d(mpeg_open_video_stream(0, threads), fourcc_of(pix_fmt));
  d.set_reduced_output(true);
  d.start(MPEGIN_FLAG_DISPLAY_ORDER | 0x1);
  return d.decode(es.data(), es.size(), chunking);
}

// One plane of w x h samples brought to (w + 1) / 2 x (h + 1) / 2: horizontal pairs averaged
// on the even lines.
void halve_plane(const uint8_t* src, int w, int h, std::vector<uint8_t>& out) {
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      const int a = src[size_t(y) * size_t(w) + size_t(x)];
      const int b = src[size_t(y) * size_t(w) + size_t(std::min(x + 1, w - 1))];
      out.push_back(uint8_t((a + b + 1) >> 1));
    }
}

// The peer's pictures on the reduced grid, one vector per picture.
std::vector<std::vector<uint8_t>> peer_reduced_pictures(const std::string& file, const char* pix_fmt) {
  const auto r = zandu_test::ffmpeg(
      {"-i", file, "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"});
  std::vector<std::vector<uint8_t>> pictures;
  if (!r.ok()) return pictures;
  const int cw = kWidth / 2, ch = is_422(pix_fmt) ? kHeight : kHeight / 2;
  const size_t frame = size_t(kWidth) * kHeight + 2 * size_t(cw) * size_t(ch);
  const auto* data = reinterpret_cast<const uint8_t*>(r.out.data());
  for (size_t at = 0; at + frame <= r.out.size(); at += frame) {
    std::vector<uint8_t> p;
    halve_plane(data + at, kWidth, kHeight, p);
    halve_plane(data + at + size_t(kWidth) * kHeight, cw, ch, p);
    halve_plane(data + at + size_t(kWidth) * kHeight + size_t(cw) * ch, cw, ch, p);
    pictures.push_back(std::move(p));
  }
  return pictures;
}

class StreamReduced : public ::testing::TestWithParam<GopStream> {};

// Measured (x86-64): 35.0 to 36.1 dB per picture over these streams (I, P and B alike); the
// floor sits a few dB below the lowest.
constexpr double kReducedFloorDb = 32.0;

TEST_P(StreamReduced, PicturesAreHalfSizeAndCloseToThePeerDecodeHalved) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  TempDir dir;
  const GopStream& s = GetParam();
  const std::vector<uint8_t> es = make_stream(s, dir);
  ASSERT_FALSE(es.empty());
  const DecodeRun run = decode_reduced(es, s.pix_fmt, 1, {4096, 5});
  ASSERT_FALSE(run.stuck);
  const auto theirs = peer_reduced_pictures(stream_file(dir, s), s.pix_fmt);
  ASSERT_EQ(run.pictures.size(), size_t(kFrames));
  ASSERT_EQ(theirs.size(), size_t(kFrames));
  for (size_t i = 0; i < run.pictures.size(); ++i) {
    const DeliveredPicture& p = run.pictures[i];
    ASSERT_TRUE(p.decoded) << "picture " << i;
    EXPECT_FALSE(p.damaged) << "picture " << i;
    EXPECT_EQ(p.width, kWidth / 2);
    EXPECT_EQ(p.height, kHeight / 2);
    ASSERT_EQ(p.pixels.size(), theirs[i].size());
    const double db = zandu_test::psnr_8bit(p.pixels.data(), theirs[i].data(), p.pixels.size());
    EXPECT_GE(db, kReducedFloorDb) << "picture " << i << " (type " << p.info.picture_coding_type << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamReduced, ::testing::ValuesIn(reduced_streams()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamReducedWorkers, AnyWorkerCountGivesTheSingleThreadedPixels) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  TempDir dir;
  for (const GopStream& s : reduced_streams()) {
    if (std::string(s.name) == "mpeg1") continue;  // always decoded on the caller's thread
    const std::vector<uint8_t> es = make_stream(s, dir);
    ASSERT_FALSE(es.empty());
    const DecodeRun single = decode_reduced(es, s.pix_fmt, 1, {65536, 0});
    ASSERT_EQ(single.pictures.size(), size_t(kFrames));
    for (const int32_t threads : {2, 5, 18}) {
      const DecodeRun run = decode_reduced(es, s.pix_fmt, threads, {4096, uint32_t(threads)});
      ASSERT_FALSE(run.stuck);
      ASSERT_EQ(run.pictures.size(), single.pictures.size()) << s.name << ", " << threads << " workers";
      expect_same_pictures(run, single, s.name, threads);
    }
  }
}

// A caller that asks for the full picture size gets the half-size picture in the top left
// corner of its planes and nothing written beyond it.
TEST(StreamReducedOutput, FullSizeDescriptorIsCutToTheReducedPicture) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  TempDir dir;
  const GopStream& s = reduced_streams()[1];
  const std::vector<uint8_t> es = make_stream(s, dir);
  ASSERT_FALSE(es.empty());
  StreamDriver d(mpeg_open_video_stream(0, 1), fourcc_of(s.pix_fmt));
  d.start(MPEGIN_FLAG_DISPLAY_ORDER | 0x2);
  const DecodeRun run = d.decode(es.data(), es.size(), {65536, 0});
  ASSERT_EQ(run.pictures.size(), size_t(kFrames));
  for (const DeliveredPicture& p : run.pictures) {
    ASSERT_EQ(p.width, kWidth);
    const uint8_t* y = p.pixels.data();
    const uint8_t* cb = y + size_t(kWidth) * kHeight;
    for (int row = 0; row < kHeight; ++row)
      for (int x = 0; x < kWidth; ++x) {
        const bool inside = row < kHeight / 2 && x < kWidth / 2;
        const uint8_t v = y[size_t(row) * kWidth + size_t(x)];
        if (inside) {
          ASSERT_GT(v, 0) << row << ", " << x;  // blurred test pattern: no black samples
        } else {
          ASSERT_EQ(v, 0xEE) << row << ", " << x;
        }
      }
    for (int row = 0; row < kHeight / 2; ++row)
      for (int x = kWidth / 4; x < kWidth / 2; ++x) ASSERT_EQ(cb[size_t(row) * (kWidth / 2) + size_t(x)], 0xEE);
  }
}

// Flags set while decoding take effect at the next picture header, which sets the sequence up
// again at the other resolution: every picture still decodes, later ones at half size.
TEST(StreamReducedOutput, FlagChangeMidStreamSwitchesResolutionAtTheNextPicture) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  TempDir dir;
  const GopStream& s = reduced_streams()[1];
  const std::vector<uint8_t> es = make_stream(s, dir);
  ASSERT_FALSE(es.empty());
  StreamDriver d(mpeg_open_video_stream(0, 2), fourcc_of(s.pix_fmt));
  d.start(MPEGIN_FLAG_DISPLAY_ORDER);
  DecodeRun run;
  size_t pos = 0;
  bool switched = false;
  for (int calls = 0; pos < es.size() && calls < 100000; ++calls) {
    if (!switched && pos >= es.size() / 2) {
      d.command(MPEGIN_CMD_SET_FLAGS, MPEGIN_FLAG_DISPLAY_ORDER | 0x1);
      switched = true;
    }
    const uint32_t n = uint32_t(std::min<size_t>(4096, es.size() - pos));
    pos += d.stream()->copy_bytes(d.stream(), const_cast<uint8_t*>(es.data() + pos), n);
    d.poll(run);
  }
  d.drain(run);
  ASSERT_FALSE(run.stuck);
  ASSERT_EQ(pos, es.size());
  ASSERT_EQ(run.pictures.size(), size_t(kFrames));
  for (const DeliveredPicture& p : run.pictures) ASSERT_TRUE(p.decoded);
  const auto sample = [](const DeliveredPicture& p, int row, int x) { return p.pixels[size_t(row) * kWidth + x]; };
  EXPECT_NE(sample(run.pictures.front(), kHeight - 1, kWidth - 1), 0xEE);
  EXPECT_NE(sample(run.pictures.back(), kHeight / 2 - 1, kWidth / 2 - 1), 0xEE);
  EXPECT_EQ(sample(run.pictures.back(), kHeight / 2, 0), 0xEE);
  EXPECT_EQ(sample(run.pictures.back(), 0, kWidth / 2), 0xEE);
}

// Switching resolution replaces the stream's workers. When a replacement cannot be had (threads
// or memory gone) the pictures of that moment are lost, but the stream neither waits on a
// worker that is not there nor stops: once workers can be had again every picture decodes.
TEST(StreamReducedOutput, WorkersThatCannotBeReplacedLoseOnlyThosePictures) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  TempDir dir;
  const GopStream& s = reduced_streams()[1];
  const std::vector<uint8_t> es = make_stream(s, dir);
  ASSERT_FALSE(es.empty());
  for (int32_t takes : {0, 1, 2}) {
    SCOPED_TRACE(takes);
    StreamDriver d(mpeg_open_video_stream(0, 4), fourcc_of(s.pix_fmt));
    d.start(MPEGIN_FLAG_DISPLAY_ORDER);
    DecodeRun run;
    size_t pos = 0;
    int stage = 0;
    for (int calls = 0; pos < es.size() && calls < 100000; ++calls) {
      if (stage == 0 && pos >= es.size() / 3) {
        mpeg_set_slice_worker_take_limit(takes);
        d.command(MPEGIN_CMD_SET_FLAGS, MPEGIN_FLAG_DISPLAY_ORDER | 0x1);
        stage = 1;
      } else if (stage == 1 && pos >= 2 * es.size() / 3) {
        mpeg_set_slice_worker_take_limit(-1);
        stage = 2;
      }
      const uint32_t n = uint32_t(std::min<size_t>(1024, es.size() - pos));
      pos += d.stream()->copy_bytes(d.stream(), const_cast<uint8_t*>(es.data() + pos), n);
      d.poll(run);
    }
    mpeg_set_slice_worker_take_limit(-1);
    d.drain(run);
    ASSERT_FALSE(run.stuck);
    ASSERT_EQ(pos, es.size());
    ASSERT_FALSE(run.pictures.empty());
    EXPECT_TRUE(run.pictures.front().decoded);
    EXPECT_TRUE(run.pictures.back().decoded);
    EXPECT_EQ(run.pictures.back().pixels[size_t(kHeight / 2) * kWidth], 0xEE);  // reduced by then
  }
}

}  // namespace
}  // namespace zandu::mpgvdec::test
