// h264OutVideoGetParSets: the SPS and PPS a configuration from the settings record would
// send, without an encoding session.
#include "h264vout.h"
#include "settings/config.h"
#include "settings/config_translate.h"
#include "settings/timing.h"
#include "syntax/parameter_sets.h"

extern "C" int32_t h264OutVideoGetParSets(void*, avc_v_settings* settings, uint8_t* buffer, int32_t* size) {
  if (!settings || !buffer || !size) return 1;
  avcenc::avcenc_config config;
  avcenc::avcenc_picture_format format;
  avcenc::avcenc_config_defaults(&config, &format);
  format.Width = settings->def_horizontal_size;
  format.Height = settings->def_vertical_size;
  avcenc::avcenc_settings_normalize_timing(settings);
  avcenc::avcenc_settings_to_config(settings, &config);
  avcenc::avcenc_config_normalise(&config, &format);
  // The buffer is sized by its header's maximum; the writer never stores past it.
  if (avcenc::avcenc_write_parameter_sets(&config, &format, buffer, AVC_V_PARSETS_MAX_BYTES, size) != 0) {
    *size = 0;
    return 1;
  }
  return 0;
}
