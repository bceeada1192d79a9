// Fuzz target over the video decoder stream: the first byte chooses the slice thread count,
// the output order and mode (or reduced resolution) and the feed chunk size; the rest is an MPEG-1/2 elementary
// stream fed through the stream interface, with every announced record and picture fetched
// and a drain at the end. Any out-of-bounds access, hang or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>

#include "stream_driver.h"

namespace {

// Sequence headers above CIF only make inputs slow (frame memory of up to 16384 x 16384):
// such inputs are passed over.
bool small_pictures_only(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 7 < size; ++i) {
    if (data[i] || data[i + 1] || data[i + 2] != 1) continue;
    if (data[i + 3] == 0xB3) {
      const uint32_t w = (uint32_t(data[i + 4]) << 4) | (data[i + 5] >> 4);
      const uint32_t h = (uint32_t(data[i + 5] & 15) << 8) | data[i + 6];
      if (w > 352 || h > 288) return false;
    } else if (data[i + 3] == 0xB5 && (data[i + 4] >> 4) == 1) {
      // sequence extension: size extension bits
      if ((data[i + 5] & 0x01) || (data[i + 6] & 0xE0)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zandu::mpgvdec;
  if (size < 2 || !small_pictures_only(data + 1, size - 1)) return 0;
  const uint8_t options = data[0];
  const int32_t threads = 1 << (options & 3);  // 1, 2, 4 or 8
  uint32_t flags = (options & 4) ? MPEGIN_FLAG_DISPLAY_ORDER : 0;
  uint32_t mode = (options >> 3) & 3;
  if (mode == 3) {
    // Mode 3 would decode I pictures only, as mode 2 does: all pictures at reduced resolution
    // instead.
    mode = 0;
    flags |= 0x1u;  // reduced resolution
  }
  const size_t chunk = size_t(1) << ((options >> 5) * 2);  // 1 to 16384 bytes
  test::StreamDriver d(mpeg_open_video_stream(0, threads), mpeg_fourcc('I', '4', '2', '0'), 352);
  d.set_reduced_output((flags & MPEGIN_FLAG_REDUCED_MASK) != 0);
  d.start(flags, mode);
  d.decode(data + 1, size - 1, {chunk, uint32_t(options) + 1});
  return 0;
}
