// The push source and the recording sink of the filter tests.
#include "dshow/testsupport/filters.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "com/api.h"

namespace zandu::dshowtest {

namespace {
// Provides the two ends of a filter test and the data that passes between them. Tests queue items
// in the source; a worker thread, started when the source's pin goes active and joined when it
// goes inactive, delivers them one by one, and the sink's pin turns what it accepts into records.
// In both filters `m_` guards the state shared with the test's thread, and `cv_` wakes the waiting
// methods to check again. Stop and flush have to release a blocked delivery before they wait for
// it, which fixes the order of their steps. The remaining functions build media types and items.
constexpr CLSID kSourceClsid = {0x5B0E1D21, 0x7C4A, 0x4E8B, {0x9A, 0x61, 0x2F, 0x31, 0x8D, 0x44, 0x10, 0x01}};
constexpr CLSID kSinkClsid = {0x5B0E1D21, 0x7C4A, 0x4E8B, {0x9A, 0x61, 0x2F, 0x31, 0x8D, 0x44, 0x10, 0x02}};
}  // namespace

std::vector<PushItem> MakeFrames(int count, size_t frame_bytes, REFERENCE_TIME t0, REFERENCE_TIME duration) {
  std::vector<PushItem> items;
  for (int i = 0; i < count; ++i) {
    PushItem it;
    it.bytes.resize(frame_bytes);
    // The pattern starts 7 higher in each frame, so frame 2 begins 14, 15, 16. Values wrap at 256,
    // and the frames repeat after 256 of them.
    for (size_t k = 0; k < frame_bytes; ++k) it.bytes[k] = BYTE(i * 7 + k);
    it.start = t0 + i * duration;
    // A frame stops exactly where the next one starts, without gap or overlap.
    it.stop = t0 + (i + 1) * duration;
    // Frames 0, 3, 6 and so on are marked as sync points.
    it.sync = i % 3 == 0;
    items.push_back(std::move(it));
  }
  return items;
}

std::vector<PushItem> MakePcm(int chunks, int samples_per_chunk, int rate) {
  std::vector<PushItem> items;
  LONGLONG done = 0;
  for (int i = 0; i < chunks; ++i) {
    PushItem it;
    it.bytes.resize(size_t(samples_per_chunk) * 4);
    for (int s = 0; s < samples_per_chunk; ++s) {
      // `done` carries the ramp across chunk borders, so a lost or repeated chunk shows as a jump.
      // Both channels get the same value.
      int16_t v = int16_t((done + s) * 37);
      std::memcpy(&it.bytes[size_t(s) * 4], &v, 2);
      std::memcpy(&it.bytes[size_t(s) * 4 + 2], &v, 2);
    }
    // Times come from the running total, so rounding does not add up. With 1024 samples at 44100
    // Hz the first stop is 232199 and the second 464399, where adding the first duration twice
    // would give 464398.
    it.start = done * UNITS / rate;
    done += samples_per_chunk;
    it.stop = done * UNITS / rate;
    items.push_back(std::move(it));
  }
  return items;
}

CMediaType PcmType(int rate, int channels) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = WORD(channels);
  wfx.nSamplesPerSec = DWORD(rate);
  wfx.wBitsPerSample = 16;
  // Two bytes per channel: stereo at 48000 Hz gives a block of 4 and 192000 bytes per second.
  wfx.nBlockAlign = WORD(channels * 2);
  wfx.nAvgBytesPerSec = DWORD(rate) * wfx.nBlockAlign;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx));
  mt.SetSampleSize(wfx.nBlockAlign);
  return mt;
}

CMediaType VideoType(int width, int height, GUID subtype) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER vih{};
  vih.rcSource = vih.rcTarget = RECT{0, 0, width, height};
  vih.AvgTimePerFrame = 400000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 12;
  // For a subtype built from a four-character code, Data1 is that code, which is what
  // biCompression holds.
  vih.bmiHeader.biCompression = subtype.Data1;
  // Twelve bits per pixel whatever the subtype: 320 x 240 gives 115200 bytes.
  vih.bmiHeader.biSizeImage = DWORD(width * height * 3 / 2);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
  mt.SetSampleSize(vih.bmiHeader.biSizeImage);
  return mt;
}

