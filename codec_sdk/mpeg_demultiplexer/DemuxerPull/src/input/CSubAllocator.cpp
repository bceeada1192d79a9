// The output pins' sub-allocator.
#include "CSubAllocator.h"

#include <new>

namespace DMX {

CSubAllocator::CSubAllocator(IUnknown* outer, HRESULT* phr, CSequentialAllocator* parent)
    : CBaseAllocator(nullptr, outer, phr, TRUE, FALSE), m_pParent(parent) {}

CSubAllocator::~CSubAllocator() {
  CAutoLock lock(&m_Lock);
  for (CMediaSample* s : m_FreeList) delete s;
  m_FreeList.clear();
}

IMediaSample* CSubAllocator::WrapBuffer(BYTE* data, LONG length) {
  if (!m_pParent || !data || length < 0) return nullptr;
  // The read sample that owns the memory; an address outside the buffers has none.
  IMediaSample* parent = m_pParent->SampleAt(data);
  if (!parent) return nullptr;
  CMediaSample* wrapper = nullptr;
  {
    CAutoLock lock(&m_Lock);
    if (!m_FreeList.empty()) {
      wrapper = m_FreeList.front();
      m_FreeList.pop_front();
    }
  }
  if (!wrapper) {
    HRESULT hr = S_OK;
    wrapper = new (std::nothrow) CMediaSample("Sub-allocated sample", this, &hr, data, length);
    if (!wrapper) return nullptr;
  }
  wrapper->SetPointer(data, length);
  parent->AddRef();
  wrapper->AddRef();
  NonDelegatingAddRef();  // held until the wrapper comes back
  return wrapper;
}

HRESULT CSubAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  if (IMediaSample* parent = m_pParent ? m_pParent->SampleAt(data) : nullptr) parent->Release();
  {
    CAutoLock lock(&m_Lock);
    m_FreeList.push_back(static_cast<CMediaSample*>(sample));
  }
  NonDelegatingRelease();
  return S_OK;
}

}  // namespace DMX
