// Sets of 1-based indices as compact hexadecimal text: index 1 is the most significant bit of
// the first 32-bit word; trailing zeros are dropped and, compressed, runs of six or more zeros
// become "z<run length in hex>z".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BitFieldHelper {
 public:
  static std::string MakeBitField(const std::vector<uint32_t>& bitIndices, bool compress);
};
