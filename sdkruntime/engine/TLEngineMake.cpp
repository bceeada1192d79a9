// The make: its control (start on the caller's thread or on the worker, cancel, shut down) and
// its procedure (title, credits, production, audio mix, stitching, tweaks, proxies, captions,
// audio extension), with progress published under m_csProg and the cancel flag honoured at
// the stage boundaries.
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "CritSecLock.h"
#include "FGComPtr.h"
#include "PathUtil.h"
#include "SilentWav.h"
#include "TLEngine.h"
#include "TLInfoBinding.h"
#include "ZDDebugLog.h"
#include "ZDSource_Generic.h"
#include "com/api.h"
#include "orbfoundation/foundation.h"
#include "win32/files.h"

namespace {

// The foundation library's mark-scope tags: four characters each.
constexpr int32_t Tag(const char (&t)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(t[0]) << 24) | (static_cast<uint32_t>(t[1]) << 16) |
                              (static_cast<uint32_t>(t[2]) << 8) | static_cast<uint32_t>(t[3]));
}
constexpr int32_t kMarkThread = Tag("MKth"), kMarkRun = Tag("MKrn"), kMarkTitle = Tag("MKtt"),
                  kMarkCredits = Tag("MKcr"), kMarkProduction = Tag("MKpr"), kMarkStitch = Tag("MKst");

// A mark scope for one block.
class MarkScope {
 public:
  explicit MarkScope(int32_t tag) { FPushMark(tag); }
  ~MarkScope() { FPopMark(); }
  MarkScope(const MarkScope&) = delete;
  MarkScope& operator=(const MarkScope&) = delete;
};

// The silent audio of a saving make: a new file of its own in the process's private
// temporary folder, deleted when the stitching stage ends (or when it could not be handed over).
class SilentAudioFile {
 public:
  SilentAudioFile() {
    const std::string folder = platform_private_temp_dir();
    const std::string name = folder.empty() ? std::string() : platform_create_temp_name(folder, "dumb");
    if (name.empty()) {
      ZDASSERT_AS(false, "a silent audio file in the private temporary folder");
      return;
    }
    m_path = zdpath::Wide(name);
    WriteSilentWav(m_path.c_str());
    m_owned = m_owner.Attach(m_path);
    ZDASSERT_AS(m_owned, "the silent audio file can be read and written");
  }
  ~SilentAudioFile() {
    std::error_code ignored;
    if (!m_owned && !m_path.empty()) std::filesystem::remove(zdpath::Narrow(m_path), ignored);
  }
  SilentAudioFile(const SilentAudioFile&) = delete;
  SilentAudioFile& operator=(const SilentAudioFile&) = delete;
  const std::u16string& Path() const { return m_path; }

 private:
  std::u16string m_path;
  bool m_owned = false;
  FileInstance m_owner;  // deletes the file it owns when it goes
};

}  // namespace

// Marks the make's production as being in the style for its scope.
class TLEngine::StyleMaking {
 public:
  explicit StyleMaking(TLEngine& engine) : engine_(engine) { Set(true); }
  ~StyleMaking() { Set(false); }
  StyleMaking(const StyleMaking&) = delete;
  StyleMaking& operator=(const StyleMaking&) = delete;

 private:
  void Set(bool on) {
    CritSecLock lock(engine_.m_csMake);
    engine_.m_bStyleMaking = on;
  }
  TLEngine& engine_;
};

// --- Make control -------------------------------------------------------------------------------

HRESULT TLEngine::StartMakeThread(const DWORD* flags) {
  if (!flags) return E_POINTER;
  {
    std::lock_guard<std::mutex> abort(m_mxAbort);
    CritSecLock lock(m_csMake);
    if (m_hMakeThread || m_bMakeRunning) return S_OK;  // a make is running
    m_bCancel = false;  // a flag a timed-out cancel left behind must not stop this make
    m_bMakeRunning = true;
    ++m_ulMakeGen;
    SetProgress(0.0);
    m_dwMakeFlags = *flags;
    m_hrMake = S_OK;
    if (*flags & MAKE_ASYNC) {
      if (!m_hMakeDone) m_hMakeDone = CreateEvent(TRUE, FALSE);
      ResetEvent(m_hMakeDone);
      // The thread starts at once; it takes this lock before it ends, so it finds its handle.
      m_hMakeThread = m_hMakeDone ? CreateThread(&TLEngine::MakeThreadProc, this, nullptr) : nullptr;
      if (!m_hMakeThread) {
        m_bMakeRunning = false;
        m_hrMake = E_FAIL;
        return E_FAIL;
      }
      if (!SetThreadPriority(m_hMakeThread, THREAD_PRIORITY_LOWEST))
        ZDASSERT_AS(false, "SetThreadPriority(m_hMakeThread, THREAD_PRIORITY_LOWEST)");
      // The status as the start left it (0): the worker may already have changed it.
      return S_OK;
    }
  }
  const HRESULT hr = RunMake();
  m_hrMake = hr;
  CritSecLock lock(m_csMake);
  m_bMakeRunning = false;
  MarkMakeDone();
  return hr;
}

