// The read allocator and the output sub-allocator: the ring's order, the consumer window and its
// move to the front, the mends (an immovable window is refused, a waiting GetBuffer is released),
// wrappers that keep their read buffers, and random traffic with wrappers released on other
// threads, checked byte for byte: no buffer is handed out while a wrapper still points into it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "CSubAllocator.h"

using DMX::CSequentialAllocator;
using DMX::CSubAllocator;

namespace {

// An allocator held as the input pin holds it (one reference).
struct Seq {
  CSequentialAllocator* a;
  explicit Seq(LONG count, LONG size = 65536, LONG align = 1) {
    HRESULT hr = S_OK;
    a = new CSequentialAllocator(nullptr, &hr);
    a->NonDelegatingAddRef();
    ALLOCATOR_PROPERTIES want{count, size, align, 0}, got{};
    EXPECT_EQ(a->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(a->Commit(), S_OK);
  }
  ~Seq() {
    a->Reset();
    a->Decommit();
    a->NonDelegatingRelease();
  }
  IMediaSample* Get() {
    IMediaSample* s = nullptr;
    EXPECT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    return s;
  }
  BYTE* Ptr(IMediaSample* s) {
    BYTE* p = nullptr;
    s->GetPointer(&p);
    return p;
  }
  // A read sample filled with `length` bytes, added to the window, the reader's reference let go.
  BYTE* Fill(LONG length) {
    IMediaSample* s = Get();
    s->SetActualDataLength(length);
    a->AddBuffer(s);
    BYTE* p = Ptr(s);
    s->Release();
    return p;
  }
  LONG Free() {
    LONG n = 0;
    a->GetFreeCount(&n);
    return n;
  }
};

struct Sub {
  CSubAllocator* s;
  explicit Sub(CSequentialAllocator* parent) {
    HRESULT hr = S_OK;
    s = new CSubAllocator(nullptr, &hr, parent);
    s->NonDelegatingAddRef();
  }
  ~Sub() { s->NonDelegatingRelease(); }
};

}  // namespace

TEST(ReadAllocator, CountAndOrder) {
  Seq q(4);
  EXPECT_EQ(q.Free(), 4);  // after commit, before any GetBuffer
  BYTE* base = q.a->GetValid(nullptr);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) {
      IMediaSample* s = q.Get();
      EXPECT_EQ(q.Ptr(s), base + i * 65536);  // strictly in address order
      EXPECT_EQ(q.a->SampleAt(q.Ptr(s) + 100), s);
      EXPECT_EQ(q.a->IndexOf(q.Ptr(s) + 65535), i);
      s->Release();
    }
  }
  // Nothing outside the ring has a sample.
  EXPECT_EQ(q.a->SampleAt(base + 4 * 65536), nullptr);
  EXPECT_EQ(q.a->SampleAt(base - 1), nullptr);
  EXPECT_EQ(q.a->SampleAt(nullptr), nullptr);
  // A sample of length 0 is ignored.
  IMediaSample* s = q.Get();
  s->SetActualDataLength(0);
  EXPECT_EQ(q.a->AddBuffer(s), S_OK);
  LONG valid = -1;
  q.a->GetValid(&valid);
  EXPECT_EQ(valid, 0);
  s->Release();
  EXPECT_EQ(q.Free(), 4);  // no reference was taken
  // A buffer handed out but never added: an empty window starts after it, a window with
  // bytes refuses the sample that does not continue it.
  IMediaSample* skipped = q.Get();
  IMediaSample* second = q.Get();
  second->SetActualDataLength(10);
  EXPECT_EQ(q.a->AddBuffer(second), S_OK);
  EXPECT_EQ(q.a->GetValid(nullptr), q.Ptr(second));
  second->Release();
  skipped->Release();
  IMediaSample* third = q.Get();
  IMediaSample* fourth = q.Get();
  fourth->SetActualDataLength(10);
  EXPECT_EQ(q.a->AddBuffer(fourth), VFW_E_WRONG_STATE);
  third->Release();
  fourth->Release();
  EXPECT_EQ(q.a->Reset(), S_OK);
  EXPECT_EQ(q.Free(), 4);
}

