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
  // Later headers against the parsed stream, and the totals from a count.
  for (size_t i = 9; i + 8 <= size && i < 73; i += 4) {
    auto word = [&](size_t at) {
      return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
    };
    uint32_t bytes = 0;
    mpeg_frame_header_match(info.get(), word(i), data[i] & 1);
    ac3_frame_header_match(info.get(), word(i), word(i + 4), &bytes);
    int64_t duration = 0;
    audio_totals(info.get(), word(i), data[i + 1] & 1, &duration);
  }
  int swapped = 0;
  mpeg_audio_sync(in.data, in.size, 0);
  ac3_sync(in.data, in.size, 0, &swapped);
  return 0;
}
