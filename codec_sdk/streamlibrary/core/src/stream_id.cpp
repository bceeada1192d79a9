/*
 * Turns a stream identifier into readable text: program and PID for transport streams, program and
 * stream id otherwise, with the sub-stream id added when it is nonzero.
 */
#include "spl/stream_id.h"

#include <cstdio>

namespace SPL {

int StreamID::Format(char* buffer) const {
  // The caller's buffer must hold 260 bytes, since this bound is assumed and not passed in.
  constexpr size_t kSize = 260;
  int n;
  if (transport)
    n = std::snprintf(buffer, kSize, "Prog %d, PID %d", int(programNumber), int(pid));
  else if (subStreamId == 0)
    n = std::snprintf(buffer, kSize, "Prog %d, SID %d", int(programNumber), int(streamId));
  else
    n = std::snprintf(buffer, kSize, "Prog %d, SID %d, SubSID %d", int(programNumber), int(streamId), int(subStreamId));
  return n < 0 ? 0 : n;
}

}  // namespace SPL
