// A small in-process server: one CUnknown class and one interface-map class, registered by
// its DllRegisterServer with a ProgID for the first.
#include "probe.h"
#include "com/automation.h"
#include "win32/module.h"

namespace {

class Probe : public CUnknown, public IProbe {
 public:
  Probe(IUnknown* outer, HRESULT* phr) : CUnknown("Probe", outer, phr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IProbe) return GetInterface(static_cast<IProbe*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  int Kind() override { return 1; }
  static CUnknown* Create(IUnknown* outer, HRESULT* phr) { return new Probe(outer, phr); }
};

class MappedProbe : public ComObjectRoot, public IProbe {
 public:
  BEGIN_INTERFACE_MAP(MappedProbe)
  INTERFACE_ENTRY(IID_IProbe, IProbe)
  END_INTERFACE_MAP()
  int Kind() override { return 2; }
};

const CFactoryTemplate g_Templates[] = {
    {u"Zandu COM probe", &CLSID_ComProbe, &Probe::Create, nullptr, nullptr},
    {u"Zandu COM mapped probe", &CLSID_ComProbeMapped, nullptr, nullptr, nullptr, &ComCreateInstance<MappedProbe>},
};
const int g_cTemplates = 2;

}  // namespace

ZANDU_COM_SERVER_EXPORTS(g_Templates, g_cTemplates)

ZANDU_EXPORT HRESULT DllRegisterServer() {
  HRESULT hr = ComRegisterTemplates(g_Templates, g_cTemplates, true, &platform_module_anchor, "Both");
  if (SUCCEEDED(hr)) hr = ComRegisterProgID(u"Zandu.ComProbe.1", u"Zandu.ComProbe", CLSID_ComProbe, u"ComProbe Class");
  return hr;
}

ZANDU_EXPORT HRESULT DllUnregisterServer() {
  HRESULT hr = ComUnregisterProgID(u"Zandu.ComProbe.1", u"Zandu.ComProbe");
  const HRESULT classes = ComRegisterTemplates(g_Templates, g_cTemplates, false, &platform_module_anchor);
  return FAILED(hr) ? hr : classes;
}

// Opens a key with this module's copy of the registry layer, for the test that uses the
// handle from another module.
ZANDU_EXPORT HKEY ProbeOpenKey(const char* path) {
  HKEY k = nullptr;
  return RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &k) == ERROR_SUCCESS ? k : nullptr;
}

// Sets the calling thread's error information with this module's copy of the layer, for the
// test that reads it with another's.
ZANDU_EXPORT HRESULT ProbeReportError(const char* description) {
  return ComReportError(CLSID_ComProbe, description, IID_IUnknown, E_FAIL);
}
