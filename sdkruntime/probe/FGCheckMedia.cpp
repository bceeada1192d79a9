/*
 * Probes a media file by building filter graphs around it and records what it is, whether it
 * renders, its size, aspect ratio and duration. CheckMedia picks a route by file extension, and
 * ProbeRoute then works on a decoding graph. If there is no route or it fails, CheckMedia builds a
 * fresh graph with just the source filter and runs the chosen tests on it. Those tests share that
 * graph, so they strip it back to the source between steps. Results are kept in members, with a
 * separate HRESULT for format, facts and rendering.
 */
#include "FGCheckMedia.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "AsfHeader.h"
#include "FGComPtr.h"
#include "FGMediaDecoder.h"
#include "FGMediaHelper.h"
#include "ZDDebugLog.h"
#include "com/api.h"
#include "dshow/base.h"
#include "graph/system_filters.h"
#include "win32/sync.h"

namespace {

// FourCCs as the QuickTime source reports them: the first character is the most significant byte.
constexpr DWORD BigEndianFourCC(char a, char b, char c, char d) {
  // Each character goes through BYTE so that a negative char cannot spread its sign over the
  // higher bytes. 'avc1' gives 0x61766331.
  return (DWORD(BYTE(a)) << 24) | (DWORD(BYTE(b)) << 16) | (DWORD(BYTE(c)) << 8) | DWORD(BYTE(d));
}

// A media type read into the holder's own record, freed when the holder goes.
struct HeldType : AM_MEDIA_TYPE {
  // The base is zeroed so that the destructor has nothing to free when no type was ever read into
  // it.
  HeldType() : AM_MEDIA_TYPE{} {}
  HeldType(const HeldType&) = delete;
  HeldType& operator=(const HeldType&) = delete;
  // Frees what the record points to but not the record itself, which is part of this object.
  // EnumType differs: there the record was allocated too.
  ~HeldType() { FreeMediaType(*this); }
};

// A type handed out by an enumerator (task memory), deleted when the holder goes.
struct EnumType {
  AM_MEDIA_TYPE* p = nullptr;
  EnumType() = default;
  EnumType(const EnumType&) = delete;
  EnumType& operator=(const EnumType&) = delete;
  ~EnumType() { reset(); }
  // Must run before p is passed to another Next call, which overwrites the pointer and would leak
  // the type still held.
  void reset() {
    if (p) DeleteMediaType(p);
    p = nullptr;
  }
};

// Clearing the pointer allows a second release and lets the member serve as an output argument
// again.
template <class T>
void ReleaseInto(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

HRESULT CreateAny(REFCLSID clsid, IBaseFilter** out) {
  return CoCreateInstance(clsid, nullptr, kAnyServerContext, IID_IBaseFilter, reinterpret_cast<void**>(out));
}

// A BSTR copy that the helpers taking their argument over may free.
BSTR CopyOf(BSTR text) {
  BSTR copy = SysAllocStringLen(text, SysStringLen(text));
  // An empty text may yield a null copy without harm; a null copy of a text with characters means
  // that memory ran out.
  if (!copy && SysStringLen(text) != 0) throw std::bad_alloc();
  return copy;
}

bool IsMpeg1Subtype(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_MPEG1Video || subtype == MEDIASUBTYPE_MPEG1VideoCD ||
         subtype == MEDIASUBTYPE_MPEG1Packet || subtype == MEDIASUBTYPE_MPEG1Payload ||
         subtype == MEDIASUBTYPE_MPEG1System;
}

// Waits for a state change that answered S_FALSE: up to ten half-second pauses while the graph
// reports the change as unfinished.
void WaitForState(IMediaControl* control, HRESULT hr) {
  // Other results mean that the change is complete or has failed, and neither is worth waiting
  // for.
  if (hr != S_FALSE) return;
  OAFilterState state = 0;
  hr = control->GetState(100, &state);
  // With a 100 ms limit on each GetState, the wait ends after about 100 + 10 x (500 + 100) = 6100
  // ms at the latest. The caller is not told whether the state was reached.
  for (int i = 0; i < 10 && (hr == VFW_S_STATE_INTERMEDIATE || hr == VFW_S_CANT_CUE); ++i) {
    Sleep(500);
    hr = control->GetState(100, &state);
  }
}

}  // namespace

// Keeps a copy of its own, so the caller's string may go away. A null pointer or null string
// becomes an empty name, which CheckMedia later answers with E_UNEXPECTED.
FGCheckMedia::FGCheckMedia(BSTR* pbsFile) {
  BSTR file = pbsFile ? *pbsFile : nullptr;
  m_bsFile = SysAllocStringLen(file, SysStringLen(file));
  if (!m_bsFile) throw std::bad_alloc();
  ResetFacts();
}

FGCheckMedia::~FGCheckMedia() {
  SysFreeString(m_bsFile);
  ReleaseGraph();
}

// Drops the four references and leaves null pointers, so it can run before each new graph and
// again in the destructor.
void FGCheckMedia::ReleaseGraph() {
  ReleaseInto(m_pSourceOut);
  ReleaseInto(m_pSource);
  ReleaseInto(m_pGraph);
  ReleaseInto(m_pBuilder);
}

// Clears what is known about the content. For sizes, aspect and bitrate -1 means unknown, which
// the getters test for. The three HRESULTs, the duration and the source flags are not touched
// here; CheckMedia resets them itself.
void FGCheckMedia::ResetFacts() {
  m_bMpeg2 = m_bMpeg1 = m_bWindowsMedia = m_bMsMpeg4 = m_bMpeg4 = false;
  m_bIsAVIMedia = m_bMjpeg = m_bDv = false;
  m_lDvType = 0;
  m_bDivX = m_bXvid = m_bPackedYuv = m_bStreamBuffer = m_bRgb = m_bMpegAudio = m_bWave = false;
  m_bMp4Video = m_bH263 = m_bAvc = false;
  m_lAspectX = m_lAspectY = -1;
  m_lWidth = m_lHeight = -1;
  m_bProtectedVideo = m_bProtectedAudio = false;
  m_lBitrate = -1;
}

// Turns the recorded kinds into a verdict. A failed format test is passed on as it is. Otherwise a
// kind that has a switch needs that switch to be present and true, while kinds without one, such
// as MPEG-1 or DV, pass.
HRESULT FGCheckMedia::IsSupported(bool* pbAllowMpeg2, bool* pbAllowDivX, bool* pbAllowRgb, bool* pbAllowWmOrMp4,
                                  bool* pbAllowXvid) const {
  if (FAILED(m_hrFormat)) return m_hrFormat;
  // A null pointer counts as not allowed.
  auto allowed = [](const bool* p) { return p && *p; };
  if ((m_bMpeg2 && !allowed(pbAllowMpeg2)) || (m_bDivX && !allowed(pbAllowDivX)) || (m_bRgb && !allowed(pbAllowRgb)) ||
      ((m_bWindowsMedia || m_bMpeg4) && !allowed(pbAllowWmOrMp4)) || (m_bXvid && !allowed(pbAllowXvid)))
    return VFW_E_UNSUPPORTED_STREAM;
  return S_OK;
}

bool FGCheckMedia::GetAspectRatio(LONG* x, LONG* y) const {
  // Both values must be -1 to count as unknown. The output pointers may be null, and they are left
  // alone when the answer is false.
  if (m_lAspectX == -1 && m_lAspectY == -1) return false;
  if (x) *x = m_lAspectX;
  if (y) *y = m_lAspectY;
  return true;
}

bool FGCheckMedia::GetVideoSize(LONG* width, LONG* height) const {
  if (m_lWidth == -1 && m_lHeight == -1) return false;
  if (width) *width = m_lWidth;
  if (height) *height = m_lHeight;
  return true;
}

bool FGCheckMedia::GetBitrate(LONG* kbps) const {
  if (m_lBitrate == -1) return false;
  if (kbps) *kbps = m_lBitrate;
  return true;
}

// Gives the next test a graph in which the source is unconnected again. The source filter has to
// survive because m_pSource and m_pSourceOut refer to it.
HRESULT FGCheckMedia::RemoveAllButSource() { return RemoveAllFiltersExcept(m_pGraph, m_pSource); }

// --- The probe ---------------------------------------------------------------------------------

HRESULT FGCheckMedia::CheckMedia(DWORD flags, bool bIsVideo) {
  // The length comes from the BSTR itself, so an empty name is caught before a graph is built.
  const UINT length = SysStringLen(m_bsFile);
  if (length == 0) return E_UNEXPECTED;

  std::u16string ext;
  // Searching from the end finds the last dot, so "a.b.mp4" gives "mp4". A name without a dot
  // leaves ext empty and goes to the generic probe.
  for (UINT i = length; i-- > 0;) {
    if (m_bsFile[i] == u'.') {
      ext.assign(m_bsFile + i + 1, m_bsFile + length);
      break;
    }
  }
  // Only ASCII letters need lowering, since the extensions compared below are ASCII: "MPG" matches
  // "mpg", while "mpeg" has no route.
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');

  HRESULT hr = E_FAIL;
  bool routed = true;
  if (ext == u"mpg")
    hr = ProbeMpegRoute(flags, bIsVideo);
  else if (ext == u"mp4" || ext == u"mov" || ext == u"3gp" || ext == u"3gpp" || ext == u"m4a")
    hr = ProbeMp4Route(flags, bIsVideo);
  else if (ext == u"m2t" || ext == u"m2ts" || ext == u"mts" || ext == u"ts")
    hr = ProbeTransportRoute(flags, bIsVideo);
  else if (ext == u"mp3")
    hr = ProbeMp3Route(flags, bIsVideo);
  else
    routed = false;
  // A route that worked has filled the members. After a failure its partial results must not mix
  // with those of the generic probe, hence the full reset below.
  if (routed && SUCCEEDED(hr)) return S_OK;

  // The generic probe, from a new empty graph.
  if (m_pGraph) RemoveAllFilters(m_pGraph);
  ReleaseGraph();
  // A test that is not requested keeps E_FAIL, so IsSupported fails unless the format test was
  // run.
  m_hrFormat = m_hrRender = m_hrFacts = E_FAIL;
  m_bHasAudio = m_bQtSource = m_bIsoMedia = m_bQtInfo = m_bQtLowRate = m_bSecondOutput = false;
  m_llDuration = 0;
  ResetFacts();

  hr = CreateFilterGraph(&m_pGraph);
  if (FAILED(hr)) return hr;
  if (!m_pGraph) return E_POINTER;

  // The helper frees the string it is given, so it gets a copy and m_bsFile stays intact.
  ReadWindowsMediaInfo(CopyOf(m_bsFile), &m_bProtectedVideo, &m_bProtectedAudio);

  hr = m_pGraph->AddSourceFilter(m_bsFile, m_bsFile, &m_pSource);
  if (FAILED(hr)) return hr;

  if (m_bProtectedAudio) {
    // The file's "Bitrate" attribute, read from its header (the reader the Windows Media source
    // would ask).
    AsfHeaderInfo header;
    if (SUCCEEDED(header.Open(std::u16string(m_bsFile, length)))) {
      const AsfAttribute* bitrate = header.Find(0, u"Bitrate", false, WMT_TYPE_DWORD);
      // The size is checked before four bytes are copied out. The value is in bits per second and
      // is kept in thousands: 128000 becomes 128.
      if (bitrate && bitrate->value.size() >= 4) {
        uint32_t value = 0;
        std::memcpy(&value, bitrate->value.data(), 4);
        m_lBitrate = LONG(value / 1000);
      }
    }
  }

  // Anything other than S_OK means that there is no pin to work with, even a success code.
  if (GetPin(m_pSource, PINDIR_OUTPUT, &m_pSourceOut, 0) != S_OK) return E_FAIL;

  if (!m_pBuilder) {
    hr = CreateCaptureGraphBuilder(&m_pBuilder);
    if (FAILED(hr)) return hr;
    if (!m_pBuilder) return E_POINTER;
    hr = m_pBuilder->SetFiltergraph(m_pGraph);
    if (FAILED(hr)) return hr;
  }

  {
    // Index 1 asks for a second output pin. CheckRender uses the answer to decide whether a stream
    // that failed on the first pin may sit on another one.
    FGComPtr<IPin> second;
    m_bSecondOutput = GetPin(m_pSource, PINDIR_OUTPUT, second.out(), 1) == S_OK;
  }

  // The format test goes first because it sets m_bMpegAudio, which the facts and render tests
  // branch on. A failed test does not stop the others or change the S_OK returned here; its result
  // is in its own member.
  if (flags & FGCHK_FORMAT) m_hrFormat = CheckFormat();
  if (flags & FGCHK_FACTS) m_hrFacts = GetStreamFacts(bIsVideo);
  if (flags & FGCHK_RENDER) m_hrRender = CheckRender(bIsVideo);
  if (flags & FGCHK_DURATION) GetDuration();
  // Rendering the file as audio is the test for a sound track, and S_FALSE from CheckRender counts
  // as found.
  if (bIsVideo && (flags & FGCHK_AUDIOTRACK)) m_bHasAudio = SUCCEEDED(CheckRender(false));
  return S_OK;
}

// --- Routes through the decoding graph ------------------------------------------------------------

HRESULT FGCheckMedia::ProbeMpegRoute(DWORD flags, bool bIsVideo) { return ProbeRoute(Route::Mpeg, flags, bIsVideo); }
HRESULT FGCheckMedia::ProbeMp4Route(DWORD flags, bool bIsVideo) { return ProbeRoute(Route::Mp4, flags, bIsVideo); }
HRESULT FGCheckMedia::ProbeTransportRoute(DWORD flags, bool bIsVideo) {
  return ProbeRoute(Route::Transport, flags, bIsVideo);
}
HRESULT FGCheckMedia::ProbeMp3Route(DWORD flags, bool bIsVideo) { return ProbeRoute(Route::Mp3, flags, bIsVideo); }

// Looks behind the decoded pin. Its own type describes decoded pictures, so the method goes to the
// filter that owns the pin and reads the type on that filter's connected input, where the
// compressed format and its header are still visible. The first connected input decides.
void FGCheckMedia::FactsFromDecoderInput(IPin* videoPin, Route route) {
  PIN_INFO info{};
  if (FAILED(videoPin->QueryPinInfo(&info)) || !info.pFilter) return;
  // QueryPinInfo hands out a reference to the filter, and this holder releases it.
  FGComPtr<IBaseFilter> decoder(info.pFilter);
  FGComPtr<IEnumPins> pins;
  if (FAILED(decoder->EnumPins(pins.out())) || !pins) return;
  pins->Reset();
  IPin* raw = nullptr;
  while (pins->Next(1, &raw, nullptr) == S_OK) {
    FGComPtr<IPin> pin(raw);
    PIN_DIRECTION dir;
    if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_INPUT) continue;
    HeldType type;
    // An input that is not connected has no type and is passed over.
    if (pin->ConnectionMediaType(&type) != S_OK) continue;
    if (route == Route::Mpeg) {
      (IsMpeg1Subtype(type.subtype) ? m_bMpeg1 : m_bMpeg2) = true;
    } else if (route == Route::Transport) {
      // In a transport stream, video that is neither MPEG-1 nor MPEG-2 is taken to be AVC.
      if (IsMpeg1Subtype(type.subtype))
        m_bMpeg1 = true;
      else if (type.subtype == MEDIASUBTYPE_MPEG2_VIDEO)
        m_bMpeg2 = true;
      else
        m_bAvc = true;
    }
    ComputeAspectRatio(&type);
    ::GetVideoSize(&type, &m_lWidth, &m_lHeight);
    ZDASSERT_AS(0 < m_lHeight, "0 < m_lHeight");
    return;
  }
}

