// Start-code search of the MPEG video bit reader.
#include "mpeg_video_bitreader.h"

namespace zandu::mpgv {

// Searches from the byte position for 00 00 01 xx and returns it as 0x1xx with current on its
// first zero; on -1 at most four trailing bytes stay unread.
int32_t mpeg_bit_reader::next_start_code() {
  const uint8_t* p = byte_position();
  if (p < start) p = start;
  window = 0;
  count = 0;
  if (p >= end || end - p < 4) {
    current = p < end ? p : end;
    return -1;
  }
  uint32_t v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  while ((v & 0xFFFFFF00u) != 0x100u && p + 4 < end) {
    v = (v << 8) | p[4];
    ++p;
  }
  current = p;
  return (v & 0xFFFFFF00u) == 0x100u ? int32_t(v) : -1;
}

}  // namespace zandu::mpgv
