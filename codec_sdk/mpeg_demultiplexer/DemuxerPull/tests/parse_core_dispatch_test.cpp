// The data dispatcher's window, stop time and rate scaling, and the carriers' payload rules on
// hand-made packets, recorded where the dispatcher hands blocks to the pins.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "DCarriers.h"
#include "parse_core_support.h"
#include "mp4sys_test_util.h"
#include "ps_test_util.h"

using namespace parse_test;
using spl_ps_test::Bytes;

namespace {

SPL::StreamID Sid(uint8_t streamId, uint8_t sub = 0) {
  SPL::StreamID id{};
  id.streamId = streamId;
  id.subStreamId = sub;
  return id;
}

// A pin over a registry entry of its own, registered with the owner.
DMX::DemuxerPinOutput* MakePin(TestOwner& owner, const SPL::StreamID& id, DMX::SRStream** entry = nullptr) {
  auto* stream = new DMX::SRStreamPES(id, 64000);
  HRESULT hr = S_OK;
  auto* pin = new DMX::DemuxerPinOutputSimple(&owner, &hr, u"Pin", id, 0, stream);
  EXPECT_EQ(hr, S_OK);
  owner.AddPin(pin, stream);
  if (entry) *entry = stream;
  return pin;
}

Bytes Counting(size_t n, uint8_t first = 0) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

}  // namespace

TEST(ParseDispatcher, WindowStopTimeAndRate) {
  struct Row {
    const char* name;
    int64_t startPos, stopPos, stopTime;
    double rate;
    int64_t position;
    uint32_t length;
    int64_t pts;  // as a stream time: a first block of the stream comes before it at stream time 0
    // expected: delivered position and length (length 0: nothing), start, magnitude, end of stream
    int64_t gotPosition;
    uint32_t gotLength;
    int64_t gotStart;
    double gotMagnitude;
    bool ends;
  };
  const Row rows[] = {
      {"straddles the start position", 1000, kNone, kNone, 1.0, 900, 200, kNone, 1000, 100, kNone, 1.0, false},
      {"ends at the start position", 1000, kNone, kNone, 1.0, 800, 200, kNone, 0, 0, kNone, 1.0, false},
      {"begins at the start position", 1000, kNone, kNone, 1.0, 1000, 200, kNone, 1000, 200, kNone, 1.0, false},
      {"backward, reaches past the end", kNone, 1100, kNone, -1.0, 1000, 200, kNone, 1000, 100, kNone, 1.0, false},
      {"backward, at the end", kNone, 1100, kNone, -1.0, 1100, 200, kNone, 0, 0, kNone, 1.0, false},
      {"forward ignores the end", kNone, 1100, kNone, 1.0, 1000, 200, kNone, 1000, 200, kNone, 1.0, false},
      // (steps of one second stay under the default PTS jump threshold of 1.5 s)
      {"rate 2 halves the time", kNone, kNone, kNone, 2.0, 0, 10, 10000000, 0, 10, 5000000, 2.0, false},
      {"rate -1 keeps the time", kNone, kNone, kNone, -1.0, 0, 10, 10000000, 0, 10, 10000000, 1.0, false},
      {"past the stop time", kNone, kNone, 5000000, 1.0, 0, 10, 10000000, 0, 0, kNone, 1.0, true},
      {"at the stop time", kNone, kNone, 10000000, 1.0, 0, 10, 10000000, 0, 10, 10000000, 1.0, false},
      {"no time under a stop time", kNone, kNone, 10000000, 1.0, 0, 10, kNone, 0, 10, kNone, 1.0, false},
      {"empty block", kNone, kNone, kNone, 1.0, 0, 0, 20000000, 0, 0, kNone, 1.0, false},
  };
  const Bytes data = Counting(400);
  const int64_t kBase = 55555555;  // the stream's first presentation time
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TestOwner owner;
    owner.rate = r.rate;
    RecordingDispatcher d(&owner);
    DMX::SRStream* entry = nullptr;
    DMX::DemuxerPinOutput* pin = MakePin(owner, Sid(0xC0), &entry);
    entry->m_llSeekStartPos = r.startPos;
    entry->m_llSeekStopPos = r.stopPos;
    entry->m_rtStopTime = r.stopTime;
    d.Resync();  // the window is taken at the seek
    const bool lead = r.pts != kNone;
    if (lead) d.OnData(pin, 0, data.data(), 8, 1, kBase, kNone);
    d.OnData(pin, r.position, data.data(), r.length, 1, lead ? kBase + r.pts : kNone, kNone);
    EXPECT_EQ(d.ended.count(pin) != 0, r.ends);
    const size_t before = lead ? 1 : 0;
    if (r.gotLength == 0) {
      EXPECT_EQ(d.got.size(), before);
      continue;
    }
    ASSERT_EQ(d.got.size(), before + 1);
    const Delivery& g = d.got[before];
    EXPECT_EQ(g.position, r.gotPosition);
    ASSERT_EQ(g.bytes.size(), r.gotLength);
    EXPECT_EQ(g.bytes[0], data[size_t(r.gotPosition - r.position)]);  // the cut head is gone
    EXPECT_EQ(g.start, r.gotStart);
    EXPECT_EQ(g.magnitude, r.gotMagnitude);
    EXPECT_TRUE(g.startValid);
  }
}

