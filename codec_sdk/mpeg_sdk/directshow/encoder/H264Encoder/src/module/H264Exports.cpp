// The module's exported entries: DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer (which also deletes the filter's settings key) over its factory table.
#include "H264Module.h"

ZANDU_COM_SERVER_EXPORTS(H264ModuleDesc().table, H264ModuleDesc().count)
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() { return H264Register(); }
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return H264Unregister(); }
