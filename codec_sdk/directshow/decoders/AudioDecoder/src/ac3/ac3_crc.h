// The A/52 CRC (x^16 + x^15 + x^2 + 1) over 16-bit words; a range that ends with its own
// check word gives 0 when it is intact.
#pragma once

#include <cstddef>
#include <cstdint>

namespace l2dec_ac3 {

uint16_t crc16(const uint16_t* words, size_t count, uint16_t crc = 0);
// Word index where crc1's range ends (five eighths of the frame).
inline size_t crc1_end(size_t frame_words) { return (frame_words >> 1) + (frame_words >> 3); }

}  // namespace l2dec_ac3
