// The style collection's interfaces, in slot order: styles by name, their details and
// parameters, style groups, and the title and credits settings.
#pragma once

#include "ZDInterfaces.h"

// IZDStyleGroup: a named group of styles (dual: its own members from slot 7).
inline constexpr IID IID_IZDStyleGroup = {0xCD4E6A7F, 0x4D82, 0x4F88, {0x9C, 0xF6, 0x5A, 0xF9, 0x08, 0x73, 0xC9, 0x77}};
// Members are held out to callers as style names, not style objects. The six methods take slots 7
// to 12.
struct IZDStyleGroup : IDispatch {
  virtual HRESULT AddStyleToGroup(BSTR bsStyName) = 0;
  // Since the flag pointer is optional, an implementation must test it before writing; a caller
  // that passes null gets only the HRESULT.
  virtual HRESULT RemoveStyleFromGroup(BSTR bsStyName, VARIANT_BOOL* pbSucceeded) = 0;  // pbSucceeded may be null
  virtual HRESULT Clear() = 0;
  // Looks a member up by position, with get_Size giving the number of entries. Adding, removing or
  // clearing between the two calls can make an earlier size out of date.
  virtual HRESULT get_Style(ULONG ulIdx, BSTR* pbsStyName) = 0;
  virtual HRESULT get_Size(ULONG* pulSize) = 0;
  // The bits travel as a BSTR, not an integer, so the caller receives a string to free.
  virtual HRESULT get_Bitfield(BSTR* pbsBitfield) = 0;
};

// IZDStyleCollection: the styles enumerated from the installed style modules, the active
// style and the style groups.
inline constexpr IID IID_IZDStyleCollection = {0x550B5651, 0xE845, 0x46B0, {0x93, 0x4B, 0x7C, 0x9A, 0x33, 0xD3, 0xBA, 0x00}};
// Slots run from 3 to 26 in declaration order. The dual interface below offers most of the same
// calls at different slots, so the two types cannot stand in for each other.
struct IZDStyleCollection : IUnknown {
  // Starts an enumeration and reports how many styles there are; EnumNextZDStyle then hands out
  // the names one by one.
  virtual HRESULT EnumAllZDStyles(ULONG* pulCount) = 0;  // 3
  // Takes no position argument, so the place in the enumeration is not held by the caller. Two
  // loops interleaved on one object cannot each count on seeing every name.
  virtual HRESULT EnumNextZDStyle(BSTR* pbsRetStyName) = 0;
  virtual HRESULT EnumZDStyleByGUID(GUID guid, BSTR* pbsRetStyName) = 0;
  virtual HRESULT EnumZDStyleByMod(BSTR bsMod, BSTR* pbsRetStyName) = 0;
  virtual HRESULT GetZDStyleInternalName(ULONG ulIdx, BSTR* pbsRetStyName) = 0;
  virtual HRESULT SetActiveZDStyle(BSTR bsStyName) = 0;
  virtual HRESULT GetActiveZDStyle(BSTR* pbsStyName) = 0;
  // Every out pointer may be null.
  virtual HRESULT GetStyleDetails(BSTR bsStyName, ULONG* pulID, BSTR* pbsDispName, BSTR* pbsDescription,
                                  BSTR* pbsIconPath, BSTR* pbsSamplePath) = 0;
  // This and the next four each return one of the five values that GetStyleDetails gives in a
  // single call, in the same order.
  virtual HRESULT GetStyleID(BSTR bsStyName, ULONG* pulID) = 0;
  virtual HRESULT GetStyleDisplayName(BSTR bsStyName, BSTR* pbsDispName) = 0;
  virtual HRESULT GetStyleDescription(BSTR bsStyName, BSTR* pbsDescription) = 0;
  virtual HRESULT GetStyleIconLocation(BSTR bsStyName, BSTR* pbsPath) = 0;
  virtual HRESULT GetStyleSamplePath(BSTR bsStyName, BSTR* pbsPath) = 0;
  virtual HRESULT GetDefaultTitleName(BSTR bsStyName, BSTR* pbsTxtName) = 0;
  virtual HRESULT GetDefaultCreditsName(BSTR bsStyName, BSTR* pbsTxtName) = 0;
  // A caller that only needs the group to exist passes null; otherwise it receives a reference
  // that it must release.
  virtual HRESULT MakeStyleGroup(BSTR bsGrpName, IZDStyleGroup** ppGroup) = 0;  // ppGroup may be null
  // The style name comes first and the group name second. Both are BSTRs, so the compiler accepts
  // them swapped. The method of the same name on IZDStyleGroup needs only the style, the group
  // being the object itself.
  virtual HRESULT AddStyleToGroup(BSTR bsStyName, BSTR bsGrpName) = 0;
  virtual HRESULT GetStyleGroupByName(BSTR bsGrpName, IZDStyleGroup** ppGroup) = 0;
  // A non-null ppGroup hands the group taken out of the collection to the caller, who then
  // releases it.
  virtual HRESULT RemoveStyleGroupByName(BSTR bsGrpName, IZDStyleGroup** ppGroup) = 0;  // ppGroup may be null
  virtual HRESULT ClearAllStyleGroups() = 0;
  virtual HRESULT get_Size(ULONG* pulSize) = 0;
  virtual HRESULT get_Bitfield(BSTR* pbsBitfield) = 0;
  virtual HRESULT get_GroupCount(ULONG* pulCount) = 0;
  virtual HRESULT get_StyleGroup(ULONG ulIdx, IZDStyleGroup** ppGroup) = 0;  // 26
};

