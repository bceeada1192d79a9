// The dispatch interface of the core: its own forms of the calls that report success in
// pbSucceeded (they never fail: S_FALSE with VARIANT_FALSE instead), and its dispatch table.
// Every other member is the custom interfaces' operation of the same name.
#include "CZDCore.h"
#include "ZDDebugLog.h"

namespace {

// The wrapper rule: the custom call's success as VARIANT_TRUE and S_OK, its failure as
// VARIANT_FALSE and S_FALSE (the reason stays in the core's last error).
HRESULT Succeeded(HRESULT hr, VARIANT_BOOL* pbSucceeded) {
  const bool ok = SUCCEEDED(hr);
  if (pbSucceeded) *pbSucceeded = ok ? VARIANT_TRUE : VARIANT_FALSE;
  return ok ? S_OK : S_FALSE;
}

}  // namespace

HRESULT CZDCore::Init(ULONG dwMode, VARIANT_BOOL* pbSucceeded) { return Succeeded(Init(dwMode), pbSucceeded); }

HRESULT CZDCore::CreateZDSource(ULONG dwType, IDispatch** ppIZDSource) {
  if (!ppIZDSource) return E_POINTER;
  *ppIZDSource = nullptr;
  IZDSource* source = nullptr;
  if (FAILED(CreateZDSource(dwType, &source)) || !source) return S_FALSE;
  IDispatch* dispatch = nullptr;
  source->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  ZDASSERT_AS(dispatch, "qipDispatch.p");
  source->Release();
  *ppIZDSource = dispatch;
  return dispatch ? S_OK : S_FALSE;
}

HRESULT CZDCore::AddSourceFile(ULONG dwType, BSTR bsUrlPath, ULONG dwLoadFlags, VARIANT_BOOL* pbSucceeded) {
  return Succeeded(AddSourceFile(dwType, bsUrlPath, dwLoadFlags), pbSucceeded);
}

HRESULT CZDCore::AddSource(ULONG dwType, IDispatch* pZDSrc, ULONG dwLoadFlags, VARIANT_BOOL* pbSucceeded) {
  IZDSource* source = nullptr;
  if (!pZDSrc || FAILED(pZDSrc->QueryInterface(IID_IZDSource, reinterpret_cast<void**>(&source))) || !source)
    return Succeeded(E_INVALIDARG, pbSucceeded);
  const HRESULT hr = AddSource(dwType, source, dwLoadFlags);
  source->Release();
  return Succeeded(hr, pbSucceeded);
}

HRESULT CZDCore::SetActiveZDStyle(BSTR bsStyName, VARIANT_BOOL* pbSucceeded) {
  return Succeeded(SetActiveZDStyle(bsStyName), pbSucceeded);
}

// The start, a wait of one analysis period and one progress read under the core lock.
HRESULT CZDCore::StartAnalysisProc(ULONG, VARIANT_BOOL* pbSucceeded) {
  CoreLock lock(this);
  HRESULT hr = StartAnalysisProc(0);
  if (SUCCEEDED(hr)) {
    Sleep(ZDCORE_ANALYSIS_PERIOD);
    double progress = 0.0;
    hr = GetAnalysisProgress(&progress);
  }
  return Succeeded(hr, pbSucceeded);
}

HRESULT CZDCore::MakeZanduTimeline(ULONG dwMode, double lfDur, VARIANT_BOOL* pbSucceeded) {
  return Succeeded(MakeZanduTimeline(dwMode, lfDur), pbSucceeded);
}

HRESULT CZDCore::SetupRenderTL2Wnd(ULONG dwTimelineType, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                                   DWORD_PTR hWndDrain, VARIANT_BOOL* pbSucceeded) {
  return Succeeded(SetupRenderTL2Wnd(dwTimelineType, hWndOwner, x, y, width, height, hWndDrain), pbSucceeded);
}

HRESULT CZDCore::StartRenderTL2FileProc(BSTR bsFilePath, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height,
                                        DWORD_PTR hWndDrain, VARIANT_BOOL* pbSucceeded) {
  return Succeeded(StartRenderTL2FileProc(bsFilePath, hWndOwner, x, y, width, height, hWndDrain), pbSucceeded);
}

