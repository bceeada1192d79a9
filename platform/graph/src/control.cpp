// State and events of the graph: Run pauses first; Stop, Pause and Run reach the filters
// downstream first; GetState waits with one deadline for all filters. A system clock goes to
// the filters at the first Pause unless SetSyncSource chose one (or none). EC_COMPLETE reaches
// the application once every renderer counted at the start sent one; other events pass as sent.
#include <algorithm>
#include <chrono>
#include <functional>

#include "com/api.h"
#include "graph_impl.h"

namespace zandu::graph {

namespace {

// Stream time 0 lies this far after the clock time of Run, so every filter is running by then.
constexpr REFERENCE_TIME kRunLead = 10 * MILLISECONDS;

// Codes that end playback; Post latches the first of them for WaitForCompletion.
bool IsCompletion(LONG code) { return code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT; }

}  // namespace

// Depth-first walk that appends a filter after the filters its outputs feed: source, parser,
// renderer in a row come out as renderer, parser, source. Unconnected filters are included,
// because the loop at the end starts a walk from each filter.
std::vector<Ref<IBaseFilter>> FilterGraph::DownstreamFirst() {
  std::vector<Ref<IBaseFilter>> all = Filters(), order;
  std::vector<IUnknown*> seen;
  std::function<void(IBaseFilter*, int)> visit = [&](IBaseFilter* f, int depth) {
    // One object can be reached through different interface pointers, so filters are compared by
    // COM identity.
    IUnknown* id = Identity(f);
    // Marking a filter before descending ends a walk round a loop. A filter cut off by the depth
    // limit is not marked, so the outer loop can still add it.
    if (std::find(seen.begin(), seen.end(), id) != seen.end() || depth > 64) return;
    seen.push_back(id);
    for (Ref<IPin>& pin : PinsOf(f)) {
      if (DirectionOf(pin.get()) != PINDIR_OUTPUT) continue;
      if (Ref<IPin> peer = PeerOf(pin.get()))
        if (Ref<IBaseFilter> next = FilterOf(peer.get()))
          if (Contains(next.get())) visit(next.get(), depth + 1);
    }
    f->AddRef();
    order.emplace_back(f);
  };
  for (Ref<IBaseFilter>& f : all) visit(f.get(), 0);
  return order;
}

// A renderer here is a filter with a connected input and no connected output. Unconnected output
// pins do not rule it out, and a wholly unconnected filter is not counted, so completion never
// waits for it.
std::vector<Ref<IBaseFilter>> FilterGraph::Renderers() {
  std::vector<Ref<IBaseFilter>> out;
  for (Ref<IBaseFilter>& f : Filters()) {
    bool connected_in = false, connected_out = false;
    for (Ref<IPin>& pin : PinsOf(f.get())) {
      if (!PeerOf(pin.get())) continue;
      (DirectionOf(pin.get()) == PINDIR_INPUT ? connected_in : connected_out) = true;
    }
    if (connected_in && !connected_out) out.push_back(std::move(f));
  }
  return out;
}

REFERENCE_TIME FilterGraph::ClockNow() {
  REFERENCE_TIME t = 0;
  if (clock_ && SUCCEEDED(clock_->GetTime(&t))) return t;
  using namespace std::chrono;
  // Nanoseconds to 100 ns units: 1 ms is 1,000,000 ns and gives 10,000.
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

REFERENCE_TIME FilterGraph::StreamTime() {
  // Negative until the start time is reached: right after a first Run it is about -10 ms.
  if (state_ == State_Running) return ClockNow() - run_start_;
  return state_ == State_Paused ? paused_at_ : 0;
}

void FilterGraph::DistributeClock(IReferenceClock* clock) {
  for (Ref<IBaseFilter>& f : Filters()) f->SetSyncSource(clock);
}

HRESULT FilterGraph::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(&lock_);
  // run_start_ was measured on the current clock, so another clock would make the stream time
  // meaningless.
  if (state_ == State_Running) return VFW_E_NOT_STOPPED;
  // AddRef comes before Release so that setting the same clock again cannot destroy it in between.
  if (clock) clock->AddRef();
  if (clock_) clock_->Release();
  clock_ = clock;
  // Set for a null clock too, which keeps PauseLocked from creating one.
  clock_chosen_ = true;
  DistributeClock(clock);
  return S_OK;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock lock(&lock_);
  *clock = clock_;
  if (clock_) clock_->AddRef();
  return S_OK;
}

HRESULT FilterGraph::SetDefaultSyncSource() {
  Ref<IReferenceClock> clock;
  HRESULT hr = CreateSystemClock(nullptr, IID_IReferenceClock, clock.void_out());
  if (FAILED(hr)) return hr;
  return SetSyncSource(clock.get());
}

void FilterGraph::ResetCompletion(bool count_renderers) {
  std::vector<LONG_PTR> ids;
  // The pins are walked before ev_m_ is taken, so that mutex covers just the swap. The addresses
  // serve as keys for comparison and hold no reference.
  if (count_renderers)
    for (Ref<IBaseFilter>& f : Renderers()) ids.push_back(reinterpret_cast<LONG_PTR>(f.get()));
  std::lock_guard<std::mutex> g(ev_m_);
  renderers_ = std::move(ids);
  completed_.clear();
  complete_posted_ = false;
  completion_code_ = 0;
}

// The caller holds lock_. Pausing from Running keeps the completion counts; pausing from Stopped
// starts them afresh.
HRESULT FilterGraph::PauseLocked() {
  if (state_ == State_Paused) return S_OK;
  if (state_ == State_Stopped) {
    if (!clock_chosen_ && !clock_) {
      Ref<IReferenceClock> clock;
      if (SUCCEEDED(CreateSystemClock(nullptr, IID_IReferenceClock, clock.void_out()))) {
        clock_ = clock.detach();
        DistributeClock(clock_);
      }
    }
    ResetCompletion(true);
    paused_at_ = 0;
  } else {
    // Must be read before state_ changes, since StreamTime answers with the old paused_at_ once
    // the state is Paused.
    paused_at_ = StreamTime();
  }
  // Set first: a filter's thread that asks for a connection change meanwhile is refused at once.
  state_ = State_Paused;
  HRESULT result = S_OK;
  for (Ref<IBaseFilter>& f : DownstreamFirst()) {
    HRESULT hr = f->Pause();
    if (FAILED(hr)) {
      // Stops the whole graph, including filters not yet paused, and reports the Pause failure
      // rather than the result of Stop.
      StopLocked();
      return hr;
    }
    if (hr == S_FALSE) result = S_FALSE;
  }
  state_ = State_Paused;
  return result;
}

HRESULT FilterGraph::RunLocked(REFERENCE_TIME start, bool given) {
  if (state_ == State_Running) return S_OK;
  HRESULT result = S_OK;
  if (state_ == State_Stopped) {
    HRESULT hr = PauseLocked();
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) result = S_FALSE;
  }
  // Resumes at the paused position: paused at 2 s with the clock at 100 s, the start is 98.01 s,
  // so stream time reaches 2 s again at clock time 100.01 s.
  run_start_ = given ? start : ClockNow() + kRunLead - paused_at_;
  state_ = State_Running;
  for (Ref<IBaseFilter>& f : DownstreamFirst()) {
    HRESULT hr = f->Run(run_start_);
    if (FAILED(hr)) {
      StopLocked();
      return hr;
    }
    if (hr == S_FALSE) result = S_FALSE;
  }
  state_ = State_Running;
  return result;
}

