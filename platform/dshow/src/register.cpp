// The filter mapper: entries as readable registry keys.
#include "dshow/register.h"

#include <string>
#include <vector>

#include "com/api.h"
#include "registry/registry.h"

namespace {

// The braced text of a GUID is 38 characters plus the terminator, so a buffer of 40 holds any GUID
// and the returned length needs no check.
std::u16string GuidText(REFGUID g) {
  WCHAR text[40];
  StringFromGUID2(g, text, 40);
  return std::u16string(text);
}

// Registering and unregistering both build the path here, so they agree on the key. It is relative
// to HKEY_CLASSES_ROOT.
std::u16string InstanceKey(const CLSID& category, const std::u16string& instance) {
  return u"CLSID\\" + GuidText(category) + u"\\Instance\\" + instance;
}

// The size is in bytes and counts the terminating null: "abc" is stored as (3 + 1) * 2 = 8 bytes.
LONG SetText(HKEY key, const char16_t* name, const std::u16string& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        DWORD((value.size() + 1) * sizeof(WCHAR)));
}

LONG SetDword(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// Owns one registry handle and closes it at the end of the scope, so early returns need no
// cleanup. Pass it by pointer or reference: a copy would close the same handle twice.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

// Opens the key when it already exists and creates missing parents on the way, which is why
// WritePins can ask for a "Pins\000" path directly.
LONG Create(HKEY parent, const std::u16string& path, Key* out) {
  return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out->h, nullptr);
}

// One pin in the common form of both record versions.
struct PinEntry {
  std::u16string name;
  // REG_PINFLAG_B_ bits; the separate BOOLs of a version 1 record are folded into them.
  DWORD flags;
  // 0 for version 1 records, which carry no count.
  UINT instances;
  const CLSID* connects_to_filter;
  LPCWSTR connects_to_pin;
  const CLSID* category;
  UINT types;
  // Points into the caller's registration record, so an entry must not outlive the RegisterFilter
  // call that built it.
  const REGPINTYPES* type;
};

LONG WritePins(HKEY entry, const std::vector<PinEntry>& pins) {
  for (size_t i = 0; i < pins.size(); ++i) {
    const PinEntry& p = pins[i];
    Key pin;
    // Key names are three decimal digits, so that they sort in pin order: pin 7 becomes "007" and
    // pin 42 becomes "042". This covers indexes 0 to 999.
    LONG r = Create(entry, u"Pins\\" + std::u16string(1, char16_t(u'0' + i / 100 % 10)) +
                               char16_t(u'0' + i / 10 % 10) + char16_t(u'0' + i % 10),
                    &pin);
    if (r != ERROR_SUCCESS) return r;
    SetText(pin.h, u"Name", p.name);
    SetDword(pin.h, u"Flags", p.flags);
    SetDword(pin.h, u"Instances", p.instances);
    // A null class pointer is written as the text of GUID_NULL, so the value exists whether or not
    // the record gave one.
    SetText(pin.h, u"ConnectsToFilter", GuidText(p.connects_to_filter ? *p.connects_to_filter : GUID_NULL));
    SetText(pin.h, u"ConnectsToPin", p.connects_to_pin ? p.connects_to_pin : u"");
    SetText(pin.h, u"Category", GuidText(p.category ? *p.category : GUID_NULL));
    for (UINT t = 0; t < p.types; ++t) {
      Key type;
      // Media types are numbered the same way below their pin, as in "Pins\000\Types\001".
      std::u16string n = u"Types\\" + std::u16string(1, char16_t(u'0' + t / 100 % 10)) +
                         char16_t(u'0' + t / 10 % 10) + char16_t(u'0' + t % 10);
      r = Create(pin.h, n, &type);
      if (r != ERROR_SUCCESS) return r;
      const REGPINTYPES& rt = p.type[t];
      SetText(type.h, u"MajorType", GuidText(rt.clsMajorType ? *rt.clsMajorType : GUID_NULL));
      r = SetText(type.h, u"SubType", GuidText(rt.clsMinorType ? *rt.clsMinorType : GUID_NULL));
      if (r != ERROR_SUCCESS) return r;
    }
  }
  return ERROR_SUCCESS;
}

