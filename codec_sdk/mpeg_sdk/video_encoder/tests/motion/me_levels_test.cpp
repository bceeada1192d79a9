// Motion search levels 4 to 16: the squared-error and penalised strategies and the field
// search of frame pictures. Whole streams of every level decode cleanly in ffmpeg as the
// encoder reconstructed them (progressive and interlaced); the searches find the true
// vectors of a picture with global and local motion and the field vectors of fields that
// move apart; and the rules of the field search and the strategies, case by case.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "me_field_search.h"
#include "me_penalised.h"
#include "cpu_features.h"
#include "me_squared.h"
#include "motion_test_support.h"
#include "stream_test_support.h"
#include "test_support.h"

using namespace venc_stream_test;
using venc_motion_test::Picture;
using LevelResult = venc_motion_test::MotionResult;

namespace {

constexpr int kW = 176, kH = 144;

// Smooth textures without flat areas; `phase` gives an unrelated second texture.
double texture(double x, double y, double phase = 0) {
  constexpr double k = 2 * 3.14159265358979;
  return 128 + 50 * std::sin(k * x / 23 + 0.7 + phase) * std::cos(k * y / 19 + phase) +
         35 * std::sin(k * (x + 2 * y) / 41 + 2 * phase) + 14 * std::cos(k * (x - y) / 11 + 3 * phase);
}

uint8_t to_pixel(double v) { return static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v)))); }

// Fills an I420 frame from a luma function; chroma follows the luma at half resolution.
template <typename F>
void fill_frame(Frame& f, int w, int h, F luma) {
  f.resize(frame_bytes(w, h, 1));
  uint8_t* p = f.data();
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) *p++ = to_pixel(luma(i, j));
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < h / 2; ++j)
      for (int i = 0; i < w / 2; ++i) *p++ = to_pixel(128 + 0.4 * (luma(2 * i + c, 2 * j) - 128));
}

// Global motion (3, -2) samples per frame of the background, and a 64 x 48 object of another
// texture moving (-4, 2) per frame across it.
constexpr int kGx = 3, kGy = -2, kOx = -4, kOy = 2;
void global_and_local(Frame& f, int w, int h, int t) {
  const int ox = 80 + kOx * t, oy = 40 + kOy * t;
  fill_frame(f, w, h, [&](int i, int j) {
    if (i >= ox && i < ox + 64 && j >= oy && j < oy + 48) return texture(i - ox, j - oy, 1.9);
    return texture(i - kGx * t, j - kGy * t);
  });
}

// Interlaced motion: the top field moves (2, 0) and the bottom field (-3, 0) samples per
// frame, each its own texture, so no frame vector matches both.
constexpr int kTopDx = 2, kBottomDx = -3;
void fields_apart(Frame& f, int w, int h, int t) {
  fill_frame(f, w, h, [&](int i, int j) {
    return (j & 1) ? texture(i - kBottomDx * t, j, 2.6) : texture(i - kTopDx * t, j);
  });
}

struct LevelJob {
  int32_t preset = MPEG_TYPE_MPEG2;
  uint8_t byte = 23;  // motion_search_type: level 11 with half-sample search
  int progressive = 1;
  int n = 6, m = 3, frames = 5;
  std::function<void(Frame&, int, int, int)> source = global_and_local;
};

LevelResult encode_level(const LevelJob& lj) {
  Job j = recon_job(lj.preset, kW, kH, lj.progressive, lj.n, lj.m, lj.frames);
  j.adjust = [&](mpeg_v_settings& s) {
    venc_motion_test::wide_search(s, lj.byte, 10);
    if (!lj.progressive) {
      s.topfirst = 1;
      for (int k = 0; k < 3; ++k) s.frame_pred_dct_tab[k] = 0;
    }
  };
  j.source = lj.source;
  return venc_motion_test::encode_motion_run(j);
}

// ffmpeg decodes the stream without a complaint and agrees with the encoder's reconstruction
// of every picture to at least 50 dB.
void expect_decoder_agrees(const LevelResult& lr, const std::string& name) {
  venc_motion_test::expect_decoder_agrees(lr.result, name, kW, kH);
}

// ---- whole streams of every level ----------------------------------------------------------

struct StreamCase {
  int level;
  int progressive;
};

class LevelStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(LevelStreams, DecodeAsReconstructed) {
  const StreamCase& c = GetParam();
  LevelJob j;
  // Odd levels search to half samples, even ones to whole samples.
  j.byte = static_cast<uint8_t>(c.level << 1 | (c.level & 1));
  j.progressive = c.progressive;
  j.source = c.progressive ? global_and_local : fields_apart;
  const LevelResult lr = encode_level(j);
  ASSERT_EQ(lr.result.error, "");
  EXPECT_EQ(lr.level, c.level) << "the level searches itself, without a fallback";
  int predicted = 0, field = 0;
  for (const Picture& p : lr.pictures)
    if (p.type != 1)
      for (const venc_macroblock& m : p.mbs) {
        predicted += (m.type & VENC_MB_INTRA) ? 0 : 1;
        field += !(m.type & VENC_MB_INTRA) && m.motion_type == VENC_MOTION_FIELD;
      }
  EXPECT_GT(predicted, 0);
  if (c.progressive) EXPECT_EQ(field, 0) << "progressive pictures use frame prediction";
  else EXPECT_GT(field, 0) << "fields moving apart are predicted field by field";
  ZANDU_REQUIRE_PEER("ffmpeg");
  expect_decoder_agrees(lr, "level" + std::to_string(c.level) + (c.progressive ? "_progressive" : "_interlaced"));
}

