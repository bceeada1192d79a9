/*
 * Holds the tree of programs and streams found in an input and works out the bitrate and duration
 * that navigation goes by. The root owns its programs and a program owns its streams; a stream
 * reaches the shared record m_Nav through its program and root, so it has none until it is added.
 * SRRoot::CalculateBitrate lets the streams write into that one record in turn, then stretches the
 * result over early streams, and falls back on a sum of header rates if needed. The streams' first
 * and last times, measured rates and the base time have to be set before that call.
 */
#include "SRRegistry.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <new>

#include "Logging.h"
#include "NavAnalyze.h"
#include "NavVideoCodecs.h"

namespace DMX {

namespace {
// These are compared with config.initMode and m_Nav.m_eStreamType as plain integers, so they must
// stay equal to the values stored there.
constexpr int32_t kInitModeSimple = 1;
constexpr int32_t kStreamTypeProgram = 2;
constexpr int32_t kStreamTypeTransport = 3;
constexpr int32_t kStreamTypeMpeg2Video = 4;
constexpr int32_t kStreamTypeH264Video = 8;
constexpr int32_t kStreamTypeMpeg1Video = 14;

// Both ends are open: infinity and NaN fail, and so does an exact 0, so two equal rates take the
// caller's other branch.
bool Within(double m, double high) { return m > 0.0 && m < high; }

// Seconds of `bits` at `rate` bit/s; 0 for a rate of 0.
double DurationAt(int64_t llLength, double rate) { return rate > 0.0 ? static_cast<double>(llLength) * 8.0 / rate : 0.0; }

// The negated test also catches NaN. The upper clamp is needed because converting a double outside
// the uint32_t range is undefined behaviour.
uint32_t Truncated(double rate) {
  if (!(rate > 0.0)) return 0;
  return rate >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rate);
}

// Times count 10,000,000 to the second. Both are converted to double before the subtraction, so
// far apart values can't overflow int64_t. The result is negative when the end lies before the
// start.
double SpanSeconds(int64_t rtStart, int64_t rtEnd) {
  if (rtStart == kUndefined || rtEnd == kUndefined) return 0.0;
  return (static_cast<double>(rtEnd) - static_cast<double>(rtStart)) / 1e7;
}
}  // namespace

// ---- SRStream ----------------------------------------------------------------------------

SRStream::SRStream(const SPL::StreamID& id, uint32_t dwBitrateHeader, int32_t kind)
    : m_dwBitrateHeader(dwBitrateHeader), m_StreamID(id), m_eKind(kind) {}

// The scanner and the calculators were given the address of m_Collection, so they go before it is
// cleared. The derived class's own members are already destroyed when this runs, so nothing
// released here may still use them.
SRStream::~SRStream() {
  m_pAnalyzer.reset();
  m_pCalculatorSpecial.reset();
  m_pCalculator.reset();
  m_pIndexStream.reset();
  m_pScaner.reset();
  m_Collection.Clear();
}

// The choice is made anew on each call, so the answer can change once the stream joins a root or
// the host callbacks change. Classes that build no special calculator always get the plain one.
// The stream keeps ownership of the result.
NavScanerCalculator* SRStream::GetCalculator() const {
  if (m_pCalculatorSpecial) {
    const SRRoot* root = GetRoot();
    if (root && root->HasHostGOPCallbacks()) return m_pCalculatorSpecial.get();
  }
  return m_pCalculator.get();
}

// Forgets the seek state only; the first and last times, the rates and the discontinuity flag
// survive, so bitrates can still be worked out after a seek.
void SRStream::ResetSeek() {
  m_llSeekStartPos = m_llSeekPicturePos = m_llSeekStopPos = kUndefined;
  m_rtSeekPicturePTS = m_rtSyncPTS = m_rtSyncTime = kUndefined;
  m_SeekFrames.clear();
  m_rtStopTime = m_llLastSeekPos = kUndefined;
  m_bLastSeekRepeated = 0;
}

