/*
 * Exchanges one clip of the timeline for another and takes the exchange back. Do first checks that
 * both sides have the same source type; it then generates movement keys for a picture and replaces
 * it, or hands a video to ExchangeVideo. Undo takes the same two routes with the sides swapped.
 * m_bDone decides which of the two may act, and it changes only after the exchange has gone
 * through its steps. PrepareParamGen works out the segment's times and its overlap with the
 * neighbouring segments, which the generator needs before it can build keys.
 */
#include "TweakAction.h"

#include <algorithm>

#include "CoreHelper.h"
#include "TimeConverter.h"
#include "TweakParamGen.h"
#include "ZDDebugLog.h"

TweakInfo::TweakInfo(LONGLONG at, IZDSource* source, double start, double end)
    : rtTLPlayLoc(at), spZDSrc(source), lfSrcStart(start), lfSrcEnd(end) {
  if (spZDSrc) spZDSrc->AddRef();
}

TweakInfo::TweakInfo(const TweakInfo& other)
    : rtTLPlayLoc(other.rtTLPlayLoc), spZDSrc(other.spZDSrc), lfSrcStart(other.lfSrcStart), lfSrcEnd(other.lfSrcEnd) {
  if (spZDSrc) spZDSrc->AddRef();
}

TweakInfo& TweakInfo::operator=(const TweakInfo& other) {
  // The new reference is taken before the old one is dropped, so assigning an info to itself
  // cannot release the last reference to a source that is about to be stored again.
  if (other.spZDSrc) other.spZDSrc->AddRef();
  if (spZDSrc) spZDSrc->Release();
  rtTLPlayLoc = other.rtTLPlayLoc;
  spZDSrc = other.spZDSrc;
  lfSrcStart = other.lfSrcStart;
  lfSrcEnd = other.lfSrcEnd;
  return *this;
}

TweakInfo::~TweakInfo() {
  if (spZDSrc) spZDSrc->Release();
}

namespace {

ULONG TypeOf(IZDSource* source) {
  ULONG type = 0;
  // A null source or a failed read gives 0, which matches neither branch of Do, so two such sides
  // end in E_FAIL.
  if (!source || FAILED(source->get_Type(&type))) return 0;
  return type;
}

struct SourceText {
  BSTR path = nullptr;
  LONG uid = 0;
  explicit SourceText(IZDSource* source) {
    if (!source) return;
    source->get_FullPathname(&path);
    source->get_UniqueID(&uid);
  }
  ~SourceText() { SysFreeString(path); }
  // A copy would free the same path string twice.
  SourceText(const SourceText&) = delete;
  SourceText& operator=(const SourceText&) = delete;
};

double OrientationOf(IZDSource* source) {
  // Stays -1.0 for a source without image information, so two such sides compare as equal in Do
  // and Undo.
  double degrees = -1.0;
  IZDImageInfo* image = nullptr;
  if (source && SUCCEEDED(source->QueryInterface(IID_IZDImageInfo, reinterpret_cast<void**>(&image))) && image) {
    image->GetOrientation(&degrees);
    image->Release();
  }
  return degrees;
}

// The caller must release the interface that comes back.
IZDVideoInfo* VideoInfoOf(IZDSource* source) {
  IZDVideoInfo* info = nullptr;
  if (!source || FAILED(source->QueryInterface(IID_IZDVideoInfo, reinterpret_cast<void**>(&info)))) return nullptr;
  return info;
}

LONGLONG Ref(double seconds) { return Clk2RefTime(static_cast<float>(seconds)); }

}  // namespace

void TweakAction::SendKeys(IZDTimeline5* editor) const {
  for (const ParamTrack& t : m_FloatTracks)
    for (const ParamKey& k : t.keys) editor->SetFloatParamKey(t.bsName.get(), k.llTime, k.bInterpolated, k.fValue);
  for (const ParamTrack& t : m_IntTracks)
    for (const ParamKey& k : t.keys) editor->SetIntParamKey(t.bsName.get(), k.llTime, k.bInterpolated, k.lValue);
  for (const StringParamTrack& t : m_StringTracks)
    for (const StringParamKey& k : t.keys)
      editor->SetStringParamKey(t.bsName.get(), k.llTime, k.bInterpolated, k.bsValue.get());
}

