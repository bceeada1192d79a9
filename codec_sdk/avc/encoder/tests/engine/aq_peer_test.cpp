// Adaptive quantisation: the map's rules (flat outside the range, flat for a narrow
// brightness span, QPs within QuantMin + 1 .. QuantMax - 1), the noise level, and streams of
// every masking type that ffmpeg decodes to the engine's own reconstruction (also with the fast
// intra decision and the grain penalty).
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"
#include "motion/cost_tables.h"
#include "ratecontrol/qp_map.h"

namespace avcenc {
namespace {

// 4x3 macroblocks: a ramp of brightness from 20 to 230 across the picture.
std::vector<uint8_t> ramp(int columns, int rows, int lo, int hi) {
  std::vector<uint8_t> p(static_cast<size_t>(columns * 16 * rows * 16));
  for (int y = 0; y < rows * 16; ++y)
    for (int x = 0; x < columns * 16; ++x)
      p[static_cast<size_t>(y * columns * 16 + x)] = static_cast<uint8_t>(lo + (hi - lo) * x / (columns * 16 - 1) + ((x * 7 + y * 13) % 9));
  return p;
}

TEST(AdaptiveQuantisation, MapRules) {
  const int C = 4, R = 3;
  const auto wide = ramp(C, R, 20, 230), narrow = ramp(C, R, 100, 140);
  avcenc_mb_info m;
  avcenc_mb_info_alloc(&m, C * R, 10, 45);
  avcenc_qp_map_fill(&m, wide.data(), C * 16, C, R, 9, MASKING_BRIGHTNESS, 50);  // below QuantMin
  for (uint8_t q : m.qp) EXPECT_EQ(q, 9);
  avcenc_qp_map_fill(&m, wide.data(), C * 16, C, R, 42, MASKING_BRIGHTNESS, 50);  // above 41
  for (uint8_t q : m.qp) EXPECT_EQ(q, 42);
  avcenc_qp_map_fill(&m, narrow.data(), C * 16, C, R, 30, MASKING_BRIGHTNESS, 50);
  for (uint8_t q : m.qp) EXPECT_EQ(q, 30);
  avcenc_qp_map_fill(&m, wide.data(), C * 16, C, R, 30, MASKING_BRIGHTNESS, 0);  // strength 0: u = 1
  for (uint8_t q : m.qp) EXPECT_EQ(q, 30);
  avcenc_qp_map_fill(&m, wide.data(), C * 16, C, R, 30, MASKING_BRIGHTNESS, 50);
  EXPECT_LT(m.qp[0], m.qp[3]);  // brighter macroblocks coarser with a positive strength
  for (int type : {MASKING_BRIGHTNESS, MASKING_VARIANCE, MASKING_ACTIVITY})
    for (int e : {-100, 100}) {
      avcenc_qp_map_fill(&m, wide.data(), C * 16, C, R, 40, type, e);
      for (uint8_t q : m.qp) {
        EXPECT_GE(q, 11) << type;
        EXPECT_LE(q, 44) << type;
      }
    }
}

TEST(AdaptiveQuantisation, FinishSmoothsNeighbours) {
  avcenc_mb_info m;
  avcenc_mb_info_alloc(&m, 3, 0, 51);
  m.lambda = {1.0, 4.0, 1.0};
  const int32_t mean = avcenc_aq_finish(&m, 3, 1, 0.5, 10, 1.2);
  EXPECT_LE(m.lambda[1] / m.lambda[0], 1.2 + 1e-9);
  EXPECT_LE(m.lambda[1] / m.lambda[2], 1.2 + 1e-9);
  EXPECT_EQ(m.qp[0], static_cast<uint8_t>(avcenc_lambda_to_qp(m.lambda[0]) + 0.5));
  EXPECT_GT(mean, 0);
}

TEST(AdaptiveQuantisation, NoiseLevel) {
  std::vector<uint8_t> grey(64 * 64, 128), noisy(64 * 64);
  EXPECT_EQ(avcenc_picture_noise_level(grey.data(), 64, 64, 64, false), 0);
  uint32_t x = 1;
  for (auto& v : noisy) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  const int32_t n = avcenc_picture_noise_level(noisy.data(), 64, 64, 64, false);
  EXPECT_GT(n, 50);
  EXPECT_LE(n, 100);
}

struct MaskedCase {
  const char* name;
  int type;
  bool cabac;
  int transform;  // TransformType: 0 4x4, 1 both, 2 8x8
  int qp;
  int fast_intra = 0;  // FastIntraDecision
  int grain = 0;       // FGOStrength
};

class MaskedStreams : public ::testing::TestWithParam<MaskedCase> {};

// The map is applied: macroblocks at QPs other than the picture's (and chroma QPs through the
// default chroma offset of -1) decode to exactly the reconstruction, in I, P and B pictures.
TEST_P(MaskedStreams, DecodeToTheReconstruction) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const MaskedCase& mc = GetParam();
  avcenc_config c = enginetest::base_config();
  c.MaskingType = mc.type;
  c.MaskingStrength = 80;
  c.QuantI = c.QuantP = c.QuantB = mc.qp;
  c.BFramesCount = 1;
  c.EntropyMode = mc.cabac ? 1 : 0;
  c.TransformType = mc.transform;
  if (mc.transform) c.Profile = 100;
  c.FastIntraDecision = mc.fast_intra;
  c.FGOStrength = mc.grain;
  const enginetest::Frames frames = enginetest::moving_frames(4);
  // The engine's reconstruction through the preview copy of each picture.
  struct Recon final : enginetest::Sink {
    std::vector<std::vector<uint8_t>> pictures_out;
    std::vector<int> display;
    void reconstructed_picture(const avcenc_preview_record& r) override {
      ++reconstructed;
      if (r.available) pictures_out.emplace_back(r.planar, r.planar + r.width * r.height * 3 / 2);
    }
  };
  avcenc_engine_iface* e = avcenc_engine_create();
  avcenc_picture_format f{176, 144, 1};
  ASSERT_EQ(e->store_settings(&c, &f), 0);
  Recon sink;
  ASSERT_EQ(e->open_session(&sink, 24), 0);
  avc_v_preview preview{};
  for (const auto& yuv : frames.yuv) {
    input_frame in{yuv.data(), 176, 144, 176, nullptr, 0, 1, 1, 0, 0, -1, 0, &preview, nullptr, nullptr};
    ASSERT_EQ(e->encode_frame(&in), 0);
  }
  e->drain_frames();
  avcenc_stats st{};
  e->get_state(&st);
  e->close_session();
  e->destroy_engine(1);
  ASSERT_EQ(sink.pictures_out.size(), 4u);
  if (mc.type != MASKING_NONE) { EXPECT_LT(st.min_qp, st.max_qp) << "the map spreads the QPs"; }
  zandu_test::TempDir dir;
  const std::string file = enginetest::write_stream(dir, "aq.264", sink.stream);
  std::string err;
  ASSERT_TRUE(zandu_test::decodes_cleanly(file, &err)) << err;
  const auto decoded = zandu_test::decode_raw_video(file);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 4u * 176 * 144 * 3 / 2);
  // Coding order I0 P2 B1 P3: the reconstructions by display number.
  const int order[4] = {0, 2, 1, 3};
  for (int k = 0; k < 4; ++k) {
    const uint8_t* d = decoded->data() + static_cast<size_t>(order[k]) * 176 * 144 * 3 / 2;
    const auto& rec = sink.pictures_out[static_cast<size_t>(k)];
    size_t first = 0;
    while (first < rec.size() && rec[first] == d[first]) ++first;
    EXPECT_EQ(first, rec.size()) << "picture " << k << ": first difference at byte " << first;
  }
}