NavAnalyzeBase* SRStream::GetAnalyzer() {
  // The flag, not the pointer, records the attempt: if the factory returns null, later calls
  // return null too and don't try again.
  if (!m_bAnalyzerMade) {
    m_bAnalyzerMade = true;
    m_pAnalyzer = MakeNavAnalyzer(this);
  }
  return m_pAnalyzer.get();
}

SRRoot* SRStream::GetRoot() const { return m_pProgram ? m_pProgram->GetRoot() : nullptr; }

SRNavigation* SRStream::Navigation() const {
  SRRoot* root = GetRoot();
  return root ? &root->m_Nav : nullptr;
}

// Stream kinds without their own override leave m_Nav as it is.
void SRStream::CalculateBitrate(int64_t, int32_t) {}

// Gives 1.0, not 0, for an unknown, empty or backward span. That keeps divisions by the result
// valid and puts it so far from a real rate that the callers' tests turn it down. For example,
// 1,000,000 bytes over 8 seconds give 1,000,000 bit/s.
double SRStream::SpanRate(int64_t llLength, int64_t rtStart, int64_t rtEnd) {
  const double span = SpanSeconds(rtStart, rtEnd);
  if (span == 0.0) return 1.0;
  const double rate = static_cast<double>(llLength) * 8.0 / span;
  return rate > 0.0 ? rate : 1.0;
}

// Symmetric relative distance: 4,000,000 against 5,000,000 gives 0.25 in either order, and a
// factor of two gives 1.0. A rate of 0 on either side gives infinity, which no limit accepts.
double SRStream::Mismatch(double a, double b) {
  const double lo = std::min(a, b), hi = std::max(a, b);
  if (!(lo > 0.0)) return INFINITY;
  return hi / lo - 1.0;
}

uint32_t SRStream::SegmentedRate() const {
  // The time line in byte order, cut where it jumps by more than ten seconds: the rises of each
  // stretch's latest time (pictures shown out of order add nothing) over the bytes from the
  // first time stamp to the last (between the stretches too: a stretch's tail and the next
  // one's head, whose time is not counted, are short).
  constexpr int64_t kJump = 100000000;
  int64_t latest = kUndefined, first = kUndefined, last = 0;
  double seconds = 0.0;
  for (const auto& [key, unit] : m_Collection) {
    const int64_t t = unit->m_rtTime;
    if (t == kUndefined) continue;
    if (first == kUndefined) first = key;
    last = key;
    // With times of 0, 4, 3 and 5 seconds the rises are 4 and 1, as the 3 leaves the latest time
    // at 4. The difference is taken in 128 bits because two damaged time stamps can be further
    // apart than int64_t holds; once it is known to be within kJump, the plain subtraction below
    // is fine.
    if (latest != kUndefined && t > latest && static_cast<__int128>(t) - latest <= kJump)
      seconds += static_cast<double>(t - latest) / 1e7;
    // A step back of more than ten seconds starts a new stretch at t, and a smaller one is taken
    // as reordering. A jump forward also moves the latest time, though its rise was not counted
    // above.
    if (latest == kUndefined || t > latest || static_cast<__int128>(latest) - t > kJump) latest = t;
  }
  // 0 tells the caller that no rise was found and that it should keep its own rate.
  return seconds > 0.0 ? Truncated(static_cast<double>(last - first) * 8.0 / seconds) : 0;
}

// Each time stamp is compared with the one just before it in byte order. Only a step back of more
// than ten seconds sets the flag: 30 s followed by 15 s does, 30 s followed by 25 s or by 300 s
// does not. The flag is not cleared here, so it lasts over repeated calls.
void SRStream::CheckDiscontinuity() {
  m_Collection.DBG_LOG();
  int64_t prev = kUndefined;
  for (const auto& [key, unit] : m_Collection) {
    const int64_t t = unit->m_rtTime;
    if (t == kUndefined) continue;
    if (prev != kUndefined && static_cast<__int128>(prev) - t > 100000000) {
      m_bDiscontinuity = 1;
      return;
    }
    prev = t;
  }
}

