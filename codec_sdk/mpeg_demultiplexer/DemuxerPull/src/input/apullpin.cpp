// The pull reader.
#include "apullpin.h"

#include <algorithm>
#include <cinttypes>

#include "CSequentialAllocator.h"
#include "Logging.h"

namespace DMX {

namespace {
// Factor between byte offsets and the stored positions: byte 65536 is position 655,360,000,000. A
// 64-bit position therefore reaches up to byte 922,337,203,685.
constexpr LONGLONG kUnits = 10000000;
}

CAdaptivePullPin::~CAdaptivePullPin() { Disconnect(); }

// Each failure after QueryInterface goes through Disconnect, which drops the reader again;
// otherwise the next Connect would be refused as already connected. Disconnect takes m_AccessLock
// a second time on the same thread.
HRESULT CAdaptivePullPin::Connect(IUnknown* reader, IMemAllocator* allocator, BOOL sync) {
  CAutoLock lock(&m_AccessLock);
  if (m_pReader) return VFW_E_ALREADY_CONNECTED;
  if (!reader) return E_POINTER;
  HRESULT hr = reader->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&m_pReader));
  if (FAILED(hr)) {
    m_pReader = nullptr;
    return hr;
  }
  hr = DecideAllocator(allocator, nullptr);
  if (FAILED(hr)) {
    Disconnect();
    return hr;
  }
  LONGLONG total = 0, available = 0;
  // The two lengths are not kept. The call only turns away a reader that cannot tell its length,
  // since every pass depends on it.
  hr = m_pReader->Length(&total, &available);
  if (FAILED(hr)) {
    Disconnect();
    return hr;
  }
  // The length is read afresh while reading, so no stop is set here.
  m_tStart = 0;
  m_tStop = kNoStop;
  m_bSync = sync;
  return S_OK;
}

HRESULT CAdaptivePullPin::Disconnect() {
  CAutoLock lock(&m_AccessLock);
  // The thread goes first: it uses m_pReader and m_pAlloc without this lock, and StopThread itself
  // still needs both.
  StopThread();
  if (m_pReader) {
    m_pReader->Release();
    m_pReader = nullptr;
  }
  if (m_pAlloc) {
    m_pAlloc->Release();
    m_pAlloc = nullptr;
  }
  return S_OK;
}

HRESULT CAdaptivePullPin::DecideAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  ALLOCATOR_PROPERTIES defaults{3, 65536, 0, 0};
  IMemAllocator* actual = nullptr;
  const HRESULT hr = m_pReader->RequestAllocator(allocator, props ? props : &defaults, &actual);
  if (FAILED(hr)) return hr;
  // The earlier allocator is released only once a new one is agreed, so a refused request leaves
  // m_pAlloc as it was.
  if (m_pAlloc) m_pAlloc->Release();
  m_pAlloc = actual;
  return S_OK;
}

void CAdaptivePullPin::SetAllocatorFlushing(bool flushing) {
  if (CSequentialAllocator* seq = CSequentialAllocator::FromInterface(m_pAlloc)) seq->SetFlushing(flushing);
}

HRESULT CAdaptivePullPin::PrepareThread() {
  CAutoLock lock(&m_AccessLock);
  if (!m_pAlloc || !m_pReader) return E_UNEXPECTED;
  if (ThreadExists()) return S_FALSE;
  if (!Create()) return E_FAIL;
  // The flag tells StartThread that the allocator must still be committed, and StopThread that
  // there is nothing to flush or decommit.
  m_bPrepared = true;
  return S_OK;
}

void CAdaptivePullPin::DropPreparedThread() {
  CAutoLock lock(&m_AccessLock);
  if (!m_bPrepared) return;
  m_bPrepared = false;
  CallWorker(TM_Exit);
  Close();
}

HRESULT CAdaptivePullPin::StartThread() {
  CAutoLock lock(&m_AccessLock);
  if (!m_pAlloc || !m_pReader) return E_UNEXPECTED;
  // A thread that was only paused keeps its committed allocator, so Commit is needed just for a
  // new or a prepared thread.
  if (!ThreadExists() || m_bPrepared) {
    const HRESULT hr = m_pAlloc->Commit();
    if (FAILED(hr)) {
      DropPreparedThread();
      return hr;
    }
    if (!ThreadExists() && !Create()) return E_FAIL;
    m_bPrepared = false;
  }
  m_State = TM_Start;
  // The worker replies before it begins to read, so success means the command was taken, not that
  // data arrived. If a pass is still running, the command ends it and a new one begins at
  // m_tStart.
  return HRESULT(CallWorker(TM_Start));
}

