// Sequence and picture information against ffprobe; caption blocks, sample information and
// skip modes 1 and 2 through the stream object; the on-screen display drawn and removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "stream_driver.h"
#include "stream_state.h"
#include "zandu_test/md5.h"
#include "zandu_test/peers.h"

namespace {

using namespace avcdec_test;

struct InfoCase {
  const char* name;
  const char* size;
  const char* params;
  const char* extra;
  // -1: top_field_first as ffprobe says; else the value pic_struct gives every picture
  // (libx264's MBAFF streams give the bottom field the lower order count even when they
  // say top field first, and ffprobe goes by the counts).
  int top_field_first = -1;
};

class SeqPicInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(SeqPicInfo, MatchesFfprobe) {
  ZANDU_REQUIRE_PEER("ffprobe");
  const InfoCase& c = GetParam();
  zandu_test::TempDir dir;
  std::string file;
  const auto stream = libx264_stream(dir.path(), c.name, c.size, 8, c.params, c.extra, &file);
  ASSERT_FALSE(stream.empty());
  const auto streams = zandu_test::probe_streams(file);
  ASSERT_EQ(streams.size(), 1u);
  const auto frames = zandu_test::probe_frames(file);
  DriveOptions o;
  o.stream_flags = AVCDEC_FLAG_HOLD_OUTPUT;
  const auto pics = drive_stream(stream, o);
  ASSERT_EQ(pics.size(), frames.size());
  for (size_t i = 0; i < pics.size(); ++i) {
    const auto& q = pics[i].seq;
    EXPECT_EQ(std::to_string(q.width), streams[0].at("width"));
    EXPECT_EQ(std::to_string(q.height), streams[0].at("height"));
    const std::string sar = streams[0].at("sample_aspect_ratio");
    if (q.aspect_ratio_idc == 255) {
      EXPECT_EQ(std::to_string(q.aspect_numerator) + ":" + std::to_string(q.aspect_denominator), sar);
    }
    const int64_t g = std::gcd(int64_t(q.frame_rate_numerator), int64_t(q.frame_rate_denominator));
    EXPECT_EQ(std::to_string(q.frame_rate_numerator / g) + "/" + std::to_string(q.frame_rate_denominator / g),
              streams[0].at("r_frame_rate"));
    const auto& f = frames[i];
    const auto& p = pics[i].info;
    const char* types = "?IPB";
    EXPECT_EQ(std::string(1, types[p.coding_type]), f.at("pict_type")) << "picture " << i;
    EXPECT_EQ(p.coding_type2, p.coding_type);
    EXPECT_EQ(p.progressive_frame ? "0" : "1", f.at("interlaced_frame")) << "picture " << i;
    EXPECT_EQ(std::to_string(p.top_field_first),
              c.top_field_first < 0 ? f.at("top_field_first") : std::to_string(c.top_field_first))
        << "picture " << i;
    EXPECT_EQ(p.repeat_first_field ? 1 : 0, f.at("repeat_pict") != "0" ? 1 : 0) << "picture " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Libx264, SeqPicInfo,
    ::testing::Values(InfoCase{"progressive", "176x144", "cabac=0", ""},
                      InfoCase{"cropped_sar", "200x90", "cabac=0:bframes=2", "-vf setsar=7/5"},
                      InfoCase{"ntsc_rate", "160x96", "cabac=0:pic-struct=1", "-r 30000/1001"},
                      InfoCase{"fake_interlaced", "176x144", "cabac=0:fake-interlaced=1:pic-struct=1", ""},
                      InfoCase{"cabac_progressive", "176x144", "", ""},
                      InfoCase{"cabac_cropped_sar", "200x90", "bframes=2", "-vf setsar=7/5"},
                      InfoCase{"cabac_fake_interlaced", "176x144", "fake-interlaced=1:pic-struct=1", ""},
                      // MBAFF streams carry pic_struct: top or bottom field first, and 3:2 pulldown.
                      InfoCase{"mbaff_tff", "176x144", "cabac=0:interlaced=1:bframes=2", "", 1},
                      InfoCase{"mbaff_bff", "176x144", "interlaced=1:bff=1:bframes=2", "", 0},
                      InfoCase{"mbaff_pulldown", "176x144", "interlaced=1:pulldown=32:bframes=0", "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The user data payloads of a stream's SEI units (types 4 without the 3 code bytes, and 5),
// cut at 256 bytes, in stream order.
std::vector<std::vector<uint8_t>> sei_user_data(const std::vector<uint8_t>& s) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (!(s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) || (s[i + 3] & 31) != 6) continue;
    std::vector<uint8_t> rbsp;
    size_t j = i + 4;
    int zeros = 0;
    for (; j < s.size(); ++j) {
      if (zeros >= 2 && s[j] == 3) {
        zeros = 0;
        continue;
      }
      if (zeros >= 2 && s[j] <= 1) break;
      zeros = s[j] == 0 ? zeros + 1 : 0;
      rbsp.push_back(s[j]);
    }
    size_t k = 0;
    while (k + 2 < rbsp.size() && rbsp[k] != 0x80) {
      int type = 0, size = 0;
      while (rbsp[k] == 0xFF) type += rbsp[k++];
      type += rbsp[k++];
      while (rbsp[k] == 0xFF) size += rbsp[k++];
      size += rbsp[k++];
      if (k + size > rbsp.size()) break;
      const int skip = type == 4 ? 3 : 0;
      if ((type == 4 && size >= 3) || type == 5) {
        const size_t n = std::min<size_t>(256, size_t(size - skip));
        out.emplace_back(rbsp.begin() + long(k + skip), rbsp.begin() + long(k + skip + n));
      }
      k += size_t(size);
    }
    i = j - 1;
  }
  return out;
}

TEST(StreamSideData, CaptionBlocksReturnByteEqual) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::string file;
  // libx264's own user data (its settings, longer than 256 bytes) and h264_metadata's.
  const auto stream = libx264_stream(dir.path(), "captions", "96x64", 5, "cabac=0", 
                                     "-bsf:v h264_metadata=sei_user_data=086f3693-b7b3-4f2c-9653-21492feee5b8+hello",
                                     &file);
  ASSERT_FALSE(stream.empty());
  const auto expected = sei_user_data(stream);
  ASSERT_GE(expected.size(), 2u);
  EXPECT_EQ(expected[0].size(), 256u);  // libx264's block is cut
  const auto pics = drive_stream(stream);  // output at once: decoding order
  std::vector<std::vector<uint8_t>> got;
  for (const auto& p : pics) {
    EXPECT_EQ((p.status & AVCDEC_STATUS_CAPTIONS) != 0, !p.captions.empty());
    got.insert(got.end(), p.captions.begin(), p.captions.end());
  }
  EXPECT_EQ(got, expected);
  ASSERT_FALSE(pics.empty());
  EXPECT_FALSE(pics[0].captions.empty());
}

// Access unit k is fed right after its own sample information: picture k carries it.
TEST(StreamSideData, SampleInformationReturnsOnItsPicture) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::string file;
  const auto stream = libx264_stream(dir.path(), "samples", "64x48", 7, "cabac=0:aud=1:bframes=2", "", &file);
  ASSERT_FALSE(stream.empty());
  DriveOptions o;
  for (size_t i = 0; i + 3 < stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 31) == 9)
      o.boundaries.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
  ASSERT_EQ(o.boundaries.size(), 7u);
  o.before_chunk = [&](h264in_video_stream* bs, size_t at) {
    const auto it = std::find(o.boundaries.begin(), o.boundaries.end(), at);
    if (it == o.boundaries.end()) return;
    uint8_t bytes[80];
    std::memset(bytes, int(0x40 + (it - o.boundaries.begin())), sizeof bytes);
    EXPECT_EQ(bs->auxinfo(bs, 0, AVCDEC_REQ_SET_SAMPLE_INFO, bytes, sizeof bytes), 0);
  };
  const auto pics = drive_stream(stream, o);
  ASSERT_EQ(pics.size(), 7u);
  for (size_t k = 0; k < pics.size(); ++k) {
    ASSERT_EQ(pics[k].sample_info.size(), 64u) << k;
    EXPECT_EQ(pics[k].sample_info[0], 0x40 + k) << k;
    EXPECT_EQ(pics[k].sample_info[63], 0x40 + k) << k;
  }
}

