// The core's audio extension: clips measured here and kept, stacked and applied by the make
// engine's clip list, the cache of the clips found at a place, and the preview of the result:
// a window renderer on a DES timeline (as the tweak preview) or the outside engine's preview
// on an engine show.
#include <climits>
#include <new>

#include "CZDCore.h"
#include "FGMediaHelper.h"
#include "MPEGAudioUtils.h"
#include "ORBPreview.h"
#include "TimeConverter.h"
#include "ZDDebugLog.h"

namespace {

BSTR CopyBstr(BSTR s) { return s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr; }

// The clip's place, level and file; each out pointer may be null.
HRESULT HandOutClip(const AudioExtClip& clip, double* plfTLStart, double* plfTLEnd, LONG* plZ, BSTR* pbsFile) {
  ZDASSERT_AS(0 <= clip.lZ, "0<=clip.lZ");
  if (pbsFile) {
    BSTR copy = CopyBstr(clip.bsFile);
    if (clip.bsFile && !copy) return E_OUTOFMEMORY;
    *pbsFile = copy;
  }
  if (plfTLStart) *plfTLStart = clip.lfTLStart;
  if (plfTLEnd) *plfTLEnd = clip.lfTLEnd;
  if (plZ) *plZ = clip.lZ;
  return S_OK;
}

// The playing time of an audio file in seconds: the frame walk for an MPEG audio byte stream
// (-1.0 when it finds none), else the duration a graph of the file reports on the 1/128 s grid
// (0.0 when it reports nothing). The probes take over the strings they are given.
double MeasureAudioFile(BSTR file) {
  if (!file) return 0.0;
  try {
    if (SUCCEEDED(IsMpegAudioFile(CopyBstr(file)))) {
      const float seconds = ScanMPEGAudioFile(file);
      return seconds > 0.0f ? seconds : -1.0;
    }
    LONGLONG duration = 0;
    if (SUCCEEDED(GetFileDuration(CopyBstr(file), &duration)) && duration > 0) return RefTime2Clk(duration);
  } catch (const std::bad_alloc&) {
    // A graph that could not be built for want of memory measures nothing.
  }
  return 0.0;
}

}  // namespace

HRESULT CZDCore::NoTimelines() { return RecordError(104, u"No timelines available", E_ACCESSDENIED); }

void CZDCore::ShutdownAudioExtPreview() {
  m_AudExtRend.Shutdown();
  m_spAudExtPreview.reset();
}

// --- Preview ----------------------------------------------------------------------------------

HRESULT CZDCore::SetupAudioExt(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                               DWORD_PTR hWndDrain) {
  std::shared_ptr<HTLObj> holder;
  HRESULT hr = PrepareEditPreview(true, dwTimelineType, hWndOwner, holder);
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;  // S_FALSE: the list is prepared, no preview asked
  if (IAMTimeline* timeline = AsDES(holder)) {
    ShutdownAudioExtPreview();  // the volume is full again
    hr = SetupWndPreview(m_AudExtRend, holder, timeline, hWndOwner, x, y, width, height, hWndDrain);
    timeline->Release();
    return hr;
  }
  if (holder && holder->GetShowTL().visual) {
    ShutdownAudioExtPreview();  // the volume is full again
    m_AudExtRend.m_hTL = holder;
    m_spAudExtPreview = std::make_shared<ORBPreview>(m_orbUtils.Engine());
    m_spAudExtPreview->Setup(holder->GetShowTL(), reinterpret_cast<HWND>(hWndOwner), x, y, width, height);
    m_spAudExtPreview->SetVolume(CoreHelper().VolumeToLevel(m_AudExtRend.m_lVolume));
    ApplyAudioExtMix();
    return S_OK;
  }
  ZDASSERT_AS(false, "Unknown timeline!");
  return S_OK;
}

void CZDCore::ApplyAudioExtMix() {
  const std::shared_ptr<CoreData> data = m_spData;
  ZDASSERT_AS(data != nullptr, "m_spData.get()");
  if (!data || !m_spAudExtPreview) return;
  m_spAudExtPreview->SetAudioParams(data->syncSoundLevel, data->musicLevel, data->audioExtLevel,
                                    data->soundEffectLevel);
}

HRESULT CZDCore::RefreshAudioExt(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR hWndDrain) {
  if (m_spAudExtPreview) {
    m_spAudExtPreview->Refresh(reinterpret_cast<HWND>(hWndOwner), x, y, width, height,
                               reinterpret_cast<HWND>(hWndDrain));
    return S_OK;
  }
  return RefreshWndPreview(m_AudExtRend, hWndOwner, x, y, width, height);
}

