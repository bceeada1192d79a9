// Fuzz target of the settings record and the object's life: whatever record, input flags,
// frame rate code and sample rate a caller hands in, the checker, New, Init, PutBytes, Done
// and Free must answer with a result and a coded message, never read or write outside their
// memory or leak.
//
// Input: byte 0 picks the format type whose defaults fill the record, the next 24 bytes
// overwrite the record, then one byte of input flags, one byte of frame rate code and 4
// bytes (little-endian) of sample rate replace the defaults (no flags, code 3, 48000); any
// further bytes are the start of the samples fed in. A record the checker refuses must be
// refused by New too; one that New takes is packed into a memory stream, which must hold its
// info block and whole packets, each with its frame record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_services.h"
#include "memory_stream.h"
#include "pcmaout.h"

namespace {

// Format types and preset codes (unknown types included: Defaults keeps the base values).
constexpr int32_t kTypes[] = {0,  1,  3,  4,  7,  10, 13, 14, 15, 17, 18, 19, 28, 31,
                              32, 37, 38, 0x1010, 0x1015, 0x10000, 0x10105, 0x2800};
constexpr int kTypeCount = sizeof kTypes / sizeof kTypes[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t type = kTypes[data[0] % kTypeCount];
  pcm_a_settings s;
  pcmOutAudioDefaults(&s, type);
  size_t at = 1;
  const size_t overlay = std::min(size - at, sizeof s);
  std::memcpy(&s, data + at, overlay);
  at += overlay;
  int32_t input_flags = 0, frame_rate_code = 3, rate = 48000;
  if (at < size) input_flags = data[at++];
  if (at < size) frame_rate_code = static_cast<int8_t>(data[at++]);
  if (size - at >= 4) {
    std::memcpy(&rate, data + at, 4);
    at += 4;
  }

  const int32_t general = pcmOutAudioChkSettings(audio_fuzz::lookup, &s, type, rate, 1, 0);
  const int32_t all = pcmOutAudioChkSettings(audio_fuzz::lookup, &s, type, rate, 2, 0);
  if (pcmOutAudioCheckSettings(&s, type, rate) != pcmOutAudioCheckFirst(audio_fuzz::lookup, &s, type, rate))
    std::abort();
  if ((general >= 0x20000) != (all >= 0x20000)) std::abort();
  pcm_audio_encoder* e = pcmOutAudioNew(audio_fuzz::lookup, &s, input_flags, frame_rate_code, rate);
  // New refuses every record with errors; it may refuse a frame rate code the checker
  // does not see.
  if (general >= 0x20000 && e != nullptr) std::abort();
  if (e == nullptr) return 0;

  audio_test::MemoryStream out(1 << 16);
  if (pcmOutAudioInit(e, &out.bs) == 0) {
    // A few hundred samples per channel, the input's own bytes first, in uneven pieces.
    const size_t sample_bytes = s.quantization == 0 ? 2 : 3;
    std::vector<uint8_t> pcm(400 * static_cast<size_t>(s.channels + 1) * sample_bytes);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    std::memcpy(pcm.data(), data + at, std::min(size - at, pcm.size()));
    uint32_t piece = 301;
    for (size_t done = 0; done < pcm.size(); done += piece, piece = piece * 3 % 1021 + 1) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, pcm.size() - done));
      if (pcmOutAudioPutBytes(e, pcm.data() + done, n) != 0) break;
    }
    // A finished stream is its info block, then whole packets, each recorded.
    const char* tag = s.layer == PCM_LAYER_DVD_LPCM ? "LPCM" : s.layer == PCM_LAYER_HDMV_LPCM ? "HDMV" : "AES3";
    if (pcmOutAudioDone(e, 0) == 0 &&
        (out.out.size() < 8 || std::memcmp(out.out.data(), tag, 4) != 0 ||
         !audio_fuzz::frames_cover_output(out, [](size_t) { return true; })))
      std::abort();
  }
  pcmOutAudioFree(e);
  return 0;
}
