// The filter: input checks and the engine's configuration, the output format, the decode loop
// with sample and channel doubling, time stamps, channel delivery and format changes.
#include "AACDecFilter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "AACDecModule.h"
#include "FilterConfig.h"
#include "FilterFrame.h"

namespace {

const int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
bool KnownRate(int64_t r) { return std::find(std::begin(kRates), std::end(kRates), r) != std::end(kRates); }

// The format block's wave header, when the block holds one.
const WAVEFORMATEX* Wave(const AM_MEDIA_TYPE& mt) {
  // The size is checked before the cast, so the header can be read whole. The pointer leads into
  // mt's own block and is good only as long as that block.
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

// The AudioSpecificConfig bytes after the wave header, bounded by the block.
bool ConfigBytes(const AM_MEDIA_TYPE& mt, const uint8_t** bytes, uint32_t* n) {
  const WAVEFORMATEX* w = Wave(mt);
  // Subtype 0x0278 is left out on purpose of this test: whatever follows its header is not read as
  // a configuration, and CheckInputType then judges it by the header alone.
  if (!w || !(mt.subtype == MEDIASUBTYPE_AAC || mt.subtype == MEDIASUBTYPE_AAC_A106 || mt.subtype == MEDIASUBTYPE_MP4A))
    return false;
  // Wave has already required cbFormat to cover the header, so this cannot wrap below zero. A
  // cbSize of 5 with only 2 bytes behind the header yields 2 bytes.
  const uint32_t room = mt.cbFormat - static_cast<uint32_t>(sizeof(WAVEFORMATEX));
  const uint32_t extra = std::min<uint32_t>(w->cbSize, room);
  if (extra == 0) return false;
  *bytes = mt.pbFormat + sizeof(WAVEFORMATEX);
  *n = extra;
  return true;
}

}  // namespace

// The bits are the speaker positions of WAVEFORMATEXTENSIBLE: 0x7 is front left, right and centre,
// 0x107 adds back centre, 0x37 adds back left and right instead, and 0x3F is 0x37 with the low
// frequency channel.
DWORD AACDecChannelMask(int channels) {
  switch (channels) {
    case 3: return 0x7;
    case 4: return 0x107;
    case 5: return 0x37;
    case 6: return 0x3F;
    case 7:
    case 8: return 0xFF;
    default: return 0x3;
  }
}

// --- Settings -----------------------------------------------------------------------------------
AACDecConfig::AACDecConfig(CAACDecFilter* filter, IUnknown* owner)
    : KVModuleConfigImpl<AACDecSettings>(&CLSID_AACAudioDecoder, kAACDecStoredVersion, &block_, [] {
        KVFace f;
        f.values_from_list = true;
        return f;
      }()),
      filter_(filter),
      owner_(owner) {
  SetRegistryVersioned(true);
  auto* delivery = new KVParamImpl<AACDecEnum>(this, &kAACDecDeliveryId, false, AACDecEnum{0}, &block_.channel_delivery,
                                               "Channel delivery configuration", false, false);
  delivery->AddValidValue(new KVLimitImpl<AACDecEnum>(AACDecEnum{0}, "Both"));
  delivery->AddValidValue(new KVLimitImpl<AACDecEnum>(AACDecEnum{1}, "First"));
  delivery->AddValidValue(new KVLimitImpl<AACDecEnum>(AACDecEnum{2}, "Second"));
  AddParam(delivery);
  auto* depth = new KVParamImpl<AACDecEnum>(this, &kAACDecBitDepthId, false, AACDecEnum{1}, &block_.bit_depth,
                                            "Output bit depth", false, false);
  depth->AddValidValue(new KVLimitImpl<AACDecEnum>(AACDecEnum{0}, "8 bit"));
  depth->AddValidValue(new KVLimitImpl<AACDecEnum>(AACDecEnum{1}, "16 bit"));
  AddParam(depth);
}

AACDecConfig::~AACDecConfig() { DeleteParams(); }

// Passes changed settings to the filter one by one. An unknown id ends the loop with E_FAIL, but
// the ids before it have already taken effect; a value that cannot be read is skipped.
HRESULT AACDecConfig::OnParamsChanged(LONG count, const GUID* ids, DWORD) {
  for (LONG i = 0; i < count; ++i) {
    KVBaseParam* p = FindParam(&ids[i]);
    if (!p) return E_FAIL;
    VARIANT v{};
    if (FAILED(p->GetValue(&v, TRUE))) continue;
    int32_t value = 0;
    VariantToValue(&v, &value);
    if (ids[i] == kAACDecDeliveryId) filter_->DeliveryChanged(value);
    if (ids[i] == kAACDecBitDepthId) filter_->BitDepthChanged(value);
  }
  return S_OK;
}

// --- Filter ---------------------------------------------------------------------------------------
CUnknown* CAACDecFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* f = new (std::nothrow) CAACDecFilter(outer);
  if (phr) *phr = f ? S_OK : E_OUTOFMEMORY;
  return f;
}

