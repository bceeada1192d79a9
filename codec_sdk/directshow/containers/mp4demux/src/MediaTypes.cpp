// The pin builders: a pin and a media type per supported video and sound track, the read-only
// settings they fill, and the switch of AVC pins between length-prefixed and start-code form.
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <string>

#include "MP4Splitter.h"

namespace MP4Demux {

namespace {

constexpr GUID kSubtypeH264 = {0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
constexpr GUID kSubtypeAmr = {0x99C00BDC, 0x3BF1, 0x4889, {0x98, 0x73, 0xF1, 0x17, 0x8D, 0x3C, 0x56, 0x79}};

constexpr GUID kSubtypeAmrAlt = {0xCA9A0EDC, 0x38B0, 0x4FA6, {0xB3, 0x4A, 0x30, 0x19, 0x54, 0x3A, 0x0C, 0x57}};

// Code with the first character in the lowest byte, as media types and biCompression store it.
// FourCC puts it in the highest: "avc1" is 0x31637661 here and 0x61766331 there, so the two forms
// must not be compared with each other.
DWORD Fcc(const char (&t)[5]) { return MakeFourCC(t[0], t[1], t[2], t[3]); }

// The types prepared beside a sound pin's primary type `mt`.
std::vector<CMediaType> AlternativeAudioTypes(const CMediaType& mt, uint32_t codec) {
  std::vector<CMediaType> out;
  // Points into the primary type, not the copy, so it stays valid when the copy's format block is
  // replaced below.
  const auto* w = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
  if (codec == FourCC("aac ")) {
    // WAVEFORMATEX with cbSize 22: the word 7 and the average byte rate again, then zeros.
    CMediaType alt(mt);
    const GUID sub = FourCCGuid(0xA106);
    alt.SetSubtype(&sub);
    // The 18 bytes of WAVEFORMATEX plus the 22 that cbSize announces.
    constexpr ULONG kSize = 40;
    BYTE* p = alt.AllocFormatBuffer(kSize);
    if (!p) return {};
    std::memset(p, 0, kSize);
    auto* a = reinterpret_cast<WAVEFORMATEX*>(p);
    a->wFormatTag = 0xA106;
    a->nChannels = w->nChannels;
    a->nSamplesPerSec = w->nSamplesPerSec;
    a->nAvgBytesPerSec = w->nAvgBytesPerSec;
    a->nBlockAlign = 1;
    a->wBitsPerSample = w->wBitsPerSample;
    a->cbSize = 22;
    const uint16_t seven = 7;
    // The word lands in bytes 18 and 19 and the rate in bytes 20 to 23; bytes 24 to 39 keep the
    // zeros from memset.
    std::memcpy(p + sizeof(WAVEFORMATEX), &seven, 2);
    std::memcpy(p + sizeof(WAVEFORMATEX) + 2, &w->nAvgBytesPerSec, 4);
    out.push_back(std::move(alt));
  } else if (codec == FourCC("amr ")) {
    // These differ from the primary type in the subtype alone; the format block is the copied one.
    for (const GUID& sub : {kSubtypeAmrAlt, FourCCGuid(Fcc("samr"))}) {
      CMediaType alt(mt);
      alt.SetSubtype(&sub);
      out.push_back(std::move(alt));
    }
  }
  return out;
}

// Width x horizontal spacing : height x vertical spacing, reduced.
void Aspect(const MP4SampleEntry& e, uint16_t ax, uint16_t ay, DWORD* x, DWORD* y) {
  // A spacing of zero counts as 1. For example 720x576 with spacing 16:11 gives 11520:6336, whose
  // divisor 576 reduces it to 20:11.
  const uint64_t hx = ax ? ax : 1, vy = ay ? ay : 1;
  uint64_t a = uint64_t(e.width) * hx, b = uint64_t(e.height) * vy;
  uint64_t g = std::gcd(a, b);
  // The divisor is zero only when both products are; the result is then 0:0 instead of a division
  // by zero.
  if (g == 0) g = 1;
  *x = DWORD(a / g);
  *y = DWORD(b / g);
}

// Spreads the duration of the whole movie, not of the track, evenly over the samples, in 100 ns
// units. A movie of 10 s with 250 samples gives 400000, which is 40 ms. Without samples the answer
// is 0.
REFERENCE_TIME AvgTimePerFrame(const CMP4SplitterFilter* f, uint32_t samples) {
  if (!samples) return 0;
  const float seconds = float(double(f->movieDuration) / double(kUnits));
  return SaturatingTicks(double(seconds) / double(samples) * double(kUnits));
}

// Kind "Audio" and number 1 give "Audio Output 1". The characters are widened one by one, so the
// kind must be plain ASCII.
std::u16string PinName(const char* kind, int n) {
  const std::string s = std::string(kind) + " Output " + std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// The result points into `info` and is valid only as long as that object lives and its track list
// is unchanged. Null means that the track is not listed.
const DmuxTrackSummary* Summary(const DmuxFileInfo& info, uint32_t id) {
  for (const auto& t : info.tracks)
    if (t.trackId == id) return &t;
  return nullptr;
}

}  // namespace

// Takes the stream over in every case: on failure it is deleted here, so a caller must not touch
// it afterwards. The pins are counted before the new one is added, and that count becomes the
// number in the name.
HRESULT CMP4SplitterFilter::AddPin(CStreamInfoBase* stream, const CMediaType& mt, const char* kind, uint32_t codec) {
  HRESULT hr = S_OK;
  const std::u16string name = PinName(kind, CountOutputPins(*mt.Type()));
  CSplitterOutputPin* pin = nullptr;
  {
    CAutoLock lock(&filterLock_);
    pin = new (std::nothrow) CSplitterOutputPin(this, &filterLock_, &hr, name.c_str());
  }
  if (!pin) {
    delete stream;
    return E_OUTOFMEMORY;
  }
  pin->audioCodec = codec;
  pin->SetType(mt);
  // Up to a successful return both objects belong to this method, which is why the failure path
  // deletes them; after it the filter keeps them.
  if (FAILED(AddOutputStream(stream, pin))) {
    delete stream;
    delete pin;
    return E_FAIL;
  }
  return S_OK;
}

// Called once the pin exists, so a track whose pin failed leaves the settings alone. With several
// tracks of a kind, the last one added determines the values.
void CMP4SplitterFilter::FillTrackSettings(CMP4TrackAtom* track, bool video) {
  CMP4SampleDescriptionAtom* stsd = track->Descriptions();
  const CMP4ESDAtom* esds = stsd ? stsd->esds.get() : nullptr;
  if (video) {
    settings.videoTrackId = uint8_t(track->GetTrackID());
    const CMP4ObjectDescriptorAtom* iods = parser_.Movie()->ObjectDescriptor();
    // Without an object descriptor in the movie the four profile fields read 255, whereas missing
    // buffer sizes and bit rates read 0.
    settings.odProfileLevel = iods ? iods->profileLevels[0] : 255;
    settings.sceneProfileLevel = iods ? iods->profileLevels[1] : 255;
    settings.audioProfileLevel = iods ? iods->profileLevels[2] : 255;
    settings.visualProfileLevel = iods ? iods->profileLevels[3] : 255;
    settings.videoBufferSize = esds ? long(esds->bufferSizeDB) : 0;
    settings.videoMaxBitrate = esds ? long(esds->maxBitrate) : 0;
    settings.videoAvgBitrate = esds ? long(esds->avgBitrate) : 0;
    // The object descriptor stream has a track of its own, so its buffer size is looked up there.
    // If no such track carries a descriptor, the field keeps its previous value.
    for (CMP4TrackAtom* t : parser_.Movie()->Tracks())
      if (t->GetHandlerType() == FourCC("odsm"))
        if (CMP4SampleDescriptionAtom* d = t->Descriptions())
          if (d->esds) settings.odBufferSize = long(d->esds->bufferSizeDB);
  } else {
    settings.audioTrackId = uint8_t(track->GetTrackID());
    settings.audioBufferSize = esds ? long(esds->bufferSizeDB) : 0;
    settings.audioMaxBitrate = esds ? long(esds->maxBitrate) : 0;
    settings.audioAvgBitrate = esds ? long(esds->avgBitrate) : 0;
  }
}

// Builds the type from the first sample entry only. A track without an entry or with an
// unsupported format returns S_OK and simply gets no pin, so it does not stop the other tracks;
// errors are left to failed allocations and failed pins.
HRESULT CMP4SplitterFilter::AddVideoTrack(CMP4TrackAtom* track) {
  const MP4SampleEntry* e = track->GetSampleEntry(1);
  if (!e) return S_OK;
  const uint32_t f = e->format;
  const bool avc = f == FourCC("avc1") || f == FourCC("h264");
  if (!(avc || f == FourCC("s263") || (f == FourCC("mp4v") && e->objectTypeIndication == 0x20) || f == FourCC("mj2c") ||
        f == FourCC("mjp2")))
    return S_OK;
  const uint32_t id = track->GetTrackID();
  DmuxFileInfo info;
  parser_.GetFileInfo(&info);
  const DmuxTrackSummary* summary = Summary(info, id);
  const uint32_t samples = summary ? summary->samples : 0;
  const DmuxStream* ds = parser_.FindByTrack(id);
  // A copy, so that the conversion on the next line leaves the library's own length-prefixed
  // parameter sets as they are. Only 'h264' entries are converted; 'avc1' keeps the
  // length-prefixed form.
  std::vector<uint8_t> config = ds ? ds->desc.config : std::vector<uint8_t>{};
  if (f == FourCC("h264")) config = DmuxAvcConfigToAnnexB(config);
  const REFERENCE_TIME atpf = AvgTimePerFrame(this, samples);
  CMP4SampleDescriptionAtom* stsd = track->Descriptions();
  const CMP4ESDAtom* esds = stsd ? stsd->esds.get() : nullptr;
  const CH264SpecificBoxAtom* avcC = stsd ? stsd->avcC.get() : nullptr;

  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetVariableSize();
  mt.SetTemporalCompression(TRUE);
  const ULONG cfg = ULONG(config.size());
  if (avc) {
    // MPEG2VIDEOINFO already ends in the first four bytes of the sequence header, so adding the
    // full configuration size leaves some spare bytes, which stay zero.
    BYTE* p = mt.AllocFormatBuffer(ULONG(sizeof(MPEG2VIDEOINFO)) + cfg);
    if (!p) return E_OUTOFMEMORY;
    std::memset(p, 0, sizeof(MPEG2VIDEOINFO) + cfg);
    auto* m = reinterpret_cast<MPEG2VIDEOINFO*>(p);
    m->hdr.rcSource = RECT{e->rect[0], e->rect[1], e->rect[2], e->rect[3]};
    m->hdr.rcTarget = m->hdr.rcSource;
    double seconds = 0;
    uint64_t bytes = 0;
    // The bit rate is measured over the track's records in the index: 1250000 bytes in 10 seconds
    // give 1000000 bits per second. A track without any duration gets 0 rather than a division by
    // zero.
    for (size_t i = 0; i < parser_.Index().Size(); ++i) {
      const DmuxRecord& r = parser_.Index().At(i);
      if (r.trackId != id) continue;
      seconds += r.duration;
      bytes += r.size;
    }
    m->hdr.dwBitRate = seconds > 0 ? DWORD(SaturatingTicks(double(bytes) / seconds * 8.0) & 0xFFFFFFFF) : 0;
    m->hdr.AvgTimePerFrame = atpf;
    Aspect(*e, e->aspectX, e->aspectY, &m->hdr.dwPictAspectRatioX, &m->hdr.dwPictAspectRatioY);
    m->hdr.bmiHeader.biWidth = e->width;
    m->hdr.bmiHeader.biHeight = e->height;
    m->hdr.bmiHeader.biPlanes = 1;
    m->hdr.bmiHeader.biBitCount = e->depth;
    m->hdr.bmiHeader.biCompression = f == FourCC("avc1") ? Fcc("avc1") : Fcc("h264");
    // A configuration of fewer than two bytes is left out, and cbSequenceHeader stays 0.
    if (cfg >= 2) {
      m->cbSequenceHeader = cfg;
      std::memcpy(reinterpret_cast<BYTE*>(m->dwSequenceHeader), config.data(), cfg);
    }
    const uint8_t lsm = avcC ? avcC->lengthSizeMinusOne : 3;
    m->dwProfile = avcC ? avcC->profile : 0;
    m->dwLevel = avcC ? avcC->level : 0;
    // For AVC this field carries the size of the length prefix in bytes: 0, 1, 2 and 3 become 1,
    // 2, 3 and 4. Without an avcC box the assumed 3 gives 4, in line with the stream's lengthSize
    // below.
    m->dwFlags = lsm == 0 ? 1 : lsm == 1 ? 2 : lsm == 3 ? 4 : 3;
    mt.SetFormatType(&FORMAT_MPEG2Video);
    mt.SetSubtype(f == FourCC("avc1") ? &MEDIASUBTYPE_AVC1 : &kSubtypeH264);
  } else if (f == FourCC("mj2c")) {
    BYTE* p = mt.AllocFormatBuffer(ULONG(sizeof(VIDEOINFOHEADER)) + cfg);
    if (!p) return E_OUTOFMEMORY;
    std::memset(p, 0, sizeof(VIDEOINFOHEADER) + cfg);
    auto* v = reinterpret_cast<VIDEOINFOHEADER*>(p);
    // The rectangles are kept at least one pixel wide and high, while biWidth and biHeight show
    // the entry's values unchanged.
    v->rcSource.right = v->rcTarget.right = e->width ? e->width : 1;
    v->rcSource.bottom = v->rcTarget.bottom = e->height ? e->height : 1;
    v->dwBitRate = esds ? esds->avgBitrate : 0;
    v->AvgTimePerFrame = atpf;
    v->bmiHeader.biWidth = e->width;
    v->bmiHeader.biHeight = e->height;
    v->bmiHeader.biBitCount = 16;
    v->bmiHeader.biCompression = Fcc("MJ2C");
    v->bmiHeader.biClrUsed = id * 10;
    mt.SetFormatType(&FORMAT_VideoInfo);
    const GUID sub = FourCCGuid(Fcc("MJ2C"));
    mt.SetSubtype(&sub);
  } else {
    BYTE* p = mt.AllocFormatBuffer(ULONG(sizeof(VIDEOINFOHEADER2)) + cfg);
    if (!p) return E_OUTOFMEMORY;
    std::memset(p, 0, sizeof(VIDEOINFOHEADER2) + cfg);
    auto* v = reinterpret_cast<VIDEOINFOHEADER2*>(p);
    v->rcSource.right = v->rcTarget.right = e->width ? e->width : 1;
    v->rcSource.bottom = v->rcTarget.bottom = e->height ? e->height : 1;
    v->dwBitRate = esds ? esds->avgBitrate : 0;
    v->AvgTimePerFrame = atpf;
    Aspect(*e, e->aspectX, e->aspectY, &v->dwPictAspectRatioX, &v->dwPictAspectRatioY);
    v->bmiHeader.biWidth = e->width;
    v->bmiHeader.biHeight = e->height;
    v->bmiHeader.biPlanes = 1;
    v->bmiHeader.biBitCount = e->depth;
    // The 's263' entry is presented as "h263", both here and in the subtype below.
    v->bmiHeader.biCompression = f == FourCC("mp4v") ? Fcc("mp4v") : f == FourCC("s263") ? Fcc("h263") : 0;
    v->bmiHeader.biClrUsed = id * 10;
    // Here the configuration follows the fixed header directly, without a length field of its own.
    if (cfg >= 2) std::memcpy(p + sizeof(VIDEOINFOHEADER2), config.data(), cfg);
    mt.SetFormatType(&FORMAT_VideoInfo2);
    GUID sub = GUID_NULL;
    if (f == FourCC("mp4v")) sub = FourCCGuid(Fcc("mp4v"));
    else if (f == FourCC("s263")) sub = FourCCGuid(Fcc("h263"));
    mt.SetSubtype(&sub);
  }
  mt.SetSampleSize(e->sampleSize);

  auto* stream = new (std::nothrow) CStreamInfoVideo(this, id);
  if (!stream) return E_OUTOFMEMORY;
  // Delivery starts at the track's first byte in the file. Like the other prepared values, it
  // takes effect only when a seek is applied.
  stream->preparedStartOffset = parser_.Index().FirstOffsetOf(id);
  // The stream holds seconds while the collector below holds 100 ns units: 400000 becomes 0.04
  // here and stays 400000 there.
  stream->frameDuration = double(atpf) * 1e-7;
  if (avc) stream->lengthSize = avcC ? avcC->lengthSizeMinusOne + 1u : 4;
  streams_.frameDuration = double(atpf);
  // One value for the whole filter, so the last video track sets it. SwitchAnnexB relies on the
  // "avc " and "h264" codes chosen here.
  switch (f) {
    case FourCC("avc1"): videoCodec = FourCC("avc "); break;
    case FourCC("h264"): videoCodec = FourCC("h264"); break;
    case FourCC("mp4v"): videoCodec = FourCC("mp4 "); break;
    case FourCC("s263"): videoCodec = FourCC("h263"); break;
    case FourCC("mj2c"): videoCodec = FourCC("MJ2C"); break;
    default: videoCodec = 0; break;
  }
  // The stream belongs to AddPin from here on, even if the call fails.
  const HRESULT hr = AddPin(stream, mt, "Video", 0);
  if (FAILED(hr)) return hr;
  FillTrackSettings(track, true);
  return S_OK;
}

// Follows the same course as the video builder: unknown formats are passed over with S_OK. Object
// type 0xE1 in an 'mp4a' entry is the exception and returns E_FAIL.
HRESULT CMP4SplitterFilter::AddAudioTrack(CMP4TrackAtom* track) {
  const MP4SampleEntry* e = track->GetSampleEntry(1);
  if (!e) return S_OK;
  CMP4SampleDescriptionAtom* stsd = track->Descriptions();
  const CMP4ESDAtom* esds = stsd ? stsd->esds.get() : nullptr;
  // The descriptor's object type takes precedence; the one in the sample entry serves only when
  // there is no descriptor.
  const uint8_t oti = esds ? esds->objectTypeIndication : e->objectTypeIndication;
  GUID sub = GUID_NULL;
  WORD tag = 0;
  uint32_t codec = 0;
  const bool amr = e->format == FourCC("samr");
  if (e->format == FourCC("mp4a") && (oti == 0x40 || oti == 0x66 || oti == 0x67 || oti == 0x68)) {
    sub = FourCCGuid(0xFF);
    tag = 0xFF;
    codec = FourCC("aac ");
  } else if ((e->format == FourCC("mp4a") && (oti == 0x69 || oti == 0x6B)) || e->format == FourCC(".mp3")) {
    // MPEG audio: in an 'mp4a' entry by its object type, in QuickTime files as '.mp3'.
    sub = FourCCGuid(0x50);
    tag = 0x55;
    codec = FourCC("mp3 ");
  } else if (e->format == FourCC("mp4a") && oti == 0xE1) {
    // No QCELP description is read from these files.
    return E_FAIL;
  } else if (amr) {
    sub = kSubtypeAmr;
    tag = 0x7A21;
    codec = FourCC("amr ");
  } else {
    return S_OK;
  }
  const uint32_t id = track->GetTrackID();
  const DmuxStream* ds = parser_.FindByTrack(id);
  const std::vector<uint8_t> config = ds ? ds->desc.config : std::vector<uint8_t>{};
  // cbSize is a 16-bit field, so a longer configuration is cut at 65535 bytes to keep the size and
  // the copied bytes in step.
  const ULONG cfg = ULONG(config.size() > 0xFFFF ? 0xFFFF : config.size());
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  BYTE* p = mt.AllocFormatBuffer(ULONG(sizeof(WAVEFORMATEX)) + cfg);
  if (!p) return E_OUTOFMEMORY;
  std::memset(p, 0, sizeof(WAVEFORMATEX) + cfg);
  auto* w = reinterpret_cast<WAVEFORMATEX*>(p);
  w->wFormatTag = tag;
  w->wBitsPerSample = e->sampleSize;
  w->cbSize = WORD(cfg);
  if (cfg >= 2) std::memcpy(p + sizeof(WAVEFORMATEX), config.data(), cfg);
  // AMR ignores the entry's channel count and rate and uses mono at 8000 Hz. With 16 bits per
  // sample that makes a block of 2 bytes and 16000 bytes per second.
  if (amr) {
    w->nChannels = 1;
    w->nSamplesPerSec = 8000;
    w->nBlockAlign = WORD(w->wBitsPerSample / 8);
    w->nAvgBytesPerSec = DWORD(w->wBitsPerSample) * 8000 / 8;
  } else {
    w->nChannels = e->channelCount;
    const double rate = e->rate;
    // The range is tested first because converting a double outside the range of DWORD is
    // undefined. 44100.0 becomes 44100; zero, negative and too large rates become 0.
    w->nSamplesPerSec = rate > 0 && rate < 4294967296.0 ? DWORD(rate) : 0;
    w->nBlockAlign = WORD(uint32_t(w->nChannels) * w->wBitsPerSample / 8);
    w->nAvgBytesPerSec =
        w->nBlockAlign ? DWORD(uint64_t(w->wBitsPerSample) * w->nSamplesPerSec / w->nBlockAlign / 8) : 0;
  }
  auto* stream = new (std::nothrow) CStreamInfoAudio(this, id);
  if (!stream) return E_OUTOFMEMORY;
  stream->preparedStartOffset = parser_.Index().FirstOffsetOf(id);
  if (streams_.frameDuration == 1.0) streams_.frameDuration = double(w->nSamplesPerSec);
  audioCodec = codec;
  const HRESULT hr = AddPin(stream, mt, "Audio", codec);
  if (FAILED(hr)) return hr;
  // Relies on the pin just made being the last in the list, so nothing may add another one between
  // AddPin and this line.
  outputs_.back()->alternatives = AlternativeAudioTypes(mt, codec);
  FillTrackSettings(track, false);
  return S_OK;
}

// Rewrites the type of each AVC pin that is not yet in the wanted form and reconnects it where
// needed. Calling it again with the same value changes nothing.
HRESULT CMP4SplitterFilter::SwitchAnnexB(bool on) {
  for (CSplitterOutputPin* pin : outputs_) {
    if (videoCodec != FourCC("avc ") && videoCodec != FourCC("h264")) continue;
    const CMediaType& old = pin->Type();
    // Passes over sound pins and others whose format block is not a complete MPEG2VIDEOINFO, since
    // the cast below reads one.
    if (*old.FormatType() != FORMAT_MPEG2Video || old.FormatLength() < sizeof(MPEG2VIDEOINFO)) continue;
    const auto* m = reinterpret_cast<const MPEG2VIDEOINFO*>(old.Format());
    const bool avc1 = m->hdr.bmiHeader.biCompression == Fcc("avc1");
    // Switching on concerns pins that are still 'avc1', switching off those that are not. With
    // `on` true and an "h264" pin the two differ, and the pin is left alone.
    if (on != avc1) continue;
    DmuxStream* ds = pin->stream ? parser_.FindByTrack(pin->stream->trackId) : nullptr;
    if (!ds) return E_FAIL;
    // The library keeps the parameter sets length-prefixed; the start-code form is made from them.
    const std::vector<uint8_t> config = on ? DmuxAvcConfigToAnnexB(ds->desc.config) : ds->desc.config;
    // An empty result from a configuration that was not empty means the conversion failed; the pin
    // still has its old type at this point.
    if (config.empty() && !ds->desc.config.empty()) return E_FAIL;
    CMediaType mt(old);
    BYTE* p = mt.AllocFormatBuffer(ULONG(sizeof(MPEG2VIDEOINFO) + config.size()));
    if (!p) return E_OUTOFMEMORY;
    // The fixed part is carried over, picture size and bit rate included; the code, subtype and
    // sequence header are then replaced.
    std::memcpy(p, old.Format(), sizeof(MPEG2VIDEOINFO));
    auto* n = reinterpret_cast<MPEG2VIDEOINFO*>(p);
    n->hdr.bmiHeader.biCompression = on ? Fcc("h264") : Fcc("avc1");
    n->cbSequenceHeader = DWORD(config.size());
    if (!config.empty()) std::memcpy(reinterpret_cast<BYTE*>(n->dwSequenceHeader), config.data(), config.size());
    mt.SetSubtype(on ? &kSubtypeH264 : &MEDIASUBTYPE_AVC1);
    // Both codes pass the test at the top of the loop, so the remaining AVC pins are still handled
    // after this change.
    videoCodec = on ? FourCC("h264") : FourCC("avc ");
    // `old` and `m` refer to the pin's own type, so neither may be read for the former values
    // after this assignment.
    pin->SetType(mt);
    // A connected pin has to renegotiate to agree on the new type, which needs the graph. A pin
    // without a connection just keeps the type for its next one.
    if (pin->IsConnected() && m_pGraph) {
      const HRESULT hr = m_pGraph->Reconnect(pin);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

}  // namespace MP4Demux