CMediaType StreamType(GUID subtype) {
  CMediaType mt(&MEDIATYPE_Stream);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_None);
  mt.SetVariableSize();
  return mt;
}

CMediaType Line21Type(bool gop_packets) {
  GUID major{}, sub{};
  ComGuidFromText("{670AEA80-3A82-11D0-B79B-00AA003767A7}", &major);
  ComGuidFromText(gop_packets ? "{6E8D4A23-310C-11D0-B79A-00AA003767A7}" : "{6E8D4A22-310C-11D0-B79A-00AA003767A7}",
                  &sub);
  CMediaType mt(&major);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&FORMAT_None);
  return mt;
}

// --- PushSource --------------------------------------------------------------------------------
class PushSource::Pin : public CBaseOutputPin {
 public:
  Pin(PushSource* f, const CMediaType& type, LONG buffers, LONG size)
      : CBaseOutputPin("push source pin", f, &f->lock_, nullptr, u"Out"),
        source_(f), type_(type), buffers_(buffers), size_(size) {}

  // Accepts only the exact type, format block included, so a connection can't settle on a
  // variation of it.
  HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return mt->Set(type_);
  }
  // Raises the downstream request to the source's own minimum but never lowers it. An allocator
  // may grant less than it was asked for, so the granted buffer size is checked again; the granted
  // count is not.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    ALLOCATOR_PROPERTIES want = *request, got{};
    if (want.cBuffers < buffers_) want.cBuffers = buffers_;
    if (want.cbBuffer < size_) want.cbBuffer = size_;
    if (want.cbAlign < 1) want.cbAlign = 1;
    HRESULT hr = allocator->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    return got.cbBuffer < size_ ? E_FAIL : S_OK;
  }
  // The base class commits the allocator first, so the thread finds buffers when it starts.
  HRESULT Active() override {
    HRESULT hr = CBaseOutputPin::Active();
    if (SUCCEEDED(hr)) source_->StartThread();
    return hr;
  }
  HRESULT Inactive() override {
    // The thread is joined before the base class goes on, so no delivery is running by then.
    source_->StopThread();
    return CBaseOutputPin::Inactive();
  }
  // Can arrive on the source's own thread, from inside a delivery. That works because ThreadMain
  // does not hold `m_` while it delivers.
  HRESULT Notify(IBaseFilter*, Quality q) override {
    std::lock_guard<std::mutex> g(source_->m_);
    source_->quality_.push_back(q);
    return S_OK;
  }

 private:
  PushSource* source_;
  CMediaType type_;
  LONG buffers_, size_;
};

PushSource::PushSource(const CMediaType& type, LONG buffers, LONG buffer_size)
    : CBaseFilter("push source", nullptr, &lock_, kSourceClsid), pin_(new Pin(this, type, buffers, buffer_size)) {}

PushSource::~PushSource() {
  // The thread uses `pin_`, so it has to end before the pin is deleted.
  StopThread();
  delete pin_;
}

CBasePin* PushSource::GetPin(int n) { return n == 0 ? pin_ : nullptr; }
CBaseOutputPin* PushSource::Output() { return pin_; }

void PushSource::Push(PushItem item) {
  std::lock_guard<std::mutex> g(m_);
  queue_.push_back(std::move(item));
  cv_.notify_all();
}

// The batch goes in under one lock, so another caller's items can't land in the middle of it.
void PushSource::Push(std::vector<PushItem> items) {
  std::lock_guard<std::mutex> g(m_);
  for (auto& i : items) queue_.push_back(std::move(i));
  cv_.notify_all();
}

void PushSource::WaitIdle() {
  std::unique_lock<std::mutex> g(m_);
  // `busy_` covers the item that has left the queue but is still being delivered. With no thread
  // running the wait ends at once, even if items are queued.
  cv_.wait(g, [this] { return (queue_.empty() && !busy_) || !thread_.joinable() || quit_; });
}

