// Creating objects, identifiers and their text, ProgIDs, initialisation and task memory.
#pragma once

#include <string>

#include "win32/system.h"
#include "com/unknown.h"

// Creates a class: first among the built-in classes of the platform layers, else through the
// InprocServer32 module registered under HKEY_CLASSES_ROOT\CLSID (loaded once by its absolute
// path, which must name a regular file). REGDB_E_CLASSNOTREG when the class is not
// registered, CO_E_DLLNOTFOUND when its module path is relative or not a regular file,
// CO_E_ERRORINDLL when it does not load or has no DllGetClassObject; the module's own results
// (CLASS_E_CLASSNOTAVAILABLE, CLASS_E_NOAGGREGATION) pass unchanged. Any thread may call it.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info, REFIID riid, void** ppv);
// A class that a platform layer serves itself (the standard objects of the media-graph layer),
// found before the registry. Registered once per process; a later registration of the same
// class replaces the earlier.
void ComRegisterBuiltinClass(REFCLSID clsid, HRESULT (*create)(IUnknown* outer, REFIID riid, void** ppv));
void ComUnregisterBuiltinClass(REFCLSID clsid);

// Per-thread counts: S_OK for the first call on a thread, S_FALSE after; the model flag is
// accepted (objects are free-threaded).
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD model);
void CoUninitialize();
// CoCreateGuid comes from win32/system.h (included here): one generator for every module.

// Tests fix or fail these for the whole process (every module): a GUID source (null restores
// the random one) and the result CoInitialize gives (S_OK restores the counting).
void ComTestSetGuidSource(HRESULT (*source)(GUID* guid));
void ComTestSetInitializeResult(HRESULT result);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 39 characters with the terminator; 0 when `chars`
// is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int chars);
// The same text in task memory.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
// A braced identifier or a registered ProgID; CO_E_CLASSSTRING otherwise.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
// A braced identifier only; E_INVALIDARG otherwise.
HRESULT IIDFromString(LPCOLESTR text, IID* iid);
// HKEY_CLASSES_ROOT\<prog_id>\CLSID, after following its CurVer (one step) when it has one;
// CO_E_CLASSSTRING when the ProgID is not registered.
HRESULT CLSIDFromProgID(LPCOLESTR prog_id, LPCLSID clsid);
// The class key's ProgID, in task memory; REGDB_E_CLASSNOTREG when it has none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* prog_id);
// UTF-8 forms for the platform's own code.
std::string ComGuidText(REFGUID guid);
bool ComGuidFromText(const std::string& text, GUID* guid);

void* CoTaskMemAlloc(size_t size);
void* CoTaskMemRealloc(void* block, size_t size);
void CoTaskMemFree(void* block);
