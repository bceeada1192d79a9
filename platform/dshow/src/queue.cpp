// The output queue.
#include "dshow/queue.h"

COutputQueue::COutputQueue(IPin* input, HRESULT* phr, BOOL auto_queue, BOOL queue, LONG batch_size, BOOL batch_exact,
                           LONG list_size, DWORD, bool flushing_opt)
    : pin_(input), batch_size_(batch_size < 1 ? 1 : batch_size), batch_exact_(batch_exact), flushing_opt_(flushing_opt) {
  if (!input) {
    if (phr) *phr = E_POINTER;
    use_thread_ = false;
    return;
  }
  pin_->AddRef();
  if (FAILED(pin_->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input_)))) {
    input_ = nullptr;
    if (phr) *phr = E_NOINTERFACE;
    use_thread_ = false;
    return;
  }
  use_thread_ = auto_queue ? input_->ReceiveCanBlock() == S_OK : bool(queue);
  (void)list_size;
  if (use_thread_) {
    try {
      thread_ = std::thread([this] { ThreadMain(); });
    } catch (...) {
      if (phr) *phr = E_OUTOFMEMORY;
      use_thread_ = false;
    }
  }
}

COutputQueue::~COutputQueue() {
  {
    std::lock_guard<std::mutex> g(m_);
    quit_ = true;
    cv_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  FreeQueued();
  {
    std::lock_guard<std::mutex> g(direct_m_);
    for (auto* s : direct_batch_) s->Release();
    direct_batch_.clear();
  }
  if (input_) input_->Release();
  if (pin_) pin_->Release();
}

void COutputQueue::FreeQueued() {
  std::vector<Entry> old;
  {
    std::lock_guard<std::mutex> g(m_);
    old.swap(queue_);
  }
  for (auto& e : old)
    if (e.sample) e.sample->Release();
}

void COutputQueue::SendBatch(std::vector<IMediaSample*>& batch) {
  if (batch.empty()) return;
  // Written under m_, read here without it: a failure stored meanwhile refuses the next batch.
  const HRESULT stored = hr_.load(std::memory_order_acquire);
  if (stored == S_OK && input_) {
    LONG done = 0;
    HRESULT hr = input_->ReceiveMultiple(batch.data(), LONG(batch.size()), &done);
    if (hr != S_OK) {
      std::lock_guard<std::mutex> g(m_);
      if (!flushing_) hr_ = hr;
    }
  }
  for (auto* s : batch) s->Release();
  batch.clear();
}

void COutputQueue::Control(const Entry& e) {
  if (!pin_) return;
  if (e.kind == Entry::kEndOfStream)
    pin_->EndOfStream();
  else if (e.kind == Entry::kNewSegment)
    pin_->NewSegment(e.start, e.stop, e.rate);
}

void COutputQueue::ThreadMain() {
  std::vector<IMediaSample*> batch;
  // The entries taken from the queue in one go, worked through outside the lock; a flush that
  // begins meanwhile drops the rest of them with the queue.
  std::vector<Entry> taken;
  size_t next = 0;
  unsigned seen_flush = 0;
  for (;;) {
    if (next == taken.size()) {
      taken.clear();
      next = 0;
      std::unique_lock<std::mutex> g(m_);
      if (seen_flush != flush_gen_) {
        // A flush drops the batch held here too.
        seen_flush = flush_gen_;
        g.unlock();
        for (auto* x : batch) x->Release();
        batch.clear();
        g.lock();
      }
      // A partial batch goes when nothing more is queued (unless only full batches go).
      if (!batch.empty() && queue_.empty() && !batch_exact_) {
        g.unlock();
        SendBatch(batch);
        g.lock();
      }
      busy_ = !batch.empty();
      thread_flush_ = seen_flush;
      cv_.notify_all();
      waiting_ = true;
      cv_.wait(g, [&] { return quit_ || !queue_.empty() || seen_flush != flush_gen_; });
      waiting_ = false;
      if (quit_) break;
      if (seen_flush != flush_gen_) continue;
      taken.swap(queue_);
      busy_ = true;
    }
    const bool quit = quit_.load(std::memory_order_acquire);
    if (quit || seen_flush != flush_gen_.load(std::memory_order_acquire)) {
      // Queued before the flush began (or the queue ends): dropped as the queue's entries are.
      for (size_t k = next; k < taken.size(); ++k)
        if (taken[k].sample) taken[k].sample->Release();
      next = taken.size();
      if (quit) break;
      continue;
    }
    const Entry e = taken[next++];
    if (e.kind == Entry::kSample) {
      batch.push_back(e.sample);
      if (LONG(batch.size()) >= batch_size_) SendBatch(batch);
    } else {
      SendBatch(batch);
      Control(e);
    }
  }
  for (auto* x : batch) x->Release();
  std::lock_guard<std::mutex> g(m_);
  busy_ = false;
  cv_.notify_all();
}

void COutputQueue::WakeThread() {
  if (waiting_) cv_.notify_all();
}

void COutputQueue::Post(Entry e) {
  std::lock_guard<std::mutex> g(m_);
  queue_.push_back(e);
  WakeThread();
}

HRESULT COutputQueue::Receive(IMediaSample* sample) {
  LONG n = 0;
  return ReceiveMultiple(&sample, 1, &n);
}

HRESULT COutputQueue::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT refuse = S_OK;
  {
    std::lock_guard<std::mutex> g(m_);
    if (flushing_) refuse = S_FALSE;
    else if (hr_ != S_OK) refuse = hr_.load();
    else if (use_thread_) {
      for (LONG i = 0; i < count; ++i) queue_.push_back(Entry{Entry::kSample, samples[i]});
      *processed = count;
      WakeThread();
      return S_OK;
    }
  }
  if (refuse != S_OK) {
    for (LONG i = 0; i < count; ++i) samples[i]->Release();
    return refuse;
  }
  // Without a thread: the caller's batch.
  std::lock_guard<std::mutex> g(direct_m_);
  for (LONG i = 0; i < count; ++i) {
    direct_batch_.push_back(samples[i]);
    if (LONG(direct_batch_.size()) >= batch_size_ || (!batch_exact_ && i == count - 1)) SendBatch(direct_batch_);
  }
  *processed = count;
  std::lock_guard<std::mutex> h(m_);
  return hr_;
}

