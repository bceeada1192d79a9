// Allocators and samples: the property, commit, buffer and decommit rules, waiters woken by a
// decommit, samples cleared on their way back, and a subclass that hands buffers out in
// address order through the base's override points.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "dshow/base.h"

namespace {

// An allocator held through its interface, as callers hold it.
struct Alloc {
  CMemAllocator* impl;
  // The only counted reference to the allocator; impl is a bare pointer to the same object.
  // Releasing this one in the destructor lets the allocator go once no sample holds it.
  IMemAllocatorCallbackTemp* a = nullptr;
  Alloc() {
    HRESULT hr = S_OK;
    impl = new CMemAllocator("test", nullptr, &hr);
    impl->NonDelegatingQueryInterface(IID_IMemAllocatorCallbackTemp, reinterpret_cast<void**>(&a));
  }
  ~Alloc() { a->Release(); }
  HRESULT Set(LONG count, LONG size, LONG align, LONG prefix, ALLOCATOR_PROPERTIES* actual = nullptr) {
    // Zeroed first, so that a failed call which writes nothing hands zeros to the test and not
    // stray values.
    ALLOCATOR_PROPERTIES req{count, size, align, prefix}, got{};
    HRESULT hr = a->SetProperties(&req, &got);
    if (actual) *actual = got;
    return hr;
  }
};

}  // namespace

TEST(Allocator, CasesWithTheirCodes) {
  // Each row drives one allocator through a few steps; `held` samples are kept out meanwhile.
  enum Step { kSet, kCommit, kDecommit, kGet, kGetNoWait, kHoldOne, kReleaseHeld, kSetNull };
  struct Row {
    const char* what;
    std::vector<std::pair<Step, HRESULT>> steps;
    // A row may end with values for these in order: "2, 100, 3" means two buffers of 100 bytes
    // with alignment 3, and a lone "0" sets only the count.
    LONG count = 2, size = 100, align = 16, prefix = 0;
  } rows[] = {
      {"properties with a null result", {{kSetNull, E_POINTER}}},
      {"alignment 0", {{kSet, VFW_E_BADALIGN}}, 2, 100, 0},
      {"alignment not a power of two", {{kSet, VFW_E_BADALIGN}}, 2, 100, 3},
      {"alignment beyond the granularity", {{kSet, VFW_E_BADALIGN}}, 2, 100, 0x20000},
      {"alignment equal to the granularity", {{kSet, S_OK}, {kCommit, S_OK}}, 1, 10, 0x10000},
      {"commit without properties", {{kCommit, VFW_E_SIZENOTSET}}},
      {"commit with no buffers", {{kSet, S_OK}, {kCommit, VFW_E_SIZENOTSET}}, 0},
      {"buffer before commit", {{kGet, VFW_E_NOT_COMMITTED}}},
      {"properties while committed", {{kSet, S_OK}, {kCommit, S_OK}, {kSet, VFW_E_ALREADY_COMMITTED}}},
      {"commit twice", {{kSet, S_OK}, {kCommit, S_OK}, {kCommit, S_OK}}},
      {"decommit uncommitted", {{kDecommit, S_OK}}},
      {"no free buffer without waiting",
       {{kSet, S_OK}, {kCommit, S_OK}, {kHoldOne, S_OK}, {kHoldOne, S_OK}, {kGetNoWait, VFW_E_TIMEOUT}}},
      {"buffer after decommit", {{kSet, S_OK}, {kCommit, S_OK}, {kDecommit, S_OK}, {kGet, VFW_E_NOT_COMMITTED}}},
      {"properties while a sample is out after decommit",
       {{kSet, S_OK}, {kCommit, S_OK}, {kHoldOne, S_OK}, {kDecommit, S_OK}, {kSet, VFW_E_BUFFERS_OUTSTANDING},
        {kReleaseHeld, S_OK}, {kSet, S_OK}}},
      {"recommit while a sample is out", {{kSet, S_OK}, {kCommit, S_OK}, {kHoldOne, S_OK}, {kDecommit, S_OK},
                                          {kCommit, S_OK}, {kGet, S_OK}, {kReleaseHeld, S_OK}}},
  };
  for (Row& r : rows) {
    // A new allocator for each row, so no committed state or properties carry over from the one
    // before.
    Alloc al;
    std::vector<IMediaSample*> held;
    int i = 0;
    for (auto& [step, expected] : r.steps) {
      HRESULT hr = S_OK;
      IMediaSample* s = nullptr;
      switch (step) {
        case kSet: hr = al.Set(r.count, r.size, r.align, r.prefix); break;
        case kSetNull: {
          ALLOCATOR_PROPERTIES req{1, 1, 1, 0};
          hr = al.a->SetProperties(&req, nullptr);
          break;
        }
        case kCommit: hr = al.a->Commit(); break;
        case kDecommit: hr = al.a->Decommit(); break;
        case kGet:
          // Asks without waiting, so a row that wrongly finds no free buffer fails with a timeout
          // code instead of hanging the test. The sample goes straight back.
          hr = al.a->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT);
          if (s) s->Release();
          break;
        case kGetNoWait: hr = al.a->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT); break;
        case kHoldOne:
          // Flags 0 would block with no buffer free, so a row may hold at most `count` samples;
          // the timeout row holds both of its two and then asks with kGetNoWait.
          hr = al.a->GetBuffer(&s, nullptr, nullptr, 0);
          if (s) held.push_back(s);
          break;
        case kReleaseHeld:
          for (auto* h : held) h->Release();
          held.clear();
          break;
      }
      EXPECT_EQ(hr, expected) << r.what << ", step " << i;
      ++i;
    }
    // Rows may end with samples still out; they go back before the allocator is released.
    for (auto* h : held) h->Release();
    al.a->Decommit();
  }
}

