/*
 * Supplies the constant tables that describe the encoder filter and its property pages to the
 * shared filter frame, and wraps the frame's registration with this module's own registry work.
 * H264ModuleDesc gathers the tables into one descriptor, which both H264Register and
 * H264Unregister pass on.
 */
#include "H264Module.h"

#include <vector>

#include "FilterModule.h"
#include "H264EncFilter.h"
#include "H264Pages.h"
#include "registry/registry.h"

namespace {

const REGPINTYPES kInputTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_H264_ENCODED}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kInputTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, 1, kOutputTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_H264VideoEncoder, kH264FilterName, 0x200000, 2, kPins};
const REGFILTER2 kMapper = {1, 0x200000, {{2, kPins}}};
const CLSID* const kCategories[] = {&CLSID_VideoCompressorCategory};

// The descriptor states the number of entries as a literal 4, so adding or removing a template
// means changing it there too.
CFactoryTemplate kTemplates[] = {
    {kH264FilterName, &CLSID_H264VideoEncoder, CH264EncFilter::CreateInstance, nullptr, &kSetup},
    {u"About", &CLSID_H264AboutPage, H264CreateAboutPage, nullptr, nullptr},
    {u"Main settings", &CLSID_H264MainPage, H264CreateMainPage, nullptr, nullptr},
    {u"Advanced settings", &CLSID_H264AdvancedPage, H264CreateAdvancedPage, nullptr, nullptr},
};

// Deletes `key` below `root` with every key under it.
void DeleteTree(HKEY root, const std::u16string& key) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
  std::vector<std::u16string> subs;
  // All names are collected before anything is deleted, because removing subkeys during the
  // enumeration would shift the indexes.
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD chars = 256;
    if (RegEnumKeyExW(k, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subs.emplace_back(name, chars);
  }
  RegCloseKey(k);
  // Children go first, since RegDeleteKeyW refuses a key that still has subkeys.
  for (const std::u16string& sub : subs) DeleteTree(root, key + u"\\" + sub);
  RegDeleteKeyW(root, key.c_str());
}

}  // namespace

const FilterModuleDesc& H264ModuleDesc() {
  static const FilterModuleDesc desc = {kTemplates, 4, &CLSID_H264VideoEncoder, kH264FilterName, kCategories, 1,
                                        &kMapper, false, kTemplates};
  return desc;
}

std::u16string H264HostKey() {
  return FilterFrameHostKey("Software\\Korvane (Zandu)\\Korvane (Zandu) AVC/H.264 Video Encoder\\");
}

HRESULT H264Register() {
  const HRESULT hr = FilterFrameRegister(H264ModuleDesc());
  // The extra key is created only after the frame has registered; a failure to create it is
  // reported as REGDB_E_WRITEREGDB.
  if (SUCCEEDED(hr) && FilterModuleCreateKey(CLSID_H264VideoEncoder) != ERROR_SUCCESS) return REGDB_E_WRITEREGDB;
  return hr;
}

HRESULT H264Unregister() {
  const HRESULT hr = FilterFrameUnregister(H264ModuleDesc());
  // The settings are removed even when the frame's unregistration failed, and hr still reports
  // that failure.
  DeleteTree(HKEY_CURRENT_USER, kH264SettingsKey);
  return hr;
}
