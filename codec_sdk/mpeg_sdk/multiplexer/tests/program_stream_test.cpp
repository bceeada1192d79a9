// Program streams from file inputs, read back by ffprobe and ffmpeg and by a small reader of
// our own that walks the packs, system header, PES and padding packets.
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <map>
#include <thread>

#include "ps_reader.h"

using namespace mux_test;

namespace {

struct ps_files {
  zandu_test::TempDir dir;
  std::string m1v, mp2, out;
  ps_files() {
    m1v = dir.file("v.m1v");
    mp2 = dir.file("a.mp2");
    out = dir.file("out.mpg");
    make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "50", "-c:v", "mpeg1video", "-b:v",
                      "1500k", "-minrate", "1500k", "-maxrate", "1500k", "-bufsize", "327680", "-bf", "2", "-g", "12", m1v});
    make_with_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=2", "-c:a", "mp2", "-b:a", "192k", mp2});
  }
};

TEST(MuxProgramStream, Mpeg1SystemProbesDecodesAndCopiesBack) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  ps_files f;
  const auto [rc, done] = multiplex(0, f.out, {{f.m1v, MPGMUX_STREAM_VIDEO}, {f.mp2, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);

  const auto format = zandu_test::probe_format(f.out);
  EXPECT_EQ(format.at("format_name"), "mpeg");
  const auto streams = zandu_test::probe_streams(f.out);
  ASSERT_EQ(streams.size(), 2u);
  std::map<std::string, std::string> codec_of_id;
  for (const auto& s : streams) codec_of_id[s.at("id")] = s.at("codec_name");
  EXPECT_EQ(codec_of_id["0x1e0"], "mpeg1video");
  EXPECT_EQ(codec_of_id["0x1c0"], "mp2");
  std::string err;
  EXPECT_TRUE(zandu_test::decodes_cleanly(f.out, &err)) << err;

  // -c copy gives back each elementary stream byte for byte.
  const std::string v = f.dir.file("back.m1v"), a = f.dir.file("back.mp2");
  ASSERT_TRUE(make_with_ffmpeg({"-i", f.out, "-map", "0:v:0", "-c", "copy", "-f", "mpeg1video", v}));
  ASSERT_TRUE(make_with_ffmpeg({"-i", f.out, "-map", "0:a:0", "-c", "copy", "-f", "mp2", a}));
  EXPECT_TRUE(zandu_test::read_file(v) == zandu_test::read_file(f.m1v)) << "video differs";
  EXPECT_TRUE(zandu_test::read_file(a) == zandu_test::read_file(f.mp2)) << "audio differs";

  // Video time stamps: 25 pictures a second in display order, decoding one period behind the
  // reordered B pictures; every picture's PTS is a distinct multiple of 3600 from the first.
  expect_times(f.out, zandu_test::read_file(f.m1v), 50, 3600, {{"a:0", 2160}});
}

// The STD model of the video and the audio stream (one 1152-sample frame of 576 bytes every
// 24 ms, starting with the first picture shown).
void check_std_model(const ps_files& f, const std::vector<uint8_t>& bytes, const ps_walk& w) {
  const int64_t first_dts = std::stoll(zandu_test::probe_packets(f.out, "v:0").at(0).at("dts")) * 300;
  EXPECT_GE(first_dts, 4860000);
  const std::vector<size_t> video_ends = picture_ends(w.payload.at(0xE0));
  ASSERT_EQ(video_ends.size(), 50u);
  check_std(bytes, w, {{0xE0, video_ends, first_dts, 1080000},
                       {0xC0, frame_ends(w.payload.at(0xC0).size(), 576), first_dts + 1080000, 648000}});
}

TEST(MuxProgramStream, Mpeg1SystemPackStructure) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ps_files f;
  const auto [rc, done] = multiplex(0, f.out, {{f.m1v, MPGMUX_STREAM_VIDEO}, {f.mp2, MPGMUX_STREAM_AUDIO}});
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  const std::vector<uint8_t> bytes = zandu_test::read_file(f.out);
  const ps_walk w = walk(bytes);
  ASSERT_TRUE(w.ok) << w.fault;
  EXPECT_TRUE(w.end_code) << "type 0 ends with the 4-byte program end code";
  EXPECT_EQ(w.system_headers, 1);
  ASSERT_GT(w.packs, 10);
  for (size_t k = 0; k < w.pack_sizes.size(); ++k) EXPECT_EQ(w.pack_sizes[k], 2048u) << "pack " << k;
  // The SCR advances by whole pack durations of the mux rate, 27 MHz / (rate × 50 / 2048): one
  // per pack, more where the VBR multiplex skipped steps with nothing to send.
  const uint8_t* p = &bytes[4];
  const int64_t rate = ((p[5] & 0x7F) << 15) | (p[6] << 7) | (p[7] >> 1);
  const double step = 27000000.0 / double(rate * 50 / 2048);
  int64_t previous_steps = 0;
  for (size_t k = 1; k < w.scr.size(); ++k) {
    const int64_t steps = std::llround(double(w.scr[k]) / step);
    EXPECT_NEAR(double(w.scr[k]), std::ceil(step * double(steps)), 300.0) << "pack " << k;
    EXPECT_GT(steps, previous_steps) << "pack " << k;
    previous_steps = steps;
  }
  EXPECT_GT(w.pes_bytes.at(0xE0), int64_t(zandu_test::read_file(f.m1v).size()));
  EXPECT_GT(w.pes_bytes.at(0xC0), int64_t(zandu_test::read_file(f.mp2).size()));
  check_std_model(f, bytes, w);
}