HRESULT FilterGraph::StopLocked() {
  HRESULT result = S_OK;
  // Renderers first: a streaming thread blocked downstream is released before its source stops.
  for (Ref<IBaseFilter>& f : DownstreamFirst()) {
    HRESULT hr = f->Stop();
    // A failure does not end the loop: the remaining filters are still stopped, and the first
    // error is returned.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  state_ = State_Stopped;
  paused_at_ = 0;
  return result;
}

HRESULT FilterGraph::Run() {
  CAutoLock lock(&lock_);
  return RunLocked(0, false);
}

HRESULT FilterGraph::Run(REFERENCE_TIME start) {
  CAutoLock lock(&lock_);
  return RunLocked(start, true);
}

HRESULT FilterGraph::Pause() {
  CAutoLock lock(&lock_);
  return PauseLocked();
}

HRESULT FilterGraph::Stop() {
  CAutoLock lock(&lock_);
  return StopLocked();
}

HRESULT FilterGraph::StopWhenReady() {
  CAutoLock lock(&lock_);
  HRESULT hr = PauseLocked();
  if (FAILED(hr)) return hr;
  FILTER_STATE s;
  // The result is ignored, so the graph is stopped even if a filter fails to report its state.
  GetStateUntil(INFINITE, &s);
  return StopLocked();
}

HRESULT FilterGraph::GetStateUntil(DWORD timeout, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::vector<Ref<IBaseFilter>> filters;
  {
    CAutoLock lock(&lock_);
    *state = state_;
    // The list holds references, so the filters stay alive after this lock is released.
    filters = DownstreamFirst();
  }
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + std::chrono::milliseconds(timeout == INFINITE ? 0 : timeout);
  HRESULT result = S_OK;
  for (Ref<IBaseFilter>& f : filters) {
    DWORD left = 0;
    if (timeout == INFINITE) {
      left = INFINITE;
    } else {
      auto now = steady_clock::now();
      // With a timeout of 500 ms, if the first filter takes 200, the next gets at most 300. Once
      // the time is used up, the rest are polled with 0.
      left = now < deadline ? DWORD(duration_cast<std::chrono::milliseconds>(deadline - now).count()) : 0;
    }
    FILTER_STATE fs;
    HRESULT hr = f->GetState(left, &fs);
    if (FAILED(hr)) return hr;
    // Intermediate outranks "can't cue", whichever filter reports first.
    if (hr == VFW_S_STATE_INTERMEDIATE) result = VFW_S_STATE_INTERMEDIATE;
    else if (hr == VFW_S_CANT_CUE && result == S_OK) result = VFW_S_CANT_CUE;
  }
  return result;
}

HRESULT FilterGraph::GetState(LONG milliseconds, OAFilterState* state) {
  if (!state) return E_POINTER;
  FILTER_STATE fs = State_Stopped;
  HRESULT hr = GetStateUntil(milliseconds < 0 ? INFINITE : DWORD(milliseconds), &fs);
  *state = fs;
  return hr;
}

HRESULT FilterGraph::GetState(DWORD milliseconds, FILTER_STATE* state) { return GetStateUntil(milliseconds, state); }

// --- Events ------------------------------------------------------------------------------------
void FilterGraph::Post(LONG code, LONG_PTR param1, LONG_PTR param2) {
  // The caller holds ev_m_.
  events_.push_back(Event{code, param1, param2});
  // The first completion code stays until ResetCompletion; a later EC_USERABORT does not replace
  // an EC_COMPLETE.
  if (IsCompletion(code) && completion_code_ == 0) completion_code_ = code;
  SetEvent(ev_handle_);
  // GetEvent and WaitForCompletion wait on the same variable for different conditions, so waking
  // one thread could pick the wrong one.
  ev_cv_.notify_all();
}

HRESULT FilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  std::lock_guard<std::mutex> g(ev_m_);
  // With default handling cancelled, each EC_COMPLETE passes unchanged, and the first already
  // satisfies WaitForCompletion.
  if (code != EC_COMPLETE || !default_complete_) {
    Post(code, param1, param2);
    return S_OK;
  }
  // One EC_COMPLETE for the graph once every renderer counted at the start sent its own.
  // The sender is compared, never called: param2 is whatever the filter sent.
  LONG_PTR sender = param2;
  if (std::find(completed_.begin(), completed_.end(), sender) == completed_.end()) completed_.push_back(sender);
  size_t counted = 0;
  // Counting over renderers_ ignores unknown senders. With renderers A and B, A sending twice
  // counts 1 of 2; B then makes it 2 and posts. With no renderers, the first EC_COMPLETE posts.
  for (LONG_PTR r : renderers_)
    if (std::find(completed_.begin(), completed_.end(), r) != completed_.end()) ++counted;
  if (!complete_posted_ && counted >= renderers_.size()) {
    complete_posted_ = true;
    Post(EC_COMPLETE, param1, 0);
  }
  return S_OK;
}

