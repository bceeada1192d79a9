// The MPEG video and H.264 scanners over ffmpeg's streams and our encoder's, against ffprobe.
#include <map>

#include "scan_test_support.h"
#include "scanners.h"

using namespace mux_test;

namespace {

constexpr int64_t kPeriod25 = 1080000;  // 27 MHz ticks per picture at 25 Hz

// Picture types in display order as ffprobe sees them (1 I, 2 P, 3 B).
std::vector<int> probe_display_types(const std::string& file) {
  std::vector<int> types;
  for (const auto& f : zandu_test::probe_frames(file, "v:0")) {
    const std::string t = f.count("pict_type") ? f.at("pict_type") : "";
    types.push_back(t == "I" ? 1 : t == "P" ? 2 : t == "B" ? 3 : 0);
  }
  return types;
}

std::vector<int> display_types(const std::vector<au_record>& records) {
  std::map<int32_t, int> by_display;
  for (const au_record& r : records) by_display[r.display] = r.type;
  std::vector<int> types;
  int expect = 0;
  for (const auto& [d, t] : by_display) {
    EXPECT_EQ(d, expect++) << "display indices form 0..n-1";
    types.push_back(t);
  }
  return types;
}

void expect_whole_file(const std::vector<au_record>& records, const std::string& file) {
  uint64_t sum = 0;
  for (const au_record& r : records) sum += r.length;
  EXPECT_EQ(sum, file_size(file));
}

struct mpeg_case {
  const char* name;
  std::vector<std::string> codec_args;
};

TEST(MuxVideoScan, FfmpegMpegVideoMatchesFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const mpeg_case cases[] = {
      {"mpeg1.m1v", {"-c:v", "mpeg1video", "-bf", "2", "-g", "12"}},
      {"mpeg2.m2v", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12"}},
      {"mpeg2_interlaced.m2v", {"-c:v", "mpeg2video", "-bf", "2", "-g", "15", "-flags", "+ilme+ildct", "-top", "1"}},
  };
  zandu_test::TempDir dir;
  for (const mpeg_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file(c.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "40"};
    args.insert(args.end(), c.codec_args.begin(), c.codec_args.end());
    args.push_back(file);
    ASSERT_TRUE(make_with_ffmpeg(args));
    mux_fixture f(2);
    // ffmpeg marks MPEG-1 streams variable-rate: the true rate comes with the input.
    ASSERT_EQ(f.add(file, MPGMUX_STREAM_VIDEO, 1000000), 0);
    const std::vector<au_record> records = f.records(MUX_INPUT_VIDEO);
    const std::vector<int> probed = probe_display_types(file);
    ASSERT_EQ(records.size(), probed.size());
    EXPECT_EQ(display_types(records), probed);
    expect_whole_file(records, file);
    EXPECT_EQ(records[0].flags & 3, 3) << "sequence and GOP header in the first unit";
    for (const au_record& r : records) {
      EXPECT_EQ(r.dts, r.decode * kPeriod25);
      EXPECT_EQ(r.pts, (r.display + 1) * kPeriod25);
    }
  }
}

TEST(MuxVideoScan, FfmpegH264WithBPyramidMatchesFfprobe) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string file = dir.file("x264.h264");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "50", "-c:v", "libx264",
                                "-preset", "veryfast", "-bf", "3", "-x264-params", "b-pyramid=normal:keyint=24", file}));
  mux_fixture f(5);
  ASSERT_EQ(f.add(file, MPGMUX_STREAM_VIDEO, 1000000), 0);
  const std::vector<au_record> records = f.records(MUX_INPUT_VIDEO);
  const std::vector<int> probed = probe_display_types(file);
  ASSERT_EQ(records.size(), probed.size());
  EXPECT_EQ(display_types(records), probed);
  expect_whole_file(records, file);
  EXPECT_TRUE(records[0].flags & 0x01) << "the first unit holds the sequence parameter set";
  EXPECT_GT(records[0].header_bytes, 0);
  for (const au_record& r : records) {
    EXPECT_EQ(r.dts, r.decode * kPeriod25);
    EXPECT_EQ(r.pts, (r.display + 1) * kPeriod25);
    EXPECT_EQ(r.structure, 3);
  }
}

// ---- time stamps of every pulldown mode -----------------------------------------------------

// Independent model: pictures last two or three fields; the display and decode clocks add the
// durations up, the decode clock one picture behind and corrected by the first picture's lead.
struct field_clock {
  int64_t t, o, x;
  bool s;
  field_clock(int mode, bool progressive, int64_t p) {
    const int64_t h = p >> 1;
    t = progressive ? 2 * p : p;
    o = progressive ? 3 * p : p + h;
    x = progressive ? p : h;
    s = mode == 2 || mode == 5;
  }
  int64_t display_duration(int64_t k) const { return ((k % 2 == 0) == s) ? o : t; }
  int64_t pts(int64_t d) const {
    int64_t v = t;
    for (int64_t k = 0; k < d; ++k) v += display_duration(k);
    return v;
  }
  int64_t dts(int64_t m) const {
    int64_t v = 0;
    for (int64_t k = 0; k < m; ++k) v += (k % 2 == 0) == s ? t : o;
    return m > 0 && !s ? v - x : v;
  }
};

TEST(MuxVideoScan, PulldownTimesMatchTheFieldModel) {
  for (int mode : {0, 1, 2, 3, 4, 5, 6, 7}) {
    for (int progressive : {0, 1}) {
      const int64_t p = 1126125;  // 23.976 Hz
      const field_clock clock(mode, progressive, p);
      for (int32_t m = 0; m < 40; ++m) {
        for (int32_t g : {0, 3}) {
          for (int32_t tr = 0; tr < 6; ++tr) {
            if (m - g < 0) continue;
            const mpeg_picture_times t = mpeg_video_times(mode, progressive, p, m, tr, g);
            const int64_t d = int64_t{m} + tr - g;
            ASSERT_EQ(t.display_index, d);
            if (mode == 0 || mode == 3) {
              EXPECT_EQ(t.dts, m * p);
              EXPECT_EQ(t.pts, (d + 1) * p);
              EXPECT_EQ(t.reorder_delay, g == 0 ? p * tr : 0);
            } else {
              EXPECT_EQ(t.pts, clock.pts(d)) << mode << " " << progressive << " " << d;
              EXPECT_EQ(t.dts, clock.dts(m)) << mode << " " << progressive << " " << m;
              EXPECT_EQ(t.reorder_delay, g == 0 ? clock.pts(tr) - clock.t : 0);
            }
          }
        }
      }
    }
  }
}

}  // namespace
