// The host's index and the index processor: a stand-in host answering only the listed slots,
// built by hand for the search and collection rows and from ffprobe's frames for seeks and
// backward steps on ffmpeg-made files; seeks through the module's own built index.
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "NavIndexProcessor.h"
#include "IDXIndexFile.h"
#include "com/bstr.h"
#include "win32/text.h"
#include "index_support.h"
#include "sync_reader.h"

using namespace DMX;

namespace {

struct HostEntry {
  int64_t time;
  uint32_t number;
  uint64_t offset;
  const char16_t* type;
};

// A host index entry object (the reserved slots answer E_NOTIMPL).
class StandInEntry : public IIndexSourceEntry {
 public:
  explicit StandInEntry(const HostEntry& e) : m_e(e) {}
  virtual ~StandInEntry() = default;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ULONG(++m_ref); }
  ULONG Release() override {
    const int r = --m_ref;
    if (r == 0) delete this;
    return ULONG(r);
  }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT GetTime(uint32_t* hi, uint32_t* lo) override {
    *hi = uint32_t(uint64_t(m_e.time) >> 32);
    *lo = uint32_t(uint64_t(m_e.time));
    return S_OK;
  }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT GetNumber(uint32_t* n) override {
    *n = m_e.number;
    return S_OK;
  }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT GetOffset(uint32_t* hi, uint32_t* lo) override {
    *hi = uint32_t(m_e.offset >> 32);
    *lo = uint32_t(m_e.offset);
    return S_OK;
  }
  HRESULT GetFrameType(BSTR* t) override {
    *t = SysAllocString(m_e.type);
    return S_OK;
  }

 private:
  HostEntry m_e;
  std::atomic<int> m_ref{1};
};

class StandInSource : public IIndexSource {
 public:
  explicit StandInSource(std::vector<HostEntry> entries, SPL::StreamID id = {}) : m_Entries(std::move(entries)), m_Id(id) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ULONG(++m_ref); }
  ULONG Release() override { return ULONG(--m_ref); }  // the test owns it
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT HasProgramNumber(int32_t* has) override {
    *has = m_Id.programNumber != 0;
    return m_hrIdentity;
  }
  HRESULT GetProgramNumber(uint32_t* n) override {
    *n = m_Id.programNumber;
    return S_OK;
  }
  HRESULT HasPID(int32_t* has) override {
    *has = m_Id.transport;
    return S_OK;
  }
  HRESULT GetPID(uint32_t* pid) override {
    *pid = m_Id.pid;
    return S_OK;
  }
  HRESULT HasStreamId(int32_t* has) override {
    *has = m_Id.streamId != 0;
    return S_OK;
  }
  HRESULT GetStreamId(uint32_t* sid) override {
    *sid = m_Id.streamId;
    return S_OK;
  }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT GetEntryCount(int64_t* count) override {
    *count = int64_t(m_Entries.size());
    return S_OK;
  }
  HRESULT GetEntry(uint32_t i, IIndexSourceEntry** e) override {
    ++m_nReads;
    *e = i < m_Entries.size() ? new StandInEntry(m_Entries[i]) : nullptr;
    return *e ? S_OK : E_INVALIDARG;
  }

  std::vector<HostEntry> m_Entries;
  SPL::StreamID m_Id;
  HRESULT m_hrIdentity = S_OK;
  int m_nReads = 0;
  std::atomic<int> m_ref{1};
};

// The filter's outer object in the processor's aggregation.
struct Outer : IUnknown {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ULONG(++ref); }
  ULONG Release() override { return ULONG(--ref); }
  int ref = 1;
};

struct Owner : NavIndexOwner {
  void SetDuration(int64_t rt, bool fixed) override { calls.emplace_back(rt, fixed); }
  std::vector<std::pair<int64_t, bool>> calls;
};

