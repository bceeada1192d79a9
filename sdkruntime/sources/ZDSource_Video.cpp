/*
 * Implements the video clip source on top of the generic source: loading, cloning, analysis, clip
 * facts and histogram lookups. LoadFile creates the engine source m_spZDMS and runs the support
 * test, which probes the file; most later calls answer from that engine source or from the cached
 * media check m_spFGChk. The check is filled on demand by EnsureMediaCheck under m_csAnalysis, and
 * it also decides whether the clip is high definition and needs a window proxy. Negative values in
 * the cached members mean "not determined yet" and are filled on first use.
 * _FinalUpdateForMakeZdTL later hands range, exclusions and aspect to the engine.
 */
#include "ZDSource_Video.h"

#include <cmath>
#include <cstdio>

#include "AsfHeader.h"
#include "CritSecLock.h"
#include "FileUtils2.h"
#include "TimeConverter.h"
#include "WinPaths.h"
#include "ZDDebugLog.h"
#include "com/api.h"
#include "win32/text.h"

CZDSource_Video::CZDSource_Video() : CZDSource_Generic(SRC_TYPE_VIDEO) {}

CZDSource_Video::~CZDSource_Video() {
  // Members are destroyed only after this body has run, so the worker is reset explicitly to end
  // before the caption format and the player go. Those two are raw owned references and need a
  // Release by hand.
  m_pAnalyseThread.reset();
  if (m_spDefCaptionFmt) m_spDefCaptionFmt->Release();
  m_spFGChk.reset();
  if (m_spPlayer) m_spPlayer->Release();
}

HRESULT CZDSource_Video::FinalConstruct() {
  ResetVideo();
  return S_OK;
}

void CZDSource_Video::FinalRelease() {
  // The worker is stopped and the event sinks are dropped here, while the object is still whole,
  // rather than in the destructor.
  StopAnalysisProc();
  UnadviseAllEvents();
}

// Brings the clip state back to "nothing loaded". It runs at construction and again at the start
// of each LoadFile, so a new member that caches something about the clip must be cleared here too,
// or the next clip inherits it.
void CZDSource_Video::ResetVideo() {
  Reset();
  m_lfRenderProgress = -1.0;
  // Three states: -1 not determined, 0 no audio track, 1 audio track. Only a negative value makes
  // get_HasSyncSound and the make call ApplySyncSound.
  m_lHasSyncSound = -1;
  if (m_spPlayer) {
    m_spPlayer->Release();
    m_spPlayer = nullptr;
  }
  m_lVolume = 0;
  // Valid play locations are never negative, so -1.0 cannot match a lookup and the histogram cache
  // starts out empty.
  m_lfCachedHistLoc = -1.0;
  m_llSt = m_llEn = 0;
  m_lCachedHistIdx = -1;
  {
    // EnsureMediaCheck and Clone read or replace this pointer under the same lock. A clone may
    // share the check, in which case the reset drops only this source's reference.
    CritSecLock lock(m_csAnalysis);
    m_spFGChk.reset();
  }
  if (m_spDefCaptionFmt) {
    m_spDefCaptionFmt->Release();
    m_spDefCaptionFmt = nullptr;
  }
  m_lAspect = 0;
  m_Exclusions.Clear();
  StopAnalysisProc();
}

HRESULT CZDSource_Video::InterfaceSupportsErrorInfo(REFIID riid) {
  const IID* rich[] = {&IID_IDualZDSource_Video, &IID_IZDSource, &IID_IZDVideoInfo, &IID_IZDHighlight, &IID_IZDExclude,
                       &IID_IZDGlobalEnvironment};
  for (const IID* iid : rich)
    if (*iid == riid) return S_OK;
  return S_FALSE;
}

// The guard for methods that use m_spZDMS: without an engine source it records error 104 and
// returns E_ACCESSDENIED, so callers return its result before they touch the pointer.
HRESULT CZDSource_Video::CheckFileLoaded() {
  if (m_spZDMS) return S_OK;
  return SetError(104, "No file loaded", E_ACCESSDENIED);
}

// --- The media check -----------------------------------------------------------------------