// Lets FGMediaDecoder build a graph for the file, then reads format, facts, render result and
// duration from the decoded pins. It starts from an empty graph, and what it leaves in the members
// is either final or cleared by CheckMedia after a failure.
HRESULT FGCheckMedia::ProbeRoute(Route route, DWORD flags, bool bIsVideo) {
  ReleaseGraph();
  if (route == Route::Mpeg) m_bMpeg1 = m_bMpeg2 = false;

  HRESULT hr = CreateFilterGraph(&m_pGraph);
  if (FAILED(hr)) return hr;
  if (!m_pGraph) return E_POINTER;
  hr = CreateCaptureGraphBuilder(&m_pBuilder);
  if (FAILED(hr)) return hr;
  if (!m_pBuilder) return E_POINTER;
  hr = m_pBuilder->SetFiltergraph(m_pGraph);
  if (FAILED(hr)) return hr;

  FGComPtr<IPin> video, audio;
  bool hd = false;
  {
    // The decoder object lives just for this block; the two pins and the graph are held by
    // references of their own and are used afterwards.
    FGMediaDecoder decoder(m_bsFile);
    decoder.BuildGraph(m_pBuilder, m_pGraph, video.out(), audio.out());
    hd = decoder.IsHD();
  }
  if (route == Route::Mp3) video.reset();  // no video is expected of an MPEG audio file
  // The pins, not a result from BuildGraph, show whether decoding works: one of them is enough.
  if (!video && !audio) return E_FAIL;
  if (route == Route::Mp4) m_bIsoMedia = true;

  m_bSecondOutput = false;
  // A decoded pin exists, so the format counts as accepted without the media type tests of the
  // generic probe.
  m_hrFormat = S_OK;
  hr = FindFilterWithoutPins(m_pGraph, &m_pSource, false, 0);
  // The MP4 route goes on to ask the source for its class, so it cannot do without one. The other
  // routes can, and m_pSource is tested again before use.
  if (route == Route::Mp4) {
    if (FAILED(hr)) return hr;
  } else {
    ZDASSERT_AS(SUCCEEDED(hr), "SUCCEEDED( hr )");
  }

  CLSID clsidSrc = GUID_NULL;
  bool qtSource = false;
  if (route == Route::Mp4 && m_pSource) {
    if (FAILED(m_pSource->GetClassID(&clsidSrc))) clsidSrc = GUID_NULL;
    if (clsidSrc == CLSID_QTSourceFilter) {
      qtSource = m_bQtSource = true;
      // The QuickTime source does not go through the pin lookup below, so the decoded pins tell
      // whether there are two streams.
      m_bSecondOutput = video && audio;
      QtSourceDetails();
    }
  }
  if (m_pSource && !qtSource) GetPin(m_pSource, PINDIR_OUTPUT, &m_pSourceOut, 0);

  if (route == Route::Mp3) {
    ZDASSERT_AS(!bIsVideo, "!bVideoType");
    m_bMpegAudio = true;
    m_hrFacts = S_OK;
    // The duration is asked of the graph as a whole, so the stream is rendered for that request
    // too. The result is recorded only when rendering itself was to be tested.
    if (flags & (FGCHK_RENDER | FGCHK_DURATION)) {
      hr = RenderToRenderer(m_pBuilder, m_pGraph, audio.get(), false);
      if (flags & FGCHK_RENDER) m_hrRender = hr;
    }
  } else {
    if (video) {
      if (bIsVideo) m_hrFacts = S_OK;
      // The pin's own types are enough for an ordinary MP4 or a QuickTime source. The other
      // routes, and HD from another source, need the decoder's input.
      if (route != Route::Mp4) {
        FactsFromDecoderInput(video.get(), route);
      } else if (hd && !qtSource) {
        ZDASSERT_AS(CLSID_QTSourceFilter != clsidSrc, "CLSID_QTSourceFilter != clsidSrc");
        FactsFromDecoderInput(video.get(), route);
      } else {
        FGComPtr<IEnumMediaTypes> types;
        if (SUCCEEDED(video->EnumMediaTypes(types.out())) && types) {
          types->Reset();
          EnumType type;
          while (types->Next(1, &type.p, nullptr) == S_OK) {
            if (type.p->majortype == MEDIATYPE_Video) {
              ::GetVideoSize(type.p, &m_lWidth, &m_lHeight);
              ComputeAspectRatio(type.p);
              break;
            }
            // Frees the type just looked at before the next one is stored in the same pointer.
            type.reset();
          }
        }
      }
      if ((flags & FGCHK_DURATION) || (bIsVideo && (flags & FGCHK_RENDER))) {
        hr = RenderToRenderer(m_pBuilder, m_pGraph, video.get(), true);
        if (bIsVideo) m_hrRender = hr;
      }
    }
    if (audio) {
      // For a video file the audio pin just proves that there is sound, and its render result is
      // not stored, so m_hrRender keeps speaking for the picture.
      if (bIsVideo) {
        m_bHasAudio = true;
        if (flags & FGCHK_DURATION) RenderToRenderer(m_pBuilder, m_pGraph, audio.get(), false);
      } else {
        m_hrFacts = S_OK;
        if (flags & (FGCHK_RENDER | FGCHK_DURATION)) m_hrRender = RenderToRenderer(m_pBuilder, m_pGraph, audio.get(), false);
      }
    }
  }

  // Comes after rendering, because the graph can report a length only for streams that are
  // connected. If it cannot, m_llDuration keeps its value.
  if (flags & FGCHK_DURATION) {
    FGComPtr<IMediaSeeking> seeking;
    LONGLONG duration = 0;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaSeeking, seeking.void_out())) && seeking &&
        SUCCEEDED(seeking->GetDuration(&duration)))
      m_llDuration = duration;
  }
  // The render result decides whether CheckMedia accepts the route. On a failure it discards this
  // graph and starts the generic probe.
  return m_hrRender;
}