// The scanner and both calculators work on the one m_Collection of the base class, which is
// already constructed here. Both calculators are built up front because GetCalculator picks
// between them at call time.
SRStreamH264::SRStreamH264(const SPL::StreamID& id, uint32_t dwBitrateHeader, const SPL_H264::H264StreamDescriptor& desc)
    : SRStream(id, dwBitrateHeader, E_SR_H264), m_Descriptor(desc) {
  m_pScaner = std::make_unique<NavScanerH264>(id, &m_Collection);
  m_pIndexStream = std::make_unique<IDXStreamH264>(id, desc);
  m_pCalculator = std::make_unique<NavScanerCalculatorVideoH264<NavScanerCalculatorVideoBase<NavGopH264>>>(&m_Collection, this);
  m_pCalculatorSpecial =
      std::make_unique<NavScanerCalculatorVideoH264<NavScanerCalculatorVideoBaseSpecial<NavGopH264>>>(&m_Collection, this);
}

// Passes the same kind as SRStreamMPEG4, so the kind alone doesn't tell the two classes apart.
// Neither class has a special calculator.
SRStreamH263::SRStreamH263(const SPL::StreamID& id, uint32_t dwBitrateHeader, const SPL_H263::H263StreamDescriptor& desc)
    : SRStreamVideoSimple(id, dwBitrateHeader, E_SR_MPEG4), m_Descriptor(desc) {
  m_pScaner = std::make_unique<NavScanerH263>(id, &m_Collection);
  m_pIndexStream = std::make_unique<IDXStreamH263>(id, desc);
  m_pCalculator = std::make_unique<NavScanerCalculatorVideoH263>(&m_Collection, this);
}

SRStreamMPEG4::SRStreamMPEG4(const SPL::StreamID& id, uint32_t dwBitrateHeader, const SPL_MPEG4::MPEG4StreamDescriptor& desc)
    : SRStreamVideoSimple(id, dwBitrateHeader, E_SR_MPEG4), m_Descriptor(desc) {
  m_pScaner = std::make_unique<NavScanerMPEG4>(id, &m_Collection);
  m_pIndexStream = std::make_unique<IDXStreamMPEG4>(id, desc);
  m_pCalculator = std::make_unique<NavScanerCalculatorVideoMPEG4>(&m_Collection, this);
}

SRStreamVC1::SRStreamVC1(const SPL::StreamID& id, uint32_t dwBitrateHeader, uint32_t dwDefaultDuration)
    : SRStreamVideoSimple(id, dwBitrateHeader, E_SR_VC1), m_dwDefaultDuration(dwDefaultDuration) {
  m_pScaner = std::make_unique<NavScanerVC1>(id, &m_Collection);
  m_pIndexStream = std::make_unique<IDXStreamVC1>(id, dwDefaultDuration);
  m_pCalculator = std::make_unique<NavScanerCalculatorVideoVC1<NavScanerCalculatorVideoBase<NavGopVC1>>>(&m_Collection, this);
  m_pCalculatorSpecial =
      std::make_unique<NavScanerCalculatorVideoVC1<NavScanerCalculatorVideoBaseSpecial<NavGopVC1>>>(&m_Collection, this);
}

SRStreamVES::SRStreamVES(const SPL::StreamID& id, uint32_t dwBitrateHeader, uint32_t dwFrameDuration,
                         const SPL_VES::VESStreamDetector& desc)
    : SRStream(id, dwBitrateHeader, E_SR_VES), m_Descriptor(desc), m_lFrameDuration(dwFrameDuration) {
  m_pScaner = std::make_unique<NavScanerVES>(id, &m_Collection);
  m_pIndexStream = std::make_unique<IDXStreamVES>(id, desc);
  m_pCalculator = std::make_unique<NavScanerCalculatorVideoMpeg<NavScanerCalculatorVideoBase<NavGopMpeg>>>(&m_Collection, this);
  m_pCalculatorSpecial =
      std::make_unique<NavScanerCalculatorVideoMpeg<NavScanerCalculatorVideoBaseSpecial<NavGopMpeg>>>(&m_Collection, this);
}

