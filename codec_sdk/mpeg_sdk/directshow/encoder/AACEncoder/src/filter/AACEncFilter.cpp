// The AAC encoder filter: media types, the engine context, Receive with its timing, drains,
// flushes and end of stream.
#include "AACEncFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "AACModule.h"
#include "FilterConfig.h"
#include "FilterFrame.h"

// What one engine run owns. A handle can exist while open is false, when aacOutAudioInit refused
// it; PushPcm tests open, not just the engine pointer, so such a handle is never fed.
struct CAACEncFilter::Engine {
  aac_audio_encoder* handle = nullptr;
  bool open = false;
  AACOutputStream* stream = AACOutputStreamNew();
  AACSnapshot snapshot{};
  // The handle goes first because the engine was initialised with this stream's record. The
  // record's own free callback releases the whole stream allocation, so the stream needs no
  // separate free.
  ~Engine() {
    aacOutAudioFree(handle);
    if (stream) {
      bufstream* bs = AACOutputStreamRecord(stream);
      bs->free(bs);
    }
  }
};

bool AACReadInputFormat(const AM_MEDIA_TYPE& mt, AACInputFormat* f) {
  // A PCMWAVEFORMAT (16 bytes) has no extra-size word; anything shorter is refused.
  if (!mt.pbFormat || mt.cbFormat < 16) return false;
  WAVEFORMATEX w{};
  std::memcpy(&w, mt.pbFormat, std::min<size_t>(mt.cbFormat, sizeof w));
  // A 17-byte block would bring in only half of the extra-size word, so the field is cleared
  // unless the whole structure was present.
  if (mt.cbFormat < sizeof w) w.cbSize = 0;
  f->tag = w.wFormatTag;
  f->channels = w.nChannels;
  f->rate = w.nSamplesPerSec;
  f->avg_bytes = w.nAvgBytesPerSec;
  f->block_align = w.nBlockAlign;
  f->bits = w.wBitsPerSample;
  f->extra = w.cbSize;
  return true;
}

CUnknown* CAACEncFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* f = new (std::nothrow) CAACEncFilter(outer, phr);
  if (!f && phr) *phr = E_OUTOFMEMORY;
  return f;
}

CAACEncFilter::CAACEncFilter(IUnknown* outer, HRESULT* phr)
    : CTransformFilter("Korvane (Zandu) AAC Encoder", outer, CLSID_AACEncoder), config_(this, GetOwner()) {
  engine_ = new (std::nothrow) Engine;
  if ((!engine_ || !engine_->stream) && phr) *phr = E_OUTOFMEMORY;
  AACEngineCapabilities(&sbr_available_, &ps_available_);
  config_.LoadFromRegistry(HKEY_CURRENT_USER, kAACRegistryKey, TRUE);
  config_.ApplyPending(0);
  // This runs after the stored settings have been loaded and applied, so a stored request for SBR
  // or PS is switched off when the engine just probed cannot code it. Edit changes the live block
  // and the block in force together, so the two agree from the start.
  config_.Edit([&](AACEncSettings& s) {
    s.sbr_available = sbr_available_ ? 1 : 0;
    s.ps_available = ps_available_ ? 1 : 0;
    if (!sbr_available_) s.sbr = 0;
    if (!ps_available_) s.ps = 0;
  });
}

CAACEncFilter::~CAACEncFilter() {
  config_.SaveToRegistry(HKEY_CURRENT_USER, kAACRegistryKey, TRUE);
  delete engine_;
}

HRESULT CAACEncFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (FilterConfigInterface(&config_, riid, ppv) == S_OK) return S_OK;
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAACEncFilter::GetPages(CAUUID* pages) {
  const FilterModuleDesc& d = AACModuleDesc();
  return FilterFrameGetPages(d.table, d.count, pages);
}

bool CAACEncFilter::Stopped() { return m_State == State_Stopped; }

void CAACEncFilter::InputFormat(int* channels, int* rate) {
  *channels = input_.channels;
  *rate = static_cast<int>(input_.rate);
}

