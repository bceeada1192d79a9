// Fills the DVD preset through the installed encoder library and checks it.
#include <cstdio>

#include "mpeg_v_settings.h"

int main() {
  mpeg_v_settings s{};
  const char* name = mpegOutVideoDefaults(&s, MPEG_V_PRESET_DVD, 1);
  std::printf("%s: %dx%d\n", name ? name : "(none)", static_cast<int>(s.horizontal_size),
              static_cast<int>(s.vertical_size));
  return name != nullptr && s.horizontal_size == 720 && mpegOutVideoCheckSettings(&s) < MPEG_V_CHECK_ERROR_BASE ? 0 : 1;
}