// A header of 0xFFFFFFFF means the measured rate is used instead, and a 0 from either source
// becomes 100000. At that rate 1,000,000 bytes last 80 seconds. The record is overwritten whatever
// an earlier stream put there, so the order of the streams matters.
void SRStreamAudio::CalculateBitrate(int64_t llLength, int32_t) {
  SRNavigation* nav = Navigation();
  if (!nav) return;
  uint32_t rate = m_dwBitrateHeader == 0xFFFFFFFFu ? m_dwBitrateMeasured : m_dwBitrateHeader;
  if (rate == 0) rate = 100000;
  nav->m_dwBitrate = rate;
  nav->m_dDuration = DurationAt(llLength, rate);
}

void SRStreamVideoSimple::CalculateBitrate(int64_t llLength, int32_t) {
  SRNavigation* nav = Navigation();
  if (!nav) return;
  const double measured = SpanRate(llLength, m_rtFirstTime, m_rtLastTime);
  // The replacement is stored in the member, not in a local, because SRRoot::CalculateBitrate adds
  // up the header rates afterwards.
  if (m_dwBitrateHeader >= kVariableBitrateMarker) m_dwBitrateHeader = m_dwBitrateMeasured ? m_dwBitrateMeasured : 3000;
  // A limit of 10.0 accepts a measured rate up to eleven times above or below the header rate. A
  // header rate of 0 never passes, and then both rate and duration are written as 0.
  if (Within(Mismatch(measured, m_dwBitrateHeader), 10.0)) {
    nav->m_dwBitrate = Truncated(measured);
    nav->m_dDuration = SpanSeconds(m_rtFirstTime, m_rtLastTime);
  } else {
    nav->m_dwBitrate = m_dwBitrateHeader;
    nav->m_dDuration = DurationAt(llLength, m_dwBitrateHeader);
  }
  nav->m_bEstimate = 1;
}

void SRStreamH264::CalculateBitrate(int64_t llLength, int32_t initMode) {
  SRNavigation* nav = Navigation();
  if (!nav) return;
  CheckDiscontinuity();
  const uint32_t received = m_dwBitrateHeader;
  const SPL_H264::H264HdrSeqParSet& sps = m_Descriptor.seqParSet;
  uint32_t rate = received;
  // A cbr_flag of 0 means the declared rate is a ceiling and not a constant rate, so half of it
  // serves as the guess at the average.
  if (sps.vui_parameters_present_flag && sps.vui.nal_hrd_parameters_present_flag && sps.vui.nal_hrd.cbr_flag[0] == 0)
    rate /= 2;
  if (rate == 0) rate = m_dwBitrateMeasured;
  if (rate >= kVariableBitrateMarker) {
    rate = m_dwBitrateMeasured ? m_dwBitrateMeasured : 3000;
    m_dwBitrateHeader = rate;
  }
  // Without a header rate the reference is itself only measured, so the two may differ by a factor
  // of up to 4.5 instead of 2.75.
  const double threshold = received == 0 ? 3.5 : 1.75;
  const double measured = SpanRate(llLength, m_rtFirstTime, m_rtLastTime);
  const double m = Mismatch(measured, rate);
  bool useMeasured;
  if (initMode == kInitModeSimple) {
    useMeasured = Within(m, 20.0);
  } else if (nav->m_eStreamType == kStreamTypeH264Video || m_bDiscontinuity || !Within(m, threshold)) {
    useMeasured = false;
    nav->m_bEstimate = 1;
  } else {
    useMeasured = true;
  }
  // The first rate written wins: an H.264 stream doesn't replace one set by an earlier stream. The
  // estimate flag and m_dwBitrateHeader may already have been changed by this point.
  if (nav->m_dwBitrate != 0) return;
  if (useMeasured) {
    nav->m_dwBitrate = Truncated(measured);
    nav->m_dDuration = SpanSeconds(m_rtFirstTime, m_rtLastTime);
  } else {
    nav->m_dwBitrate = rate;
    nav->m_dDuration = DurationAt(llLength, rate);
  }
}

