// The Layer II audio encoder filter: media types, the encoding context with its delivery
// stream, Receive with the mono mix and timing, flushes, end of stream and the live change of
// the output type.
#include "L2EncFilter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "FilterConfig.h"
#include "FilterFrame.h"
#include "L2Module.h"

namespace {

// ---- the delivery stream ----

struct DeliverState {
  CL2EncFilter* owner;
  uint8_t* scratch;
  uint32_t scratch_size;
  uint8_t* buffer;
  uint32_t used;
  uint32_t capacity;
  bool discard;
  uint64_t total;
  int64_t data_start, next_time;
};

struct DeliverBlock {
  bufstream bs;
  DeliverState st;
};

DeliverState* DS(bufstream* bs) { return static_cast<DeliverState*>(bs->state); }

void Flush(DeliverState* s) {
  // Delivers what the buffer holds; an empty sample is released, never kept (a held sample
  // keeps the allocator busy and blocks a change of the output type).
  if (s->buffer && !s->discard) s->owner->DeliverSample(s->used);
  s->buffer = nullptr;
  s->used = 0;
  s->capacity = 0;
}

uint8_t* DsRequest(bufstream* bs, uint32_t n) {
  DeliverState* s = DS(bs);
  if (!s) return nullptr;
  if (s->buffer && !s->discard && n <= s->capacity - s->used) return s->buffer + s->used;
  Flush(s);
  uint8_t* b = nullptr;
  uint32_t cap = 0;
  if (SUCCEEDED(s->owner->GetSampleBuffer(&b, &cap)) && b && cap > 0) {
    s->buffer = b;
    s->capacity = cap;
    s->discard = false;
  } else {
    s->buffer = s->scratch;
    s->capacity = s->scratch_size;
    s->discard = true;
  }
  s->used = 0;
  return n <= s->capacity ? s->buffer : nullptr;
}

uint32_t DsConfirm(bufstream* bs, uint32_t n) {
  DeliverState* s = DS(bs);
  if (!s) return 0;
  n = std::min(n, s->capacity - s->used);
  s->used += n;
  s->total += n;
  return n;
}

uint32_t DsCopy(bufstream* bs, uint8_t* p, uint32_t n) {
  DeliverState* s = DS(bs);
  if (!s || !p) return 0;
  uint32_t done = 0;
  while (done < n) {
    const uint32_t piece = std::min(n - done, s->capacity ? s->capacity : s->scratch_size);
    uint8_t* dst = DsRequest(bs, piece);
    if (!dst) return 0;
    std::memcpy(dst, p + done, piece);
    DsConfirm(bs, piece);
    done += piece;
  }
  return n;
}

uint32_t DsAvailable(bufstream* bs) {
  DeliverState* s = DS(bs);
  return s ? s->capacity - s->used : 0;
}
uint32_t DsChunk(bufstream* bs) {
  DeliverState* s = DS(bs);
  return s ? (s->capacity ? s->capacity : s->scratch_size) : 0;
}
int32_t DsSplit(bufstream*) { return 0; }

int32_t DsAux(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t size) {
  DeliverState* s = DS(bs);
  if (!s || id != 0xF0002 || !ptr || size < 8) return 0;
  int64_t t = 0;
  std::memcpy(&t, ptr, 8);
  s->next_time = (t * 10000 + 13500) / 27000;
  if (s->used == 0) s->data_start = s->next_time;
  return 0;
}

void DsDone(bufstream* bs, int32_t abort) {
  DeliverState* s = DS(bs);
  if (!s) return;
  if (!abort) Flush(s);
  std::free(s->scratch);
  bs->state = nullptr;
}

void DsFree(bufstream* bs) {
  if (bs->state) DsDone(bs, 0);
  std::free(bs);
}

bufstream* NewDeliverStream(CL2EncFilter* owner, uint32_t size) {
  auto* b = static_cast<DeliverBlock*>(std::calloc(1, sizeof(DeliverBlock)));
  if (!b) return nullptr;
  b->st.scratch = static_cast<uint8_t*>(std::malloc(size));
  if (!b->st.scratch) {
    std::free(b);
    return nullptr;
  }
  b->st.scratch_size = size;
  b->st.owner = owner;
  b->bs.bytes_available = DsAvailable;
  b->bs.request = DsRequest;
  b->bs.confirm = DsConfirm;
  b->bs.copy_bytes = DsCopy;
  b->bs.chunk_size = DsChunk;
  b->bs.auxinfo = DsAux;
  b->bs.split = DsSplit;
  b->bs.done = DsDone;
  b->bs.free = DsFree;
  b->bs.state = &b->st;
  return &b->bs;
}

bool ReadWave(const AM_MEDIA_TYPE& mt, WAVEFORMATEX* w) {
  // A PCMWAVEFORMAT (16 bytes) has no extra-size word; anything shorter is refused.
  if (!mt.pbFormat || mt.cbFormat < 16) return false;
  *w = WAVEFORMATEX{};
  std::memcpy(w, mt.pbFormat, std::min<size_t>(mt.cbFormat, sizeof *w));
  if (mt.cbFormat < sizeof *w) w->cbSize = 0;
  return true;
}

}  // namespace

