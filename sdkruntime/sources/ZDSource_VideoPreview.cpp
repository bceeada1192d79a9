// The video source's preview: the clip between Start and Stop played through the engine's
// window renderer (its low-resolution proxy when that exists), progress as a share of that
// part, back to its first frame and RenderDone at the end.
#include "CoreHelper.h"
#include "FileUtils2.h"
#include "RenderFactory.h"
#include "TimeConverter.h"
#include "ZDDebugLog.h"
#include "ZDSource_Video.h"

namespace {

// The values are those of DirectShow's EC_COMPLETE, EC_USERABORT and EC_ERRORABORT events, each of
// which ends playback.
constexpr LONG kEcComplete = 1, kEcUserAbort = 2, kEcErrorAbort = 3;

}  // namespace

HRESULT CZDSource_Video::PlayerSetPosition(LONGLONG position) { return m_spPlayer->SetPosition(position); }

HRESULT CZDSource_Video::SetupRender(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) {
  if (m_spPlayer) {
    m_spPlayer->Release();
    m_spPlayer = nullptr;
  }
  if (m_lfStart < 0 || m_lfStop < 0) {
    ZDASSERT_MSG("n/a", "LoadFile first");
    return SetError(104, "LoadFile first", E_ACCESSDENIED);
  }
  // The range is frozen here in reference time. put_Start and put_Stop do not touch these two, so
  // a changed range reaches the preview with the next SetupRender.
  m_llSt = Clk2RefTime(static_cast<float>(m_lfStart));
  m_llEn = Clk2RefTime(static_cast<float>(m_lfStop));
  IUnknown* unknown = nullptr;
  HRESULT hr = RenderFactory::CreateWndRenderer(*GetEnv(), &unknown);
  if (FAILED(hr)) return hr;
  // The query adds the reference that m_spPlayer owns; the factory's own reference is released
  // right after, whether or not the query succeeded.
  hr = unknown ? unknown->QueryInterface(IID_IZDPreviewPlayer, reinterpret_cast<void**>(&m_spPlayer)) : E_FAIL;
  if (unknown) unknown->Release();
  if (FAILED(hr)) return hr;
  // Has to precede the proxy test, because the check may be what supplies the proxy name. A proxy
  // that has not been written yet falls back to the media file.
  EnsureMediaCheck();
  const bool proxy = !m_cbsRend2WndProxy.IsEmpty() && FileExists(m_cbsRend2WndProxy.Str().c_str());
  hr = m_spPlayer->SetVideoInputFile(proxy ? m_cbsRend2WndProxy.Get() : m_cbsMediaFile.Get());
  if (FAILED(hr)) return hr;
  hr = hWndDrain ? m_spPlayer->SetWindowPositionEx(x, y, width, height, hWndOwner, hWndDrain)
                 : m_spPlayer->SetWindowPosition(x, y, width, height, hWndOwner);
  if (FAILED(hr)) return hr;
  // The player has to run briefly to reach its first frame, so it is muted and hidden meanwhile.
  // The result is kept rather than returned: a player that refuses a volume can still preview, and
  // the volume is then not restored below.
  const HRESULT hrSilent = m_spPlayer->SetVolume(-10000);
  hr = m_spPlayer->SetVisible(0);
  if (FAILED(hr)) return hr;
  // From 0 a plain Stop is enough to go back to the beginning. Any other Start needs a seek
  // followed by Pause, since Stop would not hold the picture at that position.
  if (m_llSt == 0) {
    hr = m_spPlayer->Run();
    if (SUCCEEDED(hr)) hr = m_spPlayer->Stop();
  } else {
    hr = m_spPlayer->Run();
    if (SUCCEEDED(hr)) hr = PlayerSetPosition(m_llSt);
    if (SUCCEEDED(hr)) hr = m_spPlayer->Pause();
  }
  if (FAILED(hr)) return hr;
  LONG state = 0;
  if (SUCCEEDED(m_spPlayer->GetState(&state))) {
    LONGLONG current = 0, stop = 0;
    hr = m_spPlayer->GetPositions(&current, &stop);
    if (FAILED(hr)) return hr;
    ZDASSERT(stop > 0);
    // If the player's media ends before the requested Stop, progress measured against the old end
    // would never reach 1.0, so the end is pulled in.
    if (stop < m_llEn) m_llEn = stop;
  }
  hr = m_spPlayer->SetVisible(-1);
  if (FAILED(hr)) return hr;
  if (SUCCEEDED(hrSilent) && FAILED(m_spPlayer->SetVolume(m_lVolume))) ZDASSERT_MSG("n/a", "Cannot SetVolume");
  return S_OK;
}

HRESULT CZDSource_Video::RefreshRender(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR) {
  if (!m_spPlayer) return S_FALSE;
  // A null owner window means hide: the player stays set up, and a later call with a window shows
  // it again.
  if (!hWndOwner) {
    m_spPlayer->SetVisible(0);
    return S_OK;
  }
  m_spPlayer->SetVisible(-1);
  return m_spPlayer->SetWindowPosition(x, y, width, height, hWndOwner);
}

void CZDSource_Video::GetPlayer(IZDPreviewPlayer** ppPlayer) {
  ZDASSERT(m_spPlayer);
  if (m_spPlayer) m_spPlayer->AddRef();
  *ppPlayer = m_spPlayer;
}

HRESULT CZDSource_Video::GetRenderStatus(ULONG* pdwStatus) {
  if (!pdwStatus) return E_POINTER;
  if (!m_spPlayer) {
    *pdwStatus = 0;
    return S_FALSE;
  }
  *pdwStatus = CoreHelper().GetRenderStatus(m_spPlayer);
  return S_OK;
}