void CAACEncFilter::OutputTypeChanged() {
  if (!m_pOutput) return;
  if (!Stopped()) {
    // Deliver reads the flag in the streaming path, so it is set under the receive lock and takes
    // effect between samples, not halfway through one.
    CAutoLock lock(&m_csReceive);
    output_type_pending_ = true;
  } else if (m_pOutput->IsConnected() && m_pGraph) {
    m_pGraph->Reconnect(m_pOutput);
  }
}

// ---- media types ----

HRESULT CAACEncFilter::CheckInputType(const CMediaType* in) {
  if (!in) return E_UNEXPECTED;
  if (*in->FormatType() != FORMAT_WaveFormatEx) return kAACTypeRefused;
  if (!in->Format()) return E_UNEXPECTED;
  AACInputFormat f;
  if (!AACReadInputFormat(*in, &f)) return kAACTypeRefused;
  if (f.tag != WAVE_FORMAT_PCM && f.tag != WAVE_FORMAT_EXTENSIBLE) return kAACTypeRefused;
  if (f.bits != 16) return kAACTypeRefused;
  if (!AACEngineTakesFormat(f.channels, static_cast<int>(f.rate))) return kAACTypeRefused;
  return S_OK;
}

HRESULT CAACEncFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!in || !out) return kAACTypeRefused;
  if (CheckInputType(in) != S_OK) return kAACTypeRefused;
  // With an input connected, the output type must equal the one GetMediaType offers, format block
  // included; the loop ends at position 1, where no item is left. Without an input nothing can be
  // offered, so just the major type, subtype and format type are compared.
  if (InputConnected()) {
    for (int i = 0;; ++i) {
      CMediaType offered;
      if (GetMediaType(i, &offered) != S_OK) break;
      if (offered == *out) return S_OK;
    }
    return kAACTypeRefused;
  }
  if (*out->Type() == MEDIATYPE_Audio && *out->Subtype() == MEDIASUBTYPE_AAC_RAW &&
      *out->FormatType() == FORMAT_WaveFormatEx)
    return S_OK;
  return kAACTypeRefused;
}

HRESULT CAACEncFilter::GetMediaType(int position, CMediaType* mt) {
  if (!InputConnected() || !mt || position < 0) return E_UNEXPECTED;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  const AACEncSettings s = Settings();
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&MEDIASUBTYPE_AAC_RAW);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  mt->SetTemporalCompression(FALSE);
  mt->SetSampleSize(kAACOutputBufferBytes);
  // 18 bytes of WAVEFORMATEX followed by 10 bytes of room for the AudioSpecificConfig. The block
  // is always set at its full 28 bytes; cbSize tells how many of the trailing bytes count, 2 or 5,
  // or 0 when the builder refuses.
  uint8_t block[28] = {};
  WAVEFORMATEX w{};
  w.wFormatTag = 0xFF;
  // The header describes the core stream: stereo input with PS is announced as one channel, and
  // with SBR 44100 Hz is announced as 22050, while a rate below 16000 is left whole. The
  // AudioSpecificConfig below gets the unreduced input rate and channel count.
  w.nChannels = static_cast<WORD>(input_.channels == 2 && s.ps ? 1 : input_.channels);
  w.nSamplesPerSec = s.sbr && input_.rate >= 16000 ? input_.rate >> 1 : input_.rate;
  const int index = std::clamp(s.bitrate_index, 0, 27);
  // One kbps is 125 bytes per second, so 128 kbps gives 16000.
  w.nAvgBytesPerSec = static_cast<DWORD>(aacaenc_bitrate_kbps[index] * 125);
  w.nBlockAlign = 1;
  w.wBitsPerSample = 16;
  const int asc = BuildAudioSpecificConfig(block + sizeof w, 10, s.object_type ? 2 : 1, static_cast<int>(input_.rate),
                                           input_.channels, s.sbr != 0, s.ps != 0);
  w.cbSize = static_cast<WORD>(asc);
  std::memcpy(block, &w, sizeof w);
  if (!mt->SetFormat(block, sizeof block)) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT CAACEncFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!InputConnected()) return E_UNEXPECTED;
  if (!allocator || !request) return E_POINTER;
  request->cBuffers = 1;
  request->cbBuffer = kAACOutputBufferBytes;
  request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer) return E_FAIL;
  return S_OK;
}