struct CL2EncFilter::Context {
  bool initialised = false;
  bufstream* stream = nullptr;
  mpeg_audio_encoder* encoder = nullptr;
  L2EncSettings settings{};
};

CUnknown* CL2EncFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* f = new (std::nothrow) CL2EncFilter(outer, phr);
  if (!f && phr) *phr = E_OUTOFMEMORY;
  return f;
}

CL2EncFilter::CL2EncFilter(IUnknown* outer, HRESULT*)
    : CTransformFilter("Korvane (Zandu) Layer II Audio Encoder", outer, CLSID_L2AudioEncoder), config_(this, GetOwner()) {
  const std::u16string key = L2HostKey();
  if (!key.empty()) config_.LoadFromRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE);
  config_.ApplyPending(0);
}

CL2EncFilter::~CL2EncFilter() {
  const std::u16string key = L2HostKey();
  if (!key.empty()) config_.SaveToRegistry(HKEY_CURRENT_USER, key.c_str(), TRUE);
  EndContext(true);
  if (out_sample_) out_sample_->Release();
}

HRESULT CL2EncFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (FilterConfigInterface(&config_, riid, ppv) == S_OK) return S_OK;
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CL2EncFilter::GetPages(CAUUID* pages) {
  const FilterModuleDesc& d = L2ModuleDesc();
  return FilterFrameGetPages(d.table, d.count, pages);
}

bool CL2EncFilter::Stopped() { return m_State == State_Stopped; }

void CL2EncFilter::SettingsInstalled() {
  // The streaming thread restarts its context at the next sample (a commit never waits for
  // the receive lock).
  settings_changed_ = true;
}

void CL2EncFilter::ReconnectOutput() {
  if (Stopped() && m_pOutput && m_pOutput->IsConnected() && m_pGraph) m_pGraph->Reconnect(m_pOutput);
}

// ---- media types ----

HRESULT CL2EncFilter::CheckInputType(const CMediaType* in) {
  if (!in || *in->Type() != MEDIATYPE_Audio || (*in->Subtype() != MEDIASUBTYPE_PCM && *in->Subtype() != MEDIASUBTYPE_PCM_ALT))
    return E_UNEXPECTED;
  if (*in->FormatType() != FORMAT_WaveFormatEx) return kL2TypeRefused;
  if (!in->Format()) return E_UNEXPECTED;
  WAVEFORMATEX w;
  if (!ReadWave(*in, &w)) return kL2TypeRefused;
  if (w.wFormatTag != WAVE_FORMAT_PCM && w.wFormatTag != WAVE_FORMAT_EXTENSIBLE) return kL2TypeRefused;
  if (w.wBitsPerSample != 16 || (w.nChannels != 1 && w.nChannels != 2)) return kL2TypeRefused;
  if (w.nSamplesPerSec != 32000 && w.nSamplesPerSec != 44100 && w.nSamplesPerSec != 48000) return kL2TypeRefused;
  return S_OK;
}

