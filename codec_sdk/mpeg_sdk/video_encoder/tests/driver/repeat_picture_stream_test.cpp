// Pictures coded as repeats of a reference (zero-motion pictures, asked for by the caller's
// skip allowance or decided by rate control): they cost little more than their headers, and
// ffmpeg decodes every picture of the stream as the encoder reconstructed it.
#include <gtest/gtest.h>

#include <string>

#include "stream_test_support.h"

using namespace venc_stream_test;

namespace {

struct RepeatCase {
  const char* name;
  Job job;
  std::vector<int> repeated;  // display numbers coded as repeats (empty: rate control decides)
  uint32_t max_repeat_bytes;  // bound on the access unit of a repeated picture
};

Job job(int32_t preset, int w, int h, int progressive, int n, int m, int frames, std::function<uint32_t(int)> flags,
        std::function<void(mpeg_v_settings&)> adjust = nullptr) {
  Job j = recon_job(preset, w, h, progressive, n, m, frames);
  j.frame_flags = std::move(flags);
  j.adjust = std::move(adjust);
  return j;
}

// Skip allowance 4 on the anchor at 3: the P picture repeats its forward reference (the I
// picture), its B pictures 1 and 2 repeat the forward and the backward reference. Allowance
// 3 on the anchor at 6: B pictures 4 and 5 repeat the forward and the backward reference,
// and the P picture at 6 is predicted from the repeated one.
uint32_t allowance_4_at_3_3_at_6(int t) { return t == 3 ? 4u : t == 6 ? 3u : 0u; }

// Allowance 1 on the anchor at 3: its first B picture (1) repeats the forward reference.
uint32_t allowance_1_at_3(int t) { return t == 3 ? 1u : 0u; }

// A constant rate far too low for the pictures: rate control has to skip B pictures.
void starving_rate(mpeg_v_settings& s) {
  s.bit_rate_mode = 1;
  s.fixed_vbv_delay = 0;
  s.bit_rate = 200000;
  s.max_bit_rate = 200000;
  s.vbv_buffer_size = 14;
}

// Picture coding on several workers: a repeated picture is written by one context.
void constant_rate_dvd(mpeg_v_settings& s) {
  s.bit_rate_mode = 1;
  s.fixed_vbv_delay = 0;
}

class RepeatedPictures : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedPictures, AreSmallAndDecodeAsReconstructed) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const RepeatCase& c = GetParam();
  const Job& j = c.job;
  const Result r = encode(j);
  ASSERT_EQ(r.error, "");
  if (c.repeated.empty()) {
    EXPECT_GT(r.repeated_pictures, 0u) << "rate control skipped nothing";
  } else {
    EXPECT_EQ(r.repeated_pictures, c.repeated.size());
  }
  // The repeated pictures are the smallest ones, within the bound.
  uint32_t smallest_coded = UINT32_MAX;
  int small = 0;
  for (const auto& [t, bytes] : r.picture_bytes) {
    const bool repeat = bytes <= c.max_repeat_bytes;
    small += repeat ? 1 : 0;
    if (!repeat) smallest_coded = std::min(smallest_coded, bytes);
  }
  for (int t : c.repeated) {
    ASSERT_TRUE(r.picture_bytes.count(t)) << "frame " << t;
    EXPECT_LE(r.picture_bytes.at(t), c.max_repeat_bytes) << "repeated frame " << t;
  }
  // Pictures that do not fit even at the largest quantisers repeat their reference too.
  EXPECT_GE(static_cast<uint32_t>(small), r.repeated_pictures) << "pictures within the bound of a repeat";
  EXPECT_GT(smallest_coded, 4 * c.max_repeat_bytes);

  zandu_test::TempDir dir;
  const std::string path = dir.file("out.m2v");
  ASSERT_TRUE(zandu_test::write_file(path, r.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  const auto decoded = decode_frames(path, j.width, j.height, 1);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(static_cast<int>(decoded->size()), j.frames);
  const size_t luma = static_cast<size_t>(j.width) * j.height;
  const size_t chroma = luma / 4;
  for (int t = 0; t < j.frames; ++t) {
    ASSERT_TRUE(r.recon.count(t)) << "no reconstruction of frame " << t;
    const Frame& a = r.recon.at(t);
    const Frame& b = (*decoded)[t];
    EXPECT_GE(zandu_test::psnr_8bit(a.data(), b.data(), luma), 50.0) << "frame " << t;
    EXPECT_GE(zandu_test::psnr_8bit(a.data() + luma, b.data() + luma, chroma), 50.0) << "frame " << t;
    EXPECT_GE(zandu_test::psnr_8bit(a.data() + luma + chroma, b.data() + luma + chroma, chroma), 50.0)
        << "frame " << t;
  }
}

// 352x288: 18 macroblock rows of 22. A repeat of frame prediction sends a slice header per
// row (MPEG-2) and two macroblock headers per row: 250 bytes at most. Field prediction of
// an interlaced picture (a P picture, or a B picture repeating a reference that has pixels of
// its own) sends every macroblock's vectors: 1,000 bytes at most.
const RepeatCase kCases[] = {
    {"mpeg2_progressive_forced", job(MPEG_V_PRESET_DVD, 352, 288, 1, 12, 3, 12, allowance_4_at_3_3_at_6),
     {1, 2, 3, 4, 5}, 250},
    {"mpeg2_interlaced_forced", job(MPEG_V_PRESET_DVD, 352, 288, 0, 12, 3, 12, allowance_4_at_3_3_at_6),
     {1, 2, 3, 4, 5}, 1000},
    {"mpeg1_forced", job(MPEG_TYPE_MPEG1, 352, 288, 1, 12, 3, 12, allowance_4_at_3_3_at_6), {1, 2, 3, 4, 5}, 250},
    {"mpeg2_first_b_forced_cbr", job(MPEG_V_PRESET_DVD, 352, 288, 0, 12, 3, 7, allowance_1_at_3, constant_rate_dvd),
     {1}, 1000},
    {"mpeg2_rate_control_skips", job(MPEG_V_PRESET_DVD, 352, 288, 1, 12, 3, 24, nullptr, starving_rate), {}, 250},
};

INSTANTIATE_TEST_SUITE_P(Streams, RepeatedPictures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
