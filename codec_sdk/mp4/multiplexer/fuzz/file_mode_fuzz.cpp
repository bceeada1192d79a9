// File mode over any bytes: the first byte chooses the file kind (Motion JPEG 2000 with its top
// bit), player mode, interleave and parser option, the second where the rest is cut into two
// inputs (0: one input). The corpus holds small H.264, MPEG-4 visual, H.263, MPEG-2 video,
// JPEG 2000, AAC, MPEG audio, AMR, WAV and LPCM streams for the mutations to start from.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../tests/memory_streams.h"
#include "mp4mux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t control = data[0];
  const size_t cut = size_t(data[1]) * (size - 2) / 256;
  data += 2;
  size -= 2;
  mp4_m_settings s = mp4mux_test::FuzzSettings(control);
  if (control & 0x80) s.format_type = MP4MUX_FORMAT_MJ2;
  mp4mux_instance* m = mp4MuxNew(nullptr, &s);
  if (!m) return 0;
  mp4mux_test::MemoryOutput out;
  std::vector<mp4mux_test::MemoryInput*> inputs;
  if (cut) {
    inputs.push_back(new mp4mux_test::MemoryInput(std::vector<uint8_t>(data, data + cut)));
    inputs.push_back(new mp4mux_test::MemoryInput(std::vector<uint8_t>(data + cut, data + size)));
  } else {
    inputs.push_back(new mp4mux_test::MemoryInput(std::vector<uint8_t>(data, data + size)));
  }
  int r = mp4MuxInitFileBS(m, 0, &out.bs);
  for (auto* in : inputs)
    if (!r) r = mp4MuxAddFileBS(m, 0, &in->bs);
  if (!r) r = mp4Mux(m);
  mp4MuxDone(m, r != 0);
  mp4MuxFree(m);
  for (auto* in : inputs) delete in;
  return 0;
}
