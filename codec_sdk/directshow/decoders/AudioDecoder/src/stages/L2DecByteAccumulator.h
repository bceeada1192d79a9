// A fixed byte store with a fill count: the filter's input accumulator (AC-3 framing, LPCM
// and AES3 input) and its AES3 output accumulator. Nothing is allocated after construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class L2DecByteAccumulator {
 public:
  static constexpr size_t kCapacity = 2000000;
  L2DecByteAccumulator() : data_(new uint8_t[kCapacity]) {}
  // Copies at most the free space; returns the count copied (0 for null or empty data).
  size_t Append(const uint8_t* p, size_t n);
  // Removes n bytes from the front; false (and nothing removed) when n exceeds the fill.
  bool Consume(size_t n);
  // Counts `n` bytes written in place behind the fill (at most the free space).
  void Commit(size_t n) { fill_ += n < Free() ? n : Free(); }
  size_t Fill() const { return fill_; }
  size_t Free() const { return kCapacity - fill_; }
  void Clear() { fill_ = 0; }
  // Pointer at an offset below the capacity (null beyond it).
  uint8_t* Data(size_t offset = 0) { return offset < kCapacity ? data_.get() + offset : nullptr; }
  const uint8_t* Data(size_t offset = 0) const { return offset < kCapacity ? data_.get() + offset : nullptr; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t fill_ = 0;
};
