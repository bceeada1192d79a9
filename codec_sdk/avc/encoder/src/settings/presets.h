// Preset codes of h264OutVideoDefaults.
#pragma once

#include <cstdint>

namespace avcenc {

// The preset number an alias code reaches (0x2000 -> 7, ...); other codes stay unchanged.
int32_t preset_number(int32_t code);

}  // namespace avcenc
