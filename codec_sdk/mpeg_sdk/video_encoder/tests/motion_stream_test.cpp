// Motion search in whole streams: a textured picture moving by whole samples per frame.
// The SAD search finds the true vectors, the streams decode cleanly in ffmpeg and the
// encoder's reconstruction matches ffmpeg's decode, the zero-vector levels send no vector,
// and the split of the search over 1 to 8 threads does not change a byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "stream_test_support.h"

using namespace venc_stream_test;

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

// One picture as motion search left it.
struct Picture {
  int display_number;
  int type;
  int f_code[2][2];
  std::vector<venc_macroblock> mbs;
};

// Capture that also keeps the macroblock records of every finished picture.
struct MotionCapture : Capture {
  std::vector<Picture> pictures;
  MotionCapture() {
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void*, uint32_t) -> int32_t {
      auto* c = static_cast<MotionCapture*>(static_cast<Capture*>(b->state));
      if (id != MPEG_V_AUX_PICTURE_DONE || c->encoder == nullptr) return 0;
      if (c->capture_recon) c->keep_recon();
      const venc_encoder* e = c->encoder;
      Picture p{e->picture.display_number, e->picture.picture_coding_type, {}, {}};
      std::memcpy(p.f_code, e->picture.f_code, sizeof p.f_code);
      p.mbs.assign(e->mb.get(), e->mb.get() + e->params.mbs_per_picture);
      c->pictures.push_back(std::move(p));
      return 0;
    };
  }
};

struct MotionJob {
  int32_t preset = MPEG_TYPE_MPEG2;
  int n = 10, m = 1, frames = 6;
  uint8_t motion_search_type = 3 << 1;
  Motion motion{3, -2};
  int search_threads = 0;  // 0 leaves the encoder's choice
};

struct MotionResult {
  Result result;
  std::vector<Picture> pictures;
};

MotionResult encode_motion(const MotionJob& mj) {
  Job j;
  j.preset = mj.preset;
  j.width = kW;
  j.height = kH;
  j.n = mj.n;
  j.m = mj.m;
  j.frames = mj.frames;
  j.capture_recon = true;
  j.source = [&](Frame& f, int w, int h, int t) { moving_texture(f, w, h, t, mj.motion); };
  j.adjust = [&](mpeg_v_settings& s) {
    s.motion_search_type = mj.motion_search_type;
    s.noise_sensitivity = 0;
    for (auto& md : s.motion_data) {
      md.forw_hor_f_code = md.forw_vert_f_code = md.back_hor_f_code = md.back_vert_f_code = 3;
      md.sxf = md.syf = md.sxb = md.syb = 12;
    }
    constant_quantisers(s, 4, 4, 4);
  };

  MotionResult out;
  Result& r = out.result;
  mpeg_v_settings s = job_settings(j);
  if (mpegOutVideoChkSettings(quiet_lookup, &s, MPEG_V_CHECK_GENERAL_ONLY, 0) >= MPEG_V_CHECK_ERROR_BASE) {
    r.error = "settings refused: " + last_error();
    return out;
  }
  venc_encoder* e = mpegOutVideoNew(quiet_lookup, &s, 0, -1, 0, 0);
  if (e == nullptr) {
    r.error = "New failed: " + last_error();
    return out;
  }
  MotionCapture cap;
  cap.result = &r;
  cap.encoder = e;
  cap.capture_recon = true;
  if (mpegOutVideoInit(e, &cap.bs, 0, nullptr) != 0) r.error = "Init failed: " + last_error();
  // Test hook: the number of search bands (the encoder takes it from the processors of the
  // process affinity mask). Set before any frame, so no search runs yet.
  if (r.error.empty() && mj.search_threads > 0) e->me_threads = static_cast<uint8_t>(mj.search_threads);
  Frame frame;
  for (int t = 0; t < j.frames && r.error.empty(); ++t) {
    j.source(frame, kW, kH, t);
    r.sources.push_back(frame);
    if (mpegOutVideoPutFrame(e, frame.data(), kW, kW, kH, MPEG_V_FOURCC('I', '4', '2', '0'), 0, nullptr) != 0)
      r.error = "PutFrame failed: " + last_error();
  }
  if (mpegOutVideoDone(e, 0) != 0 && r.error.empty()) r.error = "Done failed: " + last_error();
  mpegOutVideoFree(e);
  out.pictures = std::move(cap.pictures);
  return out;
}

// ffmpeg decodes the stream without a complaint, and every picture it gives agrees with the
// encoder's own reconstruction to at least 50 dB.
void expect_decoder_agrees(const MotionResult& mr, const std::string& name) {
  zandu_test::TempDir dir;
  const std::string path = dir.file(name + ".m2v");
  ASSERT_TRUE(zandu_test::write_file(path, mr.result.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  const auto decoded = decode_frames(path, kW, kH, 1);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), mr.result.recon.size());
  for (const auto& [display, recon] : mr.result.recon) {
    ASSERT_LT(static_cast<size_t>(display), decoded->size());
    const Frame& d = (*decoded)[static_cast<size_t>(display)];
    EXPECT_GE(zandu_test::psnr_8bit(d.data(), recon.data(), d.size()), 50.0) << "picture " << display;
  }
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