// Asks the QuickTime source two optional questions. A source that lacks one of the interfaces
// leaves the matching flags as they were, so a caller that wants fresh codec flags clears them
// first, as CheckFormat does.
void FGCheckMedia::QtSourceDetails() {
  FGComPtr<IQTSourceInfo> rate;
  if (SUCCEEDED(m_pSource->QueryInterface(IID_IQTSourceInfo, rate.void_out())) && rate) {
    m_bQtInfo = true;
    LONG value = 0;
    // A reported rate of 7999 counts as low and 8000 does not.
    if (rate->GetRate(&value) == S_OK) m_bQtLowRate = value < 8000;
  }
  FGComPtr<IQTSourceVideo> codec;
  if (SUCCEEDED(m_pSource->QueryInterface(IID_IQTSourceVideo, codec.void_out())) && codec) {
    DWORD fourcc = 0;
    if (codec->GetVideoFourCC(&fourcc) == S_OK) {
      if (fourcc == BigEndianFourCC('a', 'v', 'c', '1') || fourcc == BigEndianFourCC('A', 'V', 'C', '1') ||
          fourcc == BigEndianFourCC('H', '2', '6', '4'))
        m_bAvc = true;
      else if (fourcc == BigEndianFourCC('h', '2', '6', '3'))
        m_bH263 = true;
      else if (fourcc == BigEndianFourCC('m', 'p', '4', 'v'))
        m_bMp4Video = true;
    }
  }
}

