// H.264 streams that libx264 writes, as our stream reports them: every header field against
// ffmpeg's header trace, new pictures against ffprobe's frame count, picture types and the
// decoding order of ffprobe's frames against our pictures ordered by their order counts, and
// the same events through the plain processor and the in-place one fed random chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "h264_events.h"
#include "spl_test/feed.h"
#include "zandu_test/peers.h"
#include "zandu_test/trace_headers.h"

namespace {

using spl_video_test::H264Event;
using spl_video_test::H264Recorder;

struct H264Case {
  const char* name;
  std::vector<std::string> encode;
};

const std::vector<H264Case>& Cases() {
  static const std::vector<H264Case> c = {
      {"baseline", {"-profile:v", "baseline"}},
      {"main_cabac", {"-profile:v", "main", "-bf", "2"}},
      {"high_cavlc", {"-profile:v", "high", "-x264-params", "cabac=0:bframes=3"}},
      {"poc_type2", {"-x264-params", "bframes=0"}},
      {"pyramid_weightp", {"-x264-params", "bframes=3:b-pyramid=normal:weightp=2:ref=4"}},
      {"slices", {"-x264-params", "slices=4:aud=1"}},
      {"cqm_jvt", {"-x264-params", "cqm=jvt"}},
      {"mbaff", {"-x264-params", "interlaced=1:tff=1"}},
      {"high444", {"-pix_fmt", "yuv444p"}},
      {"high444_cqm", {"-pix_fmt", "yuv444p", "-x264-params", "cqm=jvt"}},
      {"hrd_pic_struct",
       {"-b:v", "400k", "-maxrate", "400k", "-bufsize", "400k", "-x264-params", "nal-hrd=cbr:pic-struct=1:aud=1"}},
  };
  return c;
}

int StateOf(const std::string& traced) {
  static const std::vector<std::pair<std::string, int>> names = {
      {"Sequence Parameter Set", SPL_H264::H264_SEQ_PAR_SET},
      {"Picture Parameter Set", SPL_H264::H264_PICT_PAR_SET},
      {"Supplemental Enhancement Information", SPL_H264::H264_SEI},
      {"Slice Header", SPL_H264::H264_SLICE},
      {"Access Unit Delimiter", SPL_H264::H264_ACCESS_UD},
      {"Filler Data", SPL_H264::H264_FILLER}};
  for (const auto& [n, s] : names)
    if (n == traced) return s;
  return -1;
}

struct Traced {
  int state;
  std::vector<std::string> parts;  // names of the sections merged in (SEI messages)
  std::vector<std::pair<std::string, int64_t>> values;
};

// The trace as NAL units: sections the table does not name (SEI messages) join the unit
// before them.
std::vector<Traced> TraceUnits(const std::string& file) {
  std::vector<Traced> units;
  for (const auto& s : zandu_test::trace_headers(file)) {
    const int st = StateOf(s.name);
    if (st >= 0)
      units.push_back({st, {}, s.values});
    else if (!units.empty()) {
      units.back().parts.push_back(s.name);
      units.back().values.insert(units.back().values.end(), s.values.begin(), s.values.end());
    }
  }
  return units;
}

class H264Peer : public testing::TestWithParam<H264Case> {};

TEST_P(H264Peer, HeadersEqualThePeers) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const H264Case& hc = GetParam();
  zandu_test::TempDir dir;
  const std::string file = dir.file("a.h264");
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-frames:v", "75",
                                   "-c:v", "libx264", "-preset", "fast", "-g", "25", "-crf", "16"};
  args.insert(args.end(), hc.encode.begin(), hc.encode.end());
  args.insert(args.end(), {"-f", "h264", file});
  auto r = zandu_test::ffmpeg(args);
  ASSERT_TRUE(r.ok()) << r.err;
  const auto bytes = zandu_test::read_file(file);
  ASSERT_GT(bytes.size(), 0x10000u * 2);  // several reads of the data parser

  std::vector<H264Event> ours;
  {
    SPL_H264::H264ParserProcessor proc;
    H264Recorder rec(proc.GetStream(), proc.GetConsumer());
    spl_test::FeedLikeDataParser(proc, bytes.data(), bytes.size());
    ours = rec.events;
  }

  // Field by field against the trace.
  const auto units = TraceUnits(file);
  ASSERT_EQ(ours.size(), units.size());
  size_t compared = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "NAL unit " << i << " state " << units[i].state);
    ASSERT_EQ(ours[i].state, units[i].state);
    for (const auto& [name, value] : units[i].values) {
      auto f = ours[i].fields.find(name);
      if (f == ours[i].fields.end()) continue;
      EXPECT_EQ(f->second, value) << name;
      ++compared;
    }
    if (units[i].state == SPL_H264::H264_SEI) {
      const bool timing = std::count(units[i].parts.begin(), units[i].parts.end(), "Picture Timing") > 0;
      EXPECT_EQ(ours[i].fields.count("pic_struct") > 0, timing);
    }
  }
  EXPECT_GT(compared, units.size() * 5);

  // Pictures: their count, and ordered by (IDR period, order count) the decoding indices
  // and types of ffprobe's frames in display order.
  std::vector<std::tuple<int32_t, int64_t, int, char>> pictures;
  for (const H264Event& e : ours) {
    if (e.state != SPL_H264::H264_SLICE || !e.newPicture) continue;
    const int64_t t = e.fields.at("slice_type") % 5;
    pictures.emplace_back(e.idrCount, e.order, int(pictures.size()), t == 2 ? 'I' : t == 1 ? 'B' : 'P');
  }
  const auto counted = zandu_test::probe_streams(file, {"-count_frames"});
  ASSERT_FALSE(counted.empty());
  EXPECT_EQ(std::to_string(pictures.size()), counted[0].at("nb_read_frames"));
  std::sort(pictures.begin(), pictures.end());
  const auto frames = zandu_test::probe_frames(file);
  ASSERT_EQ(pictures.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(std::to_string(std::get<2>(pictures[i])), frames[i].at("coded_picture_number")) << "frame " << i;
    EXPECT_EQ(std::string(1, std::get<3>(pictures[i])), frames[i].at("pict_type")) << "frame " << i;
  }

  for (uint32_t seed : {1u, 2u}) {
    SPL_H264::H264ParserProcessorInPlace inplace;
    H264Recorder rec(inplace.GetStream(), inplace.GetConsumer());
    spl_test::FeedInChunks(inplace, bytes.data(), bytes.size(), spl_test::Chunking(bytes.size(), seed, seed * 5000));
    EXPECT_TRUE(rec.events == ours) << "in-place, chunks seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, H264Peer, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<H264Case>& i) { return std::string(i.param.name); });

}  // namespace
