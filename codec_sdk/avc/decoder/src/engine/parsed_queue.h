// Macroblocks a picture worker parsed ahead of their reconstruction.
#pragma once

#include <cstring>
#include <vector>

#include "mb_info.h"

namespace zandu::avcdec {

// A frame macroblock of a picture worker's slice that was parsed while the reference lines it
// predicts from were not yet there, kept until they are: what its reconstruction reads of the
// slice context besides the records and the slice's set-up. The slice parses on meanwhile, and
// reconstructs the kept macroblocks in their order.
struct avcdec_parsed_mb {
  int a = 0;  // its address in the slice loop
  int mb_addr = 0, mb_x = 0, mb_y = 0, rec_row = 0;
  uint32_t luma_coded = 0, chroma_coded = 0;
  bool luma_dc_coded = false;
  uint8_t i16_mode = 0;
  int sub_types[4] = {0, 0, 0, 0};
  uint8_t part_lists[4] = {0, 0, 0, 0};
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
  std::memcpy(to.coef, from.coef, sizeof to.coef);
}

// The macroblocks a picture worker's slice keeps, oldest first, in a ring; each worker has
// its own.
class avcdec_parsed_queue {
 public:
  // Empty, with room for `capacity` macroblocks (the memory is kept from slice to slice).
  void begin(int capacity) {
    if (slots_.size() < size_t(capacity)) slots_.resize(size_t(capacity));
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
  // Keeps the macroblock just parsed; its coefficients leave zeros behind for the next one,
  // as its reconstruction would.
  void push(avcdec_slice_ctx& c, int a) {
    avcdec_parsed_mb& k = slots_[(head_ + count_) % capacity_];
    ++count_;
    k.a = a;
    avcdec_copy_mb_state(k, c);
    std::memset(c.coef, 0, sizeof c.coef);
  }
  // Puts the oldest kept macroblock back into the context (whose coefficients are zeros).
  void restore_front(avcdec_slice_ctx& c) const { avcdec_copy_mb_state(c, slots_[head_]); }

 private:
  std::vector<avcdec_parsed_mb> slots_;
  size_t capacity_ = 1, head_ = 0, count_ = 0;
};

}  // namespace zandu::avcdec
