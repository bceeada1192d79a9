// ZDStyleGroup: a named group of styles, an ordered list of member internal names (duplicates
// allowed) that describes itself as a bit-field text over the collection's shared style map.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "StyleData.h"
#include "ZDRuntimeIds.h"
#include "ZDStyleInterfaces.h"
#include "com/automation.h"
#include "com/object.h"
#include "../sources/SourceDualTable.h"

const ComDispatchTable& ZDStyleGroupDispatchTable();

class CZDStyleGroup : public ComObjectRoot,
                      public ISupportErrorInfo,
                      public ZDDualDispatch<IZDStyleGroup, &ZDStyleGroupDispatchTable> {
 public:
  BEGIN_INTERFACE_MAP(CZDStyleGroup)
  INTERFACE_ENTRY(IID_IZDStyleGroup, IZDStyleGroup)
  INTERFACE_ENTRY(IID_IDispatch, IZDStyleGroup)
  INTERFACE_ENTRY(IID_ISupportErrorInfo, ISupportErrorInfo)
  END_INTERFACE_MAP()

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IZDStyleGroup ? S_OK : S_FALSE; }

  HRESULT AddStyleToGroup(BSTR bsStyName) override;
  HRESULT RemoveStyleFromGroup(BSTR bsStyName, VARIANT_BOOL* pbSucceeded) override;
  HRESULT Clear() override;
  HRESULT get_Style(ULONG ulIdx, BSTR* pbsStyName) override;
  HRESULT get_Size(ULONG* pulSize) override;
  HRESULT get_Bitfield(BSTR* pbsBitfield) override;

  void SetStyleMap(const std::shared_ptr<ZDStyMap>& map);
  DWORD LastErrorCode() const { return m_dwLastErr; }

 private:
  std::vector<std::u16string> m_StyStrVec;
  std::shared_ptr<ZDStyMap> m_spStyMap;
  std::u16string m_bsLastErr;
  DWORD m_dwLastErr = 0;
};

HRESULT ZDCreateStyleGroup(IUnknown* outer, REFIID riid, void** ppv);
// The bit-field text (compressed) of style IDs, widened.
HRESULT ZDBitfieldText(const std::vector<uint32_t>& ids, BSTR* out);
// A text as a new BSTR for an out pointer: E_POINTER for null, E_OUTOFMEMORY when it cannot be made.
HRESULT ZDCopyText(const std::u16string& text, BSTR* out);