// Weighs three candidates: the header or measured rate, the rate over the time stamp span, and the
// rate over the GOP time span. The tests below run from special to general and the first match
// decides, so their order matters.
void SRStreamVES::CalculateBitrate(int64_t llLength, int32_t initMode) {
  SRNavigation* nav = Navigation();
  if (!nav) return;
  CheckDiscontinuity();
  // In MPEG-2 video a vbv_delay of 0xFFFF marks a variable bitrate.
  const bool vbr = m_Descriptor.pictureHdr.vbv_delay == 0xFFFF;
  const uint32_t received = m_dwBitrateHeader;
  DMX_TRACE(1, "SRStreamVES::CalculateBitrate dwBitrateHeader %d", static_cast<int>(received));

  uint32_t rate = received;
  if (rate == 0) rate = m_dwBitrateHeader = 3000000;
  // received still holds the original header value, so a header of 0 gives way to a measured rate
  // here even though 3000000 was just filled in. A header of 400,000 against a measured 5,000,000
  // is also replaced, being below 500,000.
  if (m_dwBitrateMeasured != 0 && received < m_dwBitrateMeasured / 10.0) rate = m_dwBitrateHeader = m_dwBitrateMeasured;
  if (rate >= kVariableBitrateMarker) {
    if (m_dwBitrateMeasured) {
      rate = m_dwBitrateMeasured;
      DMX_TRACE(1, "SRStreamVES::CalculateBitrate Variable bitrate dwBitrateForUse %d", static_cast<int>(rate));
    } else {
      rate = 3000;
    }
    m_dwBitrateHeader = rate;
  } else if (vbr) {
    // Only the local rate is halved; m_dwBitrateHeader keeps the full value for the sum in
    // SRRoot::CalculateBitrate.
    rate /= 2;
  }

  const double ptsRate = SpanRate(llLength, m_rtFirstTime, m_rtLastTime);
  const double gopRate = SpanRate(llLength, m_rtFirstGopTime, m_rtLastGopTime);
  const double mPTS = Mismatch(ptsRate, rate);
  const double mGOP = Mismatch(gopRate, rate);
  // Always at least 1, and the divisor can't be 0 because SpanRate returns only positive values.
  const double spread = std::max(ptsRate, gopRate) / std::min(ptsRate, gopRate);
  DMX_TRACE(1, "SRStreamVES::CalculateBitrate 0 dwBitrate %d", static_cast<int>(rate));

  enum { kKeep, kPTS, kGOP } use = kKeep;
  bool gopWholeSeconds = false;
  if (initMode == kInitModeSimple) {
    // When navigation is set to go by time stamps and they are available, a far larger mismatch is
    // put up with before they are given up.
    if (Within(mPTS, 100.0) && nav->m_bAlwaysPtsNavigation && nav->m_bPtsAvailable) {
      use = kPTS;
      DMX_TRACE(1, "SRStreamVES::CalculateBitrate E_INIT_MODE_SIMPLE PTS m_bAlwaysPtsNavigation dwBitrate %d",
                static_cast<int>(Truncated(ptsRate)));
    } else if (Within(mPTS, 20.0)) {
      use = kPTS;
      DMX_TRACE(1, "SRStreamVES::CalculateBitrate E_INIT_MODE_SIMPLE PTS dwBitrate %d", static_cast<int>(Truncated(ptsRate)));
    } else if (Within(mGOP, 20.0)) {
      use = kGOP;
      DMX_TRACE(1, "SRStreamVES::CalculateBitrate E_INIT_MODE_SIMPLE GOP dwBitrate %d", static_cast<int>(Truncated(gopRate)));
    }
  } else if (nav->m_eStreamType == kStreamTypeMpeg1Video || nav->m_eStreamType == kStreamTypeMpeg2Video) {
    if (Within(mGOP, 5.0)) {
      use = kGOP;
      // Only the duration is cut to whole seconds, say 12.9 to 12; the rate still comes from the
      // full span.
      gopWholeSeconds = true;
      nav->m_eNavigationMethod = 2;
      DMX_TRACE(1, "SRStreamVES::CalculateBitrate E_INIT_MODE_NORMAL GOP dwBitrate %d", static_cast<int>(Truncated(gopRate)));
    }
    nav->m_bEstimate = 1;
  } else if (!m_bDiscontinuity && mPTS < 0.75 && spread < 1.15) {
    use = kGOP;
    DMX_TRACE(1, "SRStreamVES::CalculateBitrate 4 dwBitrate %d", static_cast<int>(Truncated(gopRate)));
  } else if (received >= kVariableBitrateMarker || vbr) {
    if (!m_bDiscontinuity && Within(mPTS, 10.0)) {
      use = kPTS;
      DMX_TRACE(1, "SRStreamVES::CalculateBitrate 5 dwBitrate %d", static_cast<int>(Truncated(ptsRate)));
    }
  } else if (m_bDiscontinuity) {
    nav->m_bEstimate = 1;
  } else if (Within(mGOP, 0.7) && spread < 1.5) {
    use = kGOP;
    DMX_TRACE(1, "SRStreamVES::CalculateBitrate 6 dwBitrate %d", static_cast<int>(Truncated(gopRate)));
  } else if (Within(mPTS, 1.75)) {
    use = kPTS;
    DMX_TRACE(1, "SRStreamVES::CalculateBitrate 7 dwBitrate %d", static_cast<int>(Truncated(ptsRate)));
  } else {
    nav->m_bEstimate = 1;
  }

  switch (use) {
    case kPTS:
      nav->m_dwBitrate = Truncated(ptsRate);
      nav->m_dDuration = SpanSeconds(m_rtFirstTime, m_rtLastTime);
      break;
    case kGOP:
      nav->m_dwBitrate = Truncated(gopRate);
      nav->m_dDuration = gopWholeSeconds ? std::trunc(SpanSeconds(m_rtFirstGopTime, m_rtLastGopTime))
                                         : SpanSeconds(m_rtFirstGopTime, m_rtLastGopTime);
      break;
    case kKeep:
      // Time stamps that go back (files joined byte for byte, a restarted clock) say nothing
      // of the input's length in time: the duration and seeks go by byte position, at the
      // rate of the stretches whose time stamps rise.
      if (m_bDiscontinuity) {
        // A result of 0 leaves the rate chosen above in place.
        if (const uint32_t joined = SegmentedRate()) rate = joined;
        nav->m_eNavigationMethod = 0;
      }
      nav->m_dwBitrate = rate;
      // The duration follows from the length: 45,000,000 bytes at 6,000,000 bit/s make 60 seconds.
      nav->m_dDuration = DurationAt(llLength, rate);
      break;
  }
  DMX_TRACE(1, "SRStreamVES::CalculateBitrate dwBitrate %d", static_cast<int>(nav->m_dwBitrate));
}