HRESULT CL2EncFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!in || !out || CheckInputType(in) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  if (*out->Type() != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
  if (*out->Subtype() == MEDIASUBTYPE_MPEG1AudioPayload_L2 || *out->Subtype() == MEDIASUBTYPE_MPEG2_AUDIO ||
      *out->FormatType() == FORMAT_WaveFormatEx)
    return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CL2EncFilter::GetMediaType(int position, CMediaType* mt) {
  if (position < 0 || !mt) return E_UNEXPECTED;
  if (position > 1) return VFW_S_NO_MORE_ITEMS;
  const L2EncSettings s = Settings();
  MPEG1WAVEFORMAT f{};
  const DWORD rate = static_cast<DWORD>(L2BitRate(s));
  f.wfx.wFormatTag = WAVE_FORMAT_MPEG;
  f.wfx.nChannels = static_cast<WORD>(s.output_channels == 1 ? 1 : 2);
  f.wfx.nSamplesPerSec = static_cast<DWORD>(s.input_rate);
  f.wfx.nAvgBytesPerSec = (rate + 4) / 8;
  f.wfx.nBlockAlign = 1;
  f.wfx.wBitsPerSample = 0;
  f.wfx.cbSize = 22;
  f.fwHeadLayer = 2;
  f.dwHeadBitrate = rate;
  f.fwHeadMode = s.output_channels == 1 ? 8 : 1;
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(position == 0 ? &MEDIASUBTYPE_MPEG1AudioPayload_L2 : &MEDIASUBTYPE_MPEG2_AUDIO);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  mt->SetTemporalCompression(FALSE);
  mt->SetSampleSize(static_cast<ULONG>(s.out_sample_size));
  if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&f), sizeof f)) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT CL2EncFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!InputConnected()) return E_UNEXPECTED;
  if (!allocator || !request) return E_POINTER;
  request->cBuffers = 1;
  request->cbBuffer = Settings().out_sample_size;
  request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer) return E_FAIL;
  return S_OK;
}

void CL2EncFilter::StoreInput(const AM_MEDIA_TYPE& mt) {
  WAVEFORMATEX w;
  if (!ReadWave(mt, &w)) return;
  in_channels_ = w.nChannels;
  in_rate_ = w.nSamplesPerSec;
  config_.SetInput(w.nChannels, static_cast<int>(w.nSamplesPerSec));
  config_.ApplyPendingIfFree();
}

HRESULT CL2EncFilter::SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) {
  if (!mt) return E_UNEXPECTED;
  if (dir != PINDIR_INPUT) return S_OK;
  StoreInput(*mt);
  if (m_pOutput && m_pOutput->IsConnected()) {
    if (!Stopped()) {
      CMediaType out;
      if (GetMediaType(0, &out) == S_OK) ChangeOutputType(out);
    } else if (m_pGraph) {
      m_pGraph->Reconnect(m_pOutput);
    }
  }
  return S_OK;
}