TEST(ParseDispatcher, StopTimeEndsThePinOnce) {
  TestOwner owner;
  RecordingDispatcher d(&owner);
  DMX::SRStream* entry = nullptr;
  DMX::DemuxerPinOutput* pin = MakePin(owner, Sid(0xE0), &entry);
  DMX::DemuxerPinOutput* other = MakePin(owner, Sid(0xC0));
  entry->m_rtStopTime = 15000000;
  d.Resync();
  const Bytes data = Counting(16);
  // Stream times count from each stream's first presentation time.
  d.OnData(pin, 0, data.data(), 16, 1, 90000000, kNone);
  d.OnData(pin, 16, data.data(), 16, 1, 100000000, kNone);
  d.OnData(pin, 32, data.data(), 16, 1, 110000000, kNone);  // ends the pin
  d.OnData(pin, 48, data.data(), 16, 1, 120000000, kNone);  // dropped: the pin has ended
  d.OnData(pin, 64, data.data(), 16, 0, kNone, kNone);
  d.OnData(other, 0, data.data(), 16, 1, 130000000, kNone);  // another stream goes on
  EXPECT_EQ(d.ended[pin], 1);
  ASSERT_EQ(d.got.size(), 3u);
  EXPECT_EQ(d.got[0].pin, pin);
  EXPECT_EQ(d.got[1].start, 10000000);
  EXPECT_EQ(d.got[2].pin, other);
  d.OnData(nullptr, 0, data.data(), 16, 1, kNone, kNone);  // no pin: nothing
  EXPECT_EQ(d.got.size(), 3u);
}

// OnData reads the window the last Resync copied, never the registry fields that navigation
// rewrites on another thread while it searches.
TEST(ParseDispatcher, WindowTakenAtResync) {
  TestOwner owner;
  RecordingDispatcher d(&owner);
  DMX::SRStream* entry = nullptr;
  DMX::DemuxerPinOutput* pin = MakePin(owner, Sid(0xC0), &entry);
  const Bytes data = Counting(100);
  entry->m_llSeekStartPos = 1000;  // not taken yet
  d.OnData(pin, 0, data.data(), 100, 0, kNone, kNone);
  d.Resync();
  entry->m_llSeekStartPos = 0;  // a search in progress
  d.OnData(pin, 100, data.data(), 100, 0, kNone, kNone);  // before the taken start: dropped
  d.OnData(pin, 950, data.data(), 100, 0, kNone, kNone);  // cut at 1000
  ASSERT_EQ(d.got.size(), 2u);
  EXPECT_EQ(d.got[0].position, 0);
  EXPECT_EQ(d.got[1].position, 1000);
  EXPECT_EQ(d.got[1].bytes.size(), 50u);
  d.Clear();  // a disconnection forgets the windows
  d.OnData(pin, 100, data.data(), 100, 0, kNone, kNone);
  EXPECT_EQ(d.got.size(), 3u);
}