// The play location is the one in `to` for the clip, the sound lookup and the way back alike, so
// both sides have to lie in the same segment.
HRESULT TweakAction::ExchangeVideo(IZDTimeline5* editor, IZDTLInfo* info, IAMTimeline* timeline, const TweakInfo& to,
                                   const TweakInfo& from) {
  // Both information interfaces first: a failure after the exchange would leave it made.
  IZDVideoInfo* incoming = VideoInfoOf(to.spZDSrc);
  IZDVideoInfo* outgoing = VideoInfoOf(from.spZDSrc);
  if (!incoming || !outgoing) {
    if (incoming) incoming->Release();
    if (outgoing) outgoing->Release();
    ZDASSERT(FALSE);
    return E_UNEXPECTED;
  }
  VARIANT_BOOL inSync = 0, outSync = 0;
  incoming->get_HasSyncSound(&inSync);
  outgoing->get_HasSyncSound(&outSync);
  incoming->Release();
  outgoing->Release();

  // Both texts are read up front because the outgoing one is needed again if the sound exchange
  // fails.
  SourceText in(to.spZDSrc), out(from.spZDSrc);
  HRESULT hr = editor->ReplaceVideoAt(timeline, to.rtTLPlayLoc, in.path, in.uid, Ref(to.lfSrcStart), Ref(to.lfSrcEnd));
  if (FAILED(hr)) return hr;

  LONG lCnt = -1;
  info->GetKindCount(8, &lCnt);
  ZDASSERT(0 <= lCnt);
  // The sound is left alone when the source stays the same, when neither clip has sync sound, or
  // when the count is 0. One clip with sync sound is enough to go on. A count that was not filled
  // in is still -1 and does not pass for 0.
  if (to.spZDSrc == from.spZDSrc || (!inSync && !outSync) || lCnt == 0) return S_OK;

  ZDSegmentRecord seg;
  if (FAILED(CoreHelper().GetTLSegVec(TL_TRACK_AUDIO, info, to.rtTLPlayLoc, &seg))) return S_OK;  // no sound segment there
  hr = editor->ReplaceSyncSoundAt(timeline, in.path, inSync, outSync, Clk2RefTime(seg.times.start),
                                  Clk2RefTime(seg.times.end), Ref(to.lfSrcStart), Ref(to.lfSrcEnd),
                                  Ref(from.lfSrcStart), Ref(from.lfSrcEnd));
  if (FAILED(hr)) {
    // The clip goes back, so the failure leaves the timeline as it was.
    editor->ReplaceVideoAt(timeline, to.rtTLPlayLoc, out.path, out.uid, Ref(from.lfSrcStart), Ref(from.lfSrcEnd));
    return hr;
  }
  return S_OK;
}

