/*
 * Registers and unregisters a DirectShow filter module from one descriptor, lists its property
 * pages and builds a settings key named after the host program. Registration works in two layers,
 * the class factory table first and then the filter mapper for each category, and unregistering
 * takes them in the same order. Capabilities are plain registry values, written once the mapper is
 * done.
 */
#include "FilterFrame.h"

#include "FilterModule.h"
#include "com/api.h"
#include "win32/module.h"
#include "win32/text.h"

namespace {

constexpr const char16_t* kCapabilityValue = u"{BB4FAA02-596C-4129-8FB3-74E75421FA02}";

std::u16string GuidString(REFGUID id) {
  WCHAR text[40] = {};
  StringFromGUID2(id, text, 40);
  return std::u16string(text);
}

void WriteCapability(REFCLSID category, const std::u16string& instance) {
  const std::u16string path = u"CLSID\\" + GuidString(category) + u"\\Instance\\" + instance + u"\\Capabilities";
  HKEY key = nullptr;
  // Opens the key or creates it with its missing parents, so the value is written whether or not
  // the instance key exists yet.
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
    return;
  const DWORD one = 1;
  RegSetValueExW(key, reinterpret_cast<LPCWSTR>(kCapabilityValue), 0, REG_DWORD,
                 reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(key);
}

HRESULT CreateMapper(IFilterMapper2** mapper) {
  DShowRegisterBuiltinClasses();
  return CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                          reinterpret_cast<void**>(mapper));
}

}  // namespace

HRESULT FilterFrameRegister(const FilterModuleDesc& d) {
  const HRESULT legacy = AMovieRegisterTemplates(d.table, d.count, TRUE, d.module_address);
  HRESULT hr = legacy;
  if (SUCCEEDED(legacy) || d.capabilities) {
    IFilterMapper2* mapper = nullptr;
    const HRESULT made = CreateMapper(&mapper);
    if (FAILED(made)) return made;
    if (SUCCEEDED(legacy)) {
      for (int i = 0; i < d.category_count; ++i)
        hr = mapper->RegisterFilter(*d.filter_clsid, d.filter_name, nullptr, d.categories[i], d.filter_name,
                                    d.mapper_data);
    }
    mapper->Release();
  }
  if (d.capabilities) {
    // The instance names differ: the encoder category lists the filter by its name, the legacy
    // category by its CLSID string. Each must match the name its registration uses, or the value
    // lands under a separate key.
    WriteCapability(CLSID_MediaEncoderCategory, d.filter_name);
    WriteCapability(CLSID_LegacyAmFilterCategory, GuidString(*d.filter_clsid));
  }
  return FAILED(legacy) ? legacy : hr;
}

HRESULT FilterFrameUnregister(const FilterModuleDesc& d) {
  HRESULT hr = AMovieRegisterTemplates(d.table, d.count, FALSE, d.module_address);
  if (FAILED(hr)) return hr;
  ComDeleteKeyTree(HKEY_CLASSES_ROOT, FilterModuleKey(*d.filter_clsid).c_str());
  IFilterMapper2* mapper = nullptr;
  hr = CreateMapper(&mapper);
  if (FAILED(hr)) return hr;
  for (int i = 0; i < d.category_count; ++i)
    hr = mapper->UnregisterFilter(d.categories[i], d.filter_name, *d.filter_clsid);
  mapper->Release();
  return hr;
}

// Entry 0 of the table is the filter itself, so a table of 3 yields the 2 page ids at indexes 1
// and 2. The caller frees pElems with CoTaskMemFree; a table without pages gives S_OK, zero
// elements and a null array.
HRESULT FilterFrameGetPages(const CFactoryTemplate* table, int count, CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = nullptr;
  if (count <= 1) return S_OK;
  auto* ids = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * static_cast<size_t>(count - 1)));
  if (!ids) return E_OUTOFMEMORY;
  for (int i = 1; i < count; ++i) ids[i - 1] = *table[i].m_ClsID;
  pages->cElems = static_cast<ULONG>(count - 1);
  pages->pElems = ids;
  return S_OK;
}

std::string FilterFrameHostName(const std::string& program_path) {
  const size_t sep = program_path.find_last_of("/\\");
  // A bare name counts as no host at all, while a path ending in a separator gives an empty name
  // through substr.
  if (sep == std::string::npos) return {};
  return program_path.substr(sep + 1);
}

std::u16string FilterFrameHostKey(const char* fixed, const char* program_path) {
  const std::string host = FilterFrameHostName(program_path ? std::string(program_path) : platform_program_path());
  // Without a host name the key is empty, so no caller gets the shared prefix as if it were a
  // host's own key.
  if (host.empty()) return {};
  return platform_utf8_to_utf16(std::string(fixed) + host);
}