// A seek before any data of a stream passed (it has no time supervisor yet): the stream's first
// timed block still takes the seek's time reference pair (its PTS against the target).
TEST(ParseDispatcher, FirstSeekTakesTheTimeReference) {
  TestOwner owner;
  RecordingDispatcher d(&owner);
  DMX::SRStream* entry = nullptr;
  DMX::DemuxerPinOutput* pin = MakePin(owner, Sid(0xC0), &entry);
  entry->m_rtSyncPTS = 40000000;
  entry->m_rtSyncTime = -2600000;  // the packet begins 260 ms before the target
  d.Resync();
  const Bytes data = Counting(16);
  d.OnData(pin, 0, data.data(), 16, 1, 40000000, kNone);
  d.OnData(pin, 16, data.data(), 16, 1, 40240000, kNone);
  ASSERT_EQ(d.got.size(), 2u);
  EXPECT_EQ(d.got[0].start, -2600000);
  EXPECT_EQ(d.got[1].start, -2600000 + 240000);
}

namespace {

// One PES packet of stream `sid` cut at `firstBlock` bytes: OnPacket over the first part, then
// AddData over the rest, optionally with a reset in between.
struct PesRun {
  TestOwner owner;
  RecordingDispatcher d{&owner};
  DMX::DemuxerPinOutput* pin = nullptr;
  std::unique_ptr<DMX::DPSPESStream> carrier;
  Bytes packet;
  SPL_PS::PSPesPacket header;
  SPL::BaseEventParser<SPL_PS::PSPesPacket> event;
  SPL::ConsumeResult record{};
  static constexpr int64_t kAt = 5000;

  PesRun(uint8_t sid, const Bytes& payload, int64_t pts, uint32_t skip) {
    const SPL::StreamID id = sid == 0xBD ? Sid(0xBD, payload.empty() ? 0 : payload[0]) : Sid(sid);
    pin = MakePin(owner, id);
    carrier.reset(new DMX::DPSPESStream(id, nullptr, &d, pin, skip));
    spl_ps_test::Pes(packet, sid, payload, pts);
    EXPECT_TRUE(header.Parse(packet.data(), uint32_t(packet.size()), 1));
  }
  void Packet(uint32_t firstBlock) {
    event.Set(&header, kAt, packet.data(), firstBlock, 0);
    EXPECT_TRUE(carrier->OnPacket(&event, &record));
  }
  void Rest(uint32_t firstBlock) {
    carrier->AddData(kAt + firstBlock, packet.data() + firstBlock, uint32_t(packet.size()) - firstBlock, &record, 0);
  }
};

}  // namespace

