// libx264's default (CABAC) streams decoded by the engine: every picture's MD5 equals
// ffmpeg's framemd5 in display and decoding order. Each cabac_init_idc, P and B slices,
// field pictures and the 8x8 transform reach every context range, so a wrong
// initialisation pair desynchronises a stream.
#include <gtest/gtest.h>

#include "harness.h"
#include "libx264_streams.h"

namespace {

using avcdec_test::StreamCase;

class Libx264Cabac : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Libx264Cabac, PicturesEqualFfmpegFramemd5) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  avcdec_test::expect_stream_equals_ffmpeg(GetParam());
}

const StreamCase kCases[] = {
    {"intra_4x4_16x16", "keyint=1:8x8dct=0", "176x144", 3, "", "yuv420p", "", ""},
    {"intra_8x8_cqm", "keyint=1:cqm=jvt", "176x144", 3, "", "yuv420p", "", ""},
    {"main_p", "bframes=0:ref=2", "176x144", 8, "", "yuv420p", "-profile:v main", ""},
    {"main_refs_partitions", "bframes=0:ref=4:partitions=all:me=umh:subme=7", "176x144", 10, "", "yuv420p", "", ""},
    {"high_8x8dct_cqm", "bframes=0:8x8dct=1:cqm=jvt", "176x144", 8, "", "yuv420p", "", ""},
    {"ref16", "bframes=0:ref=16", "176x144", 20, "", "yuv420p", "", ""},
    {"weightp", "bframes=0:weightp=2:ref=3", "176x144", 10, "testsrc2=rate=25:size=176x144,fade=in:0:8", "yuv420p", "", ""},
    {"slices4", "bframes=0:slices=4", "176x144", 6, "", "yuv420p", "", ""},
    {"constrained_intra", "bframes=0:constrained-intra=1", "176x144", 6, "", "yuv420p", "", ""},
    {"deblock_m3_2", "bframes=0:deblock=-3,2", "176x144", 6, "", "yuv420p", "", ""},
    {"odd_cropped", "bframes=0", "178x146", 6, "", "yuv420p", "", ""},
    {"gray", "bframes=0", "176x144", 6, "", "gray", "", ""},
    {"scene_cuts_idr", "bframes=0:keyint=4:min-keyint=1", "176x144", 10, "", "yuv420p", "", ""},
    {"b_frames", "bframes=2:b-adapt=0:b-pyramid=none", "176x144", 10, "", "yuv420p", "", ""},
    {"b_pyramid_8x8dct", "bframes=3:b-pyramid=normal:ref=4:partitions=all:8x8dct=1", "176x144", 12, "", "yuv420p", "", ""},
    {"direct_spatial", "bframes=3:direct=spatial:partitions=all", "176x144", 12, "", "yuv420p", "", ""},
    {"direct_temporal", "bframes=3:direct=temporal:partitions=all", "176x144", 12, "", "yuv420p", "", ""},
    {"b_pyramid_weightb_weightp", "bframes=3:b-pyramid=normal:weightb=1:weightp=2:ref=3", "176x144", 12,
     "testsrc2=rate=25:size=176x144,fade=in:0:10", "yuv420p", "", ""},
    {"pcm_noise_qp1", "bframes=0:qp=1:psy=0", "64x64", 3, "nullsrc=s=64x64:r=25,geq=random(1)*255:128:128", "yuv420p", "", ""},
    // cabac_init_idc 1 and 2 in P and B slices, with the 8x8 transform and custom matrices.
    {"init_idc1", "cabac-idc=1:bframes=3:b-pyramid=normal:partitions=all:8x8dct=1:ref=3", "176x144", 12, "", "yuv420p", "", ""},
    {"init_idc2", "cabac-idc=2:bframes=3:b-pyramid=normal:partitions=all:8x8dct=1:ref=3", "176x144", 12, "", "yuv420p", "", ""},
    {"init_idc2_cqm_temporal", "cabac-idc=2:bframes=2:direct=temporal:cqm=jvt:weightp=2", "176x144", 10,
     "testsrc2=rate=25:size=176x144,fade=in:0:8", "yuv420p", "", ""},
    {"init_idc1_noise", "cabac-idc=1:bframes=2:qp=8:psy=0", "64x64", 5, "nullsrc=s=64x64:r=25,geq=random(1)*255:random(2)*255:128", "yuv420p", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Streams, Libx264Cabac, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Libx264CabacTiers, EveryTierEqualsFfmpeg) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  avcdec_test::expect_every_tier_equals_ffmpeg({"tiers", "bframes=2:b-pyramid=normal:weightp=2:weightb=1:8x8dct=1:cqm=jvt:ref=3",
                                                "176x144", 8, "testsrc2=rate=25:size=176x144,fade=in:0:6", "yuv420p", "",
                                                ""});
}