std::vector<StreamCase> stream_cases() {
  std::vector<StreamCase> v;
  for (int level = 4; level <= 16; ++level)
    for (int progressive : {1, 0}) v.push_back({level, progressive});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Levels, LevelStreams, ::testing::ValuesIn(stream_cases()), [](const auto& info) {
  return "level" + std::to_string(info.param.level) + (info.param.progressive ? "_progressive" : "_interlaced");
});

TEST(LevelFrameOnlyStreams, Mpeg1DecodesAsReconstructed) {
  // MPEG-1 has frame prediction only: the searches leave the field search out.
  for (uint8_t byte : {uint8_t{4 << 1}, uint8_t{23}}) {
    SCOPED_TRACE(static_cast<int>(byte));
    LevelJob j;
    j.preset = MPEG_TYPE_MPEG1;
    j.byte = byte;
    const LevelResult lr = encode_level(j);
    ASSERT_EQ(lr.result.error, "");
    int predicted = 0;
    for (const Picture& p : lr.pictures)
      if (p.type != 1)
        for (const venc_macroblock& m : p.mbs) {
          if (m.type & VENC_MB_INTRA) continue;
          ++predicted;
          EXPECT_EQ(m.motion_type, VENC_MOTION_FRAME);
        }
    EXPECT_GT(predicted, 0);
    ZANDU_REQUIRE_PEER("ffmpeg");
    expect_decoder_agrees(lr, "mpeg1_level_byte" + std::to_string(byte));
  }
}

// ---- true vectors --------------------------------------------------------------------------

// The block of `frame` at (x, y) equals the block of `ref` at (x + vx, y + vy) (luma).
bool block_matches(const Frame& frame, const Frame& ref, int x, int y, int vx, int vy) {
  if (x + vx < 0 || y + vy < 0 || x + vx > kW - 16 || y + vy > kH - 16) return false;
  for (int j = 0; j < 16; ++j)
    if (std::memcmp(&frame[(y + j) * kW + x], &ref[(y + vy + j) * kW + x + vx], 16) != 0) return false;
  return true;
}

// Share of the macroblocks of P pictures (each predicted from the frame before it) with an
// exact match under the global or the local motion whose forward frame vector is that motion.
double true_vector_share(const LevelResult& lr, int* eligible_out) {
  int eligible = 0, found = 0;
  for (const Picture& p : lr.pictures) {
    if (p.type != 2 || p.display_number == 0) continue;
    const Frame& cur = lr.result.sources[static_cast<size_t>(p.display_number)];
    const Frame& ref = lr.result.sources[static_cast<size_t>(p.display_number - 1)];
    for (int row = 0; row < kH / 16; ++row)
      for (int col = 0; col < kW / 16; ++col) {
        const int x = col * 16, y = row * 16;
        const bool global = block_matches(cur, ref, x, y, -kGx, -kGy);
        const bool local = block_matches(cur, ref, x, y, -kOx, -kOy);
        if (global == local) continue;
        ++eligible;
        const int vx = global ? -2 * kGx : -2 * kOx, vy = global ? -2 * kGy : -2 * kOy;
        const venc_macroblock& m = p.mbs[static_cast<size_t>(row * p.mb_width + col)];
        if ((m.type & VENC_MB_FORWARD) && m.motion_type == VENC_MOTION_FRAME && venc_mv(&m, 0, 0, 0) == vx &&
            venc_mv(&m, 0, 0, 1) == vy)
          ++found;
      }
  }
  *eligible_out = eligible;
  return eligible > 0 ? static_cast<double>(found) / eligible : 0;
}

TEST(LevelSearches, FindTheTrueVectorsOfGlobalAndLocalMotion) {
  // IPPPP, progressive. Levels of both strategies and of members with each lattice.
  for (uint8_t byte : {uint8_t{4 << 1}, uint8_t{5 << 1}, uint8_t{7 << 1}, uint8_t{9 << 1}, uint8_t{23},
                       uint8_t{12 << 1}, uint8_t{15 << 1}, uint8_t{16 << 1}}) {
    SCOPED_TRACE(static_cast<int>(byte));
    LevelJob j;
    j.byte = byte;
    j.n = 5;
    j.m = 1;
    const LevelResult lr = encode_level(j);
    ASSERT_EQ(lr.result.error, "");
    int eligible = 0;
    const double share = true_vector_share(lr, &eligible);
    ASSERT_GT(eligible, 100);
    EXPECT_GE(share, 0.9) << "level byte " << static_cast<int>(byte) << ": " << share << " of " << eligible;
    RecordProperty("share_" + std::to_string(byte), std::to_string(share));
  }
}

