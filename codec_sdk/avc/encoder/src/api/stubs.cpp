// Exports that do nothing: the default progress printer and the two settings queries the
// family keeps for its callers.
#include "h264vout.h"

extern "C" void h264OutVideoPerformance(const char*, ...) {}

extern "C" int32_t h264OutVideoGetMaxBitrate(void*) { return 0; }

extern "C" int32_t h264OutVideoUpdateSettings(void*) __attribute__((alias("h264OutVideoGetMaxBitrate")));
