// Statistics of level lists as the entropy writers and the bit estimates take them: the
// nonzero count, the length up to the last nonzero level, and the half bits of a list.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace avcenc {

// The number of nonzero levels of v[0..n).
int avcenc_count_nonzero(const int16_t* v, int n);
// The length of v[0..n) up to its last nonzero level (0 for none).
int avcenc_trimmed_length(const int16_t* v, int n);
// The levels of v[0..n) written at `out` up to the last nonzero one, answering their count. All
// n levels are written (those past the count are left over for the next append), so `out`
// needs room for n.
inline int avcenc_put_trimmed(int16_t* out, const int16_t* v, int n) {
  for (int k = 0; k < n; ++k) out[k] = v[k];
  return avcenc_trimmed_length(v, n);
}
// The half bits of n levels (2 · signed Exp-Golomb length + 1 each, 1 for a zero).
int64_t avcenc_levels_half_bits(const int16_t* v, size_t n);

// Four levels a 64-bit word: the top bit of each 16-bit lane set where that level is not zero.
inline uint64_t avcenc_load4(const int16_t* v) {
  uint64_t w;
  std::memcpy(&w, v, sizeof w);
  return w;
}
inline uint64_t avcenc_nonzero_lanes(uint64_t w) {
  constexpr uint64_t kLow = 0x7FFF7FFF7FFF7FFFull, kTop = 0x8000800080008000ull;
  return (((w & kLow) + kLow) | w) & kTop;
}

// The raster slot (y · 4 + x of the 4x4 grid) of 4x4 block k of 8x8 block b8.
inline constexpr int avcenc_luma_slot(int b8, int k) { return 8 * (b8 >> 1) + 4 * (k >> 1) + 2 * (b8 & 1) + (k & 1); }

// The statistics the residual routines hand over with the levels of the blocks they coded.
// For each 4x4 block slot of a macroblock record (raster order of the 4x4 grid) the nonzero
// levels and the length of its list up to the last nonzero level, 0 and 0 for an uncoded
// block; and the half bits of all those trimmed lists together. Under the 8x8 transform slot
// 4·b8 + k (in coding order, mapped to raster) counts the levels of scan positions k, k + 4,
// ... of 8x8 block b8, which are the CAVLC list k whose length it holds; under CABAC the 64
// levels' length is at the block's first slot and the other three lengths are 0.
struct avcenc_level_stats {
  uint8_t count[16];
  uint8_t length[16];
  int32_t half_bits;
};
// The same of one chroma component: entry 0 its DC list, 1 + k AC block k (entries 1..15 of
// the block's list).
struct avcenc_chroma_level_stats {
  uint8_t count[5];
  uint8_t length[5];
  int32_t half_bits;
};

}  // namespace avcenc
