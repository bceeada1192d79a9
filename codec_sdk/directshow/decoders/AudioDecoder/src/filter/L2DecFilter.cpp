/*
 * Decodes MPEG audio, AC-3, LPCM and AES3 samples to PCM, or packs AC-3 frames into S/PDIF bursts,
 * inside a DirectShow filter with one input and one output pin. The pins hand their work to the
 * filter: the connected input type becomes in_, the accepted output type becomes out_, and the two
 * steer the decoding stages. A sample comes in through Receive, is unwrapped from PES where
 * needed, passes through the stage of its kind and leaves by Deliver, which stamps and releases
 * it. Incomplete AC-3, LPCM and AES3 input waits in input_acc_ for the next sample. The receive
 * lock guards the streaming state and the filter lock the state changes; code that needs both
 * takes the filter lock first.
 */
#include "L2DecFilter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "FilterFrame.h"
#include "FilterModule.h"
#include "L2DecModule.h"
#include "com/api.h"

namespace {

// Size of the decode buffer, of the mix buffer and of the one output buffer asked of the
// allocator. The stages cut their parts so that the result fits it: 524288 bytes hold 131072
// frames of 16-bit stereo.
constexpr size_t kBufferBytes = 0x80000;
// One S/PDIF burst spans the 1536 samples of an AC-3 frame as 16-bit stereo: 1536 x 2 x 2 = 6144
// bytes.
constexpr long kSpdifBytes = 6144;
// These three subtypes follow the wave-format scheme: the format tag in the first field, a fixed
// rest.
constexpr GUID kSubtypeAc3Tag = {0x00002000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kSubtypeMp3 = {0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MEDIASUBTYPE_MPEG1AudioPayload_ = {0x00000050, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const char16_t kFilterName[] = u"Korvane (Zandu) Layer II Audio Decoder";

bool IsMpegSubtype(const GUID& s) {
  return s == MEDIASUBTYPE_MPEG1Audio || s == MEDIASUBTYPE_MPEG1AudioPayload_ || s == MEDIASUBTYPE_MPEG2_AUDIO ||
         s == MEDIASUBTYPE_MPEG1Packet;
}

// Null unless the format block can hold a whole WAVEFORMATEX, so callers may read the fields after
// one test. The result points into `mt` and lives no longer than its block. The format type is not
// looked at here; SetInputType tests it first.
const WAVEFORMATEX* Wave(const CMediaType* mt) {
  if (!mt->Format() || mt->FormatLength() < sizeof(WAVEFORMATEX)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt->Format());
}

// Output layout code of a channel count (the mixer's and the AC-3 stage's).
int32_t OutputConfig(int channels, bool ac3) {
  // Six channels is the one count whose code depends on the stage: 16 for AC-3, 7 for the mixer.
  // Two channels, and counts not listed, take the default 1.
  switch (channels) {
    case 1: return 0;
    case 3: return 2;
    case 4: return 5;
    case 5: return 6;
    case 6: return ac3 ? 16 : 7;
    case 7: return 8;
    case 8: return 9;
    default: return 1;
  }
}

// The same codes as OutputConfig gives without AC-3, for example 6 channels to 7. Entry 0 just
// fills the table, as the range test keeps it from being read.
int InputLayout(int channels) {
  static const int kLayout[9] = {1, 0, 1, 2, 5, 6, 7, 8, 9};
  return channels >= 1 && channels <= 8 ? kLayout[channels] : 1;
}

// The wave-format rule of the offered types.
void FillWave(CMediaType* mt, int tag_spdif, int channels, int bits, int rate, uint32_t mask, int valid) {
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&MEDIASUBTYPE_PCM);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  mt->SetTemporalCompression(FALSE);
  // The block has the extensible size for plain PCM and S/PDIF too; there cbSize 0 marks the extra
  // fields as not in use.
  auto* w = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mt->AllocFormatBuffer(sizeof(WAVEFORMATEXTENSIBLE)));
  if (!w) return;
  std::memset(w, 0, sizeof(*w));
  WAVEFORMATEX& f = w->Format;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.wBitsPerSample = static_cast<WORD>(bits);
  // Six channels of 32 bits make 6 * 32 / 8 = 24 bytes a frame, and at 48000 Hz 1152000 bytes a
  // second.
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = static_cast<DWORD>(rate) * f.nBlockAlign;
  if (tag_spdif) {
    f.wFormatTag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
    f.cbSize = 0;
  } else if (channels > 2 || bits > 16) {
    // Plain PCM has no room for speaker positions or a valid-bit count, so more than two channels
    // or 16 bits need the extensible form. Its cbSize of 22 is what follows the WAVEFORMATEX: 2
    // bytes of samples, 4 of mask, 16 of GUID.
    f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.cbSize = 22;
    // A `valid` of 0 means that the whole container carries signal.
    w->Samples.wValidBitsPerSample = static_cast<WORD>(valid ? valid : bits);
    w->dwChannelMask = mask;
    w->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  } else {
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.cbSize = 0;
  }
  // StartStreaming compares this size with the allocator's buffer and refuses to start if the
  // buffer is smaller.
  mt->SetSampleSize(tag_spdif ? kSpdifBytes : static_cast<ULONG>(kBufferBytes));
}

// Samples to units of 100 ns, rounded to nearest by adding half the rate before the division: 1536
// samples at 48000 Hz give 320000, or 32 ms. A rate of zero gives 0 instead of a division by zero.
int64_t Duration(int64_t samples, int rate) { return rate > 0 ? llMulDiv(samples, 10000000, rate, rate / 2) : 0; }

}  // namespace

// --- input pin -------------------------------------------------------------------------------

CL2DecInputPin::CL2DecInputPin(CL2DecFilter* f, HRESULT* phr)
    : CBaseInputPin("L2Dec input", f, f->FilterLock(), phr, u"MPEG \\ LPCM \\ AES3 In"), filter_(f) {}

HRESULT CL2DecInputPin::CheckMediaType(const CMediaType* mt) {
  const HRESULT hr = filter_->CheckInputType(mt);
  if (hr != S_OK) return hr;
  return S_OK;
}

// The type can still be refused here after CheckMediaType passed it: SetInputType turns AC-3 down
// unless the spdif parameter is 1.
HRESULT CL2DecInputPin::SetMediaType(const CMediaType* mt) {
  const HRESULT hr = CBasePin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return filter_->SetInputType(mt);
}

HRESULT CL2DecInputPin::CompleteConnect(IPin* pin) {
  const HRESULT hr = filter_->CompleteInput();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(pin);
}

// The lock is held for the whole sample, so a stop or the end of a flush waits until the stage has
// finished. The base call has to come first: it fills the sample properties that ProcessSample
// reads through Props(), and a result other than S_OK, as during a flush, keeps the sample out of
// the stages.
HRESULT CL2DecInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(filter_->ReceiveLock());
  const HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return filter_->ProcessSample(sample);
}

// Taking the receive lock puts the end of stream behind a sample still being processed, whose
// output must go out first.
HRESULT CL2DecInputPin::EndOfStream() {
  CAutoLock lock(filter_->ReceiveLock());
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return filter_->DoEndOfStream();
}

