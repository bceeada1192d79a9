// The filter object: construction, interfaces, state changes, connection of the input and the
// pin lists.
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "FilterModule.h"
#include "FilterPageList.h"
#include "MP4Splitter.h"
#include "com/api.h"

namespace MP4Demux {

namespace {
// QueryFilterInfo copies this whole array, terminator included, with no length check, so a longer
// name must still fit in FILTER_INFO::achName.
constexpr char16_t kFilterName[] = u"Korvane (Zandu) MP4 Demultiplexer";
// Major types the input accepts besides the stream type and "any".
constexpr GUID kMajorOther1 = {0x93C6E675, 0xEBA1, 0x476C, {0xBF, 0xAA, 0x54, 0x5C, 0x7F, 0x69, 0x1C, 0xAC}};
constexpr GUID kMajorOther2 = {0x813BACB7, 0x18A7, 0x4068, {0xAA, 0xBD, 0x8F, 0x8C, 0xD5, 0x70, 0x11, 0xBC}};
}  // namespace

// Casting an out-of-range double to int64_t is undefined, so such values are clamped first. Both
// bounds are 2^63 in size, which a double holds exactly, and NaN needs its own test because it
// fails both comparisons. In range the fraction is cut: 2.9 gives 2 and -2.9 gives -2.
int64_t SaturatingTicks(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547748e18) return std::numeric_limits<int64_t>::max();
  if (value <= -9.2233720368547748e18) return std::numeric_limits<int64_t>::min();
  return int64_t(value);
}

// ---- the parser's reader ----
uint64_t CAsyncDmuxReader::GetSize() {
  // A missing reader, a failed call and a negative length all give 0, so the caller cannot tell
  // them from an empty source. The available count is not used.
  LONGLONG total = 0, available = 0;
  if (!reader_ || FAILED(reader_->Length(&total, &available)) || total < 0) return 0;
  return uint64_t(total);
}

// A read is all or nothing: 0 with *done equal to count, or -1 with *done at 0. SyncRead takes
// signed arguments, so an offset or count above the signed maximum is refused before the casts
// could turn it negative.
int CAsyncDmuxReader::ReadAt(void* destination, uint32_t count, uint64_t offset, uint32_t* done) {
  if (done) *done = 0;
  if (!reader_ || (count && !destination) || offset > uint64_t(std::numeric_limits<LONGLONG>::max()) ||
      count > uint32_t(std::numeric_limits<LONG>::max()))
    return -1;
  const HRESULT hr = reader_->SyncRead(LONGLONG(offset), LONG(count), static_cast<BYTE*>(destination));
  // SyncRead reports a read cut short by the end of the data as S_FALSE, which FAILED would let
  // through. Comparing with S_OK makes a short read an error.
  if (hr != S_OK) return -1;
  if (done) *done = count;
  return 0;
}

// ---- the filter ----
CMP4SplitterFilter::CMP4SplitterFilter(IUnknown* outer, HRESULT* phr)
    : CBaseFilter("CMP4SplitterFilter", outer, &filterLock_, CLSID_MP4SplitterFilter, phr) {
  // Only the address of settings is handed over here; its values are set in Init.
  params_ = std::make_unique<CMP4DemuxerParams>(this, GetOwner(),
                                                &settings);
}

CUnknown* CMP4SplitterFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  return FilterCreateInitialised<CMP4SplitterFilter>(outer, phr);
}