void TLEngine::MarkMakeDone() {
  std::lock_guard<std::mutex> done(m_mxDone);
  m_ulDoneGen = m_ulMakeGen;
  m_cvDone.notify_all();
}

DWORD TLEngine::MakeThreadProc(void* param) {
  auto* engine = static_cast<TLEngine*>(param);
  FPushMark(kMarkThread);
  const HRESULT hrInit = CoInitialize(nullptr);
  if (FAILED(hrInit)) {
    ZDASSERT_AS(false, "Failed to coinitialize");
    // The make never ran: its status says why, so that a polling core stops waiting.
    engine->m_hrMake = hrInit;
  } else {
    {
      MarkScope run(kMarkRun);
      engine->RunMake();  // the status carries the result
    }
    CoUninitialize();
  }
  HANDLE done = nullptr;
  {
    // The end of the worker: its handle (unless a cancel closed it), the running mark and the
    // done event, in one step under the lock. The engine is not touched after it.
    CritSecLock lock(engine->m_csMake);
    if (engine->m_hMakeThread) CloseHandle(engine->m_hMakeThread);
    engine->m_hMakeThread = nullptr;
    engine->m_bMakeRunning = false;
    engine->MarkMakeDone();
    done = engine->m_hMakeDone;
    SetEvent(done);
  }
  FPopMark();
  return 0;
}

HRESULT TLEngine::RunMake() {
  const HRESULT hr = Make();
  DWORD cookie = 0;
  {
    CritSecLock lock(m_csMake);
    cookie = std::exchange(m_dwSinkCookie, 0);
  }
  if (cookie && m_spSty) m_spSty->Unadvise(cookie);
  return hr;
}

// A cancel acts on the make that runs when it is called, and only on it: the Abort is delivered
// while that make still runs (a start waits for the delivery, so the style never gets it in a
// later make), and the wait ends with that make's end, whatever starts after it.
HRESULT TLEngine::CancelMake() {
  ULONG gen = 0;
  DWORD cookie = 0;
  {
    CritSecLock lock(m_csMake);
    if (!m_hMakeThread) return S_FALSE;
    m_bCancel = true;
    gen = m_ulMakeGen;
    cookie = std::exchange(m_dwSinkCookie, 0);
  }
  if (m_spSty) {
    {
      std::lock_guard<std::mutex> abort(m_mxAbort);
      bool ours = false;
      {
        CritSecLock lock(m_csMake);
        ours = m_bMakeRunning && m_ulMakeGen == gen && m_bStyleMaking;
      }
      if (ours) m_spSty->Abort();
    }
    if (cookie) m_spSty->Unadvise(cookie);
  }
  {
    std::unique_lock<std::mutex> done(m_mxDone);
    if (!m_cvDone.wait_for(done, std::chrono::milliseconds(m_dwCancelWaitMs),
                           [&] { return static_cast<LONG>(m_ulDoneGen - gen) >= 0; })) {
      done.unlock();
      ZDASSERT_AS(false, "CancelMake timed-out! Thread cannot be cancelled!");
      return E_UNEXPECTED;
    }
  }
  CritSecLock lock(m_csMake);
  if (gen != m_ulMakeGen) return S_OK;  // a newer make has started meanwhile: it is not touched
  if (m_hMakeThread) CloseHandle(m_hMakeThread);
  m_hMakeThread = nullptr;
  m_bCancel = false;
  SetProgress(-1.0);
  return S_OK;
}

