// The module's registration with its HKEY_CLASSES_ROOT "Filter\{CLSID}" key.
#include "FilterModule.h"
#include "com/api.h"
#include "dshow/register.h"

// Registers the filters before creating the module's own key, and on removal deletes that key tree
// only once the unregistering has succeeded.
HRESULT FilterModuleRegister(const CLSID& clsid) {
  if (FAILED(AMovieDllRegisterServer2(TRUE))) return E_FAIL;
  FilterModuleCreateKey(clsid);
  return S_OK;
}

HRESULT FilterModuleUnregister(const CLSID& clsid) {
  const HRESULT hr = AMovieDllRegisterServer2(FALSE);
  if (SUCCEEDED(hr)) ComDeleteKeyTree(HKEY_CLASSES_ROOT, FilterModuleKey(clsid).c_str());
  return hr;
}
