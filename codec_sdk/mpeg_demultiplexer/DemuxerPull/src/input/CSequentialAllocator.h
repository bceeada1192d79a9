// The input pin's read allocator: every buffer is cut from one contiguous block and handed out
// strictly in address order, cycling as a ring, so that consecutively read samples lie back to
// back in memory. For the consumer it keeps a window of valid bytes (read pointer and count)
// that holds a reference on every sample with valid bytes; a window that reaches the end of
// the ring is moved in front of the buffer it continues into.
#pragma once

#include <map>

#include "dshow/base.h"

namespace DMX {

// {6B7A3E51-2C4D-4F0A-9E61-3D5A8C1B7F20}: answers the allocator object itself, with a reference
// (for the pull reader, which releases a waiting GetBuffer when it pauses or stops).
inline constexpr IID IID_CSequentialAllocator = {0x6B7A3E51, 0x2C4D, 0x4F0A, {0x9E, 0x61, 0x3D, 0x5A, 0x8C, 0x1B, 0x7F, 0x20}};

class CSequentialAllocator : public CMemAllocator {
 public:
  CSequentialAllocator(IUnknown* outer, HRESULT* phr);
  ~CSequentialAllocator() override;

  // The allocator behind an interface, when it is one of these (no reference kept).
  static CSequentialAllocator* FromInterface(IUnknown* unknown);

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
  HRESULT ReleaseBuffer(IMediaSample* sample) override;
  HRESULT GetFreeCount(LONG* free) override;

  // The buffer number of an address ((address - base) / size); -1 below the ring.
  virtual LONG IndexOf(const BYTE* address);
  // The read sample whose buffer holds the address; null for an address outside the buffers.
  virtual IMediaSample* SampleAt(const BYTE* address);
  // Appends a filled sample to the consumer window (a reference is taken; length 0 is ignored).
  // The sample must continue the window; an empty window starts at it. VFW_E_WRONG_STATE for a
  // sample that does not continue a window with bytes (a buffer between was never added).
  virtual HRESULT AddBuffer(IMediaSample* sample);
  // Drops `bytes` from the front of the window, releasing the samples left behind.
  virtual HRESULT Advance(LONG bytes);
  // The first byte of the window and its size.
  virtual BYTE* GetValid(LONG* count);
  // Moves the window from the end of the ring in front of buffer k; refuses a window that
  // would have to be moved onto buffers it still holds (VFW_E_BUFFER_OVERFLOW).
  virtual HRESULT RewindToStart();
  // Drops the whole window (at every data-path restart).
  virtual HRESULT Reset();

  // While set, GetBuffer answers VFW_E_WRONG_STATE at once, waiting calls included: the pull
  // reader sets it while it pauses or stops its thread, which may wait for a buffer still held
  // downstream.
  void SetFlushing(bool flushing);

 protected:
  HRESULT Alloc() override;
  void ReallyFree();

 private:
  LONG IndexOfLocked(const BYTE* address) const;
  HRESULT AdvanceLocked(LONG bytes);
  HRESULT RewindToStartLocked();
  // GetBuffer of the next buffer in address order (lock not held on entry).
  HRESULT NextBuffer(IMediaSample** sample);

  BYTE* m_pNext = nullptr;
  IMediaSample** m_ppSamples = nullptr;
  LONG m_lValid = 0;
  BYTE* m_pRead = nullptr;
  BYTE* m_pBase = nullptr;
  std::map<const BYTE*, IMediaSample*> m_Free;
  bool m_bFlushing = false;
};

}  // namespace DMX
