/*
 * Converts between linear levels and attenuation, classifies a preview's state, looks up sources
 * and timeline segments, and ties a file's lifetime to an object. The CoreHelper methods keep no
 * state and report lookup failures through HRESULTs. GetSourceByUID chains the two source
 * searches, and GetTLSegVec reads each candidate through GetTLSegInfo. FileInstance deletes its
 * file on destruction, but only after a successful Attach.
 */
#include "CoreHelper.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <vector>

#include "PathUtil.h"
#include "TimeConverter.h"
#include "ZDDebugLog.h"
#include "win32/files.h"

LONG CoreHelper::LevelToVolume(const double& level) const {
  // Above 1.0 is full volume (0), not silence; NaN reads as silence.
  // 0 and below (and NaN) are silence; just above 0 the curve starts at -4999.
  LONG lRet = -10000;
  if (level > 1.0) {
    lRet = 0;
  } else if (level > 0.0) {
    // Level 0.5 gives 0.5^0.25 = 0.841, then 10^3.364 = 2310, and half of that negated is about
    // -1154. Level 1.0 gives -0.5, which the cast truncates to 0.
    lRet = static_cast<LONG>(-0.5 * std::pow(10.0, 4.0 * std::pow(1.0 - level, 0.25)));
  }
  ZDASSERT(0>=lRet);
  ZDASSERT(-10000<=lRet);
  return lRet;
}

double CoreHelper::VolumeToLevel(const LONG& volume) const {
  if (volume <= -10000) return 0.0;
  if (volume >= 0) return 1.0;
  // Undoes the curve: -1154 gives log10(2308) = 3.363, a quarter of it is 0.841, and its fourth
  // power 0.5 leaves level 0.5. The early return for 0 and above keeps the logarithm's argument
  // positive.
  const double lfTmp = std::pow(std::log10(2.0 * -static_cast<double>(volume)) * 0.25, 4.0);
  ZDASSERT(0<=lfTmp);
  ZDASSERT(1.0>=lfTmp);
  // Volumes below -5000 lie past the curve's end: they read as silence, never below 0.
  return std::clamp(1.0 - lfTmp, 0.0, 1.0);
}

DWORD CoreHelper::GetRenderStatus(IZDPreviewPlayer* renderer) const {
  if (!renderer) return 0;
  if (SUCCEEDED(renderer->StateQuery12()) && SUCCEEDED(renderer->StateQuery13())) return 2;
  if (FAILED(renderer->StateQuery11()) || FAILED(renderer->StateQuery13())) return 0;
  LONG state = 0;
  if (FAILED(renderer->GetState(&state))) return 0;
  LONGLONG current = 0, end = 0;
  renderer->GetPositions(&current, &end);
  // A position equal to the end still counts as inside and yields 3; only one beyond it yields 1.
  if (current == 0 || current > end) return 1;
  return 3;
}

HRESULT CoreHelper::FindSourceByUID(LONG uid, IZDSourceCollection* collection, IZDSource** source) const {
  if (!source) return E_POINTER;
  ZDASSERT_AS(*source == nullptr, "!spZDSrc.p");
  if (!collection) return E_INVALIDARG;
  ULONG size = 0;
  collection->get_Size(&size);
  for (ULONG i = 0; i < size; ++i) {
    IZDSource* spSrc = nullptr;
    collection->get_Source(i, &spSrc);
    ZDASSERT_AS(spSrc != nullptr, "spSrc.p");
    if (!spSrc) continue;
    LONG id = 0;
    if (SUCCEEDED(spSrc->get_UniqueID(&id)) && id == uid) {
      if (*source) (*source)->Release();
      *source = spSrc;  // the reference get_Source added
      return S_OK;
    }
    // A source that does not match, or whose id cannot be read, gives back its reference before
    // the next one is fetched.
    spSrc->Release();
  }
  return *source ? S_OK : E_FAIL;
}

HRESULT CoreHelper::FindSourceByUIDInVector(LONG uid, const ZDClipRecordList& clips, IZDSource** source) const {
  if (!source) return E_POINTER;
  ZDASSERT_AS(*source == nullptr, "!spZDSrc.p");
  for (const ZDClipRecord& clip : clips) {
    LONG id = 0;
    if (clip.source && SUCCEEDED(clip.source->get_UniqueID(&id)) && id == uid) {
      // The clip record does not own its source, so the caller's reference has to be added here,
      // unlike in the collection search.
      clip.source->AddRef();
      if (*source) (*source)->Release();
      *source = clip.source;
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT CoreHelper::GetSourceByUID(LONG uid, IZDSourceCollection* collection, const ZDClipRecordList& clips,
                                   IZDSource** source) const {
  // A null collection ends the lookup at once, even if the clip list holds the id.
  if (!collection) return E_INVALIDARG;
  if (SUCCEEDED(FindSourceByUID(uid, collection, source))) return (source && *source) ? S_OK : E_FAIL;
  return FindSourceByUIDInVector(uid, clips, source);
}

HRESULT CoreHelper::GetTLSegInfo(LONG track, IZDTimelineQuery* query, LONG index, ZDSegmentRecord* record) const {
  if (!query || !record) return E_POINTER;
  // The record may be reused, so its earlier name is freed before GetSegment writes a new one;
  // freeing a null name is harmless.
  SysFreeString(record->name);
  record->name = nullptr;
  return query->GetSegment(track, index, &record->value1, &record->value2, &record->value3, &record->source,
                           &record->times, &record->name);
}

HRESULT CoreHelper::GetTLSegVec(LONG track, IZDTimelineQuery* query, LONGLONG time, ZDSegmentRecord* out) const {
  if (!query || !out) return E_POINTER;
  LONG count = 0;
  HRESULT hr = query->GetSegmentCount(track, &count);
  if (FAILED(hr)) return hr;
  if (count < 1) return E_FAIL;
  std::vector<ZDSegmentRecord> segVec;
  for (LONG i = 0; i < count; ++i) {
    ZDSegmentRecord record;
    record.index = i;
    hr = GetTLSegInfo(track, query, i, &record);
    if (FAILED(hr)) return hr;
    // A segment covers its start but not its end, so at a plain cut only the later one matches.
    // Stopping at the first later start relies on segments being ordered by start time.
    if (Clk2RefTime(record.times.end) <= time) continue;
    if (Clk2RefTime(record.times.start) > time) break;
    segVec.push_back(record);
  }
  ZDASSERT(0<segVec.size());
  ZDASSERT(2>=segVec.size());
  if (segVec.empty()) return E_FAIL;  // no segment at the time: nothing to hand out
  if (segVec.size() == 2) {
    // With segments 0 to 100 and 80 to 180, time 85 gives d1 = 5 and d2 = 15, so the first is
    // chosen. At 90 both are 10, and the tie goes to the second.
    const LONGLONG d1 = time - Clk2RefTime(segVec[1].times.start);
    const LONGLONG d2 = Clk2RefTime(segVec[0].times.end) - time;
    *out = d2 > d1 ? segVec[0] : segVec[1];
  } else {
    *out = segVec[0];
  }
  return S_OK;
}

FileInstance::~FileInstance() {
  if (m_ownsFile) unlink(zdpath::Narrow(m_path).c_str());  // a failure to delete is ignored
}

bool FileInstance::Attach(const std::u16string& path) {
  // Mode 6 asks for read and write access together. On failure the object keeps whatever it held
  // before.
  if (!platform_file_access(zdpath::Narrow(path), 6)) return false;
  m_path = path;
  m_ownsFile = true;
  return true;
}
