// Motion search in whole streams: a textured picture moving by whole samples per frame.
// The SAD search finds the true vectors, the streams decode cleanly in ffmpeg and the
// encoder's reconstruction matches ffmpeg's decode, the zero-vector levels send no vector,
// and the split of the search over 1 to 8 threads does not change a byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "motion_test_support.h"
#include "stream_test_support.h"

using namespace venc_stream_test;
using venc_motion_test::MotionResult;
using venc_motion_test::Picture;

namespace {

constexpr int kW = 176, kH = 144;

// A smooth texture (no flat macroblock) sampled at (x - dx t, y - dy t): the whole picture
// moves by (dx, dy) samples per frame; chroma moves with it at half the rate of its grid.
double texture(double x, double y) {
  constexpr double k = 2 * 3.14159265358979;
  return 128 + 55 * std::sin(k * x / 23 + 0.7) * std::cos(k * y / 19) + 35 * std::sin(k * (x + 2 * y) / 41) +
         12 * std::cos(k * (x - y) / 11);
}

struct Motion {
  int dx, dy;
};

void moving_texture(Frame& f, int w, int h, int t, Motion mv) {
  f.resize(frame_bytes(w, h, 1));
  uint8_t* p = f.data();
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      *p++ = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, texture(i - mv.dx * t, j - mv.dy * t)))));
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < h / 2; ++j)
      for (int i = 0; i < w / 2; ++i) {
        const double v = 128 + 0.4 * (texture(2 * i - mv.dx * t + 7 * c, 2 * j - mv.dy * t) - 128);
        *p++ = static_cast<uint8_t>(std::lround(v));
      }
}

struct MotionJob {
  int32_t preset = MPEG_TYPE_MPEG2;
  int n = 10, m = 1, frames = 6;
  uint8_t motion_search_type = 3 << 1;
  Motion motion{3, -2};
  int search_threads = 0;  // 0 leaves the encoder's choice
};

MotionResult encode_motion(const MotionJob& mj) {
  Job j = recon_job(mj.preset, kW, kH, 1, mj.n, mj.m, mj.frames);
  j.source = [&](Frame& f, int w, int h, int t) { moving_texture(f, w, h, t, mj.motion); };
  j.adjust = [&](mpeg_v_settings& s) { venc_motion_test::wide_search(s, mj.motion_search_type, 12); };
  // Test hook: the number of search bands (the encoder takes it from the processors of the
  // process affinity mask). Set before any frame, so no search runs yet.
  return venc_motion_test::encode_motion_run(j, [&](venc_encoder* e) {
    if (mj.search_threads > 0) e->me_threads = static_cast<uint8_t>(mj.search_threads);
  });
}

// ffmpeg decodes the stream without a complaint, and every picture it gives agrees with the
// encoder's own reconstruction to at least 50 dB.
void expect_decoder_agrees(const MotionResult& mr, const std::string& name) {
  venc_motion_test::expect_decoder_agrees(mr.result, name, kW, kH);
}

struct TrueVectorCase {
  const char* name;
  MotionJob job;
  double share;  // of the macroblocks whose true match lies inside the reference
};

class TrueVectors : public ::testing::TestWithParam<TrueVectorCase> {};

TEST_P(TrueVectors, FoundOnTexturedMacroblocks) {
  const TrueVectorCase& c = GetParam();
  const MotionResult mr = encode_motion(c.job);
  ASSERT_EQ(mr.result.error, "");
  const int dx = c.job.motion.dx, dy = c.job.motion.dy;
  int eligible = 0, found = 0;
  for (const Picture& p : mr.pictures) {
    if (p.type != 2) continue;
    for (int row = 0; row < kH / 16; ++row)
      for (int col = 0; col < kW / 16; ++col) {
        // The matching block of the previous picture, (-dx, -dy) away, must lie inside it.
        const int x = col * 16 - dx, y = row * 16 - dy;
        if (x < 0 || y < 0 || x > kW - 16 || y > kH - 16) continue;
        ++eligible;
        const venc_macroblock& m = p.mbs[static_cast<size_t>(row * (kW / 16) + col)];
        if ((m.type & VENC_MB_FORWARD) && venc_mv(&m, 0, 0, 0) == -2 * dx && venc_mv(&m, 0, 0, 1) == -2 * dy) ++found;
      }
    // f_codes cover the vectors: (-6, 4) half samples needs f_code 1.. and is not above it.
    EXPECT_GE(p.f_code[0][0], me_f_code(me_magnitude(-2 * dx)));
  }
  ASSERT_GT(eligible, 0);
  const double share = static_cast<double>(found) / eligible;
  EXPECT_GE(share, c.share) << found << " of " << eligible;
  ZANDU_REQUIRE_PEER("ffmpeg");
  expect_decoder_agrees(mr, c.name);
}

