// The read ring: samples that straddle its end, samples larger than it, a file that grows, an
// early stop and a stop while the reader waits for a buffer.
#include <thread>

#include "memory_source.h"
#include "mp4demux_fixture.h"

namespace mp4demux_test {
namespace {

// Checks that the MP4 demultiplexer delivers a track's samples complete, in order and closed by
// one end of stream when its reader is put under strain. The tests encode a small clip with
// ffmpeg, play it through the filter into recording sinks, and compare what the sinks logged with
// what ffprobe or a stream copy reports for the same file. The first three let DemuxGraph build
// and drive the graph. The last two wire a memory source, the filter and a sink by hand, so they
// must also manage states, connections and references in the right order.
class RingTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    if (!zandu_test::peer_available("ffmpeg") || !zandu_test::peer_available("ffprobe"))
      GTEST_SKIP() << "ffmpeg/ffprobe not installed";
  }
  // Lossless noise pictures: every frame several megabytes.
  std::string Noise(const std::string& name, const std::string& size, int frames) {
    const std::string path = dir_.file(name);
    // EXPECT is used because the ASSERT macros need a function returning void. The luma is random
    // and qp 0 is lossless, so the encoder cannot shrink the pictures much.
    EXPECT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=" + size + ":r=25,geq=lum='random(1)*255':cb=128:cr=128",
                                    "-frames:v", std::to_string(frames), "-c:v", "libx264", "-qp", "0", "-preset",
                                    "ultrafast", "-pix_fmt", "yuv420p", "-f", "mp4", path})
                    .ok());
    return path;
  }
};

TEST_F(RingTest, LargeAndStraddlingSamplesArriveWhole) {
  // 6.4 MB frames: the second and third straddle the ring's end; 13 MB frames exceed it.
  for (const auto& [size, frames] : {std::pair<std::string, int>{"2560x1600", 3}, {"4608x2880", 2}}) {
    SCOPED_TRACE(size);
    const std::string file = Noise("noise_" + size + ".mp4", size, frames);
    const auto packets = zandu_test::probe_packets(file, "v:0");
    ASSERT_EQ(packets.size(), size_t(frames));
    DemuxGraph g(file);
    ASSERT_EQ(g.connect, S_OK);
    ASSERT_TRUE(g.RunToEnd(60000));
    const std::vector<Record> v = Samples(g.sinks[0]);
    ASSERT_EQ(v.size(), packets.size());
    std::vector<BYTE> all;
    for (size_t i = 0; i < v.size(); ++i) {
      // The size check per sample is needed besides the joined comparison below, which would not
      // notice bytes moved from the end of one sample to the start of the next.
      EXPECT_EQ(v[i].bytes.size(), std::stoul(packets[i].at("size")));
      all.insert(all.end(), v[i].bytes.begin(), v[i].bytes.end());
    }
    const auto copy = zandu_test::copy_stream_data(file, "v:0");
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(all == *copy);
    size_t ends = 0;
    for (const Record& r : g.sinks[0]->Records()) ends += r.kind == Record::kEndOfStream;
    EXPECT_EQ(ends, 1u);
  }
}

size_t Ends(RecordingSink* s) {
  size_t n = 0;
  for (const Record& r : s->Records()) n += r.kind == Record::kEndOfStream;
  return n;
}

// Builds the ffmpeg arguments for a clip with one video and one audio track. At 25 pictures a
// second, "4" seconds gives 100 video frames, with a key frame at least every 25.
std::vector<std::string> AvcAac(const std::string& path, const char* seconds, bool faststart) {
  std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-f", "lavfi", "-i",
                                "sine=sample_rate=44100", "-t", seconds, "-c:v", "libx264", "-g", "25", "-pix_fmt",
                                "yuv420p", "-c:a", "aac", "-b:a", "64k"};
  // With faststart the movie box is placed ahead of the media data; otherwise ffmpeg writes it
  // after.
  if (faststart) a.insert(a.end(), {"-movflags", "+faststart"});
  a.insert(a.end(), {"-f", "mp4", path});
  return a;
}

