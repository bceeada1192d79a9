// The module's registration with its HKEY_CLASSES_ROOT "Filter\{CLSID}" key.
#include "FilterModule.h"
#include "com/api.h"
#include "dshow/register.h"

namespace {

std::u16string FilterKey(const CLSID& clsid) {
  WCHAR text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return std::u16string(u"Filter\\") + text;
}

}  // namespace

HRESULT FilterModuleRegister(const CLSID& clsid) {
  if (FAILED(AMovieDllRegisterServer2(TRUE))) return E_FAIL;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, FilterKey(clsid).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS)
    RegCloseKey(key);
  return S_OK;
}

HRESULT FilterModuleUnregister(const CLSID& clsid) {
  const HRESULT hr = AMovieDllRegisterServer2(FALSE);
  if (SUCCEEDED(hr)) ComDeleteKeyTree(HKEY_CLASSES_ROOT, FilterKey(clsid).c_str());
  return hr;
}
