// The frame scan over any bytes: the count can never exceed what the bytes can hold.
#include <cstdint>
#include <cstdlib>

#include "MPEGAudioUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MPEGAudioScan scan = ScanMPEGAudioData(data, size);
  if (scan.frames > size / 4 + 1) std::abort();  // no frame is shorter than four bytes
  const float seconds = scan.Seconds();
  if (!(seconds >= 0.0f)) std::abort();
  return 0;
}