// ---- SRProgram ---------------------------------------------------------------------------

SRProgram::~SRProgram() {
  for (SRStream* s : *this) delete s;
}

// Takes ownership. A stream may be added only once and to one program, since the destructor
// deletes each entry.
void SRProgram::AddStream(SRStream* stream) {
  if (!stream) return;
  stream->m_pProgram = this;
  push_back(stream);
}

SRStream* SRProgram::FindStream(const SPL::StreamID& id) const {
  for (SRStream* s : *this)
    if (s->GetStreamID() == id) return s;
  return nullptr;
}

// The base time is the latest of the streams' first times, the point from which every stream with
// a known time has started. First times of 10,000,000 and 14,000,000 give 14,000,000. It stays
// kUndefined if no stream has a time.
void SRProgram::UpdateBaseTime() {
  m_Params.m_rtBaseTime = kUndefined;
  for (SRStream* s : *this) {
    const int64_t t = s->m_rtFirstTime;
    DMX_TRACE(1, "SRProgram::UpdateBaseTime rtTime = %s(%" PRId64 ")", RefTimeText(t).c_str(), t);
    if (t != kUndefined && (m_Params.m_rtBaseTime == kUndefined || m_Params.m_rtBaseTime < t)) m_Params.m_rtBaseTime = t;
  }
  DMX_TRACE(1, "SRProgram::UpdateBaseTime m_Params.m_rtBaseTime = %s(%" PRId64 ")",
            RefTimeText(m_Params.m_rtBaseTime).c_str(), m_Params.m_rtBaseTime);
}

// ---- SRRoot ------------------------------------------------------------------------------

