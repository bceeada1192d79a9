// The renderer's editing methods: highlights, exclusions and captions on the edit data,
// their loading from and writing back into the source, navigation, undo and the queries.
#include "ZDRenderer_HX.h"

#include "CaptionRecord.h"

HRESULT CZDRenderer_HX::SetHXInfo2ZDSource() { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::ResetHXInfo() { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::SeekToPlayLocation(double) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::ForwardFrame(double*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::BackFrame(double*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::ForwardSnappoint(double*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::BackSnappoint(double*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::HXActionBrief(ULONG, double*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::HXActionToShot(ULONG, double*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::HXActionStart(ULONG) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::HXActionEnd(ULONG) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::HXActionHeldStart(ULONG, double) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::HXActionHeldDown(ULONG) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::HXActionHeldEnd(ULONG) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::HXActionAdjustStart(ULONG, double, double) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::HXActionAdjustEnd(ULONG, double, double) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::ClearHX(ULONG) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::NeutralizeCurrentHX(ULONG) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::HXCaptionHighlightBrief(BSTR, IZDTextFormat*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::ClearCaptionHighlights() { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::CaptionAdjustStart(double, double) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::CaptionAdjustEnd(double, double) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::NeutralizeCurrentCaption() { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::CheckLastHXStatus(ULONG, LONG*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::GetHighlight(ULONG, double*, double*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::GetExclusion(ULONG, double*, double*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::GetCaptionHighlight(ULONG, BSTR*, double*, double*, IZDTextFormat**) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::CanUndoHX(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::UndoHX(double*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::CanRedoHX(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::RedoHX(double*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::get_IsHighlighted(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::get_IsExcluded(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::get_CurrentCaption(BSTR*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::get_CurrentCaptionFormat(IZDTextFormat**) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::get_HighlightCount(ULONG*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::get_HighlightedDuration(double*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::get_ExclusionCount(ULONG*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::get_ExcludedDuration(double*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::get_CaptionHighlightCount(ULONG*) { return E_NOTIMPL; }
HRESULT CZDRenderer_HX::MakeTextFormat(const CaptionRecord&, IZDTextFormat**) { return E_NOTIMPL; }
