// The engine's parameter record and the session bundle: defaults, derivation in order, the
// static difference tables and the bundle's tables.
#include "syntax/params.h"

#include <gtest/gtest.h>

#include <memory>

namespace avcenc {
namespace {

TEST(Params, DeriveFillsGeometrySetsAndMarks) {
  auto p = std::make_unique<avcenc_params>();
  avcenc_params_new(p.get());
  p->format.Width = 1920;
  p->format.Height = 1080;
  p->config.InterlaceMode = 1;
  p->config.Level = 40;
  // The configuration is normalised before anything is derived from it, and a negative result
  // stops the test.
  ASSERT_GE(avcenc_config_normalise(&p->config, &p->format), 0);
  avcenc_params_derive(p.get());
  // 1080 lines round up to 68 macroblock rows, or 1088 lines. As field map units that is 34,
  // stored less one as 33.
  EXPECT_EQ(p->luma.height, 1088);
  EXPECT_EQ(p->mb.width, 120);
  EXPECT_EQ(p->sps.frame_mbs_only_flag, 0);
  EXPECT_EQ(p->sps.pic_height_in_map_units_minus1, 33);
  EXPECT_EQ(p->field_pictures, 1);
  for (uint8_t b : p->mark_table) ASSERT_EQ(b, 0xFF);

  avcenc_params_bundle bundle;
  ASSERT_EQ(avcenc_params_bundle_create(p.get(), &bundle), 0);
  // The bundle points into the parameter record instead of copying it, so the record must outlive
  // the bundle.
  EXPECT_EQ(bundle.sps, &p->sps);
  EXPECT_EQ(bundle.luma, &p->luma);
  ASSERT_NE(bundle.level, nullptr);
  EXPECT_EQ(bundle.level->level_idc, p->sps.level_idc);
  int32_t lambda[52];
  avcenc_lambda_table(&p->config, lambda);
  for (int qp = 0; qp < 52; ++qp) EXPECT_EQ(bundle.lambda[qp], lambda[qp]) << qp;
  // The table is centred on kSeCostRange, so a signed value v is looked up at kSeCostRange + v.
  EXPECT_EQ(bundle.se_cost[kSeCostRange], 1);      // v = 0
  EXPECT_EQ(bundle.se_cost[kSeCostRange + 1], 7);  // se(1) is 3 bits
  avcenc_params_bundle_free(&bundle);
  EXPECT_EQ(bundle.lambda, nullptr);
  EXPECT_EQ(bundle.params, nullptr);
}

TEST(Params, StaticDifferenceTables) {
  const avcenc_static_tables& t = avcenc_static_tables_get();
  struct Case {
    int d, abs, square;
  } cases[] = {{-255, 255, 65025}, {-1, 1, 1}, {0, 0, 0}, {7, 7, 49}, {255, 255, 65025}};
  for (const Case& c : cases) {
    // Differences of two 8-bit samples run from -255 to 255; adding 255 maps them to indices 0 to
    // 510.
    EXPECT_EQ(t.abs_diff[c.d + 255], c.abs) << c.d;
    EXPECT_EQ(t.square_diff[c.d + 255], c.square) << c.d;
  }
  EXPECT_EQ(&t, &avcenc_static_tables_get());  // built once
}

}  // namespace
}  // namespace avcenc