TEST(Allocator, SizesRoundWithThePrefixAndBuffersAreAligned) {
  Alloc al;
  ALLOCATOR_PROPERTIES got{};
  ASSERT_EQ(al.Set(3, 100, 64, 8, &got), S_OK);
  EXPECT_EQ(got.cBuffers, 3);
  EXPECT_EQ(got.cbBuffer, 120);  // 100 + 8 rounded to 128, less the prefix
  EXPECT_EQ(got.cbPrefix, 8);
  ASSERT_EQ(al.a->Commit(), S_OK);
  LONG free = 0;
  ASSERT_EQ(al.a->GetFreeCount(&free), S_OK);
  EXPECT_EQ(free, 3);
  IMediaSample* s[3];
  for (auto*& x : s) ASSERT_EQ(al.a->GetBuffer(&x, nullptr, nullptr, 0), S_OK);
  for (auto* x : s) {
    BYTE* p = nullptr;
    x->GetPointer(&p);
    // The alignment applies to the start of the prefix, not to the pointer the sample gives out: p
    // - 8 is a multiple of 64, so p itself is 8 past one.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(p) - 8) % 64, 0u);
    EXPECT_EQ(x->GetSize(), 120);
    // 8 bytes of prefix and 120 of buffer make 128, the whole stride of one sample. Writing all of
    // it shows that neighbours do not overlap.
    std::memset(p - 8, 0xAB, 128);  // prefix and buffer are the sample's own (ASan checks)
  }
  ASSERT_EQ(al.a->GetFreeCount(&free), S_OK);
  EXPECT_EQ(free, 0);
  for (auto* x : s) x->Release();
  al.a->Decommit();
}

