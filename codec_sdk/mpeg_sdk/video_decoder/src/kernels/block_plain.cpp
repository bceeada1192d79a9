// Plain forms of the block output kernels: store, add and clear of coefficient blocks.
#include <algorithm>
#include <cstring>

#include "kernels_internal.h"

namespace zandu::mpgvdec::detail {
namespace {

// Takes int so that sums outside the byte range arrive whole: 250 + 20 becomes 255, where a plain
// cast would give 14.
inline uint8_t clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// W limits only the columns written. Rows of the block stay 8 coefficients apart, so the 4-wide
// form uses columns 0..3 and skips the rest.
template <int W>
void store_c(const int16_t* block, uint8_t* dst, int32_t stride) {
  for (int r = 0; r < 8; ++r, dst += stride)
    for (int c = 0; c < W; ++c) dst[c] = clamp255(block[8 * r + c]);
}

template <int W>
void add_c(const int16_t* block, uint8_t* dst, int32_t stride) {
  for (int r = 0; r < 8; ++r, dst += stride)
    for (int c = 0; c < W; ++c) dst[c] = clamp255(dst[c] + block[8 * r + c]);
}

// The two blocks lie back to back, so column 4 of row r comes from block[64 + 8 * r], the second
// block's column 0.
void store_pair_4x8_c(const int16_t* block, uint8_t* dst, int32_t stride) {
  for (int r = 0; r < 8; ++r, dst += stride)
    for (int c = 0; c < 8; ++c) dst[c] = clamp255(c < 4 ? block[8 * r + c] : block[64 + 8 * r + c - 4]);
}

void clear_c(int16_t* block) { std::memset(block, 0, 64 * sizeof(int16_t)); }

}  // namespace

void block_fill_plain(block_kernels* k) {
  k->store_8x8 = store_c<8>;
  k->add_8x8 = add_c<8>;
  k->clear = clear_c;
  k->store_pair_4x8 = store_pair_4x8_c;
  k->store_4x8 = store_c<4>;
  k->add_4x8 = add_c<4>;
}

}  // namespace zandu::mpgvdec::detail