HRESULT CMP4SplitterFilter::Init() {
  try {
    std::memset(&settings, 0, sizeof settings);
    // Defaults come before the registry, so they stand when SettingsKey reports no per-host key.
    // annexBOut and adtsOut are taken after the load so that stored values reach them.
    params_->ResetToDefaults();
    bool perHost = false;
    const std::u16string key = SettingsKey(nullptr, &perHost);
    if (perHost) params_->LoadFromRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE);
    annexBOut = settings.annexB != 0;
    adtsOut = settings.adts != 0;
    HRESULT hr = S_OK;
    // The filter owns this raw pointer. It is stored even when hr reports a failure, and the
    // destructor then deletes the pin.
    input_ = new CSplitterInputPin(this, &filterLock_, &hr);
    if (FAILED(hr)) return hr;
    HRESULT shr = S_OK;
    seek_ = std::make_unique<CSeekManager>(this, &shr);
    if (FAILED(shr)) return shr == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

CMP4SplitterFilter::~CMP4SplitterFilter() {
  seek_.reset();
  if (input_) {
    IPin* peer = nullptr;
    // ConnectedTo returns a counted reference, hence the Release. Each side drops only its own
    // half of a connection, so both are told to disconnect.
    if (SUCCEEDED(input_->ConnectedTo(&peer)) && peer) {
      peer->Disconnect();
      peer->Release();
      input_->Disconnect();
    }
    delete input_;
    input_ = nullptr;
  }
  SaveSettings();
  streams_.Clear();
  ReleaseOutputs();
  // ReleaseOutputs has just moved the current pins into retired_, so this loop frees them along
  // with those of earlier connections.
  for (CSplitterOutputPin* p : retired_) delete p;
  parser_.Release();
}

void CMP4SplitterFilter::SaveSettings() {
  bool perHost = false;
  std::u16string key = SettingsKey(nullptr, &perHost);
  if (!perHost) key = DefaultSettingsKey();
  params_->SaveToRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE);
}

HRESULT CMP4SplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // One pointer answers all three IDs, which relies on IModuleConfig deriving from IPersistStream.
  // The test precedes the base class call, so IPersist also goes to the parameter object rather
  // than to the filter.
  if (riid == IID_IModuleConfig || riid == IID_IPersistStream || riid == IID_IPersist)
    return GetInterface(static_cast<IModuleConfig*>(params_.get()), ppv);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CMP4SplitterFilter::GetPinCount() {
  CAutoLock lock(&pinCountLock_);
  return int(outputs_.size()) + (input_ ? 1 : 0);
}

// The input is pin 0 and the outputs follow. With an input and two outputs, GetPin(2) gives
// outputs_[1] and GetPin(3) gives null. No reference is added for the caller.
CBasePin* CMP4SplitterFilter::GetPin(int n) {
  CAutoLock lock(&pinCountLock_);
  if (n < 0) return nullptr;
  if (input_) {
    if (n == 0) return input_;
    --n;
  }
  return size_t(n) < outputs_.size() ? outputs_[size_t(n)] : nullptr;
}

HRESULT CMP4SplitterFilter::GetPages(CAUUID* pages) {
  return FilterPageList(pages, {CLSID_MP4DemuxAboutPage, CLSID_MP4DemuxPropPage});
}

HRESULT CMP4SplitterFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::memset(info->achName, 0, sizeof info->achName);
  std::memcpy(info->achName, kFilterName, sizeof kFilterName);
  info->pGraph = nullptr;
  // QueryInterface adds a reference that the caller must release; outside a graph the pointer
  // stays null.
  if (m_pGraph) m_pGraph->QueryInterface(IID_IFilterGraph, reinterpret_cast<void**>(&info->pGraph));
  return S_OK;
}

HRESULT CMP4SplitterFilter::QueryVendorInfo(LPWSTR* info) {
  return FilterVendorInfo(info);
}

// Only the major type counts here, the subtype is ignored. The content itself is examined by
// CheckFirstBox.
HRESULT CMP4SplitterFilter::CheckInputType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  const GUID& major = *mt->Type();
  if (major == MEDIATYPE_Stream || major == kMajorOther1 || major == kMajorOther2 || major == GUID_NULL) return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMP4SplitterFilter::CheckFirstBox(CSplitterInputPin* pin) {
  IAsyncReader* reader = pin ? pin->Reader() : nullptr;
  if (!reader) return E_UNEXPECTED;
  BYTE head[8] = {};
  if (reader->SyncRead(0, 8, head) != S_OK) return E_FAIL;
  // Bytes 4 to 7 hold the box type, most significant first: 66 74 79 70 becomes 0x66747970,
  // "ftyp". The size in bytes 0 to 3 is not checked.
  const uint32_t type = uint32_t(head[4]) << 24 | uint32_t(head[5]) << 16 | uint32_t(head[6]) << 8 | head[7];
  switch (type) {
    case FourCC("ftyp"):
    case FourCC("jP  "):
    case FourCC("moov"):
    case FourCC("mdat"):
    case FourCC("free"):
    case FourCC("skip"):
    case FourCC("uuid"):
    case FourCC("udta"):
      return S_OK;
    default:
      return E_FAIL;
  }
}

