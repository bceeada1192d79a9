// The input pins: their own reference count and the one-free-pin rule, the table of accepted
// types, the stream description each connection type gives, samples and end of stream.
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "MP4Muxer.h"
#include "demuxer.h"
#include "mp4_atom.h"

namespace mp4muxf {

namespace {

// Turns a proposed media type into the stream description `desc`, then passes the pin's samples
// and its end of stream to the filter. CheckMediaType picks a setter by major type; the setter
// validates the format block, calls ClaimKind, and only then writes `desc`, so a type refused up
// to that point leaves the earlier description alone. While streaming, `endOfStream` is the gate:
// Active opens it, and whichever of EndOfStream and OnStop sets it first tells the filter. The
// pin's lifetime hangs on its own count, kept under the filter's pin lock.
constexpr uint32_t kVideo = FourCC("vide"), kSound = FourCC("soun"), kScene = FourCC("sdsm");

struct TypeRow {
  const GUID* major;  // the registered major type (the acceptance does not pair them)
  GUID subtype;
  // 'avc ' and 'h264' stay apart here because their samples differ in form; the engine is told
  // 'h264' for both.
  uint32_t codec;
  // 0 takes the AAC configuration from the format block; any other value has SetAudioType build
  // one from the sample rate and channel count.
  uint32_t aacVariant;
};

// Subtype -> codec (and AAC variant); the registration lists the same 22 pairs.
constexpr TypeRow kTypes[] = {
    {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('M', 'P', '4', 'V')), FourCC("mp4 "), 0},
    {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('m', 'p', '4', 'v')), FourCC("mp4 "), 0},
    {&MEDIATYPE_Video, {0xA963763D, 0xB0A4, 0x4F81, {0xA2, 0x96, 0xC4, 0x31, 0x99, 0xC3, 0x89, 0xB4}}, FourCC("mp4 "), 0},
    {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('D', 'I', 'V', 'X')), FourCC("mp4 "), 0},
    {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('d', 'i', 'v', 'x')), FourCC("mp4 "), 0},
    {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('h', '2', '6', '3')), FourCC("h263"), 0},
    {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('H', '2', '6', '3')), FourCC("h263"), 0},
    {&MEDIATYPE_Video, {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}}, FourCC("h264"), 0},
    {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('A', 'V', 'C', '1')), FourCC("avc "), 0},
    {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('X', '2', '6', '4')), FourCC("h264"), 0},
    {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('A', 'V', 'd', '1')), FourCC("AVd1"), 0},
    {&MEDIATYPE_Video, FourCCGuid(MakeFourCC('M', 'J', '2', 'C')), FourCC("jp2c"), 0},
    {&MEDIATYPE_Audio, FourCCGuid(0x00FF), FourCC("aac "), 0},
    {&MEDIATYPE_Audio, FourCCGuid(0x0180), FourCC("aac "), 1},
    {&MEDIATYPE_Audio, FourCCGuid(0xA106), FourCC("aac "), 2},
    {&MEDIATYPE_Audio, {0x99C00BDC, 0x3BF1, 0x4889, {0x98, 0x73, 0xF1, 0x17, 0x8D, 0x3C, 0x56, 0x79}}, FourCC("amr "), 0},
    {&MEDIATYPE_Audio, {0xCA9A0EDC, 0x38B0, 0x4FA6, {0xB3, 0x4A, 0x30, 0x19, 0x54, 0x3A, 0x0C, 0x57}}, FourCC("amr "), 0},
    {&MEDIATYPE_Audio, FourCCGuid(0x00FE), FourCC("amr "), 0},
    {&MEDIATYPE_Audio, FourCCGuid(MakeFourCC('M', 'P', '4', 'A')), FourCC("aac "), 0},
    {&MEDIATYPE_Audio, FourCCGuid(0x0055), FourCC("mp3 "), 0},
    {&MEDIATYPE_Audio, FourCCGuid(0x0050), FourCC("mp3 "), 0},
    {&kMediaTypeScene, GUID_NULL, FourCC("bifs"), 0},
};

// Looks at the subtype alone. GUID_NULL matches the scene row, so a video or audio type without a
// subtype is found here and refused later by its setter's codec test.
const TypeRow* FindType(const GUID& subtype) {
  for (const TypeRow& r : kTypes)
    if (r.subtype == subtype) return &r;
  return nullptr;
}

