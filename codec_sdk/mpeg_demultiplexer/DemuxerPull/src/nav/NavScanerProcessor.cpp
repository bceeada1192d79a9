/*
 * Runs a seek by letting calculators ask for byte intervals and feeding them parsed headers until
 * they are satisfied. Seek and ScanBackward subscribe the stream scanners and hand over to
 * ProcessScan, which settles a driver stream in ScanMain and then places the other streams near
 * its result in ScanRelative. Calculators and scanners meet in the stream collections: parsing
 * fills them, NotifyIntervalDone flags the parsed stretches, and the next question to the
 * calculator works on both. The answer is left in the fields of the streams. The navigation method
 * may change during the driver's scan, which then starts over.
 */
#include "NavScanerProcessor.h"

#include <algorithm>
#include <cinttypes>

#include "Logging.h"
#include "NavCalculator.h"
#include "NavScaner.h"

namespace DMX {

namespace {
// Log a result under the processor's name and give it back.
#define PROC_FAILED(hr) (DMX_LOG_FAILED_IN("NavScanerProcessor", (hr)), (hr))
#define PROC_NOT_SOK(hr) (DMX_LOG_NOT_SOK_IN("NavScanerProcessor", (hr)), (hr))

// What the collections hold: an interval that comes back while this stays the same means the
// scan makes no progress.
struct Progress {
  size_t units = 0, continuous = 0;
  bool operator==(const Progress&) const = default;
};
// Walks every unit of the given streams, so it is called once per requested interval and not once
// per parsed block.
Progress Measure(const NavScanerProcessor::Streams& streams) {
  Progress p;
  for (SRStream* s : streams)
    for (const auto& [key, unit] : s->GetCollection()) {
      ++p.units;
      if (unit->m_bPrevValid) ++p.continuous;
    }
  return p;
}

// Remembers the intervals asked for and refuses one that repeats without progress.
class RepeatGuard {
 public:
  explicit RepeatGuard(const NavScanerProcessor::Streams& streams) : m_Streams(streams) {}
  // A repeat needs the same interval and the same counts. Asking for 4000 to 9000 twice with 12
  // units, 9 of them continuous, is refused the second time; one new unit or flag in between lets
  // it pass. m_bAny keeps the first request from matching the zero defaults.
  bool Repeats(int64_t start, int64_t stop) {
    const Progress now = Measure(m_Streams);
    const bool same = m_bAny && start == m_llStart && stop == m_llStop && now == m_Progress;
    m_bAny = true;
    m_llStart = start;
    m_llStop = stop;
    m_Progress = now;
    return same;
  }

