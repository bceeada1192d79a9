// The module's exported entries: DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer over its factory table.
#include "H264DecModule.h"

ZANDU_FILTER_MODULE_EXPORTS(H264DecModuleDesc)