MotionJob job_with(uint8_t level_byte, int32_t preset, Motion m) {
  MotionJob j;
  j.motion_search_type = level_byte;
  j.preset = preset;
  j.motion = m;
  return j;
}

// IPPPPP at 176x144, the picture moving by (3, -2) or (-5, 4) samples per frame.
const TrueVectorCase kTrueVectorCases[] = {
    {"sad_level3_mpeg2", job_with(3 << 1, MPEG_TYPE_MPEG2, {3, -2}), 0.9},
    {"sad_level3_mpeg1", job_with(3 << 1, MPEG_TYPE_MPEG1, {-5, 4}), 0.9},
    {"sad_level3_half_sample", job_with((3 << 1) | 1, MPEG_TYPE_MPEG2, {3, -2}), 0.9},
    {"sad_level2_quarter_sampled", job_with(2 << 1, MPEG_TYPE_MPEG2, {-5, 4}), 0.9},
};
INSTANTIATE_TEST_SUITE_P(Levels, TrueVectors, ::testing::ValuesIn(kTrueVectorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MotionStreams, BidirectionalStreamsDecodeAsReconstructed) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const struct {
    const char* name;
    int32_t preset;
    uint8_t byte;
  } cases[] = {
      {"ipbb_mpeg2_sad", MPEG_TYPE_MPEG2, 3 << 1},
      {"ipbb_mpeg2_sad_half_sample", MPEG_TYPE_MPEG2, (3 << 1) | 1},
      {"ipbb_mpeg1_sad", MPEG_TYPE_MPEG1, 3 << 1},
      {"ipbb_mpeg2_zero_vector", MPEG_TYPE_MPEG2, 1 << 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MotionJob j = job_with(c.byte, c.preset, {2, 1});
    j.n = 12;
    j.m = 3;
    j.frames = 8;
    const MotionResult mr = encode_motion(j);
    ASSERT_EQ(mr.result.error, "");
    int predicted_b = 0;
    for (const Picture& p : mr.pictures)
      if (p.type == 3)
        for (const venc_macroblock& m : p.mbs) predicted_b += (m.type & VENC_MB_INTRA) ? 0 : 1;
    EXPECT_GT(predicted_b, 0);
    expect_decoder_agrees(mr, c.name);
  }
}

TEST(MotionStreams, ZeroVectorLevelsSendNoVector) {
  for (uint8_t byte : {uint8_t{0}, uint8_t{1 << 1}}) {
    SCOPED_TRACE(static_cast<int>(byte));
    MotionJob j = job_with(byte, MPEG_TYPE_MPEG2, {3, -2});
    j.n = 12;
    j.m = 3;
    j.frames = 7;
    const MotionResult mr = encode_motion(j);
    ASSERT_EQ(mr.result.error, "");
    int predicted = 0;
    for (const Picture& p : mr.pictures) {
      if (p.type == 1) continue;
      for (const venc_macroblock& m : p.mbs) {
        if (m.type & VENC_MB_INTRA) continue;
        ++predicted;
        for (int k = 0; k < 4; ++k) ASSERT_EQ(m.mv[k], 0) << "picture " << p.display_number;
        EXPECT_EQ(m.motion_type, VENC_MOTION_FRAME);
      }
      EXPECT_EQ(p.f_code[0][0], 1);
    }
    EXPECT_GT(predicted, 0);
  }
}

TEST(MotionStreams, SearchBandsDoNotChangeTheStream) {
  MotionJob j = job_with(3 << 1, MPEG_TYPE_MPEG2, {3, -2});
  j.n = 12;
  j.m = 3;
  j.frames = 7;
  j.search_threads = 1;
  const MotionResult one = encode_motion(j);
  ASSERT_EQ(one.result.error, "");
  ASSERT_FALSE(one.result.bytes.empty());
  for (int n = 2; n <= 8; ++n) {
    j.search_threads = n;
    const MotionResult many = encode_motion(j);
    ASSERT_EQ(many.result.error, "");
    EXPECT_TRUE(many.result.bytes == one.result.bytes) << n << " search threads";
  }
}

}  // namespace
