// The filter object: creation, interfaces, state changes, the data path and the connection-time
// set-up.
#include "DemuxerFilter.h"

#include <chrono>
#include <cinttypes>
#include <thread>
#include <new>

#include "FilterModule.h"
#include "InputStreamReader.h"
#include "Logging.h"
#include "PropPageAbout.h"
#include "PropPageMain.h"
#include "com/api.h"

#define FLT_FAILED(hr) (DMX_LOG_FAILED_IN("DemuxerFilter", (hr)), (hr))
#define FLT_NOT_SOK(hr) (DMX_LOG_NOT_SOK_IN("DemuxerFilter", (hr)), (hr))

namespace DMX {

namespace {

constexpr int64_t kPullFactor = 10000000;
constexpr int64_t kNoTime = 0x7FFFFFFFFFFFFFFFLL;
constexpr LONG kReadBufferSize = 65536;
constexpr int64_t kMaxReadRate = 10000000;  // bytes per second the read allocator is sized for
// Windows of this size or less wait for the next block: the parser always sees a whole packet.
constexpr LONG kMinWindow = 188;
// How long the end of an input waits for a writer to add to it: 50 polls of 10 ms.
constexpr int kGrowthPolls = 50;
constexpr int kGrowthPollMs = 10;

CUnknown* Create(IUnknown* outer, HRESULT* phr, bool streamParser) {
  if (!phr) return nullptr;
  *phr = S_OK;
  DemuxerFilter* f = new (std::nothrow) DemuxerFilter(outer, phr);
  if (!f) {
    *phr = E_OUTOFMEMORY;
    return nullptr;
  }
  if (SUCCEEDED(*phr)) *phr = f->Init();
  if (FAILED(*phr)) {
    delete f;
    return nullptr;
  }
  if (streamParser) f->SetStreamParserMode();
  return f;
}

}  // namespace

CUnknown* DemuxerFilter::CreateDemultiplexer(IUnknown* outer, HRESULT* phr) {
  return Create(outer, phr, false);
}

CUnknown* DemuxerFilter::CreateStreamParser(IUnknown* outer, HRESULT* phr) {
  return Create(outer, phr, true);
}

DemuxerFilter::DemuxerFilter(IUnknown* outer, HRESULT* phr)
    : CBaseFilter(nullptr, outer, &m_FilterLock, CLSID_ZanduMpegDemultiplexer),
      m_Dispatcher(this, &DemuxerConfig::GetSettings()->ptsJumpThreshold),
      m_SRRoot(this) {
  (void)phr;
}

HRESULT DemuxerFilter::Init() {
  HRESULT hr = S_OK;
  m_pInputPin = new (std::nothrow) DemuxerPinInput(this, &hr);
  if (!m_pInputPin) return FLT_FAILED(E_OUTOFMEMORY);
  m_pNavManager = new (std::nothrow) NavManager(this);
  if (!m_pNavManager) return FLT_FAILED(E_OUTOFMEMORY);
  if (FAILED(hr)) return FLT_FAILED(hr);
  m_pNavManager->SetInnerInput(m_pInputPin);
  LoadSettings();
  return S_OK;
}

DemuxerFilter::~DemuxerFilter() {
  {
    CAutoLock lock(&m_FilterLock);
    RemoveOutputPins();
    delete m_pInputPin;
    m_pInputPin = nullptr;
    delete m_pNavManager;
    m_pNavManager = nullptr;
    SaveSettings();
    DMX_TRACE(1, "DemuxerFilter::~DemuxerFilter");
  }
  m_RetiredPins.clear();
}

HRESULT DemuxerFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_ISpecifyPropertyPages)
    return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  if (riid == IID_IMPEGSplitterSeeking) {
    DMX_TRACE(1, "DemuxerFilter::NonDelegatingQueryInterface IID_IMPEGSplitterSeeking");
    return GetInterface(static_cast<IMPEGSplitterSeeking*>(this), ppv);
  }
  if (riid == IID_IIndexConfig) {
    if (!m_pNavManager) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return m_pNavManager->NonDelegatingQueryInterface(riid, ppv);
  }
  if (riid == IID_IPersist || riid == IID_IPersistStream || riid == IID_IModuleConfig)
    return GetInterface(static_cast<IModuleConfig*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int DemuxerFilter::GetPinCount() { return m_OutPins.GetCount() + 1; }

CBasePin* DemuxerFilter::GetPin(int n) {
  if (n == 0) return m_pInputPin;
  return m_OutPins.GetPin(n - 1);
}

const AMOVIESETUP_FILTER* DemuxerFilter::GetSetupData() { return &kDemuxerSetup; }

HRESULT DemuxerFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = m_bStreamParser ? CLSID_ZanduStreamParser : CLSID_ZanduMpegDemultiplexer;
  return S_OK;
}