void SRRoot::Clear() {
  for (SRProgram* p : *this) delete p;
  clear();
  // The record is reset in place, so pointers obtained from Navigation() by way of this root still
  // point at it but see default values.
  m_Nav = SRNavigation();
}

void SRRoot::AddStream(SRStream* stream) {
  if (!stream) return;
  // Programs are created on demand, keyed by the program number inside the stream's identifier.
  SRProgram* program = FindProgram(stream->GetStreamID().programNumber);
  if (!program) {
    program = new (std::nothrow) SRProgram(stream->GetStreamID().programNumber, this);
    if (!program) return;  // not added: the registry is unchanged and the caller keeps the stream
    push_back(program);
  }
  program->AddStream(stream);
}

void SRRoot::GetPrograms(std::vector<SRProgram*>& out) const { out.assign(begin(), end()); }

// The list holds borrowed pointers, which are left dangling by Clear().
void SRRoot::GetAllStreams(std::vector<SRStream*>& out) const {
  out.clear();
  for (SRProgram* p : *this) out.insert(out.end(), p->begin(), p->end());
}

SRStream* SRRoot::FindStream(const SPL::StreamID& id) const {
  for (SRProgram* p : *this)
    if (SRStream* s = p->FindStream(id)) return s;
  return nullptr;
}

SRProgram* SRRoot::FindProgram(uint32_t programNumber) const {
  for (SRProgram* p : *this)
    if (p->GetNumber() == programNumber) return p;
  return nullptr;
}

// Takes the lowest start over the streams that have one, so reading from there misses none of
// them. Without any, *pos becomes kUndefined and the call fails; pos may be null if only the
// result code is wanted.
HRESULT SRRoot::GetMinSeekStartPos(int64_t* pos) const {
  int64_t best = kUndefined;
  for (SRProgram* p : *this)
    for (SRStream* s : *p)
      if (s->m_llSeekStartPos != kUndefined && (best == kUndefined || s->m_llSeekStartPos < best)) best = s->m_llSeekStartPos;
  if (pos) *pos = best;
  return best == kUndefined ? E_FAIL : S_OK;
}

// Mirror of GetMinSeekStartPos: the highest stop position, with the same handling of unset values
// and of a null pos.
HRESULT SRRoot::GetMaxSeekStopPos(int64_t* pos) const {
  int64_t best = kUndefined;
  for (SRProgram* p : *this)
    for (SRStream* s : *p)
      if (s->m_llSeekStopPos != kUndefined && (best == kUndefined || s->m_llSeekStopPos > best)) best = s->m_llSeekStopPos;
  if (pos) *pos = best;
  return best == kUndefined ? E_FAIL : S_OK;
}

void SRRoot::ResetStreamTimes() {
  for (SRProgram* p : *this)
    for (SRStream* s : *p) s->ResetSeek();
}

// The first nonzero duration in program and stream order wins; streams that report 0 are passed
// over.
uint32_t SRRoot::GetFrameDuration() const {
  for (SRProgram* p : *this)
    for (SRStream* s : *p)
      if (const uint32_t d = static_cast<uint32_t>(s->GetFrameDuration())) return d;
  return kDefaultFrameDuration;
}

