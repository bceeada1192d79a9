// Fuzz target over the bit reader and writer and the emulation-byte copy: the first bytes
// choose the emulation flag and a sequence of reads; the rest is the range (a copy of
// exactly its size, so any read outside it is found).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "spl/bitstream.h"
#include "spl/parser_base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const uint8_t mode = data[0];
  const uint8_t* ops = data + 1;  // 8 operation bytes
  std::vector<uint8_t> range(data + 9, data + size);
  SPL::BitstreamReader br(mode & 1);
  br.Init(range.data(), uint32_t(range.size()));
  uint64_t sink = 0;
  for (int round = 0; round < 64 && !br.HasRunOut(); ++round) {
    const uint8_t op = ops[round & 7] + uint8_t(round);
    const uint32_t n = op % 33;
    switch ((op >> 5) & 7) {
      case 0: sink += br.Peek(n); break;
      case 1: br.Skip(n); break;
      case 2: sink += br.ReadUE(); break;
      case 3: sink += uint32_t(br.ReadSE()); break;
      default: sink += br.Read(n); break;
    }
    sink += br.GetBytesConsumed() + br.GetBytesLoaded();
  }
  std::vector<uint8_t> out(mode >> 2);
  sink += SPL::RemoveEmulationBytes(range.data(), uint32_t(range.size()), out.data(), uint32_t(out.size()));
  SPL::BitstreamWriter w;
  w.Init(out.data(), uint32_t(out.size()));
  for (size_t i = 0; i < range.size() && i < 64; ++i) {
    const uint8_t v = range[i];
    switch (v & 7) {
      case 0: w.PutByte(v); break;
      case 1: w.PutBits(uint64_t(v) * 0x9E3779B97F4A7C15ull, v >> 2); break;
      case 2: w.PutWord16(uint16_t(v * 257)); break;
      case 3: w.Fill(v, v); break;
      case 4: w.SkipBits(v); break;
      case 5: w.SetPosition(v >> 3); break;
      case 6: w.PutBytes(range.data(), uint32_t(range.size() < v ? range.size() : v)); break;
      default: w.SkipBytes(v >> 4); break;
    }
  }
  return int(sink & 0);
}