// Sampling frequency indexes of the AudioSpecificConfig.
int FrequencyIndex(uint32_t rate) {
  // The position in the table is the index written to the configuration (44100 is 4), so the order
  // must not change.
  static const uint32_t kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  for (int i = 0; i < 12; ++i)
    if (kRates[i] == rate) return i;
  return 0;
}

// Tells start codes from 16-bit lengths: 00 00 00 01 67 matches, while 00 17 67 does not, since a
// set's length is not zero.
bool HasStartCodes(const std::vector<uint8_t>& b) {
  return b.size() >= 4 && b[0] == 0 && b[1] == 0 && (b[2] == 1 || (b[2] == 0 && b[3] == 1));
}

// An H.264 sample that carries its own sequence parameter set.
bool HasSps(const uint8_t* p, uint32_t n) {
  // Needs one byte behind the start code, so fewer than 4 bytes give false without a read. A
  // four-byte start code is found at its second zero.
  for (uint32_t i = 0; i + 3 < n; ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] & 0x1F) == 7) return true;
  return false;
}

// An MPEG-4 visual sample that carries its own video object layer.
bool HasVol(const uint8_t* p, uint32_t n) {
  // The layer's start codes run from 0x20 to 0x2F, hence the test of the high four bits only.
  for (uint32_t i = 0; i + 3 < n; ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] & 0xF0) == 0x20) return true;
  return false;
}

}  // namespace

namespace {

// Expands to one entry per row of kTypes, in the same order. The entries point into kTypes, which
// works because that table has static storage.
template <size_t... I>
constexpr std::array<REGPINTYPES, sizeof...(I)> PinTypes(std::index_sequence<I...>) {
  return {{{kTypes[I].major, &kTypes[I].subtype}...}};
}

}  // namespace

// Built at compile time, so code that runs during static initialisation elsewhere can already read
// it.
constinit const std::array<REGPINTYPES, kAcceptedTypeCount> kAcceptedPinTypes =
    PinTypes(std::make_index_sequence<kAcceptedTypeCount>());
// Adding a row without raising the count in the header stops the build here; otherwise the new row
// would be accepted but missing from the registration.
static_assert(std::size(kTypes) == kAcceptedTypeCount);

// Major type and subtype are tested separately, so an audio subtype under the video major type
// passes here and fails in SetVideoType. Under the scene major type any subtype of the table will
// do, as SetSceneType does not look at it.
bool IsAcceptedType(const CMediaType* mt) {
  if (!mt) return false;
  if (mt->majortype != MEDIATYPE_Video && mt->majortype != MEDIATYPE_Audio && mt->majortype != kMediaTypeScene) return false;
  return FindType(mt->subtype) != nullptr;
}

