// The MPEG video and H.264 scanners over ffmpeg's streams and our encoder's, against ffprobe.
#include <map>

#include "h264_fixture.h"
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
    const auto stream = zandu_test::probe_streams(file)[0];
    EXPECT_EQ(f.mux->video[0]->horizontal_size, std::stoi(stream.at("width")));
    EXPECT_EQ(f.mux->video[0]->vertical_size, std::stoi(stream.at("height")));
    EXPECT_EQ(f.mux->video[0]->frame_rate_code, 3);
    EXPECT_EQ(f.mux->video[0]->period, kPeriod25);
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
  EXPECT_EQ(f.mux->video[0]->horizontal_size, 352);
  EXPECT_EQ(f.mux->video[0]->vertical_size, 288);
  EXPECT_EQ(f.mux->video[0]->frame_rate_code, 3);
  EXPECT_EQ(f.mux->video[0]->bit_rate_value, 1000000 / 400);
  const std::vector<au_record> records = f.records(MUX_INPUT_VIDEO);
  const std::vector<int> probed = probe_display_types(file);
  ASSERT_EQ(records.size(), probed.size());
  EXPECT_EQ(display_types(records), probed);
  expect_whole_file(records, file);
  EXPECT_TRUE(records[0].flags & 0x01) << "the first unit holds the sequence parameter set";
  EXPECT_GT(records[0].header_bytes, 0);
  for (const au_record& r : records) {
    // x264 signals two reorder frames for its pyramid (h264_timing_test holds the times
    // against ffprobe's).
    EXPECT_EQ(r.dts, r.decode * kPeriod25);
    EXPECT_EQ(r.pts, (r.display + 2) * kPeriod25);
    EXPECT_EQ(r.structure, 3);
  }
}

// Sizes that are not whole macroblocks come from the cropping; a frame rate given with the
// input serves a stream without timing information.
TEST(MuxVideoScan, H264CroppedSizeAndGivenFrameRate) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string file = dir.file("crop.h264");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=330x186:rate=30", "-frames:v", "3", "-c:v", "libx264",
                                "-preset", "ultrafast", file}));
  const auto stream = zandu_test::probe_streams(file)[0];
  mux_fixture f(5);
  ASSERT_EQ(f.add(file, MPGMUX_STREAM_VIDEO, 500000), 0);
  EXPECT_EQ(f.mux->video[0]->horizontal_size, std::stoi(stream.at("width")));
  EXPECT_EQ(f.mux->video[0]->vertical_size, std::stoi(stream.at("height")));
  EXPECT_EQ(f.mux->video[0]->frame_rate_code, 5);
  EXPECT_EQ(f.mux->video[0]->period, 900000);

  zandu_test::TempDir plain;
  h264_sps_fields no_timing;
  no_timing.timing = false;
  const std::string raw = plain.file("no_timing.h264");
  ASSERT_TRUE(zandu_test::write_file(raw, frame_stream(4, no_timing)));
  mux_fixture g(5);
  stream_settings given{};
  given.frame_rate = 50.0;
  ASSERT_EQ(g.add(raw, MPGMUX_STREAM_VIDEO, 500000, given), 0);
  EXPECT_EQ(g.mux->video[0]->frame_rate_code, 6);
  EXPECT_EQ(g.records(MUX_INPUT_VIDEO).size(), 4u);
}

// Without a bit rate from the caller an H.264 input takes the rate of its HRD parameters; the
// CPB size sizes the buffers.
TEST(MuxVideoScan, H264RatesFromHrdParameters) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string file = dir.file("hrd.h264");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-frames:v", "10", "-c:v", "libx264",
                                "-preset", "veryfast", "-x264-params",
                                "nal-hrd=vbr:bitrate=500:vbv-maxrate=600:vbv-bufsize=800", file}));
  mux_fixture f(5);
  ASSERT_EQ(f.add(file, MPGMUX_STREAM_VIDEO, 0), 0);
  const mux_video_input* v = f.mux->video[0];
  EXPECT_NEAR(v->bit_rate_value * 400.0, 600000.0, 6000.0);
  EXPECT_NEAR(static_cast<double>(v->hrd_cpb_size), 100000.0, 2000.0);
  EXPECT_EQ(v->in.eb.size, v->hrd_cpb_size) << "the transport EB is the stream's CPB";
  EXPECT_EQ(f.records(MUX_INPUT_VIDEO).size(), 10u);
}

