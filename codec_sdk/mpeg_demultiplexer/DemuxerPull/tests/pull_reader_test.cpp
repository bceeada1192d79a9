// The pull reader and the read allocator over the graph's async file source. A recording
// subclass consumes through AddBuffer/GetValid/Advance in random amounts, leaving random tails
// pending; what it consumed must equal the file. Rows: sizes, counts and alignments over many
// ring wraps, unaligned and bounded starts, flushing seeks running and stopped, no open output,
// a nonzero end of stream, a read that throws, Stop while wrappers are held, a growing file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "CSubAllocator.h"
#include "apullpin.h"
#include "file_source.h"
#include "com/api.h"
#include "graph/graph.h"
#include "registry_fixture.h"
#include "zandu_test/md5.h"
#include "zandu_test/peers.h"

using DMX::CAdaptivePullPin;
using DMX::CSequentialAllocator;
using mpgdmx_test::Source;

namespace {

constexpr LONGLONG kUnits = 10000000;
using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// A reader that throws from its Nth SyncReadAligned, over a real one.
struct ThrowingReader : IAsyncReader {
  IAsyncReader* inner;
  int throwAt;
  int reads = 0;
  ThrowingReader(IAsyncReader* r, int n) : inner(r), throwAt(n) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IAsyncReader || riid == IID_IUnknown) {
      *ppv = static_cast<IAsyncReader*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT RequestAllocator(IMemAllocator* p, ALLOCATOR_PROPERTIES* props, IMemAllocator** a) override {
    return inner->RequestAllocator(p, props, a);
  }
  HRESULT Request(IMediaSample* s, DWORD_PTR u) override { return inner->Request(s, u); }
  HRESULT WaitForNext(DWORD t, IMediaSample** s, DWORD_PTR* u) override { return inner->WaitForNext(t, s, u); }
  HRESULT SyncReadAligned(IMediaSample* s) override {
    if (++reads == throwAt) throw std::runtime_error("read failed");
    return inner->SyncReadAligned(s);
  }
  HRESULT SyncRead(LONGLONG p, LONG n, BYTE* b) override { return inner->SyncRead(p, n, b); }
  HRESULT Length(LONGLONG* t, LONGLONG* a) override { return inner->Length(t, a); }
  HRESULT BeginFlush() override { return inner->BeginFlush(); }
  HRESULT EndFlush() override { return inner->EndFlush(); }
};

// A consumer in the data parser's manner: every sample goes into the window, a random part of
// the window is consumed (its bytes recorded), a random tail is left pending.
class Recorder : public CAdaptivePullPin {
 public:
  struct Segment {
    int64_t start;
    Bytes bytes;
  };

  Recorder(LONG count, LONG size, LONG alignment, uint32_t seed) : props_{count, size, alignment, 0}, rng_(seed) {
    HRESULT hr = S_OK;
    seq_ = new CSequentialAllocator(nullptr, &hr);
    seq_->NonDelegatingAddRef();
  }
  ~Recorder() override {
    Disconnect();
    for (IMediaSample* w : wrappers_) w->Release();
    seq_->Reset();
    seq_->Decommit();
    seq_->NonDelegatingRelease();
  }
  HRESULT ConnectTo(IUnknown* reader) { return Connect(reader, seq_, TRUE); }
  HRESULT DecideAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
    return CAdaptivePullPin::DecideAllocator(allocator, props ? props : &props_);
  }

