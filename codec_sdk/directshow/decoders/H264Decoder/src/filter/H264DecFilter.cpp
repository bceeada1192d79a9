// The filter: pins and media types, the decoder's life, feeding and draining, time stamps,
// delivery, output format changes, quality skipping and captions.
#include "H264DecFilter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "FilterConfig.h"
#include "FilterFrame.h"
#include "H264DecModule.h"
#include "com/api.h"
#include "params.h"
#include "win32/system.h"

namespace {

// Copies a zero-terminated string, terminator included, into COM task memory: u"In" takes 3
// characters, 6 bytes. The caller owns the result and frees it with CoTaskMemFree. Null means the
// allocation failed, which the callers turn into E_OUTOFMEMORY.
LPWSTR TaskText(const char16_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  auto* out = static_cast<WCHAR*>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
  if (out) std::memcpy(out, text, (n + 1) * sizeof(WCHAR));
  return out;
}

// The timing record that travels with the data fed next and comes back with its picture.
struct TimingRecord {
  // Receive fills these fields from a sample and Picture copies them back out. The has_ flags are
  // needed because a time of 0 is a valid time and cannot stand for "none".
  int64_t start, stop, media_start, media_stop;
  int32_t has_time, has_media_time;
};
// Four 8-byte times and two 4-byte flags: 32 + 8 = 40, with no padding. The decoder handles the
// record as plain bytes, so a change of layout has to stop the build.
static_assert(sizeof(TimingRecord) == 40);

// Finds the bitmap header in either video format block. The size is tested before the cast because
// the block comes from another filter. Null means no usable block, and callers refuse the type on
// it.
const BITMAPINFOHEADER* OutputBitmap(const AM_MEDIA_TYPE& mt) {
  if (!mt.pbFormat) return nullptr;
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
    return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
  if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
  return nullptr;
}

// RGB differs from the other output types in two ways that SetMediaType handles: rows are padded
// to four bytes, and a positive height means the bottom row comes first.
bool IsRgb(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB565 ||
         subtype == MEDIASUBTYPE_RGB555;
}

// The condition of "Fields reordering" for a picture.
bool ReorderHolds(const H264DecSettings& s, bool top_field_first) {
  if (s.fields_reordering == 0) return false;
  if (s.reorder_condition == 0) return true;
  // Condition 1 holds for top-field-first pictures, any value other than 0 and 1 for the rest.
  // With condition 2 and top_field_first true the answer is false, and the order stays.
  return s.reorder_condition == 1 ? top_field_first : !top_field_first;
}

}  // namespace

// --- Input pin ---------------------------------------------------------------------------------
CH264DecInputPin::CH264DecInputPin(CH264DecFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("AVC/H.264 input", filter, lock, phr, u"AVC/H.264"), filter_(filter) {}

HRESULT CH264DecInputPin::CheckMediaType(const CMediaType* mt) { return filter_->CheckMediaType(0, mt); }

HRESULT CH264DecInputPin::SetMediaType(const CMediaType* mt) {
  // The filter analyses the type first, so that a type it refuses is not stored as the pin's
  // current one.
  HRESULT hr = filter_->SetMediaType(0, mt);
  if (FAILED(hr)) return hr;
  return CBasePin::SetMediaType(mt);
}

HRESULT CH264DecInputPin::CompleteConnect(IPin* pin) {
  HRESULT hr = filter_->CompleteConnect(0, pin);
  // Compared with S_OK rather than tested with FAILED: the filter answers S_FALSE for a peer of
  // its own class, and that too must skip the base class step.
  if (hr != S_OK) return hr;
  return CBaseInputPin::CompleteConnect(pin);
}

HRESULT CH264DecInputPin::CheckStreaming() {
  // Without a video connection there is nowhere to put pictures, so samples and the end of stream
  // are refused here. The base class Receive runs this check as well.
  if (!filter_->Video()->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CBaseInputPin::CheckStreaming();
}

HRESULT CH264DecInputPin::Receive(IMediaSample* sample) {
  // The receive lock is held for the whole decoding and delivery of a sample. Stop, Pause and
  // EndFlush take it before they replace or reset the decoder.
  CAutoLock lock(filter_->ReceiveLock());
  // The base class goes first: it refuses samples while stopped or flushing, and it fills the
  // sample properties that the filter's Receive reads.
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return filter_->Receive(sample);
}

HRESULT CH264DecInputPin::EndOfStream() {
  CAutoLock lock(filter_->ReceiveLock());
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return filter_->EndOfStream();
}

HRESULT CH264DecInputPin::BeginFlush() {
  // Takes the filter lock and not the receive lock: a delivery blocked downstream holds the
  // receive lock, and waiting for it here would stop the very flush that is to free it.
  CAutoLock lock(m_pLock);
  // The base class marks the pin as flushing first, so that new samples are refused before the
  // flush goes downstream.
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return filter_->BeginFlush();
}

HRESULT CH264DecInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  // The reverse order of BeginFlush: the decoder is reset and downstream told while the pin still
  // refuses samples, and the base class then opens the pin again.
  HRESULT hr = filter_->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

HRESULT CH264DecInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return filter_->NewSegment(start, stop, rate);
}

HRESULT CH264DecInputPin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = TaskText(u"In");
  return *id ? S_OK : E_OUTOFMEMORY;
}

// --- Output pins ------------------------------------------------------------------------------
CH264DecOutputPin::CH264DecOutputPin(CH264DecFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, int index)
    : CBaseOutputPin("AVC/H.264 output", filter, lock, phr, name), filter_(filter), index_(index) {}

CH264DecOutputPin::~CH264DecOutputPin() { delete seeking_; }

HRESULT CH264DecOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The seeking helper is made at the first request, under the lock so that two callers cannot
  // make two. It passes seeking on to whatever feeds the input pin. The pin owns it and deletes it
  // in its destructor.
  if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
    CAutoLock lock(m_pLock);
    if (!seeking_) {
      HRESULT hr = S_OK;
      seeking_ = new (std::nothrow) CPosPassThru("AVC/H.264 seeking", static_cast<IPin*>(this), &hr, filter_->Input());
      if (!seeking_) return E_OUTOFMEMORY;
    }
    return seeking_->NonDelegatingQueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CH264DecOutputPin::CheckMediaType(const CMediaType* mt) {
  // Output types are judged against the picture size in info_, which has a meaning once the input
  // has a type.
  if (!filter_->Input()->IsConnected()) return E_UNEXPECTED;
  return filter_->CheckMediaType(index_, mt);
}

