// H.264 presentation and decoding times with and without B pyramids: the scanner's records and
// the time stamps of our program and transport streams against ffprobe's reading of the
// transport stream ffmpeg itself writes around the same elementary stream.
#include "h264_fixture.h"
#include "ps_reader.h"
#include "scan_test_support.h"
#include "scanners.h"

using namespace mux_test;

namespace {

constexpr int kFrames = 30;

struct timing_case {
  const char* name;
  std::vector<std::string> x264;  // encoder options
  int reorder;                    // what x264 signals in max_num_reorder_frames
};

const timing_case kCases[] = {
    {"bf0", {"-bf", "0"}, 0},
    {"bf2", {"-bf", "2"}, 2},  // x264 keeps its B pyramid with two B pictures
    {"bf2_flat", {"-bf", "2", "-x264-params", "b-pyramid=none"}, 1},
    {"bf3_pyramid", {"-bf", "3", "-x264-params", "b-pyramid=normal"}, 2},
};

struct stamps {
  std::vector<int64_t> pts, dts;  // 90 kHz, decode order; -1 where ffprobe shows none
};

int64_t field(const zandu_test::Fields& f, const char* key) {
  const auto it = f.find(key);
  if (it == f.end() || it->second == "N/A" || it->second.empty()) return -1;
  return std::stoll(it->second);
}

stamps probed(const std::string& file) {
  stamps s;
  for (const zandu_test::Fields& f : zandu_test::probe_packets(file, "v:0")) {
    s.pts.push_back(field(f, "pts"));
    s.dts.push_back(field(f, "dts"));
  }
  return s;
}

// ffmpeg's own transport stream of the encode and the elementary stream it carries.
struct reference {
  zandu_test::TempDir dir;
  std::string ts, es;
  stamps times;
  explicit reference(const timing_case& c) {
    ts = dir.file("ref.ts");
    es = dir.file("es.h264");
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v",
                                     std::to_string(kFrames), "-c:v", "libx264", "-preset", "veryfast", "-g", "12",
                                     "-b:v", "800k"};
    args.insert(args.end(), c.x264.begin(), c.x264.end());
    args.insert(args.end(), {"-f", "mpegts", ts});
    if (!make_with_ffmpeg(args) || !make_with_ffmpeg({"-i", ts, "-c", "copy", "-f", "h264", es})) return;
    times = probed(ts);
  }
};

TEST(MuxH264Timing, ScannerFollowsTheReorderDepthOfTheSequenceParameterSet) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const timing_case& c : kCases) {
    SCOPED_TRACE(c.name);
    reference ref(c);
    ASSERT_EQ(ref.times.pts.size(), size_t{kFrames});
    mux_fixture f(5);
    ASSERT_EQ(f.add(ref.es, MPGMUX_STREAM_VIDEO, 800000), 0);
    const std::vector<au_record> records = f.records(MUX_INPUT_VIDEO);
    ASSERT_EQ(records.size(), size_t{kFrames});
    const h264_parser& p = f.mux->video[0]->parser;
    ASSERT_TRUE(p.sps[0].valid);
    EXPECT_EQ(p.sps[0].bitstream_restriction, 1);
    EXPECT_EQ(h264_reorder_frames(&p.sps[0]), c.reorder);
    const int64_t origin = ref.times.dts[0];
    for (size_t k = 0; k < records.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(records[k].dts / 300, ref.times.dts[k] - origin);
      EXPECT_EQ(records[k].pts / 300, ref.times.pts[k] - origin);
      EXPECT_GE(records[k].pts, records[k].dts);
    }
  }
}

