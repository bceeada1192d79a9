// Filter registration: the setup records of a module's filters, the filter mapper that writes
// them into the registry, and AMovieDllRegisterServer2 over the module's factory table.
//
// An entry is a key HKEY_CLASSES_ROOT\CLSID\{category}\Instance\<instance> (the instance name,
// or the filter's CLSID in registry form when none is given) holding "FriendlyName", "CLSID"
// and "Merit" (REG_DWORD) and, per pin, a subkey "Pins\<index>" with "Name", "Flags"
// (REG_PINFLAG_ bits), "Instances", "ConnectsToFilter", "ConnectsToPin", "Category" and
// "Types\<index>" with "MajorType" and "SubType" ({GUID} text). Writers of further values
// (capabilities) put them beside these keys.
#pragma once

#include "com/server.h"
#include "dshow/interfaces.h"

constexpr DWORD MERIT_PREFERRED = 0x800000;
constexpr DWORD MERIT_NORMAL = 0x600000;
constexpr DWORD MERIT_UNLIKELY = 0x400000;
constexpr DWORD MERIT_DO_NOT_USE = 0x200000;
constexpr DWORD MERIT_SW_COMPRESSOR = 0x100000;
constexpr DWORD MERIT_HW_COMPRESSOR = 0x100050;

constexpr DWORD REG_PINFLAG_B_ZERO = 0x1;
constexpr DWORD REG_PINFLAG_B_RENDERER = 0x2;
constexpr DWORD REG_PINFLAG_B_MANY = 0x4;
constexpr DWORD REG_PINFLAG_B_OUTPUT = 0x8;

inline constexpr CLSID CLSID_VideoCompressorCategory = {0x33D9A760, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_AudioCompressorCategory = {0x33D9A761, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_MediaEncoderCategory = {0x7D22E920, 0x5CA9, 0x4787, {0x8C, 0x2B, 0xA6, 0x77, 0x9B, 0xD1, 0x17, 0x81}};
inline constexpr CLSID CLSID_MediaMultiplexerCategory = {0x236C9559, 0xADCE, 0x4736, {0xBF, 0x72, 0xBA, 0xB3, 0x4E, 0x39, 0x21, 0x96}};

struct REGPINTYPES {
  const CLSID* clsMajorType;
  const CLSID* clsMinorType;
};
using AMOVIESETUP_MEDIATYPE = REGPINTYPES;

struct REGFILTERPINS {
  LPCWSTR strName;
  BOOL bRendered;
  BOOL bOutput;
  BOOL bZero;
  BOOL bMany;
  const CLSID* clsConnectsToFilter;
  LPCWSTR strConnectsToPin;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
};
using AMOVIESETUP_PIN = REGFILTERPINS;

struct REGPINMEDIUM {
  CLSID clsMedium;
  DWORD dw1;
  DWORD dw2;
};

struct REGFILTERPINS2 {
  DWORD dwFlags;
  UINT cInstances;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
  UINT nMediums;
  const REGPINMEDIUM* lpMedium;
  const CLSID* clsPinCategory;
};

struct REGFILTER2 {
  DWORD dwVersion;  // 1: rgPins, 2: rgPins2
  DWORD dwMerit;
  union {
    struct {
      ULONG cPins;
      const REGFILTERPINS* rgPins;
    };
    struct {
      ULONG cPins2;
      const REGFILTERPINS2* rgPins2;
    };
  };
};

struct AMOVIESETUP_FILTER {
  const CLSID* clsID;
  LPCWSTR strName;
  DWORD dwMerit;
  UINT nPins;
  const AMOVIESETUP_PIN* lpPin;
};

struct IMoniker;
struct IEnumMoniker;

struct IFilterMapper2 : IUnknown {
  virtual HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) = 0;
  virtual HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) = 0;
  virtual HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                                 LPCOLESTR instance, const REGFILTER2* data) = 0;
  virtual HRESULT EnumMatchingFilters(IEnumMoniker** e, DWORD flags, BOOL exact_match, DWORD merit,
                                      BOOL input_needed, DWORD input_types, const GUID* input, const REGPINMEDIUM*,
                                      const CLSID* input_category, BOOL render, BOOL output_needed,
                                      DWORD output_types, const GUID* output, const REGPINMEDIUM*,
                                      const CLSID* output_category) = 0;
};

// Makes CLSID_FilterMapper2 creatable with CoCreateInstance in this process (done by
// AMovieDllRegisterServer2; callers that create the mapper themselves call it first).
void DShowRegisterBuiltinClasses();
// A mapper object directly.
HRESULT CreateFilterMapper2(IUnknown* outer, REFIID riid, void** ppv);

// Registers (or removes) every entry of `table` as a server of the module holding
// `module_address`, and each entry with setup data in the legacy filter category under its
// CLSID, with the setup's merit and pins. Removal removes exactly those keys.
HRESULT AMovieRegisterTemplates(const CFactoryTemplate* table, int count, BOOL do_register, const void* module_address);

// The module's factory table, defined by each filter module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;
// AMovieRegisterTemplates over g_Templates of the calling module.
HRESULT AMovieDllRegisterServer2(BOOL do_register);
