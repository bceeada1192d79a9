// The collection's style groups and the bit field of its styles.
#include "ZDDebugLog.h"
#include "ZDStyleCollection.h"
#include "ZDStyleGroup.h"

// Clears the caller's pointer so that a failed lookup cannot leave an old value in it. Null is
// allowed because AddStyleToGroup has no pointer to clear.
HRESULT CZDStyleCollection::NoGroup(IZDStyleGroup** ppGroup) {
  if (ppGroup) *ppGroup = nullptr;
  return Fail(103, u"Cannot find style group", E_INVALIDARG);
}

HRESULT CZDStyleCollection::MakeStyleGroup(BSTR bsGrpName, IZDStyleGroup** ppGroup) {
  if (ppGroup) *ppGroup = nullptr;
  const std::u16string name = ZDText(bsGrpName);
  const auto it = m_GrpMap.find(name);
  if (it != m_GrpMap.end()) {
    if (ppGroup) {
      it->second->AddRef();
      *ppGroup = it->second;
    }
    // S_FALSE is how a custom caller tells an existing group from a new one.
    return S_FALSE;
  }
  // The group class lives in this module: made by its creation function, so the collection
  // can hand it the shared style map.
  IZDStyleGroup* group = nullptr;
  const HRESULT hr = ZDCreateStyleGroup(nullptr, IID_IZDStyleGroup, reinterpret_cast<void**>(&group));
  ZDASSERT(SUCCEEDED(hr) && group);
  if (FAILED(hr) || !group) return FAILED(hr) ? hr : E_NOINTERFACE;
  // SetStyleMap is not on the interface, hence the cast; it holds because ZDCreateStyleGroup makes
  // a CZDStyleGroup. Setting the map before the group is stored means that no listed group lacks
  // it.
  static_cast<CZDStyleGroup*>(group)->SetStyleMap(m_spStyMap);
  // The reference from creation becomes the map's own. The AddRef below is a second one, for the
  // caller to release.
  m_GrpMap.emplace(name, group);
  if (ppGroup) {
    group->AddRef();
    *ppGroup = group;
  }
  return S_OK;
}

HRESULT CZDStyleCollection::GetStyleGroupByName(BSTR bsGrpName, IZDStyleGroup** ppGroup) {
  if (!ppGroup) return E_POINTER;
  const auto it = m_GrpMap.find(ZDText(bsGrpName));
  if (it == m_GrpMap.end()) return NoGroup(ppGroup);
  it->second->AddRef();
  *ppGroup = it->second;
  return S_OK;
}

HRESULT CZDStyleCollection::RemoveStyleGroupByName(BSTR bsGrpName, IZDStyleGroup** ppGroup) {
  const auto it = m_GrpMap.find(ZDText(bsGrpName));
  if (it == m_GrpMap.end()) return NoGroup(ppGroup);
  IZDStyleGroup* group = it->second;
  m_GrpMap.erase(it);
  if (ppGroup)
    *ppGroup = group;  // the collection's reference goes to the caller
  else
    group->Release();
  return S_OK;
}

HRESULT CZDStyleCollection::AddStyleToGroup(BSTR bsStyName, BSTR bsGrpName) {
  const auto it = m_GrpMap.find(ZDText(bsGrpName));
  if (it == m_GrpMap.end()) return NoGroup(nullptr);
  return it->second->AddStyleToGroup(bsStyName);
}

HRESULT CZDStyleCollection::ClearAllStyleGroups() {
  std::map<std::u16string, IZDStyleGroup*> groups;
  // Emptying the member map first means that it never holds a pointer already released, even if a
  // Release leads back into this collection.
  groups.swap(m_GrpMap);
  for (auto& [name, group] : groups) group->Release();
  return S_OK;
}

HRESULT CZDStyleCollection::get_GroupCount(ULONG* pulCount) {
  if (!pulCount) return E_POINTER;
  *pulCount = static_cast<ULONG>(m_GrpMap.size());
  return S_OK;
}