HRESULT CH264DecOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (!filter_->Input()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return filter_->GetMediaType(index_, position, mt);
}

HRESULT CH264DecOutputPin::SetMediaType(const CMediaType* mt) {
  if (!filter_->Input()->IsConnected()) return E_INVALIDARG;
  // The base class stores the type before the filter derives pitch, height and orientation from
  // it, since DecideBufferSize reads both the stored type and the derived values.
  HRESULT hr = CBasePin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return filter_->SetMediaType(index_, mt);
}

HRESULT CH264DecOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return filter_->DecideBufferSize(index_, allocator, request);
}

HRESULT CH264DecOutputPin::Notify(IBaseFilter*, Quality q) {
  HRESULT hr = filter_->AlterQuality(q);
  // S_FALSE means that the "Quality" setting does not leave skipping to quality messages. The
  // message then goes to the upstream pin, which may be able to send less.
  if (hr != S_FALSE) return hr;
  IPin* up = filter_->Input()->GetConnected();
  if (!up) return VFW_E_NOT_FOUND;
  IQualityControl* qc = nullptr;
  if (FAILED(up->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&qc)))) return VFW_E_NOT_FOUND;
  hr = qc->Notify(static_cast<IBaseFilter*>(filter_), q);
  qc->Release();
  return hr;
}

HRESULT CH264DecOutputPin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = TaskText(u"Out");
  return *id ? S_OK : E_OUTOFMEMORY;
}

// --- Filter: identity ----------------------------------------------------------------------------
CUnknown* CH264DecFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* f = new (std::nothrow) CH264DecFilter(outer, phr);
  if (!f && phr) *phr = E_OUTOFMEMORY;
  return f;
}

CH264DecFilter::CH264DecFilter(IUnknown* outer, HRESULT* phr, const char* program_path)
    : CBaseFilter("Korvane AVC/H.264 Video Decoder", outer, &filter_lock_, CLSID_H264VideoDecoder, phr),
      config_(this, GetOwner()),
      program_path_(program_path ? program_path : ""),
      has_program_path_(program_path != nullptr) {
  HRESULT hr = S_OK;
  input_ = new (std::nothrow) CH264DecInputPin(this, &filter_lock_, &hr);
  video_ = new (std::nothrow) CH264DecOutputPin(this, &filter_lock_, &hr, u"Video", 1);
  captions_ = new (std::nothrow) CH264DecOutputPin(this, &filter_lock_, &hr, u"~CC Out", 2);
  // The three pins exist together or not at all. When one allocation fails the others are deleted,
  // which is harmless for a null pointer, and GetPin then returns null for each index.
  if (!input_ || !video_ || !captions_) {
    delete input_;
    delete video_;
    delete captions_;
    input_ = nullptr;
    video_ = captions_ = nullptr;
    if (phr) *phr = E_OUTOFMEMORY;
  }
  config_.LoadSettings(has_program_path_ ? program_path_.c_str() : nullptr);
}

CH264DecFilter::~CH264DecFilter() {
  // The decoder goes before the pins it delivers through. config_ is a member, so it is still
  // alive for the saving that follows.
  FreeDecoder();
  config_.SaveSettings(has_program_path_ ? program_path_.c_str() : nullptr);
  delete input_;
  delete video_;
  delete captions_;
}

HRESULT CH264DecFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The configuration's interfaces are tried first, then the property pages, then a fixed list for
  // the base class. An interface that the base class supports but the list lacks gets
  // E_NOINTERFACE.
  if (FilterConfigInterface(&config_, riid, ppv) == S_OK) return S_OK;
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist || riid == IID_IAMovieSetup ||
      riid == IID_IUnknown)
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CH264DecFilter::GetPages(CAUUID* pages) {
  const FilterModuleDesc& d = H264DecModuleDesc();
  return FilterFrameGetPages(d.table, d.count, pages);
}

HRESULT CH264DecFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  // Clearing the whole array and copying at most MAX_FILTER_NAME - 1 characters keeps the name
  // terminated. The name reported is the fixed one, not one given by the graph.
  std::memset(info->achName, 0, sizeof info->achName);
  for (int i = 0; kH264DecFilterName[i] && i < MAX_FILTER_NAME - 1; ++i) info->achName[i] = kH264DecFilterName[i];
  info->pGraph = m_pGraph;
  // The caller receives a counted reference to the graph and has to release it.
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CH264DecFilter::QueryVendorInfo(LPWSTR* info) {
  if (!info) return E_POINTER;
  *info = TaskText(u" ");
  return *info ? S_OK : E_OUTOFMEMORY;
}

HRESULT CH264DecFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  const std::u16string_view name(id);
  // These are pin ids, not the names shown to users: "Out" leads to the pin named "Video" and "~"
  // to the captions pin.
  CBasePin* p = name == u"In" ? GetPin(0) : name == u"Out" ? GetPin(1) : name == u"~" ? GetPin(2) : nullptr;
  if (!p) return VFW_E_NOT_FOUND;
  *pin = p;
  // The returned pin carries a reference that the caller releases.
  p->AddRef();
  return S_OK;
}

CBasePin* CH264DecFilter::GetPin(int n) {
  switch (n) {
    case 0: return input_;
    case 1: return video_;
    case 2: return captions_;
    default: return nullptr;
  }
}

// --- Filter: states -------------------------------------------------------------------------------
HRESULT CH264DecFilter::Stop() {
  CAutoLock lock(&filter_lock_);
  if (m_State == State_Stopped) return S_OK;
  if (input_->IsConnected() && video_->IsConnected()) {
    // Downstream first: with the input refusing samples and the output allocators decommitted
    // (a delivery waiting for a buffer wakes), the streaming thread leaves Receive.
    input_->Inactive();
    video_->Inactive();
    captions_->Inactive();
    // Taken after the pins are inactive, this waits until the streaming thread has left Receive,
    // so the decoder is not freed under it. Taken earlier, it could wait forever for a delivery
    // that still needs a buffer.
    CAutoLock receive(&receive_lock_);
    HRESULT hr = StopStreaming();
    if (FAILED(hr)) return hr;
  } else {
    input_->Inactive();
    video_->Inactive();
    captions_->Inactive();
  }
  m_State = State_Stopped;
  // Lets the next Pause without an input announce the end of stream again.
  eos_without_input_ = false;
  return S_OK;
}

