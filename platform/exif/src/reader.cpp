// zanduexif.so: the EXIF reader the runtime creates by CLSID_ZDExifReader, over libexif. The
// picture analyser the same class serves is an outside component no open library implements:
// this module answers E_NOINTERFACE for it.
#include <atomic>
#include <fstream>

#include "AnalyserInterfaces.h"
#include "com/server.h"
#include "exif/orientation.h"
#include "win32/module.h"
#include "win32/text.h"

namespace {

// Live ExifReader objects, kept by the constructor and destructor; atomic because objects may come
// and go on different threads while DllCanUnloadNow reads it.
std::atomic<int> g_objects{0};

class ExifReader final : public IZDExifReader {
 public:
  ExifReader() { ++g_objects; }
  ~ExifReader() { --g_objects; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IZDExifReader) return E_NOINTERFACE;
    *ppv = static_cast<IZDExifReader*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(++refs_); }
  ULONG Release() override {
    // The new count is kept in a local because refs_ is gone once the object has deleted itself.
    const int left = --refs_;
    if (left == 0) delete this;
    return ULONG(left);
  }
  HRESULT GetOrientation(BSTR file, double* degrees) override {
    if (!degrees) return E_POINTER;
    if (!file) return E_INVALIDARG;
    const std::string path = platform_utf16_to_utf8(std::u16string(file, SysStringLen(file)));
    // ExifOrientationDegrees gives -1 for a file that cannot be opened too, so this test tells
    // that error from a picture without an orientation; *degrees stays untouched.
    if (!std::ifstream(path, std::ios::binary)) return static_cast<HRESULT>(0x80070002u);  // file not found
    const int d = ExifOrientationDegrees(path);
    *degrees = d < 0 ? 0.0 : d;
    // A recorded 6 gives 90.0 with S_OK; no orientation gives 0.0 with S_FALSE, which SUCCEEDED
    // accepts, so only the exact code tells it from a recorded 0.
    return d < 0 ? S_FALSE : S_OK;
  }

 private:
  std::atomic<int> refs_{1};
};

HRESULT CreateReader(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* reader = new ExifReader;
  const HRESULT hr = reader->QueryInterface(riid, ppv);
  // Drops the creation reference: after a successful query the count goes from 2 to 1, the
  // caller's; after a failed one from 1 to 0, which deletes the reader.
  reader->Release();
  return hr;
}

const CFactoryTemplate kTemplates[] = {
    {u"EXIF reader", &CLSID_ZDExifReader, nullptr, nullptr, nullptr, &CreateReader},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  // The 1 is the row count of kTemplates and must change with it, here and in both registration
  // calls.
  return ComGetClassObject(kTemplates, 1, clsid, riid, ppv);
}
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return g_objects.load() == 0 ? S_OK : S_FALSE;
}
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return ComRegisterTemplates(kTemplates, 1, true, &platform_module_anchor, "Both");
}
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return ComRegisterTemplates(kTemplates, 1, false, &platform_module_anchor, "Both");
}
