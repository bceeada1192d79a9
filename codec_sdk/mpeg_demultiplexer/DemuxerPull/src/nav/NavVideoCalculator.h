// The video seek calculator: turns a seek request into the group of pictures and the picture at
// which delivery restarts, the byte position where reading starts and the pictures to deliver
// with their times, working only on the stream's collection and asking for byte intervals to
// scan where the collection is not yet enough. One template over the group type; the codec
// answers where a group lies (GetGopByPicture), when a PTS order is broken and whether a
// group's first picture starts decoding. The special variant first asks the host where the
// group at the seek time lies. Every walk over groups is bounded.
#pragma once

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>

#include "Logging.h"
#include "NavCalculator.h"
#include "SRRegistry.h"

namespace DMX {

// Logs a failure under the video calculator's name and gives it back.
#define VIDEO_FAIL(hr) (DMX_LOG_FAILED_IN("NavScanerCalculatorVideoBase", (hr)), (hr))

// The inner steps answer S_OK when the result is stored in the stream and S_FALSE when bytes are
// missing, with the wanted interval in m_llScanStart and m_llScanStop. An S_FALSE has to be passed
// up unchanged through every step. A codec class must override GetGopByPicture and
// IsSequenceBroken, whose defaults fail with E_NOTIMPL.
template <class TGop>
class NavScanerCalculatorVideoBase : public NavScanerCalculator {
 public:
  using It = NavCollection::It;
  // Groups one walk may collect, bisection passes and fast-play steps before giving up.
  static constexpr int kMaxGopWalk = 256;
  static constexpr int kMaxBisection = 128;

  NavScanerCalculatorVideoBase(NavCollection* collection, SRStream* stream)
      : m_pCollection(collection), m_pStream(stream) {}

  void SetSeekData(const NavSeekPosition& pos) override {
    DMX_TRACE(1, "NavScanerCalculatorVideoBase::SetSeekData");
    m_SeekPos = pos;
    // From here on the request's time is on the same scale as the stream's PTS values. The
    // caller's position is left alone, so loading it again after a restart does not add the base
    // twice.
    m_SeekPos.m_rtTime = AddTime(m_SeekPos.m_rtTime, BaseTime());
    m_SeekPos.DBG_LOG();
  }
  void ResetScanState() override { m_rtBackwardTime = m_rtBackwardTimePrev = kUndefined; }
  HRESULT GetScanInterval(int64_t* pStart, int64_t* pStop) override { return PlainScanInterval(pStart, pStop); }
  // Switching to the byte format makes ByPTS answer false, so a stream placed near the driver goes
  // by byte position even while the method is by time. The time argument is not used.
  HRESULT GetScanIntervalNear(int64_t* pStart, int64_t* pStop, int64_t llPosition, int64_t) override {
    m_SeekPos.m_eFormat = NavSeekPosition::E_BYTE;
    m_SeekPos.m_llPosition = llPosition;
    return GetScanInterval(pStart, pStop);
  }

  virtual HRESULT IsSequenceBroken(It, It) { return E_NOTIMPL; }
  virtual HRESULT GetGopByPicture(It, TGop&, It*, It*) { return E_NOTIMPL; }
  virtual bool IsGopStartDecodable(const TGop&) { return true; }

  const NavSeekPosition& GetSeekPos() const { return m_SeekPos; }
  int64_t GetBackwardTime() const { return m_rtBackwardTime; }

 protected:
  NavCollection& C() { return *m_pCollection; }
  SRRoot* Root() const { return m_pStream->GetRoot(); }
  int64_t BaseTime() const {
    const SRProgram* p = m_pStream->GetProgram();
    return p && p->m_Params.m_rtBaseTime != kUndefined ? p->m_Params.m_rtBaseTime : 0;
  }
  int64_t Bitrate() const { return Root() ? Root()->m_Nav.m_dwBitrate : 0; }
  virtual bool ByPTS() const {
    return Root() && Root()->m_Nav.m_eNavigationMethod != 0 && m_SeekPos.m_eFormat != NavSeekPosition::E_BYTE;
  }
  // Returns S_FALSE so that a step can store its wanted interval and report it in one return
  // statement.
  HRESULT Interval(int64_t start, int64_t stop) {
    m_llScanStart = start;
    m_llScanStop = stop;
    return S_FALSE;
  }
  // Swaps the two success codes for the caller of GetScanInterval: an inner S_FALSE with 868930
  // stored as the start becomes S_OK with *pStart at 868930, and an inner S_OK becomes S_FALSE,
  // meaning finished.
  HRESULT Answer(HRESULT hr, int64_t* pStart, int64_t* pStop) {
    if (FAILED(hr)) return VIDEO_FAIL(hr);
    if (hr == S_FALSE) {
      *pStart = m_llScanStart;
      *pStop = m_llScanStop;
      return S_OK;
    }
    return S_FALSE;
  }