void COutputQueue::EOS() {
  if (use_thread_) {
    Post(Entry{Entry::kEndOfStream});
    return;
  }
  std::lock_guard<std::mutex> g(direct_m_);
  SendBatch(direct_batch_);
  Control(Entry{Entry::kEndOfStream});
}

void COutputQueue::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  Entry e{Entry::kNewSegment};
  e.start = start;
  e.stop = stop;
  e.rate = rate;
  if (use_thread_) {
    Post(e);
    return;
  }
  std::lock_guard<std::mutex> g(direct_m_);
  SendBatch(direct_batch_);
  Control(e);
}

void COutputQueue::SendAnyway() {
  // Batches of one never wait for more: nothing to send early, no entry to post.
  if (use_thread_ && batch_size_ == 1) return;
  if (use_thread_) {
    Post(Entry{Entry::kSendAnyway});
    return;
  }
  std::lock_guard<std::mutex> g(direct_m_);
  SendBatch(direct_batch_);
}

void COutputQueue::BeginFlush() {
  std::vector<Entry> old;
  {
    // The queue is emptied together with the new generation: a thread that wakes between the
    // two would take the entries queued before the flush for entries of the new generation and
    // pass them on after the flush ended.
    std::lock_guard<std::mutex> g(m_);
    flushing_ = true;
    flush_gen_++;
    old.swap(queue_);
    cv_.notify_all();
  }
  for (auto& e : old)
    if (e.sample) e.sample->Release();
  if (!use_thread_ || flushing_opt_) {
    std::lock_guard<std::mutex> g(direct_m_);
    for (auto* s : direct_batch_) s->Release();
    direct_batch_.clear();
  }
  if (pin_) pin_->BeginFlush();
}

void COutputQueue::EndFlush() {
  {
    // The delivery in progress (refused downstream by now) ends first.
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [this] { return !use_thread_ || !thread_.joinable() || thread_flush_ == flush_gen_; });
  }
  FreeQueued();
  if (pin_) pin_->EndFlush();
  std::lock_guard<std::mutex> g(m_);
  flushing_ = false;
  hr_ = S_OK;
}

void COutputQueue::Reset() {
  std::lock_guard<std::mutex> g(m_);
  hr_ = S_OK;
}

BOOL COutputQueue::IsIdle() {
  if (use_thread_) {
    std::lock_guard<std::mutex> g(m_);
    return queue_.empty() && !busy_;
  }
  std::lock_guard<std::mutex> h(direct_m_);
  return direct_batch_.empty();
}