HRESULT TLEngine::Shutdown() {
  auto releaseLists = [this] {
    if (m_spTweakList) m_spTweakList->ReleaseTimeline();
    if (m_spAudClips) m_spAudClips->ReleaseTimeline();
  };
  // A make step that holds the lists may wait in the style until it is aborted: cancel
  // first then, and release the lists only when the make has stopped.
  if (TryEnterCriticalSection(&m_csLists)) {
    releaseLists();
    LeaveCriticalSection(&m_csLists);
    return CancelMake();
  }
  const HRESULT hr = CancelMake();
  if (hr != E_UNEXPECTED) {
    CritSecLock lock(m_csLists);
    releaseLists();
  }
  return hr;
}

bool TLEngine::CancelRequested() { return m_bCancel.load(); }

// --- The make -----------------------------------------------------------------------------------

void TLEngine::StoreDES(std::shared_ptr<HTLObj>& holder, IAMTimeline* timeline) {
  CritSecLock lock(m_csLists);
  holder->SetDESTimeline(timeline);
}

void TLEngine::SeparateProductionHolder() {
  // After an engine-style production the production and final holders are one object; a make
  // that stores a new production gives the production a holder of its own, so the final
  // timelines stay as the earlier make left them.
  CritSecLock lock(m_csLists);
  if (m_hZanduTL == m_hFinalPrevTL || m_hZanduTL == m_hFinalSaveTL) m_hZanduTL = std::make_shared<HTLObj>();
}

HRESULT TLEngine::MakeTextStage(bool credits, IAMTimeline** local) {
  const DWORD flags = m_dwMakeFlags;
  const bool saving = (flags & MAKE_FORSAVING) != 0;
  IZDTextModule* text = credits ? m_spCredits : m_spTitle;
  const bool engineText = credits ? m_bEngineCredits : m_bEngineTitle;
  std::shared_ptr<HTLObj>& holder = credits ? m_hCreditsTL : m_hTitleTL;
  MarkScope mark(credits ? kMarkCredits : kMarkTitle);
  if (credits)
    ZDASSERT_AS(text != nullptr, "m_spCredits.p");
  else
    ZDASSERT_AS(text != nullptr, "m_spTitle.p");
  if (!engineText) {
    FGComPtr<IAMTimeline> timeline;
    const HRESULT hr = credits ? BuildCreditsTextTL(text, timeline.out(), !saving)
                               : BuildTitleTextTL(text, timeline.out(), !saving);
    m_hrMake = hr;
    if (FAILED(hr)) return hr;
    if (saving)
      *local = timeline.detach();  // the saving stitch uses these, never the holders'
    else
      StoreDES(holder, timeline.get());
    return hr;
  }
  if (flags & MAKE_ZANDU) return S_OK;  // the style's production show carries it
  ZDShowTL show;
  const HRESULT hr = credits ? BuildCreditsShow(m_spSty, &show) : BuildTitleShow(m_spSty, &show);
  m_hrMake = hr;
  if (FAILED(hr)) return hr;
  {
    CritSecLock lock(m_csLists);
    holder->SetShowTL(show);
  }
  (credits ? m_lfCreditsDur : m_lfTitleDur) = GetShowInterval(show);
  return hr;
}