// Takes over the engine, a passed one included, since the destructor frees it. Without an engine
// the object still exists, but CheckInputType refuses every type. A max_channels_ of 0, also used
// for a negative answer, means no limit in ComputeFormat. Settings are loaded last, when the lock,
// the engine and the limit that the change hooks may rely on are in place.
CAACDecFilter::CAACDecFilter(IUnknown* outer, bufstream* engine)
    : CTransformFilter("Korvane (Zandu) AAC Decoder", outer, CLSID_AACAudioDecoder), config_(this, GetOwner()) {
  engine_ = engine ? engine : open_AACin_Audio_stream();
  if (engine_) max_channels_ = Aux(AACADEC_REQ_MAX_CHANNELS);
  if (max_channels_ < 0) max_channels_ = 0;
  config_.LoadFromRegistry(HKEY_CURRENT_USER, u"Software\\Korvane (Zandu)\\Korvane (Zandu) AAC Decoder", TRUE);
}

CAACDecFilter::~CAACDecFilter() {
  if (engine_) {
    engine_->done(engine_, 0);
    engine_->free(engine_);
  }
}

HRESULT CAACDecFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (FilterConfigInterface(&config_, riid, ppv) == S_OK) return S_OK;
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAACDecFilter::GetPages(CAUUID* pages) {
  const FilterModuleDesc& d = AACDecModuleDesc();
  return FilterFrameGetPages(d.table, d.count, pages);
}

WAVEFORMATEX CAACDecFilter::OutputFormat() {
  CAutoLock l(&lock_);
  return wfx_;
}

// Expects lock_ to be held by the caller. The order matters: the channel limit comes first, then a
// stereo result becomes mono when a single channel is to be delivered, and only then is it
// compared with the format in force. Six channels at 48000 Hz give a block align of 12 and 576000
// bytes per second.
bool CAACDecFilter::ComputeFormat(int n, int r) {
  if (max_channels_ != 0 && max_channels_ < n) n = max_channels_;
  if (n == 2 && delivery_ != 0) n = 1;
  if (n == wfx_.nChannels && static_cast<DWORD>(r) == wfx_.nSamplesPerSec) return false;
  if (n <= 0) n = 2;
  wfx_.nChannels = static_cast<WORD>(n);
  wfx_.nSamplesPerSec = static_cast<DWORD>(r);
  wfx_.wBitsPerSample = 16;
  wfx_.nBlockAlign = static_cast<WORD>(2 * n);
  wfx_.nAvgBytesPerSec = static_cast<DWORD>(2 * n * r);
  // From three channels on the tag and the 22 extra bytes announce a WAVEFORMATEXTENSIBLE; wfx_
  // holds only its first part, and GetMediaType adds the rest.
  wfx_.wFormatTag = n < 3 ? 1 : 0xFFFE;
  wfx_.cbSize = n < 3 ? 0 : 22;
  return true;
}