// Binds the reader, parses the movie, adds the outputs track by track and then readies seeking. A
// pin other than input_ is accepted without any work.
HRESULT CMP4SplitterFilter::OnInputConnected(CSplitterInputPin* pin) {
  if (pin != input_) return S_OK;
  IAsyncReader* r = pin->Reader();
  if (!r) return E_UNEXPECTED;
  reader_.Bind(r);
  parser_.Release();
  if (parser_.Init() != 0) return E_FAIL;
  DmuxEngineSettings s;
  s.useFieldRate = settings.fieldRate ? 1 : 0;
  parser_.SetSettings(&s);
  if (parser_.AssignReader(&reader_) != 0) return E_FAIL;
  if (parser_.Parse() < 0 || !parser_.Movie()) {
    parser_.Release();
    return E_FAIL;
  }
  DmuxFileInfo info;
  parser_.GetFileInfo(&info);
  // The product is formed in double, so a huge duration is clamped by SaturatingTicks instead of
  // overflowing an integer.
  movieDuration = SaturatingTicks(double(info.longestDuration) * double(kUnits));
  HRESULT hr = S_OK;
  for (CMP4TrackAtom* track : parser_.Movie()->Tracks()) {
    // Tracks with other handlers are skipped without error, while the first track that fails ends
    // the loop and fails the whole connection.
    const uint32_t handler = track->GetHandlerType();
    if (handler == FourCC("vide")) hr = AddVideoTrack(track);
    else if (handler == FourCC("soun")) hr = AddAudioTrack(track);
    if (FAILED(hr)) break;
  }
  if (SUCCEEDED(hr) && outputs_.empty()) hr = E_NOTIMPL;
  if (FAILED(hr)) {
    // Earlier tracks may already have added pins; this takes them away again and releases the
    // parser.
    OnInputDisconnected();
    return hr;
  }
  seek_->Init();
  return S_OK;
}

void CMP4SplitterFilter::ReleaseOutputs() {
  std::vector<CSplitterOutputPin*> pins;
  {
    // The list is emptied in one step under the lock, and the peers are called after it is
    // released. GetPin therefore sees either the full list or none of it.
    CAutoLock lock(&pinCountLock_);
    pins.swap(outputs_);
  }
  for (CSplitterOutputPin* p : pins) {
    IPin* peer = nullptr;
    if (SUCCEEDED(p->ConnectedTo(&peer)) && peer) {
      peer->Disconnect();
      peer->Release();
      p->Disconnect();
    }
  }
  // A pin's count is the filter's: callers that listed the pins may still hold them, so they
  // go with the filter.
  retired_.insert(retired_.end(), pins.begin(), pins.end());
  if (!pins.empty()) IncrementPinVersion();
}

// Locks are taken in the order filterLock_, receiveLock_, pinCountLock_, as in AddOutputStream;
// another order could deadlock.
void CMP4SplitterFilter::OnInputDisconnected() {
  CAutoLock lock(&filterLock_);
  CAutoLock rlock(&receiveLock_);
  ReleaseOutputs();
  streams_.Clear();
  streams_.frameDuration = 20000000.0;
  dispatcher_.DropGathered();
  parser_.Release();
  videoCodec = audioCodec = 0;
}

HRESULT CMP4SplitterFilter::AddOutputStream(CStreamInfoBase* stream, CSplitterOutputPin* pin) {
  if (!stream || !pin) return E_POINTER;
  {
    CAutoLock lock(&filterLock_);
    CAutoLock rlock(&receiveLock_);
    stream->outputPin = pin;
    stream->inputPin = input_;
    pin->stream = stream;
    streams_.Add(stream);
    CAutoLock plock(&pinCountLock_);
    outputs_.push_back(pin);
  }
  // The version change and the graph event follow once the locks taken above are released and the
  // pin is in the list.
  IncrementPinVersion();
  NotifyEvent(EC_GRAPH_CHANGED, 0, 0);
  return S_OK;
}

