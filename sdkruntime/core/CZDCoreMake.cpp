// The make: the request checked, every setting handed to the engine and to the
// production-intelligence object, the make started on this thread or on the engine's worker;
// its progress, the 50 ms poll with its TLDone, the cancel and the timelines' durations.
#include <cstring>
#include <new>

#include "CZDCore.h"
#include "CritSecLock.h"
#include "PreMakeChk.h"
#include "SaveFormatConfig.h"
#include "ZDDebugLog.h"
#include "ZDStyleCollection.h"

namespace {

// An owned BSTR out value, freed at the end of the scope.
struct OutBstr {
  BSTR b = nullptr;
  OutBstr() = default;
  // Copying is ruled out because two holders of one BSTR would both free it.
  OutBstr(const OutBstr&) = delete;
  OutBstr& operator=(const OutBstr&) = delete;
  ~OutBstr() { SysFreeString(b); }
  // A null BSTR and a zero-length one both count as no value; the text settings further down rely
  // on this to tell a given string from a missing one.
  bool Empty() const { return !b || SysStringLen(b) == 0; }
};

template <typename T>
using Held = CZDCore::Held<T>;

// True only when an interface pointer was really obtained. A null source gives false, so callers
// can pass a member that may not be set without testing it first.
template <typename T>
bool Query(IUnknown* from, REFIID iid, Held<T>& out) {
  return from && SUCCEEDED(from->QueryInterface(iid, out.Out())) && out.p;
}

// The parameter the text objects animate by.
constexpr const char16_t* kTextAnimation = u"{TEXT_ANIMATION}";

// The bits of the text flags the make assembles.
constexpr DWORD TXT_STRING = 0x1, TXT_LOGFONT = 0x10, TXT_COLOR = 0x100, TXT_BKCOLOR = 0x1000, TXT_BKIMAGE = 0x2000,
                TXT_TITLE = 0x10000, TXT_CREDITS = 0x20000, TXT_FX = static_cast<DWORD>(ZD_FX_MULTIPLE);

// With word 0x11 and bit 0x10, off gives 0x01 and on leaves 0x11. Clearing matters as much as
// setting: a bit the text object already had goes away when the host gave no value for it.
void SetBit(DWORD& word, DWORD bit, bool on) { word = on ? (word | bit) : (word & ~bit); }

// The make poll: every 50 ms the core's own progress read, which stops the poll and fires
// TLDone when it finds the make ended or failed.
void MakeTick(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* core = reinterpret_cast<CZDCore*>(user);
  // A refused tick leaves at once and must not reach PollTickEnd, which closes only a tick that
  // was accepted here.
  if (!core->PollTickBegin(id, core->m_mmTmrMakeZandu)) return;
  double progress = 0.0;
  core->GetMakeProgress(&progress);
  core->PollTickEnd();
}

}  // namespace

// --- Helpers ---------------------------------------------------------------------------------

std::shared_ptr<TLEngine> CZDCore::Engine() {
  // The caller gets its own share of the engine and can go on using it after the lock is released,
  // even if the member is reset meanwhile.
  CoreLock lock(this);
  return m_spTLEngine;
}

// Builds the engine on first need from the analysis object and the two source collections; later
// calls return the same one. MakeZanduTimeline and File2Timeline call this with the core's lock
// already held, so that lock has to stay re-entrant.
std::shared_ptr<TLEngine> CZDCore::EnsureEngine() {
  CoreLock lock(this);
  if (!m_spTLEngine) {
    IZDAnalysisInfo* ai = AI();
    IZDSourceCollection* visual = VisualColl();
    IZDSourceCollection* music = MusicColl();
    m_spTLEngine = std::make_shared<TLEngine>(ai, visual, music);
  }
  return m_spTLEngine;
}

// Takes no lock itself; MakeZanduTimeline calls it under its own. Progress 0.4 with S_OK counts as
// running, while 1.0, the preset -1.0 or any other status does not.
bool CZDCore::AsyncMakeRunning() {
  if (!m_spTLEngine) return false;
  double progress = -1.0;
  const HRESULT status = m_spTLEngine->GetMakeProgress(&progress);
  // A started make reads 0.0 up to 1.0 with status S_OK; a cancel leaves -1.0, an end 1.0 or
  // a failure status.
  return status == S_OK && progress >= 0.0 && progress < 1.0;
}

