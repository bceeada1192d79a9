// Golden decodes: every picture of a set of streams, decoded on the caller's thread and by the
// slice workers, hashes to committed MD5s. The streams come from the peer encoder with fixed
// options; the MD5 of each stream is committed too, so a peer that writes other bytes skips
// the case instead of failing it. A speed change to any stage must keep every value here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_streams.h"
#include "stream_driver.h"
#include "zandu_test/md5.h"

namespace zandu::mpgvdec::test {
namespace {

using zandu_test::TempDir;

struct GoldenStream {
  const char* name;
  const char* pix_fmt;
  std::vector<std::string> args;  // source and encoder options
  const char* stream_md5;
  const char* pictures_md5;
};
void PrintTo(const GoldenStream& g, std::ostream* os) { *os << g.name; }

std::vector<std::string> noisy(const char* size, int frames, const char* rate, std::vector<std::string> more) {
  std::vector<std::string> a = {"-f", "lavfi", "-i", std::string("testsrc2=size=") + size + ":rate=25,noise=alls=3:allf=t",
                                "-frames:v", std::to_string(frames), "-c:v", "mpeg2video", "-b:v", rate,
                                "-maxrate", rate, "-bufsize", "2M", "-g", "12", "-bf", "2"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

const std::vector<GoldenStream>& golden_streams() {
  static const std::vector<GoldenStream> s = {
      {"sd_dense_interlaced", "yuv420p",
       noisy("720x576", 8, "6M", {"-flags", "+ilme+ildct", "-top", "1", "-f", "mpeg2video"}), "f1c8ad6fb9c7685c644082ccd72c4c88", "bb59c04cc3e9114c402e6ba05305a485"},
      {"hd_dense_interlaced", "yuv420p",
       noisy("1920x1080", 4, "20M", {"-flags", "+ilme+ildct", "-top", "1", "-f", "mpeg2video"}), "7ca225f13f04c9a6670809ee13fda9f6", "25b148a2db52050c67cb5d39b4448ebc"},
      {"sd_dense_progressive_alternate", "yuv420p",
       noisy("720x576", 6, "8M", {"-alternate_scan", "1", "-intra_vlc", "1", "-non_linear_quant", "1", "-qmax", "28", "-f", "mpeg2video"}),
       "5360264bce3ddc51606820b130865783", "be6499b328b07421174c30cb695f7919"},
      {"cif_mpeg1", "yuv420p",
       {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25,noise=alls=3:allf=t", "-frames:v", "10", "-c:v",
        "mpeg1video", "-b:v", "2M", "-g", "6", "-bf", "2", "-f", "mpeg1video"},
       "fce99f402bd4a997ebbd047db39caf7b", "3afc35e49e27885e6189b63146082366"},
      {"sd_422_interlaced", "yuv422p",
       {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25,noise=alls=3:allf=t", "-frames:v", "6", "-c:v",
        "mpeg2video", "-pix_fmt", "yuv422p", "-b:v", "10M", "-g", "6", "-bf", "2", "-flags", "+ilme+ildct",
        "-f", "mpeg2video"},
       "3e061b05c3bbbf84aa58cb3bea6484f9", "c476ca2418cc46b3c269fc263248a69a"},
  };
  return s;
}

std::string pictures_md5(const DecodeRun& run) {
  zandu_test::Md5 m;
  for (const DeliveredPicture& p : run.pictures) m.add(p.pixels);
  return m.hex();
}

class Golden : public ::testing::TestWithParam<GoldenStream> {};

TEST_P(Golden, EveryPictureHashesToTheCommittedValueOnBothDecodePaths) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const GoldenStream& g = GetParam();
  TempDir dir;
  const std::string file = dir.file(std::string(g.name) + ".mpv");
  std::vector<std::string> args = g.args;
  args.insert(args.end(), {"-threads", "1", file});
  ASSERT_TRUE(zandu_test::ffmpeg(args).ok());
  const std::vector<uint8_t> es = zandu_test::read_file(file);
  ASSERT_FALSE(es.empty());
  const std::string stream = zandu_test::md5_hex(es);
  if (stream != g.stream_md5) GTEST_SKIP() << "the peer encoder wrote other bytes (" << stream << ")";
  // Four threads: under the decoder's own slice plan, and with a batch for every row.
  for (int32_t threads : {1, 4, -4}) {
    StreamDriver d(mpeg_open_video_stream(0, std::abs(threads)), fourcc_of(g.pix_fmt));
    if (threads > 0) mpeg_set_slice_batch_minimum(kDefaultBatchMacroblocks);
    d.start(MPEGIN_FLAG_DISPLAY_ORDER);
    const DecodeRun run = d.decode(es.data(), es.size(), {65536, 0});
    ASSERT_FALSE(run.stuck);
    ASSERT_FALSE(run.pictures.empty());
    for (const DeliveredPicture& p : run.pictures) {
      ASSERT_TRUE(p.decoded);
      EXPECT_FALSE(p.damaged);
    }
    EXPECT_EQ(pictures_md5(run), g.pictures_md5) << threads << " thread(s), " << run.pictures.size() << " pictures";
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, Golden, ::testing::ValuesIn(golden_streams()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zandu::mpgvdec::test