HRESULT CH264DecFilter::Pause() {
  CAutoLock lock(&filter_lock_);
  HRESULT hr = S_OK;
  if (m_State != State_Paused) {
    if (!input_->IsConnected()) {
      // With no input, no data will come, so downstream gets the end of stream at once and can
      // complete. The flag limits this to one time until Stop: going from paused to running and
      // back does not repeat it.
      if (!eos_without_input_) {
        if (captions_->IsConnected()) captions_->DeliverEndOfStream();
        if (video_->IsConnected()) video_->DeliverEndOfStream();
        eos_without_input_ = true;
      }
      m_State = State_Paused;
    } else if (video_->IsConnected()) {
      // Read before the base class changes m_State. A pause from running keeps the decoder and its
      // pictures; one from stopped needs a fresh decoder.
      const bool was_stopped = m_State == State_Stopped;
      hr = CBaseFilter::Pause();
      if (SUCCEEDED(hr) && was_stopped) {
        // The pins became active in the base class call, so a sample may already be arriving.
        // Receive waits on this lock until the decoder is complete.
        CAutoLock receive(&receive_lock_);
        hr = StartStreaming();
      }
    } else {
      m_State = State_Paused;
    }
  }
  prev_skipped_ = false;
  return hr;
}

// --- Filter: the decoder ----------------------------------------------------------------------------
int32_t CH264DecFilter::Aux(uint32_t id, uint32_t offs, void* ptr, uint32_t size) {
  // Without a decoder the answer is -1, which callers testing for 0 take as a failed request. No
  // lock is taken here, because ApplySettings and AlterQuality call this while holding
  // decoder_lock_, which is not recursive.
  if (!decoder_) return -1;
  return decoder_->auxinfo(decoder_, offs, id, ptr, size);
}

void CH264DecFilter::FreeDecoder() {
  // The pointer is taken out under the lock, so that ApplySettings and AlterQuality find either a
  // live decoder or null. The streaming thread uses decoder_ without this lock; Stop and Pause
  // keep it out with the receive lock.
  bufstream* d;
  {
    std::lock_guard<std::mutex> g(decoder_lock_);
    d = decoder_;
    decoder_ = nullptr;
  }
  if (d) d->free(d);
}

HRESULT CH264DecFilter::StartStreaming() {
  // Also drops the decoder that SetMediaType may have opened just to read the parameter sets.
  FreeDecoder();
  bufstream* d = open_h264in_Video_stream();
  if (!d) return E_OUTOFMEMORY;
  {
    std::lock_guard<std::mutex> g(decoder_lock_);
    decoder_ = d;
  }
  if (!Initialise()) return E_UNEXPECTED;
  // Has to follow Initialise, which may leave a reduced flag word for reading the headers; this
  // puts the full one in force.
  ApplySettings();
  config_.decoded = 0;
  config_.skipped = 0;
  return S_OK;
}

HRESULT CH264DecFilter::StopStreaming() {
  FreeDecoder();
  return S_OK;
}

bool CH264DecFilter::Initialise() {
  const H264DecSettings s = config_.Snapshot();
  Aux(AVCDEC_REQ_INIT);
  if (!input_format_.parameter_sets.empty()) {
    // The stored parameter sets carry two-byte lengths, while samples use the format's
    // nal_length_size, often 4. Hence one Reset here and another before the first sample.
    rewriter_.Reset(input_format_.length_prefixed, 2);
    Aux(AVCDEC_REQ_STREAM_FLAGS, s.rate == 1 ? AVCDEC_FLAG_COUNT_FIELDS : 0);
    Aux(AVCDEC_REQ_HEADERS_ONLY);
    Feed(input_format_.parameter_sets.data(), static_cast<uint32_t>(input_format_.parameter_sets.size()));
    // Takes up what the headers reported. During connection the filter is stopped, so this is
    // where Drain fills info_, the chroma format and the bit depths that SetMediaType tests.
    Drain();
  }
  if (Aux(AVCDEC_REQ_SETTINGS, 0) != 0) return false;
  rewriter_.Reset(input_format_.length_prefixed, input_format_.nal_length_size);
  // Time stamping starts afresh; the argument is true when "Synchronizing" is Off.
  clock_.Reset(s.synchronizing == 2);
  return true;
}

void CH264DecFilter::ApplySettings() {
  // The snapshot is taken before decoder_lock_, as in AlterQuality, so the lock covers just the
  // requests to the decoder.
  const H264DecSettings s = config_.Snapshot();
  std::lock_guard<std::mutex> g(decoder_lock_);
  if (!decoder_) return;
  const int32_t mode = H264DecThreadMode(s);
  Aux(AVCDEC_REQ_THREAD_MODE, static_cast<uint32_t>(mode));
  // A worker count is sent for the two explicit modes, by slices (1) and by pictures (2), but not
  // for Auto (-1) or Off (0). It is at least 1 even if the platform reports 0.
  if (mode == 1 || mode == 2) Aux(AVCDEC_REQ_WORKERS, std::max(1u, platform_processor_count(1)));
  Aux(AVCDEC_REQ_DEBLOCKING, static_cast<uint32_t>(H264DecDeblockMode(s)));
  Aux(AVCDEC_REQ_STREAM_FLAGS, H264DecFlagWord(s));
}

void CH264DecFilter::Feed(const uint8_t* data, uint32_t n) {
  bufstream* d = decoder_;
  if (!d) return;
  // The rewriter passes its pieces to the decoder and calls Drain on the way, so pictures are
  // delivered from inside this call. The lambda keeps the raw pointer d: the decoder must not be
  // freed until Feed returns.
  rewriter_.Feed(
      data, n, [d](const uint8_t* p, uint32_t k) { return d->copy_bytes(d, const_cast<uint8_t*>(p), k); },
      [this] { return Drain(); });
}

