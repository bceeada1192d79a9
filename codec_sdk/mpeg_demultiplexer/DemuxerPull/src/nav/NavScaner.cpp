/*
 * Records where the headers of a stream lie and which stretches of the input were parsed without a
 * gap. StoreScanStart opens an interval, OnPacket adds units while it is parsed, and
 * ScanIntervalDone closes it by flagging the units inside. m_bScanActive links these steps: it is
 * handed to Add as the continuity of a new unit, and Reset clears it when the parser moves.
 */
#include "NavScaner.h"

#include <cinttypes>
#include <new>

#include "Logging.h"

namespace DMX {

void NavScanerBase::Reset() {
  m_bScanActive = false;
  m_llPosFirst = m_llPosLast = kUndefined;
}

void NavScanerBase::NotePosition(int64_t pos) {
  if (m_llPosFirst == kUndefined) m_llPosFirst = pos;
  m_llPosLast = pos;
  m_bScanActive = true;
}

HRESULT NavScanerBase::StoreScanStart(int64_t llScanStart) {
  DMX_TRACE(1, "CScanerHandler::StoreScanStart llScanStart %" PRId64, llScanStart);
  auto it = m_pCollection->lower_bound(llScanStart);
  if (it != m_pCollection->end() && it != m_pCollection->begin() && it->second->m_llStartPos >= llScanStart &&
      it->second->m_bPrevValid) {
    m_bScanActive = true;  // inside a stretch parsed without a gap
    return S_OK;
  }
  if (it != m_pCollection->end() && it->first == llScanStart) {
    DMX_TRACE(1, "CScanerHandler::StoreScanStart already found at requested point -");
    return S_OK;
  }
  auto* marker = new (std::nothrow) NavCollectionUnit(llScanStart, E_TYPE_SCAN_POS, kUndefined);
  if (!marker) {
    DMX_LOG_FAILED_IN("NavScanerBase", E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  m_pCollection->Add(llScanStart, marker, m_bScanActive);
  m_bScanActive = true;
  return S_OK;
}

HRESULT NavScanerBase::ScanIntervalDone(int64_t llScanStart, int64_t llScanStop) {
  if (llScanStart >= llScanStop) {
    DMX_TRACE(1, "CScanerHandler::ScanIntervalDone EQUAL !!!! llScanStart %" PRId64 " llScanStop %" PRId64, llScanStart,
              llScanStop);
    return S_FALSE;
  }
  DMX_TRACE(1, "CScanerHandler::ScanIntervalDone llScanStart %" PRId64 " llScanStop %" PRId64, llScanStart, llScanStop);
  DMX_TRACE(1, "CScanerHandler::ScanIntervalDone begin point");
  // The unit at the start itself keeps its flag, because this interval says nothing about the
  // bytes before it. For 1000 to 5000, with units at 1000, 2000 and 5000, the last two are
  // flagged.
  for (auto it = m_pCollection->lower_bound(llScanStart); it != m_pCollection->end() && it->first <= llScanStop; ++it)
    if (it->first != llScanStart) it->second->m_bPrevValid = true;
  auto end = m_pCollection->find(llScanStop);
  if (end != m_pCollection->end()) {
    DMX_TRACE(1, "CScanerHandler::ScanIntervalDone end point found - change it - ");
    end->second->m_bPrevValid = true;
    return S_OK;
  }
  DMX_TRACE(1, "CScanerHandler::ScanIntervalDone end point at %" PRId64, llScanStop);
  auto* marker = new (std::nothrow) NavCollectionUnit(llScanStop, E_TYPE_SCAN_POS, kUndefined);
  if (!marker) {
    DMX_LOG_FAILED_IN("NavScanerBase", E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  m_pCollection->Add(llScanStop, marker, true);
  return S_OK;
}

void NavScanerPES::OnPacket(int64_t pkt, int64_t pts) {
  auto* unit = new (std::nothrow) NavCollectionUnit(pkt, E_TYPE_PES, pts);
  if (!unit) return;
  // Add comes before NotePosition, which sets m_bScanActive: swapped, the first header after a
  // Reset could be stored as continuous with bytes that were not parsed.
  m_pCollection->Add(pkt, unit, m_bScanActive);
  NotePosition(pkt);
}

}  // namespace DMX
