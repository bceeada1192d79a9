// Pictures coded in 1 to 8 bands on picture-coding workers: every stream decodes cleanly,
// its pictures agree with the encoder's reconstruction (so the bands join at the right
// places), and a fixed worker count gives the same bytes on every run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_test_support.h"

using namespace venc_stream_test;

namespace {

int slice_start_codes(const std::vector<uint8_t>& b) {
  int n = 0;
  for (size_t i = 0; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] >= 0x01 && b[i + 3] <= 0xAF) ++n;
  return n;
}

struct WorkerCase {
  const char* name;
  int32_t preset;
  int32_t width, height;
  int32_t progressive;
};

class PictureWorkers : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(PictureWorkers, DecodeCleanlyAndRepeatExactly) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const WorkerCase& c = GetParam();
  for (int workers = 1; workers <= 8; ++workers) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    Job j;
    j.preset = c.preset;
    j.width = c.width;
    j.height = c.height;
    j.progressive = c.progressive;
    j.n = 6;
    j.m = 3;
    j.frames = 4;
    j.workers = workers;
    j.capture_recon = true;
    const Result first = encode(j);
    ASSERT_EQ(first.error, "");
    ASSERT_EQ(first.pc_workers, workers);
    const Result second = encode(j);
    ASSERT_EQ(second.error, "");
    EXPECT_TRUE(first.bytes == second.bytes) << "two runs gave different streams";
    // An MPEG-1 picture has one slice per band, an MPEG-2 picture one per macroblock row.
    const int slices_per_picture = c.preset == MPEG_TYPE_MPEG1 ? workers : c.height / 16;
    EXPECT_EQ(slice_start_codes(first.bytes), slices_per_picture * j.frames);

    zandu_test::TempDir dir;
    const std::string path = dir.file("bands.m2v");
    ASSERT_TRUE(zandu_test::write_file(path, first.bytes));
    std::string err;
    EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
    const auto decoded = decode_frames(path, j.width, j.height, 1);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(static_cast<int>(decoded->size()), j.frames);
    for (int t = 0; t < j.frames; ++t) {
      ASSERT_TRUE(first.recon.count(t));
      const Frame& a = first.recon.at(t);
      EXPECT_GE(zandu_test::psnr_8bit(a.data(), (*decoded)[t].data(), a.size()), 50.0) << "frame " << t;
    }
  }
}

// MPEG-1 bands each begin a slice; MPEG-2 rows are slices of their own. 18 and 36 rows.
const WorkerCase kWorkerCases[] = {
    {"mpeg1_cif", MPEG_TYPE_MPEG1, 352, 288, 1},
    {"mpeg2_sd_interlaced", MPEG_V_PRESET_DVD, 720, 576, 0},
};

INSTANTIATE_TEST_SUITE_P(Streams, PictureWorkers, ::testing::ValuesIn(kWorkerCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