const MaskedCase kMasked[] = {
    {"none_cabac_q28", MASKING_NONE, true, 0, 28},
    {"brightness_cabac_q30", MASKING_BRIGHTNESS, true, 0, 30},
    {"brightness_cavlc_q26_both_transforms", MASKING_BRIGHTNESS, false, 1, 26},
    {"variance_cavlc_q30", MASKING_VARIANCE, false, 0, 30},
    {"variance_cabac_q34_8x8_transform", MASKING_VARIANCE, true, 2, 34},
    {"activity_cabac_q28_both_transforms", MASKING_ACTIVITY, true, 1, 28},
    {"activity_cavlc_q38", MASKING_ACTIVITY, false, 0, 38},
    // The decision's switches over the same pictures: the fast intra gate and bound, the grain
    // penalty against intra candidates, both together.
    {"fast_intra_cabac_q30", MASKING_NONE, true, 0, 30, 1, 0},
    {"fast_intra_cavlc_q24_activity", MASKING_ACTIVITY, false, 1, 24, 1, 0},
    {"grain_cavlc_q26", MASKING_NONE, false, 0, 26, 0, 100},
    {"fast_intra_grain_cabac_q34_both_transforms", MASKING_VARIANCE, true, 1, 34, 1, 40},
};
INSTANTIATE_TEST_SUITE_P(Types, MaskedStreams, ::testing::ValuesIn(kMasked),
                         [](const ::testing::TestParamInfo<MaskedCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace avcenc
