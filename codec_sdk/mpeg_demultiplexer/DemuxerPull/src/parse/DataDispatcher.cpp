/*
 * Joins the parser to the output pins and applies the current seek to what passes between them.
 * Raw bytes go into the parser through ProcessData and ProcessLast; parsed blocks arrive at
 * OnData, which trims them to the stream's byte window, turns their time stamps into stream time
 * through the time supervisor and hands them to the pin. Resync must run after the streams carry
 * new seek values, because OnData works from the copies it takes.
 */
#include "DataDispatcher.h"

#include <cmath>
#include <vector>

#include "Logging.h"
#include "SRRegistry.h"

namespace DMX {

DataDispatcher::DataDispatcher(DataDispatcherOwner* owner, const long long* ptsJumpThreshold)
    : m_Parser(this), m_pFilter(owner), m_TimeSupervisor(reinterpret_cast<const int64_t*>(ptsJumpThreshold)) {
  // The cast above reads the caller's threshold through a different pointer type, which needs both
  // types to have the same width.
  static_assert(sizeof(long long) == sizeof(int64_t));
}

DataDispatcher::~DataDispatcher() { m_TimeSupervisor.Clear(); }

HRESULT DataDispatcher::Init(IAsyncReader* reader, uint32_t initDataLength) {
  m_bInitialising = true;
  const HRESULT hr = m_Parser.Init(reader, initDataLength);
  m_bInitialising = false;
  return hr;
}

HRESULT DataDispatcher::ProcessData(int64_t position, const uint8_t* data, uint32_t* length) {
  return m_Parser.ProcessData(position, data, length);
}

HRESULT DataDispatcher::ProcessLast(int64_t position, const uint8_t* data, uint32_t length) {
  return m_Parser.ProcessLast(position, data, length);
}

void DataDispatcher::Reset() {
  m_TimeSupervisor.Reset();
  m_Parser.Reset();
}

// Unlike Reset, this also drops the seek windows, so later blocks pass untrimmed until the next
// Resync.
void DataDispatcher::Clear() {
  m_TimeSupervisor.Clear();
  m_Windows.clear();
  m_Parser.Clear();
  m_bInitialising = false;
}

void DataDispatcher::Resync() {
  m_TimeSupervisor.Reset();
  m_Parser.Reset();
  SRRoot* root = m_pFilter ? m_pFilter->GetSRRoot() : nullptr;
  if (!root) return;
  std::vector<SRStream*> streams;
  root->GetAllStreams(streams);
  m_Windows.clear();
  for (SRStream* s : streams) {
    // A stream without a supervisor yet answers E_FAIL: its first block takes the pair.
    const bool pending = FAILED(m_TimeSupervisor.SetSynchroBase(s->GetStreamID(), s->m_rtSyncPTS, s->m_rtSyncTime));
    m_Windows.push_back(
        {s, s->m_llSeekStartPos, s->m_llSeekStopPos, s->m_rtStopTime, s->m_rtSyncPTS, s->m_rtSyncTime, pending});
  }
}

// The pointer refers into m_Windows, so it is good only until the next Resync or Clear.
DataDispatcher::Window* DataDispatcher::FindWindow(const SRStream* stream) {
  for (Window& w : m_Windows)
    if (w.stream == stream) return &w;
  return nullptr;
}

void DataDispatcher::AddPin(DemuxerPinOutput* pin, SRStream* stream) {
  if (m_pFilter) m_pFilter->AddPin(pin, stream);
}

void DataDispatcher::OnData(DemuxerPinOutput* pin, int64_t position, const uint8_t* data, uint32_t length,
                            uint8_t startFlag, int64_t presentationTime, int64_t calculatedTime) {
  // An exception ends here with a log entry, so it costs the current block and doesn't unwind into
  // the caller.
  try {
    if (!pin || length == 0 || PinEnded(pin)) return;
    // The stream's window as the last seek set it (none before the first).
    Window* window = FindWindow(pin->GetStream());

    // The delivery window: nothing before the stream's start position.
    if (window && window->startPosition != kUndefined) {
      const int64_t start = window->startPosition;
      // The end is exclusive. With a start position of 1000, a block at 900 of 300 bytes loses 100
      // and goes out as 200 bytes from 1000; one ending at 1000 is dropped.
      const int64_t end = position + int64_t(length);
      if (end <= start) return;
      if (position < start) {
        const uint32_t cut = uint32_t(start - position);
        data += cut;
        length -= cut;
        position = start;
      }
    }

    const double rate = m_pFilter ? m_pFilter->GetRate() : 1.0;
    // Backward playback: nothing from the stream's end position on.
    if (rate < 0 && window && window->endPosition != kUndefined) {
      const int64_t stop = window->endPosition;
      if (position >= stop) return;
      if (position + int64_t(length) >= stop) length = uint32_t(stop - position);
      if (length == 0) return;
    }
    const double magnitude = std::fabs(rate);

    // A block without a time stamp keeps this value and skips the stop time test, but is still
    // delivered.
    int64_t start = kUndefined;
    if (presentationTime != kUndefined) {
      if (window && window->syncPending) {
        // The first seek before any data of the stream passed: without its pair the first time
        // stamp was taken as the segment's start.
        window->syncPending = false;
        // The stream must be registered before the pair is set, and both must precede UpdateTime,
        // which would otherwise work without the seek's base.
        m_TimeSupervisor.AddStream(pin->GetStreamIdentity(), reinterpret_cast<uintptr_t>(pin));
        m_TimeSupervisor.SetSynchroBase(pin->GetStreamIdentity(), window->syncPTS, window->syncTime);
      }
      const int64_t streamTime = m_TimeSupervisor.UpdateTime(pin->GetStreamIdentity(), presentationTime, calculatedTime,
                                                              reinterpret_cast<uintptr_t>(pin));
      if (streamTime != kUndefined) {
        // Compared before rate scaling; a block exactly at the stop time still passes.
        if (window && window->stopTime != kUndefined && streamTime > window->stopTime) {
          DMX_TRACE(1, "DataDispatcher::OnData reached requesed rtStop = %s, rtStreamTime = %s",
                    RefTimeText(window->stopTime).c_str(), RefTimeText(streamTime).c_str());
          EndPin(pin);
          return;
        }
        // At rate 2 or -2, a stream time of 10000000 becomes 5000000; a zero rate leaves it
        // unscaled.
        start = magnitude > 0 ? int64_t(double(streamTime) / magnitude) : streamTime;
      }
    }
    HandToPin(pin, position, data, length, start, startFlag != 0, magnitude);
  } catch (...) {
    DMX_ERROR(1, "DataDispatcher::OnData OnData EXCEPTION");
  }
}

}  // namespace DMX
