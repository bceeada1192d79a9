// PES unwrapping of one input sample: a pack header and its stuffing are skipped, the first
// private stream 1 or MPEG audio PES header is found and its payload located. Every read is
// bounded by the sample.
#pragma once

#include <cstddef>
#include <cstdint>

enum class L2DecPesKind {
  kNone,        // no PES header: the data is used unchanged
  kAc3,         // private stream 1, sub-stream 0x80..0x87 (payload after the 4-byte sub-header)
  kLpcm,        // private stream 1, sub-stream 0xA0..0xA7 (payload after the 7-byte sub-header)
  kMpegAudio,   // stream 0xC0..0xDF
  kDrop         // another stream, or a header that does not fit in the sample
};

struct L2DecPesResult {
  L2DecPesKind kind = L2DecPesKind::kNone;
  const uint8_t* payload = nullptr;  // for kAc3 and kLpcm behind the sub-stream header
  size_t size = 0;
  // LPCM: from header byte 5.
  int lpcm_channels = 0, lpcm_rate = 0, lpcm_bits = 0;
};

L2DecPesResult L2DecUnwrapPes(const uint8_t* data, size_t size);
