// The output pins' sub-allocator: media samples that point straight into the read allocator's
// buffers. Each outstanding wrapper holds a reference on the read sample whose buffer it points
// into and one on this allocator; wrappers come back to a free list and are reused first in,
// first out. It owns no buffer memory.
#pragma once

#include <deque>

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
  CSequentialAllocator* m_pParent;
  CCritSec m_Lock;
  std::deque<CMediaSample*> m_FreeList;
};

}  // namespace DMX
