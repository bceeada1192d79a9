// Helpers of the motion tests: the small 176x144 settings that the stage tests open an
// encoder with, and the whole-stream motion runs (a wide search at constant quantisers, the
// macroblock records of every picture as motion search left them, and ffmpeg's decode
// checked against the encoder's reconstruction).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "stream_test_support.h"

namespace venc_motion_test {

// 176x144 at the defaults of `type` (PAL or NTSC), GOP length n, P distance m, 1 Mbit/s
// (2 Mbit/s peak, VBV size 20), level 8, with the performance rule applied.
inline mpeg_v_settings small_settings_base(int32_t type, int32_t n, int32_t m, bool pal = true) {
  mpeg_v_settings s;
  std::memset(&s, 0, sizeof s);
  mpegOutVideoDefaults(&s, type, pal ? 1 : 0);
  s.horizontal_size = 176;
  s.vertical_size = 144;
  s.i_frame_distance = n;
  s.p_frame_distance = m;
  s.bit_rate = 1000000;
  s.max_bit_rate = 2000000;
  s.avg_bit_rate = 1000000;
  s.min_bit_rate = 0;
  s.vbv_buffer_size = 20;
  s.level = 8;
  mpegOutVideoPerformance(&s, 0, 0);
  return s;
}

// The small settings of the stage tests: MPEG-2 (or `type`) with GOP length 12 and P
// distance 3, the search byte, no noise sensitivity, and progressive, so that the coded
// picture is the display size (9 macroblock rows) and frame prediction only.
inline mpeg_v_settings small_settings(uint8_t motion_search_type, int32_t type = MPEG_TYPE_MPEG2) {
  mpeg_v_settings s = small_settings_base(type, 12, 3);
  s.motion_search_type = motion_search_type;
  s.noise_sensitivity = 0;
  s.progressive_sequence = 1;
  s.progressive_frame = 1;
  s.topfirst = 0;
  for (int k = 0; k < 3; ++k) s.frame_pred_dct_tab[k] = 1;
  return s;
}

// The motion settings of the stream runs: the search byte, no noise sensitivity, f_code 3
// and the search range `range` in both directions of every picture distance, constant
// quantiser_scale 4.
inline void wide_search(mpeg_v_settings& s, uint8_t motion_search_type, int32_t range) {
  s.motion_search_type = motion_search_type;
  s.noise_sensitivity = 0;
  for (auto& md : s.motion_data) {
    md.forw_hor_f_code = md.forw_vert_f_code = md.back_hor_f_code = md.back_vert_f_code = 3;
    md.sxf = md.syf = md.sxb = md.syb = range;
  }
  venc_stream_test::constant_quantisers(s, 4, 4, 4);
}

// One picture as motion search left it.
struct Picture {
  int display_number;
  int type;
  int mb_width;
  int f_code[2][2];
  std::vector<venc_macroblock> mbs;
};

// Capture that also keeps the macroblock records of every finished picture (and its
// reconstruction when capture_recon is set).
struct MotionCapture : venc_stream_test::Capture {
  std::vector<Picture> pictures;
  MotionCapture() {
    bs.auxinfo = [](bufstream* b, uint32_t, uint32_t id, void*, uint32_t) -> int32_t {
      auto* c = static_cast<MotionCapture*>(static_cast<venc_stream_test::Capture*>(b->state));
      if (id != MPEG_V_AUX_PICTURE_DONE || c->encoder == nullptr) return 0;
      if (c->capture_recon) c->keep_recon();
      const venc_encoder* e = c->encoder;
      Picture p{e->picture.display_number, e->picture.picture_coding_type, e->params.mb_width, {}, {}};
      std::memcpy(p.f_code, e->picture.f_code, sizeof p.f_code);
      p.mbs.assign(e->mb.get(), e->mb.get() + e->params.mbs_per_picture);
      c->pictures.push_back(std::move(p));
      return 0;
    };
  }
};

struct MotionResult {
  venc_stream_test::Result result;
  std::vector<Picture> pictures;
  int level = -1;  // the level that searched
};

// The job's run with its frames at the job's size as I420, the reconstruction of every
// picture kept. `after_init`, when given, sees the encoder after a successful Init, before
// any frame.
inline MotionResult encode_motion_run(const venc_stream_test::Job& j,
                                      const std::function<void(venc_encoder*)>& after_init = {}) {
  using namespace venc_stream_test;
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
  out.level = e->me.level;
  if (r.error.empty() && after_init) after_init(e);
  Frame frame;
  for (int t = 0; t < j.frames && r.error.empty(); ++t) {
    j.source(frame, j.width, j.height, t);
    r.sources.push_back(frame);
    if (mpegOutVideoPutFrame(e, frame.data(), j.width, j.width, j.height, MPEG_V_FOURCC('I', '4', '2', '0'), 0,
                             nullptr) != 0)
      r.error = "PutFrame failed: " + last_error();
  }
  if (mpegOutVideoDone(e, 0) != 0 && r.error.empty()) r.error = "Done failed: " + last_error();
  mpegOutVideoFree(e);
  out.pictures = std::move(cap.pictures);
  return out;
}

// ffmpeg decodes the stream (w x h, 4:2:0) without a complaint and agrees with the
// encoder's reconstruction of every picture to at least 50 dB.
inline void expect_decoder_agrees(const venc_stream_test::Result& r, const std::string& name, int w, int h) {
  zandu_test::TempDir dir;
  const std::string path = dir.file(name + ".m2v");
  ASSERT_TRUE(zandu_test::write_file(path, r.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
  const auto decoded = venc_stream_test::decode_frames(path, w, h, 1);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), r.recon.size());
  for (const auto& [display, recon] : r.recon) {
    ASSERT_LT(static_cast<size_t>(display), decoded->size());
    const venc_stream_test::Frame& d = (*decoded)[static_cast<size_t>(display)];
    EXPECT_GE(zandu_test::psnr_8bit(d.data(), recon.data(), d.size()), 50.0) << "picture " << display;
  }
}

}  // namespace venc_motion_test
