// The system reference clock: monotonic time in 100-ns units, with one-shot (event) and periodic
// (semaphore) advises served by a thread of its own while any advise is pending.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "graph_impl.h"

namespace zandu::graph {

namespace {

// One mutex guards the advise table, the cookie counter and the quit flag. AdviseTime and
// AdvisePeriodic enter requests through Add, which starts the thread on first use; Serve signals
// whatever is due and sleeps until the next due time, and the destructor ends it.
class SystemClock : public CUnknown, public IReferenceClock {
 public:
  explicit SystemClock(IUnknown* outer) : CUnknown("system clock", outer) {}
  ~SystemClock() override {
    {
      std::lock_guard<std::mutex> g(m_);
      quit_ = true;
      cv_.notify_all();
    }
    // The lock is released before the join, since Serve must take it again to leave its wait and
    // see `quit_`.
    if (thread_.joinable()) thread_.join();
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT GetTime(REFERENCE_TIME* time) override {
    if (!time) return E_POINTER;
    *time = Now();
    return S_OK;
  }
  HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT event, DWORD_PTR* cookie) override {
    if (!event || !cookie) return E_POINTER;
    if (base + stream <= 0) return E_INVALIDARG;
    return Add(Advise{base + stream, 0, event, false}, cookie);
  }
  HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE sem, DWORD_PTR* cookie) override {
    if (!sem || !cookie) return E_POINTER;
    if (start <= 0 || period <= 0) return E_INVALIDARG;
    return Add(Advise{start, period, sem, true}, cookie);
  }
  HRESULT Unadvise(DWORD_PTR cookie) override {
    std::lock_guard<std::mutex> g(m_);
    // A one-shot advise that has fired is already gone from the table, so cancelling it gives
    // S_FALSE.
    return advises_.erase(cookie) ? S_OK : S_FALSE;
  }

 private:
  struct Advise {
    REFERENCE_TIME due, period;
    DWORD_PTR handle;
    bool periodic;
  };
  static REFERENCE_TIME Now() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
  }
  HRESULT Add(Advise a, DWORD_PTR* cookie) {
    std::lock_guard<std::mutex> g(m_);
    *cookie = ++next_cookie_;
    advises_[*cookie] = a;
    if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
    // Wakes the thread so that a new advise due sooner than the current timeout is not served
    // late.
    cv_.notify_all();
    return S_OK;
  }
  void Serve() {
    std::unique_lock<std::mutex> g(m_);
    while (!quit_) {
      REFERENCE_TIME now = Now(), next = now + 100 * MILLISECONDS;
      for (auto it = advises_.begin(); it != advises_.end();) {
        Advise& a = it->second;
        if (a.due <= now) {
          HANDLE h = reinterpret_cast<HANDLE>(a.handle);
          if (a.periodic) {
            ReleaseSemaphore(h, 1, nullptr);
            // Skips missed periods and keeps the phase, with one release for all of them: due
            // 1000, period 300 and now 1700 give 1000 + 300 * 3 = 1900.
            a.due += a.period * ((now - a.due) / a.period + 1);
          } else {
            SetEvent(h);
            // `a` refers into the erased entry, so `continue` must skip the code below that reads
            // it.
            it = advises_.erase(it);
            continue;
          }
        }
        if (a.due < next) next = a.due;
        ++it;
      }
      // Converts 100-ns units to microseconds, rounded up so as not to wake early: 25 units become
      // 2 + 1 = 3.
      cv_.wait_for(g, std::chrono::microseconds((next - now) / 10 + 1));
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::map<DWORD_PTR, Advise> advises_;
  DWORD_PTR next_cookie_ = 0;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace

HRESULT CreateSystemClock(IUnknown* outer, REFIID riid, void** ppv) { return MakeObject<SystemClock>(outer, riid, ppv); }

}  // namespace zandu::graph
