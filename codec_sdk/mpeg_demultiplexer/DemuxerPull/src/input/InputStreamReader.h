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

 private:
  IAsyncReader* m_pReader;
  int64_t m_llPosition = 0;
};

}  // namespace DMX