HRESULT CL2EncFilter::ChangeOutputType(const CMediaType& mt) {
  IPin* peer = m_pOutput ? m_pOutput->GetConnected() : nullptr;
  if (!peer) return VFW_E_NOT_CONNECTED;
  try {
    IPinConnection* dynamic = nullptr;
    HRESULT hr;
    if (SUCCEEDED(peer->QueryInterface(IID_IPinConnection, reinterpret_cast<void**>(&dynamic))) && dynamic) {
      hr = dynamic->DynamicQueryAccept(&mt);
      dynamic->Release();
    } else {
      hr = peer->QueryAccept(&mt);
    }
    if (hr != S_OK) return E_FAIL;
    // A sample this filter holds would keep the allocator busy for ever: none is held here, and
    // the retries end after 2 s with the old type kept.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      hr = peer->ReceiveConnection(m_pOutput, &mt);
      if (hr != VFW_E_BUFFERS_OUTSTANDING || std::chrono::steady_clock::now() >= give_up) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (FAILED(hr)) return hr;
    return m_pOutput->SetMediaType(&mt);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// ---- the encoding context ----

HRESULT CL2EncFilter::OpenContext() {
  const L2EncSettings s = Settings();
  samples_per_frame_ = s.rec.audioLayer == 1 ? 384 : 1152;
  block_align_ = std::max(1, in_channels_ * 2);
  const int rate = in_rate_ ? static_cast<int>(in_rate_) : 1;
  byte_duration_ = 10000000.0 / (static_cast<double>(rate) * block_align_);
  frame_duration_ = static_cast<double>(static_cast<int64_t>(samples_per_frame_) * 10000000 / rate);
  EndContext(true);
  auto* c = new (std::nothrow) Context;
  if (!c) return E_OUTOFMEMORY;
  c->settings = s;
  c->encoder = mpegOutAudioNew(nullptr, &c->settings.rec, 0, 0xFFFF, static_cast<int32_t>(in_rate_));
  if (!c->encoder) {
    delete c;
    return E_FAIL;
  }
  context_ = c;
  c->stream = NewDeliverStream(this, static_cast<uint32_t>(std::max(s.out_sample_size, 1024)));
  if (!c->stream || mpegOutAudioInit(c->encoder, c->stream) != 0) {
    EndContext(true);
    return E_FAIL;
  }
  c->initialised = true;
  return S_OK;
}

void CL2EncFilter::EndContext(bool abort) {
  Context* c = context_;
  if (!c) return;
  if (c->encoder) {
    mpegOutAudioDone(c->encoder, abort ? 1 : 0);
    mpegOutAudioFree(c->encoder);
  }
  if (c->stream) {
    c->stream->done(c->stream, abort ? 1 : 0);
    c->stream->free(c->stream);
  }
  delete c;
  context_ = nullptr;
}

void CL2EncFilter::RestartContext() {
  if (empty_run_) return;
  EndContext(false);
  OpenContext();
}

void CL2EncFilter::ResetTiming() {
  first_time_ = -1;
  input_frames_ = output_frames_ = 0;
  expected_input_ = 0;
  fraction_ = 0;
  for (Gap& g : ring_) g = Gap{};
  ring_write_ = ring_read_ = 0;
}

HRESULT CL2EncFilter::StartStreaming() {
  config_.ApplyPendingIfFree();
  CAutoLock lock(&m_csReceive);
  settings_changed_ = false;
  EndContext(true);
  if (FAILED(OpenContext())) return E_FAIL;
  output_offset_ = 0;
  empty_run_ = true;
  flushing_ = false;
  ResetTiming();
  return S_OK;
}

HRESULT CL2EncFilter::StopStreaming() {
  CAutoLock lock(&m_csReceive);
  EndContext(true);
  return S_OK;
}

// ---- delivery ----

HRESULT CL2EncFilter::GetSampleBuffer(uint8_t** buffer, uint32_t* capacity) {
  if (out_sample_) {
    out_sample_->Release();
    out_sample_ = nullptr;
  }
  IMediaSample* sample = nullptr;
  if (!m_pOutput || FAILED(m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) return E_FAIL;
  BYTE* p = nullptr;
  if (FAILED(sample->GetPointer(&p)) || !p) {
    sample->Release();
    return E_FAIL;
  }
  out_sample_ = sample;
  *buffer = p;
  *capacity = static_cast<uint32_t>(std::max<LONG>(sample->GetSize(), 0));
  return S_OK;
}

void CL2EncFilter::DeliverSample(uint32_t length) {
  IMediaSample* sample = out_sample_;
  out_sample_ = nullptr;
  if (!sample) return;
  if (length > 0) {
    Gap& g = ring_[ring_read_];
    if (!g.free && output_frames_ >= g.position) {
      first_time_ += g.gap;
      g.free = true;
      ring_read_ = (ring_read_ + 1) & 3;
    }
    if (first_time_ == -1) first_time_ = 0;
    REFERENCE_TIME start = first_time_ + output_offset_;
    const double f = static_cast<double>(start) + frame_duration_ + fraction_;
    REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(std::trunc(f));
    fraction_ = f - std::trunc(f);
    if (stop <= start) stop = start + 1;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetActualDataLength(static_cast<LONG>(length));
    m_pOutput->Deliver(sample);
    output_frames_ += samples_per_frame_;
    first_time_ = stop - output_offset_;
  }
  sample->Release();
}

// ---- streaming ----

HRESULT CL2EncFilter::Receive(IMediaSample* sample) {
  if (!sample) return S_OK;
  AM_MEDIA_TYPE* type = nullptr;
  if (sample->GetMediaType(&type) == S_OK && type) {
    CMediaType mt(*type);
    DeleteMediaType(type);
    WAVEFORMATEX w;
    if (ReadWave(mt, &w) && (w.nChannels != in_channels_ || w.nSamplesPerSec != in_rate_)) {
      // The held frame goes out under the old type first; then the new type and context.
      EndContext(false);
      StoreInput(mt);
      CMediaType out;
      if (GetMediaType(1, &out) == S_OK) ChangeOutputType(out);
      const HRESULT hr = OpenContext();
      if (FAILED(hr)) return hr;
    }
  }
  if (flushing_) return S_OK;
  if (settings_changed_.exchange(false) && context_ && context_->initialised) {
    EndContext(false);
    if (FAILED(OpenContext())) return E_FAIL;
  }
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  if (sample->IsDiscontinuity() == S_OK) {
    RestartContext();
    ResetTiming();
  }
  REFERENCE_TIME start = 0, stop = 0;
  if (SUCCEEDED(sample->GetTime(&start, &stop))) {
    if (first_time_ == -1) {
      first_time_ = start == 0 ? 1 : start;
      expected_input_ = start;
    } else if (ring_[ring_write_].free && start - expected_input_ > 10000) {
      const int64_t gap = start - expected_input_;
      ring_[ring_write_] = Gap{input_frames_, gap, false};
      expected_input_ += gap;
      ring_write_ = (ring_write_ + 1) & 3;
    }
  }
  // Never read past the sample's memory.
  const long n = std::min<long>(sample->GetActualDataLength(), std::max<LONG>(sample->GetSize(), 0));
  expected_input_ += static_cast<int64_t>(n * byte_duration_);
  input_frames_ += n / block_align_;
  empty_run_ = n <= 0;
  if (n <= 0) return S_OK;
  if (!context_ || !context_->initialised) return E_FAIL;
  const uint8_t* pcm = data;
  long bytes = n;
  if (context_->settings.output_channels < context_->settings.input_channels) {
    // Stereo in, mono out: each pair becomes its arithmetic mean (shift right by one), in the
    // filter's own buffer (the input sample may be shared).
    const long pairs = n / 4;
    mono_.resize(static_cast<size_t>(pairs));
    for (long i = 0; i < pairs; ++i) {
      int16_t l, r;
      std::memcpy(&l, data + i * 4, 2);
      std::memcpy(&r, data + i * 4 + 2, 2);
      mono_[static_cast<size_t>(i)] = static_cast<int16_t>((static_cast<int32_t>(l) + r) >> 1);
    }
    pcm = reinterpret_cast<const uint8_t*>(mono_.data());
    bytes = pairs * 2;
  }
  if (mpegOutAudioPutBytes(context_->encoder, pcm, static_cast<uint32_t>(bytes)) != 0) return E_FAIL;
  return S_OK;
}

HRESULT CL2EncFilter::EndOfStream() {
  RestartContext();
  return CTransformFilter::EndOfStream();
}

HRESULT CL2EncFilter::BeginFlush() {
  flushing_ = true;
  return CTransformFilter::BeginFlush();
}

HRESULT CL2EncFilter::EndFlush() {
  {
    CAutoLock lock(&m_csReceive);
    RestartContext();
    ResetTiming();
    flushing_ = false;
  }
  return CTransformFilter::EndFlush();
}