HRESULT CAACEncFilter::SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) {
  if (!mt) return E_UNEXPECTED;
  if (dir != PINDIR_INPUT) return S_OK;
  AACInputFormat f;
  if (!mt->Format()) return E_UNEXPECTED;
  if (!AACReadInputFormat(*mt, &f)) return kAACTypeRefused;
  // Stored before the configuration is told, because its check can ask for the format through
  // InputFormat, and GetMediaType builds the output type from it.
  input_ = f;
  const bool stopped = Stopped();
  const bool core_changed = config_.InputChanged(f.channels, static_cast<int>(f.rate));
  // While running, the pins cannot be reconnected, so the new type waits for the next delivered
  // sample. Receive also takes this flag as its cue to reopen the engine after a format change.
  if (!stopped && core_changed) output_type_pending_ = true;
  if (stopped) {
    config_.NotifyAll();
    if (m_pOutput && m_pOutput->IsConnected() && m_pGraph) m_pGraph->Reconnect(m_pOutput);
  }
  return S_OK;
}

// ---- the engine context ----

HRESULT CAACEncFilter::OpenEngine() {
  if (!engine_ || !engine_->stream) return E_OUTOFMEMORY;
  const AACSnapshot snap = AACSnapshotOf(Settings(), input_.channels, static_cast<int>(input_.rate));
  int32_t w[AACAENC_SETTINGS_WORDS];
  AACEngineWords(snap, w);
  // The words are checked before the old handle is freed, so settings the engine refuses leave the
  // previous engine and its snapshot in place.
  if (aacOutAudioChkSettings(AACEngineLookup, w, 0, snap.sample_rate, 0x1003, 0) != 0) return E_FAIL;
  aacOutAudioFree(engine_->handle);
  // Cleared at once, so that a failure in the steps below leaves no freed handle for the
  // destructor or the next open to free again.
  engine_->handle = nullptr;
  engine_->open = false;
  engine_->snapshot = snap;
  engine_->handle = aacOutAudioNew(AACEngineLookup, w, 0, -1, snap.sample_rate);
  if (!engine_->handle) return E_FAIL;
  if (aacOutAudioInit(engine_->handle, AACOutputStreamRecord(engine_->stream)) != 0) return E_FAIL;
  engine_->open = true;
  return S_OK;
}

// Durations are in 100 ns units. For 48000 Hz stereo a byte lasts about 52.08 and a frame of 1024
// samples about 213333.33; with SBR a frame covers 2048 samples and twice that time. The fallbacks
// for block size and rate keep the divisions valid before an input format is known.
void CAACEncFilter::SetFrameTiming() {
  const AACEncSettings s = Settings();
  samples_per_frame_ = s.sbr ? 2048 : 1024;
  block_align_ = std::max(1, input_.channels * 2);
  const double rate = input_.rate ? static_cast<double>(input_.rate) : 1.0;
  byte_duration_ = 10000000.0 / (rate * block_align_);
  frame_duration_ = samples_per_frame_ * 10000000.0 / rate;
}

void CAACEncFilter::Reopen() {
  SetFrameTiming();
  // Output times are moved one frame earlier, by 213333 units for 1024 samples at 48000 Hz.
  output_offset_ = -static_cast<int64_t>(frame_duration_);
}

// A time base of -1 means that no start time is known yet. The output position begins one frame
// behind the input, so Drain pushes silence until that extra frame has come out too.
void CAACEncFilter::ResetTiming() {
  time_base_ = -1;
  fraction_ = 0;
  output_position_ = -samples_per_frame_;
  input_position_ = 0;
  for (Gap& g : ring_) g = Gap{};
  ring_write_ = ring_read_ = 0;
}