int CMP4SplitterFilter::CountOutputPins(const GUID& major) {
  int n = 0;
  for (CSplitterOutputPin* p : outputs_)
    if (*p->Type().Type() == major) ++n;
  return n;
}

HRESULT CMP4SplitterFilter::ReceiveBlock(IMediaSample* sample, REFERENCE_TIME position, CSplitterInputPin* pin) {
  DMX::CSequentialAllocator* seq = pin ? pin->Sequential() : nullptr;
  if (!seq) return E_FAIL;
  return dispatcher_.Dispatch(sample, position, seq);
}

void CMP4SplitterFilter::BeginFlushOutputs() {
  for (CSplitterOutputPin* p : outputs_)
    if (p->IsConnected()) p->DeliverBeginFlush();
}

void CMP4SplitterFilter::EndOfStreamOutputs() {
  for (CSplitterOutputPin* p : outputs_)
    if (p->IsConnected()) p->DeliverEndOfStream();
}

void CMP4SplitterFilter::EndFlushAll() {
  // Gathered data goes before the outputs leave the flush, so none of it can follow the flush
  // downstream.
  dispatcher_.DropGathered();
  for (CSplitterOutputPin* p : outputs_)
    if (p->IsConnected()) p->DeliverEndFlush();
  streams_.ResetAll();
}

// Pause and Stop call this with receiveLock_ held. Unlike EndFlushAll it also rewinds the sample
// index.
void CMP4SplitterFilter::ResetStreamsLocked() {
  if (input_) input_->ReleasePending();
  dispatcher_.DropGathered();
  streams_.ResetAll();
  parser_.Index().Rewind();
}

HRESULT CMP4SplitterFilter::Pause() {
  CAutoLock lock(&filterLock_);
  if (m_State == State_Stopped) {
    try {
      for (CSplitterOutputPin* p : outputs_)
        if (p->IsConnected()) {
          const HRESULT hr = p->Active();
          if (FAILED(hr)) {
            // Every connected output is made inactive, including those the loop had not reached
            // yet.
            for (CSplitterOutputPin* q : outputs_)
              if (q->IsConnected()) q->Inactive();
            return hr;
          }
        }
      {
        CAutoLock rlock(&receiveLock_);
        ResetStreamsLocked();
      }
      // The seek takes the pull engine's lock, which its flushes hold while they take the
      // receive lock: it runs outside the receive lock (the reader thread is not running).
      if (!outputs_.empty() && seek_->ready) seek_->Reapply();
      // Paused before the reader starts: its first blocks check that the pin is streaming.
      m_State = State_Paused;
      if (input_ && input_->IsConnected()) {
        const HRESULT hr = input_->Active();
        if (FAILED(hr)) {
          // The state goes back to stopped, so a later Pause runs the whole start sequence again.
          m_State = State_Stopped;
          for (CSplitterOutputPin* q : outputs_)
            if (q->IsConnected()) q->Inactive();
          return hr;
        }
      }
    } catch (...) {
      return E_UNEXPECTED;
    }
  } else {
    m_State = State_Paused;
  }
  // m_State is already State_Paused, so the base class does not activate the pins a second time.
  return CBaseFilter::Pause();
}

HRESULT CMP4SplitterFilter::Stop() {
  CAutoLock lock(&filterLock_);
  if (m_State == State_Stopped) return S_OK;
  // The reader thread takes the receive lock: it ends before that lock is taken here. A
  // delivery held by a flow-blocked pin is refused so that it can end.
  for (CSplitterOutputPin* p : outputs_) p->ReleaseStreaming(true);
  if (input_ && input_->IsConnected()) input_->Inactive();
  CAutoLock rlock(&receiveLock_);
  for (CSplitterOutputPin* p : outputs_)
    if (p->IsConnected()) p->Inactive();
  ResetStreamsLocked();
  m_State = State_Stopped;
  return S_OK;
}

// From the stopped state the base class calls Pause first, so the pins start through the sequence
// above. The lock is held only for the state test, and a repeated Run returns at once.
HRESULT CMP4SplitterFilter::Run(REFERENCE_TIME start) {
  {
    CAutoLock lock(&filterLock_);
    if (m_State == State_Running) return S_OK;
  }
  return CBaseFilter::Run(start);
}

}  // namespace MP4Demux
