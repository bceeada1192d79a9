#include "spl/aac.h"

#include "spl/bitstream.h"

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
  SPL::BitstreamReader br;
  br.Init(data, 7);
  br.Skip(12);
  ID = br.Read(1);
  layer = uint8_t(br.Read(2));
  protection_absent = uint8_t(br.Read(1));
  profile = br.Read(2);
  sampling_frequency_index = uint8_t(br.Read(4));
  private_bit = uint8_t(br.Read(1));
  channel_configuration = uint8_t(br.Read(3));
  original_copy = uint8_t(br.Read(1));
  home = uint8_t(br.Read(1));
  copyright_identification_bit = uint8_t(br.Read(1));
  copyright_identification_start = uint8_t(br.Read(1));
  aac_frame_length = uint16_t(br.Read(13));
  adts_buffer_fullness = uint16_t(br.Read(11));
  number_of_raw_data_blocks_in_frame = uint8_t(br.Read(2));
  if (aac_frame_length == 0) return false;
  samplingRate = SamplingRateFromIndex(sampling_frequency_index);
  if (samplingRate == 0) return false;
  channels = channel_configuration <= 6 ? channel_configuration : 2;
  frameDuration = int64_t(number_of_raw_data_blocks_in_frame + 1) * (10240000000LL / samplingRate);
  valid = 1;
  return true;
}

bool AACHdr::IsChanged(const AACHdr& o) const {
  if (!IsValid() || !o.IsValid()) return true;
  return samplingRate != o.samplingRate || channels != o.channels;
}

}  // namespace SPL_AAC