TEST(LevelSearches, BPicturesFindTheTrueVectorsOfBothDirections) {
  // IBPBP: a predicted macroblock of the background counts when every direction it predicts
  // from carries the global motion over the distance to that reference.
  for (uint8_t byte : {uint8_t{4 << 1}, uint8_t{23}, uint8_t{16 << 1}}) {
    SCOPED_TRACE(static_cast<int>(byte));
    LevelJob j;
    j.byte = byte;
    j.n = 12;
    j.m = 2;
    j.frames = 5;
    const LevelResult lr = encode_level(j);
    ASSERT_EQ(lr.result.error, "");
    int eligible = 0, found = 0;
    for (const Picture& p : lr.pictures) {
      if (p.type != 3) continue;
      // I B P B P: each B picture lies one frame after and one frame before its references.
      const int before = 1, after = 1;
      const Frame& cur = lr.result.sources[static_cast<size_t>(p.display_number)];
      const Frame& fwd = lr.result.sources[static_cast<size_t>(p.display_number - 1)];
      const Frame& bwd = lr.result.sources[static_cast<size_t>(p.display_number + 1)];
      for (int row = 0; row < kH / 16; ++row)
        for (int col = 0; col < kW / 16; ++col) {
          const int x = col * 16, y = row * 16;
          if (!block_matches(cur, fwd, x, y, -kGx * before, -kGy * before) ||
              !block_matches(cur, bwd, x, y, kGx * after, kGy * after))
            continue;
          const venc_macroblock& m = p.mbs[static_cast<size_t>(row * p.mb_width + col)];
          // The coder may still code a macroblock intra when that takes fewer bits.
          if (m.type & VENC_MB_INTRA) continue;
          ++eligible;
          if (m.motion_type != VENC_MOTION_FRAME) continue;
          bool ok = true;
          if (m.type & VENC_MB_FORWARD)
            ok = ok && venc_mv(&m, 0, 0, 0) == -2 * kGx * before && venc_mv(&m, 0, 0, 1) == -2 * kGy * before;
          if (m.type & VENC_MB_BACKWARD)
            ok = ok && venc_mv(&m, 0, 1, 0) == 2 * kGx * after && venc_mv(&m, 0, 1, 1) == 2 * kGy * after;
          found += ok;
        }
    }
    ASSERT_GT(eligible, 40);
    const double share = static_cast<double>(found) / eligible;
    EXPECT_GE(share, 0.9) << found << " of " << eligible;
    RecordProperty("b_share_" + std::to_string(byte), std::to_string(share));
  }
}

TEST(LevelSearches, FieldSearchFindsTheFieldVectorsOfInterlacedMotion) {
  for (uint8_t byte : {uint8_t{4 << 1}, uint8_t{23}, uint8_t{16 << 1}}) {
    SCOPED_TRACE(static_cast<int>(byte));
    LevelJob j;
    j.byte = byte;
    j.progressive = 0;
    j.n = 5;
    j.m = 1;
    j.source = fields_apart;
    const LevelResult lr = encode_level(j);
    ASSERT_EQ(lr.result.error, "");
    int eligible = 0, found = 0;
    for (const Picture& p : lr.pictures) {
      if (p.type != 2) continue;
      for (int row = 0; row < kH / 16; ++row)
        for (int col = 0; col < kW / 16; ++col) {
          const int x = col * 16;
          // Both fields' matches lie inside the previous picture.
          if (x - kTopDx < 0 || x - kTopDx > kW - 16 || x - kBottomDx < 0 || x - kBottomDx > kW - 16) continue;
          ++eligible;
          const venc_macroblock& m = p.mbs[static_cast<size_t>(row * p.mb_width + col)];
          if ((m.type & VENC_MB_FORWARD) && m.motion_type == VENC_MOTION_FIELD &&
              venc_mv(&m, 0, 0, 0) == -2 * kTopDx && venc_mv(&m, 0, 0, 1) == 0 && m.field_select[0] == 0 &&
              venc_mv(&m, 1, 0, 0) == -2 * kBottomDx && venc_mv(&m, 1, 0, 1) == 0 && m.field_select[2] == 1)
            ++found;
        }
    }
    ASSERT_GT(eligible, 100);
    const double share = static_cast<double>(found) / eligible;
    EXPECT_GE(share, 0.9) << found << " of " << eligible;
    RecordProperty("field_share_" + std::to_string(byte), std::to_string(share));
  }
}

// ---- search-level table -------------------------------------------------------------------

using venc_motion_test::small_settings;

// An encoder after Init on a null stream; the tests drive its strategies directly.
class LevelEncoder : public ::testing::Test {
 protected:
  void open(uint8_t motion_search_type) {
    venc_test::g_captured.clear();
    mpeg_v_settings s = small_settings(motion_search_type);
    e_ = mpegOutVideoNew(venc_test::counting_lookup, &s, 0, 0, 0, 0);
    ASSERT_NE(e_, nullptr);
    out_ = open_bufstream_null(nullptr);
    ASSERT_EQ(mpegOutVideoInit(e_, out_, 0, nullptr), 0);
    ASSERT_EQ(e_->params.luma_stride, kW);
    e_->noise_sensitivity = 0;
  }
  void TearDown() override {
    if (e_ != nullptr) {
      mpegOutVideoDone(e_, 0);
      mpegOutVideoFree(e_);
    }
    if (out_ != nullptr) out_->free(out_);
  }
  venc_encoder* e_ = nullptr;
  bufstream* out_ = nullptr;
};

