// The sample-processing chain over arbitrary bytes, in every stream kind, plain and in PES:
// the first byte chooses the kind, the PES flag and the formats, the rest is the sample,
// fed in two pieces so that the accumulators carry data between samples.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "L2DecAc3Framing.h"
#include "L2DecByteAccumulator.h"
#include "L2DecPcmStages.h"
#include "L2DecPes.h"
#include "L2DecZaduDododer.h"

namespace {

// What Feed carries from one piece of an input to the next: unconsumed bytes in acc, unpacked
// output in out_acc, and the decoders' state.
struct Chain {
  L2DecByteAccumulator acc, out_acc;
  L2DecAc3Decoder ac3;
  L2DecZaduDododer mpeg;
  L2DecAes3State aes3;
  std::vector<uint8_t> buf = std::vector<uint8_t>(0x80000), mix = std::vector<uint8_t>(0x80000);
};

void Feed(Chain& c, int kind, int sel, const uint8_t* p, size_t n) {
  switch (kind) {
    case 0: {  // AC-3: bursts and decoding
      c.acc.Append(p, n);
      // At most 64 frames are taken per piece; an incomplete frame stays in acc for the next one.
      for (int guard = 0; guard < 64; ++guard) {
        const L2DecAc3Frame f = L2DecAc3NextFrame(c.acc, c.ac3);
        if (f.status != L2DecAc3Frame::kFrame) break;
        // The burst is built before decoding because DecodeFrame swaps the frame's bytes in place.
        L2DecBuildBurst(c.acc.Data(f.offset), f.length, c.buf.data());
        c.ac3.DecodeFrame(c.acc.Data(f.offset), f.length, c.mix.data(), c.mix.size());
        c.acc.Consume(f.offset + f.length);
      }
      break;
    }
    case 1: {  // MPEG audio through the library
      if (!c.mpeg.Exists()) c.mpeg.Create();
      if (!c.mpeg.Started()) {
        // Without a match the piece is dropped, as this kind does not use acc; the next piece
        // searches again.
        if (!c.mpeg.Search(p, n)) break;
        c.mpeg.Start();
      }
      size_t used = 0;
      // Decoding may fill a sixth of buf, which leaves mix six times as large as the mixer's
      // input.
      const size_t w = c.mpeg.Decode(p, n, c.buf.data(), c.buf.size() / 6, &used);
      L2DecMix(c.buf.data(), 16, sel & 1, (sel >> 1) % 20, w / 4, (sel >> 5) % 3, c.mix.data(), c.mix.size());
      break;
    }
    case 2: {  // LPCM
      const int bits[3] = {16, 20, 24}, outs[4] = {8, 16, 24, 32};
      // For example, sel 53 gives 24 bits in (53 % 3 = 2), 16 bits out (13 & 3 = 1) and 4 channels
      // (1 + 3).
      L2DecLpcmState s{bits[sel % 3], outs[(sel >> 2) & 3], 1 + ((sel >> 4) & 7)};
      c.acc.Append(p, n);
      size_t used = 0;
      const size_t w = L2DecLpcmUnpack(s, c.acc.Data(), c.acc.Fill(), c.buf.data(), c.buf.size() / 8, &used);
      c.acc.Consume(used);
      // Bytes become sample times: 800 bytes of 16-bit output in 4 channels are 100.
      L2DecMix(c.buf.data(), s.out_bits, (sel >> 3) % 17, sel % 20, w / (s.out_bits / 8) / s.channels, 0, c.mix.data(),
               c.mix.size());
      break;
    }
    default: {  // AES3
      const int bits[3] = {16, 20, 24};
      c.acc.Append(p, n);
      size_t used = 0;
      const size_t w = L2DecAes3Unpack(c.aes3, 2 * (1 + (sel & 3)), bits[(sel >> 2) % 3], (sel & 0x10) ? 32 : 16,
                                       c.acc.Data(), c.acc.Fill(), c.out_acc.Data(c.out_acc.Fill()),
                                       std::min<size_t>(c.out_acc.Free(), 0x80000), &used);
      c.acc.Consume(std::min(used, c.acc.Fill()));
      // The unpacker wrote straight into the free tail of out_acc; Commit makes those w bytes part
      // of its fill.
      c.out_acc.Commit(w);
      if (c.out_acc.Fill() > 0x4000) c.out_acc.Clear();
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static Chain* chain = new Chain;  // reused: the accumulators are large
  Chain& c = *chain;
  // Everything carried over is reset, so an input's result does not hang on the inputs before it;
  // releasing mpeg makes Feed create, search and start it anew.
  c.acc.Clear();
  c.out_acc.Clear();
  c.ac3.Reset();
  c.aes3.Reset();
  c.mpeg.Release();
  const int kind = data[0] & 3;
  const bool pes = (data[0] & 4) != 0;
  const int sel = data[1];
  const uint8_t* p = data + 2;
  size_t n = size - 2;
  // An odd length gives the extra byte to the second piece: 5 bytes split into 2 and 3.
  const size_t half = n / 2;
  for (int piece = 0; piece < 2; ++piece) {
    const uint8_t* q = piece == 0 ? p : p + half;
    size_t m = piece == 0 ? half : n - half;
    if (pes) {
      // Each half is unwrapped as a packet of its own; a dropped one does not stop the other from
      // being fed.
      const L2DecPesResult r = L2DecUnwrapPes(q, m);
      if (r.kind == L2DecPesKind::kDrop) continue;
      q = r.payload;
      m = r.size;
    }
    Feed(c, kind, sel, q, m);
  }
  return 0;
}
