// Arbitrary bytes through a sample buffer into each access-unit parser, in chunks whose
// sizes the input chooses, then end of stream; and the MPEG video detector over the bytes.
#include <cstddef>
#include <cstdint>

#include "mxf/buffers/buffers.h"
#include "mxf/parsers/dv.h"
#include "mxf/parsers/mpeg2.h"

using namespace QRT_COMMON::BUFFERS;

// Runs fuzz bytes through the MPEG video and DV detectors, then feeds them in chunks to a buffers
// manager as one stream chosen from a table. Edit units are released as soon as the buffer reports
// ready, and a flush ends the run. Two leading control bytes pick the stream, setting and chunk
// size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const StreamDescription kStreams[] = {
      {1, FourCC("vide"), FourCC("mpg2"), 0, 25000, 0},  {2, FourCC("soun"), FourCC("aes3"), 0, 29970, 0},
      {3, FourCC("soun"), FourCC("mp3 "), 0, 0, 0},      {4, FourCC("soun"), FourCC("aac "), 0, 0, 0},
      {5, FourCC("soun"), FourCC("aac "), 1, 0, 0},      {6, FourCC("soun"), FourCC("aes3"), 0, 59940, 0},
      {7, FourCC("vide"), FourCC("h264"), 0, 25000, 0},  {8, FourCC("vide"), FourCC("dv  "), 0, 25000, 960},
      {10, FourCC("vide"), FourCC("mpg4"), 0, 25000, 0},
  };
  // With nine entries, 0x85 (133) picks index 7, the DV stream, and its top bit sets the first
  // setting to 3.
  const StreamDescription& d = kStreams[data[0] % (sizeof(kStreams) / sizeof(kStreams[0]))];
  const uint32_t settings[4] = {uint32_t(data[0] & 0x80 ? 3 : 0)};
  // Ranges from 1 to 1021 and is never zero, so the loop below advances and its division by n is
  // defined.
  const uint32_t chunk = 1u + data[1] * 4u;
  data += 2;
  size -= 2;
  QRT_COMMON::PARSERS::SPL_VES::VESStreamDetector detector;
  detector.Detect(data, uint32_t(size));
  QRT_COMMON::PARSERS::SPL_DV::DVStreamDescriptor dv;
  dv.Detect(data, uint32_t(size));

  CBuffersManager manager(settings);
  // A sound stream gets a video stream beside it at the same rate. Id 9 is not used in the table,
  // so the two cannot clash.
  if (d.media == FourCC("soun")) manager.AddStream({9, FourCC("vide"), FourCC("mpg2"), 0, d.rate, 0}, 400000);
  manager.AddStream(d, 400000);
  CBuffer* buffer = manager.FindBuffer(d.id, false);
  int64_t t = 0;
  for (size_t at = 0; at < size;) {
    const size_t n = size - at < chunk ? size - at : chunk;
    // With full-size chunks every third one carries a time: chunk 0 gets 0, chunk 3 gets 300000,
    // and those between get kNoTime.
    manager.AddData(d.id, data + at, uint32_t(n), (at / n) % 3 ? QRT_COMMON::kNoTime : t, QRT_COMMON::kNoTime);
    t += 100000;
    at += n;
    uint32_t count = 0;
    int64_t bytes = 0;
    if (buffer->IsReady()) {
      buffer->CountEditUnit(&count, &bytes);
      while (count-- && buffer->PeekFront()) buffer->ReleaseFront(true);
    }
  }
  manager.FlushAll();
  return 0;
}
