// MPEG-1/2 video streams that ffmpeg writes, as our stream reports them: every header field
// against ffmpeg's header trace, picture types against ffprobe's frames, and the same events
// through the plain processor (fed like the demultiplexer's data parser) and the in-place one
// fed random chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "spl_test/feed.h"
#include "ves_events.h"
#include "zandu_test/peers.h"
#include "zandu_test/trace_headers.h"

namespace {

using spl_video_test::VesEvent;
using spl_video_test::VesRecorder;

// Builds the 64 comma-separated values that ffmpeg takes for a matrix, each being base + column +
// row. Matrix(8) runs from 8 to 22 and Matrix(16) from 16 to 30, so all entries are nonzero and
// fit a byte, and the intra matrix starts with the 8 that MPEG-2 demands.
std::string Matrix(int base) {
  std::string m;
  for (int i = 0; i < 64; ++i) m += (i ? "," : "") + std::to_string(base + i % 8 + i / 8);
  return m;
}

// `traced` does double duty: it enables the comparison with the trace and also selects the output
// format, mpeg2video or mpeg1video. `name` becomes part of the test's name, so it must be unique
// and made of letters, digits and underscores.
struct VesCase {
  const char* name;
  bool traced;  // the peer's header trace covers MPEG-2 only
  std::vector<std::string> encode;
};

// The list is a local static because the suite is instantiated during static initialisation; it is
// built on first use, whatever order the globals are set up in.
const std::vector<VesCase>& Cases() {
  static const std::vector<VesCase> c = {
      {"mpeg1", false, {"-c:v", "mpeg1video", "-bf", "2", "-g", "12"}},
      {"progressive", true, {"-c:v", "mpeg2video", "-bf", "2", "-g", "12"}},
      {"interlaced", true, {"-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-top", "1", "-alternate_scan", "1", "-bf", "2"}},
      {"yuv422", true, {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-bf", "1"}},
      {"matrices", true, {"-c:v", "mpeg2video", "-intra_matrix", Matrix(8), "-inter_matrix", Matrix(16), "-bf", "2"}},
      {"closed_gop", true, {"-c:v", "mpeg2video", "-flags", "+cgop", "-sc_threshold", "1000000000", "-bf", "2", "-g", "9"}},
      {"display_ext", true,
       {"-c:v", "mpeg2video", "-seq_disp_ext", "always", "-color_primaries", "bt709", "-color_trc", "bt709",
        "-colorspace", "bt709"}},
  };
  return c;
}

// Maps a section name of the trace to our state. -1 marks sections that our stream does not
// report, such as slices, and the caller filters them out.
int StateOf(const std::string& traced) {
  static const std::vector<std::pair<std::string, int>> names = {
      {"Sequence Header", SPL_VES::VES_SEQ_HDR},
      {"Sequence Extension", SPL_VES::VES_SEQ_EXT},
      {"Group of Pictures Header", SPL_VES::VES_GOP},
      {"Picture Header", SPL_VES::VES_PICTURE_HDR},
      {"Picture Coding Extension", SPL_VES::VES_PICTURE_CODING_EXT},
      {"Sequence Display Extension", SPL_VES::VES_SEQ_DISPLAY_EXT},
      {"User Data", SPL_VES::VES_USER_DATA}};
  for (const auto& [n, s] : names)
    if (n == traced) return s;
  return -1;
}

// The recorder subscribes before the first byte is fed. Its list is returned as a copy, since
// recorder and processor both end with this function.
std::vector<VesEvent> RunPlain(const std::vector<uint8_t>& bytes) {
  SPL_VES::VESParserProcessor proc;
  VesRecorder rec(proc.GetStream());
  spl_test::FeedLikeDataParser(proc, bytes.data(), bytes.size());
  return rec.events;
}

class VesPeer : public testing::TestWithParam<VesCase> {};

TEST_P(VesPeer, HeadersEqualThePeers) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const VesCase& vc = GetParam();
  zandu_test::TempDir dir;
  const std::string file = dir.file("a.mpg");
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-frames:v", "60", "-q:v", "3"};
  args.insert(args.end(), vc.encode.begin(), vc.encode.end());
  // The output format and file come last, because ffmpeg applies the options before an output name
  // to that output.
  args.insert(args.end(), {"-f", vc.traced ? "mpeg2video" : "mpeg1video", file});
  auto r = zandu_test::ffmpeg(args);
  ASSERT_TRUE(r.ok()) << r.err;
  const auto bytes = zandu_test::read_file(file);
  ASSERT_GT(bytes.size(), 0x10000u * 2);  // several reads of the data parser

  const std::vector<VesEvent> ours = RunPlain(bytes);

  // Display order of our pictures: by GOP, then temporal reference.
  std::vector<std::tuple<int, int64_t, int64_t>> pictures;
  // temporal_reference starts again in each group of pictures, so the group number has to lead the
  // sort key. The first GOP header turns -1 into 0.
  int gop = -1;
  for (const VesEvent& e : ours) {
    if (e.state == SPL_VES::VES_GOP) ++gop;
    if (e.state == SPL_VES::VES_PICTURE_HDR)
      pictures.emplace_back(gop, e.fields.at("temporal_reference"), e.fields.at("picture_coding_type"));
  }
  // Coded order becomes display order: I0 P3 B1 B2 within one group sorts to I0 B1 B2 P3, the
  // order in which ffprobe lists frames.
  std::sort(pictures.begin(), pictures.end());
  const auto frames = zandu_test::probe_frames(file);
  ASSERT_EQ(pictures.size(), frames.size());
  // The coding type indexes the string: 1 is I, 2 is P, 3 is B and 4 is D. Index 0 is a blank,
  // which matches no picture type.
  for (size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(std::string(1, " IPBD"[std::get<2>(pictures[i])]), frames[i].at("pict_type")) << "frame " << i;
  const auto streams = zandu_test::probe_streams(file);
  ASSERT_FALSE(streams.empty());
  ASSERT_EQ(ours.front().state, SPL_VES::VES_SEQ_HDR);
  // The sequence header holds just the low 12 bits of each size. At 352x288 that is the whole
  // size, so it can be compared directly.
  EXPECT_EQ(std::to_string(ours.front().fields.at("horizontal_size_value")), streams[0].at("width"));
  EXPECT_EQ(std::to_string(ours.front().fields.at("vertical_size_value")), streams[0].at("height"));

  if (vc.traced) {
    const auto trace = zandu_test::trace_headers(file);
    std::vector<const zandu_test::TraceSection*> traced;
    for (const auto& s : trace)
      if (StateOf(s.name) >= 0) traced.push_back(&s);
    std::vector<const VesEvent*> reported;
    for (const VesEvent& e : ours) reported.push_back(&e);
    // From here headers are paired by index, so one missing or extra header would misalign all
    // later pairs. That is why the count and each state are asserted and not merely expected.
    ASSERT_EQ(reported.size(), traced.size());
    size_t compared = 0;
    for (size_t i = 0; i < traced.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "header " << i << " " << traced[i]->name);
      ASSERT_EQ(reported[i]->state, StateOf(traced[i]->name));
      for (const auto& [name, value] : traced[i]->values) {
        auto f = reported[i]->fields.find(name);
        // The trace also names fields that the recorder does not list; those are passed over and
        // not counted.
        if (f == reported[i]->fields.end()) continue;
        EXPECT_EQ(f->second, value) << name;
        ++compared;
      }
    }
    // Guards against a loop that skips everything and passes: 100 headers need more than 200
    // compared fields.
    EXPECT_GT(compared, traced.size() * 2);
  }

  for (uint32_t seed : {1u, 2u, 3u}) {
    SPL_VES::VESParserProcessorInPlace inplace;
    VesRecorder rec(inplace.GetStream());
    // The whole event lists must match the plain run, positions included, however the bytes are
    // cut. The last argument grows with the seed: 3000, 6000, 9000.
    spl_test::FeedInChunks(inplace, bytes.data(), bytes.size(), spl_test::Chunking(bytes.size(), seed, seed * 3000));
    EXPECT_TRUE(rec.events == ours) << "in-place, chunks seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, VesPeer, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<VesCase>& i) { return std::string(i.param.name); });

}  // namespace
