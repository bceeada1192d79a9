// Derived geometry and parameter-set values, and the derived sets read back by ffmpeg.
#include "syntax/derive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zandu_test/peers.h"

namespace avcenc {
namespace {

// The braces zero both structs, so fields that a test does not set have a known value.
struct Session {
  avcenc_config config{};
  avcenc_picture_format format{};
};

Session defaults(int32_t width, int32_t height) {
  Session s;
  // EXPECT is used because ASSERT returns without a value and so cannot be used in a function that
  // returns a Session.
  EXPECT_GE(avcenc_config_defaults(&s.config, &s.format), 0);
  // The size is set after the defaults call, which also receives the format, so the test's own
  // size is the one that remains.
  s.format.Width = width;
  s.format.Height = height;
  return s;
}

TEST(Derive, Geometry) {
  struct Case {
    const char* name;
    int32_t width, height, interlace, chroma_format;
    plane_geometry luma, chroma, mb;
  };
  // Luma stride is width plus the padding on both sides, 352 + 2*32 = 416. The total has twice
  // that padding above and below: 288 + 2*64 = 416 rows. 4:2:0 chroma halves all of these, 4:4:4
  // keeps them, and monochrome sets every chroma value to 0. The macroblock plane has no padding,
  // so its stride equals its width and its total equals its size.
  const std::vector<Case> cases = {
      {"CIF", 352, 288, 0, 1, {352, 288, 32, 416, 352 * 288, 416 * 416}, {176, 144, 16, 208, 176 * 144, 208 * 208},
       {22, 18, 0, 22, 22 * 18, 22 * 18}},
      {"1080 progressive", 1920, 1080, 0, 1, {1920, 1088, 32, 1984, 1920 * 1088, 1984 * 1216},
       {960, 544, 16, 992, 960 * 544, 992 * 608}, {120, 68, 0, 120, 120 * 68, 120 * 68}},
      {"1080 interlaced rounds to 32 lines", 1920, 1080, 1, 1, {1920, 1088, 32, 1984, 1920 * 1088, 1984 * 1216},
       {960, 544, 16, 992, 960 * 544, 992 * 608}, {120, 68, 0, 120, 120 * 68, 120 * 68}},
      {"576 interlaced", 720, 570, 2, 1, {720, 576, 32, 784, 720 * 576, 784 * 704},
       {360, 288, 16, 392, 360 * 288, 392 * 352}, {45, 36, 0, 45, 45 * 36, 45 * 36}},
      {"4:4:4 keeps full chroma and padding 32", 64, 48, 0, 3, {64, 48, 32, 128, 64 * 48, 128 * 176},
       {64, 48, 32, 128, 64 * 48, 128 * 176}, {4, 3, 0, 4, 12, 12}},
      {"monochrome has no chroma plane", 64, 48, 0, 0, {64, 48, 32, 128, 64 * 48, 128 * 176}, {0, 0, 0, 0, 0, 0},
       {4, 3, 0, 4, 12, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = defaults(c.width, c.height);
    s.config.InterlaceMode = c.interlace;
    s.config.ChromaFormat = c.chroma_format;
    plane_geometry luma, chroma, mb;
    avcenc_plane_geometry_derive(&s.config, &s.format, &luma, &chroma, &mb);
    // Pairs of pointers let one set of checks cover all three planes without copying them.
    for (auto [got, want] : {std::pair{&luma, &c.luma}, std::pair{&chroma, &c.chroma}, std::pair{&mb, &c.mb}}) {
      EXPECT_EQ(got->width, want->width);
      EXPECT_EQ(got->height, want->height);
      EXPECT_EQ(got->padding, want->padding);
      EXPECT_EQ(got->stride, want->stride);
      EXPECT_EQ(got->size, want->size);
      EXPECT_EQ(got->total, want->total);
    }
  }
}

TEST(Derive, SequenceAndPictureValues) {
  struct Case {
    const char* name;
    int32_t width, height, interlace, nuit, time_scale;
    int32_t height_units_minus1, crop_flag, crop_bottom, frame_mbs_only, mbaff, units, scale, l0_minus1;
  };
  // 1080 lines are coded as 1088, so 8 rows are cropped. A crop unit is 2 rows in a 4:2:0 frame
  // and 4 with field coding, which gives 4 and 2. Map units are 16 or 32 rows high: 1088/16 - 1 =
  // 67, 1088/32 - 1 = 33. The time scale doubles because a tick is one field: 25 becomes 50. Two
  // reference frames give index 3 only for interlace mode 1; the MBAFF row stays at 1.
  const std::vector<Case> cases = {
      {"CIF without cropping", 352, 288, 0, 1, 25, 17, 0, 0, 1, 0, 1, 50, 1},
      {"1080p crops 4 rows", 1920, 1080, 0, 1001, 30000, 67, 1, 4, 1, 0, 1001, 60000, 1},
      {"1080i crops 2 rows per field", 1920, 1080, 1, 1001, 30000, 33, 1, 2, 0, 0, 1001, 60000, 3},
      {"MBAFF", 1920, 1080, 2, 1, 25, 33, 1, 2, 0, 1, 1, 50, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = defaults(c.width, c.height);
    s.config.InterlaceMode = c.interlace;
    s.config.ChromaFormat = 1;
    s.config.NumUnitsInTick = c.nuit;
    s.config.TimeScale = c.time_scale;
    s.config.NumRefFrames = 2;
    s.config.UseScalingMatrix = 1;  // the tables stay flat: no lists are claimed
    plane_geometry luma, chroma, mb;
    // The order matters: the SPS is derived from the luma geometry, and the PPS from the SPS.
    avcenc_plane_geometry_derive(&s.config, &s.format, &luma, &chroma, &mb);
    avcenc_sps sps;
    avcenc_pps pps;
    avcenc_sps_derive(&s.config, &s.format, &luma, &sps);
    avcenc_pps_derive(&s.config, &sps, &pps);
    EXPECT_EQ(sps.seq_scaling_matrix_present_flag, 0);
    EXPECT_EQ(pps.pic_scaling_matrix_present_flag, 0);
    EXPECT_EQ(sps.pic_height_in_map_units_minus1, c.height_units_minus1);
    EXPECT_EQ(sps.frame_cropping_flag, c.crop_flag);
    EXPECT_EQ(sps.frame_crop_bottom_offset, c.crop_bottom);
    EXPECT_EQ(sps.frame_mbs_only_flag, c.frame_mbs_only);
    EXPECT_EQ(sps.mb_adaptive_frame_field_flag, c.mbaff);
    EXPECT_EQ(sps.vui.num_units_in_tick, c.units);
    EXPECT_EQ(sps.vui.time_scale, c.scale);
    // Two reference frames: twice the indices with field coding.
    EXPECT_EQ(pps.num_ref_idx_l0_default_active_minus1, c.l0_minus1);
    EXPECT_EQ(pps.num_ref_idx_l1_default_active_minus1, c.l0_minus1);
  }
}

TEST(Derive, HrdScales) {
  struct Case {
    int64_t value;
    int base;
    int32_t scale;
  };
  // The scale is the smallest extra shift that brings the value down to 16 bits. For 20000000 with
  // base 4, a scale of 4 leaves 78125, still too large, and 5 leaves 39062. At the top, 0x7FFFFFFF
  // >> 15 is exactly 65535.
  const std::vector<Case> cases = {{0, 6, 0}, {65535LL << 6, 6, 0}, {65536LL << 6, 6, 1}, {20000000, 4, 5},
                                   {0x7FFFFFFF, 6, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    int32_t k = avcenc_hrd_scale(c.value, c.base);
    EXPECT_EQ(k, c.scale);
    // This proves only that the result fits; the exact comparison before it rules out a scale
    // larger than needed.
    EXPECT_LE(c.value >> (c.base + k), 0xFFFF);
  }
}

TEST(Derive, LambdaTable) {
  struct Case {
    int32_t b_frames, qp, lambda;
  };
  // floor(k x T x 16 / 10000): T 100 below QP 12, 4032 at 28, 819200 at 51.
  const std::vector<Case> cases = {{2, 28, 438}, {0, 28, 548}, {0, 0, 13}, {2, 11, 10}, {0, 12, 13},
                                   {0, 13, 17}, {0, 51, 111411}, {3, 51, 89128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qp);
    Session s = defaults(352, 288);
    s.config.BFramesCount = c.b_frames;
    // Set before the table is built, since the B frame count selects the factor for all 52
    // entries.
    int32_t lambda[52];
    avcenc_lambda_table(&s.config, lambda);
    EXPECT_EQ(lambda[c.qp], c.lambda);
  }
}

TEST(Derive, SignedExpGolombCosts) {
  // The table is indexed by v + kSeCostRange, so it needs one entry for zero besides the two
  // halves. Both ends, -32768 and 32768, are checked.
  std::vector<uint8_t> table(2 * kSeCostRange + 1);
  avcenc_se_cost_table(table.data());
  // Each entry is 2 x (bits of se(v)) + 1, except v = 0 which costs 1; bits counted by writing.
  for (int32_t v : {-32768, -300, -2, -1, 1, 2, 3, 255, 32767, 32768}) {
    SCOPED_TRACE(v);
    uint8_t buf[16];
    avcenc_bitwriter w;
    avcenc_bitwriter_attach(&w, buf, sizeof buf);
    avcenc_write_se(v, &w);
    // The position also counts bits still in the cache, so no flush is needed; a flush would add
    // fill bits to the count. For v = 1 the code is 010, 3 bits, so the entry is 7; for v = -2 it
    // is 00101, 5 bits, so 11.
    EXPECT_EQ(table[v + kSeCostRange], 2 * avcenc_bitwriter_pos(&w) + 1);
  }
  // The one-bit code for 0 would give 3 by the rule above, so the table must treat it separately.
  EXPECT_EQ(table[kSeCostRange], 1);
}

TEST(DerivePeer, DerivedSetsOfTheDefaultsReadBack) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  struct Case {
    const char* name;
    int32_t width, height, interlace, profile;
  };
  const std::vector<Case> cases = {{"1080i High", 1920, 1080, 1, 100}, {"CIF Main", 352, 288, 0, 77},
                                   {"odd size Baseline", 350, 286, 0, 66}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = defaults(c.width, c.height);
    s.config.InterlaceMode = c.interlace;
    s.config.Profile = c.profile;
    // Runs after the overrides and before any derivation, so geometry and parameter sets come from
    // the normalised values.
    ASSERT_GE(avcenc_config_normalise(&s.config, &s.format), 0);
    plane_geometry luma, chroma, mb;
    avcenc_plane_geometry_derive(&s.config, &s.format, &luma, &chroma, &mb);
    avcenc_sps sps;
    avcenc_pps pps;
    avcenc_sps_derive(&s.config, &s.format, &luma, &sps);
    avcenc_pps_derive(&s.config, &sps, &pps);
    std::vector<uint8_t> out_buf(4000), rbsp_buf(1000);
    avcenc_bitwriter rbsp, out;
    // One RBSP writer serves both sets in turn. Each set must be wrapped by the NAL writer before
    // the next is written, while the output keeps both units one after the other.
    avcenc_bitwriter_attach(&rbsp, rbsp_buf.data(), rbsp_buf.size());
    avcenc_bitwriter_attach(&out, out_buf.data(), out_buf.size());
    avcenc_sps_write(&rbsp, &sps);
    ASSERT_EQ(avcenc_nal_write(&rbsp, &out, AVCENC_NAL_SPS, 3, 0, 1), AVCENC_BITS_OK);
    // The PPS writer takes the SPS as well, so it must be the same one the PPS was derived from.
    avcenc_pps_write(&rbsp, &sps, &pps);
    ASSERT_EQ(avcenc_nal_write(&rbsp, &out, AVCENC_NAL_PPS, 3, 0, 1), AVCENC_BITS_OK);
    zandu_test::TempDir dir;
    const std::string file = dir.file("derived.h264");
    ASSERT_TRUE(zandu_test::write_file(file, out.begin, static_cast<size_t>(out.cur - out.begin)));
    // Stream copy avoids decoding, as the file holds only parameter sets and no picture. The
    // trace_headers filter prints each syntax element it parses, which makes ffmpeg an independent
    // reader of the written bits.
    const auto run = zandu_test::ffmpeg(
        {"-v", "trace", "-f", "h264", "-i", file, "-c", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"});
    // ffmpeg logs to standard error, so the search covers both streams.
    const std::string text = run.err + run.out;
    EXPECT_NE(text.find("profile_idc"), std::string::npos) << text;
    // Both units parsed to their stop bit (ffmpeg reads them as the stream's extradata).
    size_t stops = 0;
    // The search resumes one character after each hit, so every occurrence is counted once and the
    // loop ends at npos.
    for (size_t p = text.find("rbsp_stop_one_bit"); p != std::string::npos; p = text.find("rbsp_stop_one_bit", p + 1))
      ++stops;
    EXPECT_EQ(stops, 2u) << text;
    const std::string width_line = "pic_width_in_mbs_minus1";
    size_t at = text.find(width_line);
    ASSERT_NE(at, std::string::npos);
    size_t eq = text.find(" = ", at);
    // The number starts 3 characters on, past " = ", and stoi stops at the first character that is
    // not a digit. The width rounds up to whole macroblocks: 350 gives 365/16 - 1 = 21, the same
    // as 352, and 1920 gives 119.
    EXPECT_EQ(std::stoi(text.substr(eq + 3)), (c.width + 15) / 16 - 1);
  }
}

}  // namespace
}  // namespace avcenc