  HRESULT Receive(IMediaSample* sample, REFERENCE_TIME sampleStart, REFERENCE_TIME requestedStart) override {
    if (flushing_) return S_FALSE;
    if (receiveDelay_.count()) std::this_thread::sleep_for(receiveDelay_);
    if (onReceive_) onReceive_();
    std::lock_guard<std::mutex> g(m_);
    if (sample->IsDiscontinuity() == S_OK) {
      seq_->Reset();  // a new pass: the data path restarts
      segments_.push_back({requestedStart / kUnits, {}});
      skip_ = requestedStart / kUnits - sampleStart / kUnits;
    }
    if (holdWrappers_ || handDown_) {
      BYTE* p = nullptr;
      sample->GetPointer(&p);
      if (IMediaSample* w = sub_->WrapBuffer(p, sample->GetActualDataLength())) {
        if (handDown_)
          handDown_(w, sampleStart / kUnits);
        else
          wrappers_.push_back(w);
      }
    }
    seq_->AddBuffer(sample);
    LONG valid = 0;
    BYTE* read = seq_->GetValid(&valid);
    if (skip_ > 0) {
      const LONG n = LONG(std::min<int64_t>(skip_, valid));
      skip_ -= n;
      if (HRESULT hr = seq_->Advance(n); FAILED(hr)) return hr;
      read = seq_->GetValid(&valid);
    }
    const LONG tail = valid ? LONG(rng_() % uint32_t(std::min<LONG>(valid, props_.cbBuffer - 1) + 1)) : 0;
    return Consume(read, valid - tail);
  }
  HRESULT EndOfStream() override {
    {
      std::lock_guard<std::mutex> g(m_);
      LONG valid = 0;
      BYTE* read = seq_->GetValid(&valid);
      if (skip_ == 0) Consume(read, valid);
      ++eos_;
    }
    return onEos_ ? onEos_() : S_OK;
  }
  void OnError(HRESULT) override { ++errors_; }
  HRESULT BeginFlush() override {
    flushing_ = true;
    ++flushes_;
    return S_OK;
  }
  HRESULT EndFlush() override {
    flushing_ = false;
    return S_OK;
  }
  HRESULT OnSeek() override {
    ++seeks_;
    return S_OK;
  }
  BOOL HasOpenOutput() override { return open_.load(); }

  // Waits for the pass to end (the thread keeps existing until StopThread).
  bool WaitForEos(int count, int seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (eos_.load() < count || (count == 0 && errors_.load() == 0)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Without the lock: the consumer may be waiting for a buffer inside Receive.
  int64_t Consumed() const { return consumed_.load(); }
  std::vector<Segment> Segments() {
    std::lock_guard<std::mutex> g(m_);
    return segments_;
  }

  CSequentialAllocator* seq_;
  ALLOCATOR_PROPERTIES props_;
  std::mt19937 rng_;
  std::mutex m_;
  std::vector<Segment> segments_;
  int64_t skip_ = 0;
  std::atomic<int> eos_{0}, errors_{0}, flushes_{0}, seeks_{0};
  std::atomic<int64_t> consumed_{0};
  std::atomic<bool> flushing_{false}, open_{true};
  std::function<HRESULT()> onEos_;
  std::function<void()> onReceive_;  // called on the reader's thread before each sample is taken
  std::chrono::microseconds receiveDelay_{0};
  bool holdWrappers_ = false;
  std::function<void(IMediaSample*, int64_t)> handDown_;  // a wrapper of each sample and its position
  DMX::CSubAllocator* sub_ = nullptr;
  std::vector<IMediaSample*> wrappers_;

 private:
  HRESULT Consume(BYTE* read, LONG n) {
    if (n <= 0) return S_OK;
    if (segments_.empty()) segments_.push_back({0, {}});
    segments_.back().bytes.insert(segments_.back().bytes.end(), read, read + n);
    consumed_ += n;
    return seq_->Advance(n);
  }
};

class PullReaderTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    file_ = RandomBytes(600000, 5);
    path_ = dir_.file("input.bin");
    ASSERT_TRUE(zandu_test::write_file(path_, file_));
  }
  Bytes Tail(int64_t from) const { return Bytes(file_.begin() + from, file_.end()); }
  Bytes file_;
  std::string path_;
};

}  // namespace

TEST_F(PullReaderTest, BytesEqualTheFileForRandomShapes) {
  Source src(path_);
  std::mt19937 rng(17);
  const LONG alignments[] = {1, 512, 4096};
  for (int round = 0; round < 8; ++round) {
    const LONG alignment = alignments[round % 3];
    const LONG count = 3 + LONG(rng() % 38);
    const LONG most = std::min<LONG>(20000, LONG(file_.size()) / (5 * count));  // many trips round the ring
    const LONG size = std::max<LONG>(alignment, LONG(rng() % uint32_t(most) + 500) / alignment * alignment);
    SCOPED_TRACE(testing::Message() << count << " x " << size << " aligned " << alignment);
    Recorder r(count, size, alignment, rng());
    ASSERT_EQ(r.ConnectTo(src.pin), S_OK);
    ASSERT_EQ(r.StartThread(), S_OK);
    ASSERT_TRUE(r.WaitForEos(1));
    EXPECT_EQ(r.StopThread(), S_OK);
    const auto segments = r.Segments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].start, 0);
    EXPECT_EQ(zandu_test::md5_hex(segments[0].bytes), zandu_test::md5_hex(file_));
    EXPECT_GT(int64_t(file_.size()), 4 * int64_t(count) * size);  // several trips round the ring
    EXPECT_EQ(r.errors_.load(), 0);
  }
}

