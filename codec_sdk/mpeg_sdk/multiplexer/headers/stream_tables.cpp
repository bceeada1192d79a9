/*
 * Stateless lookups that turn header codes of MPEG video, MPEG audio, AC-3 and AAC streams into
 * rates and sizes, with 0 meaning no value.
 */
#include "stream_tables.h"

#include "ac3_header_tables.h"
#include "mpga_header_tables.h"

namespace {
const double kFrameRates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
const int32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
}  // namespace

double mpeg_frame_rate(uint32_t code) { return code >= 1 && code <= 8 ? kFrameRates[code] : 0.0; }

int64_t mpeg_frame_period(uint32_t code) {
  double rate = mpeg_frame_rate(code);
  // The test keeps an invalid code, whose rate is 0, out of the division; code 3 (25 pictures per
  // second) gives 1,080,000 ticks.
  return rate > 0 ? static_cast<int64_t>(27000000.0 / rate) : 0;
}

int32_t mpga_bit_rate(int layer, uint32_t index) {
  // Index 0 (free format) and 15 (forbidden) name no fixed rate.
  if (layer < 1 || layer > 3 || index < 1 || index > 14) return 0;
  return int32_t(mpga_header::kMpeg1Kbps[layer - 1][index]);
}

int32_t mpga_sample_rate(uint32_t index) {
  return int32_t(mpga_header::mpeg1_sample_rate(index));
}

// Two neighbouring codes share one rate: 36 and 37 both read entry 18.
int32_t ac3_bit_rate(uint32_t frmsizecod) { return frmsizecod <= 37 ? ac3_header::kKbps[frmsizecod / 2] : 0; }

int32_t ac3_frame_words(uint32_t fscod, uint32_t frmsizecod) { return int32_t(ac3_header::frame_words(fscod, frmsizecod)); }

int32_t ac3_sample_rate(uint32_t fscod, uint32_t fscod2) {
  static const int32_t kReduced[3] = {24000, 22050, 16000};
  if (fscod < 3) return int32_t(ac3_header::kSampleRates[fscod]);
  // Reached for fscod 3 and above, where fscod2 picks the reduced rate.
  return fscod2 < 3 ? kReduced[fscod2] : 0;
}

int32_t aac_sample_rate(uint32_t index) { return index < 13 ? kAacRates[index] : 0; }
