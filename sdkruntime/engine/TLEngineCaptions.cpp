// The final timeline's segment bounds and the captions laid over it. Neighbouring segments
// overlap at transitions; the bounds cut the timeline at the middle of every overlap into one
// slice per segment, and each caption of a slice's source stretch is placed once, in that
// slice: a video's caption highlights mapped through the segment's speed, a picture's caption
// over the whole slice.
#include <vector>

#include "CoreHelper.h"
#include "TLEngine.h"
#include "TLInfoBinding.h"
#include "ZDDebugLog.h"
#include "zdfunctors.h"

namespace {

// Every caption highlight of a video, narrowed to float seconds.
std::vector<CaptionRec> ReadCaptionHighlights(IZDSource* src) {
  std::vector<CaptionRec> caps;
  IZDCaptionHighlight* spHL = nullptr;
  if (FAILED(src->QueryInterface(IID_IZDCaptionHighlight, reinterpret_cast<void**>(&spHL))) || !spHL) {
    ZDASSERT_AS(false, "spCaptionHL.p");
    return caps;
  }
  ULONG ulCount = 0;
  spHL->get_CaptionHighlightCount(&ulCount);
  for (ULONG k = 0; k < ulCount; ++k) {
    BSTR bsText = nullptr;
    double lfStart = 0, lfEnd = 0;
    if (SUCCEEDED(spHL->GetCaptionHighlight(k, &bsText, &lfStart, &lfEnd, nullptr)))
      caps.emplace_back(TLRange{static_cast<float>(lfStart), static_cast<float>(lfEnd)}, bsText);
    SysFreeString(bsText);
  }
  spHL->Release();
  return caps;
}

}  // namespace

namespace {

// ClipCaptions' walk, over the one list it was given.
bool ClipInto(TLEngine& engine, const std::vector<CaptionRec>& captions, const TLRange& range,
              std::vector<CaptionRec>& out) {
  for (const CaptionRec& c : captions) {
    if (!(c.range.start < c.range.end)) continue;
    TLRange piece;
    if (!engine.IntersectMediaRange(c.range.start, c.range.end, range, &piece)) continue;
    out.emplace_back(piece, c.text);
    ClipInto(engine, captions, {range.start, piece.start}, out);
    ClipInto(engine, captions, {piece.end, range.end}, out);
    return true;
  }
  return false;
}

// The timeline-information object over the final timeline; a null timeline is E_POINTER.
HRESULT BindFinalTimeline(IAMTimeline* spTL, IZDTLInfo** info) {
  *info = nullptr;
  if (!spTL) {
    ZDASSERT_AS(false, "No IAMTimeline!");
    return E_POINTER;
  }
  return CreateBoundTLInfo(spTL, info);
}

}  // namespace

// Where captions overlap the one earlier in the list wins and later ones fill what it leaves
// free: the output holds the winning piece, then the pieces before it, then those after it. A
// caption that does not end after it starts covers nothing (it would split a range into itself
// without end).
bool TLEngine::ClipCaptions(std::vector<CaptionRec> captions, const TLRange& range, std::vector<CaptionRec>& out) {
  return ClipInto(*this, captions, range, out);
}