std::vector<HRESULT> PushSource::Results() {
  std::lock_guard<std::mutex> g(m_);
  return results_;
}

void PushSource::ClearResults() {
  std::lock_guard<std::mutex> g(m_);
  // Swapping with an empty vector also gives back the storage, which clear() would keep.
  std::vector<HRESULT>().swap(results_);
}

std::vector<Quality> PushSource::QualityMessages() {
  std::lock_guard<std::mutex> g(m_);
  return quality_;
}

// Emptying the queue first keeps the thread from taking another old item once its current delivery
// is released. `m_` is not held across the pin's calls, because the thread needs it to clear
// `busy_`. If the begin flush fails, no end flush is sent.
HRESULT PushSource::Flush() {
  {
    std::lock_guard<std::mutex> g(m_);
    queue_.clear();
  }
  HRESULT hr = pin_->DeliverBeginFlush();
  if (FAILED(hr)) return hr;
  {
    // Downstream refuses everything now; wait until the thread is out of its delivery.
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [this] { return !busy_; });
  }
  return pin_->DeliverEndFlush();
}

void PushSource::StartThread() {
  std::lock_guard<std::mutex> g(m_);
  if (thread_.joinable()) return;
  // Reset before the thread exists; a value left from the last stop would end it immediately.
  quit_ = false;
  thread_ = std::thread([this] { ThreadMain(); });
}

// Must not be called from the source's own thread, which would then join itself. With no thread
// running it still empties the queue and decommits the allocator.
void PushSource::StopThread() {
  {
    // What is still queued at a stop is dropped, as a real source drops it: the next run
    // must not start with the last run's samples and its end of stream.
    std::lock_guard<std::mutex> g(m_);
    quit_ = true;
    queue_.clear();
    cv_.notify_all();
  }
  // Wakes a GetBuffer in progress with VFW_E_NOT_COMMITTED.
  if (pin_->Allocator()) pin_->Allocator()->Decommit();
  // Joined without holding `m_`, since the thread locks it once more to store its last result.
  if (thread_.joinable()) thread_.join();
}

void PushSource::ThreadMain() {
  for (;;) {
    PushItem item;
    {
      std::unique_lock<std::mutex> g(m_);
      cv_.wait(g, [this] { return quit_ || !queue_.empty(); });
      // Checked before the queue, so a stop wins over items that are still waiting.
      if (quit_) break;
      item = std::move(queue_.front());
      queue_.pop_front();
      // Set in the same locked step as the pop, so WaitIdle never sees an empty queue while this
      // item is still to be delivered.
      busy_ = true;
    }
    HRESULT hr = S_OK;
    if (item.kind == PushItem::kEndOfStream) {
      hr = pin_->DeliverEndOfStream();
    } else if (item.kind == PushItem::kNewSegment) {
      hr = pin_->DeliverNewSegment(item.seg_start, item.seg_stop, item.seg_rate);
    } else {
      IMediaSample* s = nullptr;
      // Waits while all buffers are in use. After a decommit it fails, and that failure becomes
      // the item's result.
      hr = pin_->GetDeliveryBuffer(&s, nullptr, nullptr, 0);
      if (SUCCEEDED(hr)) {
        BYTE* p = nullptr;
        s->GetPointer(&p);
        // Data beyond the buffer is cut off: 70000 bytes in a 65536-byte buffer are sent as 65536.
        LONG n = LONG(item.bytes.size()) < s->GetSize() ? LONG(item.bytes.size()) : s->GetSize();
        if (n) std::memcpy(p, item.bytes.data(), size_t(n));
        s->SetActualDataLength(n);
        // A stop time without a start is ignored; a start without a stop is passed on as a start
        // alone.
        if (item.start) {
          REFERENCE_TIME a = *item.start, b = item.stop.value_or(0);
          s->SetTime(&a, item.stop ? &b : nullptr);
        }
        if (item.media_start) {
          // A missing media stop defaults to the start, because the sample takes both values
          // together.
          LONGLONG a = *item.media_start, b = item.media_stop.value_or(a);
          s->SetMediaTime(&a, &b);
        }
        s->SetSyncPoint(item.sync);
        s->SetDiscontinuity(item.discontinuity);
        s->SetPreroll(item.preroll);
        if (item.type) s->SetMediaType(&*item.type);
        hr = pin_->Deliver(s);
        // Gives back this thread's reference; whoever downstream keeps the sample holds its own.
        s->Release();
      }
    }
    std::lock_guard<std::mutex> g(m_);
    // One result per handled item, ends of stream and new segments included, stored before the
    // wake-up so that WaitIdle's caller finds it.
    results_.push_back(hr);
    busy_ = false;
    cv_.notify_all();
  }
  std::lock_guard<std::mutex> g(m_);
  busy_ = false;
  cv_.notify_all();
}

