// libx264 CAVLC streams decoded by the engine: every picture's MD5 equals ffmpeg's framemd5
// in display order.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.h"
#include "zandu_test/peers.h"

namespace {

struct StreamCase {
  const char* name;
  const char* x264_params;  // behind "cabac=0:"
  const char* size;
  int frames;
  const char* source;       // lavfi source ("" testsrc2 at the size)
  const char* input_pix_fmt;
  const char* extra;        // more encoder options, blank-separated ("" none)
};

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t sp = text.find(' ', at);
    if (sp == std::string::npos) sp = text.size();
    if (sp > at) out.push_back(text.substr(at, sp - at));
    at = sp + 1;
  }
  return out;
}

std::vector<uint8_t> make_stream(const zandu_test::TempDir& dir, const StreamCase& c, std::string* file) {
  *file = dir.file(std::string(c.name) + ".264");
  const std::string source =
      *c.source ? std::string(c.source) : std::string("testsrc2=rate=25:size=") + c.size;
  std::vector<std::string> args = {"-f", "lavfi", "-i", source, "-frames:v", std::to_string(c.frames),
                                   "-pix_fmt", c.input_pix_fmt, "-c:v", "libx264", "-x264-params",
                                   std::string("cabac=0:") + c.x264_params};
  for (const auto& w : words(c.extra)) args.push_back(w);
  args.push_back(*file);
  if (!zandu_test::ffmpeg(args).ok()) return {};
  return zandu_test::read_file(*file);
}

std::vector<std::string> ffmpeg_hashes(const std::string& file, const StreamCase& c,
                                       const std::vector<std::string>& input_args = {}) {
  const bool gray = std::string(c.input_pix_fmt) == "gray";
  return zandu_test::framemd5_decoded(file, input_args, "v:0", {"-pix_fmt", gray ? "gray" : "yuv420p"});
}

class Libx264Cavlc : public ::testing::TestWithParam<StreamCase> {};

// Display order, and with output at once decoding order (the same pictures, each delivered
// as soon as it is stored).
TEST_P(Libx264Cavlc, PicturesEqualFfmpegFramemd5) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const StreamCase& c = GetParam();
  zandu_test::TempDir dir;
  std::string file;
  const auto stream = make_stream(dir, c, &file);
  ASSERT_FALSE(stream.empty());
  const auto expected = ffmpeg_hashes(file, c);
  ASSERT_EQ(int(expected.size()), c.frames);
  const auto got = avcdec_test::decode_stream(stream);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].md5, expected[i]) << "picture " << i << " (decoded " << got[i].coded_number << ")";
    EXPECT_FALSE(got[i].damaged) << "picture " << i;
  }
  avcdec_test::HarnessOptions at_once;
  at_once.output_at_once = 1;
  at_once.piece = 1000;
  const auto in_order = avcdec_test::decode_stream(stream, at_once);
  ASSERT_EQ(in_order.size(), got.size());
  for (size_t i = 0; i < in_order.size(); ++i) {
    EXPECT_EQ(in_order[i].coded_number, int64_t(i));
    bool found = false;
    for (const auto& g : got) found = found || (g.coded_number == in_order[i].coded_number && g.md5 == in_order[i].md5);
    EXPECT_TRUE(found) << "decoded picture " << i;
  }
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
    {"pcm_noise_qp1", "bframes=0:qp=1:psy=0", "64x64", 3, "nullsrc=s=64x64:r=25,geq=random(1)*255:128:128", "yuv420p", ""},
};

INSTANTIATE_TEST_SUITE_P(Streams, Libx264Cavlc, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every forced tier ("CPUFeatures" of the decoder's section: plain, MMX, integer SSE) gives
// ffmpeg's pictures.
TEST(Libx264CavlcTiers, EveryTierEqualsFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const StreamCase c = {"tiers", "bframes=2:b-pyramid=normal:weightp=2:weightb=1:8x8dct=1:cqm=jvt:ref=3", "176x144", 8,
                        "testsrc2=rate=25:size=176x144,fade=in:0:6", "yuv420p", ""};
  zandu_test::TempDir dir;
  std::string file;
  const auto stream = make_stream(dir, c, &file);
  ASSERT_FALSE(stream.empty());
  const auto expected = ffmpeg_hashes(file, c);
  ASSERT_EQ(int(expected.size()), c.frames);
  zandu_test::ScopedWinIni ini;
  for (const char* tier : {"tsc", "mmx", "mmx,mmxext", "mmx mmxext sse sse2"}) {
    ASSERT_TRUE(ini.write(std::string("[zarazozaz264eva]\nCPUFeatures=") + tier + "\n"));
    const auto got = avcdec_test::decode_stream(stream);
    ASSERT_EQ(got.size(), expected.size()) << tier;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].md5, expected[i]) << tier << " picture " << i;
  }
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
