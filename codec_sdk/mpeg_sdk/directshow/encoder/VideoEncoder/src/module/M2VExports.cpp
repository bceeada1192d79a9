// The module's exported entries: DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer over its factory table.
#include "M2VModule.h"

ZANDU_FILTER_MODULE_EXPORTS(M2VModuleDesc)