 private:
  // Held by reference, so the vector must outlive the guard.
  const NavScanerProcessor::Streams& m_Streams;
  bool m_bAny = false;
  int64_t m_llStart = 0, m_llStop = 0;
  Progress m_Progress;
};
}  // namespace

void NavScanerProcessor::Subscribe(const Streams& streams, bool on) {
  for (SRStream* s : streams)
    if (NavScanerBase* scaner = s->GetScaner()) {
      if (on)
        m_pParser->Subscribe(scaner);
      else
        m_pParser->Unsubscribe(scaner);
    }
}

// Undoes the fallback to method 0 that a scan may have made, so that it lasts for one seek. A
// failed Seek returns before its second call of this, and the next Seek restores the method at its
// start.
void NavScanerProcessor::RestorePtsMethod() {
  if (m_pRoot->m_Nav.m_bAlwaysPtsNavigation && m_pRoot->m_Nav.m_bPtsAvailable) m_pRoot->m_Nav.m_eNavigationMethod = 1;
}

HRESULT NavScanerProcessor::Seek(NavSeekPosition* pos) {
  CAutoLock lock(&m_lock);
  RestorePtsMethod();
  m_pRoot->m_Nav.m_bBackwardScan = 0;
  Streams streams;
  m_pRoot->GetAllStreams(streams);
  Subscribe(streams, true);
  const HRESULT hr = ProcessScan(pos, streams);
  // Runs before the result is checked, so the scanners are detached after a failed scan too.
  Subscribe(streams, false);
  if (FAILED(hr)) return PROC_FAILED(hr);
  RestorePtsMethod();
  DMX_TRACE(1, "NavScanerProcessor::Seek done");
  return S_OK;
}

// Takes one backward step, with the video streams only. Without a video stream the list is empty,
// ProcessScan finds no driver and the result is E_FAIL.
HRESULT NavScanerProcessor::ScanBackward() {
  CAutoLock lock(&m_lock);
  m_pRoot->m_Nav.m_bBackwardScan = 1;
  Streams all, video;
  m_pRoot->GetAllStreams(all);
  for (SRStream* s : all)
    if (SPL::StreamID::IsVideo(s->GetStreamID())) video.push_back(s);
  Subscribe(video, true);
  NavSeekPosition pos;
  const HRESULT hr = ProcessScan(&pos, video);
  Subscribe(video, false);
  if (FAILED(hr)) return PROC_FAILED(hr);
  return S_OK;
}

// The forward seek must come first: it stores the position and group end that the first backward
// step starts from. ResetScanState then clears the backward times, which is how that step knows it
// is the first. Seek and ScanBackward take m_lock again on this thread, so the lock has to be
// recursive.
HRESULT NavScanerProcessor::SeekBackward(NavSeekPosition* pos) {
  CAutoLock lock(&m_lock);
  const HRESULT hr = Seek(pos);
  if (FAILED(hr)) return PROC_FAILED(hr);
  Streams streams;
  m_pRoot->GetAllStreams(streams);
  for (SRStream* s : streams)
    if (NavScanerCalculator* c = s->GetCalculator()) c->ResetScanState();
  return ScanBackward();
}

SRStream* NavScanerProcessor::ChooseDriverStream(const Streams& streams) {
  for (SRStream* s : streams)
    if (SPL::StreamID::IsVideo(s->GetStreamID())) return s;
  return streams.empty() ? nullptr : streams.front();
}

void NavScanerProcessor::GetScannedRange(const Streams& streams, int64_t* first, int64_t* last) {
  *first = *last = kUndefined;
  for (SRStream* s : streams) {
    NavScanerBase* scaner = s->GetScaner();
    if (!scaner) continue;
    int64_t f, l;
    scaner->GetPositions(&f, &l);
    if (f != kUndefined && (*first == kUndefined || f < *first)) *first = f;
    if (l != kUndefined && (*last == kUndefined || l > *last)) *last = l;
  }
}

HRESULT NavScanerProcessor::NotifyIntervalDone(const Streams& streams, int64_t start, int64_t stop) {
  // A stream's stretch is confirmed only up to the last header its own scanner has seen: the
  // payload parsers deliver a stream's headers behind the reader (and behind other streams), so
  // confirming further would mark an unparsed gap of that stream as contiguous.
  for (SRStream* s : streams) {
    NavScanerBase* scaner = s->GetScaner();
    if (!scaner) continue;
    int64_t first, last;
    scaner->GetPositions(&first, &last);
    if (last == kUndefined) continue;
    // With start 1000, stop 9000 and a last header at 6000, only 1000 to 6000 is confirmed. If the
    // last header is not beyond the start, ScanIntervalDone answers S_FALSE and changes nothing.
    scaner->ScanIntervalDone(start, std::min(stop, last));
  }
  return S_OK;
}

void NavScanerProcessor::CollectOtherStreams(const Streams& streams, Streams& out, const SRStream* excluded) {
  out.clear();
  for (SRStream* s : streams)
    if (s != excluded) out.push_back(s);
}

HRESULT NavScanerProcessor::ProcessScan(NavSeekPosition* pos, Streams streams) {
  SRStream* driver = ChooseDriverStream(streams);
  if (!driver) return PROC_FAILED(E_FAIL);
  DMX_TRACE(1, " NavScanerProcessor::ProcessScan ScanMain");
  HRESULT hr = ScanMain(pos, streams, driver);
  if (hr != S_OK) return PROC_NOT_SOK(hr);

  const int64_t llPos = driver->m_llSeekPicturePos;
  int64_t rtTime = driver->m_rtSeekPicturePTS;
  const SRProgram* program = driver->GetProgram();
  const int64_t base = program ? program->m_Params.m_rtBaseTime : kUndefined;
  // The other streams get the driver's picture time relative to the program's base time; without a
  // program or a base it is passed on as it is.
  if (rtTime != kUndefined && base != kUndefined) rtTime = SubTime(rtTime, base);
  Streams others;
  CollectOtherStreams(streams, others, driver);
  DMX_TRACE(1, " NavScanerProcessor::ProcessScan ScanRelative");
  hr = ScanRelative(streams, others, llPos, rtTime);
  if (hr != S_OK) return PROC_NOT_SOK(hr);
  return S_OK;
}

HRESULT NavScanerProcessor::ScanMain(NavSeekPosition* pos, Streams streams, SRStream* driver) {
  if (!driver || !driver->GetCalculator()) return PROC_FAILED(E_POINTER);
  // Each round loads the request afresh, since calculators change their own copy of it. With
  // kMaxRestarts at 4 this allows five rounds in all.
  for (int restarts = 0; restarts <= kMaxRestarts; ++restarts) {
    for (SRStream* s : streams)
      if (NavScanerCalculator* c = s->GetCalculator()) c->SetSeekData(*pos);
    bool restart = false;
    const HRESULT hr = ScanMainPass(pos, streams, driver, m_pRoot->m_Nav.m_eNavigationMethod, &restart);
    if (!restart) return hr;
  }
  return PROC_FAILED(E_FAIL);  // the navigation method kept changing
}

HRESULT NavScanerProcessor::ScanMainPass(NavSeekPosition*, const Streams& streams, SRStream* driver,
                                         int32_t methodAtEntry, bool* restart) {
  NavScanerCalculator* calc = driver->GetCalculator();
  RepeatGuard guard(streams);
  // How far the parse got is judged by the driver's own headers: in a container the other
  // streams' headers arrive ahead of a video stream's (its payload parser lags the reader).
  const Streams self{driver};
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    int64_t llScanStart = kUndefined, llScanStop = 0;
    HRESULT hr = calc->GetScanInterval(&llScanStart, &llScanStop);
    // Under method 1 a failure of this call is not final: the method drops to 0 and ScanMain,
    // seeing restart, ignores the returned code and runs again. Under another method the failure
    // goes to the caller.
    if (FAILED(hr) && methodAtEntry == 1) {
      DMX_TRACE(1, "NavScanerProcessor::ScanMain Change scan method to BITRATE");
      m_pRoot->m_Nav.m_eNavigationMethod = 0;
      *restart = true;
      return hr;
    }
    // The calculator can switch the method itself, as the bisection does on a broken time order.
    // The interval it gave is then dropped unused.
    if (m_pRoot->m_Nav.m_eNavigationMethod != methodAtEntry) {
      DMX_TRACE(1, "NavScanerProcessor::ScanMain Change scan method");
      *restart = true;
      return S_OK;
    }
    if (FAILED(hr)) return PROC_FAILED(hr);
    if (hr == S_FALSE) return S_OK;
    // Calculators subtract a distance without looking at the start of the input: 2000 less 5000
    // gives -3000, which becomes 0.
    if (llScanStart < 0) llScanStart = 0;
    DMX_TRACE(1, "Scan %" PRId64 " %" PRId64, llScanStart, llScanStop);
    if (guard.Repeats(llScanStart, llScanStop)) return PROC_FAILED(E_FAIL);

    hr = m_pParser->SetPosition(llScanStart);
    if (FAILED(hr)) return PROC_FAILED(hr);
    int64_t running = llScanStart;
    // Markers are stored after the repositioning, because a scanner's Reset clears the
    // m_bScanActive that StoreScanStart sets.
    for (SRStream* s : streams)
      if (NavScanerBase* scaner = s->GetScaner()) scaner->StoreScanStart(llScanStart);

    int64_t llPosFirst = kUndefined, llPosLast = kUndefined;
    // The calculator answered while the stretch was parsed: its answer stands. Asking again
    // is not harmless: each answer of a backward scan is a step, and a second one skipped the
    // group the first had found.
    bool answered = false;
    for (;;) {
      DMX_TRACE(1, "NavScanerProcessor::ScanMain llScanStart %" PRId64 " llScanStop %" PRId64, llScanStart, llScanStop);
      hr = m_pParser->ParseNext();
      if (FAILED(hr)) return PROC_FAILED(hr);
      if (m_pRoot->m_Nav.m_eNavigationMethod != methodAtEntry) {
        DMX_TRACE(1, "NavScanerProcessor::ScanMain Change scan method");
        *restart = true;
        return S_OK;
      }
      if (hr != S_OK) break;
      GetScannedRange(self, &llPosFirst, &llPosLast);
      if (llPosLast == kUndefined) {
        DMX_TRACE(1, "NavScanerProcessor::ScanMain llPosLast == _I64_MAX");
        // No header of the driver has come yet, so the reader's own position stands in for the
        // progress.
        llPosLast = m_pParser->GetPosition();
      } else if (llPosLast > llScanStop) {
        break;
      }
      NotifyIntervalDone(streams, running, llPosLast);
      if (running < llPosLast) running = llPosLast - 1;  // consecutive intervals overlap by one byte
      DMX_TRACE(1, "NavScanerProcessor::ScanMain llPosFirst %" PRId64 " llPosLast %" PRId64 " llScanStop %" PRId64,
                llPosFirst, llPosLast, llScanStop);
      int64_t nextStart = kUndefined, nextStop = 0;
      hr = calc->GetScanInterval(&nextStart, &nextStop);
      if (FAILED(hr)) return PROC_FAILED(hr);
      if (hr == S_FALSE) {
        answered = true;
        break;
      }
      if (nextStart < 0) nextStart = 0;
      if (nextStart < llScanStart || nextStart > llScanStop) break;
      // The wanted start lies ahead of what was parsed, so the parser jumps there instead of
      // reading through. Parsed up to 40000 and asked for 900000, the loop ends and the next pass
      // repositions.
      if (nextStart > llPosLast) break;
    }
    GetScannedRange(self, &llPosFirst, &llPosLast);
    if (llPosLast == kUndefined) llPosLast = m_pParser->GetPosition();
    // Confirms the whole stretch once more from its start, which covers the exits above that
    // skipped the call inside the loop.
    NotifyIntervalDone(streams, llScanStart, llPosLast);
    if (answered) return S_OK;
  }
  return PROC_FAILED(E_FAIL);  // no answer within the bound
}

