/*
 * Turns a seek target or a backward step into byte positions and frame marks on the streams, using
 * index entries where they exist. A host index gives one stream's picture position, from which a
 * scan settles the streams; the module's own index fills in each indexed stream directly and scans
 * only for the others. Seeks through the host index set m_ulCurrent and clear m_rtBackTime, and
 * StepBack continues from both. The results stay in the SRStream fields, where the navigation
 * manager collects them.
 */
#include "NavIndexProcessor.h"

#include <algorithm>

#include "Logging.h"
#include "NavScanerProcessor.h"

namespace DMX {

#define IDXP_FAILED(hr) (DMX_LOG_FAILED_IN("NavIndexProcessor", (hr)), (hr))

namespace {
constexpr int32_t kIndexScanBitrate = 3000000;
}  // namespace

NavIndexProcessor::NavIndexProcessor(SRRoot* root, NavIndexOwner* owner, IUnknown* outer)
    : CUnknown("NavIndexProcessor", outer), m_pNavManager(owner), m_pRoot(root) {}

HRESULT NavIndexProcessor::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IIndexConfig) return GetInterface(static_cast<IIndexConfig*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// Also switches Seek to the module's own index. When the index goes away, the undefined duration
// sends the owner back to the registry's bit rate.
void NavIndexProcessor::SetInternalIndex(bool present) {
  m_bInternalIndex = present;
  if (!m_pNavManager) return;
  if (present) {
    // An index without a span (no stream has entries) leaves the duration as it was.
    const int64_t span = m_pRoot ? m_pRoot->m_Nav.m_rtMinIndexSpan : kUndefined;
    if (span != kUndefined) m_pNavManager->SetDuration(span, true);
  } else
    m_pNavManager->SetDuration(kUndefined, false);
}

HRESULT NavIndexProcessor::AttachIndex(IIndexSource* source) {
  if (!m_Index.Attach(source)) {
    // A refused index is detached again, so the registry's bit rate and the scans return.
    m_Index.Attach(nullptr);
    if (m_pNavManager) m_pNavManager->SetDuration(kUndefined, false);
    return E_FAIL;
  }
  if (m_pNavManager) {
    if (source)
      m_pNavManager->SetDuration(m_Index.GetLastTime(), true);
    else
      m_pNavManager->SetDuration(kUndefined, false);
  }
  return S_OK;
}

HRESULT NavIndexProcessor::IsIndexAvailable() { return m_Index.HasSource() || m_bInternalIndex ? S_OK : S_FALSE; }

HRESULT NavIndexProcessor::Seek(NavSeekPosition* current, NavSeekPosition* stop, NavParser* parser) {
  // The module's own index takes precedence when both kinds are present.
  return m_bInternalIndex ? SeekInternal(current, stop, parser) : SeekExternal(current, parser);
}

SRStream* NavIndexProcessor::FindIndexedStream() const {
  return m_pRoot ? m_pRoot->FindStream(m_Index.GetStreamId()) : nullptr;
}

HRESULT NavIndexProcessor::ScanFrom(int64_t llPosition, int32_t frameDuration, NavParser* parser) {
  NavSeekPosition p;
  // The target is given as a byte position; Calculate gets the fixed rate, not the one the manager
  // has published.
  p.Set(TIME_FORMAT_BYTE, llPosition);
  p.Calculate(frameDuration, kIndexScanBitrate);
  NavScanerProcessor scan(m_pRoot, parser);
  const HRESULT hr = scan.Seek(&p);
  return FAILED(hr) ? IDXP_FAILED(hr) : hr;
}

HRESULT NavIndexProcessor::SeekExternal(NavSeekPosition* current, NavParser* parser) {
  SRStream* stream = FindIndexedStream();
  if (!stream || !current) return E_FAIL;
  const int32_t boundary = stream->GetKind() == E_SR_H264 ? NAV_FRAME_IDR : NAV_FRAME_I;
  const bool byNumber = current->m_eFormat == NavSeekPosition::E_FRAME;
  uint64_t number = 0;
  int64_t time = 0;
  NavIndexEntry x;
  if (byNumber) {
    // Clamped to the highest number: frame 500 of an index that ends at 299 searches for 299. A
    // negative frame number becomes huge in the cast and is clamped the same way.
    number = std::min(static_cast<uint64_t>(current->m_llFrameNumber), m_Index.GetMaxNumber());
    m_Index.FindByNumber(x, number);
  } else {
    time = std::min(current->m_rtTime, m_Index.GetLastTime());
    m_Index.FindByTime(x, time);
  }
  NavIndexSequence seq;
  m_Index.CollectAround(x, seq, boundary);
  const NavIndexEntry* found = byNumber ? seq.FindByNumber(number) : seq.FindByTime(time);
  if (!found) return IDXP_FAILED(E_FAIL);
  // A copy, because the trim below can erase list nodes and a pointer into the list might not
  // outlive it.
  const NavIndexEntry r = *found;
  seq.TrimToKey(r, boundary);
  r.DBG_LOG();
  const HRESULT hr = ScanFrom(static_cast<int64_t>(r.m_ullOffset), static_cast<int32_t>(stream->GetFrameDuration()), parser);
  if (FAILED(hr)) return hr;
  // Backward steps continue from the key entry's index (the entry index, as the steps count).
  m_ulCurrent = seq.empty() ? 0 : static_cast<uint32_t>(seq.front().m_nIndexNum);
  m_rtBackTime = 0;
  return S_OK;
}

HRESULT NavIndexProcessor::SeekInternal(NavSeekPosition* current, NavSeekPosition*, NavParser* parser) {
  if (!m_pRoot || !current) return E_FAIL;
  std::vector<SRStream*> streams;
  m_pRoot->GetAllStreams(streams);
  int64_t best = kUndefined;
  int64_t t = current->m_rtTime;
  // A frame target is first turned into a time through the first video stream with a valid index,
  // so the loop over the streams below works by time alone.
  if (current->m_eFormat == NavSeekPosition::E_FRAME) {
    for (SRStream* s : streams) {
      const NavIDXIndexStream bridge(IDXStreamBase::AsIndexStream(s->GetIndexStream()));
      if (!bridge.IsValid() || !s->IsVideo()) continue;
      const int32_t r = bridge.FindIndexByFrame(static_cast<uint32_t>(current->m_llFrameNumber));
      if (r == -1) return E_FAIL;
      const IDXIndexEntry* e = bridge.GetEntry(r);
      if (!e) return IDXP_FAILED(E_FAIL);
      t = e->GetTime();
      break;
    }
  }
  bool scanNeeded = false;
  for (SRStream* s : streams) {
    const NavIDXIndexStream bridge(IDXStreamBase::AsIndexStream(s->GetIndexStream()));
    if (!bridge.IsValid()) {
      // A navigable stream without its own index can only be placed by a scan, which then runs
      // once for the whole registry after this loop.
      scanNeeded = scanNeeded || s->IsNavigable();
      continue;
    }
    const int32_t r = bridge.FindIndexByTime(t);
    if (r == -1) return E_FAIL;
    GOPBase g;
    const HRESULT hr = bridge.FillGop(r, &g);
    if (FAILED(hr)) return IDXP_FAILED(hr);
    const IDXIndexEntry* e = bridge.GetEntry(r);
    // A stream with an empty group is passed over, and its seek fields are not written here.
    if (g.GetCount() == 0 || !e) continue;
    const auto pos = static_cast<int64_t>(e->GetPosition());
    if (s->IsVideo()) best = pos;
    s->m_llSeekPicturePos = pos;
    // Reading starts at the group's first picture, while the seek picture itself may lie later in
    // the group.
    s->m_llSeekStartPos = g.GetPicture(0)->m_llPosition;
    for (int i = 0; i < g.GetCount(); ++i) {
      const PictureBase* p = g.GetPicture(i);
      // Frame times are relative to the target entry: a picture at PTS 960 with the entry at 1000
      // is stored as -40.
      s->m_SeekFrames.emplace_back(p->m_llPosition, SubTime(p->m_rtPTS, e->GetTime()));
    }
    s->m_rtSyncPTS = 0x3FFFFFFFFFFFFFFFLL;
    s->m_rtSyncTime = SubTime(e->GetTime(), g.GetPicture(0)->m_rtPTS);
  }
  if (!scanNeeded) return S_OK;
  // The scan starts at the video picture's position, so without an indexed video stream there is
  // no place to begin.
  if (best == kUndefined) return IDXP_FAILED(E_FAIL);
  const HRESULT hr = ScanFrom(best, kDefaultFrameDuration, parser);
  if (FAILED(hr)) return hr;
  m_rtBackTime = 0;
  return S_OK;
}

// Moves one group back from m_ulCurrent. If that is 20 and the groups open at 10 and 20, entry 19
// leads to the group at 10, whose first entry becomes the new m_ulCurrent. Index 0 has nothing
// before it, which S_FALSE reports.
HRESULT NavIndexProcessor::StepBack() {
  SRStream* stream = FindIndexedStream();
  if (!stream) return E_FAIL;
  if (m_ulCurrent == 0) return S_FALSE;
  stream->m_SeekFrames.clear();
  NavIndexEntry a, x;
  m_Index.GetEntry(a, m_ulCurrent);
  --m_ulCurrent;
  m_Index.GetEntry(x, m_ulCurrent);
  x.DBG_LOG();
  // Groups open at the stream's boundary type, as in the seek (IDR pictures for H.264, whose
  // host entries may all be IDR: with I alone a step would fall back to the first entry).
  NavIndexSequence s1, s2;
  m_Index.CollectGops(x, s1, s2, stream->GetKind() == E_SR_H264 ? NAV_FRAME_IDR : NAV_FRAME_I);
  if (s1.empty()) return E_FAIL;
  s1.DBG_LOG();
  const NavIndexEntry& key = s1.front();
  const auto start = static_cast<int64_t>(key.m_ullOffset);
  stream->m_llSeekStartPos = start;
  stream->m_llLastSeekPos = start;
  // Stands only if no entry follows the key; otherwise the next entry's offset replaces it below.
  stream->m_llSeekStopPos = static_cast<int64_t>(a.m_ullOffset);
  m_ulCurrent = static_cast<uint32_t>(key.m_nIndexNum);
  // Stored before the time grows: with groups spanning 48 and 40, successive steps after a seek
  // carry 0, 48 and 88.
  stream->m_SeekFrames.emplace_back(start, m_rtBackTime);
  const NavIndexEntry* first = s1.GetFirst();
  int64_t grow = 0;
  // Entries are not in display order, so the span is the largest distance from the entry with the
  // lowest number, not the distance to the last one in the list.
  for (const NavIndexEntry& e : s1) grow = std::max(grow, SubTime(e.m_rtTime, first->m_rtTime));
  m_rtBackTime = AddTime(m_rtBackTime, grow);
  // Only the I picture is read: the step stops at the entry after it.
  NavIndexEntry next;
  m_Index.GetEntry(next, static_cast<uint32_t>(key.m_nIndexNum + 1));
  if (!next.IsEmpty()) stream->m_llSeekStopPos = static_cast<int64_t>(next.m_ullOffset);
  return S_OK;
}

}  // namespace DMX