// Best effort: a style collection without the extended interface, or a failed count, copies
// nothing, and a parameter that cannot be read is skipped while the rest still go over. No error
// reaches the caller.
void CZDCore::CopyStyleParams(BSTR name, IZDParameters* params) {
  Held<IZDStyleEx> ex;
  if (!Query(StyColl(), IID_IZDStyleEx, ex)) return;
  ULONG count = 0;
  if (FAILED(ex.p->GetParamCount(name, &count))) return;
  for (ULONG i = 0; i < count; ++i) {
    // Declared inside the loop so that each id is freed before the next one is fetched into a
    // fresh, null BSTR.
    OutBstr id;
    float value = 0.0f;
    if (FAILED(ex.p->GetParamByIndex(name, i, &id.b, &value))) continue;
    params->SetStyleParam(id.b, value);
  }
}

// Needs an existing engine, since m_spTLEngine is used without a test; MakeZanduTimeline creates
// it before the production is handed over.
HRESULT CZDCore::InstallMainStyle(BSTR name) {
  CZDStyleCollection* styles = StyCollImpl();
  if (!styles) return E_NOINTERFACE;
  Held<IZDStyle> style;
  HRESULT hr = styles->GetStyleByName(name, &style.p);
  if (FAILED(hr)) return hr;
  if (!style.p) return E_UNEXPECTED;
  Held<IZDParameters> params;
  // A style without the parameters interface is still installed, just with no values copied into
  // it.
  if (Query(style.p, IID_IZDParameters, params)) {
    params.p->BeginStyleParams();
    CopyStyleParams(name, params.p);
  }
  // Stays false when the collection has no extended interface, so the style is then installed as
  // one that is not the engine's own.
  VARIANT_BOOL engineStyle = VARIANT_FALSE;
  Held<IZDStyleEx> ex;
  if (Query(m_spStyColl, IID_IZDStyleEx, ex)) ex.p->IsORB(name, &engineStyle);
  m_spTLEngine->SetStyle(style.p, engineStyle != VARIANT_FALSE);
  return S_OK;
}

