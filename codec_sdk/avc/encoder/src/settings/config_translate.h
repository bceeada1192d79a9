// Translation of a normalised avc_v_settings into the engine configuration.
#pragma once

#include "avc_v_settings.h"
#include "settings/config.h"

namespace avcenc {

// Fills `config`, which already holds the engine defaults; fields the translation does not
// assign (Lambda, the reserved words, the matrix area) keep them.
void avcenc_settings_to_config(const avc_v_settings* s, avcenc_config* config);

// VUI video_format of the record: its own value, or with -1 derived from the frame rate
// (and, for 24 frames per second and unclassified rates, from the picture height).
int32_t derived_video_format(const avc_v_settings& s);

}  // namespace avcenc