// What each level does, seen from outside the table: it searches itself without a fallback,
// its precision bit decides between whole- and half-sample vectors, and it keeps the picture
// predicted. The background moves 1.5 samples per frame, so a half-sample search lands on
// odd vectors while a whole-sample search can give even ones only.
void half_sample_motion(Frame& f, int w, int h, int t) {
  fill_frame(f, w, h, [&](int i, int j) { return texture(i - 1.5 * t, j); });
}

class LevelBehaviour : public ::testing::TestWithParam<int> {};

TEST_P(LevelBehaviour, SearchesItselfToThePrecisionOfItsBit) {
  const int level = GetParam();
  for (int half : {0, 1}) {
    SCOPED_TRACE(half);
    LevelJob j;
    j.byte = static_cast<uint8_t>(level << 1 | half);
    j.n = 5;
    j.m = 1;
    j.source = half_sample_motion;
    const LevelResult lr = encode_level(j);
    ASSERT_EQ(lr.result.error, "");
    EXPECT_EQ(lr.level, level) << "the level searches itself, without a fallback";
    int forward = 0, odd = 0;
    for (const Picture& p : lr.pictures)
      if (p.type == 2)
        for (const venc_macroblock& m : p.mbs) {
          if (!(m.type & VENC_MB_FORWARD)) continue;
          ++forward;
          odd += (venc_mv(&m, 0, 0, 0) & 1) != 0 || (venc_mv(&m, 0, 0, 1) & 1) != 0;
        }
    ASSERT_GT(forward, 100) << "the moving background is predicted";
    if (half) EXPECT_GT(odd, forward / 2) << odd << " of " << forward;
    else EXPECT_EQ(odd, 0) << "a whole-sample search gives even vectors only";
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelBehaviour, ::testing::Range(4, 17),
                         [](const auto& info) { return "level" + std::to_string(info.param); });

TEST(LevelAboveSeventeen, CodesTheStreamOfLevelSixteen) {
  LevelJob j;
  j.byte = 16 << 1 | 1;
  const LevelResult sixteen = encode_level(j);
  ASSERT_EQ(sixteen.result.error, "");
  for (int level : {18, 24, 31}) {
    j.byte = static_cast<uint8_t>(level << 1 | 1);
    const LevelResult lr = encode_level(j);
    ASSERT_EQ(lr.result.error, "");
    EXPECT_EQ(lr.result.bytes, sixteen.result.bytes) << "level " << level;
  }
}

// ---- field search with a scripted block search ----------------------------------------------

struct BlockCall {
  int32_t plane_offset, stride, rows, block_sum;
  int32_t start_x, start_y, range_x, range_y, xmin, xmax, ymin, ymax;
  const uint8_t* cur;
};
std::vector<BlockCall> g_calls;
// Per call: the full-sample position returned (x, y; y < 0 returns the start) and the cost.
struct Scripted {
  int32_t x, y, cost;
};
std::vector<Scripted> g_script;

int32_t scripted_search(const bm_env&, const me_reference_set*, int32_t plane_offset, const uint8_t* cur,
                        int32_t stride, int32_t rows, int32_t block_sum, int32_t sx, int32_t sy, int32_t rx, int32_t ry,
                        int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax, int32_t* ox, int32_t* oy) {
  const size_t i = g_calls.size();
  g_calls.push_back({plane_offset, stride, rows, block_sum, sx, sy, rx, ry, xmin, xmax, ymin, ymax, cur});
  const Scripted s = i < g_script.size() ? g_script[i] : Scripted{-1, -1, 1000};
  *ox = 2 * (s.x < 0 ? sx : s.x);
  *oy = 2 * (s.y < 0 ? sy : s.y);
  return s.cost;
}

class FieldSearch : public LevelEncoder {
 protected:
  void SetUp() override {
    open(11 << 1);
    e_->me.block_search = scripted_search;
    for (int k = 0; k < 6; ++k) e_->me.scale[k] = 256;
    g_calls.clear();
    g_script.clear();
    m_ = venc_macroblock{};
    m_.upper_sum = 1000;
    m_.lower_sum = 2000;
  }
  // Searches the macroblock at (x, y) forward from start (cx, cy) with ranges (rx, ry) and
  // vector limits 15.
  void run(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t rx, int32_t ry) {
    fx_ = 15, fy_ = 15, tx_ = cx, ty_ = cy;
    me_field_search(e_, &e_->forward_ref, cur_ + x + y * kW, x, y, rx, ry, &fx_, &fy_, &tx_, &ty_, &bx_, &by_,
                    &frame_cost_, &field_cost_, &ts_, &bs_, &m_);
  }
  uint8_t cur_[kW * kH] = {};
  venc_macroblock m_{};
  int32_t fx_ = 0, fy_ = 0, tx_ = 0, ty_ = 0, bx_ = 0, by_ = 0, frame_cost_ = 0, field_cost_ = 0, ts_ = 0, bs_ = 0;
};

TEST_F(FieldSearch, CallsInOrderOnFieldBlocksThenTheFrameBlock) {
  run(64, 48, 64, 48, 8, 8);
  ASSERT_EQ(g_calls.size(), 5u);
  const uint8_t* cur = cur_ + 64 + 48 * kW;
  // Top from top, top from bottom, bottom from bottom, bottom from top, frame.
  const int32_t offsets[5] = {0, kW, kW, 0, 0};
  const uint8_t* blocks[5] = {cur, cur, cur + kW, cur + kW, cur};
  const int32_t sums[5] = {1000, 1000, 2000, 2000, 3000};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_calls[i].plane_offset, offsets[i]);
    EXPECT_EQ(g_calls[i].cur, blocks[i]);
    EXPECT_EQ(g_calls[i].block_sum, sums[i]);
    EXPECT_EQ(g_calls[i].rows, i < 4 ? 8 : 16);
    EXPECT_EQ(g_calls[i].stride, i < 4 ? 2 * kW : kW);
    // Window of the vector limits, on the field grid for the field blocks.
    EXPECT_EQ(g_calls[i].xmin, 64 - 15);
    EXPECT_EQ(g_calls[i].xmax, 64 + 15);
    EXPECT_EQ(g_calls[i].ymin, i < 4 ? (48 - 15) >> 1 : 48 - 15);
    EXPECT_EQ(g_calls[i].ymax, i < 4 ? (48 + 15) >> 1 : 48 + 15);
  }
  EXPECT_EQ(g_calls[0].start_x, 64);
  EXPECT_EQ(g_calls[0].start_y, 24);
  EXPECT_EQ(g_calls[0].range_y, 4);
  // Equal distances and a zero base vector: top from bottom starts one frame line up, bottom
  // from top on the macroblock's line.
  EXPECT_EQ(g_calls[1].start_y, (48 - 1) >> 1);
  EXPECT_EQ(g_calls[3].start_y, 48 >> 1);
  // Near results: halved ranges around them.
  EXPECT_EQ(g_calls[1].range_x, (8 + 1) >> 1);
  EXPECT_EQ(g_calls[1].range_y, (8 + 3) >> 2);
}