// Program stream (MPEG-2 program) and transport stream: the job succeeds and every time stamp
// ffprobe reads from our stream lies where ffmpeg's own stream puts it, counted from the first
// decoding time.
TEST(MuxH264Timing, ProgramAndTransportStampsMatchFfmpegsStream) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const timing_case& c : kCases) {
    reference ref(c);
    ASSERT_EQ(ref.times.pts.size(), size_t{kFrames}) << c.name;
    for (const int32_t preset_code : {2, 0x10000}) {
      SCOPED_TRACE(std::string(c.name) + (preset_code == 2 ? " ps" : " ts"));
      const std::string out = ref.dir.file(preset_code == 2 ? "ours.mpg" : "ours.ts");
      svc().clear();
      const auto [rc, done] = multiplex(preset_code, out, {{ref.es, MPGMUX_STREAM_VIDEO, 800000}});
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(done, 0);
      for (const std::string& e : svc().errors) ADD_FAILURE() << e;
      const stamps ours = probed(out);
      ASSERT_EQ(ours.pts.size(), size_t{kFrames});
      ASSERT_GE(ours.dts[0], 0);
      int stamped = 0;
      for (size_t k = 0; k < ours.pts.size(); ++k) {
        SCOPED_TRACE(k);
        if (ours.pts[k] < 0) continue;
        ++stamped;
        EXPECT_EQ(ours.pts[k] - ours.dts[0], ref.times.pts[k] - ref.times.dts[0]);
        if (ours.dts[k] >= 0) { EXPECT_EQ(ours.dts[k] - ours.dts[0], ref.times.dts[k] - ref.times.dts[0]); }
      }
      // Transport streams stamp every picture; program streams the pictures that begin a packet.
      if (preset_code != 2) { EXPECT_EQ(stamped, kFrames); }
      EXPECT_GT(stamped, 0);
      EXPECT_EQ(zandu_test::framemd5(out, "v:0").size(), size_t{kFrames});
    }
  }
}

// A stream without the bitstream restriction (level 3, 176x144: the inferred depth of 16
// frames) still multiplexes: every picture is stamped 16 frames behind its decoding.
TEST(MuxH264Timing, StreamWithoutTheRestrictionMultiplexesAtTheInferredDepth) {
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const std::string es = dir.file("plain.h264");
  ASSERT_TRUE(zandu_test::write_file(es, frame_stream(100, h264_sps_fields{})));
  for (const int32_t preset_code : {2, 0x10000}) {
    SCOPED_TRACE(preset_code);
    const std::string out = dir.file(preset_code == 2 ? "ours.mpg" : "ours.ts");
    svc().clear();
    const auto [rc, done] = multiplex(preset_code, out, {{es, MPGMUX_STREAM_VIDEO, 500000}});
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(done, 0);
    const stamps ours = probed(out);
    ASSERT_EQ(ours.pts.size(), 100u);
    int stamped = 0;
    for (size_t k = 0; k < ours.pts.size(); ++k) {
      if (ours.pts[k] < 0 || ours.dts[k] < 0) continue;
      ++stamped;
      EXPECT_EQ(ours.pts[k] - ours.dts[k], 16 * 3600) << k;
    }
    EXPECT_GT(stamped, 0);
  }
}

// Without the bitstream restriction the depth is the one the standard infers: the level's
// decoded picture buffer in frames of the picture size, at most 16, and none for the intra
// profiles.
TEST(MuxH264Timing, InferredReorderDepthFromLevelAndSize) {
  struct row {
    int32_t profile, constraints, level, width_mbs, height_units, frame_mbs_only, expected;
  };
  const row rows[] = {
      {77, 0, 30, 45, 36, 1, 5},       // 720x576 at level 3: 8100 / 1620
      {100, 0, 40, 120, 68, 1, 4},     // 1920x1088 at level 4: 32768 / 8160
      {100, 0, 40, 120, 34, 0, 4},     // the same as field pairs
      {66, 0, 30, 22, 18, 1, 16},      // 352x288: 20 frames, at most 16
      {66, 0x10, 11, 11, 9, 1, 4},     // level 1b: 396 / 99
      {77, 0x10, 11, 11, 9, 1, 4},     // so is Main's
      {77, 0, 11, 11, 9, 1, 9},        // level 1.1: 900 / 99
      {100, 0x10, 11, 11, 9, 1, 0},    // constraint_set3 in High infers no reordering
      {110, 0x10, 40, 120, 68, 1, 0},  // High 10 Intra
      {100, 0, 99, 120, 68, 1, 16},    // a level the table does not list
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.level * 1000 + r.profile);
    h264_sps s{};
    s.profile_idc = r.profile;
    s.constraint_flags = r.constraints;
    s.level_idc = r.level;
    s.pic_width_in_mbs_minus1 = r.width_mbs - 1;
    s.pic_height_in_map_units_minus1 = r.height_units - 1;
    s.frame_mbs_only = r.frame_mbs_only;
    EXPECT_EQ(h264_reorder_frames(&s), r.expected);
    s.bitstream_restriction = 1;
    s.max_num_reorder_frames = 3;
    EXPECT_EQ(h264_reorder_frames(&s), 3);
  }
}

}  // namespace