HRESULT TLEngine::MakeProduction() {
  const DWORD flags = m_dwMakeFlags;
  const bool saving = (flags & MAKE_FORSAVING) != 0;
  MarkScope mark(kMarkProduction);
  ZDASSERT_AS(m_spSty != nullptr, "m_spSty.p");
  ZDASSERT_AS(m_spAI != nullptr, "m_spAI.p");
  if (!m_spSty) {
    m_hrMake = E_POINTER;
    return E_POINTER;
  }
  // From here a cancel aborts the style; a cancel that came before sees the flag below (the
  // style drops an abort delivered before BeginMake: it belonged to no make of its own).
  StyleMaking making(*this);
  HRESULT hr = m_spSty->BeginMake();
  if (FAILED(hr)) {
    m_hrMake = hr;
    return hr;
  }
  if (CancelRequested()) return S_FALSE;
  if (m_bEngineStyle) {
    FGComPtr<IZDStyle2> style2;
    if (FAILED(style2.QueryFrom(m_spSty, IID_IZDStyle2)) || !style2) {
      ZDASSERT_AS(false, "spSty2");
      m_hrMake = E_NOINTERFACE;
      return E_NOINTERFACE;
    }
    if (m_spShowTLInfo) m_spShowTLInfo->Release();
    m_spShowTLInfo = nullptr;
    ZDShowTL show;
    hr = style2->MakeShow(m_spAI, flags, &show, &m_spShowTLInfo);
    m_hrMake = hr;
    if (FAILED(hr)) return hr;
    SeparateProductionHolder();
    {
      CritSecLock lock(m_csLists);
      m_hZanduTL->SetShowTL(show);
      (saving ? m_hFinalSaveTL : m_hFinalPrevTL) = m_hZanduTL;
    }
    (saving ? m_lfFinalSaveDur : m_lfFinalPrevDur) = GetShowInterval(show);
    return hr;
  }
  hr = m_spSty->SetAnalysisInfo(m_spAI, 0);
  m_hrMake = hr;
  if (FAILED(hr)) return hr;
  {
    IZDTimeline* editor = nullptr;
    hr = CoCreateInstance(CLSID_ZDTimeline, nullptr, kTLCreateContext, IID_IZDTimeline, reinterpret_cast<void**>(&editor));
    CritSecLock lock(m_csLists);
    if (m_spZDTL) m_spZDTL->Release();
    m_spZDTL = SUCCEEDED(hr) ? editor : nullptr;
  }
  m_hrMake = hr;
  if (FAILED(hr)) return hr;
  LONG preview = saving ? TL_SAVING : TL_PREVIEW;
  if (saving) {
    ZDASSERT_AS(m_bFmt, "m_bFmt");
    hr = m_spSty->SetOutputFormat(m_VideoFmt, m_AudioFmt);
    m_hrMake = hr;
    if (FAILED(hr)) return hr;
  }
  FGComPtr<IAMTimeline> production;
  hr = m_spSty->MakeTimeline(m_spAI, production.out(), &preview);
  m_hrMake = hr;
  if (FAILED(hr)) return hr;
  SeparateProductionHolder();
  StoreDES(m_hZanduTL, production.get());
  FGComPtr<IAMTimeline> premix;
  hr = m_spZDTL->CopyTimeline(premix.out(), production.get());
  m_hrMake = hr;
  if (FAILED(hr)) return hr;
  hr = m_spZDTL->PrepareBackup(premix.get(), 2);
  m_hrMake = hr;
  if (FAILED(hr)) return hr;
  StoreDES(saving ? m_hPremixSaveTL : m_hPremixPrevTL, premix.get());
  return hr;
}

HRESULT TLEngine::MakeUsage() {
  FGComPtr<IAMTimeline> production(AsDES(m_hZanduTL));
  if (!production) {
    if (m_hZanduTL->GetShowTL().visual) UpdateUsageFromShow();
    return S_OK;
  }
  FGComPtr<IZDTLInfo> info;
  const HRESULT hr = CreateBoundTLInfo(production.get(), info.out());
  m_hrMake = hr;
  if (FAILED(hr)) return hr;
  for (IZDSourceCollection* sources : {m_spVSrcs, m_spMSrcs}) {
    if (!sources) {
      if (sources == m_spVSrcs) ZDASSERT_AS(false, "m_spVSrcs.p");
      continue;
    }
    ULONG size = 0;
    sources->get_Size(&size);
    for (ULONG i = 0; i < size; ++i) {
      FGComPtr<IZDSource> source;
      const HRESULT hrSrc = sources->get_Source(i, source.out());
      ZDASSERT_AS(SUCCEEDED(hrSrc) && source, "SUCCEEDED(spSrcs->get_Source(i, &spSrc))");
      CZDSource_Generic* generic = SUCCEEDED(hrSrc) ? ZDSourceGenericFrom(source.get()) : nullptr;
      ZDASSERT_AS(generic != nullptr, "pSrc");
      UpdateSourceUsage(generic, info.get());
    }
  }
  return hr;
}

