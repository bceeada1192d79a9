// The VUI aspect ratio chosen from the configuration: a sample aspect ratio of the standard's
// table where one matches, else an explicit one (aspect_ratio_idc 255).
#pragma once

#include <cstdint>

#include "settings/config.h"

namespace avcenc {

// Returns aspect_ratio_idc and stores sar_width and sar_height.
int32_t avcenc_aspect_ratio(const avcenc_config* config, const avcenc_picture_format* format, int32_t* sar_width,
                            int32_t* sar_height);

}  // namespace avcenc