HRESULT CAdaptivePullPin::PauseThread() {
  CAutoLock lock(&m_AccessLock);
  if (!ThreadExists()) {
    Logging::Instance().Write(LOGCAT_TRACE, 1, "CAdaptivePullPin::PauseThread !ThreadExists");
    return E_UNEXPECTED;
  }
  // This flushes the upstream reader, not the owner: a read blocked there returns, and the worker
  // gets to its next command.
  HRESULT hr = m_pReader->BeginFlush();
  if (SUCCEEDED(hr)) {
    m_State = TM_Pause;
    // A GetBuffer waiting for a buffer held downstream gives up, so the thread can answer.
    SetAllocatorFlushing(true);
    hr = HRESULT(CallWorker(TM_Pause));
    // Cleared only after the worker has replied. By then it has left its pass, and the next start
    // needs GetBuffer to work again.
    SetAllocatorFlushing(false);
    m_pReader->EndFlush();
  }
  return hr;
}

HRESULT CAdaptivePullPin::StopThread() {
  CAutoLock lock(&m_AccessLock);
  if (!ThreadExists()) return S_FALSE;
  if (m_bPrepared) {
    DropPreparedThread();
    return S_OK;
  }
  const HRESULT hr = m_pReader->BeginFlush();
  if (FAILED(hr)) return hr;
  m_State = TM_Exit;
  SetAllocatorFlushing(true);
  CallWorker(TM_Exit);
  m_pReader->EndFlush();
  // Close waits for the thread to end. Only then may the allocator leave its flushing state and be
  // decommitted, because nobody is asking it for buffers any more.
  Close();
  SetAllocatorFlushing(false);
  if (m_pAlloc) m_pAlloc->Decommit();
  return S_OK;
}

// Commands are answered before they are carried out, so callers do not wait for a whole pass.
// During a pass the thread sees a new command only through CheckRequest, which leaves it pending
// for GetRequest here.
DWORD CAdaptivePullPin::ThreadProc() {
  for (;;) {
    const DWORD command = GetRequest();
    switch (command) {
      case TM_Exit:
        Reply(S_OK);
        return 0;
      case TM_Pause:
        Reply(S_OK);
        break;
      case TM_Start:
        Reply(S_OK);
        // An exception ends the pass but not the thread, which must stay alive to answer the next
        // command; CallWorker would otherwise wait for a reply that never comes.
        try {
          Process();
        } catch (...) {
          Logging::Instance().Write(LOGCAT_ERROR, 1, "CAdaptivePullPin::ThreadProc EXCEPTION in Process");
        }
        break;
      default:
        Reply(DWORD(E_UNEXPECTED));
        break;
    }
    // Every outstanding request is collected before the next command.
    m_pReader->BeginFlush();
    CleanupCancelled();
    m_pReader->EndFlush();
  }
}

// The result of WaitForNext is ignored because cancelled requests come back with error codes. Only
// a null sample says that none is left; each sample returned carries a reference to release.
void CAdaptivePullPin::CleanupCancelled() {
  for (;;) {
    IMediaSample* sample = nullptr;
    DWORD_PTR user = 0;
    m_pReader->WaitForNext(0, &sample, &user);
    if (!sample) break;
    sample->Release();
  }
}

