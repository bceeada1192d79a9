/*
 * Decides, parsed block by parsed block, when enough headers have arrived to settle each stream's
 * first time, last time and measured bit rate. NavAnalyzeStream subscribes the analysers of a
 * root's streams and loops over ParseNext; the parser's callbacks land in the analysers'
 * overrides, which note positions and times and then hand the header on to the scanner base class.
 * After a block the loop polls IsDoneBegin, IsDonePoint or IsDoneEnd, which read the shared
 * NavCollection and write their results into the SRStream. Subscribe has to run before the scan
 * steps, because it fills the stream list they read.
 */
#include "NavAnalyze.h"

#include <algorithm>
#include <cinttypes>

#include "Logging.h"
#include "SRRegistry.h"

namespace DMX {

namespace {

constexpr const char* kSource = "NavAnalyzeStream";
// Must stay a power of two: ScanPoint rounds positions down with a mask built from it. It is also
// the first window size in ScanEnd and the overlap between its windows.
constexpr int64_t kWindow = 65536;

// The units of the collection's first connected run, in order.
template <class F>
void ForFirstRun(const NavCollection& c, F&& f) {
  // A unit with m_bPrevValid unset does not join its predecessor, so it ends the run. The first
  // unit is exempt, having no predecessor here. The callback can end the walk early by returning
  // false.
  for (auto it = c.begin(); it != c.end(); ++it) {
    if (it != c.begin() && !it->second->m_bPrevValid) break;
    if (!f(it->second)) break;
  }
}

// A frame duration the rate formulas can divide by.
int64_t UsableDuration(int64_t d) { return d > 0 ? d : kDefaultFrameDuration; }

// Doubles as a type test: a unit carrying another kind of header gives null, and callers branch on
// that.
template <class H>
const H* HeaderOf(const NavCollectionUnit* u) {
  auto* t = dynamic_cast<const NavCollectionUnitTemplate<H>*>(u);
  return t ? &t->GetHeader() : nullptr;
}

// Moves the last time forward but never back, so the order in which windows are scanned does not
// matter. An undefined time leaves it alone.
void MoveLast(SRStream* s, int64_t t) {
  if (t == kUndefined) return;
  if (s->m_rtLastTime == kUndefined || t > s->m_rtLastTime) s->m_rtLastTime = t;
}

}  // namespace

// The first cast that succeeds decides, so a class derived from another one listed here has to be
// tested before its base. The VES and H.264 analysers get the derived pointer because they write
// fields of that class.
std::unique_ptr<NavAnalyzeBase> MakeNavAnalyzer(SRStream* s) {
  const SPL::StreamID& id = s->GetStreamID();
  NavCollection* c = &s->GetCollection();
  if (auto* v = dynamic_cast<SRStreamVES*>(s)) return std::make_unique<NavAnalyzeVES>(id, c, v);
  if (auto* h = dynamic_cast<SRStreamH264*>(s)) return std::make_unique<NavAnalyzeH264>(id, c, h);
  if (dynamic_cast<SRStreamH263*>(s)) return std::make_unique<NavAnalyzeH263>(id, c, s);
  if (dynamic_cast<SRStreamMPEG4*>(s)) return std::make_unique<NavAnalyzeMPEG4>(id, c, s);
  if (dynamic_cast<SRStreamVC1*>(s)) return std::make_unique<NavAnalyzeVC1>(id, c, s);
  if (dynamic_cast<SRStreamAudio*>(s)) return std::make_unique<NavAnalyzeAudio>(id, c, s);
  if (dynamic_cast<SRStreamPES*>(s)) return std::make_unique<NavAnalyzePES>(id, c, s);
  return nullptr;
}

// ---- audio

bool NavAnalyzeAudio::IsDoneBegin(bool bEnd) {
  const NavCollection& c = *m_pCollection;
  // An empty collection waits for more input, but at the end of input it falls through with the
  // default rate, so a silent audio stream does not fail the whole scan.
  if (c.empty() && !bEnd) return false;
  int64_t count = 0, lastPos = 0;
  double duration = 0;
  ForFirstRun(c, [&](const NavCollectionUnit* u) {
    int64_t d = 0;
    // Audio frames are recognised by header type; other units in the run are skipped without
    // ending it.
    if (const auto* a = HeaderOf<SPL_AES::AESHdr>(u)) d = a->frameDuration;
    else if (const auto* b = HeaderOf<SPL_AC3::AC3Hdr>(u)) d = b->frameDuration;
    else if (const auto* x = HeaderOf<SPL_AAC::AACHdr>(u)) d = x->frameDuration;
    else return true;
    ++count;
    lastPos = u->m_llStartPos;
    if (d > 0) duration += double(d);
    return true;
  });
  // Ten frames are wanted for a steady figure; at the end of input fewer will do.
  if (count < 10 && !bEnd) return false;
  uint32_t rate = 1000;
  if (count > 0 && lastPos > 0 && duration > 0) {
    // Durations are in 100 ns units, hence the 1e7. Ten frames of 240000 with the last at position
    // 40000 give 40000 * 8 * 1e7 / 2400000, about 1333333 bits per second. lastPos is a position,
    // not a sum of frame sizes, so whatever lies between the frames counts too.
    const double r = double(lastPos) * 8 * 1e7 / duration;
    // Converting a double outside the range of uint32_t is undefined in C++, so such a value keeps
    // the default of 1000.
    if (r >= 1 && r < 4294967295.0) rate = uint32_t(r);
  }
  m_pStream->m_dwBitrateMeasured = rate;
  return true;
}

// ---- PES

void NavAnalyzePES::Reset() {
  m_rtLastTime = m_llLastPos = kUndefined;
  NavScanerPES::Reset();
}

// The position follows every packet, the time just those that carry one, so m_rtLastTime holds the
// latest stamp even when untimed packets come after it.
void NavAnalyzePES::OnPacket(int64_t pkt, int64_t pts) {
  m_llLastPos = pkt;
  if (pts != kUndefined) m_rtLastTime = pts;
  NavScanerPES::OnPacket(pkt, pts);
}

// The end flag is ignored: without a timed packet the answer stays false, and ScanBegin then fails
// at the end of input.
bool NavAnalyzePES::IsDoneBegin(bool) {
  if (m_llLastPos == kUndefined || m_rtLastTime == kUndefined) return false;
  ForFirstRun(*m_pCollection, [&](const NavCollectionUnit* u) {
    // The first timed PES unit of the run gives the first time. If the run has none, m_rtFirstTime
    // keeps its value.
    if (u->m_eType != E_TYPE_PES || u->m_rtTime == kUndefined) return true;
    m_pStream->m_rtFirstTime = u->m_rtTime;
    return false;
  });
  return true;
}

bool NavAnalyzePES::IsDonePoint() { return m_llLastPos != kUndefined && m_rtLastTime != kUndefined; }

bool NavAnalyzePES::IsDoneEnd() {
  if (m_llLastPos == kUndefined || m_rtLastTime == kUndefined) return false;
  MoveLast(m_pStream, m_rtLastTime);
  m_pCollection->DBG_LOG();
  return true;
}

// ---- video, shared

bool NavAnalyzeVideo::PtsAvailable() const {
  // Without a root the stream counts as having no time stamps, and the checks below then accept
  // pictures by position alone.
  const SRRoot* root = m_pStream->GetRoot();
  return root && root->m_Nav.m_bPtsAvailable;
}

bool NavAnalyzeVideo::IsDonePointVideo() const {
  if (m_llLastPicturePos == kUndefined) return false;
  return !PtsAvailable() || m_rtLastPictureTime != kUndefined;
}

// Where the input has no time stamps, a picture position is enough and the stream's last time is
// not touched.
bool NavAnalyzeVideo::UpdateLastTime() {
  if (m_llLastPicturePos == kUndefined) return false;
  if (PtsAvailable()) {
    if (m_rtLastPictureTime == kUndefined) return false;
    MoveLast(m_pStream, m_rtLastPictureTime);
  }
  return true;
}

// Looks through the whole collection and takes the minimum, because video pictures can be stored
// in decoding order, where the first one need not have the lowest time. The result says whether a
// timed unit exists, not whether the first time changed.
bool NavAnalyzeVideo::UpdateFirstTime(const NavCollection& c, int32_t type) {
  bool any = false;
  for (const auto& [key, u] : c) {
    if (u->m_eType != type || u->m_rtTime == kUndefined) continue;
    any = true;
    if (m_pStream->m_rtFirstTime == kUndefined || u->m_rtTime < m_pStream->m_rtFirstTime)
      m_pStream->m_rtFirstTime = u->m_rtTime;
  }
  return any;
}

void NavAnalyzeVideo::CountFirstRun(const NavCollection& c, int32_t type, int64_t* count, int64_t* lastPos) {
  *count = 0;
  *lastPos = 0;
  ForFirstRun(c, [&](const NavCollectionUnit* u) {
    if (u->m_eType == type) {
      ++*count;
      *lastPos = u->m_llStartPos;
    }
    return true;
  });
}

uint32_t NavAnalyzeVideo::Rate(int64_t count, int64_t lastPos, int64_t frameDuration, uint32_t fallback) {
  // With no picture, or the last one at position 0, there is nothing to divide or measure.
  if (count <= 0 || lastPos <= 0) return fallback;
  // Integer division drops the fraction: 400000 gives 25, 333667 gives 29. A duration above
  // 10000000 gives 0, and the range check below then returns the fallback.
  const int64_t fps = 10000000 / UsableDuration(frameDuration);
  // Average bits per picture times pictures per second: 10 pictures with the last at 200000 are
  // 160000 bits each, which at 25 per second makes 4000000.
  const double r = double(fps) * (double(lastPos) * 8 / double(count));
  return r >= 1 && r < 4294967295.0 ? uint32_t(r) : fallback;
}

// ---- H.263, MPEG-4 Part 2, VC-1

template <class Scaner>
bool NavAnalyzeSimple<Scaner>::IsDoneBegin(bool bEnd) {
  if (m_llLastPicturePos == kUndefined) return false;
  const NavCollection& c = *this->m_pCollection;
  // With time stamps in use, at least one picture must carry a time; otherwise one stored picture
  // of the right type is enough. Both look at the whole collection, while the count below covers
  // its first run.
  if (PtsAvailable()) {
    if (!UpdateFirstTime(c, m_ePictureType)) return false;
  } else if (std::none_of(c.begin(), c.end(), [&](const auto& e) { return e.second->m_eType == m_ePictureType; })) {
    return false;
  }
  int64_t count = 0, lastPos = 0;
  CountFirstRun(c, m_ePictureType, &count, &lastPos);
  // Waits for ten connected pictures. At the end of input any count passes, and a count of zero
  // makes Rate return 1000.
  if (count < 10 && !bEnd) return false;
  const uint32_t rate = Rate(count, lastPos, m_pStream->GetFrameDuration(), 1000);
  m_pStream->m_dwBitrateMeasured = rate;
  m_pStream->m_dwBitrateHeader = rate;
  return true;
}

template <class Scaner>
bool NavAnalyzeSimple<Scaner>::IsDoneEnd() {
  if (!UpdateLastTime()) return false;
  this->m_pCollection->DBG_LOG();
  return true;
}

// The member bodies above are visible in this source file alone, so each scanner type needs its
// instantiation here; a new one without it would fail to link.
template class NavAnalyzeSimple<NavScanerH263>;
template class NavAnalyzeSimple<NavScanerMPEG4>;
template class NavAnalyzeSimple<NavScanerVC1>;

// ---- H.264

NavAnalyzeH264::NavAnalyzeH264(const SPL::StreamID& id, NavCollection* c, SRStreamH264* s)
    : NavAnalyzeVideo(s), NavScanerH264(id, c), m_pH264(s) {}

void NavAnalyzeH264::OnH264HdrSlice(int64_t pos, int64_t pkt, const SPL_H264::H264HdrSlice* h, int64_t pts) {
  // Called for each slice, so the noted position is that of the latest slice, not of the picture's
  // first one.
  NotePicture(pos, pts);
  if (h && h->IsIntra()) m_pH264->m_bHasIntraSlices = 1;
  NavScanerH264::OnH264HdrSlice(pos, pkt, h, pts);
}

bool NavAnalyzeH264::IsDoneBegin(bool bEnd) {
  if (m_llLastPicturePos == kUndefined) return false;
  const NavCollection& c = *m_pCollection;
  // The result is not used: a collection without timed slices does not hold this stream back.
  if (PtsAvailable()) UpdateFirstTime(c, E_TYPE_H264SLICE);
  const SPL_H264::H264HdrSeqParSet& sps = m_pH264->m_Descriptor.seqParSet;
  // Picture borders come from comparing successive slices, so each call replays the run from its
  // start with a fresh state. Every slice must go through ProcessSlice in order before
  // IsNewPicture is asked.
  SPL_H264::H264StateSlices slices;
  int64_t count = 0, lastPos = 0;
  ForFirstRun(c, [&](const NavCollectionUnit* u) {
    const auto* slice = u->m_eType == E_TYPE_H264SLICE ? HeaderOf<SPL_H264::H264HdrSlice>(u) : nullptr;
    if (!slice) return true;
    slices.ProcessSlice(*slice, sps);
    if (slices.IsNewPicture()) {
      ++count;
      lastPos = u->m_llStartPos;
    }
    return true;
  });
  const SRRoot* root = m_pStream->GetRoot();
  // One stream type needs three times as many pictures before the answer is yes. At the end of
  // input the threshold no longer applies.
  const int64_t needed = root && root->m_Nav.m_eStreamType == 8 ? 300 : 100;
  if (count < needed && !bEnd) return false;
  m_pStream->m_dwBitrateMeasured = Rate(count, lastPos, sps.GetFrameDuration(), 1000);
  return true;
}

bool NavAnalyzeH264::IsDoneEnd() {
  if (!UpdateLastTime()) return false;
  m_pCollection->DBG_LOG();
  return true;
}

// ---- MPEG-1/2 video

NavAnalyzeVES::NavAnalyzeVES(const SPL::StreamID& id, NavCollection* c, SRStreamVES* s)
    : NavAnalyzeVideo(s), NavScanerVES(id, c), m_pVES(s) {}

// Once a GOP header has been seen, the flag makes IsDoneEnd insist on finding one near the end as
// well.
void NavAnalyzeVES::OnVESGop(int64_t pos, int64_t pkt, const SPL_VES::VESGop* h) {
  m_llLastGopPos = pos;
  m_pVES->m_bFlag2 = 1;
  NavScanerVES::OnVESGop(pos, pkt, h);
}

void NavAnalyzeVES::OnVESPictureHdr(int64_t pos, int64_t pkt, const SPL_VES::VESPictureHdr* h, int64_t pts) {
  DMX_TRACE(1, "NavAnalyzeVES::OnVESPictureHdr rtTime = %" PRId64, pts);
  NotePicture(pos, pts);
  if (h && h->pictureType == 1) m_pVES->m_bHasIPictures = 1;
  NavScanerVES::OnVESPictureHdr(pos, pkt, h, pts);
}

static bool IsIPicture(const NavCollectionUnit* u) {
  const auto* p = u->m_eType == E_TYPE_VESPICTURE ? HeaderOf<SPL_VES::VESPictureHdr>(u) : nullptr;
  return p && p->pictureType == 1;
}

bool NavAnalyzeVES::IsDoneBegin(bool bEnd) {
  NavCollection& c = *m_pCollection;
  NavCollection::It first;
  // Nothing can be said before the first picture header is stored.
  if (c.empty() || c.FindNextOfType(c.begin(), first, E_TYPE_VESPICTURE, false) != S_OK) return false;
  int64_t seqs = 0, gops = 0, iPictures = 0;
  for (const auto& [key, u] : c) {
    if (u->m_eType == E_TYPE_VESSEQHEADER) ++seqs;
    else if (u->m_eType == E_TYPE_VESGOPHEADER) ++gops;
    else if (IsIPicture(u)) ++iPictures;
  }
  if (iPictures) m_pVES->m_bHasIPictures = 1;
  if (gops) m_pVES->m_bFlag2 = 1;
  if (iPictures == 0 && seqs < 2 && gops < 2) return false;
  if (iPictures < 2 && !bEnd) return false;
  if (PtsAvailable()) {
    bool found = false;
    ForFirstRun(c, [&](const NavCollectionUnit* u) {
      if (u->m_eType != E_TYPE_VESPICTURE || u->m_rtTime == kUndefined) return true;
      if (m_pVES->m_bHasIPictures && !IsIPicture(u)) return true;
      m_pStream->m_rtFirstTime = u->m_rtTime;
      found = true;
      return false;
    });
    if (!found) return false;
  }
  int64_t count = 0, lastPos = 0;
  CountFirstRun(c, E_TYPE_VESPICTURE, &count, &lastPos);
  if (count < 3 && !bEnd) return false;
  // Three pictures are enough here, and the fallback is 3000 rather than the 1000 of the other
  // analysers.
  m_pStream->m_dwBitrateMeasured = Rate(count, lastPos, m_pVES->m_lFrameDuration, 3000);
  const int64_t duration = UsableDuration(m_pVES->m_lFrameDuration);
  // The first GOP header of the run supplies the start time from its time code. GetTime needs the
  // frame duration, since the code counts frames within a second.
  ForFirstRun(c, [&](const NavCollectionUnit* u) {
    const auto* g = u->m_eType == E_TYPE_VESGOPHEADER ? HeaderOf<SPL_VES::VESGop>(u) : nullptr;
    if (!g) return true;
    m_pVES->m_bFlag2 = 1;
    m_pVES->m_rtFirstGopTime = g->GetTime(uint32_t(duration));
    return false;
  });
  c.DBG_LOG();
  return true;
}

// Same conditions as IsDonePointVideo, with a trace telling which one is not met yet.
bool NavAnalyzeVES::IsDonePoint() {
  if (m_llLastPicturePos == kUndefined) {
    DMX_TRACE(1, "NavAnalyzeVES::IsDonePoint no picture");
    return false;
  }
  if (PtsAvailable() && m_rtLastPictureTime == kUndefined) {
    DMX_TRACE(1, "NavAnalyzeVES::IsDonePoint no picture time");
    return false;
  }
  m_pCollection->DBG_LOG();
  return true;
}

bool NavAnalyzeVES::IsDoneEnd() {
  if (!UpdateLastTime()) return false;
  NavCollection& c = *m_pCollection;
  // Without GOP headers there is no GOP time to work out, and the last picture time is enough.
  if (!m_pVES->m_bFlag2) {
    c.DBG_LOG();
    return true;
  }
  // GOP headers exist, but this window has shown none: false makes ScanEnd try a larger window
  // further back.
  if (m_llLastGopPos == kUndefined) return false;
  const int64_t duration = UsableDuration(m_pVES->m_lFrameDuration);
  int64_t t = 0;
  auto last = c.end();
  // Leaves t and last at the final GOP header in the collection; its time code is the base for the
  // picture count below.
  for (auto it = c.begin(); it != c.end(); ++it) {
    if (it->second->m_eType != E_TYPE_VESGOPHEADER) continue;
    const auto* g = HeaderOf<SPL_VES::VESGop>(it->second);
    if (!g) break;
    t = g->GetTime(uint32_t(duration));
    last = it;
  }
  if (last == c.end()) return false;
  const bool progressiveSequence = m_pVES->m_Descriptor.seqExt.progressive_sequence != 0;
  // Adds the playing time of what follows the last GOP header. At 400000 per frame, three
  // pictures, one repeating a field in an interlaced sequence, add 3 * 400000 + 200000 = 1400000.
  for (auto it = last; it != c.end(); ++it) {
    const NavCollectionUnit* u = it->second;
    if (u->m_eType == E_TYPE_VESPICTURE) {
      t += duration;
    } else if (u->m_eType == E_TYPE_VESPICTURE_EXT) {
      const auto* e = HeaderOf<SPL_VES::VESPictureCodingExt>(u);
      if (!e || !e->progressive_frame || !e->repeat_first_field) continue;
      // In a progressive sequence a repeated first field means whole extra frames: two when
      // top_field_first is set, else one. Otherwise it is one extra field, half a frame.
      if (progressiveSequence) t += e->top_field_first ? 2 * duration : duration;
      else t += duration / 2;
    }
  }
  m_pVES->m_rtLastGopTime = t;
  c.DBG_LOG();
  return true;
}

// ---- the driver

std::vector<NavAnalyzeBase*> NavAnalyzeStream::Analyzers() const {
  // Built anew from m_streams on each call, leaving out null streams and those without an
  // analyser.
  std::vector<NavAnalyzeBase*> out;
  for (SRStream* s : m_streams)
    if (s)
      if (NavAnalyzeBase* a = s->GetAnalyzer()) out.push_back(a);
  return out;
}

void NavAnalyzeStream::Subscribe(SRRoot* root) {
  // Clearing first drops the streams of an earlier operation. With a null root the list stays
  // empty, and the scan steps then find nobody left to wait for.
  m_streams.clear();
  if (root) root->GetAllStreams(m_streams);
  for (NavAnalyzeBase* a : Analyzers()) m_pParser->Subscribe(a->Notify());
}

void NavAnalyzeStream::Unsubscribe() {
  for (NavAnalyzeBase* a : Analyzers()) m_pParser->Unsubscribe(a->Notify());
}

HRESULT NavAnalyzeStream::Scan(SRRoot* root, int64_t llLength, const EConfig& settings) {
  if (settings.disableNavigationInitScan) return S_OK;
  if (!m_pParser) return E_POINTER;
  Subscribe(root);
  DMX_TRACE(1, "NavAnalyzeStream::ScanBegin");
  // From here to Unsubscribe results travel in hr instead of being returned, so the parser does
  // not keep pointers to the subscribers after a failed step.
  HRESULT hr = ScanBegin();
  if (hr == S_OK) {
    if (settings.initMode != INIT_SIMPLE) {
      DMX_TRACE(1, "NavAnalyzeStream::ScanPoint");
      hr = ScanPoint(llLength);
    }
    if (hr == S_OK) {
      DMX_TRACE(1, "NavAnalyzeStream::ScanEnd");
      // S_FALSE from ScanEnd, meaning some stream stayed incomplete, is passed on to the caller
      // here; ScanEndOnly turns it into S_OK.
      hr = ScanEnd(llLength);
    }
  }
  Unsubscribe();
  DMX_TRACE(1, "NavAnalyzeStream::Scan done");
  return hr;
}

HRESULT NavAnalyzeStream::ScanEndOnly(SRRoot* root, int64_t llLength, const EConfig& settings) {
  if (settings.disableNavigationInitScan) return S_OK;
  if (!m_pParser) return E_POINTER;
  Subscribe(root);
  DMX_TRACE(1, "NavAnalyzeStream::ScanEnd");
  const HRESULT hr = ScanEnd(llLength);
  Unsubscribe();
  if (FAILED(hr)) {
    DMX_LOG_FAILED_IN(kSource, hr);
    return hr;
  }
  DMX_TRACE(1, "NavAnalyzeStream::ScanEndOnly done");
  return S_OK;
}

HRESULT NavAnalyzeStream::ScanBegin() {
  HRESULT hr = m_pParser->SetPosition(0);
  if (FAILED(hr)) {
    DMX_LOG_FAILED_IN(kSource, hr);
    return hr;
  }
  const std::vector<NavAnalyzeBase*> analyzers = Analyzers();
  for (;;) {
    const HRESULT parsed = m_pParser->ParseNext();
    if (FAILED(parsed)) {
      DMX_LOG_FAILED_IN(kSource, parsed);
      return parsed;
    }
    // A success code other than S_OK marks the end of input; the analysers then get one last
    // question with relaxed limits.
    const bool bEnd = parsed != S_OK;
    bool all = true;
    // The call stands left of && so that each analyser is asked every time, even after another has
    // said no: IsDoneBegin also stores results.
    for (NavAnalyzeBase* a : analyzers) all = a->IsDoneBegin(bEnd) && all;
    if (all) return S_OK;
    if (bEnd) return E_FAIL;
  }
}

HRESULT NavAnalyzeStream::ScanPoint(int64_t llLength) {
  // Twelfths of the length, of which points 1 to 10 are visited; ScanBegin and ScanEnd cover the
  // two ends.
  const int64_t step = llLength / 12;
  const std::vector<NavAnalyzeBase*> analyzers = Analyzers();
  for (int i = 1; i <= 10; ++i) {
    DMX_TRACE(1, "NavAnalyzeStream::ScanPoint %d", i - 1);
    // Rounded down to a multiple of kWindow: for a length of 12000000 the step is 1000000 and the
    // first point is 983040.
    const int64_t point = (int64_t(i) * step) & ~int64_t(kWindow - 1);
    HRESULT hr = m_pParser->SetPosition(point);
    if (FAILED(hr)) {
      DMX_LOG_FAILED_IN(kSource, hr);
      return hr;
    }
    for (;;) {
      const HRESULT parsed = m_pParser->ParseNext();
      if (FAILED(parsed)) {
        DMX_LOG_FAILED_IN(kSource, parsed);
        return parsed;
      }
      bool all = true;
      for (NavAnalyzeBase* a : analyzers) all = a->IsDonePoint() && all;
      // Running out of input or passing one step beyond the point is no error; the scan moves on
      // to the next point with what it has.
      if (parsed != S_OK || all || m_pParser->GetPosition() > point + step) break;
    }
  }
  return S_OK;
}

HRESULT NavAnalyzeStream::ScanEnd(int64_t llLength) {
  int64_t window = kWindow;
  int64_t windowEnd = llLength;
  int64_t windowStart = llLength;
  for (;;) {
    windowStart = std::max<int64_t>(0, windowStart - window);
    // Each later window reaches kWindow past the start of the one before, so data crossing that
    // border is parsed in one go. For a length of 1000000 the windows are 934464 to 1000000,
    // 803392 to 1000000, then 541248 to 868928.
    windowEnd = std::min(windowEnd + kWindow, llLength);
    const HRESULT hr = ScanRange(windowStart, windowEnd);
    if (FAILED(hr)) {
      DMX_LOG_FAILED_IN(kSource, hr);
      return hr;
    }
    windowEnd = windowStart;
    if (hr == S_OK) return S_OK;
    // The window already began at 0, so going further back cannot help the unfinished streams.
    if (windowStart == 0) return S_FALSE;
    // Doubling keeps the number of passes small on long inputs; the test prevents signed overflow.
    window = window > INT64_MAX / 2 ? INT64_MAX : window * 2;
  }
}

HRESULT NavAnalyzeStream::ScanRange(int64_t llFrom, int64_t llTo) {
  HRESULT hr = m_pParser->SetPosition(llFrom);
  if (FAILED(hr)) {
    DMX_LOG_FAILED_IN(kSource, hr);
    return hr;
  }
  do {
    hr = m_pParser->ParseNext();
    if (FAILED(hr)) {
      // A parse failure at or past the end of the range merely ends it; the analysers are still
      // asked. Before that point it is a real error.
      if (m_pParser->GetPosition() < llTo) {
        DMX_LOG_FAILED_IN(kSource, hr);
        return hr;
      }
      break;
    }
  } while (hr == S_OK && m_pParser->GetPosition() < llTo);
  // The first analyser that is not done settles the answer, and those after it are not asked for
  // this window.
  for (NavAnalyzeBase* a : Analyzers())
    if (!a->IsDoneEnd()) return S_FALSE;
  return S_OK;
}

}  // namespace DMX