TEST_F(PullReaderTest, UnalignedAndBoundedStarts) {
  Source src(path_);
  struct Row {
    int64_t start, stop;
    LONG alignment;
  } rows[] = {{12345, -1, 4096}, {4095, -1, 512}, {1000, 200000, 4096}, {77777, 77778, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    Recorder r(5, 8192, row.alignment, 3);
    ASSERT_EQ(r.ConnectTo(src.pin), S_OK);
    const REFERENCE_TIME stop = row.stop < 0 ? CAdaptivePullPin::kNoStop : row.stop * kUnits;
    ASSERT_EQ(r.Seek(row.start * kUnits, stop, FALSE), S_OK);
    EXPECT_EQ(r.seeks_.load(), 1);
    ASSERT_EQ(r.StartThread(), S_OK);
    ASSERT_TRUE(r.WaitForEos(1));
    r.StopThread();
    const auto segments = r.Segments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].start, row.start);
    const Bytes& got = segments[0].bytes;
    const int64_t end = row.stop < 0 ? int64_t(file_.size()) : row.stop;
    ASSERT_GE(int64_t(got.size()), end - row.start);
    // The reader reads whole samples up to the aligned stop, never a sample past it.
    EXPECT_LE(row.start + int64_t(got.size()), std::max<int64_t>(end, CAdaptivePullPin::AlignUp(end, row.alignment)) + 8192);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), file_.begin() + row.start));
  }
}

TEST_F(PullReaderTest, FlushingSeeks) {
  Source src(path_);
  {  // stopped: only the positions and OnSeek
    Recorder r(4, 4096, 512, 1);
    ASSERT_EQ(r.ConnectTo(src.pin), S_OK);
    EXPECT_EQ(r.Seek(5000 * kUnits, CAdaptivePullPin::kNoStop, TRUE), S_OK);
    EXPECT_EQ(r.seeks_.load(), 1);
    EXPECT_EQ(r.flushes_.load(), 0);
    EXPECT_FALSE(r.ThreadExists());
    EXPECT_EQ(r.GetStart(), 5000 * kUnits);
    EXPECT_EQ(r.PauseThread(), E_UNEXPECTED);
  }
  {  // running: flush, pause, store, OnSeek, restart at the new position
    Recorder r(6, 4096, 512, 2);
    r.receiveDelay_ = std::chrono::microseconds(500);
    ASSERT_EQ(r.ConnectTo(src.pin), S_OK);
    ASSERT_EQ(r.StartThread(), S_OK);
    while (r.Consumed() < 40000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(r.eos_.load(), 0);
    ASSERT_EQ(r.Seek(300001 * kUnits, CAdaptivePullPin::kNoStop, TRUE), S_OK);
    EXPECT_EQ(r.flushes_.load(), 1);
    EXPECT_EQ(r.seeks_.load(), 1);
    ASSERT_TRUE(r.WaitForEos(1));
    r.StopThread();
    const auto segments = r.Segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_TRUE(std::equal(segments[0].bytes.begin(), segments[0].bytes.end(), file_.begin()));
    EXPECT_EQ(segments[1].start, 300001);
    EXPECT_EQ(segments[1].bytes, Tail(300001));
  }
}

// A thread made ahead of its start waits for its command: stopped or dropped unstarted it ends
// having read nothing; started, it reads the whole file as a thread made by the start does.
TEST_F(PullReaderTest, PreparedThreadWaitsForItsStart) {
  Source src(path_);
  {
    Recorder r(4, 4096, 512, 3);
    ASSERT_EQ(r.ConnectTo(src.pin), S_OK);
    ASSERT_EQ(r.PrepareThread(), S_OK);
    EXPECT_TRUE(r.ThreadExists());
    EXPECT_EQ(r.PrepareThread(), S_FALSE);
    EXPECT_EQ(r.StopThread(), S_OK);
    EXPECT_FALSE(r.ThreadExists());
    ASSERT_EQ(r.PrepareThread(), S_OK);
    r.DropPreparedThread();
    EXPECT_FALSE(r.ThreadExists());
    EXPECT_EQ(r.Consumed(), 0);
    EXPECT_EQ(r.eos_.load(), 0);
  }
  for (const bool prepared : {false, true}) {
    Recorder r(4, 4096, 512, 3);
    ASSERT_EQ(r.ConnectTo(src.pin), S_OK);
    if (prepared) ASSERT_EQ(r.PrepareThread(), S_OK);
    ASSERT_EQ(r.StartThread(), S_OK);
    ASSERT_TRUE(r.WaitForEos(1));
    r.DropPreparedThread();  // a started thread is not the prepared one: it stays
    EXPECT_TRUE(r.ThreadExists());
    r.StopThread();
    const auto segments = r.Segments();
    ASSERT_EQ(segments.size(), 1u) << prepared;
    EXPECT_EQ(segments[0].bytes, file_) << prepared;
    EXPECT_EQ(r.errors_.load(), 0);
  }
}

TEST_F(PullReaderTest, NoOpenOutputEndsTheStream) {
  Source src(path_);
  Recorder r(4, 4096, 1, 4);
  r.receiveDelay_ = std::chrono::microseconds(200);
  ASSERT_EQ(r.ConnectTo(src.pin), S_OK);
  ASSERT_EQ(r.StartThread(), S_OK);
  while (r.Consumed() < 50000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  r.open_ = false;
  ASSERT_TRUE(r.WaitForEos(1));
  r.StopThread();
  EXPECT_LT(r.Consumed(), int64_t(file_.size()));
  EXPECT_EQ(r.errors_.load(), 0);
}

TEST_F(PullReaderTest, NonzeroEndOfStreamRestartsFromNewPositions) {
  Source src(path_);
  Recorder r(5, 8192, 4096, 6);
  int calls = 0;
  r.onEos_ = [&] {
    if (++calls == 1) {
      r.Seek(100000 * kUnits, 150000 * kUnits, FALSE);  // the owner moves the reader, as backward play does
      return S_FALSE;
    }
    return S_OK;
  };
  ASSERT_EQ(r.ConnectTo(src.pin), S_OK);
  ASSERT_EQ(r.StartThread(), S_OK);
  ASSERT_TRUE(r.WaitForEos(2));
  r.StopThread();
  const auto segments = r.Segments();
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].bytes, file_);
  EXPECT_EQ(segments[1].start, 100000);
  ASSERT_GE(segments[1].bytes.size(), 50000u);
  EXPECT_TRUE(std::equal(segments[1].bytes.begin(), segments[1].bytes.end(), file_.begin() + 100000));
}