// --- The format test -----------------------------------------------------------------------------

HRESULT FGCheckMedia::CheckFormat() {
  if (!m_pSource || !m_pSourceOut) return E_POINTER;
  CLSID clsid = GUID_NULL;
  if (SUCCEEDED(m_pSource->GetClassID(&clsid))) {
    if (clsid == CLSID_QTSourceFilter) {
      m_bQtSource = true;
      if (m_dwCheckMask & FGMASK_QTDETAILS) {
        m_bMp4Video = m_bH263 = m_bAvc = false;
        QtSourceDetails();
      }
    } else if (clsid == CLSID_AltMovSourceFilter) {
      m_bQtSource = true;
    } else if (clsid == CLSID_StreamBufferSource) {
      m_bStreamBuffer = true;
    }
    // Both QuickTime sources are accepted on their class alone. A stream buffer source is just
    // noted, and its media type is examined below.
    if (m_bQtSource) return S_OK;
  }
  FGComPtr<IEnumMediaTypes> types;
  HRESULT hr = m_pSourceOut->EnumMediaTypes(types.out());
  if (FAILED(hr)) return hr;
  if (!types) return E_POINTER;
  EnumType type;
  hr = types->Next(1, &type.p, nullptr);
  // An enumerator without types ends here with its own code. S_OK without a type is turned into
  // S_FALSE, so the pointer is not used.
  if (hr != S_OK || !type.p) return hr == S_OK ? S_FALSE : hr;
  const bool pcm = type.p->majortype == MEDIATYPE_Audio && type.p->subtype == MEDIASUBTYPE_PCM;
  hr = ClassifyMediaType(type.p);
  // ClassifyMediaType answers E_FAIL for PCM. It is still called, and its answer is replaced by
  // S_OK here.
  return pcm ? S_OK : hr;
}