TEST(StreamSideData, SkipMode2DecodesTheIntraPicturesFfmpegDoes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::string file;
  const auto stream = libx264_stream(dir.path(), "skip", "96x64", 12, "cabac=0:keyint=4:bframes=1", "", &file);
  ASSERT_FALSE(stream.empty());
  const auto expected = zandu_test::framemd5_decoded(file, {"-skip_frame", "nointra"});
  ASSERT_EQ(expected.size(), 3u);
  DriveOptions o;
  o.stream_flags = AVCDEC_FLAG_HOLD_OUTPUT;
  o.skip_mode = 2;
  const auto pics = drive_stream(stream, o);
  ASSERT_EQ(pics.size(), 12u);  // skipped pictures are delivered, flagged undecoded
  std::vector<std::string> decoded;
  for (const auto& p : pics)
    if (p.status & AVCDEC_STATUS_DECODED) decoded.push_back(md5_of(p));
  EXPECT_EQ(decoded, expected);
}

// Skip mode 1 with libx264's B pyramid: the reference B pictures are decoded for the pictures
// that predict from them, and like every B picture not shown; the I and P pictures shown are
// ffmpeg's, undamaged. Without the pyramid every B picture is skipped as before.
TEST(StreamSideData, SkipMode1KeepsTheReferenceBPictures) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  for (const char* pyramid : {"normal", "none"}) {
    SCOPED_TRACE(pyramid);
    std::string file;
    const auto stream = libx264_stream(dir.path(), std::string("skipb_") + pyramid, "160x96", 20,
                                       std::string("keyint=20:bframes=3:b-adapt=0:ref=3:b-pyramid=") + pyramid,
                                       "-vf noise=alls=12:allf=t", &file);
    ASSERT_FALSE(stream.empty());
    const auto expected = zandu_test::framemd5(file);
    ASSERT_EQ(expected.size(), 20u);
    DriveOptions o;
    o.stream_flags = AVCDEC_FLAG_HOLD_OUTPUT;
    o.skip_mode = 1;
    const auto pics = drive_stream(stream, o);
    ASSERT_EQ(pics.size(), expected.size());
    int shown = 0;
    for (size_t k = 0; k < pics.size(); ++k) {
      const bool b = pics[k].info.coding_type == 3;
      EXPECT_EQ((pics[k].status & AVCDEC_STATUS_DECODED) != 0, !b) << k;
      if (b) continue;
      ++shown;
      EXPECT_EQ(md5_of(pics[k]), expected[k]) << k;
      EXPECT_FALSE(pics[k].status & AVCDEC_STATUS_DAMAGED) << k;
    }
    EXPECT_EQ(shown, 6);  // the I picture and five P pictures
  }
}