// --- RecordingSink --------------------------------------------------------------------------------
class RecordingSink::Pin : public CRenderedInputPin {
 public:
  explicit Pin(RecordingSink* f) : CRenderedInputPin("recording sink pin", f, &f->lock_, nullptr, u"In"), sink_(f) {}

  // The predicate runs with `m_` held, so it must not call sink methods that lock it, such as
  // Records.
  HRESULT CheckMediaType(const CMediaType* mt) override {
    std::lock_guard<std::mutex> g(sink_->m_);
    if (sink_->accept_ && !sink_->accept_(*mt)) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override {
    std::lock_guard<std::mutex> g(sink_->m_);
    // Without requirements set, the pin states no preference.
    if (!sink_->requirements_) return E_NOTIMPL;
    *props = *sink_->requirements_;
    return S_OK;
  }

  HRESULT Receive(IMediaSample* sample) override {
    // Held for the whole call, a stall included; EndFlush and Stop take the same lock to wait
    // until a Receive has ended.
    CAutoLock lock(&sink_->receive_lock_);
    // Rejects samples while flushing or stopped, and fills the sample properties from which the
    // flags are read below.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    std::unique_lock<std::mutex> g(sink_->m_);
    // A flush or stop that began after the check above has released nothing yet: it is seen
    // here, or its release comes after the epoch is taken.
    if (sink_->stall_ && (IsFlushing() || sink_->IsStopped())) return S_FALSE;
    if (sink_->stall_) {
      // A counter tells the two ways out of the stall apart. If it was 4 and a flush makes it 5,
      // the sample is dropped; if SetStall(false) ends the wait, it is still 4 and the sample is
      // recorded.
      LONG epoch = sink_->release_epoch_;
      sink_->stalled_now_ = true;
      sink_->cv_.notify_all();
      sink_->cv_.wait(g, [&] { return !sink_->stall_ || sink_->release_epoch_ != epoch; });
      sink_->stalled_now_ = false;
      if (sink_->release_epoch_ != epoch) return S_FALSE;  // released by a flush or a stop: dropped
    }
    Record r{Record::kSample};
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    // The bytes are copied because the buffer goes back to its allocator for reuse.
    r.bytes.assign(p, p + sample->GetActualDataLength());
    // The result is kept along with the times, since it tells whether the sample had a start, a
    // stop or neither.
    r.time_result = sample->GetTime(&r.start, &r.stop);
    r.flags = SampleProps()->dwSampleFlags;
    AM_MEDIA_TYPE* mt = nullptr;
    if (sample->GetMediaType(&mt) == S_OK && mt) {
      r.type.emplace(*mt);
      // The record has its own copy by now, so the one GetMediaType allocated is freed.
      DeleteMediaType(mt);
    }
    sink_->records_.push_back(std::move(r));
    sink_->cv_.notify_all();
    // The chosen result is returned after recording, so a sample answered with a failure still
    // appears in the records.
    return sink_->receive_result_;
  }

  HRESULT EndOfStream() override {
    CAutoLock lock(&sink_->receive_lock_);
    // An end of stream that arrives while stopped or flushing is not recorded.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    // Recorded once the pin has handled it, so a waiter sees its completion event too.
    hr = CRenderedInputPin::EndOfStream();
    std::lock_guard<std::mutex> g(sink_->m_);
    sink_->records_.push_back(Record{Record::kEndOfStream});
    sink_->cv_.notify_all();
    return hr;
  }

  // Does not take `receive_lock_`: a stalled Receive holds it and ends only when the epoch moves,
  // so waiting for it here would deadlock.
  HRESULT BeginFlush() override {
    CAutoLock lock(&sink_->lock_);
    // Flushing is switched on before the epoch moves, so a Receive about to stall either sees the
    // flush or has its epoch overtaken.
    CBaseInputPin::BeginFlush();
    std::lock_guard<std::mutex> g(sink_->m_);
    sink_->release_epoch_++;
    sink_->records_.push_back(Record{Record::kBeginFlush});
    sink_->cv_.notify_all();
    return S_OK;
  }

  HRESULT EndFlush() override {
    {
      // A Receive still in progress ends first.
      CAutoLock receive(&sink_->receive_lock_);
      std::lock_guard<std::mutex> g(sink_->m_);
      sink_->records_.push_back(Record{Record::kEndFlush});
      sink_->cv_.notify_all();
    }
    // Flushing ends only after the record is stored, so samples of the new stream are always
    // listed behind it.
    return CRenderedInputPin::EndFlush();
  }

  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
    CBasePin::NewSegment(start, stop, rate);
    std::lock_guard<std::mutex> g(sink_->m_);
    Record r{Record::kNewSegment};
    r.seg_start = start;
    r.seg_stop = stop;
    r.seg_rate = rate;
    sink_->records_.push_back(std::move(r));
    sink_->cv_.notify_all();
    return S_OK;
  }