  // Slot 3 of the template: backward step, else the nearest picture and the seek's completion.
  HRESULT PlainScanInterval(int64_t* pStart, int64_t* pStop) {
    // A backward step needs the position of an earlier seek to start from; without one the request
    // is handled as a forward seek.
    if (m_pStream->m_llLastSeekPos != kUndefined && Root() && Root()->m_Nav.m_bBackwardScan)
      return Answer(GetScanIntervalBW(), pStart, pStop);
    It nearest;
    HRESULT hr = FindNearest(nearest);
    if (hr != S_OK) return Answer(hr, pStart, pStop);
    return Answer(CompleteSeek(nearest), pStart, pStop);
  }
  // The method is decided before each of the two steps (the search may switch it).
  virtual HRESULT FindNearest(It& nearest) { return ByPTS() ? GetNearestPictByPTS(nearest) : GetNearestPictByOffset(nearest); }
  virtual HRESULT CompleteSeek(It nearest) { return ByPTS() ? CompleteSeekPTS(nearest) : CompleteSeekOffset(nearest); }

  HRESULT GetNearestPictByOffset(It& nearest) {
    NavCollection& c = C();
    const int64_t P = m_SeekPos.m_llPosition;
    It it;
    if (P == 0 && c.FindNextOfType(c.begin(), it, E_TYPE_PICTURE, false) == S_OK) {
      nearest = it;
      return S_OK;
    }
    bool scanned = false;
    const It after = c.FindAfter(P, scanned);
    // Looks for the last picture of the collection, for positions with no picture after them. If
    // the search stops short at a unit p, a small window around it is asked for: at 1000000 with a
    // bitrate of 8000000 that is 960000 to 1000100.
    auto backward = [&](bool firstIsFailure) -> HRESULT {
      It p;
      const HRESULT hr = c.FindPrevOfType(c.end(), p, E_TYPE_PICTURE, true);
      if (FAILED(hr)) return VIDEO_FAIL(hr);
      if (hr == S_OK) {
        nearest = p;
        return S_OK;
      }
      if (p != c.end() && p != c.begin()) return Interval(p->first - Bitrate() / 200, p->first + 100);
      if (firstIsFailure) c.DBG_LOG();
      return VIDEO_FAIL(E_FAIL);
    };
    if (after == c.end()) return backward(false);
    if (after == c.begin()) {
      nearest = after;
      return S_OK;
    }
    // The bytes around P are not parsed yet. For P at 1000000 the scan starts at 868930 and has no
    // stop of its own; it ends when the calculator, asked after each parsed block, is satisfied or
    // wants another place.
    if (!scanned) {
      DMX_TRACE(1, "CSeekScanerCalculatorVideo::GetNearestPictByOffset !bScanned m_llScanStart = %" PRId64, P - 131070);
      return Interval(P - 131070, kUndefined);
    }
    const HRESULT hr = c.FindNextOfType(after, it, E_TYPE_PICTURE, false);
    if (FAILED(hr)) return VIDEO_FAIL(hr);
    if (hr == S_OK) {
      nearest = it;
      return S_OK;
    }
    if (it == c.end()) {
      DMX_TRACE(1, "CSeekScanerCalculatorVideo::GetNearestPictByOffset hrValidBackward != S_OK");
      return backward(true);
    }
    DMX_TRACE(1, "CSeekScanerCalculatorVideo::GetNearestPictByOffset !bValidForward");
    it->second->DBG_LOG(it->first);
    // The forward search met a gap before it reached a picture, so parsing resumes 5000 bytes
    // before the unit where it stopped.
    return Interval(it->second->m_llStartPos - 5000, kUndefined);
  }

  // The units the PTS bisection compares: timed units by their times.
  struct PtsKeys {
    NavScanerCalculatorVideoBase* self;
    HRESULT Next(It from, It& out, bool skip) { return self->C().FindNextTimed(from, out, skip); }
    HRESULT Prev(It from, It& out, bool step) { return self->C().FindPrevTimed(from, out, step); }
    HRESULT Time(It u, int64_t* t) {
      *t = u->second->m_rtTime;
      // A unit without a time cannot be compared; the failure ends the bisection.
      return *t == kUndefined ? E_FAIL : S_OK;
    }
    HRESULT Broken(It low, It hi) { return self->IsSequenceBroken(low, hi); }
  };

  HRESULT GetNearestPictByPTS(It& nearest) {
    m_llScanStart = m_llScanStop = kUndefined;
    DMX_TRACE(1, "GetNearestPictByPTS");
    PtsKeys keys{this};
    return NearestByTime(nearest, keys, m_SeekPos.m_rtTime, BaseTime());
  }