HRESULT FilterGraph::GetEventHandle(OAEVENT* event) {
  if (!event) return E_POINTER;
  *event = reinterpret_cast<OAEVENT>(ev_handle_);
  return S_OK;
}

HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG milliseconds) {
  if (!code || !param1 || !param2) return E_POINTER;
  std::unique_lock<std::mutex> g(ev_m_);
  auto ready = [this] { return !events_.empty(); };
  if (milliseconds < 0) {
    ev_cv_.wait(g, ready);
  } else if (!ev_cv_.wait_for(g, std::chrono::milliseconds(milliseconds), ready)) {
    *code = 0;
    *param1 = *param2 = 0;
    return E_ABORT;
  }
  Event e = events_.front();
  events_.pop_front();
  // Reset under the same mutex as the SetEvent in Post, so the handle stays signalled while events
  // are queued and no new event is missed.
  if (events_.empty()) ResetEvent(ev_handle_);
  *code = e.code;
  *param1 = e.param1;
  *param2 = e.param2;
  return S_OK;
}

HRESULT FilterGraph::WaitForCompletion(LONG milliseconds, LONG* code) {
  if (!code) return E_POINTER;
  *code = 0;
  {
    // Lock order is lock_, then ev_m_, as when PauseLocked calls ResetCompletion. Both are
    // released before the wait, so Notify can get in.
    CAutoLock lock(&lock_);
    std::lock_guard<std::mutex> g(ev_m_);
    if (state_ != State_Running && completion_code_ == 0) return VFW_E_WRONG_STATE;
  }
  std::unique_lock<std::mutex> g(ev_m_);
  auto done = [this] { return completion_code_ != 0; };
  if (milliseconds < 0) {
    ev_cv_.wait(g, done);
  } else if (!ev_cv_.wait_for(g, std::chrono::milliseconds(milliseconds), done)) {
    return E_ABORT;
  }
  *code = completion_code_;
  // The event itself stays queued for GetEvent.
  return S_OK;
}

HRESULT FilterGraph::CancelDefaultHandling(LONG code) {
  if (code != EC_COMPLETE) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(ev_m_);
  default_complete_ = false;
  return S_OK;
}

HRESULT FilterGraph::RestoreDefaultHandling(LONG code) {
  if (code != EC_COMPLETE) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(ev_m_);
  // An EC_COMPLETE sent while handling was cancelled was not recorded in completed_, so it does
  // not count now.
  default_complete_ = true;
  return S_OK;
}

}  // namespace zandu::graph