 private:
  RecordingSink* sink_;
};

RecordingSink::RecordingSink() : CBaseFilter("recording sink", nullptr, &lock_, kSinkClsid), pin_(new Pin(this)) {
  SetEventSink(this);
}

RecordingSink::~RecordingSink() { delete pin_; }

HRESULT RecordingSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* RecordingSink::GetPin(int n) { return n == 0 ? pin_ : nullptr; }
CBaseInputPin* RecordingSink::Input() { return pin_; }

// `lock_` is given up before `receive_lock_` is taken, so Stop never waits for a running Receive
// while holding the filter's lock.
HRESULT RecordingSink::Stop() {
  HRESULT hr;
  {
    CAutoLock lock(&lock_);
    {
      std::lock_guard<std::mutex> g(m_);
      // Frees a Receive that is already stalled before the base class stops the pin.
      release_epoch_++;
      cv_.notify_all();
    }
    hr = CBaseFilter::Stop();
    std::lock_guard<std::mutex> g(m_);
    release_epoch_++;  // a Receive that took the epoch before the state changed
    cv_.notify_all();
  }
  // Once Stop returns no Receive is in progress.
  CAutoLock receive(&receive_lock_);
  return hr;
}

// Locks `m_`, which is why the pin's EndOfStream calls its base class before locking it. Only the
// event code is kept.
HRESULT RecordingSink::Notify(LONG code, LONG_PTR, LONG_PTR) {
  std::lock_guard<std::mutex> g(m_);
  events_.push_back(code);
  cv_.notify_all();
  return S_OK;
}

void RecordingSink::SetAccept(std::function<bool(const CMediaType&)> accept) {
  std::lock_guard<std::mutex> g(m_);
  accept_ = std::move(accept);
}
void RecordingSink::SetRequirements(ALLOCATOR_PROPERTIES props) {
  std::lock_guard<std::mutex> g(m_);
  requirements_ = props;
}
// Switching the stall off lets the waiting sample through to be recorded, unlike a flush or a
// stop, which drops it.
void RecordingSink::SetStall(bool stall) {
  std::lock_guard<std::mutex> g(m_);
  stall_ = stall;
  cv_.notify_all();
}
void RecordingSink::SetReceiveResult(HRESULT hr) {
  std::lock_guard<std::mutex> g(m_);
  receive_result_ = hr;
}

// Runs on the caller's thread with no sink lock held, so the peer may call back into the sink.
HRESULT RecordingSink::SendQuality(Quality q) {
  IPin* peer = pin_->GetConnected();
  if (!peer) return VFW_E_NOT_CONNECTED;
  IQualityControl* qc = nullptr;
  if (FAILED(peer->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&qc)))) return E_NOINTERFACE;
  HRESULT hr = qc->Notify(this, q);
  qc->Release();
  return hr;
}