// Builds the title or the credits object of the active style from the host's settings and gives it
// to the engine. The flags come by reference: a kind the style lacks has its bit cleared, and
// MakeZanduTimeline passes that same reduced word on to StartMakeThread.
HRESULT CZDCore::SetupTextObject(bool credits, DWORD& flags) {
  CZDStyleCollection* styles = StyCollImpl();
  if (!styles) return E_NOINTERFACE;
  OutBstr name;
  HRESULT hr = styles->GetActiveZDStyle(&name.b);
  if (FAILED(hr)) return hr;
  Held<IZDTextModule> text;
  hr = credits ? styles->GetCreditsStyleObjects(name.b, &text.p) : styles->GetTitleStyleObjects(name.b, &text.p);
  if (FAILED(hr) || !text.p) {
    // The style has no text objects of this kind: the make goes on without them.
    flags &= ~(credits ? MAKE_CREDITS : MAKE_TITLE);
    return S_OK;
  }
  Held<IZDParameters> params;
  const bool hasParams = Query(text.p, IID_IZDParameters, params);
  if (hasParams) {
    hr = params.p->BeginStyleParams();
    if (FAILED(hr)) return hr;
    if (!name.Empty()) CopyStyleParams(name.b, params.p);
  }
  // Starts from the flags the object already carries. Each setting below then switches its own bit
  // on or off, so bits outside these settings survive into the final word.
  DWORD word = 0;
  hr = text.p->GetTextFlags(&word);
  if (FAILED(hr)) return hr;
  word |= credits ? TXT_CREDITS : TXT_TITLE;

  Held<IZDTitleCredits> tc;
  if (!Query(m_spStyColl, IID_IZDTitleCredits, tc)) return E_NOINTERFACE;
  IZDTitleCredits* t = tc.p;

  OutBstr str;
  credits ? t->get_CreditsString(&str.b) : t->get_TitleString(&str.b);
  // The getter's result is not looked at: when it delivers no string, str is empty and the bit is
  // cleared. The same pattern serves the font, the colours and the image.
  SetBit(word, TXT_STRING, !str.Empty());
  if (!str.Empty() && FAILED(hr = text.p->SetText(str.b))) return hr;

  Held<IZDTextFormat> format;
  hr = credits ? t->get_CreditsTextFormat(&format.p) : t->get_TitleTextFormat(&format.p);
  if (FAILED(hr)) return hr;
  OutBstr font;
  ULONG colour = 0;
  if (format.p) {
    format.p->get_LogFontStr(&font.b);
    format.p->get_Color(&colour);
  }
  SetBit(word, TXT_LOGFONT, !font.Empty());
  if (!font.Empty() && FAILED(hr = text.p->SetLogFont(font.b))) return hr;
  // Zero stands for "no colour given", here and for the background colour below.
  SetBit(word, TXT_COLOR, colour != 0);
  if (colour != 0 && FAILED(hr = text.p->SetColor(colour))) return hr;

  // The effect: only a text object that takes the animation flag gets one.
  if (SUCCEEDED(text.p->SetTextFlags(TXT_FX))) {
    // Preset to the value that means no effect, so a getter that writes nothing leaves the text
    // without animation. Zero is a real effect number and does animate.
    ULONG fx = 0xFFFFFFFF;
    credits ? t->get_CreditsFX(&fx) : t->get_TitleFX(&fx);
    const bool animate = fx != 0xFFFFFFFF && hasParams;
    SetBit(word, TXT_FX, animate);
    if (animate) {
      BSTR param = SysAllocString(kTextAnimation);
      if (!param) return E_OUTOFMEMORY;
      // The effect number travels as a float parameter, for instance 3 as 3.0f. The name is freed
      // before the result is tested so that a failure does not leak it.
      hr = params.p->SetStyleParam(param, static_cast<float>(fx));
      SysFreeString(param);
      if (FAILED(hr)) return hr;
    }
  }

  ULONG background = 0;
  credits ? t->get_CreditsBackgroundColor(&background) : t->get_TitleBackgroundColor(&background);
  SetBit(word, TXT_BKCOLOR, background != 0);
  if (background != 0 && FAILED(hr = text.p->SetBackgroundColor(background))) return hr;
  OutBstr image;
  credits ? t->get_CreditsBackgroundImage(&image.b) : t->get_TitleBackgroundImage(&image.b);
  SetBit(word, TXT_BKIMAGE, !image.Empty());
  if (!image.Empty() && FAILED(hr = text.p->SetBackgroundImage(image.b))) return hr;

  // The probe above already wrote TXT_FX alone into the object, so the assembled word has to be
  // written last.
  hr = text.p->SetTextFlags(word);
  if (FAILED(hr)) return hr;

  VARIANT_BOOL engineText = VARIANT_FALSE;
  Held<IZDStyleEx> ex;
  if (Query(m_spStyColl, IID_IZDStyleEx, ex)) ex.p->IsORB(name.b, &engineText);
  const bool isEngine = engineText != VARIANT_FALSE;
  credits ? m_spTLEngine->SetCredits(text.p, isEngine) : m_spTLEngine->SetTitle(text.p, isEngine);
  if (!isEngine) return S_OK;
  // An engine style makes its texts itself: it becomes the main style as well.
  Held<IZDStyle> style;
  hr = styles->GetStyleByName(name.b, &style.p);
  if (FAILED(hr)) return hr;
  m_spTLEngine->SetStyle(style.p, true);
  return S_OK;
}

HRESULT CZDCore::RunPreMakeChecks(DWORD flags, double lfDur) {
  try {
    PreMakeChk chk;
    // The chain stops at the first check that fails, so the order decides which error the host
    // sees when several things are wrong. The duration is looked at only once flags, styles and
    // sources have passed.
    const bool ok = chk.CheckFlags(flags, m_spTLEngine, m_bsCfgFile) && chk.CheckZanduStyle(flags, StyColl()) &&
                    chk.CheckTitleStyle(flags, m_spStyColl) && chk.CheckCreditsStyle(flags, m_spStyColl) &&
                    chk.CheckVisualSources(flags, VisualColl()) && chk.CheckMusicSources(flags, MusicColl()) &&
                    chk.CheckDuration(flags, lfDur);
    if (ok) return S_OK;
    BSTR text = chk.ErrorText();
    return RecordError(chk.ErrorCode(), text ? std::u16string(text, SysStringLen(text)) : std::u16string());
  } catch (const std::bad_alloc&) {
    // An allocation failure becomes a result code here instead of an exception leaving through the
    // interface method.
    return E_OUTOFMEMORY;
  }
}

