// The multiplexing plan of program streams: needed rates, the mux rate and its warnings, pack
// timing, the clock start and the start delays, computed here from the stream values alone.
#include <cmath>

#include "mux_plan.h"
#include "scan_test_support.h"

using namespace mux_test;

namespace {

struct plan_files {
  zandu_test::TempDir dir;
  std::string m1v, mp2;
  plan_files() {
    m1v = dir.file("v.m1v");
    mp2 = dir.file("a.mp2");
    make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x240:rate=30000/1001", "-frames:v", "12", "-c:v", "mpeg1video",
                      "-b:v", "1150k", "-minrate", "1150k", "-maxrate", "1150k", "-bufsize", "327680", m1v});
    make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=0.5", "-c:a", "mp2", "-b:a", "224k", mp2});
  }
};

TEST(MuxPlan, VcdGivesExactly75PacksAndTheClockStartOfItsSectorDelay) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  plan_files files;
  mux_fixture f(0x1000);
  ASSERT_EQ(f.add(files.m1v, MPGMUX_STREAM_VIDEO), 0);
  ASSERT_EQ(f.add(files.mp2, MPGMUX_STREAM_AUDIO), 0);
  svc().clear();
  ASSERT_EQ(mux_build_plan(f.mux), 0);
  const mux_plan& p = f.mux->plan;
  EXPECT_EQ(p.mux_rate, 3528);
  EXPECT_EQ(p.bytes_per_second, 176400);
  EXPECT_EQ(p.packs_per_second, 75);
  EXPECT_DOUBLE_EQ(p.pack_duration, 360000.0);
  EXPECT_DOUBLE_EQ(p.clock_start, 400 * 27000.0);
  EXPECT_EQ(p.start_bytes, 69720);  // ceil(2324 × 75 × 0.4)
  // The VCD presets delay both inputs by 344 ms behind the clock start.
  EXPECT_EQ(f.mux->video[0]->in.time_base, 344 * 27000 + 400 * 27000);
  EXPECT_EQ(f.mux->audio[0]->in.time_base, 344 * 27000 + 400 * 27000);
  // The VCD family's video lead limit of 700 ms is raised to the input's start.
  EXPECT_EQ(f.mux->video[0]->in.pts_lead_limit, 18900000);
  EXPECT_EQ(f.mux->video[0]->in.dts_lead_limit, 20088000);
  EXPECT_EQ(f.mux->audio[0]->in.pts_lead_limit, 2700000);
  EXPECT_EQ(f.mux->audio[0]->in.dts_lead_limit, 6750000);
  ASSERT_FALSE(svc().infos.empty());
  EXPECT_EQ(svc().infos.front(), "Multiplexing information");
  EXPECT_EQ(svc().infos.back(), " Total data rate : 176400 bytes/sec (1411200 bits/sec)");
}

TEST(MuxPlan, ComputedRateFromTheInputsNeeds) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  plan_files files;
  mux_fixture f(0);
  ASSERT_EQ(f.add(files.m1v, MPGMUX_STREAM_VIDEO), 0);
  ASSERT_EQ(f.add(files.mp2, MPGMUX_STREAM_AUDIO), 0);
  mux_video_input* v = f.mux->video[0];
  v->first_vbv_delay = 0xFFFF;
  ASSERT_EQ(mux_build_plan(f.mux), 0);
  // MPEG-1 system, 2048-byte packs, one packet each: L = 2029, W video 2018, audio 2023.
  const double s = 2048, l = 2029;
  const int64_t video_rate = 1150000 / 8;
  const int64_t pictures = 30;  // ceil(27,000,000 / 900,900)
  const int64_t video_needs = int64_t(std::ceil(s / l * video_rate)) + 2029 + pictures * (2029 - 2018);
  const int64_t audio_frames = 39;  // ceil(44,100 / 1152)
  const int64_t audio_needs = int64_t(std::ceil(s / l * 28000)) + (2029 - 2023) * (audio_frames >> 1);
  EXPECT_EQ(f.mux->video[0]->in.needs_rate, video_needs);
  EXPECT_EQ(f.mux->audio[0]->in.needs_rate, audio_needs);
  const int64_t r50 = int64_t(std::ceil((video_needs + audio_needs) * 0.02));
  EXPECT_EQ(f.mux->plan.mux_rate, r50);
  EXPECT_EQ(f.mux->plan.packs_per_second, r50 * 50 / 2048);
  EXPECT_DOUBLE_EQ(f.mux->plan.pack_duration, 27000000.0 / double(r50 * 50 / 2048));
  // Without a vbv_delay the start delay is the buffer's fill time at the data rate, and the
  // rounded delay every input waits is at least 180 ms.
  const double w = double(v->in.buffer_kb) * 1024 / video_rate * 27000000.0;
  EXPECT_EQ(v->start_delay, std::min<int64_t>(int64_t(w), 27000000 - 900900));
  EXPECT_EQ(f.mux->plan.start_delay,
            std::max<int64_t>(int64_t(std::floor(double(v->start_delay) / 270000 + 0.5)) * 270000, 4860000));
}