// Takes the filter lock and not the receive lock: a Receive blocked downstream may be holding that
// one, and the flush passed on below is what frees it. The base call comes first so that new
// samples are already refused by then.
HRESULT CL2DecInputPin::BeginFlush() {
  CAutoLock lock(filter_->FilterLock());
  if (!IsConnected() || !filter_->Output()->IsConnected()) return VFW_E_NOT_CONNECTED;
  const HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return filter_->Output()->DeliverBeginFlush();
}

HRESULT CL2DecInputPin::EndFlush() {
  CAutoLock lock(filter_->FilterLock());
  if (!IsConnected() || !filter_->Output()->IsConnected()) return VFW_E_NOT_CONNECTED;
  // Held data is dropped and the flush ended downstream before the base call opens the pin again;
  // otherwise new samples could join leftovers from before the flush.
  const HRESULT hr = filter_->DoEndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

HRESULT CL2DecInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  {
    // The lock covers just the rate, which the streaming thread shares, and is released before the
    // call goes downstream.
    CAutoLock lock(filter_->ReceiveLock());
    filter_->SetSegmentRate(rate);
  }
  return filter_->Output()->DeliverNewSegment(start, stop, rate);
}

// --- output pin ------------------------------------------------------------------------------

CL2DecOutputPin::CL2DecOutputPin(CL2DecFilter* f, HRESULT* phr)
    : CBaseOutputPin("L2Dec output", f, f->FilterLock(), phr, u"PCM Out"), filter_(f) {}

CL2DecOutputPin::~CL2DecOutputPin() { delete position_; }

HRESULT CL2DecOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
    if (!ppv) return E_POINTER;
    // Made at the first request and kept until the pin goes, so later queries reach the same
    // object. It passes position and seeking calls upstream through the input pin. If its
    // construction fails it is deleted again, and the next query makes a new attempt.
    if (!position_) {
      HRESULT hr = S_OK;
      position_ = new (std::nothrow) CPosPassThru("L2Dec pass-through", static_cast<IPin*>(this), &hr, filter_->Input());
      if (!position_) return E_OUTOFMEMORY;
      if (FAILED(hr)) {
        delete position_;
        position_ = nullptr;
        return hr;
      }
    }
    // The pin is the object's outer unknown, so the query must go to the non-delegating form; the
    // plain one would come back to this pin.
    return position_->NonDelegatingQueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Accepts whatever is proposed once the input is connected; the fields are examined in
// SetOutputType, which can still refuse.
HRESULT CL2DecOutputPin::CheckMediaType(const CMediaType*) { return filter_->InputConnected() ? S_OK : E_INVALIDARG; }

HRESULT CL2DecOutputPin::SetMediaType(const CMediaType* mt) {
  const HRESULT hr = CBasePin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return filter_->SetOutputType(mt);
}

HRESULT CL2DecOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (!filter_->InputConnected()) return VFW_S_NO_MORE_ITEMS;
  return filter_->OfferedOutputType(position, mt);
}

HRESULT CL2DecOutputPin::DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* r) {
  return filter_->DecideBufferSize(a, r);
}

HRESULT CL2DecOutputPin::CheckConnect(IPin* pin) {
  // The input has to be connected first, because the offered output type is derived from in_.
  if (!filter_->InputConnected()) return E_UNEXPECTED;
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CL2DecOutputPin::CompleteConnect(IPin* pin) {
  const HRESULT hr = filter_->CompleteOutput();
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(pin);
}

// Quality messages are handed to the upstream pin with this filter named as the sender. The
// pointer got from the query holds a reference, released after the call.
HRESULT CL2DecOutputPin::Notify(IBaseFilter*, Quality q) {
  IPin* up = filter_->Input()->GetConnected();
  if (!up) return VFW_E_NOT_FOUND;
  IQualityControl* qc = nullptr;
  if (FAILED(up->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&qc)))) return VFW_E_NOT_FOUND;
  const HRESULT hr = qc->Notify(static_cast<IBaseFilter*>(filter_), q);
  qc->Release();
  return hr;
}

// --- filter ----------------------------------------------------------------------------------

CUnknown* CL2DecFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  if (!phr) return nullptr;
  auto* f = new (std::nothrow) CL2DecFilter(outer, phr);
  // Failures of the base constructor are reported through `phr` with a non-null object returned,
  // so a caller must look at both.
  if (!f) *phr = E_OUTOFMEMORY;
  return f;
}

CL2DecFilter::CL2DecFilter(IUnknown* outer, HRESULT* phr)
    : CBaseFilter("L2Dec filter", outer, &filter_lock_, CLSID_L2DecFilter, phr),
      params_(this, GetOwner()),
      decode_buf_(new uint8_t[kBufferBytes]),
      mix_buf_(new uint8_t[kBufferBytes]) {
  const std::u16string key = FilterFrameHostKey("Software\\Korvane (Zandu)\\Korvane (Zandu) Layer II Audio Decoder\\");
  if (!key.empty()) params_.LoadFromRegistry(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(key.c_str()), TRUE);
  // Set after the load, so that a value stored in the registry does not replace it.
  params_.Force(l2dec_id::ac3_spdif_output, 1);
}

CL2DecFilter::~CL2DecFilter() {
  // The pins belong to the filter. Both pointers are null if GetPin was never called, which delete
  // accepts.
  delete input_;
  delete output_;
  const std::u16string key = FilterFrameHostKey("Software\\Korvane (Zandu)\\Korvane (Zandu) Layer II Audio Decoder\\");
  if (!key.empty()) params_.SaveToRegistry(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(key.c_str()), TRUE);
}

HRESULT CL2DecFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  if (riid == IID_IModuleConfig) return GetInterface(static_cast<IModuleConfig*>(&params_), ppv);
  if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(&params_), ppv);
  // IPersist is answered by the parameter object, ahead of the base class, which would offer the
  // filter's own. The step through IPersistStream picks which base is meant.
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(static_cast<IPersistStream*>(&params_)), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CL2DecFilter::GetPages(CAUUID* pages) {
  const FilterModuleDesc& d = L2DecModuleDesc();
  return FilterFrameGetPages(d.table, d.count, pages);
}

CBasePin* CL2DecFilter::GetPin(int n) {
  // The pins are made together at the first request, so output_ exists whenever input_ does. If
  // the second cannot be made the first is removed again, which keeps that rule and lets a later
  // call retry. Pause and Stop call GetPin(0) before they use either pointer.
  if (!input_) {
    HRESULT hr = S_OK;
    input_ = new (std::nothrow) CL2DecInputPin(this, &hr);
    if (!input_) return nullptr;
    output_ = new (std::nothrow) CL2DecOutputPin(this, &hr);
    if (!output_) {
      delete input_;
      input_ = nullptr;
      return nullptr;
    }
  }
  if (n == 0) return input_;
  if (n == 1) return output_;
  return nullptr;
}

HRESULT CL2DecFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!id) return E_POINTER;
  const std::u16string_view name(reinterpret_cast<const char16_t*>(id));
  CBasePin* p = name == u"In" ? GetPin(0) : (name == u"Out" ? GetPin(1) : nullptr);
  if (!p) return VFW_E_NOT_FOUND;
  *pin = p;
  // The caller receives a reference of its own and must release it.
  p->AddRef();
  return S_OK;
}