// IDualZDStyleCollection: the style collection for late-binding clients (dual: its own
// members from slot 7). Its group members hand out the groups' IDispatch; it also carries the
// title and credits properties of IZDTitleCredits, without the text formats.
inline constexpr IID IID_IDualZDStyleCollection = {0x442ECD6C, 0x60CB, 0x493F, {0x93, 0x3E, 0xB1, 0x36, 0x3B, 0xA1, 0x20, 0x86}};
// Its slots bear no fixed offset to IZDStyleCollection, since the GUID, module and details lookups
// are left out and the locale pair is put in. EnumAllZDStyles goes from 3 to 7, GetStyleID from 11
// to 12, and get_Size from 23 to 26.
struct IDualZDStyleCollection : IDispatch {
  virtual HRESULT EnumAllZDStyles(ULONG* pulCount) = 0;  // 7
  virtual HRESULT EnumNextZDStyle(BSTR* pbsRetStyName) = 0;
  virtual HRESULT GetZDStyleInternalName(ULONG ulIdx, BSTR* pbsRetStyName) = 0;
  virtual HRESULT SetActiveZDStyle(BSTR bsStyName) = 0;
  virtual HRESULT GetActiveZDStyle(BSTR* pbsStyName) = 0;
  virtual HRESULT GetStyleID(BSTR bsStyName, ULONG* pulID) = 0;
  virtual HRESULT GetStyleDisplayName(BSTR bsStyName, BSTR* pbsDispName) = 0;
  virtual HRESULT GetStyleDescription(BSTR bsStyName, BSTR* pbsDescription) = 0;
  virtual HRESULT GetStyleIconLocation(BSTR bsStyName, BSTR* pbsPath) = 0;
  virtual HRESULT GetStyleSamplePath(BSTR bsStyName, BSTR* pbsPath) = 0;
  virtual HRESULT GetDefaultTitleName(BSTR bsStyName, BSTR* pbsTxtName) = 0;
  virtual HRESULT GetDefaultCreditsName(BSTR bsStyName, BSTR* pbsTxtName) = 0;
  // Gives IDispatch where IZDStyleCollection gives IZDStyleGroup. A C++ caller reaches the group's
  // own slots by QueryInterface for IID_IZDStyleGroup, not by a cast.
  virtual HRESULT MakeStyleGroup(BSTR bsGrpName, IDispatch** ppGroup) = 0;
  virtual HRESULT AddStyleToGroup(BSTR bsStyName, BSTR bsGrpName) = 0;
  virtual HRESULT GetStyleGroupByName(BSTR bsGrpName, IDispatch** ppGroup) = 0;
  virtual HRESULT RemoveStyleGroupByName(BSTR bsGrpName, IDispatch** ppGroup) = 0;
  virtual HRESULT ClearAllStyleGroups() = 0;
  // Neither IZDStyleCollection nor IZDTitleCredits has a locale member, so a client of those must
  // query for this interface to read or set it.
  virtual HRESULT get_Locale(ULONG* plcid) = 0;  // 24
  virtual HRESULT put_Locale(ULONG lcid) = 0;
  virtual HRESULT get_Size(ULONG* pulSize) = 0;
  virtual HRESULT get_Bitfield(BSTR* pbsBitfield) = 0;
  virtual HRESULT get_GroupCount(ULONG* pulCount) = 0;
  virtual HRESULT get_StyleGroup(ULONG ulIdx, IDispatch** ppGroup) = 0;
  // The nine title members take slots 30 to 38 and the credits repeat them in the same order nine
  // slots later: put_TitleFX is 38 and put_CreditsFX is 47.
  virtual HRESULT get_TitleString(BSTR* pbsTitleStr) = 0;  // 30
  virtual HRESULT put_TitleString(BSTR bsTitleStr) = 0;
  virtual HRESULT get_TitleBackgroundColor(ULONG* pdwColor) = 0;
  virtual HRESULT put_TitleBackgroundColor(ULONG dwColor) = 0;
  virtual HRESULT get_TitleBackgroundImage(BSTR* pbsFilename) = 0;
  virtual HRESULT put_TitleBackgroundImage(BSTR bsFilename) = 0;
  // Read-only, so it takes one slot where the neighbouring properties take two.
  virtual HRESULT get_TitleHasFXSupport(VARIANT_BOOL* pbSupport) = 0;
  virtual HRESULT get_TitleFX(ULONG* pdwFXBits) = 0;
  virtual HRESULT put_TitleFX(ULONG dwFXBits) = 0;
  virtual HRESULT get_CreditsString(BSTR* pbsCreditsStr) = 0;
  virtual HRESULT put_CreditsString(BSTR bsCreditsStr) = 0;
  virtual HRESULT get_CreditsBackgroundColor(ULONG* pdwColor) = 0;
  virtual HRESULT put_CreditsBackgroundColor(ULONG dwColor) = 0;
  virtual HRESULT get_CreditsBackgroundImage(BSTR* pbsFilename) = 0;
  virtual HRESULT put_CreditsBackgroundImage(BSTR bsFilename) = 0;
  virtual HRESULT get_CreditsHasFXSupport(VARIANT_BOOL* pbSupport) = 0;
  virtual HRESULT get_CreditsFX(ULONG* pdwFXBits) = 0;
  virtual HRESULT put_CreditsFX(ULONG dwFXBits) = 0;  // 47
};

