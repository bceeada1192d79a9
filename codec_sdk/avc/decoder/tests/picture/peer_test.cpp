// libx264 CAVLC streams decoded by the engine: every picture's MD5 equals ffmpeg's framemd5
// in display order.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.h"
#include "libx264_streams.h"
#include "zandu_test/peers.h"

namespace {

using avcdec_test::ffmpeg_hashes;
using avcdec_test::make_stream;
using avcdec_test::StreamCase;

class Libx264Cavlc : public ::testing::TestWithParam<StreamCase> {};

// Display order, and with output at once decoding order (the same pictures, each delivered
// as soon as it is stored).
TEST_P(Libx264Cavlc, PicturesEqualFfmpegFramemd5) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  avcdec_test::expect_stream_equals_ffmpeg(GetParam());
}

const StreamCase kCases[] = {
    {"intra_4x4_16x16", "keyint=1:8x8dct=0", "176x144", 3, "", "yuv420p", ""},
    {"intra_8x8_cqm", "keyint=1:cqm=jvt", "176x144", 3, "", "yuv420p", ""},
    {"baseline", "bframes=0:ref=2", "176x144", 8, "", "yuv420p", "-profile:v baseline"},
    {"main_refs_partitions", "bframes=0:ref=4:partitions=all:me=umh:subme=7", "176x144", 10, "", "yuv420p", ""},
    {"high_8x8dct_cqm", "bframes=0:8x8dct=1:cqm=jvt", "176x144", 8, "", "yuv420p", ""},
    {"ref16", "bframes=0:ref=16", "176x144", 20, "", "yuv420p", ""},
    {"weightp", "bframes=0:weightp=2:ref=3", "176x144", 10, "testsrc2=rate=25:size=176x144,fade=in:0:8", "yuv420p", ""},
    {"slices4", "bframes=0:slices=4", "176x144", 6, "", "yuv420p", ""},
    {"constrained_intra", "bframes=0:constrained-intra=1", "176x144", 6, "", "yuv420p", ""},
    {"deblock_m3_2", "bframes=0:deblock=-3,2", "176x144", 6, "", "yuv420p", ""},
    {"deblock_off", "bframes=0:no-deblock=1", "176x144", 6, "", "yuv420p", ""},
    {"odd_cropped", "bframes=0", "178x146", 6, "", "yuv420p", ""},
    {"gray", "bframes=0", "176x144", 6, "", "gray", ""},
    {"scene_cuts_idr", "bframes=0:keyint=4:min-keyint=1", "176x144", 10, "", "yuv420p", ""},
    {"b_frames", "bframes=2:b-adapt=0:b-pyramid=none", "176x144", 10, "", "yuv420p", ""},
    {"b_pyramid_8x8dct", "bframes=3:b-pyramid=normal:ref=4:partitions=all:8x8dct=1", "176x144", 12, "", "yuv420p", ""},
    {"direct_spatial", "bframes=3:direct=spatial:partitions=all", "176x144", 12, "", "yuv420p", ""},
    {"direct_temporal", "bframes=3:direct=temporal:partitions=all", "176x144", 12, "", "yuv420p", ""},
    {"weightb_implicit_weightp", "bframes=3:weightb=1:weightp=2:ref=3", "176x144", 12,
     "testsrc2=rate=25:size=176x144,fade=in:0:10", "yuv420p", ""},
    // Default weights in B pictures: both lists' predictions averaged (the average tables).
    {"b_default_weights", "bframes=3:b-pyramid=normal:weightb=0:ref=3:partitions=all", "176x144", 12, "", "yuv420p",
     ""},
    {"pcm_noise_qp1", "bframes=0:qp=1:psy=0", "64x64", 3, "nullsrc=s=64x64:r=25,geq=random(1)*255:128:128", "yuv420p", ""},
    // Moving noise at a low quantiser: long level codes at every suffix length, dense and
    // sparse blocks, and loop-filter edges of every strength between B partitions.
    {"noisy_motion_qp12", "bframes=3:ref=3:qp=12:partitions=all:8x8dct=1", "176x144", 10,
     "testsrc2=rate=25:size=176x144,noise=alls=12:allf=t", "yuv420p", ""},
};

INSTANTIATE_TEST_SUITE_P(Streams, Libx264Cavlc, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every forced tier ("CPUFeatures" of the decoder's section: plain, MMX, integer SSE) gives
// ffmpeg's pictures.
TEST(Libx264CavlcTiers, EveryTierEqualsFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  avcdec_test::expect_every_tier_equals_ffmpeg({"tiers", "bframes=2:b-pyramid=normal:weightp=2:weightb=1:8x8dct=1:cqm=jvt:ref=3",
                                                "176x144", 8, "testsrc2=rate=25:size=176x144,fade=in:0:6", "yuv420p", ""});
}

// Deblocking modes 1 (reference pictures only) and 2 (none) equal ffmpeg's
// -skip_loop_filter noref and all.
TEST(Libx264CavlcDeblocking, ModesEqualSkipLoopFilter) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const StreamCase c = {"nonref", "bframes=2:b-pyramid=none:ref=2", "176x144", 8, "", "yuv420p", ""};
  zandu_test::TempDir dir;
  std::string file;
  const auto stream = make_stream(dir, c, &file);
  ASSERT_FALSE(stream.empty());
  const struct {
    int mode;
    const char* skip;
  } modes[] = {{1, "noref"}, {2, "all"}};
  for (const auto& m : modes) {
    const auto expected = ffmpeg_hashes(file, c, {"-skip_loop_filter", m.skip});
    avcdec_test::HarnessOptions o;
    o.deblocking = m.mode;
    const auto got = avcdec_test::decode_stream(stream, o);
    ASSERT_EQ(got.size(), expected.size()) << m.skip;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].md5, expected[i]) << m.skip << " picture " << i;
  }
}

// Skip mode 1 delivers B pictures flagged as skipped, undecoded; the others equal ffmpeg's
// decode with -skip_frame bidir.
TEST(Libx264CavlcSkipMode, BPicturesSkipped) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const StreamCase c = {"skip_b", "bframes=2:b-pyramid=none:b-adapt=0", "176x144", 9, "", "yuv420p", ""};
  zandu_test::TempDir dir;
  std::string file;
  const auto stream = make_stream(dir, c, &file);
  ASSERT_FALSE(stream.empty());
  const auto expected = ffmpeg_hashes(file, c, {"-skip_frame", "bidir"});
  avcdec_test::HarnessOptions o;
  o.skip_mode = 1;
  const auto got = avcdec_test::decode_stream(stream, o);
  ASSERT_EQ(got.size(), size_t(c.frames));
  std::vector<std::string> decoded;
  for (const auto& g : got)
    if (!g.skipped) decoded.push_back(g.md5);
  EXPECT_GE(got.size() - decoded.size(), 4u);  // the stream's B pictures
  EXPECT_EQ(decoded, expected);
}

}  // namespace

// Decodes the file named by AVCDEC_FILE (diagnosis of a failing stream; skipped without it).
TEST(DebugStream, DecodeNamedFile) {
  const char* f = std::getenv("AVCDEC_FILE");
  if (!f) GTEST_SKIP() << "AVCDEC_FILE not set";
  const auto got = avcdec_test::decode_stream(zandu_test::read_file(f));
  EXPECT_FALSE(got.empty());
}