// The picture-type and structure glyphs land at (8, 8) and after them; the held picture is
// unchanged after the fetch.
TEST(StreamSideData, DisplayGlyphsAreDrawnAndRemoved) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::string file;
  const auto stream = libx264_stream(dir.path(), "osd", "128x64", 2, "cabac=0", "", &file);
  ASSERT_FALSE(stream.empty());
  const auto expected = zandu_test::framemd5(file);
  h264in_video_stream* bs = open_h264in_Video_stream();
  ASSERT_EQ(bs->auxinfo(bs, 0, AVCDEC_REQ_INIT, nullptr, 0), 0);
  bs->auxinfo(bs, 0x2000, AVCDEC_REQ_STREAM_FLAGS, nullptr, 0);
  bs->auxinfo(bs, 0, AVCDEC_REQ_SETTINGS, nullptr, 0);
  size_t at = 0;
  while (!(bs->auxinfo(bs, 0, AVCDEC_REQ_STATUS, nullptr, 0) & AVCDEC_STATUS_PICTURE) && at < stream.size())
    at += bs->copy_bytes(bs, const_cast<uint8_t*>(stream.data() + at), uint32_t(stream.size() - at));
  if (!(bs->auxinfo(bs, 0, AVCDEC_REQ_STATUS, nullptr, 0) & AVCDEC_STATUS_PICTURE)) bs->copy_bytes(bs, nullptr, 0);
  ASSERT_TRUE(bs->auxinfo(bs, 0, AVCDEC_REQ_STATUS, nullptr, 0) & AVCDEC_STATUS_PICTURE);
  std::vector<uint8_t> y(128 * 64), u(64 * 32), v(64 * 32);
  avcdec_frame_descriptor d{};
  d.width = 128;
  d.height = 64;
  d.fourcc = 0x32315659;  // "YV12"
  d.plane[0] = y.data();
  d.plane[1] = u.data();
  d.plane[2] = v.data();
  d.pitch[0] = 128;
  d.pitch[1] = d.pitch[2] = 64;
  ASSERT_EQ(bs->auxinfo(bs, 0, AVCDEC_REQ_GET_FRAME, &d, sizeof d), 0);
  // The I glyph (10 x 12 at 8, 8), then FRAME (47 x 12 from 22): luma 0 or 255, chroma 128.
  int set = 0;
  for (int yy = 8; yy < 20; ++yy)
    for (int xx = 8; xx < 69; ++xx) {
      const bool inside = xx < 18 || xx >= 22;
      if (!inside) continue;
      const uint8_t s = y[size_t(yy * 128 + xx)];
      EXPECT_TRUE(s == 0 || s == 255) << xx << "," << yy;
      set += s == 255;
      EXPECT_EQ(u[size_t((yy / 2) * 64 + xx / 2)], 128);
      EXPECT_EQ(v[size_t((yy / 2) * 64 + xx / 2)], 128);
    }
  EXPECT_GT(set, 100);
  // The I glyph's top bar: two rows of set pixels across its width.
  EXPECT_EQ(y[size_t(8 * 128 + 8)], 255);
  EXPECT_EQ(y[size_t(9 * 128 + 17)], 255);
  // Fetched again without the display, the picture is ffmpeg's.
  bs->auxinfo(bs, 0, AVCDEC_REQ_STREAM_FLAGS, nullptr, 0);
  bs->auxinfo(bs, 0, AVCDEC_REQ_SETTINGS, nullptr, 0);
  ASSERT_EQ(bs->auxinfo(bs, 0, AVCDEC_REQ_GET_FRAME, &d, sizeof d), 0);
  std::vector<uint8_t> all = y;
  all.insert(all.end(), u.begin(), u.end());
  all.insert(all.end(), v.begin(), v.end());
  EXPECT_EQ(zandu_test::md5_hex(all.data(), all.size()), expected[0]);
  bs->free(bs);
}

}  // namespace