TEST(MuxPlan, VbvDelayGivesTheStartDelayRoundedToTenMilliseconds) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  plan_files files;
  mux_fixture f(0);
  ASSERT_EQ(f.add(files.m1v, MPGMUX_STREAM_VIDEO), 0);
  struct Case {
    int32_t vbv_delay;
    int64_t w, t;
  };
  const Case cases[] = {
      {20000, 6000000, 5940000},   // 22.22 × 10 ms rounds down
      {20500, 6150000, 6210000},   // 22.78 rounds up
      {1000, 300000, 4860000},     // at least 180 ms
      {0xFFFE, 19660200, 19710000},
  };
  for (const Case& c : cases) {
    f.mux->video[0]->first_vbv_delay = c.vbv_delay;
    ASSERT_EQ(mux_build_plan(f.mux), 0);
    EXPECT_EQ(f.mux->video[0]->start_delay, c.w) << c.vbv_delay;
    EXPECT_EQ(f.mux->plan.start_delay, c.t) << c.vbv_delay;
    EXPECT_EQ(f.mux->video[0]->in.time_base, c.t) << "type 0 has no clock delay";
  }
}

TEST(MuxPlan, UserRatesBelowTheNeedWarnOrFailByTheFeatureFlags) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  plan_files files;
  struct Case {
    int32_t bps, rate50, ext;
    int32_t rc;
    const char* error;
    const char* warning;
    const char* note;
  };
  const Case cases[] = {
      {400000, 0, 0, 0, nullptr, nullptr, "NOTE: Mux rate may be too low for data rate, watch for PTS/DTS underflows."},
      {400000, 0, 0x400, 0, nullptr, "Mux rate may be too low for data rate, watch for PTS/DTS underflows.", nullptr},
      {400000, 0, 0x800, 16, "Mux rate is too low for audio and video data rates.", nullptr, nullptr},
      {0, 1000, 0x800, 16, "Mux rate is too low for audio and video data rates.", nullptr, nullptr},
      {10000000, 0, 0x800, 0, nullptr, nullptr, nullptr},  // above the need: no word
      // Less than one pack per second would make the pack duration a division by zero.
      {8000, 0, 0x400, 16, "gives less than one pack of 2048 bytes per second", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    mux_output_options options{};
    options.MuxExtFeatureFlags = c.ext;
    mux_fixture f(0, &options);
    ASSERT_EQ(f.add(files.m1v, MPGMUX_STREAM_VIDEO), 0);
    f.mux->shared.settings.userMuxRateBPS = c.bps;
    f.mux->shared.settings.userMuxRate = c.rate50;
    svc().clear();
    EXPECT_EQ(mux_build_plan(f.mux), c.rc) << c.bps << " " << c.ext;
    if (c.error) {
      EXPECT_TRUE(svc().has_error(c.error)) << c.bps;
    } else {
      EXPECT_TRUE(svc().errors.empty()) << c.bps;
    }
    bool warned = false, noted = false;
    for (const std::string& w : svc().warnings) warned |= c.warning && w == c.warning;
    for (const std::string& i : svc().infos) noted |= c.note && i == c.note;
    EXPECT_EQ(warned, c.warning != nullptr) << c.bps;
    EXPECT_EQ(noted, c.note != nullptr) << c.bps;
    if (c.rc == 0 && c.bps) {
      EXPECT_EQ(f.mux->plan.bytes_per_second, c.bps / 8);
    }
  }
}

TEST(MuxPlan, SplitThresholdAndStartWithoutDelays) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  plan_files files;
  mux_output_options options{};
  options.MuxExtFeatureFlags = 0x1000;
  mux_fixture f(0x1001, &options);
  ASSERT_EQ(f.add(files.m1v, MPGMUX_STREAM_VIDEO), 0);
  ASSERT_EQ(f.add(files.mp2, MPGMUX_STREAM_AUDIO), 0);
  f.mux->shared.settings.maxFileSize = 2;
  ASSERT_EQ(mux_build_plan(f.mux), 0);
  EXPECT_EQ(f.mux->plan.bytes_per_second, 6972 * 50);
  EXPECT_EQ(f.mux->plan.split_threshold, 2 * 1048576 - 6972 * 50);
  EXPECT_EQ(f.mux->video[0]->in.time_base, 0);
  EXPECT_EQ(f.mux->audio[0]->in.time_base, 0);
}