TEST_F(RingTest, EarlyStopEndsReadingWithOneEndOfStreamPerPin) {
  const std::string file = dir_.file("stop.mp4");
  ASSERT_TRUE(zandu_test::ffmpeg(AvcAac(file, "4", false)).ok());
  DemuxGraph g(file);
  ASSERT_EQ(g.connect, S_OK);
  IMediaSeeking* s = nullptr;
  ASSERT_EQ(g.demux->GetPin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s)), S_OK);
  // Times are in 100 ns units, so the stop of 10000000 is one second, or 25 of the 100 frames. The
  // limit of 40 below leaves room for some overshoot.
  LONGLONG start = 0, stop = 10000000;
  ASSERT_EQ(s->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
  s->Release();
  ASSERT_TRUE(g.RunToEnd());
  const std::vector<Record> v = Samples(g.sinks[0]);
  ASSERT_FALSE(v.empty());
  EXPECT_LT(v.size(), 40u);  // of 100
  // A frame lasts 400000 units, so samples may start up to two frames after the stop. Samples come
  // in decode order, where a later picture can precede an earlier one.
  for (const Record& r : v) EXPECT_LT(r.start, stop + 800000);
  // Gives a surplus end of stream time to arrive; counting at once could miss it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (RecordingSink* sink : g.sinks) EXPECT_EQ(Ends(sink), 1u);
}

TEST_F(RingTest, StopWhileTheReaderWaitsForABuffer) {
  const std::string file = Noise("stall.mp4", "2560x1600", 3);
  DemuxGraph g(file);
  ASSERT_EQ(g.connect, S_OK);
  // The stall is set before Run so that the very first picture is already held.
  g.sinks[0]->SetStall(true);
  ASSERT_GE(g.control->Run(), 0);
  ASSERT_TRUE(g.sinks[0]->WaitForSamples(0, 1000));
  // The first picture is held downstream; the reader runs out of ring buffers and waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(g.control->Stop(), S_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // The stall is lifted only after the timing, so Stop has to return while the picture is still
  // held.
  g.sinks[0]->SetStall(false);
}

