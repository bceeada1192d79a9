// The pull reader: a thread of its own requests the input in order, synchronously, sample by
// sample, through the upstream IAsyncReader, into the buffers of the agreed allocator. It keeps
// reading while the input grows (the length is read again after every sample), treats a short
// read as the end of the data, lets its owner refuse the end of stream (a nonzero answer starts
// the pass again from the positions then stored), stops early when no output needs data, and
// tells its owner about every repositioning. Positions are byte positions x 10,000,000.
// An owner disconnects (or stops the thread) in its own destructor: the thread calls the
// owner's callbacks until it has ended.
#pragma once

#include "dshow/base.h"

namespace DMX {

class CAdaptivePullPin : public CAMThread {
 public:
  static constexpr REFERENCE_TIME kNoStop = 0x7FFFFFFFFFFFFFFFLL;
  enum ThreadCommand : DWORD { TM_Pause = 0, TM_Start = 1, TM_Exit = 2 };

  CAdaptivePullPin() = default;
  ~CAdaptivePullPin() override;

  HRESULT Connect(IUnknown* reader, IMemAllocator* allocator, BOOL sync);
  HRESULT Disconnect();
  virtual HRESULT DecideAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props);

  HRESULT Active() { return StartThread(); }
  HRESULT Inactive() {
    StopThread();
    return S_OK;
  }
  // Makes the thread ahead of its start: it waits for its first command, so a StartThread
  // soon after finds it running instead of waiting for a new thread's first run. The
  // allocator is committed by StartThread as before; a prepared thread that is not started
  // ends at StopThread or DropPreparedThread.
  HRESULT PrepareThread();
  void DropPreparedThread();
  HRESULT StartThread();
  HRESULT PauseThread();
  HRESULT StopThread();
  HRESULT Seek(REFERENCE_TIME start, REFERENCE_TIME stop, BOOL flush);
  HRESULT Duration(REFERENCE_TIME* duration);
  // True when the reader's Length says VFW_S_ESTIMATED or the total and available lengths differ.
  bool IsGrowing(HRESULT* hr);

  IAsyncReader* GetReader() const { return m_pReader; }
  IMemAllocator* GetAllocator() const { return m_pAlloc; }
  REFERENCE_TIME GetStart() const { return m_tStart; }
  REFERENCE_TIME GetStop() const { return m_tStop; }

  static LONGLONG AlignDown(LONGLONG value, LONG alignment) { return value & ~LONGLONG(alignment - 1); }
  static LONGLONG AlignUp(LONGLONG value, LONG alignment) {
    return AlignDown(value + alignment - 1, alignment);
  }

  // The owner's side. EndOfStream: S_OK ends the pass, any other answer starts it again.
  virtual HRESULT Receive(IMediaSample* sample, REFERENCE_TIME sampleStart, REFERENCE_TIME requestedStart) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual void OnError(HRESULT hr) = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT OnSeek() = 0;
  virtual BOOL HasOpenOutput() = 0;

 protected:
  DWORD ThreadProc() override;
  void Process();
  HRESULT DeliverSample(IMediaSample* sample, REFERENCE_TIME alignedStart, REFERENCE_TIME sampleStop,
                        REFERENCE_TIME start);
  void CleanupCancelled();

 private:
  // One pass; true when the owner asked for another (a nonzero end of stream).
  bool ProcessPass();
  bool SignalEndOfStream();
  void SetAllocatorFlushing(bool flushing);

  IAsyncReader* m_pReader = nullptr;
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tStop = kNoStop;
  REFERENCE_TIME m_tDuration = 0;
  BOOL m_bSync = FALSE;
  DWORD m_State = TM_Exit;
  IMemAllocator* m_pAlloc = nullptr;
  // The thread was made by PrepareThread and has not been started (the allocator is not
  // committed for it).
  bool m_bPrepared = false;
};

}  // namespace DMX
