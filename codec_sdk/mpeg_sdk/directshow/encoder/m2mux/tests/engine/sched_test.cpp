// The sender's rates, cutting and readiness, and the scheduler's choices, as table rows.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine_driver.h"

namespace m2mux_test {
namespace {

using m2mux::PacketEntry;

struct Bench {
  std::vector<uint8_t> memory = std::vector<uint8_t>(400000, 0x5A);
  std::vector<std::unique_ptr<WholeMemory>> memories;
  std::vector<std::unique_ptr<m2mux::ConfigStream>> configs;
  std::vector<std::unique_ptr<m2mux::CStreamSender>> senders;
  m2mux::ConfigBrMux settings;
  Output out;
  m2mux::CR35Engine engine{settings, out, out, out};
  m2mux::EngineProgram program;
  explicit Bench(int32_t output) {
    settings.output = output;
    program.programNumber = 1;
    program.programId = 1000;
    engine.AddProgram(&program);
  }
  m2mux::CStreamSender& Add(int32_t type, int32_t bitrate = 0, int32_t pesSize = 0) {
    auto cfg = std::make_unique<m2mux::ConfigStream>();
    cfg->streamType = type;
    cfg->isConnected = 1;
    cfg->announcedBitrate = bitrate;
    cfg->pesPacketSize = pesSize;
    cfg->streamId = 1001 + int32_t(senders.size());
    cfg->pesId = m2mux::IsVideoClass(type) ? 0xE0 : 0xC0 + int32_t(senders.size());
    cfg->pmtStreamType = m2mux::StreamTypeByte(type, 15);
    auto mem = std::make_unique<WholeMemory>();
    mem->bytes = &memory;
    mem->queued = memory.size();
    auto s = std::make_unique<m2mux::CStreamSender>(*cfg, *mem, engine);
    s->PrepareRun();
    if (program.pcrPid == 0) program.pcrPid = cfg->streamId;
    program.streams.push_back(s.get());
    engine.AddStream(s.get());
    configs.push_back(std::move(cfg));
    memories.push_back(std::move(mem));
    senders.push_back(std::move(s));
    return *senders.back();
  }
  PacketEntry Unit(int32_t size, int64_t dts, int kind = 1, size_t offset = 0) {
    PacketEntry e{};
    e.data = memory.data() + offset;
    e.size = size;
    e.kind = kind;
    e.hasPTS = e.hasTime = 1;
    e.pts = e.dts = dts;
    return e;
  }
};

TEST(M2muxSender, RatesAndFrameDurations) {
  Bench ts(2);
  auto& v = ts.Add(1);
  v.Config().announcedBitrate = 6000000;
  v.SetStoredFrameDuration(400000);
  EXPECT_EQ(v.StreamInfoComplete(400000), 0);
  EXPECT_EQ(v.StreamByteRate(), 771700);
  EXPECT_EQ(v.PacketsPerSecond(), 4105);
  Bench ps(1);
  auto& p = ps.Add(1);
  p.Config().announcedBitrate = 6000000;
  p.SetStoredFrameDuration(400000);
  EXPECT_EQ(p.StreamInfoComplete(400000), 1);
  EXPECT_EQ(p.StreamByteRate(), 750325);
  auto& a = ps.Add(2);
  EXPECT_EQ(p.SetFrameDuration(0), 25);
  EXPECT_EQ(a.SetFrameDuration(0), 41);
  EXPECT_EQ(a.SetFrameDuration(20000000), 41);  // above one second: not stored
  EXPECT_EQ(a.FrameDuration(), 0);
  // Stream values at their limits keep the arithmetic in range.
  auto& big = ts.Add(10);
  big.Config().announcedBitrate = INT32_MAX;
  big.Config().correctBitrate = INT32_MAX;
  big.PrepareRun();
  big.StreamInfoComplete(1);
  EXPECT_GT(big.StreamByteRate(), 0);
}

// A stream described again in the same run (its scanner reset by a flush) counts once; a new
// run counts it again.
TEST(M2muxSender, EachStreamDescribedOncePerRun) {
  Bench ts(2);
  auto& v = ts.Add(1);
  auto& a = ts.Add(2);
  ts.engine.describing = 2;
  v.StreamInfoComplete(400000);
  v.StreamInfoComplete(400000);
  EXPECT_EQ(ts.engine.describing, 1);
  a.StreamInfoComplete(240000);
  EXPECT_EQ(ts.engine.describing, 0);
  v.PrepareRun();
  ts.engine.describing = 1;
  v.StreamInfoComplete(400000);
  EXPECT_EQ(ts.engine.describing, 0);
}

TEST(M2muxSender, PacketiseUnitCutsAndCanDeliverHoldsBack) {
  Bench ts(2);
  auto& a = ts.Add(2, 192000);
  a.PacketiseUnit(ts.Unit(100000, 10000000));
  ASSERT_EQ(a.Queue().Count(), 2u);
  PacketEntry first, second;
  a.Queue().GetAt(0, first);
  a.Queue().GetAt(1, second);
  EXPECT_EQ(first.size, 65520 - first.headerLength);
  EXPECT_EQ(first.size + second.size, 100000);
  EXPECT_TRUE(first.hasPTS && second.hasPTS);
  EXPECT_EQ(first.headerLength, 14);
  EXPECT_EQ(second.headerLength, 9);  // no PTS in the second header
  auto& h = ts.Add(10, 8000000);
  h.PacketiseUnit(ts.Unit(300000, 10000000, 0));
  EXPECT_EQ(h.Queue().Count(), 1u);
  // 0.8 s ahead of the clock: MPEG-2 video (lead 0.7 s) waits, H.264 (lead 1 s) goes.
  auto& v = ts.Add(1, 6000000);
  v.PacketiseUnit(ts.Unit(1000, 8000000));
  ts.engine.Start(0);
  ts.engine.SetUpClock();
  h.Queue().Clear();
  h.PacketiseUnit(ts.Unit(1000, 8000000));
  int64_t eb = 0;
  EXPECT_EQ(v.CanDeliver(&eb), S_FALSE);
  EXPECT_EQ(v.ReadinessCode(), 2);
  EXPECT_EQ(h.CanDeliver(&eb), S_OK);
  // Ended with its memory sent: code 4.
  v.ended = true;
  ts.memories[2]->released = ts.memories[2]->queued;
  EXPECT_EQ(v.CanDeliver(&eb), E_FAIL);
  EXPECT_EQ(v.ReadinessCode(), 4);
}

TEST(M2muxScheduler, ProgramStreamChoices) {
  struct Row {
    int64_t videoDts, audioDts;
    int expectStream;  // 0 video, 1 audio
  };
  for (const Row& r : {Row{1000000, 1200000, 1}, Row{1000000, 1300000, 0}}) {
    Bench ps(1);
    auto& v = ps.Add(1, 6000000);
    auto& a = ps.Add(2, 192000);
    a.SetStoredFrameDuration(240000);
    v.PacketiseUnit(ps.Unit(1000, r.videoDts));
    a.PacketiseUnit(ps.Unit(500, r.audioDts));
    ps.engine.Start(0);
    ASSERT_EQ(ps.engine.ScheduleNextPacket(), 0);
    EXPECT_EQ(v.Queue().Count(), r.expectStream == 0 ? 0u : 1u) << r.audioDts;
    EXPECT_EQ(a.Queue().Count(), r.expectStream == 1 ? 0u : 1u) << r.audioDts;
  }
  // Equal heads: the stream created first goes.
  Bench two(1);
  auto& a1 = two.Add(2, 192000);
  auto& a2 = two.Add(2, 192000);
  a1.PacketiseUnit(two.Unit(500, 1000000));
  a2.PacketiseUnit(two.Unit(500, 1000000));
  two.engine.Start(0);
  ASSERT_EQ(two.engine.ScheduleNextPacket(), 0);
  EXPECT_EQ(a1.Queue().Count(), 0u);
  EXPECT_EQ(a2.Queue().Count(), 1u);
  // A connected stream with nothing queued stops the output, unless missing streams are allowed.
  Bench wait(1);
  auto& w1 = wait.Add(1, 6000000);
  wait.Add(2, 192000);
  w1.PacketiseUnit(wait.Unit(500, 1000000));
  wait.engine.Start(0);
  EXPECT_EQ(wait.engine.ScheduleNextPacket(), 1);
  EXPECT_TRUE(wait.out.bytes.empty());
  wait.settings.allowMissingInputs = 1;
  EXPECT_EQ(wait.engine.ScheduleNextPacket(), 0);
  EXPECT_FALSE(wait.out.bytes.empty());
  // Without Start (or with a stream added after it) nothing is sent.
  Bench early(1);
  auto& e1 = early.Add(2, 192000);
  e1.PacketiseUnit(early.Unit(500, 1000000));
  EXPECT_EQ(early.engine.ScheduleNextPacket(), 1);
  EXPECT_TRUE(early.out.bytes.empty());
  // Private data in program streams: entries consumed, no bytes.
  Bench priv(1);
  auto& d = priv.Add(16);
  d.PacketiseUnit(priv.Unit(500, 1000000));
  priv.engine.Start(0);
  EXPECT_EQ(priv.engine.ScheduleNextPacket(), 0);
  EXPECT_EQ(d.Queue().Count(), 0u);
  EXPECT_TRUE(priv.out.bytes.empty());
}

TEST(M2muxScheduler, TransportIdleTimeTablesFirstAndStamps) {
  for (int padding : {1, 0}) {
    Bench ts(2);
    ts.settings.usePadding = padding;
    ts.settings.requiredBitrate = 2000000;
    auto& v = ts.Add(1, 1000000);
    v.PacketiseUnit(ts.Unit(1000, 20000000));  // two seconds ahead
    ASSERT_EQ(ts.engine.Start(0), S_OK);
    EXPECT_EQ(ts.engine.ScheduleNextTransportPacket(), 1);
    // PAT and PMT went out first.
    ASSERT_GE(ts.out.bytes.size(), 376u);
    EXPECT_EQ((ts.out.bytes[1] & 0x1F) << 8 | ts.out.bytes[2], 0);
    EXPECT_EQ((ts.out.bytes[189] & 0x1F) << 8 | ts.out.bytes[190], 1000);
    // The clock went to the release time: DTS + D - lead.
    const double release27 = (20000000.0 - 18900000.0 / 27 * 10) * 27 / 10;
    EXPECT_GE(ts.engine.Clock(), release27);
    size_t nulls = 0, pats = 0, pcrs = 0;
    for (size_t at = 0; at < ts.out.bytes.size(); at += 188) {
      const int pid = (ts.out.bytes[at + 1] & 0x1F) << 8 | ts.out.bytes[at + 2];
      nulls += pid == 0x1FFF;
      pats += pid == 0;
      pcrs += pid == 1001;
    }
    const double seconds = ts.engine.Clock() / 27e6;
    EXPECT_NEAR(double(pats), seconds * 10, 2);   // every 100 ms
    EXPECT_NEAR(double(pcrs), seconds * 20, 2);   // every 50 ms, adaptation-only
    if (padding) {
      EXPECT_GT(nulls, 100u);
      EXPECT_EQ(ts.settings.paddingPackets, int64_t(nulls));
    } else {
      EXPECT_EQ(nulls, 0u);
      EXPECT_GT(ts.engine.SlotCounter(), int64_t(ts.out.bytes.size() / 188));
    }
  }
  // Timestamped output: the arrival time's low 30 bits.
  Bench m2ts(3);
  m2ts.Add(10, 1000000);
  m2ts.engine.Start(0);
  m2ts.engine.SetUpClock();
  m2ts.engine.RestartClock(double((int64_t(1) << 30) + 5));
  NS_TS::CTSPacketHdr null(NS_TS::CTSPacketHdr::kNullPID);
  m2ts.engine.SendPacket(null.Finish(NS_TS::CTSPacketHdr::kStreamPacket));
  ASSERT_EQ(m2ts.out.bytes.size(), 192u);
  EXPECT_EQ((std::vector<uint8_t>(m2ts.out.bytes.begin(), m2ts.out.bytes.begin() + 5)),
            (std::vector<uint8_t>{0, 0, 0, 5, 0x47}));
}

TEST(M2muxScheduler, AFullQueueGivesUpOnStopAndBigTablesAreRefused) {
  // A producer on a full queue drives the scheduler, which cannot send (the other stream, the
  // PCR stream, has nothing yet), until the owner signals stop: PacketiseUnit returns instead
  // of waiting.
  Bench ts(2);
  auto& v = ts.Add(1, 1000000);
  ts.Add(2, 192000);
  ts.program.pcrPid = 1002;
  ASSERT_EQ(ts.engine.Start(0), S_OK);
  ts.out.stopAfter = 3;
  for (uint32_t i = 0; i < m2mux::CStreamSender::kPacketQueueCapacity; ++i) v.PacketiseUnit(ts.Unit(10, 1000000));
  EXPECT_EQ(v.Queue().FreeSlots(), 0u);
  v.PacketiseUnit(ts.Unit(10, 1000000));
  EXPECT_GT(ts.out.stopAsks, 3);
  EXPECT_EQ(v.Queue().FreeSlots(), 0u);
  // A PMT passing its 1,024-byte section is refused when streaming starts, and reported.
  Bench big(2);
  std::vector<uint8_t> info(63, 0x11);
  info[0] = 0x0A;
  info[1] = 61;
  for (int i = 0; i < 16; ++i) {
    auto& s = big.Add(2, 192000);
    s.Config().esInfo = info.data();
    s.Config().esInfoLength = 63;
  }
  EXPECT_EQ(big.engine.Start(0), E_FAIL);
  ASSERT_FALSE(big.out.faults.empty());
  EXPECT_NE(big.out.faults.back().find("PMT"), std::string::npos);
}

TEST(M2muxScheduler, DMBFormCarriesTheIODAndSLDescriptors) {
  for (int32_t other : {11, 1}) {
    Bench ts(2);
    ts.settings.dmbCompatibility = 1;
    ts.Add(10, 1000000);
    ts.Add(other, 128000);
    ASSERT_EQ(ts.engine.Start(0), S_OK);
    const NS_TS::CPMT& pmt = ts.program.pmt;
    if (other == 1) {
      // An MPEG-2 video stream: no DMB descriptors at all.
      EXPECT_EQ(ts.engine.DMB(), nullptr);
      EXPECT_EQ(pmt.programInfoLength, 0);
      ASSERT_EQ(pmt.streams.size(), 2u);
      EXPECT_EQ(pmt.streams[0].streamType, 0x1B);
      continue;
    }
    ASSERT_NE(ts.engine.DMB(), nullptr);
    EXPECT_EQ(pmt.programInfo[0], 0x1D);
    ASSERT_EQ(pmt.streams.size(), 4u);
    const std::vector<std::pair<int, int>> want = {{0x13, 0x111}, {0x13, 0x112}, {0x12, 1001}, {0x12, 1002}};
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(pmt.streams[k].streamType, want[k].first) << k;
      EXPECT_EQ(pmt.streams[k].elementaryPID, want[k].second) << k;
    }
    // The section reads back with its descriptors: SL ES_IDs 0x11, 0x12, 201, 101.
    SPL_TS::TSTablePMT parsed;
    ASSERT_TRUE(parsed.Parse(pmt.Bytes() + 1, pmt.Length() - 1));
    ASSERT_EQ(parsed.streams.size(), 4u);
    std::vector<int> ids;
    for (auto& e : parsed.streams) ids.push_back(e.descriptors[2] << 8 | e.descriptors[3]);
    EXPECT_EQ(ids, (std::vector<int>{0x11, 0x12, 201, 101}));
  }
}

// Every parameter at the ends of its range (stream values up to their 32-bit limits): the
// engine's arithmetic stays in range (UBSan stays silent) and the output keeps flowing.
TEST(M2muxScheduler, ParametersAtTheEndsOfTheirRanges) {
  struct Row {
    int32_t output, compat, pcrInterval, required, padding;
    int32_t bitrate, correct, pesSize, ebSize;
    int64_t duration;
  };
  const Row rows[] = {
      {2, 0, 10, 0, 0, 0, 0, 0, 0, 0},
      {2, 0, 100, 100000000, 1, INT32_MAX, INT32_MAX, 65535, INT32_MAX, 10000000},
      {3, 0, 10, 1, 1, INT32_MAX, 0, 1, 1, 1},
      {1, 1, 50, 0, 0, INT32_MAX, INT32_MAX, 0, INT32_MAX, 1},
      {1, 2, 50, 0, 0, 1, 1, 0, 0, 10000000},
      {1, 0, 50, 0, 0, 0, 0, 65535, 0, 0},
      {1, 0, 50, 0, 0, 8000000, 0, 40, 0, 400000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.output * 100 + r.compat * 10 + r.pesSize);
    Bench b(r.output);
    b.settings.compatibility = r.compat;
    b.settings.pcrInterval = r.pcrInterval;
    b.settings.requiredBitrate = r.required;
    b.settings.usePadding = r.padding;
    b.settings.allowMissingInputs = 1;
    for (int32_t type : {1, 10, 2, 3, 13}) {
      auto& s = b.Add(type, r.bitrate);
      s.Config().correctBitrate = r.correct;
      s.Config().pesPacketSize = r.pesSize;
      s.Config().correctEBSize = r.ebSize;
      s.PrepareRun();
      s.SetStoredFrameDuration(r.duration);
      s.StreamInfoComplete(r.duration);
      s.SetFrameDuration(r.duration);
      for (int k = 0; k < 3; ++k) s.PacketiseUnit(b.Unit(3000, 1000000 + k * 400000, k == 0 ? 0 : 1, size_t(k) * 3000));
    }
    ASSERT_EQ(b.engine.Start(0), S_OK);
    for (int k = 0; k < 2000; ++k) b.engine.RunSchedulerStep();
    EXPECT_FALSE(b.out.bytes.empty());
  }
}

}  // namespace
}  // namespace m2mux_test