// Maps a media type to the member flags. Where the type alone does not settle the matter, it tries
// decoders or splitters in the graph, and m_dwCheckMask limits which of these trials run. The
// graph is stripped back to the source at the end, so the next test can connect the source pin
// again.
HRESULT FGCheckMedia::ClassifyMediaType(const AM_MEDIA_TYPE* type) {
  if (!m_pBuilder || !m_pGraph || !m_pSource || !m_pSourceOut || !type) return E_POINTER;
  if (m_bQtSource) return S_OK;

  const GUID& major = type->majortype;
  const GUID& sub = type->subtype;
  HRESULT hr = E_FAIL;
  BYTE allow = 1;
  // Any other video: Windows Media, when its tests are enabled.
  auto windowsMediaVideo = [&]() -> HRESULT {
    // With these tests disabled, video of no other known kind fails.
    if (!(m_dwCheckMask & FGMASK_WINDOWSMEDIA)) return E_FAIL;
    HRESULT r = IsWindowsMediaVideoType(type, &allow, &allow, &m_bMsMpeg4);
    if (FAILED(r)) return r;
    // Set before the readability check, so the kind stays recorded when the file turns out to be
    // unreadable.
    m_bWindowsMedia = true;
    return CheckWindowsMediaReadable();
  };

  if (major == MEDIATYPE_Stream) {
    if (sub == MEDIASUBTYPE_Avi) {
      m_bIsAVIMedia = true;
      // An exception while the AVI streams are examined becomes an ordinary unsupported result and
      // does not leave the probe.
      try {
        hr = CheckAviStreams();
      } catch (...) {
        hr = VFW_E_UNSUPPORTED_STREAM;
      }
    } else if (sub == MEDIASUBTYPE_QTMovie) {
      if (m_dwCheckMask & FGMASK_MPEG1VIDEO) {
        hr = CheckMpegVideoDecoder();
        if (SUCCEEDED(hr)) m_bMpeg1 = true;
      }
    } else if (sub == MEDIASUBTYPE_WAVE) {
      m_bWave = true;
      hr = S_OK;
    } else if (sub == MEDIASUBTYPE_MPEG1Audio) {
      m_bMpegAudio = true;
      hr = S_OK;
    } else if (sub == MEDIASUBTYPE_AU) {
      hr = VFW_E_UNSUPPORTED_STREAM;
    } else if (sub == MEDIASUBTYPE_MPEG1System) {
      m_bMpeg1 = true;
      hr = S_OK;
    } else if (sub == MEDIASUBTYPE_MPEG1Video || sub == MEDIASUBTYPE_MPEG1VideoCD) {
      // The subtype names MPEG-1, but the decoder trial has the last word: if the decoder will not
      // connect, the file is noted as MPEG-2. With both mask bits off neither flag is set, and the
      // type is accepted all the same.
      if (m_dwCheckMask & (FGMASK_MPEG1VIDEO | FGMASK_MPEGSPLITTER))
        (CheckMpegVideoDecoder() == VFW_E_UNSUPPORTED_STREAM ? m_bMpeg2 : m_bMpeg1) = true;
      hr = S_OK;
    } else if (sub == MEDIASUBTYPE_DVD_SUBPICTURE || sub == MEDIASUBTYPE_DOLBY_AC3 || sub == MEDIASUBTYPE_MPEG2_AUDIO ||
               sub == MEDIASUBTYPE_DVD_LPCM_AUDIO || sub == MEDIASUBTYPE_MPEG2_TRANSPORT ||
               sub == MEDIASUBTYPE_MPEG2_PROGRAM) {
      m_bMpeg2 = true;
      hr = S_OK;
    } else if (sub == GUID_NULL) {
      // With no subtype to go by, the enabled trials run in turn. hr starts as E_FAIL and each
      // trial runs only while it is still a failure, so the first success decides and sets a
      // single flag. The order therefore matters for a file that more than one trial would accept.
      if ((m_dwCheckMask & FGMASK_MPEG1VIDEO) && FAILED(hr)) {
        hr = CheckMpegVideoDecoder();
        if (SUCCEEDED(hr)) m_bMpeg1 = true;
      }
      if ((m_dwCheckMask & FGMASK_MPEGSPLITTER) && FAILED(hr)) {
        hr = CheckMpegSplitter();
        if (SUCCEEDED(hr)) m_bMpeg2 = true;
      }
      if ((m_dwCheckMask & FGMASK_DIVXAVI) && FAILED(hr)) {
        hr = CheckDivXAvi(m_pGraph, m_pSourceOut);
        if (SUCCEEDED(hr)) m_bDivX = true;
      }
      if ((m_dwCheckMask & FGMASK_AVC) && FAILED(hr)) {
        hr = CheckAvcDecoder();
        if (SUCCEEDED(hr)) m_bAvc = true;
      }
    } else {
      hr = VFW_E_UNSUPPORTED_STREAM;
    }
  } else if (major == MEDIATYPE_MPEG2_PES) {
    m_bMpeg2 = true;
    hr = S_OK;
  } else if (major == MEDIATYPE_Video) {
    if (sub == MEDIASUBTYPE_RGB8 || sub == MEDIASUBTYPE_RGB24 || sub == MEDIASUBTYPE_ARGB32) {
      m_bRgb = true;
      hr = S_OK;
    } else if (sub == FourCCGuid(MakeFourCC('M', 'P', '4', 'V')) || sub == FourCCGuid(MakeFourCC('m', 'p', '4', 'v'))) {
      m_bMpeg4 = true;
      hr = S_OK;
    } else {
      hr = windowsMediaVideo();
    }
  } else if (major == MEDIATYPE_Audio) {
    if (sub == MEDIASUBTYPE_PCM) {
      hr = E_FAIL;  // CheckFormat accepts PCM audio as it stands
    } else if (sub == FourCCGuid(MakeFourCC('M', 'P', '4', 'A')) || sub == FourCCGuid(MakeFourCC('m', 'p', '4', 'a'))) {
      m_bMpeg4 = true;
      hr = S_OK;
    } else {
      if (sub == FourCCGuid(0x0011)) m_bMsMpeg4 = true;  // IMA ADPCM
      // Audio that is neither PCM nor MPEG-4 is treated as Windows Media and must pass its
      // readability check.
      m_bWindowsMedia = true;
      hr = CheckWindowsMediaReadable();
    }
  } else {
    hr = windowsMediaVideo();
  }

  // The aspect ratio is extra information: its result is ignored and cannot turn an accepted
  // format into a failure.
  if (SUCCEEDED(hr) && major != MEDIATYPE_Audio && m_bMpeg2) ComputeMpeg2AspectRatio();
  RemoveAllButSource();
  return hr;
}

// Connects an AVI splitter to the source and walks through its output pins and their types until
// one is recognised. The splitter stays in the graph; ClassifyMediaType removes it after the call.
HRESULT FGCheckMedia::CheckAviStreams() {
  ZDASSERT(m_bIsAVIMedia);
  if (!m_pBuilder || !m_pGraph || !m_pSource || !m_pSourceOut) return E_POINTER;
  FGComPtr<IBaseFilter> splitter;
  HRESULT hr = CreateFilter(CLSID_AviSplitter, splitter.out());
  if (FAILED(hr)) return hr;
  if (!splitter) return E_POINTER;
  hr = m_pGraph->AddFilter(splitter.get(), u"Avi Splitter");
  if (FAILED(hr)) return hr;
  FGComPtr<IPin> input;
  hr = GetPin(splitter.get(), PINDIR_INPUT, input.out(), 0);
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  hr = m_pGraph->Connect(m_pSourceOut, input.get());
  if (FAILED(hr)) return hr;

  BYTE allow = 1;
  for (int index = 0;; ++index) {
    FGComPtr<IPin> out;
    // Pins are asked for by rising index, and the first index without a pin ends the search.
    if (GetPin(splitter.get(), PINDIR_OUTPUT, out.out(), index) != S_OK) break;
    FGComPtr<IEnumMediaTypes> types;
    if (FAILED(out->EnumMediaTypes(types.out())) || !types) continue;
    types->Reset();
    EnumType type;
    while (types->Next(1, &type.p, nullptr) == S_OK) {
      const AM_MEDIA_TYPE* mt = type.p;
      if (mt->subtype == MEDIASUBTYPE_dvsd) {
        ZDASSERT(FORMAT_VideoInfo == mt->formattype || FORMAT_DvInfo == mt->formattype);
        m_bDv = true;
        // Type 1 carries sound and picture interleaved in one stream; type 2 has a video stream of
        // its own.
        m_lDvType = mt->majortype == MEDIATYPE_Interleaved ? 1 : 2;
        // The splitter must still be connected here, since the DV pin is rendered to find the
        // shape of the picture. A failure does not matter for the format.
        ComputeAspectByPlaying(out.get());
        return S_OK;
      }
      if (mt->majortype == MEDIATYPE_Video) {
        bool* found = nullptr;
        // The first match wins, so the specific codecs are asked before the broader Windows Media
        // test.
        if (IsDivXType(mt) == S_OK)
          found = &m_bDivX;
        else if (IsXvidType(mt) == S_OK)
          found = &m_bXvid;
        else if (IsMjpegType(mt))
          found = &m_bMjpeg;
        else if (IsPackedYuvType(mt))
          found = &m_bPackedYuv;
        else if (SUCCEEDED(IsWindowsMediaVideoType(mt, &allow, &allow, &m_bMsMpeg4)))
          found = &m_bWindowsMedia;
        if (found) {
          *found = true;
          return S_OK;
        }
      }
      type.reset();
    }
  }
  // No stream was recognised. S_FALSE is still a success code, so the AVI file itself passes and
  // no codec flag is set.
  return S_FALSE;
}

