// Macroblocks a picture worker parsed ahead of their reconstruction.
#pragma once

#include <cstring>
#include <memory>

#include "mb_info.h"

namespace zandu::avcdec {

// A frame macroblock of a picture worker's slice that was parsed while the reference lines it
// predicts from were not yet there, kept until they are: what its reconstruction reads of the
// slice context besides the records and the slice's set-up. The slice parses on meanwhile, and
// reconstructs the kept macroblocks in their order.
// Every field is written when the macroblock is kept (no initialisers: a ring's slots are
// touched only as far as it fills).
struct avcdec_parsed_mb {
  int a;  // its address in the slice loop
  int mb_addr, mb_x, mb_y, rec_row;
  uint32_t luma_coded, chroma_coded;
  bool luma_dc_coded;
  uint8_t i16_mode;
  int sub_types[4];
  uint8_t part_lists[4];
  alignas(16) int16_t coef[384];
};

// The fields a kept macroblock and the slice context both hold, from one to the other.
template <class To, class From>
void avcdec_copy_mb_state(To& to, const From& from) {
  to.mb_addr = from.mb_addr;
  to.mb_x = from.mb_x;
  to.mb_y = from.mb_y;
  to.rec_row = from.rec_row;
  to.luma_coded = from.luma_coded;
  to.chroma_coded = from.chroma_coded;
  to.luma_dc_coded = from.luma_dc_coded;
  to.i16_mode = from.i16_mode;
  std::memcpy(to.sub_types, from.sub_types, sizeof to.sub_types);
  std::memcpy(to.part_lists, from.part_lists, sizeof to.part_lists);
}

// The parts of the coefficient slots that may hold levels, by the coded flags: bit q for luma
// quadrant q (64 slots: an 8x8 block or four 4x4 blocks; every quadrant once Intra 16x16 DC is
// coded), bit 4 for Cb and bit 5 for Cr. The other parts hold zeros.
inline unsigned avcdec_coded_parts(uint32_t luma_coded, bool luma_dc_coded, uint32_t chroma_coded) {
  unsigned parts = luma_dc_coded ? 15u : 0u;
  for (int q = 0; q < 4; ++q)
    if (((luma_coded >> (4 * q)) & 15) || ((luma_coded >> q) & 1)) parts |= 1u << q;
  if (chroma_coded & 0x10f) parts |= 16;
  if (chroma_coded & 0x2f0) parts |= 32;
  return parts;
}

// Copies, or clears, the 64 slots of each part in `parts` (16-byte moves: the compiler makes a
// copy of the whole slots a `rep movs`, whose start-up costs more than the moves).
inline void avcdec_copy_parts(int16_t* to, const int16_t* from, unsigned parts) {
  using v16 = char __attribute__((vector_size(16)));
  for (; parts; parts &= parts - 1) {
    const int at = 64 * __builtin_ctz(parts);
    for (int k = 0; k < 8; ++k) {
      v16 v;
      std::memcpy(&v, from + at + 8 * k, 16);
      std::memcpy(to + at + 8 * k, &v, 16);
    }
  }
}
inline void avcdec_clear_parts(int16_t* slots, unsigned parts) {
  for (; parts; parts &= parts - 1) avcdec_zero<64 * sizeof(int16_t)>(slots + 64 * __builtin_ctz(parts));
}

// Keeps the macroblock just parsed in `k` (at address `a` of the slice loop); its coefficients
// leave zeros behind for the next one, as its reconstruction would.
inline void avcdec_keep_mb(avcdec_parsed_mb& k, avcdec_slice_ctx& c, int a) {
  k.a = a;
  avcdec_copy_mb_state(k, c);
  const unsigned parts = avcdec_coded_parts(c.luma_coded, c.luma_dc_coded, c.chroma_coded);
  avcdec_copy_parts(k.coef, c.coef, parts);
  avcdec_clear_parts(c.coef, parts);
}
// Puts a kept macroblock back into the context (whose coefficients are zeros).
inline void avcdec_restore_mb(avcdec_slice_ctx& c, const avcdec_parsed_mb& k) {
  avcdec_copy_mb_state(c, k);
  avcdec_copy_parts(c.coef, k.coef, avcdec_coded_parts(k.luma_coded, k.luma_dc_coded, k.chroma_coded));
}

// The macroblocks a picture worker's slice keeps, oldest first, in a ring; each worker has
// its own, on cache lines of its own (the engine keeps them in one array, and a worker moves
// its ring's head and count at every macroblock).
class alignas(64) avcdec_parsed_queue {
 public:
  // Empty, with room for `capacity` macroblocks (the memory is kept from slice to slice).
  void begin(int capacity) {
    if (allocated_ < size_t(capacity)) {
      slots_.reset(new avcdec_parsed_mb[size_t(capacity)]);
      allocated_ = size_t(capacity);
    }
    capacity_ = size_t(capacity);
    head_ = count_ = 0;
  }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == capacity_; }
  const avcdec_parsed_mb& front() const { return slots_[head_]; }
  void pop() {
    head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
    --count_;
  }
  // Keeps the macroblock just parsed (avcdec_keep_mb).
  void push(avcdec_slice_ctx& c, int a) {
    avcdec_keep_mb(slots_[(head_ + count_) % capacity_], c, a);
    ++count_;
  }
  // Puts the oldest kept macroblock back into the context.
  void restore_front(avcdec_slice_ctx& c) const { avcdec_restore_mb(c, slots_[head_]); }

 private:
  std::unique_ptr<avcdec_parsed_mb[]> slots_;
  size_t allocated_ = 0, capacity_ = 1, head_ = 0, count_ = 0;
};

}  // namespace zandu::avcdec