// Changes the engine's state: the old configuration is dropped, the new bytes are fed in as if
// they were data, and the status tells whether they were understood. Callers hold lock_ so that
// this cannot fall between the steps of a decode. The info record belongs to the engine, so its
// two values are copied out at once.
bool CAACDecFilter::Configure(const CMediaType& mt, int32_t* rate, int32_t* channels) {
  const uint8_t* bytes = nullptr;
  uint32_t n = 0;
  if (!ConfigBytes(mt, &bytes, &n)) return false;
  Aux(AACADEC_REQ_NEW_CONFIG);
  engine_->copy_bytes(engine_, const_cast<uint8_t*>(bytes), n);
  if (!(Aux(AACADEC_REQ_STATUS) & AACADEC_STATUS_CONFIGURED)) return false;
  const aacadec_info* info = nullptr;
  if (Aux(AACADEC_REQ_INFO, &info, sizeof info) != 0 || !info) return false;
  *rate = info->config_sample_rate;
  *channels = info->config_channels;
  return true;
}

HRESULT CAACDecFilter::CheckInputType(const CMediaType* in) {
  if (!engine_ || !in || in->majortype != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
  const WAVEFORMATEX* w = Wave(*in);
  if (!w || w->nChannels > 64) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!(in->subtype == MEDIASUBTYPE_AAC || in->subtype == MEDIASUBTYPE_AAC_A106 || in->subtype == MEDIASUBTYPE_AAC_0278 ||
        in->subtype == MEDIASUBTYPE_MP4A))
    return VFW_E_TYPE_NOT_ACCEPTED;
  const uint8_t* bytes = nullptr;
  uint32_t n = 0;
  // Checking a type with configuration bytes also loads them into the engine. Both the configured
  // rate and the header's rate must be in the table; a type without such bytes is judged by the
  // header alone.
  if (ConfigBytes(*in, &bytes, &n)) {
    CAutoLock l(&lock_);
    int32_t rate = 0, channels = 0;
    if (!Configure(*in, &rate, &channels)) return VFW_E_INVALIDMEDIATYPE;
    if (!KnownRate(rate)) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (!KnownRate(w->nSamplesPerSec)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CAACDecFilter::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  // There is exactly one output type, the one wfx_ describes, so the downstream filter can take it
  // or refuse it but not choose another.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  const WAVEFORMATEX w = OutputFormat();
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&MEDIASUBTYPE_PCM);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  mt->SetSampleSize(kAACDecSampleBytes);
  mt->SetTemporalCompression(FALSE);
  if (w.nChannels < 3) {
    if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&w), sizeof w)) return E_OUTOFMEMORY;
    return S_OK;
  }
  WAVEFORMATEXTENSIBLE x{};
  x.Format = w;
  x.Samples.wValidBitsPerSample = 16;
  x.dwChannelMask = AACDecChannelMask(w.nChannels);
  x.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&x), sizeof x)) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT CAACDecFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  HRESULT hr = CheckInputType(in);
  if (hr != S_OK) return hr;
  // Until the input is connected there is no output format to compare with, so a good input is
  // enough. After that the output must equal the single offered type.
  if (!m_pInput || !m_pInput->IsConnected()) return S_OK;
  CMediaType offered;
  if (GetMediaType(0, &offered) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  return offered == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAACDecFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  request->cBuffers = 1;
  // 32768 bytes hold 2048 frames of 8 channels at 16 bits. With a single buffer, a sample must be
  // released before the next one is requested, which Deliver takes care to do.
  request->cbBuffer = kAACDecSampleBytes;
  request->cbAlign = 16;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cBuffers < 1 || actual.cbBuffer < static_cast<LONG>(kAACDecSampleBytes)) return E_FAIL;
  return S_OK;
}

