// Self-registration for the runtime: registrar scripts, type-library keys and component
// categories.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "com/unknown.h"
#include "registry/registry.h"

// A registrar script, as in the modules' registration resources:
//
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove {GUID} = s 'Description'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//         val AppID = s '%APPID%'
//       }
//     }
//   }
//
// Roots HKCR, HKCU, HKLM, HKU (and their long names). A key is a bare word, a GUID or a quoted
// text; `= s 'text'`, `= d 'number'` or `= b 'hex'` gives its default value; `val name = …`
// a named value. Registering creates every key and writes every value; ForceRemove removes
// the key's tree first, so it is rewritten whole; Delete removes the key. Unregistering
// removes every key's tree except those marked NoRemove, whose named values go and whose
// subkeys are walked. %NAME% is replaced from `replacements` (a name without one is an
// error), %% is a percent sign; '' inside a quoted text is a quote.
using ComReplacements = std::vector<std::pair<std::string, std::string>>;
// DISP_E_EXCEPTION for a script that does not parse (nothing is written then), the registry's
// failure as an HRESULT otherwise.
HRESULT ComRunRegistrarScript(const char* script, const ComReplacements& replacements, bool do_register);
// Only parses: S_OK for a script ComRunRegistrarScript would run, DISP_E_EXCEPTION otherwise.
HRESULT ComCheckRegistrarScript(const char* script, const ComReplacements& replacements);

// Type-library keys: HKCR\TypeLib\{libid}\major.minor with the help string, 0\win32 with the
// module path, FLAGS and HELPDIR; and for each interface HKCR\Interface\{iid} with its name,
// ProxyStubClsid32 (the automation marshaller) and TypeLib with its version. Unregistering
// removes the version key (the library key when no version remains) and the interface keys.
struct ComTypeLibInterface {
  const IID* iid;
  const char* name;
};
struct ComTypeLibInfo {
  const GUID* libid;
  WORD major, minor;
  const char* help_string;
  const ComTypeLibInterface* interfaces;
  int interface_count;
};
HRESULT ComRegisterTypeLib(const ComTypeLibInfo& lib, const std::string& module_path);
HRESULT ComUnregisterTypeLib(const ComTypeLibInfo& lib);

// --- Component categories (the standard category manager) -----------------------------
using CATID = GUID;
inline constexpr CLSID CLSID_StdComponentCategoriesMgr = {0x0002E005, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ICatRegister = {0x0002E012, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ICatInformation = {0x0002E013, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumCLSID = {0x0002E000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct CATEGORYINFO {
  CATID catid;
  LCID lcid;
  OLECHAR szDescription[128];
};

struct IEnumCLSID : IUnknown {
  virtual HRESULT Next(ULONG count, CLSID* out, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumCLSID** copy) = 0;
};

struct ICatRegister : IUnknown {
  virtual HRESULT RegisterCategories(ULONG count, CATEGORYINFO* infos) = 0;
  virtual HRESULT UnRegisterCategories(ULONG count, CATID* ids) = 0;
  virtual HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* ids) = 0;
  virtual HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* ids) = 0;
  virtual HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* ids) = 0;
  virtual HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* ids) = 0;
};

struct ICatInformation : IUnknown {
  // The classes under HKCR\CLSID that implement every category of `implemented` (required
  // categories are not considered), in the registry's key order, read when asked.
  virtual HRESULT EnumClassesOfCategories(ULONG implemented_count, const CATID* implemented, ULONG required_count,
                                          const CATID* required, IEnumCLSID** classes) = 0;
  virtual HRESULT IsClassOfCategories(REFCLSID clsid, ULONG implemented_count, const CATID* implemented,
                                      ULONG required_count, const CATID* required) = 0;
};

// Creates the category manager (CoCreateInstance finds it as a built-in class).
HRESULT ComCreateCategoryManager(IUnknown* outer, REFIID riid, void** ppv);
