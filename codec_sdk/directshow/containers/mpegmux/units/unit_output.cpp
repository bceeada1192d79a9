/*
 * Writes a producer's bytes and messages into an input's fifo. Bytes go in as the fifo takes them,
 * with the wait callback deciding whether to go on when it is full.
 */
#include "unit_output.h"

#include <cstdarg>
#include <cstdio>

#include "win32/system.h"

namespace muxmpeg {

bool unit_output::write(const uint8_t* p, size_t n) {
  if (!fifo_) {
    lost_ += n;
    return n == 0;
  }
  uint64_t done = 0;
  while (n > 0) {
    const uint32_t ask = n > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(n);
    const uint32_t took = fifo_->copy_bytes(fifo_, const_cast<uint8_t*>(p), ask);
    written_ += took;
    done += took;
    p += took;
    n -= took;
    if (n == 0) break;
    // Only a take of 0 bytes calls the wait; giving up loses just the n bytes still left.
    if (took == 0 && (!wait_ || !wait_(wait_context_, done, n))) {
      lost_ += n;
      return false;
    }
  }
  return true;
}

void unit_output::send(uint32_t id, void* record, uint32_t size) {
  if (!fifo_) return;
  if (fifo_->auxinfo(fifo_, 0, id, record, size) == -1) refused_ = true;
}

void units_message(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  OutputDebugStringA(line);
}

}  // namespace muxmpeg
