// mpegOutVideoGetMaxBitrate: the windowed peak bit rate that the rate control of an encoder
// measured. The encoder core owns the object and defines venc_peak_bit_rate; the weak
// definition here answers 0 where no core is linked (the settings stage on its own).
#include "settings/video_settings.h"

__attribute__((weak)) uint32_t venc_peak_bit_rate(const venc_encoder*) { return 0; }

ZANDU_EXPORT uint32_t mpegOutVideoGetMaxBitrate(venc_encoder* encoder) {
  return encoder ? venc_peak_bit_rate(encoder) : 0;
}