// MUX_EXT_CLOCK_AT_FIRST_STAMP starts the clock later by the first video input's first decoding
// time (the first audio input's presentation time without video); DVD navigation marks a still
// first video with an odd number of audio inputs.
TEST(MuxPlan, ClockAtTheFirstStampAndTheDvdStillMark) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  plan_files files;
  mux_output_options options{};
  options.MuxExtFeatureFlags = MUX_EXT_CLOCK_AT_FIRST_STAMP;
  {
    mux_fixture f(0, &options);
    ASSERT_EQ(f.add(files.m1v, MPGMUX_STREAM_VIDEO), 0);
    ASSERT_EQ(f.add(files.mp2, MPGMUX_STREAM_AUDIO), 0);
    f.mux->video[0]->in.first_time = 1080000;
    f.mux->audio[0]->in.first_time = 500;
    ASSERT_EQ(mux_build_plan(f.mux), 0);
    EXPECT_DOUBLE_EQ(f.mux->plan.clock_start, f.mux->shared.settings.sectorDelay * 27000.0 + 1080000);
    EXPECT_EQ(f.mux->nav_still_mark, 0);
  }
  {
    mux_fixture f(0, &options);
    ASSERT_EQ(f.add(files.mp2, MPGMUX_STREAM_AUDIO), 0);
    f.mux->audio[0]->in.first_time = 500;
    ASSERT_EQ(mux_build_plan(f.mux), 0);
    EXPECT_DOUBLE_EQ(f.mux->plan.clock_start, f.mux->shared.settings.sectorDelay * 27000.0 + 500);
  }
  for (int audios : {1, 2}) {
    mux_fixture f(0);
    ASSERT_EQ(f.add(files.m1v, MPGMUX_STREAM_VIDEO), 0);
    for (int k = 0; k < audios; ++k) ASSERT_EQ(f.add(files.mp2, MPGMUX_STREAM_AUDIO), 0);
    f.mux->shared.dvd_navigation = 1;
    f.mux->video[0]->in.settings.flags |= MPGMUX_VIDEO_STILL;
    ASSERT_EQ(mux_build_plan(f.mux), 0);
    EXPECT_EQ(f.mux->nav_still_mark, audios == 1 ? 1 : 0) << audios;
  }
}

// Transport jobs: the plan sets up the system TB and system buffer queues (program streams have
// none); an allocation failure there fails the plan with M018, and Done gives them back.
TEST(MuxPlan, TransportPlanSetsUpTheSystemQueues) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  plan_files files;
  for (const int32_t code : {0x10000, 0}) {
    SCOPED_TRACE(code);
    mux_fixture f(code);
    ASSERT_EQ(f.add(files.m1v, MPGMUX_STREAM_VIDEO), 0);
    ASSERT_EQ(f.add(files.mp2, MPGMUX_STREAM_AUDIO), 0);
    ASSERT_EQ(mux_build_plan(f.mux), 0);
    const mux_plan& p = f.mux->plan;
    if (code == 0) {
      EXPECT_EQ(p.system_tb.ring, nullptr);
      EXPECT_EQ(p.system_buffer.ring, nullptr);
      continue;
    }
    ASSERT_NE(p.system_tb.ring, nullptr);
    ASSERT_NE(p.system_buffer.ring, nullptr);
    EXPECT_EQ(p.system_tb.size, 512);
    EXPECT_EQ(p.system_buffer.size, 1536);
    EXPECT_EQ(p.system_tb.fullness + p.system_buffer.fullness, 0);
    EXPECT_EQ(p.system_rate, 125000);
    // A second plan of the same job gives the rings back before it sets them up again.
    const int live = svc().live;
    ASSERT_EQ(mux_build_plan(f.mux), 0);
    EXPECT_EQ(svc().live, live);
    svc().fail_at = svc().allocations + 1;  // the system buffer's ring
    svc().clear();
    EXPECT_EQ(mux_build_plan(f.mux), 16);
    svc().fail_at = -1;
    EXPECT_TRUE(svc().has_error("M018:Unable to allocate memory for next std_buffer_queue"));
    mux_release_plan(f.mux);
    EXPECT_EQ(f.mux->plan.system_tb.ring, nullptr);
  }
}

TEST(MuxPlan, NoInputIsAnEmptyPlan) {
  mux_fixture f(0);
  EXPECT_EQ(mux_build_plan(f.mux), 0);
  EXPECT_FALSE(f.mux->plan.done);
}

}  // namespace