TEST_F(FieldSearch, EqualFieldCostsKeepTheSameParity) {
  g_script = {{-1, -1, 300}, {-1, -1, 300}, {-1, -1, 400}, {-1, -1, 400}, {-1, -1, 900}};
  run(64, 48, 64, 48, 8, 8);
  EXPECT_EQ(ts_, 0);
  EXPECT_EQ(bs_, 1);
  EXPECT_EQ(field_cost_, 700);
  EXPECT_EQ(frame_cost_, 900);
}

TEST_F(FieldSearch, CheaperOppositeParityIsChosen) {
  g_script = {{-1, -1, 300}, {-1, -1, 299}, {-1, -1, 401}, {-1, -1, 400}, {-1, -1, 900}};
  run(64, 48, 64, 48, 8, 8);
  EXPECT_EQ(ts_, 1);
  EXPECT_EQ(ty_, 2 * ((48 - 1) >> 1));
  EXPECT_EQ(bs_, 0);
  EXPECT_EQ(field_cost_, 699);
}

TEST_F(FieldSearch, FarTopResultWidensTheOppositeParitySearch) {
  // The top field's result lies 10 samples right of both the macroblock and the start.
  g_script = {{74, 24, 300}};
  run(64, 48, 64, 48, 8, 8);
  ASSERT_GE(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].range_x, 8);
  EXPECT_EQ(g_calls[1].range_y, (8 + 1) >> 1);
  EXPECT_EQ(g_calls[1].start_x, 64);  // around the scaled start, not the result
}

TEST_F(FieldSearch, FieldsApartWithFieldDctGetNoFrameVector) {
  // Same-parity vectors 24 half samples apart: fx = 3.
  for (uint8_t dct : {uint8_t{1}, uint8_t{0}}) {
    SCOPED_TRACE(static_cast<int>(dct));
    g_calls.clear();
    g_script = {{70, -1, 300}, {-1, -1, 999}, {58, -1, 300}, {-1, -1, 999}, {-1, -1, 500}};
    m_.dct_type = dct;
    run(64, 48, 64, 48, 8, 8);
    if (dct == 1) {
      EXPECT_EQ(g_calls.size(), 4u);
      EXPECT_EQ(frame_cost_, ME_FRAME_NOT_SEARCHED);
      EXPECT_EQ(fx_, 128);
      EXPECT_EQ(fy_, 96);
    } else {
      ASSERT_EQ(g_calls.size(), 5u);
      EXPECT_EQ(g_calls[4].range_x, 3);
      EXPECT_EQ(g_calls[4].range_y, 1);
      EXPECT_EQ(g_calls[4].start_x, (140 + 116 + 3) >> 2);
      EXPECT_EQ(frame_cost_, 500);
    }
  }
}

