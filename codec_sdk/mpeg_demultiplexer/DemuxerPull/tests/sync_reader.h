// An IAsyncReader that answers the synchronous reads and the length only (the navigation reads
// nothing else), for the fuzz targets, the benchmarks and the tests; IUnknown is a plain
// object's. `MemoryReader` reads a byte vector and counts what it reads and where.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dshow/interfaces.h"

namespace navtest {

class SyncReaderBase : public IAsyncReader {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
  HRESULT Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  HRESULT SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
};

// Over a byte vector (which outlives the reader); counts the reads and the bytes read.
class MemoryReader : public SyncReaderBase {
 public:
  explicit MemoryReader(const std::vector<uint8_t>& bytes) : m_Bytes(bytes) {}
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    if (position < 0 || length < 0 || uint64_t(position) > m_Bytes.size()) return E_INVALIDARG;
    const size_t n = std::min<size_t>(size_t(length), m_Bytes.size() - size_t(position));
    if (n) std::memcpy(buffer, m_Bytes.data() + position, n);
    ++m_nReads;
    m_llRead += int64_t(n);
    if (position != m_llEnd) m_Starts.push_back(position);  // a read that does not continue the last
    m_llEnd = position + int64_t(n);
    return n == size_t(length) ? S_OK : S_FALSE;
  }
  HRESULT Length(LONGLONG* total, LONGLONG* available) override {
    if (total) *total = LONGLONG(m_Bytes.size());
    if (available) *available = LONGLONG(m_Bytes.size());
    return S_OK;
  }
  int m_nReads = 0;
  int64_t m_llRead = 0;
  std::vector<int64_t> m_Starts;  // where reads began other than where the last one ended
  int64_t m_llEnd = -1;

 private:
  const std::vector<uint8_t>& m_Bytes;
};

}  // namespace navtest