// The STD model at the rate the plan computes and at a rate with room to spare (VBR packs):
// neither buffer over- or underflows.
TEST(MuxProgramStream, StdModelHoldsAtARoomyVbrRate) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  ps_files f;
  const auto [rc, done] = multiplex(0, f.out, {{f.m1v, MPGMUX_STREAM_VIDEO}, {f.mp2, MPGMUX_STREAM_AUDIO}},
                                    [](mpeg_m_settings& s) { s.userMuxRateBPS = 3000000; });
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(done, 0);
  const std::vector<uint8_t> bytes = zandu_test::read_file(f.out);
  const ps_walk w = walk(bytes);
  ASSERT_TRUE(w.ok) << w.fault;
  check_std_model(f, bytes, w);
}

// Adds the video and the audio file of the fixture as inputs.
bool add_video_and_audio(mpeg_mux* m, const ps_files& f) {
  stream_settings v{}, a{};
  v.flags = MPGMUX_STREAM_VIDEO;
  a.flags = MPGMUX_STREAM_AUDIO;
  return mpegOutMuxAddFile(m, &v, f.m1v.c_str(), 0) == 0 && mpegOutMuxAddFile(m, &a, f.mp2.c_str(), 0) == 0;
}

// Which pictures carry time stamps: ffprobe reports N/A for a picture whose packet has none.
TEST(MuxProgramStream, FrameTimestampsChooseThePicturesThatCarryThem) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  ps_files f;
  struct Case {
    int32_t frame_timestamps;
    bool b_stamped, p_stamped;
  };
  const Case cases[] = {{1, false, true}, {2, false, false}};
  for (const Case& c : cases) {
    static int32_t ft;
    ft = c.frame_timestamps;
    const auto [rc, done] = multiplex(0, f.out, {{f.m1v, MPGMUX_STREAM_VIDEO}}, [](mpeg_m_settings& s) { s.frameTimestamps = ft; });
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(done, 0);
    // ffmpeg still shows every picture (it guesses the missing time stamps itself).
    EXPECT_EQ(zandu_test::probe_packets(f.out, "v:0").size(), 50u);
    const ps_walk w = walk(zandu_test::read_file(f.out));
    ASSERT_TRUE(w.ok) << w.fault;
    int stamped_i = 0, i_pictures = 0, stamped = 0;
    for (const auto& [has_pts, type] : w.video_packets) {
      stamped += has_pts;
      if (type == 1) {
        ++i_pictures;
        stamped_i += has_pts;
      }
      if (has_pts) {
        EXPECT_NE(type, 0) << "a packet without a picture start carries no time stamps";
        EXPECT_TRUE(type != 3 || c.b_stamped) << "frameTimestamps " << c.frame_timestamps;
        EXPECT_TRUE(type != 2 || c.p_stamped) << "frameTimestamps " << c.frame_timestamps;
      }
    }
    EXPECT_GT(stamped, 0);
    EXPECT_EQ(stamped_i, i_pictures) << "I pictures always carry PTS and DTS";
  }
}

// Caller services with a yield: the first call runs a second mpegOutMux on another thread
// (which must return 0 at once, the object being busy); the call given asks to stop.
struct yield_probe {
  static inline mpeg_mux* mux = nullptr;
  static inline int calls = 0, stop_at = -1;
  static inline int32_t second_result = -1;
  static int32_t yield() {
    if (calls++ == 0) {
      std::thread other([] { second_result = mpegOutMux(mux); });
      other.join();
    }
    return calls - 1 == stop_at ? 1 : 0;
  }
};

