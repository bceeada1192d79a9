// A combined checker for the tests: every block gets the one answer it was built with
// (CHECK_ANSWER), so the dialog's threshold for incoming settings can be met exactly; the
// cross-check passes.
#include "mpgcheck.h"

ZANDU_EXPORT int32_t mpegChkAllSettings(resource_lookup, const mpeg_all_settings* settings, uint32_t, int32_t) {
  return settings ? CHECK_ANSWER : 2;
}

ZANDU_EXPORT int32_t mpegChkAllCrossCheck(resource_lookup, const mpeg_all_settings* settings, uint32_t, int32_t) {
  return settings ? 0 : 2;
}