  // The bisection for the unit at time T among the units `keys` selects (the first one when T
  // is `first`): bounded, and a pass that changes nothing answers the lower bound.
  template <class Keys>
  HRESULT NearestByTime(It& nearest, Keys& keys, int64_t T, int64_t first) {
    NavCollection& c = C();
    It low, hi;
    HRESULT hr = keys.Next(c.begin(), low, false);
    // S_FALSE reports a gap on the way. For the lower bound a gap does not matter, so the search
    // goes on behind it until a timed unit is reached or the units run out.
    while (hr == S_FALSE && low != c.end() && std::next(low) != c.end())
      hr = keys.Next(std::next(low), low, false);  // over a gap, search on
    if (FAILED(hr)) return VIDEO_FAIL(hr);
    if (hr != S_OK) return VIDEO_FAIL(E_FAIL);
    // A seek to the very beginning needs no upper bound, so it is answered before the tail of the
    // input has to be scanned.
    if (T == first) {
      nearest = low;
      return S_OK;
    }
    hr = keys.Prev(c.end(), hi, true);
    if (FAILED(hr)) return VIDEO_FAIL(hr);
    if (hr == S_FALSE) {
      if (hi == c.begin() || hi == c.end()) return E_FAIL;
      // The upper bound must come from the end of the input, so a gap found while searching back
      // is closed by a scan without a stop.
      return Interval(hi->first - Bitrate() / 200, kUndefined);
    }
    if (low == hi) return VIDEO_FAIL(E_FAIL);
    int64_t prevMid = kUndefined;
    for (int pass = 0; low != hi && low->first < hi->first; ++pass) {
      if (pass >= kMaxBisection) break;
      hr = keys.Broken(low, hi);
      if (FAILED(hr)) return hr;
      // Times that do not follow the byte order make a bisection meaningless, so the method
      // changes to byte positions. The undefined interval is never parsed, because the processor
      // starts over once it finds the method changed.
      if (hr == S_FALSE) {
        if (Root()) Root()->m_Nav.m_eNavigationMethod = 0;
        return Interval(kUndefined, kUndefined);
      }
      It next;
      hr = keys.Next(low, next, true);
      if (FAILED(hr)) return VIDEO_FAIL(hr);
      // No timed unit lies between the bounds any more, so low is the answer.
      if (hr == S_OK && next == hi) break;
      // The middle is taken in bytes, not in time: between 1000000 and 9000000 it is 5000000. If
      // that place is not parsed, the scan below starts at 4995000.
      const int64_t mid = low->first + SubTime(hi->second->m_llStartPos, low->first) / 2;
      if (mid == prevMid) {
        c.DBG_LOG();
        break;  // a pass that changes nothing: low
      }
      prevMid = mid;
      DMX_TRACE(1, "GetNearestPictByPTS search at %" PRId64, mid);
      bool contiguous = false;
      const It after = c.FindAfter(mid, contiguous);
      if (after == c.end() || !contiguous) {
        c.DBG_LOG();
        return Interval(mid - 5000, kUndefined);
      }
      It cand;
      hr = keys.Next(after, cand, false);
      if (FAILED(hr)) return VIDEO_FAIL(hr);
      if (hr == S_FALSE) {
        // The search can stop at the end iterator, which has no position to read, so the last unit
        // stands in.
        const It at = cand == c.end() ? std::prev(c.end()) : cand;
        return Interval(at->first - 5000, kUndefined);
      }
      // The upper bound itself would not narrow the range, so the timed unit before it is tried.
      // With units at 1000, 2000 and 9000 the middle is 5000 and the next unit is 9000; the one at
      // 2000 is compared instead. If the search back ends at the first unit, the upper bound stays
      // the candidate: either low becomes hi, or the next pass meets the same middle, and both end
      // the loop.
      if (cand == hi) {
        It prev;
        hr = keys.Prev(hi, prev, true);
        if (FAILED(hr)) return VIDEO_FAIL(hr);
        if (hr == S_OK) {
          cand = prev;
        } else if (prev != c.begin()) {
          return Interval(prev->first - Bitrate() / 200, prev->first + 100);
        }
      }
      int64_t t;
      hr = keys.Time(cand, &t);
      if (hr != S_OK) return hr;
      if (t == T) {
        nearest = cand;
        return S_OK;
      }
      if (t > T)
        hi = cand;
      else
        low = cand;
    }
    // A lower bound is good enough here, since the group walk that follows moves to the right
    // group.
    nearest = low;
    return S_OK;
  }

  // The walk over groups: from the group at `nearest` to the one whose span holds `target`.
  // span(g, &start, &end) fills a group's span; E_FAIL when it is undefined.
  template <class Span>
  HRESULT WalkGroups(It nearest, int64_t target, TGop& gop, It& before, It& after, bool missingAfterKeeps, Span span) {
    // S_FALSE from GetGopByPicture means that a group is not fully scanned; it is returned at
    // once, and the walk starts anew from a fresh search after the scan.
    HRESULT hr = GetGopByPicture(nearest, gop, &before, &after);
    if (hr != S_OK) return hr;
    NavCollection& c = C();
    for (int walk = 0; walk < kMaxGopWalk; ++walk) {
      int64_t s, e;
      if (span(gop, &s, &e) != S_OK) return VIDEO_FAIL(E_FAIL);
      if (s > target && before != c.begin()) {
        DMX_TRACE(1, "CSeekScanerCalculatorVideo::CompleteSeekPTS rtPtsStart %s > m_rtSeekTimePTS %s", RefTimeText(s).c_str(),
                  RefTimeText(target).c_str());
        hr = GetGopByPicture(before, gop, &before, &after);
        if (hr != S_OK) return hr;
        if (span(gop, &s, &e) != S_OK) return VIDEO_FAIL(E_FAIL);
        // The target lies between two groups, and the earlier one is taken. For spans 100 to 200
        // and 210 to 300 with target 205, the walk steps back from the second and stops at the
        // first; without this test it would look forward again.
        if (e <= target) return S_OK;
        continue;
      }
      if (e <= target) {
        // Past the last group the byte completion keeps that group, while the time completion
        // fails.
        if (after == c.end()) return missingAfterKeeps ? S_OK : VIDEO_FAIL(E_FAIL);
        DMX_TRACE(1, "CSeekScanerCalculatorVideo::CompleteSeekPTS rtPtsStop %s <= m_rtSeekTimePTS %s", RefTimeText(e).c_str(),
                  RefTimeText(target).c_str());
        // The group after is read into separate variables, so that gop, before and after still
        // belong together if the current group turns out to be the answer.
        TGop next;
        It b2, a2;
        hr = GetGopByPicture(after, next, &b2, &a2);
        if (hr != S_OK) return hr;
        int64_t ns, ne;
        if (span(next, &ns, &ne) != S_OK) return VIDEO_FAIL(E_FAIL);
        if (ns > target) return S_OK;
        hr = GetGopByPicture(after, gop, &before, &after);
        if (hr != S_OK) return hr;
        continue;
      }
      return S_OK;
    }
    return VIDEO_FAIL(E_FAIL);  // the walk did not settle within its bound
  }