TEST_F(PullReaderTest, ThrowingReadIsAFailedRead) {
  Source src(path_);
  ThrowingReader throwing(src.reader, 3);
  Recorder r(4, 4096, 1, 7);
  ASSERT_EQ(r.ConnectTo(&throwing), S_OK);
  ASSERT_EQ(r.StartThread(), S_OK);
  ASSERT_TRUE(r.WaitForEos(1));
  r.StopThread();
  EXPECT_EQ(r.errors_.load(), 1);
  EXPECT_EQ(r.Consumed(), 2 * 4096);  // the third sample never reached the consumer
  r.Disconnect();
}

TEST_F(PullReaderTest, StopReturnsWhileWrappersAreHeld) {
  Source src(path_);
  Recorder r(4, 4096, 1, 8);
  HRESULT hr = S_OK;
  auto* sub = new DMX::CSubAllocator(nullptr, &hr, r.seq_);
  sub->NonDelegatingAddRef();
  r.sub_ = sub;
  r.holdWrappers_ = true;  // downstream keeps every sample: the ring runs dry
  ASSERT_EQ(r.ConnectTo(src.pin), S_OK);
  ASSERT_EQ(r.StartThread(), S_OK);
  while (r.Consumed() < 3 * 4096) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread now waits in GetBuffer
  auto stop = std::async(std::launch::async, [&] { return r.StopThread(); });
  ASSERT_EQ(stop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(stop.get(), S_OK);
  EXPECT_FALSE(r.ThreadExists());
  for (IMediaSample* w : r.wrappers_) w->Release();
  r.wrappers_.clear();
  sub->NonDelegatingRelease();
}

class PullReaderGrowth : public PullReaderTest {};
TEST_F(PullReaderGrowth, GrowingFileIsReadToTheEnd) {
  ZANDU_REQUIRE_PEER("ffmpeg");
  const std::string ts = dir_.file("made.ts");
  ASSERT_TRUE(zandu_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=rate=25:duration=4:size=176x144", "-c:v", "mpeg2video",
                                  "-f", "mpegts", ts})
                  .ok());
  const Bytes whole = zandu_test::read_file(ts);
  ASSERT_GT(whole.size(), 100000u);
  const std::string growing = dir_.file("growing.ts");
  FILE* out = std::fopen(growing.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  const size_t first = 20000;
  std::fwrite(whole.data(), 1, first, out);
  std::fflush(out);
  Source src(growing);
  Recorder r(6, 4096, 512, 9);
  r.receiveDelay_ = std::chrono::microseconds(300);
  std::atomic<bool> writerDone{false};
  std::atomic<int64_t> firstPass{-1};
  // The input grows while the first pass runs: the next piece is written when the first sample
  // arrives, whatever the threads' timing; the writer goes on from there.
  const size_t second = 8000;
  std::promise<void> grown;
  std::atomic<bool> once{false};
  r.onReceive_ = [&] {
    if (once.exchange(true)) return;
    std::fwrite(&whole[first], 1, second, out);
    std::fflush(out);
    grown.set_value();
  };
  r.onEos_ = [&]() -> HRESULT {
    const bool done = writerDone.load();
    const int64_t got = r.Consumed();
    if (firstPass < 0) firstPass = got;
    if (done && got >= int64_t(whole.size())) return S_OK;
    // The reader caught up with the writer: read on from where the data ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    r.Seek(got * kUnits, CAdaptivePullPin::kNoStop, FALSE);
    return S_FALSE;
  };
  ASSERT_EQ(r.ConnectTo(src.pin), S_OK);
  ASSERT_EQ(r.StartThread(), S_OK);
  std::thread writer([&] {
    grown.get_future().wait();
    std::mt19937 rng(10);
    for (size_t at = first + second; at < whole.size();) {
      const size_t n = std::min<size_t>(whole.size() - at, 1000 + rng() % 15000);
      std::fwrite(&whole[at], 1, n, out);
      std::fflush(out);
      at += n;
      std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 800));
    }
    std::fclose(out);
    writerDone = true;
  });
  writer.join();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (r.Consumed() < int64_t(whole.size()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(r.WaitForEos(1));
  r.StopThread();
  Bytes all;
  for (const auto& s : r.Segments()) {
    EXPECT_EQ(s.start, int64_t(all.size()));
    all.insert(all.end(), s.bytes.begin(), s.bytes.end());
  }
  EXPECT_GE(firstPass.load(), int64_t(first + second));  // past the first aligned stop, to the growth
  EXPECT_EQ(zandu_test::md5_hex(all), zandu_test::md5_hex(whole));
}

class PullReaderStress : public PullReaderTest {};
TEST_F(PullReaderStress, StopsSeeksAndWrappersReleasedElsewhere) {
  // Downstream threads keep views of the read buffers for a while and check, when they let
  // go, that the bytes are still the file's: no buffer is handed out again while referenced.
  Source src(path_);
  Recorder r(5, 4096, 512, 12);
  HRESULT hr = S_OK;
  auto* sub = new DMX::CSubAllocator(nullptr, &hr, r.seq_);
  sub->NonDelegatingAddRef();
  r.sub_ = sub;
  std::mutex m;
  std::vector<std::pair<IMediaSample*, int64_t>> queue;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, checked{0};
  r.handDown_ = [&](IMediaSample* w, int64_t position) {
    std::lock_guard<std::mutex> g(m);
    queue.push_back({w, position});
  };
  auto downstream = [&](uint32_t seed) {
    std::mt19937 rng(seed);
    for (;;) {
      std::pair<IMediaSample*, int64_t> item{nullptr, 0};
      {
        std::lock_guard<std::mutex> g(m);
        if (!queue.empty()) {
          item = queue.front();
          queue.erase(queue.begin());
        }
      }
      if (!item.first) {
        if (done) return;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        continue;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
      BYTE* p = nullptr;
      item.first->GetPointer(&p);
      const LONG n = item.first->GetActualDataLength();
      if (!std::equal(p, p + n, file_.begin() + item.second)) ++bad;
      ++checked;
      item.first->Release();
    }
  };
  std::thread d1(downstream, 1), d2(downstream, 2);
  ASSERT_EQ(r.ConnectTo(src.pin), S_OK);
  std::mt19937 rng(13);
  for (int round = 0; round < 25; ++round) {
    ASSERT_EQ(r.StartThread(), S_OK);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    if (rng() % 2) {
      const int64_t at = int64_t(rng() % file_.size());
      ASSERT_EQ(r.Seek(at * kUnits, CAdaptivePullPin::kNoStop, TRUE), S_OK);
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
    }
    ASSERT_EQ(r.StopThread(), S_OK);
  }
  done = true;
  d1.join();
  d2.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(checked.load(), 0);
  r.Disconnect();
  sub->NonDelegatingRelease();
}
