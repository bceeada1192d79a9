#include "BitFieldHelper.h"

#include <cstdio>

#include "ZDDebugLog.h"

std::string BitFieldHelper::MakeBitField(const std::vector<uint32_t>& bitIndices, bool compress) {
  uint32_t largestID = 0;
  for (size_t i = 0; i < bitIndices.size(); ++i) {
    ZDASSERT(largestID!=bitIndices[i]);
    if (bitIndices[i] > largestID) largestID = bitIndices[i];
  }
  ZDASSERT(largestID);
  std::vector<uint32_t> words(largestID == 0 ? 1 : (static_cast<uint64_t>(largestID) + 31) / 32, 0);
  for (uint32_t index : bitIndices) {
    if (index == 0) continue;  // 1-based: index 0 names no bit
    uint32_t w = (index - 1) / 32, b = index - 32 * w;
    words[w] |= 1u << (32 - b);
  }
  std::string text;
  for (uint32_t word : words) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", word);
    text += digits;
  }
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!compress) return text;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '0') {
      out += text[i++];
      continue;
    }
    size_t j = i;
    while (j < text.size() && text[j] == '0') ++j;
    size_t run = j - i;
    if (run <= 5) {
      out.append(run, '0');
    } else {
      char hex[20];
      std::snprintf(hex, sizeof hex, "z%zxz", run);
      out += hex;
    }
    i = j;
  }
  return out;
}
