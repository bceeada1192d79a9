// The per-host settings key, the "Filter\{CLSID}" key, the About page's version line and the
// vendor text.
#include "FilterModule.h"

#include <cstdio>

#include "com/api.h"
#include "win32/module.h"

// Builds the registry key names and the version and vendor texts of a filter module. The class key
// name comes from one function, which the creation here and the registering and removing code
// share, so they address the same place. Settings key names are made per host program, with a
// shared default key as the fallback.
std::u16string FilterModuleKey(const CLSID& clsid) {
  WCHAR text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return std::u16string(u"Filter\\") + text;
}

LSTATUS FilterModuleCreateKey(const CLSID& clsid) {
  HKEY key = nullptr;
  const LSTATUS r =
      RegCreateKeyExW(HKEY_CLASSES_ROOT, FilterModuleKey(clsid).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (r == ERROR_SUCCESS) RegCloseKey(key);
  return r;
}

std::u16string FilterDefaultSettingsKey(const char16_t* base) { return std::u16string(base) + u"\\Default"; }

// The host's file name becomes the last key part: C:\apps\Play.exe gives base plus \Play.exe. A
// path without a separator, or one that ends in it, falls back to the Default key and sets
// *perHost to false.
std::u16string FilterSettingsKey(const char16_t* base, const char* host, bool* perHost) {
  const std::string path = host ? std::string(host) : platform_program_path();
  const size_t slash = path.find_last_of("/\\");
  // The part from the last separator on, the separator included.
  const std::string part = slash == std::string::npos ? std::string() : path.substr(slash);
  if (perHost) *perHost = part.size() > 1;
  if (part.size() <= 1) return FilterDefaultSettingsKey(base);
  std::u16string key(base);
  key += u'\\';
  for (size_t i = 1; i < part.size(); ++i) key += char16_t(uint8_t(part[i]));
  return key;
}

std::string FilterVersionText(HINSTANCE instance) {
  HRSRC res = FindResourceA(instance, MAKEINTRESOURCEA(1), RT_VERSION);
  HGLOBAL_RES data = res ? LoadResource(instance, res) : nullptr;
  const void* block = data ? LockResource(data) : nullptr;
  void* fixed = nullptr;
  UINT len = 0;
  if (!block || !VerQueryValueA(block, "\\", &fixed, &len) || !fixed || len < sizeof(VS_FIXEDFILEINFO))
    return "Version info is not available";
  const auto* f = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  char text[96];
  // Each 32-bit half holds two numbers: 0x00020005 and 0x00010007 give "Version 2.5.1 (build 7)".
  std::snprintf(text, sizeof text, "Version %u.%u.%u (build %u)", HIWORD(f->dwFileVersionMS), LOWORD(f->dwFileVersionMS),
                HIWORD(f->dwFileVersionLS), LOWORD(f->dwFileVersionLS));
  return text;
}

// The caller frees the text with CoTaskMemFree.
HRESULT FilterVendorInfo(LPWSTR* info) {
  if (!info) return E_POINTER;
  *info = static_cast<LPWSTR>(CoTaskMemAlloc(2 * sizeof(WCHAR)));
  if (!*info) return E_OUTOFMEMORY;
  (*info)[0] = u' ';
  (*info)[1] = 0;
  return S_OK;
}