bool CH264DecFilter::ReadSequence(H264DecStreamInfo* info) {
  // The decoder hands back a pointer to its own record. Just the size, aspect and duration are
  // written, so callers start from a copy of info_ to keep the rest. Durations are in 100 ns
  // units: 25/1 gives 400000, and 30000/1001 gives 333666, rounded down.
  avcdec_seq_info* q = nullptr;
  if (Aux(AVCDEC_REQ_SEQ_INFO_FULL, 0, &q, sizeof q) != 0 || !q) return false;
  info->width = q->width;
  info->height = q->height;
  info->aspect_x = q->aspect_numerator;
  info->aspect_y = q->aspect_denominator;
  // A rate numerator of 0 gives no duration: the previous one stays.
  if (q->frame_rate_numerator > 0 && q->frame_rate_denominator > 0)
    info->frame_duration = 10000000LL * q->frame_rate_denominator / q->frame_rate_numerator;
  return true;
}

bool CH264DecFilter::Drain() {
  bool any = false;
  bool first = true;
  uint32_t status = 0;
  // Runs at least once, then until a pass reads a status of 0. decoder_ is tested on each pass.
  // The result says whether a sequence or picture was reported, and EndOfStream keeps asking on
  // the strength of it.
  while (decoder_ && (first || status != 0)) {
    first = false;
    Aux(AVCDEC_REQ_STATUS);
    status = static_cast<uint32_t>(Aux(AVCDEC_REQ_STATUS_CLEAR));
    if (status & (AVCDEC_STATUS_SEQUENCE | AVCDEC_STATUS_PICTURE | 0x700000u)) any = true;
    // A new sequence is taken up here while stopped. When streaming, Picture handles the change of
    // size, together with the first delivered picture that has it.
    if ((status & AVCDEC_STATUS_SEQUENCE) && IsStopped()) {
      const H264DecStreamInfo previous = info_;
      H264DecStreamInfo next = info_;
      if (ReadSequence(&next)) {
        info_ = next;
        // A separate atomic copy of the duration, since AlterQuality reads it outside the
        // streaming thread.
        frame_duration_ = info_.frame_duration;
        if ((next.width != previous.width || next.height != previous.height) && FAILED(ChangeOutputFormat(next))) {
          info_ = previous;
          frame_duration_ = info_.frame_duration;
        }
      }
      const void* sps = nullptr;
      if (Aux(AVCDEC_REQ_SPS, 0, &sps, AVCDEC_SPS_BYTES) == 0 && sps) {
        const auto* rec = static_cast<const zandu::avcdec::avcdec_sps*>(sps);
        chroma_format_ = rec->chroma_format_idc;
        // The sequence stores the depth less 8: a stored 0 means 8 bits, a stored 2 means 10.
        luma_depth_ = rec->bit_depth_luma_minus8 + 8;
        chroma_depth_ = rec->bit_depth_chroma_minus8 + 8;
      }
    }
    // Without one of these bits there is no picture to hand on; the loop goes round and reads the
    // status again.
    if (!(status & 0x700000u)) continue;
    Picture(status);
  }
  return any;
}

// --- Filter: pictures -------------------------------------------------------------------------------
void CH264DecFilter::Picture(uint32_t status) {
  const H264DecSettings s = config_.Snapshot();
  const int mode = H264DecEffectiveDeinterlacing(s);
  avcdec_pic_info* pi = nullptr;
  if (Aux(AVCDEC_REQ_PIC_INFO_FULL, 0, &pi, sizeof(avcdec_pic_info)) != 0) pi = nullptr;
  // A picture without information counts as progressive, so no field processing is applied to it.
  const bool progressive = !pi || pi->progressive_frame != 0;
  const bool tff = pi && pi->top_field_first != 0;
  const bool rff = pi && pi->repeat_first_field != 0;
  const int coding = pi ? pi->coding_type : 0;
  const H264DecPictureFlags flags = H264DecInterlaceFlags(progressive, tff, rff, mode);

  TimingRecord rec{};
  const uint8_t* bytes = nullptr;
  const bool has_record = Aux(AVCDEC_REQ_GET_SAMPLE_INFO, 0, &bytes, sizeof bytes) == 0 && bytes;
  if (has_record) std::memcpy(&rec, bytes, sizeof rec);
  const bool timed = has_record && rec.has_time;
  // A time from the sample restarts the clock, and pictures without one run on from there by their
  // durations. Off ignores sample times, and "reference only" passes over pictures of coding type
  // 3.
  if (timed && s.synchronizing != 2 && !(s.synchronizing == 1 && coding == 3)) {
    clock_.base = rec.start;
    clock_.elapsed = 0;
  }
  if (has_record && rec.has_media_time) {
    config_.media_start = rec.media_start;
    config_.media_stop = rec.media_stop;
  }
  int64_t d = info_.frame_duration;
  // A repeated field lengthens the display. With d = 400000, a progressive picture lasts three
  // frames (1200000) with the top field first, else two (800000). An interlaced one lasts three
  // fields, 600000.
  if (progressive && rff) {
    d = tff ? 3 * d : 2 * d;
  } else if (!progressive && rff) {
    d = d * 3 / 2;
  }
  if (s.synchronizing == 3 && timed) {
    // Direct timestamps take the length from the sample itself. A sample with just a start time
    // has stop equal to start, so the length of 0 is raised to 1.
    d = H264DecSatSub(rec.stop, rec.start);
    if (d <= 0) d = 1;
    clock_.last_stop = rec.start;
  }
  // A fixed rate overrides each duration worked out above, direct timestamps included: 25.0 gives
  // 400000. A rate of 0 or less is ignored and avoids the division.
  if (s.rate == 2 && s.fixed_rate > 0) d = static_cast<int64_t>(10000000.0 / s.fixed_rate);
  int64_t start = 0, stop = 0;
  // Stamped before the decision to drop, so that a dropped picture still takes up its time and the
  // later ones keep their places.
  lateness_ = H264DecSatSub(lateness_, clock_.Stamp(d, segment_rate_, &start, &stop));

  const bool drop = !(status & AVCDEC_STATUS_DECODED) || (start < 0 && m_pClock) ||
                    ((status & AVCDEC_STATUS_DAMAGED) && s.error_concealment == 1);
  if (drop) {
    // Tells the next GetDeliveryBuffer call that a picture is missing before it.
    prev_skipped_ = true;
    ++config_.skipped;
    // Eases the strongest skip level from 3 to 2, either at a picture of coding type 1 with one of
    // these status bits or once the lateness is down to 20000000, which is 2 seconds. The next
    // Receive passes the new level to the decoder.
    if (skip_level_ == 3 && (((status & 0x200800u) && coding == 1) || lateness_ <= 20000000)) skip_level_ = 2;
    return;
  }
  H264DecStreamInfo next = info_;
  if (ReadSequence(&next) && (next.width != info_.width || next.height != info_.height)) {
    const H264DecStreamInfo previous = info_;
    info_.width = next.width;
    info_.height = next.height;
    // info_ already holds the new size when the call is made, so the call's own undo would bring
    // back that new size. The copy taken here restores the old one.
    if (FAILED(ChangeOutputFormat(info_))) info_ = previous;
  }
  if (s.double_rate != 1) {
    DeliverPicture(start, stop, flags, 0, s, tff, progressive);
  } else {
    // Each picture goes out twice, for half its time: 0 to 400000 becomes 0 to 200000 and 200000
    // to 400000. Halving the difference avoids adding two large times.
    const int64_t middle = start + (stop - start) / 2;
    int first = (!progressive && !tff) ? 1 : 0;  // 1: the bottom field first
    // Exchanges the two fields in time. An interlaced top-first picture starts with 0 and becomes
    // 1; the second delivery takes the other field through first ^ 1.
    if (ReorderHolds(s, tff)) first ^= 1;
    DeliverPicture(start, middle, flags, first, s, tff, progressive);
    DeliverPicture(middle, stop, flags, first ^ 1, s, tff, progressive);
  }
  if (status & AVCDEC_STATUS_CAPTIONS) DeliverCaptions(stop);
  prev_skipped_ = false;
  ++config_.decoded;
}

