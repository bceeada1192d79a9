// The core's timeline tweaking: corrections handed to the make engine's tweak list, and the
// preview of the tweaked timeline through a window renderer. The window preview (set-up, play
// location with its end detection, seek) is shared with the audio-extension preview.
#include "CZDCore.h"
#include "TimeConverter.h"
#include "ZDDebugLog.h"
#include "ZDSource_Generic.h"

// --- The window preview -----------------------------------------------------------------------

IZDPreviewPlayer* CZDCore::PlayerOf(const Rend2WndAdp& adp) {
  // The renderer was asked for the window renderer's interface: the pointer is that interface.
  return reinterpret_cast<IZDPreviewPlayer*>(adp.m_spRender);
}

// The assertions name the adapter they test: the tweak preview, the audio-extension preview or
// a render-to-window entry.
void CZDCore::ReportPreview(const Rend2WndAdp& adp, PreviewCheck check) {
  // The adapter is told apart by its address, so callers must pass the member itself: a copy of
  // m_TwkRend would be reported as a render-to-window entry.
  const int which = &adp == &m_TwkRend ? 0 : &adp == &m_AudExtRend ? 1 : 2;
  // SetupEnd and End report the same condition, a length that is not positive, at set-up and at a
  // later poll or seek. For the two members the parentheses in the text tell which it was; a
  // render-to-window entry has one text for both.
  switch (check) {
    case PreviewCheck::SetupEnd:
      if (which == 0) ZDASSERT_AS(false, "0<m_TwkRend.m_llEnd");
      else if (which == 1) ZDASSERT_AS(false, "0<m_AudExtRend.m_llEnd");
      else ZDASSERT_AS(false, "0<(itr->second.m_llEnd)");
      break;
    case PreviewCheck::End:
      if (which == 0) ZDASSERT_AS(false, "0<(m_TwkRend.m_llEnd)");
      else if (which == 1) ZDASSERT_AS(false, "0<(m_AudExtRend.m_llEnd)");
      else ZDASSERT_AS(false, "0<(itr->second.m_llEnd)");
      break;
    case PreviewCheck::Progress:
      if (which == 0) ZDASSERT_AS(false, "1.>=(m_TwkRend.m_lfProg)");
      else if (which == 1) ZDASSERT_AS(false, "1.>=(m_AudExtRend.m_lfProg)");
      else ZDASSERT_AS(false, "1.>=(itr->second.m_lfProg)");
      break;
  }
}

// Builds the renderer into the adapter, then runs and stops it once, muted and hidden, so that the
// length can be read before the user sees or hears anything. The adapter should hold no renderer
// on entry; SetupTweakTL shuts it down first. An early return leaves in the adapter what was
// stored so far.
HRESULT CZDCore::SetupWndPreview(Rend2WndAdp& adp, const std::shared_ptr<HTLObj>& holder, IUnknown* timeline,
                                 DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) {
  HRESULT hr = RenderFactory::CreateWndRenderer(*GetEnv(), &adp.m_spRender);
  if (FAILED(hr)) return hr;
  IZDPreviewPlayer* player = PlayerOf(adp);
  if (!player) return E_UNEXPECTED;
  adp.m_hTL = holder;
  hr = player->SetTimeline(timeline);
  if (FAILED(hr)) return hr;
  hr = hWndDrain ? player->SetWindowPositionEx(x, y, width, height, hWndOwner, hWndDrain)
                 : player->SetWindowPosition(x, y, width, height, hWndOwner);
  if (FAILED(hr)) return hr;
  // The result is kept apart from hr because a player that cannot be muted does not end the
  // set-up. It also decides below whether there is a level to restore.
  const HRESULT hrMute = player->SetVolume(-10000);
  hr = player->SetVisible(0);
  if (FAILED(hr)) return hr;
  adp.m_lfProg = 0.0;
  hr = player->Run();
  if (FAILED(hr)) return hr;
  hr = player->Stop();
  if (FAILED(hr)) return hr;
  LONG state = 0;
  // When the state cannot be read the length is skipped, m_llEnd keeps its former value and the
  // set-up still goes on.
  if (SUCCEEDED(player->GetState(&state))) {
    LONGLONG current = 0;
    hr = player->GetPositions(&current, &adp.m_llEnd);
    if (FAILED(hr)) return hr;
    // A missing length is reported but not refused; the play location then stands at 0.0.
    if (adp.m_llEnd <= 0) ReportPreview(adp, PreviewCheck::SetupEnd);
  }
  hr = player->SetVisible(-1);
  if (FAILED(hr)) return hr;
  // The volume the adapter holds (full after the callers' shutdown).
  if (SUCCEEDED(hrMute) && FAILED(player->SetVolume(adp.m_lVolume))) ZDASSERT_AS(false, "Cannot SetVolume");
  return S_OK;
}