HRESULT CAdaptivePullPin::Seek(REFERENCE_TIME start, REFERENCE_TIME stop, BOOL flush) {
  Logging& log = Logging::Instance();
  if (!flush) {
    log.Write(LOGCAT_TRACE, 1, "CAdaptivePullPin::Seek tStart %" PRId64 ", tStop %" PRId64, int64_t(start),
              int64_t(stop));
    // A running pass reads on from its own local position, so a new start moves the reading only
    // when the next pass begins, for instance after the owner refused an end of stream.
    m_tStart = start;
    m_tStop = stop;
    OnSeek();
    return S_OK;
  }
  CAutoLock lock(&m_AccessLock);
  // Saved first, because PauseThread changes m_State and the restart below depends on what it was.
  const DWORD state = m_State;
  log.Write(LOGCAT_TRACE, 1, "CAdaptivePullPin::Seek");
  if (state == TM_Start) {
    log.Write(LOGCAT_TRACE, 1, "CAdaptivePullPin::Seek BeginFlush");
    // The owner flushes before the pause: the thread may be inside Receive, and PauseThread waits
    // until it has returned from there and replied.
    BeginFlush();
    log.Write(LOGCAT_TRACE, 1, "CAdaptivePullPin::Seek PauseThread");
    PauseThread();
    log.Write(LOGCAT_TRACE, 1, "CAdaptivePullPin::Seek EndFlush");
    EndFlush();
  }
  log.Write(LOGCAT_TRACE, 1, "CAdaptivePullPin::Seek tStart %" PRId64 ", tStop %" PRId64, int64_t(start),
            int64_t(stop));
  m_tStart = start;
  m_tStop = stop;
  OnSeek();
  if (state == TM_Start) {
    log.Write(LOGCAT_TRACE, 1, "CAdaptivePullPin::Seek StartThread");
    return StartThread();
  }
  return S_OK;
}

HRESULT CAdaptivePullPin::Duration(REFERENCE_TIME* duration) {
  if (!duration) return E_POINTER;
  if (!m_pReader) return E_UNEXPECTED;
  LONGLONG total = 0, available = 0;
  const HRESULT hr = m_pReader->Length(&total, &available);
  if (FAILED(hr)) return hr;
  *duration = total * kUnits;
  return S_OK;
}

// A failing Length also gives false, so callers must look at the result to tell it from an input
// of fixed size.
bool CAdaptivePullPin::IsGrowing(HRESULT* result) {
  LONGLONG total = 0, available = 0;
  const HRESULT hr = m_pReader->Length(&total, &available);
  if (result) *result = hr;
  if (FAILED(hr)) return false;
  return hr == VFW_S_ESTIMATED || total != available;
}

// Takes over the caller's reference on the sample, whatever Receive answers. Sample times are made
// relative to the aligned start while Receive also gets the absolute one: with alignment 512 and a
// start at byte 1000, the first sample begins at 0, its absolute start is byte 512 and the
// requested start is byte 1000.
HRESULT CAdaptivePullPin::DeliverSample(IMediaSample* sample, REFERENCE_TIME alignedStart, REFERENCE_TIME sampleStop,
                                        REFERENCE_TIME start) {
  if (!sample) return E_POINTER;
  HRESULT hr = S_OK;
  try {
    REFERENCE_TIME t1 = 0, t2 = 0;
    sample->GetTime(&t1, &t2);
    if (t2 > sampleStop) t2 = sampleStop;
    const REFERENCE_TIME absolute = t1;
    t1 -= alignedStart;
    t2 -= alignedStart;
    sample->SetTime(&t1, &t2);
    hr = Receive(sample, absolute, start);
  } catch (...) {
    Logging::Instance().Write(LOGCAT_ERROR, 1, "CAdaptivePullPin::DeliverSample EXCEPTION");
    hr = E_UNEXPECTED;
  }
  sample->Release();
  return hr;
}

bool CAdaptivePullPin::SignalEndOfStream() {
  Logging::Instance().Write(LOGCAT_TRACE, 1, "EndOfStream");
  return EndOfStream() != S_OK;
}

void CAdaptivePullPin::Process() {
  // A nonzero end of stream (backward playback, a growing input) starts the pass again with
  // the positions stored since.
  while (ProcessPass()) {
  }
}

