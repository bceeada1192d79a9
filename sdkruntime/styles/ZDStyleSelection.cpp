// The collection's active style, per-style details, kinds and parameters, and the locale.
#include "ZDDebugLog.h"
#include "ZDStyleCollection.h"
#include "ZDStyleGroup.h"

// Answers questions about enumerated styles by name and remembers which one is active. The style
// calls turn the BSTR into text, look the record up with FindStyleData and return NotEnumerated
// when there is none, so a style must be enumerated before it can be selected or read. Parameters
// live in the record itself: SetParam writes m_ParamMap, GetParam, GetParamCount and
// GetParamByIndex read it, and Reset2Default empties it. The locale is held by the environment
// object, not by a record.
HRESULT CZDStyleCollection::SetActiveZDStyle(BSTR bsStyName) {
  const std::u16string name = ZDText(bsStyName);
  // An empty name deselects: the active style is cleared and S_FALSE returned, so S_OK means that
  // a style is now active.
  if (name.empty()) {
    m_bsActive.clear();
    return S_FALSE;
  }
  // The lookup comes before the assignment, so an unknown name leaves the earlier selection in
  // place.
  if (!FindStyleData(name)) return NotEnumerated(name);
  m_bsActive = name;
  return S_OK;
}

HRESULT CZDStyleCollection::GetActiveZDStyle(BSTR* pbsStyName) { return ZDCopyText(m_bsActive, pbsStyName); }

