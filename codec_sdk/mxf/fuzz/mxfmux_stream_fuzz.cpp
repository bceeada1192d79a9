// Stream mode driven by arbitrary operations: bytes written into one to three pushed fifos,
// video and audio announcements of any count, AES3 stream headers of any layout, then Done.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "mxfmux.h"

namespace {

struct NullOutput {
  bufstream bs{};
  NullOutput() {
    bs.copy_bytes = [](bufstream*, uint8_t*, uint32_t n) -> uint32_t { return n; };
    bs.auxinfo = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int32_t { return 0; };
    bs.direction = 1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int inputs = 1 + data[0] % 3;
  const bool p2 = data[0] & 4;
  ++data, --size;
  mxf_m_settings s;
  mxfMuxDefaults(&s, p2 ? 100 : 32);
  mxf_mux_instance* m = mxfMuxNew(nullptr, &s);
  if (!m) return 0;
  NullOutput out[3];
  fifo_bufstream* fifo[3] = {};
  for (int i = 0; i < (p2 ? inputs : 1); ++i) mxfMuxAddOutputStream(m, 0, &out[i].bs);
  for (int i = 0; i < inputs; ++i) {
    fifo[i] = open_bufstream_fifo(1 << 18, 65537);
    if (fifo[i]) mxfMuxAddInputStream(m, 0, &fifo[i]->read_end);
  }
  while (size >= 3) {
    const uint8_t op = data[0];
    fifo_bufstream* f = fifo[(op >> 2) % inputs];
    const uint32_t arg = uint32_t(data[1]) | uint32_t(data[2]) << 8;
    data += 3, size -= 3;
    if (!f) continue;
    bufstream* w = &f->write_end;
    switch (op & 3) {
      case 0: {  // write bytes
        const size_t n = std::min<size_t>(arg & 0xFFF, size);
        w->copy_bytes(w, const_cast<uint8_t*>(data), uint32_t(n));
        data += n, size -= n;
        break;
      }
      case 1: {  // a video unit of any count
        uint32_t count = arg << (op >> 6);
        w->auxinfo(w, 0, 0xF0001, &count, 4);
        break;
      }
      case 2: {  // audio of any count
        uint32_t count = arg << (op >> 6);
        w->auxinfo(w, 0, 0xF0002, &count, 4);
        break;
      }
      default: {  // an AES3 header of the argument's layout, announced
        uint8_t header[8] = {'A', 'E', 'S', '3', uint8_t(arg), uint8_t(arg >> 8), 0, 0};
        if (op & 0x40) header[4] = 12;
        w->copy_bytes(w, header, 8);
        uint32_t count = 8;
        w->auxinfo(w, 0, 0xF0002, &count, 4);
        break;
      }
    }
  }
  mxfMuxDone(m, 0);
  mxfMuxFree(m);
  for (fifo_bufstream* f : fifo)
    if (f) close_bufstream_fifo(f);
  return 0;
}