// Entries numbered in display order, listed in decode order: I0 P3 B1 B2 P6 B4 B5 ...
std::vector<HostEntry> DecodeOrder(int groups, const char16_t* key = u"I") {
  std::vector<HostEntry> v;
  uint64_t off = 0;
  for (int g = 0; g < groups; ++g) {
    const uint32_t b = uint32_t(g) * 6;
    const std::pair<uint32_t, const char16_t*> pics[] = {{b, key}, {b + 3, u"P"}, {b + 1, u"B"}, {b + 2, u"B"},
                                                         {b + 5, u"P"}, {b + 4, u"B"}};
    for (auto [n, t] : pics) v.push_back({int64_t(n) * 400000, n, off += 1000, t});
  }
  return v;
}

}  // namespace

TEST(HostIndex, AttachTakesTheLastPictureInDisplayOrder) {
  StandInSource src(DecodeOrder(3));  // ends with B16 after P17
  NavIndex idx;
  ASSERT_TRUE(idx.Attach(&src));
  EXPECT_EQ(idx.GetMaxNumber(), 17u);
  EXPECT_EQ(idx.GetLastTime(), 17 * 400000);
  EXPECT_LE(src.m_nReads, 11);
  EXPECT_EQ(src.m_ref, 2);
  ASSERT_TRUE(idx.Attach(nullptr));
  EXPECT_EQ(src.m_ref, 1);
}

TEST(HostIndex, SearchRows) {
  StandInSource src(DecodeOrder(4));
  NavIndex idx;
  ASSERT_TRUE(idx.Attach(&src));
  NavIndexEntry e;
  // On an index in display order a number search for exactly the key of B answers A, the
  // entry before.
  std::vector<HostEntry> ordered;
  for (uint32_t n = 0; n < 10; ++n) ordered.push_back({int64_t(n) * 400000, n, n * 100u, n % 5 ? u"P" : u"I"});
  StandInSource inOrder(ordered);
  NavIndex o;
  ASSERT_TRUE(o.Attach(&inOrder));
  o.FindByNumber(e, 5);
  EXPECT_EQ(e.m_ulNumber, 4u);
  // A probe that repeats answers its entry, at or below the target; the sequence collected
  // around it then finds the picture itself.
  o.FindByTime(e, 5 * 400000 + 1);
  EXPECT_EQ(e.m_ulNumber, 4u);
  NavIndexSequence around;
  o.CollectAround(e, around, NAV_FRAME_I);
  EXPECT_EQ(around.FindByTime(5 * 400000 + 1)->m_ulNumber, 5u);
  // In decode order the answer lies at or below the target.
  idx.FindByNumber(e, 3);
  EXPECT_LE(e.m_ulNumber, 3u);
  // Time searches answer an entry at or below the target whose successor is at or above it.
  idx.FindByTime(e, 6 * 400000 + 1);
  EXPECT_LE(e.m_rtTime, 6 * 400000 + 1);
  // A negative time is raised to the low key.
  idx.FindByTime(e, -5000000);
  EXPECT_FALSE(e.IsEmpty());
  EXPECT_EQ(e.m_nIndexNum, 0);
  // The searches read two entries a probe.
  src.m_nReads = 0;
  idx.FindByTime(e, 20 * 400000);
  EXPECT_EQ(src.m_nReads % 2, 0);
  EXPECT_LE(src.m_nReads, 40);

  // Frame types: case does not matter; "D" gives none.
  StandInSource types({{0, 0, 0, u"i"}, {1, 1, 1, u"D"}, {2, 2, 2, u"idr"}, {3, 3, 3, u"b"}});
  NavIndex t;
  ASSERT_TRUE(t.Attach(&types));
  const int32_t expected[] = {NAV_FRAME_I, NAV_FRAME_NONE, NAV_FRAME_IDR, NAV_FRAME_B};
  for (uint32_t i = 0; i < 4; ++i) {
    t.GetEntry(e, i);
    EXPECT_EQ(e.m_FrameType, expected[i]);
  }
  t.GetEntry(e, 4);
  EXPECT_TRUE(e.IsEmpty());

  // A greatest number of 0 or 1 gives the empty entry for every search.
  for (uint32_t last : {0u, 1u}) {
    StandInSource tiny({{0, 0, 0, u"I"}, {400000, last, 9, u"P"}});
    NavIndex n;
    ASSERT_TRUE(n.Attach(&tiny));
    n.FindByNumber(e, 0);
    EXPECT_TRUE(e.IsEmpty());
    n.FindByTime(e, 0);
    EXPECT_TRUE(e.IsEmpty());
  }
}