class FilterMapper : public CUnknown, public IFilterMapper2 {
 public:
  FilterMapper(IUnknown* outer) : CUnknown("filter mapper", outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IFilterMapper2) return GetInterface(static_cast<IFilterMapper2*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  // An existing category is opened rather than replaced: its name and merit are overwritten, and
  // the instances registered below it stay.
  HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override {
    Key k;
    if (Create(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(category), &k) != ERROR_SUCCESS) return REGDB_E_WRITEREGDB;
    SetText(k.h, u"FriendlyName", description ? description : u"");
    SetDword(k.h, u"Merit", merit);
    return S_OK;
  }

  // The instance must be the one used at registration; null stands for the filter's GUID text in
  // both methods.
  HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) override {
    const CLSID& cat = category ? *category : CLSID_LegacyAmFilterCategory;
    std::u16string name = instance ? std::u16string(instance) : GuidText(filter);
    std::u16string path = InstanceKey(cat, name);
    // The key is opened first only to tell a missing entry from a failed deletion, which return
    // different codes.
    HKEY probe = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS)
      return HRESULT(0x80070002u);  // no such entry
    RegCloseKey(probe);
    return ComDeleteKeyTree(HKEY_CLASSES_ROOT, path.c_str()) == ERROR_SUCCESS ? S_OK : REGDB_E_WRITEREGDB;
  }

  HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                         LPCOLESTR instance, const REGFILTER2* data) override {
    if (!name || !data) return E_POINTER;
    if (data->dwVersion != 1 && data->dwVersion != 2) return E_INVALIDARG;
    if (moniker) *moniker = nullptr;  // entries are keys; no moniker objects here
    const CLSID& cat = category ? *category : CLSID_LegacyAmFilterCategory;
    // The pins are gathered before the registry is touched, so a refused record leaves an earlier
    // registration as it was.
    std::vector<PinEntry> pins;
    if (data->dwVersion == 1) {
      for (ULONG i = 0; i < data->cPins; ++i) {
        const REGFILTERPINS& p = data->rgPins[i];
        // Any nonzero BOOL counts as set: bRendered and bOutput together give
        // REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_OUTPUT.
        DWORD flags = (p.bZero ? REG_PINFLAG_B_ZERO : 0) | (p.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
                      (p.bMany ? REG_PINFLAG_B_MANY : 0) | (p.bOutput ? REG_PINFLAG_B_OUTPUT : 0);
        pins.push_back({p.strName ? p.strName : u"", flags, 0, p.clsConnectsToFilter, p.strConnectsToPin, nullptr,
                        p.nMediaTypes, p.lpMediaType});
      }
    } else {
      for (ULONG i = 0; i < data->cPins2; ++i) {
        const REGFILTERPINS2& p = data->rgPins2[i];
        // Version 2 pins have no name and no connection hints; WritePins stores these as empty
        // texts and GUID_NULL.
        pins.push_back({u"", p.dwFlags, p.cInstances, nullptr, nullptr, p.clsPinCategory, p.nMediaTypes,
                        p.lpMediaType});
      }
    }
    std::u16string path = InstanceKey(cat, instance ? std::u16string(instance) : GuidText(filter));
    // A new registration replaces the old one whole.
    ComDeleteKeyTree(HKEY_CLASSES_ROOT, path.c_str());
    Key entry;
    if (Create(HKEY_CLASSES_ROOT, path, &entry) != ERROR_SUCCESS) return REGDB_E_WRITEREGDB;
    // ERROR_SUCCESS is zero, so the calls without a comparison also count as failed when nonzero.
    // The first failure skips the remaining writes.
    if (SetText(entry.h, u"FriendlyName", name) != ERROR_SUCCESS || SetText(entry.h, u"CLSID", GuidText(filter)) ||
        SetDword(entry.h, u"Merit", data->dwMerit) || WritePins(entry.h, pins) != ERROR_SUCCESS)
      return REGDB_E_WRITEREGDB;
    return S_OK;
  }

  HRESULT EnumMatchingFilters(IEnumMoniker** e, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*, const REGPINMEDIUM*,
                              const CLSID*, BOOL, BOOL, DWORD, const GUID*, const REGPINMEDIUM*,
                              const CLSID*) override {
    // Matching reads the entries directly (the graph's connect); no moniker enumeration here.
    if (e) *e = nullptr;
    return E_NOTIMPL;
  }
};

}  // namespace

HRESULT CreateFilterMapper2(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // COM rule: an outer object may ask a new inner object only for IUnknown, since it needs the
  // non-delegating one.
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  auto* m = new (std::nothrow) FilterMapper(outer);
  if (!m) return E_OUTOFMEMORY;
  // A temporary reference keeps the object alive during the query. If the query succeeds, the
  // caller's reference remains after the release; if it fails, the release destroys the object.
  m->NonDelegatingAddRef();
  HRESULT hr = m->NonDelegatingQueryInterface(riid, ppv);
  m->NonDelegatingRelease();
  return hr;
}

void DShowRegisterBuiltinClasses() { ComRegisterBuiltinClass(CLSID_FilterMapper2, &CreateFilterMapper2); }

// Registers the classes first and the filter entries second; unregistering runs the other way
// round. The built-in classes come before both, because the mapper itself is created through
// CoCreateInstance.
HRESULT AMovieRegisterTemplates(const CFactoryTemplate* table, int count, BOOL do_register, const void* module_address) {
  DShowRegisterBuiltinClasses();
  HRESULT result = S_OK;
  if (do_register) {
    result = ComRegisterTemplates(table, count, true, module_address);
    if (FAILED(result)) return result;
  }
  IFilterMapper2* mapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, 1, IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
  if (FAILED(hr)) return hr;
  for (int i = 0; i < count; ++i) {
    const auto* setup = static_cast<const AMOVIESETUP_FILTER*>(table[i].m_pAMovieSetup_Filter);
    // Templates without setup data get no filter entry, but ComRegisterTemplates still receives
    // them with the whole table.
    if (!setup || !setup->clsID) continue;
    if (do_register) {
      REGFILTER2 rf{};
      rf.dwVersion = 1;
      rf.dwMerit = setup->dwMerit;
      rf.cPins = setup->nPins;
      rf.rgPins = setup->lpPin;
      // RegisterFilter refuses a null name, so the template's own name stands in when the setup
      // data has none.
      hr = mapper->RegisterFilter(*setup->clsID, setup->strName ? setup->strName : table[i].m_Name, nullptr,
                                  &CLSID_LegacyAmFilterCategory, nullptr, &rf);
    } else {
      hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup->clsID);
      // Lets unregistering be repeated without an error.
      if (hr == HRESULT(0x80070002u)) hr = S_OK;  // already gone
    }
    // One failing filter does not stop the others; the last failure is what the caller sees.
    if (FAILED(hr)) result = hr;
  }
  mapper->Release();
  if (!do_register) {
    hr = ComRegisterTemplates(table, count, false, module_address);
    if (FAILED(hr)) result = hr;
  }
  return result;
}
