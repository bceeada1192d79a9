// Stand-in for the AVC encoder's outside settings dialog: h264OutDialog receives the record
// copy, the video type, the PAL flag, the page word (71) and 0. Nothing is shown; the copy is
// left as it came, and the call is reported on the debugger output (ZANDU_DEBUG_OUTPUT), so a
// test can see that the encoder offered its settings.
#include <cstdint>
#include <cstdio>

#include "win32/system.h"

extern "C" __attribute__((visibility("default"))) void h264OutDialog(void* settings, int32_t video_type, int32_t pal,
                                                                     int32_t pages, int32_t reserved) {
  char line[128];
  std::snprintf(line, sizeof line, "h264OutDialog: video type %d, PAL %d, pages %d, %d%s\n", video_type, pal, pages,
                reserved, settings ? "" : " (no settings)");
  OutputDebugStringA(line);
}
