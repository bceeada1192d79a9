// MPEG-2 video access units: the same bytes and messages whatever the samples' cuts, the
// bytes themselves from the first sequence header, times, the sequence end.
#include "mpeg_video_units.h"

#include <algorithm>

#include "units_support.h"

using namespace muxmpeg;
using namespace muxmpeg_test;

namespace {

using run_result = recorded;

run_result run(const std::vector<uint8_t>& es, const std::vector<size_t>& cuts, mpeg_video_options opt = {}) {
  recording rec;
  unit_output out(&rec.bs);
  mpeg_video_units units(out, opt);
  feed(es, cuts, [&](const uint8_t* p, size_t n) { units.push(p, n, 0); });
  units.end();
  return {rec.bytes, rec.messages};
}

std::vector<uint8_t> mpeg2(const zandu_test::TempDir& dir, const std::string& name, std::vector<std::string> video_args) {
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-t", "2"};
  a.insert(a.end(), video_args.begin(), video_args.end());
  a.insert(a.end(), {"-f", "mpeg2video"});
  std::vector<uint8_t> es = ffmpeg_stream(dir.path(), name, a);
  // ffmpeg's elementary stream ends without a sequence end code: it is added here.
  if (es.size() >= 4 && !(es[es.size() - 4] == 0 && es[es.size() - 3] == 0 && es[es.size() - 2] == 1 && es.back() == 0xB7))
    es.insert(es.end(), {0, 0, 1, 0xB7});
  return es;
}

}  // namespace

TEST(MpegVideoUnits, AnyCutGivesTheWholeStreamsBytesAndMessages) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const auto es = mpeg2(dir, "b.m2v", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-b:v", "1M"});
  ASSERT_FALSE(es.empty());
  const run_result whole = run(es, {es.size()});
  // Everything from the first sequence header reaches the fifo; the end code is not written.
  ASSERT_GE(es.size(), 4u);
  const std::vector<uint8_t> expected(es.begin(), es.end() - 4);
  ASSERT_EQ(es[es.size() - 1], 0xB7);
  EXPECT_EQ(whole.bytes, expected);
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    const run_result cut = run(es, random_cuts(es.size(), seed, 3000));
    EXPECT_EQ(cut.bytes, whole.bytes) << "seed " << seed;
    EXPECT_EQ(cut.messages, whole.messages) << "seed " << seed;
  }
  // 50 pictures, each completed once; sizes add up to the bytes.
  recording rec;
  rec.messages = whole.messages;
  const auto units = rec.of(MPGMUX_IN_UNIT_DONE);
  ASSERT_EQ(units.size(), 50u);
  uint64_t total = 0;
  std::vector<int64_t> pts, dts;
  for (const message& m : units) {
    const auto r = recording::as<mux_au_record>(m);
    total += r.size;
    pts.push_back(r.pts);
    dts.push_back(r.dts);
  }
  EXPECT_EQ(total, whole.bytes.size());
  // Presentation times are every frame period once; decoding times rise; a B picture is
  // shown when decoded.
  std::sort(pts.begin(), pts.end());
  for (size_t k = 0; k < pts.size(); ++k) EXPECT_EQ(pts[k], static_cast<int64_t>(k + 1) * 1080000) << k;
  EXPECT_TRUE(std::is_sorted(dts.begin(), dts.end()));
  EXPECT_EQ(rec.of(MPGMUX_IN_SEQUENCE).size(), rec.of(MPGMUX_IN_GOP).size());
  EXPECT_EQ(rec.of(MPGMUX_IN_PICTURE).size(), 50u);
  EXPECT_EQ(whole.messages.back().id, MPGMUX_IN_SEQUENCE_END);
  const auto seq = recording::as<seq_start_info>(rec.of(MPGMUX_IN_SEQUENCE)[0]);
  EXPECT_EQ(seq.stream_code, 2);
  EXPECT_EQ(seq.frame_rate_code, 3);
}

TEST(MpegVideoUnits, AnEndCodeAcrossTwoSamplesDrainsTheInput) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  const auto es = mpeg2(dir, "i.m2v", {"-c:v", "mpeg2video", "-g", "1", "-t", "0.2"});
  ASSERT_FALSE(es.empty());
  for (size_t split = 1; split <= 3; ++split) {
    const run_result r = run(es, {es.size() - split, split});
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.back().id, MPGMUX_IN_END_DRAIN) << split;
    EXPECT_EQ(r.bytes, es) << "the end code stays in the fifo";
  }
  const run_result whole = run(es, {es.size() - 4, 4});
  EXPECT_EQ(whole.messages.back().id, MPGMUX_IN_SEQUENCE_END);
}

// 59.94 progressive without repeated frames is timed one period a picture; with repeat_first_field
// (24 frames a second shown at 59.94) in the frame-repeat cadence the first repeated frame
// chooses, as the library's scanner times the same stream in file mode.
TEST(MpegVideoUnits, TimesOf5994ProgressiveWithAndWithoutRepeatedFrames) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  zandu_test::TempDir dir;
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=352x240:rate=60000/1001", "-t", "0.5",
                                "-c:v", "mpeg2video", "-bf", "0", "-g", "6", "-f", "mpeg2video"};
  auto es = ffmpeg_stream(dir.path(), "p.m2v", a);
  ASSERT_FALSE(es.empty());
  const int64_t p = static_cast<int64_t>(27000000.0 / (60000.0 / 1001));
  struct row {
    bool repeated;
    int64_t (*pts)(int64_t b, int64_t p);
  } rows[] = {
      {false, [](int64_t b, int64_t p) { return (b + 1) * p; }},
      // Top field first clear: two periods, then three.
      {true, [](int64_t b, int64_t p) { return 2 * p + 5 * p * (b / 2) + ((b & 1) ? 2 * p : 0); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.repeated ? "repeat_first_field" : "every frame shown once");
    std::vector<uint8_t> stream = es;
    if (r.repeated) {
      // repeat_first_field on every picture coding extension (its fourth byte's bit 1).
      for (size_t k = 0; k + 8 < stream.size(); ++k)
        if (stream[k] == 0 && stream[k + 1] == 0 && stream[k + 2] == 1 && stream[k + 3] == 0xB5 && (stream[k + 4] >> 4) == 8)
          stream[k + 7] = static_cast<uint8_t>((stream[k + 7] | 0x02) & 0x7F);
    }
    recording rec;
    rec.messages = run(stream, {stream.size()}).messages;
    const auto units = rec.of(MPGMUX_IN_UNIT_DONE);
    ASSERT_GE(units.size(), 8u);
    for (size_t k = 0; k < units.size(); ++k)
      EXPECT_EQ(recording::as<mux_au_record>(units[k]).pts, r.pts(static_cast<int64_t>(k), p)) << k;
  }
}

TEST(MpegVideoUnits, DamagedGroupsNeverOverflowTheHoldBuffer) {
  // A sequence header followed by 200,000 bytes without a picture: the group goes out as data.
  std::vector<uint8_t> es = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
  es.resize(200000, 0x55);
  const run_result whole = run(es, {es.size()});
  EXPECT_EQ(whole.bytes, es);
  const run_result cut = run(es, random_cuts(es.size(), 7, 9000));
  EXPECT_EQ(cut.bytes, es);
  EXPECT_EQ(cut.messages, whole.messages);
}