void CZDSource_Video::EnsureMediaCheck() {
  // The lock is held through the whole probe, so a second caller waits and then finds the finished
  // check instead of probing again. A probe that yields nothing leaves the pointer null, and the
  // next call tries once more.
  CritSecLock lock(m_csAnalysis);
  if (m_spFGChk) return;
  ZDASSERT(!m_cbsMediaFile.IsEmpty());
  m_spFGChk = SourceMediaCheck::Probe(m_cbsMediaFile, SourceMediaCheck::kVideoChecks, true);
  LONG width = 0, height = 0;
  if (!m_spFGChk || !m_spFGChk->GetVideoSize(&width, &height)) width = height = 0;
  // A name already set by the host is kept. Otherwise height alone decides: a 1280x720 clip gets a
  // proxy name, a 720x576 clip does not. The early return above skips this step, so a source that
  // received its check from Clone must receive the proxy name separately.
  if (m_cbsRend2WndProxy.IsEmpty() && height >= 720) m_cbsRend2WndProxy.Assign(MakeWndProxyName());
}

bool CZDSource_Video::IsHighDefinition() {
  EnsureMediaCheck();
  ZDASSERT(m_spFGChk);
  LONG width = 0, height = 0;
  // An unknown size counts as height 0, so the clip is treated as not high definition and no proxy
  // is asked for.
  if (!m_spFGChk || !m_spFGChk->GetVideoSize(&width, &height)) height = 0;
  return height >= 720;
}

// The name is derived from the media path alone, so the same file leads to the same .wmv in the
// scratch folder as long as that folder stays the same. Analysis, get_IsAnalysed and the preview
// all find the proxy through the stored name.
std::u16string CZDSource_Video::MakeWndProxyName() {
  ZDASSERT(!m_cbsMediaFile.IsEmpty());
  return GetEnv()->ScratchFolder() + MakeDescriptorBaseName(m_cbsMediaFile.Str()) + u".wmv";
}

// Needs an engine source, which it uses without a test: callers run CheckFileLoaded first or have
// just loaded the file. A missing media check counts as no audio.
HRESULT CZDSource_Video::ApplySyncSound() {
  EnsureMediaCheck();
  m_lHasSyncSound = (m_spFGChk && m_spFGChk->HasAudio()) ? 1 : 0;
  return m_spZDMS->SetLoadOption(m_lHasSyncSound == 1 ? 1 : 0);
}

// --- Loading -------------------------------------------------------------------------------

HRESULT CZDSource_Video::LoadFile(BSTR bsUrlPath, ULONG dwFlags) {
  ZDASSERT(!m_spZDMS);
  // The reset comes before the engine source is created and the paths are assigned, so nothing set
  // up for the new clip is wiped again.
  ResetVideo();
  HRESULT hr = CreateEngineSource();
  if (FAILED(hr)) return hr;
  if (dwFlags & LOAD_SCRAMBLEDMODE) ZDASSERT_MSG("n/a", "LOAD_SCRAMBLEDMODE not supported for VIDEO");
  m_cbsUrn.Assign(bsUrlPath);
  m_cbsMediaFile.Assign(bsUrlPath);
  // LoadCommon receives the support test as a callback. That test probes m_cbsMediaFile, so the
  // path has to be assigned before this call. The variable starts as VARIANT_FALSE, which means a
  // failing getter also counts as unsupported.
  hr = LoadCommon(dwFlags, [](CZDSource_Generic* self) {
    VARIANT_BOOL supported = VARIANT_FALSE;
    static_cast<CZDSource_Video*>(self)->get_IsSupported(&supported);
    return supported == VARIANT_TRUE;
  });
  if (FAILED(hr)) return hr;
  if (dwFlags & LOAD_PROBEMEDIA) {
    // With LOAD_PROBEMEDIA the audio option and the full range 0 to duration are settled at once.
    // SetupRender refuses a negative Start or Stop, so after this a preview can be set up without
    // asking for them first.
    hr = ApplySyncSound();
    if (FAILED(hr)) return hr;
    m_lfStart = 0.0;
    double duration = 0.0;
    hr = get_Duration(&duration);
    if (FAILED(hr)) return hr;
    m_lfStop = duration;
  }
  return S_OK;
}

HRESULT CZDSource_Video::LoadFile(BSTR bsUrlPath, ULONG dwFlags, VARIANT_BOOL* pbSucceeded) {
  return DualLoadFile(bsUrlPath, dwFlags, pbSucceeded);
}