// Tries whether the MPEG video decoder connects to the source pin. The graph is stripped before,
// so that the pin is free, and after, so that the trial leaves no filter behind. A failure to
// connect becomes the one code that ClassifyMediaType compares with.
HRESULT FGCheckMedia::CheckMpegVideoDecoder() {
  if (!m_pGraph || !m_pSource) return E_POINTER;
  RemoveAllButSource();
  HRESULT hr = ConnectMpegVideoDecoder(m_pGraph, m_pSourceOut);
  RemoveAllButSource();
  return FAILED(hr) ? VFW_E_UNSUPPORTED_STREAM : S_OK;
}

HRESULT FGCheckMedia::CheckMpegSplitter() {
  if (!m_pGraph || !m_pSource) return E_POINTER;
  RemoveAllButSource();
  HRESULT hr = ConnectMpegSplitter(m_pGraph, m_pSourceOut);
  RemoveAllButSource();
  return FAILED(hr) ? VFW_E_UNSUPPORTED_STREAM : S_OK;
}

HRESULT FGCheckMedia::CheckWindowsMediaReadable() {
  // The leading :: selects the free function; inside the class the plain name means this method,
  // which takes no argument.
  return ::CheckWindowsMediaReadable(std::u16string(m_bsFile, SysStringLen(m_bsFile)));
}

// Renders the source to a video renderer and then walks back: from the renderer's input to the pin
// feeding it, to the filter owning that pin, and to that filter's connected input, whose type is
// tested for AVC.
HRESULT FGCheckMedia::CheckAvcDecoder() {
  if (!m_pGraph || !m_pSource) return E_POINTER;
  RemoveAllButSource();
  HRESULT hr = E_FAIL;
  FGComPtr<IBaseFilter> renderer;
  if (SUCCEEDED(CreateAny(CLSID_VideoRenderer, renderer.out())) && renderer &&
      SUCCEEDED(m_pGraph->AddFilter(renderer.get(), u"Video renderer"))) {
    hr = m_pBuilder->RenderStream(nullptr, nullptr, m_pSource, nullptr, renderer.get());
    if (SUCCEEDED(hr)) {
      FGComPtr<IPin> in, peer;
      hr = GetPin(renderer.get(), PINDIR_INPUT, in.out(), 0);
      if (hr == S_OK) hr = in->ConnectedTo(peer.out());
      PIN_INFO info{};
      if (SUCCEEDED(hr) && peer) hr = peer->QueryPinInfo(&info);
      if (SUCCEEDED(hr) && info.pFilter) {
        // The reference that came with the pin information is released by this holder.
        FGComPtr<IBaseFilter> decoder(info.pFilter);
        FGComPtr<IEnumPins> pins;
        hr = decoder->EnumPins(pins.out());
        if (SUCCEEDED(hr) && pins) {
          IPin* raw = nullptr;
          while (pins->Next(1, &raw, nullptr) == S_OK) {
            FGComPtr<IPin> pin(raw);
            PIN_DIRECTION dir;
            FGComPtr<IPin> upstream;
            if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_INPUT || pin->ConnectedTo(upstream.out()) != S_OK)
              continue;
            HeldType type;
            hr = pin->ConnectionMediaType(&type);
            if (SUCCEEDED(hr)) hr = IsAvcType(&type);
            break;
          }
        }
      }
    }
  }
  RemoveAllButSource();
  return FAILED(hr) ? VFW_E_UNSUPPORTED_STREAM : S_OK;
}

// --- Aspect ratio -----------------------------------------------------------------------------------

HRESULT FGCheckMedia::ComputeAspectRatio(const AM_MEDIA_TYPE* type) {
  if (m_lAspectX > 0 && m_lAspectY > 0) return S_FALSE;
  if (!type || !type->pbFormat) return S_OK;

  const GUID& format = type->formattype;
  int64_t w = 0, h = 0, signedHeight = 0;
  // Both formats begin with a VIDEOINFOHEADER2, which states the ratio, so nothing has to be
  // worked out from the size.
  if (format == FORMAT_MPEG2Video || format == FORMAT_VideoInfo2) {
    if (type->cbFormat < sizeof(VIDEOINFOHEADER2)) return S_OK;
    VIDEOINFOHEADER2 vih;
    // Copied out after the size check because the block is plain bytes with no promised alignment.
    std::memcpy(&vih, type->pbFormat, sizeof vih);
    m_lAspectX = LONG(vih.dwPictAspectRatioX);
    m_lAspectY = LONG(vih.dwPictAspectRatioY);
    return S_OK;
  }
  if (format == FORMAT_MPEGVideo || format == FORMAT_VideoInfo) {
    if (type->cbFormat < sizeof(VIDEOINFOHEADER)) return S_OK;
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, type->pbFormat, sizeof vih);
    w = vih.bmiHeader.biWidth;
    signedHeight = vih.bmiHeader.biHeight;
    // A negative height marks a top-down picture. In 64 bits neither the negation nor the products
    // below can overflow.
    h = signedHeight < 0 ? -signedHeight : signedHeight;
  }

  // From 720 lines up the picture counts as widescreen whatever its width: 1440 x 1080 is 4:3 by
  // its pixel counts but gives 16:9. Below that, whole-number products compare exactly, as in 640
  // x 360, where 640 x 9 = 360 x 16 = 5760.
  if (h >= 720 || w * 9 == h * 16) {
    m_lAspectX = 16, m_lAspectY = 9;
  } else if (w * 3 == h * 4) {
    m_lAspectX = 4, m_lAspectY = 3;
  } else {
    WriteDebugLog(__FILE__, __LINE__, "", "Unknown aspect ratio, %d x %d", int(w), int(signedHeight));
    const double r = signedHeight == 0 ? std::numeric_limits<double>::infinity()
                                       : std::fabs(double(w) / double(signedHeight));
    // Takes the nearer ratio. 720 x 576 gives 1.25, which is 0.08 from 4:3 and 0.53 from 16:9, so
    // 4:3. A zero height makes r infinite, both distances are then equal, and the tie also goes to
    // 4:3.
    if (std::fabs(4.0 / 3.0 - r) <= std::fabs(16.0 / 9.0 - r)) {
      m_lAspectX = 4, m_lAspectY = 3;
      WriteDebugLog(__FILE__, __LINE__, "", "Unknown aspect ratio, setting to 4:3");
    } else {
      m_lAspectX = 16, m_lAspectY = 9;
      WriteDebugLog(__FILE__, __LINE__, "", "Unknown aspect ratio, setting to 16:9");
    }
  }
  return S_OK;
}

