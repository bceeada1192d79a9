// Drives the byte stream's readers over arbitrary data: the first bytes choose the readers,
// the rest is the data read. No read may pass the data, whatever the order of calls.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t ops = data[0] % 32;
  if (size < 1 + ops) return 0;
  const uint8_t* program = data + 1;
  const uint8_t* payload = data + 1 + ops;
  const size_t payload_size = size - 1 - ops;
  for (int build = 0; build < 2; ++build) {
    CMP4BaseStream mp4;
    QRT_COMMON::STREAMS::CBaseStream mxf;
    CMP4BaseStream& s = build ? static_cast<CMP4BaseStream&>(mxf) : mp4;
    if (s.AttachMemory(payload, payload_size) != 0) return 0;
    std::vector<uint8_t> out(64);
    for (size_t i = 0; i < ops; ++i) {
      const uint8_t op = program[i];
      uint8_t u8 = 0;
      uint16_t u16 = 0;
      uint32_t u32 = 0;
      uint64_t u64 = 0;
      float f = 0;
      switch (op % 10) {
        case 0: s.ReadU8(&u8); break;
        case 1: s.ReadU16(&u16); break;
        case 2: s.ReadU24(&u32); break;
        case 3: s.ReadU32(&u32); break;
        case 4: s.ReadU64(&u64); break;
        case 5: s.ReadFixed16_16(&f); break;
        case 6: s.ReadBits(1 + (op >> 4) % 32, &u32); break;
        case 7: s.ReadBit(&u8); break;
        case 8: s.Read(out.data(), (op >> 4) * 4, (op >> 6) ? op : 0); break;
        case 9: s.Read(nullptr, op >> 4, 0); break;
      }
    }
    // The write side: a small buffer that writes may not pass.
    if (s.InitWriteBuffer(payload_size % 64) == 0) {
      for (size_t i = 0; i < ops; ++i) {
        if (program[i] & 1) {
          s.WriteU32(program[i]);
        } else {
          s.WriteBits(program[i] % 33, program[i]);
        }
      }
      s.ByteAlign();
    }
  }
  return 0;
}
