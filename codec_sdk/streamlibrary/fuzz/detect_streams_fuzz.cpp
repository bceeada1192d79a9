// Fuzz target over elementary-stream detection: the input chooses the stream id and the
// expected kind, then holds blocks, each led by a byte that gives its size and whether it
// starts a packet; the detector is asked whether it is done every few blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "spl/detect_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  static const uint8_t kIds[8] = {0xE0, 0xC0, 0xBD, 0xBF, 0xBE, 0xE1, 0xFA, 0xC8};
  SPL::StreamID id;
  id.streamId = kIds[data[0] >> 5];
  const int32_t expected = int32_t(data[0] & 0x1F) % 18;
  SPL::DetectStreams detect(id, expected);
  size_t pos = 1;
  int blocks = 0;
  while (pos < size) {
    const uint8_t lead = data[pos++];
    const size_t want = size_t(lead >> 1) * 24 + 1;
    const size_t n = want < size - pos ? want : size - pos;
    detect.AddData(data + pos, uint32_t(n), lead & 1);
    pos += n;
    if (++blocks % 4 == 0) detect.CheckDetected(0);
  }
  const bool done = detect.CheckDetected(1);
  const int32_t kind = detect.GetDetectedKind();
  if (done != (kind != 0) && expected != 6) std::abort();
  if (detect.GetBuffer().GetReadSize() > detect.GetBuffer().GetCapacity()) std::abort();
  return 0;
}
