// The module's exported entries: DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer (which also deletes the settings key).
#include "L2Module.h"

ZANDU_COM_SERVER_EXPORTS(L2ModuleDesc().table, L2ModuleDesc().count)
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return FilterFrameRegister(L2ModuleDesc());
}
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return L2Unregister(); }