HRESULT CZDSource_Video::StartRenderProc() {
  if (!m_spPlayer) return SetError(104, "No renderer", E_ACCESSDENIED);
  LONG state = 0;
  if (SUCCEEDED(m_spPlayer->GetState(&state))) {
    LONGLONG current = 0, stop = 0;
    HRESULT hr = m_spPlayer->GetPositions(&current, &stop);
    if (FAILED(hr)) return hr;
    ZDASSERT(stop > 0);
    // Only a position before the range is corrected, so a paused preview resumes where it stood
    // instead of jumping back to Start.
    if (current < m_llSt) {
      hr = PlayerSetPosition(m_llSt);
      if (FAILED(hr)) return hr;
    }
  }
  const HRESULT hr = m_spPlayer->Run();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDSource_Video::StopRenderProc() {
  if (!m_spPlayer) return SetError(104, "No renderer", E_ACCESSDENIED);
  HRESULT hr;
  if (m_llSt == 0) {
    hr = m_spPlayer->Stop();
  } else {
    hr = PlayerSetPosition(m_llSt);
    if (SUCCEEDED(hr)) hr = m_spPlayer->Pause();
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDSource_Video::PauseRenderProc(double* plfProg) {
  if (!m_spPlayer) return SetError(104, "No renderer", E_ACCESSDENIED);
  HRESULT hr = m_spPlayer->Pause();
  if (FAILED(hr)) return hr;
  if (plfProg) {
    hr = GetRenderProgress(plfProg);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZDSource_Video::GetRenderProgress(double* plfProg) {
  if (!plfProg) return E_POINTER;
  if (!m_spPlayer) return SetError(104, "No renderer", E_ACCESSDENIED);
  LONG state = 0;
  if (FAILED(m_spPlayer->GetState(&state))) return E_UNEXPECTED;
  LONGLONG current = 0, stop = 0;
  HRESULT hr = m_spPlayer->GetPositions(&current, &stop);
  if (FAILED(hr)) return hr;
  ZDASSERT(stop > 0);
  const LONGLONG span = m_llEn - m_llSt;
  // Progress is the share of the used range: with Start at 10 s, Stop at 30 s and the player at 15
  // s it is 5 / 20 = 0.25. An empty range counts as finished, which also avoids a division by
  // zero.
  double p = span != 0 ? static_cast<double>(current - m_llSt) / static_cast<double>(span) : 1.0;
  if (p < 0) p = 0;
  m_lfRenderProgress = p;
  if (p < 1.0) {
    *plfProg = p;
    LONG code = 0, p1 = 0, p2 = 0;
    // The player can report an end before the computed progress reaches 1.0, so its events are
    // read on each poll. Playback is rewound before RenderDone fires, so a handler finds the
    // preview back at its start.
    while (m_spPlayer->GetEvent(&code, &p1, &p2) == S_OK) {
      if (code == kEcComplete || code == kEcUserAbort || code == kEcErrorAbort) {
        StopRenderProc();
        Fire_RenderDone(m_cbsUrn);
      }
    }
    return S_OK;
  }
  m_lfRenderProgress = 1.0;
  *plfProg = 1.0;
  // Until this query answers S_OK the caller sees 1.0 but gets no RenderDone; a later poll
  // delivers it.
  if (m_spPlayer->StateQuery12() == S_OK) {
    // The player's end events of this end are taken too, so that the next poll (back at the
    // first frame) does not report the same end a second time.
    LONG code = 0, p1 = 0, p2 = 0;
    while (m_spPlayer->GetEvent(&code, &p1, &p2) == S_OK) {
    }
    StopRenderProc();
    Fire_RenderDone(m_cbsUrn);
  }
  return S_OK;
}

HRESULT CZDSource_Video::SeekToProgress(double lfProg) {
  if (!m_spPlayer) return SetError(104, "No renderer", E_ACCESSDENIED);
  // Written as a negated range test so that NaN is refused too.
  if (!(lfProg >= 0 && lfProg <= 1)) return SetError(103, "lfProg out-of-range", E_INVALIDARG);
  ZDASSERT(m_llEn > 0);
  // The inverse of GetRenderProgress: for a range of 10 s to 30 s, 0.25 seeks to 15 s.
  const LONGLONG position = m_llSt + static_cast<LONGLONG>(static_cast<double>(m_llEn - m_llSt) * lfProg);
  const HRESULT hr = PlayerSetPosition(position);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDSource_Video::get_RenderVolume(double* plfVol) {
  if (!plfVol) return E_POINTER;
  *plfVol = CoreHelper().VolumeToLevel(m_lVolume);
  return S_OK;
}

HRESULT CZDSource_Video::put_RenderVolume(double lfVol) {
  // Stored even without a player, since SetupRender applies it to the next one. If a present
  // player refuses the volume, the value is kept and S_FALSE is returned.
  m_lVolume = CoreHelper().LevelToVolume(lfVol);
  if (m_spPlayer && FAILED(m_spPlayer->SetVolume(m_lVolume))) return S_FALSE;
  return S_OK;
}

// Gives up only the player. The clip stays loaded with its range, so SetupRender can start a new
// preview; a second shutdown just returns S_FALSE.
HRESULT CZDSource_Video::ShutdownRender() {
  if (!m_spPlayer) return S_FALSE;
  m_spPlayer->Release();
  m_spPlayer = nullptr;
  m_lfRenderProgress = -1.0;
  return S_OK;
}
