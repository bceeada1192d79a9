// In-process servers: the factory table of a module, its class factory, DllGetClassObject and
// DllCanUnloadNow, and the class keys its DllRegisterServer writes.
#pragma once

#include "com/unknown.h"
#include "registry/registry.h"

// Creation function of a CUnknown class (the filter modules' form).
using LPFNNewCOMObject = CUnknown* (*)(IUnknown* outer, HRESULT* phr);
using LPFNInitRoutine = void (*)(BOOL loading, const CLSID* clsid);
// Creation function of any class: what a class factory calls.
using ComCreateFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

// One entry of a module's factory table. Either creation function may be given;
// `m_lpfnCreate` wins (interface-map classes: &ComCreateInstance<T>).
struct CFactoryTemplate {
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const void* m_pAMovieSetup_Filter;  // filter setup data, read by the media-graph layer
  ComCreateFunction m_lpfnCreate = nullptr;

  bool IsClassID(REFCLSID clsid) const { return m_ClsID && *m_ClsID == clsid; }
  // Creates the object and queries `riid`: aggregation asks for IID_IUnknown only
  // (CLASS_E_NOAGGREGATION otherwise); a failed creation gives its result, E_OUTOFMEMORY when
  // it gave none.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) const;
};

// A class factory for one table entry (counts as an object of the module while it lives).
HRESULT ComCreateClassFactory(const CFactoryTemplate* entry, REFIID riid, void** ppv);

// DllGetClassObject over a table: CLASS_E_CLASSNOTAVAILABLE for a class it does not hold.
HRESULT ComGetClassObject(const CFactoryTemplate* table, int count, REFCLSID clsid, REFIID riid, void** ppv);
// DllCanUnloadNow: S_OK when no object of this module and no server lock remain, else S_FALSE.
HRESULT ComCanUnloadNow();

// Writes HKEY_CLASSES_ROOT\CLSID\{clsid}: the description as default value, InprocServer32
// with the absolute path of the module that holds `module_address` and ThreadingModel.
HRESULT ComRegisterInprocServer(REFCLSID clsid, const WCHAR* description, const void* module_address,
                                const char* threading_model);
// Removes the class's key with everything below it; the CLSID key stays.
HRESULT ComUnregisterInprocServer(REFCLSID clsid);
// ProgID keys: the versioned ProgID and the version-independent one (CLSID, CurVer) under
// HKEY_CLASSES_ROOT, and ProgID and VersionIndependentProgID below the class key.
HRESULT ComRegisterProgID(const WCHAR* prog_id, const WCHAR* version_independent, REFCLSID clsid,
                          const WCHAR* description);
HRESULT ComUnregisterProgID(const WCHAR* prog_id, const WCHAR* version_independent);
// Registers (or removes) every class of a table as an in-process server of the module that
// holds `module_address`. (Init routines belong to the module's loading, not to registration.)
HRESULT ComRegisterTemplates(const CFactoryTemplate* table, int count, bool do_register, const void* module_address,
                             const char* threading_model = "Both");

// Removes a registry key with all its subkeys; a missing key counts as removed.
LONG ComDeleteKeyTree(HKEY root, const WCHAR* name);

// Defines the module's exported DllGetClassObject and DllCanUnloadNow over its table.
#define ZANDU_COM_SERVER_EXPORTS(table, count)                                                   \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) { \
    return ComGetClassObject((table), (count), clsid, riid, ppv);                               \
  }                                                                                             \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return ComCanUnloadNow(); }