// Works on an existing preview: a null owner hides the window and leaves the renderer in place,
// any other owner shows it again and moves it. The results of showing and hiding are dropped, so a
// failure returned from here comes from the positioning.
HRESULT CZDCore::RefreshWndPreview(Rend2WndAdp& adp, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height) {
  IZDPreviewPlayer* player = PlayerOf(adp);
  if (!player) {
    ZDASSERT_AS(false, "Not rendering");
    return S_FALSE;
  }
  if (!hWndOwner) {
    player->SetVisible(0);
    return S_OK;
  }
  player->SetVisible(-1);
  return player->SetWindowPosition(x, y, width, height, hWndOwner);
}

// Finds the end of the preview as well as the position: the RenderDone event is fired from inside
// this call, when the poll reads an end event. The player is used without a null test, so callers
// check for a renderer first.
HRESULT CZDCore::WndPreviewPlayLocation(Rend2WndAdp& adp, double* plfPlayLoc) {
  IZDPreviewPlayer* player = PlayerOf(adp);
  LONG state = 0;
  if (FAILED(player->GetState(&state))) return E_UNEXPECTED;
  LONG code = 0, param1 = 0, param2 = 0;
  // Events with other codes are read and dropped on the way. The first end event returns at once,
  // leaving any later ones queued for the next call.
  while (SUCCEEDED(player->GetEvent(&code, &param1, &param2))) {
    if (code == 1 || code == 2 || code == 3) {  // complete, user abort, error abort
      // An abort counts as a finished preview too: the location handed out is the full length, not
      // the point where playing broke off.
      adp.m_lfProg = 1.0;
      *plfPlayLoc = RefTime2Clk(adp.m_llEnd > 0 ? adp.m_llEnd : 0);
      FireRenderDone(u"ZDCORE");
      return S_OK;
    }
  }
  LONGLONG current = 0;
  // The length is read anew on each poll, as the scale for the position. With current 25 and
  // m_llEnd 100 the progress is 0.25, and the location is a quarter of the converted length.
  const HRESULT hr = player->GetPositions(&current, &adp.m_llEnd);
  if (FAILED(hr)) return hr;
  if (adp.m_llEnd <= 0) ReportPreview(adp, PreviewCheck::End);
  // A timeline without length has no position to scale: it stands at its start.
  adp.m_lfProg = adp.m_llEnd > 0 ? static_cast<double>(current) / static_cast<double>(adp.m_llEnd) : 0.0;
  if (adp.m_lfProg > 1.) ReportPreview(adp, PreviewCheck::Progress);
  *plfPlayLoc = adp.m_llEnd > 0 ? RefTime2Clk(adp.m_llEnd) * adp.m_lfProg : 0.0;
  return S_OK;
}

