// Fuzz target over the decoder's stream interface: header search, then decoding fed in
// chunks of varying size into output buffers of varying size, then the flush. The first
// two bytes choose the chunk and output sizes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mpgadec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t chunk_seed = data[0];
  const uint32_t out_bytes = 2u + 2u * (static_cast<uint32_t>(data[1]) * 37u % 5000u);
  std::vector<uint8_t> stream(data + 2, data + size);

  bufstream* d = open_MPEGin_Audio_stream();
  if (!d) return 0;
  if (init_audio_decoder(d, stream.data(), static_cast<uint32_t>(stream.size())) == 0) {
    const mpegin_audio_header* h = get_audio_header(d);
    if (h->channels < 1 || h->channels > 2) std::abort();
    std::vector<int16_t> out(out_bytes / 2 + 1);
    uint32_t pos = 0, rng = chunk_seed * 2654435761u + 1;
    uint64_t guard = 0;
    const uint64_t limit = 64 * (stream.size() + 64);
    while (pos < stream.size() && guard++ < limit) {
      rng = rng * 1103515245u + 12345u;
      uint32_t chunk = 1 + (rng >> 16) % 700;
      if (chunk > stream.size() - pos) chunk = static_cast<uint32_t>(stream.size() - pos);
      uint32_t count = out_bytes;
      const uint32_t taken = get_audio_samples(d, out.data(), &count, stream.data() + pos, chunk);
      if (taken > chunk || count > out_bytes) std::abort();
      pos += taken;
    }
    for (int i = 0; i < 10000; i++) {
      uint32_t count = out_bytes;
      const uint32_t left = get_audio_samples(d, out.data(), &count, nullptr, 0);
      if (count > out_bytes) std::abort();
      if (left == 0 && count == 0) break;
    }
  }
  free_audio_decoder(d);
  return 0;
}
