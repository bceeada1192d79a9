// The ring of macroblocks a picture worker parses ahead of their reconstruction: oldest first
// across many turns of the ring, every field reconstruction reads given back as it was kept
// (the levels of every coded block, whichever flags mark it), and the context's coefficients
// left as zeros for the next macroblock's parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "parsed_queue.h"

namespace {

using zandu::avcdec::avcdec_parsed_queue;
using zandu::avcdec::avcdec_slice_ctx;

// A parsed macroblock's state, every field from its number. Its levels stand where a parse
// puts them for its coded flags (a 4x4 block's 16 slots, an 8x8 block's 64, Intra 16x16 DC in
// the first slot of each luma block, chroma DC in the first slot of each of the component's
// blocks), zeros elsewhere.
void parse_into(avcdec_slice_ctx& c, int n) {
  c.mb_addr = n;
  c.mb_x = n % 7;
  c.mb_y = n / 7;
  c.rec_row = n / 7 + 1;
  const bool t8x8 = n % 3 == 0;
  c.luma_coded = t8x8 ? uint32_t(n) & 15 : uint32_t(n * 2654435761u) & 0xFFFF;
  c.chroma_coded = uint32_t(n * 7) & 0x3FF;
  c.luma_dc_coded = n % 5 == 1;
  c.i16_mode = uint8_t(n % 4);
  for (int q = 0; q < 4; ++q) {
    c.sub_types[q] = n + q - 1;
    c.part_lists[q] = uint8_t((n + q) % 4);
  }
  std::fill(c.coef, c.coef + 384, int16_t(0));
  auto level = [&](int i) { c.coef[i] = int16_t(1 + (n * 384 + i) % 30000); };
  for (int k = 0; k < 16; ++k) {
    const bool coded = t8x8 ? (c.luma_coded >> (k / 4)) & 1 : (c.luma_coded >> k) & 1;
    for (int i = 0; i < 16 && coded; ++i) level(16 * k + i);
    if (c.luma_dc_coded) level(16 * k);
  }
  for (int comp = 0; comp < 2; ++comp)
    for (int k = 0; k < 4; ++k) {
      const int base = 256 + 64 * comp + 16 * k;
      for (int i = 0; i < 16 && ((c.chroma_coded >> (4 * comp + k)) & 1); ++i) level(base + i);
      if ((c.chroma_coded >> (8 + comp)) & 1) level(base);
    }
}

void expect_state(const avcdec_slice_ctx& c, int n) {
  avcdec_slice_ctx want;
  parse_into(want, n);
  EXPECT_EQ(c.mb_addr, want.mb_addr);
  EXPECT_EQ(c.mb_x, want.mb_x);
  EXPECT_EQ(c.mb_y, want.mb_y);
  EXPECT_EQ(c.rec_row, want.rec_row);
  EXPECT_EQ(c.luma_coded, want.luma_coded);
  EXPECT_EQ(c.chroma_coded, want.chroma_coded);
  EXPECT_EQ(c.luma_dc_coded, want.luma_dc_coded);
  EXPECT_EQ(c.i16_mode, want.i16_mode);
  EXPECT_TRUE(std::equal(c.sub_types, c.sub_types + 4, want.sub_types));
  EXPECT_TRUE(std::equal(c.part_lists, c.part_lists + 4, want.part_lists));
  EXPECT_TRUE(std::equal(c.coef, c.coef + 384, want.coef)) << "macroblock " << n;
}

TEST(AvcdecParsedQueue, OldestFirstOverManyTurnsWithEveryFieldKept) {
  static avcdec_slice_ctx c;  // large: not on the stack
  avcdec_parsed_queue q;
  for (const int capacity : {1, 5}) {
    q.begin(capacity);
    std::deque<int> model;
    int next = 0;
    // Push until full, then take one or two at a time: the ring wraps many times.
    for (int step = 0; step < 40; ++step) {
      while (!q.full()) {
        parse_into(c, next);
        q.push(c, 1000 + next);
        EXPECT_TRUE(std::all_of(c.coef, c.coef + 384, [](int16_t v) { return v == 0; }));
        model.push_back(next++);
      }
      for (int k = 0; k < 1 + step % 2 && !q.empty(); ++k) {
        ASSERT_EQ(q.front().a, 1000 + model.front());
        q.restore_front(c);
        expect_state(c, model.front());
        std::fill(c.coef, c.coef + 384, int16_t(0));  // as the reconstruction's adds leave them
        q.pop();
        model.pop_front();
      }
    }
    EXPECT_EQ(q.empty(), model.empty());
  }
  // A new slice starts empty, whatever the last one left.
  q.begin(3);
  EXPECT_TRUE(q.empty());
  EXPECT_FALSE(q.full());
}

}  // namespace
