// Navigation through the graph's IMediaSeeking on ffmpeg-made files that once misled it: seeks
// in an open-GOP H.264 stream (its groups start at non-IDR I pictures), with and without an
// index.
#include <algorithm>
#include <set>

#include "filter_graph.h"
#include "zandumpgdmx.h"

namespace mpgdmx_graph {
namespace {

using zandu_test::Fields;

class FilterNavigationTest : public GraphTest {};

bool Timed(const Record& r) { return r.time_result == S_OK || r.time_result == VFW_S_NO_STOP_TIME; }

TEST_F(FilterNavigationTest, OpenGopH264SeeksStartAtTheGroupOfTheTarget) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  const std::string path = dir_.file("open.ts");
  ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25,noise=alls=12:allf=t", "-t", "24",
                              "-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-x264-params",
                              "keyint=50:min-keyint=50:scenecut=0:open-gop=1", "-f", "mpegts", path}));
  const std::vector<Fields> frames = zandu_test::probe_frames(path, "v:0");
  ASSERT_GT(frames.size(), 550u);
  size_t intra = 0;
  for (const Fields& f : frames)
    if (f.at("pict_type") == "I") ++intra;
  ASSERT_GE(intra, 10u) << "x264 wrote no open groups";
  // ffmpeg's pictures of the whole stream, in display order as ffprobe lists them.
  const std::vector<std::string> peer = zandu_test::framemd5_decoded(path, {}, "v:0", {"-fps_mode", "passthrough"});
  ASSERT_EQ(peer.size(), frames.size());
  for (LONG mode : {0, 2}) {
    SCOPED_TRACE(mode ? "index built" : "no index");
    Playback play(path, &CLSID_ZanduMpegDemultiplexer, [mode](IBaseFilter* f) { SetIndexingMode(f, mode); });
    ASSERT_EQ(play.connect, S_OK);
    ASSERT_EQ(play.outputs.size(), 1u);
    RecordingSink* sink = play.outputs[0].sink;
    const int64_t base = play.BaseTime();
    for (size_t index : {size_t(260), size_t(397), size_t(560)}) {
      const int64_t pts = std::stoll(frames[index].at("pts"));
      LONGLONG at = pts * 1000 / 9 - base;
      SCOPED_TRACE("seek to " + std::to_string(at));
      const std::vector<Record> vs = play.PlayFrom(at, sink);
      ASSERT_FALSE(vs.empty());
      std::set<REFERENCE_TIME> before;
      for (const Record& r : vs)
        if (Timed(r) && r.start < 0) before.insert(r.start);
      // At most one group (50 pictures) and the open group's leading pictures before the target.
      EXPECT_LE(before.size(), 53u) << "the seek restarts too far back";
      std::vector<BYTE> es;
      for (const Record& r : vs) es.insert(es.end(), r.bytes.begin(), r.bytes.end());
      const std::string dumped = dir_.file("dump.h264");
      ASSERT_TRUE(zandu_test::write_file(dumped, es));
      const std::vector<std::string> ours =
          zandu_test::framemd5_decoded(dumped, {"-f", "h264"}, "v:0", {"-fps_mode", "passthrough"});
      EXPECT_NE(std::find(ours.begin(), ours.end(), peer[index]), ours.end()) << "ffmpeg's picture " << index << " was not delivered";
    }
  }
}

}  // namespace
}  // namespace mpgdmx_graph
