/*
 * Works out how far each video entry lies from the key its decoding starts at, appends audio
 * frames on a running clock, and answers lookups in one stream's index. An index found by time or
 * by frame number can go to FillGop, which relies on the key distances for the group's bounds.
 * Times may step back between neighbouring entries, so the searches sort a small window before
 * choosing.
 */
#include "IDXStream.h"

#include <algorithm>
#include <map>

#include "Logging.h"

namespace DMX {

void AssignKeyDistances(std::vector<UnitEntry>& entries, bool idrRule, size_t from) {
  int32_t key = static_cast<int32_t>(from), keyBefore = key;
  for (size_t n = from; n < entries.size(); ++n) {
    UnitEntry& e = entries[n];
    const int32_t i = static_cast<int32_t>(n);
    if (idrRule) {
      if (e.m_nFrameType == IDX_FRAME_IDR) {
        // Moving both keys keeps later entries from reaching back past an IDR.
        key = keyBefore = i;
      } else if (e.m_nFrameType == IDX_FRAME_I) {
        keyBefore = key;
        key = i;
      }
      const bool leading = e.m_ulNumber < entries[size_t(key)].m_ulNumber;
      e.m_nKeyDistance = i - (leading ? keyBefore : key);
      continue;
    }
    if (e.m_nFrameType == IDX_FRAME_I || e.m_nFrameType == IDX_FRAME_IDR) {
      keyBefore = key;
      key = i;
      e.m_nKeyDistance = 0;
    } else if (e.m_nFrameType == IDX_FRAME_B) {
      e.m_nKeyDistance = i - keyBefore;
    } else {
      e.m_nKeyDistance = i - key;
    }
  }
}

void IDXStreamBase::Reset() {
  m_rtRunningTime = 0;
  m_ullRunningCount = 0;
  m_llStartPos = kUndefined;
}

void IDXStreamAudio::AddFrame(int64_t pkt, int64_t duration, int64_t pts) {
  // The time is the sum of the durations before this frame, so the first one stands at 0 whatever
  // its PTS.
  m_Entries.emplace_back(m_rtRunningTime, pts, static_cast<uint32_t>(m_ullRunningCount), static_cast<uint64_t>(pkt));
  m_rtRunningTime = AddTime(m_rtRunningTime, duration);
  ++m_ullRunningCount;
}

// ---------------------------------------------------------------------------------------------

NavIDXIndexStream::NavIDXIndexStream(const IDXIndexStream* stream) : m_pStream(stream) {
  if (!stream) return;
  m_nCount = stream->GetCount();
  for (int32_t i = 0; i < m_nCount; ++i) {
    if (const IDXIndexEntry* e = stream->GetEntry(i))
      if (m_rtMin == kUndefined || e->GetTime() < m_rtMin) m_rtMin = e->GetTime();
    if (i > 100) break;
  }
  for (int32_t i = std::max(0, m_nCount - kWindow); i < m_nCount; ++i)
    if (const IDXIndexEntry* e = stream->GetEntry(i))
      if (m_rtMax == kUndefined || e->GetTime() > m_rtMax) m_rtMax = e->GetTime();
}

int64_t NavIDXIndexStream::GetSpan() const {
  if (m_rtMin == kUndefined || m_rtMax == kUndefined) return 0;
  return SubTime(m_rtMax, m_rtMin);
}

// The map must not be empty. With keys 0, 400 and 800, a search for 500 stops at 800 and returns
// the entry of 400.
template <class Key>
int32_t NavIDXIndexStream::WalkAtOrBefore(const std::map<Key, int32_t>& m, Key key, int32_t atEnd) {
  Key prevKey = 0;
  int32_t prevIndex = m.begin()->second;
  for (const auto& [k, index] : m) {
    if (k > key && prevKey <= key) return prevIndex;
    prevKey = k;
    prevIndex = index;
  }
  return atEnd;
}

int32_t NavIDXIndexStream::FindIndexByTime(int64_t rt) const {
  if (!m_pStream) return -1;
  int32_t lo = 0, hi = m_nCount;
  // Halving needs only roughly rising times: it stops at a range under kWindow, and the sorted
  // window around lo settles the entry.
  while (hi - lo >= kWindow) {
    const int32_t mid = lo + (hi - lo) / 2;
    const IDXIndexEntry* e = m_pStream->GetEntry(mid);
    const int64_t t = e ? e->GetTime() : kUndefined;
    if (t == rt) {
      lo = mid;
      break;
    }
    if (t > rt)
      hi = mid;
    else
      lo = mid;
  }
  std::map<int64_t, int32_t> window;
  for (int32_t i = std::max(0, lo - kWindow); i < std::min(m_nCount, lo + kWindow); ++i)
    if (const IDXIndexEntry* e = m_pStream->GetEntry(i)) window[e->GetTime()] = i;
  if (window.empty()) return -1;
  // At or beyond the greatest time: the entry shown last (in decoding order the last entry is
  // often one shown earlier).
  return WalkAtOrBefore<int64_t>(window, rt, window.rbegin()->second);
}

int32_t NavIDXIndexStream::FindIndexByFrame(uint32_t n) const {
  if (!m_pStream) return -1;
  // Signed 64 bits keep c - kWindow from wrapping for small n. The number serves as a guess of the
  // index: with 1000 entries, 1050 searches 950 to 999, while 1100 leaves the window empty and
  // gives -1.
  const int64_t c = static_cast<int64_t>(n);
  std::map<uint32_t, int32_t> window;
  for (int64_t i = std::max<int64_t>(0, c - kWindow); i < std::min<int64_t>(m_nCount, c + kWindow); ++i)
    if (const IDXIndexEntry* e = m_pStream->GetEntry(static_cast<int32_t>(i))) window[e->GetFrameNumber()] = int32_t(i);
  if (window.empty()) return -1;
  // At or above the window's greatest number: the entry of that number, as the time search
  // answers beyond its end.
  return WalkAtOrBefore<uint32_t>(window, n, window.rbegin()->second);
}

HRESULT NavIDXIndexStream::FillGop(int32_t index, GOPBase* gop) const {
  if (!m_pStream || !gop) {
    DMX_LOG_FAILED_IN("NavIndexProcessor", E_FAIL);
    return E_FAIL;
  }
  auto distance = [&](int32_t j) {
    const IDXIndexEntry* e = m_pStream->GetEntry(j);
    return e ? e->GetKeyDistance() : 0;
  };
  const int32_t start = index - distance(index);
  int32_t end = index;
  if (index < m_nCount) {
    // The last group runs to the stream's last entry (which stopping before it left out of
    // the delivered pictures).
    end = m_nCount;
    // The group ends at the first entry whose key lies after index. With keys at 12, 24 and 36, a
    // B entry at 25 with distance 13 yields entries 12 to 35.
    for (int32_t j = index; j < m_nCount; ++j)
      if (j - distance(j) > index) {
        end = j;
        break;
      }
  }
  auto take = [&](int32_t k) {
    const IDXIndexEntry* e = m_pStream->GetEntry(k);
    if (!e) return;
    auto* p = new PictureBase(static_cast<int32_t>(e->GetFrameNumber()));
    p->m_rtPTS = e->GetTime();
    p->m_llPosition = static_cast<int64_t>(e->GetPosition());
    gop->AddPicture(p);
  };
  for (int32_t k = start; k < end; ++k) take(k);
  if (index >= end) take(index);
  return S_OK;
}

}  // namespace DMX
