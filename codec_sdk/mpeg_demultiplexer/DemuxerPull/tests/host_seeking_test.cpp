// The host's seeking callbacks and the pins' stream information.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "HostSeeking.h"

using DMX::DemuxerIMPEGSplitterSeeking;

namespace {

// The filter supplies IUnknown; here a plain object does.
struct Seeking : DemuxerIMPEGSplitterSeeking {
  // Plain stack objects stand in for the filter, so AddRef and Release keep no count and Release
  // never deletes.
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

// Passed as the context of both callbacks below, so one object counts the calls, keeps their last
// arguments and sets what InfoCallback returns.
struct Calls {
  int index = 0, info = 0;
  int64_t time = 0;
  uint32_t infoIndex = 0;
  uint8_t answer = 1;
};

// The fixed 42 lets a test follow the index from here into InfoCallback and the record.
extern "C" uint32_t IndexCallback(int64_t time, void* context) {
  auto* c = static_cast<Calls*>(context);
  ++c->index;
  c->time = time;
  return 42;
}

// The record must arrive with valid set to 1 and the index filled in; the callback adds only times
// and byte range. Its return value, taken from answer, decides between S_OK and S_FALSE.
extern "C" uint8_t InfoCallback(uint32_t index, GOPInfo* info, void* context) {
  auto* c = static_cast<Calls*>(context);
  ++c->info;
  c->infoIndex = index;
  EXPECT_EQ(info->valid, 1u);
  EXPECT_EQ(info->gopIndex, index);
  info->gopStartTime = 1000;
  info->gopDuration = 5000000;
  info->gopByteOffset = 123456;
  info->gopByteLength = 7890;
  return c->answer;
}

double g_seconds = 0;
// Holds the pointer from the latest call, null until the callback has run once.
void* g_durationContextSeen = nullptr;
extern "C" double DurationSeconds(void** context) {
  g_durationContextSeen = context;
  return g_seconds;
}

extern "C" void SeekNotify(void*) {}

}  // namespace

TEST(HostSeeking, ExternalDuration) {
  Seeking s;
  // With no callback set, the duration is the largest int64, the same value that NaN and
  // out-of-range seconds give below.
  EXPECT_EQ(s.GetExternalDuration(), 0x7FFFFFFFFFFFFFFFLL);
  int context = 0;
  EXPECT_EQ(s.SetDurationCallback(DurationSeconds, &context), S_OK);
  struct Row {
    double seconds;
    int64_t units;
  } rows[] = {{1.5, 15000000},
              {0.00000019, 1},  // truncated
              {3600.25, 36002500000},
              {std::nan(""), 0x7FFFFFFFFFFFFFFFLL},
              {1e300, 0x7FFFFFFFFFFFFFFFLL}};
  for (const Row& r : rows) {
    // Seconds become 100 ns units: 1.5 * 10,000,000 = 15000000, while 0.00000019 gives 1.9 and is
    // cut to 1.
    g_seconds = r.seconds;
    EXPECT_EQ(s.GetExternalDuration(), r.units) << r.seconds;
  }
  // The callback gets the address of the stored context, not its value.
  ASSERT_NE(g_durationContextSeen, nullptr);
  EXPECT_EQ(*static_cast<void**>(g_durationContextSeen), &context);
}

TEST(HostSeeking, GopByTime) {
  GOPInfo info;
  {  // no callbacks: E_FAIL, the record untouched
    Seeking s;
    // The 0xAB fill makes an untouched record recognisable: valid still reads 0xABABABAB after the
    // failed call.
    std::memset(&info, 0xAB, sizeof(info));
    EXPECT_FALSE(s.HasGOPCallbacks());
    EXPECT_EQ(s.GetGOPByTime(5, &info), E_FAIL);
    EXPECT_EQ(info.valid, 0xABABABABu);
    EXPECT_EQ(s.SetSeekCallback(SeekNotify, &info), S_OK);  // keeps nothing
    EXPECT_EQ(s.GetGOPByTime(5, &info), E_FAIL);
    EXPECT_FALSE(s.HasGOPCallbacks());
  }
  {  // only the index callback: E_FAIL after one call, the record holding 1 and the index
    Seeking s;
    Calls c;
    s.SetGetGOPIndexCallback(IndexCallback, &c);
    EXPECT_FALSE(s.HasGOPCallbacks());
    // Filled again so that the zeros checked below prove the call cleared the record, reserved
    // bytes included, before setting valid and the index.
    std::memset(&info, 0xAB, sizeof(info));
    EXPECT_EQ(s.GetGOPByTime(777, &info), E_FAIL);
    EXPECT_EQ(c.index, 1);
    EXPECT_EQ(c.time, 777);
    EXPECT_EQ(info.valid, 1u);
    EXPECT_EQ(info.gopIndex, 42u);
    EXPECT_EQ(info.gopStartTime, 0);
    EXPECT_EQ(info.reserved[88], 0);
  }
  {  // both: the info callback's answer decides
    Seeking s;
    Calls c;
    s.SetGetGOPIndexCallback(IndexCallback, &c);
    s.SetGetGOPInfoCallback(InfoCallback, &c);
    EXPECT_TRUE(s.HasGOPCallbacks());
    EXPECT_EQ(s.GetGOPByTime(15000000, &info), S_OK);
    EXPECT_EQ(c.infoIndex, 42u);
    EXPECT_EQ(info.gopStartTime, 1000);
    EXPECT_EQ(info.gopDuration, 5000000);
    EXPECT_EQ(info.gopByteOffset, 123456);
    EXPECT_EQ(info.gopByteLength, 7890);
    // A zero answer turns the result into S_FALSE, yet valid and the index stay set, so a caller
    // must go by the return code.
    c.answer = 0;
    EXPECT_EQ(s.GetGOPByTime(1, &info), S_FALSE);
    EXPECT_EQ(info.valid, 1u);
    EXPECT_EQ(info.gopIndex, 42u);
    // Both counters span the two calls: each query asks for the index once and the info once.
    EXPECT_EQ(c.index, 2);
    EXPECT_EQ(c.info, 2);
  }
}

TEST(HostSeeking, GopInfoLayout) {
  // The record the host fills, byte for byte.
  GOPInfo info{};
  info.valid = 1;
  // Distinct bytes expose offset and byte order: little-endian puts 0x04 at offset 4 and 0x01 at
  // 7. The start time fills 8 to 15, the byte length 32 to 39, and offset 40 keeps its initial
  // zero.
  info.gopIndex = 0x01020304;
  info.gopStartTime = 0x1122334455667788LL;
  info.gopByteLength = -1;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&info);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[4], 0x04);
  EXPECT_EQ(b[7], 0x01);
  EXPECT_EQ(b[8], 0x88);
  EXPECT_EQ(b[15], 0x11);
  EXPECT_EQ(b[32], 0xFF);
  EXPECT_EQ(b[39], 0xFF);
  EXPECT_EQ(b[40], 0);
}