// ---- strategy rules -------------------------------------------------------------------------

TEST(StrategyRules, FirstTotalStrictlyBelowAllLaterOnes) {
  const struct {
    uint32_t totals[6];
    int32_t choice;
  } rows[] = {
      {{1, 2, 3, 4, 5, 6}, 0},
      {{5, 5, 6, 7, 8, 9}, 1},        // a tie passes to the later one
      {{9, 9, 9, 9, 9, 9}, 5},        // all equal: the last
      {{131070, 900, 131072, 800, 850, 860}, 3},
      {{100, 200, 50, 300, 400, 60}, 2},
  };
  for (const auto& r : rows) EXPECT_EQ(me_first_strictly_below(r.totals, 6), r.choice);
}

TEST(StrategyRules, NeighbourPredictorsAndTheirCombination) {
  venc_macroblock left{}, above{};
  left.type = above.type = VENC_MB_FORWARD;
  left.motion_type = above.motion_type = VENC_MOTION_FRAME;
  venc_mv(&left, 0, 0, 0) = 4;
  venc_mv(&above, 0, 0, 1) = 8;
  const me_predictor l = me_neighbour_predictor(&left, 0, 3), a = me_neighbour_predictor(&above, 0, 3);
  EXPECT_EQ(l.x, 2);
  EXPECT_EQ(l.y, 0);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 4);
  const me_predictor c = me_combine_predictors(&l, &a);
  EXPECT_EQ(c.x, 1);  // (3 * 0 + 2 + 2) >> 2
  EXPECT_EQ(c.y, 1);  // (3 * 0 + 4 + 2) >> 2
  // A field-predicted neighbour: the mean of its two field vectors, rounded by the form.
  left.motion_type = VENC_MOTION_FIELD;
  venc_mv(&left, 0, 0, 0) = -3, venc_mv(&left, 1, 0, 0) = -2;
  EXPECT_EQ(me_neighbour_predictor(&left, 0, 3).x, (-5 + 3) >> 2);
  EXPECT_EQ(me_neighbour_predictor(&left, 0, 1).x, (-5 + 1) >> 2);
  EXPECT_EQ(me_combine_predictors(nullptr, nullptr).x, 0);
  EXPECT_EQ(me_combine_predictors(nullptr, &a).y, 4);
}

TEST(StrategyRules, PenalisedFrameOrFieldDecision) {
  const struct {
    uint32_t frame_cost, field_cost, penalty;
    me_frame_field_choice choice;
  } rows[] = {
      {1000, 900, 12, ME_CHOOSE_FIELD},             // 1000 > 912
      {1000, 990, 12, ME_CHOOSE_FRAME_FIELD_COST},  // frame, measured as the field pair
      {912, 900, 12, ME_CHOOSE_FRAME_FIELD_COST},   // not strictly above field + penalty
      {900, 900, 12, ME_CHOOSE_FRAME},
      {800, 900, 12, ME_CHOOSE_FRAME},
      {65535, 70000, 12, ME_CHOOSE_FIELD},          // no frame vector
  };
  for (const auto& r : rows)
    EXPECT_EQ(me_penalised_frame_or_field(r.frame_cost, r.field_cost, r.penalty), r.choice)
        << r.frame_cost << " " << r.field_cost;
  me_field_pair centre{{2 * 64, 48, 0}, {2 * 64, 48, 1}};
  EXPECT_EQ(me_field_penalty(centre, 64, 48, 3), 12u);
  centre.bottom.x += 3;
  centre.top.y -= 2;
  EXPECT_EQ(me_field_penalty(centre, 64, 48, 8), 8u * 9u);
}

TEST(StrategyRules, IntraAndNoMotionTests) {
  const me_thresholds th = me_strategy_thresholds(0, 8);
  EXPECT_EQ(th.intra, 2304u);
  EXPECT_EQ(th.flat, 1536u);
  EXPECT_TRUE(me_intra_by_squared_error(2304, 2303, th));
  EXPECT_FALSE(me_intra_by_squared_error(2303, 0, th));
  EXPECT_FALSE(me_intra_by_squared_error(5000, 5000, th));
  // The searched vector stays below 80 % of a zero-vector cost above the floor.
  EXPECT_TRUE(me_searched_vector_stays(799, 1000 * 4));
  EXPECT_FALSE(me_searched_vector_stays(800 * 4, 1000 * 4));
  EXPECT_FALSE(me_searched_vector_stays(0, 2303));
  EXPECT_TRUE(me_searched_vector_stays(0, 2304));
}