HRESULT CZDCore::GetAudioExtRenderStatus(ULONG* pdwStatus) {
  if (!pdwStatus) return E_POINTER;
  if (m_spAudExtPreview) {
    *pdwStatus = static_cast<ULONG>(m_spAudExtPreview->GetRenderStatus());
    return S_OK;
  }
  if (IZDPreviewPlayer* player = PlayerOf(m_AudExtRend)) {
    *pdwStatus = CoreHelper().GetRenderStatus(player);
    return S_OK;
  }
  *pdwStatus = 0;
  return S_FALSE;
}

HRESULT CZDCore::ShutdownAudioExt() {
  if (const std::shared_ptr<TLEngine> engine = Engine()) engine->ShutdownAudioExt();
  ShutdownAudioExtPreview();
  return S_OK;
}

HRESULT CZDCore::GetAudioExtRenderVolume(double* plfVol) {
  if (!plfVol) return E_POINTER;
  *plfVol = CoreHelper().VolumeToLevel(m_AudExtRend.m_lVolume);
  return S_OK;
}

HRESULT CZDCore::SetAudioExtRenderVolume(double lfVol) {
  const CoreHelper helper;
  m_AudExtRend.m_lVolume = helper.LevelToVolume(lfVol);
  if (m_spAudExtPreview) {
    m_spAudExtPreview->SetVolume(helper.VolumeToLevel(m_AudExtRend.m_lVolume));
    return S_OK;
  }
  IZDPreviewPlayer* player = PlayerOf(m_AudExtRend);
  if (player && FAILED(player->SetVolume(m_AudExtRend.m_lVolume))) return S_FALSE;
  return S_OK;
}

HRESULT CZDCore::UpdateAudioExtTrackMix() {
  if (!m_spAudExtPreview) return S_FALSE;
  ApplyAudioExtMix();
  return S_OK;
}

HRESULT CZDCore::PlayAudioExt() {
  if (m_spAudExtPreview) {
    m_spAudExtPreview->Play();
    return S_OK;
  }
  IZDPreviewPlayer* player = PlayerOf(m_AudExtRend);
  return player ? player->Run() : NoRenderer();
}

