// The stream registry: grouping and lookups, seek bounds, base times, frame durations, the
// discontinuity test and the bit-rate rules in their order.
#include <gtest/gtest.h>

#include <vector>

#include "SRRegistry.h"

using namespace DMX;

namespace {
SPL::StreamID Ts(uint32_t program, uint8_t sid, uint32_t pid) {
  SPL::StreamID id;
  id.Set(program, sid, 0, pid, 1);
  return id;
}
SPL::StreamID Ps(uint8_t sid, uint8_t sub = 0) {
  SPL::StreamID id;
  id.Set(0, sid, sub, 0, 0);
  return id;
}
EConfig Config(int32_t initMode = INIT_NORMAL, bool disableInitScan = false) {
  EConfig c;
  c.initMode = static_cast<EInitMode>(initMode);
  c.disableNavigationInitScan = disableInitScan;
  return c;
}
void AddTimes(SRStream* s, std::vector<int64_t> times) {
  int64_t key = 0;
  for (int64_t t : times) {
    key += 100;
    s->GetCollection().Add(key, new NavCollectionUnit(key, E_TYPE_PES, t), true);
  }
}
}  // namespace

TEST(Registry, ProgramsAndLookups) {
  SRRoot root(nullptr);
  auto* a = new SRStreamPES(Ts(1, 0xE0, 0x100), 0);
  auto* b = new SRStreamPES(Ts(2, 0xE0, 0x200), 0);
  auto* c = new SRStreamAudio(Ts(1, 0xC0, 0x101), 0);
  root.AddStream(a);
  root.AddStream(b);
  root.AddStream(c);
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root.FindProgram(1)->size(), 2u);
  EXPECT_EQ(root.FindProgram(2)->size(), 1u);
  EXPECT_EQ(root.FindProgram(3), nullptr);
  EXPECT_EQ(root.FindStream(Ts(9, 0xE0, 0x200)), b);  // by PID alone
  EXPECT_EQ(root.FindStream(Ts(1, 0xE0, 0x100)), a);
  EXPECT_EQ(root.FindStream(Ts(1, 0xE0, 0x300)), nullptr);
  EXPECT_EQ(a->GetRoot(), &root);
  std::vector<SRStream*> all;
  root.GetAllStreams(all);
  EXPECT_EQ(all, (std::vector<SRStream*>{a, c, b}));

  SRRoot ps(nullptr);
  auto* v = new SRStreamPES(Ps(0xE0), 0);
  auto* ac3 = new SRStreamAudio(Ps(0xBD, 0x80), 0);
  ps.AddStream(v);
  ps.AddStream(ac3);
  EXPECT_EQ(ps.FindStream(Ps(0xBD, 0x80)), ac3);
  EXPECT_EQ(ps.FindStream(Ps(0xBD, 0x81)), nullptr);
  EXPECT_EQ(ps.size(), 1u);
}

TEST(Registry, SeekBoundsAndReset) {
  SRRoot root(nullptr);
  int64_t pos = 0;
  EXPECT_EQ(root.GetMinSeekStartPos(&pos), E_FAIL);
  EXPECT_EQ(pos, kUndefined);
  EXPECT_EQ(root.GetFrameDuration(), 333333u);

  auto* a = new SRStreamAudio(Ps(0xC0), 0);
  auto* b = new SRStreamAudio(Ps(0xC1), 0);
  auto* c = new SRStreamAudio(Ps(0xC2), 0);
  root.AddStream(a);
  root.AddStream(b);
  root.AddStream(c);
  EXPECT_EQ(root.GetMaxSeekStopPos(&pos), E_FAIL);
  EXPECT_EQ(root.GetFrameDuration(), 333333u);  // audio has no frame duration
  a->m_llSeekStartPos = 500;
  b->m_llSeekStartPos = 200;
  a->m_llSeekStopPos = 900;
  b->m_SeekFrames.emplace_back(1, 2);
  EXPECT_EQ(root.GetMinSeekStartPos(&pos), S_OK);
  EXPECT_EQ(pos, 200);
  EXPECT_EQ(root.GetMaxSeekStopPos(&pos), S_OK);
  EXPECT_EQ(pos, 900);
  root.ResetStreamTimes();
  EXPECT_EQ(root.GetMinSeekStartPos(&pos), E_FAIL);
  EXPECT_TRUE(b->m_SeekFrames.empty());

  root.m_Nav.m_dwBitrate = 7;
  root.m_Nav.m_eNavigationMethod = 0;
  root.m_Nav.m_dRate = -2;
  root.Clear();
  EXPECT_TRUE(root.empty());
  EXPECT_EQ(root.m_Nav.m_dwBitrate, 0u);
  EXPECT_EQ(root.m_Nav.m_eNavigationMethod, 1);
  EXPECT_EQ(root.m_Nav.m_dRate, 1.0);
  EXPECT_EQ(root.m_Nav.m_rtMinIndexSpan, kUndefined);
}

