// The media check: one probe of a media file, run once by the video and the music source
// before they accept it. Four groups of extensions go through the decoding graph of
// FGMediaDecoder first; every other file, and a route that fails, goes through the generic
// probe: the graph's own source filter and a series of tests that each add filters behind it,
// look at what connected and take them out again. Afterwards the object holds only results
// and facts, which the sources read directly.
#pragma once

#include "com/bstr.h"
#include "dshow/interfaces.h"
#include "graph/graph.h"

// Flags of CheckMedia: the steps to run.
constexpr DWORD FGCHK_FORMAT = 0x01;
constexpr DWORD FGCHK_FACTS = 0x02;
constexpr DWORD FGCHK_RENDER = 0x04;
constexpr DWORD FGCHK_DURATION = 0x08;
constexpr DWORD FGCHK_AUDIOTRACK = 0x10;

// Bits of the check mask: the optional tests of the format test.
constexpr DWORD FGMASK_MPEG1VIDEO = 0x01;
constexpr DWORD FGMASK_MPEGSPLITTER = 0x02;
constexpr DWORD FGMASK_WINDOWSMEDIA = 0x20;
constexpr DWORD FGMASK_QTDETAILS = 0x40;
constexpr DWORD FGMASK_DIVXAVI = 0x80;
constexpr DWORD FGMASK_AVC = 0x200;

// The probe's duration when a graph reports none: 3.9 s in 100 ns units.
constexpr LONGLONG FGCHK_DEFAULT_DURATION = 39000000;

class FGCheckMedia {
 public:
  // Copies the file name (a failed copy throws E_OUTOFMEMORY).
  explicit FGCheckMedia(BSTR* pbsFile);
  virtual ~FGCheckMedia();
  FGCheckMedia(const FGCheckMedia&) = delete;
  FGCheckMedia& operator=(const FGCheckMedia&) = delete;

  void SetCheckMask(DWORD mask) { m_dwCheckMask = mask; }
  // The probe. S_OK once a route rendered or the generic probe ran its steps (whatever their
  // results); E_UNEXPECTED for an empty file name; the graph's or the source filter's error
  // when the generic probe cannot start.
  HRESULT CheckMedia(DWORD flags, bool bIsVideo);
  // Drops the graph objects; results and facts stay.
  void ReleaseGraph();
  // m_hrFormat when it failed; VFW_E_UNSUPPORTED_STREAM when a kind the caller does not allow
  // was found (a null pointer allows nothing); else S_OK.
  HRESULT IsSupported(bool* pbAllowMpeg2, bool* pbAllowDivX, bool* pbAllowRgb, bool* pbAllowWmOrMp4,
                      bool* pbAllowXvid) const;
  bool GetAspectRatio(LONG* x, LONG* y) const;
  bool GetVideoSize(LONG* width, LONG* height) const;
  bool GetBitrate(LONG* kbps) const;
  // Clears the facts: format flags false, DV type 0, aspect, size and bitrate -1.
  void ResetFacts();

  // The steps, public so that a test can run one on a graph it set up.
  HRESULT CheckFormat();
  HRESULT ClassifyMediaType(const AM_MEDIA_TYPE* type);
  HRESULT CheckAviStreams();
  HRESULT CheckMpegVideoDecoder();
  HRESULT CheckMpegSplitter();
  HRESULT CheckWindowsMediaReadable();
  HRESULT CheckAvcDecoder();
  // Display aspect ratio from a type's format block, read within cbFormat only: S_FALSE when
  // it is known already; S_OK otherwise (a block too short for its header changes nothing).
  HRESULT ComputeAspectRatio(const AM_MEDIA_TYPE* type);
  HRESULT ComputeMpeg2AspectRatio();
  HRESULT ComputeAspectByPlaying(IPin* pin);
  HRESULT GetStreamFacts(bool bIsVideo);
  HRESULT CheckRender(bool bIsVideo);
  HRESULT GetDuration();

  HRESULT ProbeMpegRoute(DWORD flags, bool bIsVideo);
  HRESULT ProbeMp4Route(DWORD flags, bool bIsVideo);
  HRESULT ProbeTransportRoute(DWORD flags, bool bIsVideo);
  HRESULT ProbeMp3Route(DWORD flags, bool bIsVideo);

  // Graph objects (counted references owned by the object).
  ICaptureGraphBuilder2* m_pBuilder = nullptr;
  IGraphBuilder* m_pGraph = nullptr;
  IBaseFilter* m_pSource = nullptr;
  IPin* m_pSourceOut = nullptr;
  BSTR m_bsFile = nullptr;
  // Results.
  HRESULT m_hrFormat = E_FAIL;
  HRESULT m_hrRender = E_FAIL;
  HRESULT m_hrFacts = E_FAIL;
  bool m_bHasAudio = false;
  bool m_bQtSource = false;
  bool m_bIsoMedia = false;  // the MP4 route built its graph (MP4, M4A, MOV, 3GP through either source)
  bool m_bQtInfo = false;
  bool m_bQtLowRate = false;
  bool m_bMp4Video = false, m_bH263 = false, m_bAvc = false;
  bool m_bSecondOutput = false;
  LONGLONG m_llDuration = 0;
  DWORD m_dwCheckMask = 65535;
  // Facts.
  bool m_bMpeg2 = false;
  bool m_bMpeg1 = false;
  bool m_bWindowsMedia = false;
  bool m_bMsMpeg4 = false;
  bool m_bMpeg4 = false;
  bool m_bIsAVIMedia = false;
  bool m_bMjpeg = false;
  bool m_bDv = false;
  LONG m_lDvType = 0;
  bool m_bDivX = false, m_bXvid = false, m_bPackedYuv = false;
  bool m_bStreamBuffer = false;
  bool m_bRgb = false;
  bool m_bMpegAudio = false;
  bool m_bWave = false;
  LONG m_lAspectX = -1, m_lAspectY = -1;
  LONG m_lWidth = -1, m_lHeight = -1;
  bool m_bProtectedVideo = false, m_bProtectedAudio = false;
  LONG m_lBitrate = -1;

 private:
  enum class Route { Mpeg, Mp4, Transport, Mp3 };
  HRESULT ProbeRoute(Route route, DWORD flags, bool bIsVideo);
  // Type, size and aspect of the decoder's connected input (MPEG and transport routes, HD MP4).
  void FactsFromDecoderInput(IPin* videoPin, Route route);
  // The QuickTime source's codec and rate details.
  void QtSourceDetails();
  HRESULT RemoveAllButSource();
};
