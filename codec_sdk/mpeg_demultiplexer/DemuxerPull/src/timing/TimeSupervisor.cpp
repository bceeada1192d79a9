// Time supervision of the demultiplexer's output streams.
#include "TimeSupervisor.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "Logging.h"
#include "dshow/base.h"

namespace DMX {

namespace {

// Time arithmetic on values that may come from damaged input: wrapping, never undefined.
int64_t Sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
// Unsigned arithmetic wraps by definition, whereas signed overflow would be undefined behaviour.
int64_t Add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
// |a - b| > limit, computed wide.
bool FartherThan(int64_t a, int64_t b, int64_t limit) {
  // The difference of two 64-bit values can need 65 bits, hence the wider type. A distance equal
  // to the limit does not count as farther.
  __int128 d = __int128(a) - __int128(b);
  if (d < 0) d = -d;
  return d > __int128(limit);
}

// The attribute lets the compiler check the arguments against the format string.
void Trace(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Trace(uint32_t level, const char* format, ...) {
  Logging& log = Logging::Instance();
  if (!log.IsEnabled()) return;
  // Longer messages are cut to 1023 characters by vsnprintf.
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  log.Write(LOGCAT_CUSTOM1 | LOGCAT_TIMING, level, "%s", message);
}

// The trace's arguments (times as text) are built only when the log writes.
bool TraceOn() {
  const Logging& log = Logging::Instance();
  return log.IsEnabled() && log.IsReleaseEnabled();
}
// Arguments are not evaluated while tracing is off, so they must not have side effects that the
// code relies on.
#define TS_TRACE(...)              \
  do {                             \
    if (TraceOn()) Trace(__VA_ARGS__); \
  } while (0)

bool IsAudioStream(const SPL::StreamID& id) { return SPL::StreamID::IsAudio(id); }
bool IsVideoStream(const SPL::StreamID& id) { return SPL::StreamID::IsVideo(id); }

}  // namespace

// Converts 90 kHz ticks to 100 ns units: 90000 ticks * 1000 / 9 = 10000000, one second. llMulDiv
// keeps the intermediate product wide, so large values do not overflow before the division.
int64_t PtsToRefTime(int64_t pts90k) { return llMulDiv(pts90k, 1000, 9, 0); }

// --- Stream -------------------------------------------------------------------------------------
TimeSupervisorStream::TimeSupervisorStream(TimeSupervisorProgram* program, const SPL::StreamID& id, uintptr_t key,
                                           const int64_t* threshold)
    : m_StreamID(id), m_Key(key), m_pProgram(program), m_pThreshold(threshold) {}

// Also drops a pending synchronisation base, so SetSynchroBase has to come after Reset. The two
// values saved along with m_rtPrevCalculated need no clearing, as they are read only when that
// field is set.
void TimeSupervisorStream::Reset() {
  m_rtPrevTS = kTimeNone;
  m_rtPrevCalculated = kTimeNone;
  m_rtBasePTS = kTimeNone;
  m_rtBaseTime = kTimeNone;
  m_rtTimeDelta = 0;
  m_rtCurTime = 0;
  // A stream marked as recalculated is passed over as a reference in SynchronizeTimes, so a stream
  // without data cannot lead the others.
  m_bRecalculated = 1;
}

void TimeSupervisorStream::Prefix(char* text, size_t size) const {
  std::snprintf(text, size, "%d %d", m_StreamID.streamId,
                m_StreamID.transport ? int(m_StreamID.pid) : int(m_StreamID.subStreamId));
}

// Stores the pair without changing the offset; the next UpdateTime that gets past its subpicture
// step uses it up.
void TimeSupervisorStream::SetSynchroBase(int64_t basePTS, int64_t baseTime) {
  m_rtBasePTS = basePTS;
  m_rtBaseTime = baseTime;
  char p[64];
  Prefix(p, sizeof(p));
  TS_TRACE(1, "TimeSupervisorStream::SetSynchroBase %s, BasePTS %s, BaseTime %s", p, RefTimeText(basePTS).c_str(),
        RefTimeText(baseTime).c_str());
}

// The output is the PTS minus m_rtTimeDelta, and most steps exist to decide whether that offset
// still holds. Their order matters: a synchronisation base comes after the jump handling and can
// replace its offset.
int64_t TimeSupervisorStream::UpdateTime(int64_t pts, int64_t calculated) {
  // Read through the pointer on each call, so a changed threshold takes effect with the next
  // block.
  const int64_t T = *m_pThreshold;
  const int64_t A = pts, B = calculated;
  // 1. A subpicture within half the threshold of a stream of its program takes that offset.
  if (SPL::StreamID::IsSubpicture(m_StreamID) && m_pProgram) {
    // The first match in list order wins. This early return leaves the subpicture's own fields
    // untouched, including a pending base.
    for (const auto& s : *m_pProgram)
      if (s->m_rtPrevTS != kTimeNone && !FartherThan(A, s->m_rtPrevTS, T / 2)) return Sub(A, s->m_rtTimeDelta);
  }
  char p[64];
  Prefix(p, sizeof(p));
  TS_TRACE(4, "TimeSupervisorStream::UpdateTime %s, rtCalculated %" PRId64 ", llPtsJumpThresold %s", p, B,
        RefTimeText(T).c_str());
  m_bRecalculated = 0;
  // 3. Where the calculated clock says this PTS and its output should be.
  int64_t X = kTimeNone, Y = kTimeNone;
  // A prediction needs an earlier pair of PTS and calculated time as well as a calculated time
  // now. The first update after a reset therefore has none.
  if (m_rtPrevCalculated != kTimeNone && m_rtPrevTS != kTimeNone && B != kTimeNone) {
    // Both values move forward by the calculated time elapsed. With a previous calculated time of
    // 1000, PTS 50000 and output 20000, a new calculated time of 1400 predicts PTS 50400 and
    // output 20400.
    X = Add(Sub(m_rtPtsOnPrevCalculated, m_rtPrevCalculated), B);
    Y = Add(Sub(m_rtTimeOnPrevCalculated, m_rtPrevCalculated), B);
  }
  // 4. A jump against the previous PTS (the first update always finds one).
  const bool jump = m_rtPrevTS == kTimeNone || FartherThan(A, m_rtPrevTS, T);
  if (jump) TS_TRACE(1, "TimeSupervisorStream::UpdateTime %s, DiscontinuityFound", p);
  // 5. The offset.
  if (Y != kTimeNone) {
    // The prediction is held to half the threshold, so a PTS can be replaced in step 5 even when
    // its distance from the previous PTS is no jump.
    if (jump || FartherThan(A, X, T / 2)) {
      // Chosen so that the output lands on the prediction. If the PTS is 90400 and the predicted
      // output 20400, the offset becomes 70000 and the output runs on without a gap.
      m_rtTimeDelta = Sub(A, Y);
      m_bRecalculated = 1;
      TS_TRACE(1,
            "TimeSupervisorStream::UpdateTime %s, recalculatesync m_rtTimeDelta %" PRId64
            ", rtCalculatedCurTime %s, deltacalculate %s, m_rtTimeOnPrevCalculated %s",
            p, m_rtTimeDelta, RefTimeText(Y).c_str(), RefTimeText(Sub(B, m_rtPrevCalculated)).c_str(),
            RefTimeText(m_rtTimeOnPrevCalculated).c_str());
    }
  } else if (jump) {
    // Without a prediction the output continues from the last output time. After a reset that is
    // 0, so a first PTS of 900000 gives an offset of 900000 and an output of 0.
    m_rtTimeDelta = Sub(A, m_rtCurTime);
    m_bRecalculated = 1;
    TS_TRACE(1, "TimeSupervisorStream::UpdateTime %s, recalculate m_rtTimeDelta %" PRId64, p, m_rtTimeDelta);
  }
  // 6. A pending synchronisation base is taken by the first update that finds it.
  if (m_rtBasePTS != kTimeNone && m_rtBaseTime != kTimeNone) {
    if (m_rtBasePTS == 0x3FFFFFFFFFFFFFFFLL)
      m_rtTimeDelta = Add(m_rtBaseTime, A);
    else if (!FartherThan(m_rtBasePTS, A, 10000000 - 1))
      m_rtTimeDelta = Sub(m_rtBasePTS, m_rtBaseTime);
    // The base is used up even if it lay a second or more from this PTS and was not applied.
    // Clearing one of the two fields is enough, since both are tested.
    m_rtBasePTS = kTimeNone;
    TS_TRACE(1, "TimeSupervisorStream::UpdateTime %s, Synchronize base PTS offset", p);
  }
  // 7. The output.
  const int64_t out = Sub(A, m_rtTimeDelta);
  m_rtCurTime = out;
  m_rtPrevTS = A;
  // Without a calculated time the old pair stays, and a later prediction extrapolates from it.
  if (B != kTimeNone) {
    m_rtPrevCalculated = B;
    m_rtPtsOnPrevCalculated = A;
    m_rtTimeOnPrevCalculated = out;
  }
  TS_TRACE(4, "TimeSupervisorStream::UpdateTime %s, CurTime %s, CurPTS %s (%" PRId64 "), m_rtTimeDelta %s", p,
        RefTimeText(out).c_str(), RefTimeText(A).c_str(), A, RefTimeText(m_rtTimeDelta).c_str());
  return out;
}

// --- Program --------------------------------------------------------------------------------------
TimeSupervisorStream* TimeSupervisorProgram::FindStream(const SPL::StreamID& id) const {
  for (const auto& s : *this)
    if (s->GetStreamID() == id) return s.get();
  return nullptr;
}

TimeSupervisorStream* TimeSupervisorProgram::FindStreamByKey(uintptr_t key) const {
  for (const auto& s : *this)
    if (s->GetKey() == key) return s.get();
  return nullptr;
}

HRESULT TimeSupervisorProgram::AddStream(const SPL::StreamID& id, uintptr_t key) {
  // S_FALSE counts as success but adds nothing, even if the existing entry has a different key.
  if (FindStream(id)) return S_FALSE;
  std::unique_ptr<TimeSupervisorStream> s(new (std::nothrow) TimeSupervisorStream(this, id, key, m_pThreshold));
  if (!s) return E_OUTOFMEMORY;
  s->Reset();
  try {
    // If the vector cannot grow, s still owns the stream and frees it on return.
    push_back(std::move(s));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Streams are looked up by key, not by ID, and created on their first block. When the ID already
// exists under another key, the second lookup fails too and the result is kTimeNone.
int64_t TimeSupervisorProgram::UpdateTime(const SPL::StreamID& id, int64_t pts, int64_t calculated, uintptr_t key) {
  TimeSupervisorStream* s = FindStreamByKey(key);
  if (!s) {
    if (FAILED(AddStream(id, key))) return kTimeNone;
    s = FindStreamByKey(key);
    if (!s) return kTimeNone;
  }
  const int64_t out = s->UpdateTime(pts, calculated);
  // Runs after the output was computed, so an offset changed here takes effect with that stream's
  // next block.
  SynchronizeTimes();
  return out;
}

HRESULT TimeSupervisorProgram::SetSynchroBase(const SPL::StreamID& id, int64_t basePTS, int64_t baseTime) {
  TimeSupervisorStream* s = FindStream(id);
  if (!s) return E_FAIL;
  s->SetSynchroBase(basePTS, baseTime);
  return S_OK;
}

void TimeSupervisorProgram::Reset() {
  for (const auto& s : *this) s->Reset();
}

// Aligns the streams of a program to one offset, so that equal PTS values give equal output times.
// The offset comes from a stream that did not have to recalculate its own in its latest update.
void TimeSupervisorProgram::SynchronizeTimes() {
  const int64_t T = *m_pThreshold;
  // 1. The reference: the latest output time of the streams that kept their offsets.
  bool found = false;
  int64_t reference = 0;
  for (const auto& s : *this) {
    // An output time of 0 is also the value after a reset, so it is not used as a reference.
    if (s->m_bRecalculated || s->m_rtCurTime == 0) continue;
    if (!found || s->m_rtCurTime > reference) reference = s->m_rtCurTime;
    found = true;
  }
  if (!found) {
    TS_TRACE(9, "rtTimeMax == _I64_MAX");
    return;
  }
  // 2. The synchronisation stream: audio first, then video, then any stream with a PTS.
  TimeSupervisorStream* sync = nullptr;
  // The passes widen the choice: audio, then video, then any type. A later pass runs only if the
  // earlier ones found no stream.
  for (int pass = 1; pass <= 3 && !sync; ++pass) {
    for (const auto& s : *this) {
      if (s->m_bRecalculated) continue;
      if (pass == 1 && !IsAudioStream(s->GetStreamID())) continue;
      if (pass == 2 && !IsVideoStream(s->GetStreamID())) continue;
      if (s->m_rtPrevTS == kTimeNone) {
        if (pass < 3) TS_TRACE(9, "pStream->m_rtPrevTS == _I64_MAX");
        continue;
      }
      // A candidate whose output lags behind the reference by more than the threshold is not fit
      // to lead the others.
      if (FartherThan(s->m_rtCurTime, reference, T)) {
        TS_TRACE(9, "rtDelta > PTS_JUMP_THRESHOLD %d", pass);
        continue;
      }
      sync = s.get();
      break;
    }
  }
  if (!sync) {
    TS_TRACE(9, "!pSynchroStream");
    return;
  }
  // 3. Its offset goes to every other stream of the program whose PTS lies near its own.
  for (const auto& s : *this) {
    if (s.get() == sync || s->GetStreamID().programNumber != sync->GetStreamID().programNumber ||
        s->m_rtPrevTS == kTimeNone)
      continue;
    // PTS values far apart may belong to different time bases, for instance when one stream has
    // jumped and the other not yet. Sharing an offset would then move the output by the size of
    // the jump.
    if (FartherThan(s->m_rtPrevTS, sync->m_rtPrevTS, T)) {
      TS_TRACE(9, "rtDelta > PTS_JUMP_THRESHOLD 4");
      continue;
    }
    if (s->m_rtTimeDelta != sync->m_rtTimeDelta) {
      const int64_t deviation = Sub(sync->m_rtTimeDelta, s->m_rtTimeDelta);
      // Streams that have just recalculated are aligned as well. If the offset goes from 69000 to
      // 70000, the next output comes 1000 units (0.1 ms) earlier for the same PTS; the time
      // already returned stays as it is.
      s->m_rtTimeDelta = sync->m_rtTimeDelta;
      TS_TRACE(1, "TimeSupervisorProgram::SynchronizeTimes for  %d, new m_rtTimeDelta %" PRId64 ", deviation %s",
            s->GetStreamID().streamId, s->m_rtTimeDelta, RefTimeText(deviation).c_str());
    }
  }
}

// --- Common -------------------------------------------------------------------------------------------
void TimeSupervisorCommon::Reset() {
  for (const auto& p : *this) p->Reset();
}

TimeSupervisorProgram* TimeSupervisorCommon::FindProgram(uint32_t number) const {
  for (const auto& p : *this)
    if (p->GetProgramNumber() == number) return p.get();
  return nullptr;
}

TimeSupervisorProgram* TimeSupervisorCommon::FindProgramByKey(uintptr_t key) const {
  for (const auto& p : *this)
    if (p->FindStreamByKey(key)) return p.get();
  return nullptr;
}

// Creates the program on demand. An ID that is already registered gives S_OK here, because the
// program's S_FALSE is not passed on.
HRESULT TimeSupervisorCommon::AddStream(const SPL::StreamID& id, uintptr_t key) {
  TimeSupervisorProgram* program = FindProgram(id.programNumber);
  if (!program) {
    std::unique_ptr<TimeSupervisorProgram> p(new (std::nothrow) TimeSupervisorProgram(id.programNumber, m_pThreshold));
    if (!p) return E_FAIL;
    try {
      push_back(std::move(p));
    } catch (const std::bad_alloc&) {
      return E_FAIL;
    }
    program = back().get();
  }
  const HRESULT hr = program->AddStream(id, key);
  if (FAILED(hr)) {
    DMX_LOG_FAILED(hr);
    return hr;
  }
  return S_OK;
}

int64_t TimeSupervisorCommon::UpdateTime(const SPL::StreamID& id, int64_t pts, int64_t calculated, uintptr_t key) {
  TimeSupervisorProgram* program = FindProgramByKey(key);
  if (!program) {
    // The result is not checked, since the lookup by key that follows decides whether a stream is
    // there.
    AddStream(id, key);
    program = FindProgramByKey(key);
    if (!program) return kTimeNone;
  }
  return program->UpdateTime(id, pts, calculated, key);
}

// Creates nothing: before the stream's first block it returns E_FAIL, and a caller that still
// needs the pair has to keep it.
HRESULT TimeSupervisorCommon::SetSynchroBase(const SPL::StreamID& id, int64_t basePTS, int64_t baseTime) {
  TimeSupervisorProgram* program = FindProgram(id.programNumber);
  if (!program) return E_FAIL;
  return program->SetSynchroBase(id, basePTS, baseTime);
}

}  // namespace DMX
