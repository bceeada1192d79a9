// The settings dialog of the "DisplaySettings" switch.
#pragma once

#include "mpeg_v_settings.h"

struct venc_encoder;

// Loads the settings-dialog library from the encoder's folder and shows it on the record.
void show_settings_dialog(venc_encoder* e, mpeg_v_settings* settings);
