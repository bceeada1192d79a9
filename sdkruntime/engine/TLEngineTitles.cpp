// The title and credits of a production: a DES timeline built by a component text module, or
// an engine show built by the active engine style. Title and credits differ only in the
// object and the style slot they use.
#include "TLEngine.h"
#include "ZDDebugLog.h"

namespace {

HRESULT BuildTextTL(IZDTextModule* spTxt, IAMTimeline** ppTL, bool bPreview, bool bFmt, const ZDVideoFormatRecord& video,
                    const ZDAudioFormatRecord& audio) {
  if (!ppTL) return E_POINTER;
  if (*ppTL) (*ppTL)->Release();
  *ppTL = nullptr;
  if (!spTxt) {
    ZDASSERT_AS(false, "spTxt.p");
    return E_POINTER;
  }
  HRESULT hr = spTxt->BeginMake();
  if (SUCCEEDED(hr) && !bPreview) {
    ZDASSERT_AS(bFmt, "m_bFmt");
    hr = spTxt->SetOutputFormat(video, audio);
  }
  if (SUCCEEDED(hr)) hr = spTxt->MakeTimeline(ppTL, bPreview ? TL_PREVIEW : TL_SAVING);
  return FAILED(hr) ? hr : S_OK;
}

using MakeTextShow = HRESULT (IZDStyle2::*)(IUnknown*, ZDShowTL*);
HRESULT BuildShow(IZDStyle* pSty, IUnknown* pAI, ZDShowTL* pShow, MakeTextShow make) {
  if (!pShow) return E_POINTER;
  IZDStyle2* spSty2 = nullptr;
  if (!pSty || FAILED(pSty->QueryInterface(IID_IZDStyle2, reinterpret_cast<void**>(&spSty2))) || !spSty2) {
    ZDASSERT_AS(false, "spSty2");
    return E_NOINTERFACE;
  }
  const HRESULT hr = (spSty2->*make)(pAI, pShow);
  spSty2->Release();
  if (FAILED(hr)) return hr;
  ZDASSERT_AS(pShow->visual != nullptr, "av.visual");
  return S_OK;
}

}  // namespace

HRESULT TLEngine::BuildTitleTextTL(IZDTextModule* spTxt, IAMTimeline** ppTL, bool bPreview) {
  return BuildTextTL(spTxt, ppTL, bPreview, m_bFmt, m_VideoFmt, m_AudioFmt);
}

HRESULT TLEngine::BuildCreditsTextTL(IZDTextModule* spTxt, IAMTimeline** ppTL, bool bPreview) {
  return BuildTextTL(spTxt, ppTL, bPreview, m_bFmt, m_VideoFmt, m_AudioFmt);
}

HRESULT TLEngine::BuildTitleShow(IZDStyle* pSty, ZDShowTL* pShow) {
  return BuildShow(pSty, m_spAI, pShow, &IZDStyle2::MakeTitleShow);
}

HRESULT TLEngine::BuildCreditsShow(IZDStyle* pSty, ZDShowTL* pShow) {
  return BuildShow(pSty, m_spAI, pShow, &IZDStyle2::MakeCreditsShow);
}