  static HRESULT PtsSpan(TGop& g, int64_t* s, int64_t* e) {
    // The times have to be assigned before the range is read. ByteSpan does not do this, so the
    // byte completion assigns them itself later.
    g.AssignPTS(kUndefined);
    g.GetPtsRange(s, e);
    return *s == kUndefined || *e == kUndefined ? E_FAIL : S_OK;
  }
  static HRESULT ByteSpan(TGop& g, int64_t* s, int64_t* e) {
    *s = g.m_llPosGopStart;
    *e = g.m_llPosGopEnd;
    return *s == kUndefined || *e == kUndefined ? E_FAIL : S_OK;
  }

  virtual HRESULT CompleteSeekPTS(It nearest) {
    DMX_TRACE(1, "CSeekScanerCalculatorVideo::CompleteSeekPTS");
    TGop gop;
    It before, after;
    const int64_t T = m_SeekPos.m_rtTime;
    HRESULT hr = WalkGroups(nearest, T, gop, before, after, false, &PtsSpan);
    if (hr != S_OK) return hr;
    return StoreAtTime(gop, before, T);
  }

  // Step 6 and 8 of the time completion, shared by the host's variant.
  HRESULT StoreAtTime(TGop& gop, It before, int64_t T) {
    // Without a picture at the time, the last one in display order of the chosen group is used,
    // and only an empty group fails.
    NavPictureBase* pic = gop.FindByPTS(T);
    if (!pic) {
      DMX_ERROR(1, "!!!! m_rtSeekTimePTS %s rtPtsStart %s rtPtsStop%s", RefTimeText(T).c_str(),
                RefTimeText(gop.m_rtPtsStart).c_str(), RefTimeText(gop.m_rtPtsEnd).c_str());
      pic = gop.ByOrder().empty() ? nullptr : gop.ByOrder().rbegin()->second;
      if (!pic) {
        gop.DBG_LOG();
        return VIDEO_FAIL(E_FAIL);
      }
    }
    DMX_TRACE(1, "||||||||||||||||||||||||||||||||||||||| CompleteSeek ||||||||||||||||||||||||||||||||||||||");
    m_SeekPos.DBG_LOG();
    pic->DBG_LOG();
    gop.DBG_LOG();
    // Such a picture needs the group before it for decoding, so delivery starts there. If that
    // group cannot start decoding either, the target moves to the first coded picture of its own
    // group. A group with nothing before it is stored alone.
    if (gop.HasRefToPrevGop(pic) && before != C().begin()) {
      TGop prev;
      It b, a;
      const HRESULT hr = GetGopByPicture(before, prev, &b, &a);
      if (hr != S_OK) return hr;
      if (IsGopStartDecodable(prev)) return StoreSeekDataPrev(gop, pic, prev);
      NavPictureBase* first = gop.GetPicture(0);
      if (!first) return VIDEO_FAIL(E_FAIL);
      return StoreSeekData(gop, first);
    }
    return StoreSeekData(gop, pic);
  }

