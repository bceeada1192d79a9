// The module's exported entries over its factory table.
#include "AACDecModule.h"

ZANDU_FILTER_MODULE_EXPORTS(AACDecModuleDesc)