HRESULT DemuxerFilter::QueryVendorInfo(LPWSTR* info) { return FilterVendorInfo(info); }

HRESULT DemuxerFilter::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  const ULONG count = m_bStreamParser ? 1 : 2;
  pages->cElems = count;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(count * sizeof(GUID)));
  DMX_TRACE(1, "DemuxerFilter::GetPages");
  if (!pages->pElems) return FLT_FAILED(E_OUTOFMEMORY);
  if (m_bStreamParser) {
    pages->pElems[0] = CLSID_ZanduStreamParserAboutPage;
  } else {
    pages->pElems[0] = CLSID_ZanduMpgDmxAboutPage;
    pages->pElems[1] = CLSID_ZanduMpgDmxSettingsPage;
  }
  return S_OK;
}

// ---- state changes ----
HRESULT DemuxerFilter::Pause() {
  try {
    // The graph's picture goes to the log before the lock: it asks every filter of the graph
    // (under their own locks) for its state and clock.
    if (m_State == State_Stopped) DumpFilterGraph(GetFilterGraph());
    CAutoLock lock(&m_FilterLock);
    if (m_State == State_Stopped) {
      // The pull thread is made first, so it runs up to its wait for the start while the
      // output pins start their queues.
      if (m_pInputPin && m_pInputPin->IsConnected()) m_pInputPin->PrepareActive();
      m_OutPins.Active();
      {
        CAutoLock streaming(&m_StreamingLock);
        m_Dispatcher.Reset();
        if (CSequentialAllocator* a = GetReadAllocator()) a->Reset();
        m_llWindowEnd = 0;
      }
      // The input's activation re-issues the navigation position, a flushing seek that takes
      // the reader's lock and then the streaming lock: it runs under the filter lock only (no
      // pull thread runs before it). The state changes first: the thread it starts may reach
      // the end of a short input at once, and its end of stream needs a filter that streams.
      m_State = State_Paused;
      if (m_pInputPin && m_pInputPin->IsConnected()) {
        const HRESULT hr = m_pInputPin->Active();
        if (FAILED(hr)) {
          m_State = State_Stopped;
          m_OutPins.Inactive();
          return FLT_FAILED(hr);
        }
      }
    } else {
      m_State = State_Paused;
    }
    DMX_TRACE(1, "P A U S E");
    return CBaseFilter::Pause();
  } catch (...) {
    DMX_ERROR(1, "CBaseSplitterFilter::Pause EXCEPTION");
    return E_UNEXPECTED;
  }
}

HRESULT DemuxerFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(&m_FilterLock);
  DMX_TRACE(1, m_State == State_Paused ? "Run from State_Paused" : "Run from State_Stopped");
  return CBaseFilter::Run(start);
}

HRESULT DemuxerFilter::Stop() {
  CAutoLock lock(&m_FilterLock);
  if (m_State == State_Stopped) return S_OK;
  DMX_TRACE(1, "STOP");
  // The pull thread finishes its block under the streaming lock and ends before the lock is taken.
  if (m_pInputPin && m_pInputPin->IsConnected()) m_pInputPin->Inactive();
  CAutoLock streaming(&m_StreamingLock);
  m_OutPins.Inactive();
  m_Dispatcher.Reset();
  if (CSequentialAllocator* a = GetReadAllocator()) a->Reset();
  m_State = State_Stopped;
  return S_OK;
}

