// WAVE Parser: a RIFF WAVE file read from an upstream IAsyncReader (the async file source)
// delivered on one audio pin: PCM or IEEE float (plain, or WAVEFORMATEXTENSIBLE of those two),
// the "fmt " chunk as the format block. The pin seeks by time (IMediaSeeking) with the duration
// of the "data" chunk; a chunk size that passes the file's end is cut to it (a file still being
// written, or one whose size fields were never filled in). Anything else is refused at
// connection.
#include <atomic>
#include <cstring>
#include <vector>

#include "com/api.h"
#include "dshow/seeking.h"
#include "graph_impl.h"

namespace zandu::graph {

namespace {

// Puts the value together byte by byte, so p needs no alignment and the byte order of the machine
// does not matter.
uint16_t Le16(const BYTE* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const BYTE* p) { return Le16(p) | (uint32_t(Le16(p + 2)) << 16); }

constexpr LONGLONG kUnits = 10000000;  // 100-ns units per second
// What the pin tells its worker thread: start delivering, or end.
constexpr DWORD kRequestRun = 1, kRequestExit = 2;

// What the file's chunks say.
struct WaveLayout {
  std::vector<BYTE> format;  // the "fmt " chunk (a WAVEFORMATEX of at least 16 bytes, cbSize set)
  GUID subtype = GUID_NULL;
  // A dataStart of 0 means that no file has been parsed. It cannot be a real position, as the
  // earliest chunk body lies at 12 + 8 = 20.
  LONGLONG dataStart = 0, dataSize = 0;
  WORD blockAlign = 0;
  DWORD bytesPerSecond = 0;
};

// The layout of a RIFF WAVE file; VFW_E_TYPE_NOT_ACCEPTED for anything else.
HRESULT ReadLayout(IAsyncReader* reader, WaveLayout* out) {
  LONGLONG total = 0, available = 0;
  if (FAILED(reader->Length(&total, &available))) return VFW_E_TYPE_NOT_ACCEPTED;
  // Works with what can be read now, so chunk sizes are later measured against bytes that are
  // really there.
  if (available < total) total = available;
  BYTE head[12];
  // A short read returns something other than S_OK and counts as a failure here and below.
  if (total < 12 || reader->SyncRead(0, 12, head) != S_OK || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return VFW_E_TYPE_NOT_ACCEPTED;
  // Filled locally and moved to *out at the end, so a refused file leaves the caller's layout
  // unchanged.
  WaveLayout layout;
  for (LONGLONG at = 12; at + 8 <= total;) {
    BYTE chunk[8];
    if (reader->SyncRead(at, 8, chunk) != S_OK) break;
    const LONGLONG size = Le32(chunk + 4), body = at + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // Unlike the data chunk, a format that runs past the end of the file is refused, not cut.
      // The upper bound keeps a bad size from asking for a huge buffer.
      if (size < 16 || size > 4096 || body + size > total) return VFW_E_TYPE_NOT_ACCEPTED;
      // Zero-filled to at least 18 bytes, so a 16-byte chunk gets a cbSize of 0 behind it.
      layout.format.assign(size_t(size < 18 ? 18 : size), 0);
      if (reader->SyncRead(body, LONG(size), layout.format.data()) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
      const WORD extra = size >= 18 ? Le16(&layout.format[16]) : 0;
      // cbSize has to match the block handed downstream. A 40-byte chunk with cbSize 22 keeps its
      // 18 + 22 bytes. A 20-byte one claiming 10 would need 28, so it is reduced to 18 with cbSize
      // 0.
      if (size < 18 || 18 + LONGLONG(extra) > size) {  // cbSize as the block holds it
        layout.format.resize(18);
        layout.format[16] = layout.format[17] = 0;
      } else {
        layout.format.resize(18 + extra);
      }
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      layout.dataStart = body;
      // In a file of 1044 bytes with samples from byte 44, a size field of 0xFFFFFFFF becomes
      // 1000.
      layout.dataSize = size > total - body ? total - body : size;
      // A format chunk placed after the samples is therefore not found, and the check below
      // refuses the file.
      break;  // the samples: nothing after them is needed
    }
    // Chunks start at even offsets: a body at 20 with 15 bytes is followed by a pad byte, and the
    // next chunk begins at 36.
    at = body + size + (size & 1);
  }
  if (layout.format.empty() || layout.dataStart == 0) return VFW_E_TYPE_NOT_ACCEPTED;
  const BYTE* f = layout.format.data();
  WORD tag = Le16(f);
  const WORD bits = Le16(f + 14);
  // An extensible format too short to hold its subformat keeps its own tag and is refused on the
  // next line.
  if (tag == WAVE_FORMAT_EXTENSIBLE && layout.format.size() >= 18 + 22) tag = Le16(f + 24);  // the subformat's first word
  if (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT) return VFW_E_TYPE_NOT_ACCEPTED;
  layout.subtype = tag == WAVE_FORMAT_PCM ? MEDIASUBTYPE_PCM : MEDIASUBTYPE_IEEE_FLOAT;
  layout.blockAlign = Le16(f + 12);
  layout.bytesPerSecond = Le32(f + 8);
  const WORD channels = Le16(f + 2);
  const DWORD rate = Le32(f + 4);
  // The fields must agree with each other, because later steps calculate with them. Two channels
  // of 16 bits need a block of 4, and at 44100 Hz that makes 176400 bytes per second; 12-bit
  // samples count as 2 bytes.
  if (channels == 0 || rate == 0 || bits == 0 || layout.blockAlign == 0 ||
      layout.blockAlign != DWORD(channels) * ((bits + 7) / 8) || layout.bytesPerSecond != rate * layout.blockAlign)
    return VFW_E_TYPE_NOT_ACCEPTED;
  // A trailing partial block is dropped: 1003 bytes in blocks of 4 become 1000.
  layout.dataSize -= layout.dataSize % layout.blockAlign;
  *out = std::move(layout);
  return S_OK;
}

class WaveParser;

class WaveInput : public CBasePin {
 public:
  WaveInput(CBaseFilter* base, WaveParser* filter, CCritSec* lock);
  ~WaveInput() override;
  HRESULT CheckMediaType(const CMediaType* mt) override {
    // An unset subtype passes as well, since ReadLayout examines the content itself during the
    // connection.
    return mt->majortype == MEDIATYPE_Stream && (mt->subtype == MEDIASUBTYPE_WAVE || mt->subtype == GUID_NULL)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  // Data is pulled through IAsyncReader and none is pushed into this pin, so flushes and the end
  // of stream need no action.
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
  HRESULT EndOfStream() override { return S_OK; }
  IAsyncReader* Reader() const { return reader_; }

 private:
  WaveParser* filter_;
  // A counted reference, held from CompleteConnect until BreakConnect or the destructor.
  IAsyncReader* reader_ = nullptr;
};

class WaveOutput;

// The output pin's seeking: start and stop within the data chunk.
class WaveSeeking : public CSourceSeeking {
 public:
  WaveSeeking(WaveOutput* pin, CCritSec* lock, HRESULT* phr);
  // Selects the whole file, discarding any earlier start and stop. Parse calls it for each newly
  // connected file.
  void SetDuration(LONGLONG duration) {
    CAutoLock hold(m_pLock);
    m_rtDuration = m_rtStop = duration;
    m_rtStart = 0;
  }
  // These getters lock because the worker thread reads the values while an application thread may
  // be seeking.
  LONGLONG Start() {
    CAutoLock hold(m_pLock);
    return m_rtStart;
  }
  LONGLONG Stop() {
    CAutoLock hold(m_pLock);
    return m_rtStop;
  }
  double Rate() {
    CAutoLock hold(m_pLock);
    return m_dRateSeeking;
  }

 protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override;
  // No restart: a worker already running keeps the rate it read at its start, and the new one
  // applies from the next launch.
  HRESULT ChangeRate() override { return S_OK; }

 private:
  WaveOutput* pin_;
};

class WaveOutput : public CBaseOutputPin, public CAMThread {
 public:
  WaveOutput(CBaseFilter* base, WaveParser* filter, CCritSec* lock, HRESULT* phr)
      : CBaseOutputPin("WAVE parser output", base, lock, phr, u"output"),
        filter_(filter),
        seeking_(this, &seek_lock_, phr) {}
  // The thread uses members of this object, so it has to be joined before they are destroyed.
  ~WaveOutput() override { Halt(); }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(&seeking_), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override {
    // The base class commits the allocator first; the worker needs it to get buffers.
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    return Launch();
  }
  HRESULT Inactive() override {
    // The order prevents a deadlock: the flag asks the worker to stop, the base class then
    // decommits the allocator and so frees a worker waiting for a buffer, and only then does Halt
    // join it.
    stop_.store(true);
    const HRESULT hr = CBaseOutputPin::Inactive();  // a delivery waiting for a buffer returns
    Halt();
    return hr;
  }

  // A new start while streaming: the samples in flight are flushed and streaming goes on from it.
  void Restart() {
    // With no thread there is nothing to flush; the new positions are read at the next launch.
    if (!ThreadExists()) return;
    // The flush comes before Halt so that a Deliver blocked downstream returns and the thread can
    // be joined. It ends before the new thread starts, or the first new samples would be refused.
    DeliverBeginFlush();
    Halt();
    DeliverEndFlush();
    Launch();
  }
  WaveSeeking& Seeking() { return seeking_; }

 protected:
  DWORD ThreadProc() override;

 private:
  HRESULT Launch() {
    // An unconnected pin is no error, so the filter can still start; an existing thread is left to
    // go on.
    if (!IsConnected() || ThreadExists()) return S_OK;
    if (!Create()) return E_FAIL;
    // Returns once the worker has replied, which it does before it delivers anything.
    CallWorker(kRequestRun);
    return S_OK;
  }
  // CallWorker blocks until the worker has left its delivery loop and takes the request, and Close
  // then joins it. stop_ is cleared only after that, so the old thread cannot miss it and the next
  // one starts with it unset.
  void Halt() {
    if (!ThreadExists()) return;
    stop_.store(true);
    CallWorker(kRequestExit);
    Close();
    stop_.store(false);
  }

  WaveParser* filter_;
  CCritSec seek_lock_;
  WaveSeeking seeking_;
  std::atomic<bool> stop_{false};
};

class WaveParser : public CBaseFilter {
 public:
  explicit WaveParser(IUnknown* outer)
      : CBaseFilter("WAVE Parser", outer, &lock_, CLSID_WAVEParser), input_(this, this, &lock_), output_(this, this, &lock_, &hr_) {}
  DECLARE_IUNKNOWN
  int GetPinCount() override { return layout_.dataStart ? 2 : 1; }
  // The output pin appears only once a file has been parsed, since its type comes from that file.
  CBasePin* GetPin(int n) override {
    if (n == 0) return &input_;
    return n == 1 && layout_.dataStart ? &output_ : nullptr;
  }

  HRESULT Parse(IAsyncReader* reader) {
    WaveLayout layout;
    HRESULT hr = ReadLayout(reader, &layout);
    if (FAILED(hr)) return hr;
    layout_ = std::move(layout);
    // 352800 bytes at 176400 bytes per second give 20,000,000 units, or 2 s. The chunk size has at
    // most 32 bits, so the product fits in 64.
    output_.Seeking().SetDuration(layout_.dataSize * kUnits / layout_.bytesPerSecond);
    // Lets pin enumerators notice that the output pin has appeared; Forget does the same when it
    // goes.
    IncrementPinVersion();
    return S_OK;
  }
  void Forget() {
    if (output_.IsConnected()) {
      // Both ends have to be disconnected, the peer first, because the output's own Disconnect
      // drops the pointer to it. The layout is cleared last, when no connection depends on it any
      // more.
      if (IPin* peer = output_.GetConnected()) peer->Disconnect();
      output_.Disconnect();
    }
    layout_ = WaveLayout();
    IncrementPinVersion();
  }
  const WaveLayout& Layout() const { return layout_; }
  IAsyncReader* Reader() const { return input_.Reader(); }

 private:
  CCritSec lock_;
  HRESULT hr_ = S_OK;
  WaveLayout layout_;
  WaveInput input_;
  WaveOutput output_;
};

WaveInput::WaveInput(CBaseFilter* base, WaveParser* filter, CCritSec* lock)
    : CBasePin("WAVE parser input", base, lock, nullptr, u"input", PINDIR_INPUT), filter_(filter) {}
WaveInput::~WaveInput() {
  if (reader_) reader_->Release();
}

HRESULT WaveInput::CheckConnect(IPin* pin) {
  IAsyncReader* r = nullptr;
  if (FAILED(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&r))) || !r) return E_NOINTERFACE;
  // Only probes for the interface; CompleteConnect asks again and keeps the reference.
  r->Release();
  return CBasePin::CheckConnect(pin);
}

HRESULT WaveInput::CompleteConnect(IPin* pin) {
  IAsyncReader* r = nullptr;
  if (FAILED(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&r))) || !r) return E_NOINTERFACE;
  // The file is parsed before the reader is stored, so a file of another kind fails the connection
  // and leaves no reference behind.
  const HRESULT hr = filter_->Parse(r);
  if (FAILED(hr)) {
    r->Release();
    return hr;
  }
  if (reader_) reader_->Release();
  // Takes over the reference from QueryInterface, hence no Release on this path.
  reader_ = r;
  return CBasePin::CompleteConnect(pin);
}