HRESULT NavScanerProcessor::ScanRelative(Streams all, Streams others, int64_t llPos, int64_t rtTime) {
  // The streams are settled one after another, but every block parsed for one also feeds the
  // collections of the others, so a later stream may need little or no parsing.
  for (SRStream* s : others) {
    NavScanerCalculator* calc = s->GetCalculator();
    if (!calc) continue;
    RepeatGuard guard(all);
    const Streams self{s};
    for (int pass = 0;; ++pass) {
      if (pass >= kMaxPasses) return PROC_FAILED(E_FAIL);
      int64_t start = kUndefined, stop = 0;
      HRESULT hr = calc->GetScanIntervalNear(&start, &stop, llPos, rtTime);
      if (FAILED(hr)) return PROC_FAILED(hr);
      if (hr == S_FALSE) break;
      if (start < 0) start = 0;
      DMX_TRACE(1, "Scan %" PRId64 " %" PRId64, start, stop);
      if (guard.Repeats(start, stop)) return PROC_FAILED(E_FAIL);
      hr = m_pParser->SetPosition(start);
      if (FAILED(hr)) return PROC_FAILED(hr);
      int64_t running = start;
      for (SRStream* a : all)
        if (NavScanerBase* scaner = a->GetScaner()) scaner->StoreScanStart(start);
      for (;;) {
        DMX_TRACE(1, "NavScanerProcessor::ScanRelative llScanStart %" PRId64 ", llScanStop %" PRId64 ", current %" PRId64,
                  start, stop, m_pParser->GetPosition());
        hr = m_pParser->ParseNext();
        if (FAILED(hr)) return PROC_FAILED(hr);
        if (hr != S_OK) break;
        int64_t llPosFirst, llPosLast;
        GetScannedRange(self, &llPosFirst, &llPosLast);
        if (llPosLast != kUndefined && llPosLast > stop) break;
        DMX_TRACE(1, "NavScanerProcessor::ScanRelative llPosFirst %" PRId64 " llPosLast %" PRId64 " llScanStop %" PRId64,
                  llPosFirst, llPosLast, stop);
        int64_t nextStart = kUndefined, nextStop = 0;
        hr = calc->GetScanIntervalNear(&nextStart, &nextStop, llPos, rtTime);
        if (FAILED(hr)) return PROC_FAILED(hr);
        if (hr == S_FALSE) break;
        if (nextStart < 0) nextStart = 0;
        // Unlike the driver's loop, this one also stops when the calculator wants another stop;
        // the next pass then starts with the new interval.
        if (nextStart < start || nextStart > stop || nextStart > llPosLast || nextStop != stop) break;
        if (llPosLast == kUndefined) llPosLast = m_pParser->GetPosition();
        NotifyIntervalDone(all, running, llPosLast);
        if (running < llPosLast) running = llPosLast - 1;
      }
      NotifyIntervalDone(all, start, m_pParser->GetPosition());
    }
  }
  return S_OK;
}

}  // namespace DMX
