// Time supervision: the edge cases of jumps, drifts, synchronisation bases and program-wide
// alignment in one table, and the PTS of two byte-concatenated ffmpeg transport streams read
// through the stream parser library, whose output times step by one frame across the join.
#include <gtest/gtest.h>

#include <map>

#include "TimeSupervisor.h"
#include "spl/ts_streams.h"
#include "spl_test/feed.h"
#include "zandu_test/peers.h"

using DMX::kTimeNone;
using DMX::TimeSupervisorCommon;

namespace {

constexpr int64_t kSecond = 10000000;

SPL::StreamID Id(uint8_t sid, uint8_t sub = 0, uint32_t program = 1) {
  SPL::StreamID id;
  id.Set(program, sid, sub, 0, 0);
  return id;
}

// One update of a table row: stream (by its key), PTS time, calculated time, expected output.
struct Step {
  int stream;
  int64_t pts, calculated, expected;
};
struct Case {
  const char* name;
  std::vector<SPL::StreamID> streams;  // index = key
  std::vector<Step> steps;
  int64_t basePTS = kTimeNone, baseTime = kTimeNone;  // set on stream 0 before the steps
};

}  // namespace

TEST(TimeSupervision, EdgeCases) {
  const int64_t T = 15000000;
  const int64_t ms40 = 400000;
  const Case cases[] = {
      {"first payload: a jump from nothing, output 0", {Id(0xE0)}, {{0, 5 * kSecond, kTimeNone, 0}}},
      {"a jump beyond the threshold keeps the output where it was",
       {Id(0xE0)},
       {{0, 0, kTimeNone, 0}, {0, ms40, kTimeNone, ms40}, {0, 20 * kSecond, kTimeNone, ms40}}},
      {"a step back within the threshold is followed",
       {Id(0xE0)},
       {{0, 10 * kSecond, kTimeNone, 0}, {0, 9 * kSecond, kTimeNone, -kSecond}}},
      {"a drift from the calculated clock past half the threshold re-derives the offset",
       {Id(0xE0)},
       {{0, 2 * kSecond, 0, 0}, {0, 2 * kSecond + ms40, ms40, ms40}, {0, 3 * kSecond, 2 * ms40, 2 * ms40}}},
      {"a drift within half the threshold follows the PTS",
       {Id(0xE0)},
       {{0, 2 * kSecond, 0, 0}, {0, 2 * kSecond + 5 * ms40, ms40, 5 * ms40}}},
      {"a jump with a calculated clock continues that clock",
       {Id(0xE0)},
       {{0, 2 * kSecond, 0, 0}, {0, 2 * kSecond + ms40, ms40, ms40}, {0, 40 * kSecond, 2 * ms40, 2 * ms40}}},
      {"a synchronisation base within a second maps its PTS to its time",
       {Id(0xE0)},
       {{0, 5 * kSecond + ms40, kTimeNone, 3 * kSecond + ms40}, {0, 5 * kSecond + 2 * ms40, kTimeNone, 3 * kSecond + 2 * ms40}},
       5 * kSecond,
       3 * kSecond},
      {"a synchronisation base 2 s away is dropped",
       {Id(0xE0)},
       {{0, 7 * kSecond, kTimeNone, 0}},
       5 * kSecond,
       3 * kSecond},
      {"the index marker makes the output the negated base time",
       {Id(0xE0)},
       {{0, 7 * kSecond, kTimeNone, -2 * kSecond}},
       0x3FFFFFFFFFFFFFFFLL,
       2 * kSecond},
      {"the first audio stream near the latest output gives its offset to the video stream",
       {Id(0xC0), Id(0xC1), Id(0xE0)},
       {{0, 10 * kSecond, kTimeNone, 0},
        {0, 10 * kSecond + ms40, kTimeNone, ms40},
        // audio 1 starts at 0 and at once receives audio 0's offset (10 s)
        {1, 11 * kSecond, kTimeNone, 0},
        {1, 11 * kSecond + ms40, kTimeNone, kSecond + ms40},
        {2, 10 * kSecond + ms40, kTimeNone, 0},
        // the video stream now carries audio 0's offset too
        {2, 10 * kSecond + 2 * ms40, kTimeNone, 2 * ms40},
        {1, 11 * kSecond + 2 * ms40, kTimeNone, kSecond + 2 * ms40}}},
      {"a subpicture near the video stream's PTS takes its offset and changes nothing",
       {Id(0xE0), Id(0xBD, 0x20)},
       {{0, 10 * kSecond, kTimeNone, 0},
        {0, 10 * kSecond + ms40, kTimeNone, ms40},
        {1, 10 * kSecond + 2 * ms40, kTimeNone, 2 * ms40},
        {1, 10 * kSecond + 3 * ms40, kTimeNone, 3 * ms40},
        {1, 30 * kSecond, kTimeNone, 0}}},  // too far: a first update of its own
      {"streams of other programs are apart",
       {Id(0xC0, 0, 1), Id(0xE0, 0, 2)},
       {{0, 10 * kSecond, kTimeNone, 0},
        {0, 10 * kSecond + ms40, kTimeNone, ms40},
        {1, 10 * kSecond + ms40, kTimeNone, 0},
        {1, 10 * kSecond + 2 * ms40, kTimeNone, ms40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t threshold = T;
    TimeSupervisorCommon ts(&threshold);
    if (c.basePTS != kTimeNone) {
      ASSERT_EQ(ts.AddStream(c.streams[0], 0), S_OK);
      ASSERT_EQ(ts.SetSynchroBase(c.streams[0], c.basePTS, c.baseTime), S_OK);
    }
    int i = 0;
    for (const Step& s : c.steps) {
      EXPECT_EQ(ts.UpdateTime(c.streams[s.stream], s.pts, s.calculated, uintptr_t(s.stream)), s.expected) << "step " << i;
      ++i;
    }
  }
}

TEST(TimeSupervision, ThresholdResetAndBases) {
  int64_t threshold = 15000000;
  TimeSupervisorCommon ts(&threshold);
  const SPL::StreamID v = Id(0xE0);
  EXPECT_EQ(ts.SetSynchroBase(v, 0, 0), E_FAIL);  // no such stream
  EXPECT_EQ(ts.UpdateTime(v, 10 * kSecond, kTimeNone, 7), 0);
  EXPECT_EQ(ts.AddStream(v, 8), S_OK);  // equal identity: the program keeps one stream
  EXPECT_EQ(ts.front()->size(), 1u);
  // The threshold is read at every update: with 0.5 s a 1 s step is a jump.
  threshold = 5000000;
  EXPECT_EQ(ts.UpdateTime(v, 11 * kSecond, kTimeNone, 7), 0);
  // After a reset the stream starts again, and a base set after it is taken.
  ts.Reset();
  ASSERT_EQ(ts.SetSynchroBase(v, 20 * kSecond, 5 * kSecond), S_OK);
  EXPECT_EQ(ts.UpdateTime(v, 20 * kSecond, kTimeNone, 7), 5 * kSecond);
  ts.Clear();
  EXPECT_TRUE(ts.empty());
}

TEST(TimeSupervision, PtsToRefTime) {
  EXPECT_EQ(DMX::PtsToRefTime(0), 0);
  EXPECT_EQ(DMX::PtsToRefTime(9), 1000);
  EXPECT_EQ(DMX::PtsToRefTime(10), 1111);
  EXPECT_EQ(DMX::PtsToRefTime(0x1FFFFFFFFLL), 0x1FFFFFFFFLL * 1000 / 9);
  // A product past 64 bits is computed wide.
  const int64_t big = 0x7FFFFFFFFFFFFFFFLL / 1000;
  EXPECT_EQ(DMX::PtsToRefTime(big), int64_t(__int128(big) * 1000 / 9));
}

namespace {

// The PTS of every PES packet of the transport stream, by PID, through the library's processor.
struct PesTimes : SPL::BaseNotify {
  SPL_TS::TSTransportStreamProcessor proc;
  std::map<uint32_t, std::vector<int64_t>> pts;
  struct PesLog : SPL::BaseNotify {
    PesTimes* run = nullptr;
    void Notify(SPL::StreamStateHelper* s) override {
      auto* ps = dynamic_cast<SPL_TS::TSProgramStream*>(s);
      if (!ps || ps->GetState() != SPL_PS::PS_PES_PACKET || !s->GetEvent()) return;
      auto* e = static_cast<const SPL::BaseEventParser<SPL_PS::PSPesPacket>*>(s->GetEvent());
      if (e->header->HasPTS()) run->pts[ps->GetPID()].push_back(int64_t(e->header->GetPTS()));
    }
  } log;
  void Notify(SPL::StreamStateHelper*) override {
    auto& t = proc.GetStream();
    if (t.GetState() == SPL_TS::TS_PID_STREAM_ADDED)
      if (auto* p = dynamic_cast<SPL_TS::TSStreamPID*>(t.GetLastAddedStream())) p->GetProgramStream().Subscribe(&log);
  }
  void Run(const std::vector<uint8_t>& file) {
    log.run = this;
    SPL_TS::SetPacketSize(proc, 188);
    proc.GetStream().Subscribe(this);
    spl_test::FeedLikeDataParser(proc, file.data(), file.size());
  }
};

}  // namespace

TEST(TimeSupervision, ConcatenatedTransportStreamsStepAcrossTheJoin) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  zandu_test::TempDir dir;
  const std::string one = dir.file("one.ts"), joined = dir.file("joined.ts");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=rate=25:duration=2:size=176x144", "-c:v", "mpeg2video",
                                  "-bf", "0", "-f", "mpegts", one})
                  .ok());
  std::vector<uint8_t> file = zandu_test::read_file(one);
  const size_t half = file.size();
  file.insert(file.end(), file.begin(), file.begin() + long(half));
  ASSERT_TRUE(zandu_test::write_file(joined, file));

  // ffprobe shows the PTS jumping back at the join.
  const auto packets = zandu_test::probe_packets(joined);
  ASSERT_EQ(packets.size(), 100u);
  EXPECT_LT(std::atof(packets[50].at("pts_time").c_str()), std::atof(packets[49].at("pts_time").c_str()) - 1.5);

  PesTimes times;
  times.Run(file);
  ASSERT_EQ(times.pts.size(), 1u);
  const std::vector<int64_t>& pts = times.pts.begin()->second;
  ASSERT_EQ(pts.size(), 100u);
  // The carrier's running time advances one frame per PES packet with a PTS.
  int64_t threshold = 15000000;
  TimeSupervisorCommon ts(&threshold);
  SPL::StreamID id;
  id.Set(1, 0xE0, 0, times.pts.begin()->first, 1);
  int64_t running = 0, previous = kTimeNone;
  for (size_t i = 0; i < pts.size(); ++i) {
    const int64_t out = ts.UpdateTime(id, DMX::PtsToRefTime(pts[i]), running, 0x1234);
    if (previous != kTimeNone) {
      EXPECT_EQ(out - previous, 400000) << "packet " << i;
    }
    EXPECT_EQ(out, int64_t(i) * 400000);
    previous = out;
    running += 400000;
  }
}