HRESULT CZDCore::GetStyleCollection(IDispatch** ppZDStyColl) {
  if (!ppZDStyColl) return E_POINTER;
  *ppZDStyColl = nullptr;
  IZDStyleCollection* styles = StyColl();
  if (styles) styles->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(ppZDStyColl));
  ZDASSERT_AS(*ppZDStyColl, "qipDispatch.p");
  return S_OK;
}

// --- The dispatch table ----------------------------------------------------------------------------

namespace {

#define ZD_C(o) ZD_DUAL(IDualZDCore)
#define ZD_M(result, params, body)                                                                      \
  ZDDualBinding {                                                                                       \
    DISPATCH_METHOD, result, params, [](IUnknown* o, VARIANT* a, VARIANT* r) -> HRESULT { \
      (void)a;                                                                                          \
      (void)r;                                                                                          \
      body                                                                                              \
    }                                                                                                   \
  }
#define ZD_PROP(Prop, vt, field) ZD_DUAL_GET(IDualZDCore, Prop, vt, field), ZD_DUAL_PUT(IDualZDCore, Prop, vt, field)
#define ZD_WND {VT_UI4, VT_UI8, VT_I4, VT_I4, VT_I4, VT_I4, VT_UI8}
#define ZD_FILEWND {VT_UI8, VT_I4, VT_I4, VT_I4, VT_I4, VT_UI8}
#define ZD_ADDFILE {VT_UI4, VT_BSTR, VT_UI4}
#define ZD_ADDSRC {VT_UI4, VT_DISPATCH, VT_UI4}
#define ZD_TYPE_R8 {VT_UI4, VT_R8}
#define ZD_STARTFILE {VT_BSTR, VT_UI8, VT_I4, VT_I4, VT_I4, VT_I4, VT_UI8}
#define ZD_H(i) static_cast<DWORD_PTR>(a[i].ullVal)

const ZDBoundDualTable& CoreTable() {
  static const ZDBoundDualTable table(
      IID_IDualZDCore,
      {
          ZD_M(VT_BOOL, {VT_UI4}, return ZD_C(o)->Init(a[0].ulVal, &r->boolVal);),
          ZD_M(VT_EMPTY, {}, return ZD_C(o)->Reset();),
          ZD_M(VT_DISPATCH, {VT_UI4}, return ZD_C(o)->CreateZDSource(a[0].ulVal, &r->pdispVal);),
          ZD_M(VT_BOOL, ZD_ADDFILE,
               return ZD_C(o)->AddSourceFile(a[0].ulVal, a[1].bstrVal, a[2].ulVal, &r->boolVal);),
          ZD_M(VT_BOOL, ZD_ADDSRC,
               return ZD_C(o)->AddSource(a[0].ulVal, a[1].pdispVal, a[2].ulVal, &r->boolVal);),
          ZD_M(VT_BOOL, {VT_BSTR}, return ZD_C(o)->SetActiveZDStyle(a[0].bstrVal, &r->boolVal);),
          ZD_M(VT_BSTR, {}, return ZD_C(o)->GetActiveZDStyle(&r->bstrVal);),
          ZD_M(VT_BOOL, {VT_UI4}, return ZD_C(o)->StartAnalysisProc(a[0].ulVal, &r->boolVal);),
          ZD_M(VT_R8, {}, return ZD_C(o)->GetAnalysisProgress(&r->dblVal);),
          ZD_M(VT_EMPTY, {}, return ZD_C(o)->StopAnalysisProc();),
          ZD_M(VT_BOOL, ZD_TYPE_R8, return ZD_C(o)->MakeZanduTimeline(a[0].ulVal, a[1].dblVal, &r->boolVal);),
          ZD_M(VT_R8, {}, return ZD_C(o)->GetMakeProgress(&r->dblVal);),
          ZD_M(VT_EMPTY, {}, return ZD_C(o)->CancelMake();),
          ZD_M(VT_UI4, {}, return ZD_C(o)->GetPostMakeStatus(&r->ulVal);),
          ZD_M(VT_UI4, {VT_UI4}, return ZD_C(o)->GetPostMakeStatusData(a[0].ulVal, &r->ulVal);),
          ZD_M(VT_R8, {VT_UI4}, return ZD_C(o)->GetTimelineDuration(a[0].ulVal, &r->dblVal);),
          ZD_M(VT_BOOL, ZD_WND,
               return ZD_C(o)->SetupRenderTL2Wnd(a[0].ulVal, ZD_H(1), a[2].lVal, a[3].lVal, a[4].lVal, a[5].lVal,
                                                 ZD_H(6), &r->boolVal);),
          ZD_M(VT_EMPTY, ZD_WND,
               return ZD_C(o)->RefreshTL2Wnd(a[0].ulVal, ZD_H(1), a[2].lVal, a[3].lVal, a[4].lVal, a[5].lVal, ZD_H(6));),
          ZD_M(VT_EMPTY, ZD_TYPE_R8, return ZD_C(o)->SetRenderTL2WndVolume(a[0].ulVal, a[1].dblVal);),
          ZD_M(VT_R8, {VT_UI4}, return ZD_C(o)->GetRenderTL2WndVolume(a[0].ulVal, &r->dblVal);),
          ZD_M(VT_UI4, {VT_UI4}, return ZD_C(o)->GetRenderTL2WndStatus(a[0].ulVal, &r->ulVal);),
          ZD_M(VT_EMPTY, {VT_UI4}, return ZD_C(o)->StartRenderTL2WndProc(a[0].ulVal);),
          ZD_M(VT_EMPTY, {VT_UI4}, return ZD_C(o)->StopRenderTL2WndProc(a[0].ulVal);),
          ZD_M(VT_R8, {VT_UI4}, return ZD_C(o)->PauseRenderTL2WndProc(a[0].ulVal, &r->dblVal);),
          ZD_M(VT_R8, {VT_UI4}, return ZD_C(o)->GetRenderTL2WndProgress(a[0].ulVal, &r->dblVal);),
          ZD_M(VT_EMPTY, ZD_TYPE_R8, return ZD_C(o)->SeekToTL2WndProgress(a[0].ulVal, a[1].dblVal);),
          ZD_M(VT_EMPTY, {VT_UI4}, return ZD_C(o)->ShutdownRenderTL2Wnd(a[0].ulVal);),
          ZD_M(VT_EMPTY, {VT_BSTR}, return ZD_C(o)->ConfigRenderTL2File(a[0].bstrVal);),
          ZD_M(VT_BOOL, ZD_STARTFILE,
               return ZD_C(o)->StartRenderTL2FileProc(a[0].bstrVal, ZD_H(1), a[2].lVal, a[3].lVal, a[4].lVal,
                                                      a[5].lVal, ZD_H(6), &r->boolVal);),
          ZD_M(VT_EMPTY, ZD_FILEWND,
               return ZD_C(o)->RefreshTL2File(ZD_H(0), a[1].lVal, a[2].lVal, a[3].lVal, a[4].lVal, ZD_H(5));),
          ZD_M(VT_R8, {}, return ZD_C(o)->GetRenderTL2FileProgress(&r->dblVal);),
          ZD_M(VT_EMPTY, {}, return ZD_C(o)->StopRenderTL2FileProc();),
          ZD_M(VT_DISPATCH, {}, return ZD_C(o)->GetStyleCollection(&r->pdispVal);),
          ZD_M(VT_BSTR, {}, return ZD_C(o)->GetLastErrorDescription(&r->bstrVal);),
          ZD_M(VT_UI4, {}, return ZD_C(o)->GetLastErrorCode(&r->ulVal);),
          ZD_PROP(MusicLevel, VT_R8, dblVal),
          ZD_PROP(SyncSoundLevel, VT_R8, dblVal),
          ZD_PROP(SoundEffectLevel, VT_R8, dblVal),
          ZD_PROP(AudioExtLevel, VT_R8, dblVal),
          ZD_PROP(SmartJoin, VT_BOOL, boolVal),
          ZD_PROP(ScaleMusic, VT_BOOL, boolVal),
          ZD_PROP(NormalizeMusic, VT_BOOL, boolVal),
          ZD_PROP(FaceBias, VT_R8, dblVal),
          ZD_PROP(MotionBias, VT_R8, dblVal),
          ZD_PROP(BrightnessBias, VT_R8, dblVal),
          ZD_PROP(MinImgSegDuration, VT_R8, dblVal),
          ZD_PROP(AspectRatio, VT_UI4, ulVal),
          ZD_PROP(DisableImagePanZoom, VT_BOOL, boolVal),
          ZD_PROP(DisableFastSlowMo, VT_BOOL, boolVal),
          ZD_PROP(DisableBiases, VT_BOOL, boolVal),
      });
  return table;
}

}  // namespace

const ComDispatchTable& ZDCoreDispatchTable() { return CoreTable().Table(); }
