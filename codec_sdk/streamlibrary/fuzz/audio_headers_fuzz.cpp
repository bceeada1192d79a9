// Fuzz target over the audio frame header parses: every header class at every offset of
// the input, each given exactly the bytes to the end (a copy of that size, so a read past
// it is found); a parsed header must describe a frame its own rules allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "spl/aac.h"
#include "spl/ac3.h"
#include "spl/aes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  SPL_AES::AESHdr aes, lastAes;
  SPL_AC3::AC3Hdr ac3;
  SPL_AAC::AACHdr aac;
  for (size_t at = 0; at < size; ++at) {
    std::vector<uint8_t> tail(data + at, data + size);
    const uint32_t n = uint32_t(tail.size());
    if (aes.Parse(tail.data(), n)) {
      if (aes.frameLength == 0 || aes.samplingRate == 0 || aes.frameDuration <= 0) std::abort();
      aes.IsChanged(lastAes);
      lastAes.Assign(aes);
    }
    if (ac3.Parse(tail.data(), n) && (ac3.frameSize == 0 || ac3.channels > 6)) std::abort();
    if (aac.Parse(tail.data(), n) && (aac.aac_frame_length == 0 || aac.samplingRate == 0)) std::abort();
  }
  return 0;
}
