// An input pin's memory: one contiguous block holding the received bytes from the read
// position on, compacted when its free tail is too small and grown (at most three times,
// doubling) when it is full. Every pointer kept into it (queued entries, the scanner's
// positions) is told of each move.
#pragma once

#include <cstdint>
#include <memory>

namespace m2mux {

class IMemoryMoves {
 public:
  virtual ~IMemoryMoves() = default;
  virtual void Shifted(uint32_t bytes) = 0;
  virtual void Rebased(const uint8_t* oldBase, const uint8_t* newBase) = 0;
};

class CMemManager {
 public:
  static constexpr int kMaxGrowths = 3;
  explicit CMemManager(IMemoryMoves& moves) : moves(moves) {}
  virtual ~CMemManager() = default;
  CMemManager(const CMemManager&) = delete;
  CMemManager& operator=(const CMemManager&) = delete;

  // 0 (S_OK), or E_FAIL when the block cannot be had.
  long Init(int32_t size);
  // Appends n bytes; false (nothing copied) when they do not fit.
  bool Write(const uint8_t* source, int32_t n);
  void Compact();
  // 0 after a growth, 1 when no growth is left or the larger block cannot be had.
  int Grow();
  // Whether n bytes could ever fit, however the block grows.
  bool CouldEverHold(int64_t n) const;
  bool Release(uint32_t n);
  void Reset();

  int32_t Count() const { return count; }
  int32_t Capacity() const { return capacity; }
  int Growths() const { return growths; }
  uint8_t* Base() const { return base.get(); }
  uint8_t* ReadPos() const { return read; }
  uint8_t* End() const { return read + count; }
  uint8_t*& ScanPos() { return scan; }
  uint64_t BytesSent() const { return sent; }

 private:
  IMemoryMoves& moves;
  std::unique_ptr<uint8_t[]> base;
  int32_t count = 0;
  int32_t capacity = 0;
  uint8_t* scan = nullptr;
  uint8_t* read = nullptr;
  float factors[kMaxGrowths] = {2.0f, 2.0f, 2.0f};
  int growths = 0;
  uint64_t sent = 0;
};

}  // namespace m2mux