// SVCD scan offsets: an I picture without scan information gives minus the distance to where
// it would go (the first user data or the first slice).
TEST(MuxVideoScan, SvcdScanOffsetsOfIPictures) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string file = dir.file("svcd.m2v");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=480x480:rate=25", "-frames:v", "20", "-c:v",
                                "mpeg2video", "-b:v", "2M", "-maxrate", "2M", "-bufsize", "1835008", "-g", "6", file}));
  const std::vector<uint8_t> bytes = zandu_test::read_file(file);
  mux_fixture f(0x1001);
  ASSERT_EQ(f.add(file, MPGMUX_STREAM_VIDEO), 0);
  const std::vector<au_record> records = f.records(MUX_INPUT_VIDEO);
  size_t unit_start = 0;
  int checked = 0;
  for (const au_record& r : records) {
    if (r.type == 1) {
      // The first user data or slice start code behind the picture start code.
      size_t at = unit_start + static_cast<size_t>(r.header_bytes) + 4;
      while (!(bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 &&
               (bytes[at + 3] == 0xB2 || (bytes[at + 3] >= 0x01 && bytes[at + 3] <= 0xAF))))
        ++at;
      EXPECT_EQ(r.svcd_offset, -static_cast<int>(at - unit_start));
      ++checked;
    } else {
      EXPECT_EQ(r.svcd_offset, 0);
    }
    unit_start += r.length;
  }
  EXPECT_GE(checked, 3);
}