void CH264DecFilter::DeliverPicture(int64_t start, int64_t stop, const H264DecPictureFlags& flags, int field_order,
                                    const H264DecSettings& s, bool tff, bool progressive) {
  IMediaSample* sample = nullptr;
  // Waits for a free buffer. When the allocator is decommitted by Stop the call fails and the
  // picture is given up.
  if (FAILED(video_->GetDeliveryBuffer(&sample, nullptr, nullptr, prev_skipped_ ? AM_GBF_PREVFRAMESKIPPED : 0)) ||
      !sample)
    return;
  AM_MEDIA_TYPE* changed = nullptr;
  // Downstream may attach a new type to the buffer, for example with another row width. It must be
  // taken up before the pitch, height and FourCC are read below, or the picture would be written
  // in the old layout.
  if (sample->GetMediaType(&changed) == S_OK && changed) {
    CMediaType mt;
    if (SUCCEEDED(mt.Set(*changed))) video_->SetMediaType(&mt);
    DeleteMediaType(changed);
  }
  BYTE* buffer = nullptr;
  const uint32_t fourcc = H264DecOutputFourCC(out_subtype_);
  const int64_t rows = out_height_;
  const int64_t plane = int64_t(out_pitch_) * rows;
  const H264DecYv12Layout yv12 = H264DecYv12LayoutOf(out_pitch_, rows);
  const int64_t needed = fourcc == MakeFourCC('Y', 'V', '1', '2') ? yv12.bytes : plane;
  // The buffer's real size is checked before the decoder writes to it, because an attached type
  // may ask for more than the allocator was set up for.
  if (FAILED(sample->GetPointer(&buffer)) || !buffer || fourcc == 0 || needed <= 0 || sample->GetSize() < needed) {
    sample->Release();
    return;
  }
  avcdec_frame_descriptor desc{};
  // The descriptor has the picture's size, while the pitch comes from the output type, whose
  // bitmap may be wider.
  desc.width = info_.width;
  desc.height = info_.height;
  desc.fourcc = fourcc;
  if (fourcc == MakeFourCC('Y', 'V', '1', '2')) {
    // Y, then V (Cr), then U (Cb); the descriptor's planes are Y, Cb, Cr.
    desc.plane[0] = buffer;
    desc.plane[2] = buffer + plane;
    desc.plane[1] = buffer + plane + yv12.chroma_pitch * yv12.chroma_rows;
    desc.pitch[0] = out_pitch_;
    desc.pitch[1] = desc.pitch[2] = int32_t(yv12.chroma_pitch);
  } else if (flip_) {
    // Bottom-up RGB: start at the last row and step back. For 640x480 RGB32 the pitch is 2560 and
    // the plane 1228800, so the first row goes to offset 1226240.
    desc.plane[0] = buffer + plane - out_pitch_;
    desc.pitch[0] = -out_pitch_;
  } else {
    desc.plane[0] = buffer;
    desc.pitch[0] = out_pitch_;
  }
  const int mode = H264DecEffectiveDeinterlacing(s);
  // One conversion is chosen, in this order: the deinterlacing mode, then chroma upsampling, then
  // the exchange of fields. An earlier choice hides the later ones.
  uint32_t conversion = 0;
  if (progressive) {
    // A progressive frame has no fields to interpolate, smooth or exchange.
    conversion = s.chroma_upsampling == 1 ? 0x400 : 0;
  } else if (mode == 2) {
    // field_order picks the field that is interpolated to a full frame; with double rate the two
    // deliveries pass 0 and 1.
    conversion = field_order ? 0x300 : 0x100;
  } else if (mode == 1) {
    conversion = 0x200;
  } else if (s.chroma_upsampling == 1) {
    conversion = 0x400;
  } else if (s.fields_reordering == 2 && ReorderHolds(s, tff)) {
    conversion = 0x800;
  }
  Aux(AVCDEC_REQ_GET_FRAME, conversion, &desc, sizeof desc);
  // Set before the sample properties are read below, because the length is among the fields read
  // and written back.
  sample->SetActualDataLength(static_cast<LONG>(needed));

  if (out_info2_) {
    // The picture's interlace flags, when they differ from the connection's and downstream
    // takes them.
    const CMediaType& current = video_->CurrentMediaType();
    if (current.cbFormat >= sizeof(VIDEOINFOHEADER2) &&
        reinterpret_cast<const VIDEOINFOHEADER2*>(current.pbFormat)->dwInterlaceFlags != flags.interlace) {
      CMediaType copy;
      if (SUCCEEDED(copy.Set(current))) {
        reinterpret_cast<VIDEOINFOHEADER2*>(copy.pbFormat)->dwInterlaceFlags = flags.interlace;
        IPin* peer = video_->GetConnected();
        // The changed type is attached to this sample alone. The connection's type stays as it
        // was, so each later picture that differs from it is compared and marked in the same way.
        if (peer && peer->QueryAccept(&copy) == S_OK) sample->SetMediaType(&copy);
      }
    }
  }
  REFERENCE_TIME t0 = start, t1 = stop;
  IMediaSample2* s2 = nullptr;
  if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2))) && s2) {
    AM_SAMPLE2_PROPERTIES p{};
    // Reads the fields before pbBuffer and writes back just those before dwStreamId. The stream
    // id, the media type attached above and the buffer pointer are therefore left alone.
    if (SUCCEEDED(s2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer), reinterpret_cast<BYTE*>(&p)))) {
      p.dwTypeSpecificFlags = flags.type_specific;
      p.dwSampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
      p.tStart = t0;
      p.tStop = t1;
      p.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
      s2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), reinterpret_cast<const BYTE*>(&p));
    }
    s2->Release();
  }
  // Repeats the times for samples that do not offer IMediaSample2.
  sample->SetTime(&t0, &t1);
  sample->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
  video_->Deliver(sample);
  sample->Release();
  // The mark belongs to the first sample after a discontinuity only.
  discontinuity_ = false;
}