HRESULT TLEngine::MakeAudioMix() {
  ZDASSERT_AS(m_lfSyncLvl >= 0 && m_lfMusLvl >= 0 && m_lfSFXLvl >= 0 && m_lfAudExtLvl >= 0,
              "0 <= m_lfSyncLvl && 0 <= m_lfMusLvl && 0 <= m_lfSFXLvl && 0 <= m_lfAudExtLvl");
  CritSecLock lock(m_csLists);
  if (!m_spZDTL) {
    // A production loaded from a file has no timeline editor to mix it with.
    ZDASSERT_AS(false, "m_spZDTL.p");
    m_hrMake = E_POINTER;
    return E_POINTER;
  }
  const bool saving = (m_dwMakeFlags & MAKE_FORSAVING) != 0;
  FGComPtr<IAMTimeline> premix(AsDES(saving ? m_hPremixSaveTL : m_hPremixPrevTL));
  FGComPtr<IZDTimeline7> editor7;
  HRESULT hr = S_OK;
  if (SUCCEEDED(editor7.QueryFrom(m_spZDTL, IID_IZDTimeline7)) && editor7) {
    const std::pair<LONG, double> levels[] = {{TL_LEVEL_SYNC, m_lfSyncLvl},
                                              {TL_LEVEL_MUSIC, m_lfMusLvl},
                                              {TL_LEVEL_SFX, m_lfSFXLvl},
                                              {TL_LEVEL_AUDIOEXT, m_lfAudExtLvl}};
    for (const auto& [number, level] : levels) {
      hr = editor7->SetLevel(number, level);
      m_hrMake = hr;
      if (FAILED(hr)) return hr;
    }
    FGComPtr<IAMTimeline> mix;
    hr = m_spZDTL->CopyTimeline(mix.out(), premix.get());
    m_hrMake = hr;
    if (FAILED(hr)) return hr;
    m_hZanduTL->SetDESTimeline(mix.get());
    editor7->MixAudioLevels(mix.get());
    return hr;
  }
  ZDASSERT_AS(false, "spZDTL7");
  FGComPtr<IAMTimeline> mix;
  hr = m_spZDTL->CopyTimeline(mix.out(), premix.get());
  m_hrMake = hr;
  if (FAILED(hr)) return hr;
  m_hZanduTL->SetDESTimeline(mix.get());
  hr = m_spZDTL->MixAudio(mix.get(), m_lfSyncLvl, m_lfMusLvl);
  m_hrMake = hr;
  return hr;
}

HRESULT TLEngine::MakeStitch(IAMTimeline* localTitle, IAMTimeline* localCredits) {
  const DWORD flags = m_dwMakeFlags;
  const bool saving = (flags & MAKE_FORSAVING) != 0;
  const bool withTexts = (flags & MAKE_STITCH) != 0;
  MarkScope mark(kMarkStitch);
  CritSecLock lock(m_csLists);
  FGComPtr<IAMTimeline> production(AsDES(m_hZanduTL));
  ZDASSERT_AS(production, "spZanduTL.p");
  if (!m_spZDTL) {
    ZDASSERT_AS(false, "m_spZDTL.p");
    m_hrMake = E_POINTER;
    return E_POINTER;
  }
  m_FinalTLSegBounds.clear();
  std::shared_ptr<HTLObj>& finalHolder = saving ? m_hFinalSaveTL : m_hFinalPrevTL;
  if (finalHolder == m_hZanduTL) finalHolder = std::make_shared<HTLObj>();
  double* finalDur = saving ? &m_lfFinalSaveDur : &m_lfFinalPrevDur;
  FGComPtr<IAMTimeline> finalTL;
  HRESULT hr = S_OK;
  if (!saving) {
    if (m_spTweakList) m_spTweakList->ReleaseTimeline();
    FGComPtr<IAMTimeline> title, credits;
    if (withTexts) {
      title = FGComPtr<IAMTimeline>(AsDES(m_hTitleTL));
      credits = FGComPtr<IAMTimeline>(AsDES(m_hCreditsTL));
    }
    hr = m_spZDTL->Stitch(finalTL.out(), production.get(), title.get(), credits.get(), TL_PREVIEW, 0);
    m_hrMake = hr;
    if (FAILED(hr)) return hr;
    finalHolder->SetDESTimeline(finalTL.get());
  } else {
    SilentAudioFile silent;
    BSTR path = SysAllocString(silent.Path().c_str());
    hr = m_spZDTL->SetSilentAudio(path);
    SysFreeString(path);
    m_hrMake = hr;
    if (FAILED(hr)) return hr;
    FGComPtr<IZDTimeline3> editor3;
    if (FAILED(editor3.QueryFrom(m_spZDTL, IID_IZDTimeline3)) || !editor3) {
      ZDASSERT_AS(false, "spZDTL3");
      m_hrMake = E_NOINTERFACE;
      return E_NOINTERFACE;
    }
    ZDASSERT_AS(m_bFmt, "m_bFmt");
    hr = editor3->SetOutputFormat(m_VideoFmt, m_AudioFmt);
    m_hrMake = hr;
    if (FAILED(hr)) return hr;
    hr = m_spZDTL->Stitch(finalTL.out(), production.get(), withTexts ? localTitle : nullptr,
                          withTexts ? localCredits : nullptr, TL_SAVING, 0);
    m_hrMake = hr;
    if (FAILED(hr)) return hr;
    finalHolder->SetDESTimeline(finalTL.get());
  }
  FGComPtr<IZDTimeline5> editor5;
  if (SUCCEEDED(editor5.QueryFrom(m_spZDTL, IID_IZDTimeline5)) && editor5) {
    hr = editor5->GetDuration(finalTL.get(), finalDur);
    m_hrMake = hr;
  } else {
    ZDASSERT_AS(false, "spZDTL5");
  }
  return hr;
}