HRESULT CZDSource_Video::Clone(IZDSource** ppZDSrc) {
  if (!ppZDSrc) return E_POINTER;
  // The new object's reference passes to the caller through ppZDSrc at the end. The steps that
  // need the class itself, such as sharing the media check and copying the ranges, are skipped
  // when no class pointer can be had from the interface.
  IZDSource* copy = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ZDSource_Video, nullptr, CLSCTX_ALL, IID_IZDSource,
                                reinterpret_cast<void**>(&copy));
  if (FAILED(hr)) return hr;
  auto* clone = static_cast<CZDSource_Video*>(ZDSourceGenericFrom(copy));
  ZDASSERT(clone);
  if (clone) clone->SetEnv(GetEnv());
  double value = 0;
  // Called for their side effect: the getters store the default in m_lfStart and m_lfStop, which
  // are copied further down. The returned value is not used.
  if (m_lfStart < 0) get_Start(&value);
  if (m_lfStop < 0) get_Stop(&value);
  // Loading starts with ResetVideo, so it must come before everything copied below; a range or
  // media check set earlier would be lost. Only the scrambled-mode flag is passed on, so the copy
  // does not repeat the LOAD_PROBEMEDIA work.
  copy->LoadFile(m_cbsUrn, m_dwLoadFlags & LOAD_SCRAMBLEDMODE);
  if (clone) {
    // The pointer is taken out under this source's lock, and that lock is released before the
    // clone's is acquired. The two are never held together, so sources cloning each other cannot
    // deadlock here. Afterwards both share one check object.
    std::shared_ptr<SourceMediaCheck> check;
    {
      CritSecLock lock(m_csAnalysis);
      check = m_spFGChk;
    }
    CritSecLock lock(clone->m_csAnalysis);
    clone->m_spFGChk = check;
  }
  copy->put_Start(m_lfStart);
  copy->put_Stop(m_lfStop);
  copy->put_DescriptorFile(m_cbsDscrpFile);
  copy->put_UserFile(m_cbsUserFile);
  copy->put_Rend2WndProxy(m_cbsRend2WndProxy);
  copy->put_Rend2FileProxy(m_cbsRend2FileProxy);
  if (clone) {
    // Ranges go through the public getters and setters, so the clone builds its own lists and
    // later edits on one source do not reach the other. An entry that cannot be read is skipped.
    ULONG n = 0;
    get_HighlightCount(&n);
    for (ULONG i = 0; i < n; ++i) {
      double s = -1.0, e = -1.0;
      if (SUCCEEDED(GetHighlight(i, &s, &e))) clone->SetHighlight(s, e);
    }
    get_ExclusionCount(&n);
    for (ULONG i = 0; i < n; ++i) {
      double s = -1.0, e = -1.0;
      if (SUCCEEDED(GetExclusion(i, &s, &e))) clone->SetExclusion(s, e);
    }
    get_CaptionHighlightCount(&n);
    for (ULONG i = 0; i < n; ++i) {
      BSTR text = nullptr;
      double s = -1.0, e = -1.0;
      IZDTextFormat* format = nullptr;
      if (SUCCEEDED(GetCaptionHighlight(i, &text, &s, &e, &format))) {
        IZDTextFormat* formatCopy = nullptr;
        if (format && FAILED(format->Clone(&formatCopy))) formatCopy = nullptr;
        // A format that cannot be copied loses the caption rather than sharing the object.
        if (!format || formatCopy) clone->SetCaptionHighlight(text, s, e, formatCopy);
        if (formatCopy) formatCopy->Release();
      }
      // Released outside the success branch so that no path through the loop leaks them;
      // SysFreeString accepts null.
      if (format) format->Release();
      SysFreeString(text);
    }
    get_SyncSoundHighlightCount(&n);
    for (ULONG i = 0; i < n; ++i) {
      double s = -1.0, e = -1.0, level = 1.0;
      if (SUCCEEDED(GetSyncSoundHighlight(i, &s, &e, &level))) clone->SetSyncSoundHighlight(s, e, level);
    }
  }
  *ppZDSrc = copy;
  return S_OK;
}

// --- Analysis ------------------------------------------------------------------------------

std::unique_ptr<AnalyseThreadBase> CZDSource_Video::MakeWorker(CZDSource_Generic* self) {
  auto* video = static_cast<CZDSource_Video*>(self);
  ZDOwnedBstr proxy(u"");
  // Only a high-definition clip passes its proxy name to the worker. For a smaller clip the name
  // stays empty even when the host has set one through put_Rend2WndProxy.
  if (video->IsHighDefinition()) proxy.Assign(video->m_cbsRend2WndProxy.Get());
  return std::make_unique<VidAnalyseThread>(video->GetEnv(), video->m_cbsMediaFile.Get(), proxy.Get(),
                                            video->m_cbsDscrpFile.Get(), video->m_lAspect);
}

void CZDSource_Video::AfterAnalysis(CZDSource_Generic* self) {
  auto* video = static_cast<CZDSource_Video*>(self);
  // The same two conditions under which MakeWorker passed a proxy name, so access is granted only
  // for a file the worker was told about.
  if (video->IsHighDefinition() && !video->m_cbsRend2WndProxy.IsEmpty())
    WinPaths().GrantUsersAccess(video->m_cbsRend2WndProxy.Str());
}