// ---- settings ----
HRESULT DemuxerFilter::SetValue(const GUID* id, VARIANT* value) {
  if (!id) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  HRESULT hr = DemuxerConfig::SetValue(id, value);
  if (FAILED(hr)) return FLT_FAILED(hr);
  if (*id == PARAM_INDEX_TO_LOAD) {
    if (!value || value->vt != VT_BSTR) return E_INVALIDARG;
    hr = LoadIndex(value->bstrVal ? value->bstrVal : u"");
    if (hr != S_OK) return FLT_NOT_SOK(hr);
    if (m_pNavManager) m_pNavManager->UseIndexDuration(true);
    return S_OK;
  }
  if (*id == PARAM_INDEX_TO_SAVE) {
    if (!value || value->vt != VT_BSTR) return E_INVALIDARG;
    return SaveIndex(value->bstrVal ? value->bstrVal : u"");
  }
  return S_OK;
}

HRESULT DemuxerFilter::GetValue(const GUID* id, VARIANT* value) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return DemuxerConfig::GetValue(id, value);
}

HRESULT DemuxerFilter::OnParamsChanged(LONG, const GUID*, DWORD) {
  PublishSettings();
  return 0;
}

// ---- the data path ----
CSequentialAllocator* DemuxerFilter::GetReadAllocator() {
  return m_pInputPin ? m_pInputPin->GetReadAllocator() : nullptr;
}

HRESULT DemuxerFilter::ProcessData(IMediaSample* sample, REFERENCE_TIME sampleStart, REFERENCE_TIME requestedStart) {
  try {
    CSequentialAllocator* allocator = GetReadAllocator();
    if (!allocator || !sample) return E_UNEXPECTED;
    const int64_t position = sampleStart / kPullFactor;
    // A pass that continues a growing input keeps the requested start of the pass before it.
    const int64_t requested = m_bContinued ? m_llRequestedPos : requestedStart / kPullFactor;
    LONG pending = 0;
    allocator->GetValid(&pending);
    HRESULT hr = allocator->AddBuffer(sample);
    if (FAILED(hr)) return FLT_FAILED(hr);
    m_llWindowEnd = position + sample->GetActualDataLength();
    m_llRequestedPos = requested;
    LONG valid = 0;
    BYTE* data = allocator->GetValid(&valid);
    // The head before the requested start (reads are aligned) counts from the window's first
    // byte, so a head kept pending with a short block is still skipped with the next one.
    const int64_t first = position - pending;
    int64_t head = requested - first;
    if (head < 0) head = 0;
    if (head > valid) head = valid;
    const LONG available = valid - LONG(head);
    if (available <= kMinWindow) return S_OK;
    DMX_TRACE(7, "DemuxerFilter::Receive ProcessData at %" PRId64, first);
    uint32_t consumed = uint32_t(available);
    m_OutPins.BeginBatch();
    hr = m_Dispatcher.ProcessData(first + head, data + head, &consumed);
    m_OutPins.SendQueued();
    if (consumed > uint32_t(available)) consumed = uint32_t(available);
    allocator->Advance(LONG(consumed) + LONG(head));
    if (FAILED(hr)) return FLT_FAILED(hr);
    return S_OK;
  } catch (...) {
    m_OutPins.SendQueued();
    DMX_ERROR(1, "DemuxerFilter::Receive ProcessData EXCEPTION");
    return E_UNEXPECTED;
  }
}

void DemuxerFilter::ProcessPending() {
  CSequentialAllocator* allocator = GetReadAllocator();
  if (!allocator) return;
  LONG valid = 0;
  BYTE* data = allocator->GetValid(&valid);
  if (!data || valid <= 0) return;
  const int64_t first = m_llWindowEnd - valid;
  int64_t head = m_llRequestedPos - first;
  if (head < 0) head = 0;
  if (head > valid) head = valid;
  m_OutPins.BeginBatch();
  if (valid > head) m_Dispatcher.ProcessLast(first + head, data + head, uint32_t(valid - head));
  m_OutPins.SendQueued();
  allocator->Advance(valid);
}

