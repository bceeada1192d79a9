/*
 * Turns a seek request into a start position stored in the SRStream, or into an interval of the
 * input to be scanned before the seek can be settled. SetSeekData stores the request;
 * GetScanInterval then finds a nearby unit in the collection, by time or by offset, and a
 * CompleteSeek method makes the exact choice around it. The return codes swap meaning on the way:
 * S_FALSE from a helper says that m_llScanStart and m_llScanStop hold an interval, while the
 * public methods report that as S_OK and use S_FALSE when no scan is wanted.
 */
#include "NavCalculator.h"

#include <cinttypes>
#include <cmath>

#include "Logging.h"
#include "SRRegistry.h"

namespace DMX {

namespace {
// Logs a failure under the calculator's name and gives it back.
#define PES_FAIL(hr) (DMX_LOG_FAILED_IN("NavScanerCalculatorPES", (hr)), (hr))

// Gives kUndefined for a null stream or one without a program; callers pass that on to AddTime as
// it is.
int64_t BaseTimeOf(const SRStream* s) {
  const SRProgram* p = s ? s->GetProgram() : nullptr;
  return p ? p->m_Params.m_rtBaseTime : kUndefined;
}
}  // namespace

// Takes the requested position unchanged as the start and asks for no scan, so the two output
// arguments are not written.
HRESULT NavScanerCalculatorAudio::GetScanInterval(int64_t*, int64_t*) {
  DMX_TRACE(1, "NavScanerCalculatorPES::GetScanInterval");
  m_pStream->m_llSeekStartPos = m_SeekPos.m_llPosition;
  return S_FALSE;
}

void NavScanerCalculatorPES::SetSeekData(const NavSeekPosition& pos) {
  m_SeekPos = pos;
  // The request is shifted by the program's base time so that it can be compared directly with the
  // m_rtTime of stored units.
  m_SeekPos.m_rtTime = AddTime(m_SeekPos.m_rtTime, BaseTimeOf(m_pStream));
}

int64_t NavScanerCalculatorPES::Bitrate() const {
  const SRRoot* root = m_pStream ? m_pStream->GetRoot() : nullptr;
  // With no root the rate is 0, and intervals that step back by a share of it then begin right at
  // the unit.
  return root ? root->m_Nav.m_dwBitrate : 0;
}

HRESULT NavScanerCalculatorPES::GetScanInterval(int64_t* start, int64_t* stop) {
  DMX_TRACE(1, "NavScanerCalculatorPES::GetScanInterval");
  SRRoot* root = m_pStream->GetRoot();
  // Read once per call. GetNearestByPTS may switch the method to offset, but it then returns an
  // interval, so the change takes effect at the next call.
  const bool byTime = root && root->m_Nav.m_eNavigationMethod != 0;
  It nearest;
  HRESULT hr = byTime ? GetNearestByPTS(nearest) : GetNearestByOffset(nearest);
  if (FAILED(hr)) return PES_FAIL(hr);
  // A stretch of input is needed first: hand the interval out and let the caller scan it.
  if (hr == S_FALSE) {
    *start = m_llScanStart;
    *stop = m_llScanStop;
    return S_OK;
  }
  // No hint is given here, so IsOutsideHint never cuts this search short.
  hr = byTime ? CompleteSeekPTS(nearest, kUndefined) : CompleteSeekOffset(nearest);
  if (FAILED(hr)) return PES_FAIL(hr);
  if (hr == S_FALSE) {
    *start = m_llScanStart;
    *stop = m_llScanStop;
    return S_OK;
  }
  return S_FALSE;
}

HRESULT NavScanerCalculatorPES::GetScanIntervalNear(int64_t* start, int64_t* stop, int64_t llPos, int64_t rtTime) {
  DMX_TRACE(1, "NavScanerCalculatorPES::GetScanIntervalNear");
  m_SeekPos.m_llPosition = llPos;
  m_SeekPos.m_rtTime = AddTime(rtTime, BaseTimeOf(m_pStream));
  // Without a time the position alone has to guide the seek, and the ordinary path takes over.
  if (rtTime == kUndefined) return GetScanInterval(start, stop);
  It nearest;
  HRESULT hr = GetNearestPTSByOffset(llPos, nearest);
  if (FAILED(hr)) return PES_FAIL(hr);
  if (hr == S_FALSE) {
    *start = m_llScanStart;
    *stop = m_llScanStop;
    return S_OK;
  }
  // Refining by time pays off only near the hint. With llPos at 10000000 a unit at 11500000 is
  // refined, while one at 12500000 is too far and the hint itself becomes the start.
  if (std::fabs(static_cast<double>(nearest->first) - static_cast<double>(llPos)) <= 2000000.0) {
    hr = CompleteSeekPTS(nearest, llPos);
    if (FAILED(hr)) return PES_FAIL(hr);
    if (hr == S_FALSE) {
      *start = m_llScanStart;
      *stop = m_llScanStop;
      return S_OK;
    }
    return S_FALSE;
  }
  m_pStream->m_llSeekStartPos = llPos;
  return S_FALSE;
}

// Bisects by position between the first and last timed units until a unit close to the requested
// time is left. The result is a starting point for CompleteSeekPTS, not the final choice.
HRESULT NavScanerCalculatorPES::GetNearestByPTS(It& nearest) {
  DMX_TRACE(1, "NavScanerCalculatorPES::GetNearestByPTS");
  m_llScanStart = m_llScanStop = kUndefined;
  NavCollection& c = *m_pCollection;
  const int64_t T = m_SeekPos.m_rtTime;
  It low, hi;
  HRESULT hr = c.FindNextTimed(c.begin(), low, false);
  if (FAILED(hr)) return PES_FAIL(hr);
  if (hr == S_FALSE) return PES_FAIL(E_FAIL);
  hr = c.FindPrevTimed(c.end(), hi, true);
  if (FAILED(hr)) return PES_FAIL(hr);
  // Two different timed units are needed to span a range.
  if (hr == S_FALSE || low == hi) return PES_FAIL(E_FAIL);

  // The limit guarantees an end even if times are not in order; low is then returned as the best
  // bound so far.
  for (int pass = 0; pass < kMaxBisectionPasses; ++pass) {
    const int64_t lowT = low->second->m_rtTime, hiT = hi->second->m_rtTime;
    const int64_t lowP = low->second->m_llStartPos, hiP = hi->second->m_llStartPos;
    if ((lowT > hiT && lowP < hiP) || (lowT < hiT && hiP < lowP)) {
      // Times run against positions (a concatenated or damaged input): navigate by offset.
      if (SRRoot* root = m_pStream->GetRoot()) root->m_Nav.m_eNavigationMethod = 0;
      return Interval(kUndefined, kUndefined);
    }
    It next;
    hr = c.FindNextTimed(low, next, true);
    if (FAILED(hr)) return PES_FAIL(hr);
    // No timed unit lies between the bounds, so the range cannot shrink further.
    if (hr == S_OK && next == hi) {
      nearest = low;
      DMX_TRACE(1, "GetNearestPesByPTS found1 - req %" PRId64 " low %" PRId64 " hi %" PRId64, T, lowT, hiT);
      return S_OK;
    }
    // Halfway by position, not by time: bounds at 1000 and 9000 probe 5000.
    const int64_t mid = lowP + SubTime(hiP, lowP) / 2;
    DMX_TRACE(1, "GetNearestPesByPTS PosLOW %" PRId64 " PosHI %" PRId64 " PosSearch %" PRId64, lowP, hiP, mid);
    bool contiguous = false;
    It after = c.FindAfter(mid, contiguous);
    // The probe fell into a stretch that has not been collected, so it is scanned from 5000 before
    // the probe: for 2000000 that is 1995000, with no fixed stop.
    if (after == c.end() || !contiguous) return Interval(mid - 5000, kUndefined);
    It cand;
    hr = c.FindNextTimed(after, cand, false);
    if (FAILED(hr)) return PES_FAIL(hr);
    if (hr == S_FALSE) {
      if (cand == c.end()) return PES_FAIL(E_FAIL);
      // The search stopped at a unit short of the end without finding a time, so scanning resumes
      // just ahead of that unit.
      return Interval(cand->first - 5000, kUndefined);
    }
    // Taking hi again would leave the range as it was. The timed unit before it is used instead,
    // so the pass can still move a bound.
    if (cand == hi) {
      It prev;
      hr = c.FindPrevTimed(hi, prev, true);
      if (FAILED(hr)) return PES_FAIL(hr);
      if (hr == S_FALSE) return Interval(prev->first - Bitrate() / 200, prev->first + 100);
      cand = prev;
    }
    const int64_t candT = cand->second->m_rtTime;
    if (candT == T) {
      nearest = cand;
      DMX_TRACE(1, "GetNearestPesByPTS found2 - req %" PRId64 " middle %" PRId64, T, candT);
      return S_OK;
    }
    const It oldLow = low, oldHi = hi;
    // Keeps the requested time between the bounds: a later candidate becomes the upper one, an
    // earlier one the lower.
    if (candT > T)
      hi = cand;
    else
      low = cand;
    // Bounds that meet, or a pass that moved neither (the point fell before low's key): low.
    if (low == hi || (low == oldLow && hi == oldHi)) {
      nearest = low;
      return S_OK;
    }
  }
  nearest = low;
  return S_OK;
}

HRESULT NavScanerCalculatorPES::GetNearestByOffset(It& nearest) {
  DMX_TRACE(1, "NavScanerCalculatorPES::GetNearestByOffset");
  NavCollection& c = *m_pCollection;
  const int64_t P = m_SeekPos.m_llPosition;
  bool contiguous = false;
  const It after = c.FindAfter(P, contiguous);
  // Fallback for a position with no usable unit after it: takes the closest unit before it, or
  // asks for a scan around the place where the backward search stopped.
  auto lastUnit = [&](It from) -> HRESULT {
    It p;
    const HRESULT h = c.FindPrevUnit(from, p, true);
    if (FAILED(h)) return PES_FAIL(h);
    if (h == S_OK) {
      nearest = p;
      return S_OK;
    }
    // Starts a share of the bit rate ahead of the unit: a rate of 8000000 steps back 40000
    // positions. The 100 on top carries the scan just past the unit's key.
    if (p != c.end() && p != c.begin()) return Interval(p->first - Bitrate() / 200, p->first + 100);
    return PES_FAIL(E_FAIL);
  };
  if (after == c.end()) return lastUnit(c.end());
  // The position lies in a gap between collected runs, so the data there has to be read first.
  if (!contiguous) return Interval(P - 5000, kUndefined);
  It n;
  const HRESULT hr = c.FindNextUnit(after, n, false);
  if (FAILED(hr)) return PES_FAIL(hr);
  if (hr == S_OK) {
    nearest = n;
    return S_OK;
  }
  if (n != c.end()) return Interval(n->first - 5000, kUndefined);
  return lastUnit(after);
}

HRESULT NavScanerCalculatorPES::GetNearestPTSByOffset(int64_t llPos, It& nearest) {
  DMX_TRACE(1, "NavScanerCalculatorPES::GetNearestPTSByOffset");
  m_llScanStart = m_llScanStop = kUndefined;
  NavCollection& c = *m_pCollection;
  bool contiguous = false;
  const It after = c.FindAfter(llPos, contiguous);
  if (after == c.end() || !contiguous) {
    // When FindAfter gives the first unit of the collection, that unit is used instead of asking
    // for a scan.
    if (after == c.begin() && after != c.end()) {
      nearest = after;
      return S_OK;
    }
    return Interval(m_SeekPos.m_llPosition - 5000, kUndefined);
  }
  It t;
  HRESULT hr = c.FindNextTimed(after, t, false);
  if (FAILED(hr)) return PES_FAIL(hr);
  if (hr == S_OK) {
    nearest = t;
    return S_OK;
  }
  // The forward search broke off before the end of the collection, so the gap is scanned from
  // shortly before that unit.
  if (t != c.end()) return Interval(t->second->m_llStartPos - 5000, kUndefined);
  It p;
  hr = c.FindPrevTimed(after, p, true);
  if (FAILED(hr)) return PES_FAIL(hr);
  if (hr == S_OK) {
    nearest = p;
    return S_OK;
  }
  if (p == c.begin()) return PES_FAIL(E_FAIL);
  // Steps back eight times as far as the other rate-based intervals: 320000 positions at a rate of
  // 8000000.
  return Interval(p->second->m_llStartPos - Bitrate() / 25, p->second->m_llStartPos + 100);
}

bool NavScanerCalculatorPES::IsOutsideHint(int64_t position, int64_t time, int64_t hint) {
  if (hint == kUndefined) return false;
  // Has a side effect: when the unit lies more than 3000000 from the hint, the hint itself is
  // stored as the start position, and the callers end their search on the true result.
  if (std::fabs(static_cast<double>(hint) - static_cast<double>(position)) > 3000000.0) {
    m_pStream->m_llSeekStartPos = hint;
    return true;
  }
  if (time == kUndefined) return false;
  return std::fabs(static_cast<double>(time) - static_cast<double>(m_SeekPos.m_rtTime)) > 30000000.0;
}

// Records one unit as the outcome, serving as both start and picture position. syncTime is its
// distance from the request: a unit at 900 for a request of 1000 gives -100.
void NavScanerCalculatorPES::Take(It x, int64_t syncTime) {
  m_pStream->m_llSeekStartPos = m_pStream->m_llSeekPicturePos = x->second->m_llStartPos;
  m_pStream->m_rtSeekPicturePTS = m_pStream->m_rtSyncPTS = x->second->m_rtTime;
  m_pStream->m_rtSyncTime = syncTime;
}

HRESULT NavScanerCalculatorPES::CompleteSeekPTS(It nearest, int64_t hint) {
  DMX_TRACE(1, "NavScanerCalculatorPES::CompleteSeekPTS");
  NavCollection& c = *m_pCollection;
  const int64_t T = m_SeekPos.m_rtTime;
  auto outside = [&](It u) { return IsOutsideHint(u->second->m_llStartPos, u->second->m_rtTime, hint); };

  // 1. Forward to the first unit after the time.
  It u;
  HRESULT hr = c.FindNextTimed(nearest, u, true);
  // With units at 100, 140 and 180 and a request of 150, step 1 stops at 180, step 2 goes back to
  // 140, step 3 finds 180 again, and step 4 takes 140 with a sync time of -10.
  while (hr == S_OK && u->second->m_rtTime <= T) {
    if (outside(u)) {
      c.DBG_LOG();
      return S_OK;
    }
    hr = c.FindNextTimed(u, u, true);
  }
  if (FAILED(hr)) return PES_FAIL(hr);
  // The search stopped before the end of the collection, so later timed units may still be missing
  // there; scan from just before that unit.
  if (hr == S_FALSE && u != c.end()) {
    c.DBG_LOG();
    return Interval(u->second->m_llStartPos - 1000, kUndefined);
  }

  // 2. Back to the last unit at or before the time.
  DMX_TRACE(1, "NavScanerCalculatorPES::CompleteSeekPTS GetPrevPesPTS");
  // Stays false when every timed unit reached going back is later than the request; step 4 needs
  // to tell that case apart.
  bool found = false;
  It l;
  hr = c.FindPrevTimed(u, l, true);
  while (hr == S_OK) {
    if (l->second->m_rtTime <= T) {
      found = true;
      break;
    }
    if (outside(l)) return S_OK;
    DMX_TRACE(1, "NavScanerCalculatorPES::CompleteSeekPTS GetPrevPesPTS");
    hr = c.FindPrevTimed(l, l, true);
  }
  if (FAILED(hr)) return PES_FAIL(hr);
  // Stopping anywhere but at the first unit means a gap in front of l. The interval reaches 65000
  // back and ends just past the unit.
  if (hr == S_FALSE && l != c.begin()) return Interval(l->second->m_llStartPos - 65000, l->second->m_llStartPos + 100);

  // 3. Forward again from there.
  It h;
  hr = c.FindNextTimed(l, h, true);
  while (hr == S_OK && h->second->m_rtTime <= T) {
    if (outside(h)) return S_OK;
    hr = c.FindNextTimed(h, h, true);
  }
  if (FAILED(hr)) return PES_FAIL(hr);
  if (hr == S_FALSE && h != c.end()) return Interval(h->second->m_llStartPos - 100, kUndefined);

  // 4. Choose. After the last timed unit the stream restarts at that unit, stamped with its own
  // time against the request's like every other choice (a sync time of 0 stamped it with the
  // request's time: a follower whose collection ends there was shifted by the distance).
  if (h == c.end()) {
    if (l == c.begin()) return PES_FAIL(E_FAIL);
    if (outside(l)) return S_OK;
    Take(l, SubTime(l->second->m_rtTime, T));
    return S_OK;
  }
  // The request lies before the first timed unit, so the earliest later one is taken and its sync
  // time is positive.
  if (l == c.begin() && !found) {
    if (outside(h)) return S_OK;
    Take(h, SubTime(h->second->m_rtTime, T));
    return S_OK;
  }
  // The request lies between two neighbours. The earlier one wins, so the stream starts at or
  // before the requested time.
  if (h->second->m_rtTime >= T && l->second->m_rtTime <= T) {
    if (outside(l)) return S_OK;
    Take(l, SubTime(l->second->m_rtTime, T));
    return S_OK;
  }
  return PES_FAIL(E_FAIL);
}

HRESULT NavScanerCalculatorPES::CompleteSeekOffset(It nearest) {
  DMX_TRACE(1, "NavScanerCalculatorPES::CompleteSeekOffset");
  NavCollection& c = *m_pCollection;
  const int64_t P = m_SeekPos.m_llPosition;
  It n = nearest;
  if (n->second->m_eType != E_TYPE_PES) return PES_FAIL(E_FAIL);
  // An exact hit needs no neighbour. Offset seeks set the start position and leave the picture and
  // sync fields alone.
  if (n->first == P) {
    m_pStream->m_llSeekStartPos = n->second->m_llStartPos;
    return S_OK;
  }
  It lo, hi;
  // The unit found may lie on either side of the position, so its neighbour on the other side is
  // fetched to enclose it.
  if (n->first > P) {
    hi = n;
    const HRESULT hr = c.FindPrevUnit(n, lo, true);
    if (FAILED(hr)) return PES_FAIL(hr);
    if (hr == S_FALSE) {
      // There is no earlier unit at all, so the first one is the closest possible start.
      if (lo == c.begin()) {
        m_pStream->m_llSeekStartPos = n->second->m_llStartPos;
        return S_OK;
      }
      return Interval(lo->first - Bitrate() / 200, lo->first + 100);
    }
  } else {
    lo = n;
    const HRESULT hr = c.FindNextUnit(n, hi, true);
    if (FAILED(hr)) return PES_FAIL(hr);
    if (hr == S_FALSE) {
      // Likewise at the other end: nothing follows, and the last unit is used.
      if (hi == c.end()) {
        m_pStream->m_llSeekStartPos = n->second->m_llStartPos;
        return S_OK;
      }
      return Interval(n->first - Bitrate() / 200, n->first + 100);
    }
  }
  if (lo->second->m_eType != E_TYPE_PES || hi->second->m_eType != E_TYPE_PES) return PES_FAIL(E_FAIL);
  const int64_t hiS = hi->second->m_llStartPos, loS = lo->second->m_llStartPos;
  if (hiS >= P && loS <= P) {
    // The closer start wins and a tie goes to the earlier unit. For position 1000 between 800 and
    // 1300 the distances are 200 and 300, so 800 is stored.
    m_pStream->m_llSeekStartPos = hiS - P < P - loS ? hiS : loS;
    return S_OK;
  }
  return PES_FAIL(E_FAIL);
}

}  // namespace DMX