TEST_F(RingTest, AMemorySourcePlaysAgainAfterASeekAtTheEnd) {
  const std::string file = dir_.file("grow.mp4");
  ASSERT_TRUE(zandu_test::ffmpeg(AvcAac(file, "2", true)).ok());
  auto* source = new MemorySource(zandu_test::read_file(file));
  // This reference belongs to the test and is given back by NonDelegatingRelease at the end.
  source->NonDelegatingAddRef();
  HRESULT hr = S_OK;
  auto* demux = static_cast<MP4Demux::CMP4SplitterFilter*>(MP4Demux::CMP4SplitterFilter::CreateInstance(nullptr, &hr));
  demux->NonDelegatingAddRef();
  ASSERT_EQ(source->Output()->Connect(demux->GetPin(0), nullptr), S_OK);
  // The output pins appear once the input is connected: one input, one video and one audio pin
  // make three.
  ASSERT_EQ(demux->GetPinCount(), 3);
  auto* sink = new RecordingSink();
  sink->NonDelegatingAddRef();
  ASSERT_EQ(demux->GetPin(1)->Connect(sink->Input(), nullptr), S_OK);
  // No filter graph drives the states here. The sink is paused before the demultiplexer so that it
  // is ready to receive when samples start to flow.
  sink->Pause();
  demux->Pause();
  demux->Run(0);
  sink->Run(0);
  ASSERT_TRUE(sink->WaitForEndOfStream());
  const size_t total = zandu_test::probe_packets(file, "v:0").size();
  EXPECT_EQ(Samples(sink).size(), total);
  IMediaSeeking* s = nullptr;
  ASSERT_EQ(demux->GetPin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s)), S_OK);
  LONGLONG at = 0;
  ASSERT_EQ(s->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  s->Release();
  // After the flush of the seek: the whole track again, from the reader that had ended.
  for (int i = 0; i < 200; ++i) {
    std::vector<Record> records = sink->Records();
    size_t after = 0;
    bool flushed = false;
    for (const Record& r : records) {
      // The first run has already logged the full number of samples, so counting starts only once
      // a flush has ended. Otherwise the 50 old samples of a two-second clip would end the wait at
      // once.
      if (r.kind == Record::kEndFlush) flushed = true, after = 0;
      if (flushed && r.kind == Record::kSample) ++after;
    }
    if (after == total) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // The loop can also end by running out its 200 waits of 25 ms, about five seconds, so the result
  // is counted afresh.
  size_t after = 0;
  for (const Record& r : sink->Records()) {
    if (r.kind == Record::kEndFlush) after = 0;
    if (r.kind == Record::kSample) ++after;
  }
  EXPECT_EQ(after, total);
  // Filters must be stopped before their pins are disconnected, and each end of a connection needs
  // its own Disconnect, as one call releases just that pin's side.
  demux->Stop();
  sink->Stop();
  sink->Input()->Disconnect();
  demux->GetPin(1)->Disconnect();
  source->Output()->Disconnect();
  demux->GetPin(0)->Disconnect();
  sink->NonDelegatingRelease();
  demux->NonDelegatingRelease();
  source->NonDelegatingRelease();
}

// A growing MP4 file. Its boxes must be whole at connection: a copy still arriving (its media
// data cut short) is refused. The index comes from the movie box read then; bytes added
// later (here a free box) are read after a seek as the pull reader follows the length, but
// name no sample, so the same samples play again, then one end of stream.
TEST_F(RingTest, AGrowingFileAfterASeekPlaysTheSamplesKnownAtConnection) {
  const std::string file = dir_.file("copying.mp4");
  ASSERT_TRUE(zandu_test::ffmpeg(AvcAac(file, "2", true)).ok());
  const std::vector<BYTE> whole = zandu_test::read_file(file);
  const auto packets = zandu_test::probe_packets(file, "v:0");
  ASSERT_GT(packets.size(), 10u);
  {
    // Keeps the file up to and including the first byte of the middle packet. With faststart the
    // movie box is still whole, so the refusal is due to the short media data and not to a missing
    // index.
    const size_t cut = std::stoul(packets[packets.size() / 2].at("pos")) + 1;
    auto* partial = new MemorySource(std::vector<BYTE>(whole.begin(), whole.begin() + long(cut)));
    partial->NonDelegatingAddRef();
    HRESULT hr = S_OK;
    auto* refused =
        static_cast<MP4Demux::CMP4SplitterFilter*>(MP4Demux::CMP4SplitterFilter::CreateInstance(nullptr, &hr));
    refused->NonDelegatingAddRef();
    EXPECT_TRUE(FAILED(partial->Output()->Connect(refused->GetPin(0), nullptr)));
    // A refused connection leaves just the input pin, with no output pins created.
    EXPECT_EQ(refused->GetPinCount(), 1);
    refused->NonDelegatingRelease();
    partial->NonDelegatingRelease();
  }
  const size_t known = packets.size();
  auto* source = new MemorySource(whole);
  source->NonDelegatingAddRef();
  HRESULT hr = S_OK;
  auto* demux = static_cast<MP4Demux::CMP4SplitterFilter*>(MP4Demux::CMP4SplitterFilter::CreateInstance(nullptr, &hr));
  demux->NonDelegatingAddRef();
  ASSERT_EQ(source->Output()->Connect(demux->GetPin(0), nullptr), S_OK);
  ASSERT_EQ(demux->GetPinCount(), 3);
  auto* sink = new RecordingSink();
  sink->NonDelegatingAddRef();
  ASSERT_EQ(demux->GetPin(1)->Connect(sink->Input(), nullptr), S_OK);
  sink->Pause();
  demux->Pause();
  demux->Run(0);
  sink->Run(0);
  ASSERT_TRUE(sink->WaitForEndOfStream());
  EXPECT_EQ(Samples(sink).size(), known);

  std::vector<BYTE> more(300000, 0);
  // An MP4 box starts with its big-endian size, header included, then its type. 0x000493E0 is
  // 300000, the length of the whole vector, so the box ends exactly at the new end of the file.
  const BYTE head[8] = {0x00, 0x04, 0x93, 0xE0, 'f', 'r', 'e', 'e'};
  std::copy(head, head + 8, more.begin());
  source->Append(more);
  IMediaSeeking* s = nullptr;
  ASSERT_EQ(demux->GetPin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s)), S_OK);
  LONGLONG at = 0;
  ASSERT_EQ(s->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  s->Release();
  // What follows the seek's flush: the known samples, then one end of stream.
  auto after = [&] {
    std::vector<Record> out;
    for (Record& r : sink->Records()) {
      // Each end of a flush discards what was gathered before it, including the first run's
      // samples and its end of stream.
      if (r.kind == Record::kEndFlush) out.clear();
      else if (r.kind == Record::kSample || r.kind == Record::kEndOfStream) out.push_back(std::move(r));
    }
    return out;
  };
  for (int i = 0; i < 200 && (after().empty() || after().back().kind != Record::kEndOfStream); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const std::vector<Record> again = after();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.back().kind, Record::kEndOfStream);
  // For 50 known samples this expects 51 records; a sample made from the added bytes or a second
  // end of stream would raise the count.
  EXPECT_EQ(again.size(), known + 1);
  // The first condition leaves out the closing end of stream, which has no packet to match; the
  // second keeps the index within packets if too many samples arrived.
  for (size_t k = 0; k + 1 < again.size() && k < known; ++k)
    EXPECT_EQ(again[k].bytes.size(), std::stoul(packets[k].at("size"))) << k;
  demux->Stop();
  sink->Stop();
  sink->Input()->Disconnect();
  demux->GetPin(1)->Disconnect();
  source->Output()->Disconnect();
  demux->GetPin(0)->Disconnect();
  sink->NonDelegatingRelease();
  demux->NonDelegatingRelease();
  source->NonDelegatingRelease();
}

}  // namespace
}  // namespace mp4demux_test