// Needs a renderer, which the caller has checked. The length from set-up or the last poll is
// merely tested here: it neither blocks the seek nor limits the location.
HRESULT CZDCore::WndPreviewSeek(Rend2WndAdp& adp, double lfPlayLoc) {
  if (adp.m_llEnd <= 0) ReportPreview(adp, PreviewCheck::End);
  const HRESULT hr = PlayerOf(adp)->SetPosition(Clk2RefTime(static_cast<float>(lfPlayLoc)));
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDCore::NoRenderer() { return RecordError(104, u"No renderer", E_ACCESSDENIED); }

// --- Preview ----------------------------------------------------------------------------------

HRESULT CZDCore::PrepareEditPreview(bool audioExt, ULONG dwTimelineType, DWORD_PTR hWndOwner,
                                    std::shared_ptr<HTLObj>& holder) {
  // The local shared pointer keeps the engine alive until this method returns.
  const std::shared_ptr<TLEngine> engine = Engine();
  if (!engine) {
    return audioExt ? RecordError(104, u"No timelines available", E_ACCESSDENIED)
                    : RecordError(104, u"No timeline available", E_ACCESSDENIED);
  }
  const DWORD type = dwTimelineType;
  // The list is prepared before the window is looked at, so a call without an owner window still
  // does this part.
  HRESULT hr = audioExt ? engine->SetupAudioExt(&type) : engine->SetupTweakTL(&type);
  if (FAILED(hr)) return hr;
  // S_FALSE is a signal to the caller that no timeline was fetched and holder is still empty;
  // SetupTweakTL turns it into S_OK.
  if (!hWndOwner) return S_FALSE;
  // The preview always shows the final preview timeline, whatever type the list works on.
  const DWORD preview = TL_TYPE_FINALPREV;
  hr = engine->GetTimeline(&preview, &holder);
  // Other success codes become S_OK here, so that an S_FALSE from the engine is not mistaken for
  // the "no preview" signal above.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZDCore::SetupTweakTL(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                              DWORD_PTR hWndDrain) {
  std::shared_ptr<HTLObj> holder;
  HRESULT hr = PrepareEditPreview(false, dwTimelineType, hWndOwner, holder);
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;  // S_FALSE: the list is prepared, no preview asked
  IAMTimeline* timeline = AsDES(holder);
  // This test comes before the shutdown, so a timeline of another kind leaves a preview that is
  // already up untouched.
  if (!timeline) {
    ZDASSERT_AS(false, "Not DES timeline");
    return S_OK;
  }
  m_TwkRend.Shutdown();  // the volume is full again: a preview always starts at full level
  hr = SetupWndPreview(m_TwkRend, holder, timeline, hWndOwner, x, y, width, height, hWndDrain);
  // Gives back the reference from AsDES whether or not the set-up succeeded, which is why hr is
  // returned after it.
  timeline->Release();
  return hr;
}

HRESULT CZDCore::RefreshTweakTL(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR) {
  return RefreshWndPreview(m_TwkRend, hWndOwner, x, y, width, height);
}

HRESULT CZDCore::GetTweakTLRenderStatus(ULONG* pdwStatus) {
  if (!pdwStatus) return E_POINTER;
  IZDPreviewPlayer* player = PlayerOf(m_TwkRend);
  // Asking for the status without a renderer is a normal answer, S_FALSE with 0, whereas play,
  // pause, stop and seek record error 104.
  if (!player) {
    *pdwStatus = 0;
    return S_FALSE;
  }
  *pdwStatus = CoreHelper().GetRenderStatus(player);
  return S_OK;
}

// Succeeds with nothing to shut down: without an engine the first step is skipped.
HRESULT CZDCore::ShutdownTweakTL() {
  if (const std::shared_ptr<TLEngine> engine = Engine()) engine->ReleaseTweakTL();
  m_TwkRend.Shutdown();
  return S_OK;
}

HRESULT CZDCore::GetTweakTLRenderVolume(double* plfVol) {
  if (!plfVol) return E_POINTER;
  *plfVol = CoreHelper().VolumeToLevel(m_TwkRend.m_lVolume);
  return S_OK;
}

// The level is stored before the player is asked, so it can be set and read back without a
// renderer. It does not carry over to the next SetupTweakTL, whose shutdown returns it to full.
// S_FALSE means the player refused a level that the adapter now holds.
HRESULT CZDCore::SetTweakTLRenderVolume(double lfVol) {
  m_TwkRend.m_lVolume = CoreHelper().LevelToVolume(lfVol);
  IZDPreviewPlayer* player = PlayerOf(m_TwkRend);
  if (player && FAILED(player->SetVolume(m_TwkRend.m_lVolume))) return S_FALSE;
  return S_OK;
}

HRESULT CZDCore::PlayTweakTL() {
  IZDPreviewPlayer* player = PlayerOf(m_TwkRend);
  return player ? player->Run() : NoRenderer();
}

HRESULT CZDCore::PauseTweakTL(double* plfPlayLoc) {
  IZDPreviewPlayer* player = PlayerOf(m_TwkRend);
  if (!player) return NoRenderer();
  HRESULT hr = player->Pause();
  if (FAILED(hr)) return hr;
  // The location is optional. Asking for it polls the preview, so a pause can also fire
  // RenderDone, and a failure here is returned although the player is already paused.
  if (plfPlayLoc) {
    hr = GetTweakTLPlayLocation(plfPlayLoc);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZDCore::StopTweakTL() {
  IZDPreviewPlayer* player = PlayerOf(m_TwkRend);
  return player ? player->Stop() : NoRenderer();
}

HRESULT CZDCore::GetTweakTLPlayLocation(double* plfPlayLoc) {
  if (!plfPlayLoc) return E_POINTER;
  // WndPreviewPlayLocation relies on this test.
  if (!PlayerOf(m_TwkRend)) return NoRenderer();
  return WndPreviewPlayLocation(m_TwkRend, plfPlayLoc);
}

HRESULT CZDCore::SeekToTweakTLPlayLocation(double lfPlayLoc) {
  if (!PlayerOf(m_TwkRend)) return NoRenderer();
  return WndPreviewSeek(m_TwkRend, lfPlayLoc);
}

// --- Corrections ------------------------------------------------------------------------------

HRESULT CZDCore::ClearTweakTLInfo(VARIANT_BOOL bApply2TL) {
  // Any value other than VARIANT_FALSE counts as true, so both 1 and -1 apply the clearing to the
  // timeline.
  if (const std::shared_ptr<TLEngine> engine = Engine()) engine->ClearTweaks(bApply2TL != VARIANT_FALSE);
  return S_OK;
}

HRESULT CZDCore::TweakTLSegment(double lfTLPlayLoc, IZDSource* pZDSrc, double lfSrcStart, double lfSrcEnd) {
  if (!pZDSrc) return E_INVALIDARG;
  if (lfTLPlayLoc < 0.0) {
    // The current play location of the tweak preview.
    if (!PlayerOf(m_TwkRend)) return RecordError(103, u"Invalid lfTLPlayLoc", E_INVALIDARG);
    // The poll overwrites the negative argument with the real location, so a call with -1.0 while
    // the preview stands at 2.5 records 2.5. If the poll reads an end event, the correction lands
    // at the end of the timeline.
    const HRESULT hr = GetTweakTLPlayLocation(&lfTLPlayLoc);
    if (FAILED(hr)) return hr;
  }
  const std::shared_ptr<TLEngine> engine = EnsureEngine();
  CZDSource_Generic* generic = ZDSourceGenericFrom(pZDSrc);
  ZDASSERT_AS(generic != nullptr, "pCSrcGen");
  if (!generic) return E_INVALIDARG;  // only this runtime's sources can be placed on a timeline
  // Done before the correction is recorded, so a source that fails its update leaves the list as
  // it was.
  HRESULT hr = generic->_FinalUpdateForMakeZdTL(0);  // a preview: the render-to-window proxy
  if (FAILED(hr)) return hr;
  // The timeline location is converted to reference time, while the source range stays in the
  // caller's units.
  const TweakInfo info(Clk2RefTime(static_cast<float>(lfTLPlayLoc)), pZDSrc, lfSrcStart, lfSrcEnd);
  if (!engine->AddTweak(info)) return RecordError(101, u"Failed to add tweak action", E_FAIL);
  return S_OK;
}

// Hands out the new-segment side of a correction; each out pointer may be null.
static void HandOutTweak(const TweakInfo& info, double* plfTLPlayLoc, IZDSource** ppZDSrc, double* plfSrcStart,
                         double* plfSrcEnd) {
  // A negative stored time is handed out as the start of the timeline.
  if (plfTLPlayLoc) *plfTLPlayLoc = RefTime2Clk(info.rtTLPlayLoc > 0 ? info.rtTLPlayLoc : 0);
  if (ppZDSrc) {
    *ppZDSrc = info.spZDSrc;
    // The caller gets a reference of its own, to be released by it, since the info is a local of
    // TakeTweak.
    if (info.spZDSrc) info.spZDSrc->AddRef();
  }
  if (plfSrcStart) *plfSrcStart = info.lfSrcStart;
  if (plfSrcEnd) *plfSrcEnd = info.lfSrcEnd;
}

// A correction taken off (or read in) the engine's list by `take`, and handed out. Every
// recorded correction has a source: an info left without one means nothing was there.
template <class Take>
static HRESULT TakeTweak(CZDCore& core, Take take, double* plfTLPlayLoc, IZDSource** ppZDSrc, double* plfSrcStart,
                         double* plfSrcEnd) {
  const std::shared_ptr<TLEngine> engine = core.Engine();
  if (!engine) return core.RecordError(104, u"No tweak information available", E_ACCESSDENIED);
  TweakInfo info;
  // Both failures return before anything is handed out, so the caller's out pointers are left
  // unwritten.
  if (!take(*engine, &info) || !info.spZDSrc) return core.RecordError(101, u"Failed to obtain tweak information", E_FAIL);
  HandOutTweak(info, plfTLPlayLoc, ppZDSrc, plfSrcStart, plfSrcEnd);
  return S_OK;
}

HRESULT CZDCore::PopTweakTL(double* plfTLPlayLoc, IZDSource** ppZDSrc, double* plfSrcStart, double* plfSrcEnd) {
  return TakeTweak(*this, [](TLEngine& e, TweakInfo* info) { return e.PopTweak(info); }, plfTLPlayLoc, ppZDSrc,
                   plfSrcStart, plfSrcEnd);
}

HRESULT CZDCore::PopTweakTLAt(double lfRefPlayLoc, double* plfTLPlayLoc, IZDSource** ppZDSrc, double* plfSrcStart,
                              double* plfSrcEnd) {
  return TakeTweak(*this, [&](TLEngine& e, TweakInfo* info) { return e.PopTweakAt(&lfRefPlayLoc, info); },
                   plfTLPlayLoc, ppZDSrc, plfSrcStart, plfSrcEnd);
}

// The index is not tested here: one the engine refuses comes back as error 101.
HRESULT CZDCore::GetTweakTLInfo(ULONG ulIdx, double* plfTLPlayLoc, IZDSource** ppZDSrc, double* plfSrcStart,
                                double* plfSrcEnd) {
  return TakeTweak(*this, [&](TLEngine& e, TweakInfo* info) { return e.GetTweakInfo(ulIdx, info); }, plfTLPlayLoc,
                   ppZDSrc, plfSrcStart, plfSrcEnd);
}

HRESULT CZDCore::get_TweakTLInfoCount(ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  const std::shared_ptr<TLEngine> engine = Engine();
  if (!engine) {
    *pulCount = 0;
    // S_FALSE tells "no engine yet" from an engine whose list is empty, which gives a count of 0
    // with S_OK.
    return S_FALSE;
  }
  *pulCount = engine->GetTweakCount();
  return S_OK;
}
