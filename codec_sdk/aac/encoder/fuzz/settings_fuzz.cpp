// Settings words of any value into the check (every mode and option) and, when they pass,
// an encoder fed the rest of the input as PCM.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "aacaenc.h"

namespace {
uint32_t Take(bufstream*) { return 256; }
uint8_t g_sink[8192];
uint8_t* Request(bufstream*, uint32_t n) { return n <= sizeof g_sink ? g_sink : nullptr; }
uint32_t Confirm(bufstream*, uint32_t n) { return n; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t w[AACAENC_SETTINGS_WORDS];
  aacOutAudioDefaults(w, 0);
  if (size < 8 * 4 + 8) return 0;
  std::memcpy(w, data, 8 * 4);
  int32_t rate, mode;
  std::memcpy(&rate, data + 32, 4);
  std::memcpy(&mode, data + 36, 4);
  data += 40;
  size -= 40;
  for (uint32_t options : {0u, 1u, 3u, 0x1003u}) {
    int32_t copy[AACAENC_SETTINGS_WORDS];
    std::memcpy(copy, w, sizeof w);
    aacOutAudioChkSettings(nullptr, copy, mode, rate, options, 0);
  }
  if (size > 16384) size = 16384;
  aac_audio_encoder* e = aacOutAudioNew(nullptr, w, 0, -1, rate);
  if (!e) return 0;
  bufstream bs{};
  bs.chunk_size = Take;
  bs.request = Request;
  bs.confirm = Confirm;
  aacOutAudioInit(e, &bs);
  aacOutAudioPutBytes(e, data, static_cast<uint32_t>(size));
  aacOutAudioFree(e);
  return 0;
}
