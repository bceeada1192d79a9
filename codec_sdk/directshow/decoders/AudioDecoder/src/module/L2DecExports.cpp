// The module's exported entries: DllGetClassObject, DllCanUnloadNow, DllRegisterServer (with
// the decoder's capability value) and DllUnregisterServer over its factory table.
#include "L2DecModule.h"

ZANDU_COM_SERVER_EXPORTS(L2DecModuleDesc().table, L2DecModuleDesc().count)
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() { return L2DecRegister(); }
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return FilterFrameUnregister(L2DecModuleDesc());
}
