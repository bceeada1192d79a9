// The module's exported entries: DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer over its factory table.
#include "AACModule.h"

ZANDU_FILTER_MODULE_EXPORTS(AACModuleDesc)