HRESULT WaveInput::BreakConnect() {
  // The output goes with the input: its type and data come from the file that is being
  // disconnected.
  filter_->Forget();
  if (reader_) {
    reader_->Release();
    reader_ = nullptr;
  }
  return CBasePin::BreakConnect();
}

WaveSeeking::WaveSeeking(WaveOutput* pin, CCritSec* lock, HRESULT* phr)
    : CSourceSeeking("WAVE parser seeking", static_cast<IPin*>(pin), phr, lock), pin_(pin) {}
HRESULT WaveSeeking::ChangeStart() {
  // Must run without the seeking lock held, since Restart waits for a worker that may be taking
  // that lock in Start, Stop or Rate.
  pin_->Restart();
  return S_OK;
}
HRESULT WaveSeeking::ChangeStop() {
  pin_->Restart();
  return S_OK;
}

HRESULT WaveOutput::CheckMediaType(const CMediaType* mt) {
  const WaveLayout& l = filter_->Layout();
  // The format block must begin with the file's own bytes; a longer block is accepted and its tail
  // is not compared.
  if (!l.dataStart || mt->majortype != MEDIATYPE_Audio || mt->subtype != l.subtype ||
      mt->formattype != FORMAT_WaveFormatEx || mt->cbFormat < l.format.size() ||
      std::memcmp(mt->pbFormat, l.format.data(), l.format.size()) != 0)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT WaveOutput::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  const WaveLayout& l = filter_->Layout();
  // One type is offered, at position 0, and none before a file has been parsed.
  if (position > 0 || !l.dataStart) return VFW_S_NO_MORE_ITEMS;
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&l.subtype);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  BYTE* block = mt->AllocFormatBuffer(ULONG(l.format.size()));
  if (!block) return E_OUTOFMEMORY;
  std::memcpy(block, l.format.data(), l.format.size());
  mt->SetSampleSize(l.blockAlign);
  mt->SetTemporalCompression(FALSE);
  return S_OK;
}