HRESULT CZDStyleCollection::GetStyleDetails(BSTR bsStyName, ULONG* pulID, BSTR* pbsDispName, BSTR* pbsDescription,
                                            BSTR* pbsIconPath, BSTR* pbsSamplePath) {
  const std::u16string name = ZDText(bsStyName);
  const _zdstydata* record = FindStyleData(name);
  if (!record) return NotEnumerated(name);
  // Outputs are optional here and a null pointer skips that value, whereas GetStyleID requires its
  // pointer.
  if (pulID) *pulID = record->id;
  const std::pair<BSTR*, const std::u16string*> texts[] = {{pbsDispName, &record->displayName},
                                                           {pbsDescription, &record->description},
                                                           {pbsIconPath, &record->iconPath},
                                                           {pbsSamplePath, &record->samplePath}};
  // Copies run in table order and stop at the first failure, which is reported as E_OUTOFMEMORY
  // whatever its own code; outputs before it are already set by then.
  for (const auto& [out, text] : texts)
    if (out && ZDCopyText(*text, out) != S_OK) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT CZDStyleCollection::GetStyleID(BSTR bsStyName, ULONG* pulID) {
  if (!pulID) return E_POINTER;
  const std::u16string name = ZDText(bsStyName);
  const _zdstydata* record = FindStyleData(name);
  if (!record) return NotEnumerated(name);
  *pulID = record->id;
  return S_OK;
}

// Shared body of the getters that return one text. The pointer to member picks the field, so
// &_zdstydata::iconPath yields the icon path of the named record. The name is resolved first, so
// an unknown style is reported before out is used.
HRESULT CZDStyleCollection::CopyField(BSTR bsStyName, std::u16string _zdstydata::*field, BSTR* out) {
  const std::u16string name = ZDText(bsStyName);
  const _zdstydata* record = FindStyleData(name);
  if (!record) return NotEnumerated(name);
  return ZDCopyText(record->*field, out);
}

HRESULT CZDStyleCollection::GetStyleDisplayName(BSTR bsStyName, BSTR* pbsDispName) {
  return CopyField(bsStyName, &_zdstydata::displayName, pbsDispName);
}
HRESULT CZDStyleCollection::GetStyleDescription(BSTR bsStyName, BSTR* pbsDescription) {
  return CopyField(bsStyName, &_zdstydata::description, pbsDescription);
}
HRESULT CZDStyleCollection::GetStyleIconLocation(BSTR bsStyName, BSTR* pbsPath) {
  return CopyField(bsStyName, &_zdstydata::iconPath, pbsPath);
}
HRESULT CZDStyleCollection::GetStyleSamplePath(BSTR bsStyName, BSTR* pbsPath) {
  return CopyField(bsStyName, &_zdstydata::samplePath, pbsPath);
}
HRESULT CZDStyleCollection::GetDefaultTitleName(BSTR bsStyName, BSTR* pbsTxtName) {
  return CopyField(bsStyName, &_zdstydata::defaultTitle, pbsTxtName);
}
HRESULT CZDStyleCollection::GetDefaultCreditsName(BSTR bsStyName, BSTR* pbsTxtName) {
  return CopyField(bsStyName, &_zdstydata::defaultCredits, pbsTxtName);
}

HRESULT CZDStyleCollection::GetStyleCLSID(BSTR bsStyName, GUID* pGuid) {
  if (!pGuid) return E_POINTER;
  const std::u16string name = ZDText(bsStyName);
  const _zdstydata* record = FindStyleData(name);
  if (!record) return NotEnumerated(name);
  *pGuid = record->clsid;
  return S_OK;
}

HRESULT CZDStyleCollection::get_Locale(ULONG* plcid) {
  if (!plcid) return E_POINTER;
  *plcid = GetEnv()->Locale();
  return S_OK;
}

HRESULT CZDStyleCollection::put_Locale(ULONG lcid) {
  // Only the environment's value changes; nothing here rereads the records that are already
  // enumerated.
  GetEnv()->SetLocale(lcid);
  return S_OK;
}

// --- IZDStyleEx ----------------------------------------------------------------------------
HRESULT CZDStyleCollection::Reset2Default(BSTR bsStyName) {
  const std::u16string name = ZDText(bsStyName);
  _zdstydata* record = FindStyleData(name);
  if (!record) return NotEnumerated(name);
  // No default values are written back: afterwards GetParamCount gives 0 and GetParam fails for an
  // ID until SetParam stores it again.
  record->m_ParamMap.clear();
  return S_OK;
}

HRESULT CZDStyleCollection::SetParam(BSTR bsStyName, BSTR bsParamID, float fVal) {
  const std::u16string name = ZDText(bsStyName);
  _zdstydata* record = FindStyleData(name);
  if (!record) return NotEnumerated(name);
  // Adds the parameter or overwrites its value, with no check of the ID against a list. The value
  // belongs to the record, so it is lost when EnumAllZDStyles replaces the records.
  record->m_ParamMap[ZDBstr(ZDText(bsParamID))] = fVal;
  return S_OK;
}

HRESULT CZDStyleCollection::GetParam(BSTR bsStyName, BSTR bsParamID, float* pfVal) {
  if (!pfVal) return E_POINTER;
  const std::u16string name = ZDText(bsStyName);
  _zdstydata* record = FindStyleData(name);
  if (!record) return NotEnumerated(name);
  // A lookup with operator[] would insert a zero for an unknown ID and so change the parameter
  // count; find leaves the map as it is.
  const auto it = record->m_ParamMap.find(ZDBstr(ZDText(bsParamID)));
  if (it == record->m_ParamMap.end()) return Fail(103, ZDText(bsParamID) + u" not available", E_INVALIDARG);
  *pfVal = it->second;
  return S_OK;
}

HRESULT CZDStyleCollection::IsLUTE(BSTR bsStyName, VARIANT_BOOL* pbStat) {
  if (!pbStat) return E_POINTER;
  const std::u16string name = ZDText(bsStyName);
  const _zdstydata* record = FindStyleData(name);
  if (!record) return NotEnumerated(name);
  // The answer below is true for every kind except ZDSTY_TYPE_DES, so ZDSTY_TYPE_ORB and
  // ZDSTY_TYPE_DES_LUTE both count.
  ZDASSERT(record->m_ZDSTYTYPE != ZDSTY_TYPE_UNKNOWN);
  *pbStat = record->m_ZDSTYTYPE != ZDSTY_TYPE_DES ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Narrower than IsLUTE: a ZDSTY_TYPE_ORB style answers true to both, a ZDSTY_TYPE_DES_LUTE style
// to IsLUTE alone.
HRESULT CZDStyleCollection::IsORB(BSTR bsStyName, VARIANT_BOOL* pbStat) {
  if (!pbStat) return E_POINTER;
  const std::u16string name = ZDText(bsStyName);
  const _zdstydata* record = FindStyleData(name);
  if (!record) return NotEnumerated(name);
  *pbStat = record->m_ZDSTYTYPE == ZDSTY_TYPE_ORB ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CZDStyleCollection::GetSCMFile(BSTR bsStyName, BSTR* pbsSCMFile, BSTR* pbsSCMLocFile) {
  const std::u16string name = ZDText(bsStyName);
  const _zdstydata* record = FindStyleData(name);
  if (!record) return NotEnumerated(name);
  // Either output may be null, and that file name is then left out.
  if (pbsSCMFile && ZDCopyText(record->scmFile, pbsSCMFile) != S_OK) return E_OUTOFMEMORY;
  if (pbsSCMLocFile && ZDCopyText(record->scmLocFile, pbsSCMLocFile) != S_OK) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT CZDStyleCollection::GetParamCount(BSTR bsStyName, ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  const std::u16string name = ZDText(bsStyName);
  const _zdstydata* record = FindStyleData(name);
  if (!record) return NotEnumerated(name);
  *pulCount = static_cast<ULONG>(record->m_ParamMap.size());
  return S_OK;
}

HRESULT CZDStyleCollection::GetParamByIndex(BSTR bsStyName, ULONG ulIdx, BSTR* pbsParamID, float* pfVal) {
  const std::u16string name = ZDText(bsStyName);
  const _zdstydata* record = FindStyleData(name);
  if (!record) return NotEnumerated(name);
  // An empty map is told apart from a bad index: E_FAIL here, E_INVALIDARG below. With two
  // parameters, 0 and 1 pass and 2 is out of range.
  if (record->m_ParamMap.empty()) return Fail(103, u"No parameters", E_FAIL);
  if (ulIdx >= record->m_ParamMap.size()) return Fail(103, u"ulIdx out-of-range", E_INVALIDARG);
  // The index is a position in the map's own order, not in the order of the SetParam calls. The
  // range check must come first, because advancing past end() is undefined.
  auto it = record->m_ParamMap.begin();
  std::advance(it, ulIdx);
  if (pbsParamID && ZDCopyText(it->first.Str(), pbsParamID) != S_OK) return E_OUTOFMEMORY;
  if (pfVal) *pfVal = it->second;
  return S_OK;
}
