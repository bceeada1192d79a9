// An IAsyncReader over bytes in memory (the synchronous reads and the length only, as the data
// parser's detection reads), for the codec adapters' fuzz target and benchmark.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "sync_reader.h"

namespace codec_test {

class BytesReader : public navtest::SyncReaderBase {
 public:
  explicit BytesReader(const std::vector<uint8_t>& bytes) : m_Bytes(bytes) {}
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    if (position < 0 || length < 0 || uint64_t(position) > m_Bytes.size()) return E_INVALIDARG;
    const size_t n = std::min<size_t>(size_t(length), m_Bytes.size() - size_t(position));
    if (n) std::memcpy(buffer, m_Bytes.data() + position, n);
    return n == size_t(length) ? S_OK : S_FALSE;
  }
  HRESULT Length(LONGLONG* total, LONGLONG* available) override {
    if (total) *total = LONGLONG(m_Bytes.size());
    if (available) *available = LONGLONG(m_Bytes.size());
    return S_OK;
  }

 private:
  const std::vector<uint8_t>& m_Bytes;
};

}  // namespace codec_test
