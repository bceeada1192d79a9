// Render to window: one entry per timeline type in m_PlayerMap, each playing its timeline in a
// host window (or a window of its own): an engine show through an engine preview, a DES
// timeline through the window renderer of render type 2. The player is chosen at every call
// from the form in which the timeline engine holds the timeline at that moment. These methods
// run on the host's thread and take no lock.
#include <optional>

#include "CZDCore.h"
#include "CoreHelper.h"
#include "ORBPreview.h"
#include "PreviewPlayer.h"
#include "ZDDebugLog.h"

namespace {

enum class TLForm { Show, DES, None };

// The timeline the engine holds for a type, and its form. The DES timeline carries a reference.
struct TimelineLookup {
  HRESULT hr = S_OK;
  TLForm form = TLForm::None;
  ZDShowTL show;
  IUnknown* des = nullptr;
  std::shared_ptr<HTLObj> holder;

  TimelineLookup(TLEngine& engine, DWORD type) {
    hr = engine.GetTimeline(&type, &holder);
    if (FAILED(hr)) return;
    if (holder && holder->GetShowTL().visual) {
      form = TLForm::Show;
      show = holder->GetShowTL();
    } else if (holder && (des = holder->GetDESTimeline()) != nullptr) {
      form = TLForm::DES;
    } else {
      ZDASSERT_AS(false, "Unknown Timeline");
    }
  }
  ~TimelineLookup() {
    if (des) des->Release();
  }
  TimelineLookup(const TimelineLookup&) = delete;
  TimelineLookup& operator=(const TimelineLookup&) = delete;
};

// The shared checks of a method, in its order: the engine check and the entry check (either
// first), then the timeline lookup. S_OK when all passed; the failure to return otherwise.
enum class Order { EngineFirst, EntryFirst };
HRESULT Checks(CZDCore& core, DWORD type, Order order, Rend2WndAdp*& entry, std::optional<TimelineLookup>& tl) {
  entry = core.RenderWndEntry(type);
  if (order == Order::EngineFirst && !core.m_spTLEngine) return core.RenderWndNoEngine();
  if (!entry) return core.RenderWndNoRenderer();
  if (!core.m_spTLEngine) return core.RenderWndNoEngine();
  tl.emplace(*core.m_spTLEngine, type);
  return FAILED(tl->hr) ? tl->hr : S_OK;
}

IZDPreviewPlayer* EntryPlayer(const Rend2WndAdp& entry) { return static_cast<IZDPreviewPlayer*>(entry.m_spRender); }
HWND WindowOf(DWORD_PTR handle) { return reinterpret_cast<HWND>(handle); }

}  // namespace

HRESULT CZDCore::RenderWndNoEngine() { return RecordError(104, u"No timelines available", E_ACCESSDENIED); }
HRESULT CZDCore::RenderWndNoRenderer() { return RecordError(104, u"No renderer", E_ACCESSDENIED); }

Rend2WndAdp* CZDCore::RenderWndEntry(DWORD type) {
  const auto it = m_PlayerMap.find(type);
  return it == m_PlayerMap.end() ? nullptr : &it->second;
}

ORBPreview* CZDCore::RenderWndPreview(DWORD type) {
  const auto it = m_PreviewMap.find(type);
  return it == m_PreviewMap.end() ? nullptr : it->second.get();
}

void CZDCore::ShutdownRenderWndEntry(DWORD type, Rend2WndAdp& entry) {
  m_PreviewMap.erase(type);
  entry.Shutdown();
}

HRESULT CZDCore::SetupRenderTL2Wnd(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                                   DWORD_PTR hWndDrain) {
  if (!m_spTLEngine) return RenderWndNoEngine();
  const auto ret = m_PlayerMap.try_emplace(dwTimelineType);
  const auto itr = ret.first;
  ZDASSERT(itr != m_PlayerMap.end());
  Rend2WndAdp& entry = itr->second;
  ShutdownRenderWndEntry(dwTimelineType, entry);
  if (!hWndOwner) hWndOwner = reinterpret_cast<DWORD_PTR>(entry.CreateRenderWindow(width, height));

  TimelineLookup tl(*m_spTLEngine, dwTimelineType);
  if (FAILED(tl.hr)) return tl.hr;
  const CoreHelper helper;
  if (tl.form == TLForm::Show) {
    auto preview = std::make_shared<ORBPreview>(m_orbUtils.Engine());
    m_PreviewMap[dwTimelineType] = preview;
    preview->Setup(tl.show, WindowOf(hWndOwner), x, y, width, height);
    preview->SetVolume(helper.VolumeToLevel(entry.m_lVolume));
    return S_OK;
  }
  if (tl.form == TLForm::None) return S_OK;

  // The window preview's set-up shared with the tweak and audio-extension previews.
  return SetupWndPreview(entry, tl.holder, tl.des, hWndOwner, x, y, width, height, hWndDrain);
}