HRESULT CZDSource_Video::StartAnalysisProc(BSTR bsDscrpFile) {
  return StartWorker(m_pAnalyseThread, bsDscrpFile, &MakeWorker);
}

HRESULT CZDSource_Video::StartAnalysisProc(BSTR bsDscrpFile, VARIANT_BOOL* pbSucceeded) {
  return DualStartAnalysisProc(bsDscrpFile, pbSucceeded);
}

HRESULT CZDSource_Video::GetAnalysisProgress(double* plfProg) {
  return PollWorker(m_pAnalyseThread, plfProg, &AfterAnalysis);
}

HRESULT CZDSource_Video::StopAnalysisProc() { return StopWorker(m_pAnalyseThread); }

HRESULT CZDSource_Video::get_IsAnalysed(VARIANT_BOOL* analysed) {
  HRESULT hr = CZDSource_Generic::get_IsAnalysed(analysed);
  if (FAILED(hr)) return hr;
  // A high-definition clip counts as analysed only while its proxy file exists too. If the
  // descriptor is there but the .wmv has been removed, the answer turns to false, so that a host
  // checking this property runs the analysis again.
  if (*analysed == VARIANT_TRUE && IsHighDefinition() && !m_cbsRend2WndProxy.IsEmpty() &&
      !FileExists(m_cbsRend2WndProxy.Str().c_str())) {
    *analysed = VARIANT_FALSE;
    // Only the source's own descriptor (its name in the descriptor folder) is deleted; one the
    // host named elsewhere is left alone.
    const std::u16string own = GetEnv()->DescriptorFolder() + MakeDescriptorBaseName(m_cbsUrn.Str()) + u".zvd";
    if (m_cbsDscrpFile.Str() == own) std::remove(platform_utf16_to_utf8(own).c_str());
  }
  return S_OK;
}

HRESULT CZDSource_Video::get_IsSupported(VARIANT_BOOL* supported) {
  if (!supported) return E_POINTER;
  // The verdict travels in the output value: an unreadable or unsupported file still returns S_OK,
  // with VARIANT_FALSE. Both the format test and the probe's render result must succeed.
  EnsureMediaCheck();
  const bool ok = m_spFGChk && SUCCEEDED(m_spFGChk->IsSupported(true, true, false, true, true)) &&
                  SUCCEEDED(m_spFGChk->RenderResult());
  *supported = ok ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// --- Start and Stop ------------------------------------------------------------------------

HRESULT CZDSource_Video::get_Start(double* start) {
  if (!start) return E_POINTER;
  // Once an engine source exists, an unset Start becomes 0.0 and is stored. Before that the
  // negative value is handed out with S_FALSE, which passes a FAILED test, so callers have to look
  // at the value or the exact code.
  if (m_lfStart < 0 && m_spZDMS) m_lfStart = 0.0;
  *start = m_lfStart;
  return m_lfStart < 0 ? S_FALSE : S_OK;
}

HRESULT CZDSource_Video::put_Start(double start) {
  ZDASSERT(0 <= start);
  m_lfStart = start;
  return S_OK;
}

HRESULT CZDSource_Video::get_Stop(double* stop) {
  if (!stop) return E_POINTER;
  // The negated comparison also catches NaN, which a plain "less than 0" would let through. The
  // duration is stored, so later calls return the same Stop without asking the engine.
  if (!(m_lfStop >= 0)) {
    double duration = 0.0;
    const HRESULT hr = get_Duration(&duration);
    if (FAILED(hr)) return hr;
    m_lfStop = duration;
  }
  *stop = m_lfStop;
  return m_lfStop < 0 ? S_FALSE : S_OK;
}

HRESULT CZDSource_Video::put_Stop(double stop) {
  ZDASSERT(0 < stop);
  m_lfStop = stop;
  return S_OK;
}

// --- The make ------------------------------------------------------------------------------

HRESULT CZDSource_Video::_FinalUpdateForMakeZdTL(DWORD dwMakeFlags) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  // From here on the settings are pushed into the engine source: sound option, aspect, used range,
  // exclusions and finally the render proxy. A failure in the first steps returns before the range
  // is touched.
  EnsureMediaCheck();
  if (m_lHasSyncSound < 0) {
    hr = ApplySyncSound();
    if (FAILED(hr)) return hr;
  }
  float duration = 0;
  hr = m_spZDMS->GetDuration(&duration);
  if (FAILED(hr)) return hr;
  ZDASSERT(duration > 0);
  ULONG aspect = 0;
  // Called for its side effect of passing the aspect to the engine through SetAspectRatio; the
  // value itself is not needed here.
  get_AspectRatio(&aspect);
  // A range the host never set becomes the whole clip, and the members keep these values for later
  // getters.
  if (m_lfStart < 0) m_lfStart = 0.0;
  if (m_lfStop < 0) m_lfStop = duration;
  m_spZDMS->SetRange(static_cast<float>(m_lfStart), static_cast<float>(m_lfStop));
  for (LONG i = 0; i < m_Exclusions.Size(); ++i) {
    const ZDFreeSeg seg = m_Exclusions.GetFreeSeg(i);
    m_spZDMS->AddExclusion(seg.start, seg.end);
  }
  return ApplyRenderProxy(dwMakeFlags);
}

