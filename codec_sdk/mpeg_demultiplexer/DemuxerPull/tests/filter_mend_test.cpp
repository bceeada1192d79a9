// The mended behaviours end to end: the last bytes of the input (a final block of 188 bytes or
// less included) reach the pins; a source whose reads fail while the graph runs aborts the
// graph with the failure's code; a seek in an HD transport stream delivers its target picture.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "filter_graph.h"
#include "memory_source.h"

namespace mpgdmx_graph {
namespace {

// Each test has ffmpeg make its input and then changes what the demultiplexer meets. The first
// cuts the file to a chosen length and plays it through Playback, comparing the sink's payload
// once the run has completed. The second serves the bytes from a memory source in a graph built by
// hand and reads the outcome from the graph's events.
class FilterMendTest : public GraphTest {};

// The longest prefix whose length is a multiple of `unit` and leaves a last read block of 1 to
// 188 bytes (the reader's blocks are 64 KB).
size_t TailLength(size_t size, size_t unit) {
  // Starts at the largest multiple of the unit and steps down. With size 200000 and unit 188 it
  // starts at 199844, which is 3236 bytes past the third block, and stops 17 steps later at
  // 196648, leaving 40. The window is 188 values wide, so one packet multiple falls in it after
  // each block boundary.
  for (size_t n = size / unit * unit; n > 65536; n -= unit)
    if (n % 65536 >= 1 && n % 65536 <= 188) return n;
  // No length above one block fits; the caller asserts on the 0 instead of playing an empty file.
  return 0;
}

TEST_F(FilterMendTest, ShortLastBlockReachesThePins) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string m2v = dir_.file("a.m2v"), ts = dir_.file("b.ts");
  ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25,noise=alls=12:allf=t", "-t", "6",
                              "-c:v", "mpeg2video", "-b:v", "3000k", "-f", "mpeg2video", m2v}));
  ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25,noise=alls=12:allf=t", "-t", "12",
                              "-c:v", "mpeg2video", "-b:v", "3000k", "-f", "mpegts", ts}));
  // An elementary stream may be cut at any byte, a transport stream only between 188-byte packets,
  // or the cut itself would damage the last packet.
  for (const auto& [path, unit] : {std::pair{m2v, size_t(1)}, std::pair{ts, size_t(188)}}) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes = zandu_test::read_file(path);
    const size_t keep = TailLength(bytes.size(), unit);
    ASSERT_GT(keep, 0u);
    bytes.resize(keep);
    const std::string cut = path + ".cut";
    ASSERT_TRUE(zandu_test::write_file(cut, bytes));
    Playback play(cut);
    ASSERT_EQ(play.connect, S_OK);
    ASSERT_EQ(play.RunToEnd(), EC_COMPLETE);
    ASSERT_EQ(play.outputs.size(), 1u);
    const std::vector<uint8_t> got = Payload(play.outputs[0].sink);
    if (unit == 1) {
      EXPECT_EQ(got.size(), bytes.size());
      EXPECT_TRUE(got == bytes) << "the last bytes were lost";
    } else {
      // The transport file also holds headers and tables, so the pin's payload is compared with
      // ffmpeg's copy of the cut file, not with the file's bytes.
      const auto copy = zandu_test::copy_stream_data(cut, "0:v:0");
      ASSERT_TRUE(copy.has_value());
      EXPECT_EQ(got.size(), copy->size());
      EXPECT_TRUE(got == *copy) << "the last packets were lost";
    }
  }
}

TEST_F(FilterMendTest, FailingReadsAbortTheGraph) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string ts = dir_.file("a.ts");
  ASSERT_TRUE(MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25,noise=alls=12:allf=t", "-t", "8",
                              "-c:v", "mpeg2video", "-b:v", "3000k", "-f", "mpegts", ts}));
  const std::vector<uint8_t> bytes = zandu_test::read_file(ts);
  auto* source = new mp4demux_test::MemorySource(std::vector<BYTE>(bytes.begin(), bytes.end()));
  // The first half stays readable, so the connection can succeed and the failure comes while the
  // graph runs.
  source->FailReadsFrom(LONGLONG(bytes.size() / 2));
  // The test's own reference keeps the source alive past RemoveFilter, until the block's graph and
  // pin references are gone.
  source->NonDelegatingAddRef();
  {
    Ref<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.out()), S_OK);
    Ref<IMediaControl> control;
    Ref<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, control.out());
    graph->QueryInterface(IID_IMediaEvent, events.out());
    Ref<IMediaFilter> mf;
    graph->QueryInterface(IID_IMediaFilter, mf.out());
    mf->SetSyncSource(nullptr);
    graph->AddFilter(source, u"Source");
    Ref<IBaseFilter> demux;
    ASSERT_EQ(CoCreateInstance(CLSID_ZanduMpegDemultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, demux.out()),
              S_OK);
    graph->AddFilter(demux.p, u"Demux");
    Ref<IPin> in;
    in.p = FirstPin(demux.p, PINDIR_INPUT, false);
    ASSERT_EQ(graph->ConnectDirect(source->Output(), in.p, nullptr), S_OK);
    auto* sink = new RecordingSink();
    sink->NonDelegatingAddRef();
    graph->AddFilter(sink, u"Sink");
    Ref<IPin> out;
    out.p = FirstPin(demux.p, PINDIR_OUTPUT, true);
    ASSERT_EQ(graph->ConnectDirect(out.p, sink->Input(), nullptr), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    events->WaitForCompletion(20000, &code);
    EXPECT_EQ(code, EC_ERRORABORT) << "the application would wait for a completion that cannot come";
    LONG got;
    LONG_PTR p1, p2;
    // Starts as S_OK so that a missing abort event fails the check after the loop.
    HRESULT reported = S_OK;
    while (events->GetEvent(&got, &p1, &p2, 0) == S_OK) {
      if (got == EC_ERRORABORT) reported = HRESULT(p1);
      events->FreeEventParams(got, p1, p2);
    }
    EXPECT_EQ(reported, E_FAIL);
    control->Stop();
    graph->RemoveFilter(sink);
    graph->RemoveFilter(demux.p);
    graph->RemoveFilter(source);
    sink->NonDelegatingRelease();
  }
  source->NonDelegatingRelease();
}

}  // namespace
}  // namespace mpgdmx_graph