HRESULT CZDStyleCollection::get_StyleGroup(ULONG ulIdx, IZDStyleGroup** ppGroup) {
  if (!ppGroup) return E_POINTER;
  if (ulIdx >= m_GrpMap.size()) {
    *ppGroup = nullptr;
    return Fail(103, u"ulIdx out-of-range", E_INVALIDARG);
  }
  // Map iterators cannot jump, so this steps through the names one by one from the first.
  auto it = m_GrpMap.begin();
  std::advance(it, ulIdx);
  it->second->AddRef();
  *ppGroup = it->second;
  return S_OK;
}

HRESULT CZDStyleCollection::get_Bitfield(BSTR* pbsBitfield) {
  ZDASSERT(m_spStyMap != nullptr);
  std::vector<uint32_t> ids;
  for (const auto& [key, record] : *m_spStyMap) ids.push_back(record.id);
  ZDASSERT(!ids.empty());
  return ZDBitfieldText(ids, pbsBitfield);
}

// --- The dual forms: the group's IDispatch, S_FALSE and null on failure ---------------------
template <class Arg>
HRESULT CZDStyleCollection::AsDispatch(HRESULT (CZDStyleCollection::*custom)(Arg, IZDStyleGroup**), Arg arg,
                                       IDispatch** ppDisp) {
  // The custom call is given this local even when `ppDisp` is null, so success can be judged by
  // the pointer as well as by the status.
  IZDStyleGroup* group = nullptr;
  // S_FALSE from MakeStyleGroup counts as success here and becomes S_OK below, so a dual caller
  // cannot tell an existing group from a new one.
  const HRESULT hr = (this->*custom)(arg, &group);
  if (ppDisp) *ppDisp = nullptr;
  if (FAILED(hr) || !group) {
    if (group) group->Release();
    return S_FALSE;
  }
  if (ppDisp)
    *ppDisp = group;  // the dual interface is the group's IDispatch; the reference moves over
  else
    group->Release();
  return S_OK;
}

using ZDNamedGroupCall = HRESULT (CZDStyleCollection::*)(BSTR, IZDStyleGroup**);
using ZDIndexedGroupCall = HRESULT (CZDStyleCollection::*)(ULONG, IZDStyleGroup**);

HRESULT CZDStyleCollection::MakeStyleGroup(BSTR bsGrpName, IDispatch** ppGroup) {
  if (!ppGroup) return E_POINTER;
  // The cast chooses the IZDStyleGroup** overload; without it the name could mean either form, and
  // choosing this one would not fit AsDispatch.
  return AsDispatch(static_cast<ZDNamedGroupCall>(&CZDStyleCollection::MakeStyleGroup), bsGrpName, ppGroup);
}

HRESULT CZDStyleCollection::GetStyleGroupByName(BSTR bsGrpName, IDispatch** ppGroup) {
  if (!ppGroup) return E_POINTER;
  return AsDispatch(static_cast<ZDNamedGroupCall>(&CZDStyleCollection::GetStyleGroupByName), bsGrpName, ppGroup);
}

HRESULT CZDStyleCollection::RemoveStyleGroupByName(BSTR bsGrpName, IDispatch** ppGroup) {
  // Null is not refused here, unlike in the other dual forms: AsDispatch then releases the
  // reference it received, so the group is still removed.
  return AsDispatch(static_cast<ZDNamedGroupCall>(&CZDStyleCollection::RemoveStyleGroupByName), bsGrpName, ppGroup);
}

HRESULT CZDStyleCollection::get_StyleGroup(ULONG ulIdx, IDispatch** ppGroup) {
  if (!ppGroup) return E_POINTER;
  // An index past the end reaches the dual caller as S_FALSE, yet the last error has still been
  // set to 103 by the custom form.
  return AsDispatch(static_cast<ZDIndexedGroupCall>(&CZDStyleCollection::get_StyleGroup), ulIdx, ppGroup);
}

HRESULT CZDStyleCollection::GetStyleGroupDispatch(ULONG ulIdx, IDispatch** ppDisp) {
  if (!ppDisp) return E_POINTER;
  return get_StyleGroup(ulIdx, ppDisp);
}