bool DemuxerFilter::InputGrowsOn() {
  // Only a pass without a stop of its own (the navigation's "no stop" is its largest position).
  if (!m_pInputPin || m_pInputPin->GetPullPin().GetStop() < NavManager::kNoStopPosition * kPullFactor) return false;
  if (!m_OutPins.IsEndOfStreamPending()) return false;
  // The input is finished once its length has stayed the same for the wait: a recording read
  // faster than it is written reaches its end within moments of the connection, before any
  // growth shows, and is waited for from the last change seen (a file's connection at first).
  // A source that calls its length estimated has the whole wait from here.
  const auto wait = std::chrono::milliseconds(kGrowthPolls * kGrowthPollMs);
  if (m_pInputPin->IsLengthEstimated()) m_tSeenChange = std::chrono::steady_clock::now();
  for (;;) {
    const int64_t total = m_pInputPin->GetTotalLength();
    const auto now = std::chrono::steady_clock::now();
    if (total != m_llSeenLength) {
      m_llSeenLength = total;
      m_tSeenChange = now;
    }
    if (total > m_llWindowEnd) return true;
    if (now - m_tSeenChange >= wait) return false;
    if (IsStopped() || m_pInputPin->IsFlushing()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kGrowthPollMs));
  }
}

HRESULT DemuxerFilter::OnEndOfStream() {
  DMX_TRACE(1, "EndOfStream");
  if (m_pNavManager && m_pNavManager->CheckPlayBackward() == 0) return 1;
  // The reader caught up with a writer: read on, keeping the parser's state. The window's
  // pending bytes end in a short buffer that the next one cannot continue, so they are read
  // again: the next pass starts at the first byte the parser has not taken.
  if (InputGrowsOn()) {
    LONG valid = 0;
    CSequentialAllocator* allocator = GetReadAllocator();
    if (allocator) {
      allocator->GetValid(&valid);
      allocator->Reset();
    }
    m_llWindowEnd -= valid;
    m_bContinuing = true;
    m_pInputPin->GetPullPin().Seek(m_llWindowEnd * kPullFactor, CAdaptivePullPin::kNoStop, FALSE);
    m_bContinuing = false;
    m_bContinued = true;
    return 1;
  }
  try {
    ProcessPending();
  } catch (...) {
    m_OutPins.SendQueued();
    DMX_ERROR(1, "DemuxerFilter::OnEndOfStream EXCEPTION");
  }
  m_Dispatcher.OnEndOfStream();
  m_OutPins.DeliverEndOfStream();
  return 0;
}

HRESULT DemuxerFilter::BeginFlush() {
  m_OutPins.DeliverBeginFlush();
  return S_OK;
}

HRESULT DemuxerFilter::EndFlush() {
  m_Dispatcher.Reset();
  if (CSequentialAllocator* a = GetReadAllocator()) a->Reset();
  m_OutPins.DeliverEndFlush();
  return S_OK;
}

HRESULT DemuxerFilter::OnSeek() {
  if (m_bContinuing) return S_OK;
  m_bContinued = false;
  m_Dispatcher.Reset();
  if (CSequentialAllocator* a = GetReadAllocator()) a->Reset();
  m_Dispatcher.Resync();
  NavPositions positions;
  if (m_pNavManager) positions = m_pNavManager->GetPositions();
  const REFERENCE_TIME start = positions.rtStart == kUndefined ? 0 : positions.rtStart;
  const REFERENCE_TIME stop = positions.llStopPos == NavManager::kNoStopPosition ? kNoTime : positions.rtStop;
  CAutoLock list(&m_OutPins);
  for (DemuxerPinOutput* pin : m_OutPins) {
    if (SRStream* stream = m_SRRoot.FindStream(pin->GetStreamIdentity())) pin->OnSeek(stream->m_SeekFrames);
    pin->NewSegment(start, stop, positions.dRate);
  }
  return S_OK;
}

BOOL DemuxerFilter::HasOpenOutput() { return m_OutPins.IsEndOfStreamPending() ? TRUE : FALSE; }

