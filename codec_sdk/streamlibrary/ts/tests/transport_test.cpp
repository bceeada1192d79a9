// The transport stream object on hand-made packets: continuity, the PCR, table sections
// split over packets or sharing one, the program map PIDs that need no PAT, readiness,
// and the kinds and hints PID streams are created with.
#include <gtest/gtest.h>

#include "ts_test_util.h"

namespace {

using namespace spl_ts_test;

struct Call {
  int what;  // 0 payload, 1 continuation, 2 unit start
  uint16_t pid;
  uint32_t size;
  bool discontinuity;
  bool operator==(const Call&) const = default;
};

// A PID stream that lists what it is handed, as a filter's own PID stream would.
struct RecordingPID : SPL::BaseRelation, SPL_TS::TSStreamPIDBase {
  explicit RecordingPID(std::vector<Call>* calls) : calls(calls) {}
  bool OnPayload(int64_t, const uint8_t*, uint32_t size, bool d, bool) override {
    calls->push_back({0, pid, size, d});
    return true;
  }
  bool AddPayload(int64_t, const uint8_t*, uint32_t size, bool d) override {
    calls->push_back({1, pid, size, d});
    return true;
  }
  bool AddPayloadStart(int64_t, const uint8_t*, uint32_t size, bool d) override {
    calls->push_back({2, pid, size, d});
    return true;
  }
  bool IsDetected(bool) override { return true; }
  void FinishDetection() override {}
  void ResetParser() override {}
  std::vector<Call>* calls;
};

struct Created {
  uint16_t pid;
  uint8_t type;
  uint32_t hint;
  bool operator==(const Created&) const = default;
};

class RecordingTS : public SPL_TS::TSTransportStream {
 public:
  SPL_TS::TSStreamPIDBase* CreatePIDStream(uint16_t pid, uint16_t program, uint8_t type, uint32_t hint) override {
    auto* s = new RecordingPID(&calls);
    SPL::StreamID id;
    id.Set(program, 0, 0, pid, 1);
    s->SetIdentity(id, type, hint);
    AddChild(s);
    created.push_back({pid, type, hint});
    return s;
  }
  void OnPCR(uint64_t pcr) override { pcrs.push_back(pcr); }
  std::vector<Call> calls;
  std::vector<Created> created;
  std::vector<uint64_t> pcrs;
};

using Processor = SPL::ParserProcessor<SPL_TS::TSTransportStreamParser, SPL_TS::TSTransportStreamParserConsumer, RecordingTS>;

struct Fixture {
  Processor proc;
  TransportLog log;
  Fixture() { proc.GetStream().Subscribe(&log); }
  RecordingTS& ts() { return proc.GetStream(); }
  void Feed(const Bytes& b) { proc.ProcessLast(0, b.data(), uint32_t(b.size()), 0, 0); }
};

Bytes Tables(const std::vector<Entry>& entries, uint16_t pmtPid = 0x1000) {
  Bytes b = Packet(0, 0, Pointed(Pat({{1, pmtPid}})), true);
  Append(b, Packet(pmtPid, 0, Pointed(Pmt(1, 0x100, entries)), true));
  return b;
}

TEST(TransportStream, Continuity) {
  struct P {
    uint16_t pid;
    uint8_t cc;
    bool payload;
    int64_t pcr;
  };
  struct Case {
    const char* name;
    std::vector<P> packets;
    std::vector<bool> delivered;  // discontinuity flags of the payloads handed over
    size_t pcrs;
  } cases[] = {
      {"in sequence", {{0x100, 3, true, -1}, {0x100, 4, true, -1}}, {false, false}, 0},
      {"repeat", {{0x100, 3, true, -1}, {0x100, 3, true, -1}}, {false}, 0},
      {"gap", {{0x100, 3, true, -1}, {0x100, 5, true, -1}}, {false, true}, 0},
      {"wrap", {{0x100, 15, true, -1}, {0x100, 0, true, -1}}, {false, false}, 0},
      {"null PID", {{0x100, 3, true, -1}, {0x1FFF, 9, true, -1}, {0x1FFF, 9, true, -1}, {0x100, 4, true, -1}},
       {false, false}, 0},
      // An adaptation-only packet keeps the counter: never a repeat, its PCR is reported.
      {"PCR only", {{0x100, 3, true, -1}, {0x100, 3, false, 900}, {0x100, 4, true, 1800}}, {false, false}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Bytes b = Tables({{0x02, 0x100, {}}});
    for (const P& p : c.packets) {
      Append(b, p.payload ? Packet(p.pid, p.cc, {1, 2, 3}, false, p.pcr >= 0 ? 7 : -1, p.pcr)
                          : Packet(p.pid, p.cc, {}, false, 183, p.pcr, false));
    }
    f.Feed(b);
    std::vector<bool> flags;
    for (const Call& k : f.ts().calls)
      if (k.what == 0) flags.push_back(k.discontinuity);
    EXPECT_EQ(flags, c.delivered);
    EXPECT_EQ(f.ts().pcrs.size(), c.pcrs);
    // Every packet is signalled, repeats too.
    EXPECT_EQ(std::count(f.log.states.begin(), f.log.states.end(), SPL_TS::TS_PACKET), int(2 + c.packets.size()));
  }
}

TEST(TransportStream, DamagedPatAndUnknownPids) {
  Fixture f;
  Bytes pat = Pointed(Pat({{1, 0x1000}}));
  pat[10] ^= 0x01;
  Bytes b = Packet(0, 0, pat, true);
  Append(b, Packet(0x1000, 0, Pointed(Pmt(1, 0x100, {{0x02, 0x100, {}}})), true));
  Append(b, Packet(0x100, 0, {1}, true));
  Append(b, Packet(5, 0, {1}, true));  // reserved PID, not a table PID
  f.Feed(b);
  EXPECT_EQ(f.log.pats, 0);
  EXPECT_EQ(f.log.pmts, 0);
  EXPECT_FALSE(f.ts().GetPAT().IsValid());
  EXPECT_TRUE(f.ts().created.empty());
  EXPECT_TRUE(f.ts().calls.empty());
}

TEST(TransportStream, SectionsOverPacketsAndSharingOne) {
  // A PAT split over two packets is accepted once, after the second.
  {
    Fixture f;
    const Bytes pat = Pointed(Pat({{1, 0x1000}, {2, 0x1001}, {3, 0x1002}}));
    f.Feed(Packet(0, 0, Bytes(pat.begin(), pat.begin() + 12), true, int(183 - 12)));
    EXPECT_EQ(f.log.pats, 0);
    f.Feed(Packet(0, 1, Bytes(pat.begin() + 12, pat.end()), false));
    EXPECT_EQ(f.log.pats, 1);
    EXPECT_EQ(f.ts().GetPAT().programs.size(), 3u);
    // Repetitions are accepted each time.
    f.Feed(Packet(0, 2, pat, true));
    EXPECT_EQ(f.log.pats, 2);
  }
  // Two maps in one packet; stuffing after the first stops the walk.
  for (bool stuffed : {false, true}) {
    SCOPED_TRACE(stuffed);
    Fixture f;
    Bytes two = Pointed(Pmt(1, 0x100, {{0x02, 0x100, {}}}));
    if (stuffed) two.push_back(0xFF);
    Append(two, Pmt(2, 0x200, {{0x04, 0x200, {}}}));
    Bytes b = Packet(0, 0, Pointed(Pat({{1, 0x1000}, {2, 0x1000}})), true);
    Append(b, Packet(0x1000, 0, two, true));
    f.Feed(b);
    EXPECT_EQ(f.log.pmts, stuffed ? 1 : 2);
    EXPECT_EQ(f.ts().GetPrograms().size(), stuffed ? 1u : 2u);
    EXPECT_EQ(f.ts().GetTablePIDCount(0x1000), stuffed ? 1u : 2u);
  }
  // A map half gathered when a unit start with pointer field 5 arrives: the 5 bytes finish
  // it, then the next one starts.
  {
    Fixture f;
    const Bytes first = Pmt(1, 0x100, {{0x02, 0x100, {}}, {0x04, 0x101, {}}});  // 27 bytes
    Bytes b = Packet(0, 0, Pointed(Pat({{1, 0x1000}, {2, 0x1000}})), true);
    Bytes start = Pointed(Bytes(first.begin(), first.end() - 5));
    Append(b, Packet(0x1000, 0, start, true, int(183 - start.size())));
    Bytes next = {5};
    next.insert(next.end(), first.end() - 5, first.end());
    Append(next, Pmt(2, 0x200, {{0x1B, 0x200, {}}}));
    Append(b, Packet(0x1000, 1, next, true));
    f.Feed(b);
    EXPECT_EQ(f.log.pmts, 2);
    EXPECT_EQ((f.ts().created), (std::vector<Created>{{0x100, 0x02, 0}, {0x101, 0x04, 0}, {0x200, 0x1B, 0}}));
  }
  // A continuation whose start was lost is refused; a pointer past the payload is ignored.
  {
    Fixture f;
    const Bytes pmt = Pmt(1, 0x100, {{0x02, 0x100, {}}});
    Bytes b = Packet(0, 0, Pointed(Pat({{1, 0x1000}})), true);
    Append(b, Packet(0x1000, 0, Bytes(pmt.begin() + 4, pmt.end()), false));
    Append(b, Packet(0x1000, 1, Pointed(pmt, 184), true));
    f.Feed(b);
    EXPECT_EQ(f.log.pmts, 0);
  }
}

TEST(TransportStream, ProgramMapPidsWithoutPat) {
  for (uint16_t pid : {0x1FC8, 0x1FCF, 0x1000}) {
    SCOPED_TRACE(pid);
    Fixture f;
    f.Feed(Packet(pid, 0, Pointed(Pmt(1, 0x100, {{0x02, 0x100, {}}})), true));
    const bool known = pid != 0x1000;
    EXPECT_EQ(f.log.pmts, known ? 1 : 0);
    EXPECT_EQ(f.ts().GetTablePIDKind(pid), known ? SPL_TS::TABLE_PID_PMT : SPL_TS::TABLE_PID_NONE);
  }
  // A PID listed only in a map is no table PID.
  Fixture f;
  f.Feed(Tables({{0x02, 0x100, {}}}));
  EXPECT_EQ(f.ts().GetTablePIDKind(0x100), SPL_TS::TABLE_PID_NONE);
  EXPECT_EQ(f.ts().GetTablePIDKind(0x1000), SPL_TS::TABLE_PID_PMT);
}

TEST(TransportStream, ReadyAfterElevenMaps) {
  Fixture f;
  EXPECT_FALSE(f.ts().IsReady(false));
  // Program 2's map never comes.
  Bytes b = Packet(0, 0, Pointed(Pat({{0, 0x10}, {1, 0x1000}, {2, 0x1001}})), true);
  f.Feed(b);
  for (uint8_t i = 0; i < 11; ++i) {
    f.Feed(Packet(0x1000, i, Pointed(Pmt(1, 0x100, {{0x02, 0x100, {}}, {0x80, 0x101, {}}})), true));
    EXPECT_EQ(f.ts().IsReady(false), i == 10) << int(i);
    EXPECT_TRUE(f.ts().IsReady(true));
  }
  EXPECT_EQ(f.ts().GetMaxTableCount(), 11u);
}

TEST(TransportStream, StreamKindsAndHints) {
  Bytes dvbAc3 = {0x6A, 1, 0};
  Bytes mp4a = {0x1C, 2, 0x10, 0x1F};
  Bytes subtitles = {0x59, 8, 'e', 'n', 'g', 0x10, 0, 1, 0, 1};
  struct Case {
    Entry entry;
    bool created;
    uint32_t hint;
  } cases[] = {
      {{0x06, 0x100, Registration("BSSD")}, true, SPL::KIND_AES3},
      {{0x06, 0x100, subtitles}, false, 0},
      {{0x06, 0x100, dvbAc3}, true, SPL::KIND_AC3},
      {{0x06, 0x100, Registration("AC-3")}, true, SPL::KIND_AC3},
      {{0x06, 0x100, Registration("DTS1")}, false, 0},
      {{0x11, 0x100, mp4a}, true, SPL::KIND_AAC_LATM},
      {{0x0F, 0x100, mp4a}, true, SPL::KIND_AAC_ADTS},
      {{0x11, 0x100, {}}, true, 0},
      {{0xEA, 0x100, Registration("VC-1")}, true, SPL::KIND_VC1},
      {{0xEA, 0x100, {}}, false, 0},
      {{0x80, 0x100, {}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.entry.type));
    Fixture f;
    Bytes b = Tables({c.entry});
    Append(b, Packet(0x100, 0, {1}, true));
    f.Feed(b);
    ASSERT_EQ(f.ts().created.size(), c.created ? 1u : 0u);
    if (c.created) {
      EXPECT_EQ(f.ts().created[0], (Created{0x100, c.entry.type, c.hint}));
      EXPECT_EQ(f.ts().GetLastAddedStream()->pid, 0x100);
      EXPECT_EQ(f.ts().GetLastAddedStream()->programNumber, 1);
    }
  }
}

TEST(TransportStream, ProgramStreamKinds) {
  struct Case {
    uint8_t type;
    uint32_t hint;
    uint8_t sid;
    int32_t kind;
  } cases[] = {
      {0x1B, 0, 0xBD, SPL::KIND_H264},      {0x06, SPL::KIND_AES3, 0xBD, SPL::KIND_AES3},
      {0x11, 0, 0xC0, SPL::KIND_AAC_LATM},  {0x0F, 0, 0xC0, SPL::KIND_AAC_ADTS},
      {0x06, 0, 0xBD, SPL::KIND_AC3},       {0x02, 0, 0xE0, SPL::KIND_VIDEO},
      {0x10, 0, 0xE0, SPL::KIND_MPEG4_VISUAL}, {0x00, 0, 0xC1, SPL::KIND_MPEG_AUDIO},
  };
  for (const Case& c : cases) {
    SPL_TS::TSProgramStream ps;
    SPL::StreamID id;
    id.Set(1, 0, 0, 0x100, 1);
    ps.SetIdentity(id, c.type, c.hint);
    SPL::StreamID pes;
    pes.Set(0, c.sid, 0, 0, 0);
    EXPECT_EQ(ps.KindFor(pes), c.kind) << int(c.type);
    ps.Release();
  }
  // No detector yet: not detected, forced or not.
  SPL_TS::TSStreamPID s(0x100, 1, 0x02, 0);
  EXPECT_FALSE(s.IsDetected(false));
  EXPECT_FALSE(s.IsDetected(true));
}

TEST(TransportStream, PesPacketsReachTheProgramStream) {
  // A real PID stream: a PES of 1000 bytes over six packets gives one PES event and the
  // payload chunks, and a detector of the stream type's kind.
  SPL_TS::TSTransportStreamProcessor proc;
  Bytes b = Tables({{0x03, 0x100, {}}});
  uint8_t cc = 0;
  Packetise(b, 0x100, cc, Pes(0xC0, Bytes(1000, 0x55), 9000));
  proc.ProcessLast(0, b.data(), uint32_t(b.size()), 0, 0);
  auto* s = dynamic_cast<SPL_TS::TSStreamPID*>(proc.GetStream().FindPIDStream(0x100));
  ASSERT_NE(s, nullptr);
  auto& ps = s->GetProgramStream();
  ASSERT_EQ(ps.GetDetectors().size(), 1u);
  auto* d = ps.GetDetectors().begin()->second;
  EXPECT_EQ(d->GetExpectedKind(), SPL::KIND_MPEG_AUDIO);
  EXPECT_EQ(d->GetBuffer().GetReadSize(), 1000u);
  EXPECT_EQ(*d->BaseStream::GetStreamID(), (SPL::StreamID{1, 0xC0, 0, 0x100, 1}));
  EXPECT_EQ(ps.GetPID(), 0x100u);
  proc.End();
}

}  // namespace