  virtual HRESULT CompleteSeekOffset(It nearest) {
    DMX_TRACE(1, "NavScanerCalculatorVideoBase<TGop>::CompleteSeekOffset");
    TGop gop;
    It before, after;
    const int64_t P = m_SeekPos.m_llPosition;
    HRESULT hr = WalkGroups(nearest, P, gop, before, after, true, &ByteSpan);
    if (hr != S_OK) return hr;
    DMX_TRACE(1, "NavScanerCalculatorVideoBase<TGop>::CompleteSeekOffset 1");
    NavPictureBase* pic = nullptr;
    if (m_SeekPos.m_eFormat == NavSeekPosition::E_BYTE) {
      pic = gop.GetPicture(0);
      // Takes the last picture in coded order that starts at or before P. With pictures at 1000,
      // 4000 and 9000 and P at 5000 it is the one at 4000; if all start later, the first one
      // stays.
      for (int i = 1; i < gop.GetCount(); ++i)
        if (gop.GetPicture(i)->m_llPosition <= P) pic = gop.GetPicture(i);
    } else {
      DMX_TRACE(1, "NavScanerCalculatorVideoBase<TGop>::CompleteSeekOffset 2");
      m_SeekPos.DBG_LOG();
      // Without an average frame size the group's first picture stands in (no division by 0).
      int32_t index = 0;
      // Estimates how many frames precede the group from its byte position. For frame 1000, an
      // average size of 2000 and a group at 1900000, 950 frames precede it and the index is 50; in
      // a group of 15 pictures it is then limited to 14.
      if (m_SeekPos.m_llAverageFrameSize != 0)
        index = static_cast<int32_t>(SubTime(m_SeekPos.m_llFrameNumber, gop.m_llPosGopStart / m_SeekPos.m_llAverageFrameSize));
      DMX_TRACE(1, "NavScanerCalculatorVideoBase<TGop>::CompleteSeekOffset 3");
      index = gop.GetCount() ? std::clamp(index, 0, gop.GetCount() - 1) : 0;
      // An order may have no picture, so the search goes down to the nearest one that exists.
      for (int32_t i = index; i >= 0 && !pic; --i) pic = gop.FindByOrder(gop.first_ref + i);
      if (!pic) pic = gop.GetPicture(0);
    }
    if (!pic) return VIDEO_FAIL(E_FAIL);
    gop.AssignPTS(kUndefined);
    DMX_TRACE(1, "||||||||||||||||||||||||||||||||||||||| CompleteSeek ||||||||||||||||||||||||||||||||||||||");
    m_SeekPos.DBG_LOG();
    pic->DBG_LOG();
    if (gop.HasRefToPrevGop(pic) && before != C().begin()) {
      TGop prev;
      It b, a;
      hr = GetGopByPicture(before, prev, &b, &a);
      if (hr != S_OK) return hr;
      return StoreSeekDataPrev(gop, pic, prev);
    }
    return StoreSeekData(gop, pic);
  }

  // The pictures of `g` in coded order with their times (a picture without one takes the last
  // defined time before it).
  void AppendFrames(TGop& g, int64_t& last) {
    for (int i = 0; i < g.GetCount(); ++i) {
      NavPictureBase* p = g.GetPicture(i);
      // The caller keeps the carried time across calls, so a group appended second can inherit
      // from the first. Times of 0, undefined and 400000 are stored as 0, 0 and 400000.
      if (p->m_rtPictureTime != kUndefined) last = p->m_rtPictureTime;
      m_pStream->m_SeekFrames.emplace_back(p->m_llPosition, last);
    }
  }
  // Pairs a stream PTS with the delivery time of the same picture, taken from the first coded
  // picture that has a PTS. With no such picture, the fallback pairs PTS 0 with the first
  // picture's time; without the fallback the stream keeps its earlier pair.
  void SyncFrom(TGop& g, bool fallback) {
    for (int i = 0; i < g.GetCount(); ++i) {
      NavPictureBase* p = g.GetPicture(i);
      if (p->m_rtPTS != kUndefined) {
        m_pStream->m_rtSyncPTS = p->m_rtPTS;
        m_pStream->m_rtSyncTime = p->m_rtPictureTime;
        return;
      }
    }
    if (fallback && g.GetPicture(0)) {
      m_pStream->m_rtSyncPTS = 0;
      m_pStream->m_rtSyncTime = g.GetPicture(0)->m_rtPictureTime;
    }
  }

  HRESULT StoreSeekData(TGop& g, NavPictureBase* p) {
    DMX_TRACE(1, "Picture can decoded from current GOP");
    m_pStream->m_SeekFrames.clear();
    // Times are counted from the target picture, which is placed at 0. This must precede
    // AppendFrames, which copies the times into the stream.
    g.AssignPictureTimes(p->GetOrder(), 0);
    int64_t last = 0;
    AppendFrames(g, last);
    m_pStream->m_llSeekStartPos = m_pStream->m_llLastSeekPos = g.m_llPosGopStart;
    m_pStream->m_llSeekPicturePos = p->m_llPosition;
    m_pStream->m_rtSeekPicturePTS = p->m_rtPTS;
    // Kept for backward play, whose first step searches back from the end of this group.
    m_llTargetGopEnd = g.m_llPosGopEnd;
    DMX_TRACE(1, "llGopBegin %" PRId64, g.m_llPosGopStart);
    SyncFrom(g, true);
    return S_OK;
  }

  HRESULT StoreSeekDataPrev(TGop& g, NavPictureBase* p, TGop& r) {
    DMX_TRACE(1, "Picture has reference to previous GOP");
    m_pStream->m_SeekFrames.clear();
    g.AssignPictureTimes(p->GetOrder(), 0);
    int64_t last = 0;
    if (r.GetCount()) {
      NavPictureBase* L = r.ByOrder().rbegin()->second;
      NavPictureBase* F = g.ByOrder().begin()->second;
      // The earlier group is timed backwards from this one, so g has to be timed first. If its
      // first shown picture is at -800000 and the last of r lasts 400000, that last picture is
      // placed at -1200000.
      r.AssignPictureTimes(L->GetOrder(), SubTime(F->m_rtPictureTime, L->m_rtTimeDuration));
      AppendFrames(r, last);
    }
    AppendFrames(g, last);
    DMX_TRACE(1, "Previous GOP");
    r.DBG_LOG();
    DMX_TRACE(1, "Current GOP");
    g.DBG_LOG();
    // Reading starts at the earlier group, while the picture position and PTS below remain those
    // of the target.
    m_pStream->m_llSeekStartPos = m_pStream->m_llLastSeekPos = r.m_llPosGopStart;
    m_pStream->m_llSeekPicturePos = p->m_llPosition;
    m_pStream->m_rtSeekPicturePTS = p->m_rtPTS;
    m_llTargetGopEnd = g.m_llPosGopEnd;
    DMX_TRACE(1, "llGopBegin %" PRId64, r.m_llPosGopStart);
    SyncFrom(r, true);
    return S_OK;
  }