// The strategies on a real picture with a scripted block search: the reference is the
// current picture moved 2 samples left, every search returns the true position, the
// script sets the costs.
class StrategyDecision : public LevelEncoder {
 protected:
  void prepare(uint8_t level_byte, int32_t kind) {
    open(level_byte);
    e_->me.block_search = scripted_search;
    for (int k = 0; k < 6; ++k) e_->me.scale[k] = 256;
    g_calls.clear();
    g_script.clear();
    cur_.resize(static_cast<size_t>(kW) * kH);
    for (int j = 0; j < kH; ++j)
      for (int i = 0; i < kW; ++i) cur_[j * kW + i] = to_pixel(texture(i, j));
    for (uint8_t* plane : {e_->forward_ref.recon[0], e_->backward_ref.recon[0]})
      for (int j = 0; j < kH; ++j)
        for (int i = 0; i < kW; ++i) plane[j * kW + i] = to_pixel(texture(i - 2, j));
    venc_picture_params& p = e_->picture;
    p.picture_coding_type = kind == 2 ? 2 : 3;
    p.prediction_kind = kind;
    p.picture_structure = 3;
    p.frame_pred_frame_dct = 0;
    for (auto& d : p.vector_limit) d[0] = d[1] = 15;
    m_ = e_->mb.get() + 3 * (kW / 16) + 4;
    *m_ = venc_macroblock{};
    m_->cost = 10000000;
  }
  // Scripted field and frame searches that all land on the true position (x + 2, start).
  void script(int32_t c1, int32_t c2, int32_t c3, int32_t c4, int32_t frame) {
    const int32_t t = 64 + 2;
    g_script = {{t, -1, c1}, {t, -1, c2}, {t, -1, c3}, {t, -1, c4}, {t, -1, frame}};
  }
  void run() {
    e_->me.strategy(e_, nullptr, nullptr, e_->forward_ref.recon[0], e_->backward_ref.recon[0], cur_.data(), 64, 48,
                    nullptr, 8, 8, 8, 8, m_);
  }
  std::vector<uint8_t> cur_;
  venc_macroblock* m_ = nullptr;
};

struct DecisionRow {
  const char* name;
  uint8_t byte;
  int32_t c1, c2, c3, c4, frame;
  uint8_t motion_type;
};

class StrategyDecisions : public StrategyDecision, public ::testing::WithParamInterface<DecisionRow> {};

TEST_P(StrategyDecisions, PPictureFrameOrField) {
  const DecisionRow& r = GetParam();
  prepare(r.byte, 2);
  script(r.c1, r.c2, r.c3, r.c4, r.frame);
  run();
  ASSERT_EQ(m_->type, VENC_MB_FORWARD);
  EXPECT_EQ(m_->motion_type, r.motion_type);
  EXPECT_EQ(venc_mv(m_, 0, 0, 0), 4);
  EXPECT_EQ(venc_mv(m_, 0, 0, 1), 0);
  if (r.motion_type == VENC_MOTION_FIELD) {
    EXPECT_EQ(m_->field_select[0], 0);
    EXPECT_EQ(m_->field_select[2], 1);
    EXPECT_EQ(venc_mv(m_, 1, 0, 0), 4);
    EXPECT_EQ(venc_mv(m_, 1, 0, 1), 0);
  }
  EXPECT_EQ(m_->cost, 0u) << "the true position predicts exactly";
}