TEST(ReadAllocator, NextBufferWaitsWhileHeldDownstream) {
  Seq q(3);
  Sub sub(q.a);
  BYTE* b0 = q.Fill(65536);
  IMediaSample* held = sub.s->WrapBuffer(b0 + 10, 100);  // downstream keeps a view of buffer 0
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(q.a->Advance(65536), S_OK);
  q.Fill(65536);
  q.Fill(65536);
  // The window ends at the end of the ring: an empty move.
  ASSERT_EQ(q.a->Advance(2 * 65536), S_OK);
  EXPECT_EQ(q.Free(), 2);  // buffers 1 and 2 are free, buffer 0 is not
  std::atomic<bool> got{false};
  IMediaSample* next = nullptr;
  std::thread t([&] {
    next = q.Get();
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.load());  // waits for buffer 0 although 1 and 2 are free
  held->Release();
  t.join();
  EXPECT_EQ(q.Ptr(next), b0);
  next->Release();
}

TEST(ReadAllocator, AdvanceMidBufferReleasesThatBuffer) {
  Seq q(3);
  q.Fill(65536);
  q.Fill(1000);
  EXPECT_EQ(q.Free(), 1);
  ASSERT_EQ(q.a->Advance(65536 + 1000), S_OK);
  EXPECT_EQ(q.Free(), 3);
  // A partial advance keeps the buffer.
  q.Fill(65536);
  ASSERT_EQ(q.a->Advance(500), S_OK);
  EXPECT_EQ(q.Free(), 2);
  ASSERT_EQ(q.a->Reset(), S_OK);
  EXPECT_EQ(q.Free(), 3);
}

TEST(ReadAllocator, WindowAtTheEndOfTheRingMovesToTheFront) {
  Seq q(4);
  BYTE* base = q.a->GetValid(nullptr);
  for (int i = 0; i < 4; ++i) {
    BYTE* p = q.Fill(65536);
    for (int j = 0; j < 65536; ++j) p[j] = uint8_t(i * 7 + j);
  }
  // 100 pending bytes at the ring's end.
  ASSERT_EQ(q.a->Advance(4 * 65536 - 100), S_OK);
  LONG valid = 0;
  BYTE* read = q.a->GetValid(&valid);
  EXPECT_EQ(valid, 100);
  EXPECT_EQ(read, base + 65436);
  for (int j = 0; j < 100; ++j) ASSERT_EQ(read[j], uint8_t(3 * 7 + 65436 + j));
  EXPECT_EQ(q.Free(), 3);  // buffer 0 carries the window now
  // The next buffer continues the window.
  BYTE* next = q.Fill(65536);
  EXPECT_EQ(next, base + 65536);
  q.a->GetValid(&valid);
  EXPECT_EQ(valid, 100 + 65536);
  ASSERT_EQ(q.a->Advance(valid), S_OK);
  EXPECT_EQ(q.Free(), 4);
}

TEST(ReadAllocator, ImmovableWindowIsRefused) {
  Seq q(3);
  q.Fill(65536);
  q.Fill(65536);
  q.Fill(65536);
  // A window of one and a half buffers at the ring's end cannot move in front of buffer 2.
  EXPECT_EQ(q.a->Advance(65536 + 32768), VFW_E_BUFFER_OVERFLOW);
  LONG valid = 0;
  q.a->GetValid(&valid);
  EXPECT_EQ(valid, 65536 + 32768);  // nothing moved, nothing lost
  EXPECT_EQ(q.a->Reset(), S_OK);
  EXPECT_EQ(q.Free(), 3);
}

TEST(ReadAllocator, FlushingReleasesAWaitingGetBuffer) {
  Seq q(2);
  IMediaSample* a = q.Get();
  IMediaSample* b = q.Get();
  std::atomic<HRESULT> result{S_OK};
  std::thread t([&] {
    IMediaSample* s = nullptr;
    result = q.a->GetBuffer(&s, nullptr, nullptr, 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  q.a->SetFlushing(true);
  t.join();
  EXPECT_EQ(result.load(), VFW_E_WRONG_STATE);
  q.a->SetFlushing(false);
  a->Release();
  b->Release();
  // Decommit with a sample out: GetBuffer answers VFW_E_NOT_COMMITTED, the memory stays until
  // the sample is back.
  IMediaSample* c = q.Get();
  EXPECT_EQ(q.a->Decommit(), S_OK);
  IMediaSample* none = nullptr;
  EXPECT_EQ(q.a->GetBuffer(&none, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  c->Release();
  EXPECT_EQ(q.a->Commit(), S_OK);
}

TEST(ReadAllocator, SetPropertiesRules) {
  HRESULT hr = S_OK;
  auto* a = new CSequentialAllocator(nullptr, &hr);
  a->NonDelegatingAddRef();
  ALLOCATOR_PROPERTIES got{};
  ALLOCATOR_PROPERTIES bad{3, 1000, 0, 0};
  EXPECT_EQ(a->SetProperties(&bad, &got), VFW_E_BADALIGN);
  bad.cbAlign = 3;
  EXPECT_EQ(a->SetProperties(&bad, &got), VFW_E_BADALIGN);
  ALLOCATOR_PROPERTIES want{3, 1000, 512, 0};
  EXPECT_EQ(a->SetProperties(&want, &got), S_OK);
  EXPECT_EQ(got.cbBuffer, 1024);  // rounded up to the alignment
  EXPECT_EQ(a->SetProperties(&want, nullptr), E_POINTER);
  ASSERT_EQ(a->Commit(), S_OK);
  EXPECT_EQ(a->SetProperties(&want, &got), VFW_E_ALREADY_COMMITTED);
  EXPECT_EQ(CSequentialAllocator::FromInterface(static_cast<IMemAllocator*>(a)), a);
  a->Decommit();
  a->NonDelegatingRelease();
}

TEST(SubAllocator, WrappersKeepTheirReadBuffers) {
  Seq q(3);
  Sub sub(q.a);
  ALLOCATOR_PROPERTIES want{200, 655360, 1, 0}, got{};
  EXPECT_EQ(sub.s->SetProperties(&want, &got), S_OK);
  EXPECT_EQ(sub.s->Commit(), S_OK);  // no memory behind the properties
  BYTE* b0 = q.Fill(65536);
  IMediaSample* w = sub.s->WrapBuffer(b0 + 5, 300);
  ASSERT_NE(w, nullptr);
  BYTE* p = nullptr;
  w->GetPointer(&p);
  EXPECT_EQ(p, b0 + 5);
  EXPECT_EQ(w->GetActualDataLength(), 300);
  EXPECT_EQ(w->GetSize(), 300);
  ASSERT_EQ(q.a->Advance(65536), S_OK);
  EXPECT_EQ(q.Free(), 2);  // the wrapper holds buffer 0
  // Addresses outside the read buffers are refused.
  uint8_t outside[16];
  EXPECT_EQ(sub.s->WrapBuffer(outside, 16), nullptr);
  // Released wrappers are reused first in, first out.
  IMediaSample* w2 = sub.s->WrapBuffer(b0 + 400, 10);
  w->Release();
  EXPECT_EQ(q.Free(), 2);  // w2 still holds buffer 0
  w2->Release();
  EXPECT_EQ(q.Free(), 3);
  IMediaSample* again = sub.s->WrapBuffer(b0, 1);
  IMediaSample* again2 = sub.s->WrapBuffer(b0, 1);
  EXPECT_EQ(again, w);
  EXPECT_EQ(again2, w2);
  again->Release();
  again2->Release();
  sub.s->Decommit();
}

TEST(SubAllocator, WrapperOutlivesItsHolders) {
  IMediaSample* w = nullptr;
  {
    Seq q(2);
    Sub sub(q.a);
    BYTE* b0 = q.Fill(4096);
    w = sub.s->WrapBuffer(b0, 4096);
    ASSERT_NE(w, nullptr);
    q.a->Reset();
    q.a->Decommit();
  }
  // The sub-allocator and the read allocator (decommitting) are still alive through the wrapper.
  BYTE* p = nullptr;
  w->GetPointer(&p);
  p[0] = 1;
  w->Release();
}

class AllocatorStress : public ::testing::Test {};
TEST_F(AllocatorStress, RandomTrafficNeverReusesAReferencedBuffer) {
  constexpr LONG kSize = 4096;
  for (LONG count : {3, 5, 12}) {
    Seq q(count, kSize);
    Sub sub(q.a);
    auto pattern = [](int64_t position) { return uint8_t((position * 2654435761u) >> 11); };
    struct Held {
      IMediaSample* sample;
      int64_t position;
    };
    std::mutex m;
    std::vector<Held> handed;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    auto downstream = [&](uint32_t seed) {
      std::mt19937 rng(seed);
      for (;;) {
        Held h{nullptr, 0};
        {
          std::lock_guard<std::mutex> g(m);
          if (!handed.empty()) {
            const size_t i = rng() % handed.size();
            h = handed[i];
            handed.erase(handed.begin() + long(i));
          }
        }
        if (!h.sample) {
          if (done) return;
          std::this_thread::yield();
          continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
        BYTE* p = nullptr;
        h.sample->GetPointer(&p);
        for (LONG j = 0; j < h.sample->GetActualDataLength(); ++j)
          if (p[j] != pattern(h.position + j)) {
            ++bad;
            break;
          }
        h.sample->Release();
      }
    };
    std::thread d1(downstream, 11), d2(downstream, 12);
    std::mt19937 rng{uint32_t(count)};
    int64_t next = 0, windowStart = 0;
    for (int iteration = 0; iteration < 3000; ++iteration) {
      IMediaSample* s = nullptr;
      HRESULT hr = q.a->GetBuffer(&s, nullptr, nullptr, 0);
      ASSERT_EQ(hr, S_OK);
      const LONG length = (rng() % 8 == 0) ? LONG(rng() % kSize) + 1 : kSize;
      BYTE* p = q.Ptr(s);
      for (LONG j = 0; j < length; ++j) p[j] = pattern(next + j);
      s->SetActualDataLength(length);
      q.a->AddBuffer(s);
      s->Release();
      next += length;
      LONG valid = 0;
      BYTE* read = q.a->GetValid(&valid);
      // Wrap a few views of the window for downstream.
      for (int k = int(rng() % 3); k > 0 && valid > 0; --k) {
        const LONG at = LONG(rng() % uint32_t(valid));
        const LONG n = std::min<LONG>(valid - at, LONG(rng() % 3000) + 1);
        if (IMediaSample* w = sub.s->WrapBuffer(read + at, n)) {
          std::lock_guard<std::mutex> g(m);
          handed.push_back({w, windowStart + at});
        }
      }
      // Consume a random part, leaving a random tail (never more than a buffer's worth, so
      // the window can always move to the front).
      if (valid > 0) {
        LONG keep = LONG(rng() % uint32_t(std::min<LONG>(valid, kSize / 2)));
        if (length < kSize) keep = 0;  // a short read ends the data
        hr = q.a->Advance(valid - keep);
        ASSERT_EQ(hr, S_OK);
        windowStart += valid - keep;
        read = q.a->GetValid(&valid);
        for (LONG j = 0; j < valid; ++j)
          if (read[j] != pattern(windowStart + j)) {
            ADD_FAILURE() << "window corrupted at " << windowStart + j;
            break;
          }
      }
      if (length < kSize || rng() % 200 == 0) {  // a restart of the data path
        q.a->Reset();
        windowStart = next;
        if (rng() % 2) {
          q.a->Decommit();
          ASSERT_EQ(q.a->Commit(), S_OK);
        }
      }
    }
    done = true;
    d1.join();
    d2.join();
    EXPECT_EQ(bad.load(), 0) << count << " buffers";
    q.a->Reset();
    EXPECT_EQ(q.Free(), count);
  }
}