HRESULT CL2DecFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::memset(info->achName, 0, sizeof(info->achName));
  // At most 127 characters are copied, which leaves the last of the 128 zero as the terminator.
  const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(kFilterName), 127);
  std::memcpy(info->achName, kFilterName, n * sizeof(char16_t));
  info->pGraph = m_pGraph;
  // The graph pointer is handed out with a reference for the caller to release; it may be null
  // while the filter is in no graph.
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CL2DecFilter::QueryVendorInfo(LPWSTR* info) {
  return FilterVendorInfo(info);
}

bool CL2DecFilter::InputConnected() const { return input_ && input_->IsConnected(); }

// The input types this filter takes.
HRESULT CL2DecFilter::CheckInputType(const CMediaType* mt) {
  if (!mt) return E_POINTER;
  const WAVEFORMATEX* w = Wave(mt);
  if (!mt->Format() || mt->FormatLength() == 0) return VFW_E_INVALIDMEDIATYPE;
  const GUID& sub = *mt->Subtype();
  // A block with a full wave header is judged by its tag and fields as well; a shorter one leaves
  // the subtype alone to decide.
  if (w) {
    if (sub == kSubtypeMp3 || w->wFormatTag == WAVE_FORMAT_MPEGLAYER3 || w->nChannels == 0) return VFW_E_INVALIDMEDIATYPE;
    // The layer field is read when both the length and cbSize (22 bytes beyond the WAVEFORMATEX)
    // say that it is there. The layers are flags 1, 2 and 4, so a value above 2 includes Layer III
    // or a combination.
    if (mt->FormatLength() == sizeof(MPEG1WAVEFORMAT) && w->cbSize == 22 &&
        reinterpret_cast<const MPEG1WAVEFORMAT*>(w)->fwHeadLayer > 2)
      return VFW_E_INVALIDMEDIATYPE;
  } else if (sub == kSubtypeMp3) {
    return VFW_E_INVALIDMEDIATYPE;
  }
  const WORD tag = w ? w->wFormatTag : 0;
  // The subtype or the format tag is enough to recognise AC-3 and MPEG; LPCM and AES3 are known by
  // subtype alone.
  const bool ac3 = sub == MEDIASUBTYPE_DOLBY_AC3 || tag == 0x2000;
  const bool lpcm = sub == MEDIASUBTYPE_DVD_LPCM_AUDIO, aes3 = sub == MEDIASUBTYPE_L2DecAES3;
  const bool mpeg = IsMpegSubtype(sub) || tag == WAVE_FORMAT_MPEG;
  if (!ac3 && !lpcm && !aes3 && !mpeg) return VFW_E_INVALIDSUBTYPE;
  if (!w) return S_OK;  // a default format takes its place (SetInputType)
  const DWORD rate = w->nSamplesPerSec;
  if (sub == MEDIASUBTYPE_MPEG1Audio || sub == MEDIASUBTYPE_MPEG1AudioPayload_ || tag == WAVE_FORMAT_MPEG) {
    static const DWORD kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates)) return E_INVALIDARG;
  } else if (lpcm) {
    if ((rate != 48000 && rate != 96000) || (w->wBitsPerSample != 16 && w->wBitsPerSample != 20 && w->wBitsPerSample != 24) ||
        w->nChannels < 1 || w->nChannels > 8)
      return E_INVALIDARG;
  } else if (aes3) {
    if (rate != 48000 || (w->wBitsPerSample != 16 && w->wBitsPerSample != 20 && w->wBitsPerSample != 24) ||
        w->nChannels < 1 || w->nChannels > 16)
      return E_INVALIDARG;
  }
  return S_OK;
}

// The input description from a connected type.
HRESULT CL2DecFilter::SetInputType(const CMediaType* mt) {
  const GUID& sub = *mt->Subtype();
  WAVEFORMATEX def{};
  // The block is read as a wave header when the format type says so and it is long enough.
  // Otherwise the defaults below, 16 bits and two channels, describe the stream until its own
  // headers are read.
  const WAVEFORMATEX* w = *mt->FormatType() == FORMAT_WaveFormatEx ? Wave(mt) : nullptr;
  if (!w) {
    def.wBitsPerSample = 16;
    def.nChannels = 2;
    if (IsMpegSubtype(sub)) {
      def.wFormatTag = WAVE_FORMAT_MPEG;
      def.nSamplesPerSec = 44100;
    } else if (sub == MEDIASUBTYPE_DVD_LPCM_AUDIO || sub == MEDIASUBTYPE_L2DecAES3) {
      def.nSamplesPerSec = 48000;
    } else if (sub == MEDIASUBTYPE_DOLBY_AC3 || sub == kSubtypeAc3Tag) {
      def.wFormatTag = 0x2000;
      def.nSamplesPerSec = 44100;
    } else {
      return VFW_E_INVALIDMEDIATYPE;
    }
    def.nAvgBytesPerSec = def.nSamplesPerSec * 2;
    w = &def;
  }
  InputDesc d;
  const bool ac3 = sub == MEDIASUBTYPE_DOLBY_AC3 || w->wFormatTag == 0x2000;
  if (ac3) {
    // AC-3 input depends on the spdif parameter: with a value other than 1 the connection is
    // refused.
    if (params_.Int(l2dec_id::spdif) != 1) return VFW_E_INVALIDMEDIATYPE;
    d.kind = kL2DecAc3;
  } else if (sub == MEDIASUBTYPE_DVD_LPCM_AUDIO) {
    d.kind = kL2DecLpcm;
  } else if (sub == MEDIASUBTYPE_L2DecAES3) {
    d.kind = kL2DecAes3;
  } else if (IsMpegSubtype(sub) || sub == MEDIASUBTYPE_MPEG1Payload || w->wFormatTag == WAVE_FORMAT_MPEG) {
    // The MPEG version follows from the rate: 44100 is kL2DecMpeg1, 22050 kL2DecMpeg2 and 11025
    // kL2DecMpeg25.
    d.kind = w->nSamplesPerSec >= 32000 ? kL2DecMpeg1 : (w->nSamplesPerSec >= 16000 ? kL2DecMpeg2 : kL2DecMpeg25);
  } else {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  d.channels = w->nChannels;
  d.rate = static_cast<int32_t>(w->nSamplesPerSec);
  d.bits = w->wBitsPerSample;
  // Bytes a second to kbit/s is times 8 over 1000, hence the division by 125: 48000 becomes 384.
  // The mask keeps the low 29 bits, the largest value whose eightfold still fits 32 bits.
  d.kbps = static_cast<int32_t>((w->nAvgBytesPerSec & 0x1FFFFFFF) / 125);
  if (d.kind == kL2DecAc3) {
    // A first guess from the channel count, in the numbering ProcessAc3 later fills from the frame
    // header, 1 + 2 * acmod + lfe. Six channels give 16, which is acmod 7 with the LFE; counts
    // outside 1 to 6 give 0.
    static const int32_t kConfig[7] = {0, 3, 5, 9, 13, 15, 16};
    d.ac3_config = d.channels >= 1 && d.channels <= 6 ? kConfig[d.channels] : 0;
  } else if (d.kind >= kL2DecMpeg1 && d.kind <= kL2DecMpeg25 && w->wFormatTag == WAVE_FORMAT_MPEG &&
             mt->FormatLength() >= sizeof(MPEG1WAVEFORMAT)) {
    const auto* m = reinterpret_cast<const MPEG1WAVEFORMAT*>(w);
    // Flags 1 and 2 equal the layer numbers, so they are taken over as they are; other values
    // leave the layer at 0.
    d.layer = m->fwHeadLayer == 1 || m->fwHeadLayer == 2 ? m->fwHeadLayer : 0;
    d.mpeg_mode = m->fwHeadMode == 1 ? 3 : (m->fwHeadMode == 2 ? 2 : (m->fwHeadMode == 4 ? 1 : 0));
  } else if (d.kind == kL2DecLpcm || d.kind == kL2DecAes3) {
    d.quantization = d.bits;
  }
  d.pes = *mt->Type() == MEDIATYPE_MPEG2_PES || *mt->Type() == MEDIATYPE_DVD_ENCRYPTED_PACK;
  // Assigned after the last check, so a refused type leaves the former description untouched.
  in_ = d;
  // No output type has been set yet, so the input's channel count serves until SetOutputType
  // replaces it.
  if (out_.channels == 0) out_.channels = d.channels;
  return S_OK;
}

// The one output type offered.
HRESULT CL2DecFilter::OfferedOutputType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (!mt) return E_POINTER;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  const int rate = in_.rate;
  // AC-3 is offered as S/PDIF whatever its channel count: the burst travels as 16-bit stereo at
  // the stream's rate.
  if (in_.kind == kL2DecAc3) {
    FillWave(mt, 1, 2, 16, rate, 0, 0);
    return S_OK;
  }
  const int bits = params_.Int(l2dec_id::bits_per_sample) == 1 ? 32 : 16;
  const int config = params_.Int(l2dec_id::output_channels_config);
  // Parameter values 1 and 2 force mono and stereo; other values keep the input's count, raised to
  // 1 if it is zero.
  const int channels = config == 1 ? 1 : (config == 2 ? 2 : std::max(1, in_.channels));
  uint32_t mask = 0x3;
  int valid = 0;
  if (in_.kind == kL2DecLpcm || in_.kind == kL2DecAes3) {
    mask = channels == 2 || channels == 4 ? 0x33 : (channels == 6 ? 0x3F : (channels == 8 ? 0x63F : 0x3));
  } else {
    // Speaker masks by channel count, with as many bits set as there are channels from 1 to 6: 4
    // channels give 0x33, front and back pairs. Entry 0 is not reached.
    static const uint32_t kMask[7] = {0x3, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F};
    mask = channels >= 1 && channels <= 6 ? kMask[channels] : 0x3;
    // SetOutputType demands exactly these 28 valid bits of a 32-bit extensible type for MPEG
    // input, so the two must change together.
    if (bits == 32) valid = 28;
  }
  FillWave(mt, 0, channels, bits, rate, mask, valid);
  return S_OK;
}