TEST(Allocator, ReturnedSamplesComeBackCleared) {
  Alloc al;
  // With a single buffer, the second GetBuffer has to give out the same sample again, so anything
  // left over from its first use would show.
  ASSERT_EQ(al.Set(1, 64, 1, 0), S_OK);
  ASSERT_EQ(al.a->Commit(), S_OK);
  IMediaSample* s = nullptr;
  ASSERT_EQ(al.a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME t0 = 10, t1 = 20;
  LONGLONG m0 = 1, m1 = 2;
  s->SetTime(&t0, &t1);
  s->SetMediaTime(&m0, &m1);
  s->SetSyncPoint(TRUE);
  s->SetPreroll(TRUE);
  s->SetDiscontinuity(TRUE);
  CMediaType mt(&MEDIATYPE_Audio);
  s->SetMediaType(&mt);
  s->Release();
  ASSERT_EQ(al.a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(s->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);
  EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(s->IsPreroll(), S_FALSE);
  EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
  AM_MEDIA_TYPE* got = nullptr;
  // S_FALSE with a null pointer is the answer for "no type change", so the type set before the
  // release must be gone.
  EXPECT_EQ(s->GetMediaType(&got), S_FALSE);
  EXPECT_EQ(got, nullptr);
  s->Release();
  al.a->Decommit();
}

TEST(Allocator, DecommitWakesEveryWaiterWithNotCommitted) {
  Alloc al;
  // One buffer, held by the test, so that all three threads find none free and have to wait.
  ASSERT_EQ(al.Set(1, 16, 1, 0), S_OK);
  ASSERT_EQ(al.a->Commit(), S_OK);
  IMediaSample* held = nullptr;
  ASSERT_EQ(al.a->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      IMediaSample* s = nullptr;
      // Flags 0 makes the call wait. No sample is returned during the test, so only the decommit
      // can end it.
      HRESULT hr = al.a->GetBuffer(&s, nullptr, nullptr, 0);
      EXPECT_EQ(hr, VFW_E_NOT_COMMITTED);
      if (s) s->Release();
      woken++;
    });
  // Gives the threads time to reach their wait. One that comes later still gets
  // VFW_E_NOT_COMMITTED after the decommit, so a slow machine does not make the test fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(woken.load(), 0);
  ASSERT_EQ(al.a->Decommit(), S_OK);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  held->Release();  // the memory goes once the last sample is back
}

TEST(Allocator, SamplesOutliveTheirHoldersReference) {
  // On the heap, so that the test can run the destructor, and with it the holder's Release, while
  // the sample is still out.
  Alloc* al = new Alloc;
  ASSERT_EQ(al->Set(2, 16, 1, 0), S_OK);
  ASSERT_EQ(al->a->Commit(), S_OK);
  IMediaSample* s = nullptr;
  ASSERT_EQ(al->a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  al->a->Decommit();
  delete al;       // the holder lets go while a sample is out
  s->Release();    // the allocator frees itself now (ASan reports a leak or a use otherwise)
}

namespace {
// Samples over outside memory, handed out by a subclass that owns no buffer memory; its
// ReleaseBuffer records what a returned sample looks like.
class OutsideAllocator : public CBaseAllocator {
 public:
  OutsideAllocator() : CBaseAllocator("outside", nullptr, nullptr) {}
  ~OutsideAllocator() override {
    while (CMediaSample* s = m_lFree.RemoveHead()) delete s;
  }
  IMediaSample* Wrap(BYTE* p, LONG n) {
    CAutoLock lock(&m_cs);
    HRESULT hr = S_OK;
    // The sample is made for this one use and never enters the free list; ReleaseBuffer deletes it
    // when its last reference goes.
    auto* s = new CMediaSample("wrap", this, &hr, p, n);
    s->AddRef();
    NonDelegatingAddRef();  // each sample out holds the allocator
    return s;
  }
  // Reached from the sample's last Release. The findings are stored in members because the sample
  // no longer exists when the test looks at them.
  HRESULT ReleaseBuffer(IMediaSample* s) override {
    REFERENCE_TIME a, b;
    cleared = s->GetTime(&a, &b) == VFW_E_SAMPLE_TIME_NOT_SET && s->IsSyncPoint() == S_FALSE &&
              s->IsDiscontinuity() == S_FALSE;
    BYTE* p = nullptr;
    s->GetPointer(&p);
    pointer_kept = p == expected;
    delete static_cast<CMediaSample*>(s);
    // Pairs with the reference taken in Wrap. It comes last, since it may be the one that destroys
    // the allocator.
    NonDelegatingRelease();
    return S_OK;
  }
  void Free() override {}
  bool cleared = false, pointer_kept = false;
  BYTE* expected = nullptr;
};
}  // namespace

TEST(Allocator, OutsideMemorySamplesComeBackCleared) {
  auto* al = new OutsideAllocator;
  // The test's own reference. It keeps the allocator alive past the sample's release, so that
  // `cleared` and `pointer_kept` can still be read.
  al->NonDelegatingAddRef();
  BYTE data[32] = {};
  al->expected = data + 4;
  IMediaSample* s = al->Wrap(data + 4, 8);
  REFERENCE_TIME t0 = 5, t1 = 6;
  s->SetTime(&t0, &t1);
  s->SetSyncPoint(TRUE);
  s->SetDiscontinuity(TRUE);
  // The limit is the 8 bytes given to Wrap, not the 32 of the array behind it: 9 is refused
  // although the memory would hold it, and 8 just fits.
  EXPECT_EQ(s->SetActualDataLength(9), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(s->SetActualDataLength(8), S_OK);
  s->Release();
  EXPECT_TRUE(al->cleared);
  EXPECT_TRUE(al->pointer_kept);
  al->NonDelegatingRelease();
}

namespace {
// A ring allocator: buffers go out strictly in address order, so a caller waits for the next
// buffer even while later ones are free (the shape of a sequential read allocator).
class RingAllocator : public CMemAllocator {
 public:
  RingAllocator() : CMemAllocator("ring", nullptr, nullptr) {}
  HRESULT GetBuffer(IMediaSample** out, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
    // A wake-up does not promise that the wanted buffer is free, so each pass checks everything
    // again, the commit first; that check is how a decommit ends the wait.
    for (;;) {
      {
        CAutoLock lock(&m_cs);
        if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
        // Built at the first request, when every buffer is still on the free list: buffers leave
        // it only through the code below.
        if (order_.empty()) Index();
        CMediaSample* want = order_[next_];
        bool free = false;
        for (CMediaSample* s = m_lFree.Head(); s; s = s->m_pNext) free |= s == want;
        if (free) {
          m_lFree.Remove(want);
          // Moves on only when a buffer is really handed out, so all waiters want the same one.
          // With three buffers the order is 0, 1, 2, then 0 again.
          next_ = (next_ + 1) % order_.size();
          want->AddRef();
          *out = want;
          return S_OK;
        }
        // Registered under the same lock as the check, so no buffer can come back unnoticed
        // between the two.
        SetWaiting();
      }
      // Waits with m_cs released, since ReleaseBuffer needs that lock to bring a buffer back.
      WaitForSingleObject(m_hSem, INFINITE);
    }
  }
  HRESULT ReleaseBuffer(IMediaSample* s) override {
    {
      // Every waiter rechecks: the one it waits for may be this one.
      CAutoLock lock(&m_cs);
      WakeAllWaiters();
    }
    return CMemAllocator::ReleaseBuffer(s);
  }

 private:
  void Index() {
    // The map sorts by address, so the order of the free list does not matter.
    std::map<BYTE*, CMediaSample*> by_address;
    for (CMediaSample* s = m_lFree.Head(); s; s = s->m_pNext) {
      BYTE* p;
      s->GetPointer(&p);
      by_address[p] = s;
    }
    for (auto& [p, s] : by_address) order_.push_back(s);
  }
  std::vector<CMediaSample*> order_;
  size_t next_ = 0;
};
}  // namespace

TEST(Allocator, SubclassWaitsForTheNextBufferInAddressOrder) {
  auto* ring = new RingAllocator;
  IMemAllocatorCallbackTemp* a = nullptr;
  ring->NonDelegatingQueryInterface(IID_IMemAllocatorCallbackTemp, reinterpret_cast<void**>(&a));
  // Alignment 1 and no prefix leave no padding, so neighbouring buffers lie exactly 65536 bytes
  // apart, as checked below.
  ALLOCATOR_PROPERTIES req{3, 65536, 1, 0}, got{};
  ASSERT_EQ(a->SetProperties(&req, &got), S_OK);
  ASSERT_EQ(a->Commit(), S_OK);
  LONG free = 0;
  a->GetFreeCount(&free);
  EXPECT_EQ(free, 3);  // after commit, before any GetBuffer
  IMediaSample* s[3];
  for (auto*& x : s) ASSERT_EQ(a->GetBuffer(&x, nullptr, nullptr, 0), S_OK);
  BYTE *p0, *p1, *p2;
  s[0]->GetPointer(&p0);
  s[1]->GetPointer(&p1);
  s[2]->GetPointer(&p2);
  EXPECT_EQ(p1 - p0, 65536);
  EXPECT_EQ(p2 - p1, 65536);
  // Buffers two and three come back; the first stays downstream: the next GetBuffer waits.
  s[1]->Release();
  s[2]->Release();
  std::atomic<bool> got_one{false};
  IMediaSample* next = nullptr;
  std::thread t([&] {
    EXPECT_EQ(a->GetBuffer(&next, nullptr, nullptr, 0), S_OK);
    got_one = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Two buffers are free by now, yet the ring has wrapped round to the first, which s[0] still
  // holds.
  EXPECT_FALSE(got_one.load());
  s[0]->Release();
  t.join();
  BYTE* pn;
  next->GetPointer(&pn);
  // The waiter got the first buffer, not one of the two that were free earlier.
  EXPECT_EQ(pn, p0);
  next->Release();
  a->Decommit();
  a->Release();
}

TEST(Sample, PropertiesThroughIMediaSample2) {
  Alloc al;
  ASSERT_EQ(al.Set(1, 64, 1, 0), S_OK);
  ASSERT_EQ(al.a->Commit(), S_OK);
  IMediaSample* s = nullptr;
  ASSERT_EQ(al.a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  IMediaSample2* s2 = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)), S_OK);
  AM_SAMPLE2_PROPERTIES p{};
  // Covers the fields up to but not including dwStreamId, so the call leaves the media type and
  // the buffer alone.
  p.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
  p.dwTypeSpecificFlags = 0x81;
  p.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_DATADISCONTINUITY;
  p.lActual = 40;
  p.tStart = 100;
  p.tStop = 200;
  ASSERT_EQ(s2->SetProperties(p.cbData, reinterpret_cast<BYTE*>(&p)), S_OK);
  REFERENCE_TIME a = 0, b = 0;
  EXPECT_EQ(s->GetTime(&a, &b), S_OK);
  EXPECT_EQ(a, 100);
  EXPECT_EQ(b, 200);
  EXPECT_EQ(s->GetActualDataLength(), 40);
  EXPECT_EQ(s->IsSyncPoint(), S_OK);
  EXPECT_EQ(s->IsDiscontinuity(), S_OK);
  AM_SAMPLE2_PROPERTIES q{};
  ASSERT_EQ(s2->GetProperties(sizeof(q), reinterpret_cast<BYTE*>(&q)), S_OK);
  EXPECT_EQ(q.dwTypeSpecificFlags, 0x81u);
  EXPECT_EQ(q.cbBuffer, 64);
  // One byte more than the 64-byte buffer. The call has to refuse it just as SetActualDataLength
  // does.
  p.lActual = 65;
  EXPECT_EQ(s2->SetProperties(p.cbData, reinterpret_cast<BYTE*>(&p)), VFW_E_BUFFER_OVERFLOW);
  // A size 4 bytes beyond the structure is refused as a bad argument.
  EXPECT_EQ(s2->SetProperties(sizeof(p) + 4, reinterpret_cast<BYTE*>(&p)), E_INVALIDARG);
  // Only a start time: the stop reads as start + 1.
  s->SetTime(&a, nullptr);
  // A success code of its own, so callers can tell a made-up stop from a real one. The start is
  // still 100, so the stop reads 101.
  EXPECT_EQ(s->GetTime(&a, &b), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(b, a + 1);
  s2->Release();
  s->Release();
  al.a->Decommit();
}

TEST(Allocator, SubclassWaiterForAHeldBufferEndsAtDecommit) {
  // A pull thread waits for the next ring buffer, which downstream holds; Stop decommits.
  auto* ring = new RingAllocator;
  IMemAllocatorCallbackTemp* a = nullptr;
  ring->NonDelegatingQueryInterface(IID_IMemAllocatorCallbackTemp, reinterpret_cast<void**>(&a));
  ALLOCATOR_PROPERTIES req{2, 4096, 1, 0}, got{};
  ASSERT_EQ(a->SetProperties(&req, &got), S_OK);
  ASSERT_EQ(a->Commit(), S_OK);
  IMediaSample* held[2];
  for (auto*& x : held) ASSERT_EQ(a->GetBuffer(&x, nullptr, nullptr, 0), S_OK);
  held[1]->Release();  // free, but not the next in order
  // Starts as S_OK so that the expected code can only come from GetBuffer. It is read after the
  // join, so it needs no atomic.
  HRESULT waiter = S_OK;
  std::thread t([&] {
    IMediaSample* s = nullptr;
    waiter = a->GetBuffer(&s, nullptr, nullptr, 0);
    if (s) s->Release();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Done with held[0] still out: the waiter must return although its buffer never came back.
  ASSERT_EQ(a->Decommit(), S_OK);
  t.join();
  EXPECT_EQ(waiter, VFW_E_NOT_COMMITTED);
  // Comes back after the decommit and before the test drops its own reference.
  held[0]->Release();
  a->Release();
}