// --- Facts ---------------------------------------------------------------------------------

HRESULT CZDSource_Video::get_Duration(double* plfDur) {
  if (!plfDur) return E_POINTER;
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  float duration = 0;
  hr = m_spZDMS->GetDuration(&duration);
  if (FAILED(hr)) return hr;
  // When the engine source has no positive duration to offer, the media check's duration is
  // converted and used instead. The negated test sends NaN down this path as well.
  if (!(duration > 0)) {
    EnsureMediaCheck();
    duration = m_spFGChk ? RefTime2Clk(m_spFGChk->Duration()) : 0.0f;
  }
  ZDASSERT(duration > 0);
  *plfDur = duration;
  return S_OK;
}

HRESULT CZDSource_Video::get_EffDuration(double* plfDur) {
  if (!plfDur) return E_POINTER;
  double st = 0.0, en = 0.0;
  HRESULT hr = get_Start(&st);
  if (FAILED(hr)) return hr;
  hr = get_Stop(&en);
  if (FAILED(hr)) return hr;
  // A local copy of the exclusions is trimmed to the used range, so parts outside Start and Stop
  // are not subtracted twice. With Start 10, Stop 50 and exclusions 5-15 and 20-25, cutting away
  // 0-10 leaves 10-15 and 20-25. That is 10 excluded, and the result is 40 - 10 = 30.
  ZDKeeper currEx;
  ULONG n = 0;
  hr = get_ExclusionCount(&n);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < n; ++i) {
    double s = 0, e = 0;
    if (SUCCEEDED(GetExclusion(i, &s, &e))) currEx.AddFreeSeg(static_cast<float>(s), static_cast<float>(e));
  }
  if (st > 0) currEx.RemoveFreeSeg(0.0f, static_cast<float>(st));
  double dur = 0.0;
  get_Duration(&dur);
  currEx.RemoveFreeSeg(static_cast<float>(en), static_cast<float>(dur + 0.00001));
  ZDASSERT(currEx.Size() < 0x7FFFFFFF);
  double excluded = 0.0;
  for (LONG i = 0; i < currEx.Size(); ++i) {
    const ZDFreeSeg seg = currEx.GetFreeSeg(i);
    excluded += static_cast<double>(seg.end - seg.start);
  }
  const double result = (en - st) - excluded;
  *plfDur = result < 0 ? 0.0 : result;
  return S_OK;
}

HRESULT CZDSource_Video::get_HasSyncSound(VARIANT_BOOL* pbVal) {
  if (!pbVal) return E_POINTER;
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  // The audio track is looked up once; later calls answer from the stored 0 or 1 until the next
  // reset.
  if (m_lHasSyncSound < 0) {
    hr = ApplySyncSound();
    if (FAILED(hr)) return hr;
  }
  *pbVal = m_lHasSyncSound == 1 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CZDSource_Video::get_Framerate(double* plfFramerate) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  return m_spZDMS->GetFramerate(plfFramerate);
}

HRESULT CZDSource_Video::get_AspectRatio(ULONG* pbStat) {
  if (!pbStat) return E_POINTER;
  EnsureMediaCheck();
  ZDASSERT(m_spFGChk);
  *pbStat = static_cast<ULONG>(m_lAspect);
  LONG x = -1, y = -1;
  // Without a ratio the value already written above, the last known aspect, stands and S_FALSE is
  // returned. The engine is not told anything in that case.
  if (!m_spFGChk || !m_spFGChk->GetAspectRatio(&x, &y)) return S_FALSE;
  ZDASSERT(x > y);
  if (y != 0) {
    const double r = static_cast<double>(x) / static_cast<double>(y);
    // Picks the nearer of the two standard ratios. 1.85 lies 0.52 from 4:3 and 0.07 from 16:9, so
    // it gives 1; 1.5 lies 0.17 and 0.28 away, so m_lAspect is left as it was.
    if (std::fabs(r - 4.0 / 3.0) > std::fabs(r - 16.0 / 9.0)) m_lAspect = 1;
  }
  *pbStat = static_cast<ULONG>(m_lAspect);
  ZDASSERT(m_spZDMS);
  if (!m_spZDMS) return CheckFileLoaded();
  return m_spZDMS->SetAspectRatio(m_lAspect);
}

