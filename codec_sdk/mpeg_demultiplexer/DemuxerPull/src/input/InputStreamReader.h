// Random-access reads of the input for the data parser and navigation: fills the stream parser
// library's buffers from a stored read position through the upstream IAsyncReader (which the
// input pin holds; no reference is counted here). No lock: its users take turns.
#pragma once

#include <cstdint>

#include "dshow/base.h"
#include "spl/buffers.h"

namespace DMX {

class InputStreamReader {
 public:
  explicit InputStreamReader(IAsyncReader* reader) : m_pReader(reader) {}
  virtual ~InputStreamReader() = default;

  int64_t GetTotalLength();      // 0 when Length fails
  int64_t GetAvailableLength();  // 0 when Length fails
  int64_t GetPosition() const { return m_llPosition; }
  // Refuses the undefined position 0x7FFFFFFFFFFFFFFF (false, the position kept).
  bool SetPosition(int64_t position);
  // Reads up to `count` bytes (at most the buffer's free space) at the position into the buffer
  // and commits exactly the bytes that were read; S_FALSE when the input ended (fewer, or none,
  // were there) or `count` is 0. A failure of the reader is reported and returned with nothing
  // committed.
  HRESULT SyncRead(SPL::BaseBuffer* buffer, uint32_t count, uint32_t* read = nullptr);
  // The same read into a buffer that holds up to `limit` bytes but takes its memory as the
  // reads need it: `count` is cut to `limit` less the bytes before the write position (where a
  // buffer of `limit` bytes would cut it), and the block grows (doubling, the bytes and their
  // positions kept) to hold what is read. A read within the available length is one read, as
  // into the whole buffer; past it (where an input still being written may bring more) the
  // bytes come in steps (the block's free space, then 64 KB) for as long as each step fills.
  // E_OUTOFMEMORY when the block cannot grow; a failing read returns its error with the steps
  // before it committed.
  HRESULT SyncReadGrowing(SPL::BufferSequential* buffer, uint32_t limit, uint32_t count, uint32_t* read = nullptr);
  // The free space a buffer of `limit` bytes would have behind the write position.
  static uint32_t GrowingFreeSize(const SPL::BufferSequential& buffer, uint32_t limit) {
    return buffer.GetWriteSizeWithin(limit);
  }
  static constexpr uint32_t kGrowingFirstBlock = 0x10000;  // 64 KB

 private:
  IAsyncReader* m_pReader;
  int64_t m_llPosition = 0;
};

}  // namespace DMX