// IZDStyleEx: a style's kind and its stored parameters.
inline constexpr IID IID_IZDStyleEx = {0x5BB47426, 0x553E, 0x4BC6, {0xA6, 0x14, 0x47, 0x6B, 0xA5, 0x1E, 0x22, 0x56}};
// Each method names its style, so none of them takes the active style as an implied argument.
struct IZDStyleEx : IUnknown {
  virtual HRESULT Reset2Default(BSTR bsStyName) = 0;
  // Parameters are floats, not the doubles used for times. A value of 0.1 comes back as about
  // 0.1000000015 when widened to double, so compare with a tolerance or as float.
  virtual HRESULT SetParam(BSTR bsStyName, BSTR bsParamID, float fVal) = 0;
  virtual HRESULT GetParam(BSTR bsStyName, BSTR bsParamID, float* pfVal) = 0;
  virtual HRESULT IsLUTE(BSTR bsStyName, VARIANT_BOOL* pbStat) = 0;
  virtual HRESULT GetSCMFile(BSTR bsStyName, BSTR* pbsSCMFile, BSTR* pbsSCMLocFile) = 0;  // either may be null
  virtual HRESULT GetParamCount(BSTR bsStyName, ULONG* pulCount) = 0;
  // Walks one style's parameters, with GetParamCount for the same style as the limit. The
  // identifier returned has the form that GetParam and SetParam take as bsParamID. Either out
  // pointer can be null, so an implementation tests each separately.
  virtual HRESULT GetParamByIndex(BSTR bsStyName, ULONG ulIdx, BSTR* pbsParamID, float* pfVal) = 0;  // either may be null
  // Stands at slot 10, apart from IsLUTE at 6; moving the two together would renumber the four
  // methods from GetSCMFile on.
  virtual HRESULT IsORB(BSTR bsStyName, VARIANT_BOOL* pbStat) = 0;
};