// Routes the source through an MPEG splitter to a video mixing renderer and reads the ratio from
// the splitter's output, where the MPEG-2 header is still present.
HRESULT FGCheckMedia::ComputeMpeg2AspectRatio() {
  if (!m_pGraph || !m_pSource) return E_POINTER;
  RemoveAllButSource();
  FGComPtr<IBaseFilter> splitter;
  if (FAILED(AddMpegSplitter(m_pGraph, splitter.out())) || !splitter) return E_FAIL;
  FGComPtr<IBaseFilter> vmr;
  // The version 9 renderer is preferred, and the older one is tried only if that cannot be
  // created.
  if ((FAILED(CreateAny(CLSID_VideoMixingRenderer9, vmr.out())) || !vmr) &&
      (FAILED(CreateAny(CLSID_VideoMixingRenderer, vmr.out())) || !vmr)) {
    RemoveAllButSource();
    return E_FAIL;
  }
  HRESULT hr = m_pGraph->AddFilter(vmr.get(), u"VMR Filter");
  if (SUCCEEDED(hr)) hr = m_pBuilder->RenderStream(nullptr, nullptr, m_pSource, splitter.get(), vmr.get());
  // Pins that the rendering left unconnected have no connection type, so the first connected one
  // is used. The loop also runs after a failed rendering, since the splitter may have been
  // connected by then.
  for (int index = 0;; ++index) {
    FGComPtr<IPin> out;
    if (GetPin(splitter.get(), PINDIR_OUTPUT, out.out(), index) != S_OK) break;
    HeldType type;
    if (out->ConnectionMediaType(&type) == S_OK) {
      ComputeAspectRatio(&type);
      break;
    }
  }
  RemoveAllButSource();
  return hr;
}

// Renders the pin to a video mixing renderer, pauses and stops the graph, and reads the type that
// the renderer's input ends up with.
HRESULT FGCheckMedia::ComputeAspectByPlaying(IPin* pin) {
  if (!m_pBuilder || !m_pGraph || !m_pSource || !m_pSourceOut || !pin) return E_POINTER;
  FGComPtr<IBaseFilter> vmr;
  HRESULT hr = CreateAny(CLSID_VideoMixingRenderer9, vmr.out());
  if (FAILED(hr) || !vmr) hr = CreateAny(CLSID_VideoMixingRenderer, vmr.out());
  if (FAILED(hr)) return hr;
  if (!vmr) return E_POINTER;
  hr = m_pGraph->AddFilter(vmr.get(), u"VMR Filter");
  if (FAILED(hr)) return hr;
  hr = m_pBuilder->RenderStream(nullptr, nullptr, pin, nullptr, vmr.get());

  FGComPtr<IPin> vmrIn;
  GetPin(vmr.get(), PINDIR_INPUT, vmrIn.out(), 0);
  FGComPtr<IVideoWindow> window;
  // Keeps the video window from appearing during the probe.
  if (SUCCEEDED(m_pGraph->QueryInterface(IID_IVideoWindow, window.void_out())) && window) window->put_AutoShow(0);
  FGComPtr<IMediaControl> control;
  if (SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaControl, control.void_out())) && control) {
    // Pausing makes the graph deliver a first picture, and a format agreed on during that step is
    // then in place on the connection. Each change is waited for before the next, as both may
    // finish later.
    WaitForState(control.get(), control->Pause());
    WaitForState(control.get(), control->Stop());
    if (vmrIn) {
      HeldType type;
      if (vmrIn->ConnectionMediaType(&type) == S_OK) ComputeAspectRatio(&type);
    }
  }
  // Removes what was attached to this pin and leaves the splitter, which CheckAviStreams still
  // holds.
  RemoveConnectedFilters(m_pGraph, pin, true);
  return hr;
}

// --- Stream facts, rendering and duration ---------------------------------------------------------

HRESULT FGCheckMedia::GetStreamFacts(bool bIsVideo) {
  if (!m_pBuilder || !m_pGraph || !m_pSource || !m_pSourceOut) return E_POINTER;
  {
    HeldType type;
    HRESULT hr = GetStreamMediaType(CopyOf(m_bsFile), bIsVideo, &type);
    if (SUCCEEDED(hr)) {
      // For audio there is no size to read, so finding the type is the whole test.
      if (!bIsVideo) return hr;
      hr = ::GetVideoSize(&type, &m_lWidth, &m_lHeight);
      ZDASSERT_AS(0 < m_lHeight, "0 < m_lHeight");
      ComputeAspectRatio(&type);
      return hr;
    }
  }

  RemoveAllButSource();
  HRESULT hr = E_FAIL;
  if (m_bMpegAudio) {
    FGComPtr<IPin> decoded;
    hr = ConnectMp3Decoder(m_pGraph, m_pSource, decoded.out());
    if (SUCCEEDED(hr) && decoded) hr = m_pGraph->Render(decoded.get());
  } else if (bIsVideo) {
    FGComPtr<IBaseFilter> renderer;
    hr = CreateAny(CLSID_VideoRenderer, renderer.out());
    if (SUCCEEDED(hr) && !renderer) hr = E_POINTER;
    if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(renderer.get(), u"Video renderer");
    if (SUCCEEDED(hr)) hr = m_pBuilder->RenderStream(nullptr, nullptr, m_pSource, nullptr, renderer.get());
    // When the chosen renderer cannot be reached, the graph may pick filters of its own for the
    // source pin.
    if (FAILED(hr)) hr = m_pGraph->Render(m_pSourceOut);
    if (SUCCEEDED(hr)) {
      // The DV decoder can deliver reduced pictures, so it is set to full resolution before the
      // size is read from the graph. Without such a decoder nothing is changed.
      FGComPtr<IBaseFilter> dv;
      FGComPtr<IIPDVDec> display;
      if (SUCCEEDED(m_pGraph->FindFilterByName(u"DV Video Decoder", dv.out())) && dv &&
          SUCCEEDED(dv->QueryInterface(IID_IIPDVDec, display.void_out())) && display)
        display->put_IPDisplay(DVRESOLUTION_FULL);
    }
  } else {
    hr = m_pGraph->Render(m_pSourceOut);
  }

  if (SUCCEEDED(hr)) {
    HeldType type;
    hr = FindGraphMediaType(m_pGraph, bIsVideo, &m_lWidth, &m_lHeight, &type);
    // A height read from a bottom-up header counts by its size; an unknown one stays unknown.
    if (m_lHeight < -1) m_lHeight = -m_lHeight;
    ComputeAspectRatio(&type);
  }
  RemoveAllButSource();
  return hr;
}