// The output description from an accepted type.
HRESULT CL2DecFilter::SetOutputType(const CMediaType* mt) {
  const WAVEFORMATEX* w = Wave(mt);
  if (!w) return VFW_E_INVALIDMEDIATYPE;
  if (in_.kind == kL2DecAc3 && w->nSamplesPerSec != 32000 && w->nSamplesPerSec != 44100 && w->nSamplesPerSec != 48000)
    return VFW_E_INVALIDMEDIATYPE;
  if (w->wBitsPerSample != 8 && w->wBitsPerSample != 16 && w->wBitsPerSample != 24 && w->wBitsPerSample != 32)
    return VFW_E_INVALIDMEDIATYPE;
  // The extension fields are read when both the tag and the block length vouch for them; otherwise
  // mask and valid bits stay 0.
  const bool ext = w->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mt->FormatLength() >= sizeof(WAVEFORMATEXTENSIBLE);
  const auto* x = ext ? reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(w) : nullptr;
  if (x && w->wBitsPerSample == 32 && in_.kind >= kL2DecMpeg1 && in_.kind <= kL2DecMpeg25 &&
      x->Samples.wValidBitsPerSample != 28)
    return VFW_E_INVALIDMEDIATYPE;
  if (w->nChannels == 0) return VFW_E_INVALIDMEDIATYPE;
  OutputDesc o;
  o.channels = w->nChannels;
  o.tag = w->wFormatTag;
  o.bits = w->wBitsPerSample;
  o.rate = static_cast<int32_t>(w->nSamplesPerSec);
  o.spdif = w->wFormatTag == WAVE_FORMAT_DOLBY_AC3_SPDIF;
  o.mask = x ? x->dwChannelMask : 0;
  o.valid_bits = x ? x->Samples.wValidBitsPerSample : 0;
  // The code depends on in_.kind, so the input description must be settled before an output type
  // is taken.
  o.config = OutputConfig(o.channels, in_.kind == kL2DecAc3);
  out_ = o;
  return S_OK;
}

HRESULT CL2DecFilter::CompleteInput() {
  // A new input type can change the type offered downstream, so an existing output connection is
  // made again, but just while the filter is stopped.
  if (output_ && output_->IsConnected() && m_State == State_Stopped && m_pGraph) m_pGraph->Reconnect(output_);
  PublishInput();
  return S_OK;
}

HRESULT CL2DecFilter::CompleteOutput() {
  PublishInput();
  return S_OK;
}