TEST(Registry, BaseTimeAndFrameDuration) {
  SRRoot root(nullptr);
  auto* a = new SRStreamAudio(Ps(0xC0), 0);
  SPL_VES::VESStreamDetector d;
  auto* v = new SRStreamVES(Ps(0xE0), 0, 400000, d);
  auto* late = new SRStreamAudio(Ps(0xC1), 0);
  root.AddStream(a);
  root.AddStream(v);
  root.AddStream(late);
  a->m_rtFirstTime = 5000;
  v->m_rtFirstTime = 3000;
  root.UpdateBaseTime();
  EXPECT_EQ(root.front()->m_Params.m_rtBaseTime, 5000);  // the latest first time stamp
  EXPECT_EQ(root.GetFrameDuration(), 400000u);
}

TEST(Registry, DiscontinuityBeyondTenSeconds) {
  struct Row {
    std::vector<int64_t> times;
    bool flag;
  } rows[] = {
      {{200000000, kUndefined, 100000000}, false},     // back by exactly 10 s
      {{200000000, kUndefined, 99999999}, true},       // 10 s + 100 ns
      {{50, 300000000, 250000000, 100000000}, true},   // measured from the previous time
      {{kUndefined, kUndefined}, false},
  };
  for (const Row& r : rows) {
    SRStreamAudio s(Ps(0xC0), 0);
    AddTimes(&s, r.times);
    s.CheckDiscontinuity();
    EXPECT_EQ(s.m_bDiscontinuity != 0, r.flag);
  }
}

// Two PES streams with header rates adding up to 4,000,000 (no per-stream rule), and clock
// samples one second apart that measure `measured` bit/s.
TEST(Registry, BitrateFromHeadersAndClockSamples) {
  struct Row {
    int32_t streamType;
    int64_t measured;
    bool firstPairComplete;
    uint32_t expected;
  } rows[] = {
      {1, 4300000, true, 4300000}, {1, 5000000, true, 4000000},  {2, 5000000, true, 4400000},
      {2, 4300000, true, 4300000}, {3, 4300000, true, 4300000},  {1, 4300000, false, 4000000},
  };
  for (const Row& r : rows) {
    SRRoot root(nullptr);
    root.m_Nav.m_eStreamType = r.streamType;
    root.AddStream(new SRStreamPES(Ps(0xE0), 3000000));
    root.AddStream(new SRStreamPES(Ps(0xC0), 1000000));
    SRProgram* p = root.front();
    if (r.firstPairComplete) {
      p->m_Params.m_First.position = 1000;
      p->m_Params.m_First.time = 20000000;
    }
    p->m_Params.m_Second.position = 1000 + r.measured / 8;
    p->m_Params.m_Second.time = 30000000;
    root.CalculateBitrate(1 << 20, Config());
    EXPECT_EQ(root.m_Nav.m_dwBitrate, r.expected) << r.streamType << " " << r.measured;
  }
}