// Tests whether the stream can be rendered. For MPEG audio S_OK means that the analyser took the
// sound, and S_FALSE that an ordinary renderer was needed. In the general path success is reported
// as S_FALSE. Both are successes, so callers should use SUCCEEDED and not compare with S_OK.
HRESULT FGCheckMedia::CheckRender(bool bIsVideo) {
  if (!m_pBuilder || !m_pGraph || !m_pSource || !m_pSourceOut) return E_POINTER;
  HRESULT hr = E_FAIL;
  if (m_bMpegAudio) {
    ZDASSERT_AS(!bIsVideo, "!bVideoType");
    FGComPtr<IPin> decoded;
    hr = ConnectMp3Decoder(m_pGraph, m_pSource, decoded.out());
    if (SUCCEEDED(hr) && !decoded) hr = E_POINTER;
    if (SUCCEEDED(hr)) {
      FGComPtr<IBaseFilter> analyser;
      hr = CreateAnalyserFilter(false, analyser.out());
      if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(analyser.get(), u"Music Analyser");
      if (SUCCEEDED(hr)) hr = m_pBuilder->RenderStream(nullptr, nullptr, decoded.get(), nullptr, analyser.get());
      if (SUCCEEDED(hr)) {
        hr = S_OK;
      } else {
        // The failed analyser must leave the graph before the next attempt. It may be null if it
        // could not be created.
        if (analyser) m_pGraph->RemoveFilter(analyser.get());
        FGComPtr<IBaseFilter> renderer;
        hr = CreateFilter(CLSID_DSoundRender, renderer.out());
        if (FAILED(hr)) return hr;  // returned at once; the next step clears the graph
        hr = m_pGraph->AddFilter(renderer.get(), u"Audio Renderer");
        if (SUCCEEDED(hr)) hr = m_pBuilder->RenderStream(nullptr, nullptr, decoded.get(), nullptr, renderer.get());
        if (SUCCEEDED(hr)) {
          hr = S_FALSE;
        } else {
          // The last attempt lets the graph choose the renderer, so the one that failed is taken
          // out first.
          m_pGraph->RemoveFilter(renderer.get());
          hr = m_pGraph->Render(decoded.get());
          if (SUCCEEDED(hr)) hr = S_FALSE;
        }
      }
    }
    RemoveAllButSource();
    return hr;
  }

  FGComPtr<IBaseFilter> renderer;
  hr = CreateFilter(bIsVideo ? CLSID_VideoRenderer : CLSID_DSoundRender, renderer.out());
  if (FAILED(hr) || !renderer) {
    // A missing video renderer is final. For sound, a machine without an audio device can still
    // feed the analyser, which needs no output.
    if (bIsVideo) return FAILED(hr) ? hr : E_POINTER;
    FGComPtr<IBaseFilter> analyser;
    hr = CreateAnalyserFilter(false, analyser.out());
    if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(analyser.get(), u"Music Analyser");
    if (SUCCEEDED(hr)) hr = m_pBuilder->RenderStream(nullptr, nullptr, m_pSource, nullptr, analyser.get());
    if (SUCCEEDED(hr)) hr = S_FALSE;
  } else {
    hr = m_pGraph->AddFilter(renderer.get(), bIsVideo ? u"Video Renderer" : u"Audio Renderer");
    if (SUCCEEDED(hr)) hr = m_pBuilder->RenderStream(nullptr, nullptr, m_pSourceOut, nullptr, renderer.get());
    if (SUCCEEDED(hr)) {
      hr = S_FALSE;
    } else if (m_bSecondOutput) {
      // The stream may sit on another pin: let a graph of its own render the whole file.
      FGComPtr<IGraphBuilder> whole;
      hr = CreateFilterGraph(whole.out());
      if (SUCCEEDED(hr) && !whole) hr = E_POINTER;
      if (SUCCEEDED(hr)) {
        hr = whole->RenderFile(m_bsFile, nullptr);
        // These codes are successes in which the stream asked about was left out, so they have to
        // be turned into failures.
        if ((!bIsVideo && hr == VFW_S_AUDIO_NOT_RENDERED) || (bIsVideo && hr == VFW_S_VIDEO_NOT_RENDERED)) {
          hr = E_FAIL;
        } else if (hr == VFW_S_PARTIAL_RENDER) {
          FGComPtr<IBaseFilter> found;
          // A partial rendering does not say which stream is missing, so the presence of the
          // matching default renderer, looked up by name, gives the answer.
          hr = whole->FindFilterByName(bIsVideo ? u"Video Renderer" : u"Default DirectSound Device", found.out());
        }
        if (SUCCEEDED(hr)) hr = S_FALSE;
        RemoveAllFilters(whole.get());
      }
    }
  }
  RemoveAllButSource();
  return hr;
}

// Connects the source to a null renderer, which drops the samples and needs no window or device,
// and asks the graph for its length. On a failure m_llDuration keeps the 0 set by CheckMedia.
HRESULT FGCheckMedia::GetDuration() {
  if (!m_pBuilder || !m_pGraph || !m_pSource) return E_POINTER;
  FGComPtr<IBaseFilter> renderer;
  HRESULT hr = CreateFilter(CLSID_NullRenderer, renderer.out());
  if (FAILED(hr)) return hr;
  if (!renderer) return E_POINTER;
  hr = m_pGraph->AddFilter(renderer.get(), u"Null Renderer");
  if (FAILED(hr)) return hr;
  hr = m_pBuilder->RenderStream(nullptr, nullptr, m_pSource, nullptr, renderer.get());
  if (FAILED(hr)) return hr;
  FGComPtr<IMediaSeeking> seeking;
  if (FAILED(m_pGraph->QueryInterface(IID_IMediaSeeking, seeking.void_out())) || !seeking) return E_POINTER;
  LONGLONG duration = 0;
  hr = seeking->GetDuration(&duration);
  if (FAILED(hr)) return hr;
  // A length of zero from a successful query is replaced by the default, so a stored 0 means that
  // no length was obtained.
  m_llDuration = duration == 0 ? FGCHK_DEFAULT_DURATION : duration;
  RemoveAllButSource();
  return hr;
}