TEST(HostIndex, CollectionRows) {
  StandInSource src(DecodeOrder(5));
  NavIndex idx;
  ASSERT_TRUE(idx.Attach(&src));
  NavIndexEntry e;
  idx.GetEntry(e, 8);  // B in the second group
  NavIndexSequence s;
  idx.CollectAround(e, s, NAV_FRAME_I);
  // Back to the boundary before the one opening E's group, forward to the third I at or after E.
  EXPECT_EQ(s.front().m_nIndexNum, 0);
  EXPECT_EQ(s.back().m_nIndexNum, 24);
  EXPECT_EQ(s.GetFirst()->m_ulNumber, 0u);
  // Before the first entry in number order: the walk ends at the last entry.
  EXPECT_EQ(s.FindByTime(-1)->m_ulNumber, s.GetLast()->m_ulNumber);
  const NavIndexEntry* r = s.FindByNumber(8);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->m_ulNumber, 8u);
  s.TrimToKey(*r, NAV_FRAME_I);
  EXPECT_EQ(s.front().m_ulNumber, 6u);

  // IDR boundaries: the forward part counts IDR entries as it counts I entries, so an index
  // without I entries is not read to its end; with fewer than three ahead it ends at the end.
  StandInSource idr(DecodeOrder(6, u"IDR"));
  NavIndex h;
  ASSERT_TRUE(h.Attach(&idr));
  h.GetEntry(e, 7);
  NavIndexSequence hs;
  idr.m_nReads = 0;
  h.CollectAround(e, hs, NAV_FRAME_IDR);
  EXPECT_EQ(hs.front().m_nIndexNum, 0);
  EXPECT_EQ(hs.back().m_nIndexNum, 24);
  EXPECT_LE(idr.m_nReads, 25);
  h.GetEntry(e, 26);
  NavIndexSequence tail;
  h.CollectAround(e, tail, NAV_FRAME_IDR);
  EXPECT_EQ(tail.back().m_nIndexNum, 35);

  // Two groups from E; at the end of the index the last entry of the last group is left out.
  NavIndexSequence s1, s2;
  idx.GetEntry(e, 20);
  EXPECT_EQ(idx.CollectGops(e, s1, s2, NAV_FRAME_I), 1);
  EXPECT_EQ(s1.front().m_nIndexNum, 18);
  EXPECT_EQ(s1.back().m_nIndexNum, 23);
  ASSERT_EQ(s2.size(), 5u);
  EXPECT_EQ(s2.back().m_nIndexNum, 28);  // the last entry, 29, is left out
}

TEST(IndexProcessor, AttachRows) {
  Owner owner;
  Outer outer;
  SRRoot root(nullptr);
  NavIndexProcessor proc(&root, &owner, &outer);
  // Only IIndexConfig is answered.
  void* p = nullptr;
  EXPECT_EQ(proc.NonDelegatingQueryInterface(IID_IIndexConfig, &p), S_OK);
  EXPECT_EQ(outer.ref, 2);
  static_cast<IIndexConfig*>(p)->Release();
  EXPECT_EQ(proc.NonDelegatingQueryInterface(IID_IUnknown, &p), E_NOINTERFACE);
  // Detaching with nothing attached.
  EXPECT_EQ(proc.AttachIndex(nullptr), S_OK);
  EXPECT_EQ(proc.IsIndexAvailable(), S_FALSE);
  ASSERT_EQ(owner.calls.back(), std::make_pair(kUndefined, false));
  // A refused identity detaches again: no index, the registry's rate returns.
  StandInSource bad(DecodeOrder(2));
  bad.m_hrIdentity = S_FALSE;
  EXPECT_EQ(proc.AttachIndex(&bad), E_FAIL);
  EXPECT_EQ(proc.IsIndexAvailable(), S_FALSE);
  EXPECT_EQ(owner.calls.back(), std::make_pair(kUndefined, false));
  EXPECT_EQ(bad.m_ref, 1);
  // No entries: the duration 0 goes to the owner (which ignores it).
  StandInSource empty({});
  EXPECT_EQ(proc.AttachIndex(&empty), S_OK);
  EXPECT_EQ(owner.calls.back(), std::make_pair(int64_t(0), true));
  StandInSource good(DecodeOrder(2));
  EXPECT_EQ(proc.AttachIndex(&good), S_OK);
  EXPECT_EQ(proc.IsIndexAvailable(), S_OK);
  EXPECT_EQ(owner.calls.back(), std::make_pair(int64_t(11 * 400000), true));
  proc.ReleaseIndex();
  EXPECT_EQ(proc.IsIndexAvailable(), S_FALSE);
  // The module's own index.
  root.m_Nav.m_rtMinIndexSpan = 123;
  proc.SetInternalIndex(true);
  EXPECT_EQ(proc.IsIndexAvailable(), S_OK);
  EXPECT_EQ(owner.calls.back(), std::make_pair(int64_t(123), true));
  // An index without a span (no stream with entries) leaves the duration alone.
  root.m_Nav.m_rtMinIndexSpan = kUndefined;
  const size_t calls = owner.calls.size();
  proc.SetInternalIndex(true);
  EXPECT_EQ(owner.calls.size(), calls);
}