HRESULT CZDCore::HandOverFormat(DWORD flags) {
  // Called for its effect, with the result dropped: m_spZdI is read only after it. The pointer may
  // still be null, which is why each use below is guarded.
  AI();
  IZDInfo* info = m_spZdI;
  // For saving, the format and the aspect ratio come from the configuration file, and the host's
  // own aspect setting is not consulted. A file that cannot be loaded ends the make before
  // anything was started.
  if (flags & MAKE_FORSAVING) {
    SaveFormatConfig config;
    if (!config.LoadConfig(m_bsCfgFile)) return RecordError(404, u"Cannot load save format configuration file");
    if (info) info->SetOption(ZD_OPT_ASPECT, config.GetAspectRatio() == 1 ? 1 : 0);
    ZDVideoFormatRecord video{};
    ZDAudioFormatRecord audio{};
    const float frameRate = config.GetFrameRate();
    video.words[0] = config.GetVideoBitRate();
    static_assert(sizeof(float) == sizeof(DWORD));
    // Copies the bit pattern, not the number: 25.0f is stored as 0x41C80000, where a cast would
    // store 25. The assert above it guards the equal sizes this needs.
    std::memcpy(&video.words[1], &frameRate, sizeof(float));
    video.words[2] = 24;
    video.words[3] = config.GetWidth();
    video.words[4] = config.GetHeight();
    audio.words[0] = config.GetSampleRate();
    audio.words[1] = config.GetChannels();
    audio.words[2] = config.GetSampleSize();
    audio.words[3] = config.GetAudioBitRate();
    m_spTLEngine->SetSaveFormat(video, audio);
    return S_OK;
  }
  const DWORD aspect = m_spData->aspectRatio;
  if (aspect == 0 || aspect == 1) {
    if (info) info->SetOption(ZD_OPT_ASPECT, static_cast<LONG>(aspect));
  } else {
    ZDASSERT_AS(false, "Unknown aspect ratio");
  }
  return S_OK;
}

HRESULT CZDCore::HandOverProduction(DWORD flags, double lfDur) {
  SetMusicPresence();
  // Unlike HandOverFormat, a missing information object is an error here, because the options
  // below have nowhere to go without it.
  IZDInfo* info = m_spZdI;
  if (!info || !m_spAI) return E_NOINTERFACE;
  info->SetRandomSeed(m_spData->randomSeed);
  struct Option {
    LONG id, on;
  };
  // Each table sets the same four options, so whatever an earlier make left in them is
  // overwritten. A new option has to be added to all three tables and to the loop's count of 4.
  const Option fit2music[] = {{ZD_OPT_GIVEN_LENGTH, 0}, {ZD_OPT_FIT1, 0}, {ZD_OPT_FIT2, 1}, {ZD_OPT_FIT2MUSIC, 1}};
  const Option fit2video[] = {{ZD_OPT_GIVEN_LENGTH, 0}, {ZD_OPT_FIT1, 1}, {ZD_OPT_FIT2, 0}, {ZD_OPT_FIT2MUSIC, 0}};
  const Option given[] = {{ZD_OPT_GIVEN_LENGTH, 1}, {ZD_OPT_FIT2MUSIC, 0}, {ZD_OPT_FIT1, 1}, {ZD_OPT_FIT2, 1}};
  // MAKE_FIT2MUSIC wins when both fit flags are set; with neither, the given length is used.
  const Option* options = (flags & MAKE_FIT2MUSIC) ? fit2music : (flags & MAKE_FIT2VIDEO) ? fit2video : given;
  HRESULT hr = S_OK;
  for (int i = 0; i < 4; ++i)
    if (FAILED(hr = info->SetOption(options[i].id, options[i].on))) return hr;
  // lfDur matters only when no fit flag is set. It has to be stored before ApplyOptions, like the
  // options themselves.
  if (!(flags & (MAKE_FIT2MUSIC | MAKE_FIT2VIDEO)) && FAILED(hr = info->SetTargetDuration(static_cast<float>(lfDur))))
    return hr;
  if (FAILED(hr = m_spAI->ApplyOptions())) return hr;
  Held<IZDBias> bias;
  if (Query(m_spAI, IID_IZDBias, bias)) {
    VARIANT_BOOL disable = VARIANT_FALSE;
    if (FAILED(hr = get_DisableBiases(&disable))) return hr;
    // The host's setting is a "disable" and the call an "enable", hence the inversion: a true
    // setting passes 0.
    bias.p->EnableBiases(disable != VARIANT_FALSE ? 0 : 1);
  }
  OutBstr name;
  if (m_spStyColl) m_spStyColl->GetActiveZDStyle(&name.b);
  return InstallMainStyle(name.b);
}

// --- IZDCore: the make -------------------------------------------------------------------------