  // ---- backward play ----

  HRESULT FindGopBefore(int64_t position, TGop& gop, It& before, It& after) {
    NavCollection& c = C();
    It it = c.lower_bound(position);
    // The position must not lie beyond the last unit of the collection, or nothing is found and
    // the step fails.
    if (it == c.end()) return VIDEO_FAIL(E_FAIL);
    It prev;
    const HRESULT hr = c.FindPrevUnit(it, prev, true);
    if (FAILED(hr)) return VIDEO_FAIL(hr);
    if (hr == S_FALSE && prev != c.begin())
      return Interval(prev->second->m_llStartPos - 5000, prev->second->m_llStartPos + 100);
    const HRESULT g = GetGopByPicture(prev, gop, &before, &after);
    if (FAILED(g)) return VIDEO_FAIL(g);
    return g;
  }

  void StoreBWCommon(TGop& g) {
    NavPictureBase* last = g.ByOrder().empty() ? nullptr : g.ByOrder().rbegin()->second;
    // Moves the backward clock to the end of the last shown picture, where the next step
    // continues: a picture at 9200000 lasting 400000 gives 9600000. The group's times must have
    // been assigned before.
    if (last) m_rtBackwardTime = AddTime(last->m_rtPictureTime, last->m_rtTimeDuration);
    m_pStream->m_llSeekStartPos = m_pStream->m_llLastSeekPos = g.m_llPosGopStart;
    m_pStream->m_llSeekStopPos = g.m_llPosGopEnd;
  }

  HRESULT StoreSeekDataBW(TGop& g) {
    DMX_TRACE(1, "StoreSeekDataBW Picture can decoded from current GOP");
    m_pStream->m_SeekFrames.clear();
    if (m_rtBackwardTime == kUndefined) m_rtBackwardTime = 0;
    // Backward play goes back in the input, but its delivery times keep rising from step to step,
    // beginning at 0.
    g.AssignPictureTimes(g.first_ref, m_rtBackwardTime);
    int64_t last = 0;
    AppendFrames(g, last);
    StoreBWCommon(g);
    DMX_TRACE(1, "llGopBegin %" PRId64, g.m_llPosGopStart);
    SyncFrom(g, false);
    return S_OK;
  }

  HRESULT StoreSeekDataBWPicture(TGop& g, NavPictureBase* p) {
    DMX_TRACE(1, "StoreSeekDataBW Picture can decoded from current GOP");
    m_pStream->m_SeekFrames.clear();
    if (m_rtBackwardTime == kUndefined) m_rtBackwardTime = 0;
    g.AssignPictureTimes(g.first_ref, m_rtBackwardTime);
    // Only one picture is delivered, but it stands for the whole group: StoreBWCommon then moves
    // the clock on by all its pictures. The frame therefore has to be stored before that call.
    m_pStream->m_SeekFrames.emplace_back(p->m_llPosition, m_rtBackwardTime);
    StoreBWCommon(g);
    // Only the first coded picture is read.
    if (NavPictureBase* second = g.GetPicture(1)) m_pStream->m_llSeekStopPos = second->m_llPosition;
    DMX_TRACE(1, "llGopBegin %" PRId64, g.m_llPosGopStart);
    m_pStream->m_rtSyncPTS = m_pStream->m_rtSyncTime = kUndefined;
    return S_OK;
  }

  HRESULT StoreSeekDataBWNext(TGop& g, TGop& n) {
    DMX_TRACE(1, "StoreSeekDataBW Picture has reference to previous GOP");
    m_pStream->m_SeekFrames.clear();
    if (m_rtBackwardTime == kUndefined) m_rtBackwardTime = 0;
    if (m_rtBackwardTimePrev == kUndefined) m_rtBackwardTimePrev = 0;
    // The later group gets the start time it had when it was delivered itself, so its leading
    // pictures fit in where they belong. The start of g is then remembered for the next step, in
    // which g is the later group.
    n.AssignPictureTimes(n.first_ref, m_rtBackwardTimePrev);
    m_rtBackwardTimePrev = m_rtBackwardTime;
    g.AssignPictureTimes(g.first_ref, m_rtBackwardTime);
    int64_t last = 0;
    AppendFrames(g, last);
    last = 0;
    AppendFrames(n, last);
    NavPictureBase* lastShown = g.ByOrder().empty() ? nullptr : g.ByOrder().rbegin()->second;
    if (lastShown) m_rtBackwardTime = AddTime(lastShown->m_rtPictureTime, lastShown->m_rtTimeDuration);
    DMX_TRACE(1, "Previous GOP");
    DMX_TRACE(1, "Current GOP");
    m_pStream->m_llSeekStartPos = m_pStream->m_llLastSeekPos = g.m_llPosGopStart;
    m_pStream->m_llSeekStopPos = g.m_llPosGopEnd;
    int lastRef = -1;
    for (int i = 0; i < n.GetCount(); ++i)
      if (n.HasRefToPrevGop(n.GetPicture(i))) lastRef = i;
    // Reading runs on into the later group just past its last picture that refers back. If
    // pictures 1 and 2 of n do so, the stop is the position of picture 3; if none does, reading
    // ends with g.
    if (lastRef >= 0 && n.GetPicture(lastRef + 1)) m_pStream->m_llSeekStopPos = n.GetPicture(lastRef + 1)->m_llPosition;
    return S_OK;
  }