// Existing scan information is user data with both its tag 0x10 and its length 0x0E: user data
// with only one of them is other data, which stays as it is (the scan information then goes
// in front of it).
TEST(MuxVideoScan, ScanInformationNeedsItsTagAndLength) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const std::string plain = dir.file("plain.m2v");
  ASSERT_TRUE(make_with_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=480x480:rate=25", "-frames:v", "12", "-c:v",
                                "mpeg2video", "-b:v", "2M", "-g", "4", "-bf", "0", plain}));
  const std::vector<uint8_t> bytes = zandu_test::read_file(plain);
  const struct {
    uint8_t tag, length;
    bool scan_information;
  } cases[] = {{0x10, 0x0E, true}, {0x10, 0x05, false}, {0x03, 0x0E, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tag) + " " + std::to_string(c.length));
    // The user data goes in front of the first slice of every I picture.
    std::vector<uint8_t> edited;
    bool in_i_picture = false;
    for (size_t k = 0; k < bytes.size(); ++k) {
      const bool code = k + 5 < bytes.size() && bytes[k] == 0 && bytes[k + 1] == 0 && bytes[k + 2] == 1;
      if (code && bytes[k + 3] == 0x00) in_i_picture = ((bytes[k + 5] >> 3) & 7) == 1;
      if (code && bytes[k + 3] == 0x01 && in_i_picture) {
        const uint8_t user[18] = {0, 0, 1, 0xB2, c.tag, c.length, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        edited.insert(edited.end(), user, user + sizeof user);
        in_i_picture = false;
      }
      edited.push_back(bytes[k]);
    }
    const std::string file = dir.file("edited.m2v");
    ASSERT_TRUE(zandu_test::write_file(file, edited));
    mux_fixture f(0x1001);
    ASSERT_EQ(f.add(file, MPGMUX_STREAM_VIDEO), 0);
    int checked = 0;
    for (const au_record& r : f.records(MUX_INPUT_VIDEO))
      if (r.type == 1) {
        EXPECT_EQ(r.svcd_offset > 0, c.scan_information);
        ++checked;
      }
    EXPECT_EQ(checked, 3);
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

// ---- our MPEG-2 encoder: field pictures and 3:2 pulldown -------------------------------------

namespace {

// MPEG-2 field pictures, built by hand (our encoder codes frame pictures only): each frame is
// a top and a bottom field picture with one slice of filler bytes.
std::vector<uint8_t> mpeg2_field_stream(int frames) {
  std::vector<uint8_t> s = {0, 0, 1, 0xB3, 0x16, 0x00, 0xF0, 0x13, 0x00, 0x9C, 0x40, 0x20,   // 352x240, 25 Hz
                            0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00,             // MP@ML, interlaced
                            0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
  const int order[] = {0, 2, 1};  // I, then B pictures after the P: display order 0, 2, 1
  for (int k = 0; k < frames; ++k) {
    const int tr = order[k % 3] + 3 * (k / 3);
    const int type = k == 0 ? 1 : (k % 3 == 1 ? 2 : (k % 3 == 2 ? 3 : 2));
    for (int field = 1; field <= 2; ++field) {
      const uint8_t b1 = static_cast<uint8_t>(((tr & 3) << 6) | (type << 3) | 0x7);
      s.insert(s.end(), {0, 0, 1, 0x00, static_cast<uint8_t>(tr >> 2), b1, 0xFF, 0xF8});
      s.insert(s.end(), {0, 0, 1, 0xB5, 0x8F, 0xFF, static_cast<uint8_t>(0xF0 | field), 0x80, 0x00});
      s.insert(s.end(), {0, 0, 1, 0x01});
      for (int j = 0; j < 60 + 7 * k; ++j) s.push_back(0x55);
    }
  }
  s.insert(s.end(), {0, 0, 1, 0xB7});
  return s;
}

TEST(MuxVideoScan, FieldPicturesGiveOneRecordPerFrame) {
  zandu_test::TempDir dir;
  const std::vector<uint8_t> bytes = mpeg2_field_stream(9);
  const std::string file = dir.file("fields.m2v");
  ASSERT_TRUE(zandu_test::write_file(file, bytes));
  mux_fixture f(2);
  ASSERT_EQ(f.add(file, MPGMUX_STREAM_VIDEO), 0);
  const std::vector<au_record> records = f.records(MUX_INPUT_VIDEO);
  ASSERT_EQ(records.size(), 9u);
  expect_whole_file(records, file);
  EXPECT_TRUE(f.mux->video[0]->in.end) << "the sequence end code with nothing behind it ends the input";
  const int expected_display[] = {0, 2, 1, 3, 5, 4, 6, 8, 7};
  for (size_t k = 0; k < records.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(records[k].structure, 1);
    EXPECT_EQ(records[k].tff, 1);
    EXPECT_EQ(records[k].display, expected_display[k]);
    EXPECT_EQ(records[k].pts, (expected_display[k] + 1) * 1080000);
  }
}

TEST(MuxVideoScan, OurPulldownStreamSwitchesModeAndFollowsTheFieldModel) {
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const std::string file = encode_mpeg_video(dir, "pulldown.m2v", MPEG_TYPE_MPEG2, [](mpeg_v_settings& s) {
    s.frame_rate_code = 1;
    s.pulldown_flag = 1;
    s.progressive_sequence = 0;
    s.progressive_frame = 1;
    for (int t = 0; t < 3; ++t) s.frame_pred_dct_tab[t] = 1;
  }, 30);
  if (file.empty()) GTEST_SKIP() << "the MPEG video encoder library is not built";
  mux_fixture f(0x1010);  // DVD: pulldown handling 3
  ASSERT_EQ(f.add(file, MPGMUX_STREAM_VIDEO), 0);
  const mux_video_input* v = f.mux->video[0];
  EXPECT_EQ(v->frame_rate_code, 4);
  const int64_t p = v->period;
  EXPECT_EQ(p, 900900);
  const std::vector<au_record> records = f.records(MUX_INPUT_VIDEO);
  const std::vector<int> probed = probe_display_types(file);
  ASSERT_EQ(records.size(), probed.size());
  EXPECT_EQ(display_types(records), probed);
  expect_whole_file(records, file);
  // The mode is 3 until the first repeated field, then 1 or 2 by that picture's display parity.
  int mode = 3;
  bool switched = false;
  for (const au_record& r : records) {
    if (r.rff && mode == 3) {
      mode = (r.display & 1) ? 1 : 2;
      switched = true;
    }
    if (mode == 3) {
      EXPECT_EQ(r.dts, r.decode * p);
      EXPECT_EQ(r.pts, (r.display + 1) * p);
    } else {
      const field_clock clock(mode, false, p);
      EXPECT_EQ(r.dts, clock.dts(r.decode)) << r.decode;
      EXPECT_EQ(r.pts, clock.pts(r.display)) << r.display;
    }
  }
  EXPECT_TRUE(switched);
}

}  // namespace