HRESULT CAACEncFilter::StartStreaming() {
  CAutoLock lock(&m_csReceive);
  config_.Edit([](AACEncSettings& s) {
    s.frames_encoded = 0;
    s.output_bytes = 0;
  });
  SetFrameTiming();
  drained_ = true;
  // The engine is opened by the first Receive that carries data, not here, so a refused setting
  // shows up as a failed Receive.
  reopen_needed_ = true;
  ResetTiming();
  return S_OK;
}

// Feeds PCM until the engine writes something or the input runs out, moving the caller's pointer
// and count past what was taken, so the next call continues from there with a new buffer. Without
// input it pushes one block of silence. Returns the bytes written, 0 if the engine is still
// collecting, or -1 if it is not open or the buffer is under 4096 bytes.
int CAACEncFilter::PushPcm(const uint8_t** input, long* remaining, uint8_t* buffer, uint32_t length,
                           uint32_t* frames) {
  *frames = 0;
  if (!engine_ || !engine_->open || !engine_->stream || !buffer || length < 4096) return -1;
  AACOutputStream* out = engine_->stream;
  AACOutputStreamBind(out, buffer, length);
  // 1024 samples of 16 bits per channel, 4096 bytes for stereo. The count comes from the snapshot
  // because that is the layout the open engine was set up for.
  const long chunk = static_cast<long>(engine_->snapshot.channels) * 2048;
  if (input) {
    while (*remaining > 0) {
      const long n = std::min(*remaining, chunk);
      const int32_t r = aacOutAudioPutBytes(engine_->handle, *input, static_cast<uint32_t>(n));
      *input += n;
      *remaining -= n;
      if (r != 0 || AACOutputStreamUsed(out) > 0) break;
    }
  } else {
    const std::vector<uint8_t> zeros(static_cast<size_t>(chunk), 0);
    aacOutAudioPutBytes(engine_->handle, zeros.data(), static_cast<uint32_t>(chunk));
  }
  *frames = AACOutputStreamFrames(out);
  return static_cast<int>(AACOutputStreamUsed(out));
}

// Takes over the caller's reference and releases it on both paths. A sample without data goes back
// undelivered and leaves the clock and counters alone.
void CAACEncFilter::Deliver(IMediaSample* sample, int bytes, uint32_t frames) {
  if (bytes <= 0) {
    sample->Release();
    return;
  }
  Gap& g = ring_[ring_read_];
  // A gap noted at an input position is applied once the output has reached that position, since
  // the engine still holds earlier audio. With 1024-sample frames, a gap at sample 48000 shifts
  // the frame that starts at 48128.
  if (!g.free && output_position_ >= g.position) {
    time_base_ += g.gap;
    g.free = true;
    ring_read_ = (ring_read_ + 1) & 3;
  }
  if (time_base_ == -1) time_base_ = 0;
  REFERENCE_TIME start = time_base_ + output_offset_;
  const double end = frames * frame_duration_ + static_cast<double>(start) + fraction_;
  REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(std::trunc(end));
  // The part lost to truncation is carried into the next frame, so the times do not drift: at
  // 213333.33 units a frame, two frames last 213333 and the third 213334.
  fraction_ = end - std::trunc(end);
  if (stop <= start) stop = start + 1;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  sample->SetActualDataLength(bytes);
  if (output_type_pending_) {
    CMediaType mt;
    if (GetMediaType(0, &mt) == S_OK) {
      m_pOutput->SetMediaType(&mt);
      sample->SetMediaType(&mt);
    }
    output_type_pending_ = false;
  }
  m_pOutput->Deliver(sample);
  output_position_ += samples_per_frame_;
  config_.Edit([&](AACEncSettings& s) {
    s.frames_encoded += 1;
    s.output_bytes += bytes;
  });
  // Kept without the offset, so the next start equals this stop.
  time_base_ = stop - output_offset_;
  sample->Release();
}