HRESULT CZDSource_Video::get_ShotCount(ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  LONG count = -1;
  hr = m_spZDMS->GetShotCount(&count);
  if (FAILED(hr)) return hr;
  ZDASSERT(count >= 0);
  *pulCount = count < 0 ? 0 : static_cast<ULONG>(count);
  return S_OK;
}

HRESULT CZDSource_Video::get_ShotBound(ULONG ulIdx, double* plfVal) {
  if (!plfVal) return E_POINTER;
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  ULONG count = 0;
  hr = get_ShotCount(&count);
  if (FAILED(hr)) return hr;
  // An empty list gets its own message, because no index could be valid then. Otherwise indexes
  // run from 0 to count - 1: with 5 boundaries, 4 is accepted and 5 is refused.
  if (count == 0) return SetError(103, "No shot boundaries", E_ACCESSDENIED);
  if (ulIdx >= count) return SetError(103, "ulIdx out-of-range", E_INVALIDARG);
  float bound = -1.0f;
  hr = m_spZDMS->GetShotBound(static_cast<LONG>(ulIdx), &bound);
  if (FAILED(hr)) return hr;
  ZDASSERT(bound >= 0);
  *plfVal = bound;
  return S_OK;
}

HRESULT CZDSource_Video::get_DRMProtected(VARIANT_BOOL* pbStat) {
  if (!pbStat) return E_POINTER;
  bool video = false;
  const HRESULT hr = ReadWindowsMediaInfo(SysAllocString(m_cbsMediaFile.Get() ? m_cbsMediaFile.Get() : u""), &video,
                                          nullptr);
  *pbStat = SUCCEEDED(hr) && video ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CZDSource_Video::get_height(LONG* pulPixels) {
  if (!pulPixels) return E_POINTER;
  EnsureMediaCheck();
  LONG width = 0, height = 0;
  // No default is offered here: when the size is unknown the call fails and the output is left
  // untouched. get_width behaves the same way.
  if (!m_spFGChk || !m_spFGChk->GetVideoSize(&width, &height)) return E_FAIL;
  *pulPixels = height;
  return S_OK;
}

HRESULT CZDSource_Video::get_width(LONG* pulPixels) {
  if (!pulPixels) return E_POINTER;
  EnsureMediaCheck();
  LONG width = 0, height = 0;
  if (!m_spFGChk || !m_spFGChk->GetVideoSize(&width, &height)) return E_FAIL;
  *pulPixels = width;
  return S_OK;
}

// --- Histogram -----------------------------------------------------------------------------

LONG CZDSource_Video::FindHistIndex(double lfPlayLoc) {
  ZDASSERT(lfPlayLoc >= 0);
  if (!(lfPlayLoc >= 0)) return -1;
  // Repeated questions about one location, such as a count followed by its values, skip the
  // search. Only successful lookups are stored, so a failure is worked out afresh each time.
  if (std::fabs(lfPlayLoc - m_lfCachedHistLoc) < 0.00001) return m_lCachedHistIdx;
  ZDASSERT(m_spZDMS);
  if (!m_spZDMS) return -1;
  LONG n = 0;
  if (FAILED(m_spZDMS->GetHistEntryCount(&n))) return -1;
  // Fewer than two entries, a last time of 0 and a location before the first entry have no
  // entry to search for.
  if (n < 2) return -1;
  auto time = [this](LONG entry) {
    float t = 0.0f;
    m_spZDMS->GetHistEntryTime(entry, &t);
    return t;
  };
  const float last = time(n - 1);
  if (!(last > 0) || lfPlayLoc < time(0)) return -1;
  // Assumes evenly spaced entries to get close, then walks to the exact one. With 11 entries, a
  // last time of 10 and location 4.2, the guess is 4. If time(4) is 4.5 the walk steps back to 3,
  // where time(3) <= 4.2 < time(4) ends it.
  const double guess = lfPlayLoc / last * static_cast<double>(n - 1);
  LONG i = guess >= static_cast<double>(n - 1) ? n - 1 : static_cast<LONG>(guess);
  while (true) {
    // The final entry has no successor to compare with, so it covers every location from its time
    // onward, including those past the end.
    if (i >= n - 1) {
      i = n - 1;
      break;
    }
    if (lfPlayLoc < time(i)) {
      if (--i < 0) return -1;  // times out of order
    } else if (lfPlayLoc < time(i + 1)) {
      break;
    } else {
      ++i;
    }
  }
  m_lfCachedHistLoc = lfPlayLoc;
  m_lCachedHistIdx = i;
  return i;
}

// Common entry check of the histogram methods. The loaded test comes first, so callers may use
// m_spZDMS freely once this succeeds. The text names the caller's own parameter in the error.
HRESULT CZDSource_Video::HistEntry(double lfPlayLoc, const char* text, LONG& entry) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  if (lfPlayLoc < 0) return HistError(text, E_INVALIDARG);
  entry = FindHistIndex(lfPlayLoc);
  if (entry < 0) return HistError(text, E_FAIL);
  return S_OK;
}