// For the output, notes the connected format in current_, which Receive compares decoded blocks
// with. For the input, works out the output format from the header and then, if the engine accepts
// the configuration bytes, from those.
HRESULT CAACDecFilter::SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) {
  const WAVEFORMATEX* w = Wave(*mt);
  if (!w) return S_OK;
  if (dir == PINDIR_OUTPUT) {
    CAutoLock l(&lock_);
    current_.channels = w->nChannels;
    current_.sample_rate = static_cast<int32_t>(w->nSamplesPerSec);
    return S_OK;
  }
  bool changed;
  {
    CAutoLock l(&lock_);
    stream_rate_ = static_cast<int32_t>(w->nSamplesPerSec);
    changed = ComputeFormat(w->nChannels, stream_rate_);
    int32_t rate = 0, channels = 0;
    if (engine_ && Configure(*mt, &rate, &channels)) {
      // Kept before the doubling below, because Receive passes this rate to the engine when it
      // starts the stream. For a mono configuration at 24000 Hz it stays 24000 while the output is
      // announced as 48000 Hz stereo.
      stream_rate_ = rate;
      // A low configured rate may carry SBR (twice the rate) and PS (stereo from mono).
      if (rate < 32000) {
        rate *= 2;
        if (channels == 1) channels = 2;
      }
      // ComputeFormat stands first so that it runs even when the header has already changed the
      // format.
      changed = ComputeFormat(channels, rate) || changed;
    }
  }
  // A stopped graph can reconnect the output with the new type. A running one cannot, so the flag
  // makes Deliver attach the type to the next sample. The lock is released before Reconnect is
  // called.
  if (changed && m_pOutput && m_pOutput->IsConnected()) {
    if (IsStopped()) {
      if (m_pGraph) m_pGraph->Reconnect(m_pOutput);
    } else {
      CAutoLock l(&lock_);
      format_change_ = true;
    }
  }
  return S_OK;
}

HRESULT CAACDecFilter::StartStreaming() {
  CAutoLock l(&lock_);
  format_change_ = false;
  running_ = 0;
  // The engine is started by the first sample with data, not here, because the stream kind is read
  // from that sample's first byte.
  reinit_ = true;
  return S_OK;
}

HRESULT CAACDecFilter::StopStreaming() {
  // Receive holds this lock through its whole decode loop, so taking it here waits for a block in
  // progress to finish.
  CAutoLock l(&lock_);
  return S_OK;
}

void CAACDecFilter::DeliveryChanged(int32_t delivery) {
  CAutoLock l(&lock_);
  delivery_ = delivery;
  // Only the step from stereo to one channel is made here. Going back to both leaves wfx_ as it is
  // until ComputeFormat is called again.
  if (wfx_.nChannels == 2 && delivery != 0) {
    ComputeFormat(1, static_cast<int>(wfx_.nSamplesPerSec));
    format_change_ = true;
  }
}

void CAACDecFilter::BitDepthChanged(int32_t depth) {
  CAutoLock l(&lock_);
  // The samples stay 16-bit whatever the depth; the flag only makes the next delivered sample
  // carry its media type again.
  if (depth != bit_depth_) format_change_ = true;
  bit_depth_ = depth;
}

