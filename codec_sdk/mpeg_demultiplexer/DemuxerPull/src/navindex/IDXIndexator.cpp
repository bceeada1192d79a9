/*
 * Makes one pass over the input with a private parser that feeds each stream's index builder, then
 * puts the entry times of the streams on one time line. Perform subscribes and empties the
 * builders before it parses, and flushes them before AlignStreamTimes reads their entries.
 */
#include "IDXIndexator.h"

#include <map>

#include "Logging.h"

namespace DMX {

#define IDX_FAILED(hr) (DMX_LOG_FAILED_IN("IDXIndexator", (hr)), (hr))

HRESULT IDXIndexator::Perform(const InputStreamReader& reader, SPL::ParserProcessorBase* processor, uint32_t,
                              SRRoot* root) {
  HRESULT hr = m_Parser.Init(reader, processor);
  if (FAILED(hr)) return IDX_FAILED(hr);
  m_Parser.SetActive(true);
  std::vector<SRStream*> streams;
  if (root) root->GetAllStreams(streams);
  for (SRStream* s : streams) {
    m_Parser.Subscribe(s->GetIndexStream());
    s->GetIndexStream()->ClearEntries();
  }
  m_Parser.SetPosition(0);
  // Ends at the first result other than S_OK; a failure leaves the builders unflushed and their
  // times unaligned.
  while ((hr = m_Parser.ParseNext()) == S_OK) {
  }
  if (FAILED(hr)) return IDX_FAILED(hr);
  for (SRStream* s : streams) s->GetIndexStream()->Flush();
  AlignStreamTimes(streams);
  if (root) root->GetMinStreamValue();
  return S_OK;
}

void IDXIndexator::AlignStreamTimes(const std::vector<SRStream*>& streams) {
  std::vector<IDXStreamBase*> builders;
  IDXStreamBase* master = nullptr;
  for (SRStream* s : streams) {
    builders.push_back(s->GetIndexStream());
    if (s->IsVideo()) master = s->GetIndexStream();
  }
  if (builders.size() < 2) return;
  std::multimap<uint64_t, UnitEntry*> byPosition;
  for (IDXStreamBase* b : builders)
    for (UnitEntry& e : b->Entries()) {
      e.m_pOwner = b;
      byPosition.emplace(e.m_ullPosition, &e);
    }
  // The first master entry seeds the reference pair, so entries of other streams that lie before
  // it in the input are compared with it too.
  int64_t refPts = 0, refTime = 0;
  for (const auto& [pos, e] : byPosition)
    if (e->m_pOwner == master) {
      if (e->m_rtPTS != kUndefined) {
        refPts = e->m_rtPTS;
        refTime = e->m_rtTime;
      }
      break;
    }
  for (const auto& [pos, e] : byPosition) {
    if (e->m_pOwner == master) {
      if (e->m_rtPTS != kUndefined) {
        refPts = e->m_rtPTS;
        refTime = e->m_rtTime;
      }
      continue;
    }
    IDXStreamBase* b = e->m_pOwner;
    if (e->m_rtPTS != kUndefined) {
      const int64_t d = SubTime(e->m_rtPTS, refPts);
      // With refPts 900, refTime 100 and an entry at PTS 950 and time 30, d is 50 and the offset
      // 120, so the entry lands on 150. Outside the window, or without a PTS, the stream's last
      // offset stays in force.
      if (d > -kAlignWindow && d < kAlignWindow) b->m_rtTimeOffset = AddTime(SubTime(d, e->m_rtTime), refTime);
    }
    e->m_rtTime = AddTime(e->m_rtTime, b->m_rtTimeOffset);
  }
}

}  // namespace DMX