namespace {
struct Info : DMX::IDemuxStreamInfoImpl {
  using IDemuxStreamInfoImpl::IDemuxStreamInfoImpl;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};
}  // namespace

TEST(DemuxStreamInfo, Getters) {
  SPL::StreamID id;
  id.Set(7, 0xBD, 0x80, 0x1011, 1);
  // The tag is the constructor's second argument, not part of the stream ID; the other four values
  // come from the ID.
  Info pin(id, 4);
  IDemuxStreamInfo* info = &pin;
  using Getter = HRESULT (IDemuxStreamInfo::*)(uint32_t*);
  struct Row {
    Getter get;
    uint32_t value;
  } rows[] = {{&IDemuxStreamInfo::GetProgramNumber, 7},
              {&IDemuxStreamInfo::GetStreamId, 0xBD},
              {&IDemuxStreamInfo::GetSubStreamId, 0x80},
              {&IDemuxStreamInfo::GetPid, 0x1011},
              {&IDemuxStreamInfo::GetTag, 4}};
  for (const Row& r : rows) {
    // No expected value is 0, so a getter that returns S_OK without writing fails the comparison.
    uint32_t v = 0;
    EXPECT_EQ((info->*r.get)(&v), S_OK);
    EXPECT_EQ(v, r.value);
    EXPECT_EQ((info->*r.get)(nullptr), E_POINTER);
  }
  EXPECT_EQ(IID_IDemuxStreamInfo.Data1, 0xD84F3C62u);
  EXPECT_EQ(IID_IMPEGSplitterSeeking.Data1, 0x244903E0u);
}