HRESULT CZDSource_Video::GetNextHistPlayLocation(double lfRefPlayLoc, double* plfNextPlayLoc) {
  if (!plfNextPlayLoc) return E_POINTER;
  LONG i = -1;
  HRESULT hr = HistEntry(lfRefPlayLoc, "lfRefPlayLoc out-of-range", i);
  if (FAILED(hr)) return hr;
  LONG n = 0;
  m_spZDMS->GetHistEntryCount(&n);
  // The final entry has no follower: the output becomes -1.0 and error 101 is set. With entries at
  // 0, 2 and 5, location 3 gives 5, and asking again with 5 ends here, so feeding each result back
  // in walks the histogram forward.
  if (i >= n - 1) {
    *plfNextPlayLoc = -1.0;
    return SetError(101, "Final entry", E_FAIL);
  }
  float next = 0.0f;
  m_spZDMS->GetHistEntryTime(i + 1, &next);
  ZDASSERT(next > lfRefPlayLoc);
  *plfNextPlayLoc = next;
  return S_OK;
}

HRESULT CZDSource_Video::GetIValueCountAt(double lfPlayLoc, ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  LONG i = -1;
  HRESULT hr = HistEntry(lfPlayLoc, "lfPlayLoc out-of-range", i);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  m_spZDMS->GetIValueCount(i, &count);
  ZDASSERT(count > 0);
  *pulCount = count < 0 ? 0 : static_cast<ULONG>(count);
  return S_OK;
}

HRESULT CZDSource_Video::GetIValueAt(double lfPlayLoc, ULONG ulIdx, LONG* plVal) {
  if (!plVal) return E_POINTER;
  LONG i = -1;
  HRESULT hr = HistEntry(lfPlayLoc, "lfPlayLoc out-of-range", i);
  if (FAILED(hr)) return hr;
  // Only the location is checked here; ulIdx goes to the engine as it is, and its result is
  // returned unchanged.
  return m_spZDMS->GetIValue(i, ulIdx, plVal);
}

HRESULT CZDSource_Video::GetCValueCountAt(double lfPlayLoc, ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  LONG i = -1;
  HRESULT hr = HistEntry(lfPlayLoc, "lfPlayLoc out-of-range", i);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  m_spZDMS->GetCValueCount(i, &count);
  ZDASSERT(count > 0);
  *pulCount = count < 0 ? 0 : static_cast<ULONG>(count);
  return S_OK;
}

HRESULT CZDSource_Video::GetCValueAt(double lfPlayLoc, ULONG ulIdx, LONG* plVal) {
  if (!plVal) return E_POINTER;
  LONG i = -1;
  HRESULT hr = HistEntry(lfPlayLoc, "lfPlayLoc out-of-range", i);
  if (FAILED(hr)) return hr;
  return m_spZDMS->GetCValue(i, ulIdx, plVal);
}

// --- Creation ------------------------------------------------------------------------------

HRESULT ZDCreateSource_Video(IUnknown* outer, REFIID riid, void** ppv) {
  return ComCreateInstance<CZDSource_Video>(outer, riid, ppv);
}