HRESULT DemuxerFilter::CompleteConnect(IPin*) {
  try {
    m_SRRoot.Clear();
    InputStreamReader reader(m_pInputPin->GetReader());
    // A file may still be written (a recording): its end waits for growth from the connection
    // on. Other sources (memory, a stream) have no writer behind them, or say so through an
    // estimated length.
    m_llSeenLength = m_pInputPin->GetTotalLength();
    m_tSeenChange = m_pInputPin->IsFileInput() ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    EConfig settings;
    CopySettings(&settings);
    HRESULT hr = m_Dispatcher.Init(m_pInputPin->GetReader(), settings.initDataLength);
    if (FAILED(hr)) return FLT_FAILED(hr);
    SPL::ParserProcessorBase* processor = m_Dispatcher.GetParser()->CreateNavProcessor(&m_pNavManager->GetParser());
    if (!processor) return FLT_FAILED(E_OUTOFMEMORY);
    hr = m_pNavManager->Init(&reader, processor, uint32_t(m_Dispatcher.GetParser()->GetStreamType()));
    if (FAILED(hr)) return FLT_FAILED(hr);

    CSequentialAllocator* allocator = GetReadAllocator();
    if (allocator) {
      ALLOCATOR_PROPERTIES props{};
      allocator->GetProperties(&props);
      int64_t rate = int64_t(m_SRRoot.m_Nav.m_dwBitrate) / 8;
      if (rate > kMaxReadRate) rate = kMaxReadRate;
      int64_t size = int64_t(settings.initDataLength);
      if (2 * rate > size) size = 2 * rate;
      props.cBuffers = LONG(size / kReadBufferSize);
      props.cbBuffer = kReadBufferSize;
      ALLOCATOR_PROPERTIES actual{};
      hr = allocator->SetProperties(&props, &actual);
      if (FAILED(hr)) return FLT_FAILED(hr);
    }

    WCHAR source[MAX_PATH] = {};
    if (GetSourceFileName(source) == S_OK) {
      std::u16string name(source);
      name += u".inx";
      SetIndexFileNames(name.c_str());
    }
    CopySettings(&settings);
    const int32_t mode = int32_t(settings.indexingMode);
    if (mode != 0) {
      hr = LoadIndex(u"");
      bool ok = hr == S_OK;
      if (!ok && (mode == 2 || mode == 3)) ok = IndexPerform(&reader) == S_OK;
      if (ok && mode == 3) SaveIndex(u"");
    }
    return S_OK;
  } catch (...) {
    DMX_ERROR(1, "CBaseSplitterFilter::CompleteConnect EXCEPTION");
    return E_FAIL;
  }
}

HRESULT DemuxerFilter::BreakConnect() {
  RemoveOutputPins();
  m_Dispatcher.Reset();
  if (CSequentialAllocator* a = GetReadAllocator()) a->Reset();
  m_Dispatcher.Clear();
  m_SRRoot.Clear();
  if (m_pNavManager) m_pNavManager->Reset();
  DemuxerConfig::SetStreamType(_eStreamType(0));
  return S_OK;
}

// The pins leave the list at once but live until the filter goes: whoever enumerated the pins
// before the input connection broke (the graph while it removes the filter) may still hold
// their interfaces. The list disconnects them and releases the references AddPin took.
void DemuxerFilter::RemoveOutputPins() {
  CAutoLock lock(&m_FilterLock);
  if (m_OutPins.GetCount() == 0) return;
  for (DemuxerPinOutput* pin : m_OutPins.RemoveAll()) m_RetiredPins.emplace_back(pin);
  IncrementPinVersion();
  NotifyEvent(EC_GRAPH_CHANGED, 0, 0);
}

void DemuxerFilter::AddPin(DemuxerPinOutput* pin, SRStream* stream) {
  pin->AddRef();
  m_OutPins.Add(pin);
  m_SRRoot.AddStream(stream);
  IncrementPinVersion();
  NotifyEvent(EC_GRAPH_CHANGED, 0, 0);
}

double DemuxerFilter::GetRate() { return m_pNavManager ? double(m_pNavManager->m_fRate.load()) : 1.0; }

HRESULT DemuxerFilter::SetRate(double dRate) { return m_OutPins.SetRate(dRate); }

}  // namespace DMX