void SRRoot::CalculateBitrate(int64_t llLength, const EConfig& config) {
  std::vector<SRStream*> streams;
  GetAllStreams(streams);
  for (SRStream* s : streams) s->CalculateBitrate(llLength, static_cast<int32_t>(config.initMode));
  // Has to come after the loop, since it corrects the rate and duration the streams have just
  // written.
  CoverEveryStream(llLength);
  // With the initial scan disabled the rate is worked out again below even if a stream has already
  // set one.
  if (!config.disableNavigationInitScan && m_Nav.m_dwBitrate != 0) return;

  uint32_t sum = 0;
  // Read only now because the calls above may have put a usable rate in place of a missing or
  // variable one.
  for (SRStream* s : streams) sum += s->m_dwBitrateHeader;
  // In program and transport streams the file also holds packet headers and tables, so the sum is
  // raised by a tenth.
  if (m_Nav.m_eStreamType == kStreamTypeProgram || m_Nav.m_eStreamType == kStreamTypeTransport)
    sum = static_cast<uint32_t>(static_cast<double>(sum) * 1.1);
  m_Nav.m_dwBitrate = sum;

  for (SRProgram* p : *this) {
    if (!p->m_Params.m_First.IsValid()) continue;
    const SPL::PairTimePosition first = p->m_Params.m_First, second = p->m_Params.m_Second;
    // Different times also keep the divisor below from being 0.
    if (second.IsValid() && second.time != first.time) {
      // Damaged clock samples give an odd rate (wrapping arithmetic), never undefined behaviour.
      const int64_t bytes = SubTime(second.position, first.position);
      const int64_t span = SubTime(second.time, first.time);
      // The factor is 8 bits times 10,000,000 time units per second. 7,500,000 bytes over
      // 100,000,000 units (10 seconds) give 6,000,000 bit/s. The product is formed in 128 bits so
      // that it can't overflow.
      const int64_t measured = static_cast<int64_t>(static_cast<__int128>(bytes) * 80000000 / span);
      // The clock's rate is used only when the sum lies within a tenth of it: a sum of 5,800,000
      // against 6,000,000 passes, one of 5,000,000 does not. The test for 0 guards the division.
      if (measured != 0 && std::fabs(static_cast<double>(sum) / static_cast<double>(measured) - 1.0) < 0.1)
        m_Nav.m_dwBitrate = static_cast<uint32_t>(measured);
    }
    // Only the first program with a valid first sample is looked at, whether or not its rate was
    // accepted.
    break;
  }
}

void SRRoot::UpdateBaseTime() {
  for (SRProgram* p : *this) p->UpdateBaseTime();
}

// Lengthens the duration when some stream of the first program starts before the base time, so
// that its early part is counted too. It relies on UpdateBaseTime having run; without a base time
// it does nothing.
void SRRoot::CoverEveryStream(int64_t llLength) {
  if (empty() || m_Nav.m_dwBitrate == 0) return;
  const SRProgram* program = front();
  const int64_t base = program->m_Params.m_rtBaseTime;
  int64_t first = kUndefined, last = kUndefined;
  for (const SRStream* s : *program) {
    if (s->m_rtFirstTime != kUndefined && (first == kUndefined || s->m_rtFirstTime < first)) first = s->m_rtFirstTime;
    if (s->m_rtLastTime != kUndefined && (last == kUndefined || s->m_rtLastTime > last)) last = s->m_rtLastTime;
  }
  // If the earliest first time is not before the base time, the streams start together and nothing
  // needs stretching.
  if (base == kUndefined || first == kUndefined || first >= base) return;
  const double span = SpanSeconds(first, last);
  const double duration = DurationAt(llLength, m_Nav.m_dwBitrate);
  // A span far past the duration is a broken time line (wraps, joined files), not early sound.
  if (!(span > duration) || span > duration * 1.5) return;
  // The rate is lowered to match the longer span. 45,000,000 bytes at 6,000,000 bit/s last 60
  // seconds; a span of 63 seconds gives 5,714,285 bit/s, while one of 95 seconds is over the limit
  // of 90 and changes nothing.
  m_Nav.m_dwBitrate = Truncated(static_cast<double>(llLength) * 8.0 / span);
  m_Nav.m_dDuration = span;
}

// Stores the shortest index span among the streams, so that a time inside it is within the span of
// each stream that has entries.
void SRRoot::GetMinStreamValue() {
  std::vector<SRStream*> streams;
  GetAllStreams(streams);
  int64_t best = kUndefined;
  for (SRStream* s : streams) {
    const NavIDXIndexStream bridge(IDXStreamBase::AsIndexStream(s->GetIndexStream()));
    // A stream without entries has no span (its bridge answers 0, which made the index's
    // duration 0 whenever one stream, a sub-picture stream say, had no entries).
    if (!bridge.IsValid()) continue;
    const int64_t span = bridge.GetSpan();
    if (span != kUndefined && (best == kUndefined || span < best)) best = span;
  }
  // Written even when no stream had a span, so a value from an earlier call is replaced by
  // kUndefined.
  m_Nav.m_rtMinIndexSpan = best;
}

}  // namespace DMX