HRESULT CZDCore::RefreshTL2Wnd(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                               DWORD_PTR /*hWndDrain*/) {
  Rend2WndAdp* entry = nullptr;
  std::optional<TimelineLookup> tl;
  if (const HRESULT hr = Checks(*this, dwTimelineType, Order::EntryFirst, entry, tl); hr != S_OK) return hr;
  if (tl->form == TLForm::Show) {
    ORBPreview* preview = RenderWndPreview(dwTimelineType);
    if (!preview) return RenderWndNoRenderer();
    if (hWndOwner)
      preview->Refresh(WindowOf(hWndOwner), x, y, width, height, nullptr);
    else
      ZDASSERT_AS(false, "TODO: cannot hide ORB window!");  // an engine preview cannot be hidden
    return S_OK;
  }
  if (tl->form == TLForm::None) return S_OK;
  IZDPreviewPlayer* player = EntryPlayer(*entry);
  if (!player) return RenderWndNoRenderer();
  if (!hWndOwner) {
    player->SetVisible(0);
    return S_OK;
  }
  player->SetVisible(-1);
  return player->SetWindowPosition(x, y, width, height, hWndOwner);
}

HRESULT CZDCore::SetRenderTL2WndVolume(ULONG dwTimelineType, double lfVol) {
  Rend2WndAdp* entry = RenderWndEntry(dwTimelineType);
  if (!entry) return RenderWndNoRenderer();
  const CoreHelper helper;
  entry->m_lVolume = helper.LevelToVolume(lfVol);
  if (IZDPreviewPlayer* player = EntryPlayer(*entry)) return SUCCEEDED(player->SetVolume(entry->m_lVolume)) ? S_OK : S_FALSE;
  if (ORBPreview* preview = RenderWndPreview(dwTimelineType)) {
    preview->SetVolume(lfVol);
    preview->SetAudioParams(m_spData->syncSoundLevel, m_spData->musicLevel, m_spData->audioExtLevel,
                            m_spData->soundEffectLevel);
    return S_OK;
  }
  ZDASSERT_AS(false, "Empty renderer");
  return S_FALSE;
}

HRESULT CZDCore::GetRenderTL2WndVolume(ULONG dwTimelineType, double* plfVol) {
  if (!plfVol) return E_POINTER;
  Rend2WndAdp* entry = RenderWndEntry(dwTimelineType);
  if (!entry) return RenderWndNoRenderer();
  *plfVol = CoreHelper().VolumeToLevel(entry->m_lVolume);
  return S_OK;
}

HRESULT CZDCore::GetRenderTL2WndStatus(ULONG dwTimelineType, ULONG* pdwStatus) {
  if (!pdwStatus) return E_POINTER;
  Rend2WndAdp* entry = nullptr;
  std::optional<TimelineLookup> tl;
  if (const HRESULT hr = Checks(*this, dwTimelineType, Order::EntryFirst, entry, tl); hr != S_OK) return hr;
  if (tl->form == TLForm::Show) {
    ORBPreview* preview = RenderWndPreview(dwTimelineType);
    *pdwStatus = preview ? static_cast<ULONG>(preview->GetRenderStatus()) : 0;
    return preview ? S_OK : S_FALSE;
  }
  if (tl->form == TLForm::None) return E_UNEXPECTED;
  IZDPreviewPlayer* player = EntryPlayer(*entry);
  *pdwStatus = player ? CoreHelper().GetRenderStatus(player) : 0;
  return player ? S_OK : S_FALSE;
}

