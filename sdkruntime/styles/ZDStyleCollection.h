// ZDStyleCollection: the runtime's catalogue of production styles and of their title and
// credits text modules (enumeration and lookups for the make), the active style, per-style
// details and parameters, the title and credits settings, and the style groups.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "StyleData.h"
#include "StyleEnumers.h"
#include "ZDCObjEnvProxy.h"
#include "ZDRuntimeIds.h"
#include "ZDStyleInterfaces.h"
#include "com/automation.h"
#include "com/object.h"
#include "../sources/SourceDualTable.h"

// Declared ahead of the class because its address is a template argument of ZDDualDispatch below.
// The table behind it is built on the first call.
const ComDispatchTable& ZDStyleCollectionDispatchTable();

// One object answers both the dual interface and the custom ones. Where a call has the same
// signature in both, one override serves both; the calls that hand out a group differ in pointer
// type, so they exist as IZDStyleGroup** and IDispatch** overloads. The custom forms hold the
// logic, and the dual forms pass through AsDispatch, which flattens their failures to S_FALSE with
// a null pointer.
class CZDStyleCollection : public ComObjectRoot,
                           public ISupportErrorInfo,
                           public ZDDualDispatch<IDualZDStyleCollection, &ZDStyleCollectionDispatchTable>,
                           public ComObjectSafetyImpl<CZDStyleCollection, 0>,
                           public IZDStyleCollection,
                           public IZDStyleEx,
                           public IZDTitleCredits,
                           public ZDCObjEnvProxy {
 public:
  CZDStyleCollection();
  ~CZDStyleCollection();

  // IDispatch is answered with the dual interface's pointer, so a late-bound caller goes through
  // the table from ZDStyleCollectionDispatchTable.
  BEGIN_INTERFACE_MAP(CZDStyleCollection)
  INTERFACE_ENTRY(IID_IDualZDStyleCollection, IDualZDStyleCollection)
  INTERFACE_ENTRY(IID_IDispatch, IDualZDStyleCollection)
  INTERFACE_ENTRY(IID_ISupportErrorInfo, ISupportErrorInfo)
  INTERFACE_ENTRY(IID_IObjectSafety, IObjectSafety)
  INTERFACE_ENTRY(IID_IZDStyleCollection, IZDStyleCollection)
  INTERFACE_ENTRY(IID_IZDStyleEx, IZDStyleEx)
  INTERFACE_ENTRY(IID_IZDTitleCredits, IZDTitleCredits)
  INTERFACE_ENTRY(IID_IZDGlobalEnvironment, IZDGlobalEnvironment)
  END_INTERFACE_MAP()

  void FinalRelease();

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
  virtual HRESULT GetStyleCLSID(BSTR bsStyName, GUID* pGuid);
  // Forwards to the IDispatch form of get_StyleGroup, so an index past the end gives S_FALSE and
  // null here, where the custom form gives E_INVALIDARG.
  virtual HRESULT GetStyleGroupDispatch(ULONG ulIdx, IDispatch** ppDisp);

  // IZDStyleCollection (the dual interface shares these where the signatures agree).
  HRESULT EnumAllZDStyles(ULONG* pulCount) override;
  HRESULT EnumNextZDStyle(BSTR* pbsRetStyName) override;
  HRESULT EnumZDStyleByGUID(GUID guid, BSTR* pbsRetStyName) override;
  HRESULT EnumZDStyleByMod(BSTR bsMod, BSTR* pbsRetStyName) override;
  HRESULT GetZDStyleInternalName(ULONG ulIdx, BSTR* pbsRetStyName) override;
  HRESULT SetActiveZDStyle(BSTR bsStyName) override;
  HRESULT GetActiveZDStyle(BSTR* pbsStyName) override;
  HRESULT GetStyleDetails(BSTR bsStyName, ULONG* pulID, BSTR* pbsDispName, BSTR* pbsDescription, BSTR* pbsIconPath,
                          BSTR* pbsSamplePath) override;
  HRESULT GetStyleID(BSTR bsStyName, ULONG* pulID) override;
  HRESULT GetStyleDisplayName(BSTR bsStyName, BSTR* pbsDispName) override;
  HRESULT GetStyleDescription(BSTR bsStyName, BSTR* pbsDescription) override;
  HRESULT GetStyleIconLocation(BSTR bsStyName, BSTR* pbsPath) override;
  HRESULT GetStyleSamplePath(BSTR bsStyName, BSTR* pbsPath) override;
  HRESULT GetDefaultTitleName(BSTR bsStyName, BSTR* pbsTxtName) override;
  HRESULT GetDefaultCreditsName(BSTR bsStyName, BSTR* pbsTxtName) override;
  // A name already in use is not an error: the existing group is handed out with S_FALSE and keeps
  // its members. A null `ppGroup` is accepted.
  HRESULT MakeStyleGroup(BSTR bsGrpName, IZDStyleGroup** ppGroup) override;
  // The group must have been made first, or the call fails with E_INVALIDARG. The style name is
  // not checked against the catalogue; it goes to the group as given.
  HRESULT AddStyleToGroup(BSTR bsStyName, BSTR bsGrpName) override;
  HRESULT GetStyleGroupByName(BSTR bsGrpName, IZDStyleGroup** ppGroup) override;
  // The collection gives up its reference: it moves to the caller through `ppGroup`, or is
  // released when `ppGroup` is null. A group still held elsewhere lives on with its members but
  // can no longer be found by name.
  HRESULT RemoveStyleGroupByName(BSTR bsGrpName, IZDStyleGroup** ppGroup) override;
  HRESULT ClearAllStyleGroups() override;
  HRESULT get_Size(ULONG* pulSize) override;
  HRESULT get_Bitfield(BSTR* pbsBitfield) override;
  HRESULT get_GroupCount(ULONG* pulCount) override;
  // The index follows the sorted names, not the order of creation. After making "b" and then "a",
  // index 0 is "a" and index 1 is "b"; removing "a" moves "b" to index 0. An index is therefore
  // good only until the set of groups changes.
  HRESULT get_StyleGroup(ULONG ulIdx, IZDStyleGroup** ppGroup) override;

  // The dual interface's own forms.
  HRESULT MakeStyleGroup(BSTR bsGrpName, IDispatch** ppGroup) override;
  HRESULT GetStyleGroupByName(BSTR bsGrpName, IDispatch** ppGroup) override;
  HRESULT RemoveStyleGroupByName(BSTR bsGrpName, IDispatch** ppGroup) override;
  HRESULT get_StyleGroup(ULONG ulIdx, IDispatch** ppGroup) override;
  HRESULT get_Locale(ULONG* plcid) override;
  HRESULT put_Locale(ULONG lcid) override;

  // IZDStyleEx.
  HRESULT Reset2Default(BSTR bsStyName) override;
  HRESULT SetParam(BSTR bsStyName, BSTR bsParamID, float fVal) override;
  HRESULT GetParam(BSTR bsStyName, BSTR bsParamID, float* pfVal) override;
  HRESULT IsLUTE(BSTR bsStyName, VARIANT_BOOL* pbStat) override;
  HRESULT GetSCMFile(BSTR bsStyName, BSTR* pbsSCMFile, BSTR* pbsSCMLocFile) override;
  HRESULT GetParamCount(BSTR bsStyName, ULONG* pulCount) override;
  HRESULT GetParamByIndex(BSTR bsStyName, ULONG ulIdx, BSTR* pbsParamID, float* pfVal) override;
  HRESULT IsORB(BSTR bsStyName, VARIANT_BOOL* pbStat) override;

  // IZDTitleCredits (the dual interface shares the settings without the text formats).
  HRESULT EnumAllDESZDTexts(ULONG* pulCount) override;
  HRESULT EnumNextDESZDText(BSTR* pbsRetTxtName) override;
  HRESULT EnumZDTextByGUID(GUID guid, BSTR* pbsRetTxtName) override;
  HRESULT get_TitleString(BSTR* pbsTitleStr) override;
  HRESULT put_TitleString(BSTR bsTitleStr) override;
  HRESULT get_TitleTextFormat(IZDTextFormat** ppTxtFmt) override;
  HRESULT put_TitleTextFormat(IZDTextFormat* pTxtFmt) override;
  HRESULT get_TitleBackgroundColor(ULONG* pdwColor) override;
  HRESULT put_TitleBackgroundColor(ULONG dwColor) override;
  HRESULT get_TitleBackgroundImage(BSTR* pbsFilename) override;
  HRESULT put_TitleBackgroundImage(BSTR bsFilename) override;
  HRESULT get_TitleHasFXSupport(VARIANT_BOOL* pbSupport) override;
  HRESULT get_TitleFX(ULONG* pdwFXBits) override;
  HRESULT put_TitleFX(ULONG dwFXBits) override;
  HRESULT get_CreditsString(BSTR* pbsCreditsStr) override;
  HRESULT put_CreditsString(BSTR bsCreditsStr) override;
  HRESULT get_CreditsTextFormat(IZDTextFormat** ppTxtFmt) override;
  HRESULT put_CreditsTextFormat(IZDTextFormat* pTxtFmt) override;
  HRESULT get_CreditsBackgroundColor(ULONG* pdwColor) override;
  HRESULT put_CreditsBackgroundColor(ULONG dwColor) override;
  HRESULT get_CreditsBackgroundImage(BSTR* pbsFilename) override;
  HRESULT put_CreditsBackgroundImage(BSTR bsFilename) override;
  HRESULT get_CreditsHasFXSupport(VARIANT_BOOL* pbSupport) override;
  HRESULT get_CreditsFX(ULONG* pdwFXBits) override;
  HRESULT put_CreditsFX(ULONG dwFXBits) override;

  // For the core and the make: live objects by style name, each with one reference.
  HRESULT GetStyleByName(BSTR bsStyName, IZDStyle** ppStyle);
  HRESULT GetTitleStyleObjects(BSTR bsStyName, IZDTextModule** ppTitle);
  HRESULT GetCreditsStyleObjects(BSTR bsStyName, IZDTextModule** ppCredits);

  bool AddStyleData(const _zdstydata& record);
  bool AddTextData(const _zdtxtdata& record);
  // An engine text record: one from the same module replaces the held record without error.
  bool AddEngineText(const _zdtxtdata& record);
  _zdstydata* FindStyleData(const std::u16string& name);
  _zdtxtdata* FindTextData(const std::u16string& name);
  std::u16string StyleToTextName(const std::u16string& styleName);
  IZDTextFormat* GetTitleTxtFmt();
  IZDTextFormat* GetCreditsTxtFmt();

  // The group calls set 103 through Fail both for an unknown group name and for an index past the
  // end; LastErrorText tells the two apart.
  DWORD LastErrorCode() const { return m_dwLastErr; }
  const std::u16string& LastErrorText() const { return m_bsLastErr; }
  // The same map object the groups read. Copying the pointer keeps the map alive beyond the
  // collection.
  const std::shared_ptr<ZDStyMap>& StyleMap() const { return m_spStyMap; }

 private:
  // One title or credits setting block.
  struct TextSettings {
    std::u16string text;
    ULONG fxBits = 0xFFFFFFFF;
    ULONG background = 0;
    std::u16string image;
    // A raw pointer, so nothing releases it when the block is destroyed or overwritten; code that
    // stores a reference here must also balance it.
    IZDTextFormat* format = nullptr;
  };
  // Sets the last error and the thread's error information; answers `hr`.
  HRESULT Fail(DWORD code, const std::u16string& text, HRESULT hr);
  HRESULT NotEnumerated(const std::u16string& name, HRESULT hr = E_INVALIDARG);
  HRESULT NoGroup(IZDStyleGroup** ppGroup);
  // `field` picks which text member of the record is wanted, so one body can serve getters that
  // differ only in that.
  HRESULT CopyField(BSTR bsStyName, std::u16string _zdstydata::*field, BSTR* out);
  HRESULT TextObjects(BSTR bsStyName, bool credits, IZDTextModule** out);
  HRESULT HasFXSupport(VARIANT_BOOL* pbSupport);
  HRESULT GetTextFormat(TextSettings& s, IZDTextFormat** out);
  void PutTextFormat(TextSettings& s, IZDTextFormat* format);
  // `add` fits AddStyleData, AddTextData and AddEngineText. Record is deduced from both `record`
  // and `add`, so a style record paired with a text adder does not compile.
  template <class Record>
  HRESULT TakeByGuid(HRESULT hr, const Record& record, bool (CZDStyleCollection::*add)(const Record&),
                     const char16_t* failText, BSTR* out);
  // A custom group call in its dual form.
  template <class Arg>
  HRESULT AsDispatch(HRESULT (CZDStyleCollection::*custom)(Arg, IZDStyleGroup**), Arg arg, IDispatch** ppDisp);

  std::u16string m_bsActive;
  // Shared because each group gets a copy of this pointer when it is made and looks up its
  // members' IDs there. Existing groups see styles added to the map later, but pointing this at a
  // new map would leave them reading the old one.
  std::shared_ptr<ZDStyMap> m_spStyMap;
  // Owns one reference per group through a plain pointer, so an entry must not be erased without
  // releasing that reference or handing it on.
  std::map<std::u16string, IZDStyleGroup*> m_GrpMap;
  TextSettings m_title, m_credits;
  ZDTxtMap m_TxtMap;
  ORBStyEnumer m_orbEnum;
  DESStyEnumer m_desStyEnum;
  DESTxtEnumer m_desTxtEnum;
  std::u16string m_bsLastErr;
  DWORD m_dwLastErr = 0;
};

// The class's creation function (the module's class table).
HRESULT ZDCreateStyleCollection(IUnknown* outer, REFIID riid, void** ppv);
// Mode bit: component styles and text modules are in use.
constexpr DWORD ZD_MODE_COMPONENTS = 0x1000000;
