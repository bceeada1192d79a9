// The runtime's exported entry points.
#include "ZDRuntime.h"

#include "ZDRenderer_HX.h"
#include "CZDCore.h"
#include "ZDRuntimeModule.h"
#include "ZDSourceCollection.h"
#include "ZDSource_Image.h"
#include "ZDSource_Music.h"
#include "ZDSource_Video.h"
#include "ZDStyleCollection.h"
#include "ZDStyleGroup.h"
#include "ZDTextFormat.h"
#include "ZDWnd.h"
#include "graph/graph.h"
#include "win32/module.h"

namespace {

// The classes of the stages above the module.
const bool g_creators_provided = [] {
  ZDProvideClassCreator(CLSID_ZDTextFormat, &ZDCreateTextFormat);
  ZDProvideClassCreator(CLSID_ZDWnd, &ZDCreateWnd);
  ZDProvideClassCreator(CLSID_ZDSource_Video, &ZDCreateSource_Video);
  ZDProvideClassCreator(CLSID_ZDSource_Image, &ZDCreateSource_Image);
  ZDProvideClassCreator(CLSID_ZDSource_Music, &ZDCreateSource_Music);
  ZDProvideClassCreator(CLSID_ZDSourceCollection_Visual, &ZDCreateSourceCollection_Visual);
  ZDProvideClassCreator(CLSID_ZDSourceCollection_Music, &ZDCreateSourceCollection_Music);
  ZDProvideClassCreator(CLSID_ZDStyleCollection, &ZDCreateStyleCollection);
  ZDProvideClassCreator(CLSID_ZDStyleGroup, &ZDCreateStyleGroup);
  ZDProvideClassCreator(CLSID_ZDRenderer_HX, &ZDCreateRenderer_HX);
  ZDProvideClassCreator(CLSID_ZDCore, &ZDCreateCore);
  // The system's graph classes the sources' media check creates by class id (the filter graph,
  // the capture graph builder, the file source and the like).
  GraphRegisterBuiltinClasses();
  return true;
}();

}  // namespace

#define ZD_EXPORT extern "C" __attribute__((visibility("default")))

ZD_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) { return ZDGetClassObject(clsid, riid, ppv); }
ZD_EXPORT HRESULT DllCanUnloadNow() { return ComCanUnloadNow(); }
ZD_EXPORT HRESULT DllRegisterServer() {
  const std::string path = platform_module_path(reinterpret_cast<const void*>(&platform_module_anchor));
  if (path.empty()) return E_UNEXPECTED;
  return ZDRegisterServer(path);
}
ZD_EXPORT HRESULT DllUnregisterServer() { return ZDUnregisterServer(); }