// Decodes one input sample into as many output samples as it yields. A media type attached to the
// sample is dealt with first, before lock_ is taken for the decoding. That lock must be
// re-entrant: Deliver calls GetMediaType, and OutputFormat locks it again on the same thread.
HRESULT CAACDecFilter::Receive(IMediaSample* sample) {
  {
    AM_MEDIA_TYPE* attached = nullptr;
    if (engine_ && sample->GetMediaType(&attached) == S_OK && attached) {
      CMediaType mt;
      // Set makes a copy, so the attached type can be freed right after it.
      const bool ok = SUCCEEDED(mt.Set(*attached));
      DeleteMediaType(attached);
      if (ok && CheckInputType(&mt) == S_OK) {
        m_pInput->SetMediaType(&mt);
        CAutoLock l(&lock_);
        if (!IsStopped()) reinit_ = true;
      }
    }
  }
  CAutoLock l(&lock_);
  if (!engine_) return S_OK;
  REFERENCE_TIME t0 = 0, t1 = 0;
  // A sample with a time sets the clock; one without goes on from the end of the last delivered
  // block.
  if (SUCCEEDED(sample->GetTime(&t0, &t1))) running_ = t0;
  BYTE* data = nullptr;
  const LONG length = sample->GetActualDataLength();
  if (length <= 0 || FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  if (reinit_) {
    int32_t record[32];
    // Fields not set below are left at -1. An ADTS frame starts with a sync word whose first byte
    // is 0xFF, and that tells it from raw access units. If the engine refuses the start, reinit_
    // stays set and the next sample tries again.
    std::memset(record, 0xFF, sizeof record);
    record[0] = data[0] == 0xFF ? AACADEC_STREAM_ADTS : AACADEC_STREAM_RAW;
    record[2] = stream_rate_;
    record[17] = 2;
    record[18] = 1;
    if (Aux(AACADEC_REQ_START, record, sizeof record) == 0) reinit_ = false;
  }
  const uint32_t n = static_cast<uint32_t>(length);
  uint32_t used = 0;
  // Each turn lends the engine one output buffer and offers it the input not yet taken. After the
  // input is used up the turns go on with 0 bytes, to fetch blocks the engine still has, until one
  // writes nothing.
  for (;;) {
    IMediaSample* out = nullptr;
    if (FAILED(m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0)) || !out) break;
    BYTE* buffer = nullptr;
    out->GetPointer(&buffer);
    // The engine gets the address of this record and its byte count is read after copy_bytes, so
    // it must outlive that call. Both results are capped below, by the input left and by the
    // buffer's size.
    aacadec_output o{buffer, static_cast<uint32_t>(std::max<LONG>(out->GetSize(), 0))};
    Aux(AACADEC_REQ_OUTPUT, &o, sizeof o);
    const uint32_t took = engine_->copy_bytes(engine_, data + used, n - used);
    used += std::min(took, n - used);
    const uint32_t written = std::min<uint32_t>(o.bytes, static_cast<uint32_t>(std::max<LONG>(out->GetSize(), 0)));
    // The record goes with the block: the filter's own copy, never the engine's memory.
    aacadec_info block = current_;
    bool expand = false;
    if (written > 0 && took > 0) {
      const aacadec_info* info = nullptr;
      if (Aux(AACADEC_REQ_INFO, &info, sizeof info) == 0 && info) {
        block = *info;
        const int out_rate = static_cast<int>(wfx_.nSamplesPerSec), out_channels = wfx_.nChannels;
        // SetMediaType may have announced twice the rate or stereo in expectation of SBR and PS. A
        // block that comes out at half of either is doubled to fit, so the output format need not
        // change in mid-stream.
        if (2 * block.sample_rate == out_rate || 2 * block.channels == out_channels) {
          expand = true;
        } else if (block.sample_rate == current_.sample_rate && block.channels == current_.channels) {
          // the format in force
        } else {
          ComputeFormat(block.channels, block.sample_rate);
          format_change_ = true;
          current_ = block;
        }
      }
    }
    block.block_bytes = static_cast<int32_t>(written);
    if (expand && written > 0) {
      // Doubling into the scratch buffers: rate (each frame twice), channels (each sample
      // twice), or both.
      const int c = std::max(block.channels, 1), big_c = wfx_.nChannels;
      const int s = block.sample_rate, big_s = static_cast<int>(wfx_.nSamplesPerSec);
      scratch_.assign(buffer, buffer + written);
      const size_t frames = written / (2u * c);
      const auto* in = reinterpret_cast<const int16_t*>(scratch_.data());
      // With 24000 Hz mono announced as 48000 Hz stereo both are true, and 2048 bytes become 8192.
      // Mono at the full rate doubles only the channels, and stereo at half the rate only the
      // frames.
      const bool rate = c == big_c || s != big_s;
      const bool chans = c != big_c;
      expanded_.clear();
      expanded_.reserve(written * (rate ? 2 : 1) * (chans ? 2 : 1));
      auto put = [&](int16_t v) {
        expanded_.push_back(static_cast<uint8_t>(v & 0xFF));
        expanded_.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
      };
      for (size_t f = 0; f < frames; ++f) {
        for (int r = 0; r < (rate ? 2 : 1); ++r)
          for (int k = 0; k < c; ++k) {
            put(in[f * c + k]);
            if (chans) put(in[f * c + k]);
          }
      }
      block.block_bytes = static_cast<int32_t>(expanded_.size());
      // The block keeps its decoded rate and sample count, so Deliver still computes the true
      // duration: 1024 samples at 24000 Hz last 426667 units, however many frames were written.
      Deliver(out, &expanded_, static_cast<uint32_t>(expanded_.size()), block);
    } else {
      Deliver(out, nullptr, written, block);
    }
    if (used >= n && written == 0) break;
    // A call that took nothing and wrote nothing would be repeated for ever.
    if (took == 0 && written == 0) break;
  }
  return S_OK;
}

