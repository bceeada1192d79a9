// Fuzz target of the settings record and the object's life: whatever record and sample rate a
// caller hands in, the checker, New, Init, PutBytes, Done and Free must answer with a result
// and a coded message, never read or write outside their memory or leak.
//
// Input: byte 0 picks the format type whose defaults fill the record, the next 36 bytes
// overwrite the record, the 4 bytes after them (little-endian) replace the sample rate the
// format would use; any further bytes are the start of the PCM fed in. A record the checker
// refuses must be refused by New too; one that New takes is coded into a memory stream, which
// must hold whole frames, each with its frame record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_services.h"
#include "memory_stream.h"
#include "mpgaout.h"

namespace {

// Format types and preset codes (an unknown type included: Defaults keeps the base values).
constexpr int32_t kTypes[] = {0,      1,      2,      3,      4,      7,      8,      9,      10,     13,
                              14,     15,     18,     19,     0x1000, 0x1001, 0x1010, 0x1011, 0x1012, 0x1013,
                              0x1020, 0x1021, 0x1022, 0x1030, 0x1031};
constexpr int kTypeCount = sizeof kTypes / sizeof kTypes[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t type = kTypes[data[0] % kTypeCount];
  mpeg_a_settings s;
  mpegOutAudioDefaults(&s, type);
  size_t at = 1;
  const size_t overlay = size - at < sizeof s ? size - at : sizeof s;
  std::memcpy(&s, data + at, overlay);
  at += overlay;
  int32_t rate = (type == 1 || type == 3 || type == 0x1000 || type == 0x1001) ? 44100 : 48000;
  if (size - at >= 4) {
    std::memcpy(&rate, data + at, 4);
    at += 4;
  }

  const int32_t general = mpegOutAudioChkSettings(audio_fuzz::lookup, &s, type, rate, 1, 0);
  const int32_t all = mpegOutAudioChkSettings(audio_fuzz::lookup, &s, type, rate, 2, 0);
  if (mpegOutAudioCheckSettings(&s, type, rate) != mpegOutAudioCheckFirst(audio_fuzz::lookup, &s, type, rate))
    std::abort();
  // New takes exactly the records free of errors (memory is never short here).
  if ((general >= 0x20000) != (all >= 0x20000)) std::abort();
  mpeg_audio_encoder* e = mpegOutAudioNew(audio_fuzz::lookup, &s, 0, 0, rate);
  if ((e != nullptr) != (general < 0x20000)) std::abort();
  if (e == nullptr) return 0;

  audio_test::MemoryStream out;
  if (mpegOutAudioInit(e, &out.bs) == 0) {
    // A frame and a half of a few tones, the input's own bytes first, in uneven pieces.
    const int channels = s.audioMode == 3 ? 1 : 2;
    std::vector<int16_t> pcm(1700 * channels);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * 2654435761u >> 16) % 20000 - 10000);
    std::memcpy(pcm.data(), data + at, std::min(size - at, pcm.size() * 2));
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    const size_t total = pcm.size() * 2;
    uint32_t piece = 333;
    for (size_t done = 0; done < total; done += piece, piece = piece * 3 % 1021 + 1)
      if (mpegOutAudioPutBytes(e, bytes + done, static_cast<uint32_t>(std::min<size_t>(piece, total - done))) != 0)
        break;
    // A finished stream is whole frames, each starting with the sync word and recorded.
    const auto synced = [&](size_t at) {
      return at + 1 < out.out.size() && out.out[at] == 0xFF && (out.out[at + 1] & 0xF0) == 0xF0;
    };
    if (mpegOutAudioDone(e, 0) == 0 && !audio_fuzz::frames_cover_output(out, synced)) std::abort();
  }
  mpegOutAudioFree(e);
  return 0;
}
