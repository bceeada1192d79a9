// Whole streams made by the peer encoder, decoded by the slice layer through the test picture
// loop and compared picture by picture with the peer's own decode.
#include <gtest/gtest.h>

#include "cpu_features.h"
#include "decode_harness.h"
#include "peer_streams.h"

namespace zandu::mpgvdec::test {
namespace {

using zandu_test::TempDir;

// Decodes `es` with our stages and with the peer; checks picture count and per-picture PSNR.
void compare_with_peer(const std::vector<uint8_t>& es, const std::string& file, const char* pix_fmt,
                       double min_psnr) {
  PictureLoop loop(detect_features());
  const std::vector<Picture> ours = loop.decode(es.data(), es.size());
  EXPECT_EQ(loop.slice_failures, 0);
  EXPECT_EQ(loop.header_failures, 0);
  const auto theirs = peer_pictures(file, pix_fmt);
  ASSERT_TRUE(theirs.has_value());
  ASSERT_FALSE(ours.empty());
  const size_t n = frame_bytes(pix_fmt, loop.headers.horizontal_size, loop.headers.vertical_size);
  ASSERT_EQ(theirs->size() % n, 0u);
  ASSERT_EQ(ours.size(), theirs->size() / n);
  for (size_t i = 0; i < ours.size(); ++i) {
    const std::vector<uint8_t> mine = ours[i].joined();
    ASSERT_EQ(mine.size(), n);
    EXPECT_FALSE(ours[i].damaged) << "picture " << i;
    const double db = zandu_test::psnr_8bit(mine.data(), theirs->data() + i * n, n);
    EXPECT_GE(db, min_psnr) << "picture " << i << " (type " << ours[i].type << ")";
  }
}

class PeerDecode : public ::testing::TestWithParam<PeerStream> {};

TEST_P(PeerDecode, MatchesPeerDecodeWithin50dB) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  TempDir dir;
  const PeerStream& s = GetParam();
  const std::vector<uint8_t> es = make_peer_stream(s, dir);
  ASSERT_FALSE(es.empty());
  compare_with_peer(es, dir.file(std::string(s.name) + (s.mpeg2 ? ".m2v" : ".m1v")), s.pix_fmt, 50.0);
}

INSTANTIATE_TEST_SUITE_P(Streams, PeerDecode, ::testing::ValuesIn(peer_streams()),
                         [](const auto& info) { return std::string(info.param.name); });

// Flat pictures coded intra-only at high quality hold nothing but DC coefficients: the
// reconstruction is exact and must equal the peer's sample for sample.
struct FlatStream {
  const char* name;
  std::vector<std::string> args;
};

class FlatDecode : public ::testing::TestWithParam<FlatStream> {};

TEST_P(FlatDecode, DcOnlyPicturesAreIdentical) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  TempDir dir;
  const FlatStream& s = GetParam();
  const std::string file = dir.file(std::string(s.name) + ".mpv");
  std::vector<std::string> args = {"-f", "lavfi", "-i", "color=c=0x3C8AD2:size=176x144:rate=25,format=yuv420p",
                                   "-frames:v", "3", "-g", "1", "-qscale:v", "1"};
  args.insert(args.end(), s.args.begin(), s.args.end());
  args.push_back(file);
  ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
  compare_with_peer(zandu_test::read_file(file), file, "yuv420p", 1000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FlatDecode,
    ::testing::Values(FlatStream{"mpeg1", {"-c:v", "mpeg1video", "-f", "mpeg1video"}},
                      FlatStream{"mpeg2_dc8", {"-c:v", "mpeg2video", "-dc", "8", "-f", "mpeg2video"}},
                      FlatStream{"mpeg2_dc9", {"-c:v", "mpeg2video", "-dc", "9", "-f", "mpeg2video"}},
                      FlatStream{"mpeg2_dc10", {"-c:v", "mpeg2video", "-dc", "10", "-f", "mpeg2video"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zandu::mpgvdec::test