  HRESULT GetScanIntervalBW() {
    const int64_t P0 = m_pStream->m_llLastSeekPos;
    DMX_TRACE(1, "GetScanIntervalBW m_llLastSeekPos 0x%" PRIX64, static_cast<uint64_t>(P0));
    // The first step after a seek delivers the target's own group (searched back from its end);
    // from the group's start it delivered the group before, and the target's was never shown.
    const bool target = m_rtBackwardTime == kUndefined && m_llTargetGopEnd != kUndefined;
    TGop gop;
    It before, after;
    int64_t from = P0 - 5000;
    // Limited to the last unit, since FindGopBefore fails for a position beyond it. The empty test
    // comes first because an empty collection has no last unit to step back to.
    if (target) from = C().empty() ? m_llTargetGopEnd : std::min(m_llTargetGopEnd, std::prev(C().end())->first);
    HRESULT hr = FindGopBefore(from, gop, before, after);
    if (hr != S_OK) return hr;
    if (gop.m_llPosGopStart == kUndefined || gop.m_llPosGopEnd == kUndefined) return VIDEO_FAIL(E_FAIL);
    NavPictureBase* first = gop.FindByOrder(gop.first_ref);
    if (!first) return VIDEO_FAIL(E_FAIL);
    // The first step has no backward time yet, so it is never joined with a following group.
    const bool refPrev = m_rtBackwardTime != kUndefined && gop.HasRefToPrevGop(first);
    const bool fast = Root() && Root()->m_Nav.m_bFastPlay;
    // The group after, whose leading pictures refer to this one, goes with it where the
    // collection holds one; the last group scanned goes alone.
    if (!fast && refPrev && after != C().end()) {
      TGop next;
      It b, a;
      hr = GetGopByPicture(after, next, &b, &a);
      if (hr != S_OK) return hr;
      hr = StoreSeekDataBWNext(gop, next);
    } else if (fast) {
      // Taken before the store, which moves the backward time on; the loop below measures the
      // distance from here.
      const int64_t T0 = m_rtBackwardTime;
      hr = StoreSeekDataBWPicture(gop, first);
      const double rate = Root()->m_Nav.m_dRate != 0.0 ? Root()->m_Nav.m_dRate : 1.0;
      // Skips groups until enough delivery time has passed at the play rate. With a rate of 32 and
      // groups of 5000000, the first gives 156250 and another group is taken; the second gives
      // 312500 and the loop ends. Each store clears the frames before it, so only the last group's
      // picture is delivered.
      for (int step = 0; hr == S_OK && T0 != kUndefined && step < kMaxGopWalk; ++step) {
        const int64_t moved = static_cast<int64_t>(std::fabs(static_cast<double>(m_rtBackwardTime - T0) / rate));
        if (moved > 166666) break;
        if (before == C().begin()) break;  // nothing earlier to move to
        hr = GetGopByPicture(before, gop, &before, &after);
        if (hr != S_OK) return hr;
        first = gop.FindByOrder(gop.first_ref);
        if (!first) return VIDEO_FAIL(E_FAIL);
        hr = StoreSeekDataBWPicture(gop, first);
      }
    } else {
      hr = StoreSeekDataBW(gop);
    }
    if (FAILED(hr)) return hr;
    // The first step is expected to land on the start that the seek stored, so it returns before
    // the test for a repeated position.
    if (target) {
      m_llTargetGopEnd = kUndefined;
      return S_OK;
    }
    // The step found no earlier start than the last one. This is accepted once and remembered in
    // the stream; the next time it ends backward play with VFW_E_NOT_FOUND.
    if (m_pStream->m_llLastSeekPos == P0) {
      if (m_pStream->m_bLastSeekRepeated) return VFW_E_NOT_FOUND;
      m_pStream->m_bLastSeekRepeated = 1;
    }
    return S_OK;
  }

  NavCollection* m_pCollection;
  SRStream* m_pStream;
  NavSeekPosition m_SeekPos;
  // The delivery time at which the next backward group begins; undefined until the first step
  // after a reset.
  int64_t m_rtBackwardTime = kUndefined;
  // The start time of the group delivered in the step before, needed when that group's leading
  // pictures are delivered again with the group they refer to.
  int64_t m_rtBackwardTimePrev = kUndefined;
  // The end of the group the last forward store took (undefined once backward play used it).
  int64_t m_llTargetGopEnd = kUndefined;
};

// Asks the host first where the group at the seek time lies.
template <class TGop>
class NavScanerCalculatorVideoBaseSpecial : public NavScanerCalculatorVideoBase<TGop> {
  using Base = NavScanerCalculatorVideoBase<TGop>;

