// AC-3 framing over the input accumulator and the IEC 61937 burst of one frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "L2DecAc3Decoder.h"
#include "L2DecByteAccumulator.h"

// The frame found at the front of the accumulator.
struct L2DecAc3Frame {
  enum Status { kNeedMore, kBadHeader, kFrame } status = kNeedMore;
  size_t offset = 0;  // of the sync word
  size_t length = 0;  // bytes
  L2DecAc3HeaderInfo info;
};

// Looks for the next frame: a sync search (without one only the last byte is kept, since it
// may be the first of a sync word), then the header check of the ten words there through the
// decoder; kFrame once the whole frame is held. A bad header empties the accumulator.
L2DecAc3Frame L2DecAc3NextFrame(L2DecByteAccumulator& acc, L2DecAc3Decoder& decoder);

// One 6144-byte burst: preamble words Pa 0xF872, Pb 0x4E1F, Pc 0x0001, Pd = frame bits, then
// the frame with the bytes of each 16-bit word swapped, zero-padded. Returns 6144, or 0 when
// the frame does not fit.
constexpr size_t kL2DecBurstBytes = 6144;
size_t L2DecBuildBurst(const uint8_t* frame, size_t length, uint8_t* out);
