// Audio header parsers and sync searches over any bytes: the first byte picks the family and
// the PCM flavour, the next eight are the private header, the rest the stream's payload.
#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "audio_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  static const audio_family kFamilies[4] = {AUDIO_FAMILY_MPEG, AUDIO_FAMILY_LPCM, AUDIO_FAMILY_AC3, AUDIO_FAMILY_PCM};
  auto info = std::make_unique<mpegInInfo>();
  audio_probe_input in{};
  in.private_header = data + 1;
  in.private_length = data[0] & 0x80 ? 8 : 4;
  in.data = data + 9;
  in.size = size - 9;
  in.payload_size = uint32_t(size) * 977;
  in.pcm_flavour = 9 + ((data[0] >> 2) & 7);
  in.stream_bits = data[1];
  in.stream_channels = data[2];
  in.stream_rate = uint32_t(data[3]) * 1000;
  in.skip_sync = (data[0] >> 5) & 1;
  in.decoder_channels = (data[0] >> 6) & 1;
  audio_probe_result out;
  parse_audio_header(info.get(), kFamilies[data[0] & 3], in, &out);
  int swapped = 0;
  mpeg_audio_sync(in.data, in.size, 0);
  ac3_sync(in.data, in.size, 0, &swapped);
  return 0;
}