 public:
  using typename Base::It;
  using Base::Base;

  HRESULT GetScanInterval(int64_t* pStart, int64_t* pStop) override {
    GOPInfo info{};
    DemuxerIMPEGSplitterSeeking* host = this->Root() ? this->Root()->GetSeeking() : nullptr;
    // The host is asked with a time relative to the base, so the base that SetSeekData added is
    // taken off again. Without a host, or on any answer but S_OK, the plain search runs.
    const HRESULT hr = host ? host->GetGOPByTime(SubTime(this->m_SeekPos.m_rtTime, this->BaseTime()), &info) : E_FAIL;
    if (hr != S_OK) {
      DMX_TRACE(1, "GetGOPByTime hr 0x%X != S_OK", static_cast<unsigned>(hr));
      return this->PlainScanInterval(pStart, pStop);
    }
    DMX_TRACE(1, "GOPInfo gopStartTime %" PRId64 ", gopDuration %" PRId64 ", gopByteOffset %" PRId64 ", gopByteLength %" PRId64,
              info.gopStartTime, info.gopDuration, info.gopByteOffset, info.gopByteLength);
    // GetNearestPictByOffset reads its target from the request, so the host's offset has to be
    // stored there first.
    this->m_SeekPos.m_llPosition = info.gopByteOffset;
    It nearest;
    HRESULT r = this->GetNearestPictByOffset(nearest);
    if (r != S_OK) return this->Answer(r, pStart, pStop);
    return this->Answer(CompleteSeekSpecial(nearest, info), pStart, pStop);
  }

  virtual HRESULT CompleteSeekSpecial(It nearest, const GOPInfo& info) {
    DMX_TRACE(1, "NavScanerCalculatorVideoBaseSpecial::CompleteSeekSpecial");
    const int64_t off = info.gopByteOffset, len = info.gopByteLength;
    TGop gop;
    It before, after;
    HRESULT hr = this->GetGopByPicture(nearest, gop, &before, &after);
    if (hr != S_OK) return hr;
    gop.DBG_LOG();
    NavCollection& c = this->C();
    bool accepted = false;
    for (int walk = 0; walk < Base::kMaxGopWalk && !accepted; ++walk) {
      const int64_t s = gop.m_llPosGopStart, e = gop.m_llPosGopEnd;
      if (s == kUndefined || e == kUndefined) return VIDEO_FAIL(E_FAIL);
      DMX_TRACE(1, "NavScanerCalculatorVideoBaseSpecial::CompleteSeek 1 llGopBegin = %" PRId64, s);
      // Accepts a group that starts inside the host's range and either ends inside it or starts in
      // its first half. For offset 1000000 and length 400000, a group from 1150000 to 1600000 is
      // taken, while one from 1250000 to 1600000 makes the walk step back.
      if (s > off && s < off + len && (e < off + len || std::llabs(s - off) < len / 2)) {
        accepted = true;
      } else if (s > off && before != c.begin()) {
        DMX_TRACE(1, "NavScanerCalculatorVideoBaseSpecial::CompleteSeek llGopBegin > info.gopByteOffset");
        hr = this->GetGopByPicture(before, gop, &before, &after);
        if (hr != S_OK) return hr;
        if (gop.m_llPosGopStart == kUndefined || gop.m_llPosGopEnd == kUndefined) return VIDEO_FAIL(E_FAIL);
        DMX_TRACE(1, "NavScanerCalculatorVideoBaseSpecial::CompleteSeek 2 llGopBegin = %" PRId64, gop.m_llPosGopStart);
        if (gop.m_llPosGopStart == off) accepted = true;
      } else if (s >= off) {
        accepted = true;
      } else {
        if (after == c.end()) return VIDEO_FAIL(E_FAIL);
        DMX_TRACE(1, "NavScanerCalculatorVideoBaseSpecial::CompleteSeek llGopBegin < info.gopByteOffset");
        TGop next;
        It b2, a2;
        hr = this->GetGopByPicture(after, next, &b2, &a2);
        if (hr != S_OK) return hr;
        if (next.m_llPosGopStart == kUndefined || next.m_llPosGopEnd == kUndefined) return VIDEO_FAIL(E_FAIL);
        DMX_TRACE(1, "NavScanerCalculatorVideoBaseSpecial::CompleteSeek 3 llGopBegin = %" PRId64, next.m_llPosGopStart);
        // The next group starts beyond the offset, so the current one is the last that starts
        // before it and is kept.
        if (next.m_llPosGopStart > off) {
          accepted = true;
        } else {
          hr = this->GetGopByPicture(after, gop, &before, &after);
          if (hr != S_OK) return hr;
        }
      }
    }
    if (!accepted) return VIDEO_FAIL(E_FAIL);
    // Times are assigned from the host's start time before StoreAtTime searches the group for the
    // picture by its time.
    gop.AssignPTS(info.gopStartTime);
    DMX_TRACE(1, "||||||||||||||||||||||||||||||||||||||| CompleteSeekSpecial ||||||||||||||||||||||||||||||||||||||");
    return this->StoreAtTime(gop, before, this->m_SeekPos.m_rtTime);
  }
};

}  // namespace DMX