TEST(Registry, BitrateRulesPerKind) {
  // MPEG video with the variable-rate marker and no measured rate: 3000, written back.
  {
    SRRoot root(nullptr);
    SPL_VES::VESStreamDetector d;
    auto* v = new SRStreamVES(Ps(0xE0), kVariableBitrateMarker, 400000, d);
    root.AddStream(v);
    root.CalculateBitrate(1000000, Config());
    EXPECT_EQ(v->m_dwBitrateHeader, 3000u);
    EXPECT_EQ(root.m_Nav.m_dwBitrate, 3000u);
  }
  // MPEG video, constant rate, PTS span agreeing within 1.75: the PTS rate and span.
  {
    SRRoot root(nullptr);
    SPL_VES::VESStreamDetector d;
    auto* v = new SRStreamVES(Ps(0xE0), 4000000, 400000, d);
    v->m_rtFirstTime = 0;
    v->m_rtLastTime = 100000000;  // 10 s of 6,000,000 bytes: 4.8 Mbit/s
    root.AddStream(v);
    root.CalculateBitrate(6000000, Config());
    EXPECT_EQ(root.m_Nav.m_dwBitrate, 4800000u);
    EXPECT_DOUBLE_EQ(root.m_Nav.m_dDuration, 10.0);
  }
  // MPEG-2 elementary stream, GOP rate off by 5 %: GOP rate, whole seconds, method 2.
  {
    SRRoot root(nullptr);
    root.m_Nav.m_eStreamType = 4;
    SPL_VES::VESStreamDetector d;
    auto* v = new SRStreamVES(Ps(0xE0), 4000000, 400000, d);
    v->m_rtFirstGopTime = 0;
    v->m_rtLastGopTime = 105000000;
    root.AddStream(v);
    root.CalculateBitrate(5512500, Config());  // 4.2 Mbit/s over 10.5 s
    EXPECT_EQ(root.m_Nav.m_dwBitrate, 4200000u);
    EXPECT_DOUBLE_EQ(root.m_Nav.m_dDuration, 10.0);
    EXPECT_EQ(root.m_Nav.m_eNavigationMethod, 2);
  }
  // H.264 after an audio stream set the rate: computed, not stored.
  {
    SRRoot root(nullptr);
    root.AddStream(new SRStreamAudio(Ps(0xC0), 192000));
    SPL_H264::H264StreamDescriptor d;
    auto* h = new SRStreamH264(Ps(0xE0), 2000000, d);
    h->m_rtFirstTime = 0;
    h->m_rtLastTime = 10000000;
    root.AddStream(h);
    root.CalculateBitrate(250000, Config());
    EXPECT_EQ(root.m_Nav.m_dwBitrate, 192000u);
  }
  // H.264 alone: measured 2 Mbit/s against a header of 1.5 Mbit/s is taken; as an elementary
  // stream (type 8) the header stays and the estimate flag is set.
  for (int32_t type : {3, 8}) {
    SRRoot root(nullptr);
    root.m_Nav.m_eStreamType = type;
    SPL_H264::H264StreamDescriptor d;
    auto* h = new SRStreamH264(Ts(1, 0xE0, 0x100), 1500000, d);
    h->m_rtFirstTime = 0;
    h->m_rtLastTime = 10000000;
    root.AddStream(h);
    root.CalculateBitrate(250000, Config());
    EXPECT_EQ(root.m_Nav.m_dwBitrate, type == 8 ? 1500000u : 2000000u);
    EXPECT_EQ(root.m_Nav.m_bEstimate, type == 8 ? 1 : 0);
  }
  // Audio: the measured rate stands in for 0xFFFFFFFF; 100000 when none.
  {
    SRRoot root(nullptr);
    auto* a = new SRStreamAudio(Ps(0xC0), 0xFFFFFFFFu);
    root.AddStream(a);
    root.CalculateBitrate(100000, Config());
    EXPECT_EQ(root.m_Nav.m_dwBitrate, 100000u);
    EXPECT_DOUBLE_EQ(root.m_Nav.m_dDuration, 8.0);
  }
  // MPEG-4 with the marker: 3000 without a measured rate, the measured one with it.
  {
    SRRoot root(nullptr);
    SPL_MPEG4::MPEG4StreamDescriptor d;
    auto* m = new SRStreamMPEG4(Ps(0xE0), kVariableBitrateMarker, d);
    m->m_dwBitrateMeasured = 800000;
    root.AddStream(m);
    root.CalculateBitrate(1000000, Config());
    EXPECT_EQ(m->m_dwBitrateHeader, 800000u);
    EXPECT_EQ(root.m_Nav.m_dwBitrate, 800000u);
    EXPECT_EQ(m->GetFrameDuration(), 333333);
  }
  // Disabled init scan: the header sum decides even after a kind set the rate.
  {
    SRRoot root(nullptr);
    root.AddStream(new SRStreamAudio(Ps(0xC0), 192000));
    root.AddStream(new SRStreamPES(Ps(0xE0), 1000000));
    root.CalculateBitrate(100000, Config(INIT_NORMAL, true));
    EXPECT_EQ(root.m_Nav.m_dwBitrate, 1192000u);
  }
}
