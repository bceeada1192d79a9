/*
 * Decodes the seven header bytes of an ADTS frame into plain fields and derives sampling rate,
 * channels and duration from them. Parse marks the header valid at its very end, and IsChanged
 * relies on that mark when it compares two headers.
 */
#include "spl/aac.h"

namespace SPL_AAC {
namespace {
constexpr uint32_t kSamplingRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                         24000, 22050, 16000, 12000, 11025, 8000};
}  // namespace

uint32_t AACHdr::SamplingRateFromIndex(uint32_t index) { return index < 12 ? kSamplingRates[index] : 0; }

bool AACHdr::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!data || size < 7) return false;  // the fixed and variable header: 56 bits
  if (data[0] != 0xFF || (data[1] & 0xF0) != 0xF0) return false;
  // The fixed and variable header's fields, most significant bit first.
  ID = (data[1] >> 3) & 1;
  layer = uint8_t((data[1] >> 1) & 3);
  protection_absent = uint8_t(data[1] & 1);
  profile = data[2] >> 6;
  sampling_frequency_index = uint8_t((data[2] >> 2) & 0xF);
  private_bit = uint8_t((data[2] >> 1) & 1);
  channel_configuration = uint8_t(((data[2] & 1) << 2) | (data[3] >> 6));
  original_copy = uint8_t((data[3] >> 5) & 1);
  home = uint8_t((data[3] >> 4) & 1);
  copyright_identification_bit = uint8_t((data[3] >> 3) & 1);
  copyright_identification_start = uint8_t((data[3] >> 2) & 1);
  // Thirteen bits spread over three bytes: 0, 0x2E and 0x60 give 46 * 8 + 3 = 371.
  aac_frame_length = uint16_t(((data[3] & 3) << 11) | (data[4] << 3) | (data[5] >> 5));
  adts_buffer_fullness = uint16_t(((data[5] & 0x1F) << 6) | (data[6] >> 2));
  number_of_raw_data_blocks_in_frame = uint8_t(data[6] & 3);
  if (aac_frame_length == 0) return false;
  samplingRate = SamplingRateFromIndex(sampling_frequency_index);
  // Indexes 12 to 15 have no rate in the table. Refusing them also keeps the division below from
  // dividing by zero.
  if (samplingRate == 0) return false;
  channels = channel_configuration <= 6 ? channel_configuration : 2;
  // Each block is 1024 samples. At 48000 Hz one lasts 213333 units, and two give 426666 because
  // the division rounds down first.
  frameDuration = int64_t(number_of_raw_data_blocks_in_frame + 1) * (10240000000LL / samplingRate);
  valid = 1;
  return true;
}

bool AACHdr::IsChanged(const AACHdr& o) const {
  if (!IsValid() || !o.IsValid()) return true;
  return samplingRate != o.samplingRate || channels != o.channels;
}

}  // namespace SPL_AAC