HRESULT CZDCore::StartRenderTL2WndProc(ULONG dwTimelineType) {
  Rend2WndAdp* entry = nullptr;
  std::optional<TimelineLookup> tl;
  if (const HRESULT hr = Checks(*this, dwTimelineType, Order::EngineFirst, entry, tl); hr != S_OK) return hr;
  if (tl->form == TLForm::Show) {
    ORBPreview* preview = RenderWndPreview(dwTimelineType);
    if (!preview) return RenderWndNoRenderer();
    preview->Play();
    return S_OK;
  }
  if (tl->form == TLForm::None) return E_UNEXPECTED;
  IZDPreviewPlayer* player = EntryPlayer(*entry);
  if (!player) return RenderWndNoRenderer();
  const HRESULT hr = player->Run();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDCore::StopRenderTL2WndProc(ULONG dwTimelineType) {
  Rend2WndAdp* entry = nullptr;
  std::optional<TimelineLookup> tl;
  if (const HRESULT hr = Checks(*this, dwTimelineType, Order::EngineFirst, entry, tl); hr != S_OK) return hr;
  if (tl->form == TLForm::Show) {
    if (ORBPreview* preview = RenderWndPreview(dwTimelineType)) preview->Stop();
    return S_OK;
  }
  if (tl->form == TLForm::None) return E_UNEXPECTED;
  IZDPreviewPlayer* player = EntryPlayer(*entry);
  if (!player) return RenderWndNoRenderer();
  const HRESULT hr = player->Stop();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDCore::PauseRenderTL2WndProc(ULONG dwTimelineType, double* plfProg) {
  Rend2WndAdp* entry = nullptr;
  std::optional<TimelineLookup> tl;
  if (const HRESULT hr = Checks(*this, dwTimelineType, Order::EngineFirst, entry, tl); hr != S_OK) return hr;
  if (tl->form == TLForm::Show) {
    if (ORBPreview* preview = RenderWndPreview(dwTimelineType)) {
      preview->Pause();
      if (plfProg) preview->GetPlayLocation(plfProg);
    }
    return S_OK;
  }
  if (tl->form == TLForm::None) return E_UNEXPECTED;
  IZDPreviewPlayer* player = EntryPlayer(*entry);
  if (!player) return RenderWndNoRenderer();
  HRESULT hr = player->Pause();
  if (FAILED(hr)) return hr;
  if (plfProg) {
    hr = static_cast<IDualZDCore*>(this)->GetRenderTL2WndProgress(dwTimelineType, plfProg);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZDCore::GetRenderTL2WndProgress(ULONG dwTimelineType, double* plfProg) {
  if (!plfProg) return E_POINTER;
  Rend2WndAdp* entry = nullptr;
  std::optional<TimelineLookup> tl;
  if (const HRESULT hr = Checks(*this, dwTimelineType, Order::EngineFirst, entry, tl); hr != S_OK) return hr;
  if (tl->form == TLForm::Show) {
    if (ORBPreview* preview = RenderWndPreview(dwTimelineType)) preview->GetPlayLocation(plfProg);
    return S_OK;
  }
  if (tl->form == TLForm::None) return E_UNEXPECTED;

  IZDPreviewPlayer* player = EntryPlayer(*entry);
  if (!player) return RenderWndNoRenderer();
  LONG state = 0;
  if (FAILED(player->GetState(&state))) return E_UNEXPECTED;
  LONG code = 0, param1 = 0, param2 = 0;
  while (SUCCEEDED(player->GetEvent(&code, &param1, &param2))) {
    if (code == 1 || code == 2 || code == 3) {
      entry->m_lfProg = 1.0;
      *plfProg = 1.0;
      FireRenderDone(u"ZDCORE");
      return S_OK;
    }
  }
  LONGLONG current = 0;
  const HRESULT hr = player->GetPositions(&current, &entry->m_llEnd);
  if (FAILED(hr)) return hr;
  ZDASSERT_AS(0 < entry->m_llEnd, "0<(itr->second.m_llEnd)");
  // A renderer without an end has no position to report: progress 0 rather than a division by 0.
  entry->m_lfProg = entry->m_llEnd > 0 ? static_cast<double>(current) / static_cast<double>(entry->m_llEnd) : 0.0;
  ZDASSERT_AS(1. >= entry->m_lfProg, "1.>=(itr->second.m_lfProg)");
  *plfProg = entry->m_lfProg;
  return S_OK;
}

HRESULT CZDCore::SeekToTL2WndProgress(ULONG dwTimelineType, double lfProg) {
  Rend2WndAdp* entry = RenderWndEntry(dwTimelineType);
  if (!entry) return RenderWndNoRenderer();
  if (!(lfProg >= 0.0 && lfProg <= 1.0)) return RecordError(103, u"lfProg out-of-range", E_INVALIDARG);
  if (!m_spTLEngine) return RenderWndNoEngine();
  TimelineLookup tl(*m_spTLEngine, dwTimelineType);
  if (FAILED(tl.hr)) return tl.hr;
  if (tl.form == TLForm::Show) {
    ORBPreview* preview = RenderWndPreview(dwTimelineType);
    if (!preview) return RenderWndNoRenderer();
    preview->SeekToPlayLocation(lfProg);
    return S_OK;
  }
  if (tl.form == TLForm::None) return E_UNEXPECTED;
  IZDPreviewPlayer* player = EntryPlayer(*entry);
  if (!player) return RenderWndNoRenderer();
  ZDASSERT_AS(0 < entry->m_llEnd, "0<(itr->second.m_llEnd)");
  const HRESULT hr = player->SetPosition(static_cast<LONGLONG>(static_cast<double>(entry->m_llEnd) * lfProg));
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDCore::ShutdownRenderTL2Wnd(ULONG dwTimelineType) {
  Rend2WndAdp* entry = RenderWndEntry(dwTimelineType);
  if (!entry) return S_FALSE;
  ShutdownRenderWndEntry(dwTimelineType, *entry);
  return S_OK;
}

HRESULT CZDCore::SwitchRenderTL2FullScreen(ULONG dwTimelineType, VARIANT_BOOL bOn) {
  Rend2WndAdp* entry = nullptr;
  std::optional<TimelineLookup> tl;
  if (const HRESULT hr = Checks(*this, dwTimelineType, Order::EngineFirst, entry, tl); hr != S_OK) return hr;
  if (tl->form == TLForm::Show) {
    ORBPreview* preview = RenderWndPreview(dwTimelineType);
    if (!preview) return RenderWndNoRenderer();
    preview->SetFullScreen(bOn == VARIANT_TRUE ? TRUE : FALSE);
    return S_OK;
  }
  if (tl->form == TLForm::None) return E_UNEXPECTED;
  return S_OK;
}