// Field results 4 half samples right of the centre: penalty 3 x (4 + 4 + 4) = 36.
const DecisionRow kDecisionRows[] = {
    {"squared_equal_costs_frame", 4 << 1, 250, 9000, 250, 9000, 500, VENC_MOTION_FRAME},
    {"squared_cheaper_fields", 4 << 1, 250, 9000, 249, 9000, 500, VENC_MOTION_FIELD},
    {"squared_no_frame_vector", 4 << 1, 250, 9000, 250, 9000, 65535, VENC_MOTION_FIELD},
    {"penalised_field_beyond_penalty", 11 << 1, 450, 9000, 450, 9000, 937, VENC_MOTION_FIELD},
    {"penalised_frame_within_penalty", 11 << 1, 450, 9000, 450, 9000, 936, VENC_MOTION_FRAME},
    {"penalised_no_frame_vector", 11 << 1, 450, 9000, 450, 9000, 65535, VENC_MOTION_FIELD},
};
INSTANTIATE_TEST_SUITE_P(Rows, StrategyDecisions, ::testing::ValuesIn(kDecisionRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StrategyDecision, SquaredBPictureWithFrameDctSearchesFramesOnly) {
  prepare(4 << 1, 3);
  m_->dct_type = 0;
  g_script = {{66, -1, 100}, {66, -1, 100}};
  run();
  ASSERT_EQ(g_calls.size(), 2u);
  for (const BlockCall& c : g_calls) EXPECT_EQ(c.rows, 16);
  EXPECT_EQ(m_->motion_type, VENC_MOTION_FRAME);
  EXPECT_EQ(m_->type, VENC_MB_FORWARD) << "equal errors choose forward";
}

TEST_F(StrategyDecision, PenalisedBPictureSkipsAFrameTotalWithoutAFrameVector) {
  prepare(11 << 1, 3);
  m_->dct_type = 1;
  // Forward: fields apart so that no frame vector is searched; backward as usual.
  g_script = {{70, -1, 100}, {-1, -1, 9000}, {58, -1, 100}, {-1, -1, 9000},
              {66, -1, 100}, {66, -1, 100},  {66, -1, 100}, {66, -1, 100}, {66, -1, 50}};
  run();
  ASSERT_EQ(g_calls.size(), 9u);
  EXPECT_EQ(m_->type, VENC_MB_BACKWARD);
  EXPECT_EQ(m_->motion_type, VENC_MOTION_FRAME);
  EXPECT_EQ(venc_mv(m_, 0, 1, 0), 4);
}

TEST_F(StrategyDecision, IntraPictureCallsNoSearch) {
  for (uint8_t byte : {uint8_t{4 << 1}, uint8_t{11 << 1}}) {
    if (e_ != nullptr) TearDown(), e_ = nullptr, out_ = nullptr;
    prepare(byte, 1);
    run();
    EXPECT_EQ(m_->type, VENC_MB_INTRA);
    EXPECT_EQ(m_->cost, 10000000u);
    EXPECT_TRUE(g_calls.empty());
  }
}

TEST_F(StrategyDecision, PenalisedFlatMacroblockTriesOnlyAFramePredictedLeftVector) {
  for (uint8_t left_motion : {VENC_MOTION_FRAME, VENC_MOTION_FIELD}) {
    SCOPED_TRACE(static_cast<int>(left_motion));
    if (e_ != nullptr) TearDown(), e_ = nullptr, out_ = nullptr;
    prepare(11 << 1, 2);
    m_->cost = 1000;  // at most the flat threshold
    venc_macroblock* left = m_ - 1;
    left->type = VENC_MB_FORWARD;
    left->motion_type = left_motion;
    venc_mv(left, 0, 0, 0) = venc_mv(left, 1, 0, 0) = 4;  // the true vector
    run();
    EXPECT_TRUE(g_calls.empty()) << "a flat macroblock is not searched";
    if (left_motion == VENC_MOTION_FRAME) {
      EXPECT_EQ(m_->type, VENC_MB_FORWARD);
      EXPECT_EQ(venc_mv(m_, 0, 0, 0), 4);
    } else {
      // Only the zero vector is tried, and its error is above the intra cost and threshold.
      EXPECT_EQ(m_->type, VENC_MB_INTRA);
      EXPECT_EQ(m_->cost, 1000u);
    }
  }
}

TEST_F(StrategyDecision, PenalisedFrameOnlyCentreFromLeftAndAbove) {
  prepare(11 << 1, 2);
  e_->picture.frame_pred_frame_dct = 1;
  venc_macroblock* left = m_ - 1;
  venc_macroblock above{};
  left->type = above.type = VENC_MB_FORWARD;
  left->motion_type = above.motion_type = VENC_MOTION_FRAME;
  venc_mv(left, 0, 0, 0) = 4;
  venc_mv(&above, 0, 0, 1) = 8;
  e_->me.strategy(e_, nullptr, nullptr, e_->forward_ref.recon[0], e_->backward_ref.recon[0], cur_.data(), 64, 48,
                  &above, 8, 8, 8, 8, m_);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].rows, 16);
  EXPECT_EQ(g_calls[0].start_x, 65);
  EXPECT_EQ(g_calls[0].start_y, 49);
  EXPECT_EQ(m_->motion_type, VENC_MOTION_FRAME);
}

TEST_F(StrategyDecision, TemporalCentresInTheFirstColumnOnlyForTheSquaredErrorStrategy) {
  for (uint8_t byte : {uint8_t{4 << 1}, uint8_t{11 << 1}}) {
    SCOPED_TRACE(static_cast<int>(byte));
    if (e_ != nullptr) TearDown(), e_ = nullptr, out_ = nullptr;
    prepare(byte, 3);
    e_->picture.frame_pred_frame_dct = 1;
    e_->loop.pending_b = 2;
    e_->picture.b_index = 0;
    // The last P picture's vector (6, -4) at the first macroblock of row 3: U = 6, ranges (2, 1).
    venc_mb_vectors& t = e_->mb_vectors[static_cast<size_t>(3 * (kW / 16))];
    t = venc_mb_vectors{};
    t.type = VENC_MB_FORWARD;
    t.motion_type = VENC_MOTION_FRAME;
    t.forward[0] = 6;
    t.forward[1] = -4;
    venc_macroblock* m = e_->mb.get() + 3 * (kW / 16);
    *m = venc_macroblock{};
    m->cost = 10000000;
    e_->me.strategy(e_, nullptr, nullptr, e_->forward_ref.recon[0], e_->backward_ref.recon[0], cur_.data(), 0, 48,
                    nullptr, 8, 8, 8, 8, m);
    ASSERT_EQ(g_calls.size(), 2u);
    if (byte == (4 << 1)) {
      EXPECT_EQ(g_calls[0].range_x, 2);
      EXPECT_EQ(g_calls[0].range_y, 1);
      EXPECT_EQ(g_calls[0].start_x, 1) << "forward centre x + 6 / 6";
      EXPECT_EQ(g_calls[1].start_x, 0) << "backward centre x - 12 / 6, clamped into the window";
      EXPECT_EQ(g_calls[1].range_x, 2);
    } else {
      EXPECT_EQ(g_calls[0].range_x, 8);
      EXPECT_EQ(g_calls[0].range_y, 8);
      EXPECT_EQ(g_calls[0].start_x, 0);
    }
  }
}

}  // namespace