// Returns a copy, so the caller can go through it while more records arrive.
std::vector<Record> RecordingSink::Records() {
  std::lock_guard<std::mutex> g(m_);
  return records_;
}

size_t RecordingSink::SampleCount() {
  std::lock_guard<std::mutex> g(m_);
  size_t n = 0;
  for (auto& r : records_) n += r.kind == Record::kSample;
  return n;
}

void RecordingSink::Clear() {
  std::lock_guard<std::mutex> g(m_);
  std::vector<Record>().swap(records_);
  std::vector<LONG>().swap(events_);
}

std::vector<LONG> RecordingSink::Events() {
  std::lock_guard<std::mutex> g(m_);
  return events_;
}

// Counts all samples since the last Clear, not only new ones: with 2 already recorded, asking for
// 3 waits for one more.
bool RecordingSink::WaitForSamples(size_t n, int milliseconds) {
  std::unique_lock<std::mutex> g(m_);
  return cv_.wait_for(g, std::chrono::milliseconds(milliseconds), [&] {
    size_t k = 0;
    for (auto& r : records_) k += r.kind == Record::kSample;
    return k >= n;
  });
}

// An end of stream left from an earlier run satisfies this at once, so Clear comes between runs.
bool RecordingSink::WaitForEndOfStream(int milliseconds) {
  std::unique_lock<std::mutex> g(m_);
  return cv_.wait_for(g, std::chrono::milliseconds(milliseconds), [&] {
    for (auto& r : records_)
      if (r.kind == Record::kEndOfStream) return true;
    return false;
  });
}

bool RecordingSink::ReadOnly() { return pin_->IsReadOnly(); }

bool RecordingSink::StalledNow() {
  std::lock_guard<std::mutex> g(m_);
  return stalled_now_;
}

std::vector<int16_t> TonePcm(int rate, int channels, int frames) {
  std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
  uint32_t noise = 7;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      // The fixed seed and the unsigned wrap-around make the noise identical on every call.
      noise = noise * 1664525u + 1013904223u;
      // Channels 0, 1 and 2 get 330, 440 and 550 Hz.
      const double f = channels == 6 && c == 3 ? 60.0 : 330.0 + 110 * c;
      // The noise lies between -150 and 150, so the sum stays within 8150 and fits 16 bits.
      const double v = 8000 * std::sin(2 * M_PI * f * i / rate) + double((noise >> 16) % 301) - 150.0;
      s[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(v);
    }
  return s;
}

// `per_item` must be positive, or the loop would not advance.
std::vector<PushItem> PcmItems(const std::vector<int16_t>& pcm, int rate, int channels, int per_item,
                               const std::function<REFERENCE_TIME(int)>& shift, bool eos) {
  std::vector<PushItem> items;
  // Samples at the end that do not fill a whole frame are left out.
  const size_t frames = pcm.size() / channels;
  int k = 0;
  for (size_t at = 0; at < frames; at += per_item, ++k) {
    // The last item takes the remainder: 2500 frames in items of 1000 give 1000, 1000 and 500.
    const size_t n = std::min<size_t>(per_item, frames - at);
    PushItem it;
    const auto* p = reinterpret_cast<const uint8_t*>(pcm.data() + at * channels);
    it.bytes.assign(p, p + n * channels * 2);
    const REFERENCE_TIME d = shift ? shift(k) : 0;
    // `d` moves start and stop alike, so a shift opens a gap or an overlap without changing the
    // item's length.
    it.start = static_cast<REFERENCE_TIME>(at) * UNITS / rate + d;
    it.stop = static_cast<REFERENCE_TIME>(at + n) * UNITS / rate + d;
    items.push_back(std::move(it));
  }
  if (eos) {
    PushItem e;
    e.kind = PushItem::kEndOfStream;
    items.push_back(e);
  }
  return items;
}

}  // namespace zandu::dshowtest