void CH264DecFilter::DeliverCaptions(int64_t stop) {
  if (!captions_->IsConnected()) return;
  avcdec_caption_list* list = nullptr;
  if (Aux(AVCDEC_REQ_CAPTIONS, 0, &list, sizeof list) != 0 || !list) return;
  for (uint32_t i = 0; i < list->count; ++i) {
    IMediaSample* sample = nullptr;
    // Does not wait for a buffer, so a slow captions consumer cannot hold up the video. With no
    // buffer free, the block is passed over.
    if (FAILED(captions_->GetDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT)) || !sample) continue;
    BYTE* buffer = nullptr;
    uint8_t pairs[256];
    // Room for 128 pairs of two bytes each, which fills the 256-byte array.
    const int n = H264DecCaptionPairs(list->blocks[i].data, list->blocks[i].bytes, pairs, 128);
    if (n > 0 && SUCCEEDED(sample->GetPointer(&buffer)) && buffer && sample->GetSize() >= 2) {
      // One byte pair makes a sample. The function ends after the first block that yields one, so
      // a picture sends at most one caption sample.
      buffer[0] = pairs[0];
      buffer[1] = pairs[1];
      sample->SetActualDataLength(2);
      REFERENCE_TIME t0 = 0, t1 = stop;
      sample->SetTime(&t0, &t1);
      captions_->Deliver(sample);
      sample->Release();
      return;
    }
    sample->Release();
  }
}

// --- Filter: streaming --------------------------------------------------------------------------------
HRESULT CH264DecFilter::Receive(IMediaSample* sample) {
  const AM_SAMPLE2_PROPERTIES* props = input_->SampleProps();
  // Data of another stream is not for the decoder: it goes to the downstream input as it is, or is
  // dropped with S_OK when there is none.
  if (props->dwStreamId != AM_STREAM_MEDIA) {
    IMemInputPin* next = video_->InputPin();
    return next ? next->Receive(sample) : S_OK;
  }
  if (!decoder_) return S_OK;
  if (sample->IsDiscontinuity() == S_OK) {
    // The pictures from before the break are delivered first, since the reset would lose them.
    // ApplySettings comes last because Initialise may have replaced the flag word.
    Drain();
    Initialise();
    ApplySettings();
    discontinuity_ = true;
  }
  TimingRecord rec{};
  REFERENCE_TIME t0 = 0, t1 = 0;
  const HRESULT timed = sample->GetTime(&t0, &t1);
  if (SUCCEEDED(timed)) {
    rec.start = t0;
    // GetTime can succeed with a start time only. The stop is then set to the start, which gives a
    // length of 0.
    rec.stop = timed == S_OK ? t1 : t0;
    rec.has_time = 1;
  }
  LONGLONG m0 = 0, m1 = 0;
  if (sample->GetMediaTime(&m0, &m1) == S_OK) {
    rec.media_start = m0;
    rec.media_stop = m1;
    rec.has_media_time = 1;
  }
  // Sent before the data, so that the pictures in it come back with this record. It is sent for
  // samples without times too, with the flags at 0, so they do not take over an earlier sample's
  // times.
  Aux(AVCDEC_REQ_SET_SAMPLE_INFO, 0, &rec, sizeof rec);
  BYTE* data = nullptr;
  const LONG length = sample->GetActualDataLength();
  if (length > 0 && SUCCEEDED(sample->GetPointer(&data)) && data) {
    // The skip level may be changed from another thread, so it is read again and sent with each
    // sample that has data.
    Aux(AVCDEC_REQ_SETTINGS, static_cast<uint32_t>(skip_level_.load()));
    Feed(data, static_cast<uint32_t>(length));
  }
  return S_OK;
}

HRESULT CH264DecFilter::EndOfStream() {
  if (decoder_) {
    uint8_t none = 0;
    // An empty call tells the decoder that no more data follows, which releases the pictures it
    // holds back for reordering.
    decoder_->copy_bytes(decoder_, nullptr, 0);
    // Each call hands out the next waiting picture; the drain reports until none is left.
    for (int i = 0; i < 4096 && Drain(); ++i) decoder_->copy_bytes(decoder_, &none, 0);
  }
  if (captions_->IsConnected()) captions_->DeliverEndOfStream();
  // Sent after the drain, so that the last pictures arrive before the end of stream.
  return video_->DeliverEndOfStream();
}

HRESULT CH264DecFilter::BeginFlush() {
  // Downstream first, so that a delivery blocked there returns and Receive ends.
  if (captions_->IsConnected()) captions_->DeliverBeginFlush();
  return video_->IsConnected() ? video_->DeliverBeginFlush() : S_OK;
}

