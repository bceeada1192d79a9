// Header parses, the state sequences of the three containers, program stream maps, PVA and
// the copy of detected streams, on hand-made bytes.
#include <gtest/gtest.h>

#include <random>

#include "ps_test_util.h"
#include "spl_test/feed.h"

namespace {

using namespace spl_ps_test;

TEST(PsHeaders, PackAndSystemHeaders) {
  Bytes pack;
  Pack(pack);
  SPL_PS::PSPackHeader h;
  EXPECT_TRUE(h.Parse(pack.data(), uint32_t(pack.size())));
  EXPECT_FALSE(h.Parse(pack.data(), 13));
  // SCR bits 32..30 set, the rest 0.
  pack[4] = 0x7C;
  ASSERT_TRUE(h.Parse(pack.data(), uint32_t(pack.size())));
  EXPECT_EQ(h.scrBase, 0x1C0000000ull);
  pack[8] &= ~0x04;  // the marker after SCR [14..0] is not tested
  EXPECT_TRUE(h.Parse(pack.data(), uint32_t(pack.size())));
  pack[9] &= ~0x01;  // the one after the extension is
  EXPECT_FALSE(h.Parse(pack.data(), uint32_t(pack.size())));

  Bytes mpeg1;
  Pack1(mpeg1);
  EXPECT_FALSE(h.Parse(mpeg1.data(), 14));
  SPL_SS::SSHdrPack h1;
  EXPECT_TRUE(h1.Parse(mpeg1.data(), uint32_t(mpeg1.size())));
  mpeg1[4] = 0x2F;
  ASSERT_TRUE(h1.Parse(mpeg1.data(), uint32_t(mpeg1.size())));
  EXPECT_EQ(h1.scr >> 30, 7u);

  // A system header with 40 stream entries keeps 32.
  Bytes sys = {0, 0, 1, 0xBB, 0, 0, 0x80, 0x01, 0x01, 0x04, 0xE1, 0xFF};
  for (int i = 0; i < 40; ++i) Append(sys, {uint8_t(0xC0 + (i & 31)), 0xE0, 0x20});
  sys[4] = uint8_t((sys.size() - 6) >> 8);
  sys[5] = uint8_t(sys.size() - 6);
  SPL_PS::PSHdrSysPack s;
  ASSERT_TRUE(s.Parse(sys.data(), uint32_t(sys.size())));
  EXPECT_EQ(s.streamCount, 32);
  EXPECT_EQ(s.streamIds[31], 0xDF);
  EXPECT_FALSE(s.Parse(sys.data(), uint32_t(sys.size() - 1)));
  sys[13] = 0xA0;  // fixed bits '10' in the first entry
  EXPECT_FALSE(s.Parse(sys.data(), uint32_t(sys.size())));
  EXPECT_EQ(s.streamCount, 0);
}

TEST(PsHeaders, PesPackets) {
  SPL_PS::PSPesPacket p;
  const Bytes padding = {0, 0, 1, 0xBE, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(p.Parse(padding.data(), uint32_t(padding.size()), 1));
  EXPECT_FALSE(p.IsValid());
  EXPECT_EQ(p.GetHeaderSize(), 6u);
  const Bytes private2 = {0, 0, 1, 0xBF, 0, 0x10, 1, 0, 0};
  ASSERT_TRUE(p.Parse(private2.data(), uint32_t(private2.size()), 1));
  EXPECT_EQ(p.subStreamId, 1);
  Bytes ps1 = {0, 0, 1, 0xBD, 0, 20, 0x81, 0x80, 5};
  Stamp(ps1, 0x20, 0);
  Append(ps1, {0x80, 1, 0, 1, 0, 0});
  ASSERT_TRUE(p.Parse(ps1.data(), uint32_t(ps1.size()), 1));
  EXPECT_EQ(p.subStreamId, 0x80);
  EXPECT_TRUE(p.HasPTS());
  EXPECT_EQ(p.GetPTS(), 0);
  ASSERT_TRUE(p.Parse(ps1.data(), 14, 1));  // only the header: no sub-stream id
  EXPECT_EQ(p.subStreamId, 0);
  ps1[9] = 0x31;  // '0011' with PTS only
  ASSERT_TRUE(p.Parse(ps1.data(), uint32_t(ps1.size()), 1));
  EXPECT_FALSE(p.HasPTS());
  const uint8_t top[5] = {0x2F, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(SPL_PS::PSPesPacket::StampValue(top), 0x1FFFFFFFFll);
  const Bytes mpeg1 = {0, 0, 1, 0xE0, 0x07, 0xD0, 0xFF, 0x0F, 0, 0};
  EXPECT_FALSE(p.Parse(mpeg1.data(), uint32_t(mpeg1.size()), 1));
  ASSERT_TRUE(p.Parse(private2.data(), uint32_t(private2.size()), 1));
  EXPECT_EQ(p.GetPacketSize(), 22u);
  EXPECT_FALSE(p.Parse((const uint8_t*)"\0\0\1\xB9\0\0\0\0\0", 9, 1));
}

TEST(PsHeaders, Mpeg1PacketsAndPva) {
  SPL_SS::SSHdrPacket h;
  Bytes p = {0, 0, 1, 0xE0, 0, 40, 0xFF, 0xFF, 0x60, 0x00};
  Stamp(p, 0x30, 100);
  Stamp(p, 0x10, 90);
  p.resize(46);
  ASSERT_TRUE(h.Parse(p.data(), uint32_t(p.size())));
  EXPECT_EQ(h.payloadOffset, 20u);
  EXPECT_TRUE(h.hasPTS && h.hasDTS);
  EXPECT_EQ(h.pts, 100u);
  EXPECT_EQ(h.dts, 90u);
  const Bytes plain = {0, 0, 1, 0xC0, 0, 10, 0x0F, 1, 2, 3};
  ASSERT_TRUE(h.Parse(plain.data(), uint32_t(plain.size())));
  EXPECT_EQ(h.payloadOffset, 7u);
  const Bytes unbounded = {0, 0, 1, 0xC0, 0, 0, 0x00, 1};
  ASSERT_TRUE(h.Parse(unbounded.data(), uint32_t(unbounded.size())));
  EXPECT_EQ(h.payloadOffset, 6u);
  Bytes badMarker = {0, 0, 1, 0xE0, 0, 10};
  Stamp(badMarker, 0x20, 0);
  badMarker[10] &= 0xFE;
  EXPECT_FALSE(h.Parse(badMarker.data(), uint32_t(badMarker.size())));
  EXPECT_FALSE(h.Parse(p.data(), 12));  // cut inside the time stamps

  SPL_PVA::PVAHdr v;
  const Bytes video = {0x41, 0x56, 0x01, 0x05, 0x55, 0x10, 0x12, 0x34, 0x00, 0x01, 0x5F, 0x90};
  ASSERT_TRUE(v.Parse(video.data(), uint32_t(video.size())));
  EXPECT_EQ(v.counter, 5);
  EXPECT_EQ(v.pts, 0x15F90u);
  EXPECT_EQ(v.headerSize, 12u);
  EXPECT_EQ(v.payloadSize, 0x1230u);
  EXPECT_EQ(v.packetSize, 0x123Cu);
  EXPECT_FALSE(v.Parse(video.data(), 11));
  const Bytes audio = {0x41, 0x56, 0x02, 0x07, 0x55, 0x00, 0x00, 0x64};
  ASSERT_TRUE(v.Parse(audio.data(), uint32_t(audio.size())));
  EXPECT_EQ(v.headerSize, 8u);
  EXPECT_EQ(v.packetSize, 108u);
  // A timed video packet whose length cannot hold the time stamp is refused.
  const Bytes shortTimed = {0x41, 0x56, 0x01, 0x00, 0x55, 0x10, 0x00, 0x02, 0, 0, 0, 0};
  EXPECT_FALSE(v.Parse(shortTimed.data(), uint32_t(shortTimed.size())));
}

// A map with the entries (stream type, stream id, descriptor bytes).
Bytes Map(const std::vector<std::tuple<uint8_t, uint8_t, Bytes>>& entries) {
  Bytes es;
  for (auto& [type, id, info] : entries) {
    Append(es, {type, id, uint8_t(info.size() >> 8), uint8_t(info.size())});
    es.insert(es.end(), info.begin(), info.end());
  }
  const uint32_t length = 10 + uint32_t(es.size());
  Bytes m = {0, 0, 1, 0xBC, uint8_t(length >> 8), uint8_t(length), 0xE0, 0xFF, 0, 0,
             uint8_t(es.size() >> 8), uint8_t(es.size())};
  m.insert(m.end(), es.begin(), es.end());
  Append(m, {0, 0, 0, 0});  // CRC, not checked
  return m;
}

Bytes Reg(const char* id) { return {5, 4, uint8_t(id[0]), uint8_t(id[1]), uint8_t(id[2]), uint8_t(id[3])}; }

TEST(PsHeaders, MapsAndDescriptors) {
  SPL_PS::PSMap m;
  Bytes two = Map({{0x81, 0xBD, {5, 4, 'A', 'C', '-', '3'}}, {0x02, 0xE0, {}}});
  ASSERT_TRUE(m.Parse(two.data(), uint32_t(two.size())));
  ASSERT_EQ(m.entries.size(), 2u);
  EXPECT_EQ(m.entries[1].streamType, 0x02);
  EXPECT_EQ(m.entries[1].streamId, 0xE0);
  EXPECT_EQ(m.entries[0].infoLength, 6);
  EXPECT_NE(m.entries[0].info, two.data() + 16);
  EXPECT_FALSE(m.Parse(two.data(), uint32_t(two.size() - 5)));

  Bytes empty = Map({});
  ASSERT_TRUE(m.Parse(empty.data(), uint32_t(empty.size())));
  EXPECT_TRUE(m.entries.empty());
  empty[4] = 0x03, empty[5] = 0xFB;  // 1019
  EXPECT_FALSE(m.Parse(empty.data(), uint32_t(empty.size())));
  empty[5] = 0xFA;
  EXPECT_TRUE(m.Parse(empty.data(), uint32_t(empty.size())));
  // An entry whose descriptors reach past the elementary stream map.
  Bytes over = Map({{0x02, 0xE0, {1, 0}}});
  over[15] = 9;
  EXPECT_FALSE(m.Parse(over.data(), uint32_t(over.size())));

  SPL_PS::PSMapDescriptors d;
  Bytes loop = Reg("DTS2");
  Append(loop, {0x6A, 1, 0});
  ASSERT_TRUE(d.Parse(loop.data(), uint32_t(loop.size())));
  EXPECT_EQ(d.kinds, (std::vector<uint32_t>{1, 6}));
  EXPECT_TRUE(d.Has(6));
  EXPECT_FALSE(d.Has(0));
  const Bytes shortReg = {5, 3, 'A', 'C', '-'};
  EXPECT_FALSE(SPL_PS::PSMapDescriptors().Parse(shortReg.data(), uint32_t(shortReg.size())));
  EXPECT_FALSE(SPL_PS::PSMapDescriptors().Parse(nullptr, 0));
}

using PSLog = StateLog<SPL_PS::E_ProgramStreamState>;

struct PsFixture {
  SPL_PS::PSProgramStreamProcessor proc;
  PSLog log;
  PsFixture() { proc.GetStream().Subscribe(&log); }
  SPL_PS::PSProgramStream& c() { return proc.GetStream(); }
  void Feed(const Bytes& b) { spl_test::FeedLikeDataParser(proc, b.data(), b.size()); }
};

const Bytes kPayload(40, 0x11);

TEST(PsContainer, StateSequences) {
  PsFixture f;
  Bytes b;
  Pack(b);
  const Bytes sys = {0, 0, 1, 0xBB, 0, 6, 0x80, 0x01, 0x01, 0x04, 0xE1, 0x7F};
  b.insert(b.end(), sys.begin(), sys.end());
  Pes(b, 0xE0, kPayload, 0);
  Pes(b, 0xE0, kPayload);
  Pes(b, 0xC0, kPayload, 0);
  Pes(b, 0xE0, kPayload);
  Pes(b, 0xBD, Bytes{0x80, 1, 0, 1, 0, 0});
  Pes(b, 0xBD, Bytes{0x81, 1, 0, 1, 0, 0});
  Pes(b, 0xBE, Bytes(20, 0xFF));
  Pes(b, 0xBF, Bytes{0, 1, 2});
  Pes(b, 0xBF, Bytes{1, 1, 2});
  b.insert(b.end(), 40, 0);  // the tail the parser keeps
  f.Feed(b);
  using V = std::vector<int>;
  // pack, system; first 0xE0 (0 only); second 0xE0; 0xC0 (0, 4 to none, silently current);
  // 0xE0 again; private stream 1 twice (one stream); padding; private stream 2 twice.
  EXPECT_EQ(f.log.States(), (V{1, 2, 0, 0, 0, 4, 0, 4, 0, 4, 0, 0, 4, 0, 4, 0}));
  auto& d = f.c().GetDetectors();
  ASSERT_EQ(d.size(), 5u);
  SPL::StreamID id;
  id.Set(0, 0xBD, 0, 0, 0);
  ASSERT_TRUE(d.count(id));
  EXPECT_EQ(d.at(id)->GetExpectedKind(), SPL::KIND_PRIVATE_STREAM_1);
  EXPECT_EQ(d.at(id)->GetSubStreams().size(), 2u);
  id.streamId = 0xBE;
  EXPECT_EQ(d.at(id)->GetExpectedKind(), SPL::KIND_PADDING);
  id.streamId = 0xE0;
  EXPECT_EQ(d.at(id)->GetExpectedKind(), SPL::KIND_VIDEO);
  // Both private stream 2 packets reached the one detector (sub-stream ids 0 and 1).
  EXPECT_EQ(f.c().GetCurrentStream(), static_cast<SPL_PS::PSPESStream*>(d.at(SPL::StreamID{0, 0xBF, 0, 0, 0})));
}

TEST(PsContainer, RoutingToTypedStreams) {
  SPL_PS::PSProgramStream c;
  PSLog log;
  c.Subscribe(&log);
  // A typed stream for (0xBD, 0x80) takes its packets; 0x81 still goes to the detector.
  auto* typed = new SPL_PS::PSPESStream(SPL::StreamID{0, 0xBD, 0x80, 0, 0}, nullptr);
  c.AddStream(typed);
  EXPECT_EQ(log.States(), (std::vector<int>{3}));
  c.AddStream(nullptr);
  EXPECT_EQ(log.log.size(), 1u);
  SPL_PS::PSProgramStreamParserConsumer consumer;
  Bytes b;
  Pes(b, 0xBD, Bytes{0x80, 1, 0, 1});
  SPL::ConsumeResult r;
  c.OnEvent(consumer.ParseAtSync(0, b.data(), uint32_t(b.size())), &r);
  EXPECT_EQ(c.GetCurrentStream(), typed);
  EXPECT_EQ(r.consumed, int32_t(b.size()));
  b[9] = 0x81;
  c.OnEvent(consumer.ParseAtSync(0, b.data(), uint32_t(b.size())), &r);
  ASSERT_EQ(c.GetDetectors().size(), 1u);
  EXPECT_EQ(c.GetCurrentStream(), static_cast<SPL_PS::PSPESStream*>(c.GetDetectors().begin()->second));
  // A typed (0xE0, 0) takes packets whatever sub-stream id they came with.
  SPL::StreamID v{0, 0xE0, 5, 7, 1};
  auto* video = new SPL_PS::PSPESStream(SPL::StreamID{0, 0xE0, 0, 0, 0}, nullptr);
  c.AddStream(video);
  c.ResolveStreamID(v);
  EXPECT_EQ(v.subStreamId, 0);
  EXPECT_EQ(v.pid, 0u);
  EXPECT_EQ(c.FindStream(v), video);
  // RemoveChild drops every entry holding the child.
  c.RemoveChild(typed);
  EXPECT_EQ(c.FindStream(SPL::StreamID{0, 0xBD, 0x80, 0, 0}), static_cast<SPL_PS::PSPESStream*>(c.GetDetectors().begin()->second));
  typed->Release();
  c.Release();
}

TEST(PsContainer, ProgramStreamMapKinds) {
  struct Row {
    uint8_t type, id;
    Bytes info;
    int kind;
  };
  Bytes malformed = Reg("AC-3");
  Append(malformed, {0x1C, 9});  // cut: the kinds before it count
  const Row rows[] = {
      {0x81, 0xBD, Reg("AC-3"), SPL::KIND_AC3},
      {0x11, 0xC0, {0x1C, 0}, SPL::KIND_AAC_LATM},
      {0x0F, 0xC1, {0x1C, 0}, SPL::KIND_AAC_ADTS},
      {0x06, 0xBF, Reg("BSSD"), SPL::KIND_AES3},
      {0x06, 0xE1, {0x59, 0}, SPL::KIND_SUBPICTURE},
      {0xEA, 0xE2, Reg("VC-1"), SPL::KIND_VC1},
      {0x06, 0xE3, Reg("DTS1"), SPL::KIND_VIDEO},
      {0x02, 0xBE, {}, SPL::KIND_PADDING},
      {0x06, 0xC2, malformed, SPL::KIND_AC3},
  };
  std::vector<std::tuple<uint8_t, uint8_t, Bytes>> entries;
  for (const Row& r : rows) entries.emplace_back(r.type, r.id, r.info);
  Bytes b;
  Pack(b);
  Pes(b, 0xE0, kPayload);  // known before the map: not announced again
  const Bytes map = Map(entries);
  b.insert(b.end(), map.begin(), map.end());
  Pes(b, 0xE0, kPayload);
  b.insert(b.end(), 40, 0);
  PsFixture f;
  f.Feed(b);
  EXPECT_EQ(f.log.States(), (std::vector<int>{1, 0, 5, 0}));  // the map changes no current stream
  for (const Row& r : rows) {
    const auto& d = f.c().GetDetectors();
    auto it = d.find(SPL::StreamID{0, r.id, 0, 0, 0});
    ASSERT_NE(it, d.end()) << int(r.id);
    EXPECT_EQ(it->second->GetExpectedKind(), r.kind) << int(r.id);
  }
  EXPECT_EQ(f.c().GetDetectors().at(SPL::StreamID{0, 0xE0, 0, 0, 0})->GetExpectedKind(), SPL::KIND_VIDEO);

  // A map without entries still signals.
  PsFixture g;
  Bytes e;
  const Bytes none = Map({});
  e.insert(e.end(), none.begin(), none.end());
  e.insert(e.end(), 40, 0);
  g.Feed(e);
  EXPECT_EQ(g.log.States(), (std::vector<int>{5}));

  SPL_PS::PSMapDescriptors k;
  EXPECT_FALSE(g.c().IsSupportedStreamType(0x06, k));
  EXPECT_TRUE(g.c().IsSupportedStreamType(0x81, k));
  const Bytes ac3 = Reg("AC-3");
  k.Parse(ac3.data(), uint32_t(ac3.size()));
  EXPECT_TRUE(g.c().IsSupportedStreamType(0x06, k));
  EXPECT_FALSE(g.c().IsSupportedStreamType(0xEA, k));
}

TEST(SsContainer, FirstPacketIsNotMadeCurrent) {
  SPL_SS::SSSystemStreamProcessor proc;
  StateLog<SPL_SS::E_SystemStreamState> log;
  proc.GetStream().Subscribe(&log);
  Bytes b;
  Pack1(b);
  Packet1(b, 0xE0, kPayload, 0);
  Packet1(b, 0xE0, kPayload);
  Packet1(b, 0xBD, kPayload);
  Packet1(b, 0xE0, kPayload);
  b.insert(b.end(), 40, 0);
  spl_test::FeedLikeDataParser(proc, b.data(), b.size());
  // pack; first 0xE0 (0 only, not current); second makes it current (4); private stream 1
  // gets no stream (4 to none); 0xE0 again.
  EXPECT_EQ(log.States(), (std::vector<int>{1, 0, 0, 4, 0, 4, 0, 4}));
  EXPECT_EQ(proc.GetStream().GetDetectors().size(), 1u);
  // The payload event of a packet carries the packet's own position.
  auto* d = proc.GetStream().GetDetectors().begin()->second;
  EXPECT_EQ(d->GetPayloadEvent().GetPosition(), int64_t(12 + 51 + 47 + 47));
  EXPECT_EQ(d->GetPayloadEvent().GetSize(), kPayload.size());
}

TEST(PvaContainer, PacketsStreamsAndAudioPts) {
  SPL_PVA::PVAStreamProcessor proc;
  StateLog<SPL_PVA::E_PVAStreamState> log;
  proc.GetStream().Subscribe(&log);
  Bytes audioPayload = {0, 0, 1, 0xC0, 0, 12, 0x81, 0x80, 5};
  Stamp(audioPayload, 0x20, 0);
  Append(audioPayload, {9, 9, 9});
  Bytes b;
  Pva(b, 1, 0, kPayload, 3600);
  Pva(b, 1, 1, kPayload);
  Pva(b, 2, 0, audioPayload);
  Pva(b, 2, 1, kPayload);
  b.insert(b.end(), 60, 0);
  spl_test::FeedLikeDataParser(proc, b.data(), b.size());
  // New streams become current silently; a change signals 2.
  EXPECT_EQ(log.States(), (std::vector<int>{0, 0, 0, 2, 0}));
  auto& d = proc.GetStream().GetDetectors();
  ASSERT_EQ(d.size(), 2u);
  auto* video = d.at(SPL::StreamID{0, 1, 0, 0, 0});
  auto* audio = d.at(SPL::StreamID{0, 2, 0, 0, 0});
  EXPECT_EQ(video->GetExpectedKind(), SPL::KIND_VIDEO);
  EXPECT_EQ(audio->GetExpectedKind(), SPL::KIND_MPEG_AUDIO);
  // The last audio packet had no PES header: no PTS, payload from byte 8.
  EXPECT_EQ(audio->GetAudioPTS(), SPL_PVA::PVAEStream::kNoTime);
  EXPECT_EQ(audio->GetPayloadEvent().GetSize(), kPayload.size());
  // The one before: the PES header goes, its PTS is kept.
  SPL_PVA::PVAEStream carrier(SPL::StreamID{0, 2, 0, 0, 0}, nullptr);
  Bytes one;
  Pva(one, 2, 0, audioPayload);
  SPL_PVA::PVAParserConsumer consumer;
  SPL::ConsumeResult r;
  carrier.OnEvent(consumer.ParseAtSync(100, one.data(), uint32_t(one.size())), &r);
  EXPECT_EQ(carrier.GetAudioPTS(), 0);
  EXPECT_EQ(carrier.GetPayloadEvent().GetData(), one.data() + 8 + 14);
  EXPECT_EQ(carrier.GetPayloadEvent().GetPosition(), 100);
  EXPECT_EQ(r.consumed, int32_t(one.size()));
}

TEST(Carriers, PesConsumptionAndContinuation) {
  SPL_PS::PSPESStream s(SPL::StreamID{0, 0xE0, 0, 0, 0}, nullptr);
  SPL_PS::PSProgramStreamParserConsumer consumer;
  Bytes b;
  Pes(b, 0xE0, Bytes(1997, 0x22));  // 2006 bytes
  ASSERT_EQ(b.size(), 2006u);
  SPL::ConsumeResult r;
  s.OnEvent(consumer.ParseAtSync(0, b.data(), 1000), &r);
  EXPECT_EQ(r.consumed, 1000);
  EXPECT_EQ(r.remaining, 1006u);
  EXPECT_EQ(s.GetPayloadEvent().GetPosition(), 9);
  EXPECT_EQ(s.GetPayloadEvent().GetSize(), 991u);
  Bytes more(4096, 0x33);
  // Ten bytes before the next position are passed over.
  ASSERT_TRUE(s.AddData(990, more.data(), uint32_t(more.size()), &r, 0));
  EXPECT_EQ(s.GetPayloadEvent().GetPosition(), 1000);
  EXPECT_EQ(r.consumed, 1006);
  EXPECT_EQ(r.remaining, 0u);
  EXPECT_FALSE(s.AddData(0, more.data(), 100, &r, 0));

  // An unbounded packet ends before the next start code, also one cut by a block end.
  Bytes u;
  Pes(u, 0xE0, Bytes(100, 0x44), -1, true);
  s.OnEvent(consumer.ParseAtSync(0, u.data(), uint32_t(u.size())), &r);
  EXPECT_EQ(r.consumed, int32_t(u.size() - 3));
  EXPECT_EQ(r.remaining, 0xFFFFFFFFu);
  Bytes next = {0x44, 0x44, 0x44, 0x44, 0x44, 0, 0};
  ASSERT_TRUE(s.AddData(int64_t(u.size() - 3), next.data(), uint32_t(next.size()), &r, 0));
  EXPECT_EQ(r.consumed, 4);  // the last 3 bytes wait: they may begin a start code
  Bytes start = {0x44, 0, 0, 1, 0xBA, 0x44};
  ASSERT_TRUE(s.AddData(int64_t(u.size() + 1), start.data(), uint32_t(start.size()), &r, 0));
  EXPECT_EQ(r.consumed, 1);
  EXPECT_EQ(r.remaining, 0u);
  // The same packet in a transport stream: the whole event, no search.
  SPL_PS::PSPESStream t(SPL::StreamID{0, 0xE0, 0, 0x100, 1}, nullptr);
  t.OnEvent(consumer.ParseAtSync(0, u.data(), uint32_t(u.size())), &r);
  EXPECT_EQ(r.consumed, int32_t(u.size()));
  // Another event type is ignored.
  Bytes pack;
  Pack(pack);
  r = SPL::ConsumeResult{};
  EXPECT_TRUE(t.OnEvent(consumer.ParseAtSync(0, pack.data(), uint32_t(pack.size())), &r));
  EXPECT_EQ(r.consumed, 0);
}

TEST(Carriers, PayloadTemplateHeaderSkip) {
  using AC3 = SPL::PayloadStreams<SPL_PS::PSPESStream>::AC3;
  const SPL::StreamID id{0, 0xBD, 0x80, 0, 0};
  AC3 s(id, nullptr, 4);
  EXPECT_EQ(*s.GetPayloadStream()->GetStreamID(), id);
  SPL_PS::PSProgramStreamParserConsumer consumer;
  SPL::ConsumeResult r;
  // A payload of exactly the skip goes in whole; a longer one loses the skip.
  Bytes b;
  Pes(b, 0xBD, Bytes{0x80, 1, 0, 1});
  s.OnEvent(consumer.ParseAtSync(0, b.data(), uint32_t(b.size())), &r);
  EXPECT_EQ(s.GetProcessor().GetBuffer().GetReadSize(), 4u);
  s.Reset();
  EXPECT_EQ(s.GetProcessor().GetBuffer().GetReadSize(), 0u);
  Bytes c;
  Pes(c, 0xBD, Bytes{0x80, 1, 0, 1, 7, 7, 7, 7, 7, 7, 7, 7});
  s.OnEvent(consumer.ParseAtSync(0, c.data(), uint32_t(c.size() - 5)), &r);
  EXPECT_EQ(s.GetProcessor().GetBuffer().GetReadSize(), 3u);
  // The continuation loses nothing.
  ASSERT_TRUE(s.AddData(int64_t(c.size() - 5), c.data() + c.size() - 5, 5, &r, 0));
  EXPECT_EQ(s.GetProcessor().GetBuffer().GetReadSize(), 8u);
}

// The next-start searches find what a test at every position finds: dense start codes, pack
// headers and stream ids (the headers' own tests decide), from every offset.
TEST(Carriers, NextStartFindsWhatAWalkOverEveryPositionFinds) {
  struct Kind {
    int32_t (*find)(const uint8_t*, uint32_t);
    bool (*at)(const uint8_t*, uint32_t);  // a start at this position, `left` bytes from it
  };
  const Kind kinds[] = {
      {&SPL_PS::PSPESStream::FindNextStart,
       [](const uint8_t* p, uint32_t left) {
         return p[0] == 0 && p[1] == 0 && p[2] == 1 &&
                (SPL_PS::PSPesPacket::IsPESStartCode(p) || (p[3] == 0xBA && left >= 5 && SPL_PS::PSPackHeader::IsPackHeader(p)));
       }},
      {&SPL_SS::SSESStream::FindNextStart,
       [](const uint8_t* p, uint32_t left) {
         return p[0] == 0 && p[1] == 0 && p[2] == 1 &&
                ((p[3] == 0xBA && left >= 5 && SPL_SS::SSHdrPack::IsPackHeader(p)) || SPL_SS::SSHdrPacket::IsPacketStartCode(p));
       }},
  };
  std::mt19937 rng(12);
  const uint8_t pool[] = {0, 0, 0, 1, 0xBA, 0xBB, 0xE0, 0xC0, 0xBD, 0x44, 0x21, 0x01};
  for (int round = 0; round < 400; ++round) {
    Bytes b(rng() % (round < 200 ? 24 : 600));
    for (auto& x : b) x = rng() % 4 ? pool[rng() % sizeof(pool)] : uint8_t(rng());
    for (const Kind& k : kinds) {
      for (uint32_t from = 0; from <= b.size(); ++from) {
        const uint32_t n = uint32_t(b.size()) - from;
        int32_t want = -1;
        for (uint32_t i = 0; i + 4 <= n && want < 0; ++i)
          if (k.at(b.data() + from + i, n - i)) want = int32_t(i);
        ASSERT_EQ(k.find(b.data() + from, n), want) << round << " " << from;
      }
    }
  }
}

}  // namespace
