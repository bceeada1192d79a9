/*
 * Implements a COM source object for one music file: loading, support check, tags, play range,
 * loudness analysis in a worker, and an audio preview. LoadFile resets the object, makes the
 * engine source and settles two names, the one the caller gave and the media file actually opened.
 * Facts are read lazily through one shared media check, which m_csAnalysis guards because the
 * analysis timer can ask for it too. The range in m_lfStart and m_lfStop is negative while unset.
 * SetupRender copies it into m_llSt and m_llEn, and the preview methods then work on those copies,
 * so it must precede start, pause, stop and seek. Scripts reach the same methods through the
 * binding table at the top.
 */
#include "ZDSource_Music.h"

#include <new>

#include "CoreHelper.h"
#include "CritSecLock.h"
#include "FileUtils2.h"
#include "RenderFactory.h"
#include "TimeConverter.h"
#include "ZDDebugLog.h"
#include "com/api.h"

namespace {

// The dual's members in slot order, each bound to the interface's call.
#define ZD_MUSIC(o) ZD_DUAL(IDualZDSource_Music)
// The table is a function-local static, built on the first call and shared by every object of the
// class. Its order must follow the dual interface's slots, so a new member of the interface needs
// its entry at the matching place.
const ZDBoundDualTable& BoundMusicTable() {
  static const ZDBoundDualTable table(
      IID_IDualZDSource_Music,
      {
          ZDDualBinding{DISPATCH_METHOD, VT_BOOL, {VT_BSTR, VT_UI4},
                        [](IUnknown* o, VARIANT* a, VARIANT* r) -> HRESULT {
                          // Arguments arrive in the order of the type list above: a[0] is the
                          // VT_BSTR path and a[1] the VT_UI4 flags. Each lambda may read only the
                          // VARIANT member that its declared type fills.
                          return ZD_MUSIC(o)->LoadFile(a[0].bstrVal, a[1].ulVal, &r->boolVal);
                        }},
          ZDDualBinding{DISPATCH_METHOD, VT_UNKNOWN, {},
                        [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT {
                          // The typed local is needed because punkVal is an IUnknown pointer, and
                          // its address cannot stand in for an IZDSource**. When Clone fails it
                          // leaves the local null, so the result holds null and not a stray
                          // pointer.
                          IZDSource* clone = nullptr;
                          const HRESULT hr = ZD_MUSIC(o)->Clone(&clone);
                          r->punkVal = clone;
                          return hr;
                        }},
          ZDDualBinding{DISPATCH_METHOD, VT_BOOL, {VT_BSTR},
                        [](IUnknown* o, VARIANT* a, VARIANT* r) -> HRESULT {
                          return ZD_MUSIC(o)->StartAnalysisProc(a[0].bstrVal, &r->boolVal);
                        }},
          ZDDualBinding{DISPATCH_METHOD, VT_R8, {},
                        [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT {
                          return ZD_MUSIC(o)->GetAnalysisProgress(&r->dblVal);
                        }},
          ZDDualBinding{DISPATCH_METHOD, VT_EMPTY, {},
                        [](IUnknown* o, VARIANT*, VARIANT*) -> HRESULT { return ZD_MUSIC(o)->StopAnalysisProc(); }},
          ZDDualBinding{DISPATCH_METHOD, VT_BOOL, {},
                        [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT {
                          return ZD_MUSIC(o)->SetupRender(&r->boolVal);
                        }},
          ZDDualBinding{DISPATCH_METHOD, VT_UI4, {},
                        [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT {
                          return ZD_MUSIC(o)->GetRenderStatus(&r->ulVal);
                        }},
          ZDDualBinding{DISPATCH_METHOD, VT_EMPTY, {},
                        [](IUnknown* o, VARIANT*, VARIANT*) -> HRESULT { return ZD_MUSIC(o)->StartRenderProc(); }},
          ZDDualBinding{DISPATCH_METHOD, VT_EMPTY, {},
                        [](IUnknown* o, VARIANT*, VARIANT*) -> HRESULT { return ZD_MUSIC(o)->StopRenderProc(); }},
          ZDDualBinding{DISPATCH_METHOD, VT_R8, {},
                        [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT {
                          return ZD_MUSIC(o)->PauseRenderProc(&r->dblVal);
                        }},
          ZDDualBinding{DISPATCH_METHOD, VT_R8, {},
                        [](IUnknown* o, VARIANT*, VARIANT* r) -> HRESULT {
                          return ZD_MUSIC(o)->GetRenderProgress(&r->dblVal);
                        }},
          ZDDualBinding{DISPATCH_METHOD, VT_EMPTY, {VT_R8},
                        [](IUnknown* o, VARIANT* a, VARIANT*) -> HRESULT {
                          return ZD_MUSIC(o)->SeekToProgress(a[0].dblVal);
                        }},
          ZDDualBinding{DISPATCH_METHOD, VT_EMPTY, {},
                        [](IUnknown* o, VARIANT*, VARIANT*) -> HRESULT { return ZD_MUSIC(o)->ShutdownRender(); }},
          ZD_DUAL_GET(IDualZDSource_Music, RenderVolume, VT_R8, dblVal),
          ZD_DUAL_PUT(IDualZDSource_Music, RenderVolume, VT_R8, dblVal),
          ZD_DUAL_GET(IDualZDSource_Music, DescriptorFile, VT_BSTR, bstrVal),
          ZD_DUAL_PUT(IDualZDSource_Music, DescriptorFile, VT_BSTR, bstrVal),
          ZD_DUAL_GET(IDualZDSource_Music, UserFile, VT_BSTR, bstrVal),
          ZD_DUAL_PUT(IDualZDSource_Music, UserFile, VT_BSTR, bstrVal),
          ZD_DUAL_GET(IDualZDSource_Music, Type, VT_UI4, ulVal),
          ZD_DUAL_GET(IDualZDSource_Music, FullPathname, VT_BSTR, bstrVal),
          ZD_DUAL_GET(IDualZDSource_Music, UniqueID, VT_I4, lVal),
          ZD_DUAL_GET(IDualZDSource_Music, IsSupported, VT_BOOL, boolVal),
          ZD_DUAL_GET(IDualZDSource_Music, IsAnalysed, VT_BOOL, boolVal),
          ZD_DUAL_GET(IDualZDSource_Music, Duration, VT_R8, dblVal),
          ZD_DUAL_GET(IDualZDSource_Music, EffDuration, VT_R8, dblVal),
          ZD_DUAL_GET(IDualZDSource_Music, DRMProtected, VT_BOOL, boolVal),
          ZD_DUAL_GET(IDualZDSource_Music, DRMBitrate, VT_I4, lVal),
          ZD_DUAL_GET(IDualZDSource_Music, SongTitle, VT_BSTR, bstrVal),
          ZD_DUAL_GET(IDualZDSource_Music, Artiste, VT_BSTR, bstrVal),
          ZD_DUAL_GET(IDualZDSource_Music, AlbumTitle, VT_BSTR, bstrVal),
          ZD_DUAL_GET(IDualZDSource_Music, IsUsedInTimeline, VT_BOOL, boolVal),
      });
  return table;
}
#undef ZD_MUSIC

// `urn` with the extension of its file name replaced by ".zan" (appended when it has none);
// false when the result does not fit the 259 characters of a path.
bool ScrambledName(const std::u16string& urn, std::u16string& out) {
  // A dot counts as an extension only after the last slash or backslash. "music/a.mp3" gives
  // "music/a.zan", while "my.dir/song" has its dot in the folder name and becomes
  // "my.dir/song.zan".
  const size_t nameStart = urn.find_last_of(u"/\\");
  const size_t dot = urn.rfind(u'.');
  const bool hasExt = dot != std::u16string::npos && (nameStart == std::u16string::npos || dot > nameStart);
  out = (hasExt ? urn.substr(0, dot) : urn) + u".zan";
  // The length is tested after the new extension is on, so a short extension or none can push a
  // name that fitted before over the limit. `out` is filled even when the answer is false.
  return out.size() < 260;
}

}  // namespace

// Stands outside the unnamed namespace because the header declares it and passes its address as a
// template argument to ZDDualDispatch.
const ComDispatchTable& ZDSourceMusicDispatchTable() { return BoundMusicTable().Table(); }

HRESULT ZDCreateSource_Music(IUnknown* outer, REFIID riid, void** ppv) {
  return ComCreateInstance<CZDSource_Music>(outer, riid, ppv);
}

CZDSource_Music::CZDSource_Music() : CZDSource_Generic(SRC_TYPE_MUSIC) {}

// Covers an object destroyed without FinalRelease. After FinalRelease the pointer is null, so the
// player is not released twice.
CZDSource_Music::~CZDSource_Music() {
  if (m_spPlayer) m_spPlayer->Release();
}

HRESULT CZDSource_Music::FinalConstruct() {
  MusicReset();
  return S_OK;
}

void CZDSource_Music::FinalRelease() {
  // The worker and the timer end before the object goes: the stop waits for a tick in flight.
  StopAnalysisProc();
  if (m_spPlayer) m_spPlayer->Release();
  m_spPlayer = nullptr;
  m_spFGChk.reset();
}

// S_FALSE is a success code, so a caller must compare with S_OK and not use SUCCEEDED to learn
// whether an interface reports rich errors.
HRESULT CZDSource_Music::InterfaceSupportsErrorInfo(REFIID riid) {
  return (riid == IID_IDualZDSource_Music || riid == IID_IZDSource || riid == IID_IZDMusicInfo ||
          riid == IID_IZDGlobalEnvironment)
             ? S_OK
             : S_FALSE;
}

// Brings the object back to its unloaded state; FinalConstruct and each LoadFile run it. It also
// sets the volume to 0, so a RenderVolume put before LoadFile does not survive the load.
void CZDSource_Music::MusicReset() {
  // The analysis stops first: no tick may reach the engine source the reset releases.
  StopAnalysisProc();
  Reset();
  m_lfRenderProg = -1.0;
  if (m_spPlayer) m_spPlayer->Release();
  m_spPlayer = nullptr;
  m_llSt = m_llEn = 0;
  m_lVolume = 0;
  {
    // Same lock as in EnsureMediaCheck, so the pointer is not dropped while another thread copies
    // it. A caller that already has its copy keeps the check alive through the shared_ptr.
    CritSecLock lock(m_csAnalysis);
    m_spFGChk.reset();
  }
  // LoadMusicInfo does nothing while the tags count as loaded, so the former file's tags must go
  // here or they would answer for the next file.
  m_musicInfo.Reset();
}

// --- Loading ----------------------------------------------------------------------------------

HRESULT CZDSource_Music::LoadFile(BSTR bsUrlPath, ULONG dwFlags) {
  ZDASSERT_AS(!m_spZDMS, "!m_spZDMS.p");
  MusicReset();
  ZDASSERT_AS(nullptr == m_spZDMS, "NULL == m_spZDMS");
  HRESULT hr = CreateEngineSource();
  if (FAILED(hr)) return hr;
  // m_cbsUrn keeps the name the caller gave, for the tags, the events and Clone. m_cbsMediaFile is
  // the file that is opened, and differs from it only in scrambled mode. A null path is stored as
  // an empty string.
  m_cbsUrn.Assign(bsUrlPath ? bsUrlPath : u"");
  m_cbsMediaFile.Assign(m_cbsUrn.Get());
  if (dwFlags & LOAD_SCRAMBLEDMODE) {
    std::u16string scrambled;
    if (!ScrambledName(m_cbsUrn.Str(), scrambled)) return SetError(103, "File name too long", E_INVALIDARG);
    m_cbsMediaFile.Assign(scrambled);
  }
  // Gives the base this class's support test. The lambda captures nothing and gets the object as
  // its argument; running it makes the media check if there is none yet.
  hr = LoadCommon(dwFlags, [](CZDSource_Generic* self) {
    VARIANT_BOOL supported = VARIANT_FALSE;
    static_cast<CZDSource_Music*>(self)->get_IsSupported(&supported);
    return supported == VARIANT_TRUE;
  });
  if (FAILED(hr)) return hr;
  // Reads tags and range at once instead of on first use. Without this flag the tag getters load
  // the tags when called, and get_Start and get_Stop fill in an unset range. The result of
  // LoadMusicInfo is ignored, so a file without readable tags still loads.
  if (dwFlags & LOAD_PROBEMEDIA) {
    LoadMusicInfo();
    m_lfStart = 0.0;
    hr = get_Duration(&m_lfStop);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZDSource_Music::LoadFile(BSTR bsUrlPath, ULONG dwFlags, VARIANT_BOOL* pbSucceeded) {
  return DualLoadFile(bsUrlPath, dwFlags, pbSucceeded);
}

HRESULT CZDSource_Music::Clone(IZDSource** ppZDSrc) {
  if (!ppZDSrc) return E_POINTER;
  IZDSource* clone = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ZDSource_Music, nullptr, CLSCTX_INPROC_SERVER, IID_IZDSource,
                                reinterpret_cast<void**>(&clone));
  if (FAILED(hr)) return hr;
  // The copy below writes private members, so the C++ object behind the interface is needed. If
  // the cast fails, the reference from CoCreateInstance is still held here and must be released.
  auto* pCSrcMus = dynamic_cast<CZDSource_Music*>(ZDSourceGenericFrom(clone));
  ZDASSERT(pCSrcMus);
  if (!pCSrcMus) {
    clone->Release();
    return E_UNEXPECTED;
  }
  // The environment goes in before the load, because EnsureMediaCheck calls through GetEnv() when
  // the load asks for the support test.
  pCSrcMus->SetEnv(GetEnv());
  // Only the scrambled flag is passed on, so the clone settles on the same media file but does not
  // probe tags and duration now. The load must precede the copies below: its MusicReset would wipe
  // the shared check.
  pCSrcMus->LoadFile(m_cbsUrn, m_dwLoadFlags & LOAD_SCRAMBLEDMODE);
  {
    std::shared_ptr<SourceMediaCheck> check;
    {
      // This source's lock is released before the clone's is taken. The two are not held together,
      // so no lock order between sources has to be kept.
      CritSecLock lock(m_csAnalysis);
      check = m_spFGChk;  // the share as it stands (none when this source never probed)
    }
    CritSecLock lock(pCSrcMus->m_csAnalysis);
    pCSrcMus->m_spFGChk = check;
  }
  // The values as they stand (an unset -1.0 stays unset in the clone).
  pCSrcMus->m_lfStart = m_lfStart;
  // The fields are written directly because put_Start and put_Stop assert on negative values, and
  // an unset -1.0 has to pass through.
  pCSrcMus->m_lfStop = m_lfStop;
  pCSrcMus->put_DescriptorFile(m_cbsDscrpFile);
  pCSrcMus->put_UserFile(m_cbsUserFile);
  pCSrcMus->put_Rend2WndProxy(m_cbsRend2WndProxy);
  pCSrcMus->put_Rend2FileProxy(m_cbsRend2FileProxy);
  *ppZDSrc = clone;
  return S_OK;
}

// --- The media check and the tags ---------------------------------------------------------------

std::shared_ptr<SourceMediaCheck> CZDSource_Music::EnsureMediaCheck() {
  // The analysis timer reads the duration too: the check is made and handed out under the lock.
  CritSecLock lock(m_csAnalysis);
  // Probing under the lock makes a second caller wait for the result instead of probing again. A
  // null result is not remembered: the next call probes anew, and callers must test for null.
  if (!m_spFGChk) {
    GetEnv()->InitQuickTime();
    ZDASSERT_AS(0 < m_cbsMediaFile.Length(), "0<_cbsUrn.Length()");
    m_spFGChk = SourceMediaCheck::Probe(m_cbsMediaFile, SourceMediaCheck::kMusicChecks, false);
  }
  return m_spFGChk;
}

// Both the check's verdict and its render result must succeed. A missing check counts as
// unsupported.
bool CZDSource_Music::CheckSupported() {
  const std::shared_ptr<SourceMediaCheck> check = EnsureMediaCheck();
  ZDASSERT(check);
  return check && SUCCEEDED(check->IsSupported(true, true, false, true, true)) && SUCCEEDED(check->RenderResult());
}

// Makes the media check even when the tags are already loaded. False means either that they were
// loaded before or that loading failed, so it is not an error by itself.
bool CZDSource_Music::LoadMusicInfo() {
  const std::shared_ptr<SourceMediaCheck> check = EnsureMediaCheck();
  if (m_musicInfo.IsLoaded()) return false;
  // The check decides which tag reader is used, with Windows Media asked before QuickTime. ID3 is
  // the fallback for other files and for a missing check.
  const DWORD delegate = !check                  ? ID3HEADER_INFO
                         : check->IsWindowsMedia() ? WMPHEADER_INFO
                         : check->IsQuickTime()    ? QTHEADER_INFO
                                                   : ID3HEADER_INFO;
  m_musicInfo.SetDelegate(delegate);
  return m_musicInfo.Load(m_cbsUrn.Str());  // the tags of the named file, also in scrambled mode
}

HRESULT CZDSource_Music::CheckFileLoaded() {
  if (!m_spZDMS) return SetError(104, "No file loaded", E_ACCESSDENIED);
  return S_OK;
}

// --- Facts --------------------------------------------------------------------------------------

HRESULT CZDSource_Music::get_IsSupported(VARIANT_BOOL* pbSupported) {
  if (!pbSupported) return E_POINTER;
  *pbSupported = CheckSupported() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Asks the engine first and falls back on the media check. The analysis poll can reach this too,
// through ReadDurationOnce. The output is written only on success, which get_Stop relies on to
// keep its value unset after a failure.
HRESULT CZDSource_Music::get_Duration(double* plfDur) {
  if (!plfDur) return E_POINTER;
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  float ctDur = 0.0f;
  hr = m_spZDMS->GetDuration(&ctDur);
  if (FAILED(hr)) return hr;
  // Written as a negated comparison so that a NaN from the engine takes the fallback as well as
  // zero or a negative value.
  if (!(ctDur > 0.0f)) {
    const std::shared_ptr<SourceMediaCheck> check = EnsureMediaCheck();
    ctDur = check ? RefTime2Clk(check->Duration()) : 0.0f;
  }
  ZDASSERT(0 < ctDur);
  *plfDur = ctDur;
  return S_OK;
}

// Length of the chosen range, not of the file: start 10 and stop 190 give 180. With no file loaded
// and no stop set, get_Stop fails and its error is passed on.
HRESULT CZDSource_Music::get_EffDuration(double* plfDur) {
  if (!plfDur) return E_POINTER;
  double start = 0.0, stop = 0.0;
  HRESULT hr = get_Start(&start);
  if (FAILED(hr)) return hr;
  hr = get_Stop(&stop);
  if (FAILED(hr)) return hr;
  *plfDur = stop - start;
  return S_OK;
}

HRESULT CZDSource_Music::get_Start(double* plfSt) {
  if (!plfSt) return E_POINTER;
  // The first read after a load turns an unset start into 0.0 and stores it. Without an engine
  // source the negative value is returned with S_FALSE, which FAILED does not catch.
  if (m_lfStart < 0 && m_spZDMS) m_lfStart = 0.0;
  *plfSt = m_lfStart;
  return m_lfStart < 0 ? S_FALSE : S_OK;
}

// Takes effect at the next PrepareRender or _FinalUpdateForMakeZdTL. A preview already set up
// keeps the start it copied.
HRESULT CZDSource_Music::put_Start(double lfSt) {
  ZDASSERT(0 <= lfSt);
  m_lfStart = lfSt;
  return S_OK;
}

HRESULT CZDSource_Music::get_Stop(double* plfEn) {
  if (!plfEn) return E_POINTER;
  // An unset stop becomes the full duration and is kept. If the duration cannot be read, the
  // member stays negative and the next call tries again.
  if (m_lfStop < 0) {
    const HRESULT hr = get_Duration(&m_lfStop);
    if (FAILED(hr)) return hr;
  }
  *plfEn = m_lfStop;
  return m_lfStop < 0 ? S_FALSE : S_OK;
}

HRESULT CZDSource_Music::put_Stop(double lfEn) {
  ZDASSERT(0 < lfEn);
  m_lfStop = lfEn;
  return S_OK;
}

// Both outputs are optional. The artwork is not copied here: the caller gets the address that
// m_musicInfo supplied, as an integer. S_FALSE means a size of 0.
HRESULT CZDSource_Music::GetArtworkBuffer(DWORD_PTR* ppBuf, ULONG* pulSize) {
  LoadMusicInfo();
  const BYTE* artwork = nullptr;
  const ULONG size = m_musicInfo.GetArtwork(&artwork);
  if (ppBuf) *ppBuf = reinterpret_cast<DWORD_PTR>(artwork);
  if (pulSize) *pulSize = size;
  return size ? S_OK : S_FALSE;
}

HRESULT CZDSource_Music::GetArtworkCodec(ULONG* pdwType) {
  if (!pdwType) return E_POINTER;
  LoadMusicInfo();
  ZDASSERT_AS(false, "GetArtworkCodec not implemented");
  return E_NOTIMPL;
}

HRESULT CZDSource_Music::get_DRMProtected(VARIANT_BOOL* pbProtected) {
  if (!pbProtected) return E_POINTER;
  LoadMusicInfo();
  const std::shared_ptr<SourceMediaCheck> check = EnsureMediaCheck();
  ZDASSERT(check);
  *pbProtected = (check && check->IsProtectedAudio()) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CZDSource_Music::get_DRMBitrate(LONG* plBitrate) {
  if (!plBitrate) return E_POINTER;
  LoadMusicInfo();
  const std::shared_ptr<SourceMediaCheck> check = EnsureMediaCheck();
  ZDASSERT(check);
  LONG kbps = 0;
  if (!check || !check->GetBitrate(&kbps)) return E_FAIL;
  *plBitrate = kbps;
  return S_OK;
}

namespace {
// An empty tag still yields an allocated, empty BSTR along with S_FALSE, so the caller must free
// the string on S_FALSE too. A failed allocation also gives S_FALSE, with a null string.
HRESULT CopyTag(const std::u16string& text, BSTR* out) {
  if (!out) return S_FALSE;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return (*out && !text.empty()) ? S_OK : S_FALSE;
}
}  // namespace

HRESULT CZDSource_Music::get_SongTitle(BSTR* pbsTitle) {
  LoadMusicInfo();
  return CopyTag(m_musicInfo.Title(), pbsTitle);
}
HRESULT CZDSource_Music::get_Artiste(BSTR* pbsArtist) {
  LoadMusicInfo();
  return CopyTag(m_musicInfo.Artist(), pbsArtist);
}
HRESULT CZDSource_Music::get_AlbumTitle(BSTR* pbsAlbum) {
  LoadMusicInfo();
  return CopyTag(m_musicInfo.Album(), pbsAlbum);
}

HRESULT CZDSource_Music::GetUsedClipInfo(ULONG ulIdx, double* plfStart, double* plfEnd) {
  // The qualified name is required: an unqualified call would find this override and recurse.
  return CZDSource_Generic::GetUsedClipInfo(ulIdx, plfStart, plfEnd);
}

HRESULT CZDSource_Music::_FinalUpdateForMakeZdTL(DWORD dwMakeFlags) {
  ZDASSERT(m_spZDMS);
  if (!m_spZDMS) return E_UNEXPECTED;
  float ctDur = 0.0f;
  HRESULT hr = m_spZDMS->GetDuration(&ctDur);
  if (FAILED(hr)) return hr;
  ZDASSERT(0 < ctDur);
  // Only unset ends are filled in. With a duration of 200, an untouched source gives the range 0
  // to 200, while one set to 10 and 60 keeps those. The range must be set in the engine source
  // before the proxy step that ends the update.
  if (m_lfStart < 0) m_lfStart = 0.0;
  if (m_lfStop < 0) m_lfStop = ctDur;
  hr = m_spZDMS->SetRange(static_cast<float>(m_lfStart), static_cast<float>(m_lfStop));
  if (FAILED(hr)) return hr;
  return ApplyRenderProxy(dwMakeFlags);
}

// --- Analysis -----------------------------------------------------------------------------------

std::unique_ptr<AnalyseThreadBase> CZDSource_Music::MakeWorker(CZDSource_Generic* self) {
  // The worker reads the media file, which is the ".zan" one in scrambled mode. The descriptor
  // name comes from m_cbsDscrpFile, since the argument of StartAnalysisProc does not reach this
  // function.
  auto* music = static_cast<CZDSource_Music*>(self);
  return std::make_unique<AudAnalyseThread>(music->GetEnv(), music->m_cbsMediaFile.Get(), music->m_cbsDscrpFile.Get());
}

void CZDSource_Music::ReadDurationOnce(CZDSource_Generic* self) {
  // The value is thrown away; the call is made for its effects, which are asking the engine for
  // the duration and, if that gives none, making the media check.
  double unused = 0.0;
  static_cast<CZDSource_Music*>(self)->get_Duration(&unused);
}

// This class owns the worker pointer, and the base's start, poll and stop helpers act on it by
// reference. MakeWorker supplies the music-specific thread.
HRESULT CZDSource_Music::StartAnalysisProc(BSTR bsDscrpFile) { return StartWorker(m_pAnalyseThread, bsDscrpFile, &MakeWorker); }

HRESULT CZDSource_Music::StartAnalysisProc(BSTR bsDscrpFile, VARIANT_BOOL* pbSucceeded) {
  return DualStartAnalysisProc(bsDscrpFile, pbSucceeded);
}

HRESULT CZDSource_Music::GetAnalysisProgress(double* plfProg) {
  return PollWorker(m_pAnalyseThread, plfProg, &ReadDurationOnce);
}

// MusicReset and FinalRelease call this whether or not an analysis was started, so it has to
// accept an empty worker pointer.
HRESULT CZDSource_Music::StopAnalysisProc() { return StopWorker(m_pAnalyseThread); }

// --- Preview ------------------------------------------------------------------------------------

HRESULT CZDSource_Music::NoRenderer() { return SetError(104, "No renderer", E_ACCESSDENIED); }

HRESULT CZDSource_Music::PrepareRender() {
  // A repeated setup drops the old player first, so there is at most one, and a failure below does
  // not leave the previous one in use.
  if (m_spPlayer) m_spPlayer->Release();
  m_spPlayer = nullptr;
  // The range is not filled in here. It must have been set by a load with LOAD_PROBEMEDIA, by the
  // put methods, or by reading get_Start and get_Stop.
  if (m_lfStart < 0 || m_lfStop < 0) {
    ZDASSERT_AS(false, "LoadFile first");
    return SetError(104, "LoadFile first", E_ACCESSDENIED);
  }
  m_llSt = Clk2RefTime(static_cast<float>(m_lfStart));
  m_llEn = Clk2RefTime(static_cast<float>(m_lfStop));
  IUnknown* player = nullptr;
  HRESULT hr = RenderFactory::CreateWndRenderer(*GetEnv(), &player);
  if (FAILED(hr)) return hr;
  if (!player) return E_UNEXPECTED;
  // From here m_spPlayer owns the reference, so the error returns below need no Release.
  // ShutdownRender, MusicReset, the next setup or FinalRelease drops it.
  m_spPlayer = static_cast<IZDPreviewPlayer*>(player);
  // The proxy is used only if it is named and exists on disk; otherwise the preview plays the
  // media file itself.
  const bool proxy = !m_cbsRend2WndProxy.IsEmpty() && FileExists(m_cbsRend2WndProxy.Str().c_str());
  hr = m_spPlayer->SetInputFile(proxy ? m_cbsRend2WndProxy.Get() : m_cbsMediaFile.Get());
  if (FAILED(hr)) return hr;
  // The volume is put to -10000 before the Run and Stop below and to m_lVolume only afterwards, so
  // this short run does not play at the user's level. A failed volume call does not fail the
  // setup.
  if (FAILED(m_spPlayer->SetVolume(-10000))) ZDASSERT_AS(false, "Cannot SetVolume");
  hr = m_spPlayer->Run();
  if (FAILED(hr)) return hr;
  hr = m_spPlayer->Stop();
  if (FAILED(hr)) return hr;
  LONG state = 0;
  if (SUCCEEDED(m_spPlayer->GetState(&state))) {
    LONGLONG current = 0, llEn = 0;
    if (SUCCEEDED(m_spPlayer->GetPositions(&current, &llEn))) {
      ZDASSERT(0 < llEn);
      // The end is only ever pulled in. With m_llEn at 2000 and a player end of 1800 it becomes
      // 1800; a range ending at 300 stays. An end beyond the playable media would keep
      // GetRenderProgress from reaching 1.0.
      if (0 < llEn && llEn < m_llEn) m_llEn = llEn;
    }
  }
  if (FAILED(m_spPlayer->SetVolume(m_lVolume))) ZDASSERT_AS(false, "Cannot SetVolume");
  return S_OK;
}

// The window arguments are ignored, since the preview is sound only. RefreshRender has nothing to
// redraw for the same reason.
HRESULT CZDSource_Music::SetupRender(DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR) { return PrepareRender(); }

HRESULT CZDSource_Music::SetupRender(VARIANT_BOOL* pbSucceeded) {
  // The dual form folds every failure into VARIANT_FALSE and S_FALSE, so the caller sees a flag
  // and not the failing code.
  const bool ok = SUCCEEDED(SetupRender(0, 0, 0, 0, 0, 0));
  if (pbSucceeded) *pbSucceeded = ok ? VARIANT_TRUE : VARIANT_FALSE;
  return ok ? S_OK : S_FALSE;
}

HRESULT CZDSource_Music::RefreshRender(DWORD_PTR, LONG, LONG, LONG, LONG, DWORD_PTR) { return S_FALSE; }

HRESULT CZDSource_Music::GetRenderStatus(ULONG* pdwStatus) {
  if (!pdwStatus) return E_POINTER;
  if (!m_spPlayer) {
    *pdwStatus = 0;
    return S_FALSE;
  }
  *pdwStatus = CoreHelper().GetRenderStatus(m_spPlayer);
  return S_OK;
}

HRESULT CZDSource_Music::StartRenderProc() {
  if (!m_spPlayer) return NoRenderer();
  LONG state = 0;
  if (SUCCEEDED(m_spPlayer->GetState(&state))) {
    LONGLONG current = 0, llEn = 0;
    const HRESULT hr = m_spPlayer->GetPositions(&current, &llEn);
    if (FAILED(hr)) return hr;
    ZDASSERT(0 < llEn);
    // Moves forward to the range start but not back, so a paused preview resumes. With m_llSt at
    // 500, a position of 0 jumps to 500, while 800 plays on from 800.
    if (current < m_llSt) m_spPlayer->SetPosition(m_llSt);
  }
  const HRESULT hr = m_spPlayer->Run();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDSource_Music::StopRenderProc() {
  if (!m_spPlayer) return NoRenderer();
  HRESULT hr = m_spPlayer->Stop();
  if (FAILED(hr)) return hr;
  // Rewinds to the range start, so the next StartRenderProc plays the range from its beginning;
  // PauseRenderProc keeps the position instead.
  hr = m_spPlayer->SetPosition(m_llSt);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDSource_Music::PauseRenderProc(double* plfProg) {
  if (!m_spPlayer) return NoRenderer();
  HRESULT hr = m_spPlayer->Pause();
  if (FAILED(hr)) return hr;
  // The progress is optional. If reading it fails, the error is returned but the player stays
  // paused. The read can also fire RenderDone, as in a direct GetRenderProgress call.
  if (plfProg) {
    hr = GetRenderProgress(plfProg);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZDSource_Music::GetRenderProgress(double* plfProg) {
  if (!plfProg) return E_POINTER;
  if (!m_spPlayer) return NoRenderer();
  LONG state = 0;
  if (FAILED(m_spPlayer->GetState(&state))) return E_UNEXPECTED;
  LONGLONG current = 0, llEn = 0;
  const HRESULT hr = m_spPlayer->GetPositions(&current, &llEn);
  if (FAILED(hr)) return hr;
  ZDASSERT(0 < llEn);
  // An empty play range reads as finished (no division by zero).
  m_lfRenderProg = m_llEn > m_llSt ? static_cast<double>(current - m_llSt) / static_cast<double>(m_llEn - m_llSt) : 1.0;
  if (m_lfRenderProg < 0.0) m_lfRenderProg = 0.0;
  if (m_lfRenderProg >= 1.0) {
    m_lfRenderProg = 1.0;
    *plfProg = 1.0;
    Fire_RenderDone(m_cbsUrn);
    return S_OK;
  }
  *plfProg = m_lfRenderProg;
  LONG code = 0, p1 = 0, p2 = 0;
  // Reads waiting events until GetEvent fails or one of these three codes turns up. This lets
  // RenderDone fire although the position is still short of the end; the progress already returned
  // stays below 1.0.
  while (SUCCEEDED(m_spPlayer->GetEvent(&code, &p1, &p2))) {
    if (code == 1 || code == 2 || code == 3) {
      Fire_RenderDone(m_cbsUrn);
      break;
    }
  }
  return S_OK;
}

HRESULT CZDSource_Music::SeekToProgress(double lfProg) {
  if (!m_spPlayer) return NoRenderer();
  // The negated form also rejects NaN, which would pass a plain test for below 0 or above 1.
  if (!(lfProg >= 0.0 && lfProg <= 1.0)) return SetError(103, "lfProg out-of-range", E_INVALIDARG);
  ZDASSERT(0 < m_llEn);
  // The inverse of GetRenderProgress: in a range of 100 to 500, 0.25 seeks to 200. The cast cuts
  // off any fraction.
  const LONGLONG target = m_llSt + static_cast<LONGLONG>(static_cast<double>(m_llEn - m_llSt) * lfProg);
  const HRESULT hr = m_spPlayer->SetPosition(target);
  return FAILED(hr) ? hr : S_OK;
}

// A second call finds no player and returns S_FALSE. The volume is kept, so a later SetupRender
// applies it again.
HRESULT CZDSource_Music::ShutdownRender() {
  if (!m_spPlayer) return S_FALSE;
  m_spPlayer->Release();
  m_spPlayer = nullptr;
  m_lfRenderProg = -1.0;
  return S_OK;
}

HRESULT CZDSource_Music::get_RenderVolume(double* plfVol) {
  if (!plfVol) return E_POINTER;
  *plfVol = CoreHelper().VolumeToLevel(m_lVolume);
  return S_OK;
}

HRESULT CZDSource_Music::put_RenderVolume(double lfVol) {
  // The level is stored first, so it also holds without a player; PrepareRender applies it later.
  // If the player refuses it, the result is S_FALSE and get_RenderVolume still reports the stored
  // level.
  m_lVolume = CoreHelper().LevelToVolume(lfVol);
  if (m_spPlayer && FAILED(m_spPlayer->SetVolume(m_lVolume))) {
    ZDASSERT_AS(false, "Cannot set volume");
    return S_FALSE;
  }
  return S_OK;
}