TEST(ParseCarriers, PesPacketAcrossBlocks) {
  const Bytes payload = Counting(100, 1);
  const uint32_t header = 14;  // with a PTS
  struct Row {
    const char* name;
    uint32_t firstBlock;
    bool reset;
    size_t deliveries;
  };
  const Row rows[] = {
      {"payload in both blocks", header + 26, false, 2},
      {"header ends at the block end", header, false, 1},
      {"a reset between the blocks", header + 26, true, 1},
      {"header only, then a reset", header, true, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PesRun run(0xC0, payload, 900000, 0);
    run.Packet(r.firstBlock);
    if (r.reset) run.carrier->Reset();
    run.Rest(r.firstBlock);
    ASSERT_EQ(run.d.got.size(), r.deliveries);
    if (r.deliveries == 0) continue;
    const Delivery& first = run.d.got[0];
    // The packet's PTS goes with its first payload byte, whichever block holds it (the
    // stream's first time is stream time 0).
    EXPECT_EQ(first.start, 0);
    EXPECT_TRUE(first.startValid);
    EXPECT_EQ(first.position, PesRun::kAt + header);
    if (r.reset) {
      // After the reset nothing is taken as the continuation of the packet from before it.
      EXPECT_EQ(first.bytes.size(), r.firstBlock - header);
      continue;
    }
    EXPECT_EQ(run.d.Payload(run.pin), payload);
    if (r.deliveries == 2) {
      EXPECT_FALSE(run.d.got[1].startValid);
      EXPECT_EQ(run.d.got[1].start, kNone);
      EXPECT_EQ(run.d.got[1].position, PesRun::kAt + r.firstBlock);
    }
  }
}

TEST(ParseCarriers, PrivateStreamHeaderSkip) {
  for (size_t n : {4u, 5u, 12u}) {
    SCOPED_TRACE(n);
    Bytes payload = Counting(n, 0x80);  // sub-stream id 0x80 first
    PesRun run(0xBD, payload, -1, 4);
    run.Packet(uint32_t(run.packet.size()));
    if (n <= 4) {
      EXPECT_TRUE(run.d.got.empty());  // nothing behind the sub-stream header
      continue;
    }
    ASSERT_EQ(run.d.got.size(), 1u);
    EXPECT_EQ(run.d.got[0].bytes, Bytes(payload.begin() + 4, payload.end()));
    EXPECT_EQ(run.d.got[0].position, PesRun::kAt + 9 + 4);
    EXPECT_EQ(run.d.got[0].start, kNone);
  }
}

TEST(ParseCarriers, PackHeaderAnchorsOnlyWiden) {
  DMX::DPSProgramStream ps;
  auto pack = [&](int64_t position, uint64_t scr) {
    SPL_PS::PSPackHeader h;
    h.scrBase = scr;
    uint8_t bytes[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};
    SPL::BaseEventParser<SPL_PS::PSPackHeader> e;
    e.Set(&h, position, bytes, sizeof(bytes), 0);
    SPL::ConsumeResult r{};
    EXPECT_TRUE(ps.OnPackHeader(&e, &r));
  };
  EXPECT_FALSE(ps.GetFirstAnchor().IsValid());
  pack(20000, 9000);
  EXPECT_EQ(ps.GetFirstAnchor().position, 20000);
  EXPECT_EQ(ps.GetLastAnchor().time, 1000000);
  pack(40000, 18000);
  pack(10000, 4500);  // a backward seek: the first anchor moves down, the last stays
  pack(30000, 99999);
  EXPECT_EQ(ps.GetFirstAnchor().position, 10000);
  EXPECT_EQ(ps.GetFirstAnchor().time, 500000);
  EXPECT_EQ(ps.GetLastAnchor().position, 40000);
  EXPECT_EQ(ps.GetLastAnchor().time, 2000000);
  // Without a dispatcher no stream is created.
  EXPECT_EQ(ps.CreateStreamDetector(Sid(0xE0), SPL::KIND_VIDEO), nullptr);
}

// MPEG-4 sync-layer packets inside PES packets: the payload behind the SL header, stamped with
// the packet's position and the composition time stamp (none without one, still a start); a
// header that does not parse drops the packet's payload.
TEST(ParseCarriers, SyncLayerPackets) {
  TestOwner owner;
  RecordingDispatcher d(&owner);
  const SPL::StreamID id = [] {
    SPL::StreamID i{};
    i.Set(1, 0xE0, 0, 0x101, 1);
    return i;
  }();
  DMX::DemuxerPinOutput* pin = MakePin(owner, id);
  DMX::DPSPESStreamSL carrier(id, nullptr, &d, pin, 0, spl_mp4sys_test::TimedConfig());
  int64_t at = 10000;
  auto packet = [&](const Bytes& slHeader, size_t payloadSize) {
    Bytes payload = slHeader;
    const Bytes body = Counting(payloadSize, 7);
    payload.insert(payload.end(), body.begin(), body.end());
    Bytes pes;
    spl_ps_test::Pes(pes, 0xE0, payload, 900000);
    SPL_PS::PSPesPacket h;
    EXPECT_TRUE(h.Parse(pes.data(), uint32_t(pes.size()), 1));
    SPL::BaseEventParser<SPL_PS::PSPesPacket> e;
    e.Set(&h, at, pes.data(), uint32_t(pes.size()), 0);
    SPL::ConsumeResult r{};
    EXPECT_TRUE(carrier.OnPacket(&e, &r));
    at += int64_t(pes.size());
  };
  packet(spl_mp4sys_test::TimedHeader(90000), 20);  // CTS 1 s
  packet(spl_mp4sys_test::TimedHeader(90000 + 45000), 30);  // CTS 1.5 s
  packet({0xC0}, 10);  // start and end, no time stamps
  const Bytes cut = spl_mp4sys_test::TimedHeader(0);
  packet(Bytes(cut.begin(), cut.begin() + 2), 0);  // the header runs past the payload
  ASSERT_EQ(d.got.size(), 3u);
  EXPECT_EQ(d.got[0].position, 10000);  // the packet's position
  EXPECT_EQ(d.got[0].bytes, Counting(20, 7));
  EXPECT_EQ(d.got[0].start, 0);  // the stream's first time
  EXPECT_EQ(d.got[1].start, 5000000);
  EXPECT_EQ(d.got[1].bytes.size(), 30u);
  EXPECT_EQ(d.got[2].start, kNone);
  EXPECT_TRUE(d.got[2].startValid);
  EXPECT_EQ(d.got[2].bytes, Counting(10, 7));
}

// An MPEG-1 system packet whose header ends at the block end: its PTS is lost, the continuation
// goes out with start flag 0 and no time; a whole packet is stamped at the packet's position.
TEST(ParseCarriers, SystemPacketAcrossBlocks) {
  TestOwner owner;
  RecordingDispatcher d(&owner);
  DMX::DemuxerPinOutput* pin = MakePin(owner, Sid(0xC0));
  DMX::DSSESStream carrier(Sid(0xC0), nullptr, &d, pin, 4);  // the skip is not used
  const Bytes payload = Counting(60, 3);
  Bytes packet;
  spl_ps_test::Packet1(packet, 0xC0, payload, 90000);
  SPL_SS::SSHdrPacket h;
  ASSERT_TRUE(h.Parse(packet.data(), uint32_t(packet.size())));
  SPL::BaseEventParser<SPL_SS::SSHdrPacket> e;
  SPL::ConsumeResult r{};
  const uint32_t header = 11;  // start code, length and the 5-byte PTS
  e.Set(&h, 2000, packet.data(), header, 0);
  ASSERT_TRUE(carrier.OnPacket(&e, &r));
  EXPECT_TRUE(d.got.empty());
  carrier.AddData(2000 + header, packet.data() + header, uint32_t(packet.size()) - header, &r, 0);
  ASSERT_EQ(d.got.size(), 1u);
  EXPECT_EQ(d.got[0].bytes, payload);
  EXPECT_FALSE(d.got[0].startValid);
  EXPECT_EQ(d.got[0].start, kNone);
  EXPECT_EQ(d.got[0].position, 2000 + header);

  r = SPL::ConsumeResult{};
  e.Set(&h, 5000, packet.data(), uint32_t(packet.size()), 0);
  ASSERT_TRUE(carrier.OnPacket(&e, &r));
  ASSERT_EQ(d.got.size(), 2u);
  EXPECT_EQ(d.got[1].position, 5000);  // the packet start, not the payload's
  EXPECT_EQ(d.got[1].bytes, payload);
  EXPECT_TRUE(d.got[1].startValid);
  EXPECT_EQ(d.got[1].start, 0);
}