// Takes over the caller's reference to the sample and releases it on every path, also when there
// is nothing to send. Data not expanded is already in the sample's buffer and goes out in one
// piece; expanded data is copied in, using more samples if needed. Expects lock_ to be held, as it
// moves running_ and clears format_change_.
void CAACDecFilter::Deliver(IMediaSample* sample, std::vector<uint8_t>* expanded, uint32_t bytes,
                            const aacadec_info& info) {
  if (bytes == 0 || info.sample_rate <= 0) {
    sample->Release();
    return;
  }
  const REFERENCE_TIME start = running_;
  // MulDiv's rounding: 1024 samples at 44100 Hz are 232200 units.
  const REFERENCE_TIME stop = start + llMulDiv(info.samples, 10000000, info.sample_rate, info.sample_rate / 2);
  running_ = stop;
  const int channels = std::max(info.channels, 1);
  const bool reduce = delivery_ != 0 && info.channels == 2 && !expanded;
  const uint32_t capacity = static_cast<uint32_t>(std::max<LONG>(sample->GetSize(), 0));
  const uint32_t frame_bytes = expanded ? 2u * std::max<WORD>(wfx_.nChannels, 1) : 2u * channels;
  const uint32_t total_frames = std::max<uint32_t>(bytes / frame_bytes, 1);
  uint32_t done = 0;
  IMediaSample* s = sample;
  while (done < bytes && s) {
    BYTE* buffer = nullptr;
    s->GetPointer(&buffer);
    uint32_t chunk = bytes - done;
    if (expanded) {
      // An expanded block larger than a sample goes out in consecutive samples.
      chunk = std::min(chunk, capacity / frame_bytes * frame_bytes);
      std::memcpy(buffer, expanded->data() + done, chunk);
    }
    uint32_t actual = chunk;
    if (reduce) {
      auto* p = reinterpret_cast<int16_t*>(buffer);
      const uint32_t frames = chunk / 4;
      const int pick = delivery_ == 1 ? 0 : 1;
      // Works in place because the source index 2 * f + pick is never below f, so no sample is
      // overwritten before it is read. 4096 bytes of stereo become 2048 of mono.
      for (uint32_t f = 0; f < frames; ++f) p[f] = p[2 * f + pick];
      actual = chunk / 2;
    }
    const REFERENCE_TIME t0 = start + (stop - start) * (done / frame_bytes) / total_frames;
    REFERENCE_TIME t1 = start + (stop - start) * ((done + chunk) / frame_bytes) / total_frames;
    // The last piece ends exactly at the block's end, so the division's rounding leaves no gap
    // before the next block.
    if (done + chunk >= bytes) t1 = stop;
    REFERENCE_TIME a = t0, b = t1;
    s->SetTime(&a, &b);
    s->SetSyncPoint(TRUE);
    s->SetActualDataLength(static_cast<LONG>(actual));
    // Must come before the sample is delivered, since the new type has to arrive with the first
    // data that uses it.
    if (format_change_) {
      CMediaType mt;
      if (GetMediaType(0, &mt) == S_OK) {
        m_pOutput->SetMediaType(&mt);
        s->SetMediaType(&mt);
      }
      format_change_ = false;
    }
    m_pOutput->Deliver(s);
    // Released before another buffer is requested: the allocator may own just one, and the request
    // would wait for it for ever.
    s->Release();
    s = nullptr;
    done += chunk;
    // A sample too small for one frame gives a chunk of 0, and without this exit the loop would
    // never advance.
    if (chunk == 0) break;
    if (done < bytes && FAILED(m_pOutput->GetDeliveryBuffer(&s, nullptr, nullptr, 0))) s = nullptr;
  }
  if (s) s->Release();
}