void CAACEncFilter::Drain() {
  if (drained_) return;
  // Set before the loop, so a drain that gives up early is not tried again until new data arrives.
  drained_ = true;
  // If 3000 samples went in and the output stands at 1024, two more frames of 1024 are drawn out,
  // ending at 3072.
  while (output_position_ < input_position_) {
    IMediaSample* out = nullptr;
    if (FAILED(m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0)) || !out) return;
    BYTE* p = nullptr;
    if (FAILED(out->GetPointer(&p)) || !p) {
      out->Release();
      return;
    }
    uint32_t frames = 0;
    const uint32_t room = static_cast<uint32_t>(std::clamp<LONG>(out->GetSize(), 0, kAACPushBytes));
    const int bytes = PushPcm(nullptr, nullptr, p, room, &frames);
    Deliver(out, bytes, frames);
    // An engine that yields nothing for silence would never let the drain end.
    if (bytes <= 0) return;
  }
}

// ---- streaming ----

HRESULT CAACEncFilter::Receive(IMediaSample* sample) {
  if (!sample) return S_OK;
  AM_MEDIA_TYPE* type = nullptr;
  if (sample->GetMediaType(&type) == S_OK && type) {
    CMediaType mt(*type);
    DeleteMediaType(type);
    if (CheckInputType(&mt) == S_OK) {
      // The tail of the old format must be encoded before SetMediaType replaces the input format
      // and the engine is reopened.
      Drain();
      m_pInput->SetMediaType(&mt);
      if (output_type_pending_) reopen_needed_ = true;
    }
  }
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  if (sample->IsDiscontinuity() == S_OK) {
    Drain();
    ResetTiming();
  }
  // Comes after both drains above, which still need the old engine.
  if (reopen_needed_) {
    if (FAILED(OpenEngine())) return E_FAIL;
    reopen_needed_ = false;
    Reopen();
  }
  REFERENCE_TIME start = 0, stop = 0;
  if (SUCCEEDED(sample->GetTime(&start, &stop))) {
    if (time_base_ == -1) {
      time_base_ = start;
      expected_input_ = start;
    } else {
      const int64_t diff = start - expected_input_;
      // Differences of up to 10000 units, 1 ms, count as jitter and are ignored. If the ring has
      // no free slot the expected time is left as it is, so the difference is measured again on
      // the next sample.
      if ((diff > 10000 || diff < -10000) && ring_[ring_write_].free) {
        ring_[ring_write_] = Gap{input_position_, diff, false};
        expected_input_ = start;
        ring_write_ = (ring_write_ + 1) & 3;
      }
    }
  }
  // Never read past the sample's memory.
  long n = std::min<long>(sample->GetActualDataLength(), std::max<LONG>(sample->GetSize(), 0));
  expected_input_ += static_cast<int64_t>(n * byte_duration_);
  input_position_ += n / block_align_;
  drained_ = n < 1;
  if (n <= 0) return S_OK;
  const uint8_t* in = data;
  int pushed = 0;
  // Each turn takes one output buffer and hands it to Deliver even when nothing was written,
  // because Deliver is what releases it. A result of 0 goes on with the remaining input; -1 ends
  // the loop.
  do {
    IMediaSample* out = nullptr;
    if (FAILED(m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0)) || !out) break;
    BYTE* p = nullptr;
    if (FAILED(out->GetPointer(&p)) || !p) {
      out->Release();
      break;
    }
    uint32_t frames = 0;
    const uint32_t room = static_cast<uint32_t>(std::clamp<LONG>(out->GetSize(), 0, kAACPushBytes));
    pushed = PushPcm(&in, &n, p, room, &frames);
    Deliver(out, pushed, frames);
  } while (pushed >= 0 && n > 0);
  return S_OK;
}

HRESULT CAACEncFilter::EndOfStream() {
  // The last frames must go downstream before the end-of-stream notice.
  Drain();
  return CTransformFilter::EndOfStream();
}

HRESULT CAACEncFilter::BeginFlush() {
  const HRESULT hr = CTransformFilter::BeginFlush();
  if (FAILED(hr)) return hr;
  // Downstream is flushing, so a Receive blocked in delivery returns; the drain and the reset
  // then run between samples.
  CAutoLock lock(&m_csReceive);
  Drain();
  ResetTiming();
  return hr;
}