HRESULT CZDCore::MakeZanduTimeline(ULONG dwMode, double lfDur) {
  CoreLock lock(this);
  // A working copy, because SetupTextObject may drop the title or credits bit from it on the way
  // to the engine.
  DWORD flags = dwMode;
  // A make on top of a running asynchronous one would hand new settings to the engine while
  // its worker reads them: refused until that make ended or was cancelled.
  if (AsyncMakeRunning()) return RecordError(403, u"MakeZanduTimeline still in progress", E_ACCESSDENIED);
  EnsureEngine();
  HRESULT hr = RunPreMakeChecks(flags, lfDur);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = HandOverFormat(flags))) return hr;
  // Installs the main style first; an engine style found by SetupTextObject further down sets the
  // main style again, so this step has to stay ahead of the two text steps.
  if ((flags & MAKE_ZANDU) && FAILED(hr = HandOverProduction(flags, lfDur))) return hr;
  if (flags & (MAKE_ZANDU | MAKE_AUDIOMIX))
    m_spTLEngine->SetAudioLevels(m_spData->syncSoundLevel, m_spData->musicLevel, m_spData->soundEffectLevel,
                                 m_spData->audioExtLevel);
  if ((flags & MAKE_TITLE) && FAILED(hr = SetupTextObject(false, flags))) return hr;
  if ((flags & MAKE_CREDITS) && FAILED(hr = SetupTextObject(true, flags))) return hr;
  if (flags & MAKE_PARSECAPTIONS) {
    Held<IZDTextFormat> format;
    format.p = m_spData->GetDefaultTextFormat();
    OutBstr font;
    ULONG colour = 0;
    // Without a default format the engine is given a null font and colour 0.
    if (format.p) {
      format.p->get_LogFontStr(&font.b);
      format.p->get_Color(&colour);
    }
    m_spTLEngine->SetCaptionFormat(font.b, colour);
  }
  // Cleared before the start: with a flag left from an earlier cancel, GetMakeProgress would
  // answer a failure of this make with S_OK and fire no TLDone.
  m_bMakeCancelled = false;
  hr = m_spTLEngine->StartMakeThread(&flags);
  if (SUCCEEDED(hr) && (flags & MAKE_ASYNC)) {
    if (m_mmTmrMakeZandu) {
      ZDASSERT_AS(false, "0 == m_mmTmrMakeZandu");
    } else {
      StartPollTimer(m_mmTmrMakeZandu, ZDCORE_MAKE_PERIOD, &MakeTick);
    }
  }
  return hr;
}

// Serves both the host and the poll timer. No engine gives -1.0 with S_FALSE; a failure after a
// cancel gives S_OK and fires nothing; any other failure returns its status, fires TLDone and
// leaves *plfProg unwritten; 1.0 fires TLDone with S_OK.
HRESULT CZDCore::GetMakeProgress(double* plfProg) {
  if (!plfProg) return E_POINTER;
  CoreLock lock(this);
  if (!m_spTLEngine) {
    KillPollTimer(m_mmTmrMakeZandu);
    *plfProg = -1.0;
    return S_FALSE;
  }
  double progress = -1.0;
  const HRESULT status = m_spTLEngine->GetMakeProgress(&progress);
  if (FAILED(status) && m_bMakeCancelled) {
    // The stopped make's own failure: the engine reads idle after a cancel.
    KillPollTimer(m_mmTmrMakeZandu);
    *plfProg = progress;
    return S_OK;
  }
  if (FAILED(status)) {
    KillPollTimer(m_mmTmrMakeZandu);
    FireTLDone();
    return status;
  }
  *plfProg = progress;
  if (progress >= 1.0) {
    KillPollTimer(m_mmTmrMakeZandu);
    FireTLDone();
  }
  return S_OK;
}

HRESULT CZDCore::CancelMake() {
  CoreLock lock(this);
  // The poll goes first, so no later tick reports the make that is being stopped.
  KillPollTimer(m_mmTmrMakeZandu);
  // Nothing to cancel without an engine: answered as an idle engine's cancel is.
  const HRESULT hr = m_spTLEngine ? m_spTLEngine->CancelMake() : S_FALSE;
  if (FAILED(hr)) return hr;
  // Set only when the engine really stopped something. An idle engine or none at all answers
  // S_FALSE, which leaves the flag alone but still fires TLDone and returns S_OK.
  if (hr == S_OK) m_bMakeCancelled = true;
  FireTLDone();
  return S_OK;
}

HRESULT CZDCore::GetTimelineDuration(ULONG dwTimelineType, double* plfDur) {
  if (!plfDur) return E_POINTER;
  // Works on its own share of the engine, so the core's lock is not held while the duration is
  // read.
  std::shared_ptr<TLEngine> engine = Engine();
  if (!engine) {
    *plfDur = -1.0;
    return S_FALSE;
  }
  const DWORD type = dwTimelineType;
  *plfDur = engine->GetTLDur(&type);
  return S_OK;
}