bool CAdaptivePullPin::ProcessPass() {
  Logging& log = Logging::Instance();
  // An empty range is reported as the end at once. If the owner refuses, the pass goes on with the
  // positions read below, which it may have changed meanwhile.
  if (m_tStop <= m_tStart) {
    if (EndOfStream() == S_OK) return false;
  }
  bool discontinuity = true;
  ALLOCATOR_PROPERTIES props{};
  m_pAlloc->GetProperties(&props);
  // The masks in AlignDown need a power of two; an alignment of 0 would turn every position into
  // 0, so it counts as 1.
  const LONG alignment = props.cbAlign > 0 ? props.cbAlign : 1;
  const REFERENCE_TIME alignedStart = AlignDown(m_tStart / kUnits, alignment) * kUnits;
  REFERENCE_TIME current = alignedStart;
  REFERENCE_TIME duration = 0;
  if (FAILED(Duration(&duration))) {
    EndOfStream();
    return false;
  }
  // The stop is first cut to the length, then rounded up: with alignment 512, byte 1000 becomes
  // 1024. The last read may thus reach past the end of the data and come back short.
  REFERENCE_TIME alignedStop = AlignUp(std::min(m_tStop, duration) / kUnits, alignment) * kUnits;
  for (;;) {
    if (!HasOpenOutput()) break;
    HRESULT hr = S_OK;
    const bool growing = IsGrowing(&hr);
    if (FAILED(hr)) {
      DMX_LOG_FAILED(hr);
      OnError(hr);
      return false;
    }
    // While the input grows, the aligned stop does not end the pass.
    if (!growing && current >= alignedStop) {
      log.Write(LOGCAT_TRACE, 1, "tCurrent %" PRId64 " >= tAlignStop %" PRId64, int64_t(current), int64_t(alignedStop));
      break;
    }
    DWORD request = 0;
    if (CheckRequest(&request)) {
      log.Write(LOGCAT_TRACE, 1, "CheckRequest(&dwRequest)");
      return false;
    }
    IMediaSample* sample = nullptr;
    // May wait until downstream gives a buffer back. A pause or stop makes the sequential
    // allocator fail this call, and that reaches the owner through OnError without an end of
    // stream.
    hr = m_pAlloc->GetBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr) || !sample) {
      OnError(FAILED(hr) ? hr : E_UNEXPECTED);
      return false;
    }
    const REFERENCE_TIME sampleStop = current + REFERENCE_TIME(sample->GetSize()) * kUnits;
    log.Write(LOGCAT_TRACE, 7, "SyncReadAligned 0x%" PRIX64 ", 0x%" PRIX64, uint64_t(current / kUnits),
              uint64_t(sampleStop / kUnits));
    REFERENCE_TIME t1 = current, t2 = sampleStop;
    // The sample's times tell SyncReadAligned which bytes to read.
    sample->SetTime(&t1, &t2);
    // Advances by the whole buffer, not by the bytes read; that holds because a short sample ends
    // the pass.
    current = sampleStop;
    if (discontinuity) {
      sample->SetDiscontinuity(TRUE);
      discontinuity = false;
    }
    HRESULT read = S_OK;
    try {
      read = m_pReader->SyncReadAligned(sample);
    } catch (...) {
      // A read that threw read nothing that can be trusted: a failed read.
      log.Write(LOGCAT_ERROR, 1, "CAdaptivePullPin::Process EXCEPTION in SyncReadAligned");
      read = E_FAIL;
    }
    HRESULT endOfData = S_OK;
    // Tested before FAILED, since this code is a failure too, yet the bytes that were there must
    // still be delivered.
    if (read == VFW_E_FILE_TOO_SHORT) {
      endOfData = S_FALSE;
    } else if (FAILED(read)) {
      sample->Release();
      OnError(read);
      EndOfStream();
      return false;
    } else {
      endOfData = read;
    }
    const LONG actual = sample->GetActualDataLength();
    log.Write(LOGCAT_TRACE, 7, "SyncReadAligned %d", int(actual));
    bool shortRead = actual != sample->GetSize();
    if (endOfData != S_OK) {
      log.Write(LOGCAT_TRACE, 1, "EndOfStream");
      shortRead = true;
    }
    hr = DeliverSample(sample, alignedStart, sampleStop, m_tStart);
    // Any answer but S_OK ends the pass without an end of stream; only real failures are reported
    // as errors.
    if (hr != S_OK) {
      if (FAILED(hr)) OnError(hr);
      return false;
    }
    if (shortRead) break;
    REFERENCE_TIME now = 0;
    if (FAILED(Duration(&now))) {
      log.Write(LOGCAT_TRACE, 1, "EndOfStream");
      EndOfStream();
      return false;
    }
    if (now != duration) {
      duration = now;
      alignedStop = AlignUp(std::min(m_tStop, duration) / kUnits, alignment) * kUnits;
    }
  }
  // Reached only by the breaks above: no open output, the stop position or a short read.
  return SignalEndOfStream();
}

}  // namespace DMX