CMP4BaseInputPin::CMP4BaseInputPin(LPCWSTR name, CMP4MuxerFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("", filter, lock, phr, name), filter_(filter) {}

CMP4BaseInputPin::~CMP4BaseInputPin() = default;

HRESULT CMP4BaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // Position and seeking requests go to the upstream pin while connected; without a connection the
  // base class answers.
  if ((riid == IID_IMediaPosition || riid == IID_IMediaSeeking) && m_Connected)
    return m_Connected->QueryInterface(riid, ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

ULONG CMP4BaseInputPin::NonDelegatingAddRef() {
  CAutoLock lock(filter_->PinLock());
  return ULONG(++refs);
}

// Drops one reference and decides whether the pin leaves the filter. A count of 1 means that only
// the filter's list holds it: with fewer than two free inputs it stays, so that one is left to
// connect to, otherwise it is removed. While the filter is being destroyed the pin only counts,
// since the filter is then taking its pins down itself.
ULONG CMP4BaseInputPin::NonDelegatingRelease() {
  {
    CAutoLock lock(filter_->PinLock());
    const LONG n = --refs;
    if (n > 1) return ULONG(n);
    if (filter_->Destroying()) return ULONG(n > 0 ? n : 0);
    if (n == 1 && filter_->CountFreeInputs() < 2) return 1;
    // Only the list's reference is left and another pin is free (or nothing holds the pin).
    refs = 0;
  }
  // Called after the lock's scope has closed, and no member is touched afterwards, because the pin
  // may be gone.
  filter_->RemoveInputPin(this);
  return 0;
}

// Must run before the caller sets desc.kind, since 0 there marks a pin that has no stream yet. The
// first accepted type on such a pin adds a new free input; later checks on the same pin add none,
// so three checks in a row still give one new pin. In ISMA mode a pin without a stream is refused
// when its kind is already taken.
HRESULT CMP4BaseInputPin::ClaimKind(uint32_t kind) {
  if (filter_->Ismacompatible() && filter_->CountStreamsOfKind(kind) > 0) {
    if (desc.kind == 0) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }
  return desc.kind == 0 ? filter_->AddInputPin() : S_OK;
}

// Null or zero bytes clear the old configuration, so nothing of an earlier type stays behind.
void CMP4BaseInputPin::SetConfig(const uint8_t* bytes, size_t size) {
  if (bytes && size) desc.config.assign(bytes, bytes + size);
  else desc.config.clear();
}

// A successful check is not a mere question: it rewrites `desc` and may add an input pin.
HRESULT CMP4BaseInputPin::CheckMediaType(const CMediaType* mt) {
  if (!IsAcceptedType(mt)) return VFW_E_TYPE_NOT_ACCEPTED;
  HRESULT hr = S_OK;
  try {
    // Inside the try because copying the type allocates its format block.
    CMediaType copy(*mt);
    if (copy.majortype == MEDIATYPE_Video) hr = SetVideoType(copy);
    else if (copy.majortype == MEDIATYPE_Audio) hr = SetAudioType(copy);
    else hr = SetSceneType(copy);
  } catch (const std::bad_alloc&) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Whatever failed, be it the block, the claim or the new pin, the caller sees only a refused
  // type.
  return FAILED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
}

// Reads the four video format blocks into common locals, checks them against the codec, and
// touches `desc` only after ClaimKind has succeeded.
HRESULT CMP4BaseInputPin::SetVideoType(const CMediaType& mt) {
  const BYTE* f = mt.pbFormat;
  // A missing block counts as length 0 and so fails the size test of each branch.
  const ULONG n = f ? mt.cbFormat : 0;
  REFERENCE_TIME frame = 0;
  const BITMAPINFOHEADER* bmi = nullptr;
  const uint8_t* config = nullptr;
  size_t configSize = 0;
  DWORD bitRate = 0, lengthFlags = 0;
  // The format blocks at their exact layouts; a block shorter than its layout is refused.
  if (mt.formattype == FORMAT_MPEG2Video) {
    if (n < SIZE_MPEG2VIDEOINFO(0)) return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* m = reinterpret_cast<const MPEG2VIDEOINFO*>(f);
    // The test above must come first: the subtraction is unsigned and would wrap for a short
    // block. With 10 bytes behind the fixed part, a stated header of 11 is refused.
    if (m->cbSequenceHeader > n - SIZE_MPEG2VIDEOINFO(0)) return VFW_E_TYPE_NOT_ACCEPTED;
    frame = m->hdr.AvgTimePerFrame;
    bmi = &m->hdr.bmiHeader;
    config = reinterpret_cast<const uint8_t*>(m->dwSequenceHeader);
    configSize = m->cbSequenceHeader;
    bitRate = m->hdr.dwBitRate;
    lengthFlags = m->dwFlags;
  } else if (mt.formattype == FORMAT_VideoInfo2) {
    if (n < sizeof(VIDEOINFOHEADER2)) return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(f);
    frame = v->AvgTimePerFrame;
    bmi = &v->bmiHeader;
    // This block has no length field for a header, so all bytes behind the structure are taken as
    // configuration.
    config = f + sizeof(VIDEOINFOHEADER2);
    configSize = n - sizeof(VIDEOINFOHEADER2);
    bitRate = v->dwBitRate;
  } else if (mt.formattype == FORMAT_VideoInfo) {
    if (n < sizeof(VIDEOINFOHEADER)) return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(f);
    frame = v->AvgTimePerFrame;
    bmi = &v->bmiHeader;
    config = f + sizeof(VIDEOINFOHEADER);
    configSize = n - sizeof(VIDEOINFOHEADER);
    bitRate = v->dwBitRate;
  } else if (mt.formattype == FORMAT_MPEGVideo) {
    if (n < SIZE_MPEG1VIDEOINFO(0)) return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* m = reinterpret_cast<const MPEG1VIDEOINFO*>(f);
    if (m->cbSequenceHeader > n - SIZE_MPEG1VIDEOINFO(0)) return VFW_E_TYPE_NOT_ACCEPTED;
    frame = m->hdr.AvgTimePerFrame;
    bmi = &m->hdr.bmiHeader;
    config = m->bSequenceHeader;
    configSize = m->cbSequenceHeader;
    bitRate = m->hdr.dwBitRate;
  } else {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // A frame duration of 0 (or below) gives no rate; one of more than a day is no video's
  // (a damaged block's value overflowed the engine's chunk durations).
  constexpr REFERENCE_TIME kDay = 864000000000LL;
  if (frame <= 0 || frame > kDay) return VFW_E_TYPE_NOT_ACCEPTED;
  const TypeRow* row = FindType(mt.subtype);
  const uint32_t codec = row ? row->codec : desc.codec;
  // Video codecs (not an audio or scene subtype under the video major type).
  if (codec != FourCC("mp4 ") && codec != FourCC("h263") && codec != FourCC("h264") && codec != FourCC("avc ") &&
      codec != FourCC("jp2c") && codec != FourCC("AVd1"))
    return VFW_E_TYPE_NOT_ACCEPTED;
  std::vector<uint8_t> own;
  MP4StreamDesc::Form form = MP4StreamDesc::Form::AsIs;
  uint32_t lengthSize = 4;
  if (codec == FourCC("avc ") || codec == FourCC("h264")) {
    own.assign(config, config + configSize);
    // Parameter sets behind 16-bit lengths (the AVC1 form) become start-code units.
    if (!own.empty() && !HasStartCodes(own)) {
      own = DmuxAvcConfigToAnnexB(own);
      if (own.empty()) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (codec == FourCC("avc ")) {
      form = MP4StreamDesc::Form::LengthPrefixed;
      // Only MPEG2VIDEOINFO fills lengthFlags; the other blocks leave 0, which, like any value
      // above 4, gives 4-byte lengths.
      lengthSize = lengthFlags >= 1 && lengthFlags <= 4 ? lengthFlags : 4;
    }
    if (own.empty()) return VFW_E_TYPE_NOT_ACCEPTED;  // the track needs its parameter sets
  } else if (codec == FourCC("mp4 ")) {
    // The configuration must hold a video object layer, since NeedsConfigFirst has it put before a
    // first sample that lacks one.
    if (!HasVol(config, uint32_t(configSize))) return VFW_E_TYPE_NOT_ACCEPTED;
    own.assign(config, config + configSize);
  } else if (codec == FourCC("h263") || codec == FourCC("jp2c") || codec == FourCC("AVd1")) {
    // The track's picture size comes from the format block.
    if (bmi->biWidth <= 0 || bmi->biHeight == 0) return VFW_E_TYPE_NOT_ACCEPTED;
    if (codec == FourCC("AVd1")) own.assign(config, config + configSize);
  }
  // Comes after every check, as a claim may add a pin that a refused type should not leave behind.
  const HRESULT hr = ClaimKind(kVideo);
  if (FAILED(hr)) return hr;
  desc.kind = kVideo;
  if (filter_->Ismacompatible()) desc.trackId = 201;
  desc.codec = codec;
  desc.form = form;
  desc.lengthSize = lengthSize;
  desc.config = std::move(own);
  mux_stream_info& info = desc.info;
  // Cleared first, so fields that only another kind sets, such as the channel count, do not
  // survive a change of type.
  info = mux_stream_info{};
  info.handler_type = kVideo;
  // Length-prefixed samples reach the engine as start codes, so it needs only the one name.
  info.codec = codec == FourCC("avc ") ? FourCC("h264") : codec;
  // A frame of 400000 units gives a rate of 25 and, on the next line, 0.04 seconds. The audio
  // setter keeps its unit duration in 100 ns units instead.
  info.rate = 10000000.0 / double(frame);
  info.unit_duration = double(frame) / 10000000.0;
  info.width = uint32_t(bmi->biWidth);
  // A negative height marks a top-down picture, so -720 becomes 720. Widening to 64 bits first
  // keeps the smallest 32-bit value from overflowing when negated.
  info.height = uint32_t(bmi->biHeight < 0 ? -int64_t(bmi->biHeight) : bmi->biHeight);
  (void)bitRate;
  return hr;
}

HRESULT CMP4BaseInputPin::SetAudioType(const CMediaType& mt) {
  const TypeRow* row = FindType(mt.subtype);
  const uint32_t codec = row ? row->codec : desc.codec;
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX))
    return VFW_E_TYPE_NOT_ACCEPTED;
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  // The rate is a divisor in the unit durations below, so 0 has to be refused first.
  if (wf->nSamplesPerSec == 0 || wf->nChannels == 0) return VFW_E_TYPE_NOT_ACCEPTED;
  // Keeps the extra bytes inside the block before anything reads or copies them.
  if (wf->cbSize > mt.cbFormat - sizeof(WAVEFORMATEX)) return VFW_E_TYPE_NOT_ACCEPTED;
  const uint8_t* extra = mt.pbFormat + sizeof(WAVEFORMATEX);
  std::vector<uint8_t> own;
  double unit = 0;
  MP4StreamDesc::Form form = MP4StreamDesc::Form::AsIs;
  const uint32_t variant = row ? row->aacVariant : 0;
  if (codec == FourCC("mp3 ")) {
    const bool layer3 = wf->wFormatTag == WAVE_FORMAT_MPEGLAYER3;
    const bool mpeg1 = wf->cbSize == 22 && mt.cbFormat >= sizeof(MPEG1WAVEFORMAT) &&
                       reinterpret_cast<const MPEG1WAVEFORMAT*>(mt.pbFormat)->fwHeadLayer == 3;
    if (!layer3 && !mpeg1) return VFW_E_TYPE_NOT_ACCEPTED;
    // MPEG-1 rates have 1152 samples in a frame, the lower rates 576: 48000 Hz and 24000 Hz both
    // give 240000 units, or 24 ms.
    unit = (wf->nSamplesPerSec >= 32000 ? 1152.0 : 576.0) / wf->nSamplesPerSec * 10000000.0;
  } else if (codec == FourCC("aac ")) {
    if (variant) {
      // A two-byte AudioSpecificConfig: AAC LC, the frequency index, the channels.
      CMP4BaseStream bits;
      if (bits.InitWriteBuffer(2) < 0) return E_FAIL;
      // Five bits of object type, four of frequency index and four of channels make 13, and
      // ByteAlign fills up the second byte. 44100 Hz stereo gives 00010 0100 0010 000, the bytes
      // 12 10.
      bits.WriteBits(5, 2);
      bits.WriteBits(4, uint32_t(FrequencyIndex(wf->nSamplesPerSec)));
      bits.WriteBits(4, wf->nChannels & 15u);
      bits.ByteAlign();
      own.assign(bits.GetBuffer(), bits.GetBuffer() + 2);
    } else if (wf->cbSize >= 2) {
      own.assign(extra, extra + wf->cbSize);
    } else {
      return VFW_E_TYPE_NOT_ACCEPTED;  // raw frames cannot be described without their configuration
    }
    form = MP4StreamDesc::Form::RawAac;
    // 1024 samples to a frame: at 48000 Hz about 213333 units of 100 ns.
    unit = 1024.0 / wf->nSamplesPerSec * 10000000.0;
  } else if (codec == FourCC("amr ")) {
    if (wf->cbSize) own.assign(extra, extra + wf->cbSize);
    // An AMR frame lasts 20 ms whatever the sample rate.
    unit = 200000.0;
  } else {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const HRESULT claim = ClaimKind(kSound);
  if (FAILED(claim)) return claim;
  desc.kind = kSound;
  if (filter_->Ismacompatible()) desc.trackId = 101;
  desc.codec = codec;
  desc.aacVariant = variant;
  desc.form = form;
  desc.config = std::move(own);
  mux_stream_info& info = desc.info;
  info = mux_stream_info{};
  info.handler_type = kSound;
  info.codec = codec;
  info.codec_word = codec == FourCC("aac ") ? 1 : 0;
  info.rate = double(wf->nSamplesPerSec);
  info.unit_duration = unit;
  info.channels = uint8_t(wf->nChannels);
  return S_OK;
}

HRESULT CMP4BaseInputPin::SetSceneType(const CMediaType& mt) {
  // The MPEG2VIDEOINFO gives the unit duration and, in its sequence header, the decoder
  // configuration; without that block the stream has no unit duration and is refused.
  if (mt.formattype != FORMAT_MPEG2Video || !mt.pbFormat || mt.cbFormat < SIZE_MPEG2VIDEOINFO(0))
    return VFW_E_TYPE_NOT_ACCEPTED;
  const auto* m = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
  if (m->cbSequenceHeader > mt.cbFormat - SIZE_MPEG2VIDEOINFO(0)) return VFW_E_TYPE_NOT_ACCEPTED;
  const REFERENCE_TIME unit = m->hdr.AvgTimePerFrame;
  constexpr REFERENCE_TIME kDay = 864000000000LL;
  if (unit <= 0 || unit > kDay) return VFW_E_TYPE_NOT_ACCEPTED;
  // Placed after the checks for the same reason as in SetVideoType.
  const HRESULT hr = ClaimKind(kScene);
  if (FAILED(hr)) return hr;
  desc.kind = kScene;
  if (filter_->Ismacompatible()) desc.trackId = 1;
  desc.codec = FourCC("bifs");
  desc.form = MP4StreamDesc::Form::AsIs;
  const auto* header = reinterpret_cast<const uint8_t*>(m->dwSequenceHeader);
  SetConfig(header, m->cbSequenceHeader);
  mux_stream_info& info = desc.info;
  info = mux_stream_info{};
  info.handler_type = kScene;
  info.codec = desc.codec;
  info.rate = 1000;  // the track's time scale
  info.unit_duration = double(unit) / 10000000.0;
  return hr;
}

// Opens the pin for a new file. Resetting `primed` lets NeedsConfigFirst answer again for the
// first sample of that file.
HRESULT CMP4BaseInputPin::Active() {
  endOfStream = false;
  primed = false;
  return CBaseInputPin::Active();
}

HRESULT CMP4BaseInputPin::Disconnect() {
  {
    CAutoLock lock(m_pLock);
    // Tested before anything is cleared, so a refused disconnection leaves the stream description
    // whole.
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
  }
  // Marks the pin as free again; the next accepted type goes through ClaimKind as a first one.
  desc.kind = 0;
  desc.config.clear();
  (void)filter_->RemoveStream(this);
  return CBaseInputPin::Disconnect();
}

HRESULT CMP4BaseInputPin::EndOfStream() {
  if (endOfStream) return E_FAIL;
  const HRESULT hr = CheckStreaming();
  if (FAILED(hr)) return hr;
  // The exchange settles a race with OnStop: only the caller that finds false closes the stream.
  // It follows CheckStreaming so that a call refused there leaves the stream open.
  if (endOfStream.exchange(true)) return E_FAIL;
  return filter_->EndOfStreamForPin(this);
}

HRESULT CMP4BaseInputPin::Receive(IMediaSample* sample) {
  // After the end, samples are swallowed with success, so upstream sees no error for late data.
  if (endOfStream) return S_OK;
  if (!sample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  // Also returns S_FALSE, which the base class gives during a flush.
  if (hr != S_OK) return hr;
  if (sample->GetActualDataLength() <= 0) return S_FALSE;
  hr = filter_->ReceiveSample(sample, this);
  if (hr == S_OK) return S_OK;
  // A filter that is no longer in a state to take samples is no failure: upstream is told to stop
  // sending, and no abort is raised.
  if (hr == S_FALSE || hr == VFW_E_WRONG_STATE) return S_FALSE;
  ReportError(hr);
  return hr;
}

bool CMP4BaseInputPin::NeedsConfigFirst(const uint8_t* data, uint32_t size) {
  // The flag is set whatever the answer turns out to be, so only the first call after Active can
  // return true.
  if (primed.exchange(true)) return false;
  if (desc.config.empty()) return false;
  if (desc.codec == FourCC("mp4 ")) return !HasVol(data, size);
  if (desc.codec == FourCC("h264") || desc.codec == FourCC("avc ")) return !HasSps(data, size);
  return false;
}

// The abort goes out before the stream is closed. The result of EndOfStream is dropped because the
// stream may have ended already.
void CMP4BaseInputPin::ReportError(HRESULT hr) {
  filter_->ReportAbort(hr);
  (void)EndOfStream();
}

// Skips CheckStreaming, unlike EndOfStream, because the stream must be closed during a stop too. A
// pin that was never activated still has the flag at its initial true and returns at once.
HRESULT CMP4BaseInputPin::OnStop() {
  if (endOfStream.exchange(true)) return S_OK;
  return filter_->EndOfStreamForPin(this);
}

}  // namespace mp4muxf