TEST(MuxLoopThreads, SecondCallerReturnsAtOnceAndYieldStopsTheLoop) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  ps_files f;
  mpeg_m_settings s = preset(0);
  mpeg_mux* m = mpegOutMuxNew(&lookup_with_yield<&yield_probe::yield>, &s);
  ASSERT_NE(m, nullptr);
  yield_probe::mux = m;
  yield_probe::calls = 0;
  yield_probe::stop_at = 20;
  ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, f.out.c_str()), 0);
  ASSERT_TRUE(add_video_and_audio(m, f));
  svc().clear();
  EXPECT_EQ(mpegOutMux(m), 16) << "the yield asked to stop";
  EXPECT_EQ(yield_probe::second_result, 0) << "a second caller returns 0 while the loop runs";
  EXPECT_EQ(yield_probe::calls, 21);
  // Done finishes what the loop left: the whole stream comes out.
  EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
  mpegOutMuxFree(m);
  EXPECT_TRUE(svc().errors.empty());
  const std::string v_back = f.dir.file("back.m1v");
  ASSERT_TRUE(make_with_ffmpeg({"-i", f.out, "-map", "0:v:0", "-c", "copy", "-f", "mpeg1video", v_back}));
  EXPECT_TRUE(zandu_test::read_file(v_back) == zandu_test::read_file(f.m1v));
}

// An output that takes a given number of bytes and then refuses.
struct short_sink {
  static inline uint32_t room = 0;
  static uint32_t copy(bufstream*, uint8_t*, uint32_t n) {
    if (n > room) return 0;
    room -= n;
    return n;
  }
};

TEST(MuxProgramStream, FailedWritesFailTheLoopAndDone) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ps_files f;
  struct Case {
    uint32_t room;     // bytes the output takes
    int32_t loop_rc, done_rc;
    const char* message;
  };
  const uint64_t whole = [&] {
    const auto r = multiplex(0, f.out, {{f.m1v, MPGMUX_STREAM_VIDEO}, {f.mp2, MPGMUX_STREAM_AUDIO}});
    EXPECT_EQ(r.first, 0);
    return file_size(f.out);
  }();
  const Case cases[] = {
      {0, 16, 16, "M029:Unable to write a padding pack to program file"},
      {2048 * 3, 16, 16, "Unable to write"},
      // Everything but the end code fits: the loop succeeds and Done reports the lost end code.
      {uint32_t(whole - 4), 0, 16, "M026:Unable to write the last pack to program file"},
  };
  for (const Case& c : cases) {
    mpeg_m_settings s = preset(0);
    mpeg_mux* m = mpegOutMuxNew(lookup, &s);
    ASSERT_NE(m, nullptr);
    bufstream* out = open_bufstream_null(nullptr);
    out->copy_bytes = &short_sink::copy;
    short_sink::room = c.room;
    ASSERT_EQ(mpegOutMuxInitFileBS(m, nullptr, out), 0);
    ASSERT_TRUE(add_video_and_audio(m, f));
    svc().clear();
    EXPECT_EQ(mpegOutMux(m), c.loop_rc) << c.room;
    EXPECT_EQ(mpegOutMuxDone(m, 0), c.done_rc) << c.room;
    EXPECT_TRUE(svc().has_error(c.message)) << c.room;
    mpegOutMuxFree(m);
    out->free(out);
  }
}

}  // namespace

namespace {

// Audio whose first frames are presented before the clock reaches them (1 ms behind the clock
// start, at a mux rate too low for the video that opens the stream): every such packet warns
// with the pack number and the lateness, and the audio still goes out whole.
TEST(MuxProgramStream, LateAudioWarnsOfPtsUnderflow) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ps_files f;
  mpeg_m_settings s = preset(0);
  s.userMuxRate = 1000;
  mpeg_mux* m = mpegOutMuxNew(lookup, &s);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, f.out.c_str()), 0);
  stream_settings v{}, a{};
  v.flags = MPGMUX_STREAM_VIDEO;
  a.flags = MPGMUX_STREAM_AUDIO;
  a.delay = 1;
  ASSERT_EQ(mpegOutMuxAddFile(m, &v, f.m1v.c_str(), 0), 0);
  ASSERT_EQ(mpegOutMuxAddFile(m, &a, f.mp2.c_str(), 0), 0);
  svc().clear();
  EXPECT_EQ(mpegOutMux(m), 0);
  EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
  mpegOutMuxFree(m);
  ASSERT_FALSE(svc().warnings.empty());
  for (const std::string& w : svc().warnings) {
    unsigned pack = 0;
    double ms = 0;
    ASSERT_EQ(std::sscanf(w.c_str(), "M091:Audio PTS underflow at pack %u by %lfms", &pack, &ms), 2) << w;
    EXPECT_GT(ms, 0.0);
    EXPECT_EQ(ms, std::ceil(ms)) << "whole milliseconds";
  }
  const std::string back = f.dir.file("back.mp2");
  ASSERT_TRUE(make_with_ffmpeg({"-i", f.out, "-map", "0:a:0", "-c", "copy", "-f", "mp2", back}));
  EXPECT_TRUE(zandu_test::read_file(back) == zandu_test::read_file(f.mp2));
}

}  // namespace