HRESULT TLEngine::ComputeFinalSegBounds(IAMTimeline* spTL, std::vector<float>& bounds) {
  IZDTLInfo* spZDTLInfo = nullptr;
  HRESULT hr = BindFinalTimeline(spTL, &spZDTLInfo);
  if (FAILED(hr)) return hr;
  LONG lNumSegs = 0;
  hr = spZDTLInfo->GetSegmentCount(TL_TRACK_VISUAL, &lNumSegs);
  if (FAILED(hr)) {
    spZDTLInfo->Release();
    return hr;
  }
  ZDASSERT_AS(1 <= lNumSegs, "1<=lNumSegs");
  if (lNumSegs < 1) lNumSegs = 0;
  bounds.assign(static_cast<size_t>(lNumSegs) + 1, 0.0f);

  const CoreHelper helper;
  if (lNumSegs == 1) {
    TLSegInfo seg;
    hr = helper.GetTLSegInfo(TL_TRACK_VISUAL, spZDTLInfo, 0, &seg);
    if (SUCCEEDED(hr)) {
      bounds[0] = seg.times.start;
      bounds[1] = seg.times.end;
    }
  } else {
    for (LONG i = 0; i + 1 < lNumSegs; ++i) {
      TLSegInfo curr, next;
      if (FAILED(helper.GetTLSegInfo(TL_TRACK_VISUAL, spZDTLInfo, i, &curr))) {
        ZDASSERT_AS(false, "spZDTLInfo->GetSegmentAt Unexpected error!");
        continue;
      }
      if (i == 0) bounds[0] = curr.times.start;
      if (FAILED(helper.GetTLSegInfo(TL_TRACK_VISUAL, spZDTLInfo, i + 1, &next))) {
        ZDASSERT_AS(false, "spZDTLInfo->GetSegmentAt Unexpected error!");
        continue;
      }
      const float ctNextSt = next.times.start, ctCurrEn = curr.times.end;
      ZDASSERT_AS((zdfunctors::float_equal()(ctNextSt, ctCurrEn)) || (zdfunctors::float_less()(ctNextSt, ctCurrEn)),
                  "(zdfunctors::float_equal()(ctNextSt, ctCurrEn)) || (zdfunctors::float_less()(ctNextSt, ctCurrEn))");
      // The middle of the overlap.
      const double lfCurrEn = ctCurrEn;
      bounds[static_cast<size_t>(i) + 1] = static_cast<float>(lfCurrEn - (lfCurrEn - static_cast<double>(ctNextSt)) * 0.5);
      bounds[static_cast<size_t>(i) + 2] = next.times.end;
    }
  }
  spZDTLInfo->Release();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT TLEngine::ApplyCaptions(IAMTimeline* spTL) {
  IZDTLInfo* spZDTLInfo = nullptr;
  HRESULT hr = BindFinalTimeline(spTL, &spZDTLInfo);
  if (FAILED(hr)) return hr;
  IZDTimeline7* spZDTL7 = nullptr;
  // Every path from here releases both objects once.
  struct Hold {
    IZDTLInfo*& info;
    IZDTimeline7*& editor;
    ~Hold() {
      if (info) info->Release();
      if (editor) editor->Release();
    }
  } hold{spZDTLInfo, spZDTL7};

  if (m_FinalTLSegBounds.empty()) {
    hr = ComputeFinalSegBounds(spTL, m_FinalTLSegBounds);
    if (FAILED(hr)) return hr;
  }
  // Fewer than two bounds: no slice at all, so nothing to place.
  if (m_FinalTLSegBounds.size() < 2) {
    ZDASSERT_AS(false, "1<m_FinalTLSegBounds.size()");
    return S_OK;
  }
  if (!m_spZDTL || FAILED(m_spZDTL->QueryInterface(IID_IZDTimeline7, reinterpret_cast<void**>(&spZDTL7))) || !spZDTL7)
    return E_NOINTERFACE;
  spZDTL7->BeginCaptions();

  const CoreHelper helper;
  bool bPlaced = false;
  const std::vector<float>& bounds = m_FinalTLSegBounds;
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    TLSegInfo seg;
    hr = helper.GetTLSegInfo(TL_TRACK_VISUAL, spZDTLInfo, static_cast<LONG>(i), &seg);
    if (FAILED(hr)) return hr;
    const LONG lUID = static_cast<LONG>(seg.value2);
    if (lUID <= 0) continue;

    IZDSource* spSrc = nullptr;
    if (FAILED(helper.FindSourceByUID(lUID, m_spVSrcs, &spSrc)) && m_spTweakList) {
      ZDClipRecordList tweaked;
      for (const TweakAction& a : m_spTweakList->Actions()) tweaked.push_back({a.GetDoInfo().spZDSrc});
      if (spSrc) spSrc->Release();
      spSrc = nullptr;
      helper.FindSourceByUIDInVector(lUID, tweaked, &spSrc);
    }
    if (!spSrc) {
      ZDASSERT_AS(false, "Failed to retrieve source by unique id");
      continue;
    }

    if (seg.value3 == SRC_TYPE_VIDEO) {
      const float srcSpan = seg.source.end - seg.source.start, tlSpan = seg.times.end - seg.times.start;
      if (srcSpan == 0.0f || tlSpan == 0.0f) {
        // No speed can be had from an empty span: the segment gets no caption.
        ZDASSERT_AS(false, "A segment with an empty timeline or source span: no caption");
        spSrc->Release();
        continue;
      }
      const float rate = srcSpan / tlSpan;  // source seconds per timeline second
      const TLRange slice{seg.source.start + (bounds[i] - seg.times.start) * rate,
                          seg.source.end - (seg.times.end - bounds[i + 1]) * rate};
      std::vector<CaptionRec> pieces;
      ClipCaptions(ReadCaptionHighlights(spSrc), slice, pieces);
      for (const CaptionRec& c : pieces) {
        const TLRange tlRange{bounds[i] + (c.range.start - slice.start) / rate, bounds[i] + (c.range.end - slice.start) / rate};
        ZDASSERT_AS(zdfunctors::float_greater(tlRange.start, bounds[i]) || zdfunctors::float_equal()(tlRange.start, bounds[i]),
                    "zdfunctors::float_greater()(tlRange.ctStart, m_FinalTLSegBounds[i]) || "
                    "zdfunctors::float_equal()(tlRange.ctStart, m_FinalTLSegBounds[i])");
        ZDASSERT_AS(zdfunctors::float_less()(tlRange.end, bounds[i + 1]) || zdfunctors::float_equal()(tlRange.end, bounds[i + 1]),
                    "zdfunctors::float_less()( tlRange.ctEnd, m_FinalTLSegBounds[i+1] ) || "
                    "zdfunctors::float_equal()( tlRange.ctEnd, m_FinalTLSegBounds[i+1] )");
        spZDTL7->AddCaption(-1, c.text, tlRange.start, tlRange.end);
        bPlaced = true;
      }
    } else if (seg.value3 == SRC_TYPE_IMAGE) {
      BSTR bsCaption = nullptr;
      IZDSourceCaption* spCap = nullptr;
      if (SUCCEEDED(spSrc->QueryInterface(IID_IZDSourceCaption, reinterpret_cast<void**>(&spCap))) && spCap) {
        spCap->get_Caption(&bsCaption);
        spCap->Release();
      } else {
        ZDASSERT_AS(false, "spSrcCaption.p");
      }
      const HRESULT hrAdd = spZDTL7->AddCaption(-1, bsCaption, bounds[i], bounds[i + 1]);
      ZDASSERT_AS(SUCCEEDED(hrAdd), "SUCCEEDED(hr)");
      SysFreeString(bsCaption);
      bPlaced = true;
    } else {
      ZDASSERT_AS(false, "Unexpected source type!");
    }
    spSrc->Release();
  }

  if (bPlaced) {
    spZDTL7->SetCaptionLayout(0.1, 0.9, 0.05, 0.95);
    spZDTL7->CommitCaptions(spTL, m_bsCaptionLogFont, m_dwCaptionColor, 0, 1);
  }
  return S_OK;
}
