// Bit-rate limits, f_codes and the automatic motion-vector ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "block_access.h"
#include "bitrate_limits.h"

namespace {

mpeg_all_settings vcd_block() {
  mpeg_all_settings b;
  std::memset(&b, 0, sizeof(b));
  b.video.mpeg_type = 1;
  b.video.frame_rate_code = 3;
  b.video.profile = 4;
  b.video.level = 8;
  set_block_i32(&b, DLG_AUDIO(audioLayer), 2);
  set_block_i32(&b, DLG_AUDIO(audioBitrate), 11);
  b.audio_sample_rate = 44100;
  return b;
}

std::pair<int32_t, int32_t> limits(const mpeg_all_settings& b, bool audio = true, bool mux = true) {
  int32_t lo = -1, hi = -1;
  GetVideoBitrateLimits(&b, &lo, &hi, audio, mux);
  return {lo, hi};
}

TEST(MpgdlgLimits, Rows) {
  mpeg_all_settings b = vcd_block();
  EXPECT_EQ(limits(b), std::make_pair(1140000, 1151000));
  // Without the audio group there is no standard multiplex: the type's maximum as it stands.
  EXPECT_EQ(limits(b, false, true), std::make_pair(1140000, 1151929));
  // Type 28 with any audio: its maximum, no overhead.
  b.video.mpeg_type = 28;
  EXPECT_EQ(limits(b), std::make_pair(192000, 25000000));
  set_block_i32(&b, DLG_AUDIO(audioLayer), 10);
  EXPECT_EQ(limits(b), std::make_pair(192000, 25000000));
  // Profile 1 at the Low level, relaxed: 0.
  b = vcd_block();
  b.video.mpeg_type = 2;
  b.video.relaxed_standards = 1;
  b.video.profile = 1;
  b.video.level = 10;
  EXPECT_EQ(limits(b).second, 0);
  b.video.level = 4;
  b.video.mpeg_type = 4;
  EXPECT_EQ(limits(b).second, 100000000);
  // A level outside the table has no limit of its own.
  b.video.level = 15;
  EXPECT_EQ(limits(b).second, 0);
  // DVD's own multiplex takes its overhead off 9.8 Mbit/s.
  b = vcd_block();
  b.video.mpeg_type = 4;
  b.audio_sample_rate = 48000;
  const auto dvd = limits(b);
  EXPECT_EQ(dvd.first, 192000);
  EXPECT_LE(dvd.second, 9800000);
  EXPECT_EQ(dvd.second % 1000, 0);
  // ATSC and HDV HD1 by frame rate family.
  b.video.mpeg_type = 11;
  b.video.profile = 4;
  b.video.level = 4;
  b.video.frame_rate_code = 4;
  EXPECT_LE(limits(b, false).second, 19400000);
  b.video.frame_rate_code = 3;
  EXPECT_EQ(limits(b, false).second, 38800000);
  b.video.mpeg_type = 24;
  EXPECT_EQ(limits(b, false).second, 18100000);
  b.video.level = 8;
  EXPECT_EQ(limits(b, false).second, 3180000);
}

TEST(MpgdlgLimits, UserMultiplexAndTheMendedRows) {
  mpeg_all_settings b = vcd_block();
  b.video.mpeg_type = 2;
  b.video.relaxed_standards = 1;
  set_block_i32(&b, DLG_MUX(programStreamType), 2);
  set_block_i32(&b, DLG_MUX(userMuxRate), 25200);
  set_block_i32(&b, DLG_MUX(sectorSize), 2048);
  set_block_i32(&b, DLG_MUX(packetsPerPack), 1);
  const int32_t with_mux = limits(b).second;
  EXPECT_GT(with_mux, 0);
  EXPECT_LT(with_mux, 15000000);
  EXPECT_EQ(with_mux % 1000, 0);
  // Without the multiplexer group the user's rate is not used (relaxed: no standard multiplex).
  EXPECT_EQ(limits(b, true, false).second, 15000000);
  // Pack size 312 with 13 packets leaves no payload: no overhead is taken off.
  set_block_i32(&b, DLG_MUX(sectorSize), 312);
  set_block_i32(&b, DLG_MUX(packetsPerPack), 13);
  EXPECT_EQ(limits(b).second, 15000000);
  set_block_i32(&b, DLG_MUX(packetsPerPack), 0);
  EXPECT_EQ(limits(b).second, 15000000);
  // A sample rate of 0 takes nothing off for audio, and divides by nothing.
  set_block_i32(&b, DLG_MUX(sectorSize), 2048);
  set_block_i32(&b, DLG_MUX(packetsPerPack), 1);
  b.audio_sample_rate = 0;
  const int32_t no_audio = limits(b).second;
  EXPECT_GE(no_audio, with_mux);
  EXPECT_EQ(no_audio, limits(b, false, true).second);
}

TEST(MpgdlgLimits, FCodesAndAutoVectors) {
  mpeg_all_settings b;
  std::memset(&b, 0, sizeof(b));
  b.video.mpeg_type = 2;
  b.video.level = 8;
  const int32_t horizontal[][2] = {{0, 1}, {7, 1}, {8, 2}, {15, 2}, {16, 3}, {31, 3}, {32, 4}, {63, 4}, {64, 5}, {127, 5}};
  for (const auto& r : horizontal) EXPECT_EQ(FCodeForRange(r[0], &b), r[1]) << r[0];
  const int32_t vertical[][2] = {{7, 1}, {8, 2}, {15, 2}, {16, 3}, {31, 3}, {32, 4}, {64, 5}};
  for (const auto& r : vertical) EXPECT_EQ(VertFCodeForRange(r[0], &b), r[1]) << r[0];
  b.video.level = 10;
  EXPECT_EQ(VertFCodeForRange(100, &b), 4);
  EXPECT_EQ(FCodeForRange(100, &b), 5);
  b.video.level = 8;
  b.video.constrained_parameters_flag = 1;
  EXPECT_EQ(FCodeForRange(100, &b), 4);
  b.video.constrained_parameters_flag = 0;

  // 40 pels per frame, anchors 3 apart.
  b.video.p_frame_distance = 3;
  b.video.horz_pel_movement = 40;
  b.video.vert_pel_movement = 40;
  ComputeAutoVectors(&b);
  const mpeg_v_motion_data* m = b.video.motion_data;
  EXPECT_EQ(+m[0].sxf, 120);
  EXPECT_EQ(+m[0].syf, 120);
  EXPECT_EQ(+m[0].forw_hor_f_code, 5);
  EXPECT_EQ(+m[1].sxf, 40);
  EXPECT_EQ(+m[1].sxb, 80);
  EXPECT_EQ(+m[1].forw_hor_f_code, 4);
  EXPECT_EQ(+m[1].back_hor_f_code, 5);
  EXPECT_EQ(+m[2].sxf, 80);
  EXPECT_EQ(+m[2].sxb, 40);
  EXPECT_EQ(+m[3].sxf, 0);  // beyond the B frames: untouched
  b.video.mpeg_type = 1;
  ComputeAutoVectors(&b);
  EXPECT_EQ(+m[0].sxf, 63);
  EXPECT_EQ(+m[1].sxb, 63);
  // Anchors 1 apart: the P entry only.
  std::memset(b.video.motion_data, 0, sizeof(b.video.motion_data));
  b.video.p_frame_distance = 1;
  ComputeAutoVectors(&b);
  EXPECT_EQ(+m[0].sxf, 40);
  EXPECT_EQ(+m[1].sxf, 0);
  EXPECT_EQ(+m[1].forw_hor_f_code, 0);

  EXPECT_EQ(IsMpeg2Type(17), 0);
  EXPECT_EQ(IsMpeg2Type(16), 1);
  EXPECT_EQ(IsTransportType(17), 0);
  EXPECT_EQ(IsTransportType(5), 1);
}

// Random blocks run clean under the sanitizers.
TEST(MpgdlgLimits, RandomBlocks) {
  std::mt19937 rng(95);
  for (int n = 0; n < 20000; ++n) {
    mpeg_all_settings b;
    auto* bytes = reinterpret_cast<uint8_t*>(&b);
    for (size_t i = 0; i < sizeof(b); ++i) bytes[i] = uint8_t(rng());
    if (n % 2) {
      // Near-valid values, where the arithmetic runs all the way.
      b.video.mpeg_type = int32_t(rng() % 40);
      b.video.frame_rate_code = int32_t(rng() % 10);
      b.video.relaxed_standards = int32_t(rng() % 2);
      b.video.level = int32_t(4 + 2 * (rng() % 4));
      set_block_i32(&b, DLG_AUDIO(audioLayer), int32_t(rng() % 14));
      set_block_i32(&b, DLG_MUX(programStreamType), int32_t(rng() % 40));
      set_block_i32(&b, DLG_MUX(packetsPerPack), int32_t(rng() % 20) - 2);
      set_block_i32(&b, DLG_MUX(sectorSize), int32_t(rng() % 5000) - 100);
      b.audio_sample_rate = int32_t(rng() % 3) * 48000;
      b.video.p_frame_distance = int32_t(rng() % 12) - 2;
    }
    int32_t lo, hi;
    GetVideoBitrateLimits(&b, &lo, &hi, rng() % 2, rng() % 2);
    EXPECT_LE(lo, 1140000);
    ComputeAutoVectors(&b);
  }
}

}  // namespace
