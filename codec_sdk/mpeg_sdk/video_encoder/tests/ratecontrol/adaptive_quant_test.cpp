// Adaptive quantisation: the profile switches and their messages, the per-macroblock
// brightness and contrast of synthetic pictures, the direction in which each mode moves the
// masking factor, pictures whose mean is 0, and a stream coded with the switches on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <limits>
#include <string>
#include <vector>

#include "adaptive_quant.h"
#include "encoder.h"
#include "test_support.h"

using namespace venc_test;

namespace {

// Filled by keep_inf and shared by the whole file, so both parameterised tests clear it before
// they run anything that may print.
std::vector<std::string> g_lines;
// Each call becomes one element and text beyond 255 characters is cut. Nothing is split or trimmed
// at newlines, so the exact comparison in AqProfile also fixes how the messages are divided into
// calls.
void keep_inf(const char* f, ...) {
  char line[256];
  va_list a;
  va_start(a, f);
  std::vsnprintf(line, sizeof line, f, a);
  va_end(a);
  g_lines.emplace_back(line);
}

struct ProfileCase {
  const char* name;
  const char* ini;
  uint8_t mode;
  int8_t strength;
  // The complete output in order: a missing, extra or reordered message fails the case.
  std::vector<std::string> lines;
};

// The strength keeps only the low byte of the number, read as signed: 300 - 256 = 44 and 200 - 256
// = -56. 120 fits a signed byte but is refused, which leaves strength 0 with mode 1 intact and
// replaces both normal messages by one. An unknown mode falls back to 0 yet keeps its strength,
// again with a single message.
const ProfileCase kProfileCases[] = {
    {"absent", "", 0, 0, {}},
    {"brightness", "AdaptiveQuantMode=1\nAdaptiveQuantStrength=50\n", 1, 50,
     {"AdaptiveQuantMode:     Brightness", "AdaptiveQuantStrength: 50"}},
    {"low_byte_300_is_44", "AdaptiveQuantMode=2\nAdaptiveQuantStrength=300\n", 2, 44,
     {"AdaptiveQuantMode:     Contrast", "AdaptiveQuantStrength: 44"}},
    {"low_byte_200_is_minus_56", "AdaptiveQuantMode=3\nAdaptiveQuantStrength=200\n", 3, -56,
     {"AdaptiveQuantMode:     Detail", "AdaptiveQuantStrength: -56"}},
    {"negative", "AdaptiveQuantMode=1\nAdaptiveQuantStrength=-100\n", 1, -100,
     {"AdaptiveQuantMode:     Brightness", "AdaptiveQuantStrength: -100"}},
    {"strength_120_invalid", "AdaptiveQuantMode=1\nAdaptiveQuantStrength=120\n", 1, 0,
     {"AdaptiveQuantStrength: Invalid"}},
    {"mode_0_with_strength", "AdaptiveQuantStrength=30\n", 0, 30,
     {"AdaptiveQuantMode:     Unknown", "AdaptiveQuantStrength: 30"}},
    {"unknown_mode", "AdaptiveQuantMode=7\nAdaptiveQuantStrength=20\n", 0, 20, {"AdaptiveQuantMode: Unknown"}},
};

class AqProfile : public ::testing::TestWithParam<ProfileCase> {};

// The reader is handed no settings text, so the WinIni object must exist before the call and stay
// alive across it.
TEST_P(AqProfile, ModeStrengthAndMessages) {
  const ProfileCase& c = GetParam();
  WinIni ini(c.ini);
  g_lines.clear();
  venc_adaptive_quant aq{};
  read_adaptive_quant_profile(&aq, keep_inf);
  EXPECT_EQ(aq.mode, c.mode);
  EXPECT_EQ(aq.strength, c.strength);
  EXPECT_EQ(g_lines, c.lines);
  // Mode 0 leaves the factor alone whatever the strength.
  if (aq.mode == AQ_OFF) { EXPECT_EQ(aq_masking_factor(aq, 1.7, 200, 10), 1.7); }
}

// GoogleTest accepts only letters, digits and underscores in these names, hence minus_56 spelled
// out in the table.
INSTANTIATE_TEST_SUITE_P(AdaptiveQuant, AqProfile, ::testing::ValuesIn(kProfileCases),
                         [](const auto& i) { return std::string(i.param.name); });

// A 4:2:0 picture of 2 x 2 macroblocks: (0,0) bright and flat, (1,0) dark and flat,
// (0,1) mid-grey and detailed (a 0/255 checkerboard in every plane), (1,1) mid-grey, flat.
struct Picture {
  static constexpr int kW = 32, kH = 32;
  std::vector<uint8_t> y = std::vector<uint8_t>(kW * kH), cb = std::vector<uint8_t>(kW * kH / 4, 128),
                       cr = std::vector<uint8_t>(kW * kH / 4, 128);
  // These point into the vectors of this same object. A copied Picture would still point at the
  // planes of its source, so the tests use it in place.
  uint8_t* planes[3];
  Picture() {
    for (int j = 0; j < kH; ++j)
      for (int i = 0; i < kW; ++i) {
        const int mx = i / 16, my = j / 16;
        uint8_t v = 128;
        if (my == 0) v = mx == 0 ? 220 : 30;
        else if (mx == 0) v = ((i + j) & 1) ? 255 : 0;
        y[j * kW + i] = v;
      }
    // In 4:2:0 a macroblock covers 8 x 8 chroma samples, so rows 8 to 15 and columns 0 to 7 of the
    // 16-wide planes belong to macroblock (0,1).
    for (int j = 8; j < 16; ++j)
      for (int i = 0; i < 8; ++i) cb[j * 16 + i] = cr[j * 16 + i] = ((i + j) & 1) ? 255 : 0;
    planes[0] = y.data();
    planes[1] = cb.data();
    planes[2] = cr.data();
  }
};

TEST(AdaptiveQuant, BrightnessOfMacroblocksAndPictureMean) {
  Picture pic;
  venc_macroblock mbs[4] = {};
  venc_adaptive_quant aq{AQ_BRIGHTNESS, 50, 0, 0};
  // Four macroblocks, two per row, in raster order: mbs[2] is the detailed one at (0,1). The call
  // fills in the macroblock values and the means that aq_masking_factor then relies on.
  aq_picture_prepare(&aq, mbs, 4, 2, pic.planes, Picture::kW, Picture::kW / 2, 1);
  EXPECT_EQ(mbs[0].brightness, 220);
  EXPECT_EQ(mbs[1].brightness, 30);
  EXPECT_EQ(mbs[2].brightness, 127);  // (128 x 255) >> 8
  EXPECT_EQ(mbs[3].brightness, 128);
  // 505 / 4 truncates to 126, the mean used in the exact formula at the end of this test.
  EXPECT_EQ(aq.mean_brightness, (220 + 30 + 127 + 128) / 4);
  // Positive strength: brighter than the mean -> larger factor (a coarser quantiser).
  EXPECT_GT(aq_masking_factor(aq, 1.0, mbs[0].brightness, 0), 1.0);
  EXPECT_LT(aq_masking_factor(aq, 1.0, mbs[1].brightness, 0), 1.0);
  // The sign of the strength mirrors the factor around 1: brightness 220 gives about 1.373 at 50
  // and about 0.627 at -50.
  aq.strength = -50;
  EXPECT_LT(aq_masking_factor(aq, 1.0, mbs[0].brightness, 0), 1.0);
  EXPECT_GT(aq_masking_factor(aq, 1.0, mbs[1].brightness, 0), 1.0);
  // The activity masking is replaced: g has no say.
  EXPECT_EQ(aq_masking_factor(aq, 3.0, mbs[0].brightness, 0), aq_masking_factor(aq, 0.2, mbs[0].brightness, 0));
  // (220 - 126) / 126 x 0.5 + 1 with strength 50.
  aq.strength = 50;
  EXPECT_DOUBLE_EQ(aq_masking_factor(aq, 1.0, 220, 0), (220.0 - 126.0) / 126.0 * 0.5 + 1.0);
}

TEST(AdaptiveQuant, ContrastOfFlatAndDetailedMacroblocks) {
  Picture pic;
  // The last two arguments are the macroblock column and row, after the chroma format.
  EXPECT_EQ(aq_macroblock_contrast(pic.planes, Picture::kW, Picture::kW / 2, 1, 1, 1), 0);   // flat
  const int detailed = aq_macroblock_contrast(pic.planes, Picture::kW, Picture::kW / 2, 1, 0, 1);
  EXPECT_EQ(detailed, 256);  // max 255, min 0, mean 127: every term 256
  venc_macroblock mbs[4] = {};
  venc_adaptive_quant aq{AQ_CONTRAST, 80, 0, 0};
  aq_picture_prepare(&aq, mbs, 4, 2, pic.planes, Picture::kW, Picture::kW / 2, 1);
  EXPECT_EQ(mbs[2].contrast, 255) << "full contrast is kept as the largest byte, not wrapped to 0";
  EXPECT_EQ(mbs[3].contrast, 0);
  // The mean is taken over the stored bytes: 255 / 4 is 63, while the unclamped 256 would give 64.
  EXPECT_EQ(aq.mean_contrast, 255 / 4);
  EXPECT_GT(aq_masking_factor(aq, 1.0, 0, mbs[2].contrast), 1.0);
  EXPECT_LT(aq_masking_factor(aq, 1.0, 0, mbs[3].contrast), 1.0);
}

TEST(AdaptiveQuant, ContrastOf444PicturesIsLumaAloneOverThree) {
  Picture pic;
  // The luma contrast of 256 divided by 3 truncates to 85. The chroma planes here are only 16 x
  // 16, too small for a 4:4:4 macroblock in row 1, so this call depends on chroma not being read.
  EXPECT_EQ(aq_macroblock_contrast(pic.planes, Picture::kW, Picture::kW / 2, 3, 0, 1), 85);
  EXPECT_EQ(aq_macroblock_contrast(pic.planes, Picture::kW, Picture::kW / 2, 3, 1, 1), 0);
}

TEST(AdaptiveQuant, DetailScalesTheMasking) {
  venc_adaptive_quant aq{AQ_DETAIL, 50, 0, 0};
  // The distance of the masking from 1 is scaled by strength / 100: 1 + 0.8 x 0.5 = 1.4, and below
  // 1 - 0.4 x 0.5 = 0.8. Strength -100 mirrors it: 1 - 0.8 = 0.2.
  EXPECT_DOUBLE_EQ(aq_masking_factor(aq, 1.8, 0, 0), 1.4);
  EXPECT_DOUBLE_EQ(aq_masking_factor(aq, 0.6, 0, 0), 0.8);
  aq.strength = -100;
  EXPECT_DOUBLE_EQ(aq_masking_factor(aq, 1.8, 0, 0), 0.2);
}

TEST(AdaptiveQuant, ZeroMeansAndNonFiniteMaskingStayFinite) {
  // An all-black picture has mean brightness 0, a flat one mean contrast 0.
  std::vector<uint8_t> black(32 * 32, 0), chroma(16 * 16, 0);
  uint8_t* planes[3] = {black.data(), chroma.data(), chroma.data()};
  venc_macroblock mbs[4] = {};
  for (uint8_t mode : {AQ_BRIGHTNESS, AQ_CONTRAST}) {
    venc_adaptive_quant aq{mode, 100, 0, 0};
    aq_picture_prepare(&aq, mbs, 4, 2, planes, 32, 16, 1);
    EXPECT_EQ(mode == AQ_BRIGHTNESS ? aq.mean_brightness : aq.mean_contrast, 0);
    // The same value is passed as brightness and as contrast, so one loop serves both modes.
    // Values above 0 are the critical ones, since a plain division by the mean would be a division
    // by 0.
    for (uint8_t v : {0, 1, 255}) {
      const double g = aq_masking_factor(aq, 1.0, v, v);
      EXPECT_TRUE(std::isfinite(g)) << int(mode) << " " << int(v);
    }
    // A macroblock equal to the mean must stay exactly neutral, even when that mean is 0.
    EXPECT_EQ(aq_masking_factor(aq, 1.0, 0, 0), 1.0);
  }
  // Detail mode derives its factor from the incoming masking, so here the non-finite value arrives
  // through g and not through a mean.
  venc_adaptive_quant detail{AQ_DETAIL, 40, 0, 0};
  for (double g : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    EXPECT_TRUE(std::isfinite(aq_masking_factor(detail, g, 0, 0)));
}

// ---- a stream with the switches on ---------------------------------------------------------

void quiet(const char*, ...) {}
// Resolves the callbacks the encoder asks for by name. Information messages go to g_lines, the
// other three printers are silenced, and any other name yields null.
void* lookup(const char* name) {
  const std::string n = name;
  if (n == "err_printf" || n == "wrn_printf" || n == "prg_printf") return reinterpret_cast<void*>(quiet);
  if (n == "inf_printf") return reinterpret_cast<void*>(keep_inf);
  return nullptr;
}

using Capture = venc_test::ByteCapture;

struct StreamCase {
  const char* name;
  const char* ini;
  bool black;  // an all-black source (picture means 0)
};
// The black rows cover only brightness and contrast, the modes that compare a macroblock with a
// picture mean.
const StreamCase kStreamCases[] = {
    {"brightness", "AdaptiveQuantMode=1\nAdaptiveQuantStrength=100\n", false},
    {"contrast", "AdaptiveQuantMode=2\nAdaptiveQuantStrength=-100\n", false},
    {"detail", "AdaptiveQuantMode=3\nAdaptiveQuantStrength=60\n", false},
    {"brightness_black", "AdaptiveQuantMode=1\nAdaptiveQuantStrength=100\n", true},
    {"contrast_black", "AdaptiveQuantMode=2\nAdaptiveQuantStrength=100\n", true},
};

class AqStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(AqStream, DecodesCleanly) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const StreamCase& c = GetParam();
  WinIni ini(c.ini);
  g_lines.clear();
  const int w = 176, h = 144;
  mpeg_v_settings s{};
  // Defaults come first, because the assignments below override some of them.
  mpegOutVideoDefaults(&s, MPEG_TYPE_MPEG2, 1);
  s.horizontal_size = s.display_horizontal_size = w;
  s.vertical_size = s.display_vertical_size = h;
  s.progressive_sequence = s.progressive_frame = 1;
  // MPEG-2 requires frame prediction and frame DCT in progressive frames, so the flag is set for
  // all three picture types.
  for (int k = 0; k < 3; ++k) s.frame_pred_dct_tab[k] = 1;
  s.topfirst = 0;
  s.i_frame_distance = 6;
  s.p_frame_distance = 3;
  venc_encoder* e = mpegOutVideoNew(lookup, &s, 0, -1, 0, 0);
  ASSERT_NE(e, nullptr);
  Capture cap;
  ASSERT_EQ(mpegOutVideoInit(e, &cap.bs, 0, nullptr), 0);
  // Without this check a run that ignored the profile would still give a decodable stream and pass
  // with the feature off.
  EXPECT_NE(e->aq.mode, AQ_OFF);
  // For a black case all planes, chroma included, stay 0 and the drawing loop below is skipped by
  // its condition. Otherwise chroma is neutral 128 and only luma is drawn.
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3 / 2, c.black ? 0 : 128);
  for (int t = 0; t < 6; ++t) {
    for (int y = 0; y < h && !c.black; ++y)
      for (int x = 0; x < w; ++x) {
        // Bright and dark, flat and detailed areas, moving.
        const int bx = (x + 4 * t) / 16, by = y / 16;
        // Even macroblock rows hold flat 16-pixel areas that shift left by 4 pixels a frame: at x
        // = 16, y = 0 the value is 25 for t = 0 and 128 for t = 4.
        int v = ((bx + by) % 3 == 0) ? 230 : ((bx + by) % 3 == 1) ? 25 : 128;
        // Odd macroblock rows are overwritten with 2 x 2 squares of 250 and 5. This pattern does
        // not depend on t, so only the flat rows move.
        if (by & 1) v = ((x ^ y) & 2) ? 250 : 5;
        frame[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v);
      }
    ASSERT_EQ(mpegOutVideoPutFrame(e, frame.data(), w, w, h, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr), 0);
  }
  // With a P distance of 3, B pictures wait for a later anchor, so the stream must be finished
  // before its bytes are written out.
  ASSERT_EQ(mpegOutVideoDone(e, 0), 0);
  mpegOutVideoFree(e);
  zandu_test::TempDir dir;
  const std::string path = dir.file(std::string(c.name) + ".m2v");
  ASSERT_TRUE(zandu_test::write_file(path, cap.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
}

INSTANTIATE_TEST_SUITE_P(AdaptiveQuant, AqStream, ::testing::ValuesIn(kStreamCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