// IZDTitleCredits: the title and credits texts, their formats, backgrounds and effects.
inline constexpr IID IID_IZDTitleCredits = {0x0A0A7943, 0xD5B7, 0x4CD9, {0xA0, 0xB4, 0x8C, 0xB0, 0xD5, 0x83, 0xA2, 0x29}};
// The title block runs from slot 6 to 16 and the credits block mirrors it 11 slots later, from 17
// to 27. A member added to one block would shift all that follows, so additions belong in a new
// interface with its own IID.
struct IZDTitleCredits : IUnknown {
  virtual HRESULT EnumAllDESZDTexts(ULONG* pulCount) = 0;  // 3
  // Like EnumNextZDStyle, it has no position argument, so it relies on an enumeration begun by
  // EnumAllDESZDTexts.
  virtual HRESULT EnumNextDESZDText(BSTR* pbsRetTxtName) = 0;
  virtual HRESULT EnumZDTextByGUID(GUID guid, BSTR* pbsRetTxtName) = 0;
  virtual HRESULT get_TitleString(BSTR* pbsTitleStr) = 0;  // 6
  virtual HRESULT put_TitleString(BSTR bsTitleStr) = 0;
  // The format is an interface pointer, which the caller releases after use. The dual interface
  // has no such pair, which is why its blocks are nine members long and these are eleven.
  virtual HRESULT get_TitleTextFormat(IZDTextFormat** ppTxtFmt) = 0;
  virtual HRESULT put_TitleTextFormat(IZDTextFormat* pTxtFmt) = 0;
  virtual HRESULT get_TitleBackgroundColor(ULONG* pdwColor) = 0;
  virtual HRESULT put_TitleBackgroundColor(ULONG dwColor) = 0;
  virtual HRESULT get_TitleBackgroundImage(BSTR* pbsFilename) = 0;
  virtual HRESULT put_TitleBackgroundImage(BSTR bsFilename) = 0;
  virtual HRESULT get_TitleHasFXSupport(VARIANT_BOOL* pbSupport) = 0;
  virtual HRESULT get_TitleFX(ULONG* pdwFXBits) = 0;
  virtual HRESULT put_TitleFX(ULONG dwFXBits) = 0;
  virtual HRESULT get_CreditsString(BSTR* pbsCreditsStr) = 0;  // 17
  virtual HRESULT put_CreditsString(BSTR bsCreditsStr) = 0;
  virtual HRESULT get_CreditsTextFormat(IZDTextFormat** ppTxtFmt) = 0;
  virtual HRESULT put_CreditsTextFormat(IZDTextFormat* pTxtFmt) = 0;
  virtual HRESULT get_CreditsBackgroundColor(ULONG* pdwColor) = 0;
  virtual HRESULT put_CreditsBackgroundColor(ULONG dwColor) = 0;
  virtual HRESULT get_CreditsBackgroundImage(BSTR* pbsFilename) = 0;
  virtual HRESULT put_CreditsBackgroundImage(BSTR bsFilename) = 0;
  virtual HRESULT get_CreditsHasFXSupport(VARIANT_BOOL* pbSupport) = 0;
  virtual HRESULT get_CreditsFX(ULONG* pdwFXBits) = 0;
  virtual HRESULT put_CreditsFX(ULONG dwFXBits) = 0;  // 27
};
