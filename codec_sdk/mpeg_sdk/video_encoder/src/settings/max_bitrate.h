// The peak bit rate behind mpegOutVideoGetMaxBitrate.
#pragma once

#include <cstdint>

#include "mpeg_v_settings.h"

// The windowed peak bit rate of an encoder, read by mpegOutVideoGetMaxBitrate. Defined by the
// encoder core, which owns the object and its rate-control state.
uint32_t venc_peak_bit_rate(const venc_encoder* encoder);