HRESULT CH264DecFilter::EndFlush() {
  {
    // Waits for a Receive in progress. BeginFlush has already made downstream let go of it, so the
    // wait ends.
    CAutoLock receive(&receive_lock_);
    if (decoder_) {
      Aux(AVCDEC_REQ_INIT);
      Initialise();
      // The flag word goes back too: without it the pictures would come in decoding order.
      ApplySettings();
    }
    // The pictures before the flush are gone on purpose, so the next one is not marked as
    // following a skipped one.
    prev_skipped_ = false;
  }
  if (captions_->IsConnected()) captions_->DeliverEndFlush();
  return video_->IsConnected() ? video_->DeliverEndFlush() : S_OK;
}

HRESULT CH264DecFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // Picture stamps its times with this rate. A rate of 0 or less keeps the previous value here,
  // though downstream is told the rate as it came.
  if (rate > 0) segment_rate_ = rate;
  if (captions_->IsConnected()) captions_->DeliverNewSegment(start, stop, rate);
  return video_->IsConnected() ? video_->DeliverNewSegment(start, stop, rate) : S_OK;
}

HRESULT CH264DecFilter::AlterQuality(const Quality& q) {
  const H264DecSettings s = config_.Snapshot();
  // S_FALSE leaves the message to the output pin's Notify, which passes it upstream.
  if (s.quality != 0) return S_FALSE;
  int32_t level = 0;
  // Quality messages arrive outside the streaming thread; the lock keeps the decoder from being
  // freed during the request below.
  std::lock_guard<std::mutex> g(decoder_lock_);
  // Lateness is in 100 ns units. On time or early leaves the level at 0, which ends any skipping.
  if (q.Late > 0) {
    lateness_ = q.Late;
    if (decoder_) level = H264DecLatenessLevel(q.Late, frame_duration_.load());
  }
  Aux(AVCDEC_REQ_SETTINGS, static_cast<uint32_t>(level));
  // exchange returns the old level, so the graph gets the event just when the level changes, not
  // with each message.
  if (level != skip_level_.exchange(level)) NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
  return S_OK;
}

// --- Filter: media types ----------------------------------------------------------------------------
HRESULT CH264DecFilter::CheckMediaType(int pin, const CMediaType* mt) {
  if (!mt) return E_POINTER;
  if (pin == 0) return H264DecInputRows(*mt) > 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  if (pin == 2) {
    return mt->majortype == MEDIATYPE_AUXLine21Data && mt->subtype == MEDIASUBTYPE_Line21_BytePair
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (mt->majortype != MEDIATYPE_Video || H264DecOutputBits(mt->subtype) == 0) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER* bmi = OutputBitmap(*mt);
  if (!bmi) return VFW_E_TYPE_NOT_ACCEPTED;
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);  // the rectangles lead both blocks
  // Widened to 64 bits so that the most negative height can be negated.
  const int64_t w = info_.width, h = info_.height;
  const int64_t abs_h = bmi->biHeight < 0 ? -int64_t(bmi->biHeight) : bmi->biHeight;
  // The bitmap may be larger than the picture but not smaller: for a 1920x1080 picture a width of
  // 1984 passes and 1280 does not.
  if (bmi->biWidth < w || abs_h < h) return VFW_E_TYPE_NOT_ACCEPTED;
  if (vih->rcSource.right - vih->rcSource.left > w || vih->rcTarget.right - vih->rcTarget.left > w)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CH264DecFilter::GetMediaType(int pin, int position, CMediaType* mt) {
  if (!input_->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (position < 0) return E_INVALIDARG;
  if (pin == 2) {
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_AUXLine21Data);
    mt->SetSubtype(&MEDIASUBTYPE_Line21_BytePair);
    mt->SetFormatType(&FORMAT_None);
    return S_OK;
  }
  // The types offered depend on the settings and on info_, so a change to either calls for a new
  // connection of the video pin.
  const H264DecSettings s = config_.Snapshot();
  return H264DecOutputType(position, s.format_type, H264DecEffectiveDeinterlacing(s), info_, mt);
}

HRESULT CH264DecFilter::DecideBufferSize(int pin, IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!input_->IsConnected()) return E_UNEXPECTED;
  if (!allocator || !request) return E_POINTER;
  // The captions pin keeps this size; the video size is worked out below.
  LONG size = 256;
  if (pin == 1) {
    const BITMAPINFOHEADER* bmi = OutputBitmap(video_->CurrentMediaType());
    if (!bmi) return E_UNEXPECTED;
    size = static_cast<LONG>(bmi->biSizeImage);
    // A block without a size: the rows this filter writes.
    const int64_t rows = bmi->biHeight < 0 ? -int64_t(bmi->biHeight) : bmi->biHeight;
    // out_pitch_ comes from SetMediaType for this same type, which must have run before. The
    // larger of the block's own size and the computed one is used.
    const int64_t need = video_->CurrentMediaType().subtype == MEDIASUBTYPE_YV12
                             ? H264DecYv12LayoutOf(out_pitch_, rows).bytes
                             : int64_t(out_pitch_) * rows;
    if (need > size && need < 0x7FFFFFFF) size = static_cast<LONG>(need);
  }
  // Downstream may ask for more buffers, but at least one is needed.
  request->cBuffers = std::max<LONG>(request->cBuffers, 1);
  request->cbBuffer = size;
  request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may report success and still grant less than was asked, so the granted values are
  // checked.
  if (actual.cBuffers < 1 || actual.cbBuffer < size) return E_FAIL;
  return S_OK;
}

