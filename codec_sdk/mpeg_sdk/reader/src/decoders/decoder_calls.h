// Small calls every stage that drives a decoder shares: FourCC codes and the auxinfo slot.
#pragma once

#include <stdint.h>

#include "bufstream.h"

constexpr uint32_t fourcc(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

inline bool planar_fourcc(uint32_t code) { return code == fourcc("I420") || code == fourcc("YV12"); }

// The decoder's answer to an auxinfo request; `missing` without a decoder or slot.
inline int32_t decoder_aux(bufstream* b, uint32_t offs, uint32_t id, void* ptr = nullptr, uint32_t size = 0,
                           int32_t missing = -1) {
  return b && b->auxinfo ? b->auxinfo(b, offs, id, ptr, size) : missing;
}