// Offsets of the slice units (types 1 and 5) of an Annex B stream: start and end of each.
std::vector<std::pair<size_t, size_t>> slice_units(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i + 3);
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t k = 0; k < starts.size(); ++k) {
    const int type = s[starts[k]] & 31;
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
    while (end > starts[k] && s[end - 1] == 0) --end;
    if (type == 1 || type == 5) out.push_back({starts[k], end});
  }
  return out;
}

std::vector<std::vector<uint8_t>> pictures(const std::vector<uint8_t>& stream, std::vector<bool>* damaged) {
  std::vector<std::vector<uint8_t>> out;
  avcdec_test::for_each_picture(stream, [&](const zandu::avcdec::avcdec_picture& p) {
    out.push_back(avcdec_test::cropped_yuv420(p));
    damaged->push_back(p.damaged());
  });
  return out;
}

// A damaged CABAC slice (bytes flipped, or cut short so the engine runs past its data) is
// flagged on its picture and ends; the picture's next slice decodes as in the clean stream.
TEST(Libx264CabacDamage, DamagedSliceEndsAndTheNextSliceDecodes) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::string file;
  const StreamCase c = {"damage", "bframes=0:slices=3:no-deblock=1:ref=1", "176x144", 4, "", "yuv420p", "", ""};
  const auto clean = avcdec_test::make_stream(dir, c, &file);
  ASSERT_FALSE(clean.empty());
  const auto units = slice_units(clean);
  ASSERT_EQ(units.size(), 12u);
  std::vector<bool> clean_damage;
  const auto good = pictures(clean, &clean_damage);
  ASSERT_EQ(good.size(), 4u);
  // The last slice of each picture holds the bottom three macroblock rows.
  const size_t tail = size_t(176 * 48), luma = size_t(176 * 144);
  const auto [from, to] = units[4];  // the middle slice of the second picture
  // Flipped bytes, a cut, and one flipped bit after which the slice runs on into the next
  // slice's macroblocks before it fails (the next slice takes them over).
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind == 0 ? "flipped" : kind == 1 ? "cut" : "runs on");
    std::vector<uint8_t> bad = clean;
    if (kind == 0) {
      for (size_t i = from + (to - from) / 3; i < to; i += 5) bad[i] ^= 0xA5;
    } else if (kind == 1) {
      bad.erase(bad.begin() + long(from + (to - from) / 2), bad.begin() + long(to));
    } else {
      bad[from + 145] ^= 0x10;
    }
    std::vector<bool> damage;
    const auto got = pictures(bad, &damage);
    ASSERT_EQ(got.size(), 4u) << kind;
    EXPECT_EQ(got[0], good[0]) << kind;
    EXPECT_TRUE(damage[1]) << kind;
    EXPECT_TRUE(std::equal(got[1].begin() + long(luma - tail), got[1].begin() + long(luma),
                           good[1].begin() + long(luma - tail)))
        << kind;
  }
}

}  // namespace
