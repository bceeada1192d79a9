// File mode over arbitrary inputs: one to three caller-owned inputs in memory, XDCAM or P2,
// through mxfMux and mxfMuxDone into outputs that take appends and patches.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "mxfmux.h"

namespace {

// Runs a complete file-mode job on fuzz bytes held in memory and traps when a patch reaches past
// what was appended. The first byte picks the input count and the profile, and two-byte lengths
// split the rest between the inputs. Both stream types store their own address in bs.state, so
// they must stay where they were constructed.
struct MemoryInput {
  bufstream bs{};
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0;
  MemoryInput() {
    bs.bytes_available = [](bufstream* s) -> uint32_t {
      auto* m = static_cast<MemoryInput*>(s->state);
      return uint32_t(std::min<size_t>(m->size - m->at, 0xFFFFFFFFu));
    };
    bs.request = [](bufstream* s, uint32_t n) -> uint8_t* {
      auto* m = static_cast<MemoryInput*>(s->state);
      // All or nothing: a request beyond the remaining bytes gets null, which sends
      // feed_file_input to its tail path. The position moves only in confirm.
      return n && m->size - m->at >= n ? const_cast<uint8_t*>(m->data + m->at) : nullptr;
    };
    bs.confirm = [](bufstream* s, uint32_t n) -> uint32_t {
      static_cast<MemoryInput*>(s->state)->at += n;
      return n;
    };
    bs.state = this;
  }
};

// Drops the data and keeps just the appended size, which is all the patch check needs.
struct SizedOutput {
  bufstream bs{};
  uint64_t size = 0;
  SizedOutput() {
    bs.copy_bytes = [](bufstream* s, uint8_t*, uint32_t n) -> uint32_t {
      static_cast<SizedOutput*>(s->state)->size += n;
      return n;
    };
    bs.auxinfo = [](bufstream* s, uint32_t, uint32_t id, void* p, uint32_t size) -> int32_t {
      if (id != BS_AUX_PATCH || size != sizeof(mux_patch)) return 0;
      const auto* patch = static_cast<const mux_patch*>(p);
      // Patches lie inside what was appended.
      if (patch->position + patch->length > static_cast<SizedOutput*>(s->state)->size) __builtin_trap();
      return 0;
    };
    bs.direction = 1;
    bs.state = this;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // A first byte of 5 gives 1 + 5 % 3 = 3 inputs and, as bit 2 is set, P2.
  const int inputs = 1 + data[0] % 3;
  const bool p2 = data[0] & 4;
  ++data, --size;
  MemoryInput in[3];
  SizedOutput out[3];
  for (int i = 0; i < inputs; ++i) {
    size_t n = size;
    if (i + 1 < inputs && size >= 2) {
      // Little-endian length, capped by what follows it: bytes 0x10 0x01 ask for 272. The last
      // input has no length and takes the rest.
      n = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
      data += 2, size -= 2;
    }
    in[i].data = data, in[i].size = n;
    data += n, size -= n;
  }
  mxf_m_settings s;
  mxfMuxDefaults(&s, p2 ? 100 : 32);
  mxf_mux_instance* m = mxfMuxNew(nullptr, &s);
  if (!m) return 0;
  for (int i = 0; i < inputs; ++i) mxfMuxAddInputFileBS(m, 0, &in[i].bs);
  for (int i = 0; i < (p2 ? inputs : 1); ++i) mxfMuxAddOutputFileBS(m, 0, &out[i].bs);
  mxfMux(m);
  mxfMuxDone(m, 0);
  mxfMuxFree(m);
  return 0;
}