HRESULT CZDCore::PauseAudioExt(double* plfPlayLoc) {
  if (m_spAudExtPreview) {
    m_spAudExtPreview->Pause();
  } else if (IZDPreviewPlayer* player = PlayerOf(m_AudExtRend)) {
    const HRESULT hr = player->Pause();
    if (FAILED(hr)) return hr;
  } else {
    return NoRenderer();
  }
  if (plfPlayLoc) {
    const HRESULT hr = GetAudioExtPlayLocation(plfPlayLoc);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZDCore::StopAudioExt() {
  if (m_spAudExtPreview) {
    m_spAudExtPreview->Stop();
    return S_OK;
  }
  IZDPreviewPlayer* player = PlayerOf(m_AudExtRend);
  return player ? player->Stop() : NoRenderer();
}

HRESULT CZDCore::GetAudioExtPlayLocation(double* plfPlayLoc) {
  if (!plfPlayLoc) return E_POINTER;
  if (m_spAudExtPreview) {
    double fraction = 0.0;
    m_spAudExtPreview->GetPlayLocation(&fraction);
    const double duration = m_spAudExtPreview->Duration();
    ZDASSERT_AS(0 < duration, "0<mDur");
    *plfPlayLoc = fraction * duration;
    return S_OK;
  }
  if (!PlayerOf(m_AudExtRend)) return NoRenderer();
  return WndPreviewPlayLocation(m_AudExtRend, plfPlayLoc);
}

HRESULT CZDCore::SeekToAudioExtPlayLocation(double lfPlayLoc) {
  if (m_spAudExtPreview) {
    const double duration = m_spAudExtPreview->Duration();
    ZDASSERT_AS(0 < duration, "0<mDur");
    // A show without length has only its start to seek to.
    m_spAudExtPreview->SeekToPlayLocation(duration > 0 ? lfPlayLoc / duration : 0.0);
    return S_OK;
  }
  if (!PlayerOf(m_AudExtRend)) return NoRenderer();
  return WndPreviewSeek(m_AudExtRend, lfPlayLoc);
}

// --- Clips ------------------------------------------------------------------------------------

HRESULT CZDCore::ClearAudioExtInfo(VARIANT_BOOL bApply2TL) {
  const std::shared_ptr<TLEngine> engine = Engine();
  if (!engine) return S_FALSE;
  engine->ClearAudioExt(bApply2TL != VARIANT_FALSE);
  return S_OK;
}

HRESULT CZDCore::PushAudioExtFile(BSTR bsFilename, double lfTLStart, double lfTLEnd, LONG lZ, VARIANT_BOOL bForce) {
  AudioExtClip clip;
  clip.bsFile = CopyBstr(bsFilename);
  if (bsFilename && !clip.bsFile) return E_OUTOFMEMORY;
  clip.lfSrcStart = 0.0;
  clip.lfSrcEnd = MeasureAudioFile(bsFilename);
  clip.lfTLStart = lfTLStart;
  clip.lfTLEnd = lfTLEnd;
  clip.lZ = lZ >= 0 ? lZ : -1;
  const std::shared_ptr<TLEngine> engine = EnsureEngine();
  if (bForce == VARIANT_FALSE) {
    std::vector<AudioExtClip> overlapping;
    engine->GetAudioClipsInRange(&lfTLStart, &lfTLEnd, overlapping);
    if (!overlapping.empty())
      return RecordError(101, u"Overlapping audio extension clips exists in the timeline", E_ACCESSDENIED);
  }
  if (!engine->PushAudioExt(&clip)) return RecordError(101, u"Failed to push extension audio clip", E_FAIL);
  return S_OK;
}

HRESULT CZDCore::PopAudioExt(double* plfTLStart, double* plfTLEnd, LONG* plZ, BSTR* pbsFile) {
  const std::shared_ptr<TLEngine> engine = Engine();
  if (!engine) return NoTimelines();
  AudioExtClip clip;
  if (!engine->PopAudioExt(&clip)) return RecordError(101, u"No audio extension information available", E_FAIL);
  return HandOutClip(clip, plfTLStart, plfTLEnd, plZ, pbsFile);
}

HRESULT CZDCore::RemoveAudioExtByFile(BSTR bsFilename, double* plfTLStart, double* plfTLEnd, LONG* plZ) {
  const std::shared_ptr<TLEngine> engine = Engine();
  if (!engine) return S_FALSE;
  AudioExtClip clip;
  if (!engine->RemoveAudioExtByFile(bsFilename, &clip)) return RecordError(101, u"Failed to remove clip", E_FAIL);
  return HandOutClip(clip, plfTLStart, plfTLEnd, plZ, nullptr);
}

HRESULT CZDCore::PopAudioExtAt(double lfPlayLoc, double* plfTLStart, double* plfTLEnd, LONG* plZ, BSTR* pbsFile) {
  const std::shared_ptr<TLEngine> engine = Engine();
  if (!engine) return NoTimelines();
  AudioExtClip clip;
  if (!engine->PopAudioExtAt(&lfPlayLoc, &clip)) return RecordError(103, u"Failed to remove clip", E_FAIL);
  return HandOutClip(clip, plfTLStart, plfTLEnd, plZ, pbsFile);
}

HRESULT CZDCore::GetAudioExt(ULONG ulIdx, double* plfTLStart, double* plfTLEnd, LONG* plZ, BSTR* pbsFile) {
  const std::shared_ptr<TLEngine> engine = Engine();
  if (!engine) return NoTimelines();
  AudioExtClip clip;
  if (!engine->GetAudioExt(ulIdx, &clip)) return RecordError(103, u"Cannot find clip", E_FAIL);
  return HandOutClip(clip, plfTLStart, plfTLEnd, plZ, pbsFile);
}

HRESULT CZDCore::GetCachedStackedAudioExt(ULONG ulIdx, double* plfTLStart, double* plfTLEnd, LONG* plZ,
                                          BSTR* pbsFile) {
  if (ulIdx >= m_CachedClipVecAt.size()) return RecordError(103, u"ulIdx out-of-range", E_INVALIDARG);
  return HandOutClip(m_CachedClipVecAt[ulIdx], plfTLStart, plfTLEnd, plZ, pbsFile);
}

HRESULT CZDCore::CacheStackedAudioExtAt(double lfTLStart, double lfTLEnd, ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  const std::shared_ptr<TLEngine> engine = Engine();
  if (!engine) {
    m_CachedClipVecAt.clear();
    *pulCount = 0;
    return S_FALSE;
  }
  ZDASSERT_AS(lfTLEnd >= lfTLStart, "lfTLEnd >= lfTLStart");
  std::vector<AudioExtClip> clips;
  if (lfTLStart == lfTLEnd || lfTLEnd < 0.0)
    engine->GetAudioClipsAt(&lfTLStart, clips);
  else
    engine->GetAudioClipsInRange(&lfTLStart, &lfTLEnd, clips);
  m_CachedClipVecAt.swap(clips);
  ZDASSERT_AS(ULONG_MAX > m_CachedClipVecAt.size(), "ULONG_MAX>m_CachedClipVecAt.size()");
  *pulCount = static_cast<ULONG>(m_CachedClipVecAt.size());
  return S_OK;
}

HRESULT CZDCore::get_AudioExtCount(ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  *pulCount = 0;
  const std::shared_ptr<TLEngine> engine = Engine();
  if (!engine) return S_FALSE;
  *pulCount = engine->GetAudioExtCount();
  return S_OK;
}
