// The caller's buffer-steering requests (PutFrame option entries 1 and 2) in a constant-rate
// stream: a request travels with its frame, moves the decoder-buffer fullness toward its
// goal for the pictures it lasts, counts down by one per picture and ends; the stream stays
// within the buffer (the independent VBV checker) and decodes cleanly in ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "rate_test_support.h"
#include "stream_test_support.h"

using namespace venc_stream_test;

namespace {

constexpr int kFrames = 36, kRequestFrame = 12, kCount = 8;
constexpr int32_t kVbvUnits = 40;
constexpr int64_t kVbvBits = int64_t{kVbvUnits} * 16384;

Job steering_job() {
  Job j;
  j.preset = MPEG_TYPE_MPEG2;
  j.width = 176;
  j.height = 144;
  j.n = 12;
  j.m = 3;
  j.frames = kFrames;
  j.adjust = [](mpeg_v_settings& s) {
    s.frame_rate_code = 3;
    s.bit_rate_mode = 1;
    s.bit_rate = 800000;
    s.max_bit_rate = 800000;
    s.min_bit_rate = 0;
    s.avg_bit_rate = 0;
    s.vbv_buffer_size = kVbvUnits;
    s.fixed_vbv_delay = 0;
    s.reaction_parameter = 0;
  };
  return j;
}

// Fullness of the decoder buffer before each picture in coding order, from its vbv_delay.
std::vector<double> fullness(const rate_test::VbvReport& v) {
  std::vector<double> f;
  for (uint32_t d : v.delays) f.push_back(d * v.bit_rate / 90000.0);
  return f;
}

struct SteerCase {
  const char* name;
  uint32_t flag;
  int32_t goal;       // bits
  double direction;   // -1: the fullness is to fall, +1: to rise
};

class BufferSteering : public ::testing::TestWithParam<SteerCase> {};

TEST_P(BufferSteering, MovesTheFullnessTowardTheGoalAndEnds) {
  const SteerCase& c = GetParam();
  const Result base = encode(steering_job());
  ASSERT_EQ(base.error, "");
  mpeg_v_steering_request request{0, c.goal, kCount};
  Job j = steering_job();
  j.frame_flags = [&c](int t) { return t == kRequestFrame ? c.flag : 0u; };
  j.frame_options = [&request](int t) { return t == kRequestFrame ? std::vector<void*>{&request} : std::vector<void*>{}; };
  const Result r = encode(j);
  ASSERT_EQ(r.error, "");

  // The request takes effect when its frame is coded and runs down by one per picture.
  size_t at = 0;
  while (at < r.coded.size() && r.coded[at].display != kRequestFrame) ++at;
  ASSERT_LT(at + kCount, r.coded.size());
  const int slot = c.flag == MPEG_V_FRAME_STEER_EMPTY ? 0 : 1;
  for (size_t i = 0; i < r.coded.size(); ++i) {
    const int expected = i < at ? 0 : std::max<int>(0, kCount - 1 - static_cast<int>(i - at));
    EXPECT_EQ(r.coded[i].steering_left[slot], expected) << "picture " << i;
    EXPECT_EQ(r.coded[i].steering_left[1 - slot], 0) << "picture " << i;
  }

  const rate_test::VbvReport vb = rate_test::check_vbv(base.bytes);
  const rate_test::VbvReport vr = rate_test::check_vbv(r.bytes);
  ASSERT_EQ(vr.pictures, kFrames);
  EXPECT_TRUE(vr.clean()) << vr.first_error;
  const std::vector<double> fb = fullness(vb), fr = fullness(vr);
  // Pictures before the request are coded alike; during it the fullness is never farther
  // from the goal than without the request (within 2 % of the buffer), and on average
  // nearer by a twentieth of the buffer.
  const double goal = c.flag == MPEG_V_FRAME_STEER_EMPTY ? static_cast<double>(kVbvBits - c.goal) : c.goal;
  for (size_t i = 0; i < at; ++i) EXPECT_EQ(fr[i], fb[i]) << "picture " << i;
  double shift = 0;
  for (size_t i = at + 1; i <= at + kCount; ++i) {
    EXPECT_LE(std::abs(fr[i] - goal), std::abs(fb[i] - goal) + 0.02 * kVbvBits) << "picture " << i;
    shift += (fr[i] - fb[i]) * c.direction;
  }
  shift /= kCount;
  EXPECT_GT(shift, 0.05 * kVbvBits) << "mean move toward the goal " << shift << " bits";

  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string path = dir.file("steered.m2v");
  ASSERT_TRUE(zandu_test::write_file(path, r.bytes));
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(path, &err)) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BufferSteering,
    ::testing::Values(
        // Emptiness goal: 80 % of the buffer empty, so the fullness falls toward 20 %.
        SteerCase{"emptiness_goal", MPEG_V_FRAME_STEER_EMPTY, static_cast<int32_t>(kVbvBits * 8 / 10), -1.0},
        // Minimum fullness of 90 % of the buffer, so the fullness rises.
        SteerCase{"fullness_floor", MPEG_V_FRAME_STEER_FULL, static_cast<int32_t>(kVbvBits * 9 / 10), +1.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