namespace {

// A stand-in host index of a file's video stream from ffprobe's frames: decode order, times from
// the first picture shown, numbers in display order, the packet positions, the picture types
// (an H.264 key frame as "IDR").
std::vector<HostEntry> HostEntriesOf(const std::vector<navtest::Frame>& frames, bool h264) {
  std::vector<std::pair<int, HostEntry>> coded;
  int64_t lastPos = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    const navtest::Frame& f = frames[k];
    if (f.pos >= 0) lastPos = f.pos;
    const char16_t* t = f.type == 'I' ? (h264 && f.key ? u"IDR" : u"I") : f.type == 'P' ? u"P" : u"B";
    coded.push_back({f.coded, {f.pts - frames[0].pts, uint32_t(k), uint64_t(f.pos >= 0 ? f.pos : lastPos), t}});
  }
  std::sort(coded.begin(), coded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<HostEntry> v;
  for (auto& c : coded) v.push_back(c.second);
  return v;
}

}  // namespace

TEST(IndexProcessor, HostIndexSeeksAndStepsBackOneIFrameAtATime) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  ZANDU_REQUIRE_PEER("ffprobe");
  for (const idxtest::MediaCase& c : idxtest::VideoCases()) {
    if (c.elementary) continue;
    SCOPED_TRACE(c.name);
    idxtest::Built b(c);
    ASSERT_TRUE(b.ok);
    const std::vector<navtest::Frame> frames = navtest::ProbeFrames(b.made->path);
    idxtest::PrepareForScan(b.root, b.wiring, b.made->bytes, frames.front().pts);
    StandInSource host(HostEntriesOf(frames, c.h264), b.video->GetStreamID());
    Owner owner;
    Outer outer;
    NavIndexProcessor proc(&b.root, &owner, &outer);
    ASSERT_EQ(proc.AttachIndex(&host), S_OK);
    EXPECT_EQ(owner.calls.back().first, frames.back().pts - frames.front().pts);

    std::mt19937 rng(11);
    for (int i = 0; i < 6; ++i) {
      const int64_t T = int64_t(rng() % 70000000) + 2000000;
      SCOPED_TRACE(T);
      b.root.ResetStreamTimes();
      NavSeekPosition p;
      p.Set(TIME_FORMAT_MEDIA_TIME, T);
      p.Calculate(400000, int32_t(b.made->bytes.size()));
      ASSERT_EQ(proc.Seek(&p, nullptr, &b.wiring.parser), S_OK);
      // Backward play continues from the key entry that opens the target's group: the last key
      // frame shown at or before T.
      size_t key = 0;
      for (size_t k = 0; k < frames.size(); ++k)
        if (frames[k].pts - frames[0].pts <= T && frames[k].key) key = k;
      const HostEntry& e = host.m_Entries[proc.m_ulCurrent];
      EXPECT_EQ(e.number, uint32_t(key));
      // The scan starts from the target picture's position: reading begins at or before it.
      size_t target = 0;
      while (target + 1 < frames.size() && frames[target + 1].pts - frames[0].pts <= T) ++target;
      EXPECT_NE(b.video->m_llSeekStartPos, kUndefined);
      for (const HostEntry& h : host.m_Entries)
        if (h.number == target) {
          EXPECT_LE(b.video->m_llSeekStartPos, int64_t(h.offset));
        }
    }
    // Frame seeks beyond the greatest number are lowered to it.
    b.root.ResetStreamTimes();
    NavSeekPosition last;
    last.Set(TIME_FORMAT_FRAME, 100000);
    last.Calculate(400000, int32_t(b.made->bytes.size()));
    EXPECT_EQ(proc.Seek(&last, nullptr, &b.wiring.parser), S_OK);

    // Backward steps from the middle: each reads exactly one I frame, strictly earlier, until
    // nothing is before.
    b.root.ResetStreamTimes();
    NavSeekPosition mid;
    mid.Set(TIME_FORMAT_MEDIA_TIME, 40000000);
    mid.Calculate(400000, int32_t(b.made->bytes.size()));
    ASSERT_EQ(proc.Seek(&mid, nullptr, &b.wiring.parser), S_OK);
    int64_t previous = INT64_MAX;
    int steps = 0;
    HRESULT hr;
    while ((hr = proc.StepBack()) == S_OK) {
      ASSERT_LT(++steps, 100);
      const uint32_t k = proc.m_ulCurrent;
      const std::u16string type = host.m_Entries[k].type;
      EXPECT_TRUE(type == u"I" || type == u"IDR");
      EXPECT_EQ(b.video->m_llSeekStartPos, int64_t(host.m_Entries[k].offset));
      EXPECT_LT(b.video->m_llSeekStartPos, previous);
      previous = b.video->m_llSeekStartPos;
      if (k + 1 < host.m_Entries.size()) {
        EXPECT_EQ(b.video->m_llSeekStopPos, int64_t(host.m_Entries[k + 1].offset));
      }
      EXPECT_EQ(b.video->m_SeekFrames.size(), 1u);
    }
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_GE(steps, 3);
    ASSERT_EQ(proc.AttachIndex(nullptr), S_OK);
  }
}

