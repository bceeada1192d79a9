// Read speed of the pull reader with the sequential read allocator over the graph's async file
// source, beside a plain sequential read() of the same file in 64 KB blocks. The consumer takes
// every sample into the window and consumes it with a tail left pending (as the data parser
// does), touching each byte once; the plain read sums the bytes likewise. The file is 1 GB of
// pseudo-random bytes (ZANDU_PULL_BENCH_MB overrides the size); run it pinned with taskset to
// compare with one processor.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "CSequentialAllocator.h"
#include "apullpin.h"
#include "com/api.h"
#include "graph/graph.h"
#include "zandu_test/peers.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr LONGLONG kUnits = 10000000;

class Consumer : public DMX::CAdaptivePullPin {
 public:
  explicit Consumer(DMX::CSequentialAllocator* seq) : seq_(seq) {}
  HRESULT DecideAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
    ALLOCATOR_PROPERTIES want{64, 65536, 1, 0};  // the filter's 64 KB buffers
    return CAdaptivePullPin::DecideAllocator(allocator, props ? props : &want);
  }
  HRESULT Receive(IMediaSample* sample, REFERENCE_TIME, REFERENCE_TIME) override {
    seq_->AddBuffer(sample);
    LONG valid = 0;
    const BYTE* p = seq_->GetValid(&valid);
    const LONG take = valid > 188 ? valid - 188 : valid;  // leave an unfinished packet pending
    uint64_t s = 0;
    for (LONG i = 0; i < take; i += 8) s += p[i];
    sum_ += s;
    bytes_ += take;
    return seq_->Advance(take);
  }
  HRESULT EndOfStream() override {
    LONG valid = 0;
    seq_->GetValid(&valid);
    bytes_ += valid;
    seq_->Advance(valid);
    done_ = true;
    return S_OK;
  }
  void OnError(HRESULT) override { done_ = true; }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
  HRESULT OnSeek() override { return S_OK; }
  BOOL HasOpenOutput() override { return TRUE; }

  DMX::CSequentialAllocator* seq_;
  std::atomic<bool> done_{false};
  std::atomic<int64_t> bytes_{0};
  uint64_t sum_ = 0;
};

double PullRead(const std::string& path, int64_t* bytes) {
  GraphRegisterBuiltinClasses();
  IBaseFilter* filter = nullptr;
  CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  IFileSourceFilter* fs = nullptr;
  filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&fs));
  const std::u16string wide(path.begin(), path.end());
  fs->Load(wide.c_str(), nullptr);
  fs->Release();
  IEnumPins* e = nullptr;
  IPin* pin = nullptr;
  filter->EnumPins(&e);
  e->Next(1, &pin, nullptr);
  e->Release();
  HRESULT hr = S_OK;
  auto* seq = new DMX::CSequentialAllocator(nullptr, &hr);
  seq->NonDelegatingAddRef();
  double seconds = 0;
  {
    Consumer c(seq);
    c.Connect(pin, seq, TRUE);
    const auto t0 = Clock::now();
    c.StartThread();
    while (!c.done_) std::this_thread::sleep_for(std::chrono::microseconds(200));
    seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    c.StopThread();
    *bytes = c.bytes_;
    c.Disconnect();
  }
  seq->Reset();
  seq->Decommit();
  seq->NonDelegatingRelease();
  pin->Release();
  filter->Release();
  return seconds;
}

double PlainRead(const std::string& path, int64_t* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<uint8_t> block(65536);
  uint64_t s = 0;
  *bytes = 0;
  const auto t0 = Clock::now();
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; i += 8) s += block[size_t(i)];
    *bytes += n;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  ::close(fd);
  if (s == 1) std::printf(" ");
  return seconds;
}

}  // namespace

int main() {
  const char* mb = std::getenv("ZANDU_PULL_BENCH_MB");
  const int64_t size = int64_t(mb ? std::atoll(mb) : 1024) << 20;
  zandu_test::TempDir dir;
  const std::string path = dir.file("pull.bin");
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::mt19937_64 rng(1);
    std::vector<uint64_t> chunk(1 << 17);
    for (int64_t written = 0; written < size; written += int64_t(chunk.size() * 8)) {
      for (auto& v : chunk) v = rng();
      std::fwrite(chunk.data(), 8, chunk.size(), f);
    }
    std::fclose(f);
  }
  std::printf("pull reader over %lld MB (file in the page cache after the first pass)\n", static_cast<long long>(size >> 20));
  for (int pass = 0; pass < 2; ++pass) {
    int64_t plainBytes = 0, pullBytes = 0;
    const double plain = PlainRead(path, &plainBytes);
    const double pull = PullRead(path, &pullBytes);
    std::printf("  pass %d: plain read %8.1f MB/s   pull reader %8.1f MB/s%s\n", pass + 1,
                double(plainBytes) / (1 << 20) / plain, double(pullBytes) / (1 << 20) / pull,
                pullBytes == plainBytes ? "" : "   (byte counts differ!)");
  }
  return 0;
}