HRESULT CH264DecFilter::SetMediaType(int pin, const CMediaType* mt) {
  if (pin == 1) {
    const BITMAPINFOHEADER* bmi = OutputBitmap(*mt);
    if (!bmi) return VFW_E_TYPE_NOT_ACCEPTED;
    // A row of the output must have a size (a damaged block's width made the pitch overflow).
    const int64_t row_bytes = int64_t(H264DecOutputBits(mt->subtype)) / 8 * bmi->biWidth;
    // The pitch limit leaves room for rounding up to four bytes within 32 bits, and INT32_MIN has
    // no positive 32-bit counterpart for the height below.
    if (bmi->biWidth <= 0 || row_bytes > 0x7FFFFFF0 || bmi->biHeight == INT32_MIN) return VFW_E_TYPE_NOT_ACCEPTED;
    out_subtype_ = mt->subtype;
    out_info2_ = mt->formattype == FORMAT_VideoInfo2;
    out_width_ = bmi->biWidth;
    out_height_ = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    const bool rgb = IsRgb(mt->subtype);
    // A positive height means bottom-up for RGB alone; the other types are written from the top
    // whatever the sign.
    flip_ = rgb && bmi->biHeight > 0;
    const int bits = H264DecOutputBits(mt->subtype);
    // For RGB24 with a width of 638 this gives 1914, which the next step raises to 1916.
    out_pitch_ = bits / 8 * out_width_;
    // Bitmap rows of RGB end on four-byte boundaries.
    if (rgb) out_pitch_ = (out_pitch_ + 3) & ~3;
    return S_OK;
  }
  if (pin != 0) return S_OK;
  if (H264DecInputRows(*mt) == 0) return VFW_E_TYPE_NOT_ACCEPTED;
  H264DecInputFormat format;
  HRESULT hr = H264DecAnalyseInput(*mt, &format);
  if (FAILED(hr)) return hr;
  // Stored after the analysis has succeeded, so a refused type leaves the previous input format in
  // place.
  input_format_ = format;
  info_ = H264DecStreamInfo{};
  info_.width = format.width;
  info_.height = format.height < 0 ? -format.height : format.height;
  info_.aspect_x = format.aspect_x;
  info_.aspect_y = format.aspect_y;
  info_.ppm_x = format.ppm_x;
  info_.ppm_y = format.ppm_y;
  info_.frame_duration = format.frame_duration;
  frame_duration_ = info_.frame_duration;
  // -1 means not known yet. The test at the end passes only if the parameter sets below were read
  // and filled these in.
  chroma_format_ = luma_depth_ = chroma_depth_ = -1;
  // Without parameter sets in the type there is nothing to try out, so the type is accepted as it
  // stands.
  if (!format.has_sequence_block) return S_OK;
  // Opened during connection to parse the parameter sets. It stays in decoder_ until
  // StartStreaming replaces it or the filter is destroyed.
  if (!decoder_) {
    bufstream* d = open_h264in_Video_stream();
    if (!d) return E_OUTOFMEMORY;
    std::lock_guard<std::mutex> g(decoder_lock_);
    decoder_ = d;
  }
  ApplySettings();
  Initialise();
  // Only 8-bit 4:2:0 and monochrome sequences are decoded.
  if ((chroma_format_ != 0 && chroma_format_ != 1) || luma_depth_ != 8 || chroma_depth_ != 8)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CH264DecFilter::CompleteConnect(int pin, IPin* peer) {
  if (pin != 0) return S_OK;
  PIN_INFO info{};
  // QueryPinInfo returns the peer's filter with a reference, released below whether or not the
  // class matches.
  if (peer && SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
    CLSID clsid{};
    IPersist* persist = nullptr;
    bool same = false;
    if (SUCCEEDED(info.pFilter->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist))) && persist) {
      // A peer of this same class is turned down with S_FALSE, so two of these decoders do not
      // join in a chain.
      same = SUCCEEDED(persist->GetClassID(&clsid)) && clsid == CLSID_H264VideoDecoder;
      persist->Release();
    }
    info.pFilter->Release();
    if (same) return S_FALSE;
  }
  // The video pin's type was made for the old input, so it is connected again to agree on the new
  // size.
  if (video_->IsConnected()) ReconnectPin(video_);
  return S_OK;
}

void CH264DecFilter::ReconnectPin(IPin* pin) {
  if (m_pGraph) m_pGraph->Reconnect(pin);
}

void CH264DecFilter::ReconnectVideo() {
  // The pointer is tested too, because it is null when the constructor could not make the pins.
  if (video_ && video_->IsConnected()) ReconnectPin(video_);
}

HRESULT CH264DecFilter::ChangeOutputFormat(const H264DecStreamInfo& info) {
  // While stopped, a reconnection through the graph agrees on the type. While streaming, the rest
  // of this method changes the type on the live connection.
  if (IsStopped()) {
    if (video_->IsConnected()) ReconnectPin(video_);
    return S_OK;
  }
  IPin* peer = video_->GetConnected();
  IMemInputPin* peer_input = video_->InputPin();
  IMemAllocator* allocator = video_->Allocator();
  if (!peer || !peer_input || !allocator) return E_FAIL;
  const H264DecSettings s = config_.Snapshot();
  CMediaType mt;
  // Keeps the connected subtype and format block and changes the picture data, so downstream sees
  // a new size and not another kind of output.
  HRESULT hr = H264DecOutputTypeFor(out_subtype_, out_info2_, H264DecEffectiveDeinterlacing(s), info, &mt);
  if (FAILED(hr)) return hr;
  // Downstream is asked before anything changes, so a refusal leaves the connection as it was.
  if (peer->QueryAccept(&mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  const H264DecStreamInfo previous = info_;
  info_ = info;
  // The qualified call stores the type in the pin and does no more; the filter's own part follows
  // as a separate step.
  hr = video_->CBasePin::SetMediaType(&mt);
  if (SUCCEEDED(hr)) hr = SetMediaType(1, &mt);
  if (FAILED(hr)) {
    info_ = previous;
    return hr;
  }
  ALLOCATOR_PROPERTIES props{};
  peer_input->GetAllocatorRequirements(&props);
  if (props.cBuffers < 1) props.cBuffers = 1;
  // A committed allocator cannot change its buffers. Picture gets here before it asks for a
  // delivery buffer, so this filter holds none. The pitch is already the new one, and
  // DecideBufferSize works out the new size from it.
  allocator->Decommit();
  hr = DecideBufferSize(1, allocator, &props);
  if (SUCCEEDED(hr)) hr = allocator->Commit();
  // Tells the downstream pin about the allocator again now that its buffers have changed.
  if (SUCCEEDED(hr)) hr = peer_input->NotifyAllocator(allocator, FALSE);
  return hr;
}