TEST(IndexProcessor, OwnIndexSeeksFillEveryStreamWithoutAScan) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  for (const idxtest::MediaCase& c : idxtest::VideoCases()) {
    SCOPED_TRACE(c.name);
    idxtest::Built b(c);
    ASSERT_TRUE(b.ok);
    Owner owner;
    Outer outer;
    NavIndexProcessor proc(&b.root, &owner, &outer);
    proc.SetInternalIndex(true);
    proc.m_ulCurrent = 77;
    // A parser over a reader that counts what it reads: a seek through the index reads nothing.
    navtest::MemoryReader counting(b.made->bytes);
    navtest::Wiring watched(&counting, b.made->bytes, c.kind);
    NavParser& idle = watched.parser;
    const std::vector<UnitEntry>& entries = b.video->GetIndexStream()->Entries();
    std::mt19937 rng(3);
    for (int i = 0; i < 20; ++i) {
      const int64_t T = int64_t(rng() % 79000000);
      SCOPED_TRACE(T);
      b.root.ResetStreamTimes();
      NavSeekPosition p;
      p.Set(TIME_FORMAT_MEDIA_TIME, T);
      p.Calculate(400000, int32_t(b.made->bytes.size()));
      ASSERT_EQ(proc.Seek(&p, nullptr, &idle), S_OK);
      EXPECT_EQ(counting.m_nReads, 0);
      // The target: the picture shown at T; reading starts at its group's key entry.
      const UnitEntry* target = nullptr;
      for (const UnitEntry& e : entries)
        if (e.m_rtTime <= T && (!target || e.m_rtTime > target->m_rtTime)) target = &e;
      ASSERT_NE(target, nullptr);
      EXPECT_EQ(b.video->m_llSeekPicturePos, int64_t(target->m_ullPosition));
      const size_t at = size_t(target - entries.data());
      EXPECT_EQ(b.video->m_llSeekStartPos, int64_t(entries[at - size_t(target->m_nKeyDistance)].m_ullPosition));
      bool zero = false;
      for (const auto& f : b.video->m_SeekFrames) zero = zero || f.m_rtTime == 0;
      EXPECT_TRUE(zero);
      for (SRStream* s : b.streams) EXPECT_NE(s->m_llSeekStartPos, kUndefined);
    }
    EXPECT_EQ(proc.m_ulCurrent, 77u);  // left alone by seeks through the own index
    // A frame seek at the greatest number takes the last entry in display order.
    b.root.ResetStreamTimes();
    NavSeekPosition last;
    last.Set(TIME_FORMAT_FRAME, int64_t(entries.size() - 1));
    last.Calculate(400000, int32_t(b.made->bytes.size()));
    ASSERT_EQ(proc.Seek(&last, nullptr, &idle), S_OK);
    const UnitEntry* end = &entries[0];
    for (const UnitEntry& e : entries)
      if (e.m_ulNumber > end->m_ulNumber) end = &e;
    EXPECT_EQ(b.video->m_llSeekPicturePos, int64_t(end->m_ullPosition));

    // The same seeks through the index saved and loaded back (loaded MPEG-1/2 B entries reach
    // one group further back, so reading may start earlier).
    zandu_test::TempDir dir;
    const std::u16string inx = platform_utf8_to_utf16(dir.file("loaded.inx"));
    ASSERT_EQ(IDXIndexReader10X(&b.root).Save(u"m", inx.c_str()), S_OK);
    std::vector<std::vector<UnitEntry>> built;
    for (SRStream* s : b.streams) {
      built.push_back(s->GetIndexStream()->Entries());
      s->LoadIndexEntries({});
    }
    ASSERT_EQ(IDXIndexReader10X(&b.root).Load(inx.c_str()), S_OK);
    for (int i = 0; i < 10; ++i) {
      const int64_t T = int64_t(rng() % 79000000);
      SCOPED_TRACE(T);
      b.root.ResetStreamTimes();
      NavSeekPosition p;
      p.Set(TIME_FORMAT_MEDIA_TIME, T);
      p.Calculate(400000, int32_t(b.made->bytes.size()));
      ASSERT_EQ(proc.Seek(&p, nullptr, &idle), S_OK);
      EXPECT_EQ(counting.m_nReads, 0);
      const UnitEntry* target = nullptr;
      for (const UnitEntry& e : entries)
        if (e.m_rtTime <= T && (!target || e.m_rtTime > target->m_rtTime)) target = &e;
      ASSERT_NE(target, nullptr);
      EXPECT_EQ(b.video->m_llSeekPicturePos, int64_t(target->m_ullPosition));
      const size_t at = size_t(target - entries.data());
      EXPECT_LE(b.video->m_llSeekStartPos, int64_t(built[0].empty() ? 0 : entries[at].m_ullPosition));
      const int32_t key = entries[at - size_t(target->m_nKeyDistance)].m_nFrameType;
      EXPECT_TRUE(key == IDX_FRAME_I || key == IDX_FRAME_IDR);
    }
    // A stream without entries is scanned (the reader sees it, after the analysis that a
    // seek by scanning needs).
    if (b.streams.size() > 1 && !c.elementary) {
      SRStream* other = b.streams.back() == b.video ? b.streams.front() : b.streams.back();
      other->LoadIndexEntries({});
      const auto frames = navtest::ProbeFrames(b.made->path);
      ASSERT_FALSE(frames.empty());
      idxtest::PrepareForScan(b.root, watched, b.made->bytes, frames.front().pts);
      counting.m_nReads = 0;
      b.root.ResetStreamTimes();
      NavSeekPosition p;
      p.Set(TIME_FORMAT_MEDIA_TIME, 40000000);
      p.Calculate(400000, int32_t(b.made->bytes.size()));
      EXPECT_EQ(proc.Seek(&p, nullptr, &idle), S_OK);
      EXPECT_GT(counting.m_nReads, 0);
      EXPECT_NE(other->m_llSeekStartPos, kUndefined);
    }
  }
}