HRESULT CL2DecFilter::DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* r) {
  if (!a || !r) return E_POINTER;
  // Overrides the downstream request: one buffer, large enough for the biggest part a stage
  // delivers. With a single buffer the next request waits until downstream has returned the
  // previous sample.
  r->cBuffers = 1;
  r->cbBuffer = static_cast<LONG>(kBufferBytes);
  if (r->cbAlign <= 0) r->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = a->SetProperties(r, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant less than was asked, so the actual values are tested
  // too.
  if (actual.cBuffers < 1 || actual.cbBuffer < static_cast<LONG>(kBufferBytes)) return E_INVALIDARG;
  return S_OK;
}

// Copies the current input description to the parameter object. ProcessSample calls it before and
// after the stage, because frame headers read there can change in_.
void CL2DecFilter::PublishInput() {
  L2DecInputInfo i;
  i.stream_type = InputConnected() ? in_.kind : 0;
  i.mode = in_.layer;
  if (in_.kind == kL2DecAc3) {
    i.channel_config = in_.ac3_config;
  } else if (in_.kind >= kL2DecMpeg1 && in_.kind <= kL2DecMpeg25) {
    // The mask in the index keeps it within the four entries.
    static const int32_t kMpeg[4] = {17, 18, 19, 20};
    i.channel_config = kMpeg[in_.mpeg_mode & 3];
  }
  i.channels = in_.channels;
  i.bsid = in_.bsid;
  i.quantization = in_.quantization;
  i.sample_rate = in_.rate;
  i.bit_rate = in_.kbps;
  params_.PublishInput(i);
}

void CL2DecFilter::ReconnectInput() {
  if (input_ && input_->IsConnected() && m_pGraph) m_pGraph->Reconnect(input_);
}

void CL2DecFilter::ReconnectOutput() {
  if (output_ && output_->IsConnected() && m_pGraph) m_pGraph->Reconnect(output_);
}

void CL2DecFilter::ConfigureAc3() {
  static const int kCount[7] = {1, 2, 3, 3, 4, 4, 5};
  // Indexed by channel configuration, then by LFE off or on. Each row holds output positions, with
  // -1 for a slot the configuration does not use. With the LFE off, the sixth entry equals the
  // channel count and so lies past the last channel. With it on, the LFE goes ahead of the
  // surrounds: configuration 6 turns 3, 4, 5 into 4, 5, 3.
  static const int kRouting[7][2][6] = {
      {{-1, 0, -1, -1, -1, 1}, {-1, 0, -1, -1, -1, 1}}, {{0, -1, 1, -1, -1, 2}, {0, -1, 1, -1, -1, 2}},
      {{0, 2, 1, -1, -1, 3}, {0, 2, 1, -1, -1, 3}},     {{0, -1, 1, 2, -1, 3}, {0, -1, 1, 3, -1, 2}},
      {{0, 2, 1, 3, -1, 4}, {0, 2, 1, 4, -1, 3}},       {{0, -1, 1, 2, 3, 4}, {0, -1, 1, 3, 4, 2}},
      {{0, 2, 1, 3, 4, 5}, {0, 2, 1, 4, 5, 3}}};
  L2DecAc3Config c;
  // Reading the present configuration first preserves the fields that are not set below.
  ac3_.GetConfig(c);
  // The clamp keeps a parameter out of range from indexing past the two tables.
  const int cc = std::clamp(params_.Int(l2dec_id::channels_configuration), 0, 6);
  const int lfe = params_.Int(l2dec_id::lfe_channel) == 1 ? 1 : 0;
  c.output_bits = params_.Int(l2dec_id::bits_per_sample) == 1 ? 32 : 16;
  c.output_channels = kCount[cc] + lfe;
  c.lfe_output = lfe;
  c.output_mode = cc + 1;
  c.pcm_scale = params_.Real(l2dec_id::pcm_scale);
  c.stereo_mode = params_.Int(l2dec_id::stereo_mode);
  c.dual_mono_mode = params_.Int(l2dec_id::dual_mono_mode);
  std::memcpy(c.routing, kRouting[cc][lfe], sizeof(c.routing));
  c.karaoke_mode = params_.Int(l2dec_id::karaoke_mode);
  c.panning_mode = params_.Int(l2dec_id::panning_mode);
  c.compression_mode = params_.Int(l2dec_id::compression_mode);
  c.dcr_high = params_.Real(l2dec_id::dcr_high);
  c.dcr_low = params_.Real(l2dec_id::dcr_low);
  ac3_.Configure(c);
}

// Brings the stages to their starting state. Pause calls it when leaving the stopped state, with
// both locks held and before the pins go active.
HRESULT CL2DecFilter::StartStreaming() {
  delivery_stopped_.store(false);
  timing_.Reset();
  input_acc_.Clear();
  ac3_.Reset();
  ConfigureAc3();
  if (!mpeg_.Create()) return E_OUTOFMEMORY;
  // Starting values; ProcessLpcm replaces them from in_ and the parameters with each sample.
  lpcm_ = L2DecLpcmState{16, 16, 2};
  aes3_.Reset();
  aes3_out_.Clear();
  aes3_duration_ = 0;
  IMemAllocator* a = output_->OutputAllocator();
  ALLOCATOR_PROPERTIES p{};
  // A buffer smaller than the sample size of the agreed type could not take a full delivery, so
  // streaming does not start.
  if (!a || FAILED(a->GetProperties(&p)) || p.cbBuffer < static_cast<LONG>(output_->CurrentMediaType().GetSampleSize()))
    return E_OUTOFMEMORY;
  return S_OK;
}

void CL2DecFilter::StopStreaming() {
  input_acc_.Clear();
  timing_.expected = 0;
  mpeg_.Release();
  discontinuity_ = false;
}

HRESULT CL2DecFilter::Pause() {
  CAutoLock lock(&filter_lock_);
  HRESULT hr = S_OK;
  // Both pin pointers are used below, and this call creates them if nobody has asked for a pin
  // yet.
  GetPin(0);
  if (m_State == State_Paused) {
  } else if (!input_->IsConnected()) {
    // With no input connected, no end of stream can arrive from upstream, so it is sent from here
    // for downstream not to wait for data. eos_sent_ limits it to once until Stop clears it.
    if (output_->IsConnected() && !eos_sent_) {
      output_->DeliverEndOfStream();
      eos_sent_ = true;
    }
    m_State = State_Paused;
  } else if (!output_->IsConnected()) {
    m_State = State_Paused;
  } else {
    // Going from running to paused must keep the decoder state and held data, so the stages are
    // set up just when leaving the stopped state.
    if (m_State == State_Stopped) {
      CAutoLock receive(&receive_lock_);
      hr = StartStreaming();
    }
    // The base call activates the pins and lets samples in, so it follows the setup and is skipped
    // if that failed.
    if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
  }
  sample_skipped_.store(false);
  return hr;
}

HRESULT CL2DecFilter::Stop() {
  CAutoLock lock(&filter_lock_);
  if (m_State == State_Stopped) return S_OK;
  GetPin(0);
  if (input_->IsConnected() && output_->IsConnected()) {
    // The input goes inactive before the receive lock is taken. Getting the lock then waits for a
    // sample still in a stage, so StopStreaming does not clear data in use.
    input_->Inactive();
    CAutoLock receive(&receive_lock_);
    output_->Inactive();
    StopStreaming();
  }
  m_State = State_Stopped;
  eos_sent_ = false;
  return S_OK;
}

// A delivery buffer with the input sample's properties.
HRESULT CL2DecFilter::InitializeOutputSample(IMediaSample** out) {
  *out = nullptr;
  // These are the properties of the sample last passed to Receive. The buffer requests made while
  // it is processed share its flags and times; Deliver sets the final times.
  AM_SAMPLE2_PROPERTIES* props = input_->Props();
  DWORD flags = sample_skipped_.load() ? AM_GBF_PREVFRAMESKIPPED : 0;
  if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
  const bool times = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
  const bool stop_valid = (props->dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
  IMediaSample* s = nullptr;
  const HRESULT hr = output_->GetDeliveryBuffer(&s, times ? &props->tStart : nullptr,
                                                times && stop_valid ? &props->tStop : nullptr, flags);
  // A success code without a sample is turned into an error, so on success callers hold a sample.
  // They must give it to Deliver or release it.
  if (FAILED(hr) || !s) return FAILED(hr) ? hr : E_UNEXPECTED;
  if (props->dwSampleFlags & AM_SAMPLE_PREROLL) s->SetPreroll(TRUE);
  *out = s;
  return S_OK;
}

// Stamping and delivery.
HRESULT CL2DecFilter::Deliver(IMediaSample* s, int64_t duration, long size) {
  // Deliver takes over the caller's reference and releases it on both paths. Once downstream has
  // refused a sample, later ones are dropped with S_OK, so the stages go on consuming input until
  // a flush or a new start clears the flag.
  if (delivery_stopped_.load()) {
    s->Release();
    return S_OK;
  }
  s->SetSyncPoint(TRUE);
  s->SetActualDataLength(size);
  s->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
  HRESULT hr = S_OK;
  // An empty sample carries a type change or marks the end. It gets next_start as both of its
  // times and does not go through Stamp, so it takes up no time.
  if (duration == 0 && size == 0) {
    REFERENCE_TIME t = timing_.next_start;
    s->SetTime(&t, &t);
    output_->Deliver(s);
  } else {
    // Muting clears the data but still stamps and delivers the sample, so timing is unaffected.
    // Clearing comes late enough to cover PCM and S/PDIF bursts alike.
    if (params_.Int(l2dec_id::mute) == 1) {
      BYTE* p = nullptr;
      if (SUCCEEDED(s->GetPointer(&p)) && p) std::memset(p, 0, static_cast<size_t>(size));
    }
    int64_t start = 0, stop = 0;
    timing_.Stamp(duration, &start, &stop);
    REFERENCE_TIME a = start, b = stop;
    s->SetTime(&a, &b);
    hr = output_->Deliver(s);
    // Any result but S_OK stops delivery, S_FALSE included, which downstream pins use to say they
    // want no more data.
    if (hr != S_OK) delivery_stopped_.exchange(true);
  }
  // The mark belongs on the first sample after the break and is cleared once that one has gone
  // out.
  discontinuity_ = false;
  s->Release();
  return hr;
}

// A format change during streaming is announced by attaching the new type to a sample; this one is
// empty, so it carries nothing else.
HRESULT CL2DecFilter::DeliverTypeChange(const CMediaType& mt) {
  IMediaSample* s = nullptr;
  if (FAILED(InitializeOutputSample(&s))) return E_UNEXPECTED;
  s->SetMediaType(const_cast<CMediaType*>(&mt));
  return Deliver(s, 0, 0);
}

// The stream changed kind or format while streaming.
HRESULT CL2DecFilter::ReconnectForKind() {
  // The pins stay connected: downstream is asked whether it accepts the new type, and if so the
  // output pin takes it. The announcement waits for CompletePendingChange at the next sample that
  // reaches a stage. After a refusal the output type remains as it was.
  CMediaType mt;
  if (OfferedOutputType(0, &mt) != S_OK) return E_FAIL;
  IPin* down = output_->GetConnected();
  if (!down || down->QueryAccept(&mt) != S_OK) return E_FAIL;
  output_->TakeType(mt);
  type_change_pending_ = true;
  return S_OK;
}

void CL2DecFilter::CompletePendingChange() {
  if (!type_change_pending_) return;
  // Runs ahead of the stage, so the type sample precedes the first data of the new kind. out_ is
  // then refreshed from the type, and held bytes and the MPEG decoder are discarded because they
  // belong to the old kind.
  type_change_pending_ = false;
  const CMediaType mt = output_->CurrentMediaType();
  DeliverTypeChange(mt);
  SetOutputType(&mt);
  input_acc_.Clear();
  mpeg_.Release();
  mpeg_.Create();
}

bool CL2DecFilter::OfferRate(int rate) {
  // Works on a copy, so a refusal leaves the pin's type and out_ unchanged. Just the rate and the
  // bytes per second are altered: 48000 Hz with 4-byte frames gives 192000.
  CMediaType mt = output_->CurrentMediaType();
  auto* w = reinterpret_cast<WAVEFORMATEX*>(mt.Format());
  if (!w || mt.FormatLength() < sizeof(WAVEFORMATEX)) return false;
  w->nSamplesPerSec = static_cast<DWORD>(rate);
  w->nAvgBytesPerSec = static_cast<DWORD>(rate) * w->nBlockAlign;
  IPin* down = output_->GetConnected();
  if (!down || down->QueryAccept(&mt) != S_OK) return false;
  output_->TakeType(mt);
  DeliverTypeChange(mt);
  out_.rate = rate;
  return true;
}

// One input sample: preconditions, PES unwrapping, kind switches, then the kind's stage.
HRESULT CL2DecFilter::ProcessSample(IMediaSample* sample) {
  if (!sample || !output_->IsConnected() || !output_->OutputAllocator()) return S_OK;
  AM_SAMPLE2_PROPERTIES* props = input_->Props();
  // Samples that do not belong to the media stream are passed downstream undecoded.
  if (props->dwStreamId != AM_STREAM_MEDIA) return output_->Deliver(sample);
  // Bytes from the two sides of a gap do not belong together, so partial input and the MPEG and
  // AES3 state are dropped, and the next output sample will carry the mark.
  if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) {
    discontinuity_ = true;
    mpeg_.Reset();
    aes3_.Reset();
    input_acc_.Clear();
  }
  REFERENCE_TIME ts = 0, te = 0;
  // Needs a sync point with both start and stop time; GetTime answers with another success code
  // when the stop is absent, and the sample then leaves the timing alone.
  if (sample->IsSyncPoint() == S_OK && sample->GetTime(&ts, &te) == S_OK) timing_.expected = ts;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  const long length = sample->GetActualDataLength();
  if (length <= 0) return S_OK;
  const uint8_t* payload = data;
  size_t size = static_cast<size_t>(length);
  current_ = sample;
  // PES data can reveal a kind other than the connected one. in_ is then rewritten, a new output
  // type is proposed, and the sample that showed the change is not decoded. With kNone the whole
  // sample goes to the stage as it came.
  if (in_.pes) {
    const L2DecPesResult r = L2DecUnwrapPes(data, size);
    const bool mpeg_kind = in_.kind >= kL2DecMpeg1 && in_.kind <= kL2DecMpeg25;
    switch (r.kind) {
      case L2DecPesKind::kNone:
        break;
      case L2DecPesKind::kAc3:
        if (in_.kind != kL2DecAc3) {
          in_.kind = kL2DecAc3;
          // Provisional values for the type proposal; the rate is compared again when the first
          // frame header has been read.
          in_.channels = 6;
          in_.rate = 48000;
          ReconnectForKind();
          return S_OK;
        }
        payload = r.payload, size = r.size;
        break;
      case L2DecPesKind::kLpcm:
        if (in_.kind != kL2DecLpcm) {
          in_.kind = kL2DecLpcm;
          in_.channels = r.lpcm_channels, in_.rate = r.lpcm_rate, in_.bits = in_.quantization = r.lpcm_bits;
          ReconnectForKind();
          return S_OK;
        }
        if (r.lpcm_bits != in_.bits || r.lpcm_rate != in_.rate || r.lpcm_channels != in_.channels) {
          if (OfferRate(r.lpcm_rate)) {
            in_.bits = in_.quantization = r.lpcm_bits;
            in_.rate = r.lpcm_rate;
            in_.channels = r.lpcm_channels;
          }
        }
        payload = r.payload, size = r.size;
        break;
      case L2DecPesKind::kMpegAudio:
        if (!mpeg_kind) {
          in_.kind = kL2DecMpeg1;
          // A count of 1 or 2 is kept and others become 2, the most that MpegLayout works with.
          in_.channels = in_.channels == 1 || in_.channels == 2 ? in_.channels : 2;
          in_.rate = 48000;
          ReconnectForKind();
          return S_OK;
        }
        payload = r.payload, size = r.size;
        break;
      case L2DecPesKind::kDrop:
        return S_OK;
    }
  }
  // A pending type change must be sent before the stage delivers data in the new format.
  CompletePendingChange();
  PublishInput();
  HRESULT hr = S_OK;
  switch (in_.kind) {
    case kL2DecAc3: hr = ProcessAc3(payload, size); break;
    case kL2DecMpeg1: case kL2DecMpeg2: case kL2DecMpeg25: hr = ProcessMpeg(payload, size); break;
    case kL2DecLpcm: hr = ProcessLpcm(payload, size); break;
    case kL2DecAes3: hr = ProcessAes3(payload, size); break;
    default: break;
  }
  PublishInput();
  current_ = nullptr;
  return hr;
}

HRESULT CL2DecFilter::ProcessAc3(const uint8_t* data, size_t size) {
  // Frames need not line up with samples: the bytes are collected, the loop takes out complete
  // frames, and a partial one stays for the next call.
  input_acc_.Append(data, size);
  for (;;) {
    const L2DecAc3Frame f = L2DecAc3NextFrame(input_acc_, ac3_);
    if (f.status != L2DecAc3Frame::kFrame) {
      // A frame can be incomplete while its header has already been read, which is enough to
      // report bsid.
      if (f.status == L2DecAc3Frame::kNeedMore && f.length) {
        in_.bsid = f.info.bsid;
      }
      return S_OK;
    }
    in_.bsid = f.info.bsid;
    in_.kbps = f.info.bit_rate;
    // Each acmod takes two numbers, without and with the LFE: acmod 2 alone gives 5, acmod 7 with
    // the LFE 16.
    in_.ac3_config = 1 + 2 * f.info.acmod + (f.info.lfeon ? 1 : 0);
    if (f.info.sample_rate != out_.rate) {
      if (OfferRate(f.info.sample_rate)) in_.rate = f.info.sample_rate;
    }
    IMediaSample* s = nullptr;
    // Without a buffer the frame is not consumed and is found again at the next sample.
    if (FAILED(InitializeOutputSample(&s))) return S_OK;
    BYTE* p = nullptr;
    s->GetPointer(&p);
    const long cap = s->GetSize();
    if (out_.spdif) {
      if (!p || cap < kSpdifBytes || L2DecBuildBurst(input_acc_.Data(f.offset), f.length, p) == 0) {
        s->Release();
      } else {
        // An AC-3 frame holds six blocks of 256 samples, 1536 in all, whatever its byte length.
        Deliver(s, Duration(1536, out_.rate), kSpdifBytes);
      }
    } else {
      const long n = p ? ac3_.DecodeFrame(input_acc_.Data(f.offset), f.length, p, static_cast<size_t>(cap)) : -1;
      if (n <= 0) {
        s->Release();
      } else {
        const HRESULT hr = Deliver(s, Duration(1536, in_.rate), n);
        if (hr != S_OK) {
          // The frame is consumed before leaving, so that it is not decoded a second time at the
          // next sample.
          input_acc_.Consume(f.offset + f.length);
          return S_OK;
        }
      }
    }
    // Drops the frame together with the f.offset bytes ahead of it. This also happens when the
    // burst or the decoding failed, so a bad frame cannot hold up the loop.
    input_acc_.Consume(f.offset + f.length);
  }
}

// The decoded MPEG bytes per part and their layout: a part is whole frames whose mix fits
// the mixing buffer.
CL2DecFilter::MpegParts CL2DecFilter::MpegLayout() const {
  const mpegin_audio_header& h = mpeg_.Header();
  MpegParts m;
  m.channels = h.channels == 1 ? 1 : 2;
  m.frame_bytes = static_cast<size_t>(m.channels) * std::max(1, static_cast<int>(h.samples_per_frame)) * 2;
  // Decoded bytes whose mix still fits the buffer. Stereo to six channels: 524288 / 6 = 87381,
  // times 2 = 174762. Cut to whole frames of 1152 x 2 x 2 = 4608 bytes that leaves 170496, or 37
  // frames, whose 16-bit mix takes 511488 bytes. The result is 0 if not even one frame fits, and
  // the callers then stop.
  m.cap = (kBufferBytes / std::max(1, out_.channels)) * m.channels;
  m.cap -= m.cap % m.frame_bytes;
  return m;
}

// Mixes the decoded frames to the output layout and delivers one sample a frame.
HRESULT CL2DecFilter::DeliverMpegFrames(const MpegParts& m, size_t written) {
  const mpegin_audio_header& h = mpeg_.Header();
  const size_t frames = written / m.frame_bytes;
  if (frames == 0) return S_OK;
  const int mode = params_.Int(l2dec_id::mpeg_channel);
  const int select = mode == 0 ? 1 : (mode == 1 ? 2 : 0);
  const size_t t = L2DecMix(decode_buf_.get(), 16, m.channels == 1 ? 0 : 1, out_.config,
                            frames * m.frame_bytes / (m.channels * 2), select, mix_buf_.get(), kBufferBytes);
  // The part is mixed in one go and then sliced evenly: 511488 bytes over 37 frames are 13824
  // each, 1152 samples of six 16-bit channels. If the mixer wrote nothing, `per` is 0 and the loop
  // does not run.
  const size_t per = t / frames;
  for (size_t n = 0; n < frames && per > 0; ++n) {
    IMediaSample* s = nullptr;
    if (FAILED(InitializeOutputSample(&s))) return E_UNEXPECTED;
    BYTE* p = nullptr;
    s->GetPointer(&p);
    if (!p || static_cast<size_t>(s->GetSize()) < per) {
      s->Release();
      return E_UNEXPECTED;
    }
    std::memcpy(p, mix_buf_.get() + n * per, per);
    // The result is not needed: after a refusal Deliver remembers it and releases the remaining
    // samples unsent.
    Deliver(s, Duration(h.samples_per_frame, h.sample_rate), static_cast<long>(per));
  }
  return S_OK;
}

HRESULT CL2DecFilter::ProcessMpeg(const uint8_t* data, size_t size) {
  if (!mpeg_.Exists()) return S_OK;
  if (!mpeg_.Started()) {
    // Until a header is found there is no rate or frame size to work with, so the sample is passed
    // over.
    if (!mpeg_.Search(data, size)) return S_OK;
    const mpegin_audio_header& h = mpeg_.Header();
    CMediaType mt = output_->CurrentMediaType();
    // The output type is rebuilt from the stream's header with the current channel count and 16
    // bits, the depth the mixer is fed with. It is sent and taken into out_ before decoding
    // starts, since MpegLayout depends on out_.channels.
    FillWave(&mt, 0, std::max(1, out_.channels), 16, h.sample_rate, 0x3, 0);
    auto* w = reinterpret_cast<WAVEFORMATEX*>(mt.Format());
    // FillWave picks the extensible form above two channels; here the type is turned back into
    // plain PCM.
    w->wFormatTag = WAVE_FORMAT_PCM;
    w->cbSize = 0;
    output_->TakeType(mt);
    DeliverTypeChange(mt);
    SetOutputType(&mt);
    mpeg_.Start();
  }
  const MpegParts m = MpegLayout();
  if (m.cap == 0) return S_OK;
  in_.mpeg_mode = m.channels - 1;
  in_.channels = m.channels;
  size_t pos = 0;
  for (;;) {
    size_t used = 0;
    // A call may stop early because the output part is full, so it reports how much input it took
    // and the loop goes on from there.
    const size_t written = mpeg_.Decode(data + pos, size - pos, decode_buf_.get(), m.cap, &used);
    pos += used;
    const HRESULT hr = DeliverMpegFrames(m, written);
    if (FAILED(hr)) return hr;
    // Done when a feed takes and writes nothing, or when the input is used and the output
    // was not filled (the library holds nothing more to write).
    if (written == 0 && used == 0) break;
    if (pos >= size && written < m.cap) break;
  }
  return S_OK;
}

// End of the data: the library completes the frames it still holds (the last one waits for
// the next header), and they are delivered before the end of stream.
HRESULT CL2DecFilter::FinishMpeg() {
  if (in_.kind < kL2DecMpeg1 || in_.kind > kL2DecMpeg25 || !mpeg_.Started()) return S_OK;
  const MpegParts m = MpegLayout();
  if (m.cap == 0) return S_OK;
  for (;;) {
    const size_t written = mpeg_.Flush(decode_buf_.get(), m.cap);
    const HRESULT hr = DeliverMpegFrames(m, written);
    if (FAILED(hr)) return hr;
    // A completely filled buffer may mean that more is waiting; a shorter write means the library
    // is empty.
    if (written < m.cap) return S_OK;
  }
}

HRESULT CL2DecFilter::ProcessLpcm(const uint8_t* data, size_t size) {
  const int out_bits = params_.Int(l2dec_id::bits_per_sample) == 1 ? 32 : 16;
  // Set up again for each sample, so a changed bit-depth parameter or stream format takes effect
  // at once.
  lpcm_ = L2DecLpcmState{in_.bits, out_bits, in_.channels};
  input_acc_.Append(data, size);
  const int ob = out_bits / 8;
  const int out_ch = std::max(1, out_.channels);
  const size_t group_out = L2DecLpcmGroupOutput(lpcm_);
  if (group_out == 0) return S_OK;
  // Unpacked bytes per part: the mixed part must fit one output sample.
  size_t cap = (kBufferBytes / (static_cast<size_t>(out_ch) * ob)) * (static_cast<size_t>(in_.channels) * ob);
  // Stereo to six channels at 16 bits: 524288 / 12 = 43690 frames, times 4 = 174760 unpacked
  // bytes, whose mix needs 524280. Cutting to whole groups keeps the unpacker from having to split
  // one.
  cap -= cap % group_out;
  for (;;) {
    size_t used = 0;
    const size_t n = L2DecLpcmUnpack(lpcm_, input_acc_.Data(), input_acc_.Fill(), decode_buf_.get(), cap, &used);
    if (n == 0) return S_OK;
    // Just the bytes unpacked are removed; an incomplete group waits for the next sample.
    input_acc_.Consume(used);
    const size_t frames = n / ob / in_.channels;
    IMediaSample* s = nullptr;
    if (FAILED(InitializeOutputSample(&s))) return S_OK;
    BYTE* p = nullptr;
    s->GetPointer(&p);
    const size_t m = p ? L2DecMix(decode_buf_.get(), out_bits, InputLayout(in_.channels), out_.config, frames, 0, p,
                                  static_cast<size_t>(s->GetSize()))
                       : 0;
    if (m == 0) {
      s->Release();
      return S_OK;
    }
    Deliver(s, Duration(static_cast<int64_t>(frames), in_.rate), static_cast<long>(m));
  }
}

HRESULT CL2DecFilter::ProcessAes3(const uint8_t* data, size_t size) {
  const int out_bits = params_.Int(l2dec_id::bits_per_sample) == 1 ? 32 : 16;
  // Bytes of one sample across the channels. AES3 is unpacked straight into the output accumulator
  // without passing the mixer, so the input's channel count applies.
  const size_t frame_out = static_cast<size_t>(std::max(1, in_.channels)) * (out_bits / 8);
  input_acc_.Append(data, size);
  for (;;) {
    // The output accumulator never holds more than one output sample.
    const size_t room = std::min(kBufferBytes - std::min(kBufferBytes, aes3_out_.Fill()), aes3_out_.Free());
    size_t used = 0;
    const size_t n = L2DecAes3Unpack(aes3_, in_.channels, in_.bits, out_bits, input_acc_.Data(), input_acc_.Fill(),
                                     aes3_out_.Data(aes3_out_.Fill()), room, &used);
    // Limited to what is held, so that no more is consumed than the accumulator contains.
    input_acc_.Consume(std::min(used, input_acc_.Fill()));
    aes3_out_.Commit(n);
    // The time is summed along with the bytes, because one delivery can gather output from several
    // input samples.
    aes3_duration_ += Duration(static_cast<int64_t>(n / frame_out), in_.rate);
    // Small pieces are gathered until more than 16384 bytes are ready, about 85 ms of 16-bit
    // stereo at 48000 Hz. What stays below that waits for more input or for DoEndOfStream.
    if (aes3_out_.Fill() > 0x4000) {
      IMediaSample* s = nullptr;
      if (FAILED(InitializeOutputSample(&s))) return S_OK;
      BYTE* p = nullptr;
      s->GetPointer(&p);
      const size_t bytes = aes3_out_.Fill();
      if (!p || static_cast<size_t>(s->GetSize()) < bytes) {
        s->Release();
        return S_OK;
      }
      std::memcpy(p, aes3_out_.Data(), bytes);
      // The duration is copied out so that the accumulator and its time can be reset together
      // before the delivery.
      const int64_t d = aes3_duration_;
      aes3_out_.Clear();
      aes3_duration_ = 0;
      Deliver(s, d, static_cast<long>(bytes));
    }
    if ((n == 0 && used == 0) || input_acc_.Fill() == 0) return S_OK;
  }
}

HRESULT CL2DecFilter::DoEndOfStream() {
  IMediaSample* s = nullptr;
  // The order matters: frames still in the MPEG library go first, then the AES3 remainder, and the
  // end of stream last.
  if (output_->IsConnected()) FinishMpeg();
  if (output_->IsConnected() && SUCCEEDED(InitializeOutputSample(&s))) {
    BYTE* p = nullptr;
    s->GetPointer(&p);
    const size_t n = p ? std::min(aes3_out_.Fill(), static_cast<size_t>(s->GetSize())) : 0;
    if (n) std::memcpy(p, aes3_out_.Data(), n);
    // With nothing left over, duration and size are both 0, and Deliver sends an empty sample that
    // takes no time.
    Deliver(s, n ? aes3_duration_ : 0, static_cast<long>(n));
  }
  aes3_out_.Clear();
  aes3_duration_ = 0;
  return output_->DeliverEndOfStream();
}

HRESULT CL2DecFilter::DoEndFlush() {
  {
    // The lock is held just while the shared state is cleared and is released before the call
    // downstream.
    CAutoLock receive(&receive_lock_);
    input_acc_.Clear();
    timing_.expected = 0;
    timing_.next_start = 0;
  }
  const HRESULT hr = output_->DeliverEndFlush();
  // Delivery reopens after downstream has ended its flush; a sample sent earlier could be refused
  // and would stop delivery again.
  delivery_stopped_.store(false);
  return hr;
}