// The table is built once, on the first call, and shared by all instances. The method bindings
// carry no name or dispatch id of their own, only call kind, types and a call, so their place in
// the list matters: a new member must go in at its matching position.
const ComDispatchTable& ZDSourceVideoDispatchTable() {
  using V = IDualZDSource_Video;
  static const ZDBoundDualTable bound(
      IID_IDualZDSource_Video,
      {ZD_DUAL_SOURCE_HEAD(V),
       ZDDualBinding{DISPATCH_METHOD, VT_EMPTY, {VT_UI8, VT_I4, VT_I4, VT_I4, VT_I4, VT_UI8},
                     [](IUnknown* o, VARIANT* a, VARIANT*) -> HRESULT {
                       // Window handles travel as 64-bit VT_UI8 values, wide enough for a pointer
                       // on either platform size, and are narrowed to DWORD_PTR only here.
                       return ZD_DUAL(V)->SetupRender(static_cast<DWORD_PTR>(a[0].ullVal), a[1].lVal, a[2].lVal,
                                                      a[3].lVal, a[4].lVal, static_cast<DWORD_PTR>(a[5].ullVal));
                     }},
       ZDDualBinding{DISPATCH_METHOD, VT_EMPTY, {VT_UI8, VT_I4, VT_I4, VT_I4, VT_I4, VT_UI8},
                     [](IUnknown* o, VARIANT* a, VARIANT*) -> HRESULT {
                       return ZD_DUAL(V)->RefreshRender(static_cast<DWORD_PTR>(a[0].ullVal), a[1].lVal, a[2].lVal,
                                                        a[3].lVal, a[4].lVal, static_cast<DWORD_PTR>(a[5].ullVal));
                     }},
       ZDDualBinding{DISPATCH_METHOD, VT_UI4, {},
                     [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT { return ZD_DUAL(V)->GetRenderStatus(&r->ulVal); }},
       ZDDualBinding{DISPATCH_METHOD, VT_EMPTY, {},
                     [](IUnknown* o, VARIANT*, VARIANT*) -> HRESULT { return ZD_DUAL(V)->StartRenderProc(); }},
       ZDDualBinding{DISPATCH_METHOD, VT_EMPTY, {},
                     [](IUnknown* o, VARIANT*, VARIANT*) -> HRESULT { return ZD_DUAL(V)->StopRenderProc(); }},
       ZDDualBinding{DISPATCH_METHOD, VT_R8, {},
                     [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT { return ZD_DUAL(V)->PauseRenderProc(&r->dblVal); }},
       ZDDualBinding{DISPATCH_METHOD, VT_R8, {},
                     [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT { return ZD_DUAL(V)->GetRenderProgress(&r->dblVal); }},
       ZDDualBinding{DISPATCH_METHOD, VT_EMPTY, {VT_R8},
                     [](IUnknown* o, VARIANT* a, VARIANT*) -> HRESULT { return ZD_DUAL(V)->SeekToProgress(a[0].dblVal); }},
       ZDDualBinding{DISPATCH_METHOD, VT_EMPTY, {},
                     [](IUnknown* o, VARIANT*, VARIANT*) -> HRESULT { return ZD_DUAL(V)->ShutdownRender(); }},
       ZD_DUAL_GET(V, RenderVolume, VT_R8, dblVal),
       ZD_DUAL_PUT(V, RenderVolume, VT_R8, dblVal),
       ZD_DUAL_GET(V, DescriptorFile, VT_BSTR, bstrVal),
       ZD_DUAL_PUT(V, DescriptorFile, VT_BSTR, bstrVal),
       ZD_DUAL_GET(V, UserFile, VT_BSTR, bstrVal),
       ZD_DUAL_PUT(V, UserFile, VT_BSTR, bstrVal),
       ZD_DUAL_GET(V, Type, VT_UI4, ulVal),
       ZD_DUAL_GET(V, FullPathname, VT_BSTR, bstrVal),
       ZD_DUAL_GET(V, UniqueID, VT_I4, lVal),
       ZD_DUAL_GET(V, IsSupported, VT_BOOL, boolVal),
       ZD_DUAL_GET(V, IsAnalysed, VT_BOOL, boolVal),
       ZD_DUAL_GET(V, Duration, VT_R8, dblVal),
       ZD_DUAL_GET(V, EffDuration, VT_R8, dblVal),
       ZD_DUAL_GET(V, HasSyncSound, VT_BOOL, boolVal),
       ZD_DUAL_GET(V, Framerate, VT_R8, dblVal),
       ZD_DUAL_GET(V, AspectRatio, VT_UI4, ulVal),
       ZD_DUAL_GET(V, ShotCount, VT_UI4, ulVal),
       ZDDualBinding{DISPATCH_PROPERTYGET, VT_R8, {VT_UI4},
                     [](IUnknown* o, VARIANT* a, VARIANT* r) -> HRESULT {
                       return ZD_DUAL(V)->get_ShotBound(a[0].ulVal, &r->dblVal);
                     }},
       ZD_DUAL_GET(V, DRMProtected, VT_BOOL, boolVal),
       ZD_DUAL_GET(V, height, VT_I4, lVal),
       ZD_DUAL_GET(V, width, VT_I4, lVal),
       ZD_DUAL_GET(V, IsUsedInTimeline, VT_BOOL, boolVal)});
  return bound.Table();
}