HRESULT TweakAction::Do(IZDTimeline5* editor, IZDTLInfo* info, IAMTimeline* timeline, const DWORD* seed) {
  if (m_bDone) return S_FALSE;
  m_dwSeed = *seed;
  ZDASSERT(m_UndoInfo.spZDSrc != nullptr);
  ZDASSERT(m_DoInfo.spZDSrc != nullptr);
  const ULONG type = TypeOf(m_DoInfo.spZDSrc);
  // Compared before anything is sent to the editor, so a mismatch leaves the timeline untouched.
  if (type != TypeOf(m_UndoInfo.spZDSrc)) return E_ACCESSDENIED;

  if (type == 2) {
    TweakParamGen gen(&m_dwSeed);
    // If the segment lookup or the generation fails, no keys are sent, but the picture is still
    // exchanged.
    if (PrepareParamGen(info, &gen)) {
      gen.GetParams(&m_FloatTracks, &m_IntTracks, &m_StringTracks);
      SendKeys(editor);
    }
    const double doAngle = OrientationOf(m_DoInfo.spZDSrc), undoAngle = OrientationOf(m_UndoInfo.spZDSrc);
    SourceText in(m_DoInfo.spZDSrc);
    // The angle is passed on only when the two pictures differ: 0 before and 90 now passes 90,
    // while 90 on both sides passes -1.0.
    editor->ReplaceImageAt(timeline, m_DoInfo.rtTLPlayLoc, in.path, in.uid, undoAngle == doAngle ? -1.0 : doAngle);
    m_bDone = true;
    return S_OK;
  }
  if (type == 1) {
    const HRESULT hr = ExchangeVideo(editor, info, timeline, m_DoInfo, m_UndoInfo);
    if (FAILED(hr)) return hr;
    m_bDone = true;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT TweakAction::Undo(IZDTimeline5* editor, IZDTLInfo* info, IAMTimeline* timeline) {
  if (!m_bDone) return S_FALSE;
  ZDASSERT(m_UndoInfo.spZDSrc != nullptr);
  ZDASSERT(m_DoInfo.spZDSrc != nullptr);
  ULONG type = 0;
  if (!m_UndoInfo.spZDSrc) return E_POINTER;
  // Read directly and not through TypeOf, so the caller gets the error code of a failed read.
  const HRESULT read = m_UndoInfo.spZDSrc->get_Type(&type);
  if (FAILED(read)) return read;

  if (type == 2) {
    SendKeys(editor);
    const double undoAngle = OrientationOf(m_UndoInfo.spZDSrc), doAngle = OrientationOf(m_DoInfo.spZDSrc);
    SourceText back(m_UndoInfo.spZDSrc);
    editor->ReplaceImageAt(timeline, m_UndoInfo.rtTLPlayLoc, back.path, back.uid,
                           undoAngle == doAngle ? -1.0 : undoAngle);
    m_bDone = false;
    return S_OK;
  }
  if (type == 1) {
    // What Do put in is now the side being replaced, and the side that returns if the sound
    // exchange fails. m_bDone then stays set, so Undo can be tried again.
    const HRESULT hr = ExchangeVideo(editor, info, timeline, m_UndoInfo, m_DoInfo);
    if (FAILED(hr)) return hr;
    m_bDone = false;
    return S_OK;
  }
  return E_FAIL;
}

// The head and tail shares are the parts of the segment that overlap its neighbours, as fractions
// of its length. For a segment from 10 to 16 s whose predecessor ends at 11 and whose successor
// starts at 14.5, head is 1/6 and tail is 1.5/6 = 0.25.
bool TweakAction::PrepareParamGen(IZDTLInfo* info, TweakParamGen* gen) const {
  const CoreHelper helper;
  ZDSegmentRecord seg;
  if (FAILED(helper.GetTLSegVec(TL_TRACK_VISUAL, info, m_DoInfo.rtTLPlayLoc, &seg))) return false;
  float start = seg.times.start, end = seg.times.end;
  const double dur = static_cast<double>(end) - static_cast<double>(start);
  float head = 0, tail = 0;
  LONG lSegCnt = 0;
  info->GetSegmentCount(TL_TRACK_VISUAL, &lSegCnt);
  ZDASSERT(lSegCnt);
  // A segment of no length has no transition shares (the fractions would divide by 0).
  const bool hasLength = dur > 0;

  ZDSegmentRecord other;
  HRESULT hr = S_OK;
  if (seg.index == 0) {
    // The first segment has no predecessor, so its head is taken as one second, cut short by the
    // segment's end or by an earlier start of the next segment. For 0 to 5 s with the next at 4,
    // head is 0.2; with the next at 0.5, it is 0.1.
    float x = std::min(static_cast<float>(start + 1.0), end);
    if (lSegCnt > 1) {
      hr = helper.GetTLSegInfo(TL_TRACK_VISUAL, info, 1, &other);
      ZDASSERT(SUCCEEDED(hr));
      if (SUCCEEDED(hr) && other.times.start < x) x = other.times.start;
    }
    if (hasLength) head = static_cast<float>((x - start) / dur);
  } else {
    hr = helper.GetTLSegInfo(TL_TRACK_VISUAL, info, seg.index - 1, &other);
    ZDASSERT(SUCCEEDED(hr));
    if (SUCCEEDED(hr) && hasLength) head = static_cast<float>((other.times.end - start) / dur);
  }
  if (seg.index + 1 == lSegCnt) {
    // Mirrors the first segment: one second at the end, less if the previous segment reaches into
    // it. A lone segment of 0.8 s gets head and tail of 1 each, a case the generator's
    // compensation has to leave alone.
    float y = std::max(static_cast<float>(end - 1.0), start);
    if (seg.index > 0) {
      hr = helper.GetTLSegInfo(TL_TRACK_VISUAL, info, seg.index - 1, &other);
      ZDASSERT(SUCCEEDED(hr));
      if (SUCCEEDED(hr) && other.times.end > y) y = other.times.end;
    }
    if (hasLength) tail = static_cast<float>((end - y) / dur);
  } else {
    hr = helper.GetTLSegInfo(TL_TRACK_VISUAL, info, seg.index + 1, &other);
    ZDASSERT(SUCCEEDED(hr));
    if (SUCCEEDED(hr) && hasLength) tail = static_cast<float>((end - other.times.start) / dur);
  }

  IZDSource* source = m_DoInfo.spZDSrc;
  // The setters copy what the pointers refer to, and the generator takes its own reference to the
  // source. Generate comes last because it works from those stored values.
  gen->SetSource(&source);
  gen->SetSegmentTimes(&start, &end);
  gen->SetTransitionFractions(&head, &tail);
  const DWORD index = static_cast<DWORD>(seg.index);
  gen->SetSegmentIndex(&index);
  return gen->Generate() >= 0;
}
