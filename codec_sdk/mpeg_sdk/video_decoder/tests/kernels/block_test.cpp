// Block output kernels: clamping, saturation and which pixels and values they touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "vdec_kernels.h"

namespace {

using namespace zandu::mpgvdec;

// Every test loops over both tables, so the plain code and the table picked by block_kernels_for()
// must meet the same expected values.
const block_kernels* forms[] = {&block_kernels_plain(), &block_kernels_for()};

// Holds two 8x8 blocks one after the other, because store_pair_4x8 reads its right half from v +
// 64. The other kernels use the first 64 values.
struct alignas(16) coefficient_buffer {
  int16_t v[128];
};

TEST(BlockOutput, StoreClampsToPixelRange) {
  const struct {
    int16_t in;
    uint8_t out;
  } cases[] = {{-1, 0}, {256, 255}, {-32768, 0}, {32767, 255}, {0, 0}, {255, 255}, {100, 100}};
  for (const block_kernels* k : forms) {
    for (const auto& c : cases) {
      coefficient_buffer b;
      std::fill(b.v, b.v + 128, c.in);
      uint8_t pix[8 * 16];
      for (auto store : {k->store_8x8, k->store_4x8, k->store_pair_4x8}) {
        // 77 is none of the expected outputs, so a pixel the kernel fails to write cannot pass by
        // chance.
        std::memset(pix, 77, sizeof pix);
        store(b.v, pix, 16);
        EXPECT_EQ(pix[0], c.out) << c.in;
        // Row 7, column 3 is the last pixel that the four-column store writes, so one check fits
        // all three kernels.
        EXPECT_EQ(pix[7 * 16 + 3], c.out) << c.in;
      }
    }
  }
}

TEST(BlockOutput, AddSaturates) {
  const struct {
    uint8_t pixel;
    int16_t residual;
    uint8_t out;
  } cases[] = {{250, 10, 255}, {5, -10, 0}, {200, 32767, 255}, {0, -32768, 0}, {255, -32768, 0}, {100, -1, 99}};
  // The case 200 + 32767 = 32967 does not fit in int16_t. A sum that wrapped in 16 bits would turn
  // negative and clamp to 0 instead of 255.
  for (const block_kernels* k : forms) {
    for (const auto& c : cases) {
      coefficient_buffer b;
      std::fill(b.v, b.v + 128, c.residual);
      for (auto add : {k->add_8x8, k->add_4x8}) {
        uint8_t pix[8 * 8];
        std::memset(pix, c.pixel, sizeof pix);
        add(b.v, pix, 8);
        EXPECT_EQ(pix[0], c.out);
        EXPECT_EQ(pix[7 * 8 + 3], c.out);
      }
    }
  }
}

TEST(BlockOutput, StorePairTakesColumnsFromBothBlocks) {
  for (const block_kernels* k : forms) {
    coefficient_buffer b;
    // 999 would clamp to 255, a value found nowhere in the expected output, so a read from the
    // wrong columns of the first block shows up.
    for (int i = 0; i < 64; ++i) b.v[i] = static_cast<int16_t>(i % 8 < 4 ? i : 999);  // columns 4..7 never shown
    for (int i = 0; i < 64; ++i) b.v[64 + i] = static_cast<int16_t>(100 + i);
    uint8_t pix[8 * 12];
    std::memset(pix, 1, sizeof pix);
    k->store_pair_4x8(b.v, pix, 12);
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 4; ++c) EXPECT_EQ(pix[r * 12 + c], 8 * r + c);
      // Row 2, column 5 must hold 100 + 16 + 1 = 117, which is b.v[64 + 17]: the right half starts
      // at column 0 of the second block. The largest input is 163, so clamping hides nothing.
      for (int c = 4; c < 8; ++c) EXPECT_EQ(pix[r * 12 + c], 100 + 8 * r + c - 4);
      for (int c = 8; c < 12; ++c) EXPECT_EQ(pix[r * 12 + c], 1) << "wrote past column 7";
    }
  }
}

TEST(BlockOutput, FourColumnKernelsLeaveColumnsFourToSevenAlone) {
  for (const block_kernels* k : forms) {
    coefficient_buffer b;
    std::fill(b.v, b.v + 128, int16_t{9});
    // A stray store would leave 9 and a stray add 59, both different from the 50 already there.
    for (auto f : {k->store_4x8, k->add_4x8}) {
      uint8_t pix[8 * 8];
      std::memset(pix, 50, sizeof pix);
      f(b.v, pix, 8);
      for (int r = 0; r < 8; ++r)
        for (int c = 4; c < 8; ++c) EXPECT_EQ(pix[r * 8 + c], 50);
    }
  }
}

TEST(BlockOutput, ClearZeroesExactlyOneBlock) {
  for (const block_kernels* k : forms) {
    coefficient_buffer b;
    std::fill(b.v, b.v + 128, int16_t{-5});
    k->clear(b.v);
    EXPECT_TRUE(std::all_of(b.v, b.v + 64, [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(b.v + 64, b.v + 128, [](int16_t v) { return v == -5; }));
    std::fill(b.v, b.v + 128, int16_t{-5});
    // Clearing the second block shows that nothing in front of the given pointer is written; the
    // first half of the test covers the values behind the block.
    k->clear(b.v + 64);
    EXPECT_TRUE(std::all_of(b.v, b.v + 64, [](int16_t v) { return v == -5; }));
    EXPECT_TRUE(std::all_of(b.v + 64, b.v + 128, [](int16_t v) { return v == 0; }));
  }
}

}  // namespace
