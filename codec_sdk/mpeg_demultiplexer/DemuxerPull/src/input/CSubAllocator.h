// The output pins' sub-allocator: media samples that point straight into the read allocator's
// buffers. Each outstanding wrapper holds a reference on the read sample whose buffer it points
// into (kept in the wrapper, so its return needs no look-up) and one on this allocator;
// wrappers come back to a free list and are reused first in, first out. It owns no buffer
// memory.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "CSequentialAllocator.h"

namespace DMX {

class CSubAllocator : public CBaseAllocator {
 public:
  CSubAllocator(IUnknown* outer, HRESULT* phr, CSequentialAllocator* parent);
  ~CSubAllocator() override;

  // A sample over exactly (data, length), add-referenced; null when no wrapper can be made or
  // the memory does not lie inside one of the parent's buffers.
  IMediaSample* WrapBuffer(BYTE* data, LONG length);

  HRESULT ReleaseBuffer(IMediaSample* sample) override;

 protected:
  void Free() override {}

 private:
  class Wrapper;
  CSequentialAllocator* m_pParent;
  // Wrappers come back on the downstream threads and are taken on the pull thread: the two
  // sides meet under m_Lock only when the taking side has used up the wrappers it took over
  // last (one hand-over for many wrappers, not a contended lock per sample). Everything in
  // m_Ready came back before everything in m_Returned, so reuse stays first in, first out.
  std::mutex m_Lock;
  std::vector<Wrapper*> m_Returned;  // under m_Lock
  std::mutex m_TakeLock;
  std::vector<Wrapper*> m_Ready;  // under m_TakeLock, from m_ReadyAt on
  size_t m_ReadyAt = 0;
};

}  // namespace DMX
