/*
 * Keeps a group's members as a plain list of internal names and turns them into a bit-field text
 * of style IDs on request. Names go in unchecked; get_Bitfield is where they are looked up, so
 * SetStyleMap has to come before it or no ID is found. ZDBitfieldText also serves the collection,
 * which passes the IDs of its whole map.
 */
#include "ZDStyleGroup.h"

#include "BitFieldHelper.h"
#include "ZDDebugLog.h"
#include "win32/text.h"

HRESULT ZDCopyText(const std::u16string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT ZDBitfieldText(const std::vector<uint32_t>& ids, BSTR* out) {
  if (!out) return E_POINTER;
  return ZDCopyText(platform_utf8_to_utf16(BitFieldHelper::MakeBitField(ids, true)), out);
}

HRESULT CZDStyleGroup::AddStyleToGroup(BSTR bsStyName) {
  m_StyStrVec.push_back(ZDText(bsStyName));
  return S_OK;
}

// Removes the first match and leaves later duplicates: taking A from {A, B, A} leaves {B, A}. An
// absent name gives S_FALSE, which still passes SUCCEEDED.
HRESULT CZDStyleGroup::RemoveStyleFromGroup(BSTR bsStyName, VARIANT_BOOL* pbSucceeded) {
  const std::u16string name = ZDText(bsStyName);
  for (auto it = m_StyStrVec.begin(); it != m_StyStrVec.end(); ++it) {
    if (*it == name) {
      m_StyStrVec.erase(it);
      if (pbSucceeded) *pbSucceeded = VARIANT_TRUE;
      return S_OK;
    }
  }
  if (pbSucceeded) *pbSucceeded = VARIANT_FALSE;
  return S_FALSE;
}

HRESULT CZDStyleGroup::Clear() {
  m_StyStrVec.clear();
  return S_OK;
}

HRESULT CZDStyleGroup::get_Style(ULONG ulIdx, BSTR* pbsStyName) {
  if (ulIdx < m_StyStrVec.size()) return ZDCopyText(m_StyStrVec[ulIdx], pbsStyName);
  m_dwLastErr = 103;
  m_bsLastErr = u"ulIdx out-of-range";
  return ComReportError(CLSID_ZDStyleGroup, "ulIdx out-of-range", IID_NULL, E_INVALIDARG);
}

HRESULT CZDStyleGroup::get_Size(ULONG* pulSize) {
  if (!pulSize) return E_POINTER;
  *pulSize = static_cast<ULONG>(m_StyStrVec.size());
  return S_OK;
}

// IDs are gathered in list order, and a style listed twice passes its ID twice to MakeBitField.
HRESULT CZDStyleGroup::get_Bitfield(BSTR* pbsBitfield) {
  ZDASSERT_AS(m_spStyMap != nullptr, "m_spStyMap");
  std::vector<uint32_t> ids;
  if (m_spStyMap) {
    // Members that are not enumerated styles contribute nothing; the shared map is never added to.
    for (const std::u16string& name : m_StyStrVec) {
      const auto it = m_spStyMap->find(ZDBstr(name));
      if (it != m_spStyMap->end()) ids.push_back(it->second.id);
    }
  }
  ZDASSERT(!ids.empty());
  return ZDBitfieldText(ids, pbsBitfield);
}

void CZDStyleGroup::SetStyleMap(const std::shared_ptr<ZDStyMap>& map) {
  ZDASSERT_AS(map != nullptr, "spStyMap");
  m_spStyMap = map;
}

HRESULT ZDCreateStyleGroup(IUnknown* outer, REFIID riid, void** ppv) {
  return ComCreateInstance<CZDStyleGroup>(outer, riid, ppv);
}