HRESULT TLEngine::ApplyTweaks(IAMTimeline* spFinalTL) {
  if (!m_spTweakList) return S_FALSE;
  const HRESULT hr = m_spTweakList->SetTimeline(spFinalTL);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) m_spTweakList->ReleaseTimeline();  // replayed onto a new timeline: keep none
  return S_OK;
}

HRESULT TLEngine::Make() {
  FAutoReleasePool pool;
  SetProgress(0.0);
  if (CancelRequested()) return S_FALSE;
  const DWORD flags = m_dwMakeFlags;
  const bool saving = (flags & MAKE_FORSAVING) != 0;
  HRESULT hr = S_OK;
  FGComPtr<IAMTimeline> localTitle, localCredits;

  // Title and credits.
  if (flags & MAKE_TITLE) {
    hr = MakeTextStage(false, localTitle.out());
    if (FAILED(hr)) return hr;
  }
  SetProgress(0.05);
  if (CancelRequested()) return S_FALSE;
  if (flags & MAKE_CREDITS) {
    hr = MakeTextStage(true, localCredits.out());
    if (FAILED(hr)) return hr;
  }
  const DWORD low = flags & 0xFFF;
  if (low == MAKE_TITLE || low == MAKE_CREDITS || low == (MAKE_TITLE | MAKE_CREDITS)) {
    SetProgress(1.0);
    return S_OK;
  }
  SetProgress(0.05);
  if (CancelRequested()) return S_FALSE;

  // The production and the usage of the sources.
  if (flags & MAKE_ZANDU) {
    hr = MakeProduction();
    if (FAILED(hr)) return hr;
    if (CancelRequested()) return S_FALSE;
    hr = MakeUsage();
    if (FAILED(hr)) return hr;
  }
  SetProgress(0.6);
  std::shared_ptr<HTLObj> finalHolder;
  {
    CritSecLock lock(m_csLists);
    finalHolder = saving ? m_hFinalSaveTL : m_hFinalPrevTL;
  }
  FGComPtr<IAMTimeline> production(AsDES(m_hZanduTL));
  if (production) {
    production.reset();
    if (CancelRequested()) return S_FALSE;

    if (flags & (MAKE_ZANDU | MAKE_STITCH | MAKE_AUDIOMIX)) {
      hr = MakeAudioMix();
      if (FAILED(hr)) return hr;
    }
    SetProgress(0.8);
    if (CancelRequested()) return S_FALSE;

    if (flags & (MAKE_ZANDU | MAKE_STITCH)) {
      hr = MakeStitch(localTitle.get(), localCredits.get());
      if (FAILED(hr)) return hr;
    }
    if (CancelRequested()) return S_FALSE;

    // The closing passes on the final timeline.
    CritSecLock lock(m_csLists);
    finalHolder = saving ? m_hFinalSaveTL : m_hFinalPrevTL;
    FGComPtr<IAMTimeline> finalTL(AsDES(finalHolder));
    if (flags & MAKE_APPLYTWEAKS) {
      hr = ApplyTweaks(finalTL.get());
      m_hrMake = hr;
      if (FAILED(hr)) return hr;
      if (CancelRequested()) return S_FALSE;
    }
    ApplySourceProxies(finalTL.get());
    if (CancelRequested()) return S_FALSE;
    if (flags & MAKE_PARSECAPTIONS) {
      hr = ApplyCaptions(finalTL.get());
      m_hrMake = hr;
      if (FAILED(hr)) return hr;
    }
  }

  // The audio extension, on either form of production.
  if (CancelRequested()) return S_FALSE;
  if (flags & MAKE_APPLYAUDIOEXT) {
    CritSecLock lock(m_csLists);
    const HRESULT hrExt = ApplyAudioExt(finalHolder);
    if (FAILED(hrExt)) {
      m_hrMake = hrExt;
      return hrExt;
    }
  }
  SetProgress(1.0);
  return m_hrMake.load();
}
