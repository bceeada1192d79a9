// The output pins' sub-allocator.
#include "CSubAllocator.h"

#include <new>

namespace DMX {

class CSubAllocator::Wrapper : public CMediaSample {
 public:
  Wrapper(CSubAllocator* owner, HRESULT* phr, BYTE* data, LONG length)
      : CMediaSample("Sub-allocated sample", owner, phr, data, length) {}
  IMediaSample* m_pReadSample = nullptr;  // the read sample whose buffer it points into
};

CSubAllocator::CSubAllocator(IUnknown* outer, HRESULT* phr, CSequentialAllocator* parent)
    : CBaseAllocator(nullptr, outer, phr, TRUE, FALSE), m_pParent(parent) {}

CSubAllocator::~CSubAllocator() {
  std::scoped_lock lock(m_TakeLock, m_Lock);
  for (size_t i = m_ReadyAt; i < m_Ready.size(); ++i) delete m_Ready[i];
  for (Wrapper* s : m_Returned) delete s;
  m_Ready.clear();
  m_Returned.clear();
}

IMediaSample* CSubAllocator::WrapBuffer(BYTE* data, LONG length) {
  if (!m_pParent || !data || length < 0) return nullptr;
  // The read sample that owns the memory; an address outside the buffers has none.
  IMediaSample* parent = m_pParent->SampleAt(data);
  if (!parent) return nullptr;
  Wrapper* wrapper = nullptr;
  {
    std::lock_guard<std::mutex> take(m_TakeLock);
    if (m_ReadyAt == m_Ready.size()) {
      m_Ready.clear();
      m_ReadyAt = 0;
      std::lock_guard<std::mutex> lock(m_Lock);
      m_Ready.swap(m_Returned);
    }
    if (m_ReadyAt < m_Ready.size()) wrapper = m_Ready[m_ReadyAt++];
  }
  if (!wrapper) {
    HRESULT hr = S_OK;
    wrapper = new (std::nothrow) Wrapper(this, &hr, data, length);
    if (!wrapper) return nullptr;
  }
  wrapper->SetPointer(data, length);
  parent->AddRef();
  wrapper->m_pReadSample = parent;
  wrapper->AddRef();
  NonDelegatingAddRef();  // held until the wrapper comes back
  return wrapper;
}

HRESULT CSubAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  // Only this allocator's wrappers name it as their allocator, so only they come back here.
  Wrapper* wrapper = static_cast<Wrapper*>(static_cast<CMediaSample*>(sample));
  IMediaSample* parent = wrapper->m_pReadSample;
  wrapper->m_pReadSample = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Returned.push_back(wrapper);
  }
  if (parent) parent->Release();
  NonDelegatingRelease();
  return S_OK;
}

}  // namespace DMX
