// The video timing probe and the header loops over the demultiplexer: GOP shapes and field
// flags against ffmpeg's trace_headers, picture times against ffprobe, and the time-stamp check.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "container.h"
#include "reader_harness.h"
#include "video_stream.h"
#include "zandu_test/trace_headers.h"

using namespace reader_test;

namespace {

// Coding types (1 I, 2 P, 3 B) of the pictures in decode order, as ffmpeg parses them.
std::vector<int> traced_picture_types(const std::string& path, bool h264) {
  std::vector<int> types;
  for (const auto& s : zandu_test::trace_headers(path)) {
    if (!h264 && s.name == "Picture Header") types.push_back(int(s.get("picture_coding_type")));
    if (h264 && s.name == "Slice Header" && s.get("first_mb_in_slice") == 0) {
      const int64_t t = s.get("slice_type") % 5;
      types.push_back(t == 1 ? 3 : (t == 2 || t == 4) ? 1 : 2);
    }
  }
  return types;
}

// The length (I to I) of the regular GOPs, those after the first (of a stream of one or two
// GOPs, the longer of the first and the last), and the longest anchor-to-anchor run of a whole
// stream.
void expected_shape(const std::vector<int>& types, int* gop, int* run) {
  int g = 0, r = 0, intra = 0, first = 0;
  *gop = *run = 0;
  for (size_t k = 0; k < types.size(); ++k) {
    if (types[k] == 1) {
      if (intra == 1) first = g;
      if (intra >= 2 && g > *gop) *gop = g;
      ++intra;
      g = 0;
    }
    ++g;
    ++r;
    if (types[k] != 3) {
      if (k && r > *run) *run = r;
      r = 0;
    }
  }
  if (*gop == 0) *gop = std::max(first, g);
  if (r > 0 && r + 1 > *run) *run = r + 1;
}

TEST(ReaderSequence, GopShapeAndFieldsMatchTraceHeaders) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  const std::string x264 = "keyint=12:min-keyint=12:scenecut=0:bframes=3:b-pyramid=normal";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool h264;
    uint32_t tff, progressive;
  } rows[] = {
      {"open.m2v", {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "mpeg2video"}, false, 0, 1},
      {"closed.mpg", {"-c:v", "mpeg2video", "-g", "9", "-bf", "1", "-flags", "+cgop", "-sc_threshold", "1000000000",
                      "-f", "vob"}, false, 0, 1},
      {"fields.ts", {"-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-g", "10", "-bf", "2", "-f", "mpegts"},
       false, 1, 0},
      {"pyramid.264", {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-x264-params", x264, "-f", "h264"}, true, 0, 1},
      {"pyramid.ts", {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-x264-params", x264, "-f", "mpegts"}, true, 0, 1},
      {"open_gop.264", {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-x264-params", x264 + ":open-gop=1:keyint=8", "-f",
                        "h264"}, true, 0, 1},
      {"mbaff.ts", {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-flags", "+ilme+ildct", "-x264-params",
                    x264 + ":interlaced=1:tff=1", "-f", "mpegts"}, true, 1, 0},
  };
  for (const Row& r : rows) {
    const std::string path = f.dir().file(r.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=2"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    args.push_back(path);
    auto run = zandu_test::ffmpeg(args);
    if (!run.ok() && r.h264) GTEST_SKIP() << "ffmpeg lacks libx264";
    ASSERT_TRUE(run.ok()) << r.name << ": " << run.err;
    const std::vector<int> types = traced_picture_types(path, r.h264);
    ASSERT_GT(types.size(), 30u) << r.name;
    int gop, ref;
    expected_shape(types, &gop, &ref);
    auto info = info_for(f, path);
    info->pictures_to_examine = 200;  // the whole stream
    ASSERT_EQ(f.api.GetInfo(info.get()), 0) << r.name;
    ASSERT_EQ(info->has_video, 1u) << r.name;
    EXPECT_EQ(info->is_h264, uint32_t(r.h264)) << r.name;
    EXPECT_EQ(info->max_gop_length, gop) << r.name;
    EXPECT_EQ(info->max_reference_distance, ref) << r.name;
    EXPECT_EQ(info->irregular_gop, uint32_t(gop % ref != 0)) << r.name;
    EXPECT_EQ(info->first_top_field_first, r.tff) << r.name;
    EXPECT_EQ(info->progressive_sequence, r.progressive) << r.name;
    EXPECT_DOUBLE_EQ(info->source_frame_rate, 25.0) << r.name;
  }
}

// The information describes the first GOP as its header stands (ffmpeg's first GOP is closed
// and carries -timecode, the later ones are open unless +cgop) and gives the regular GOPs'
// length, whatever few pictures the caller asks to be examined: the first GOP of open-GOP files
// is shorter in coding order, its last B pictures following the next I picture.
TEST(ReaderSequence, FirstGopHeaderAndRegularGopLength) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ReaderFolder f;
  ASSERT_TRUE(f.loaded());
  struct Row {
    const char* name;
    std::vector<std::string> args;
  } rows[] = {
      {"tc.m2v", {"-g", "12", "-bf", "2", "-f", "mpeg2video"}},
      {"open15.m2v", {"-g", "15", "-bf", "2", "-f", "mpeg2video"}},
      {"closed.m2v", {"-g", "12", "-bf", "2", "-flags", "+cgop", "-f", "mpeg2video"}},
      {"open15.mpg", {"-g", "15", "-bf", "2", "-f", "vob"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = f.dir().file(r.name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-frames:v", "60",
                                     "-c:v", "mpeg2video", "-b:v", "1M", "-sc_threshold", "1000000000",
                                     "-timecode", "01:00:00:05"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    args.push_back(path);
    const auto run = zandu_test::ffmpeg(args);
    ASSERT_TRUE(run.ok()) << run.err;
    const zandu_test::TraceSection* first = nullptr;
    const auto trace = zandu_test::trace_headers(path);
    for (const auto& t : trace)
      if (t.name == "Group of Pictures Header") {
        first = &t;
        break;
      }
    ASSERT_NE(first, nullptr);
    const uint32_t tc = uint32_t(first->get("time_code"));
    const int want_gop = zandu_test::probe_regular_gop_length(path);
    ASSERT_GT(want_gop, 0);
    for (uint32_t examine : {0u, 200u}) {
      SCOPED_TRACE(examine);
      auto info = info_for(f, path);
      info->pictures_to_examine = examine;
      ASSERT_EQ(f.api.GetInfo(info.get()), 0);
      EXPECT_EQ(info->drop_frame_flag, tc >> 24);
      EXPECT_EQ(info->gop_hours, (tc >> 19) & 31);
      EXPECT_EQ(info->gop_minutes, (tc >> 13) & 63);
      EXPECT_EQ(info->gop_seconds, (tc >> 6) & 63);
      EXPECT_EQ(info->gop_pictures, tc & 63);
      EXPECT_EQ(info->gop_pictures, 5u);
      EXPECT_EQ(info->closed_gop, uint32_t(first->get("closed_gop")));
      EXPECT_EQ(info->max_gop_length, want_gop);
      EXPECT_EQ(info->max_reference_distance, 3);
    }
  }
}

// A reader opened the way a decoding open would: not information-only, with the video stream's
// bit reader bound. The test binary's folder holds the demultiplexer.
struct DirectOpen {
  std::unique_ptr<mpegInInfo> info = std::make_unique<mpegInInfo>();
  bool ok = false;
  DirectOpen(const std::string& path, int info_only) {
    mpegInInfoInit(info.get());
    info->quiet = 1;
    info->quick_open = 1;
    info->file_name = path.c_str();
    if (reader_create_state(info.get())) return;
    reader_resolve_callbacks(info.get());
    mpegin_reader_state* s = reader_state(info.get());
    snprintf(s->file_name, sizeof s->file_name, "%s", path.c_str());
    if (reader_prepare_open(info.get(), 0, 0)) return;
    s->info_only = info_only;
    if (container_setup(info.get()) || !info->has_video) return;
    s->timing = mpegin_video_timing{};
    ok = open_es_stream(info.get(), &s->video_reader, s->video_id.program, s->video_id.stream) == 0;
  }
  ~DirectOpen() { mpegInCloseMPEG(info.get()); }
  mpegin_reader_state* state() { return reader_state(info.get()); }
};

// Pictures given times by next_picture_time after the probe, sorted (display order).
std::vector<int64_t> picture_times(DirectOpen& d) {
  mpegin_reader_state* s = d.state();
  seek_stream(d.info.get(), &s->video_reader, 0, 1);
  s->timing.gop_time = -1;
  s->timing.have_time = 0;
  std::vector<int64_t> times;
  while (next_picture_time(d.info.get()) == 0) times.push_back(s->timing.picture_time);
  std::sort(times.begin(), times.end());
  return times;
}

TEST(ReaderSequence, PictureTimesFollowTimeCodesAndTimeStamps) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  zandu_test::TempDir dir;
  for (const char* name : {"times.m2v", "times.ts"}) {
    const std::string path = dir.file(name);
    const bool ts = strstr(name, ".ts") != nullptr;
    ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2", "-c:v", "mpeg2video",
                                    "-g", "12", "-bf", "2", "-timecode", "00:00:10:00", "-f", ts ? "mpegts" : "mpeg2video",
                                    path})
                    .ok());
    DirectOpen d(path, 1);
    ASSERT_TRUE(d.ok) << name;
    ASSERT_EQ(probe_video_sequence(d.info.get()), 0) << name;
    EXPECT_EQ(d.state()->timing.frame_duration, 1080000) << name;
    const std::vector<int64_t> times = picture_times(d);
    ASSERT_EQ(times.size(), 50u) << name;
    // Elementary streams count from the GOP time code; multiplexed ones carry time stamps.
    const int64_t first = ts ? times[0] : 10 * 27000000LL;
    for (size_t n = 0; n < times.size(); ++n) EXPECT_EQ(times[n], first + int64_t(n) * 1080000) << name << " " << n;
  }
}

TEST(ReaderSequence, TimeStampJumpFailsTheQuickProbeOnly) {
  if (!zandu_test::peer_available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  zandu_test::TempDir dir;
  // Two transport streams back to back, the second 100 s later.
  std::vector<uint8_t> joined;
  for (const char* offset : {"0", "100"}) {
    const std::string part = dir.file(std::string("part") + offset + ".ts");
    ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1", "-c:v", "mpeg2video",
                                    "-g", "12", "-bf", "0", "-output_ts_offset", offset, "-f", "mpegts", part})
                    .ok());
    auto bytes = zandu_test::read_file(part);
    joined.insert(joined.end(), bytes.begin(), bytes.end());
  }
  const std::string path = dir.file("jump.ts");
  zandu_test::write_file(path, joined);
  for (int info_only : {0, 1}) {
    DirectOpen d(path, info_only);
    ASSERT_TRUE(d.ok);
    d.info->pictures_to_examine = 60;
    EXPECT_EQ(probe_video_sequence(d.info.get()), info_only ? 0 : 1) << info_only;
  }
  // Without the jump the quick probe passes.
  DirectOpen plain(dir.file("part0.ts"), 0);
  ASSERT_TRUE(plain.ok);
  plain.info->pictures_to_examine = 60;
  EXPECT_EQ(probe_video_sequence(plain.info.get()), 0);
}

}  // namespace