HRESULT WaveOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  const WaveLayout& l = filter_->Layout();
  if (!l.blockAlign) return E_UNEXPECTED;
  // About a tenth of a second per buffer, whole blocks.
  LONG size = LONG(l.bytesPerSecond / 10);
  // For 11025 Hz stereo with 16 bits, 44100 / 10 = 4410 is cut to 4408, a multiple of 4.
  size -= size % l.blockAlign;
  if (size < l.blockAlign) size = l.blockAlign;
  // The downstream pin's wishes are only raised, never lowered.
  if (request->cbBuffer < size) request->cbBuffer = size;
  if (request->cBuffers < 4) request->cBuffers = 4;
  if (request->cbAlign < 1) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may grant less than requested. With less than one block the worker's length
  // would round down to 0 and it would never advance.
  return actual.cbBuffer < l.blockAlign ? E_FAIL : S_OK;
}

DWORD WaveOutput::ThreadProc() {
  // An exit that arrives before any run ends the thread at once.
  if (GetRequest() != kRequestRun) {
    Reply(S_OK);
    return 0;
  }
  Reply(S_OK);
  // Held by reference for the whole run, so the layout must not change while the thread exists.
  const WaveLayout& l = filter_->Layout();
  IAsyncReader* reader = filter_->Reader();
  // Read once per launch, which is why a new start or stop restarts the thread.
  const LONGLONG start = seeking_.Start(), stop = seeking_.Stop();
  const double rate = seeking_.Rate();
  DeliverNewSegment(start, stop, rate);
  auto offsetOf = [&](LONGLONG time) {
    // Calculated in double because time times the byte rate could overflow 64 bits. The result is
    // rounded down to a whole block and held within the data: at 44100 bytes per second with
    // blocks of 4, a time of 1,000,000 gives 4410, then 4408.
    LONGLONG bytes = time <= 0 ? 0 : LONGLONG(double(time) * l.bytesPerSecond / kUnits);
    bytes -= bytes % l.blockAlign;
    return bytes < l.dataSize ? bytes : l.dataSize;
  };
  LONGLONG at = offsetOf(start);
  const LONGLONG end = offsetOf(stop);
  bool failed = false;
  while (!stop_.load() && at < end && reader) {
    IMediaSample* sample = nullptr;
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) break;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    LONG length = sample->GetSize();
    length -= length % l.blockAlign;
    // The last buffer carries just what remains before the stop position.
    if (LONGLONG(length) > end - at) length = LONG(end - at);
    if (reader->SyncRead(l.dataStart + at, length, data) != S_OK) {
      sample->Release();
      failed = true;
      break;
    }
    sample->SetActualDataLength(length);
    // Times count from the segment start and are derived from the byte offset, so rounding does
    // not add up over many samples. At 44100 bytes per second a start of 1,000,000 begins at byte
    // 4408, so the first t0 is 999,546 - 1,000,000 = -454. The rate is not applied here; it goes
    // downstream with the new segment.
    REFERENCE_TIME t0 = at * kUnits / l.bytesPerSecond - start, t1 = (at + length) * kUnits / l.bytesPerSecond - start;
    sample->SetTime(&t0, &t1);
    sample->SetSyncPoint(TRUE);
    // Set on the first sample of each launch, where the data does not follow on from what came
    // before.
    sample->SetDiscontinuity(at == offsetOf(start));
    const HRESULT hr = Deliver(sample);
    sample->Release();
    if (hr != S_OK) break;  // refused, or stopped downstream
    at += length;
  }
  // Skipped when the pin is being stopped or restarted. After a read error the event goes out
  // first, and the end of stream still follows so that the renderers can finish.
  if (!stop_.load()) {
    if (failed) filter_->NotifyEvent(EC_ERRORABORT, VFW_E_FILE_TOO_SHORT, 0);
    DeliverEndOfStream();
  }
  // Waits for the exit request, so Halt always finds the thread to join.
  while (GetRequest() != kRequestExit) Reply(S_OK);
  Reply(S_OK);
  return 0;
}

}  // namespace

HRESULT CreateWaveParser(IUnknown* outer, REFIID riid, void** ppv) { return MakeObject<WaveParser>(outer, riid, ppv); }

}  // namespace zandu::graph
